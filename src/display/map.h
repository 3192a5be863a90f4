// The tile map, sprite flags and textured lines. Map cells are u16 tile
// numbers; the map's row length is the hardware block's `map_width`, or the
// spec's map width when that byte is 0.
#pragma once

#include <cstdint>

struct kavoz_ram;

// Cell (column, row); 0 outside the map or for a tile not below the tile count.
uint16_t kavoz_disp_mget(kavoz_ram *ram, int32_t column, int32_t row);
// Stores the low 16 bits of value; outside the map nothing happens.
void kavoz_disp_mset(kavoz_ram *ram, int32_t column, int32_t row, int32_t value);
// Draws cells_across x cells_down cells from (cell_x, cell_y) at screen
// (x, y); with a non-zero layer mask only tiles whose flag byte shares a bit
// with it. Only the cells that can reach the clip rectangle are visited.
void kavoz_disp_map(kavoz_ram *ram, int32_t cell_x, int32_t cell_y, int32_t x, int32_t y, int32_t cells_across,
                    int32_t cells_down, int32_t layers);
// Default block size of `map` without cw/ch: cw = map_width or the display spec's
// map width; ch = map cells / cw (0 when cw is not positive).
void kavoz_disp_map_default_size(const kavoz_ram *ram, bool have_cw, int32_t *cw, int32_t *ch);

// Sprite flags: one byte per tile in a region of 1024 bytes. n is taken
// modulo 65536; tiles at or above the region's end read 0 and are not
// written.
uint8_t kavoz_disp_fget(const kavoz_ram *ram, int32_t n);
bool kavoz_disp_fget_bit(const kavoz_ram *ram, int32_t n, int32_t bit);
void kavoz_disp_fset(kavoz_ram *ram, int32_t n, int32_t value);
void kavoz_disp_fset_bit(kavoz_ram *ram, int32_t n, int32_t bit, bool on);

// Textured line over the map; map coordinates and steps are 16.16 fixed
// point in tiles.
void kavoz_disp_tline_2(kavoz_ram *ram, int32_t x0, int32_t y0, int32_t x1, int32_t y1, int32_t mx, int32_t my,
                        int32_t mdx, int32_t mdy);
// The same walk sampling the sprite sheet directly (units of 8-pixel cells).
void kavoz_disp_tspr(kavoz_ram *ram, int32_t x0, int32_t y0, int32_t x1, int32_t y1, int32_t sx, int32_t sy, int32_t dx,
                     int32_t dy);
