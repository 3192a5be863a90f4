// C interface: text paints. Every call refuses a paint of another kind.

#include "vector/text.h"
#include "vector/tvg.h"

using namespace tvg;

namespace {

// Gives back null for a null handle or a paint of another kind, which every call below turns into
// INVALID_ARGUMENT or a null or zero result.
Text *text(Tvg_Paint p)
{
    Paint *paint = toPaint(p);
    return paint && paint->type() == Type::Text ? static_cast<Text *>(paint) : nullptr;
}

} // namespace

extern "C" {

// With std::nothrow a failed allocation yields null instead of throwing, and that null goes to
// toHandle.
Tvg_Paint tvg_text_new(void) { return toHandle(static_cast<Paint *>(new (std::nothrow) Text())); }

Tvg_Result tvg_text_set_font(Tvg_Paint paint, const char *name)
{
    Text *t = text(paint);
    // The result of setFont() is returned unchanged.
    return t ? t->setFont(name) : TVG_RESULT_INVALID_ARGUMENT;
}

Tvg_Result tvg_text_set_size(Tvg_Paint paint, float size)
{
    Text *t = text(paint);
    return t ? t->setSize(size) : TVG_RESULT_INVALID_ARGUMENT;
}

Tvg_Result tvg_text_set_text(Tvg_Paint paint, const char *utf8)
{
    Text *t = text(paint);
    if (!t) return TVG_RESULT_INVALID_ARGUMENT;
    // setText() returns nothing here, so a text paint always reports success.
    t->setText(utf8);
    return TVG_RESULT_SUCCESS;
}

const char *tvg_text_get_text(const Tvg_Paint paint)
{
    Text *t = text(paint);
    // A paint of another kind gives null, so null can also mean a wrong handle.
    return t ? t->text() : nullptr;
}

Tvg_Result tvg_text_set_color(Tvg_Paint paint, uint8_t r, uint8_t g, uint8_t b)
{
    Text *t = text(paint);
    if (!t) return TVG_RESULT_INVALID_ARGUMENT;
    // Only red, green and blue are taken, with no alpha, and the call succeeds once the paint is
    // text.
    t->setColor(r, g, b);
    return TVG_RESULT_SUCCESS;
}

Tvg_Result tvg_text_set_italic(Tvg_Paint paint, float shear)
{
    Text *t = text(paint);
    return t ? t->setItalic(shear) : TVG_RESULT_INVALID_ARGUMENT;
}

Tvg_Result tvg_text_set_outline(Tvg_Paint paint, float width, uint8_t r, uint8_t g, uint8_t b)
{
    Text *t = text(paint);
    return t ? t->setOutline(width, r, g, b) : TVG_RESULT_INVALID_ARGUMENT;
}

Tvg_Result tvg_text_set_gradient(Tvg_Paint paint, Tvg_Gradient gradient)
{
    Text *t = text(paint);
    // The gradient handle is converted and handed to setGradient() as is, and that method's result
    // is returned.
    return t ? t->setGradient(toFill(gradient)) : TVG_RESULT_INVALID_ARGUMENT;
}

Tvg_Result tvg_text_align(Tvg_Paint paint, float x, float y)
{
    Text *t = text(paint);
    return t ? t->align(x, y) : TVG_RESULT_INVALID_ARGUMENT;
}

Tvg_Result tvg_text_layout(Tvg_Paint paint, float w, float h)
{
    Text *t = text(paint);
    return t ? t->layout(w, h) : TVG_RESULT_INVALID_ARGUMENT;
}

Tvg_Result tvg_text_wrap_mode(Tvg_Paint paint, Tvg_Text_Wrap mode)
{
    Text *t = text(paint);
    return t ? t->wrap(mode) : TVG_RESULT_INVALID_ARGUMENT;
}

Tvg_Result tvg_text_spacing(Tvg_Paint paint, float letter, float line)
{
    Text *t = text(paint);
    return t ? t->spacing(letter, line) : TVG_RESULT_INVALID_ARGUMENT;
}

uint32_t tvg_text_line_count(Tvg_Paint paint)
{
    Text *t = text(paint);
    // A paint of another kind gives 0, the same as a text with no lines.
    return t ? t->lineCount() : 0;
}

Tvg_Result tvg_text_get_text_metrics(const Tvg_Paint paint, Tvg_Text_Metrics *metrics)
{
    Text *t = text(paint);
    return t ? t->metrics(metrics) : TVG_RESULT_INVALID_ARGUMENT;
}

Tvg_Result tvg_text_get_glyph_metrics(const Tvg_Paint paint, const char *ch, Tvg_Glyph_Metrics *metrics)
{
    Text *t = text(paint);
    return t ? t->glyphMetrics(ch, metrics) : TVG_RESULT_INVALID_ARGUMENT;
}

Tvg_Result tvg_text_get_layout_bytes(const Tvg_Paint paint, size_t room, size_t *bytes)
{
    Text *t = text(paint);
    // room and bytes pass unchanged to layoutBytes(), whose result is returned.
    return t ? t->layoutBytes(room, bytes) : TVG_RESULT_INVALID_ARGUMENT;
}

} // extern "C"
