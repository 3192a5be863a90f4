// A bare Lua state with a few standard libraries, for tests of the Lua build
// and of modules that open into any state, and a way to run a chunk and
// describe its result with its exact Lua type.
#pragma once

#include <initializer_list>
#include <string>

#include "xlua.h"

struct LuaState {
    XLUA::lua_State *L = XLUA::luaL_newstate();

    // Opens the given libraries as globals; by default base, math and string.
    LuaState();
    explicit LuaState(std::initializer_list<XLUA::luaL_Reg> libs);
    ~LuaState() { XLUA::lua_close(L); }
    LuaState(const LuaState &) = delete;
    LuaState &operator=(const LuaState &) = delete;
};

// Describes the value at idx: "int 5", "float 2.5", "nil", "str abc",
// "bool true", or the type name.
std::string lua_describe(XLUA::lua_State *L, int idx);

// Shows the value at idx as Lua's tostring would (plain text, no type).
std::string lua_text(XLUA::lua_State *L, int idx);

// Compiles and runs `chunk` for one result: `show` of that result, or
// "error: <message>" when it does not compile or raises. The stack is left
// as it was.
std::string lua_run(XLUA::lua_State *L, const std::string &chunk,
                    std::string (*show)(XLUA::lua_State *, int) = lua_describe);
