// The two conversions between Lua values and service values that every
// service provider relies on.
#pragma once

#include "svc/registry.h"
#include "xlua.h"

// Deepest table nesting a conversion follows; deeper (or cyclic) tables are
// refused with a Lua error by the script functions.
constexpr int KAVOZ_SVC_LUA_DEPTH = 64;
// Most tables one conversion walks (tables that share sub-tables are walked
// once for each place they appear).
constexpr long KAVOZ_SVC_LUA_TABLES = 1L << 16;
// Longest map key text kept by the conversion.
constexpr size_t KAVOZ_SVC_KEY_MAX = 64;

// Fills `out` from the Lua value at `idx` (negative indices allowed). False
// when a table nests deeper than KAVOZ_SVC_LUA_DEPTH, contains itself or
// walks more than KAVOZ_SVC_LUA_TABLES tables;
// `out` is then nil. The value is always well formed, so a Lua error raised
// meanwhile (a __len metamethod) leaks nothing.
bool lua2svcdata(XLUA::lua_State *L, int idx, kavoz_var *out);
// Pushes the Lua form of `value` (nil for null), then with a top-level entry
// its change number and second number. Returns the number of values pushed
// (3 with an entry, 1 without). Usable as the read callback of kavoz_svc_get
// with the Lua state as argument.
int svcdata2lua(XLUA::lua_State *L, const char *path, const kavoz_var *value, const kavoz_svc_var *entry);
