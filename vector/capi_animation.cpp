// C interface: animations and their Lottie controls.

#include "vector/animation.h"
#include "vector/tvg.h"

using namespace tvg;

namespace {

// Null when the handle is null or no Lottie animation is loaded, so each getter below can tell
// these cases apart from a bad argument.
LottieLoader *lottie(Tvg_Animation a) { return a ? toAnimation(a)->content() : nullptr; }

// A failed allocation gives a null handle, and so does an animation whose constructor made no
// picture; that half-built object is deleted first.
Tvg_Animation create(bool isLottie)
{
    auto *a = new (std::nothrow) Animation(isLottie);
    if (a && !a->picture) {
        delete a;
        return nullptr;
    }
    return toHandle(a);
}

} // namespace

extern "C" {

Tvg_Animation tvg_animation_new(void) { return create(false); }

Tvg_Animation tvg_lottie_animation_new(void) { return create(true); }

Tvg_Result tvg_animation_del(Tvg_Animation animation)
{
    if (!animation) return TVG_RESULT_INVALID_ARGUMENT;
    delete toAnimation(animation);
    return TVG_RESULT_SUCCESS;
}

Tvg_Paint tvg_animation_get_picture(Tvg_Animation animation)
{
    // The picture is turned into a Paint pointer first, so the Paint handle conversion is used.
    // The handle is the animation's own picture, not a new reference.
    return animation ? toHandle(static_cast<Paint *>(toAnimation(animation)->picture)) : nullptr;
}

Tvg_Result tvg_animation_set_frame(Tvg_Animation animation, float no)
{
    if (!animation) return TVG_RESULT_INVALID_ARGUMENT;
    return toAnimation(animation)->setFrame(no);
}

Tvg_Result tvg_animation_get_frame(Tvg_Animation animation, float *no)
{
    if (!animation || !no) return TVG_RESULT_INVALID_ARGUMENT;
    LottieLoader *l = lottie(animation);
    *no = l ? l->curFrame() : 0;
    return l ? TVG_RESULT_SUCCESS : TVG_RESULT_INSUFFICIENT_CONDITION;
}

Tvg_Result tvg_animation_get_total_frame(Tvg_Animation animation, float *cnt)
{
    if (!animation || !cnt) return TVG_RESULT_INVALID_ARGUMENT;
    LottieLoader *l = lottie(animation);
    *cnt = l ? l->totalFrame() : 0;
    return l ? TVG_RESULT_SUCCESS : TVG_RESULT_INSUFFICIENT_CONDITION;
}

Tvg_Result tvg_animation_get_duration(Tvg_Animation animation, float *duration)
{
    if (!animation || !duration) return TVG_RESULT_INVALID_ARGUMENT;
    LottieLoader *l = lottie(animation);
    *duration = l ? l->duration() : 0;
    return l ? TVG_RESULT_SUCCESS : TVG_RESULT_INSUFFICIENT_CONDITION;
}

Tvg_Result tvg_animation_set_segment(Tvg_Animation animation, float begin, float end)
{
    if (!animation) return TVG_RESULT_INVALID_ARGUMENT;
    return toAnimation(animation)->segment(begin, end);
}

Tvg_Result tvg_animation_get_segment(Tvg_Animation animation, float *begin, float *end)
{
    // Either output may be null, but not both.
    if (!animation || (!begin && !end)) return TVG_RESULT_INVALID_ARGUMENT;
    LottieLoader *l = lottie(animation);
    if (!l) return TVG_RESULT_INSUFFICIENT_CONDITION;
    l->getSegment(begin, end);
    return TVG_RESULT_SUCCESS;
}

// A null handle gives 0.
uint32_t tvg_lottie_animation_gen_slot(Tvg_Animation animation, const char *slot)
{
    return animation ? toAnimation(animation)->genSlot(slot) : 0;
}

Tvg_Result tvg_lottie_animation_apply_slot(Tvg_Animation animation, uint32_t id)
{
    if (!animation) return TVG_RESULT_INVALID_ARGUMENT;
    return toAnimation(animation)->applySlot(id);
}

Tvg_Result tvg_lottie_animation_del_slot(Tvg_Animation animation, uint32_t id)
{
    if (!animation) return TVG_RESULT_INVALID_ARGUMENT;
    return toAnimation(animation)->delSlot(id);
}

Tvg_Result tvg_lottie_animation_set_marker(Tvg_Animation animation, const char *marker)
{
    if (!animation) return TVG_RESULT_INVALID_ARGUMENT;
    return toAnimation(animation)->marker(marker);
}

Tvg_Result tvg_lottie_animation_get_markers_cnt(Tvg_Animation animation, uint32_t *cnt)
{
    if (!animation || !cnt) return TVG_RESULT_INVALID_ARGUMENT;
    LottieLoader *l = lottie(animation);
    *cnt = l ? (uint32_t)l->markerList().size() : 0;
    return l ? TVG_RESULT_SUCCESS : TVG_RESULT_INSUFFICIENT_CONDITION;
}

// Only the name is asked for, so name must be non-null here.
Tvg_Result tvg_lottie_animation_get_marker(Tvg_Animation animation, uint32_t idx, const char **name)
{
    return tvg_lottie_animation_get_marker_info(animation, idx, name, nullptr, nullptr);
}

Tvg_Result tvg_lottie_animation_get_marker_info(Tvg_Animation animation, uint32_t idx, const char **name, float *begin,
                                                float *end)
{
    if (!animation || (!name && !begin && !end)) return TVG_RESULT_INVALID_ARGUMENT;
    LottieLoader *l = lottie(animation);
    if (!l) return TVG_RESULT_INSUFFICIENT_CONDITION;
    // Marker indices run from 0 to the count minus one.
    if (idx >= l->markerList().size()) return TVG_RESULT_INVALID_ARGUMENT;
    const LottieMarker &m = l->markerList()[idx];
    // The name points into the string held by the loader's marker, not into a copy.
    if (name) *name = m.name.c_str();
    if (begin) *begin = m.begin;
    if (end) *end = m.end;
    return TVG_RESULT_SUCCESS;
}

Tvg_Result tvg_lottie_animation_set_quality(Tvg_Animation animation, uint8_t value)
{
    if (!animation) return TVG_RESULT_INVALID_ARGUMENT;
    return toAnimation(animation)->setQuality(value);
}

Tvg_Result tvg_lottie_animation_tween(Tvg_Animation animation, float from, float to, float progress)
{
    if (!animation) return TVG_RESULT_INVALID_ARGUMENT;
    return toAnimation(animation)->tween(from, to, progress);
}

Tvg_Result tvg_lottie_animation_tween_to(Tvg_Animation animation, float to)
{
    if (!animation) return TVG_RESULT_INVALID_ARGUMENT;
    return toAnimation(animation)->tweenTo(to);
}

Tvg_Result tvg_lottie_animation_tween_go(Tvg_Animation animation, float progress)
{
    if (!animation) return TVG_RESULT_INVALID_ARGUMENT;
    return toAnimation(animation)->tweenGo(progress);
}

} // extern "C"

// These two functions sit outside the extern "C" block, so they have C++ linkage.
Tvg_Result tvg_lottie_set_asset_room(size_t bytes)
{
    LottieLoader::setAssetRoom(bytes);
    return TVG_RESULT_SUCCESS;
}

Tvg_Result tvg_lottie_animation_get_asset_bytes(Tvg_Animation animation, size_t *bytes)
{
    // A null animation gives INSUFFICIENT_CONDITION here rather than INVALID_ARGUMENT; only a null
    // output pointer is an invalid argument.
    LottieLoader *l = lottie(animation);
    if (!bytes) return TVG_RESULT_INVALID_ARGUMENT;
    *bytes = l ? l->assetBytes() : 0;
    return l ? TVG_RESULT_SUCCESS : TVG_RESULT_INSUFFICIENT_CONDITION;
}
