// Methods of every paint: transform, opacity, visibility, blending, clips
// and masks, bounds, ids and the paint's place in its tree.
#include "script/binding.h"
#include "vg/paint.h"
#include "vg/paint_methods.h"

using namespace XLUA;

namespace {

// Each method below reads its receiver from stack slot 1 through this check before doing anything
// else.
kavoz_vg_paint *self(lua_State *L) { return kavoz_vg_check_paint(L, 1); }

// luaL_checknumber raises a Lua error for an argument that is not a number; the result is then
// narrowed to float.
float num(lua_State *L, int idx) { return (float)luaL_checknumber(L, idx); }

} // namespace

VGP_METHOD(duplicate)
{
    kavoz_vg_paint *p = self(L);
    kavoz_lua_check_open(L);
    // No values are returned when the receiver holds no paint or the engine cannot copy it.
    Tvg_Paint copy = p->paint ? tvg_paint_duplicate(p->paint) : nullptr;
    if (!copy) return 0;
    kavoz_vg_paint *d = kavoz_vg_push_paint(L);
    // The copy is given one reference before it is stored, so the new userdata owns a reference of
    // its own, apart from the receiver's.
    tvg_paint_ref(copy);
    d->paint = copy;
    d->extra = p->extra; // a copied scene holds copies of the children
    return 1;
}

VGP_METHOD(translate)
{
    kavoz_vg_paint *p = self(L);
    float x = num(L, 2), y = num(L, 3);
    // PAINT_CALL gets the paint handle along with the call, and VG_OK logs a failure under the
    // label. The setter returns through kavoz_vg_self whether the engine call succeeded or not.
    VG_OK(PAINT_CALL(p->paint, tvg_paint_translate(p->paint, x, y)), "translate");
    return kavoz_vg_self(L);
}

VGP_METHOD(rotate)
{
    kavoz_vg_paint *p = self(L);
    float deg = num(L, 2);
    VG_OK(PAINT_CALL(p->paint, tvg_paint_rotate(p->paint, deg)), "rotate");
    return kavoz_vg_self(L);
}

VGP_METHOD(scale)
{
    kavoz_vg_paint *p = self(L);
    float f = num(L, 2);
    VG_OK(PAINT_CALL(p->paint, tvg_paint_scale(p->paint, f)), "scale");
    return kavoz_vg_self(L);
}

VGP_METHOD(set_transform)
{
    kavoz_vg_paint *p = self(L);
    Tvg_Matrix m;
    // If kavoz_vg_read_matrix rejects the arguments from slot 2, the method returns no values and
    // the paint is left as it was.
    if (!kavoz_vg_read_matrix(L, 2, &m)) return 0;
    VG_OK(PAINT_CALL(p->paint, tvg_paint_set_transform(p->paint, &m)), "set_transform");
    return kavoz_vg_self(L);
}

VGP_METHOD(opacity)
{
    kavoz_vg_paint *p = self(L);
    uint8_t o = kavoz_vg_byte(L, 2);
    VG_OK(PAINT_CALL(p->paint, tvg_paint_set_opacity(p->paint, o)), "opacity");
    return kavoz_vg_self(L);
}

VGP_METHOD(visible)
{
    kavoz_vg_paint *p = self(L);
    // lua_toboolean treats only nil, false and a missing argument as off. So visible(0) shows the
    // paint, because 0 is truthy in Lua.
    bool on = lua_toboolean(L, 2) != 0;
    VG_OK(PAINT_CALL(p->paint, tvg_paint_set_visible(p->paint, on)), "visible");
    return kavoz_vg_self(L);
}

VGP_METHOD(blend)
{
    kavoz_vg_paint *p = self(L);
    // The integer is cast straight to the enum. Whether it names a real method is left to the
    // engine's result.
    Tvg_Blend_Method m = (Tvg_Blend_Method)luaL_checkinteger(L, 2);
    VG_OK(PAINT_CALL(p->paint, tvg_paint_set_blend_method(p->paint, m)), "blend");
    return kavoz_vg_self(L);
}

VGP_METHOD(clip)
{
    kavoz_vg_paint *p = self(L);
    kavoz_vg_paint *c = kavoz_vg_check_paint(L, 2);
    // The tree lock is checked first. While a walk runs, the engine call is skipped and the lock's
    // result is what gets logged under the label.
    Tvg_Result r = kavoz_vg_tree_lock();
    if (r == TVG_RESULT_SUCCESS) r = PAINT_CALL(p->paint, tvg_paint_set_clip(p->paint, c->paint));
    VG_OK(r, "clip");
    return kavoz_vg_self(L);
}

VGP_METHOD(mask)
{
    kavoz_vg_paint *p = self(L);
    kavoz_vg_paint *t = kavoz_vg_check_paint(L, 2);
    Tvg_Mask_Method m = (Tvg_Mask_Method)luaL_checkinteger(L, 3);
    // Same gate as clip: no mask is set while a walk runs.
    Tvg_Result r = kavoz_vg_tree_lock();
    if (r == TVG_RESULT_SUCCESS) r = PAINT_CALL(p->paint, tvg_paint_set_mask_method(p->paint, t->paint, m));
    VG_OK(r, "mask");
    return kavoz_vg_self(L);
}

VGP_METHOD(get_opacity)
{
    kavoz_vg_paint *p = self(L);
    uint8_t o = 0;
    // A failed read pushes 0, not nil, so a failure looks the same as a fully transparent paint.
    if (!VG_OK(PAINT_CALL(p->paint, tvg_paint_get_opacity(p->paint, &o)), "get_opacity")) o = 0;
    lua_pushinteger(L, o);
    return 1;
}

VGP_METHOD(get_visible)
{
    kavoz_vg_paint *p = self(L);
    // A userdata whose paint is null reports false.
    lua_pushboolean(L, p->paint && tvg_paint_get_visible(p->paint));
    return 1;
}

VGP_METHOD(get_transform)
{
    kavoz_vg_paint *p = self(L);
    Tvg_Matrix m = {0, 0, 0, 0, 0, 0, 0, 0, 0};
    // On failure all nine entries are zero, which is not the identity matrix.
    if (!VG_OK(PAINT_CALL(p->paint, tvg_paint_get_transform(p->paint, &m)), "get_transform"))
        m = Tvg_Matrix{0, 0, 0, 0, 0, 0, 0, 0, 0};
    kavoz_vg_push_matrix(L, m);
    // This return count must match the number of values kavoz_vg_push_matrix pushes.
    return 9;
}

VGP_METHOD(get_type)
{
    kavoz_vg_paint *p = self(L);
    Tvg_Type t = TVG_TYPE_UNDEF;
    if (!VG_OK(PAINT_CALL(p->paint, tvg_paint_get_type(p->paint, &t)), "get_type")) t = TVG_TYPE_UNDEF;
    lua_pushinteger(L, (lua_Integer)t);
    return 1;
}

VGP_METHOD(get_aabb)
{
    kavoz_vg_paint *p = self(L);
    float b[4] = {0, 0, 0, 0};
    // On failure the method still returns four zeros, not nil.
    if (!VG_OK(PAINT_CALL(p->paint, tvg_paint_get_aabb(p->paint, &b[0], &b[1], &b[2], &b[3])), "get_aabb"))
        b[0] = b[1] = b[2] = b[3] = 0;
    for (float v : b) lua_pushnumber(L, v);
    return 4;
}

VGP_METHOD(get_obb)
{
    kavoz_vg_paint *p = self(L);
    Tvg_Point pt[4] = {};
    if (!VG_OK(PAINT_CALL(p->paint, tvg_paint_get_obb(p->paint, pt)), "get_obb"))
        for (Tvg_Point &q : pt) q = Tvg_Point{0, 0};
    // The result is { {x1,y1}, {x2,y2}, {x3,y3}, {x4,y4} }, indexed from 1. Corner pt[0] becomes
    // result[1].
    lua_createtable(L, 4, 0);
    for (int i = 0; i < 4; i++) {
        lua_createtable(L, 2, 0);
        lua_pushnumber(L, pt[i].x);
        lua_rawseti(L, -2, 1);
        lua_pushnumber(L, pt[i].y);
        lua_rawseti(L, -2, 2);
        // The inner pair sits at -1 and the outer table at -2. This rawseti pops the pair into the
        // outer table, so the outer table is back on top for the next corner.
        lua_rawseti(L, -2, i + 1);
    }
    return 1;
}

VGP_METHOD(intersects)
{
    kavoz_vg_paint *p = self(L);
    int32_t x = (int32_t)luaL_checkinteger(L, 2), y = (int32_t)luaL_checkinteger(L, 3);
    // Width and height default to 1, so intersects(x, y) tests a 1 by 1 region at that point.
    int32_t w = (int32_t)kavoz_lua_optint(L, 4, 1), h = (int32_t)kavoz_lua_optint(L, 5, 1);
    lua_pushboolean(L, p->paint && tvg_paint_intersects(p->paint, x, y, w, h));
    return 1;
}

VGP_METHOD(get_clip)
{
    kavoz_vg_paint *p = self(L);
    // kavoz_vg_push_ref gets null when the receiver has no paint, and also when the engine reports
    // no clip.
    kavoz_vg_push_ref(L, p->paint ? tvg_paint_get_clip(p->paint) : nullptr);
    return 1;
}

VGP_METHOD(get_parent)
{
    kavoz_vg_paint *p = self(L);
    // The engine hands back a const handle, and the const is cast away only to pass it to
    // kavoz_vg_push_ref.
    kavoz_vg_push_ref(L, p->paint ? const_cast<Tvg_Paint>(tvg_paint_get_parent(p->paint)) : nullptr);
    return 1;
}

VGP_METHOD(set_id)
{
    kavoz_vg_paint *p = self(L);
    // The cast wraps negative numbers: set_id(-1) stores 4294967295.
    uint32_t id = (uint32_t)luaL_checkinteger(L, 2);
    VG_OK(PAINT_CALL(p->paint, tvg_paint_set_id(p->paint, id)), "set_id");
    return kavoz_vg_self(L);
}

VGP_METHOD(get_id)
{
    kavoz_vg_paint *p = self(L);
    uint32_t id = p->paint ? tvg_paint_get_id(p->paint) : 0;
    // The value is read back through int32_t, so ids above 2147483647 come out negative.
    // set_id(-1) then get_id() gives -1. A receiver with no paint reports 0.
    lua_pushinteger(L, (lua_Integer)(int32_t)id);
    return 1;
}
