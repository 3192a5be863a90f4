// Animations over Lottie pictures.
#include "vector/animation.h"

#include <math.h>

namespace tvg {

Animation::Animation(bool isLottie) : lottie(isLottie)
{
    // With nothrow a failed allocation leaves picture null, content() then yields null, and every
    // method below reports that it has no content.
    picture = new (std::nothrow) Picture();
    if (picture) picture->ref();
}

Animation::~Animation()
{
    if (picture) picture->unref(true);
}

LottieLoader *Animation::content() const
{
    Loader *l = picture ? picture->content() : nullptr;
    // A loader counts as content only when typed Lottie; any other file loaded into the picture
    // makes the methods fail as if nothing were loaded.
    return l && l->type == FileType::Lottie ? static_cast<LottieLoader *>(l) : nullptr;
}

Tvg_Result Animation::setFrame(float no)
{
    LottieLoader *l = content();
    if (!l) return TVG_RESULT_INSUFFICIENT_CONDITION;
    // Negative or non-finite frames are refused, while frames past the end are clamped: with 60
    // frames, 75 becomes 60.
    if (!isfinite(no) || no < 0) return TVG_RESULT_INVALID_ARGUMENT;
    if (no > l->totalFrame()) no = l->totalFrame();
    // A direct frame set cancels any tween begun by tweenTo, so tweenGo fails until tweenTo is
    // called again.
    tweening = false;
    return l->setFrame(no) ? TVG_RESULT_SUCCESS : TVG_RESULT_INSUFFICIENT_CONDITION;
}

Tvg_Result Animation::show(float no)
{
    LottieLoader *l = content();
    if (!l) return TVG_RESULT_INSUFFICIENT_CONDITION;
    if (!isfinite(no)) return TVG_RESULT_INVALID_ARGUMENT;
    // Unlike setFrame, both ends are clamped and the loader's result is not checked, so show
    // succeeds for any finite frame.
    if (no < 0) no = 0;
    if (no > l->totalFrame()) no = l->totalFrame();
    l->setFrame(no);
    return TVG_RESULT_SUCCESS;
}

Tvg_Result Animation::segment(float begin, float end)
{
    LottieLoader *l = content();
    if (!l) return TVG_RESULT_INSUFFICIENT_CONDITION;
    return l->segment(begin, end) ? TVG_RESULT_SUCCESS : TVG_RESULT_INVALID_ARGUMENT;
}

Tvg_Result Animation::marker(const char *name)
{
    LottieLoader *l = content();
    if (!l) return TVG_RESULT_INSUFFICIENT_CONDITION;
    return l->segment(name) ? TVG_RESULT_SUCCESS : TVG_RESULT_INVALID_ARGUMENT;
}

// rlottie draws key frames only: a tween shows the frame nearest to the
// interpolated position between its two frames.
Tvg_Result Animation::tween(float from, float to, float progress)
{
    if (!content()) return TVG_RESULT_INSUFFICIENT_CONDITION;
    if (!isfinite(from) || !isfinite(to) || !isfinite(progress)) return TVG_RESULT_INVALID_ARGUMENT;
    if (progress < 0) progress = 0;
    if (progress > 1) progress = 1;
    tweening = false;
    // From 10 to 30 at progress 0.25 shows frame 10 + 20 × 0.25 = 15.
    return show(from + (to - from) * progress);
}

Tvg_Result Animation::tweenTo(float to)
{
    LottieLoader *l = content();
    if (!l) return TVG_RESULT_INSUFFICIENT_CONDITION;
    if (!isfinite(to) || to < 0 || to > l->totalFrame()) return TVG_RESULT_INVALID_ARGUMENT;
    // The start is the frame shown now; the target must lie within 0..totalFrame and is refused
    // rather than clamped.
    tweenFrom = l->curFrame();
    tweenTarget = to;
    tweening = true;
    return TVG_RESULT_SUCCESS;
}

Tvg_Result Animation::tweenGo(float progress)
{
    // tweening stays set here, so repeated calls with rising progress walk the same path from
    // tweenFrom.
    if (!content() || !tweening) return TVG_RESULT_INSUFFICIENT_CONDITION;
    if (!isfinite(progress)) return TVG_RESULT_INVALID_ARGUMENT;
    if (progress < 0) progress = 0;
    if (progress > 1) progress = 1;
    return show(tweenFrom + (tweenTarget - tweenFrom) * progress);
}

Tvg_Result Animation::setQuality(uint8_t value)
{
    if (!content()) return TVG_RESULT_INSUFFICIENT_CONDITION;
    if (value > 100) return TVG_RESULT_INVALID_ARGUMENT;
    quality = value; // rlottie has no quality setting of its own: effects always draw at full quality
    return TVG_RESULT_SUCCESS;
}

uint32_t Animation::genSlot(const char *slot)
{
    if (!content() || !LottieLoader::validSlot(slot)) return 0;
    uint32_t id = nextSlot++;
    // Zero is skipped on wraparound because genSlot returns 0 for failure and applySlot treats id
    // 0 apart.
    if (nextSlot == 0) nextSlot = 1;
    slots[id] = slot;
    return id;
}

Tvg_Result Animation::applySlot(uint32_t id)
{
    LottieLoader *l = content();
    if (!l) return TVG_RESULT_INSUFFICIENT_CONDITION;
    // Id 0 never comes from genSlot; it passes a null slot to the loader.
    if (id == 0) return l->applySlot(nullptr) ? TVG_RESULT_SUCCESS : TVG_RESULT_UNKNOWN;
    auto it = slots.find(id);
    if (it == slots.end()) return TVG_RESULT_INVALID_ARGUMENT;
    return l->applySlot(it->second.c_str()) ? TVG_RESULT_SUCCESS : TVG_RESULT_UNKNOWN;
}

Tvg_Result Animation::delSlot(uint32_t id)
{
    if (!content()) return TVG_RESULT_INSUFFICIENT_CONDITION;
    // erase returns how many entries went, so an unknown or already deleted id gives
    // INVALID_ARGUMENT.
    return slots.erase(id) ? TVG_RESULT_SUCCESS : TVG_RESULT_INVALID_ARGUMENT;
}

} // namespace tvg
