// C interface: not built yet.

#include "vector/tvg.h"

extern "C" {

Tvg_Result tvg_engine_init(unsigned threads)
{
    return TVG_RESULT_NOT_SUPPORTED;
}

Tvg_Result tvg_engine_term(void)
{
    return TVG_RESULT_NOT_SUPPORTED;
}

Tvg_Result tvg_engine_version(uint32_t *major, uint32_t *minor, uint32_t *micro, const char **version)
{
    return TVG_RESULT_NOT_SUPPORTED;
}

} // extern "C"
