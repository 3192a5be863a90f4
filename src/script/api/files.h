// BIOS file helpers: resource reads and listings, ROM header information and
// cart configuration files. Every name a cart gives stays inside the host's
// cart or save directory.
#pragma once

#include "xlua.h"

// True for a name that may be joined to a workspace directory: not empty,
// not absolute, no ".." (kavoz_io_checkfilename) and, with a suffix, ending
// with it.
bool kavoz_lua_files_name_ok(const char *name, const char *suffix);

int kavoz_lua_resread(XLUA::lua_State *L);
int kavoz_lua_reslist(XLUA::lua_State *L);
int kavoz_lua_cfgread(XLUA::lua_State *L);
int kavoz_lua_cfgwrite(XLUA::lua_State *L);
int kavoz_lua_cfgdel(XLUA::lua_State *L);
int kavoz_lua_cartinfo(XLUA::lua_State *L);
