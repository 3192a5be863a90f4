// Writing ROM files.
#pragma once

struct kavoz_cart;

// Writes the cart as a ROM at `path`: everything goes to a temporary file that
// replaces `path` only when every chunk was written (and compiled, with compile).
bool kavoz_cart_export(const kavoz_cart *cart, const char *path, bool compile);
