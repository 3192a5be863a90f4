#pragma once
// The accessor walk: a paint first, then its descendants, children before
// the next sibling, until the visitor says stop.

#include "vector/paint.h"

namespace tvg {

class Accessor {
public:
    // Returns false when the visitor stopped the walk.
    bool walk(Paint *p, bool (*func)(Tvg_Paint paint, void *data), void *data);
};

inline Accessor *toAccessor(Tvg_Accessor a) { return reinterpret_cast<Accessor *>(a); }
inline Tvg_Accessor toHandle(Accessor *a) { return reinterpret_cast<Tvg_Accessor>(a); }

} // namespace tvg
