// Bitmaps drawn scaled (with mirroring) or rotated and zoomed, nearest
// neighbour, into the draw target through the display spec's pixel operations.
#pragma once

#include <cstdint>

struct kavoz_ram;
struct kavoz_bitmap;

enum {
    KAVOZ_ZOOM_MIRROR_X = 0x100,
    KAVOZ_ZOOM_MIRROR_Y = 0x200,
};

// `bm` scaled to w x h pixels at camera-relative (x, y).
void kavoz_disp_zoomspr(kavoz_ram *ram, const kavoz_bitmap *bm, int32_t x, int32_t y, int32_t w, int32_t h,
                        int32_t flags);
// `bm` rotated by `angle` degrees and zoomed by |zoom| (at least 0.001)
// about the centre (cx, cy).
void kavoz_disp_rotspr(kavoz_ram *ram, const kavoz_bitmap *bm, int32_t cx, int32_t cy, float angle, float zoom);
// The inverse-mapping loop: box (left, top, box_w, box_h), pivot inside the
// box, 16.16 steps of sin/zoom and cos/zoom.
void _kavoz_disp_rotspr(kavoz_ram *ram, const kavoz_bitmap *bm, int32_t left, int32_t top, int32_t box_w, int32_t box_h,
                        int32_t pivot_x, int32_t pivot_y, int32_t sin_step, int32_t cos_step);
// Box that holds a w x h image rotated by `angle` degrees and zoomed; also
// gives sin and cos times zoom. Each half of the box is capped at 2^24.
void rotozoomSurfaceSizeTrig(int32_t width, int32_t height, int32_t *box_w, int32_t *box_h, float *sin_zoom,
                             float *cos_zoom, float angle, float zoom);
// The sheet rectangle (sx, sy, sw, sh) rotated about (x, y): the view is
// bounded by the sheet.
void kavoz_disp_rotspr_sheet(kavoz_ram *ram, int32_t sx, int32_t sy, int32_t sw, int32_t sh, int32_t x, int32_t y,
                             float angle, float zoom);
