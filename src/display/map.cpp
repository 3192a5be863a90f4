// Tile map cells, sprite flags, map drawing and textured lines.
#include "display/map.h"

#include <algorithm>
#include <cstdlib>

#include "display/draw.h"
#include "display/ram.h"
#include "display/sprite.h"

namespace {

// Rounds toward negative infinity for a positive b, where plain division truncates toward zero:
// floor_div(-1, 8) = -((1 + 7) / 8) = -1 and floor_div(-9, 8) = -2, while -1 / 8 would give 0.
inline int64_t floor_div(int64_t a, int64_t b) { return a >= 0 ? a / b : -((-a + b - 1) / b); }
inline int64_t clamp_lo_hi(int64_t v, int64_t lo, int64_t hi) { return std::max(lo, std::min(v, hi)); }

// Map geometry: total is the spec's cell count, W the row length in use and rows how many whole
// rows of W fit in total.
struct MapShape {
    int64_t total, W, rows;
};

MapShape map_shape(const kavoz_ram *ram)
{
    const kavoz_ramdef *d = ram->def;
    MapShape m;
    m.total = static_cast<int64_t>(d->map_width) * d->map_height;
    // Example: a 128 x 64 spec map has 8192 cells; a hardware map_width of 64 gives 128 rows. With
    // W of 0, rows is 0 and cell_index rejects every cell.
    m.W = ram->hwstate->map_width ? ram->hwstate->map_width : d->map_width;
    m.rows = m.W > 0 ? m.total / m.W : 0;
    return m;
}

// Index of a map cell, or -1 outside the map.
int64_t cell_index(const kavoz_ram *ram, int64_t column, int64_t row)
{
    const MapShape m = map_shape(ram);
    if (column < 0 || column >= m.W || row < 0 || row >= m.rows) return -1;
    const int64_t i = row * m.W + column;
    return i < m.total ? i : -1;
}

inline uint16_t load_cell(const kavoz_ram *ram, int64_t i)
{
    // Each cell is two bytes, low byte first.
    const uint8_t *p = ram->map + i * 2;
    return static_cast<uint16_t>(p[0] | (p[1] << 8));
}

// Byte of the flag region for tile n (taken modulo 65536), or null past it.
inline uint8_t *flag_byte(const kavoz_ram *ram, int32_t n)
{
    // The cast wraps n modulo 65536: n = -1 becomes 65535 and n = 65539 becomes 3, so only the
    // wrapped value is checked against the region size.
    const uint16_t i = static_cast<uint16_t>(n);
    return i < KAVOZ_FLAGS_SIZE ? ram->flags + i : nullptr;
}

// ---- textured lines ----

inline uint32_t wrap_mask(uint8_t tiles) { return tiles ? static_cast<uint32_t>(tiles) * 65536u - 1u : 0xFFFFFFu; }
// Only the bits inside mask change, so a coordinate wraps within the masked range. wrap_mask(2) is
// 0x1FFFF, which is two tiles in 16.16. A wrap count of 0 gives 0xFFFFFF, which is 256 tiles.
inline uint32_t advance(uint32_t v, uint32_t step, uint32_t mask) { return (v & ~mask) | ((v + step) & mask); }

// trunc of a single-precision value, saturated to 64 bits.
int64_t trunc_f(float v)
{
    // NaN is the only value not equal to itself and maps to 0; values beyond the int64 range
    // saturate.
    if (!(v == v)) return 0;
    if (v >= 9.2e18f) return INT64_MAX;
    if (v <= -9.2e18f) return INT64_MIN;
    return static_cast<int64_t>(v);
}

// The integer part of each masked coordinate plus the tline offsets picks a map cell. Bits 13 to
// 15 of the fraction pick one of the 8 pixels across the tile, and the tile number picks its place
// on the sheet, tiles_across per row.
struct MapSampler {
    // Colour of map coordinate (u, v), false for an empty cell.
    static bool sample(kavoz_ram *ram, uint32_t u, uint32_t v, uint32_t mu, uint32_t mv, uint32_t *colour)
    {
        const kavoz_drawstate *d = ram->drawstate;
        const int32_t col = static_cast<int32_t>((u & mu) >> 16) + d->tline_off_x;
        const int32_t row = static_cast<int32_t>((v & mv) >> 16) + d->tline_off_y;
        const uint16_t tile = kavoz_disp_mget(ram, col, row);
        if (tile == 0) return false;
        const int32_t across = ram->def->tiles_across;
        // Example: tile 17 with 16 tiles across lies at sheet cell (1, 1), so px = 8 plus the
        // sub-tile pixel.
        const int32_t px = (tile % across) * 8 + static_cast<int32_t>((u >> 13) & 7);
        const int32_t py = (tile / across) * 8 + static_cast<int32_t>((v >> 13) & 7);
        *colour = ram->def->ops.getPixel(ram, px, py, ram->gfx);
        return true;
    }
};

// Cell coordinates index the sheet itself. A cell at or past the sheet's width or height yields no
// colour, so that pixel is skipped.
struct SheetSampler {
    static bool sample(kavoz_ram *ram, uint32_t u, uint32_t v, uint32_t mu, uint32_t mv, uint32_t *colour)
    {
        const uint32_t col = (u & mu) >> 16, row = (v & mv) >> 16;
        if (col >= ram->def->tiles_across || row >= static_cast<uint32_t>(ram->def->sheet_height / 8)) return false;
        const int32_t px = static_cast<int32_t>(col * 8 + ((u >> 13) & 7));
        const int32_t py = static_cast<int32_t>(row * 8 + ((v >> 13) & 7));
        *colour = ram->def->ops.getPixel(ram, px, py, ram->gfx);
        return true;
    }
};

template <class Sampler>
void textured_line(kavoz_ram *ram, int32_t x0, int32_t y0, int32_t x1, int32_t y1, int32_t mx, int32_t my, int32_t mdx,
                   int32_t mdy)
{
    const kavoz_drawstate *d = ram->drawstate;
    // Camera-relative ends are computed in 64 bits so the subtraction cannot overflow int32.
    const int64_t xa = static_cast<int64_t>(x0) - d->camera_x, xb = static_cast<int64_t>(x1) - d->camera_x;
    const int64_t ya = static_cast<int64_t>(y0) - d->camera_y, yb = static_cast<int64_t>(y1) - d->camera_y;
    const kavoz_disp_cliprect c = kavoz_disp_get_clip(ram);
    // Returns when the line's bounding box misses the clip rectangle on x; the next line does the
    // same on y.
    if (std::min<int64_t>(std::max(xa, xb), c.x1) < std::max<int64_t>(std::min(xa, xb), c.x0)) return;
    if (std::min<int64_t>(std::max(ya, yb), c.y1) < std::max<int64_t>(std::min(ya, yb), c.y0)) return;

    const int64_t dx = xb - xa, dy = yb - ya;
    // Equal spans count as x-major.
    const bool ymajor = std::llabs(dx) < std::llabs(dy);
    const int64_t step_x = x1 >= x0 ? 1 : -1, step_y = y1 >= y0 ? 1 : -1;
    // The walk starts at the first end clamped into the clip rectangle and stops at the second end
    // clamped on the major axis only.
    int64_t cx = clamp_lo_hi(xa, c.x0, c.x1 - 1), cy = clamp_lo_hi(ya, c.y0, c.y1 - 1);
    const int64_t end = ymajor ? clamp_lo_hi(yb, c.y0, c.y1 - 1) : clamp_lo_hi(xb, c.x0, c.x1 - 1);

    const uint32_t mu = wrap_mask(d->tline_wrap_w), mv = wrap_mask(d->tline_wrap_h);
    uint32_t u = static_cast<uint32_t>(mx), v = static_cast<uint32_t>(my);
    const uint32_t su = static_cast<uint32_t>(mdx), sv = static_cast<uint32_t>(mdy);

    // Skip the clipped part of the major axis in chunks.
    for (int64_t k = ymajor ? std::llabs(cy - ya) : std::llabs(cx - xa); k > 0;) {
        const uint32_t n = static_cast<uint32_t>(std::min<int64_t>(k, 8192));
        u = advance(u, su * n, mu);
        v = advance(v, sv * n, mv);
        k -= n;
    }

    const uint8_t *pal = d->draw_pal;
    const kavoz_pixel_ops &ops = ram->def->ops;
    for (;;) {
        uint32_t colour;
        // A pixel is drawn only when the sampler gives a colour, the colour is above 15 or its
        // draw palette entry is at most 15, and the current point lies inside the clip rectangle.
        if (Sampler::sample(ram, u, v, mu, mv, &colour) && (colour > 15 || pal[colour] <= 15) && cx >= c.x0 &&
            cx < c.x1 && cy >= c.y0 && cy < c.y1)
            ops.setPixelFromSprite(ram, static_cast<int32_t>(cx), static_cast<int32_t>(cy), colour);
        // The texture advances on every major-axis step, whether or not the pixel was drawn.
        u = advance(u, su, mu);
        v = advance(v, sv, mv);
        if (ymajor) {
            if (cy == end) break;
            cy += step_y;
            // The minor coordinate is interpolated in float and truncated. Example: xa = 0, dx =
            // 5, ya = 0, dy = 10 and cy = 3 give cx = trunc(1.5) = 1.
            if (x0 != x1)
                cx = trunc_f(static_cast<float>(cy - ya) / static_cast<float>(dy) * static_cast<float>(dx) +
                             static_cast<float>(xa));
        } else {
            // When dx is 0 here, dy is 0 too and the start equals end, so the loop leaves before
            // the division below.
            if (cx == end) break;
            cx += step_x;
            cy = trunc_f(static_cast<float>(cx - xa) / static_cast<float>(dx) * static_cast<float>(dy) +
                         static_cast<float>(ya));
        }
    }
}

} // namespace

// Gives 0 both outside the map and for a stored number at or above tile_count, so such cells read
// as empty.
uint16_t kavoz_disp_mget(kavoz_ram *ram, int32_t column, int32_t row)
{
    const int64_t i = cell_index(ram, column, row);
    if (i < 0) return 0;
    const uint16_t tile = load_cell(ram, i);
    return tile < ram->def->tile_count ? tile : 0;
}

void kavoz_disp_mset(kavoz_ram *ram, int32_t column, int32_t row, int32_t value)
{
    const int64_t i = cell_index(ram, column, row);
    if (i < 0) return;
    // Stored without a tile_count check, so a value that mset writes can read back from mget as 0.
    uint8_t *p = ram->map + i * 2;
    p[0] = static_cast<uint8_t>(value);
    p[1] = static_cast<uint8_t>(value >> 8);
}

void kavoz_disp_map(kavoz_ram *ram, int32_t cell_x, int32_t cell_y, int32_t x, int32_t y, int32_t cells_across,
                    int32_t cells_down, int32_t layers)
{
    if (cells_across <= 0 || cells_down <= 0) return;
    const MapShape m = map_shape(ram);
    const kavoz_drawstate *d = ram->drawstate;
    const kavoz_disp_cliprect c = kavoz_disp_get_clip(ram);
    const int64_t X = static_cast<int64_t>(x) - d->camera_x, Y = static_cast<int64_t>(y) - d->camera_y;
    // Cells outside the map read 0 and cells that cannot reach the clip
    // rectangle draw nothing: both are left out of the walk.
    const int64_t j0 = std::max<int64_t>({0, -static_cast<int64_t>(cell_x), floor_div(c.x0 - X - 8, 8)});
    // Stops at the map's right edge or at the first column starting past c.x1.
    const int64_t j1 = std::min<int64_t>({cells_across, m.W - cell_x, floor_div(c.x1 - X, 8) + 1});
    const int64_t i0 = std::max<int64_t>({0, -static_cast<int64_t>(cell_y), floor_div(c.y0 - Y - 8, 8)});
    const int64_t i1 = std::min<int64_t>({cells_down, m.rows - cell_y, floor_div(c.y1 - Y, 8) + 1});
    for (int64_t i = i0; i < i1; ++i) {
        for (int64_t j = j0; j < j1; ++j) {
            const uint16_t tile =
                kavoz_disp_mget(ram, static_cast<int32_t>(cell_x + j), static_cast<int32_t>(cell_y + i));
            if (tile == 0) continue;
            if (layers != 0) {
                const uint8_t *f = flag_byte(ram, tile);
                // With a layer mask, a tile whose number lies past the flag region is skipped, as
                // is a tile whose flag byte shares no bit with the mask.
                if (f == nullptr || (*f & layers) == 0) continue;
            }
            // Each cell is drawn as an 8x8 sprite at its unshifted screen position, unflipped and
            // at scale 1.
            kavoz_disp_spr(ram, tile, static_cast<int32_t>(x + 8 * j), static_cast<int32_t>(y + 8 * i), false, false,
                           1.0f, 1.0f);
        }
    }
}

void kavoz_disp_map_default_size(const kavoz_ram *ram, bool have_cw, int32_t *cw, int32_t *ch)
{
    const kavoz_ramdef *d = ram->def;
    // A cw the caller supplied is kept. Example: 8192 cells and cw = 100 give ch = 81.
    if (!have_cw) *cw = ram->hwstate->map_width ? ram->hwstate->map_width : d->map_width;
    const int64_t total = static_cast<int64_t>(d->map_width) * d->map_height;
    *ch = *cw > 0 ? static_cast<int32_t>(total / *cw) : 0;
}

uint8_t kavoz_disp_fget(const kavoz_ram *ram, int32_t n)
{
    const uint8_t *f = flag_byte(ram, n);
    return f ? *f : 0;
}

bool kavoz_disp_fget_bit(const kavoz_ram *ram, int32_t n, int32_t bit)
{
    // bit is taken modulo 32, and 8 to 31 read false: bit 33 tests bit 1.
    const uint32_t b = static_cast<uint32_t>(bit) & 31;
    return b < 8 && ((kavoz_disp_fget(ram, n) >> b) & 1) != 0;
}

void kavoz_disp_fset(kavoz_ram *ram, int32_t n, int32_t value)
{
    if (uint8_t *f = flag_byte(ram, n)) *f = static_cast<uint8_t>(value);
}

void kavoz_disp_fset_bit(kavoz_ram *ram, int32_t n, int32_t bit, bool on)
{
    const uint32_t b = static_cast<uint32_t>(bit) & 31;
    uint8_t *f = flag_byte(ram, n);
    // Bits 8 to 31 after the modulo leave the byte unchanged.
    if (f == nullptr || b >= 8) return;
    *f = on ? static_cast<uint8_t>(*f | (1u << b)) : static_cast<uint8_t>(*f & ~(1u << b));
}

void kavoz_disp_tline_2(kavoz_ram *ram, int32_t x0, int32_t y0, int32_t x1, int32_t y1, int32_t mx, int32_t my,
                        int32_t mdx, int32_t mdy)
{
    textured_line<MapSampler>(ram, x0, y0, x1, y1, mx, my, mdx, mdy);
}

void kavoz_disp_tspr(kavoz_ram *ram, int32_t x0, int32_t y0, int32_t x1, int32_t y1, int32_t sx, int32_t sy, int32_t dx,
                     int32_t dy)
{
    // The sheet coordinates and steps are 16.16 in 8-pixel cells, as in the map walk.
    textured_line<SheetSampler>(ram, x0, y0, x1, y1, sx, sy, dx, dy);
}
