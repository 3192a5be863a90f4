// Compression, digests and Base64 as carts call them.
#include <gtest/gtest.h>
#include <zlib.h>

#include <random>
#include <string>
#include <vector>

#include "mathlib_fixture.h"

using namespace XLUA;

namespace {

// Sets a global string (binary-safe).
void set_string(MathlibLua &lua, const char *name, const std::string &v)
{
    // lua_pushlstring takes an explicit length, so embedded NUL bytes survive into the Lua string;
    // the test at 138 relies on this to pass a binary zlib stream.
    lua_pushlstring(lua.L, v.data(), v.size());
    lua_setglobal(lua.L, name);
}

// Defines the global src as forty numbered text lines joined by newlines, followed by 200 bytes
// that include NUL and 255. The compressors therefore see both repetitive text and non-text bytes.
const char *kSample = "local t = {} for i = 1, 40 do t[#t + 1] = tostr(i) .. ' bottles of pop on the wall' end "
                      "src = table.concat(t, '\\n') .. string.rep('\\0\\1\\2\\255', 50)";

TEST(LuaData, CompressRoundTripOverLevelsAndStrategies)
{
    MathlibLua lua;
    // The wrapped chunk returns nothing, so the result is 'ok' only when the chunk ran through; an
    // error would produce other text and stop the test.
    ASSERT_EQ(lua.run("(function() " + std::string(kSample) + " end)() or 'ok'"), "ok");
    // Level -1 is zlib's default level and strategies 0 to 4 are zlib's defined strategies. The
    // arguments are start 1, end #src, level, method 8 (deflate), windowBits 15, memLevel 8 and
    // strategy. Level 0 only stores the data, so the compressed text may not be shorter; the 'or
    // level == 0' clause allows for that.
    for (int level = -1; level <= 9; level++) {
        for (int strategy = 0; strategy <= 4; strategy++) {
            std::string args = "src, 1, #src, " + std::to_string(level) + ", 8, 15, 8, " + std::to_string(strategy);
            // "f1" is the second result, the float status 1, which matches zlib's Z_STREAM_END.
            // The other two results show that the round trip restores src and that the output
            // shrank.
            EXPECT_EQ(lua.run("(function() local c, st = compress(" + args +
                              ") return __d(st, decompress(c) == src, #c < #src or " + std::to_string(level) +
                              " == 0) end)()"),
                      "f1 true true")
                << "level " << level << " strategy " << strategy;
        }
    }
}

TEST(LuaData, CompressStreamForms)
{
    MathlibLua lua;
    ASSERT_EQ(lua.run("(function() " + std::string(kSample) + " end)() or 'ok'"), "ok");
    // windowBits -15 gives raw deflate and 31 (15 + 16) gives gzip. 47 (15 + 32) makes inflate
    // detect a zlib or gzip header by itself. The fifth case uses the smallest window, 9, with
    // memLevel 1. An end past #src, or -1, stops at the last byte, and a lone start of #src takes
    // only the final byte.
    const LuaCase cases[] = {
        // raw deflate, gzip, and automatic header detection
        {"decompress((compress(src, 1, #src, 6, 8, -15)), 1, -1, -15) == src", "true"},
        {"decompress((compress(src, 1, #src, 6, 8, 31)), 1, -1, 31) == src", "true"},
        {"decompress((compress(src, 1, #src, 6, 8, 31)), 1, -1, 47) == src", "true"},
        {"decompress((compress(src, 1, #src, 6, 8, 15)), 1, -1, 47) == src", "true"},
        {"decompress((compress(src, 1, #src, 1, 8, 9, 1))) == src", "true"},
        // a part of the text, and ranges that stop at the end
        {"decompress((compress(src, 2, 4))) == src:sub(2, 4)", "true"},
        {"decompress((compress(src, 1, -1))) == src", "true"},
        {"decompress((compress(src, 1, #src + 1000))) == src", "true"},
        {"decompress((compress(src, #src))) == src:sub(-1)", "true"},
        // the compressed text may sit inside a longer string
        {"decompress('xx' .. compress('hello') .. 'yy', 3, 2 + #compress('hello'))", "\"hello\""},
        {"select('#', compress('abc'))", "i2"},
        {"math.type(select(2, compress('abc')))", "\"float\""},
    };
    // lua.d evaluates the expression and renders all of its results as one string, so a case
    // checks both the value and how many values come back.
    for (const auto &c : cases) EXPECT_EQ(lua.d(c.expr), c.want) << c.expr;
}

// A stream made with a preset dictionary inflates only when the same dictionary is given. If it is
// missing or differs, the call returns nil and the processing error. A non-string dictionary is
// ignored. gzip combined with a dictionary yields nil and -2, zlib's Z_STREAM_ERROR.
TEST(LuaData, PresetDictionary)
{
    MathlibLua lua;
    const char *setup = "dict = 'the quick brown fox jumps over the lazy dog'\n"
                        "text = 'the lazy dog and the quick brown fox'\n";
    ASSERT_EQ(lua.run("(function() " + std::string(setup) + " end)() or 'ok'"), "ok");
    expect_cases(
        lua, {
                 {"decompress((compress(text, 1, -1, 9, 8, 15, 8, 0, dict)), 1, -1, 15, dict) == text", "true"},
                 {"decompress((compress(text, 1, -1, 9, 8, -15, 8, 0, dict)), 1, -1, -15, dict) == text", "true"},
                 {"decompress((compress(text, 1, -1, 9, 8, 15, 8, 0, dict)))", "nil \"failed to process zlib stream\""},
                 {"decompress((compress(text, 1, -1, 9, 8, 15, 8, 0, dict)), 1, -1, 15, 'other')",
                  "nil \"failed to process zlib stream\""},
                 // a dictionary that is not a string is ignored
                 {"decompress((compress(text, 1, -1, 9, 8, 15, 8, 0, 5))) == text", "true"},
                 // gzip streams take no dictionary
                 {"compress(text, 1, -1, 9, 8, 31, 8, 0, dict)", "nil f-2"},
             });
}

// Bad ranges fail with the args error before zlib is reached: start 0, a negative start, a start
// past the end, start > end, or empty input. Level 10, method 7 and strategy 9 reach deflate's
// setup and come back as -2. windowBits 99 fails during inflate initialisation.
TEST(LuaData, CompressErrors)
{
    MathlibLua lua;
    expect_cases(lua, {
                          {"compress('abc', 0)", "nil \"compress args error\""},
                          {"compress('abc', -1)", "nil \"compress args error\""},
                          {"compress('abc', 4)", "nil \"compress args error\""},
                          {"compress('abc', 3, 2)", "nil \"compress args error\""},
                          {"compress('')", "nil \"compress args error\""},
                          {"compress('abc', 1, 3, 10)", "nil f-2"},
                          {"compress('abc', 1, 3, 6, 7)", "nil f-2"},
                          {"compress('abc', 1, 3, 6, 8, 15, 8, 9)", "nil f-2"},
                          {"decompress('abc', 0)", "nil \"decompress args error\""},
                          {"decompress('abc', 2, 1)", "nil \"decompress args error\""},
                          {"decompress('abc', 1, 3, 99)", "nil \"failed to initialize zstream structures\""},
                          {"decompress('garbage')", "nil \"failed to process zlib stream\""},
                          {"decompress((compress('hello world hello world')):sub(1, 8))",
                           "nil \"failed to process zlib stream\""},
                      });
    // Arguments of the wrong type raise Lua argument errors rather than returning nil, so only
    // part of the message is matched.
    for (const char *bad : {"compress({})", "compress()", "compress('x', 'a')", "compress('x', 1, {})",
                            "decompress(nil)", "decompress('x', 1, 1, true)"})
        EXPECT_NE(lua.d(bad).find("bad argument"), std::string::npos) << bad;
}

// Every truncation of a valid stream fails cleanly.
TEST(LuaData, DecompressTruncatedStreams)
{
    MathlibLua lua;
    ASSERT_EQ(lua.run("(function() " + std::string(kSample) + " end)() or 'ok'"), "ok");
    // Tries every prefix of 1 to #c - 1 bytes for each header form. The first prefix that is
    // accepted, or that gives another error, is reported by window and length.
    EXPECT_EQ(lua.run("(function()\n"
                      "  for _, wb in ipairs({15, -15, 31}) do\n"
                      "    local c = compress(src, 1, -1, 6, 8, wb)\n"
                      "    for n = 1, #c - 1 do\n"
                      "      local r, e = decompress(c, 1, n, wb)\n"
                      "      if r ~= nil or e ~= 'failed to process zlib stream' then\n"
                      "        return 'accepted ' .. wb .. ' ' .. n end\n"
                      "    end\n"
                      "  end\n"
                      "  return 'ok'\n"
                      "end)()"),
              "ok");
}

// A small stream that inflates past the output limit ends with the error.
TEST(LuaData, DecompressOutputIsBounded)
{
    MathlibLua lua;
    // The data is one byte above the limit. Zeros compress to a stream far smaller than its
    // inflated size, and compress2 writes a zlib header, so the default decompress arguments
    // accept it.
    size_t size = KAVOZ_DECOMPRESS_MAX + 1;
    std::vector<unsigned char> zeros(size, 0);
    uLongf clen = compressBound(size);
    std::vector<unsigned char> c(clen);
    ASSERT_EQ(compress2(c.data(), &clen, zeros.data(), size, 1), Z_OK);
    set_string(lua, "bomb", std::string((const char *)c.data(), clen));
    EXPECT_EQ(lua.d("decompress(bomb)"), "nil \"failed to process zlib stream\"");
}

// Random and mutated input: either a string or the error, nothing else.
TEST(LuaData, DecompressFuzz)
{
    MathlibLua lua;
    // A fixed seed makes every run produce the same inputs, so a failure can be reproduced.
    std::mt19937 rng(20240611);
    std::vector<std::string> seeds;
    // Seeds are built with zlib directly rather than through the cart API. Each holds 300
    // characters from a six-letter alphabet and uses one header form; total_out gives the exact
    // stream length.
    for (int wb : {15, -15, 31}) {
        std::string plain;
        for (int k = 0; k < 300; k++) plain += (char)('a' + rng() % 6);
        uLongf cap = compressBound(plain.size()) + 32;
        std::vector<unsigned char> out(cap);
        z_stream z{};
        ASSERT_EQ(deflateInit2(&z, 6, 8, wb, 8, 0), Z_OK);
        z.next_in = (Bytef *)plain.data();
        z.avail_in = plain.size();
        z.next_out = out.data();
        z.avail_out = cap;
        ASSERT_EQ(deflate(&z, Z_FINISH), Z_STREAM_END);
        seeds.emplace_back((const char *)out.data(), z.total_out);
        deflateEnd(&z);
    }
    // 47 auto-detects the header. 9 and -9 ask for a smaller window than the seeds used, which
    // exercises rejection of valid but oversized streams.
    const int window_bits[] = {15, -15, 31, 47, 9, -9};
    // decompress stays on the stack at index fn and is copied before each call; the final pop
    // removes it.
    lua_getglobal(lua.L, "decompress");
    int fn = lua_gettop(lua.L);
    for (int iter = 0; iter < 4000; iter++) {
        std::string input;
        // Every fourth input is 1 to 200 random bytes. The others are a seed with one to four
        // edits: a flipped bit, a replaced byte or a truncation. Truncation keeps at least one
        // byte, so the modulo by input.size() never divides by zero.
        if (iter % 4 == 0) {
            input.resize(1 + rng() % 200);
            for (char &ch : input) ch = (char)rng();
        } else {
            input = seeds[rng() % seeds.size()];
            int edits = 1 + rng() % 4;
            for (int e = 0; e < edits; e++) {
                switch (rng() % 3) {
                case 0: input[rng() % input.size()] ^= (char)(1 << (rng() % 8)); break;
                case 1: input[rng() % input.size()] = (char)rng(); break;
                default: input.resize(1 + rng() % input.size()); break;
                }
            }
        }
        lua_pushvalue(lua.L, fn);
        lua_pushlstring(lua.L, input.data(), input.size());
        lua_pushinteger(lua.L, 1);
        lua_pushinteger(lua.L, -1);
        lua_pushinteger(lua.L, window_bits[rng() % 6]);
        // LUA_OK asserts that no input raises a Lua error. The two results must be either a
        // string, or nil with the exact processing message.
        ASSERT_EQ(lua_pcall(lua.L, 4, 2, 0), LUA_OK);
        if (lua_type(lua.L, -2) != LUA_TSTRING) {
            ASSERT_EQ(lua_type(lua.L, -2), LUA_TNIL);
            ASSERT_STREQ(lua_tostring(lua.L, -1), "failed to process zlib stream");
        }
        lua_pop(lua.L, 2);
    }
    lua_pop(lua.L, 1);
}

// The raw digests are 16 and 20 bytes long. The byte checks confirm that md5sum and sha1sum return
// binary digests, not hex.
TEST(LuaData, DigestVectors)
{
    MathlibLua lua;
    expect_cases(
        lua, {
                 {"md5sumhexa('')", "\"d41d8cd98f00b204e9800998ecf8427e\""},
                 {"md5sumhexa('abc')", "\"900150983cd24fb0d6963f7d28e17f72\""},
                 {"md5sumhexa('The quick brown fox jumps over the lazy dog')", "\"9e107d9d372bb6826bd81d3542a419d6\""},
                 {"md5sumhexa(string.rep('a', 1000))", "\"cabe45dcc9ae5b66ba86600cca6b8ba8\""},
                 {"sha1sumhexa('')", "\"da39a3ee5e6b4b0d3255bfef95601890afd80709\""},
                 {"sha1sumhexa('abc')", "\"a9993e364706816aba3e25717850c26c9cd0d89d\""},
                 {"sha1sumhexa('abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq')",
                  "\"84983e441c3bd26ebaae4aa1f95129e5e54670f1\""},
                 {"sha1sumhexa(12)", "\"7b52009b64fd0a2a49e6d8a939753077792b0554\""},
                 {"#md5sum('abc')", "i16"},
                 {"#sha1sum('abc')", "i20"},
                 {"md5sum('abc'):byte(1, 2)", "i144 i1"},
                 {"sha1sum('abc'):byte(20)", "i157"},
             });
    for (const char *bad : {"md5sum()", "md5sumhexa({})", "sha1sum(nil)", "sha1sumhexa(true)"})
        EXPECT_NE(lua.d(bad).find("bad argument #1"), std::string::npos) << bad;
}

// Decoding accepts input with the padding left off ('YWI' gives "ab"). A length leaving one spare
// character, or a character outside the alphabet, returns nil and "EB64". The round trip uses 165
// bytes that include NULs.
TEST(LuaData, Base64)
{
    MathlibLua lua;
    expect_cases(lua, {
                          {"b64encode('abc')", "\"YWJj\""},
                          {"b64encode('ab')", "\"YWI=\""},
                          {"b64encode('a')", "\"YQ==\""},
                          {"b64encode('')", "\"\""},
                          {"b64encode('\\255\\254\\253')", "\"//79\""},
                          {"b64decode('YWJj')", "\"abc\""},
                          {"b64decode('YWI=')", "\"ab\""},
                          {"b64decode('YWI')", "\"ab\""},
                          {"b64decode('YQ==')", "\"a\""},
                          {"b64decode('//79') == '\\255\\254\\253'", "true"},
                          {"b64decode('YWJjZ')", "nil \"EB64\""},
                          {"b64decode('YW!j')", "nil \"EB64\""},
                          {"b64decode(b64encode(string.rep('\\0\\1xyz', 33))) == string.rep('\\0\\1xyz', 33)", "true"},
                      });
    EXPECT_NE(lua.d("b64encode({})").find("bad argument #1"), std::string::npos);
    EXPECT_NE(lua.d("b64decode()").find("bad argument #1"), std::string::npos);
}

} // namespace
