#include "script/binding.h"

#include <string.h>

#include "display/draw.h"
#include "vm/text.h"
#include "vm/vm.h"

using namespace XLUA;

kavoz_vm *kavoz_lua_vm(lua_State *L) { return static_cast<kavoz_vm *>(lua_touserdata(L, lua_upvalueindex(1))); }

kavoz_ram *kavoz_lua_ram(lua_State *L)
{
    kavoz_vm *vm = kavoz_lua_vm(L);
    return vm ? vm->ram : nullptr;
}

static const char kStateVmKey[] = "kavoz.vm";

void kavoz_lua_set_state_vm(lua_State *L, kavoz_vm *vm)
{
    lua_pushlightuserdata(L, vm);
    lua_setfield(L, LUA_REGISTRYINDEX, kStateVmKey);
}

kavoz_vm *kavoz_lua_state_vm(lua_State *L)
{
    lua_getfield(L, LUA_REGISTRYINDEX, kStateVmKey);
    kavoz_vm *vm = static_cast<kavoz_vm *>(lua_touserdata(L, -1));
    lua_pop(L, 1);
    return vm;
}

void registerLuaFunction(kavoz_vm *vm, lua_CFunction fn, const char *name)
{
    lua_State *L = vm->L;
    lua_pushlightuserdata(L, vm);
    lua_pushcclosure(L, fn, 1);
    lua_setglobal(L, name);
}

int noop(lua_State *) { return 0; }

int noopreturns(lua_State *L)
{
    lua_pushinteger(L, 0);
    return 1;
}

// ---------------------------------------------------------------------------
// Argument reading

lua_Integer kavoz_lua_int(lua_State *L, int idx)
{
    int isnum = 0;
    lua_Integer v = lua_tointegerx(L, idx, &isnum);
    return isnum ? v : 0;
}

lua_Integer kavoz_lua_optint(lua_State *L, int idx, lua_Integer def) { return luaL_optinteger(L, idx, def); }

lua_Integer kavoz_lua_intdef(lua_State *L, int idx, lua_Integer def)
{
    return lua_isnoneornil(L, idx) ? def : kavoz_lua_int(L, idx);
}

float kavoz_lua_num(lua_State *L, int idx)
{
    int isnum = 0;
    lua_Number v = lua_tonumberx(L, idx, &isnum);
    return isnum ? static_cast<float>(v) : 0.0f;
}

int32_t kavoz_lua_fix16(lua_State *L, int idx)
{
    double v = static_cast<double>(kavoz_lua_num(L, idx)) * 65536.0;
    if (!(v > -2147483648.0)) // also NaN
        return v != v ? 0 : INT32_MIN;
    if (v >= 2147483647.0) return INT32_MAX;
    return static_cast<int32_t>(v); // truncated toward zero
}

// ---------------------------------------------------------------------------
// VM operations that reach the Lua state

void kavoz_lua_shrink(kavoz_vm *vm)
{
    if (vm && vm->L) lua_gc(vm->L, LUA_GCCOLLECT, 0);
}

void kavoz_vm_shrink(kavoz_vm *vm, bool all)
{
    kavoz_lua_shrink(vm);
    kavoz_vm_font_shrink(vm, all);
}

void kavoz_vm_reset(kavoz_vm *vm)
{
    if (!vm->ram) return;
    kavoz_disp_reset(vm->ram);
    kavoz_vm_shrink(vm, true);
}

// ---------------------------------------------------------------------------
// Optional modules

enum { MAX_EXTENSIONS = 16, MAX_USEMODS = 16 };

static kavoz_lua_extension_fn s_extensions[MAX_EXTENSIONS];
static int s_extensionCount = 0;

static struct {
    const char *name;
    kavoz_lua_usemod_fn open;
} s_usemods[MAX_USEMODS];
static int s_usemodCount = 0;

bool kavoz_lua_add_extension(kavoz_lua_extension_fn open)
{
    if (!open) return false;
    for (int i = 0; i < s_extensionCount; i++)
        if (s_extensions[i] == open) return true;
    if (s_extensionCount == MAX_EXTENSIONS) return false;
    s_extensions[s_extensionCount++] = open;
    return true;
}

bool kavoz_lua_add_usemod(const char *name, kavoz_lua_usemod_fn open)
{
    if (!name || !open) return false;
    if (kavoz_lua_find_usemod(name)) return true;
    if (s_usemodCount == MAX_USEMODS) return false;
    s_usemods[s_usemodCount].name = name;
    s_usemods[s_usemodCount].open = open;
    s_usemodCount++;
    return true;
}

void kavoz_lua_open_added_extensions(lua_State *L)
{
    for (int i = 0; i < s_extensionCount; i++) s_extensions[i](L);
}

kavoz_lua_usemod_fn kavoz_lua_find_usemod(const char *name)
{
    for (int i = 0; name && i < s_usemodCount; i++)
        if (strcmp(s_usemods[i].name, name) == 0) return s_usemods[i].open;
    return nullptr;
}
