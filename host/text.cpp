/*
 * Draws UTF-8 text into a VM's screen with the font manager's fonts and measures its width for
 * alignment. kavoz_host_draw_text first records the cursor, print flags and size in the draw
 * state. It then checks the size, stores the font name, picks a face and looks the font up. When
 * alignment is asked for, it measures the text before drawing. It then walks the code points,
 * drawing each glyph and moving right, and starts a new line on '\n'. measure and the draw loop
 * share glyph_of and advance_of, so a measured width matches the advance the drawing makes.
 */
#include "host/text.h"

#include <string.h>

#include <algorithm>

#include "base/textcode.h"
#include "display/draw.h"
#include "display/ram.h"
#include "text/font_draw.h"
#include "text/glyph.h"
#include "text/truetype.h"
#include "vm/vm.h"

const char *kavoz_host_text_face(int size)
{
    if (size == 8) return "ascii";
    if (size == 20 || size == 32) return "wascii";
    return "mascii";
}

namespace {

// A found font with the manager that kavoz_font_find reported as its owner, which glyph lookups
// get back. It also holds the pixel size and the extra per-glyph spacing taken from the flags.
struct TextFont {
    kavoz_font_t *font;
    kavoz_font_manager_t *owner;
    int size;
    int spacing;
};

// The glyph of a code point; false when the fonts have none.
bool glyph_of(const TextFont &f, uint32_t code, kavoz_glyph_t *g)
{
    *g = kavoz_glyph_t{};
    // The glyph is zeroed first, so a failed lookup leaves no stale fields for advance_of or the
    // caller to read.
    return kavoz_font_get_glyph_rb(f.font, code, f.size, g, f.owner, KAVOZ_FONT_FALLBACK_DEPTH) == KAVOZ_FONT_OK;
}

int64_t advance_of(const TextFont &f, bool found, const kavoz_glyph_t &g)
{
    // A found glyph moves by its advance plus spacing plus one pixel; a missing one moves by the
    // spacing alone. Example: advance 5, spacing 2 gives 8; a missing glyph with spacing 0 gives
    // 0.
    return found ? static_cast<int64_t>(KAVOZ_GLYPH_ADVANCE(g.info)) + f.spacing + 1 : f.spacing;
}

// Width of the widest line.
int64_t measure(const TextFont &f, const uint8_t *text, int32_t len)
{
    int64_t widest = 0, line = 0;
    int32_t pos = 0;
    while (pos < len) {
        const int32_t at = pos;
        const uint32_t code = kavoz_utf8_getnext(text, len, &pos);
        // The decoder must move forward; when it does not, the walk stops instead of looping
        // forever.
        if (pos <= at) break;
        if (code == '\n') {
            widest = std::max(widest, line);
            line = 0;
            continue;
        }
        kavoz_glyph_t g;
        const bool found = glyph_of(f, code, &g);
        line += advance_of(f, found, g);
    }
    // The last line has no '\n' after it, so it is compared here. Example: "ab\ncde" gives the
    // larger of the two line widths.
    return std::max(widest, line);
}

int clamp_int(int64_t v) { return static_cast<int>(std::min<int64_t>(std::max<int64_t>(v, INT32_MIN), INT32_MAX)); }

// Stores the font name (a leading '_' already skipped) in the draw state.
void store_font_name(kavoz_ram *ram, const char *name)
{
    char *field = ram->drawstate->host_font_name;
    const size_t cap = sizeof ram->drawstate->host_font_name;
    char old[33];
    kavoz_disp_host_font_name(ram, old);
    // An unchanged name leaves the field untouched. A null name skips this test and clears the
    // field.
    if (name && strncmp(old, name, cap - 1) == 0) return;
    memset(field, 0, cap);
    // Copying at most cap - 1 bytes into the zeroed field keeps it NUL-terminated.
    if (name) strncpy(field, name, cap - 1);
}

} // namespace

int kavoz_host_draw_text(kavoz_vm *vm, const char *text, int len, int x, int y, uint32_t colour, int flags, int size,
                         const char *font)
{
    if (!vm || !vm->ram || !vm->ram->def || !vm->ram->drawstate) return x;
    kavoz_ram *ram = vm->ram;
    kavoz_drawstate *d = ram->drawstate;
    // The cursor, flags and size are recorded before the size check, so they are set even when
    // nothing is drawn.
    d->cursor_x = static_cast<uint16_t>(x);
    d->cursor_y = static_cast<uint16_t>(y);
    d->print_flags = static_cast<uint32_t>(flags);
    d->text_size = static_cast<uint16_t>(size);
    // A size that is not positive or is larger than the screen width or height draws nothing.
    if (size <= 0 || ram->def->width < size || ram->def->height < size) return x;

    if (font && font[0] == '_') ++font;
    store_font_name(ram, font);
    if (!text || len <= 0) return x;

    const char *face = font && font[0] ? font : kavoz_host_text_face(size);
    // Bits 8-15 of the flags are read as a signed byte. Example: flags 0xFE00 give a spacing of
    // -2.
    TextFont f{nullptr, nullptr, size, static_cast<int8_t>((flags >> 8) & 0xFF)};
    f.font = kavoz_font_find(vm->fontManager, face, size, &f.owner);
    if (!f.font) return x;
    kavoz_font_work_run glyph_work; // one budget of rasteriser work for the call

    const uint8_t *bytes = reinterpret_cast<const uint8_t *>(text);
    int64_t px = x, py = y;
    const int align = flags & KAVOZ_HOST_TEXT_MEASURE;
    if (align) {
        const int64_t width = measure(f, bytes, len);
        if (align == KAVOZ_HOST_TEXT_MEASURE) return clamp_int(width);
        // With the alignment bits set but not both, right alignment moves left by the whole width
        // and centring by half. Example: x 100 and width 40 centred start at 80.
        px -= align == KAVOZ_HOST_TEXT_CENTRE ? width / 2 : width;
    }
    if (flags & KAVOZ_HOST_TEXT_UP) py -= size;

    const int64_t lineStart = px;
    // Glyph y offsets are taken from the baseline, so ascent is added to put the baseline one
    // ascent below the line top.
    const int32_t ascent = kavoz_font_ascent(f.font, size);
    const int threshold = kavoz_disp_ttf_threshold(size);
    int32_t pos = 0;
    while (pos < len) {
        const int32_t at = pos;
        const uint32_t code = kavoz_utf8_getnext(bytes, len, &pos);
        if (pos <= at) break;
        if (code == '\n') {
            py += size;
            // Every line restarts at the aligned x, which was worked out from the widest line.
            px = lineStart;
            continue;
        }
        kavoz_glyph_t g;
        const bool found = glyph_of(f, code, &g);
        if (found) kavoz_font_draw_glyph(ram, &g, clamp_int(px + g.x), clamp_int(py + ascent + g.y), colour, threshold);
        px += advance_of(f, found, g);
    }

    if (flags & KAVOZ_HOST_TEXT_INLINE)
        d->cursor_x = static_cast<uint16_t>(px);
    else
        d->cursor_y = static_cast<uint16_t>(py + size);
    return clamp_int(px);
}
