// Writing ROM files and the ROM build mode.
#pragma once

struct kavoz_cart;

// Writes the cart as a ROM at `path`: everything goes to a temporary file that
// replaces `path` only when every chunk was written (and compiled, with compile).
bool kavoz_cart_export(const kavoz_cart *cart, const char *path, bool compile);

// ROM build mode: loads cart `name` from workspace `dir` and writes its ROM to
// `out`, or beside the cart (path + ".rom") when `out` is null or empty.
// Returns 0 on success, -1 on failure.
int kavoz_build_rom(const char *name, const char *dir, const char *out, int compile);
