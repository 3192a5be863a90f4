// The vector graphics module (`usemod("vg")`) and the Lottie player that
// every Lua state gets (the `rlottie_*` globals), both on the vector engine.
#pragma once

#include "xlua.h"

struct kavoz_vm;

// Starts the engine, creates the canvas, paint and font metatables and sets
// the 16 vg_* globals as closures of the VM. Returns 0.
int luaopen_kavoz_thorvg(kavoz_vm *vm, XLUA::lua_State *L);
// The `usemod` entry: opens the module, answers true.
bool kavoz_vg_usemod(kavoz_vm *vm, XLUA::lua_State *L);

// Starts the engine, creates LUAXTHORVG_MT and sets the six rlottie_*
// globals as closures of the state's VM. Returns 0.
int luaopen_kavoz_rlottie_compact(XLUA::lua_State *L);
