// Gamepad bindings: pad state from the VM's input record (usemod "pad") and
// the installed gamepad driver's pairing operations (usemod "padmag").
#include <stdio.h>
#include <string.h>

#include "script/api/api.h"
#include "script/binding.h"
#include "vm/input.h"
#include "vm/vm.h"

using namespace XLUA;

// Most devices that one listing call can return.
#define KAVOZ_PAD_LIST_MAX 8

// The result is null when there is no VM; it is passed on to the pad driver calls unchanged.
static const kavoz_input *vm_input(lua_State *L)
{
    kavoz_vm *vm = kavoz_lua_vm(L);
    return vm ? &vm->input : nullptr;
}

// The pad index defaults to 0 when the argument is absent.
static int pad_index(lua_State *L, int idx) { return static_cast<int>(kavoz_lua_optint(L, idx, 0)); }

static int pad_state(lua_State *L)
{
    lua_pushinteger(L, static_cast<lua_Integer>(kavoz_pad_state(vm_input(L), pad_index(L, 1))));
    return 1;
}

static int pad_btn(lua_State *L)
{
    // A missing or non-integer mask raises a Lua error; the mask can combine several PAD bits.
    uint32_t mask = static_cast<uint32_t>(luaL_checkinteger(L, 1));
    lua_pushboolean(L, kavoz_pad_btn(vm_input(L), pad_index(L, 2), mask));
    return 1;
}

static int pad_stick(lua_State *L)
{
    int lx, ly, rx, ry;
    // Four values come back: the left stick's x and y, then the right stick's x and y.
    kavoz_pad_stick(vm_input(L), pad_index(L, 1), &lx, &ly, &rx, &ry);
    lua_pushinteger(L, lx);
    lua_pushinteger(L, ly);
    lua_pushinteger(L, rx);
    lua_pushinteger(L, ry);
    return 4;
}

static int pad_conn(lua_State *L)
{
    lua_pushboolean(L, kavoz_pad_connected(vm_input(L), pad_index(L, 1)));
    return 1;
}

static int pad_assys(lua_State *L)
{
    // A nil or absent argument only reads the setting. Any other value sets it by Lua truthiness,
    // so pad_assys(0) sets it to true.
    if (!lua_isnoneornil(L, 1)) kavoz_pad_set_assys(lua_toboolean(L, 1) != 0);
    lua_pushboolean(L, kavoz_pad_assys());
    return 1;
}

// One device as a table: name, addr ("aa:bb:cc:dd:ee:ff"), rssi.
void pad_push_dev(lua_State *L, const kavoz_pad_dev_t *dev)
{
    lua_createtable(L, 0, 3);
    // strnlen keeps the read inside the array even when a name fills it with no terminator.
    lua_pushlstring(L, dev->name, strnlen(dev->name, sizeof dev->name));
    lua_setfield(L, -2, "name");
    // 18 bytes hold six two-digit hex pairs, five colons and the terminator.
    char addr[18];
    snprintf(addr, sizeof addr, "%02x:%02x:%02x:%02x:%02x:%02x", dev->addr[0], dev->addr[1], dev->addr[2], dev->addr[3],
             dev->addr[4], dev->addr[5]);
    lua_pushstring(L, addr);
    lua_setfield(L, -2, "addr");
    lua_pushinteger(L, dev->rssi);
    lua_setfield(L, -2, "rssi");
}

static int push_dev_list(lua_State *L, int (*list)(kavoz_pad_dev_t *, int))
{
    kavoz_pad_dev_t devs[KAVOZ_PAD_LIST_MAX];
    // Zeroing first means any field the driver does not fill reads as zero.
    memset(devs, 0, sizeof devs);
    int n = list(devs, KAVOZ_PAD_LIST_MAX);
    // A driver that claims more than it was given room for is not believed.
    if (n < 0) n = 0;
    // A driver that returns 12 yields 8 entries; a negative result yields an empty table.
    if (n > KAVOZ_PAD_LIST_MAX) n = KAVOZ_PAD_LIST_MAX;
    lua_createtable(L, n, 0);
    for (int i = 0; i < n; i++) {
        pad_push_dev(L, &devs[i]);
        // Devices are stored at indices 1 to n.
        lua_rawseti(L, -2, i + 1);
    }
    return 1;
}

static int pad_scan(lua_State *L)
{
    // The argument defaults to 0 and is passed to the driver unchanged.
    lua_pushboolean(L, kavoz_pad_scan(static_cast<int>(kavoz_lua_optint(L, 1, 0))));
    return 1;
}

static int pad_scanstop(lua_State *)
{
    kavoz_pad_scan_stop();
    return 0;
}

static int pad_scanstate(lua_State *L)
{
    lua_pushinteger(L, kavoz_pad_scan_state());
    return 1;
}

static int pad_found(lua_State *L) { return push_dev_list(L, kavoz_pad_found); }

static int pad_bonds(lua_State *L) { return push_dev_list(L, kavoz_pad_bonds); }

static int pad_connect(lua_State *L)
{
    int index = static_cast<int>(luaL_checkinteger(L, 1));
    // The first argument is required; the target pad defaults to 0.
    lua_pushboolean(L, kavoz_pad_connect(index, pad_index(L, 2)));
    return 1;
}

static int pad_disconnect(lua_State *L)
{
    lua_pushboolean(L, kavoz_pad_disconnect(pad_index(L, 1)));
    return 1;
}

static int pad_info(lua_State *L)
{
    kavoz_pad_dev_t dev;
    memset(&dev, 0, sizeof dev);
    // When the driver reports failure, the result is nil instead of a table.
    if (!kavoz_pad_info(pad_index(L, 1), &dev)) {
        lua_pushnil(L);
        return 1;
    }
    pad_push_dev(L, &dev);
    return 1;
}

static int pad_unpair(lua_State *L)
{
    // A missing or non-integer index raises a Lua error.
    lua_pushboolean(L, kavoz_pad_unpair(static_cast<int>(luaL_checkinteger(L, 1))));
    return 1;
}

static int pad_forget(lua_State *)
{
    kavoz_pad_forget();
    return 0;
}

static int pad_status(lua_State *L)
{
    // A null string from the driver comes back to Lua as nil.
    lua_pushstring(L, kavoz_pad_status_str());
    return 1;
}

static int pad_lasterr(lua_State *L)
{
    lua_pushstring(L, kavoz_pad_lasterr());
    return 1;
}

static int pad_auto(lua_State *L)
{
    lua_pushboolean(L, kavoz_pad_auto());
    return 1;
}

// usemod("pad") registers these functions. Both tables end with a null entry, which register_funcs
// needs in order to stop.
const luaL_Reg kavoz_lua_pad_funcs[] = {
    {"pad_state", pad_state}, {"pad_btn", pad_btn},     {"pad_stick", pad_stick},
    {"pad_conn", pad_conn},   {"pad_assys", pad_assys}, {nullptr, nullptr},
};

const luaL_Reg kavoz_lua_padmag_funcs[] = {
    {"pad_scan", pad_scan},           {"pad_scanstop", pad_scanstop},
    {"pad_scanstate", pad_scanstate}, {"pad_found", pad_found},
    {"pad_connect", pad_connect},     {"pad_disconnect", pad_disconnect},
    {"pad_bonds", pad_bonds},         {"pad_info", pad_info},
    {"pad_unpair", pad_unpair},       {"pad_forget", pad_forget},
    {"pad_status", pad_status},       {"pad_lasterr", pad_lasterr},
    {"pad_auto", pad_auto},           {nullptr, nullptr},
};
