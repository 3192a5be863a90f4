#pragma once
// An animation: a picture whose content is a Lottie animation, with the
// frame, segment, marker, tween, quality and slot controls over it. The
// animation holds one reference to its picture.

#include <map>
#include <string>

#include "vector/lottie_loader.h"
#include "vector/picture.h"

namespace tvg {

class Animation {
public:
    explicit Animation(bool lottie);
    ~Animation();
    Animation(const Animation &) = delete;
    Animation &operator=(const Animation &) = delete;

    Picture *picture = nullptr;
    const bool lottie;

    LottieLoader *content() const; // null until a Lottie animation is loaded

    Tvg_Result setFrame(float no);
    Tvg_Result segment(float begin, float end);
    Tvg_Result marker(const char *name);
    Tvg_Result tween(float from, float to, float progress);
    Tvg_Result tweenTo(float to);
    Tvg_Result tweenGo(float progress);
    Tvg_Result setQuality(uint8_t value);
    uint32_t genSlot(const char *slot);
    Tvg_Result applySlot(uint32_t id);
    Tvg_Result delSlot(uint32_t id);

private:
    Tvg_Result show(float no); // the nearest frame rlottie can show, even when unchanged
    float tweenFrom = 0, tweenTarget = 0;
    bool tweening = false;
    uint8_t quality = 50;
    std::map<uint32_t, std::string> slots;
    uint32_t nextSlot = 1;
};

inline Animation *toAnimation(Tvg_Animation a) { return reinterpret_cast<Animation *>(a); }
inline Tvg_Animation toHandle(Animation *a) { return reinterpret_cast<Tvg_Animation>(a); }

} // namespace tvg
