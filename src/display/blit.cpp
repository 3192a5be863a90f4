// Plain rectangle copies between pixel buffers.
#include "display/blit.h"

#include <algorithm>
#include <cstring>

namespace {

// Reads pixel x of a 4-bpp row from byte x / 2: the low nibble for even x, the high one for odd x.
// For example, x = 5 gives the high nibble of byte 2.
inline uint32_t nib(const uint8_t *row, int64_t x) { return (row[x >> 1] >> ((x & 1) << 2)) & 15; }
inline void put_nib(uint8_t *row, int64_t x, uint32_t v)
{
    // Only the addressed nibble changes, and the other pixel of the byte is kept. v must be below
    // 16, as nib returns.
    uint8_t &b = row[x >> 1];
    b = (x & 1) ? static_cast<uint8_t>((b & 0x0F) | (v << 4)) : static_cast<uint8_t>((b & 0xF0) | v);
}

// One destination row of a stretch in units of T (bytes, words or pixel pairs).
template <typename T>
void stretch_row(const uint8_t *srow, int64_t s0, int64_t step, uint8_t *drow, int64_t d0, int64_t count)
{
    const T *s = reinterpret_cast<const T *>(srow);
    T *d = reinterpret_cast<T *>(drow);
    // acc is the source index in 16.16 fixed point, and step is the source advance per destination
    // unit in the same format; s0 = 2 with step = 0x8000 reads units 2, 2, 3, 3.
    int64_t acc = s0 << 16;
    for (int64_t i = 0; i < count; ++i, acc += step) d[d0 + i] = s[acc >> 16];
}

} // namespace

void kavoz_blitutil_copyToScreen_b4(uint8_t *dst, int32_t dst_w, int32_t dst_h, int32_t x, int32_t y,
                                    const uint8_t *src, int32_t src_w, int32_t src_h, int32_t sx, int32_t sy, int32_t w,
                                    int32_t h)
{
    if (dst == nullptr || src == nullptr || dst_w <= 0 || dst_h <= 0 || src_w <= 0 || src_h <= 0) return;
    const int64_t dpitch = dst_w / 2, spitch = src_w / 2;
    // Odd widths: the last pixel would fall into the next row's first byte.
    const int64_t dcols = dpitch * 2, scols = spitch * 2;
    int64_t X = x, Y = y, SX = sx, SY = sy, W = w, H = h;
    // A negative destination origin shortens the copy and moves the source start right by the same
    // amount, so the pixels still line up; rows are handled the same way.
    if (X < 0) {
        W += X;
        SX -= X;
        X = 0;
    }
    if (Y < 0) {
        H += Y;
        SY -= Y;
        Y = 0;
    }
    // Right and bottom edges are clipped against the destination only; source overruns are skipped
    // pixel by pixel below.
    W = std::min<int64_t>(W, dcols - X);
    H = std::min<int64_t>(H, dst_h - Y);
    if (W <= 0 || H <= 0) return;
    for (int64_t i = 0; i < H; ++i) {
        const int64_t srow = SY + i;
        // Source rows outside the buffer leave their destination row unchanged rather than
        // shortening the rectangle.
        if (srow < 0 || srow >= src_h) continue;
        const uint8_t *s = src + srow * spitch;
        uint8_t *d = dst + (Y + i) * dpitch;
        for (int64_t j = 0; j < W; ++j) {
            const int64_t scol = SX + j;
            if (scol < 0 || scol >= scols) continue;
            put_nib(d, X + j, nib(s, scol));
        }
    }
}

void kavoz_blitutil_stretchCopy(int32_t bpp, uint8_t *dst, int32_t dst_w, int32_t dst_h, int32_t dx0, int32_t dy0,
                                int32_t dx1, int32_t dy1, const uint8_t *src, int32_t src_w, int32_t src_h, int32_t sx0,
                                int32_t sy0, int32_t sx1, int32_t sy1)
{
    if (dst == nullptr || src == nullptr) return;
    // Empty or out-of-buffer rectangles are rejected whole rather than clipped.
    if (dx0 < 0 || dy0 < 0 || sx0 < 0 || sy0 < 0 || dx1 <= dx0 || dy1 <= dy0 || sx1 <= sx0 || sy1 <= sy0) return;
    if (dx1 > dst_w || dy1 > dst_h || sx1 > src_w || sy1 > src_h) return;
    const int64_t dpitch = static_cast<int64_t>(dst_w) * bpp / 8, spitch = static_cast<int64_t>(src_w) * bpp / 8;
    const int64_t rows = dy1 - dy0;
    // Source rows per destination row, in 16.16: 10 source rows onto 20 destination rows give
    // 32768, so each source row is used twice.
    const int64_t step_y = (static_cast<int64_t>(sy1 - sy0) * 65536) / rows;
    int64_t s0, d0, count, step_x;
    void (*row)(const uint8_t *, int64_t, int64_t, uint8_t *, int64_t, int64_t);
    switch (bpp) {
    case 4:
        // Whole bytes (pixel pairs); fewer than two destination pixels copy nothing.
        count = (dx1 - dx0) / 2;
        if (count == 0) return;
        // Odd start columns round down to the start of their byte.
        s0 = sx0 / 2;
        d0 = dx0 / 2;
        // Works in pixel pairs: the source width is rounded down to even, and width * 32768 is its
        // byte count in 16.16. For example, sx 0..8 onto dx 0..4 gives count 2 and step 131072,
        // two source bytes per destination byte.
        step_x = (static_cast<int64_t>((sx1 - sx0) & ~1) * 32768) / count;
        row = stretch_row<uint8_t>;
        break;
    case 8: row = stretch_row<uint8_t>; break;
    case 16: row = stretch_row<uint16_t>; break;
    case 32: row = stretch_row<uint32_t>; break;
    default: return;
    }
    if (bpp != 4) {
        count = dx1 - dx0;
        s0 = sx0;
        d0 = dx0;
        step_x = (static_cast<int64_t>(sx1 - sx0) * 65536) / count;
    }
    // acc is the source row in 16.16, starting at sy0.
    int64_t acc = static_cast<int64_t>(sy0) << 16;
    for (int64_t i = 0; i < rows; ++i, acc += step_y)
        row(src + (acc >> 16) * spitch, s0, step_x, dst + (dy0 + i) * dpitch, d0, count);
}
