// Service bridge bindings implemented so far: subscriptions and the front
// end's foreground and idle requests.
#include "script/api/api.h"
#include "script/binding.h"
#include "vm/vm.h"

using namespace XLUA;

int kavoz_lua_svcmon(lua_State *L)
{
    kavoz_vm *vm = kavoz_lua_vm(L);
    const char *name = lua_type(L, 1) == LUA_TSTRING ? lua_tostring(L, 1) : nullptr;
    const char *path = lua_type(L, 2) == LUA_TSTRING ? lua_tostring(L, 2) : nullptr;
    if (!vm || !kavoz_vm_SvcMon(vm, name, path)) return 0;
    lua_pushboolean(L, 1);
    return 1;
}

static const G_BIOS_S *bios_ops(kavoz_vm *vm)
{
    if (!vm || !vm->bios) return nullptr;
    return *static_cast<const G_BIOS_S *const *>(vm->bios);
}

int kavoz_lua_toidle(lua_State *L)
{
    kavoz_vm *vm = kavoz_lua_vm(L);
    const G_BIOS_S *ops = bios_ops(vm);
    if (ops && ops->EnterIdle) ops->EnterIdle(vm->bios, vm, lua_tostring(L, 1));
    return 0;
}

int kavoz_lua_tofg(lua_State *L)
{
    kavoz_vm *vm = kavoz_lua_vm(L);
    const G_BIOS_S *ops = bios_ops(vm);
    bool r = false;
    if (ops && ops->ReqFG)
        r = ops->ReqFG(vm->bios, vm, static_cast<int>(kavoz_lua_optint(L, 1, 0)), lua_toboolean(L, 2) != 0);
    lua_pushboolean(L, r);
    return 1;
}
