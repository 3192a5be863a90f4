// Constructors of shapes, texts and scenes. A shape constructor returns a
// paint userdata even when the engine could not make the shape; every
// method then reports the engine's invalid-argument result.
#include "vg/shapes.h"

#include "script/binding.h"
#include "vg/font.h"
#include "vg/paint.h"

using namespace XLUA;

namespace {

float num(lua_State *L, int idx) { return (float)luaL_checknumber(L, idx); }

// A new shape in a new paint userdata.
kavoz_vg_paint *new_shape(lua_State *L)
{
    kavoz_lua_check_open(L); // before the engine's shape, which the paint's __gc frees
    Tvg_Paint shape = tvg_shape_new();
    // The engine shape is given one reference; a null shape is stored as it is and the userdata is
    // still pushed.
    if (shape) tvg_paint_ref(shape);
    kavoz_vg_paint *p = kavoz_vg_push_paint(L);
    p->paint = shape;
    return p;
}

} // namespace

int kavoz_vg_rect(lua_State *L)
{
    float x = num(L, 1), y = num(L, 2), w = num(L, 3), h = num(L, 4);
    // Corner radii are optional and default to 0.
    float rx = (float)luaL_optnumber(L, 5, 0), ry = (float)luaL_optnumber(L, 6, 0);
    kavoz_vg_paint *p = new_shape(L);
    // The final true is the rect's winding flag, passed as true here and in the circle and ellipse
    // constructors; VG_OK's answer is ignored, so the userdata is returned either way.
    VG_OK(PAINT_CALL(p->paint, tvg_shape_append_rect(p->paint, x, y, w, h, rx, ry, true)), "rect");
    return 1;
}

int kavoz_vg_circle(lua_State *L)
{
    float cx = num(L, 1), cy = num(L, 2), r = num(L, 3);
    kavoz_vg_paint *p = new_shape(L);
    // A circle is an ellipse with both radii set to r.
    VG_OK(PAINT_CALL(p->paint, tvg_shape_append_circle(p->paint, cx, cy, r, r, true)), "circle");
    return 1;
}

int kavoz_vg_ellipse(lua_State *L)
{
    float cx = num(L, 1), cy = num(L, 2), rx = num(L, 3), ry = num(L, 4);
    kavoz_vg_paint *p = new_shape(L);
    VG_OK(PAINT_CALL(p->paint, tvg_shape_append_circle(p->paint, cx, cy, rx, ry, true)), "ellipse");
    return 1;
}

int kavoz_vg_line(lua_State *L)
{
    float x1 = num(L, 1), y1 = num(L, 2), x2 = num(L, 3), y2 = num(L, 4);
    kavoz_vg_paint *p = new_shape(L);
    // Two points only, with no close, so the result is an open segment.
    VG_OK(PAINT_CALL(p->paint, tvg_shape_move_to(p->paint, x1, y1)), "line move");
    VG_OK(PAINT_CALL(p->paint, tvg_shape_line_to(p->paint, x2, y2)), "line to");
    return 1;
}

int kavoz_vg_poly(lua_State *L)
{
    luaL_checktype(L, 1, LUA_TTABLE);
    bool close = lua_toboolean(L, 2) != 0;
    lua_Integer n = (lua_Integer)lua_rawlen(L, 1); // read raw, as its entries are
    // Fewer than 4 entries (two points) returns nothing. An odd count drops the last entry, since
    // n / 2 pairs are read: 7 entries give 3 points.
    if (n < 4) return 0;
    kavoz_vg_paint *p = new_shape(L);
    for (lua_Integer i = 0; i < n / 2; i++) {
        lua_rawgeti(L, 1, i * 2 + 1);
        lua_rawgeti(L, 1, i * 2 + 2);
        float x = (float)lua_tonumber(L, -2), y = (float)lua_tonumber(L, -1);
        lua_pop(L, 2);
        // The first pair starts the path and each later pair draws a line to it.
        if (i == 0)
            VG_OK(PAINT_CALL(p->paint, tvg_shape_move_to(p->paint, x, y)), "poly move");
        else
            VG_OK(PAINT_CALL(p->paint, tvg_shape_line_to(p->paint, x, y)), "poly line");
    }
    if (close) VG_OK(PAINT_CALL(p->paint, tvg_shape_close(p->paint)), "poly close");
    return 1;
}

int kavoz_vg_path(lua_State *L)
{
    // An empty shape, to be built with the path methods.
    new_shape(L);
    return 1;
}

int kavoz_vg_text(lua_State *L)
{
    const char *text = luaL_checkstring(L, 1);
    int top = lua_gettop(L);
    float x = 0, y = 0, size = 0;
    uint8_t rgb[3] = {255, 255, 255};
    // Position, font, size and colour are read only when more than 4 arguments are given; colour
    // arguments 6 to 8 default to 255 and keep their low byte.
    if (top > 4) {
        x = num(L, 2);
        y = num(L, 3);
        size = num(L, 5);
        for (int i = 0; i < 3; i++) rgb[i] = (uint8_t)(luaL_optinteger(L, 6 + i, 255) & 0xFF);
    }
    const char *font = top > 4 ? kavoz_vg_font_key(L, 4) : nullptr;
    kavoz_lua_check_open(L);
    Tvg_Paint t = tvg_text_new();
    // Unlike the shape constructors, nothing is returned when the engine cannot make the text.
    if (!t) return 0;
    tvg_paint_ref(t);
    kavoz_vg_paint *p = kavoz_vg_push_paint(L);
    p->paint = t;
    // With 4 or fewer arguments the string in argument 1 is checked but never set, and a bare text
    // is returned.
    if (top <= 4) return 1;
    // A missing font key is passed to VG_OK as an invalid argument; the size, text and colour are
    // still set after it.
    VG_OK(font ? tvg_text_set_font(t, font) : TVG_RESULT_INVALID_ARGUMENT, "text font");
    VG_OK(tvg_text_set_size(t, size), "text size");
    VG_OK(tvg_text_set_text(t, text), "text set");
    VG_OK(tvg_text_set_color(t, rgb[0], rgb[1], rgb[2]), "text color");
    // The translate call is skipped when the position is 0, 0.
    if (x != 0 || y != 0) VG_OK(tvg_paint_translate(t, x, y), "text translate");
    return 1;
}

int kavoz_vg_scene(lua_State *L)
{
    kavoz_lua_check_open(L);
    Tvg_Paint s = tvg_scene_new();
    // Nothing is returned when the engine cannot make the scene.
    if (!s) return 0;
    tvg_paint_ref(s);
    kavoz_vg_paint *p = kavoz_vg_push_paint(L);
    p->paint = s;
    return 1;
}
