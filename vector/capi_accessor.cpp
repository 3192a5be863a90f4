// C interface: the accessor walk.

#include "vector/accessor.h"
#include "vector/tvg.h"

using namespace tvg;

extern "C" {

Tvg_Accessor tvg_accessor_new(void) { return toHandle(new Accessor()); }

Tvg_Result tvg_accessor_del(Tvg_Accessor accessor)
{
    if (!accessor) return TVG_RESULT_INVALID_ARGUMENT;
    delete toAccessor(accessor);
    return TVG_RESULT_SUCCESS;
}

Tvg_Result tvg_accessor_set(Tvg_Accessor accessor, Tvg_Paint paint, bool (*func)(Tvg_Paint paint, void *data),
                            void *data)
{
    if (!accessor || !paint || !func) return TVG_RESULT_INVALID_ARGUMENT;
    // The walk's outcome is not reported: the call succeeds once the three arguments are non-null.
    toAccessor(accessor)->walk(toPaint(paint), func, data);
    return TVG_RESULT_SUCCESS;
}

// The hash wraps modulo 2^32. For "a", 5381 * 33 + 97 gives 177670. A null name gives 0.
uint32_t tvg_accessor_generate_id(const char *name)
{
    // djb2
    if (!name) return 0;
    uint32_t h = 5381;
    for (const unsigned char *c = (const unsigned char *)name; *c; ++c) h = h * 33 + *c;
    return h;
}

} // extern "C"
