// Bounded fuzzing of the JSON decoder: random documents, mutated valid
// documents and random bytes must decode or fail with an error, never
// crash; whatever decodes must encode again.
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "cjson/cjson.h"
#include "xlua.h"

using namespace XLUA;

namespace {

struct Gen {
    // A fixed seed makes each run generate the same 4000 documents.
    std::mt19937 rng{0x6b61766f};
    // Returns 0..n-1 by modulo.
    int pick(int n) { return (int)(rng() % (unsigned)n); }

    std::string number()
    {
        static const char *const samples[] = {"0",
                                              "-0",
                                              "1",
                                              "-1",
                                              "21.5",
                                              "1e3",
                                              "1E-7",
                                              "2147483647",
                                              "-2147483648",
                                              "2147483648",
                                              "16777217",
                                              "1e39",
                                              "-1e39",
                                              "1e-50",
                                              "0.1",
                                              "3.0",
                                              "123456789012345678901234567890",
                                              "NaN",
                                              "Infinity",
                                              "-Infinity",
                                              "0x1F",
                                              "1.5e+308",
                                              "4.9e-324"};
        // One number in three is an edge sample. These cover 32-bit and single-precision
        // boundaries, overflowing and underflowing exponents, and forms strict JSON lacks (NaN,
        // Infinity, hex). The rest are built as an optional sign, 0..99999, an optional fraction,
        // and an optional exponent. pick(80) - 40 gives -40..39.
        if (pick(3) == 0) return samples[pick(sizeof samples / sizeof samples[0])];
        std::string s = pick(4) == 0 ? "-" : "";
        s += std::to_string(rng() % 100000);
        if (pick(2)) s += "." + std::to_string(rng() % 1000);
        if (pick(4) == 0) s += "e" + std::to_string(pick(80) - 40);
        return s;
    }
    std::string string()
    {
        static const char *const pieces[] = {"a",       "\\n",      "\\\"",    "\\\\",
                                             "\\/",     "\\u0041",  "\\u00e9", "\\uD83D\\uDE00",
                                             "\\uDC00", "\xc3\xa9", " ",       "\\t"};
        std::string s = "\"";
        // Zero to five pieces are joined without separators. They mix plain text, every kind of
        // escape, a surrogate pair, a lone low surrogate and raw non-ASCII bytes.
        for (int i = pick(6); i > 0; --i) s += pieces[pick(sizeof pieces / sizeof pieces[0])];
        return s + "\"";
    }
    std::string value(int depth)
    {
        // Beyond depth 6 only scalars (cases 0 to 4) are picked, which bounds the generated
        // nesting.
        int k = pick(depth > 6 ? 5 : 7);
        switch (k) {
        case 0: return number();
        case 1: return string();
        case 2: return "true";
        case 3: return "false";
        case 4: return "null";
        case 5: {
            std::string s = "[";
            // Zero to four elements; a comma follows every element but the last, since i counts
            // down to 1.
            for (int i = pick(5); i > 0; --i) s += value(depth + 1) + (i > 1 ? "," : "");
            return s + "]";
        }
        default: {
            std::string s = "{";
            for (int i = pick(5); i > 0; --i) s += string() + ":" + value(depth + 1) + (i > 1 ? "," : "");
            return s + "}";
        }
        }
    }
    std::string mutate(std::string s)
    {
        // Besides JSON syntax, the alphabet holds an embedded NUL and a 0xff byte. sizeof - 1
        // drops only the literal's terminating NUL, so the embedded one can still be picked.
        static const char alphabet[] = "{}[]\",:\\-+.eE0123456789tfnulx \t\n\0\xff";
        // Applies one to four edits at positions 0..size: replace a byte, insert one, erase 1 to
        // 3, truncate (a no-op at the end), or duplicate up to 8 bytes in place.
        for (int n = 1 + pick(4); n > 0; --n) {
            size_t at = s.empty() ? 0 : rng() % (s.size() + 1);
            switch (pick(5)) {
            case 0:
                if (at < s.size()) s[at] = alphabet[pick(sizeof alphabet - 1)];
                break;
            case 1: s.insert(at, 1, alphabet[pick(sizeof alphabet - 1)]); break;
            case 2:
                if (at < s.size()) s.erase(at, 1 + pick(3));
                break;
            case 3: s.resize(at); break;
            default:
                if (at < s.size()) s.insert(at, s.substr(at, 1 + pick(8)));
                break;
            }
        }
        return s;
    }
    std::string bytes()
    {
        // Zero to 39 random bytes, so the empty document is included.
        std::string s(pick(40), '\0');
        for (auto &c : s) c = (char)rng();
        return s;
    }
};

TEST(CJsonFuzz, DecodeNeverCrashes)
{
    // Only the base library is opened, since the checker below needs just pcall, assert and type.
    lua_State *L = luaL_newstate();
    luaL_requiref(L, LUA_GNAME, luaopen_base, 1);
    lua_pop(L, 1);
    kavoz_cjson_open(L);
    // decode, and encode again what decodes (with invalid numbers allowed)
    ASSERT_EQ(luaL_dostring(L, "cjson.encode_invalid_numbers(true)\n"
                               "return function(s)\n"
                               "  local ok, v = pcall(cjson.decode, s)\n"
                               "  if ok then cjson.encode(v) end\n"
                               "  local v2, err = cjson_safe.decode(s)\n"
                               "  assert((v2 == nil) == (not ok) and (ok or type(err) == 'string'))\n"
                               "  return ok\n"
                               "end"),
              LUA_OK)
        << lua_tostring(L, -1);
    // The chunk's result, the checker function, stays at this stack slot for the whole test. Each
    // call pushes a fresh copy of it.
    int check = lua_gettop(L);
    Gen g;
    int decoded = 0, failed = 0;
    for (int i = 0; i < 4000; ++i) {
        std::string doc;
        // A quarter of the documents are generated, half are mutated and a quarter are random
        // bytes.
        switch (i % 4) {
        case 0: doc = g.value(0); break;
        case 1:
        case 2: doc = g.mutate(g.value(0)); break;
        default: doc = g.bytes(); break;
        }
        lua_pushvalue(L, check);
        // Pushed with its length, so embedded NULs reach the decoder.
        lua_pushlstring(L, doc.data(), doc.size());
        // The checker must never raise. A failing decode is caught inside it, but an encode error
        // or a cjson/cjson_safe disagreement fails here.
        ASSERT_EQ(lua_pcall(L, 1, 1, 0), LUA_OK) << lua_tostring(L, -1);
        (lua_toboolean(L, -1) ? decoded : failed)++;
        lua_pop(L, 1);
        // Forces a full collection every 500 documents, starting with the first.
        if (i % 500 == 0) lua_gc(L, LUA_GCCOLLECT);
    }
    // the generator must exercise both outcomes
    EXPECT_GT(decoded, 1000);
    EXPECT_GT(failed, 500);
    // deep nesting stays bounded
    std::string deep(100000, '[');
    lua_pushvalue(L, check);
    lua_pushlstring(L, deep.data(), deep.size());
    ASSERT_EQ(lua_pcall(L, 1, 1, 0), LUA_OK);
    EXPECT_FALSE(lua_toboolean(L, -1));
    lua_close(L);
}

} // namespace
