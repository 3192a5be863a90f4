// The Lua library is built with 32-bit numbers, 5.3 compatibility, non-ASCII
// identifiers, flooring float-to-integer conversion and C++ exceptions.
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

#include "support/lua_state.h"
#include "xlua.h"

using namespace XLUA;

namespace {

// Runs `return <expr>` and gives the result as a string (or the error text).
std::string eval(lua_State *L, const std::string &expr)
{
    return lua_run(L, "return tostring(" + expr + ")", lua_text);
}

TEST(LuaBuild, NumberSettings)
{
    LuaState s;
    const struct {
        const char *expr, *want;
    } cases[] = {
        {"math.maxinteger", "2147483647"},
        {"math.mininteger", "-2147483648"},
        {"math.maxinteger + 1 == math.mininteger", "true"},
        {"1.5|0", "1"},
        {"-1.5|0", "-2"},
        {"math.type(1.5|0)", "integer"},
        {"0.1 + 0.2 == 0.3", "true"}, // single-precision floats
        {"string.pack('n', 1):len()", "4"},
        {"string.pack('j', 1):len()", "4"},
        {"7 // 2", "3"},
        {"-7 // 2", "-4"},
    };
    for (const auto &c : cases) EXPECT_EQ(eval(s.L, c.expr), c.want) << c.expr;
}

TEST(LuaBuild, NonAsciiIdentifiersCompile)
{
    LuaState s;
    ASSERT_EQ(luaL_dostring(s.L, "local \xc3\xa9 = 5; return \xc3\xa9 * 2"), LUA_OK) << lua_tostring(s.L, -1);
    EXPECT_EQ(lua_tointeger(s.L, -1), 10);
}

TEST(LuaBuild, Lua53CompatibilityFunctions)
{
    LuaState s;
    EXPECT_EQ(eval(s.L, "type(math.pow)"), "function");
    EXPECT_EQ(eval(s.L, "math.pow(2, 3)"), "8.0");
}

int g_guard_destroyed = 0;

int raising_callback(lua_State *L)
{
    // A C++ object with a destructor lives in this frame: the error must
    // unwind it as an exception, not jump over it.
    struct Guard {
        ~Guard() { g_guard_destroyed = 1; }
    } guard;
    luaL_error(L, "boom %d", 42);
    return 0;
}

TEST(LuaBuild, ErrorsUnwindAsExceptions)
{
    LuaState s;
    g_guard_destroyed = 0;
    lua_pushcfunction(s.L, raising_callback);
    ASSERT_EQ(lua_pcall(s.L, 0, 0, 0), LUA_ERRRUN);
    EXPECT_STREQ(lua_tostring(s.L, -1), "boom 42");
    EXPECT_EQ(g_guard_destroyed, 1);
}

} // namespace
