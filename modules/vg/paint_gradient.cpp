// Gradients: fill and stroke gradients of shapes, the gradient of a text,
// the fill gradient's spread and transform, and reading gradients back with
// their stops in the same flat form carts give them (offset, r, g, b, a).
#include "base/log.h"
#include "script/binding.h"
#include "vg/paint.h"
#include "vg/paint_methods.h"

using namespace XLUA;

namespace {

float num(lua_State *L, int idx) { return (float)luaL_checknumber(L, idx); }

// Where a new gradient goes, with the labels of its failures.
struct GradientTarget {
    const char *linear_set, *radial_set, *apply;
    Tvg_Type kind; // the paint kind that takes it
    Tvg_Result (*set)(Tvg_Paint paint, Tvg_Gradient grad);
};

Tvg_Result set_fill(Tvg_Paint paint, Tvg_Gradient grad) { return tvg_shape_set_gradient(paint, grad); }
Tvg_Result set_stroke(Tvg_Paint paint, Tvg_Gradient grad) { return tvg_shape_set_stroke_gradient(paint, grad); }
Tvg_Result set_text(Tvg_Paint paint, Tvg_Gradient grad) { return tvg_text_set_gradient(paint, grad); }

const GradientTarget kFill = {"gradient_linear set", "gradient_radial set", nullptr, TVG_TYPE_SHAPE, set_fill};
const GradientTarget kStroke = {"stroke_gradient_linear set", "stroke_gradient_radial set", "stroke_gradient apply",
                                TVG_TYPE_SHAPE, set_stroke};
const GradientTarget kText = {"text_gradient_linear set", "text_gradient_radial set", "text_gradient apply",
                              TVG_TYPE_TEXT, set_text};

// Hands `grad` to the receiver (which takes it over) or, when the receiver
// cannot take it, deletes it; logs a failure under `label`.
void apply(lua_State *L, const GradientTarget &t, Tvg_Gradient grad, const char *label)
{
    Tvg_Result why;
    Tvg_Paint paint = kavoz_vg_kind(kavoz_vg_check_paint(L, 1), t.kind, &why);
    if (!paint) {
        tvg_gradient_del(grad);
        VG_OK(why, label);
        return;
    }
    VG_OK(t.set(paint, grad), label);
}

// A linear gradient from x1, y1, x2, y2 at `first` and the stops table after them.
int linear(lua_State *L, const GradientTarget &t, int first, const char *apply_label)
{
    float x1 = num(L, first), y1 = num(L, first + 1), x2 = num(L, first + 2), y2 = num(L, first + 3);
    luaL_checktype(L, first + 4, LUA_TTABLE);
    Tvg_Gradient grad = tvg_linear_gradient_new();
    if (!grad) return 0;
    VG_OK(tvg_linear_gradient_set(grad, x1, y1, x2, y2), t.linear_set);
    kavoz_vg_fill_stops(L, first + 4, grad);
    apply(L, t, grad, apply_label);
    return kavoz_vg_self(L);
}

// A radial gradient from cx, cy, r at `first`, then either the stops table
// (focal point at the centre, radius 0) or fx, fy, fr and the stops table.
int radial(lua_State *L, const GradientTarget &t, int first, const char *apply_label)
{
    float cx = num(L, first), cy = num(L, first + 1), r = num(L, first + 2);
    float fx = cx, fy = cy, fr = 0;
    int stops = first + 3;
    if (!lua_istable(L, stops)) {
        fx = num(L, first + 3);
        fy = num(L, first + 4);
        fr = num(L, first + 5);
        stops = first + 6;
        luaL_checktype(L, stops, LUA_TTABLE);
    }
    Tvg_Gradient grad = tvg_radial_gradient_new();
    if (!grad) return 0;
    VG_OK(tvg_radial_gradient_set(grad, cx, cy, r, fx, fy, fr), t.radial_set);
    kavoz_vg_fill_stops(L, stops, grad);
    apply(L, t, grad, apply_label);
    return kavoz_vg_self(L);
}

// stroke_gradient and set_gradient: kind 1 linear, kind 2 radial.
int by_kind(lua_State *L, const GradientTarget &t)
{
    kavoz_vg_check_paint(L, 1);
    lua_Integer kind = luaL_checkinteger(L, 2);
    if (kind == 1) return linear(L, t, 3, t.apply);
    if (kind == 2) return radial(L, t, 3, t.apply);
    return 0;
}

// The receiver's fill (or stroke) gradient; null without one (a failure
// logged under `label`).
Tvg_Gradient shape_gradient(lua_State *L, bool stroke, const char *label)
{
    Tvg_Result why;
    Tvg_Paint paint = kavoz_vg_kind(kavoz_vg_check_paint(L, 1), TVG_TYPE_SHAPE, &why);
    Tvg_Gradient grad = nullptr;
    if (paint) why = stroke ? tvg_shape_get_stroke_gradient(paint, &grad) : tvg_shape_get_gradient(paint, &grad);
    return VG_OK(why, label) ? grad : nullptr;
}

void push_stops(lua_State *L, Tvg_Gradient grad, const char *label)
{
    const Tvg_Color_Stop *stops = nullptr;
    uint32_t n = 0;
    if (!VG_OK(tvg_gradient_get_color_stops(grad, &stops, &n), label) || !stops) n = 0;
    lua_createtable(L, (int)(n * 5), 0);
    for (uint32_t i = 0; i < n; i++) {
        lua_pushnumber(L, stops[i].offset);
        lua_rawseti(L, -2, (lua_Integer)(i * 5 + 1));
        const uint8_t c[4] = {stops[i].r, stops[i].g, stops[i].b, stops[i].a};
        for (int k = 0; k < 4; k++) {
            lua_pushinteger(L, c[k]);
            lua_rawseti(L, -2, (lua_Integer)(i * 5 + 2 + k));
        }
    }
}

// get_gradient and get_stroke_gradient: kind, geometry and stops, or nil.
int read_gradient(lua_State *L, bool stroke)
{
    const char *get = stroke ? "get_stroke_gradient" : "get_gradient";
    const char *type_label = stroke ? "get_stroke_gradient_type" : "get_gradient_type";
    const char *lin_label = stroke ? "get_stroke_gradient_linear" : "get_gradient_linear";
    const char *rad_label = stroke ? "get_stroke_gradient_radial" : "get_gradient_radial";
    const char *stops_label = stroke ? "get_stroke_gradient_stops" : "get_gradient_stops";
    Tvg_Gradient grad = shape_gradient(L, stroke, get);
    Tvg_Type type = TVG_TYPE_UNDEF;
    if (!grad || !VG_OK(tvg_gradient_get_type(grad, &type), type_label)) {
        lua_pushnil(L);
        return 1;
    }
    if (type == TVG_TYPE_LINEAR_GRAD) {
        float v[4] = {0, 0, 0, 0};
        if (!VG_OK(tvg_linear_gradient_get(grad, &v[0], &v[1], &v[2], &v[3]), lin_label)) v[0] = v[1] = v[2] = v[3] = 0;
        lua_pushinteger(L, 1);
        for (float f : v) lua_pushnumber(L, f);
        push_stops(L, grad, stops_label);
        return 6;
    }
    if (type == TVG_TYPE_RADIAL_GRAD) {
        float v[6] = {0, 0, 0, 0, 0, 0};
        if (!VG_OK(tvg_radial_gradient_get(grad, &v[0], &v[1], &v[2], &v[3], &v[4], &v[5]), rad_label))
            for (float &f : v) f = 0;
        lua_pushinteger(L, 2);
        for (float f : v) lua_pushnumber(L, f);
        push_stops(L, grad, stops_label);
        return 8;
    }
    lua_pushnil(L);
    return 1;
}

} // namespace

VGP_METHOD(gradient_linear)
{
    kavoz_vg_check_paint(L, 1);
    return linear(L, kFill, 2, "gradient_linear apply");
}

VGP_METHOD(gradient_radial)
{
    kavoz_vg_check_paint(L, 1);
    float cx = num(L, 2), cy = num(L, 3), r = num(L, 4);
    (void)cx, (void)cy, (void)r;
    if (!lua_istable(L, 5) && lua_gettop(L) < 8) {
        kavoz_Info("gradient_radial: expected stops at arg5 or fx,fy,fr,stops at 5-8");
        return 0;
    }
    return radial(L, kFill, 2, "gradient_radial apply");
}

VGP_METHOD(stroke_gradient) { return by_kind(L, kStroke); }
VGP_METHOD(text_set_gradient) { return by_kind(L, kText); }

VGP_METHOD(gradient_spread)
{
    Tvg_Stroke_Fill spread = (Tvg_Stroke_Fill)luaL_checkinteger(L, 2);
    Tvg_Gradient grad = shape_gradient(L, false, "gradient_spread get");
    if (!grad) return 0;
    VG_OK(tvg_gradient_set_spread(grad, spread), "gradient_set_spread");
    return kavoz_vg_self(L);
}

VGP_METHOD(get_gradient_spread)
{
    Tvg_Gradient grad = shape_gradient(L, false, "get_gradient_spread get");
    if (!grad) return 0;
    Tvg_Stroke_Fill spread = TVG_STROKE_FILL_PAD;
    if (!VG_OK(tvg_gradient_get_spread(grad, &spread), "gradient_get_spread")) spread = TVG_STROKE_FILL_PAD;
    lua_pushinteger(L, (lua_Integer)spread);
    return 1;
}

VGP_METHOD(gradient_transform)
{
    kavoz_vg_check_paint(L, 1);
    Tvg_Matrix m;
    if (!kavoz_vg_read_matrix(L, 2, &m)) return 0;
    Tvg_Gradient grad = shape_gradient(L, false, "gradient_transform get");
    if (!grad) return 0;
    VG_OK(tvg_gradient_set_transform(grad, &m), "gradient_transform set");
    return kavoz_vg_self(L);
}

VGP_METHOD(get_gradient_transform)
{
    Tvg_Gradient grad = shape_gradient(L, false, "get_gradient_transform get");
    if (!grad) return 0;
    Tvg_Matrix m = {0, 0, 0, 0, 0, 0, 0, 0, 0};
    if (!VG_OK(tvg_gradient_get_transform(grad, &m), "gradient_get_transform"))
        m = Tvg_Matrix{0, 0, 0, 0, 0, 0, 0, 0, 0};
    kavoz_vg_push_matrix(L, m);
    return 9;
}

VGP_METHOD(get_gradient) { return read_gradient(L, false); }
VGP_METHOD(get_stroke_gradient) { return read_gradient(L, true); }
