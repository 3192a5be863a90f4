// The ROM build mode.
#pragma once

// ROM build mode: loads cart `name` from workspace `dir` and writes its ROM to
// `out`, or beside the cart (path + ".rom") when `out` is null or empty.
// Returns 0 on success, -1 on failure.
int kavoz_build_rom(const char *name, const char *dir, const char *out, int compile);
