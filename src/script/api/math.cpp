// Math, bit and string helpers for carts. Angles are in turns; bit
// operations work on 32-bit integers; conversions follow the dialect's
// number rules (base-2 numerals, no inf or nan).
#include "script/api/math.h"

#include <ctype.h>
#include <math.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "base/fastmath.h"
#include "script/numbers.h"

using namespace XLUA;

namespace {

constexpr float kTwoPi = 6.28318530718f;

// Plain integer argument: floats floored, numeric strings converted,
// anything else (or out of the 32-bit range) reads 0.
inline lua_Integer arg_int(lua_State *L, int i) { return lua_tointegerx(L, i, nullptr); }

// Plain number argument: non-numbers read 0.0.
inline lua_Number arg_num(lua_State *L, int i) { return lua_tonumberx(L, i, nullptr); }

// A float turned into a 32-bit integer: out-of-range values saturate and
// NaN reads 0, so the conversion is always defined.
lua_Integer float_to_int(lua_Number f)
{
    if (!(f == f)) return 0;
    if (f >= 2147483648.0f) return INT32_MAX;
    if (f < -2147483648.0f) return INT32_MIN;
    return (lua_Integer)f;
}

// Rounds an argument down (or up) to an integer; integers pass unchanged.
template <lua_Number (*Round)(lua_Number)> int round_to_int(lua_State *L)
{
    if (lua_isinteger(L, 1)) {
        lua_pushinteger(L, lua_tointegerx(L, 1, nullptr));
        return 1;
    }
    lua_pushinteger(L, float_to_int(Round(arg_num(L, 1))));
    return 1;
}

// ---- math -------------------------------------------------------------

int l_max(lua_State *L)
{
    lua_Number a = arg_num(L, 1), b = arg_num(L, 2);
    lua_pushnumber(L, a > b ? a : b);
    return 1;
}

int l_min(lua_State *L)
{
    lua_Number a = arg_num(L, 1), b = arg_num(L, 2);
    lua_pushnumber(L, a < b ? a : b);
    return 1;
}

int l_mid(lua_State *L)
{
    lua_Number a = arg_num(L, 1), b = arg_num(L, 2), c = arg_num(L, 3);
    lua_Number lo = a < b ? a : b, hi = a < b ? b : a;
    lua_Number m = hi < c ? hi : c;
    lua_pushnumber(L, lo > m ? lo : m);
    return 1;
}

int l_cos(lua_State *L)
{
    lua_pushnumber(L, kavoz_fast_cosf(-kTwoPi * arg_num(L, 1)));
    return 1;
}

// The sign is inverted for a y axis that points down.
int l_sin(lua_State *L)
{
    lua_pushnumber(L, kavoz_fast_sinf(-kTwoPi * arg_num(L, 1)));
    return 1;
}

// A turn in [0, 1) with (1, 0) at 0 and (0, -1) at 0.25.
int l_atan2(lua_State *L)
{
    lua_Number a = atan2f(arg_num(L, 1), arg_num(L, 2)) / kTwoPi + 0.75f;
    if (a >= 1.0f) a -= 1.0f;
    lua_pushnumber(L, a);
    return 1;
}

int l_sqrt(lua_State *L)
{
    lua_Number x = arg_num(L, 1);
    lua_pushnumber(L, x > 0 ? sqrtf(x) : 0.0f);
    return 1;
}

int l_abs(lua_State *L)
{
    lua_Number x = arg_num(L, 1);
    lua_pushnumber(L, x < 0 ? -x : x);
    return 1;
}

int l_sgn(lua_State *L)
{
    lua_pushinteger(L, arg_num(L, 1) >= 0 ? 1 : -1);
    return 1;
}

// ---- bits -------------------------------------------------------------

inline uint32_t arg_bits(lua_State *L, int i) { return (uint32_t)arg_int(L, i); }
inline int push_bits(lua_State *L, uint32_t v)
{
    lua_pushinteger(L, (lua_Integer)(int32_t)v);
    return 1;
}

int l_band(lua_State *L) { return push_bits(L, arg_bits(L, 1) & arg_bits(L, 2)); }
int l_bor(lua_State *L) { return push_bits(L, arg_bits(L, 1) | arg_bits(L, 2)); }
int l_bxor(lua_State *L) { return push_bits(L, arg_bits(L, 1) ^ arg_bits(L, 2)); }
int l_bnot(lua_State *L) { return push_bits(L, ~arg_bits(L, 1)); }
int l_shl(lua_State *L) { return push_bits(L, arg_bits(L, 1) << (arg_bits(L, 2) & 31)); }

int l_shr(lua_State *L)
{
    int32_t a = (int32_t)arg_bits(L, 1);
    return push_bits(L, (uint32_t)(a >> (arg_bits(L, 2) & 31)));
}

int l_lshr(lua_State *L)
{
    uint32_t a = arg_bits(L, 1);
    int32_t n = (int32_t)arg_bits(L, 2);
    if (n < 0) return push_bits(L, a << ((0u - (uint32_t)n) & 31));
    return push_bits(L, n < 32 ? a >> n : 0);
}

inline uint32_t rotl32(uint32_t a, uint32_t n)
{
    n &= 31;
    return n ? (a << n) | (a >> (32 - n)) : a;
}

int l_rotl(lua_State *L) { return push_bits(L, rotl32(arg_bits(L, 1), arg_bits(L, 2))); }
int l_rotr(lua_State *L) { return push_bits(L, rotl32(arg_bits(L, 1), 0u - arg_bits(L, 2))); }

// ---- strings ----------------------------------------------------------

// The flags of `tostr`: a boolean gives 1 or 0, a number its low 16 bits.
unsigned tostr_flags(lua_State *L)
{
    if (lua_isboolean(L, 2)) return lua_toboolean(L, 2) ? 1 : 0;
    if (lua_isnumber(L, 2)) return (unsigned)arg_int(L, 2) & 0xFFFFu;
    return 0;
}

void push_number_text(lua_State *L, lua_Number v, unsigned flags)
{
    char buf[64];
    if (flags == 0) {
        snprintf(buf, sizeof buf, "%.7g", (double)v);
    } else {
        // 16.16 fixed point; NaN reads 0 and huge values saturate.
        double scaled = (double)v * 65536.0;
        int64_t x = 0;
        if (scaled == scaled) {
            if (scaled >= 9.2233720368547758e18)
                x = INT64_MAX;
            else if (scaled <= -9.2233720368547758e18)
                x = INT64_MIN;
            else
                x = (int64_t)scaled;
        }
        uint32_t u = (uint32_t)(uint64_t)x;
        if ((flags & 3) == 3)
            snprintf(buf, sizeof buf, "0x%04x%04x", u >> 16, u & 0xFFFF);
        else if ((flags & 3) == 2)
            snprintf(buf, sizeof buf, "%d", (int32_t)u);
        else
            snprintf(buf, sizeof buf, "0x%04x.%04x", u >> 16, u & 0xFFFF);
    }
    lua_pushstring(L, buf);
}

void push_type_in_brackets(lua_State *L, int i) { lua_pushfstring(L, "[%s]", luaL_typename(L, i)); }

int l_tostr(lua_State *L)
{
    if (lua_gettop(L) == 0) {
        lua_pushliteral(L, "");
        return 1;
    }
    unsigned flags = tostr_flags(L);
    switch (lua_type(L, 1)) {
    case LUA_TBOOLEAN: lua_pushstring(L, lua_toboolean(L, 1) ? "true" : "false"); break;
    case LUA_TSTRING: lua_pushvalue(L, 1); break;
    case LUA_TNUMBER: push_number_text(L, arg_num(L, 1), flags); break;
    case LUA_TTABLE:
        if (luaL_getmetafield(L, 1, "__tostring") != LUA_TNIL) {
            lua_pop(L, 1);
            luaL_tolstring(L, 1, nullptr);
            break;
        }
        /* fall through */
    case LUA_TFUNCTION:
        if (flags)
            luaL_tolstring(L, 1, nullptr);
        else
            push_type_in_brackets(L, 1);
        break;
    default: push_type_in_brackets(L, 1); break;
    }
    return 1;
}

int l_tonum(lua_State *L)
{
    if (lua_type(L, 1) != LUA_TSTRING && lua_type(L, 1) != LUA_TNUMBER) return 0;
    const char *s = lua_tolstring(L, 1, nullptr);
    lua_Number v;
    if (!kavoz_luanum_str2d(s, strlen(s), &v)) return 0;
    lua_pushnumber(L, v);
    return 1;
}

int l_chr(lua_State *L)
{
    char c = (char)(unsigned char)(arg_int(L, 1) & 0xFF);
    lua_pushlstring(L, &c, 1);
    return 1;
}

int l_ord(lua_State *L)
{
    size_t len;
    const char *s = luaL_checklstring(L, 1, &len);
    lua_Integer i = 1;
    if (lua_gettop(L) >= 2) {
        if (!lua_isnumber(L, 2)) return 0;
        i = arg_int(L, 2);
    }
    if (i < 1 || (size_t)i > len) return 0;
    lua_pushinteger(L, (unsigned char)s[i - 1]);
    return 1;
}

// Stores one piece of `split` at t[n]: as a float when it converts, else as
// a string. The piece is copied and terminated first, so the conversion
// sees that piece alone and never reads on into the next one.
void split_store(lua_State *L, int n, const char *p, size_t len, bool convert)
{
    if (convert && len < 64) {
        char piece[64];
        memcpy(piece, p, len);
        piece[len] = '\0';
        lua_Number v;
        if (kavoz_luanum_str2d(piece, len, &v)) {
            lua_pushnumber(L, v);
            lua_rawseti(L, -2, n);
            return;
        }
    }
    lua_pushlstring(L, p, len);
    lua_rawseti(L, -2, n);
}

int l_split(lua_State *L)
{
    size_t len;
    const char *s = luaL_checklstring(L, 1, &len);
    int top = lua_gettop(L);
    bool convert = top < 3 || lua_toboolean(L, 3);
    size_t width = 0; // 0: cut at a separator byte
    char sep = ',';
    if (top >= 2 && lua_isnumber(L, 2)) {
        lua_Integer n = arg_int(L, 2);
        width = n < 2 ? 1 : (size_t)n;
    } else if (lua_type(L, 2) == LUA_TSTRING) {
        size_t seplen;
        const char *sp = lua_tolstring(L, 2, &seplen);
        if (seplen == 0)
            width = 1;
        else
            sep = sp[0];
    }
    lua_createtable(L, 0, 0);
    int n = 0;
    if (width) {
        for (size_t pos = 0; pos < len; pos += width)
            split_store(L, ++n, s + pos, len - pos < width ? len - pos : width, convert);
        return 1;
    }
    size_t start = 0;
    for (size_t pos = 0; pos < len; pos++) {
        if (s[pos] == sep) {
            split_store(L, ++n, s + start, pos - start, convert);
            start = pos + 1;
        }
    }
    split_store(L, ++n, s + start, len - start, convert);
    return 1;
}

} // namespace

extern const luaL_Reg kavoz_math[] = {
    {"max", l_max},
    {"min", l_min},
    {"mid", l_mid},
    {"ceil", round_to_int<ceilf>},
    {"flr", round_to_int<floorf>},
    {"cos", l_cos},
    {"sin", l_sin},
    {"atan2", l_atan2},
    {"sqrt", l_sqrt},
    {"abs", l_abs},
    {"sgn", l_sgn},
    {"band", l_band},
    {"bor", l_bor},
    {"bxor", l_bxor},
    {"bnot", l_bnot},
    {"shl", l_shl},
    {"shr", l_shr},
    {"lshr", l_lshr},
    {"rotl", l_rotl},
    {"rotr", l_rotr},
    {"tostr", l_tostr},
    {"tonum", l_tonum},
    {"chr", l_chr},
    {"ord", l_ord},
    {"split", l_split},
    {nullptr, nullptr},
};

int luaopen_kavoz_math(lua_State *L)
{
    lua_pushglobaltable(L);
    luaL_setfuncs(L, kavoz_math, 0);
    return 1;
}
