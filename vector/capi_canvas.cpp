// C interface: not built yet.

#include "vector/tvg.h"

extern "C" {

Tvg_Canvas tvg_swcanvas_create(Tvg_Engine_Option op)
{
    return nullptr;
}

Tvg_Result tvg_swcanvas_set_target(Tvg_Canvas canvas, uint32_t *buffer, uint32_t stride, uint32_t w, uint32_t h, Tvg_Colorspace cs)
{
    return TVG_RESULT_NOT_SUPPORTED;
}

Tvg_Result tvg_canvas_destroy(Tvg_Canvas canvas)
{
    return TVG_RESULT_NOT_SUPPORTED;
}

Tvg_Result tvg_canvas_add(Tvg_Canvas canvas, Tvg_Paint paint)
{
    return TVG_RESULT_NOT_SUPPORTED;
}

Tvg_Result tvg_canvas_insert(Tvg_Canvas canvas, Tvg_Paint target, Tvg_Paint at)
{
    return TVG_RESULT_NOT_SUPPORTED;
}

Tvg_Result tvg_canvas_remove(Tvg_Canvas canvas, Tvg_Paint paint)
{
    return TVG_RESULT_NOT_SUPPORTED;
}

Tvg_Result tvg_canvas_update(Tvg_Canvas canvas)
{
    return TVG_RESULT_NOT_SUPPORTED;
}

Tvg_Result tvg_canvas_update_paint(Tvg_Canvas canvas, Tvg_Paint paint)
{
    return TVG_RESULT_NOT_SUPPORTED;
}

Tvg_Result tvg_canvas_draw(Tvg_Canvas canvas, bool clear)
{
    return TVG_RESULT_NOT_SUPPORTED;
}

Tvg_Result tvg_canvas_sync(Tvg_Canvas canvas)
{
    return TVG_RESULT_NOT_SUPPORTED;
}

Tvg_Result tvg_canvas_set_viewport(Tvg_Canvas canvas, int32_t x, int32_t y, int32_t w, int32_t h)
{
    return TVG_RESULT_NOT_SUPPORTED;
}

} // extern "C"
