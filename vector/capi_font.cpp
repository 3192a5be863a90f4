// C interface: not built yet.

#include "vector/tvg.h"

extern "C" {

Tvg_Result tvg_font_load(const char *path)
{
    return TVG_RESULT_NOT_SUPPORTED;
}

Tvg_Result tvg_font_load_data(const char *name, const char *data, uint32_t size, const char *mimetype, bool copy)
{
    return TVG_RESULT_NOT_SUPPORTED;
}

Tvg_Result tvg_font_unload(const char *path)
{
    return TVG_RESULT_NOT_SUPPORTED;
}

} // extern "C"
