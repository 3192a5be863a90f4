// Lottie animations on rlottie (in the renderer process).
#include "vector/lottie_document.h"

#include <rlottie.h>
#include <string.h>

#include <tuple>

#include "vector/lottie_limits.h"

namespace tvg {

LottieDocument::LottieDocument() = default;
LottieDocument::~LottieDocument() = default;

// Fails at once when an animation is already loaded. Assets are inlined within `room` bytes, and
// `why` is set only when the budget gives a reason.
bool LottieDocument::load(const std::string &json, const std::string &dir, uint64_t room, std::string *why)
{
    if (anim) return false;
    std::string text;
    LottieLoader::AssetBudget budget;
    budget.bytes = room;
    if (!LottieLoader::inlineAssets(json, dir.empty() ? nullptr : dir.c_str(), &text, &budget)) {
        if (!budget.why.empty()) *why = "lottie refused: " + budget.why;
        return false;
    }
    // No resource path and no model cache: every asset is inline now.
    anim = rlottie::Animation::loadFromData(text, std::string(), std::string(), false);
    if (!anim) {
        *why = "not a Lottie animation";
        return false;
    }
    size_t iw = 0, ih = 0;
    anim->size(iw, ih);
    w = (double)iw;
    h = (double)ih;
    frames = (double)anim->totalFrame();
    fps = anim->frameRate();
    // The negated comparisons also reject NaN frame counts or rates.
    if (iw == 0 || ih == 0 || !(frames > 0) || !(fps > 0)) {
        *why = "the Lottie animation has no size, frames or frame rate";
        anim.reset();
        return false;
    }
    // `source` keeps the inlined text that applySlot derives every slot variant from, and `shown`
    // is the text the current animation was parsed from.
    source = text;
    shown = std::move(text);
    // Four bytes per pixel: 1000 asset pixels count as 4000 bytes.
    assetBytes = budget.usedPixels * 4;
    for (auto &m : anim->markers()) markers.push_back({std::get<0>(m), (float)std::get<1>(m), (float)std::get<2>(m)});
    return true;
}

bool LottieDocument::render(uint32_t f, uint32_t *pixels, int pw, int ph)
{
    if (!anim || pw <= 0 || ph <= 0) return false;
    // `pixels` must hold pw*ph 32-bit words, and the surface stride is pw*4 bytes.
    memset(pixels, 0, (size_t)pw * ph * 4);
    rlottie::Surface surface(pixels, (size_t)pw, (size_t)ph, (size_t)pw * 4);
    // With false, rlottie does not keep the aspect ratio and stretches the frame to the whole
    // surface.
    anim->renderSync((size_t)f, surface, false);
    return true;
}

bool LottieDocument::applySlot(const char *slot, std::string *why)
{
    std::string text;
    // Slots are always applied to `source`, not to `shown`, so one slot's change does not carry
    // into the next.
    if (!anim || !LottieLoader::slotted(source, slot, &text)) return false;
    if (text == shown) return true;
    if (!lottie_within_limits(text.data(), text.size(), why)) return false;
    auto next = rlottie::Animation::loadFromData(text, std::string(), std::string(), false);
    // A text that does not parse leaves the current animation and `shown` as they were.
    if (!next) return false;
    anim = std::move(next);
    shown = std::move(text);
    return true;
}

} // namespace tvg
