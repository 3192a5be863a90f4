// Drawing one character into VM RAM: from a built-in bitmap font, a GB2312
// bitmap font, caller-supplied glyph bits or a TrueType font. Pixels go
// through the display spec's setPixel/getPixel into the draw target, clipped to the
// clip rectangle, after the camera.
#pragma once

#include <cstdint>

#include "text/bitfont.h"

struct kavoz_ram;
struct kavoz_font_manager_t;

// What character drawing and printing need from their VM: the RAM block,
// the VM's system and GB2312 bitmap fonts, its own TrueType font manager
// (none: the global one) and its frame presenter for print's frame waits.
// The VM fills one from its record for each call and takes the fonts back
// after printing, which selects them.
struct kavoz_textvm {
    kavoz_ram *ram;
    const kavoz_font_desc *sysFont;
    const kavoz_font_desc *gbFont;
    kavoz_font_manager_t *fontManager;
    void (*flip)(void *vm); // presents one frame (kavoz_vm_flip); none: waits are skipped
    void *vm;
};

// Glyph flags (bits apply only with bit 0 set).
enum : uint32_t {
    KAVOZ_GLYPH_ATTR = 0x01,
    KAVOZ_GLYPH_WIDE = 0x04,
    KAVOZ_GLYPH_TALL = 0x08,
    KAVOZ_GLYPH_SOLID = 0x10,
    KAVOZ_GLYPH_STRIPES = 0x40,
};

// Draws one character: code points below 256 from the system font, others
// from the GB2312 font when it has the character, else from TrueType.
// Returns the extra advance (0 for bitmap glyphs).
int32_t kavoz_disp_drawCharacter(kavoz_textvm *vm, uint32_t code, int32_t x, int32_t y, uint32_t colour, uint32_t bg,
                                 uint32_t flags);
// Glyph `glyph` of a bitmap font (none: the system font below 256, else
// the GB2312 font, else the system font's glyph glyph & 0xFF). A glyph the
// font does not hold draws nothing. Returns 0.
int32_t kavoz_disp_drawCharacterFromFont(kavoz_textvm *vm, const kavoz_font_desc *font, uint32_t glyph, int32_t x,
                                         int32_t y, uint32_t colour, uint32_t bg, uint32_t flags);
// A glyph from the TrueType font named in the draw state (text_size, 0 =
// 16; font_name, empty = "default"). Returns the part of the glyph that
// sticks out of its cell on the right, or 0 when nothing is drawn.
int32_t kavoz_disp_drawCharacterFromTTF(kavoz_textvm *vm, uint32_t code, int32_t x, int32_t y, uint32_t colour,
                                        uint32_t bg, uint32_t flags);
// Glyph bits in the bitmap-font row format, width x height. Returns 0.
int32_t kavoz_disp_drawCharacterFromBytes(kavoz_textvm *vm, const uint8_t *bits, int32_t width, int32_t height,
                                          int32_t x, int32_t y, uint32_t colour, uint32_t bg, uint32_t flags);

// ---- TrueType seam ----
// A rendered glyph as character drawing reads it (the fields of the font
// manager's glyph record) and the font's ascent in pixels at that size.
// info: bits 0-15 advance, 16-23 format (0 8-bit coverage, rows `width`
// bytes apart; 1 one bit per pixel, MSB leftmost), 24-31 bytes per row of
// a 1-bit glyph. The bitmap stays owned by the font's glyph cache.
struct kavoz_disp_ttf_glyph {
    int16_t x_off;
    int16_t y_off;
    uint16_t width;
    uint16_t height;
    uint32_t info;
    const uint8_t *bitmap;
    int32_t ascent;
};
// Finds the glyph of `code` at `size` in the font `name` of `manager` (none:
// the global manager), following the fonts' fallbacks; false when there is
// none. The TrueType font manager installs it at start-up.
typedef bool (*kavoz_disp_ttf_lookup_fn)(kavoz_font_manager_t *manager, const char *name, int32_t size, uint32_t code,
                                         kavoz_disp_ttf_glyph *out);
void kavoz_disp_set_ttf_lookup(kavoz_disp_ttf_lookup_fn lookup);
kavoz_disp_ttf_lookup_fn kavoz_disp_get_ttf_lookup();

// On/off coverage threshold of TrueType glyphs at a pixel size.
int32_t kavoz_disp_ttf_threshold(int32_t size);
