// What a cart's Lua state gets of Lua's loader and debug library: `loads`,
// which compiles text only, and a debug library that reaches only what
// Lua code owns (no registry, no upvalues or stack slots of C functions,
// no metatables of other types' values, no hooks).
#pragma once

#include "xlua.h"

// `loads` (chunk [, chunkname [, mode [, env]]]): Lua's `load` for text
// chunks; the mode is read and set aside, a binary chunk is refused.
int kavoz_lua_loads(XLUA::lua_State *L);

// Replaces the state's debug library (global `debug` and the one `require`
// hands out) with the cart's one, and keeps it for the debugger's own
// functions. Called once while the state is set up, before any cart code.
void kavoz_lua_open_cart_debug(XLUA::lua_State *L);
// Pushes the debug library kept at set-up (nil when there is none).
void kavoz_lua_push_cart_debug(XLUA::lua_State *L);
