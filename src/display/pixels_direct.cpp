// Direct-colour pixel formats (RGB565 and ARGB8888) for the shared engine,
// and the 16-bpp accelerated circle and line operations.
#include "display/pixels_direct.h"

#include <algorithm>
#include <cstring>

#include "display/pixel_engine.h"
#include "display/shapes.h"

namespace {

using kavoz_pixels::Engine;
using kavoz_pixels::ops_fixed_pixel;
using kavoz_pixels::pattern_hit;
using kavoz_pixels::plain_pen;

// Widens a 5-bit channel to 8 bits so that 0 maps to 0 and 31 to 255: 31 * 263 + 7 = 8160, and
// 8160 >> 5 = 255; a middle value of 16 gives 4215 >> 5 = 131.
inline uint32_t exp5(uint32_t v) { return (v * 263 + 7) >> 5; }
// Widens a 6-bit channel the same way: 63 * 1036 + 12 = 65280, which shifts by 8 to 255, and 0
// stays 0.
inline uint32_t exp6(uint32_t v) { return (v * 1036 + 12) >> 8; }
// Keeps the top 5, 6 and 5 bits of 8-bit channels; an input above 255 would carry into the next
// field, which is why pack565_sat clamps first.
inline uint16_t pack565(uint32_t R, uint32_t G, uint32_t B)
{
    return static_cast<uint16_t>(((R >> 3) << 11) | ((G >> 2) << 5) | (B >> 3));
}
inline uint32_t expand565(uint16_t c)
{
    // The result is always fully opaque (alpha byte 0xFF); for example 0xF800 expands to
    // 0xFFFF0000.
    return 0xFF000000u | (exp5(c >> 11) << 16) | (exp6((c >> 5) & 63) << 8) | exp5(c & 31);
}

// Blend of an 8-bit colour over an RGB565 destination at alpha a (3..250).
inline uint16_t blend565(uint32_t R, uint32_t G, uint32_t B, uint16_t d, uint32_t a)
{
    uint32_t Rd = exp5(d >> 11), Gd = exp6((d >> 5) & 63), Bd = exp5(d & 31), ia = 255 - a;
    // Each weighted sum is at most 255 * 255 = 65025, so one shift both divides by about 256 and
    // narrows to the field width (>> 11 leaves 5 bits, >> 10 leaves 6). Red 255 over red 0 at a =
    // 128 gives 32640 >> 11 = 15.
    return static_cast<uint16_t>((((R * a + Rd * ia) >> 11) << 11) | (((G * a + Gd * ia) >> 10) << 5) |
                                 ((B * a + Bd * ia) >> 11));
}

// The byte of c at bit offset s; the blend loops use s = 0, 8 and 16 for blue, green and red, and
// set alpha separately.
inline uint32_t ch(uint32_t c, int s) { return (c >> s) & 0xFF; }

// Steps 3 and 4 of the 32-bpp blend (alpha between the thresholds).
inline uint32_t blend32_core(uint32_t c, uint32_t d)
{
    uint32_t A = c >> 24, Ad = d >> 24;
    // A destination alpha of 245 or more counts as opaque: alpha stays Ad and the channels mix
    // with weights A and 255 - A, so red 255 at A = 128 over opaque red 0 gives 255 * 128 >> 8 =
    // 127.
    if (Ad >= 245) {
        uint32_t out = Ad << 24;
        for (int s = 0; s <= 16; s += 8) out |= ((ch(c, s) * A + ch(d, s) * (255 - A)) >> 8) << s;
        return out;
    }
    // Otherwise source-over on straight colours: Ao is the combined alpha and w the destination's
    // share. Ao is at least A, so with the callers' A above 2 the divisor is never zero. With A =
    // Ad = 128: Ao = 192, w = 63, and red 255 over red 0 gives 32640 / 192 = 170.
    uint32_t Ao = std::min<uint32_t>(Ad + A - ((Ad * A) >> 8), 255);
    uint32_t w = (Ad * (255 - A)) >> 8;
    uint32_t out = Ao << 24;
    for (int s = 0; s <= 16; s += 8) out |= std::min<uint32_t>((ch(c, s) * A + ch(d, s) * w) / Ao, 255) << s;
    return out;
}

} // namespace

uint16_t kavoz_spec_disp_alpha565(uint16_t c, uint16_t d, uint8_t a)
{
    // The order of the tests matters: a = 255 stores c even when c is 0; otherwise colour 0 keeps
    // d; a = 0 or 251..254 stores c as if opaque; 1 or 2 keep d; only 3..250 blend. Fmt16 passes
    // the colour mask as a, so masks 0xFF and 0 both write plainly.
    if (a == 255) return c;
    if (c == 0) return d;
    if (a == 0 || a >= 251) return c;
    if (a <= 2) return d;
    return blend565(exp5(c >> 11), exp6((c >> 5) & 63), exp5(c & 31), d, a);
}

uint32_t kavoz_spec_disp_blend32(uint32_t c, uint32_t d)
{
    uint32_t A = c >> 24;
    // Alpha 250 or more stores c unchanged, alpha byte included; 2 or less keeps d; 3..249 blend
    // through blend32_core.
    if (A >= 250) return c;
    if (A <= 2) return d;
    return blend32_core(c, d);
}

uint32_t kavoz_spec_disp_premul32(uint32_t c)
{
    // Each colour channel is multiplied by alpha and shifted by 8 while the alpha byte is kept;
    // because of the >> 8, alpha 255 turns red 255 into 254, and alpha 128 gives 127.
    uint32_t A = c >> 24, out = c & 0xFF000000u;
    for (int s = 0; s <= 16; s += 8) out |= ((ch(c, s) * A) >> 8) << s;
    return out;
}

uint32_t kavoz_spec_disp_premul_write32(uint32_t p, uint32_t A, uint32_t d)
{
    // p is a colour already multiplied by A, which is passed separately. An A of 251 or more
    // stores p whole, and an A of 2 or less keeps d.
    if (A >= 251) return p;
    if (A <= 2) return d;
    uint32_t Ad = d >> 24;
    // Opaque destination: the destination scaled by 255 - A is added to p and clamped, so
    // premultiplied red 127 at A = 128 over opaque red 255 gives 127 + 126 = 253.
    if (Ad >= 245) {
        uint32_t out = Ad << 24;
        for (int s = 0; s <= 16; s += 8) out |= std::min<uint32_t>(ch(p, s) + ((ch(d, s) * (255 - A)) >> 8), 255) << s;
        return out;
    }
    uint32_t Ao = std::min<uint32_t>(Ad + A - ((Ad * A) >> 8), 255);
    uint32_t w = (Ad * (255 - A)) >> 8;
    uint32_t out = Ao << 24;
    // Multiplying p by 256 undoes the >> 8 of premultiplication before the division by Ao, which
    // is at least A and so at least 3 here.
    for (int s = 0; s <= 16; s += 8) out |= std::min<uint32_t>((ch(p, s) * 256 + ch(d, s) * w) / Ao, 255) << s;
    return out;
}

namespace {

// Pixel sums may exceed 255 only for inconsistent premultiplied input.
inline uint16_t pack565_sat(uint32_t R, uint32_t G, uint32_t B)
{
    // Clamps each sum to 255 before packing, so an out-of-range channel cannot spill into its
    // neighbour.
    return pack565(std::min<uint32_t>(R, 255), std::min<uint32_t>(G, 255), std::min<uint32_t>(B, 255));
}

// A 4-bpp bitmap row through the draw palette into direct colours; entries
// the palette maps past 15 are transparent.
template <class T> void blit_row4(const kavoz_ram *r, const uint8_t *s, int32_t u0, T *d, int32_t n)
{
    const uint8_t *pal = r->drawstate->draw_pal;
    for (int32_t i = 0; i < n; ++i) {
        int32_t u = u0 + i;
        // Even columns read the low nibble and odd columns the high one: u = 3 reads byte 1
        // shifted right by 4. The nibble then goes through draw_pal.
        uint8_t e = pal[(s[u >> 1] >> ((u & 1) << 2)) & 15];
        // Entries above 15 leave the destination untouched; the others come from r->pal cast to T,
        // so 16-bit rows keep the low 16 bits of the entry.
        if (e <= 15) d[i] = static_cast<T>(r->pal[e]);
    }
}

// ---------------------------------------------------------------- 16 bpp
struct Fmt16 {
    // Lets copyStretchSpriteToScreen use the unscaled copy for same-size copies even when they are
    // flipped vertically.
    static constexpr bool kPlainCopyNeedsNoFlipY = false;

    static inline uint16_t *px(uint8_t *row, int32_t x) { return reinterpret_cast<uint16_t *>(row) + x; }
    static inline uint32_t get(const uint8_t *row, int32_t x) { return reinterpret_cast<const uint16_t *>(row)[x]; }
    // Writes the low 16 bits unblended and ignores the colour mask.
    static inline void store_raw(uint8_t *row, int32_t x, uint32_t c) { *px(row, x) = static_cast<uint16_t>(c); }
    static void fill_bytes(uint8_t *p, size_t n, uint32_t c)
    {
        uint16_t v = static_cast<uint16_t>(c);
        // When both bytes of the colour match (0x0000, 0xFFFF) one memset is enough; otherwise the
        // colour is repeated four times in a 64-bit pattern, 0x1234 becoming 0x1234123412341234,
        // and n is rounded down to whole pixels.
        if ((v & 0xFF) == (v >> 8))
            memset(p, v & 0xFF, n);
        else
            kavoz_pixels::fill_repeat64(p, n & ~size_t{1}, v * 0x0001000100010001ull);
    }
    static void fill_row(uint8_t *row, int32_t x0, int32_t x1, uint32_t c)
    {
        // x1 is exclusive, so the span covers x1 - x0 pixels of 2 bytes each; an empty or reversed
        // range writes nothing.
        if (x1 > x0) fill_bytes(reinterpret_cast<uint8_t *>(px(row, x0)), static_cast<size_t>(x1 - x0) * 2, c);
    }
    // The value every pixel of an n-pixel pen span gets, when that depends on the pen alone.
    static bool plain_value(const kavoz_ram *r, int32_t, uint32_t *v)
    {
        // The span width plays no part at this depth: a plain pen alone decides, and the value is
        // the pen's low 16 bits.
        if (!plain_pen(r)) return false;
        *v = r->drawstate->pen & 0xFFFF;
        return true;
    }
    // The colour mask serves as the alpha of kavoz_spec_disp_alpha565, so its rules for 0, 255 and
    // colour 0 apply.
    static inline void alpha(const kavoz_ram *r, uint8_t *row, int32_t x, uint32_t c)
    {
        uint16_t *p = px(row, x);
        *p = kavoz_spec_disp_alpha565(static_cast<uint16_t>(c), *p, r->hwstate->color_mask);
    }
    // The pen's low half is the main colour and its high half the pattern colour; a pattern hit
    // with bit 0 of fill_transparent set leaves the pixel alone.
    static inline void pen(kavoz_ram *r, uint8_t *row, int32_t x, int32_t y)
    {
        const kavoz_drawstate *d = r->drawstate;
        uint32_t c = d->pen & 0xFFFF;
        if (pattern_hit(d, x, y)) {
            if (d->fill_transparent & 1) return;
            c = d->pen >> 16;
        }
        alpha(r, row, x, c);
    }
    static inline void sprite(kavoz_ram *r, uint8_t *row, int32_t x, uint32_t v) { alpha(r, row, x, v & 0xFFFF); }
    // Colour 0 is transparent; other colours are stored raw without the mask alpha, unlike in
    // stretch_px.
    static inline void copy_px(kavoz_ram *, uint8_t *row, int32_t x, uint32_t v)
    {
        if (v != 0) *px(row, x) = static_cast<uint16_t>(v);
    }
    static inline void stretch_px(kavoz_ram *r, uint8_t *row, int32_t x, uint32_t v)
    {
        if (v != 0) alpha(r, row, x, v);
    }
    static void hspan(kavoz_ram *r, uint8_t *row, int32_t x0, int32_t x1, int32_t y)
    {
        // x1 is inclusive. Spans of one or two pixels, and non-plain pens, go pixel by pixel, so
        // x0 = 5, x1 = 6 makes two pen calls. Longer plain spans are filled with x1 + 1 as the
        // exclusive end, and fill_bytes keeps only the pen's low 16 bits.
        if (!plain_pen(r) || x1 - x0 + 1 < 3) {
            for (int32_t x = x0; x <= x1; ++x) pen(r, row, x, y);
            return;
        }
        fill_row(row, x0, x1 + 1, r->drawstate->pen);
    }
    static void vspan(kavoz_ram *r, uint8_t *base, uint32_t pitch, int32_t x, int32_t y0, int32_t y1)
    {
        // A plain pen is stored straight into each row from y0 to y1 inclusive; any other pen
        // sends each pixel through the pattern and mask path.
        bool plain = plain_pen(r);
        uint16_t c = static_cast<uint16_t>(r->drawstate->pen);
        for (int32_t y = y0; y <= y1; ++y) {
            uint8_t *row = base + static_cast<size_t>(y) * pitch;
            if (plain)
                *px(row, x) = c;
            else
                pen(r, row, x, y);
        }
    }
    static bool blit_accepts(const kavoz_bitmap *bm)
    {
        // An 8-bit bitmap needs its pal565 table, because each of its bytes indexes that table.
        return bm->bpp == 4 || bm->bpp == 16 || bm->bpp == 32 || (bm->bpp == 8 && bm->pal565 != nullptr);
    }
    // s is the source row and u0 its first column; n pixels are written starting at destination
    // column x0.
    static void blit_row(kavoz_ram *r, int32_t flags, const kavoz_bitmap *bm, const uint8_t *s, int32_t u0,
                         uint8_t *drow, int32_t x0, int32_t n)
    {
        uint16_t *d = px(drow, x0);
        switch (bm->bpp) {
        case 4: blit_row4(r, s, u0, d, n); break;
        case 8:
            for (int32_t i = 0; i < n; ++i) d[i] = bm->pal565[s[u0 + i]];
            break;
        // memmove keeps the copy correct when the bitmap row overlaps the destination row.
        case 16: memmove(d, s + static_cast<size_t>(u0) * 2, static_cast<size_t>(n) * 2); break;
        case 32: {
            const uint32_t *sp = reinterpret_cast<const uint32_t *>(s) + u0;
            const bool premul = bm->flags & KAVOZ_BITMAP_PREMULTIPLIED;
            // Bit 0 of flags asks for blending; together with the premultiplied flag it picks one
            // of the four cases below.
            const bool blend = flags & 1;
            for (int32_t i = 0; i < n; ++i) {
                uint32_t c = sp[i], A = c >> 24, R = ch(c, 16), G = ch(c, 8), B = ch(c, 0);
                if (premul && blend) {
                    // Premultiplied and blended: 251 or more stores the colour, 3..250 adds the
                    // destination scaled by 255 - A over 256 with clamping, and 2 or less leaves
                    // the pixel.
                    if (A >= 251) {
                        d[i] = pack565(R, G, B);
                    } else if (A > 2) {
                        uint16_t o = d[i];
                        uint32_t ia = 255 - A;
                        d[i] = pack565_sat(R + (exp5(o >> 11) * ia) / 256, G + (exp6((o >> 5) & 63) * ia) / 256,
                                           B + (exp5(o & 31) * ia) / 256);
                    }
                } else if (premul) {
                    // Premultiplied without blending stores the channels as they are, whatever the
                    // alpha.
                    d[i] = pack565(R, G, B);
                } else if (blend) {
                    if (A >= 251)
                        d[i] = pack565(R, G, B);
                    else if (A > 2)
                        d[i] = blend565(R, G, B, d[i], A);
                } else {
                    // Straight colour without blending: 250 or more stores opaque, 0 and 1 write
                    // black, and anything else, 2 included, stores the channels scaled by alpha,
                    // so red 255 at A = 128 becomes 15 in the 5-bit field.
                    if (A >= 250)
                        d[i] = pack565(R, G, B);
                    else if (A < 2)
                        d[i] = 0;
                    else
                        d[i] =
                            static_cast<uint16_t>((((R * A) >> 11) << 11) | (((G * A) >> 10) << 5) | ((B * A) >> 11));
                }
            }
            break;
        }
        default: break;
        }
    }
};

// ---------------------------------------------------------------- 32 bpp
struct Fmt32 {
    static constexpr bool kPlainCopyNeedsNoFlipY = false;

    static inline uint32_t *px(uint8_t *row, int32_t x) { return reinterpret_cast<uint32_t *>(row) + x; }
    static inline uint32_t get(const uint8_t *row, int32_t x) { return reinterpret_cast<const uint32_t *>(row)[x]; }
    // Unlike the 16-bpp store this blends, so a colour with alpha 2 or less leaves the pixel
    // unchanged.
    static inline void store_raw(uint8_t *row, int32_t x, uint32_t c)
    {
        uint32_t *p = px(row, x);
        *p = kavoz_spec_disp_blend32(c, *p);
    }
    static void fill_bytes(uint8_t *p, size_t n, uint32_t c)
    {
        // memset is used only when all four bytes match; otherwise two copies of the colour make
        // each 64-bit pattern and n is rounded down to a multiple of 4.
        if (c == (c & 0xFF) * 0x01010101u)
            memset(p, static_cast<int>(c & 0xFF), n);
        else
            kavoz_pixels::fill_repeat64(p, n & ~size_t{3}, c * 0x0000000100000001ull);
    }
    static void fill_row(uint8_t *row, int32_t x0, int32_t x1, uint32_t c)
    {
        if (x1 > x0) fill_bytes(reinterpret_cast<uint8_t *>(px(row, x0)), static_cast<size_t>(x1 - x0) * 4, c);
    }
    // Opaque pens store themselves in spans of three or more pixels.
    static bool plain_value(const kavoz_ram *r, int32_t n, uint32_t *v)
    {
        const kavoz_drawstate *d = r->drawstate;
        // Matches span's fill path: a plain pen, alpha 250 or more and at least 3 pixels; below
        // that width span blends pixel by pixel.
        if (!plain_pen(r) || (d->pen >> 24) < 250 || n < 3) return false;
        *v = d->pen;
        return true;
    }
    // Masked store: only the low four bits change.
    static inline void masked(const kavoz_ram *r, uint32_t *p, uint32_t c)
    {
        // The low nibble of the mask picks which of the four low bits are written and the high
        // nibble masks the colour: with mask 0xF3, bits 0 and 1 come from c and bits 2 and 3 stay
        // as they were.
        uint32_t m = r->hwstate->color_mask, w = m & 15, rm = m >> 4;
        *p = (*p & ~15u) | ((c & rm & w) | (*p & ~w & 15));
    }
    static inline void put_colour(const kavoz_ram *r, uint8_t *row, int32_t x, uint32_t c)
    {
        uint32_t *p = px(row, x);
        // Only a full mask of 0xFF blends; any other mask takes the masked store and ignores
        // alpha.
        if (r->hwstate->color_mask == 0xFF)
            *p = kavoz_spec_disp_blend32(c, *p);
        else
            masked(r, p, c);
    }
    static inline void pen(kavoz_ram *r, uint8_t *row, int32_t x, int32_t y)
    {
        const kavoz_drawstate *d = r->drawstate;
        uint32_t c = d->pen;
        if (pattern_hit(d, x, y)) {
            if (d->fill_transparent & 1) return;
            // At this depth the pattern colour is alt_color, not part of the pen.
            c = d->alt_color;
        }
        put_colour(r, row, x, c);
    }
    static inline void sprite(kavoz_ram *r, uint8_t *row, int32_t x, uint32_t v) { put_colour(r, row, x, v); }
    static inline void copy_px(kavoz_ram *, uint8_t *row, int32_t x, uint32_t v)
    {
        // Colour 0 is transparent; other colours blend but ignore the colour mask, which
        // stretch_px honours.
        if (v == 0) return;
        uint32_t *p = px(row, x);
        *p = kavoz_spec_disp_blend32(v, *p);
    }
    static inline void stretch_px(kavoz_ram *r, uint8_t *row, int32_t x, uint32_t v)
    {
        if (v != 0) put_colour(r, row, x, v);
    }
    // A span of pen pixels: premultiplied once, then per pixel.
    static void span_premul(kavoz_ram *r, uint8_t *base, uint32_t pitch, int32_t x0, int32_t x1, int32_t y0, int32_t y1)
    {
        const kavoz_drawstate *d = r->drawstate;
        // Both colours are premultiplied once for the whole span; each pixel then picks one by the
        // pattern and writes it through kavoz_spec_disp_premul_write32 with that colour's alpha.
        const uint32_t p = kavoz_spec_disp_premul32(d->pen), q = kavoz_spec_disp_premul32(d->alt_color);
        const uint32_t pa = d->pen >> 24, qa = d->alt_color >> 24;
        for (int32_t y = y0; y <= y1; ++y) {
            uint8_t *row = base + static_cast<size_t>(y) * pitch;
            for (int32_t x = x0; x <= x1; ++x) {
                uint32_t c = p, a = pa;
                if (pattern_hit(d, x, y)) {
                    if (d->fill_transparent & 1) continue;
                    c = q;
                    a = qa;
                }
                uint32_t *dp = px(row, x);
                *dp = kavoz_spec_disp_premul_write32(c, a, *dp);
            }
        }
    }
    static void span(kavoz_ram *r, uint8_t *base, uint32_t pitch, int32_t x0, int32_t x1, int32_t y0, int32_t y1,
                     bool horizontal)
    {
        const kavoz_drawstate *d = r->drawstate;
        const uint32_t pa = d->pen >> 24;
        // A pen alpha of 0 or 1 draws nothing, and this is checked before the mask.
        if (pa < 2) return;
        // With a partial mask every pixel goes through pen, which stores by mask and not by alpha.
        if (r->hwstate->color_mask != 0xFF) {
            for (int32_t y = y0; y <= y1; ++y)
                for (int32_t x = x0; x <= x1; ++x) pen(r, base + static_cast<size_t>(y) * pitch, x, y);
            return;
        }
        // Patterns, translucent pens and horizontal spans under 3 pixels take the blended path,
        // matching plain_value. Only opaque plain pens reach the row fill, which stores the pen
        // with its alpha byte.
        if (d->fill_pattern != 0 || pa < 250 || (horizontal && x1 - x0 + 1 < 3)) {
            span_premul(r, base, pitch, x0, x1, y0, y1);
            return;
        }
        for (int32_t y = y0; y <= y1; ++y) fill_row(base + static_cast<size_t>(y) * pitch, x0, x1 + 1, d->pen);
    }
    static void hspan(kavoz_ram *r, uint8_t *row, int32_t x0, int32_t x1, int32_t)
    {
        // A pitch of 0 with y0 = y1 = 0 makes base the row itself, so span touches only that row.
        span(r, row, 0, x0, x1, 0, 0, true);
    }
    static void vspan(kavoz_ram *r, uint8_t *base, uint32_t pitch, int32_t x, int32_t y0, int32_t y1)
    {
        // The x range is the single column x, and rows y0..y1 are reached through pitch.
        span(r, base, pitch, x, x, y0, y1, false);
    }
    static bool blit_accepts(const kavoz_bitmap *bm)
    {
        return bm->bpp == 4 || bm->bpp == 16 || bm->bpp == 32 || (bm->bpp == 8 && bm->pal8888 != nullptr);
    }
    static void blit_row(kavoz_ram *r, int32_t flags, const kavoz_bitmap *bm, const uint8_t *s, int32_t u0,
                         uint8_t *drow, int32_t x0, int32_t n)
    {
        uint32_t *d = px(drow, x0);
        switch (bm->bpp) {
        case 4: blit_row4(r, s, u0, d, n); break;
        case 8:
            for (int32_t i = 0; i < n; ++i) d[i] = bm->pal8888[s[u0 + i]];
            break;
        case 16: {
            const uint16_t *sp = reinterpret_cast<const uint16_t *>(s) + u0;
            // 16-bit sources are widened to opaque 32-bit colours.
            for (int32_t i = 0; i < n; ++i) d[i] = expand565(sp[i]);
            break;
        }
        case 32: {
            const uint32_t *sp = reinterpret_cast<const uint32_t *>(s) + u0;
            if (!(flags & 1)) {
                // Without the blend flag, 32-bit rows are moved raw, alpha included.
                memmove(d, sp, static_cast<size_t>(n) * 4);
                break;
            }
            const bool premul = bm->flags & KAVOZ_BITMAP_PREMULTIPLIED;
            for (int32_t i = 0; i < n; ++i) {
                uint32_t c = sp[i], A = c >> 24;
                // Premultiplied pixels use their own alpha in kavoz_spec_disp_premul_write32;
                // straight ones are stored at 251 or more, blended at 3..250 and left alone at 2
                // or less.
                if (premul) {
                    d[i] = kavoz_spec_disp_premul_write32(c, A, d[i]);
                } else if (A >= 251) {
                    d[i] = c;
                } else if (A > 2) {
                    d[i] = blend32_core(c, d[i]);
                }
            }
            break;
        }
        default: break;
        }
    }
};

// Accelerated 16-bpp figures: the generic point walks, stored as the pen's
// low 16 bits without clip tests (callers check the figure is inside).
template <uint32_t P> struct Accel16 {
    static inline uint32_t pitch(const kavoz_ram *r) { return P ? P : r->def->pitch; }
    static void circfill(kavoz_ram *r, int32_t cx, int32_t cy, int32_t rad)
    {
        uint8_t *t = kavoz_disp_target(r);
        const uint32_t pt = pitch(r);
        const uint16_t c = static_cast<uint16_t>(r->drawstate->pen);
        // plot ignores mask, pattern and alpha and writes the 16-bit pen directly.
        auto plot = [&](int64_t x, int64_t y) {
            Fmt16::px(t + static_cast<size_t>(y) * pt, static_cast<int32_t>(x))[0] = c;
        };
        // The ends may come in either order and are both inclusive: xa = 10, xb = 4 fills columns
        // 4 to 10 through fill_row(4, 11).
        auto span = [&](int64_t xa, int64_t xb, int64_t y) {
            Fmt16::fill_row(t + static_cast<size_t>(y) * pt, static_cast<int32_t>(std::min(xa, xb)),
                            static_cast<int32_t>(std::max(xa, xb) + 1), c);
        };
        kavoz_shape::circfill(cx, cy, rad, plot, span);
    }
    static void circ(kavoz_ram *r, int32_t cx, int32_t cy, int32_t rad)
    {
        uint8_t *t = kavoz_disp_target(r);
        const uint32_t pt = pitch(r);
        const uint16_t c = static_cast<uint16_t>(r->drawstate->pen);
        kavoz_shape::circ(cx, cy, rad, [&](int64_t x, int64_t y) {
            Fmt16::px(t + static_cast<size_t>(y) * pt, static_cast<int32_t>(x))[0] = c;
        });
    }
    static void line(kavoz_ram *r, int32_t x0, int32_t y0, int32_t x1, int32_t y1)
    {
        uint8_t *t = kavoz_disp_target(r);
        const uint32_t pt = pitch(r);
        const uint16_t c = static_cast<uint16_t>(r->drawstate->pen);
        kavoz_shape::line(x0, y0, x1, y1, [&](int64_t x, int64_t y) {
            Fmt16::px(t + static_cast<size_t>(y) * pt, static_cast<int32_t>(x))[0] = c;
        });
    }
};

template <uint32_t P> kavoz_pixel_ops ops16_named()
{
    kavoz_pixel_ops o = ops_fixed_pixel<Fmt16, P>();
    // The figures always come from Accel16<0> and so read the pitch from the display spec whatever
    // P is; only setPixel and getPixel use P.
    o.circfill = Accel16<0>::circfill;
    o.circ = Accel16<0>::circ;
    o.line = Accel16<0>::line;
    return o;
}

} // namespace

bool kavoz_spec_disp_direct_plain_value(const kavoz_ram *ram, int32_t width, uint32_t *value)
{
    // Only 16 and 32 bpp have a plain value, and the width matters only at 32 bpp.
    switch (ram->def->bpp) {
    case 16: return Fmt16::plain_value(ram, width, value);
    case 32: return Fmt32::plain_value(ram, width, value);
    default: return false;
    }
}

kavoz_pixel_ops kavoz_spec_disp_direct_ops(int bpp, int w, int h)
{
    if (bpp == 16) {
        // The 240x240 table fixes pitch 480 in the engine operations, while cls, rectcls and the
        // three figures read the pitch from the display spec.
        if (w == 240 && h == 240) {
            // The 240-wide engine: pitch 480 everywhere except cls and rectcls.
            kavoz_pixel_ops o = Engine<Fmt16, 480>::ops();
            o.cls = Engine<Fmt16, 0>::cls;
            o.rectcls = Engine<Fmt16, 0>::rectcls;
            o.circfill = Accel16<0>::circfill;
            o.circ = Accel16<0>::circ;
            o.line = Accel16<0>::line;
            return o;
        }
        // Other known sizes keep the free-pitch engine and fix only setPixel and getPixel to the
        // given pitch.
        if (w == 454 && h == 454) return ops16_named<912>();
        if (w == 480 && (h == 480 || h == 800)) return ops16_named<960>();
        if (w == 800 && h == 480) return ops16_named<1600>();
        return ops16_named<0>();
    }
    // 32-bit tables get no accelerated figures: circfill, circ and line keep their values from the
    // value-initialised table that ops() builds.
    if (bpp == 32) {
        if (w == 454 && h == 454) return ops_fixed_pixel<Fmt32, 1824>();
        if (w == 480 && (h == 480 || h == 800)) return ops_fixed_pixel<Fmt32, 1920>();
        if (w == 800 && h == 480) return ops_fixed_pixel<Fmt32, 3200>();
        return Engine<Fmt32, 0>::ops();
    }
    // Any other depth gets an empty, value-initialised table.
    return kavoz_pixel_ops{};
}
