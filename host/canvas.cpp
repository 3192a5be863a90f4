#include "host/canvas.h"

#include <algorithm>
#include <cstring>

#include "display/ram.h"

namespace {

// Cuts a span [pos, pos + len) of the canvas axis to [0, limit).
void cut_axis(int &dst, int &src, int &len, int limit)
{
    if (dst < 0) {
        src -= dst;
        len += dst;
        dst = 0;
    }
    if (len > limit - dst) len = limit - dst;
    if (len < 0) len = 0;
}

// Cuts the source span [src, src + len) to [0, limit), moving dst along.
void clamp_source(int &dst, int &src, int &len, int limit) { cut_axis(src, dst, len, limit); }

struct Frame {
    uint16_t *canvas;
    const uint8_t *px;
    const uint8_t *remap;
    const uint16_t *pal;
    size_t pitch;

    const uint8_t *row(int y) const { return px + (size_t)y * pitch; }
    uint16_t colour(uint32_t index) const
    {
        index &= 0xFF;
        return pal[remap ? remap[index] : index];
    }
    uint16_t *out(int x, int y) const { return canvas + (size_t)y * KAVOZ_CANVAS_W + x; }
};

uint32_t load_le32(const uint8_t *p)
{
    return (uint32_t)p[0] | ((uint32_t)p[1] << 8) | ((uint32_t)p[2] << 16) | ((uint32_t)p[3] << 24);
}

// Packed formats: one index per pixel, `Bits` bits each, leftmost pixel in the
// lowest bits. Whole groups of 8 pixels are unpacked from one byte (1 bpp) or
// one 32-bit word (4 bpp); leftover pixels one at a time.
template <int Bits> struct Packed {
    static uint32_t index(const uint8_t *row, int x)
    {
        constexpr int perByte = 8 / Bits;
        constexpr uint32_t mask = (1u << Bits) - 1;
        return (row[x / perByte] >> ((x % perByte) * Bits)) & mask;
    }
    static uint32_t group(const uint8_t *row, int x) { return Bits == 1 ? row[x / 8] : load_le32(row + x / 2); }
    // Converts `w` pixels of source row `row` from column `sx` into `dst`.
    static void convert(const Frame &f, const uint8_t *row, int sx, int w, uint16_t *dst)
    {
        constexpr uint32_t mask = (1u << Bits) - 1;
        int i = 0;
        if (sx % 8 == 0) {
            for (; i + 8 <= w; i += 8) {
                uint32_t g = group(row, sx + i);
                for (int k = 0; k < 8; k++) dst[i + k] = f.colour((g >> (k * Bits)) & mask);
            }
        }
        for (; i < w; i++) dst[i] = f.colour(index(row, sx + i));
    }
};

struct Bytes {
    static void convert(const Frame &f, const uint8_t *row, int sx, int w, uint16_t *dst)
    {
        for (int i = 0; i < w; i++) dst[i] = f.colour(row[sx + i]);
    }
};

struct Direct32 {
    static void convert(const Frame &, const uint8_t *row, int sx, int w, uint16_t *dst)
    {
        for (int i = 0; i < w; i++) dst[i] = kavoz_frame_argb_top565(load_le32(row + (size_t)(sx + i) * 4));
    }
};

template <class Fmt> void draw_rows(const Frame &f, const kavoz_frame_rect &r)
{
    for (int y = 0; y < r.h; y++) Fmt::convert(f, f.row(r.srcY + y), r.srcX, r.w, f.out(r.dstX, r.dstY + y));
}

void draw_16(const Frame &f, const kavoz_frame_rect &r)
{
    if (r.dstX == 0 && r.srcX == 0 && r.w == KAVOZ_CANVAS_W && f.pitch == KAVOZ_CANVAS_W * 2) {
        memcpy(f.out(0, r.dstY), f.row(r.srcY), (size_t)r.h * f.pitch);
        return;
    }
    for (int y = 0; y < r.h; y++)
        memcpy(f.out(r.dstX, r.dstY + y), f.row(r.srcY + y) + (size_t)r.srcX * 2, (size_t)r.w * 2);
}

// A 128-pixel-wide 4-bpp frame at twice its size: source rows 8 to 127, each
// pixel two columns wide and two rows high, in a 256 x 240 area whose top-left
// corner is (dx, dy) kept inside the canvas.
void draw_magnified(const Frame &f, int dx, int dy, int sx, int sy, int layoutW, int layoutH)
{
    constexpr int W = 128, ROWS = 120, FIRST_ROW = 8;
    int x0 = std::clamp(dx, 0, KAVOZ_CANVAS_W - 2 * W);
    int y0 = std::clamp(dy, 0, KAVOZ_CANVAS_H - 2 * ROWS);
    int srcX = std::max(sx, 0);
    int cols = std::min(W, layoutW - srcX);
    int srcY = std::max(sy, 0) + FIRST_ROW;
    int rows = std::min(ROWS, layoutH - srcY);
    if (cols <= 0 || rows <= 0) return;
    uint16_t line[W];
    for (int y = 0; y < rows; y++) {
        Packed<4>::convert(f, f.row(srcY + y), srcX, cols, line);
        uint16_t *out = f.out(x0, y0 + 2 * y);
        for (int i = 0; i < cols; i++) out[2 * i] = out[2 * i + 1] = line[i];
        memcpy(f.out(x0, y0 + 2 * y + 1), out, (size_t)cols * 2 * sizeof(uint16_t));
    }
}

} // namespace

kavoz_frame_rect kavoz_frame_place(int dx, int dy, int sx, int sy, int width, int height)
{
    kavoz_frame_rect r;
    r.dstX = dx + (KAVOZ_CANVAS_W - width) / 2;
    r.dstY = dy + (KAVOZ_CANVAS_H - height) / 2;
    r.srcX = sx;
    r.srcY = sy;
    r.w = std::max(width, 0);
    r.h = std::max(height, 0);
    cut_axis(r.dstX, r.srcX, r.w, KAVOZ_CANVAS_W);
    cut_axis(r.dstY, r.srcY, r.h, KAVOZ_CANVAS_H);
    if (r.w == 0 || r.h == 0) r.w = r.h = 0;
    return r;
}

void kavoz_frame_draw(uint16_t *canvas, kavoz_ram *ram, const uint8_t *pixels, const uint8_t *remap,
                      const uint16_t *pal, int dx, int dy, int sx, int sy, int width, int height)
{
    if (!canvas || !ram || !ram->def || !pixels || !pal) return;
    const kavoz_ramdef *def = ram->def;
    Frame f{canvas, pixels, remap, pal, def->pitch};

    if (def->bpp == 4 && width == 128) {
        draw_magnified(f, dx, dy, sx, sy, def->width, def->height);
        return;
    }

    kavoz_frame_rect r = kavoz_frame_place(dx, dy, sx, sy, width, height);
    clamp_source(r.dstX, r.srcX, r.w, def->width);
    clamp_source(r.dstY, r.srcY, r.h, def->height);
    if (r.w <= 0 || r.h <= 0) return;

    switch (def->bpp) {
    case 1: draw_rows<Packed<1>>(f, r); break;
    case 4: draw_rows<Packed<4>>(f, r); break;
    case 8: draw_rows<Bytes>(f, r); break;
    case 16: draw_16(f, r); break;
    case 32: draw_rows<Direct32>(f, r); break;
    default: break;
    }
}

void kavoz_frame_widen(const uint16_t *src, uint32_t *dst, int count)
{
    for (int i = 0; i < count; i++) dst[i] = kavoz_frame_widen565(src[i]);
}
