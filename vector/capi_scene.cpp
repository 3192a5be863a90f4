// C interface: not built yet.

#include "vector/tvg.h"

extern "C" {

Tvg_Paint tvg_scene_new(void)
{
    return nullptr;
}

Tvg_Result tvg_scene_add(Tvg_Paint scene, Tvg_Paint paint)
{
    return TVG_RESULT_NOT_SUPPORTED;
}

Tvg_Result tvg_scene_insert(Tvg_Paint scene, Tvg_Paint target, Tvg_Paint at)
{
    return TVG_RESULT_NOT_SUPPORTED;
}

Tvg_Result tvg_scene_remove(Tvg_Paint scene, Tvg_Paint paint)
{
    return TVG_RESULT_NOT_SUPPORTED;
}

Tvg_Result tvg_scene_clear_effects(Tvg_Paint scene)
{
    return TVG_RESULT_NOT_SUPPORTED;
}

Tvg_Result tvg_scene_add_effect_gaussian_blur(Tvg_Paint scene, double sigma, int direction, int border, int quality)
{
    return TVG_RESULT_NOT_SUPPORTED;
}

Tvg_Result tvg_scene_add_effect_drop_shadow(Tvg_Paint scene, int r, int g, int b, int a, double angle, double distance, double sigma, int quality)
{
    return TVG_RESULT_NOT_SUPPORTED;
}

Tvg_Result tvg_scene_add_effect_fill(Tvg_Paint scene, int r, int g, int b, int a)
{
    return TVG_RESULT_NOT_SUPPORTED;
}

Tvg_Result tvg_scene_add_effect_tint(Tvg_Paint scene, int black_r, int black_g, int black_b, int white_r, int white_g, int white_b, double intensity)
{
    return TVG_RESULT_NOT_SUPPORTED;
}

Tvg_Result tvg_scene_add_effect_tritone(Tvg_Paint scene, int shadow_r, int shadow_g, int shadow_b, int midtone_r, int midtone_g, int midtone_b, int highlight_r, int highlight_g, int highlight_b, int blend)
{
    return TVG_RESULT_NOT_SUPPORTED;
}

} // extern "C"
