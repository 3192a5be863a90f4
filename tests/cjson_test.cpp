// The JSON modules: number encoding and decoding under 32-bit numbers,
// invalid numbers, error texts and the bounded array detection.
#include <gtest/gtest.h>

#include <string>

#include "cjson/cjson.h"
#include "support/lua_state.h"
#include "xlua.h"

using namespace XLUA;

namespace {

struct JsonState : LuaState {
    // Every JsonState opens the JSON modules on the state from LuaState, so setters such as
    // encode_number_precision never carry over between states.
    JsonState() { kavoz_cjson_open(L); }

    // Runs a chunk (statements ending in a return) and describes the first
    // result: "int 5", "float 2.5", "str ...", "nil", or "error: ...".
    std::string run(const std::string &code) { return lua_run(L, code); }
};

struct Case {
    // want is either the exact description lua_run gives, or "error: " followed by text the error
    // must contain.
    const char *code, *want;
};

void expect_cases(const Case *cases, size_t n)
{
    for (size_t i = 0; i < n; ++i) {
        JsonState s; // fresh configuration per case
        std::string got = s.run(cases[i].code);
        std::string want = cases[i].want;
        // rfind at position 0 is a prefix test. substr(7) drops the 7-character "error: ", so any
        // text around the expected message is allowed.
        if (want.rfind("error: ", 0) == 0)
            EXPECT_NE(got.find(want.substr(7)), std::string::npos) << cases[i].code << " -> " << got;
        else
            EXPECT_EQ(got, want) << cases[i].code;
    }
}

TEST(CJson, EncodeNumbers)
{
    // Numbers are 32-bit, so a fraction is stored as the nearest single-precision value. Printed
    // with 14 significant digits by default, 0.1 becomes 0.10000000149012. Integers in range print
    // exactly.
    static const Case cases[] = {
        {"return cjson.encode(2147483647)", "str 2147483647"},
        {"return cjson.encode(-2147483648)", "str -2147483648"},
        {"return cjson.encode(16777217)", "str 16777217"}, // integers stay exact
        {"return cjson.encode(0.1)", "str 0.10000000149012"},
        {"return cjson.encode(3.0)", "str 3"},
        {"return cjson.encode(-2.5)", "str -2.5"},
        {"return cjson.encode(2^31)", "str 2147483648"},
        {"return cjson.encode(1e30)", "str 1.0000000150475e+30"},
        {"return cjson.encode({1, 2.5, 3})", "str [1,2.5,3]"},
        {"return cjson.encode({[7] = 'x'})", "str [null,null,null,null,null,null,\"x\"]"},
        {"return cjson.encode({[1.5] = 1})", "str {\"1.5\":1}"},
        {"return cjson.encode({[-3] = 1})", "str {\"-3\":1}"},
        // a float key beyond the integer range is an object key, not an index
        {"return cjson.encode({[3e9] = 1})", "str {\"3000000000\":1}"},
        {"cjson.encode_number_precision(3) return cjson.encode(1/3)", "str 0.333"},
        {"return cjson.encode_number_precision(15)", "error: expected integer between 1 and 14"},
        {"return cjson.encode(0/0)", "error: Cannot serialise number: must not be NaN or Infinity"},
        {"return cjson.encode({x = math.huge})", "error: Cannot serialise number: must not be NaN or Infinity"},
        {"cjson.encode_invalid_numbers(true) return cjson.encode(0/0)", "str NaN"},
        {"cjson.encode_invalid_numbers(true) return cjson.encode(math.huge)", "str Infinity"},
        {"cjson.encode_invalid_numbers(true) return cjson.encode(-math.huge)", "str -Infinity"},
        {"cjson.encode_invalid_numbers('null') return cjson.encode({0/0, math.huge})", "str [null,null]"},
        {"return cjson.encode({[true] = 1})", "error: Cannot serialise boolean: table key must be a number or string"},
        {"return cjson.encode(print)", "error: Cannot serialise function: type not supported"},
        {"return cjson.encode({[1] = 1, [100] = 2})", "error: Cannot serialise table: excessively sparse array"},
        {"return cjson.encode({[2147483647] = 1})", "error: Cannot serialise table: excessively sparse array"},
        {"local t = {} t.t = t return cjson.encode(t)", "error: Cannot serialise, excessive nesting (1001)"},
        {"return select(2, cjson_safe.encode(0/0))", "str Cannot serialise number: must not be NaN or Infinity"},
        {"return cjson_safe.encode(0/0)", "nil"},
        {"return cjson.encode('a\\1\"/')", "str \"a\\u0001\\\"\\/\""},
    };
    expect_cases(cases, sizeof cases / sizeof cases[0]);
}

// A sparse-array ratio near INT_MAX used to overflow `items * ratio`.
TEST(CJson, SparseRatioDoesNotOverflow)
{
    JsonState s;
    // With a ratio this large, any gap passes as an array. Three items with a largest index of 20
    // give 20 entries, 20 - 3 = 17 of them null, which starts "[1,2,null" and ends ",3]".
    EXPECT_EQ(s.run("cjson.encode_sparse_array(false, 2147483647, 10)"
                    " local j = cjson.encode({[1] = 1, [2] = 2, [20] = 3})"
                    " return j:sub(1, 9) .. '|' .. j:sub(-3) .. '|' .. select(2, j:gsub('null', ''))"),
              "str [1,2,null|,3]|17");
}

TEST(CJson, DecodeNumbers)
{
    // A decoded number is first rounded to single precision, then kept as an integer if it is
    // integral and fits in int32. 16777217 rounds to 16777216. 2147483647 rounds to 2^31, one past
    // the int32 maximum, so it stays a float. -2147483649 rounds to -2^31, which fits. -2147483904
    // is 2^31 + 256 below zero, the next float down, so it stays a float.
    static const Case cases[] = {
        {"return cjson.decode('21.5')", "float 21.5"},
        {"return cjson.decode('16777217')", "int 16777216"}, // single-precision rounding first
        {"return cjson.decode('2147483647')", "float 2.147484e+09"},
        {"return cjson.decode('2147483647') == 2^31", "bool true"},
        {"return cjson.decode('-2147483648')", "int -2147483648"},
        {"return cjson.decode('-2147483649')", "int -2147483648"}, // rounds into the range
        {"return cjson.decode('-2147483904')", "float -2.147484e+09"},
        {"return cjson.decode('1e3')", "int 1000"},
        {"return cjson.decode('3.0')", "int 3"},
        {"return cjson.decode('-0')", "int 0"},
        {"return cjson.decode('0.5')", "float 0.5"},
        {"return cjson.decode('1e39')", "float inf"},
        {"return cjson.decode('-1e39')", "float -inf"},
        {"return cjson.decode('1e-50')", "int 0"}, // underflows to 0.0, which is integral
        {"return math.type(cjson.decode('NaN'))", "str float"},
        {"local n = cjson.decode('NaN') return n ~= n", "bool true"},
        {"return cjson.decode('-Infinity')", "float -inf"},
        {"return cjson.decode('[1,2,3]')[3]", "int 3"},
        {"return cjson.decode('{\"a\":[true,null]}').a[2] == cjson.null", "bool true"},
        {"return cjson.decode('{\"k\":12}').k", "int 12"},
        {"return cjson.decode(cjson.encode(2147483647))", "float 2.147484e+09"},
        {"return cjson.decode(cjson.encode(0.1)) == 0.1", "bool true"},
    };
    expect_cases(cases, sizeof cases / sizeof cases[0]);
}

TEST(CJson, DecodeErrors)
{
    // Character positions count from 1: '[1,2' has four characters, so its end is reported at 5.
    // Hex numbers decode by default and are refused only after decode_invalid_numbers(false).
    static const Case cases[] = {
        {"return cjson.decode('[1,2')", "error: Expected comma or array end but found T_END at character 5"},
        {"return cjson.decode('{1:2}')", "error: Expected object key string but found T_NUMBER at character 2"},
        {"return cjson.decode('\"\\\\q\"')", "error: Expected value but found invalid escape code at character 2"},
        {"return cjson.decode('')", "error: Expected value but found T_END at character 1"},
        {"return cjson.decode('[1] x')", "error: Expected the end but found invalid token at character 5"},
        {"return cjson.decode('\"\\\\uD800\"')",
         "error: Expected value but found invalid unicode escape code at character 2"},
        {"return cjson.decode(string.rep('[', 1001))",
         "error: Found too many nested data structures (1001) at character 1001"},
        {"return cjson.decode('-')", "error: Expected value but found invalid number at character 1"},
        {"cjson.decode_invalid_numbers(false) return cjson.decode('NaN')",
         "error: Expected value but found invalid token at character 1"},
        {"cjson.decode_invalid_numbers(false) return cjson.decode('0x10')",
         "error: Expected value but found invalid number at character 1"},
        {"return cjson.decode('0x10')", "int 16"},
        {"return cjson.decode('\\0[]')", "error: JSON parser does not support UTF-16 or UTF-32"},
        {"return cjson.decode()", "error: bad argument #1 to 'decode' (expected 1 argument)"},
        {"return cjson_safe.decode('[')", "nil"},
        {"return select(2, cjson_safe.decode('['))", "str Expected value but found T_END at character 2"},
        {"return cjson_safe.decode('[1]')[1]", "int 1"},
    };
    expect_cases(cases, sizeof cases / sizeof cases[0]);
}

} // namespace

// Nesting is bounded on the C stack whatever depth a cart asks for: the depth
// options stop at 1000, and deeper values are refused with cjson's own error.
TEST(CJson, NestingStaysWithinTheStack)
{
    // The depth setters return the depth in effect, never above 1000. The 300000-deep table, array
    // and object therefore each stop at level 1001. For objects, each '{"a":' is five characters,
    // so the 1001st brace is at 5 * 1000 + 1 = 5001. Exactly 1000 levels still decode, and they
    // re-encode to 2000 characters.
    static const Case cases[] = {
        {"return cjson.encode_max_depth(1000000000)", "int 1000"},
        {"return cjson.decode_max_depth(5000)", "int 1000"},
        {"return cjson_safe.encode_max_depth(2000)", "int 1000"},
        {"return cjson.encode_max_depth(10)", "int 10"},
        {"cjson.encode_max_depth(1000000000) local t = {} local r = t for i = 1, 300000 do t[1] = {} t = t[1] end "
         "return cjson.encode(r)",
         "error: Cannot serialise, excessive nesting (1001)"},
        {"cjson.decode_max_depth(1000000000) return cjson.decode(string.rep('[', 300000))",
         "error: Found too many nested data structures (1001) at character 1001"},
        {"cjson.decode_max_depth(1000000000) return cjson.decode(string.rep('{\"a\":', 300000))",
         "error: Found too many nested data structures (1001) at character 5001"},
        {"return #cjson.encode(cjson.decode(string.rep('[', 1000) .. string.rep(']', 1000)))", "int 2000"},
    };
    expect_cases(cases, sizeof cases / sizeof cases[0]);
}
