#pragma once
// A Lottie animation in rlottie, as the renderer process holds it: its image
// assets inlined (decoded and written again as plain PNG within a budget),
// its size, frames and markers, frames rendered into a pixel block, and
// slots applied by rebuilding it from its text.

#include <stddef.h>
#include <stdint.h>

#include <memory>
#include <string>
#include <vector>

#include "vector/lottie_loader.h"

namespace rlottie {
class Animation;
}

namespace tvg {

class LottieDocument {
public:
    LottieDocument();
    ~LottieDocument();
    LottieDocument(const LottieDocument &) = delete;
    LottieDocument &operator=(const LottieDocument &) = delete;

    // A document that has passed the checks; `dir` ("" none) is where its
    // image files are, `room` the bytes its decoded images may take. False
    // with the reason (if any) in `why`.
    bool load(const std::string &json, const std::string &dir, uint64_t room, std::string *why);
    double w = 0, h = 0, frames = 0, fps = 0;
    uint64_t assetBytes = 0;
    std::vector<LottieMarker> markers;

    // Frame f into w x h premultiplied ARGB32 pixels (rows w apart).
    bool render(uint32_t f, uint32_t *pixels, int w, int h);
    // Applies a slot text (null: the original values); false with the
    // reason (if any) in `why`.
    bool applySlot(const char *slot, std::string *why);

private:
    std::string source; // the text rlottie was given, assets inlined
    std::string shown;  // the same with slots applied
    std::unique_ptr<rlottie::Animation> anim;
};

} // namespace tvg
