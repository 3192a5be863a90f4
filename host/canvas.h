#pragma once
// Placing a VM frame in the host's 480x480 RGB565 canvas: where it goes, which
// part of it is visible, and the conversion of each pixel format into RGB565.
// Also the widening of RGB565 to 8-bit channels for the window.

#include <cstdint>

struct kavoz_ram;

constexpr int KAVOZ_CANVAS_W = 480;
constexpr int KAVOZ_CANVAS_H = 480;

// The visible part of a frame: `w` x `h` source pixels from (srcX, srcY) land
// at (dstX, dstY) in the canvas. Empty when w or h is 0.
struct kavoz_frame_rect {
    int dstX, dstY;
    int srcX, srcY;
    int w, h;
};

// Centres a `width` x `height` frame in the canvas, moved by (dx, dy), with
// source origin (sx, sy); columns and rows outside the canvas are cut.
kavoz_frame_rect kavoz_frame_place(int dx, int dy, int sx, int sy, int width, int height);

// Draws a frame of the RAM block's layout into `canvas` (480 x 480 RGB565).
// At 1, 4 and 8 bpp a pixel is mapped through `remap` (256 bytes; none is the
// identity) and then through `pal` (256 RGB565 entries). 16-bpp pixels are
// copied, 32-bpp ARGB pixels keep the top bits of each channel. A frame
// exactly 128 pixels wide at 4 bpp is drawn at twice its size in the top-left
// 256 x 240 of the canvas (its first 8 rows are not shown). Source pixels
// outside the layout's own width and height are never read.
void kavoz_frame_draw(uint16_t *canvas, kavoz_ram *ram, const uint8_t *pixels, const uint8_t *remap,
                      const uint16_t *pal, int dx, int dy, int sx, int sy, int width, int height);

// ARGB8888 (opaque) from RGB565, each channel rounded to 8 bits.
inline uint32_t kavoz_frame_widen565(uint16_t c)
{
    uint32_t r = (c >> 11) & 0x1F, g = (c >> 5) & 0x3F, b = c & 0x1F;
    r = (r * 263 + 7) >> 5;
    g = (g * 259 + 3) >> 6;
    b = (b * 263 + 7) >> 5;
    return 0xFF000000u | (r << 16) | (g << 8) | b;
}

// Widens `count` RGB565 pixels to ARGB8888.
void kavoz_frame_widen(const uint16_t *src, uint32_t *dst, int count);

// RGB565 from ARGB8888 by the top bits of each channel; alpha is ignored.
inline uint16_t kavoz_frame_argb_top565(uint32_t c)
{
    return (uint16_t)(((c >> 8) & 0xF800) | ((c >> 5) & 0x07E0) | ((c >> 3) & 0x001F));
}
