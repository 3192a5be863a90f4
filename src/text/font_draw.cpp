/*
 * Renders font-manager glyphs into VM RAM pixel by pixel and resolves fonts and glyphs for
 * character drawing's TrueType lookup. draw subtracts the camera, clips the glyph box to the clip
 * rectangle, turns each bit or coverage byte into a 0-255 coverage and passes non-zero coverage to
 * a plot function. 1-bit glyphs always use plot_solid; coverage glyphs use the function picked for
 * the depth. kavoz_font_ttf_lookup goes through kavoz_font_find, which tries the VM's manager
 * first and then the global one, and copies the glyph record's fields out.
 */
#include "text/font_draw.h"

#include <algorithm>

#include "display/draw.h"
#include "display/ram.h"

namespace {

// 5/6-bit channels to 8 bits and back.
inline uint32_t up5(uint32_t v) { return (v * 263 + 7) >> 5; }
inline uint32_t up6(uint32_t v) { return (v * 1036 + 12) >> 8; }

// Mixes the old and new RGB565 colours per channel at 8 bits, with the new one weighted k/256,
// then truncates back to 5/6/5 bits.
inline uint32_t blend565(uint32_t old, uint32_t colour, uint32_t k)
{
    const uint32_t o[3] = {up5((old >> 11) & 0x1F), up6((old >> 5) & 0x3F), up5(old & 0x1F)};
    const uint32_t n[3] = {up5((colour >> 11) & 0x1F), up6((colour >> 5) & 0x3F), up5(colour & 0x1F)};
    uint32_t c[3];
    for (int i = 0; i < 3; ++i) c[i] = (o[i] * (255 - k) + n[i] * k) >> 8;
    return ((c[0] >> 3) << 11) | ((c[1] >> 2) << 5) | (c[2] >> 3);
}

// How one visible pixel of a glyph is written: `k` is the coverage (255 for a
// set bit of a 1-bit glyph).
struct PlotCtx {
    kavoz_ram *ram;
    uint8_t *target;
    uint32_t colour;
    int threshold;
};
typedef void (*plot_fn)(const PlotCtx &c, int32_t x, int32_t y, uint32_t k);

void plot_solid(const PlotCtx &c, int32_t x, int32_t y, uint32_t)
{
    c.ram->def->ops.setPixel(c.ram, x, y, c.colour, c.target);
}

void plot_threshold(const PlotCtx &c, int32_t x, int32_t y, uint32_t k)
{
    if (static_cast<int>(k) >= c.threshold) c.ram->def->ops.setPixel(c.ram, x, y, c.colour, c.target);
}

void plot_blend16(const PlotCtx &c, int32_t x, int32_t y, uint32_t k)
{
    if (k <= 2) return; // 0 and 1 draw nothing, 2 keeps the pixel underneath
    const auto &ops = c.ram->def->ops;
    // Coverage of 250 or more counts as full and needs no read-back of the old pixel.
    if (k >= 250) {
        ops.setPixel(c.ram, x, y, c.colour, c.target);
        return;
    }
    const uint32_t old = ops.getPixel(c.ram, x, y, c.target) & 0xFFFF;
    ops.setPixel(c.ram, x, y, blend565(old, c.colour & 0xFFFF, k), c.target);
}

void plot_alpha32(const PlotCtx &c, int32_t x, int32_t y, uint32_t k)
{
    if (k <= 1) return;
    // Coverage scales only the alpha byte, so alpha 255 at k 128 gives (255 * 128) >> 8 = 127; the
    // RGB bits are written unchanged.
    const uint32_t a = (((c.colour >> 24) & 0xFF) * k) >> 8;
    c.ram->def->ops.setPixel(c.ram, x, y, (c.colour & 0x00FFFFFFu) | (a << 24), c.target);
}

// Walks the visible part of the glyph box at (x, y) and plots every pixel
// with non-zero coverage.
int draw(kavoz_ram *ram, const kavoz_glyph_t *g, int32_t x, int32_t y, uint32_t colour, int threshold,
         plot_fn coverage_plot)
{
    // Returns 16 for a missing RAM block, spec, draw state or glyph, and 0 for an empty glyph.
    if (!ram || !ram->def || !ram->drawstate || !g) return 16;
    if (!g->bitmap || g->width == 0 || g->height == 0) return 0;
    const uint32_t format = KAVOZ_GLYPH_FORMAT(g->info);
    int64_t pitch = g->width;
    plot_fn plot = coverage_plot;
    if (format == KAVOZ_GLYPH_FMT_MONO) {
        // A 1-bit glyph's row stride comes from its info word; a glyph 12 pixels wide needs at
        // least 2 bytes per row.
        pitch = KAVOZ_GLYPH_PITCH(g->info);
        if (pitch * 8 < g->width) return 16; // rows too short for the width
        plot = plot_solid;
    } else if (format != KAVOZ_GLYPH_FMT_COVERAGE) {
        return 16;
    }
    // The plot function is null only for a coverage glyph at a depth above 8 bpp that is neither
    // 16 nor 32.
    if (!plot) return 2;
    const kavoz_drawstate *d = ram->drawstate;
    const int64_t bx = static_cast<int64_t>(x) - d->camera_x, by = static_cast<int64_t>(y) - d->camera_y;
    const kavoz_disp_cliprect c = kavoz_disp_get_clip(ram);
    // Rows and columns are clipped in glyph space with 64-bit arithmetic; a clip y0 of 10 with by
    // = 4 skips the first 6 rows.
    const int64_t r0 = std::max<int64_t>(0, c.y0 - by), r1 = std::min<int64_t>(g->height, c.y1 - by);
    const int64_t q0 = std::max<int64_t>(0, c.x0 - bx), q1 = std::min<int64_t>(g->width, c.x1 - bx);
    if (r0 >= r1 || q0 >= q1) return 0;
    const PlotCtx ctx{ram, kavoz_disp_target(ram), colour, threshold};
    for (int64_t r = r0; r < r1; ++r) {
        const uint8_t *row = g->bitmap + r * pitch;
        const int32_t py = static_cast<int32_t>(by + r);
        for (int64_t q = q0; q < q1; ++q) {
            uint32_t k;
            if (format == KAVOZ_GLYPH_FMT_MONO)
                k = (row[q >> 3] >> (7 - (q & 7))) & 1 ? 255 : 0;
            else
                k = row[q];
            if (k) plot(ctx, static_cast<int32_t>(bx + q), py, k);
        }
    }
    return 0;
}

} // namespace

int kavoz_font_draw_glyph_16(kavoz_ram *ram, const kavoz_glyph_t *glyph, int32_t x, int32_t y, uint32_t colour,
                             int threshold)
{
    return draw(ram, glyph, x, y, colour, threshold, plot_blend16);
}

int kavoz_font_draw_glyph_32(kavoz_ram *ram, const kavoz_glyph_t *glyph, int32_t x, int32_t y, uint32_t colour,
                             int threshold)
{
    return draw(ram, glyph, x, y, colour, threshold, plot_alpha32);
}

int kavoz_font_draw_glyph(kavoz_ram *ram, const kavoz_glyph_t *glyph, int32_t x, int32_t y, uint32_t colour,
                          int threshold)
{
    if (!ram || !ram->def) return 16;
    // At depths above 8 bpp other than 16 and 32 the plot function is null, so there only 1-bit
    // glyphs draw.
    switch (ram->def->bpp) {
    case 16: return kavoz_font_draw_glyph_16(ram, glyph, x, y, colour, threshold);
    case 32: return kavoz_font_draw_glyph_32(ram, glyph, x, y, colour, threshold);
    default: return draw(ram, glyph, x, y, colour, threshold, ram->def->bpp <= 8 ? plot_threshold : nullptr);
    }
}

kavoz_font_t *kavoz_font_find(kavoz_font_manager_t *manager, const char *name, int size, kavoz_font_manager_t **owner)
{
    kavoz_font_t *font = manager ? kavoz_font_manager_lookup(manager, name, size) : nullptr;
    kavoz_font_manager_t *from = manager;
    if (!font) {
        from = kavoz_font_manager();
        font = kavoz_font_manager_get_font(from, name, size);
    }
    // owner is cleared when no font is found, so the caller is not left with a manager that holds
    // nothing.
    if (owner) *owner = font ? from : nullptr;
    return font;
}

int32_t kavoz_font_ascent(kavoz_font_t *font, int size)
{
    // The ascent is the low 16 bits of the vertical metrics word, read as signed.
    return static_cast<int16_t>(kavoz_font_get_vmetrics(font, size) & 0xFFFF);
}

bool kavoz_font_ttf_lookup(kavoz_font_manager_t *manager, const char *name, int32_t size, uint32_t code,
                           kavoz_disp_ttf_glyph *out)
{
    if (!out || size <= 0) return false;
    kavoz_font_manager_t *owner = nullptr;
    kavoz_font_t *font = kavoz_font_find(manager, name, size, &owner);
    if (!font) return false;
    kavoz_glyph_t g{};
    // Any result other than KAVOZ_FONT_OK, including a glyph that no fallback has, gives false and
    // leaves out unwritten.
    if (kavoz_font_get_glyph_rb(font, code, size, &g, owner, KAVOZ_FONT_FALLBACK_DEPTH) != KAVOZ_FONT_OK) return false;
    out->x_off = g.x;
    out->y_off = g.y;
    out->width = g.width;
    out->height = g.height;
    out->info = g.info;
    // Only the pointer is copied; the pixels stay in the font's glyph cache.
    out->bitmap = g.bitmap;
    out->ascent = kavoz_font_ascent(font, size);
    return true;
}
