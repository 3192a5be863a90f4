// Host text: UTF-8 text drawn into a VM's screen with the TrueType fonts, as
// the desktop host's drawTxt operation does it.
#pragma once

#include <stdint.h>

struct kavoz_vm;

// Text flags.
enum : int {
    KAVOZ_HOST_TEXT_UP = 0x01,      // y is the bottom of the first line
    KAVOZ_HOST_TEXT_RIGHT = 0x02,   // x is the right edge
    KAVOZ_HOST_TEXT_CENTRE = 0x04,  // x is the centre
    KAVOZ_HOST_TEXT_MEASURE = 0x06, // nothing drawn: the width is returned
    KAVOZ_HOST_TEXT_INLINE = 0x80,  // the cursor x follows the text, else the cursor y moves a line down
};

// Draws `len` bytes of `text` at (x, y) in `colour` with the font `font` (a
// leading '_' skipped; none or empty: a built-in face chosen by size) at
// pixel height `size`. Bits 8-15 of `flags` are extra spacing (a signed
// byte). Sets the draw state's cursor, print flags and text size and stores
// the font name. Returns the x after the text, or the width with
// KAVOZ_HOST_TEXT_MEASURE; `x` when nothing can be drawn.
int kavoz_host_draw_text(kavoz_vm *vm, const char *text, int len, int x, int y, uint32_t colour, int flags, int size,
                         const char *font);

// The built-in face of a size when no font is named: "ascii" for 8,
// "wascii" for 20 and 32, "mascii" otherwise.
const char *kavoz_host_text_face(int size);
