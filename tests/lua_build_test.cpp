// The Lua library is built with 32-bit numbers, 5.3 compatibility, non-ASCII
// identifiers, flooring float-to-integer conversion and C++ exceptions; and
// the corner cases of the language that this Lua release gets right.
#include <gtest/gtest.h>
#include <stdint.h>
#include <stdio.h>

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

// Lua's shift: a count of 32 or more either way gives 0, a negative count
// shifts the other way.
int32_t shift_left(int32_t x, int64_t n)
{
    if (n <= -32 || n >= 32) return 0;
    uint32_t u = static_cast<uint32_t>(x);
    return static_cast<int32_t>(n >= 0 ? u << n : u >> -n);
}

std::string hex(int32_t v)
{
    char text[16];
    snprintf(text, sizeof text, "0x%08x", static_cast<uint32_t>(v));
    return text;
}

// Shift counts at the ends of the integer range, folded by the compiler
// (hexadecimal constants) and computed at run time (locals), without
// undefined behaviour under the sanitizers.
TEST(LuaBuild, ShiftsByExtremeCounts)
{
    LuaState s;
    const int32_t kMin = INT32_MIN, kMax = INT32_MAX;
    const struct {
        int32_t x;
        const char *op;
        int32_t n;
    } cases[] = {
        {1, ">>", kMin},     {-1, ">>", kMin},    {kMin, ">>", kMin}, {5, "<<", kMin}, {-1, "<<", kMin},
        {1, ">>", kMin + 1}, {1, "<<", kMax},     {-1, ">>", kMax},   {1, ">>", -31},  {kMin, ">>", 31},
        {-1, "<<", -1},      {0x1234, "<<", -32}, {3, ">>", -1},      {kMax, "<<", 1}, {kMin, ">>", -33},
    };
    for (const auto &c : cases) {
        int32_t want = std::string(c.op) == "<<" ? shift_left(c.x, c.n) : shift_left(c.x, -int64_t(c.n));
        std::string folded = "return " + hex(c.x) + " " + c.op + " " + hex(c.n);
        std::string computed = "local x, n = " + hex(c.x) + ", " + hex(c.n) + " return x " + c.op + " n";
        for (const std::string &chunk : {folded, computed})
            EXPECT_EQ(lua_run(s.L, chunk), "int " + std::to_string(want)) << chunk;
    }
    EXPECT_EQ(lua_run(s.L, "return 1 >> math.mininteger == 0 and 7 << math.mininteger == 0"), "bool true");
}

// Functions without debug information (precompiled with it stripped, as
// ROMs hold them) answer the debug library's questions about lines
// without reading line information that is not there.
TEST(LuaBuild, DebugInfoOfStrippedFunctions)
{
    LuaState s({{LUA_GNAME, luaopen_base},
                {LUA_STRLIBNAME, luaopen_string},
                {LUA_TABLIBNAME, luaopen_table},
                {LUA_DBLIBNAME, luaopen_debug}});
    ASSERT_EQ(lua_run(s.L, R"(
        function lines(f)
            local t = {}
            for l in pairs(debug.getinfo(f, "L").activelines) do t[#t + 1] = l end
            table.sort(t)
            return table.concat(t, ",")
        end
        function strip(f) return loads(string.dump(f, true)) end
        main = loads("local a = 1\nlocal b = 2\nreturn a + b, debug.getinfo(1, 'l').currentline")
        plain = loads("return function(a)\nreturn a\nend")()
        return true)"),
              "bool true");
    const struct {
        const char *expr, *want;
    } cases[] = {
        {"lines(main)", "str 1,2,3"},
        {"lines(strip(main))", "str "}, // a main chunk takes a variable argument list
        {"lines(plain)", "str 2,3"},
        {"lines(strip(plain))", "str "},
        {"select(2, main())", "int 3"},
        {"select(2, strip(main)())", "int -1"},
        {"debug.getinfo(strip(plain), 'S').source", "str =?"},
        {"debug.getinfo(strip(main), 'S').what", "str main"},
        {"type(select(2, pcall(strip(loads('error(debug.traceback())')))))", "str string"},
    };
    for (const auto &c : cases) EXPECT_EQ(lua_run(s.L, "return " + std::string(c.expr)), c.want) << c.expr;
}

// utf8.codes refuses continuation bytes that follow no lead byte.
TEST(LuaBuild, Utf8CodesRefusesStrayContinuationBytes)
{
    LuaState s({{LUA_GNAME, luaopen_base}, {LUA_TABLIBNAME, luaopen_table}, {LUA_UTF8LIBNAME, luaopen_utf8}});
    const struct {
        const char *text, *want;
    } cases[] = {
        {"'a\\x80'", "error: invalid UTF-8 code"},
        {"'\\x80'", "error: invalid UTF-8 code"},
        {"'\\xc3\\xa9\\xa9'", "error: invalid UTF-8 code"},
        {"'a\\xc3\\xa9b'", "str 97,233,98"},
        {"''", "str "},
    };
    for (const auto &c : cases) {
        std::string chunk = std::string("local t = {} for _, c in utf8.codes(") + c.text +
                            ") do t[#t + 1] = c end return table.concat(t, ',')";
        std::string got = lua_run(s.L, chunk);
        std::string want = c.want;
        if (want.rfind("error: ", 0) == 0)
            EXPECT_NE(got.find(want.substr(7)), std::string::npos) << c.text << " -> " << got;
        else
            EXPECT_EQ(got, want) << c.text;
    }
}

} // namespace
