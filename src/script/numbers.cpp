/*
 * Wraps the library's `__luaO_str2d`: null pointers fail, and a stack value converts only when it
 * is a string or number.
 */
#include "script/numbers.h"

#include <string.h>

using namespace XLUA;

bool kavoz_luanum_str2d(const char *text, size_t len, lua_Number *out)
{
    if (!text || !out) return false;
    return __luaO_str2d(text, len, out) != 0;
}

bool kavoz_luanum_tonum(lua_State *L, int idx, lua_Number *out)
{
    int t = lua_type(L, idx);
    if (t != LUA_TSTRING && t != LUA_TNUMBER) return false;
    const char *s = lua_tostring(L, idx);
    return kavoz_luanum_str2d(s, strlen(s), out);
}
