#pragma once
// Bounded reading of TrueType (sfnt) font files. Font files reach the engine
// from carts, so nothing here trusts an offset or a length: kavoz_sfnt_open
// checks the table directory and the tables the rasteriser reads, and
// kavoz_sfnt_check_glyph walks one glyph outline (with its components) the way
// the rasteriser will, so that only glyphs that stay inside their data are
// ever handed to it. Character lookup and horizontal metrics are read here
// with every access bounded.

#include <stddef.h>
#include <stdint.h>

// Largest font file accepted (the largest embedded font is about 4 MB).
#define KAVOZ_SFNT_MAX_SIZE (128u << 20)
// Deepest nesting of composite glyphs and most components one glyph may pull in.
#define KAVOZ_SFNT_MAX_DEPTH 8
#define KAVOZ_SFNT_MAX_COMPONENTS 256
// Most outline points one glyph may expand to (all its components together).
#define KAVOZ_SFNT_MAX_POINTS (1u << 18)

typedef struct kavoz_sfnt_t {
    const uint8_t *data;
    uint32_t size;      // bytes of the whole file
    uint32_t fontstart; // offset of the font's table directory (0 unless a collection)
    uint32_t head, hhea, hmtx, hmtx_len, loca, loca_len, glyf, glyf_len, os2, os2_len;
    uint32_t cmap_sub;     // the chosen character map subtable
    uint32_t cmap_sub_len; // bytes from it to the end of the cmap table
    uint32_t num_glyphs;   // glyphs that the loca table really describes
    uint16_t units_per_em;
    uint16_t num_long_hmetrics;
    uint16_t loc_format; // 0 short, 1 long offsets
    uint16_t cmap_format;
} kavoz_sfnt_t;

typedef struct kavoz_sfnt_hmetrics_t {
    int16_t ascender, descender, line_gap;           // horizontal header
    int16_t typo_ascender, typo_descender, typo_gap; // OS/2, 0 when absent
} kavoz_sfnt_hmetrics_t;

// Checks the first font of a file (a plain TrueType file or a collection) and
// fills `f`. Result 0, or 9 when the data are no usable TrueType font, 16 for
// null arguments. The data must stay alive while `f` is used.
int kavoz_sfnt_open(kavoz_sfnt_t *f, const uint8_t *data, size_t size);

// Glyph index of a code point, 0 when the font has none.
uint32_t kavoz_sfnt_glyph_index(const kavoz_sfnt_t *f, uint32_t codepoint);

// Advance width in font units (0 when the metrics do not cover the glyph).
uint16_t kavoz_sfnt_advance(const kavoz_sfnt_t *f, uint32_t glyph);

void kavoz_sfnt_hmetrics(const kavoz_sfnt_t *f, kavoz_sfnt_hmetrics_t *out);

// One component of a composite glyph: the glyph it places and the matrix it
// is placed with. The rasteriser maps a point (x, y) of the component to
// (sx (a x + c y + dx), sy (b x + d y + dy)), sx and sy the lengths of
// (a, b) and (c, d).
typedef struct kavoz_sfnt_component_t {
    uint32_t glyph;
    double a, b, c, d, dx, dy;
} kavoz_sfnt_component_t;

// The components of a glyph, at most `max` of them into `out` (null: only
// counted): their number, 0 for a glyph without any (simple, empty or out of
// range), -1 when they cannot be read (data cut short, point matching) or
// there are more than `max`. The components' own glyphs are not read.
int kavoz_sfnt_components(const kavoz_sfnt_t *f, uint32_t glyph, kavoz_sfnt_component_t *out, int max);

// True when the outline of the glyph and of every component it uses lies
// inside the font data, nests at most KAVOZ_SFNT_MAX_DEPTH deep, stays within
// the point and component limits and keeps every transformed coordinate in
// 16 bits. Glyphs without outline pass.
bool kavoz_sfnt_check_glyph(const kavoz_sfnt_t *f, uint32_t glyph);
