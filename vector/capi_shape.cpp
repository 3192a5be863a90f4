// C interface: not built yet.

#include "vector/tvg.h"

extern "C" {

Tvg_Paint tvg_shape_new(void)
{
    return nullptr;
}

Tvg_Result tvg_shape_reset(Tvg_Paint paint)
{
    return TVG_RESULT_NOT_SUPPORTED;
}

Tvg_Result tvg_shape_move_to(Tvg_Paint paint, float x, float y)
{
    return TVG_RESULT_NOT_SUPPORTED;
}

Tvg_Result tvg_shape_line_to(Tvg_Paint paint, float x, float y)
{
    return TVG_RESULT_NOT_SUPPORTED;
}

Tvg_Result tvg_shape_cubic_to(Tvg_Paint paint, float cx1, float cy1, float cx2, float cy2, float x, float y)
{
    return TVG_RESULT_NOT_SUPPORTED;
}

Tvg_Result tvg_shape_close(Tvg_Paint paint)
{
    return TVG_RESULT_NOT_SUPPORTED;
}

Tvg_Result tvg_shape_append_rect(Tvg_Paint paint, float x, float y, float w, float h, float rx, float ry, bool cw)
{
    return TVG_RESULT_NOT_SUPPORTED;
}

Tvg_Result tvg_shape_append_circle(Tvg_Paint paint, float cx, float cy, float rx, float ry, bool cw)
{
    return TVG_RESULT_NOT_SUPPORTED;
}

Tvg_Result tvg_shape_append_path(Tvg_Paint paint, const Tvg_Path_Command *cmds, uint32_t cmdCnt, const Tvg_Point *pts, uint32_t ptsCnt)
{
    return TVG_RESULT_NOT_SUPPORTED;
}

Tvg_Result tvg_shape_get_path(const Tvg_Paint paint, const Tvg_Path_Command **cmds, uint32_t *cmdsCnt, const Tvg_Point **pts, uint32_t *ptsCnt)
{
    return TVG_RESULT_NOT_SUPPORTED;
}

Tvg_Result tvg_shape_set_stroke_width(Tvg_Paint paint, float width)
{
    return TVG_RESULT_NOT_SUPPORTED;
}

Tvg_Result tvg_shape_get_stroke_width(const Tvg_Paint paint, float *width)
{
    return TVG_RESULT_NOT_SUPPORTED;
}

Tvg_Result tvg_shape_set_stroke_color(Tvg_Paint paint, uint8_t r, uint8_t g, uint8_t b, uint8_t a)
{
    return TVG_RESULT_NOT_SUPPORTED;
}

Tvg_Result tvg_shape_get_stroke_color(const Tvg_Paint paint, uint8_t *r, uint8_t *g, uint8_t *b, uint8_t *a)
{
    return TVG_RESULT_NOT_SUPPORTED;
}

Tvg_Result tvg_shape_set_stroke_gradient(Tvg_Paint paint, Tvg_Gradient grad)
{
    return TVG_RESULT_NOT_SUPPORTED;
}

Tvg_Result tvg_shape_get_stroke_gradient(const Tvg_Paint paint, Tvg_Gradient *grad)
{
    return TVG_RESULT_NOT_SUPPORTED;
}

Tvg_Result tvg_shape_set_stroke_dash(Tvg_Paint paint, const float *dashPattern, uint32_t cnt, float offset)
{
    return TVG_RESULT_NOT_SUPPORTED;
}

Tvg_Result tvg_shape_get_stroke_dash(const Tvg_Paint paint, const float **dashPattern, uint32_t *cnt, float *offset)
{
    return TVG_RESULT_NOT_SUPPORTED;
}

Tvg_Result tvg_shape_set_stroke_cap(Tvg_Paint paint, Tvg_Stroke_Cap cap)
{
    return TVG_RESULT_NOT_SUPPORTED;
}

Tvg_Result tvg_shape_get_stroke_cap(const Tvg_Paint paint, Tvg_Stroke_Cap *cap)
{
    return TVG_RESULT_NOT_SUPPORTED;
}

Tvg_Result tvg_shape_set_stroke_join(Tvg_Paint paint, Tvg_Stroke_Join join)
{
    return TVG_RESULT_NOT_SUPPORTED;
}

Tvg_Result tvg_shape_get_stroke_join(const Tvg_Paint paint, Tvg_Stroke_Join *join)
{
    return TVG_RESULT_NOT_SUPPORTED;
}

Tvg_Result tvg_shape_set_stroke_miterlimit(Tvg_Paint paint, float miterlimit)
{
    return TVG_RESULT_NOT_SUPPORTED;
}

Tvg_Result tvg_shape_get_stroke_miterlimit(const Tvg_Paint paint, float *miterlimit)
{
    return TVG_RESULT_NOT_SUPPORTED;
}

Tvg_Result tvg_shape_set_trimpath(Tvg_Paint paint, float begin, float end, bool simultaneous)
{
    return TVG_RESULT_NOT_SUPPORTED;
}

Tvg_Result tvg_shape_set_fill_color(Tvg_Paint paint, uint8_t r, uint8_t g, uint8_t b, uint8_t a)
{
    return TVG_RESULT_NOT_SUPPORTED;
}

Tvg_Result tvg_shape_get_fill_color(const Tvg_Paint paint, uint8_t *r, uint8_t *g, uint8_t *b, uint8_t *a)
{
    return TVG_RESULT_NOT_SUPPORTED;
}

Tvg_Result tvg_shape_set_fill_rule(Tvg_Paint paint, Tvg_Fill_Rule rule)
{
    return TVG_RESULT_NOT_SUPPORTED;
}

Tvg_Result tvg_shape_get_fill_rule(const Tvg_Paint paint, Tvg_Fill_Rule *rule)
{
    return TVG_RESULT_NOT_SUPPORTED;
}

Tvg_Result tvg_shape_set_paint_order(Tvg_Paint paint, bool strokeFirst)
{
    return TVG_RESULT_NOT_SUPPORTED;
}

Tvg_Result tvg_shape_set_gradient(Tvg_Paint paint, Tvg_Gradient grad)
{
    return TVG_RESULT_NOT_SUPPORTED;
}

Tvg_Result tvg_shape_get_gradient(const Tvg_Paint paint, Tvg_Gradient *grad)
{
    return TVG_RESULT_NOT_SUPPORTED;
}

} // extern "C"
