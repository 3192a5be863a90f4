/*
 * Sets up LuaState's Lua state with the chosen standard libraries, and turns values on its stack
 * into text for test comparisons, popping whatever each helper pushes so the stack ends as it
 * began.
 */
#include "lua_state.h"

using namespace XLUA;

// Base is opened under the global name, so its functions become plain globals.
LuaState::LuaState()
    : LuaState({{LUA_GNAME, luaopen_base}, {LUA_MATHLIBNAME, luaopen_math}, {LUA_STRLIBNAME, luaopen_string}})
{
}

LuaState::LuaState(std::initializer_list<luaL_Reg> libs)
{
    for (const auto &lib : libs) {
        // With the last argument 1 the library is also stored as a global; requiref leaves it on
        // the stack, hence the pop.
        luaL_requiref(L, lib.name, lib.func, 1);
        lua_pop(L, 1);
    }
}

std::string lua_describe(lua_State *L, int idx)
{
    switch (lua_type(L, idx)) {
    case LUA_TNIL: return "nil";
    case LUA_TBOOLEAN: return lua_toboolean(L, idx) ? "bool true" : "bool false";
    // Numbers reuse lua_text, so the digits match Lua's own tostring.
    case LUA_TNUMBER: return (lua_isinteger(L, idx) ? "int " : "float ") + lua_text(L, idx);
    case LUA_TSTRING: return std::string("str ") + lua_tostring(L, idx);
    default: return luaL_typename(L, idx);
    }
}

std::string lua_text(lua_State *L, int idx)
{
    // luaL_tolstring pushes the converted string and honours __tostring; it is copied into
    // std::string before the pop.
    std::string text = luaL_tolstring(L, idx, nullptr);
    lua_pop(L, 1);
    return text;
}

std::string lua_run(lua_State *L, const std::string &chunk, std::string (*show)(lua_State *, int))
{
    if (luaL_loadstring(L, chunk.c_str()) != LUA_OK || lua_pcall(L, 0, 1, 0) != LUA_OK) {
        // Load and run failures both leave one error value on top; it reads as null when not a
        // string or number, shown as "?".
        const char *err = lua_tostring(L, -1);
        std::string text = std::string("error: ") + (err ? err : "?");
        lua_pop(L, 1);
        return text;
    }
    std::string r = show(L, -1);
    lua_pop(L, 1);
    return r;
}
