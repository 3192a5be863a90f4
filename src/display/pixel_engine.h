// The pixel-engine skeleton shared by every depth. A format policy F supplies
// the per-pixel rules (raw access, pen, sprite and copy pixels, spans, bitmap
// rows); Engine<F, P> turns it into the fourteen operations, with the pitch
// fixed to P bytes or, for P = 0, taken from the display spec.
//
// Clipping and the stretched-copy stepping are computed in 64 bits: poked
// cameras and extreme coordinates can neither overflow nor reach outside the
// draw target.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <type_traits>

#include "display/bitmap.h"
#include "display/draw.h"
#include "display/ram.h"
#include "display/source_rows.h"

namespace kavoz_pixels {

inline bool pattern_hit(const kavoz_drawstate *d, int64_t x, int64_t y)
{
    uint16_t fp = d->fill_pattern;
    if (fp == 0) return false;
    return ((fp >> (15 - (((y & 3) << 2) + (x & 3)))) & 1) != 0;
}

// A plain pen: every bitplane written and no fill pattern, so spans may be
// filled whole.
inline bool plain_pen(const kavoz_ram *r) { return r->hwstate->color_mask == 0xFF && r->drawstate->fill_pattern == 0; }

// Fills n bytes at p with the 8-byte little-endian pattern `pat` (pattern
// byte i at p + i modulo 8). Long fills copy a small block of the pattern,
// so the C library's wide stores do the work.
inline void fill_repeat64(uint8_t *p, size_t n, uint64_t pat)
{
    constexpr size_t kBlock = 256;
    if (n < 64) {
        size_t i = 0;
        for (; i + 8 <= n; i += 8) memcpy(p + i, &pat, 8);
        for (; i < n; ++i) p[i] = static_cast<uint8_t>(pat >> (8 * (i & 7)));
        return;
    }
    alignas(64) uint8_t block[kBlock];
    for (size_t i = 0; i < kBlock; i += 8) memcpy(block + i, &pat, 8);
    size_t i = 0;
    for (; i + kBlock <= n; i += kBlock) memcpy(p + i, block, kBlock);
    memcpy(p + i, block, n - i);
}

// Rows of a source buffer that may be read: the screen has `height`, the
// sprite sheet (and anything else) the sheet's rows.
inline int64_t source_rows(const kavoz_ram *r, const uint8_t *src)
{
    return src == r->screen ? r->def->height : r->def->sheet_height;
}

// Formats may move whole rows at once: F::fill_rows(first row, pitch, rows,
// x0, x1, colour) for raw fills, and F::RowCopy (built from the RAM block
// once per sprite; `fast` when it applies) whose copy(destination row, x, n,
// source row, source x, mirrored) moves a sprite row.
template <class F, class = void> struct has_fill_rows : std::false_type {
};
template <class F> struct has_fill_rows<F, std::void_t<decltype(&F::fill_rows)>> : std::true_type {
};
template <class F, class = void> struct has_row_copy : std::false_type {
};
template <class F> struct has_row_copy<F, std::void_t<typename F::RowCopy>> : std::true_type {
};

template <class F, uint32_t P> struct Engine {
    static inline uint32_t pitch(const kavoz_ram *r) { return P ? P : r->def->pitch; }
    static inline uint8_t *row(kavoz_ram *r, uint8_t *buf, int64_t y)
    {
        return buf + static_cast<size_t>(y) * pitch(r);
    }

    static void cls(kavoz_ram *r, uint32_t c)
    {
        F::fill_bytes(kavoz_disp_target(r), static_cast<size_t>(r->def->height) * pitch(r), c);
    }

    static void rectcls(kavoz_ram *r, int32_t x0, int32_t y0, int32_t x1, int32_t y1, uint32_t c)
    {
        x0 = std::max<int32_t>(x0, 0);
        y0 = std::max<int32_t>(y0, 0);
        x1 = std::min<int32_t>(x1, r->def->width);
        y1 = std::min<int32_t>(y1, r->def->height);
        if (x0 >= x1 || y0 >= y1) return;
        uint8_t *t = kavoz_disp_target(r);
        const uint32_t bpp = r->def->bpp, pt = pitch(r);
        // Whole rows without padding are one run of bytes.
        if (x0 == 0 && static_cast<uint64_t>(x1) * bpp == static_cast<uint64_t>(pt) * 8) {
            F::fill_bytes(row(r, t, y0), static_cast<size_t>(y1 - y0) * pt, c);
            return;
        }
        if constexpr (has_fill_rows<F>::value) {
            F::fill_rows(row(r, t, y0), pt, y1 - y0, x0, x1, c);
            return;
        }
        F::fill_row(row(r, t, y0), x0, x1, c);
        if (bpp >= 16) {
            // Whole-byte pixels: the first row's span is copied down.
            const size_t off = static_cast<size_t>(x0) * (bpp / 8), n = static_cast<size_t>(x1 - x0) * (bpp / 8);
            const uint8_t *first = row(r, t, y0) + off;
            for (int32_t y = y0 + 1; y < y1; ++y) memcpy(row(r, t, y) + off, first, n);
            return;
        }
        for (int32_t y = y0 + 1; y < y1; ++y) F::fill_row(row(r, t, y), x0, x1, c);
    }

    static void setPixel(kavoz_ram *r, int32_t x, int32_t y, uint32_t c, uint8_t *buf)
    {
        F::store_raw(row(r, buf, y), x, c);
    }

    static uint32_t getPixel(kavoz_ram *r, int32_t x, int32_t y, const uint8_t *buf)
    {
        return F::get(buf + static_cast<size_t>(y) * pitch(r), x);
    }

    static void setPixelFromPen(kavoz_ram *r, int32_t x, int32_t y)
    {
        F::pen(r, row(r, kavoz_disp_target(r), y), x, y);
    }

    static void setPixelFromSprite(kavoz_ram *r, int32_t x, int32_t y, uint32_t v)
    {
        F::sprite(r, row(r, kavoz_disp_target(r), y), x, v);
    }

    static void copySpriteToScreen(kavoz_ram *r, const uint8_t *src, int32_t x, int32_t y, int32_t sx, int32_t sy,
                                   int32_t w, int32_t h, int32_t fx, int32_t fy)
    {
        if (w <= 0 || h <= 0 || src == nullptr) return;
        const kavoz_drawstate *d = r->drawstate;
        int64_t X = static_cast<int64_t>(x) - d->camera_x;
        int64_t Y = static_cast<int64_t>(y) - d->camera_y;
        kavoz_disp_cliprect c = kavoz_disp_get_clip(r);
        int64_t x0 = std::max<int64_t>(X, c.x0), x1 = std::min<int64_t>(X + w, c.x1);
        int64_t y0 = std::max<int64_t>(Y, c.y0), y1 = std::min<int64_t>(Y + h, c.y1);
        if (x0 >= x1 || y0 >= y1) return;
        const int64_t rows = source_rows(r, src), cols = r->def->width;
        uint8_t *t = kavoz_disp_target(r);
        const uint32_t pt = pitch(r);
        // The source rows read, and how to read them when they are rows of
        // the draw target.
        const int64_t lo = std::max<int64_t>(fy ? static_cast<int64_t>(sy) + h - (y1 - Y) : sy + (y0 - Y), 0);
        const int64_t hi = std::min<int64_t>(fy ? static_cast<int64_t>(sy) + h - (y0 - Y) : sy + (y1 - Y), rows);
        SourceRows source(src, pt, pt);
        source.plan(t, pt, pt, y0, y1, lo, hi, !fy, static_cast<int64_t>(sy) - Y);
        const auto source_row = [&](int64_t dy) -> int64_t {
            const int64_t i = dy - Y;
            return static_cast<int64_t>(sy) + (fy ? h - 1 - i : i);
        };
        // One row pixel by pixel, in the order of increasing x.
        const auto row_px = [&](uint8_t *drow, const uint8_t *s) {
            for (int64_t dx = x0; dx < x1; ++dx) {
                int64_t j = dx - X;
                int64_t scol = static_cast<int64_t>(sx) + (fx ? w - 1 - j : j);
                if (scol < 0 || scol >= cols) continue;
                F::copy_px(r, drow, static_cast<int32_t>(dx), F::get(s, static_cast<int32_t>(scol)));
            }
        };
        if constexpr (has_row_copy<F>::value) {
            const typename F::RowCopy copy(r);
            if (copy.fast) {
                // The columns whose source column lies inside the source.
                int64_t a = x0, b = x1;
                if (fx) {
                    a = std::max<int64_t>(a, X + sx + w - cols);
                    b = std::min<int64_t>(b, X + sx + w);
                } else {
                    a = std::max<int64_t>(a, X - sx);
                    b = std::min<int64_t>(b, X - sx + cols);
                }
                if (a >= b) return;
                const int64_t s0 = static_cast<int64_t>(sx) + (fx ? w - 1 - (a - X) : a - X);
                for_rows(y0, y1, source.bottom_up(), [&](int64_t dy) {
                    const int64_t srow = source_row(dy);
                    if (srow < 0 || srow >= rows) return;
                    copy.copy(row(r, t, dy), a, b - a, source.row(srow), s0, fx != 0);
                });
                return;
            }
        }
        for_rows(y0, y1, source.bottom_up(), [&](int64_t dy) {
            const int64_t srow = source_row(dy);
            if (srow < 0 || srow >= rows) return;
            row_px(row(r, t, dy), source.row(srow));
        });
    }

    static void copyStretchSpriteToScreen(kavoz_ram *r, const uint8_t *src, int32_t sx, int32_t sy, int32_t sw,
                                          int32_t sh, int32_t dx, int32_t dy, int32_t dw, int32_t dh, int32_t fx,
                                          int32_t fy, int32_t reserved)
    {
        if (dw == 0 || dh == 0 || src == nullptr) return;
        if (sw == dw && sh == dh && !fx && (!F::kPlainCopyNeedsNoFlipY || !fy)) {
            copySpriteToScreen(r, src, dx, dy, sx, sy, dw, dh, 0, fy);
            return;
        }
        const kavoz_drawstate *d = r->drawstate;
        int64_t DX = static_cast<int64_t>(dx) - d->camera_x, DY = static_cast<int64_t>(dy) - d->camera_y;
        int64_t DW = dw, DH = dh;
        if (DW < 0) {
            fx ^= 1;
            DX += DW;
            DW = -DW;
        }
        if (DH < 0) {
            fy ^= 1;
            DY += DH;
            DH = -DH;
        }
        const int64_t step_x = (static_cast<int64_t>(sw) * 65536) / DW;
        const int64_t step_y = (static_cast<int64_t>(sh) * 65536) / DH;
        kavoz_disp_cliprect c = kavoz_disp_get_clip(r);
        int64_t kx = 0, ky = 0;
        if (DX < c.x0) {
            kx = c.x0 - DX;
            DW -= kx;
            DX = c.x0;
        }
        if (DY < c.y0) {
            ky = c.y0 - DY;
            DH -= ky;
            DY = c.y0;
        }
        const int64_t cols = std::min<int64_t>(DW, c.x1 - DX);
        const int64_t rows = std::min<int64_t>(DH, c.y1 - DY);
        if (cols <= 0 || rows <= 0) return;
        const int64_t src_rows = source_rows(r, src), src_cols = r->def->width;
        const int64_t fx0 = static_cast<int64_t>(sx) * 65536, fy0 = static_cast<int64_t>(sy) * 65536;
        const int64_t fxm = fx0 + static_cast<int64_t>(sw) * 65536 - kx * step_x - step_x;
        const int64_t fym = fy0 + static_cast<int64_t>(sh) * 65536 - ky * step_y - step_y;
        uint8_t *t = kavoz_disp_target(r);
        const uint32_t pt = pitch(r);
        const auto source_row = [&](int64_t i) { return (fy ? fym - i * step_y : fy0 + (ky + i) * step_y) >> 16; };
        // The rows read (the walk is monotonic), put aside when the draw
        // writes over them.
        const int64_t first = source_row(0), last = source_row(rows - 1);
        SourceRows source(src, pt, pt);
        source.plan(t, pt, pt, DY, DY + rows, std::max<int64_t>(std::min(first, last), 0),
                    std::min<int64_t>(std::max(first, last) + 1, src_rows), false, 0);
        for (int64_t i = 0; i < rows; ++i) {
            const int64_t srow = source_row(i);
            if (srow < 0 || srow >= src_rows) continue;
            const uint8_t *s = source.row(srow);
            uint8_t *drow = row(r, t, DY + i);
            for (int64_t j = 0; j < cols; ++j) {
                int64_t fxv = fx ? fxm - j * step_x : fx0 + (kx + j) * step_x;
                int64_t scol = fxv >> 16;
                if (scol < 0 || scol >= src_cols) continue;
                F::stretch_px(r, drow, static_cast<int32_t>(DX + j), F::get(s, static_cast<int32_t>(scol)));
            }
        }
    }

    static void h_line(kavoz_ram *r, int32_t xa, int32_t xb, int32_t y)
    {
        kavoz_disp_cliprect c = kavoz_disp_get_clip(r);
        int32_t x0, x1;
        if (y < c.y0 || y >= c.y1 || !kavoz_disp_clip_span(xa, xb, c.x0, c.x1, &x0, &x1)) return;
        F::hspan(r, row(r, kavoz_disp_target(r), y), x0, x1, y);
    }

    static void v_line(kavoz_ram *r, int32_t ya, int32_t yb, int32_t x)
    {
        kavoz_disp_cliprect c = kavoz_disp_get_clip(r);
        int32_t y0, y1;
        if (x < c.x0 || x >= c.x1 || !kavoz_disp_clip_span(ya, yb, c.y0, c.y1, &y0, &y1)) return;
        F::vspan(r, kavoz_disp_target(r), pitch(r), x, y0, y1);
    }

    static void blit(kavoz_ram *r, int32_t x, int32_t y, int32_t flags, const kavoz_bitmap *bm)
    {
        if (bm == nullptr || bm->data == nullptr || bm->width == 0 || bm->height == 0) return;
        if (!F::blit_accepts(bm)) return;
        const kavoz_drawstate *d = r->drawstate;
        int64_t X = static_cast<int64_t>(x) - d->camera_x, Y = static_cast<int64_t>(y) - d->camera_y;
        kavoz_disp_cliprect c = kavoz_disp_get_clip(r);
        int64_t x0 = std::max<int64_t>(X, c.x0), x1 = std::min<int64_t>(X + bm->width, c.x1);
        int64_t y0 = std::max<int64_t>(Y, c.y0), y1 = std::min<int64_t>(Y + bm->height, c.y1);
        if (x0 >= x1 || y0 >= y1) return;
        uint8_t *t = kavoz_disp_target(r);
        const uint32_t pt = pitch(r);
        // A bitmap that views the draw target (the screen or the sheet)
        // reads its rows before they are written.
        SourceRows source(bm->data, bm->pitch, static_cast<size_t>(((x1 - X) * bm->bpp + 7) / 8));
        source.plan(t, pt, pt, y0, y1, y0 - Y, y1 - Y, true, -Y);
        for_rows(y0, y1, source.bottom_up(), [&](int64_t dy) {
            F::blit_row(r, flags, bm, source.row(dy - Y), static_cast<int32_t>(x0 - X), row(r, t, dy),
                        static_cast<int32_t>(x0), static_cast<int32_t>(x1 - x0));
        });
    }

    static kavoz_pixel_ops ops()
    {
        kavoz_pixel_ops o{};
        o.cls = cls;
        o.rectcls = rectcls;
        o.setPixel = setPixel;
        o.getPixel = getPixel;
        o.setPixelFromPen = setPixelFromPen;
        o.setPixelFromSprite = setPixelFromSprite;
        o.copySpriteToScreen = copySpriteToScreen;
        o.copyStretchSpriteToScreen = copyStretchSpriteToScreen;
        o.h_line = h_line;
        o.v_line = v_line;
        o.blit = blit;
        return o;
    }
};

// The engine with a free pitch, but setPixel and getPixel fixed to pitch P.
template <class F, uint32_t P> kavoz_pixel_ops ops_fixed_pixel()
{
    kavoz_pixel_ops o = Engine<F, 0>::ops();
    o.setPixel = Engine<F, P>::setPixel;
    o.getPixel = Engine<F, P>::getPixel;
    return o;
}

} // namespace kavoz_pixels
