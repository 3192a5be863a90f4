// C interface: not built yet.

#include "vector/tvg.h"

extern "C" {

Tvg_Accessor tvg_accessor_new(void)
{
    return nullptr;
}

Tvg_Result tvg_accessor_del(Tvg_Accessor accessor)
{
    return TVG_RESULT_NOT_SUPPORTED;
}

Tvg_Result tvg_accessor_set(Tvg_Accessor accessor, Tvg_Paint paint, bool (*func)(Tvg_Paint paint, void *data), void *data)
{
    return TVG_RESULT_NOT_SUPPORTED;
}

uint32_t tvg_accessor_generate_id(const char *name)
{
    return 0;
}

} // extern "C"
