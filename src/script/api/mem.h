// Script functions for VM memory, random numbers and saved cart data:
// peek/poke and their 2- and 4-byte forms, memcpy, memset, reload, rnd,
// srand, cartdata, dget, dset and dflush.
#pragma once

#include "xlua.h"

// Most values one peek call returns; larger counts are cut to this so that
// the values always fit on the Lua stack.
#define KAVOZ_PEEK_MAX_COUNT 65536

int kavoz_lua_peek(XLUA::lua_State *L);
int kavoz_lua_poke(XLUA::lua_State *L);
int kavoz_lua_peek2(XLUA::lua_State *L);
int kavoz_lua_poke2(XLUA::lua_State *L);
int kavoz_lua_peek4(XLUA::lua_State *L);
int kavoz_lua_poke4(XLUA::lua_State *L);
int kavoz_lua_memcpy(XLUA::lua_State *L);
int kavoz_lua_memset(XLUA::lua_State *L);
int kavoz_lua_reload(XLUA::lua_State *L);
int kavoz_lua_rnd(XLUA::lua_State *L);
int kavoz_lua_srand(XLUA::lua_State *L);
int kavoz_lua_cartdata(XLUA::lua_State *L);
int kavoz_lua_dget(XLUA::lua_State *L);
int kavoz_lua_dset(XLUA::lua_State *L);
int kavoz_lua_dflush(XLUA::lua_State *L);
