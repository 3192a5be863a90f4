#include "vector/accessor.h"

namespace tvg {

bool Accessor::walk(Paint *p, bool (*func)(Tvg_Paint paint, void *data), void *data)
{
    // The visitor may take and drop references: hold one for the visit (a
    // paint nobody held before stays with its caller).
    bool held = p->refCount() > 0;
    p->ref();
    bool go = func(toHandle(p), data);
    if (go) go = p->visitChildren([&](Paint *c) { return walk(c, func, data); });
    p->unref(held);
    return go;
}

} // namespace tvg
