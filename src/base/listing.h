// Listings of source text on standard output, as the program prints a chunk
// that does not load or compile.
#pragma once

#include <stddef.h>

// Where the line that starts at `pos` ends, its end included: at an LF or a
// CR, or a pair of them (CR LF or LF CR), as Lua counts lines.
size_t kavoz_line_end(const char *text, size_t length, size_t pos);

// Prints a chunk line by line, its lines ending as kavoz_line_end says, so
// that the numbers are those of Lua's messages. With `numbered`
// each line is preceded by "%04d: " and its 1-based number. Each line (with
// its end character) is cut to `width` characters (below 1: no cut), and
// "\n" is added when the printed part does not end with one.
void kavoz_dbg_print_src(const char *text, size_t length, int width, bool numbered);

// True when `text` is a precompiled Lua chunk: bytes, not lines to list.
bool kavoz_listing_is_binary(const char *text, size_t length);
