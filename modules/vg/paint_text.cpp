// Text methods: font, size, content, colour, style, layout and metrics. On
// a paint of another kind they change nothing and report the engine's
// invalid-argument result.
#include <string.h>

#include "base/log.h"
#include "vg/font.h"
#include "vg/paint.h"
#include "vg/paint_methods.h"

using namespace XLUA;

namespace {

struct Text {
    Tvg_Paint paint;
    Tvg_Result why;
};

// Same lookup as for shapes but against the text kind; why is what KIND_CALL returns in place of
// the engine call when the paint is not a text.
Text text(lua_State *L)
{
    Text t;
    t.paint = kavoz_vg_kind(kavoz_vg_check_paint(L, 1), TVG_TYPE_TEXT, &t.why);
    return t;
}

float num(lua_State *L, int idx) { return (float)luaL_checknumber(L, idx); }

} // namespace

// Like the setters for shapes: each returns self whatever the engine answered, and expr must use
// the name t that the macro declares.
#define TEXT_SET(label, expr)                                                                                          \
    do {                                                                                                               \
        Text t = text(L);                                                                                              \
        VG_OK(KIND_CALL(t.paint, t.why, expr), label);                                                                 \
        return kavoz_vg_self(L);                                                                                       \
    } while (0)

VGP_METHOD(set_font)
{
    // Argument 1 is checked first so that a non-paint self raises its type error before the font
    // key is read.
    kavoz_vg_check_paint(L, 1);
    const char *name = kavoz_vg_font_key(L, 2);
    // With no font key the method returns no values, not self, and the text is left unchanged.
    if (!name) return 0;
    TEXT_SET("text_set_font", tvg_text_set_font(t.paint, name));
}

VGP_METHOD(text_set_size)
{
    float size = num(L, 2);
    TEXT_SET("text_set_size", tvg_text_set_size(t.paint, size));
}

VGP_METHOD(set_text)
{
    const char *s = luaL_checkstring(L, 2);
    TEXT_SET("text_set_text", tvg_text_set_text(t.paint, s));
}

VGP_METHOD(set_color)
{
    uint8_t r = kavoz_vg_byte(L, 2), g = kavoz_vg_byte(L, 3), b = kavoz_vg_byte(L, 4);
    // Only r, g, b are taken; there is no alpha argument, unlike fill on shapes.
    TEXT_SET("text_set_color", tvg_text_set_color(t.paint, r, g, b));
}

VGP_METHOD(set_italic)
{
    float shear = num(L, 2);
    TEXT_SET("text_set_italic", tvg_text_set_italic(t.paint, shear));
}

VGP_METHOD(set_outline)
{
    float w = num(L, 2);
    uint8_t r = kavoz_vg_byte(L, 3), g = kavoz_vg_byte(L, 4), b = kavoz_vg_byte(L, 5);
    TEXT_SET("text_set_outline", tvg_text_set_outline(t.paint, w, r, g, b));
}

VGP_METHOD(align)
{
    float x = num(L, 2), y = num(L, 3);
    TEXT_SET("text_align", tvg_text_align(t.paint, x, y));
}

VGP_METHOD(layout)
{
    float w = num(L, 2), h = num(L, 3);
    TEXT_SET("text_layout", tvg_text_layout(t.paint, w, h));
}

VGP_METHOD(wrap)
{
    Tvg_Text_Wrap mode = (Tvg_Text_Wrap)luaL_checkinteger(L, 2);
    TEXT_SET("text_wrap", tvg_text_wrap_mode(t.paint, mode));
}

VGP_METHOD(spacing)
{
    float letter = num(L, 2), line = num(L, 3);
    TEXT_SET("text_spacing", tvg_text_spacing(t.paint, letter, line));
}

VGP_METHOD(get_text)
{
    Text t = text(L);
    // A null paint or a null string from the engine both give an empty string, so Lua never sees
    // nil here.
    const char *s = t.paint ? tvg_text_get_text(t.paint) : nullptr;
    lua_pushstring(L, s ? s : "");
    return 1;
}

VGP_METHOD(line_count)
{
    Text t = text(L);
    // A paint that is not a text reports 0 lines.
    lua_pushinteger(L, t.paint ? (lua_Integer)tvg_text_line_count(t.paint) : 0);
    return 1;
}

VGP_METHOD(metrics)
{
    Text t = text(L);
    Tvg_Text_Metrics m;
    memset(&m, 0, sizeof m);
    // Unlike the setters, a failure here logs the result word and returns no values, so Lua sees
    // nil for all four.
    Tvg_Result r = KIND_CALL(t.paint, t.why, tvg_text_get_text_metrics(t.paint, &m));
    if (r != TVG_RESULT_SUCCESS) {
        kavoz_Info("text_metrics failed: %s", kavoz_vg_result_word(r));
        return 0;
    }
    lua_pushnumber(L, m.ascent);
    lua_pushnumber(L, m.descent);
    lua_pushnumber(L, m.linegap);
    lua_pushnumber(L, m.advance);
    return 4;
}

VGP_METHOD(glyph_metrics)
{
    // The character is checked before the paint lookup, so a missing argument raises first.
    const char *ch = luaL_checkstring(L, 2);
    Text t = text(L);
    Tvg_Glyph_Metrics m;
    memset(&m, 0, sizeof m);
    Tvg_Result r = KIND_CALL(t.paint, t.why, tvg_text_get_glyph_metrics(t.paint, ch, &m));
    if (r != TVG_RESULT_SUCCESS) {
        kavoz_Info("text_glyph_metrics failed: %s", kavoz_vg_result_word(r));
        return 0;
    }
    // Six numbers in this order: advance, bearing, then the box's min x, min y, max x and max y.
    const float v[6] = {m.advance, m.bearing, m.min.x, m.min.y, m.max.x, m.max.y};
    for (float f : v) lua_pushnumber(L, f);
    return 6;
}
