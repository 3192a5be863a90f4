// C interface: the software canvas.

#include "vector/canvas.h"
#include "vector/engine.h"
#include "vector/tvg.h"

using namespace tvg;

// The macro declares the local c used by each entry point and returns INVALID_ARGUMENT on a null
// handle. The call site supplies the final semicolon.
#define CANVAS(canvas)                                                                                                 \
    Canvas *c = toCanvas(canvas);                                                                                      \
    if (!c) return TVG_RESULT_INVALID_ARGUMENT

extern "C" {

Tvg_Canvas tvg_swcanvas_create(Tvg_Engine_Option op)
{
    // A canvas can be made only while the engine runs; otherwise the result is null.
    if (!engineRunning()) return nullptr;
    // The options are passed on as bits; the canvas reads only TVG_ENGINE_OPTION_ALIASED, to turn
    // antialiasing off.
    return toHandle(new Canvas((uint32_t)op));
}

Tvg_Result tvg_swcanvas_set_target(Tvg_Canvas canvas, uint32_t *buffer, uint32_t stride, uint32_t w, uint32_t h,
                                   Tvg_Colorspace cs)
{
    CANVAS(canvas);
    return c->setTarget(buffer, stride, w, h, cs);
}

Tvg_Result tvg_canvas_destroy(Tvg_Canvas canvas)
{
    CANVAS(canvas);
    delete c;
    return TVG_RESULT_SUCCESS;
}

Tvg_Result tvg_canvas_add(Tvg_Canvas canvas, Tvg_Paint paint)
{
    CANVAS(canvas);
    return c->add(toPaint(paint));
}

Tvg_Result tvg_canvas_insert(Tvg_Canvas canvas, Tvg_Paint target, Tvg_Paint at)
{
    CANVAS(canvas);
    // A null at appends the paint at the end of the list.
    return c->insert(toPaint(target), toPaint(at));
}

Tvg_Result tvg_canvas_remove(Tvg_Canvas canvas, Tvg_Paint paint)
{
    CANVAS(canvas);
    // A null paint removes every paint from the canvas.
    return c->remove(toPaint(paint));
}

Tvg_Result tvg_canvas_update(Tvg_Canvas canvas)
{
    CANVAS(canvas);
    return c->update(nullptr);
}

Tvg_Result tvg_canvas_update_paint(Tvg_Canvas canvas, Tvg_Paint paint)
{
    CANVAS(canvas);
    return c->update(toPaint(paint));
}

Tvg_Result tvg_canvas_draw(Tvg_Canvas canvas, bool clear)
{
    CANVAS(canvas);
    // Drawing is finished when this returns, but the canvas refuses changes until tvg_canvas_sync
    // ends the frame.
    return c->draw(clear);
}

Tvg_Result tvg_canvas_sync(Tvg_Canvas canvas)
{
    CANVAS(canvas);
    return c->sync();
}

Tvg_Result tvg_canvas_set_viewport(Tvg_Canvas canvas, int32_t x, int32_t y, int32_t w, int32_t h)
{
    CANVAS(canvas);
    return c->setViewport(x, y, w, h);
}

} // extern "C"
