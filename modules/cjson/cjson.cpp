/*
 * Requires cjson and cjson_safe as globals, then pops both module tables.
 */
#include "cjson/cjson.h"

using namespace XLUA;

void kavoz_cjson_open(lua_State *L)
{
    luaL_requiref(L, "cjson", luaopen_kavoz_cjson, 1);
    luaL_requiref(L, "cjson_safe", luaopen_kavoz_cjson_safe, 1);
    lua_pop(L, 2);
}
