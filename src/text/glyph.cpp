/*
 * Draws single characters into VM RAM from bitmap fonts, raw glyph bits or a TrueType lookup hook,
 * following the glyph attribute flags. kavoz_disp_drawCharacter sends a code point to the system
 * font, the GB2312 font or the TrueType path. Both bitmap paths share draw_bits, which applies the
 * camera, the clip and the double width or height. The TrueType path reads glyphs through the
 * process-wide g_ttf_lookup, which must be installed with kavoz_disp_set_ttf_lookup before that
 * path draws anything, and it blends coverage at 16 and 32 bpp. The solid flag fills the
 * background before any glyph pixel is drawn.
 */
#include "text/glyph.h"

#include <algorithm>

#include "base/textcode.h"
#include "display/draw.h"
#include "display/ram.h"

namespace {

// This pointer is shared by every VM; while it is null the TrueType path draws nothing.
kavoz_disp_ttf_lookup_fn g_ttf_lookup = nullptr;

struct Scale {
    int64_t xs, ys;
    bool stripes;
};

// Scaling and stripes need ATTR: flags 0x0C alone give 1 x 1, and 0x0D gives 2 x 2.
Scale scale_of(uint32_t flags)
{
    const bool attr = (flags & KAVOZ_GLYPH_ATTR) != 0;
    return {attr && (flags & KAVOZ_GLYPH_WIDE) ? 2 : 1, attr && (flags & KAVOZ_GLYPH_TALL) ? 2 : 1,
            attr && (flags & KAVOZ_GLYPH_STRIPES)};
}

bool solid(uint32_t flags)
{
    return (flags & (KAVOZ_GLYPH_ATTR | KAVOZ_GLYPH_SOLID)) == (KAVOZ_GLYPH_ATTR | KAVOZ_GLYPH_SOLID);
}

// Keeps the 64-bit box edges within int32 range for the rectangle fill.
int32_t clamp32(int64_t v)
{
    return static_cast<int32_t>(std::min<int64_t>(std::max<int64_t>(v, INT32_MIN), INT32_MAX));
}

// Fills the glyph box, grown by one pixel to the left and the top, with the
// background colour; the pen survives whole.
void fill_background(kavoz_ram *ram, int64_t x, int64_t y, int64_t w, int64_t h, uint32_t bg)
{
    // The pen is saved around the fill, so a fill that updates the pen still leaves it as it was.
    const uint32_t pen = ram->drawstate->pen;
    // An 8 x 8 box at (10, 20) passes the corners (9, 19) and (17, 27).
    kavoz_disp_rectfill_c(ram, clamp32(x - 1), clamp32(y - 1), clamp32(x + w - 1), clamp32(y + h - 1), bg);
    ram->drawstate->pen = pen;
}

// Glyph bits (rows of ceil(width / 8) bytes, MSB leftmost) at caller
// coordinates (x, y), scaled by the flags.
void draw_bits(kavoz_ram *ram, const uint8_t *bits, int64_t w, int64_t h, int64_t x, int64_t y, uint32_t colour,
               uint32_t bg, uint32_t flags, bool reject_outside)
{
    if (ram == nullptr || bits == nullptr || w <= 0 || h <= 0) return;
    const Scale s = scale_of(flags);
    const kavoz_drawstate *d = ram->drawstate;
    const int64_t bx = x - d->camera_x, by = y - d->camera_y;
    const int64_t bw = s.xs * w, bh = s.ys * h;
    const kavoz_disp_cliprect c = kavoz_disp_get_clip(ram);
    // Only the bitmap-font path rejects boxes that lie wholly outside the clip, and that also
    // skips the background fill.
    if (reject_outside && (bx >= c.x1 || bx + bw <= c.x0 || by >= c.y1 || by + bh <= c.y0)) return;
    if (solid(flags)) fill_background(ram, x, y, bw, bh, bg);
    const auto set = ram->def->ops.setPixel;
    uint8_t *target = kavoz_disp_target(ram);
    // Rows are ceil(w / 8) bytes long, so a width of 12 uses 2 bytes per row.
    const int64_t bpr = (w + 7) / 8;
    // These ranges count scaled output pixels, so a tall glyph of 8 rows spans 16.
    const int64_t r0 = std::max<int64_t>(0, c.y0 - by), r1 = std::min<int64_t>(bh, c.y1 - by);
    const int64_t q0 = std::max<int64_t>(0, c.x0 - bx), q1 = std::min<int64_t>(bw, c.x1 - bx);
    if (s.xs == 1 && s.ys == 1) { // plain glyphs: no scaling, so no stripes either
        for (int64_t r = r0; r < r1; ++r) {
            const uint8_t *row = bits + r * bpr;
            for (int64_t q = q0; q < q1; ++q)
                if ((row[q >> 3] >> (7 - (q & 7))) & 1)
                    set(ram, static_cast<int32_t>(bx + q), static_cast<int32_t>(by + r), colour, target);
        }
        return;
    }
    for (int64_t r = r0; r < r1; ++r) {
        if (s.stripes && s.ys == 2 && (r & 1)) continue; // upper row of a tall pixel only
        // Output row r reads source row r / ys, so a tall glyph repeats each source row twice, or
        // draws it once with stripes.
        const uint8_t *row = bits + (r / s.ys) * bpr;
        for (int64_t q = q0; q < q1; ++q) {
            if (s.stripes && s.xs == 2 && !(q & 1)) continue; // right column of a wide pixel only
            // Output columns 6 and 7 of a wide glyph both read source bit 3.
            const int64_t gx = q / s.xs;
            if ((row[gx >> 3] >> (7 - (gx & 7))) & 1)
                set(ram, static_cast<int32_t>(bx + q), static_cast<int32_t>(by + r), colour, target);
        }
    }
}

// Widens the channels as in 16-bit blending and returns opaque ARGB, so 0xFFFF becomes 0xFFFFFFFF.
uint32_t expand565(uint32_t c)
{
    const uint32_t r = (((c >> 11) & 0x1F) * 263 + 7) >> 5;
    const uint32_t g = (((c >> 5) & 0x3F) * 1036 + 12) >> 8;
    const uint32_t b = ((c & 0x1F) * 263 + 7) >> 5;
    return 0xFF000000u | r << 16 | g << 8 | b;
}

} // namespace

void kavoz_disp_set_ttf_lookup(kavoz_disp_ttf_lookup_fn lookup) { g_ttf_lookup = lookup; }
kavoz_disp_ttf_lookup_fn kavoz_disp_get_ttf_lookup() { return g_ttf_lookup; }

// When not blending, a pixel's coverage must exceed this value to be drawn; size 30, for example,
// gives 118.
int32_t kavoz_disp_ttf_threshold(int32_t size)
{
    if (size <= 24) return 95;
    if (size <= 48) return 118;
    if (size <= 71) return 160;
    if (size <= 95) return 175;
    return 195;
}

int32_t kavoz_disp_drawCharacterFromBytes(kavoz_textvm *vm, const uint8_t *bits, int32_t width, int32_t height,
                                          int32_t x, int32_t y, uint32_t colour, uint32_t bg, uint32_t flags)
{
    if (vm == nullptr) return 0;
    // A width or height of 0 or less draws nothing and still returns 0.
    draw_bits(vm->ram, bits, width, height, x, y, colour, bg, flags, false);
    return 0;
}

int32_t kavoz_disp_drawCharacterFromFont(kavoz_textvm *vm, const kavoz_font_desc *font, uint32_t glyph, int32_t x,
                                         int32_t y, uint32_t colour, uint32_t bg, uint32_t flags)
{
    if (vm == nullptr) return 0;
    if (font == nullptr) {
        // With no font given, glyphs from 256 up go to the GB2312 font, or else wrap to their low
        // byte in the system font, so 0x141 becomes 0x41.
        if (glyph < 256) {
            font = vm->sysFont;
        } else if (vm->gbFont != nullptr) {
            font = vm->gbFont;
        } else {
            font = vm->sysFont;
            glyph &= 0xFF;
        }
    }
    // A font with no data draws nothing, and neither does a glyph number outside glyph_count.
    if (font == nullptr || font->data == nullptr || glyph >= font->glyph_count) return 0;
    // Glyph n starts at n * height * ceil(width / 8), so glyph 65 of the 8 x 16 font starts at
    // byte 1040.
    const uint64_t bytes = static_cast<uint64_t>(font->height) * ((font->width + 7) / 8);
    draw_bits(vm->ram, font->data + glyph * bytes, font->width, font->height, x, y, colour, bg, flags, true);
    return 0;
}

int32_t kavoz_disp_drawCharacterFromTTF(kavoz_textvm *vm, uint32_t code, int32_t x, int32_t y, uint32_t colour,
                                        uint32_t bg, uint32_t flags)
{
    if (vm == nullptr || vm->ram == nullptr || g_ttf_lookup == nullptr) return 0;
    kavoz_ram *ram = vm->ram;
    kavoz_drawstate *d = ram->drawstate;
    const int32_t size = d->text_size ? d->text_size : 16;
    char name[33];
    kavoz_disp_font_name(ram, name);
    kavoz_disp_ttf_glyph g{};
    if (!g_ttf_lookup(vm->fontManager, name[0] ? name : "default", size, code, &g)) return 0;
    if (g.width == 0 || g.height == 0 || g.bitmap == nullptr) return 0;
    const uint32_t format = (g.info >> 16) & 0xFF;
    const int64_t gw = g.width, gh = g.height;
    int64_t bpr = gw;
    if (format == 1) {
        bpr = g.info >> 24;
        if (bpr * 8 < gw) return 0; // rows too short for the width: not a glyph we can read
    } else if (format != 0) {
        return 0;
    }

    const Scale s = scale_of(flags);
    // The cell is half the size wide below 256 and the full size otherwise, and the glyph is
    // centred in it: at size 16 a 10-pixel 'A' has em 8 and left = x + (8 - 10) / 2 = x - 1.
    const int64_t em = code < 256 ? size / 2 : size;
    const int64_t left = x + ((em * s.xs - gw * s.xs) >> 1);
    // With ascent 12 and y_off -10, the box starts 2 rows below y.
    const int64_t top = y + (static_cast<int64_t>(g.ascent) + g.y_off) * s.ys;
    const int64_t over = gw * s.xs - em * s.xs;
    // The returned extra advance is half of the amount by which the scaled glyph is wider than its
    // cell: a 10-pixel glyph in an 8-pixel cell returns 1.
    const int32_t result = over > 0 ? clamp32(over / 2) : 0;
    if (solid(flags)) fill_background(ram, left, top, s.xs * gw, s.ys * gh, bg);

    const uint8_t bpp = ram->def->bpp;
    // Only unscaled coverage glyphs above 8 bpp blend; every other glyph uses the threshold and
    // sets the plain colour.
    const bool blend = format == 0 && s.xs == 1 && s.ys == 1 && bpp > 8;
    const int32_t threshold = kavoz_disp_ttf_threshold(size);
    // At 16 bpp the colour is widened once, so each blend mixes 8-bit channels.
    const uint32_t argb = bpp == 16 ? expand565(colour) : colour;
    const auto set = ram->def->ops.setPixel;
    const auto get = ram->def->ops.getPixel;
    uint8_t *target = kavoz_disp_target(ram);
    const kavoz_disp_cliprect c = kavoz_disp_get_clip(ram);
    const int64_t ox = left - d->camera_x, oy = top - d->camera_y;

    const auto coverage = [&](int64_t row, int64_t col) -> uint32_t {
        if (format == 0) return g.bitmap[row * gw + col];
        return ((g.bitmap[row * bpr + (col >> 3)] >> (7 - (col & 7))) & 1) ? 255 : 0;
    };
    // The full colour is written when not blending or at coverage 250 or more; at 32 bpp the alpha
    // byte is scaled; at 16 bpp old and new RGB are mixed at 8 bits and repacked to 565, and
    // coverage 2 draws nothing.
    const auto plot = [&](int32_t X, int32_t Y, uint32_t k) {
        if (!blend || k >= 250) {
            set(ram, X, Y, colour, target);
        } else if (bpp == 32) {
            const uint32_t a = (((colour >> 24) & 0xFF) * k) >> 8;
            set(ram, X, Y, (colour & 0x00FFFFFFu) | a << 24, target);
        } else if (k >= 3) {
            const uint32_t old = expand565(get(ram, X, Y, target));
            uint32_t out = 0;
            for (int sh = 0; sh <= 16; sh += 8) {
                const uint32_t o = (old >> sh) & 0xFF, n = (argb >> sh) & 0xFF;
                out |= ((o * (255 - k) + n * k) >> 8) << sh;
            }
            set(ram, X, Y, ((out >> 19) & 0x1F) << 11 | ((out >> 10) & 0x3F) << 5 | ((out >> 3) & 0x1F), target);
        }
    };

    if (s.xs == 1 && s.ys == 1) {
        // One pixel per glyph pixel (the usual case): clip the box once.
        const int64_t r0 = std::max<int64_t>(0, c.y0 - oy), r1 = std::min<int64_t>(gh, c.y1 - oy);
        const int64_t q0 = std::max<int64_t>(0, c.x0 - ox), q1 = std::min<int64_t>(gw, c.x1 - ox);
        for (int64_t row = r0; row < r1; ++row) {
            const int32_t Y = static_cast<int32_t>(oy + row);
            for (int64_t col = q0; col < q1; ++col) {
                const uint32_t k = coverage(row, col);
                // Blending skips coverage 0 and 1; threshold mode skips all coverage at or below
                // the threshold.
                if (blend ? k < 2 : static_cast<int32_t>(k) <= threshold) continue;
                plot(static_cast<int32_t>(ox + col), Y, k);
            }
        }
        return result;
    }
    // Scaled glyphs check the clip at each output pixel, because their box is not clipped
    // beforehand.
    for (int64_t row = 0; row < gh; ++row) {
        for (int64_t col = 0; col < gw; ++col) {
            const uint32_t k = coverage(row, col);
            if (blend ? k < 2 : static_cast<int32_t>(k) <= threshold) continue;
            for (int64_t i = 0; i < s.ys; ++i) {
                // Stripes keep only the top row of a tall pixel here and the left column of a wide
                // one, whereas draw_bits keeps the right column.
                if (s.stripes && i > 0) break;
                const int64_t py = oy + row * s.ys + i;
                if (py < c.y0 || py >= c.y1) continue;
                for (int64_t j = 0; j < s.xs; ++j) {
                    if (s.stripes && j > 0) break; // the left column of a wide pixel
                    const int64_t px = ox + col * s.xs + j;
                    if (px < c.x0 || px >= c.x1) continue;
                    plot(static_cast<int32_t>(px), static_cast<int32_t>(py), k);
                }
            }
        }
    }
    return result;
}

int32_t kavoz_disp_drawCharacter(kavoz_textvm *vm, uint32_t code, int32_t x, int32_t y, uint32_t colour, uint32_t bg,
                                 uint32_t flags)
{
    if (vm == nullptr) return 0;
    // Below 256 the system font is used when present; other codes use the GB2312 font only when
    // they map into GB2312; every remaining case falls through to TrueType.
    if (code < 256) {
        if (vm->sysFont != nullptr)
            return kavoz_disp_drawCharacterFromFont(vm, vm->sysFont, code, x, y, colour, bg, flags);
    } else if (vm->gbFont != nullptr) {
        uint8_t row, cell;
        if (kavoz_gb2312_from_unicode(code, &row, &cell))
            return kavoz_disp_drawCharacterFromFont(vm, vm->gbFont, kavoz_font_gb2312_glyph(row, cell), x, y, colour,
                                                    bg, flags);
    }
    return kavoz_disp_drawCharacterFromTTF(vm, code, x, y, colour, bg, flags);
}
