// Sprites from the sprite source, sprite pixels, and bitmaps drawn through
// the display spec's blit operation. Every function takes the VM's RAM block and
// camera-relative coordinates; clipping is the pixel operations'.
#pragma once

#include <cstddef>
#include <cstdint>

struct kavoz_ram;
struct kavoz_bitmap;

// Sheet cell n scaled to w x h tiles (w, h may be fractions of a tile).
void kavoz_disp_spr(kavoz_ram *ram, int32_t n, int32_t x, int32_t y, bool flip_x, bool flip_y, float w, float h);
// Source rectangle (sx, sy, sw, sh) stretched onto (dx, dy, dw, dh).
void kavoz_disp_sspr(kavoz_ram *ram, int32_t sx, int32_t sy, int32_t sw, int32_t sh, int32_t dx, int32_t dy, int32_t dw,
                     int32_t dh, bool flip_x, bool flip_y);
// Raw pixel of the sprite source (x and y as unsigned 16-bit values); 0 outside.
uint32_t kavoz_disp_sget(kavoz_ram *ram, int32_t x, int32_t y);
void kavoz_disp_sset(kavoz_ram *ram, int32_t x, int32_t y, uint32_t colour);

// The spec's blit with flags bit 0 toggled for an opaque bitmap.
void kavoz_disp_blit(kavoz_ram *ram, int32_t x, int32_t y, int32_t flags, const kavoz_bitmap *bm);

// Anchor bits of drawing flags: bits 1-2 horizontal (1 right edge, 2 centre),
// bits 3-4 vertical (1 bottom, 2 middle); halves truncated toward zero.
void kavoz_disp_anchor(int32_t flags, int32_t w, int32_t h, int32_t *x, int32_t *y);

// ---- the pixel-block draw behind the script function `blit` ----
// Where the pixels come from: a byte string, or the sheet or screen of VM RAM.
struct kavoz_blit_source {
    const uint8_t *bytes; // first byte of the source
    size_t length;        // bytes readable from `bytes`
    int64_t w, h, bpp, stride;
};
// The sheet (screen false) or the screen as a source, spec geometry.
kavoz_blit_source kavoz_disp_blit_ram_source(kavoz_ram *ram, bool screen);

enum kavoz_blit_result {
    KAVOZ_BLIT_DRAWN = 0,  // the script returns true
    KAVOZ_BLIT_SILENT = 1, // refused, nothing returned
    KAVOZ_BLIT_LOGGED = 2, // refused with the "blit:EBA ..." debug line
};
// Builds the view of region (sx, sy, dw, dh) of `src` into `view`.
// `check_length` is set for string sources (their length must cover the rows).
kavoz_blit_result kavoz_disp_blit_view(const kavoz_blit_source *src, bool check_length, int32_t bmflags, int64_t sx,
                                       int64_t sy, int64_t dw, int64_t dh, kavoz_bitmap *view);
// The whole draw: view, anchor of x and y by dw and dh, kavoz_disp_blit.
kavoz_blit_result kavoz_disp_blit_region(kavoz_ram *ram, int32_t x, int32_t y, int32_t flags,
                                         const kavoz_blit_source *src, bool check_length, int32_t bmflags, int64_t sx,
                                         int64_t sy, int64_t dw, int64_t dh);
