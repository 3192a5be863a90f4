// Listings of source text on standard output, as the program prints a chunk
// that does not load or compile.
#pragma once

#include <stddef.h>

// Prints a chunk line by line; a line ends at each LF or CR. With `numbered`
// each line is preceded by "%04d: " and its 1-based number. Each line (with
// its end character) is cut to `width` characters (below 1: no cut), and
// "\n" is added when the printed part does not end with one.
void kavoz_dbg_print_src(const char *text, size_t length, int width, bool numbered);

// True when `text` is a precompiled Lua chunk: bytes, not lines to list.
bool kavoz_listing_is_binary(const char *text, size_t length);
