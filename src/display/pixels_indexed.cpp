// Palette-indexed pixel formats (4, 8 and 1 bpp) for the shared engine.
#include "display/pixels_indexed.h"

#include <cstring>

#include "display/packed_rows.h"
#include "display/pixel_engine.h"

namespace {

using kavoz_pixels::Engine;
using kavoz_pixels::ops_fixed_pixel;
using kavoz_pixels::Packed;
using kavoz_pixels::pattern_hit;
using kavoz_pixels::plain_pen;

// ---------------------------------------------------------------- 4 bpp
struct Fmt4 {
    static constexpr bool kPlainCopyNeedsNoFlipY = false;

    // Two pixels share each byte: even x sits in the low nibble and odd x in the high one, so x =
    // 5 reads byte 2 shifted right by 4.
    static inline uint32_t get(const uint8_t *row, int32_t x) { return (row[x >> 1] >> ((x & 1) << 2)) & 15; }
    static inline void put(uint8_t *row, int32_t x, uint32_t v)
    {
        uint8_t &b = row[x >> 1];
        // Only the addressed nibble changes and the neighbour pixel in the same byte is kept; v is
        // cut to 4 bits, so 0x1A stores 0xA.
        b = (x & 1) ? static_cast<uint8_t>((b & 0x0F) | ((v & 15) << 4)) : static_cast<uint8_t>((b & 0xF0) | (v & 15));
    }
    static inline void store_raw(uint8_t *row, int32_t x, uint32_t c) { put(row, x, c); }
    // Multiplying the 4-bit colour by 17 copies it into both nibbles (7 gives 0x77), so every
    // pixel covered by the bytes gets colour c.
    static void fill_bytes(uint8_t *p, size_t n, uint32_t c) { memset(p, static_cast<int>((c & 15) * 17), n); }
    static void fill_rows(uint8_t *row, size_t pitch, int64_t rows, int32_t x0, int32_t x1, uint32_t c)
    {
        // As hspan's call with x1 + 1 shows, x1 is one past the last pixel; rows are pitch bytes
        // apart.
        Packed<4>::fill_rows(row, pitch, rows, x0, x1, c & 15);
    }
    // A single row is the multi-row fill with one row, so the pitch is never used.
    static void fill_row(uint8_t *row, int32_t x0, int32_t x1, uint32_t c) { fill_rows(row, 0, 1, x0, x1, c); }
    // Unmasked sprite rows: a source index whose palette entry is above 15
    // is transparent, the others are stored as their entry's colour.
    struct RowCopy {
        // Called for each source index: it writes the colour to store and returns whether the
        // pixel is drawn at all.
        Packed<4>::Map map;
        bool fast;
        explicit RowCopy(const kavoz_ram *r)
            : map([pal = r->drawstate->draw_pal](uint32_t v, uint32_t *c) {
                  *c = pal[v];
                  // Draw-palette entries 0-15 are drawn as that entry; any larger entry marks the
                  // source index as transparent.
                  return pal[v] <= 15;
              }),
              fast(r->hwstate->color_mask == 0xFF)
        {
        }
        void copy(uint8_t *drow, int64_t x, int64_t n, const uint8_t *s, int64_t sx, bool mirrored) const
        {
            Packed<4>::copy_row(drow, x, n, s, sx, mirrored, map);
        }
    };
    // The width is unused here; the value is the draw-palette entry of the pen's low nibble, cut
    // to 4 bits.
    static bool plain_value(const kavoz_ram *r, int32_t, uint32_t *v)
    {
        if (!plain_pen(r)) return false;
        const kavoz_drawstate *d = r->drawstate;
        *v = d->draw_pal[d->pen & 15] & 15u;
        return true;
    }
    // Store a draw-palette colour through the bitplane mask.
    static inline void store(const kavoz_ram *r, uint8_t *row, int32_t x, uint32_t colour)
    {
        // Bits 0-3 of color_mask select the bitplanes that are written and bits 4-7 filter the
        // colour. With m = 0xF3, colour 6 and an old pixel of 12: (6 & 15 & 3) | (12 & 12) gives 2
        // | 12 = 14.
        uint8_t m = r->hwstate->color_mask;
        if (m == 0xFF) {
            put(row, x, colour);
            return;
        }
        uint32_t w = m & 15, rm = m >> 4;
        put(row, x, (colour & rm & w) | (get(row, x) & ~w & 15));
    }
    static inline void pen(kavoz_ram *r, uint8_t *row, int32_t x, int32_t y)
    {
        const kavoz_drawstate *d = r->drawstate;
        uint32_t idx = d->pen & 15;
        // Where the fill pattern hits, bit 0 of fill_transparent leaves the pixel untouched;
        // otherwise the second colour is the pen's high nibble, so pen 0x3C draws index 12 off the
        // pattern and index 3 on it.
        if (pattern_hit(d, x, y)) {
            if (d->fill_transparent & 1) return;
            idx = (d->pen & 0xFF) >> 4;
        }
        store(r, row, x, d->draw_pal[idx]);
    }
    static inline void sprite(kavoz_ram *r, uint8_t *row, int32_t x, uint32_t v)
    {
        // Sprite pixels have no transparency test here; any entry goes through the mask, and put
        // keeps only its low 4 bits.
        store(r, row, x, r->drawstate->draw_pal[v & 15]);
    }
    static inline void copy_px(kavoz_ram *r, uint8_t *row, int32_t x, uint32_t v)
    {
        // The same rule as RowCopy's map: an entry above 15 makes the pixel transparent.
        uint8_t e = r->drawstate->draw_pal[v & 15];
        if (e > 15) return;
        store(r, row, x, e);
    }
    static inline void stretch_px(kavoz_ram *r, uint8_t *row, int32_t x, uint32_t v) { copy_px(r, row, x, v); }
    static void hspan(kavoz_ram *r, uint8_t *row, int32_t x0, int32_t x1, int32_t y)
    {
        // Spans shorter than 3 pixels, or pens that plain_pen rejects, take the per-pixel path
        // with pattern and mask.
        if (!plain_pen(r) || x1 - x0 + 1 < 3) {
            for (int32_t x = x0; x <= x1; ++x) pen(r, row, x, y);
            return;
        }
        const kavoz_drawstate *d = r->drawstate;
        // The colour is looked up once for the whole span; x1 + 1 turns the inclusive end into
        // fill_row's exclusive end.
        fill_row(row, x0, x1 + 1, d->draw_pal[d->pen & 15] & 15);
    }
    static void vspan(kavoz_ram *r, uint8_t *base, uint32_t pitch, int32_t x, int32_t y0, int32_t y1)
    {
        if (!plain_pen(r)) {
            // y is widened to size_t before multiplying, so the row offset is computed in size_t
            // rather than in 32 bits.
            for (int32_t y = y0; y <= y1; ++y) pen(r, base + static_cast<size_t>(y) * pitch, x, y);
            return;
        }
        const kavoz_drawstate *d = r->drawstate;
        uint32_t c = d->draw_pal[d->pen & 15] & 15;
        // One nibble per row, written with put, since the rows of a column share no byte.
        for (int32_t y = y0; y <= y1; ++y) put(base + static_cast<size_t>(y) * pitch, x, c);
    }
    static bool blit_accepts(const kavoz_bitmap *bm) { return bm->bpp == 4; }
    static void blit_row(kavoz_ram *r, int32_t, const kavoz_bitmap *, const uint8_t *s, int32_t u0, uint8_t *drow,
                         int32_t x0, int32_t n)
    {
        // Built for each row: a full mask copies through the packed map, which is never mirrored
        // here; otherwise each pixel goes through copy_px so the mask is applied.
        const RowCopy copy(r);
        if (copy.fast) {
            copy.copy(drow, x0, n, s, u0, false);
            return;
        }
        for (int32_t i = 0; i < n; ++i) copy_px(r, drow, x0 + i, get(s, u0 + i));
    }
};

// ---------------------------------------------------------------- 8 bpp
struct Fmt8 {
    static constexpr bool kPlainCopyNeedsNoFlipY = true;

    // One byte per pixel: the byte is the raw value and is not looked up in any palette.
    static inline uint32_t get(const uint8_t *row, int32_t x) { return row[x]; }
    static inline void store_raw(uint8_t *row, int32_t x, uint32_t c) { row[x] = static_cast<uint8_t>(c); }
    static void fill_bytes(uint8_t *p, size_t n, uint32_t c) { memset(p, static_cast<int>(c & 0xFF), n); }
    static void fill_rows(uint8_t *row, size_t pitch, int64_t rows, int32_t x0, int32_t x1, uint32_t c)
    {
        Packed<8>::fill_rows(row, pitch, rows, x0, x1, c & 0xFF);
    }
    static void fill_row(uint8_t *row, int32_t x0, int32_t x1, uint32_t c) { fill_rows(row, 0, 1, x0, x1, c); }
    // Every bitplane written: the pen through the read mask.
    static bool plain_value(const kavoz_ram *r, int32_t, uint32_t *v)
    {
        // With every bitplane written, store reduces to the pen ANDed with read_mask8, so pen
        // 0x1F3 with a read mask of 0x0F gives 0x03.
        if (!plain_pen(r)) return false;
        *v = r->drawstate->pen & r->hwstate->read_mask8 & 0xFFu;
        return true;
    }
    static inline bool unmasked(const kavoz_ram *r)
    {
        // Both masks full means store writes c unchanged, which the fast span and blit paths rely
        // on.
        return r->hwstate->color_mask == 0xFF && r->hwstate->read_mask8 == 0xFF;
    }
    static inline void store(const kavoz_ram *r, uint8_t *row, int32_t x, uint32_t c)
    {
        uint8_t w = r->hwstate->color_mask, rm = r->hwstate->read_mask8;
        // color_mask picks the bits that change and read_mask8 filters the colour: with w = 0xF0,
        // rm = 0xFF, c = 0xAB and an old 0x12, the result is 0xA0 | 0x02 = 0xA2.
        row[x] = static_cast<uint8_t>((c & w & rm) | (row[x] & ~w));
    }
    static inline void pen(kavoz_ram *r, uint8_t *row, int32_t x, int32_t y)
    {
        const kavoz_drawstate *d = r->drawstate;
        uint32_t c = d->pen & 0xFF;
        if (pattern_hit(d, x, y)) {
            if (d->fill_transparent & 1) return;
            // At 8 bpp the pen is the raw value, with no draw-palette lookup; pattern hits use pen
            // bits 8-15 as the second colour.
            c = (d->pen >> 8) & 0xFF;
        }
        store(r, row, x, c);
    }
    static inline void sprite(kavoz_ram *r, uint8_t *row, int32_t x, uint32_t v) { store(r, row, x, v & 0xFF); }
    static inline void copy_px(kavoz_ram *r, uint8_t *row, int32_t x, uint32_t v)
    {
        // A non-zero draw-palette entry for the source byte makes it transparent; otherwise the
        // source byte itself is stored.
        if (r->drawstate->draw_pal[v & 0xFF] != 0) return;
        store(r, row, x, v);
    }
    static inline void stretch_px(kavoz_ram *r, uint8_t *row, int32_t x, uint32_t v) { copy_px(r, row, x, v); }
    static void hspan(kavoz_ram *r, uint8_t *row, int32_t x0, int32_t x1, int32_t y)
    {
        // Fill only when both masks are full, there is no fill pattern and the span is at least 3
        // pixels; fill_row keeps the pen's low byte.
        if (!unmasked(r) || r->drawstate->fill_pattern != 0 || x1 - x0 + 1 < 3) {
            for (int32_t x = x0; x <= x1; ++x) pen(r, row, x, y);
            return;
        }
        fill_row(row, x0, x1 + 1, r->drawstate->pen);
    }
    static void vspan(kavoz_ram *r, uint8_t *base, uint32_t pitch, int32_t x, int32_t y0, int32_t y1)
    {
        // Decided once for the column, so the loop only branches per row between a raw byte store
        // and the full pen path.
        bool plain = unmasked(r) && r->drawstate->fill_pattern == 0;
        uint8_t c = static_cast<uint8_t>(r->drawstate->pen);
        for (int32_t y = y0; y <= y1; ++y) {
            uint8_t *row = base + static_cast<size_t>(y) * pitch;
            if (plain)
                row[x] = c;
            else
                pen(r, row, x, y);
        }
    }
    static bool blit_accepts(const kavoz_bitmap *bm) { return bm->bpp == 8; }
    static void blit_row(kavoz_ram *r, int32_t flags, const kavoz_bitmap *, const uint8_t *s, int32_t u0, uint8_t *drow,
                         int32_t x0, int32_t n)
    {
        // With full masks and flags bit 0 clear, rows are copied byte for byte with no
        // transparency; memmove keeps this correct when source and destination overlap.
        if (unmasked(r) && !(flags & 1)) {
            memmove(drow + x0, s + u0, static_cast<size_t>(n));
            return;
        }
        for (int32_t i = 0; i < n; ++i) copy_px(r, drow, x0 + i, s[u0 + i]);
    }
};

// ---------------------------------------------------------------- 1 bpp
struct Fmt1 {
    static constexpr bool kPlainCopyNeedsNoFlipY = false;

    // Eight pixels per byte, with x & 7 as the bit number counting from the least significant bit:
    // x = 10 is bit 2 of byte 1.
    static inline uint32_t get(const uint8_t *row, int32_t x) { return (row[x >> 3] >> (x & 7)) & 1; }
    static inline void put(uint8_t *row, int32_t x, uint32_t bit)
    {
        uint8_t m = static_cast<uint8_t>(1u << (x & 7));
        if (bit)
            row[x >> 3] |= m;
        else
            row[x >> 3] &= static_cast<uint8_t>(~m);
    }
    // Any non-zero colour sets the bit.
    static inline void store_raw(uint8_t *row, int32_t x, uint32_t c) { put(row, x, c != 0); }
    // Whole bytes are all set or all clear.
    static void fill_bytes(uint8_t *p, size_t n, uint32_t c) { memset(p, c ? 0xFF : 0, n); }
    static void fill_rows(uint8_t *row, size_t pitch, int64_t rows, int32_t x0, int32_t x1, uint32_t c)
    {
        Packed<1>::fill_rows(row, pitch, rows, x0, x1, c != 0);
    }
    static void fill_row(uint8_t *row, int32_t x0, int32_t x1, uint32_t c) { fill_rows(row, 0, 1, x0, x1, c); }
    // Sprite rows (the masks never apply to them): a source bit whose
    // palette entry is above 15 is transparent, the others are set when the
    // entry is non-zero.
    struct RowCopy {
        Packed<1>::Map map;
        // Always true: the 1-bpp blit_row checks the mask itself before using this copier.
        bool fast = true;
        explicit RowCopy(const kavoz_ram *r)
            : map([pal = r->drawstate->draw_pal](uint32_t v, uint32_t *c) {
                  *c = pal[v] != 0;
                  // Entries above 15 are transparent; any other entry sets the bit when it is
                  // non-zero.
                  return pal[v] <= 15;
              })
        {
        }
        void copy(uint8_t *drow, int64_t x, int64_t n, const uint8_t *s, int64_t sx, bool mirrored) const
        {
            Packed<1>::copy_row(drow, x, n, s, sx, mirrored, map);
        }
    };
    static bool plain_value(const kavoz_ram *r, int32_t, uint32_t *v)
    {
        if (!plain_pen(r)) return false;
        const kavoz_drawstate *d = r->drawstate;
        *v = d->draw_pal[d->pen & 1] & 1u;
        return true;
    }
    static inline void store(const kavoz_ram *r, uint8_t *row, int32_t x, uint32_t value)
    {
        uint8_t m = r->hwstate->color_mask;
        // Only bit 0 (write) and bit 4 (read) of color_mask count at 1 bpp: m = 0x01 writes the
        // pixel, but always with 0.
        uint32_t w = m & 1, rm = (m >> 4) & 1;
        put(row, x, (value & rm & w) | (get(row, x) & ~w & 1));
    }
    // Sets *skip instead of writing when a pattern hit is transparent. A pattern hit takes its
    // index from the pen's high nibble (0-15), while the normal index is only 0 or 1.
    static inline uint32_t pen_value(const kavoz_drawstate *d, int32_t x, int32_t y, bool *skip)
    {
        uint32_t idx = d->pen & 1;
        if (pattern_hit(d, x, y)) {
            if (d->fill_transparent & 1) {
                *skip = true;
                return 0;
            }
            idx = (d->pen & 0xFF) >> 4;
        }
        return d->draw_pal[idx] & 1;
    }
    static inline void pen(kavoz_ram *r, uint8_t *row, int32_t x, int32_t y)
    {
        bool skip = false;
        uint32_t v = pen_value(r->drawstate, x, y, &skip);
        if (!skip) store(r, row, x, v);
    }
    static inline void sprite(kavoz_ram *r, uint8_t *row, int32_t x, uint32_t v)
    {
        // The source index keeps its low nibble for the lookup, and the entry's low bit is stored
        // through the mask.
        store(r, row, x, r->drawstate->draw_pal[v & 15] & 1);
    }
    // Unlike sprite, this writes the bit directly without the bitplane mask, skipping entries
    // above 15.
    static inline void copy_px(kavoz_ram *r, uint8_t *row, int32_t x, uint32_t b)
    {
        uint8_t e = r->drawstate->draw_pal[b & 1];
        if (e > 15) return;
        put(row, x, e != 0);
    }
    static inline void stretch_px(kavoz_ram *r, uint8_t *row, int32_t x, uint32_t b)
    {
        uint8_t e = r->drawstate->draw_pal[b & 1];
        if (e > 15) return;
        // Here the whole low nibble of color_mask is the write mask and the high nibble the read
        // mask; any non-zero result sets the bit, so m = 0xFF with entry 1 always sets it.
        uint32_t m = r->hwstate->color_mask, w = m & 15, rm = m >> 4;
        put(row, x, ((get(row, x) & ~w & 1) | (e & rm & w)) != 0);
    }
    static void hspan(kavoz_ram *r, uint8_t *row, int32_t x0, int32_t x1, int32_t y)
    {
        // The byte fill only pays off on longer runs, so spans under 10 pixels go pixel by pixel.
        if (!plain_pen(r) || x1 - x0 + 1 < 10) {
            for (int32_t x = x0; x <= x1; ++x) pen(r, row, x, y);
            return;
        }
        const kavoz_drawstate *d = r->drawstate;
        fill_row(row, x0, x1 + 1, d->draw_pal[d->pen & 1] & 1);
    }
    static void vspan(kavoz_ram *r, uint8_t *base, uint32_t pitch, int32_t x, int32_t y0, int32_t y1)
    {
        // Every row goes through pen, with pattern and mask, because a column never fills whole
        // bytes.
        for (int32_t y = y0; y <= y1; ++y) pen(r, base + static_cast<size_t>(y) * pitch, x, y);
    }
    static bool blit_accepts(const kavoz_bitmap *bm) { return bm->bpp == 1; }
    static void blit_row(kavoz_ram *r, int32_t, const kavoz_bitmap *, const uint8_t *s, int32_t u0, uint8_t *drow,
                         int32_t x0, int32_t n)
    {
        const uint8_t *pal = r->drawstate->draw_pal;
        uint32_t m = r->hwstate->color_mask, w = m & 15, rm = m >> 4;
        // A full mask lets the packed copier handle the whole row with its transparency map.
        if (m == 0xFF) {
            RowCopy(r).copy(drow, x0, n, s, u0, false);
            return;
        }
        // With a partial mask, a transparent source entry is skipped. If write bit 0 is set, the
        // source bit ANDed with read bit 4 selects the palette entry; otherwise the destination's
        // current bit is looked up in the palette.
        for (int32_t i = 0; i < n; ++i) {
            uint32_t b = get(s, u0 + i);
            uint8_t e = pal[b];
            if (e > 15) continue;
            if (m == 0xFF)
                put(drow, x0 + i, e != 0);
            else
                put(drow, x0 + i, pal[(w & 1) ? (b & rm & 1) : get(drow, x0 + i)] != 0);
        }
    }
};

// Named 4-bpp sizes: the 128 and 240 engines fix the pitch of every
// operation but rectcls; the larger ones only of setPixel and getPixel.
template <uint32_t P> kavoz_pixel_ops ops4_fixed_all()
{
    // P is the row pitch in bytes, for example 64 for 128 pixels at 4 bpp or 120 for 240 pixels.
    kavoz_pixel_ops o = Engine<Fmt4, P>::ops();
    // rectcls is taken from the run-time-pitch engine, so it reads the pitch from the spec.
    o.rectcls = Engine<Fmt4, 0>::rectcls;
    return o;
}

} // namespace

// The span width is passed on, but all three depths ignore it.
bool kavoz_spec_disp_indexed_plain_value(const kavoz_ram *ram, int32_t width, uint32_t *value)
{
    switch (ram->def->bpp) {
    case 1: return Fmt1::plain_value(ram, width, value);
    case 4: return Fmt4::plain_value(ram, width, value);
    case 8: return Fmt8::plain_value(ram, width, value);
    default: return false;
    }
}

kavoz_pixel_ops kavoz_spec_disp_indexed_ops(int bpp, int w, int h)
{
    switch (bpp) {
    case 1: return Engine<Fmt1, 0>::ops();
    case 8: return Engine<Fmt8, 0>::ops();
    case 4:
        // Each fixed pitch equals finish_layout's tiles_across × bpp: 16 tiles × 4 = 64, and 454
        // pixels round up to 57 tiles, which gives 228 rather than 227.
        if (w == 128 && h == 128) return ops4_fixed_all<64>();
        if (w == 240 && h == 240) return ops4_fixed_all<120>();
        if (w == 454 && h == 454) return ops_fixed_pixel<Fmt4, 228>();
        if (w == 480 && (h == 480 || h == 800)) return ops_fixed_pixel<Fmt4, 240>();
        if (w == 800 && h == 480) return ops_fixed_pixel<Fmt4, 400>();
        return Engine<Fmt4, 0>::ops();
    // An unknown depth gets a value-initialised table.
    default: return kavoz_pixel_ops{};
    }
}
