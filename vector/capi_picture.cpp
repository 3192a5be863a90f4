// C interface: not built yet.

#include "vector/tvg.h"

extern "C" {

Tvg_Paint tvg_picture_new(void)
{
    return nullptr;
}

Tvg_Result tvg_picture_load(Tvg_Paint picture, const char *path)
{
    return TVG_RESULT_NOT_SUPPORTED;
}

Tvg_Result tvg_picture_load_raw(Tvg_Paint picture, const uint32_t *data, uint32_t w, uint32_t h, Tvg_Colorspace cs, bool copy)
{
    return TVG_RESULT_NOT_SUPPORTED;
}

Tvg_Result tvg_picture_load_data(Tvg_Paint picture, const char *data, uint32_t size, const char *mimetype, const char *rpath, bool copy)
{
    return TVG_RESULT_NOT_SUPPORTED;
}

Tvg_Result tvg_picture_set_size(Tvg_Paint picture, float w, float h)
{
    return TVG_RESULT_NOT_SUPPORTED;
}

Tvg_Result tvg_picture_get_size(const Tvg_Paint picture, float *w, float *h)
{
    return TVG_RESULT_NOT_SUPPORTED;
}

Tvg_Result tvg_picture_set_origin(Tvg_Paint picture, float x, float y)
{
    return TVG_RESULT_NOT_SUPPORTED;
}

Tvg_Result tvg_picture_get_origin(const Tvg_Paint picture, float *x, float *y)
{
    return TVG_RESULT_NOT_SUPPORTED;
}

Tvg_Result tvg_picture_set_filter(Tvg_Paint picture, Tvg_Filter_Method method)
{
    return TVG_RESULT_NOT_SUPPORTED;
}

Tvg_Result tvg_picture_set_accessible(Tvg_Paint picture, bool accessible)
{
    return TVG_RESULT_NOT_SUPPORTED;
}

Tvg_Paint tvg_picture_get_paint(Tvg_Paint picture, uint32_t id)
{
    return nullptr;
}

} // extern "C"
