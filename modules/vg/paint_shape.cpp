// Shape methods: paths, fill, stroke and their getters. On a paint of
// another kind they change nothing and report the engine's invalid-argument
// result.
#include <stdlib.h>

#include "script/binding.h"
#include "vg/paint.h"
#include "vg/paint_methods.h"

using namespace XLUA;

namespace {

struct Shape {
    Tvg_Paint paint;
    Tvg_Result why; // the result when there is no shape
};

// Argument 1 must pass kavoz_vg_check_paint; kavoz_vg_kind then compares it with the shape kind
// and fills why, which KIND_CALL is handed as the result to report in place of the engine call.
Shape shape(lua_State *L)
{
    Shape s;
    s.paint = kavoz_vg_kind(kavoz_vg_check_paint(L, 1), TVG_TYPE_SHAPE, &s.why);
    return s;
}

// luaL_checknumber raises a Lua argument error for a non-number; the methods read every argument
// before looking up the shape, so a bad argument raises before the engine is touched.
float num(lua_State *L, int idx) { return (float)luaL_checknumber(L, idx); }

// On failure the getters push 0 rather than whatever the engine left in the out-parameter, so Lua
// always receives a value of the expected type.
int integer_result(lua_State *L, bool ok, lua_Integer v)
{
    lua_pushinteger(L, ok ? v : 0);
    return 1;
}

int number_result(lua_State *L, bool ok, float v)
{
    lua_pushnumber(L, ok ? v : 0.0f);
    return 1;
}

// Always pushes four integers in r, g, b, a order; a failed query gives 0, 0, 0, 0.
int colour_result(lua_State *L, bool ok, const uint8_t c[4])
{
    for (int i = 0; i < 4; i++) lua_pushinteger(L, ok ? c[i] : 0);
    return 4;
}

} // namespace

// Shared body of the setters: fetch the shape, run expr through KIND_CALL, pass its result and
// label to VG_OK, and return self so calls chain, e.g. p:move_to(0, 0):line_to(10, 0). VG_OK's
// answer is ignored, so a failing setter still returns the paint. expr must use the name s that
// the macro declares.
#define SHAPE_SET(label, expr)                                                                                         \
    do {                                                                                                               \
        Shape s = shape(L);                                                                                            \
        VG_OK(KIND_CALL(s.paint, s.why, expr), label);                                                                 \
        return kavoz_vg_self(L);                                                                                       \
    } while (0)

VGP_METHOD(move_to)
{
    float x = num(L, 2), y = num(L, 3);
    SHAPE_SET("move_to", tvg_shape_move_to(s.paint, x, y));
}

VGP_METHOD(line_to)
{
    float x = num(L, 2), y = num(L, 3);
    SHAPE_SET("line_to", tvg_shape_line_to(s.paint, x, y));
}

VGP_METHOD(cubic_to)
{
    float v[6];
    // Arguments 2 to 7 are read in order into v[0] to v[5] and passed on in that order.
    for (int i = 0; i < 6; i++) v[i] = num(L, 2 + i);
    SHAPE_SET("cubic_to", tvg_shape_cubic_to(s.paint, v[0], v[1], v[2], v[3], v[4], v[5]));
}

VGP_METHOD(close_path) { SHAPE_SET("close_path", tvg_shape_close(s.paint)); }

VGP_METHOD(fill)
{
    uint8_t r = kavoz_vg_byte(L, 2), g = kavoz_vg_byte(L, 3), b = kavoz_vg_byte(L, 4);
    // Alpha is optional and defaults to 255; the & 0xFF keeps the low byte, so 256 becomes 0 and
    // -1 becomes 255.
    uint8_t a = (uint8_t)(kavoz_lua_optint(L, 5, 255) & 0xFF);
    SHAPE_SET("fill", tvg_shape_set_fill_color(s.paint, r, g, b, a));
}

VGP_METHOD(stroke)
{
    uint8_t r = kavoz_vg_byte(L, 2), g = kavoz_vg_byte(L, 3), b = kavoz_vg_byte(L, 4);
    float w = num(L, 5);
    // Two engine calls, not SHAPE_SET: the stroke colour always gets alpha 255, and the width is
    // set even when the colour call failed, because VG_OK's answer is not checked.
    Shape s = shape(L);
    VG_OK(KIND_CALL(s.paint, s.why, tvg_shape_set_stroke_color(s.paint, r, g, b, 255)), "stroke color");
    VG_OK(KIND_CALL(s.paint, s.why, tvg_shape_set_stroke_width(s.paint, w)), "stroke width");
    return kavoz_vg_self(L);
}

VGP_METHOD(stroke_width)
{
    float w = num(L, 2);
    SHAPE_SET("stroke_width", tvg_shape_set_stroke_width(s.paint, w));
}

VGP_METHOD(stroke_dash)
{
    luaL_checktype(L, 2, LUA_TTABLE);
    lua_Integer n = (lua_Integer)lua_rawlen(L, 2); // read raw, as its entries are
    // An empty table returns self without any engine call, leaving the current dash pattern as it
    // was.
    if (n <= 0) return kavoz_vg_self(L);
    float *dash = static_cast<float *>(calloc((size_t)n, sizeof(float)));
    // A failed allocation also returns self with nothing changed.
    if (!dash) return kavoz_vg_self(L);
    for (lua_Integer i = 0; i < n; i++) {
        lua_rawgeti(L, 2, i + 1);
        // lua_tonumber gives 0 for an entry that is not a number, so {4, true, 2} is passed as 4,
        // 0, 2.
        dash[i] = (float)lua_tonumber(L, -1);
        lua_pop(L, 1);
    }
    Shape s = shape(L);
    // The dash offset is always 0 here; the copied array is freed right after the call whatever
    // its result.
    VG_OK(KIND_CALL(s.paint, s.why, tvg_shape_set_stroke_dash(s.paint, dash, (uint32_t)n, 0.0f)), "stroke_dash");
    free(dash);
    return kavoz_vg_self(L);
}

VGP_METHOD(stroke_cap)
{
    // The integer is cast straight to the enum with no range check here; VG_OK receives whatever
    // the engine answers.
    Tvg_Stroke_Cap c = (Tvg_Stroke_Cap)luaL_checkinteger(L, 2);
    SHAPE_SET("stroke_cap", tvg_shape_set_stroke_cap(s.paint, c));
}

VGP_METHOD(stroke_join)
{
    Tvg_Stroke_Join j = (Tvg_Stroke_Join)luaL_checkinteger(L, 2);
    SHAPE_SET("stroke_join", tvg_shape_set_stroke_join(s.paint, j));
}

VGP_METHOD(stroke_miterlimit)
{
    float m = num(L, 2);
    SHAPE_SET("stroke_miterlimit", tvg_shape_set_stroke_miterlimit(s.paint, m));
}

VGP_METHOD(fill_rule)
{
    Tvg_Fill_Rule r = (Tvg_Fill_Rule)luaL_checkinteger(L, 2);
    SHAPE_SET("fill_rule", tvg_shape_set_fill_rule(s.paint, r));
}

VGP_METHOD(paint_order)
{
    // lua_toboolean treats nil and a missing argument as false, so paint_order() passes false.
    bool strokeFirst = lua_toboolean(L, 2) != 0;
    SHAPE_SET("paint_order", tvg_shape_set_paint_order(s.paint, strokeFirst));
}

VGP_METHOD(trimpath)
{
    float b = num(L, 2), e = num(L, 3);
    // Argument 4 is optional; absent or nil it passes false.
    bool simultaneous = lua_toboolean(L, 4) != 0;
    SHAPE_SET("trimpath", tvg_shape_set_trimpath(s.paint, b, e, simultaneous));
}

VGP_METHOD(reset) { SHAPE_SET("shape_reset", tvg_shape_reset(s.paint)); }

VGP_METHOD(get_fill_color)
{
    Shape s = shape(L);
    uint8_t c[4] = {0, 0, 0, 0};
    // VG_OK's answer decides whether colour_result pushes the engine's values or zeros.
    bool ok = VG_OK(KIND_CALL(s.paint, s.why, tvg_shape_get_fill_color(s.paint, &c[0], &c[1], &c[2], &c[3])),
                    "get_fill_color");
    return colour_result(L, ok, c);
}

VGP_METHOD(get_fill_rule)
{
    Shape s = shape(L);
    // The initial value is never seen by Lua: it is overwritten on success, and on failure
    // integer_result pushes 0 instead.
    Tvg_Fill_Rule r = TVG_FILL_RULE_NON_ZERO;
    bool ok = VG_OK(KIND_CALL(s.paint, s.why, tvg_shape_get_fill_rule(s.paint, &r)), "get_fill_rule");
    return integer_result(L, ok, (lua_Integer)r);
}

VGP_METHOD(get_stroke_color)
{
    Shape s = shape(L);
    uint8_t c[4] = {0, 0, 0, 0};
    bool ok = VG_OK(KIND_CALL(s.paint, s.why, tvg_shape_get_stroke_color(s.paint, &c[0], &c[1], &c[2], &c[3])),
                    "get_stroke_color");
    return colour_result(L, ok, c);
}

VGP_METHOD(get_stroke_width)
{
    Shape s = shape(L);
    float w = 0;
    bool ok = VG_OK(KIND_CALL(s.paint, s.why, tvg_shape_get_stroke_width(s.paint, &w)), "get_stroke_width");
    return number_result(L, ok, w);
}

VGP_METHOD(get_stroke_cap)
{
    Shape s = shape(L);
    Tvg_Stroke_Cap c = TVG_STROKE_CAP_SQUARE;
    bool ok = VG_OK(KIND_CALL(s.paint, s.why, tvg_shape_get_stroke_cap(s.paint, &c)), "get_stroke_cap");
    return integer_result(L, ok, (lua_Integer)c);
}

VGP_METHOD(get_stroke_join)
{
    Shape s = shape(L);
    Tvg_Stroke_Join j = TVG_STROKE_JOIN_BEVEL;
    bool ok = VG_OK(KIND_CALL(s.paint, s.why, tvg_shape_get_stroke_join(s.paint, &j)), "get_stroke_join");
    return integer_result(L, ok, (lua_Integer)j);
}

VGP_METHOD(get_stroke_miterlimit)
{
    Shape s = shape(L);
    float m = 0;
    bool ok = VG_OK(KIND_CALL(s.paint, s.why, tvg_shape_get_stroke_miterlimit(s.paint, &m)), "get_stroke_miterlimit");
    return number_result(L, ok, m);
}

VGP_METHOD(get_path)
{
    Shape s = shape(L);
    const Tvg_Path_Command *cmds = nullptr;
    const Tvg_Point *pts = nullptr;
    uint32_t ncmd = 0, npt = 0;
    // On failure both counts are zeroed so both tables come back empty; the cmds and pts tests in
    // the loops also guard against null arrays.
    if (!VG_OK(KIND_CALL(s.paint, s.why, tvg_shape_get_path(s.paint, &cmds, &ncmd, &pts, &npt)), "get_path"))
        ncmd = npt = 0;
    // Returns two arrays: the command codes as integers, and the points as {x, y} pairs, both
    // indexed from 1.
    lua_createtable(L, (int)ncmd, 0);
    for (uint32_t i = 0; i < ncmd && cmds; i++) {
        lua_pushinteger(L, (lua_Integer)cmds[i]);
        lua_rawseti(L, -2, (lua_Integer)i + 1);
    }
    lua_createtable(L, (int)npt, 0);
    for (uint32_t i = 0; i < npt && pts; i++) {
        lua_createtable(L, 2, 0);
        lua_pushnumber(L, pts[i].x);
        lua_rawseti(L, -2, 1);
        lua_pushnumber(L, pts[i].y);
        lua_rawseti(L, -2, 2);
        // After the two inner rawseti calls the pair table is on top and the points array just
        // below it, so this stores the pair at index i + 1.
        lua_rawseti(L, -2, (lua_Integer)i + 1);
    }
    return 2;
}

VGP_METHOD(get_stroke_dash)
{
    Shape s = shape(L);
    const float *dash = nullptr;
    uint32_t n = 0;
    float offset = 0;
    // On failure the count and offset are reset, so Lua gets an empty table and 0.
    if (!VG_OK(KIND_CALL(s.paint, s.why, tvg_shape_get_stroke_dash(s.paint, &dash, &n, &offset)), "get_stroke_dash")) {
        n = 0;
        offset = 0;
    }
    lua_createtable(L, (int)n, 0);
    for (uint32_t i = 0; i < n && dash; i++) {
        lua_pushnumber(L, dash[i]);
        lua_rawseti(L, -2, (lua_Integer)i + 1);
    }
    lua_pushnumber(L, offset);
    return 2;
}
