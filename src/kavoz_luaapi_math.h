// Math, bit and string helpers for carts: `max`, `min`, `mid`, `flr`, `ceil`,
// `cos`, `sin`, `atan2`, `sqrt`, `abs`, `sgn`, `band`, `bor`, `bxor`, `bnot`,
// `shl`, `shr`, `lshr`, `rotl`, `rotr`, `tostr`, `tonum`, `chr`, `ord`, `split`.
// They do not use the VM: the table is set straight into the globals.
#pragma once

#include <stddef.h>

#include "xlua.h"

// The functions above, ending with a null entry.
extern const XLUA::luaL_Reg kavoz_math[];

// Sets every `kavoz_math` function into the globals table and returns it.
int luaopen_kavoz_math(XLUA::lua_State *L);

// Number conversion behind `tonum` and `split`: `text` must hold a zero byte
// at `text[length]`. Hexadecimal ("0x") and base-2 ("0b") forms are read,
// "inf" and "nan" (any text holding an n) are refused, and the whole text up
// to `length` must be used (trailing white space allowed). 1 on success.
int kavoz_math_str2d(const char *text, size_t length, XLUA::lua_Number *out);
