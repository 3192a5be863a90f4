// Extension globals and optional modules (`usemod`).
#include <string.h>

#include "script/api/api.h"
#include "script/api/math.h"
#include "script/binding.h"
#include "vm/input.h"
#include "vm/vm.h"

using namespace XLUA;

// Extension functions registered before the API table: the math helpers,
// then every extension that start-up added (JSON, easing, images, Lottie, ...).
void kavoz_lua_open_extensions(lua_State *L)
{
    // The math helpers are set straight into the global table, so carts call them as plain
    // globals; the table is popped afterwards.
    lua_pushglobaltable(L);
    luaL_setfuncs(L, kavoz_math, 0);
    lua_pop(L, 1);
    kavoz_lua_open_added_extensions(L);
    // Clearing the stack drops anything the extension openers left on it.
    lua_settop(L, 0);
}

static void register_funcs(kavoz_vm *vm, const luaL_Reg *funcs)
{
    // The loop stops at the first entry with a null name, so every table passed here must end with
    // one.
    for (const luaL_Reg *r = funcs; r->name; r++) registerLuaFunction(vm, r->func, r->name);
}

static void set_pad_table(lua_State *L)
{
    static const struct {
        const char *name;
        uint32_t bit;
    } bits[] = {
        {"A", KAVOZ_PAD_A},       {"B", KAVOZ_PAD_B},       {"SELECT", KAVOZ_PAD_SELECT}, {"START", KAVOZ_PAD_START},
        {"UP", KAVOZ_PAD_UP},     {"DOWN", KAVOZ_PAD_DOWN}, {"LEFT", KAVOZ_PAD_LEFT},     {"RIGHT", KAVOZ_PAD_RIGHT},
        {"X", KAVOZ_PAD_X},       {"Y", KAVOZ_PAD_Y},       {"L", KAVOZ_PAD_L},           {"R", KAVOZ_PAD_R},
        {"L2", KAVOZ_PAD_L2},     {"R2", KAVOZ_PAD_R2},     {"L3", KAVOZ_PAD_L3},         {"R3", KAVOZ_PAD_R3},
        {"MENU", KAVOZ_PAD_MENU},
    };
    // The table is sized up front for one hash entry per button name.
    lua_createtable(L, 0, sizeof(bits) / sizeof(bits[0]));
    for (const auto &b : bits) {
        lua_pushinteger(L, static_cast<lua_Integer>(b.bit));
        lua_setfield(L, -2, b.name);
    }
    // PAD maps button names to bit values, which can be combined into masks for pad_btn.
    lua_setglobal(L, "PAD");
}

int kavoz_lua_usemod(lua_State *L)
{
    kavoz_vm *vm = kavoz_lua_vm(L);
    // Without a VM, or for a name that is not a string, usemod returns no values.
    if (!vm || lua_type(L, 1) != LUA_TSTRING) return 0;
    const char *name = lua_tostring(L, 1);
    if (strcmp(name, "mic") == 0) {
        registerLuaFunction(vm, kavoz_lua_micpoll, "micpoll");
    } else if (strcmp(name, "pad") == 0) {
        register_funcs(vm, kavoz_lua_pad_funcs);
        set_pad_table(L);
    } else if (strcmp(name, "padmag") == 0) {
        register_funcs(vm, kavoz_lua_padmag_funcs);
    } else if (kavoz_lua_usemod_fn open = kavoz_lua_find_usemod(name)) {
        // A module found by lookup reports its opener's result; an unknown name returns nothing.
        lua_pushboolean(L, open(vm, L) ? 1 : 0);
        return 1;
    } else {
        return 0;
    }
    // The built-in modules always report true, and calling usemod again registers their functions
    // again.
    lua_pushboolean(L, 1);
    return 1;
}
