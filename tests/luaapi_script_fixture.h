// A VM running a plain cart on the fake host, with a helper that runs Lua
// statements in the cart's state and returns what they return.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "vm_fixture.h"

struct ScriptFixture : VmFixture {
    void SetUp() override
    {
        VmFixture::SetUp();
        write("cart.lua", "function _update() end function _draw() end");
        load("cart.lua");
        ASSERT_NE(vm->L, nullptr) << lastError();
        ASSERT_EQ(vm->biosRunning, 0);
    }

    // Runs `code` as a chunk; the results become one text, each value by
    // tostring and joined with ","; an error gives "error: " and its message.
    std::string lua(const std::string &code)
    {
        using namespace XLUA;
        lua_State *L = vm->L;
        if (!L) return "<no state>";
        int base = lua_gettop(L);
        if (luaL_loadstring(L, code.c_str()) != LUA_OK || lua_pcall(L, 0, LUA_MULTRET, 0) != LUA_OK) {
            std::string err = "error: " + std::string(lua_tostring(L, -1));
            lua_settop(L, base);
            return err;
        }
        std::string out;
        for (int i = base + 1; i <= lua_gettop(L); i++) {
            if (i > base + 1) out += ",";
            size_t len = 0;
            const char *s = luaL_tolstring(L, i, &len);
            out.append(s, len);
            lua_pop(L, 1);
        }
        lua_settop(L, base);
        return out;
    }

    // What carts cannot reach, looked at from the C side: the number of
    // entries of the `__index` table of the registry's metatable `key`
    // (-1 when there is none).
    int method_count(const char *key)
    {
        using namespace XLUA;
        lua_State *L = vm->L;
        int base = lua_gettop(L), n = -1;
        if (luaL_getmetatable(L, key) == LUA_TTABLE && lua_getfield(L, -1, "__index") == LUA_TTABLE) {
            n = 0;
            for (lua_pushnil(L); lua_next(L, -2); lua_pop(L, 1)) n++;
        }
        lua_settop(L, base);
        return n;
    }
    // Takes the metatable off global `name`, as no cart can.
    void drop_metatable(const char *name)
    {
        using namespace XLUA;
        lua_State *L = vm->L;
        lua_getglobal(L, name);
        lua_pushnil(L);
        lua_setmetatable(L, -2);
        lua_pop(L, 1);
    }
    // Whether global `name` has the registry's metatable `key`.
    bool has_metatable(const char *name, const char *key)
    {
        using namespace XLUA;
        lua_State *L = vm->L;
        int base = lua_gettop(L);
        lua_getglobal(L, name);
        bool same = lua_getmetatable(L, -1) && luaL_getmetatable(L, key) == LUA_TTABLE && lua_rawequal(L, -1, -2);
        lua_settop(L, base);
        return same;
    }
};

// A snippet and the text it should return.
struct ScriptCase {
    const char *code, *want;
};

// Checks every case in the fixture's state, one expectation each.
inline void run_cases(ScriptFixture &f, const std::vector<ScriptCase> &cases)
{
    for (const ScriptCase &c : cases) EXPECT_EQ(f.lua(c.code), c.want) << c.code;
}
