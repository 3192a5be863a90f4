// Number conversions of the Lua dialect that the script runtime builds on.
//
// The dialect itself lives in the Lua library (deps/lua/patches):
//  - base-2 numerals "0b101", "0b10.1", and in tonumber/coercions also an
//    exponent "0b1p1" (exponent digits 0/1, read as a decimal number), in
//    the lexer, `tonumber` and every string-to-number coercion;
//  - the string escapes \* \# \- \| \+ \^ for the control bytes 1 to 6;
//  - the base library's `load` registered as `loads` (the runtime then sets
//    its own global `load`, the cart loader);
//  - `lua_strb2number` and `__luaO_str2d`, declared in lua.h.
// Numbers are 32-bit: integers wrap modulo 2^32 and print with "%d",
// floats are single precision and print with "%.7g".
#pragma once

#include <stddef.h>

#include "xlua.h"

// The conversion behind `tonum` and `split`: the whole text of `len` bytes
// (`text` must be zero-terminated) must be one numeral, optionally
// surrounded by white space. Texts holding "n"/"N" (inf, nan) fail; texts
// with "x"/"X" are read by strtof (hexadecimal, also hex floats), else texts
// with "b"/"B" as base-2 numerals, else by strtof. An embedded zero byte
// before `len` fails. Never raises. True and `*out` set on success.
bool kavoz_luanum_str2d(const char *text, size_t len, XLUA::lua_Number *out);

// `tonum`'s reading of a script argument: a string or number at `idx` is
// converted with kavoz_luanum_str2d over its C-string length (up to the
// first zero byte); any other value fails. A number argument is turned
// into its string form in place, as lua_tolstring does. Never raises
// (no memory error aside).
bool kavoz_luanum_tonum(XLUA::lua_State *L, int idx, XLUA::lua_Number *out);
