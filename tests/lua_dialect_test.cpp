// The Lua dialect: base-2 numerals, control-byte escapes, `loads`, the
// float conversion behind tonum/split and the 32-bit number behaviour.
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "script/numbers.h"
#include "support/lua_state.h"
#include "xlua.h"

using namespace XLUA;

namespace {

// The standard libraries the dialect tests use.
struct DialectState : LuaState {
    DialectState()
        : LuaState({{LUA_GNAME, luaopen_base},
                    {LUA_MATHLIBNAME, luaopen_math},
                    {LUA_STRLIBNAME, luaopen_string},
                    {LUA_TABLIBNAME, luaopen_table}})
    {
    }
};

// Compiles and runs `return <expr>`: the description of the first result,
// or "error: <message>" when it does not compile or raises.
std::string eval(lua_State *L, const std::string &expr) { return lua_run(L, "return " + expr); }

struct Case {
    const char *expr, *want;
};

void expect_cases(const Case *cases, size_t n)
{
    DialectState s;
    for (size_t i = 0; i < n; ++i) {
        std::string got = eval(s.L, cases[i].expr);
        std::string want = cases[i].want;
        if (want.rfind("error: ", 0) == 0) // errors: the message must contain the text
            EXPECT_NE(got.find(want.substr(7)), std::string::npos) << cases[i].expr << " -> " << got;
        else
            EXPECT_EQ(got, want) << cases[i].expr;
    }
}

TEST(LuaDialect, BinaryNumerals)
{
    static const Case cases[] = {
        {"0b101", "int 5"},
        {"0B1011", "int 11"},
        {"-0b11", "int -3"},
        {"0b0", "int 0"},
        {"0b10.1", "float 2.5"},
        {"0b1.1", "float 1.5"},
        {"0b.1", "float 0.5"},
        {"0b0.01", "float 0.25"},
        {"0b100000000000000000000000000000000", "int 0"},        // 1 and 32 zeros wraps
        {"0b11111111111111111111111111111111", "int -1"},        // 32 ones
        {"0b0000000000000000000000000000000000000101", "int 5"}, // leading zeros
        {"0b", "error: malformed number near '0b'"},
        {"0b12", "error: malformed number near '0b12'"},
        {"0b1p1", "error: malformed number near '0b1p'"},
        {"0b1.1.1", "error: malformed number near '0b1.1.1'"},
        {"0b1e1", "error: malformed number near '0b1e1'"},
        {"0b102", "error: malformed number"},
        {"tonumber(' 0b11 ')", "int 3"},
        {"tonumber('-0b11')", "int -3"},
        {"tonumber('0b1.1')", "float 1.5"},
        {"tonumber('0b1p1')", "float 2.0"},
        {"tonumber('0b1p-1')", "float 0.5"},
        {"tonumber('0b1p+1')", "float 2.0"},
        {"tonumber('0b1p10')", "float 1024.0"}, // exponent digits read as decimal
        {"tonumber('0b11.1p1')", "float 7.0"},
        {"tonumber('0b1p2')", "nil"},
        {"tonumber('0b1p')", "nil"},
        {"tonumber('0b1p-')", "nil"},
        {"tonumber('0b1.1.1')", "nil"},
        {"tonumber('0b')", "nil"},
        {"tonumber('0b12')", "nil"},
        {"tonumber('0b.')", "nil"},
        {"tonumber('1b')", "nil"},
        {"tonumber('0x10')", "int 16"},
        {"tonumber('0x1b')", "int 27"},
        {"tonumber('0x1.8p1')", "float 3.0"},
        {"tonumber('inf')", "nil"},
        {"tonumber('nan')", "nil"},
        {"tonumber('101', 2)", "int 5"},
        {"'0b11' + 1", "int 4"},
        {"'0b1.1' * 2", "float 3.0"},
        {"'0b12' + 1", "error: attempt to add a 'string' with a 'number'"},
        // 81 significant digits: the first 80 digits, scaled by 2
        {"tonumber('0b1' .. ('0'):rep(79) .. '1.0') == tonumber('0b1' .. ('0'):rep(79) .. '.0') * 2", "bool true"},
        {"tonumber('0b' .. ('1'):rep(81) .. '.0') == tonumber('0b' .. ('1'):rep(80) .. '.0') * 2", "bool true"},
        {"tonumber('0b' .. ('0'):rep(300) .. '1.1')", "float 1.5"},
        {"tonumber('0b0.' .. ('0'):rep(200) .. '1')", "float 0.0"},
        {"tonumber('0b1p' .. ('1'):rep(40))", "float inf"}, // huge exponents saturate
        {"tonumber('0b1p-' .. ('1'):rep(40))", "float 0.0"},
    };
    expect_cases(cases, sizeof cases / sizeof cases[0]);
}

TEST(LuaDialect, StringEscapes)
{
    static const Case cases[] = {
        {"#'a\\*b'", "int 3"},
        {"('a\\*b'):byte(2)", "int 1"},
        {"table.concat({('\\*\\#\\-\\|\\+\\^'):byte(1, -1)}, ',')", "str 1,2,3,4,5,6"},
        {"\"\\^\" == '\\6'", "bool true"},
        {"#[[\\*]]", "int 2"}, // long strings keep the backslash
        {"'\\a\\b\\t\\n\\v\\f\\r' == '\\7\\8\\9\\10\\11\\12\\13'", "bool true"},
        {"'\\65\\x41\\u{41}\\z   B'", "str AAAB"},
        {"'\\\\\\'\\\"'", "str \\'\""},
        {"'\\q'", "error: invalid escape sequence near ''\\q'"},
        {"'\\256'", "error: decimal escape too large"},
        {"'\\u{80000000}'", "error: UTF-8 value too large"},
        {"'\\xZZ'", "error: hexadecimal digit expected"},
    };
    expect_cases(cases, sizeof cases / sizeof cases[0]);
}

TEST(LuaDialect, LoadIsPublishedAsLoads)
{
    static const Case cases[] = {
        {"type(loads)", "str function"},
        {"type(load)", "str nil"},
        {"loads('return 1 + 1')()", "int 2"},
        {"select(2, loads('return +'))", "error: "}, // a compile error is returned, not raised
        {"loads('return x', 'chunk', 't', {x = 7})()", "int 7"},
    };
    expect_cases(cases, sizeof cases / sizeof cases[0]);
}

TEST(LuaDialect, NumbersAre32Bit)
{
    static const Case cases[] = {
        {"2147483647 + 1", "int -2147483648"},
        {"100000 * 100000", "int 1410065408"},
        {"2147483648", "float 2.147484e+09"}, // too big for an integer numeral
        {"-2147483648", "float -2.147484e+09"},
        {"math.mininteger", "int -2147483648"},
        {"0xffffffff", "int -1"},
        {"0x100000000", "int 0"},
        {"'0x7fffffff' + 1", "int -2147483648"},
        {"'10' + 0", "int 10"},
        {"1 / 3", "float 0.3333333"},
        {"16777217.0 == 16777216", "bool true"},
        {"16777216.0", "float 1.677722e+07"}, // "%.7g",
        {"2^24 + 1 == 2^24", "bool true"},
        {"1e15", "float 1e+15"},
        {"1e39", "float inf"},
        {"-0.0", "float -0.0"},
        {"3.0", "float 3.0"},
        {"7 // 2.0", "float 3.0"},
        {"-7 % 3", "int 2"},
        {"math.floor(-1.5)", "int -2"},
        {"math.tointeger(2^31)", "nil"},
        {"math.tointeger(2^30)", "int 1073741824"},
        {"string.format('%d', 3.0)", "str 3"},
        {"string.format('%d', 2^31)", "error: number has no integer representation"},
        {"string.format('%.3f', 1 / 3)", "str 0.333"},
        {"3 // 0", "error: attempt to divide by zero"},
        {"3 % 0", "error: attempt to perform 'n%0'"},
        {"1 << 31", "int -2147483648"},
        {"1 << 32", "int 0"},
        {"-1 >> 31", "int 1"},
        {"(2.5 | 0) + (-2.5 | 0)", "int -1"}, // floats floor to integers
        {"tostring(0.1)", "str 0.1"},
    };
    expect_cases(cases, sizeof cases / sizeof cases[0]);
}

TEST(LuaDialect, TonumConversion)
{
    const struct {
        const char *text;
        size_t len;
        bool ok;
        float want;
    } cases
        [] =
            {
                {"12", 2, true, 12.0f},     {"12 ", 3, true, 12.0f},
                {"12 ", 2, false, 0}, // the numeral must end exactly at the length
                {"  5", 3, true, 5.0f},     {"12x", 3, false, 0},
                {"0x1p4", 5, true, 16.0f},  {"0X10", 4, true, 16.0f},
                {"1e3", 3, true, 1000.0f},  {"0b101", 5, true, 5.0f},
                {"-0b11", 5, true, -3.0f},  {"0b1.1", 5, true, 1.5f},
                {"0b1p1", 5, true, 2.0f},   {"0b12", 4, false, 0},
                {"nan", 3, false, 0},       {"inf", 3, false, 0},
                {"-Infinity", 9, false, 0}, {"1N", 2, false, 0},
                {"", 0, false, 0},          {" ", 1, false, 0},
                {"12\0 3", 5, false, 0}, // an embedded zero ends the text early
                {"0.5", 3, true, 0.5f},     {"1.", 2, true, 1.0f},
                {".5", 2, true, 0.5f},
            };
    for (const auto &c : cases) {
        lua_Number got = -99;
        EXPECT_EQ(kavoz_luanum_str2d(c.text, c.len, &got), c.ok) << c.text;
        if (c.ok)
            EXPECT_EQ(got, c.want) << c.text;
        else
            EXPECT_EQ(got, -99) << c.text; // the out value is left alone on failure
    }
}

TEST(LuaDialect, TonumArguments)
{
    DialectState s;
    lua_settop(s.L, 0);
    lua_pushinteger(s.L, 12);
    lua_pushstring(s.L, "0b101");
    lua_pushnil(s.L);
    lua_pushboolean(s.L, 1);
    lua_pushlstring(s.L, "7\0x", 3); // read up to the first zero byte
    lua_pushnumber(s.L, 2.5f);
    lua_Number v = 0;
    EXPECT_TRUE(kavoz_luanum_tonum(s.L, 1, &v));
    EXPECT_EQ(v, 12.0f);
    EXPECT_TRUE(kavoz_luanum_tonum(s.L, 2, &v));
    EXPECT_EQ(v, 5.0f);
    EXPECT_FALSE(kavoz_luanum_tonum(s.L, 3, &v));
    EXPECT_FALSE(kavoz_luanum_tonum(s.L, 4, &v));
    EXPECT_TRUE(kavoz_luanum_tonum(s.L, 5, &v));
    EXPECT_EQ(v, 7.0f);
    EXPECT_TRUE(kavoz_luanum_tonum(s.L, 6, &v));
    EXPECT_EQ(v, 2.5f);
}

TEST(LuaDialect, Strb2NumberEndPointer)
{
    const struct {
        const char *text;
        int used; // characters the numeral takes
        float want;
    } cases[] = {
        {"0b101", 5, 5.0f},      {" -0b1.1 ", 7, -1.5f},
        {"0b1.1.1", 5, 1.5f},    {"0b1p", 3, 0.0f}, // 'p' without a digit: the end stays on the 'p'
        {"0b1p11x", 6, 2048.0f}, {"0b", 0, 0.0f},
        {"0x1", 0, 0.0f},        {"b1", 0, 0.0f},
    };
    for (const auto &c : cases) {
        char *end = nullptr;
        lua_Number v = lua_strb2number(c.text, &end);
        EXPECT_EQ(end - c.text, c.used) << c.text;
        EXPECT_EQ(v, c.want) << c.text;
    }
}

// Numerals are outside input (cart source, strings converted at run time):
// random numeral-like texts through the lexer, tonumber, the base-2 reader
// and the tonum conversion must never misbehave, and the two integer-free
// readers must agree on texts they both accept.
TEST(LuaDialect, NumeralFuzz)
{
    DialectState s;
    std::mt19937 rng(0x0b1010);
    static const char alphabet[] = "0b1B.pP+-xX e\t9aN01010";
    int accepted = 0;
    for (int i = 0; i < 4000; ++i) {
        std::string text = (rng() % 2) ? "0b" : "";
        for (int n = (int)(rng() % 24); n > 0; --n) text += alphabet[rng() % (sizeof alphabet - 1)];
        if (rng() % 8 == 0) text += std::string(100 + rng() % 200, '1');
        lua_Number a = 0, b = 0;
        bool ok = kavoz_luanum_str2d(text.c_str(), text.size(), &a);
        char *end = nullptr;
        lua_strb2number(text.c_str(), &end);
        ASSERT_TRUE(end >= text.c_str() && end <= text.c_str() + text.size()) << text;
        lua_getglobal(s.L, "tonumber");
        lua_pushlstring(s.L, text.data(), text.size());
        lua_call(s.L, 1, 1);
        if (lua_type(s.L, -1) == LUA_TNUMBER) {
            ++accepted;
            b = (lua_Number)lua_tonumber(s.L, -1);
            // a text both accept as a float means the same number, unless
            // the integer reader took it (integers wrap, floats do not)
            if (ok && !lua_isinteger(s.L, -1) && a == a) EXPECT_EQ(a, b) << text;
        }
        lua_pop(s.L, 1);
        std::string code = "return " + text;
        if (luaL_loadstring(s.L, code.c_str()) == LUA_OK) lua_pcall(s.L, 0, 0, 0);
        lua_settop(s.L, 0);
    }
    EXPECT_GT(accepted, 100);
}

} // namespace
