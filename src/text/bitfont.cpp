/*
 * Defines the built-in bitmap font records over the glyph tables and picks one by text size or for
 * GB2312 text. The two GB2312 records carry null data and no glyphs, so the GB2312 selector
 * returns null in this build.
 */
#include "text/bitfont.h"

// Glyph tables generated at build time from the installed console fonts.
extern const uint8_t kavoz_bitfont_vga8x8[2048];
extern const uint8_t kavoz_bitfont_vga8x16[4096];
// Each table holds glyph_count * height * ceil(width / 8) bytes: for the 4 x 6 font, 256 * 6 * 1 =
// 1536.
extern const uint8_t kavoz_bitfont_mini4x6[1536];

const kavoz_font_desc font_vga_8x8 = {0, "VGA8x8", 8, 8, 10, kavoz_bitfont_vga8x8, 256};
const kavoz_font_desc font_vga_8x16 = {1, "VGA8x16", 8, 16, 18, kavoz_bitfont_vga8x16, 256};
const kavoz_font_desc font_mini_4x6 = {9, "MINI4x6", 4, 6, 6, kavoz_bitfont_mini4x6, 256};
const kavoz_font_desc autofont_hz_16x16 = {2, "hz16", 16, 16, 18, nullptr, 0};
const kavoz_font_desc autofont_hz_24x24 = {2, "hz24", 24, 24, 28, nullptr, 0};

const kavoz_font_desc *kavoz_font_sel(int32_t size, const char *name)
{
    (void)name;
    if (size == 8) return &font_vga_8x8;
    if (size == 16) return &font_vga_8x16;
    return &font_mini_4x6;
}

const kavoz_font_desc *kavoz_font_sel_gb2312(int32_t size, const char *name)
{
    (void)name;
    // The data checks are what send the selection to the next choice.
    if (size == 24 && autofont_hz_24x24.data != nullptr) return &autofont_hz_24x24;
    if (autofont_hz_16x16.data != nullptr) return &autofont_hz_16x16;
    return nullptr;
}
