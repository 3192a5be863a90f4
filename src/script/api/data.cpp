// Compression, digests and Base64 for carts.
#include "script/api/data.h"

#include <stdint.h>
#include <stdlib.h>
#include <zlib.h>

#include "base/digest.h"
#include "script/binding.h"

using namespace XLUA;

namespace {

// Output grows by this many bytes on each zlib pass.
constexpr size_t kChunk = 512;

// Ends a zlib stream however the function is left (Lua errors unwind as
// exceptions through here).
struct ZStream {
    // Value-initialised, so zalloc, zfree and opaque are null and zlib uses its default allocator.
    z_stream z{};
    // deflateEnd or inflateEnd once the stream is initialised; null before that, so the destructor
    // leaves an unstarted stream alone.
    int (*end)(z_streamp) = nullptr;
    ~ZStream()
    {
        if (end) end(&z);
    }
};

// The usual Lua failure pair: nil, then the message.
int push_fail(lua_State *L, const char *message)
{
    lua_pushnil(L);
    lua_pushstring(L, message);
    return 2;
}

// Bytes i to j (1-based, inclusive) of a string of `len` bytes; a negative
// j, and a j past the end, stop at the end. False when i is 0, negative or
// beyond j.
bool read_range(lua_Integer i, lua_Integer j, size_t len, size_t *from, size_t *count)
{
    // E.g. len 10, i 3, j -1: j becomes 10, giving from 2 and count 8. For an empty string every i
    // fails, since i must be at least 1 and j is 0.
    if (j < 0 || (uint64_t)j > len) j = (lua_Integer)len;
    if (i <= 0 || i > j) return false;
    *from = (size_t)(i - 1);
    *count = (size_t)(j - i + 1);
    return true;
}

// Caps the default end at INT32_MAX for very long strings.
lua_Integer default_end(size_t len) { return len > INT32_MAX ? INT32_MAX : (lua_Integer)len; }

// compress(s [, i [, j [, level [, method [, windowBits [, memLevel [, strategy [, dict]]]]]]]])
int l_compress(lua_State *L)
{
    size_t len;
    const char *s = luaL_checklstring(L, 1, &len);
    lua_Integer i = luaL_optinteger(L, 2, 1);
    lua_Integer j = luaL_optinteger(L, 3, default_end(len));
    int level = (int)luaL_optinteger(L, 4, Z_DEFAULT_COMPRESSION);
    int method = (int)luaL_optinteger(L, 5, Z_DEFLATED);
    int window_bits = (int)luaL_optinteger(L, 6, 15);
    int mem_level = (int)luaL_optinteger(L, 7, 8);
    int strategy = (int)luaL_optinteger(L, 8, Z_DEFAULT_STRATEGY);
    size_t dict_len = 0;
    const char *dict = lua_type(L, 9) == LUA_TSTRING ? lua_tolstring(L, 9, &dict_len) : nullptr;
    size_t from, count;
    // A bad range gives nil and a message, while a failed zlib setup below gives nil and zlib's
    // numeric code.
    if (!read_range(i, j, len, &from, &count)) return push_fail(L, "compress args error");

    ZStream zs;
    // The defaults give a zlib-wrapped stream: 15-bit window, memory level 8, default level and
    // strategy.
    int rc = deflateInit2(&zs.z, level, method, window_bits, mem_level, strategy);
    if (rc != Z_OK) {
        lua_pushnil(L);
        lua_pushnumber(L, (lua_Number)rc);
        return 2;
    }
    // Set only after init succeeds, so a failed init is never ended.
    zs.end = deflateEnd;
    if (dict) {
        // The preset dictionary has to be in place before any input is deflated.
        rc = deflateSetDictionary(&zs.z, (const Bytef *)dict, (uInt)dict_len);
        if (rc != Z_OK) {
            lua_pushnil(L);
            lua_pushnumber(L, (lua_Number)rc);
            return 2;
        }
    }
    luaL_Buffer b;
    luaL_buffinit(L, &b);
    zs.z.next_in = (Bytef *)(s + from);
    zs.z.avail_in = (uInt)count;
    // Each pass hands deflate a fresh kChunk of space and keeps what it wrote; Z_OK means output
    // is still pending, so the loop ends on Z_STREAM_END or an error code, which is returned as
    // the second result.
    do {
        zs.z.next_out = (Bytef *)luaL_prepbuffsize(&b, kChunk);
        zs.z.avail_out = kChunk;
        rc = deflate(&zs.z, Z_FINISH);
        luaL_addsize(&b, kChunk - zs.z.avail_out);
    } while (rc == Z_OK);
    luaL_pushresult(&b);
    lua_pushnumber(L, (lua_Number)rc);
    return 2;
}

// decompress(s [, i [, j [, windowBits [, dict]]]])
int l_decompress(lua_State *L)
{
    size_t len;
    const char *s = luaL_checklstring(L, 1, &len);
    lua_Integer i = luaL_optinteger(L, 2, 1);
    lua_Integer j = luaL_optinteger(L, 3, default_end(len));
    int window_bits = (int)luaL_optinteger(L, 4, 15);
    size_t dict_len = 0;
    const char *dict = lua_type(L, 5) == LUA_TSTRING ? lua_tolstring(L, 5, &dict_len) : nullptr;
    size_t from, count;
    if (!read_range(i, j, len, &from, &count)) return push_fail(L, "decompress args error");

    ZStream zs;
    if (inflateInit2(&zs.z, window_bits) != Z_OK) return push_fail(L, "failed to initialize zstream structures");
    zs.end = inflateEnd;
    // A raw stream (negative windowBits) never asks for its dictionary, so it is set up front; a
    // zlib stream gets it when inflate reports Z_NEED_DICT.
    if (window_bits < 0 && dict && inflateSetDictionary(&zs.z, (const Bytef *)dict, (uInt)dict_len) != Z_OK)
        return push_fail(L, "failed to initialize dict");

    const char *failed = "failed to process zlib stream";
    luaL_Buffer b;
    luaL_buffinit(L, &b);
    zs.z.next_in = (Bytef *)(s + from);
    zs.z.avail_in = (uInt)count;
    size_t total = 0;
    for (;;) {
        // Kept so a pass that neither reads input nor writes output can be told from progress.
        uInt in_before = zs.z.avail_in;
        zs.z.next_out = (Bytef *)luaL_prepbuffsize(&b, kChunk);
        zs.z.avail_out = kChunk;
        int rc = inflate(&zs.z, Z_FINISH);
        size_t produced = kChunk - zs.z.avail_out;
        luaL_addsize(&b, produced);
        total += produced;
        if (rc == Z_STREAM_END) break;
        // Every call must make progress and the output stays bounded, so
        // hostile input ends in time and in memory.
        if (total > KAVOZ_DECOMPRESS_MAX) return push_fail(L, failed);
        if (rc == Z_NEED_DICT) {
            if (dict && inflateSetDictionary(&zs.z, (const Bytef *)dict, (uInt)dict_len) == Z_OK) continue;
            return push_fail(L, failed);
        }
        bool progress = produced > 0 || zs.z.avail_in < in_before;
        if ((rc == Z_OK || rc == Z_BUF_ERROR) && progress) continue;
        return push_fail(L, failed);
    }
    // The last pass can also push the total past the cap, so the check is repeated.
    if (total > KAVOZ_DECOMPRESS_MAX) return push_fail(L, failed);
    luaL_pushresult(&b);
    return 1;
}

// Digest bytes as lower-case hexadecimal digits, high nibble first.
void push_hex(lua_State *L, const unsigned char *d, size_t n)
{
    static const char digits[] = "0123456789abcdef";
    // Room for the hex of up to 32 digest bytes; MD5 uses 32 characters and SHA-1 40.
    char text[64];
    for (size_t k = 0; k < n; k++) {
        text[2 * k] = digits[d[k] >> 4];
        text[2 * k + 1] = digits[d[k] & 15];
    }
    lua_pushlstring(L, text, 2 * n);
}

// N is the digest length in bytes, and Hex picks 2N lower-case hex digits over the raw bytes.
template <size_t N, void (*Digest)(const void *, size_t, unsigned char *), bool Hex> int l_digest(lua_State *L)
{
    size_t len;
    const char *s = luaL_checklstring(L, 1, &len);
    unsigned char d[N];
    Digest(s, len, d);
    if (Hex)
        push_hex(L, d, N);
    else
        lua_pushlstring(L, (const char *)d, N);
    return 1;
}

int l_b64encode(lua_State *L)
{
    size_t len;
    const char *s = luaL_checklstring(L, 1, &len);
    // The text and the string made of it both count: weighed before either is made.
    const size_t most = len / 3 * 4 + 5;
    // most bounds the encoded text: 4 characters per 3 bytes plus slack, so 10 bytes give 3*4+5 =
    // 17.
    kavoz_lua_held held(L, most);
    if (!held.ok()) return luaL_error(L, "not enough memory");
    size_t out_len = 0;
    char *text = kavoz_util_b64_encode((const unsigned char *)s, len, &out_len);
    // When the encoder yields null, nothing is returned to Lua.
    if (!text) return 0;
    lua_pushlstring(L, text, out_len);
    free(text);
    return 1;
}

int l_b64decode(lua_State *L)
{
    size_t len;
    const char *s = luaL_checklstring(L, 1, &len);
    // Decoding gives at most 3 bytes per 4 characters, plus 3; 8 characters give 9.
    kavoz_lua_held held(L, len / 4 * 3 + 3);
    if (!held.ok()) return luaL_error(L, "not enough memory");
    size_t out_len = 0;
    unsigned char *bytes = kavoz_util_b64_decode(s, len, &out_len);
    if (!bytes) {
        // The decoder marks malformed input by setting out_len to all ones, which yields nil and
        // "EB64"; any other null result returns nothing.
        if (out_len == (size_t)-1) return push_fail(L, "EB64");
        return 0;
    }
    lua_pushlstring(L, (const char *)bytes, out_len);
    free(bytes);
    return 1;
}

} // namespace

// The cart-facing names of these functions, ending in a null entry; MD5 and SHA-1 each come as raw
// bytes and as hex text.
extern const luaL_Reg kavoz_luaapi_data[] = {
    {"compress", l_compress},
    {"decompress", l_decompress},
    {"md5sum", l_digest<16, kavoz_md5, false>},
    {"md5sumhexa", l_digest<16, kavoz_md5, true>},
    {"b64encode", l_b64encode},
    {"b64decode", l_b64decode},
    {"sha1sum", l_digest<20, kavoz_util_sha1, false>},
    {"sha1sumhexa", l_digest<20, kavoz_util_sha1, true>},
    {nullptr, nullptr},
};
