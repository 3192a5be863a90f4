// C interface: scenes and their effects. Every call refuses a paint that is
// not a scene.

#include <math.h>

#include <algorithm>

#include "vector/scene.h"
#include "vector/tvg.h"

using namespace tvg;

namespace {

// Gives back null for a null handle or a non-scene, which the SCENE macro turns into
// INVALID_ARGUMENT.
Scene *asScene(Tvg_Paint p)
{
    Paint *paint = toPaint(p);
    return paint && paint->type() == Type::Scene ? static_cast<Scene *>(paint) : nullptr;
}

// Clamps to 0 through 255 instead of refusing: 300 becomes 255 and -5 becomes 0.
uint8_t channel(int v) { return (uint8_t)std::min(255, std::max(0, v)); }

// Writes colour slot i with each channel clamped by channel(). Alpha defaults to 255 for the
// effects that take no alpha, such as tint and tritone.
void colour(Effect &e, int i, int r, int g, int b, int a = 255)
{
    e.color[i][0] = channel(r);
    e.color[i][1] = channel(g);
    e.color[i][2] = channel(b);
    e.color[i][3] = channel(a);
}

} // namespace

// Declares s in the calling function and returns early on a bad handle, so it must come before any
// use of s.
#define SCENE(paint)                                                                                                   \
    Scene *s = asScene(paint);                                                                                         \
    if (!s) return TVG_RESULT_INVALID_ARGUMENT

extern "C" {

Tvg_Paint tvg_scene_new(void) { return toHandle(new Scene()); }

Tvg_Result tvg_scene_add(Tvg_Paint scene, Tvg_Paint paint)
{
    SCENE(scene);
    // The paint handle is converted and handed to add(), whose result is returned unchanged.
    return s->add(toPaint(paint));
}

Tvg_Result tvg_scene_insert(Tvg_Paint scene, Tvg_Paint target, Tvg_Paint at)
{
    SCENE(scene);
    return s->insert(toPaint(target), toPaint(at));
}

Tvg_Result tvg_scene_remove(Tvg_Paint scene, Tvg_Paint paint)
{
    SCENE(scene);
    return s->remove(toPaint(paint));
}

Tvg_Result tvg_scene_clear_effects(Tvg_Paint scene)
{
    SCENE(scene);
    // Removes every effect at once; an empty list is not an error.
    s->effects.clear();
    return TVG_RESULT_SUCCESS;
}

Tvg_Result tvg_scene_get_effect_count(const Tvg_Paint scene, uint32_t *count)
{
    SCENE(scene);
    if (!count) return TVG_RESULT_INVALID_ARGUMENT;
    *count = (uint32_t)std::min<size_t>(s->effects.size(), UINT32_MAX);
    return TVG_RESULT_SUCCESS;
}

Tvg_Result tvg_scene_add_effect_gaussian_blur(Tvg_Paint scene, double sigma, int direction, int border, int quality)
{
    SCENE(scene);
    // !(sigma >= 0) refuses NaN as well as negative values. Direction must be 0 to 2 and border 0
    // or 1, while quality is clamped instead of refused, so 150 is stored as 100.
    if (!(sigma >= 0) || !isfinite(sigma) || direction < 0 || direction > 2 || border < 0 || border > 1)
        return TVG_RESULT_INVALID_ARGUMENT;
    Effect e{Effect::Blur};
    e.sigma = sigma;
    e.direction = direction;
    e.border = border;
    e.quality = std::min(100, std::max(0, quality));
    s->effects.push_back(e);
    return TVG_RESULT_SUCCESS;
}

Tvg_Result tvg_scene_add_effect_drop_shadow(Tvg_Paint scene, int r, int g, int b, int a, double angle, double distance,
                                            double sigma, int quality)
{
    SCENE(scene);
    // Angle and distance may be any finite value. Colour channels are clamped rather than refused,
    // so an alpha of -10 is stored as 0.
    if (!(sigma >= 0) || !isfinite(sigma) || !isfinite(angle) || !isfinite(distance))
        return TVG_RESULT_INVALID_ARGUMENT;
    Effect e{Effect::DropShadow};
    colour(e, 0, r, g, b, a);
    e.angle = angle;
    e.distance = distance;
    e.sigma = sigma;
    e.quality = std::min(100, std::max(0, quality));
    s->effects.push_back(e);
    return TVG_RESULT_SUCCESS;
}

Tvg_Result tvg_scene_add_effect_fill(Tvg_Paint scene, int r, int g, int b, int a)
{
    SCENE(scene);
    // Nothing is refused: the four channels are only clamped to 0 through 255.
    Effect e{Effect::Fill};
    colour(e, 0, r, g, b, a);
    s->effects.push_back(e);
    return TVG_RESULT_SUCCESS;
}

Tvg_Result tvg_scene_add_effect_tint(Tvg_Paint scene, int black_r, int black_g, int black_b, int white_r, int white_g,
                                     int white_b, double intensity)
{
    SCENE(scene);
    // Only intensity is checked, for being finite. Both colours are clamped and get alpha 255.
    if (!isfinite(intensity)) return TVG_RESULT_INVALID_ARGUMENT;
    Effect e{Effect::Tint};
    colour(e, 0, black_r, black_g, black_b);
    colour(e, 1, white_r, white_g, white_b);
    e.intensity = intensity;
    s->effects.push_back(e);
    return TVG_RESULT_SUCCESS;
}

Tvg_Result tvg_scene_add_effect_tritone(Tvg_Paint scene, int shadow_r, int shadow_g, int shadow_b, int midtone_r,
                                        int midtone_g, int midtone_b, int highlight_r, int highlight_g, int highlight_b,
                                        int blend)
{
    SCENE(scene);
    Effect e{Effect::Tritone};
    colour(e, 0, shadow_r, shadow_g, shadow_b);
    colour(e, 1, midtone_r, midtone_g, midtone_b);
    colour(e, 2, highlight_r, highlight_g, highlight_b);
    // Blend is clamped to 0 through 255, and each of the three colours gets alpha 255.
    e.blend = std::min(255, std::max(0, blend));
    s->effects.push_back(e);
    return TVG_RESULT_SUCCESS;
}

} // extern "C"
