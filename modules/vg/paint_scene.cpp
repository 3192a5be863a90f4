// Scene methods: children and effects. Adding, inserting and removing
// children is refused while an accessor walks a tree.
#include "script/binding.h"
#include "vg/paint.h"
#include "vg/paint_methods.h"

using namespace XLUA;

namespace {

// The receiver's handle when it is a scene, or null with the reason in why.
struct Scene {
    Tvg_Paint paint;
    Tvg_Result why;
};

Scene scene(lua_State *L)
{
    Scene s;
    s.paint = kavoz_vg_kind(kavoz_vg_check_paint(L, 1), TVG_TYPE_SCENE, &s.why);
    return s;
}

// A change of the scene's children: refused while a walk runs.
Tvg_Result change(const Scene &s)
{
    // The lock is checked before the kind. So during a walk, a non-scene receiver reports the walk
    // refusal instead of its kind error.
    Tvg_Result lock = kavoz_vg_tree_lock();
    if (lock != TVG_RESULT_SUCCESS) return lock;
    return s.paint ? TVG_RESULT_SUCCESS : s.why;
}

// Only the low 8 bits are kept: 256 becomes 0 and -1 becomes 255.
int channel(lua_State *L, int idx) { return (int)(luaL_checkinteger(L, idx) & 0xFF); }

} // namespace

// Effects go through here without the tree lock. The macro returns from the method that uses it.
#define SCENE_SET(label, expr)                                                                                         \
    do {                                                                                                               \
        Scene s = scene(L);                                                                                            \
        VG_OK(KIND_CALL(s.paint, s.why, expr), label);                                                                 \
        return kavoz_vg_self(L);                                                                                       \
    } while (0)

// A child stays in the scene after its own userdata is gone: the scene
// counts what the child weighs as it is added.
static void hold_child(lua_State *L, kavoz_vg_paint *child) { kavoz_vg_check_paint(L, 1)->extra += kavoz_vg_weight(child); }

VGP_METHOD(scene_add)
{
    kavoz_vg_paint *child = kavoz_vg_check_paint(L, 2);
    Scene s = scene(L);
    // A child userdata without a paint returns no values and logs nothing.
    if (!child->paint) return 0;
    Tvg_Result r = change(s);
    if (VG_OK(r == TVG_RESULT_SUCCESS ? tvg_scene_add(s.paint, child->paint) : r, "scene_add"))
        hold_child(L, child);
    return kavoz_vg_self(L);
}

VGP_METHOD(scene_remove)
{
    // A nil or missing second argument removes every child instead of one.
    kavoz_vg_paint *child = lua_isnoneornil(L, 2) ? nullptr : kavoz_vg_check_paint(L, 2);
    Scene s = scene(L);
    Tvg_Result r = change(s);
    if (child) {
        // A userdata without a paint names no child: it must not empty the scene.
        if (r == TVG_RESULT_SUCCESS)
            r = child->paint ? tvg_scene_remove(s.paint, child->paint) : TVG_RESULT_INVALID_ARGUMENT;
        if (VG_OK(r, "scene_remove")) {
            kavoz_vg_paint *self = kavoz_vg_check_paint(L, 1);
            size_t w = kavoz_vg_weight(child);
            // The subtraction is capped at extra so the count cannot wrap below zero. With extra 5
            // and weight 8, extra becomes 0.
            self->extra -= w < self->extra ? w : self->extra;
        }
    } else if (VG_OK(r == TVG_RESULT_SUCCESS ? tvg_scene_remove(s.paint, nullptr) : r, "scene_remove all")) {
        // Removing all children sets the held weight back to zero.
        kavoz_vg_check_paint(L, 1)->extra = 0;
    }
    return kavoz_vg_self(L);
}

VGP_METHOD(scene_insert)
{
    kavoz_vg_paint *child = kavoz_vg_check_paint(L, 2);
    // A nil third argument passes null as the position. So does a before userdata whose paint is
    // null.
    kavoz_vg_paint *before = lua_isnoneornil(L, 3) ? nullptr : kavoz_vg_check_paint(L, 3);
    Scene s = scene(L);
    if (!child->paint) return 0;
    Tvg_Result r = change(s);
    if (VG_OK(r == TVG_RESULT_SUCCESS ? tvg_scene_insert(s.paint, child->paint, before ? before->paint : nullptr) : r,
              "scene_insert"))
        hold_child(L, child);
    return kavoz_vg_self(L);
}

VGP_METHOD(effect_blur)
{
    double sigma = luaL_checknumber(L, 2);
    // direction and border default to 0 and quality to 100.
    int direction = (int)kavoz_lua_optint(L, 3, 0), border = (int)kavoz_lua_optint(L, 4, 0);
    int quality = (int)kavoz_lua_optint(L, 5, 100);
    SCENE_SET("effect_blur", tvg_scene_add_effect_gaussian_blur(s.paint, sigma, direction, border, quality));
}

VGP_METHOD(effect_shadow)
{
    int r = channel(L, 2), g = channel(L, 3), b = channel(L, 4), a = channel(L, 5);
    double angle = luaL_checknumber(L, 6), distance = luaL_checknumber(L, 7), sigma = luaL_checknumber(L, 8);
    int quality = (int)kavoz_lua_optint(L, 9, 100);
    SCENE_SET("effect_shadow", tvg_scene_add_effect_drop_shadow(s.paint, r, g, b, a, angle, distance, sigma, quality));
}

VGP_METHOD(effect_fill)
{
    int r = channel(L, 2), g = channel(L, 3), b = channel(L, 4), a = channel(L, 5);
    SCENE_SET("effect_fill", tvg_scene_add_effect_fill(s.paint, r, g, b, a));
}

VGP_METHOD(effect_tint)
{
    int c[6];
    // Six channel values come from slots 2 to 7, and the intensity from slot 8.
    for (int i = 0; i < 6; i++) c[i] = channel(L, 2 + i);
    double intensity = luaL_checknumber(L, 8);
    SCENE_SET("effect_tint", tvg_scene_add_effect_tint(s.paint, c[0], c[1], c[2], c[3], c[4], c[5], intensity));
}

VGP_METHOD(effect_tritone)
{
    int c[9];
    for (int i = 0; i < 9; i++) c[i] = channel(L, 2 + i);
    // The final blend argument defaults to 128.
    int blend = (int)kavoz_lua_optint(L, 11, 128);
    SCENE_SET("effect_tritone",
              tvg_scene_add_effect_tritone(s.paint, c[0], c[1], c[2], c[3], c[4], c[5], c[6], c[7], c[8], blend));
}

VGP_METHOD(clear_effects) { SCENE_SET("clear_effects", tvg_scene_clear_effects(s.paint)); }
