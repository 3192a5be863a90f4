// C interface: not built yet.

#include "vector/tvg.h"

extern "C" {

Tvg_Gradient tvg_linear_gradient_new(void)
{
    return nullptr;
}

Tvg_Gradient tvg_radial_gradient_new(void)
{
    return nullptr;
}

Tvg_Result tvg_linear_gradient_set(Tvg_Gradient grad, float x1, float y1, float x2, float y2)
{
    return TVG_RESULT_NOT_SUPPORTED;
}

Tvg_Result tvg_linear_gradient_get(Tvg_Gradient grad, float *x1, float *y1, float *x2, float *y2)
{
    return TVG_RESULT_NOT_SUPPORTED;
}

Tvg_Result tvg_radial_gradient_set(Tvg_Gradient grad, float cx, float cy, float r, float fx, float fy, float fr)
{
    return TVG_RESULT_NOT_SUPPORTED;
}

Tvg_Result tvg_radial_gradient_get(Tvg_Gradient grad, float *cx, float *cy, float *r, float *fx, float *fy, float *fr)
{
    return TVG_RESULT_NOT_SUPPORTED;
}

Tvg_Result tvg_gradient_set_color_stops(Tvg_Gradient grad, const Tvg_Color_Stop *color_stop, uint32_t cnt)
{
    return TVG_RESULT_NOT_SUPPORTED;
}

Tvg_Result tvg_gradient_get_color_stops(const Tvg_Gradient grad, const Tvg_Color_Stop **color_stop, uint32_t *cnt)
{
    return TVG_RESULT_NOT_SUPPORTED;
}

Tvg_Result tvg_gradient_set_spread(Tvg_Gradient grad, const Tvg_Stroke_Fill spread)
{
    return TVG_RESULT_NOT_SUPPORTED;
}

Tvg_Result tvg_gradient_get_spread(const Tvg_Gradient grad, Tvg_Stroke_Fill *spread)
{
    return TVG_RESULT_NOT_SUPPORTED;
}

Tvg_Result tvg_gradient_set_transform(Tvg_Gradient grad, const Tvg_Matrix *m)
{
    return TVG_RESULT_NOT_SUPPORTED;
}

Tvg_Result tvg_gradient_get_transform(const Tvg_Gradient grad, Tvg_Matrix *m)
{
    return TVG_RESULT_NOT_SUPPORTED;
}

Tvg_Result tvg_gradient_get_type(const Tvg_Gradient grad, Tvg_Type *type)
{
    return TVG_RESULT_NOT_SUPPORTED;
}

Tvg_Gradient tvg_gradient_duplicate(Tvg_Gradient grad)
{
    return nullptr;
}

Tvg_Result tvg_gradient_del(Tvg_Gradient grad)
{
    return TVG_RESULT_NOT_SUPPORTED;
}

} // extern "C"
