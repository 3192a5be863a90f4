#include "script/sandbox.h"

#include <string.h>

using namespace XLUA;

// ---------------------------------------------------------------------------
// loads

namespace {

// Stack slot that keeps the piece a reader function returned alive while
// Lua reads it.
constexpr int kReaderSlot = 5;

const char *chunk_reader(lua_State *L, void *, size_t *size)
{
    luaL_checkstack(L, 2, "too many nested functions");
    lua_pushvalue(L, 1);
    lua_call(L, 0, 1);
    if (lua_isnil(L, -1)) {
        lua_pop(L, 1);
        *size = 0;
        return nullptr;
    }
    if (!lua_isstring(L, -1)) luaL_error(L, "reader function must return a string");
    lua_replace(L, kReaderSlot);
    return lua_tolstring(L, kReaderSlot, size);
}

} // namespace

int kavoz_lua_loads(lua_State *L)
{
    size_t length = 0;
    const char *text = lua_tolstring(L, 1, &length);
    const int env = !lua_isnone(L, 4) ? 4 : 0;
    luaL_optstring(L, 3, "bt"); // read as Lua reads it; text is all there is
    int status;
    if (text) {
        const char *name = luaL_optstring(L, 2, text);
        status = luaL_loadbufferx(L, text, length, name, "t");
    } else {
        const char *name = luaL_optstring(L, 2, "=(load)");
        luaL_checktype(L, 1, LUA_TFUNCTION);
        lua_settop(L, kReaderSlot);
        status = lua_load(L, chunk_reader, nullptr, name, "t");
    }
    if (status != LUA_OK) {
        luaL_pushfail(L);
        lua_insert(L, -2);
        return 2;
    }
    if (env) {
        lua_pushvalue(L, env);
        if (!lua_setupvalue(L, -2, 1)) lua_pop(L, 1);
    }
    return 1;
}

// ---------------------------------------------------------------------------
// The cart's debug library

namespace {

const char kCartDebugKey[] = "kavoz.cart_debug";

lua_State *thread_arg(lua_State *L, int *arg)
{
    if (lua_isthread(L, 1)) {
        *arg = 1;
        return lua_tothread(L, 1);
    }
    *arg = 0;
    return L;
}

void room_on(lua_State *L, lua_State *L1, int n)
{
    if (L != L1 && !lua_checkstack(L1, n)) luaL_error(L, "stack overflow");
}

// The activation record of `level` in L1 (Lua's argument error when there is
// none); false when that level runs a C function, whose stack slots hold
// what the C code keeps there (the library's own tables and functions).
bool lua_level(lua_State *L, lua_State *L1, int arg, lua_Debug *ar)
{
    const int level = static_cast<int>(luaL_checkinteger(L, arg));
    if (!lua_getstack(L1, level, ar)) luaL_argerror(L, arg, "level out of range");
    lua_getinfo(L1, "S", ar);
    return ar->what[0] != 'C';
}

// Lua names in parentheses the slots of a frame that the function's code
// did not name: a loop's own state ("(for state)", whose values the virtual
// machine takes on trust: a numeric loop adds its step to whatever its
// first slot holds and keeps the type), the registers past the live locals
// ("(temporary)", which still hold what the C functions called there
// earlier left on the stack: metatables they checked, objects whose making
// failed), a C function's slots ("(C temporary)") and the varargs
// ("(vararg)"). A cart sets only the locals and parameters its code named,
// and reads the values of those and of the varargs (what the caller passed,
// as `select` gives them); of the other slots it sees only the names.
bool named_local(const char *name) { return name && name[0] != '('; }

bool readable_local(const char *name) { return named_local(name) || (name && strcmp(name, "(vararg)") == 0); }

int db_getlocal(lua_State *L)
{
    int arg;
    lua_State *L1 = thread_arg(L, &arg);
    const int n = static_cast<int>(luaL_checkinteger(L, arg + 2));
    if (lua_isfunction(L, arg + 1)) { // a parameter's name, no value
        lua_pushvalue(L, arg + 1);
        lua_pushstring(L, lua_getlocal(L, nullptr, n));
        return 1;
    }
    lua_Debug ar;
    if (!lua_level(L, L1, arg + 1, &ar)) {
        luaL_pushfail(L);
        return 1;
    }
    room_on(L, L1, 1);
    const char *name = lua_getlocal(L1, &ar, n);
    if (!name) {
        luaL_pushfail(L);
        return 1;
    }
    if (readable_local(name)) {
        lua_xmove(L1, L, 1);
    } else {
        // The slot's name, so that a listing by index goes on past a loop's
        // state, but not its value.
        lua_pop(L1, 1);
        lua_pushnil(L);
    }
    lua_pushstring(L, name);
    lua_rotate(L, -2, 1);
    return 2;
}

int db_setlocal(lua_State *L)
{
    int arg;
    lua_State *L1 = thread_arg(L, &arg);
    lua_Debug ar;
    const bool luaLevel = lua_level(L, L1, arg + 1, &ar);
    const int n = static_cast<int>(luaL_checkinteger(L, arg + 2));
    luaL_checkany(L, arg + 3);
    if (!luaLevel) {
        luaL_pushfail(L);
        return 1;
    }
    lua_settop(L, arg + 3);
    room_on(L, L1, 1);
    const char *current = lua_getlocal(L1, &ar, n);
    if (current) lua_pop(L1, 1);
    if (!named_local(current)) {
        lua_pushnil(L);
        return 1;
    }
    lua_xmove(L, L1, 1);
    const char *name = lua_setlocal(L1, &ar, n);
    if (!name) lua_pop(L1, 1);
    lua_pushstring(L, name);
    return 1;
}

// Upvalues of Lua functions only: a C function's upvalues are its own
// state (the VM, function pointers, the library's tables).
int db_getupvalue(lua_State *L)
{
    const int n = static_cast<int>(luaL_checkinteger(L, 2));
    luaL_checktype(L, 1, LUA_TFUNCTION);
    if (lua_iscfunction(L, 1)) return 0;
    const char *name = lua_getupvalue(L, 1, n);
    if (!name) return 0;
    lua_pushstring(L, name);
    lua_insert(L, -2);
    return 2;
}

int db_setupvalue(lua_State *L)
{
    luaL_checkany(L, 3);
    const int n = static_cast<int>(luaL_checkinteger(L, 2));
    luaL_checktype(L, 1, LUA_TFUNCTION);
    if (lua_iscfunction(L, 1)) return 0;
    const char *name = lua_setupvalue(L, 1, n);
    if (!name) return 0;
    lua_pushstring(L, name);
    return 1;
}

int db_upvalueid(lua_State *L)
{
    const int n = static_cast<int>(luaL_checkinteger(L, 2));
    luaL_checktype(L, 1, LUA_TFUNCTION);
    void *id = lua_iscfunction(L, 1) ? nullptr : lua_upvalueid(L, 1, n);
    if (id)
        lua_pushlightuserdata(L, id);
    else
        luaL_pushfail(L);
    return 1;
}

int db_upvaluejoin(lua_State *L)
{
    const int n1 = static_cast<int>(luaL_checkinteger(L, 2));
    const int n2 = static_cast<int>(luaL_checkinteger(L, 4));
    luaL_checktype(L, 1, LUA_TFUNCTION);
    luaL_checktype(L, 3, LUA_TFUNCTION);
    luaL_argcheck(L, !lua_iscfunction(L, 1), 1, "Lua function expected");
    luaL_argcheck(L, !lua_iscfunction(L, 3), 3, "Lua function expected");
    luaL_argcheck(L, lua_upvalueid(L, 1, n1) != nullptr, 2, "invalid upvalue index");
    luaL_argcheck(L, lua_upvalueid(L, 3, n2) != nullptr, 4, "invalid upvalue index");
    lua_upvaluejoin(L, 1, n1, 3, n2);
    return 0;
}

// As the base library's getmetatable: a protected metatable shows its
// `__metatable` field. A userdata's metatable is never handed out.
int db_getmetatable(lua_State *L)
{
    luaL_checkany(L, 1);
    if (!lua_getmetatable(L, 1)) {
        lua_pushnil(L);
        return 1;
    }
    if (luaL_getmetafield(L, 1, "__metatable") == LUA_TNIL && lua_type(L, 1) == LUA_TUSERDATA) lua_pushnil(L);
    return 1;
}

// Only a table's metatable changes, and only when it is not protected:
// other types share one metatable per type, and a userdata's metatable is
// what the C code knows it by.
int db_setmetatable(lua_State *L)
{
    const int t = lua_type(L, 2);
    luaL_argexpected(L, t == LUA_TNIL || t == LUA_TTABLE, 2, "nil or table");
    if (lua_type(L, 1) != LUA_TTABLE) return luaL_error(L, "debug.setmetatable changes the metatables of tables only");
    if (luaL_getmetafield(L, 1, "__metatable") != LUA_TNIL) return luaL_error(L, "cannot change a protected metatable");
    lua_settop(L, 2);
    lua_setmetatable(L, 1);
    return 1;
}

// A userdata's user values belong to the C code that made it.
int db_getuservalue(lua_State *L)
{
    luaL_checkany(L, 1);
    luaL_pushfail(L);
    return 1;
}

int db_gethook(lua_State *L)
{
    luaL_pushfail(L);
    return 1;
}

int refused(lua_State *L)
{
    return luaL_error(L, "debug.%s is not available to carts", lua_tostring(L, lua_upvalueindex(1)));
}

const luaL_Reg kOwn[] = {
    {"getlocal", db_getlocal},
    {"setlocal", db_setlocal},
    {"getupvalue", db_getupvalue},
    {"setupvalue", db_setupvalue},
    {"upvalueid", db_upvalueid},
    {"upvaluejoin", db_upvaluejoin},
    {"getmetatable", db_getmetatable},
    {"setmetatable", db_setmetatable},
    {"getuservalue", db_getuservalue},
    {"gethook", db_gethook},
    {nullptr, nullptr},
};

// Lua's own functions that reach nothing beyond what Lua code owns.
const char *const kKept[] = {"getinfo", "traceback", "setcstacklimit"};

// The registry holds every library table and metatable; sethook would
// remove the hook that stops a stuck cart; debug.debug reads chunks (binary
// ones too) from standard input; user values belong to the C code.
const char *const kRefused[] = {"getregistry", "sethook", "debug", "setuservalue"};

} // namespace

void kavoz_lua_open_cart_debug(lua_State *L)
{
    luaL_checkstack(L, 4, nullptr);
    luaopen_debug(L); // Lua's library, the source of the functions kept
    const int full = lua_gettop(L);
    lua_newtable(L);
    const int mine = lua_gettop(L);
    for (const char *name : kKept) {
        lua_getfield(L, full, name);
        lua_setfield(L, mine, name);
    }
    luaL_setfuncs(L, kOwn, 0);
    for (const char *name : kRefused) {
        lua_pushstring(L, name);
        lua_pushcclosure(L, refused, 1);
        lua_setfield(L, mine, name);
    }
    lua_pushvalue(L, mine);
    lua_setglobal(L, LUA_DBLIBNAME);
    luaL_getsubtable(L, LUA_REGISTRYINDEX, LUA_LOADED_TABLE);
    lua_pushvalue(L, mine);
    lua_setfield(L, -2, LUA_DBLIBNAME);
    lua_pop(L, 1);
    lua_setfield(L, LUA_REGISTRYINDEX, kCartDebugKey);
    lua_settop(L, full - 1);
}

void kavoz_lua_push_cart_debug(lua_State *L) { lua_getfield(L, LUA_REGISTRYINDEX, kCartDebugKey); }
