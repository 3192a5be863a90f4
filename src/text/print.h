// Printing text into the VM screen with the built-in bitmap fonts and the
// one-byte control codes of the console (colours, cursor moves, tabs,
// wrapping, repeated characters, one-off 8 x 8 glyphs, wide, tall and
// striped characters, frame waits, screen clear). UTF-8 sequences are drawn
// as single characters (GB2312 bitmap font or TrueType).
#pragma once

#include <cstdint>

#include "text/glyph.h"

// Print flags.
enum : uint32_t {
    KAVOZ_PRINT_BOTTOM = 0x01,   // y is the bottom of the text
    KAVOZ_PRINT_CURSOR_X = 0x80, // afterwards update cursor_x instead of cursor_y
    // bits 8-15: extra spacing between characters (signed byte)
};

// Prints `length` bytes of `text` at (x, y) and returns the final x. Stores
// the pen, cursor, print flags, text size and font name (none: empty) in
// the draw state, and selects vm->sysFont and vm->gbFont for `size`. Never
// reads past `length`: a control code whose arguments are missing ends the
// printing there.
int32_t kavoz_disp_print_xyc(kavoz_textvm *vm, const char *text, int32_t length, int32_t x, int32_t y, uint32_t colour,
                             uint32_t flags, int32_t size, const char *fontName);

// `count` hexadecimal characters to count / 2 bytes (two characters a byte;
// characters that are no hexadecimal digit count as 0).
void oneOffCharToBytes(const char *hex, int32_t count, uint8_t *bytes);
// Digit argument: "0"-"9" -> 0-9, bytes from "a" upward -> byte - 87, others 0.
int32_t p0CharToNum(uint8_t c);
// Frame-wait table: 1, 2, 4, ..., 128, 255 for 0 to 8, else 0.
int32_t pow2(int32_t i);
