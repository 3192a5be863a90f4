// TrueType glyphs drawn into VM RAM for the host's text, and the glyph lookup
// that character drawing uses to reach the font managers.
#pragma once

#include <stdint.h>

#include "text/glyph.h"
#include "text/truetype.h"

struct kavoz_ram;

// Draws a rendered glyph with its top-left corner at (x, y) (camera-relative)
// into the draw target, clipped to the clip rectangle. 1-bit glyphs set
// their set bits at any depth; coverage glyphs set the pixels whose coverage
// is at least `threshold` at 1, 4 and 8 bpp, and blend by coverage at 16
// (_16) and 32 bpp (_32). Returns 0; 2 for a coverage glyph on another depth
// above 8 bpp, 16 for a missing RAM block or glyph record.
int kavoz_font_draw_glyph(kavoz_ram *ram, const kavoz_glyph_t *glyph, int32_t x, int32_t y, uint32_t colour,
                          int threshold);
int kavoz_font_draw_glyph_16(kavoz_ram *ram, const kavoz_glyph_t *glyph, int32_t x, int32_t y, uint32_t colour,
                             int threshold);
int kavoz_font_draw_glyph_32(kavoz_ram *ram, const kavoz_glyph_t *glyph, int32_t x, int32_t y, uint32_t colour,
                             int threshold);

// The font of (name, size): a font already loaded in `manager` (a VM's own
// fonts; may be null), else the global manager's font of that name, loaded on
// demand (an unknown name gives "default"). `*owner` (when given) receives the
// manager the font was found in. Null when there is none.
kavoz_font_t *kavoz_font_find(kavoz_font_manager_t *manager, const char *name, int size, kavoz_font_manager_t **owner);

// Ascent in pixels of a font at a size.
int32_t kavoz_font_ascent(kavoz_font_t *font, int size);

// Character drawing's TrueType lookup (kavoz_disp_set_ttf_lookup): the glyph
// of `code` at `size` through kavoz_font_find and the fonts' fallbacks.
bool kavoz_font_ttf_lookup(kavoz_font_manager_t *manager, const char *name, int32_t size, uint32_t code,
                           kavoz_disp_ttf_glyph *out);
