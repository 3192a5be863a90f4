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
