// Picture methods (size, origin, filter, accessibility) and the methods of
// Lottie animations (frames, segments, markers, tweens, quality, slots).
// Operations that change what the animation's paints show are refused while
// an accessor walks a tree.
#include "base/log.h"
#include "script/binding.h"
#include "vg/paint.h"
#include "vg/paint_methods.h"

using namespace XLUA;

namespace {

// The receiver's handle when it is a picture, or null with the engine's reason held in why.
struct Picture {
    Tvg_Paint paint;
    Tvg_Result why;
};

Picture picture(lua_State *L)
{
    Picture p;
    // kavoz_vg_kind fills why whenever it gives null, so each caller can log the reason instead of
    // calling the engine.
    p.paint = kavoz_vg_kind(kavoz_vg_check_paint(L, 1), TVG_TYPE_PICTURE, &p.why);
    return p;
}

float num(lua_State *L, int idx) { return (float)luaL_checknumber(L, idx); }

// A change of the frame the animation shows: the next set_frame reaches the
// engine even for the same number. Refused while a walk runs.
bool frame_change(kavoz_vg_paint *p, Tvg_Result r, const char *label)
{
    // -1 differs from whatever frame set_frame last stored, so the next set_frame passes the
    // dedupe below. The reset happens even when r is a failure, including a refusal from UNLOCKED.
    p->last_set = -1.0f;
    return VG_OK(r, label);
}

void reread_total(kavoz_vg_paint *p)
{
    float total = 0;
    // If the query fails, total keeps its old value. After a segment or marker change it otherwise
    // takes the engine's new frame count.
    if (tvg_animation_get_total_frame(p->animation, &total) == TVG_RESULT_SUCCESS) p->total = total;
}

// The call unless a walk runs.
#define UNLOCKED(expr) (kavoz_vg_walking() ? TVG_RESULT_INSUFFICIENT_CONDITION : (expr))

} // namespace

// The macro returns from the method that uses it, so it must be that method's last statement. expr
// may use s.paint, and KIND_CALL gets s.why to report when the receiver is not a picture.
#define PICTURE_SET(label, expr)                                                                                       \
    do {                                                                                                               \
        Picture s = picture(L);                                                                                        \
        VG_OK(KIND_CALL(s.paint, s.why, expr), label);                                                                 \
        return kavoz_vg_self(L);                                                                                       \
    } while (0)

// One name for two kinds: a text's set_size(size) is its font size, any
// other paint's set_size(w, h) the picture size.
VGP_METHOD(set_size)
{
    // The text check comes before any argument is read, so a text's one-argument set_size is not
    // rejected for a missing height.
    if (kavoz_vg_type(kavoz_vg_check_paint(L, 1)->paint) == TVG_TYPE_TEXT) return kavoz_vgp_text_set_size(L);
    float w = num(L, 2), h = num(L, 3);
    PICTURE_SET("set_size", tvg_picture_set_size(s.paint, w, h));
}

VGP_METHOD(get_size)
{
    Picture s = picture(L);
    float w = 0, h = 0;
    // A receiver that is not a picture, or a failed read, returns 0, 0.
    if (!VG_OK(KIND_CALL(s.paint, s.why, tvg_picture_get_size(s.paint, &w, &h)), "get_size")) w = h = 0;
    lua_pushnumber(L, w);
    lua_pushnumber(L, h);
    return 2;
}

VGP_METHOD(set_origin)
{
    float x = num(L, 2), y = num(L, 3);
    PICTURE_SET("set_origin", tvg_picture_set_origin(s.paint, x, y));
}

VGP_METHOD(get_origin)
{
    Picture s = picture(L);
    float x = 0, y = 0;
    if (!VG_OK(KIND_CALL(s.paint, s.why, tvg_picture_get_origin(s.paint, &x, &y)), "get_origin")) x = y = 0;
    lua_pushnumber(L, x);
    lua_pushnumber(L, y);
    return 2;
}

VGP_METHOD(set_filter)
{
    Tvg_Filter_Method f = (Tvg_Filter_Method)luaL_checkinteger(L, 2);
    PICTURE_SET("set_filter", tvg_picture_set_filter(s.paint, f));
}

VGP_METHOD(set_accessible)
{
    bool on = lua_toboolean(L, 2) != 0;
    PICTURE_SET("set_accessible", tvg_picture_set_accessible(s.paint, on));
}

VGP_METHOD(set_frame)
{
    kavoz_vg_paint *p = kavoz_vg_check_paint(L, 1);
    float frame = num(L, 2);
    // The frame argument is checked before this test, so a non-number still raises on a paint
    // without an animation. With no animation or no frames, the call returns quietly and logs
    // nothing.
    if (!p->animation || p->total == 0) return kavoz_vg_self(L);
    if (kavoz_vg_walking()) {
        VG_OK(TVG_RESULT_INSUFFICIENT_CONDITION, "set_frame");
        return kavoz_vg_self(L);
    }
    // current is stored before the dedupe and before the engine answers, so anim_info reports the
    // requested frame even when the engine call is skipped or fails.
    p->current = frame;
    // set_frame(12) twice in a row reaches the engine once. After a tween, last_set is -1, so
    // set_frame(12) reaches it again.
    if (frame != p->last_set) {
        p->last_set = frame;
        VG_OK(tvg_animation_set_frame(p->animation, frame), "set_frame");
    }
    return kavoz_vg_self(L);
}

VGP_METHOD(get_frame)
{
    kavoz_vg_paint *p = kavoz_vg_check_paint(L, 1);
    // The frame is read from the engine, not from current.
    if (!p->animation) return 0;
    float f = 0;
    if (!VG_OK(tvg_animation_get_frame(p->animation, &f), "get_frame")) f = 0;
    lua_pushnumber(L, f);
    return 1;
}

VGP_METHOD(anim_info)
{
    kavoz_vg_paint *p = kavoz_vg_check_paint(L, 1);
    if (!p->animation) return 0;
    float duration = 0;
    if (tvg_animation_get_duration(p->animation, &duration) != TVG_RESULT_SUCCESS) duration = 0;
    // fps is total divided by duration, and falls back to 30 when duration is not positive. For
    // example, total 120 over duration 2.0 gives 60.
    lua_pushinteger(L, kavoz_vg_trunc(p->current));
    lua_pushinteger(L, kavoz_vg_trunc(p->total));
    lua_pushnumber(L, duration > 0 ? p->total / duration : 30.0f);
    lua_pushnumber(L, duration);
    return 4;
}

VGP_METHOD(set_segment)
{
    kavoz_vg_paint *p = kavoz_vg_check_paint(L, 1);
    float b = num(L, 2), e = num(L, 3);
    if (!p->animation) return kavoz_vg_self(L);
    // reread_total runs whatever the outcome, so total always follows the engine's count,
    // including after a refused or failed call.
    frame_change(p, UNLOCKED(tvg_animation_set_segment(p->animation, b, e)), "set_segment");
    reread_total(p);
    return kavoz_vg_self(L);
}

VGP_METHOD(get_segment)
{
    kavoz_vg_paint *p = kavoz_vg_check_paint(L, 1);
    if (!p->animation) return 0;
    float b = 0, e = 0;
    if (!VG_OK(tvg_animation_get_segment(p->animation, &b, &e), "get_segment")) b = e = 0;
    lua_pushnumber(L, b);
    lua_pushnumber(L, e);
    return 2;
}

VGP_METHOD(set_marker)
{
    kavoz_vg_paint *p = kavoz_vg_check_paint(L, 1);
    const char *name = luaL_checkstring(L, 2);
    if (!p->animation) return kavoz_vg_self(L);
    // Same sequence as set_segment: frame reset, then total re-read.
    frame_change(p, UNLOCKED(tvg_lottie_animation_set_marker(p->animation, name)), "set_marker");
    reread_total(p);
    return kavoz_vg_self(L);
}

VGP_METHOD(tween)
{
    kavoz_vg_paint *p = kavoz_vg_check_paint(L, 1);
    float from = num(L, 2), to = num(L, 3), progress = num(L, 4);
    // A tween counts as a frame change, so the next set_frame reaches the engine even with an
    // unchanged number.
    if (p->animation) frame_change(p, UNLOCKED(tvg_lottie_animation_tween(p->animation, from, to, progress)), "tween");
    return kavoz_vg_self(L);
}

VGP_METHOD(tween_to)
{
    kavoz_vg_paint *p = kavoz_vg_check_paint(L, 1);
    float to = num(L, 2);
    if (p->animation) frame_change(p, UNLOCKED(tvg_lottie_animation_tween_to(p->animation, to)), "tween_to");
    return kavoz_vg_self(L);
}

VGP_METHOD(tween_go)
{
    kavoz_vg_paint *p = kavoz_vg_check_paint(L, 1);
    float progress = num(L, 2);
    if (p->animation) frame_change(p, UNLOCKED(tvg_lottie_animation_tween_go(p->animation, progress)), "tween_go");
    return kavoz_vg_self(L);
}

VGP_METHOD(set_quality)
{
    kavoz_vg_paint *p = kavoz_vg_check_paint(L, 1);
    // The cast keeps the low byte, so set_quality(300) passes 44. This call is not gated by the
    // walk.
    uint8_t q = (uint8_t)luaL_checkinteger(L, 2);
    if (p->animation) VG_OK(tvg_lottie_animation_set_quality(p->animation, q), "set_quality");
    return kavoz_vg_self(L);
}

VGP_METHOD(gen_slot)
{
    kavoz_vg_paint *p = kavoz_vg_check_paint(L, 1);
    const char *slot = luaL_checkstring(L, 2);
    if (!p->animation) return 0;
    // The engine's unsigned slot id is pushed through int32_t, the same way as get_id. No value is
    // returned without an animation.
    lua_pushinteger(L, (lua_Integer)(int32_t)tvg_lottie_animation_gen_slot(p->animation, slot));
    return 1;
}

VGP_METHOD(apply_slot)
{
    kavoz_vg_paint *p = kavoz_vg_check_paint(L, 1);
    uint32_t id = (uint32_t)luaL_checkinteger(L, 2);
    // Applying a slot resets last_set like a frame change. Deleting one, below, is gated by the
    // walk but does not reset it.
    if (p->animation) frame_change(p, UNLOCKED(tvg_lottie_animation_apply_slot(p->animation, id)), "apply_slot");
    return kavoz_vg_self(L);
}

VGP_METHOD(del_slot)
{
    kavoz_vg_paint *p = kavoz_vg_check_paint(L, 1);
    uint32_t id = (uint32_t)luaL_checkinteger(L, 2);
    if (p->animation) VG_OK(UNLOCKED(tvg_lottie_animation_del_slot(p->animation, id)), "del_slot");
    return kavoz_vg_self(L);
}

VGP_METHOD(mark)
{
    kavoz_vg_paint *p = kavoz_vg_check_paint(L, 1);
    uint32_t n = 0;
    // No value is returned when there is no animation, when the count query fails, or when there
    // are zero markers.
    if (!p->animation || tvg_lottie_animation_get_markers_cnt(p->animation, &n) != TVG_RESULT_SUCCESS || n == 0)
        return 0;
    kavoz_vg_push_markers(L, p->animation, n, "marker_info(%u) failed: %s");
    return 1;
}
