// Where `require` and `package.searchpath` look for a cart's Lua modules:
// the cart's directory and the standard Lua directories. A cart may change
// package.path, but a name that lies elsewhere is refused before anything
// there is looked at, so the answer is the same whether such a file exists
// or not; a module that does not compile is reported with its line only,
// never with its text; native libraries are refused.
#pragma once

#include "xlua.h"

// Sets the package library of a cart's state up for a cart in cartDir (null
// or "" for none): its path, searchers, `searchpath` and `loadlib`.
void kavoz_lua_install_module_search(XLUA::lua_State *L, const char *cartDir);
