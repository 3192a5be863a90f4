// Rectangle copies between plain pixel buffers (no palette, no transparency).
#pragma once

#include <cstdint>

// Clipped copy of a w x h rectangle of a 4-bpp buffer (rows src_w / 2 bytes
// apart) at (sx, sy) into a 4-bpp buffer (rows dst_w / 2 bytes apart) at
// (x, y). Only pixels inside each buffer's whole row bytes are touched.
void kavoz_blitutil_copyToScreen_b4(uint8_t *dst, int32_t dst_w, int32_t dst_h, int32_t x, int32_t y,
                                    const uint8_t *src, int32_t src_w, int32_t src_h, int32_t sx, int32_t sy, int32_t w,
                                    int32_t h);
// Nearest-neighbour stretch of source rectangle [sx0, sx1) x [sy0, sy1) onto
// destination rectangle [dx0, dx1) x [dy0, dy1) at 4, 8, 16 or 32 bpp; both
// must lie inside their buffers (rows width * bpp / 8 bytes apart).
void kavoz_blitutil_stretchCopy(int32_t bpp, uint8_t *dst, int32_t dst_w, int32_t dst_h, int32_t dx0, int32_t dy0,
                                int32_t dx1, int32_t dy1, const uint8_t *src, int32_t src_w, int32_t src_h, int32_t sx0,
                                int32_t sy0, int32_t sx1, int32_t sy1);
