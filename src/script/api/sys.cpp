// Cart control and BIOS helper bindings: restart, cart changes, load
// parameters, the last error, the pause menu and the cart list.
#include <stdio.h>
#include <string.h>

#include "script/api/api.h"
#include "script/binding.h"
#include "vm/vm.h"

using namespace XLUA;

// Writes every argument through luaL_tolstring, so __tostring metamethods apply, with tabs between
// values, then a newline and a flush. Each converted string is popped after it is written, which
// keeps the arguments at their indices. With no arguments it writes an empty line.
int kavoz_lua_printh(lua_State *L)
{
    int n = lua_gettop(L);
    for (int i = 1; i <= n; i++) {
        size_t len = 0;
        const char *s = luaL_tolstring(L, i, &len);
        if (i > 1) fputc('\t', stdout);
        fwrite(s, 1, len, stdout);
        lua_pop(L, 1);
    }
    fputc('\n', stdout);
    fflush(stdout);
    return 0;
}

// Only sets the VM's runRequest flag; the restart itself happens wherever the VM reads that flag,
// not inside this call.
int kavoz_lua_run(lua_State *L)
{
    kavoz_vm *vm = kavoz_lua_vm(L);
    if (vm) vm->runRequest = 1;
    return 0;
}

// A cart name that is not a string returns nothing and changes nothing. A breadcrumb or parameter
// that is absent or not a string counts as an empty string.
int kavoz_lua_load(lua_State *L)
{
    kavoz_vm *vm = kavoz_lua_vm(L);
    if (!vm || lua_type(L, 1) != LUA_TSTRING) return 0;
    const char *breadcrumb = lua_type(L, 2) == LUA_TSTRING ? lua_tostring(L, 2) : "";
    const char *param = lua_type(L, 3) == LUA_TSTRING ? lua_tostring(L, 3) : "";
    // The VM keeps copies of both for the next cart: they count toward this
    // cart's memory in place of the copies they replace.
    // A collection, when one is due, runs first: the finalizers it calls
    // (which may load too) are done before the count changes hands.
    const size_t want = strlen(breadcrumb) + strlen(param) + 2;
    // Room is asked only for the growth. With loadHeld 10 and want 14, room for 4 is asked; a
    // smaller want asks for 0, which still collects when the collector is due.
    kavoz_lua_mem_room(L, want > vm->loadHeld ? want - vm->loadHeld : 0);
    // The old copies' count is given back before the new one is taken, so old and new are never
    // counted together under the ceiling.
    kavoz_lua_mem_release(L, vm->loadHeld);
    if (!kavoz_lua_mem_take(L, want)) {
        kavoz_lua_mem_take(L, vm->loadHeld); // the old copies stay: they fitted before
        return luaL_error(L, "not enough memory");
    }
    // For example, breadcrumb "x" and parameter "ab" give want 1 + 2 + 2 = 5, one terminator each.
    vm->loadHeld = want;
    kavoz_vm_load(vm, lua_tostring(L, 1), breadcrumb, param);
    return 0;
}

int kavoz_lua_reset(lua_State *L)
{
    kavoz_vm *vm = kavoz_lua_vm(L);
    if (vm) kavoz_vm_reset(vm);
    return 0;
}

// Returns a table numbered from 1. Null and empty names are skipped without leaving holes, and a
// missing list gives an empty table.
int kavoz_lua_listcarts(lua_State *L)
{
    kavoz_vm *vm = kavoz_lua_vm(L);
    if (!vm) return 0;
    const char *mode = lua_type(L, 1) == LUA_TSTRING ? lua_tostring(L, 1) : nullptr;
    // "fullpath" with a string second argument returns nothing at all, not even an empty table.
    if (mode && strcmp(mode, "fullpath") == 0 && lua_type(L, 2) == LUA_TSTRING) return 0;
    kavoz_array *list = kavoz_vm_GetCartList(vm);
    lua_newtable(L);
    lua_Integer k = 1;
    for (uint64_t i = 0; list && i < list->count; i++) {
        const char *name = static_cast<const char *>(kavoz_array_get(list, i));
        if (!name || !*name) continue;
        lua_pushstring(L, name);
        lua_seti(L, -2, k++);
    }
    return 1;
}

// Returns the load parameter, or nil when there is none. A truthy argument 1 consumes it: it is
// pushed first, so this call still returns it, and it is cleared afterwards.
int kavoz_lua_getparams(lua_State *L)
{
    kavoz_vm *vm = kavoz_lua_vm(L);
    if (!vm || !vm->loadParam) {
        lua_pushnil(L);
        return 1;
    }
    lua_pushstring(L, vm->loadParam);
    if (lua_toboolean(L, 1)) {
        size_t gone = strlen(vm->loadParam) + 1;
        kavoz_str_replace(&vm->loadParam, nullptr);
        // Capped at loadHeld so the count cannot wrap below zero. With the load above (5 held),
        // consuming "ab" frees 3 and leaves 2 for the breadcrumb.
        gone = gone < vm->loadHeld ? gone : vm->loadHeld;
        kavoz_lua_mem_release(L, gone);
        vm->loadHeld -= gone;
    }
    return 1;
}

// Always returns a string, which is empty without a VM or an error.
int kavoz_lua_getbioserror(lua_State *L)
{
    kavoz_vm *vm = kavoz_lua_vm(L);
    const char *e = vm ? kavoz_vm_GetBiosError(vm) : nullptr;
    lua_pushstring(L, e ? e : "");
    return 1;
}

// Returns true only when a non-empty previous cart is known; otherwise it returns nothing. The
// change is queued, not done here.
int kavoz_lua_loadprevcart(lua_State *L)
{
    kavoz_vm *vm = kavoz_lua_vm(L);
    if (!vm || !vm->prevCart || !*vm->prevCart) return 0;
    kavoz_vm_QueueCartChange(vm, vm->prevCart);
    lua_pushboolean(L, 1);
    return 1;
}

int kavoz_lua_loadbioscart(lua_State *L)
{
    kavoz_vm *vm = kavoz_lua_vm(L);
    if (vm) kavoz_vm_QueueCartChange(vm, vm->biosCart);
    return 0;
}

int kavoz_lua_loadsettingscart(lua_State *L)
{
    kavoz_vm *vm = kavoz_lua_vm(L);
    if (!vm || !vm->bios) return 0;
    // vm->bios is read as an object whose first member points to its operation table.
    const G_BIOS_S *ops = *static_cast<const G_BIOS_S *const *>(vm->bios);
    // lua_isstring is also true for numbers, so a number argument is passed as its text.
    const char *arg = lua_isstring(L, 1) ? lua_tostring(L, 1) : nullptr;
    if (ops && ops->LoadSetting) ops->LoadSetting(vm->bios, vm, arg);
    return 0;
}

int kavoz_lua_togglepausemenu(lua_State *L)
{
    kavoz_vm *vm = kavoz_lua_vm(L);
    if (!vm) return 0;
    // With no argument, the current state flips. An explicit nil counts as false and hides the
    // menu.
    bool show = lua_isnone(L, 1) ? !vm->pauseMenuShown : lua_toboolean(L, 1) != 0;
    kavoz_vm_togglePauseMenu(vm, show);
    return 0;
}

int kavoz_lua_resetcart(lua_State *L)
{
    kavoz_vm *vm = kavoz_lua_vm(L);
    if (vm) kavoz_vm_QueueCartChange(vm, kavoz_vm_CurrentCartFilename(vm));
    return 0;
}
