// A plain Lua state with the math, data and easing helpers opened as carts
// see them, and a way to describe results with their exact Lua types.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "easing/easing.h"
#include "script/api/data.h"
#include "script/api/math.h"
#include "support/lua_state.h"
#include "xlua.h"

struct MathlibLua : LuaState {
    MathlibLua()
        : LuaState({{LUA_GNAME, XLUA::luaopen_base},
                    {LUA_COLIBNAME, XLUA::luaopen_coroutine},
                    {LUA_TABLIBNAME, XLUA::luaopen_table},
                    {LUA_STRLIBNAME, XLUA::luaopen_string},
                    {LUA_MATHLIBNAME, XLUA::luaopen_math}})
    {
        using namespace XLUA;
        lua_newuserdatauv(L, 4, 0);
        lua_setglobal(L, "ud");
        luaopen_kavoz_math(L);
        lua_pop(L, 1);
        lua_pushglobaltable(L);
        luaL_setfuncs(L, kavoz_luaapi_data, 0);
        lua_pop(L, 1);
        luaopen_kavoz_easing(L);
        // __d(...): every result as i<int>, f<float %.9g>, a quoted string,
        // or tostring(); "none" for no results at all.
        const char *describe = "function __d(...)\n"
                               "  local n = select('#', ...)\n"
                               "  if n == 0 then return 'none' end\n"
                               "  local out = {}\n"
                               "  for k = 1, n do\n"
                               "    local v = select(k, ...)\n"
                               "    local t = math.type(v)\n"
                               "    if t == 'integer' then out[k] = string.format('i%d', v)\n"
                               "    elseif t == 'float' then out[k] = string.format('f%.9g', v)\n"
                               "    elseif type(v) == 'string' then out[k] = string.format('%q', v)\n"
                               "    else out[k] = tostring(v) end\n"
                               "  end\n"
                               "  return table.concat(out, ' ')\n"
                               "end\n"
                               "function __dt(t) return __d(table.unpack(t, 1, #t)) end\n";
        if (luaL_dostring(L, describe) != LUA_OK) ADD_FAILURE() << lua_tostring(L, -1);
    }

    // Runs `return <code>` and gives its single result as text (tostring), or
    // "error: <message>".
    std::string run(const std::string &code) { return lua_run(L, "return " + code, lua_text); }

    // Describes all results of the expression `expr`.
    std::string d(const std::string &expr) { return run("__d(" + expr + ")"); }
};

struct LuaCase {
    const char *expr;
    const char *want;
};

// Checks each expression's described results.
inline void expect_cases(MathlibLua &lua, std::initializer_list<LuaCase> cases)
{
    for (const auto &c : cases) EXPECT_EQ(lua.d(c.expr), c.want) << c.expr;
}
