// C interface: not built yet.

#include "vector/tvg.h"

extern "C" {

Tvg_Animation tvg_animation_new(void)
{
    return nullptr;
}

Tvg_Result tvg_animation_set_frame(Tvg_Animation animation, float no)
{
    return TVG_RESULT_NOT_SUPPORTED;
}

Tvg_Paint tvg_animation_get_picture(Tvg_Animation animation)
{
    return nullptr;
}

Tvg_Result tvg_animation_get_frame(Tvg_Animation animation, float *no)
{
    return TVG_RESULT_NOT_SUPPORTED;
}

Tvg_Result tvg_animation_get_total_frame(Tvg_Animation animation, float *cnt)
{
    return TVG_RESULT_NOT_SUPPORTED;
}

Tvg_Result tvg_animation_get_duration(Tvg_Animation animation, float *duration)
{
    return TVG_RESULT_NOT_SUPPORTED;
}

Tvg_Result tvg_animation_set_segment(Tvg_Animation animation, float begin, float end)
{
    return TVG_RESULT_NOT_SUPPORTED;
}

Tvg_Result tvg_animation_get_segment(Tvg_Animation animation, float *begin, float *end)
{
    return TVG_RESULT_NOT_SUPPORTED;
}

Tvg_Result tvg_animation_del(Tvg_Animation animation)
{
    return TVG_RESULT_NOT_SUPPORTED;
}

Tvg_Animation tvg_lottie_animation_new(void)
{
    return nullptr;
}

uint32_t tvg_lottie_animation_gen_slot(Tvg_Animation animation, const char *slot)
{
    return 0;
}

Tvg_Result tvg_lottie_animation_apply_slot(Tvg_Animation animation, uint32_t id)
{
    return TVG_RESULT_NOT_SUPPORTED;
}

Tvg_Result tvg_lottie_animation_del_slot(Tvg_Animation animation, uint32_t id)
{
    return TVG_RESULT_NOT_SUPPORTED;
}

Tvg_Result tvg_lottie_animation_set_marker(Tvg_Animation animation, const char *marker)
{
    return TVG_RESULT_NOT_SUPPORTED;
}

Tvg_Result tvg_lottie_animation_get_markers_cnt(Tvg_Animation animation, uint32_t *cnt)
{
    return TVG_RESULT_NOT_SUPPORTED;
}

Tvg_Result tvg_lottie_animation_get_marker(Tvg_Animation animation, uint32_t idx, const char **name)
{
    return TVG_RESULT_NOT_SUPPORTED;
}

Tvg_Result tvg_lottie_animation_get_marker_info(Tvg_Animation animation, uint32_t idx, const char **name, float *begin, float *end)
{
    return TVG_RESULT_NOT_SUPPORTED;
}

Tvg_Result tvg_lottie_animation_set_quality(Tvg_Animation animation, uint8_t value)
{
    return TVG_RESULT_NOT_SUPPORTED;
}

Tvg_Result tvg_lottie_animation_tween(Tvg_Animation animation, float from, float to, float progress)
{
    return TVG_RESULT_NOT_SUPPORTED;
}

Tvg_Result tvg_lottie_animation_tween_to(Tvg_Animation animation, float to)
{
    return TVG_RESULT_NOT_SUPPORTED;
}

Tvg_Result tvg_lottie_animation_tween_go(Tvg_Animation animation, float progress)
{
    return TVG_RESULT_NOT_SUPPORTED;
}

} // extern "C"
