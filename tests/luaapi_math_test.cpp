// Math, bit and string helpers, called from Lua with exact result types.
#include <gtest/gtest.h>

#include <string>

#include "mathlib_fixture.h"

namespace {

TEST(LuaMath, Arithmetic)
{
    MathlibLua lua;
    expect_cases(lua, {
                          {"max(1, 2)", "f2"},
                          {"max(3, 1)", "f3"},
                          {"max('4', {})", "f4"},
                          {"min(1, 2)", "f1"},
                          {"min(nil, -1)", "f-1"},
                          {"mid(3, 1, 2)", "f2"},
                          {"mid(1, 2, 3)", "f2"},
                          {"mid(2, 3, 1)", "f2"},
                          {"mid(5, 5, 1)", "f5"},
                          {"flr(-1.5)", "i-2"},
                          {"flr(1.5)", "i1"},
                          {"flr(7)", "i7"},
                          {"flr(16777217)", "i16777217"},
                          {"flr('2.5')", "i2"},
                          {"flr(nil)", "i0"},
                          {"flr(1e20)", "i2147483647"},
                          {"flr(-1e20)", "i-2147483648"},
                          {"flr(0/0)", "i0"},
                          {"ceil(1.2)", "i2"},
                          {"ceil(-1.2)", "i-1"},
                          {"ceil(3)", "i3"},
                          {"sqrt(-4)", "f0"},
                          {"sqrt(16)", "f4"},
                          {"sqrt('x')", "f0"},
                          {"abs(-3)", "f3"},
                          {"abs(2.5)", "f2.5"},
                          {"1/abs(-0.0)", "f-inf"},
                          {"sgn(0)", "i1"},
                          {"sgn(-0.5)", "i-1"},
                          {"sgn(9)", "i1"},
                          {"atan2(1, 0)", "f0"},
                          {"atan2(0, -1)", "f0.25"},
                          {"atan2(-1, 0)", "f0.5"},
                          {"atan2(0, 1)", "f0.75"},
                      });
}

// Angles are in turns, so 0.25 is a quarter circle, and sine comes out negated: sin(0.25) is -1
// and sin(1/12), a twelfth of a turn, is -0.5. Cosine keeps its usual sign, so cos(0.5) is -1.
TEST(LuaMath, TrigonometryInTurns)
{
    MathlibLua lua;
    // The expected values are doubles rather than typed strings because each result is compared
    // within a tolerance, not as exact text.
    const struct {
        const char *expr;
        double want;
    } cases[] = {
        {"sin(0.25)", -1}, {"sin(-0.25)", 1}, {"sin(0)", 0},    {"sin(0.5)", 0},     {"cos(0)", 1},
        {"cos(0.5)", -1},  {"cos(0.25)", 0},  {"cos(1.25)", 0}, {"sin(1/12)", -0.5},
    };
    for (const auto &c : cases) {
        // The type is checked first, so even results that happen to be whole, such as cos(0), must
        // come back as floats and not integers.
        std::string r = lua.run("math.type(" + std::string(c.expr) + ")");
        EXPECT_EQ(r, "float") << c.expr;
        // Formatting with '%.9g' gives text that std::stod can parse back, and the 1e-4 tolerance
        // absorbs rounding in the helper's result.
        EXPECT_NEAR(std::stod(lua.run("string.format('%.9g', " + std::string(c.expr) + ")")), c.want, 1e-4) << c.expr;
    }
}

// Arguments become 32-bit integers: 1.5 truncates to 1, '7' converts and a table counts as 0. shl
// and shr take the count modulo 32, so shl(1, 33) shifts by 1, shl(1, -1) by 31 and shr(256, 36)
// by 4, giving 16. lshr instead gives 0 for a count of 32, and a negative count shifts left:
// lshr(1, -4) is 16. rotr(0x12345678, 4) is 0x81234567, shown as the signed -2128394905, and a
// negative count rotates the other way.
TEST(LuaMath, Bits)
{
    MathlibLua lua;
    expect_cases(lua, {
                          {"band(12, 10)", "i8"},
                          {"bor(12, 10)", "i14"},
                          {"bxor(12, 10)", "i6"},
                          {"bnot(0)", "i-1"},
                          {"band(1.5, 3)", "i1"},
                          {"band('7', 3)", "i3"},
                          {"band({}, 3)", "i0"},
                          {"shl(1, 33)", "i2"},
                          {"shl(1, -1)", "i-2147483648"},
                          {"shl(1, 31)", "i-2147483648"},
                          {"shr(-8, 1)", "i-4"},
                          {"shr(-1, 40)", "i-1"},
                          {"shr(256, 36)", "i16"},
                          {"lshr(-8, 28)", "i15"},
                          {"lshr(1, -4)", "i16"},
                          {"lshr(5, 32)", "i0"},
                          {"lshr(-1, -33)", "i-2"},
                          {"lshr(-1, math.mininteger)", "i-1"},
                          {"rotl(math.mininteger, 1)", "i1"},
                          {"rotl(1, 0)", "i1"},
                          {"rotl(1, 32)", "i1"},
                          {"rotr(1, 1)", "i-2147483648"},
                          {"rotr(0x12345678, 4)", "i-2128394905"},
                          {"rotr(0x12345678, -4)", "i591751041"},
                      });
}

TEST(LuaMath, Tostr)
{
    MathlibLua lua;
    expect_cases(lua, {
                          {"tostr(5.0)", "\"5\""},
                          {"tostr(5)", "\"5\""},
                          {"tostr(1.5)", "\"1.5\""},
                          {"tostr(0.1)", "\"0.1\""},
                          {"tostr(12345678)", "\"1.234568e+07\""},
                          {"tostr(1.5, true)", "\"0x0001.8000\""},
                          {"tostr(1.5, 2)", "\"98304\""},
                          {"tostr(1.5, 3)", "\"0x00018000\""},
                          {"tostr(1.5, 4)", "\"0x0001.8000\""},
                          {"tostr(1.5, 65538)", "\"98304\""},
                          {"tostr(1.5, '2')", "\"98304\""},
                          {"tostr(1.5, false)", "\"1.5\""},
                          {"tostr(1.5, {})", "\"1.5\""},
                          {"tostr(-1.5, 1)", "\"0xfffe.8000\""},
                          {"tostr(-1.5, 2)", "\"-98304\""},
                          {"tostr(65536, 3)", "\"0x00000000\""},
                          {"tostr(0/0, 1)", "\"0x0000.0000\""},
                          {"tostr(1/0, 3)", "\"0xffffffff\""},
                          {"tostr(nil)", "\"[nil]\""},
                          {"tostr(nil, true)", "\"[nil]\""},
                          {"tostr()", "\"\""},
                          {"tostr({})", "\"[table]\""},
                          {"tostr(print)", "\"[function]\""},
                          {"tostr(coroutine.create(print))", "\"[thread]\""},
                          {"tostr(ud)", "\"[userdata]\""},
                          {"tostr(true)", "\"true\""},
                          {"tostr(false, 1)", "\"false\""},
                          {"tostr('0x10', 1)", "\"0x10\""},
                          {"tostr(setmetatable({}, {__tostring = function() return 'T' end}))", "\"T\""},
                      });
    // With a flag a table prints in Lua's own "table: " form, which holds an address that varies
    // from run to run, so only the prefix is matched.
    EXPECT_EQ(lua.run("tostr({}, 1):match('^table: ') ~= nil"), "true");
    // Either prefix is accepted for a built-in function; the trailing "and 'ok'" turns a match on
    // the second prefix into the expected text.
    EXPECT_EQ(lua.run("tostr(print, true):match('^builtin: ') or tostr(print, true):match('^function: ') "
                      "and 'ok'"),
              "ok");
}

// Every accepted result is a float, even for integer input. Besides decimal and 0x forms, a 0b
// prefix takes a binary fraction and a p exponent, so '0b1.1' is 1.5. Surrounding spaces are
// allowed, and text after an embedded NUL is ignored. The words nan and inf are refused, and
// non-string, non-number arguments give no value at all.
TEST(LuaMath, Tonum)
{
    MathlibLua lua;
    expect_cases(lua, {
                          {"tonum('0x10')", "f16"},    {"tonum('0b101')", "f5"},   {"tonum('-0b11')", "f-3"},
                          {"tonum('0b1.1')", "f1.5"},  {"tonum('0b.1')", "f0.5"},  {"tonum('0b1p10')", "f1024"},
                          {"tonum('0b1p-1')", "f0.5"}, {"tonum('0b1p2')", "none"}, {"tonum('0b1p')", "none"},
                          {"tonum('0b')", "none"},     {"tonum('0b12')", "none"},  {"tonum('0b1.1.1')", "none"},
                          {"tonum('1e2')", "f100"},    {"tonum('12')", "f12"},     {"tonum(' 12 ')", "f12"},
                          {"tonum(12)", "f12"},        {"tonum(2.5)", "f2.5"},     {"tonum('0x1p4')", "f16"},
                          {"tonum('12\\0ab')", "f12"}, {"tonum('nan')", "none"},   {"tonum('inf')", "none"},
                          {"tonum('12a')", "none"},    {"tonum('1e')", "none"},    {"tonum('')", "none"},
                          {"tonum(nil)", "none"},      {"tonum({})", "none"},      {"tonum(true)", "none"},
                      });
}

// chr reduces the code modulo 256 after truncating it, so 321 and -191 both give 65. chr(nil)
// still returns a one-byte string. ord's index is 1-based and must hold a character: nil, 0,
// negatives and tables give no value rather than defaulting to 1. A number is read as its text, so
// ord(12) is the code of '1', which is 49.
TEST(LuaMath, ChrAndOrd)
{
    MathlibLua lua;
    expect_cases(lua, {
                          {"chr(65)", "\"A\""},
                          {"chr(321)", "\"A\""},
                          {"chr(-191)", "\"A\""},
                          {"chr(65.9)", "\"A\""},
                          {"#chr(nil)", "i1"},
                          {"ord('A')", "i65"},
                          {"ord('A', 2)", "none"},
                          {"ord('A', 0)", "none"},
                          {"ord('A', -1)", "none"},
                          {"ord('A', nil)", "none"},
                          {"ord('A', {})", "none"},
                          {"ord('AB', 2)", "i66"},
                          {"ord('AB', 1.9)", "i65"},
                          {"ord('AB', '2')", "i66"},
                          {"ord('\\255')", "i255"},
                          {"ord(12)", "i49"},
                          {"ord('')", "none"},
                      });
    // A table as the string is an error, unlike a bad index, which only gives no value.
    EXPECT_NE(lua.d("ord({})").find("error:"), std::string::npos);
    // With no argument at all, Lua's standard argument check reports it.
    EXPECT_NE(lua.d("ord()").find("bad argument #1"), std::string::npos);
}

// By default the separator is ',' and each piece that reads as a number becomes a float. A third
// argument of false or nil keeps strings, while 0 converts, since it is truthy in Lua. A number
// separator cuts fixed-size pieces, truncated and with values up to 0 taken as 1, and '' gives
// single characters. Only the first character of a longer separator is used, and a table falls
// back to ','. Empty input gives one empty string, except with '' or a count, which give nothing.
TEST(LuaMath, Split)
{
    MathlibLua lua;
    const LuaCase cases[] = {
        {"split('1,a,,3')", "f1 \"a\" \"\" f3"},
        {"split('1,a,,3', ',', false)", "\"1\" \"a\" \"\" \"3\""},
        {"split('1,2', nil)", "f1 f2"},
        {"split('1,2', ',', nil)", "\"1\" \"2\""},
        {"split('1,2', ',', 0)", "f1 f2"},
        {"split('abcde', 2)", "\"ab\" \"cd\" \"e\""},
        {"split('abcde', 2.7)", "\"ab\" \"cd\" \"e\""},
        {"split('abc', 0)", "\"a\" \"b\" \"c\""},
        {"split('abc', -5)", "\"a\" \"b\" \"c\""},
        {"split('abc', 5)", "\"abc\""},
        {"split('abc', '')", "\"a\" \"b\" \"c\""},
        {"split('')", "\"\""},
        {"split('', ',')", "\"\""},
        {"split('', '')", "none"},
        {"split('', 3)", "none"},
        {"split(',a,')", "\"\" \"a\" \"\""},
        {"split('a;b', ';;')", "\"a\" \"b\""},
        {"split('a1b1c', '1')", "\"a\" f1 \"b\" f1 \"c\""},
        {"split('a b', ' ')", "\"a\" \"b\""},
        {"split('1 ,2')", "f1 f2"},
        {"split('nan,inf,0x10,0b11')", "\"nan\" \"inf\" f16 f3"},
        {"split(12)", "f12"},
        {"split('a\\0b,1\\0,2')", "\"a\\0b\" \"1\\0\" f2"},
        {"split('x,y', {})", "\"x\" \"y\""},
        // Each piece converts on its own, whatever follows it.
        {"split('1234', 2)", "f12 f34"},
        {"split('1e5', 1)", "f1 \"e\" f5"},
        {"split('0x10', 2)", "\"0x\" f10"},
        {"split('12', '')", "f1 f2"},
    };
    // Each expected string lists the returned values in order, separated by single spaces, with
    // the same type marks as above.
    for (const auto &c : cases) EXPECT_EQ(lua.run("__dt(" + std::string(c.expr) + ")"), c.want) << c.expr;

    // Pieces of 64 bytes and more stay strings.
    std::string digits63(63, '1'), digits64(64, '1');
    // A piece 63 bytes long still converts, even though a float cannot hold that many digits
    // exactly.
    EXPECT_EQ(lua.run("math.type(split('" + digits63 + "')[1])"), "float");
    EXPECT_EQ(lua.run("math.type(split('" + digits64 + "')[1])"), "nil");
    EXPECT_EQ(lua.run("split('" + digits64 + "')[1] == '" + digits64 + "'"), "true");
    // A table as the text to split is an argument error, while a number is read as its text.
    EXPECT_NE(lua.run("split({})").find("bad argument #1"), std::string::npos);
}

// The names listed here and the count below must stay in step with the registration table whenever
// a helper is added or removed.
TEST(LuaMath, RegisteredAsGlobals)
{
    MathlibLua lua;
    const char *names[] = {"max",  "min",  "mid",   "ceil",  "flr",  "cos",  "sin",  "atan2", "sqrt",
                           "abs",  "sgn",  "band",  "bor",   "bxor", "bnot", "shl",  "shr",   "lshr",
                           "rotl", "rotr", "tostr", "tonum", "chr",  "ord",  "split"};
    int n = 0;
    // The entries are counted up to the terminating entry whose name is null, as luaL_Reg arrays
    // end.
    for (const XLUA::luaL_Reg *r = kavoz_math; r->name; r++) n++;
    EXPECT_EQ(n, 25);
    for (const char *name : names) EXPECT_EQ(lua.run("type(" + std::string(name) + ")"), "function") << name;
}

} // namespace
