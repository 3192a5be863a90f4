// 2D physics for carts on Box2D: `usemod("b2d")` sets up the global table
// `b2d` with `newWorld` and the body type constants; worlds, bodies,
// fixtures, joints and contacts are reached through handles.
#pragma once

#include "xlua.h"

struct kavoz_vm;

// Sets up `b2d` in the cart's state unless a global of that name exists.
int luaopen_kavoz_b2d(kavoz_vm *vm, XLUA::lua_State *L);
// The `usemod` entry: opens the module, answers true.
bool kavoz_b2d_usemod(kavoz_vm *vm, XLUA::lua_State *L);
