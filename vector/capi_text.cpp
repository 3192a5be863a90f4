// C interface: not built yet.

#include "vector/tvg.h"

extern "C" {

Tvg_Paint tvg_text_new(void)
{
    return nullptr;
}

Tvg_Result tvg_text_set_font(Tvg_Paint text, const char *name)
{
    return TVG_RESULT_NOT_SUPPORTED;
}

Tvg_Result tvg_text_set_size(Tvg_Paint text, float size)
{
    return TVG_RESULT_NOT_SUPPORTED;
}

Tvg_Result tvg_text_set_text(Tvg_Paint text, const char *utf8)
{
    return TVG_RESULT_NOT_SUPPORTED;
}

const char *tvg_text_get_text(const Tvg_Paint text)
{
    return nullptr;
}

Tvg_Result tvg_text_set_color(Tvg_Paint text, uint8_t r, uint8_t g, uint8_t b)
{
    return TVG_RESULT_NOT_SUPPORTED;
}

Tvg_Result tvg_text_set_italic(Tvg_Paint text, float shear)
{
    return TVG_RESULT_NOT_SUPPORTED;
}

Tvg_Result tvg_text_set_outline(Tvg_Paint text, float width, uint8_t r, uint8_t g, uint8_t b)
{
    return TVG_RESULT_NOT_SUPPORTED;
}

Tvg_Result tvg_text_set_gradient(Tvg_Paint text, Tvg_Gradient gradient)
{
    return TVG_RESULT_NOT_SUPPORTED;
}

Tvg_Result tvg_text_align(Tvg_Paint text, float x, float y)
{
    return TVG_RESULT_NOT_SUPPORTED;
}

Tvg_Result tvg_text_layout(Tvg_Paint text, float w, float h)
{
    return TVG_RESULT_NOT_SUPPORTED;
}

Tvg_Result tvg_text_wrap_mode(Tvg_Paint text, Tvg_Text_Wrap mode)
{
    return TVG_RESULT_NOT_SUPPORTED;
}

Tvg_Result tvg_text_spacing(Tvg_Paint text, float letter, float line)
{
    return TVG_RESULT_NOT_SUPPORTED;
}

uint32_t tvg_text_line_count(Tvg_Paint text)
{
    return 0;
}

Tvg_Result tvg_text_get_text_metrics(const Tvg_Paint text, Tvg_Text_Metrics *metrics)
{
    return TVG_RESULT_NOT_SUPPORTED;
}

Tvg_Result tvg_text_get_glyph_metrics(const Tvg_Paint text, const char *ch, Tvg_Glyph_Metrics *metrics)
{
    return TVG_RESULT_NOT_SUPPORTED;
}

} // extern "C"
