// C interface: not built yet.

#include "vector/tvg.h"

extern "C" {

Tvg_Result tvg_paint_del(Tvg_Paint paint)
{
    return TVG_RESULT_NOT_SUPPORTED;
}

uint16_t tvg_paint_ref(Tvg_Paint paint)
{
    return 0;
}

uint16_t tvg_paint_unref(Tvg_Paint paint, bool free)
{
    return 0;
}

uint16_t tvg_paint_get_ref(const Tvg_Paint paint)
{
    return 0;
}

Tvg_Result tvg_paint_scale(Tvg_Paint paint, float factor)
{
    return TVG_RESULT_NOT_SUPPORTED;
}

Tvg_Result tvg_paint_rotate(Tvg_Paint paint, float degree)
{
    return TVG_RESULT_NOT_SUPPORTED;
}

Tvg_Result tvg_paint_translate(Tvg_Paint paint, float x, float y)
{
    return TVG_RESULT_NOT_SUPPORTED;
}

Tvg_Result tvg_paint_set_transform(Tvg_Paint paint, const Tvg_Matrix *m)
{
    return TVG_RESULT_NOT_SUPPORTED;
}

Tvg_Result tvg_paint_get_transform(Tvg_Paint paint, Tvg_Matrix *m)
{
    return TVG_RESULT_NOT_SUPPORTED;
}

Tvg_Result tvg_paint_set_opacity(Tvg_Paint paint, uint8_t opacity)
{
    return TVG_RESULT_NOT_SUPPORTED;
}

Tvg_Result tvg_paint_get_opacity(const Tvg_Paint paint, uint8_t *opacity)
{
    return TVG_RESULT_NOT_SUPPORTED;
}

Tvg_Paint tvg_paint_duplicate(Tvg_Paint paint)
{
    return nullptr;
}

bool tvg_paint_intersects(Tvg_Paint paint, int32_t x, int32_t y, int32_t w, int32_t h)
{
    return false;
}

Tvg_Result tvg_paint_get_aabb(const Tvg_Paint paint, float *x, float *y, float *w, float *h)
{
    return TVG_RESULT_NOT_SUPPORTED;
}

Tvg_Result tvg_paint_get_obb(const Tvg_Paint paint, Tvg_Point *pt4)
{
    return TVG_RESULT_NOT_SUPPORTED;
}

Tvg_Result tvg_paint_set_mask_method(Tvg_Paint paint, Tvg_Paint target, Tvg_Mask_Method method)
{
    return TVG_RESULT_NOT_SUPPORTED;
}

Tvg_Result tvg_paint_get_mask_method(const Tvg_Paint paint, const Tvg_Paint *target, Tvg_Mask_Method *method)
{
    return TVG_RESULT_NOT_SUPPORTED;
}

Tvg_Result tvg_paint_set_clip(Tvg_Paint paint, Tvg_Paint clipper)
{
    return TVG_RESULT_NOT_SUPPORTED;
}

Tvg_Paint tvg_paint_get_clip(const Tvg_Paint paint)
{
    return nullptr;
}

Tvg_Paint tvg_paint_get_parent(const Tvg_Paint paint)
{
    return nullptr;
}

Tvg_Result tvg_paint_get_type(const Tvg_Paint paint, Tvg_Type *type)
{
    return TVG_RESULT_NOT_SUPPORTED;
}

Tvg_Result tvg_paint_set_blend_method(Tvg_Paint paint, Tvg_Blend_Method method)
{
    return TVG_RESULT_NOT_SUPPORTED;
}

Tvg_Result tvg_paint_set_visible(Tvg_Paint paint, bool visible)
{
    return TVG_RESULT_NOT_SUPPORTED;
}

bool tvg_paint_get_visible(const Tvg_Paint paint)
{
    return false;
}

Tvg_Result tvg_paint_set_id(Tvg_Paint paint, uint32_t id)
{
    return TVG_RESULT_NOT_SUPPORTED;
}

uint32_t tvg_paint_get_id(const Tvg_Paint paint)
{
    return 0;
}

} // extern "C"
