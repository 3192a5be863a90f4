// The built-in bitmap fonts and their selection by text size.
#pragma once

#include <cstdint>

// A bitmap font. A glyph is `height` rows of ceil(width / 8) bytes, most
// significant bit leftmost; glyph n starts at n * height * ceil(width / 8).
// `glyph_count` bounds the glyph numbers that `data` holds (0 without data).
struct kavoz_font_desc {
    int32_t index;
    const char *name;
    uint32_t width;
    uint32_t height;
    uint32_t line_height;
    const uint8_t *data;
    uint32_t glyph_count;
};

// Code page 437 fonts with 256 glyphs each. The 4 x 6 font keeps every
// 4-pixel row in both nibbles of its byte.
extern const kavoz_font_desc font_vga_8x8;  // 0 "VGA8x8", 8 x 8, line 10
extern const kavoz_font_desc font_vga_8x16; // 1 "VGA8x16", 8 x 16, line 18
extern const kavoz_font_desc font_mini_4x6; // 9 "MINI4x6", 4 x 6, line 6
// GB2312 fonts in GBK glyph order; this build carries no glyph data for them.
extern const kavoz_font_desc autofont_hz_16x16; // 2 "hz16", 16 x 16, line 18
extern const kavoz_font_desc autofont_hz_24x24; // 2 "hz24", 24 x 24, line 28

// The system font for a text size: 8 -> VGA8x8, 16 -> VGA8x16, any other
// size -> MINI4x6. The name is not read.
const kavoz_font_desc *kavoz_font_sel(int32_t size, const char *name);
// The GB2312 font for a text size: for 24 the 24-pixel font when it has
// glyph data, else the 16-pixel one when it has data, else none.
const kavoz_font_desc *kavoz_font_sel_gb2312(int32_t size, const char *name);

// Glyph number of a GB2312 character (row and cell 0x21 to 0x7E) in a
// GB2312 font: (row | 0x80) * 191 + (cell | 0x80) - 24703.
inline uint32_t kavoz_font_gb2312_glyph(uint8_t row, uint8_t cell)
{
    return static_cast<uint32_t>(row | 0x80) * 191u + static_cast<uint32_t>(cell | 0x80) - 24703u;
}
