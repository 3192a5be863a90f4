// The ROM build mode.
#pragma once

#include <string>

struct kavoz_cart;

// ROM build mode: loads cart `name` from workspace `dir` and writes its ROM to
// `out`, or beside the cart (path + ".rom") when `out` is null or empty.
// Returns 0 on success, -1 on failure.
int kavoz_build_rom(const char *name, const char *dir, const char *out, int compile);
// Why a loaded cart has no ROM: it names no display spec, its code does not
// compile (section and line), or the file could not be written.
std::string kavoz_build_failure_reason(const kavoz_cart *cart);
