// The JSON modules `cjson` and `cjson_safe` (lua-cjson built inside
// namespace XLUA against the engine's Lua).
//
// Number handling of this build: integers encode exactly; floats are
// widened to double and printed with `encode_number_precision` significant
// digits (default 14); NaN and infinities are refused by default, or
// written as NaN/Infinity/-Infinity or null. Decoded numbers are rounded
// to single precision first and become integers when integral and inside
// the 32-bit range, floats otherwise.
#pragma once

#include "xlua.h"

namespace XLUA {
// lua-cjson's openers under the engine's names: each pushes a fresh module
// table with its own configuration. `cjson` raises its errors; `cjson_safe`
// returns nil and the message instead.
int luaopen_kavoz_cjson(lua_State *L);
int luaopen_kavoz_cjson_safe(lua_State *L);
} // namespace XLUA

// Requires both modules into `package.loaded` and the globals `cjson` and
// `cjson_safe` (the script runtime calls this while it builds a cart's
// state). Leaves the stack unchanged.
void kavoz_cjson_open(XLUA::lua_State *L);
