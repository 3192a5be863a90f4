// The paint userdata: creation, release, what the method groups share, and
// the method table.
#include "vg/paint.h"

#include <stdlib.h>
#include <string.h>

#include "base/log.h"
#include "script/binding.h"
#include "vg/paint_methods.h"

using namespace XLUA;

namespace {

#define VGP(name)                                                                                                      \
    {                                                                                                                  \
#name, kavoz_vgp_##name                                                                                        \
    }

// In the order carts know them. set_size serves texts and pictures: it
// looks at the receiver's kind.
const luaL_Reg VGPAINT_methods[] = {
    VGP(duplicate),
    VGP(translate),
    VGP(rotate),
    VGP(scale),
    VGP(set_transform),
    VGP(opacity),
    VGP(visible),
    VGP(blend),
    VGP(clip),
    VGP(mask),
    VGP(get_opacity),
    VGP(get_visible),
    VGP(get_transform),
    VGP(get_type),
    VGP(get_aabb),
    VGP(get_obb),
    VGP(intersects),
    VGP(get_clip),
    VGP(get_parent),
    VGP(set_id),
    VGP(get_id),
    VGP(move_to),
    VGP(line_to),
    VGP(cubic_to),
    VGP(close_path),
    VGP(fill),
    VGP(stroke),
    VGP(stroke_width),
    VGP(stroke_dash),
    VGP(stroke_cap),
    VGP(stroke_join),
    VGP(stroke_miterlimit),
    VGP(fill_rule),
    VGP(paint_order),
    VGP(trimpath),
    VGP(reset),
    VGP(gradient_linear),
    VGP(gradient_radial),
    VGP(stroke_gradient),
    VGP(gradient_spread),
    VGP(get_gradient_spread),
    VGP(gradient_transform),
    VGP(get_gradient_transform),
    VGP(get_fill_color),
    VGP(get_fill_rule),
    VGP(get_stroke_color),
    VGP(get_stroke_width),
    VGP(get_stroke_cap),
    VGP(get_stroke_join),
    VGP(get_stroke_miterlimit),
    VGP(get_path),
    VGP(get_gradient),
    VGP(get_stroke_dash),
    VGP(get_stroke_gradient),
    VGP(set_font),
    VGP(set_text),
    VGP(set_color),
    VGP(set_italic),
    VGP(set_outline),
    {"set_gradient", kavoz_vgp_text_set_gradient},
    VGP(align),
    VGP(layout),
    VGP(wrap),
    VGP(spacing),
    VGP(get_text),
    VGP(line_count),
    VGP(metrics),
    VGP(glyph_metrics),
    VGP(scene_add),
    VGP(scene_remove),
    VGP(scene_insert),
    VGP(effect_blur),
    VGP(effect_shadow),
    VGP(effect_fill),
    VGP(effect_tint),
    VGP(effect_tritone),
    VGP(clear_effects),
    VGP(set_size),
    VGP(get_size),
    VGP(set_origin),
    VGP(get_origin),
    VGP(set_filter),
    VGP(set_frame),
    VGP(get_frame),
    VGP(anim_info),
    VGP(set_segment),
    VGP(get_segment),
    VGP(set_marker),
    VGP(tween),
    VGP(tween_to),
    VGP(tween_go),
    VGP(set_quality),
    VGP(gen_slot),
    VGP(apply_slot),
    VGP(del_slot),
    VGP(accessor),
    VGP(set_accessible),
    VGP(mark),
    {nullptr, nullptr},
};

#undef VGP

static_assert(sizeof(VGPAINT_methods) / sizeof(VGPAINT_methods[0]) == 98 + 1, "98 paint methods");

} // namespace

void kavoz_vg_metatable(lua_State *L, const char *name, const char *shown, lua_CFunction gc, const luaL_Reg *methods,
                        bool weighed)
{
    kavoz_lua_newmeta(L, name, shown);
    lua_pushcfunction(L, gc);
    lua_setfield(L, -2, "__gc");
    lua_newtable(L);
    for (const luaL_Reg *r = methods; r->name; r++) {
        if (weighed) {
            lua_pushnil(L);
            kavoz_vg_push_weighed(L, r->func);
        } else {
            lua_pushcfunction(L, r->func);
        }
        lua_setfield(L, -2, r->name);
    }
    lua_setfield(L, -2, "__index");
    lua_pop(L, 1);
}

void kavoz_vg_paint_metatable(lua_State *L)
{
    kavoz_vg_metatable(L, LUAXVG_PAINT_MT, "paint", kavoz_vg_paint_gc, VGPAINT_methods, true);
}

static size_t stop_bytes(Tvg_Gradient grad)
{
    const Tvg_Color_Stop *stops = nullptr;
    uint32_t n = 0;
    if (!grad || tvg_gradient_get_color_stops(grad, &stops, &n) != TVG_RESULT_SUCCESS) return 0;
    return (size_t)n * sizeof(Tvg_Color_Stop);
}

size_t kavoz_vg_weight(const kavoz_vg_paint *p)
{
    size_t n = KAVOZ_VG_PAINT_BYTES + p->extra;
    switch (kavoz_vg_type(p->paint)) {
    case TVG_TYPE_SHAPE: {
        const Tvg_Path_Command *cmds = nullptr;
        const Tvg_Point *pts = nullptr;
        uint32_t nc = 0, np = 0;
        if (tvg_shape_get_path(p->paint, &cmds, &nc, &pts, &np) == TVG_RESULT_SUCCESS)
            n += (size_t)nc * sizeof(Tvg_Path_Command) + (size_t)np * sizeof(Tvg_Point);
        const float *dash = nullptr;
        uint32_t nd = 0;
        float offset = 0;
        if (tvg_shape_get_stroke_dash(p->paint, &dash, &nd, &offset) == TVG_RESULT_SUCCESS)
            n += (size_t)nd * sizeof(float);
        Tvg_Gradient grad = nullptr;
        if (tvg_shape_get_gradient(p->paint, &grad) == TVG_RESULT_SUCCESS) n += stop_bytes(grad);
        grad = nullptr;
        if (tvg_shape_get_stroke_gradient(p->paint, &grad) == TVG_RESULT_SUCCESS) n += stop_bytes(grad);
        break;
    }
    case TVG_TYPE_SCENE: {
        uint32_t effects = 0;
        if (tvg_scene_get_effect_count(p->paint, &effects) == TVG_RESULT_SUCCESS)
            n += (size_t)effects * KAVOZ_VG_EFFECT_BYTES;
        break;
    }
    case TVG_TYPE_TEXT: {
        const char *text = tvg_text_get_text(p->paint);
        if (text) n += strlen(text);
        size_t laid = 0; // its glyph outlines, laid out when it was weighed
        tvg_text_get_layout_bytes(p->paint, SIZE_MAX, &laid);
        n += laid;
        break;
    }
    default: break;
    }
    return n;
}

// What a paint the engine still holds after its handles are gone (in a
// canvas, a scene, as a clip or mask) keeps counted until it is freed.
struct Carried {
    lua_State *L; // the state's main thread
    size_t bytes;
};

static void carried_free(void *data)
{
    Carried *c = static_cast<Carried *>(data);
    kavoz_lua_mem_release(c->L, c->bytes);
    free(c);
}

// Hands `bytes` counted for the paint to the paint itself: given back when
// the engine frees it. False when it cannot (nothing handed over).
static bool carry(lua_State *L, Tvg_Paint paint, size_t bytes)
{
    Carried *c = static_cast<Carried *>(tvg_paint_get_free_hook_data(paint));
    if (!c) {
        c = static_cast<Carried *>(malloc(sizeof *c));
        if (!c) return false;
        lua_rawgeti(L, LUA_REGISTRYINDEX, LUA_RIDX_MAINTHREAD);
        c->L = lua_tothread(L, -1);
        lua_pop(L, 1);
        c->bytes = 0;
        tvg_paint_set_free_hook(paint, carried_free, c);
    }
    c->bytes += bytes;
    return true;
}

// Lets go of the engine's paint and animation, unpins the data, gives the
// counted bytes back (or leaves them with a paint that lives on); the
// userdata stays, without a paint.
static void let_go(lua_State *L, kavoz_vg_paint *p)
{
    if (p->paint) {
        // What it grew while a canvas or scene held it is in no count of theirs.
        if (p->held && tvg_paint_get_ref(p->paint) > 1 && carry(L, p->paint, p->held)) p->held = 0;
        tvg_paint_unref(p->paint, true);
    }
    p->paint = nullptr;
    if (p->animation) tvg_animation_del(p->animation);
    p->animation = nullptr;
    if (p->data_ref >= 0) luaL_unref(L, LUA_REGISTRYINDEX, p->data_ref);
    p->data_ref = -1;
    kavoz_lua_mem_release(L, p->held);
    p->held = 0;
    p->extra = 0;
}

void kavoz_vg_reweigh(lua_State *L, kavoz_vg_paint *p)
{
    // A text that changed is laid out here, its glyph outlines weighed
    // against what is left under the ceiling (with what it holds now)
    // before they are copied in.
    if (kavoz_vg_type(p->paint) == TVG_TYPE_TEXT) {
        const size_t used = kavoz_lua_mem_used(L), ceiling = kavoz_lua_mem_ceiling();
        const size_t room = (used < ceiling ? ceiling - used : 0) + p->held;
        if (tvg_text_get_layout_bytes(p->paint, room, nullptr) == TVG_RESULT_FAILED_ALLOCATION) {
            kavoz_Info("vg: a text's glyph outlines would take more than the cart's memory has left");
            let_go(L, p);
            luaL_error(L, "not enough memory");
        }
    }
    size_t bytes = kavoz_vg_weight(p);
    if (bytes <= p->held) {
        kavoz_lua_mem_release(L, p->held - bytes);
        p->held = bytes;
    } else if (kavoz_lua_mem_hold(L, bytes - p->held)) {
        p->held = bytes;
    } else {
        // The engine has already grown it: past the ceiling the paint is given up.
        let_go(L, p);
        luaL_error(L, "not enough memory");
    }
}

// Runs the function in upvalue 2, then weighs the paints it was given as
// receiver and those it returned.
static int weighed_call(lua_State *L)
{
    auto fn = reinterpret_cast<lua_CFunction>(lua_touserdata(L, lua_upvalueindex(2)));
    int n = fn(L);
    int top = lua_gettop(L);
    if (auto *p = static_cast<kavoz_vg_paint *>(luaL_testudata(L, 1, LUAXVG_PAINT_MT))) kavoz_vg_reweigh(L, p);
    for (int i = top - n + 1; i <= top; i++)
        if (auto *p = static_cast<kavoz_vg_paint *>(luaL_testudata(L, i, LUAXVG_PAINT_MT))) kavoz_vg_reweigh(L, p);
    return n;
}

void kavoz_vg_push_weighed(lua_State *L, lua_CFunction fn)
{
    lua_pushlightuserdata(L, reinterpret_cast<void *>(fn));
    lua_pushcclosure(L, weighed_call, 2);
}

kavoz_vg_paint *kavoz_vg_push_paint(lua_State *L)
{
    kavoz_vg_paint *p = static_cast<kavoz_vg_paint *>(kavoz_lua_newhandle(L, sizeof(kavoz_vg_paint), 0));
    memset(p, 0, sizeof *p);
    p->last_set = -1.0f;
    p->data_ref = -1;
    luaL_setmetatable(L, LUAXVG_PAINT_MT);
    return p;
}

void kavoz_vg_push_ref(lua_State *L, Tvg_Paint paint)
{
    if (!paint) {
        lua_pushnil(L);
        return;
    }
    kavoz_vg_paint *p = kavoz_vg_push_paint(L);
    tvg_paint_ref(paint);
    p->paint = paint;
}

kavoz_vg_paint *kavoz_vg_check_paint(lua_State *L, int idx)
{
    return static_cast<kavoz_vg_paint *>(kavoz_lua_checkudata(L, idx, LUAXVG_PAINT_MT, "paint"));
}

Tvg_Type kavoz_vg_type(Tvg_Paint paint)
{
    Tvg_Type type = TVG_TYPE_UNDEF;
    if (!paint || tvg_paint_get_type(paint, &type) != TVG_RESULT_SUCCESS) return TVG_TYPE_UNDEF;
    return type;
}

Tvg_Paint kavoz_vg_kind(kavoz_vg_paint *p, Tvg_Type type, Tvg_Result *why)
{
    if (p->paint && kavoz_vg_type(p->paint) == type) {
        *why = TVG_RESULT_SUCCESS;
        return p->paint;
    }
    *why = TVG_RESULT_INVALID_ARGUMENT;
    return nullptr;
}

int kavoz_vg_self(lua_State *L)
{
    lua_settop(L, 1);
    return 1;
}

bool kavoz_vg_read_matrix(lua_State *L, int idx, Tvg_Matrix *m)
{
    float e[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    if (lua_istable(L, idx)) {
        lua_Integer n = luaL_len(L, idx);
        if (n < 6) return false;
        for (int i = 0; i < 9 && i < n; i++) {
            lua_rawgeti(L, idx, i + 1);
            e[i] = (float)lua_tonumber(L, -1);
            lua_pop(L, 1);
        }
    } else {
        for (int i = 0; i < 9; i++) e[i] = (float)luaL_optnumber(L, idx + i, e[i]);
    }
    *m = Tvg_Matrix{e[0], e[1], e[2], e[3], e[4], e[5], e[6], e[7], e[8]};
    return true;
}

void kavoz_vg_push_matrix(lua_State *L, const Tvg_Matrix &m)
{
    const float e[9] = {m.e11, m.e12, m.e13, m.e21, m.e22, m.e23, m.e31, m.e32, m.e33};
    for (float v : e) lua_pushnumber(L, v);
}

void kavoz_vg_fill_stops(lua_State *L, int idx, Tvg_Gradient grad)
{
    luaL_checktype(L, idx, LUA_TTABLE);
    // The table's own length: its entries are read raw, and a __len could
    // claim millions of them for the memory taken here.
    lua_Integer n = (lua_Integer)(lua_rawlen(L, idx) / 5);
    if (n <= 0) return;
    Tvg_Color_Stop *stops = static_cast<Tvg_Color_Stop *>(calloc((size_t)n, sizeof(Tvg_Color_Stop)));
    if (!stops) return;
    for (lua_Integer i = 0; i < n; i++) {
        float v[5];
        for (int k = 0; k < 5; k++) {
            lua_rawgeti(L, idx, (lua_Integer)(i * 5 + k + 1));
            v[k] = k == 0 ? (float)lua_tonumber(L, -1) : (float)(lua_tointeger(L, -1) & 0xFF);
            lua_pop(L, 1);
        }
        stops[i].offset = v[0];
        stops[i].r = (uint8_t)v[1];
        stops[i].g = (uint8_t)v[2];
        stops[i].b = (uint8_t)v[3];
        stops[i].a = (uint8_t)v[4];
    }
    VG_OK(tvg_gradient_set_color_stops(grad, stops, (uint32_t)n), "gradient stops");
    free(stops);
}

int kavoz_vg_paint_gc(lua_State *L)
{
    let_go(L, kavoz_vg_check_paint(L, 1));
    return 0;
}
