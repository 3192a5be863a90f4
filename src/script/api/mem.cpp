// Script functions for VM memory, random numbers and saved cart data.
#include "script/api/mem.h"

#include <math.h>
#include <stdint.h>

#include "display/ram.h"
#include "script/api/api.h"
#include "script/binding.h"
#include "vm/cartdata.h"
#include "vm/vm.h"

using namespace XLUA;

// A number argument truncated toward zero and reduced modulo 2^32 (0 for a
// non-number, NaN or a value too large to truncate exactly). Integers are
// taken whole: as floats they would lose their low bits.
static uint32_t trunc_arg(lua_State *L, int idx)
{
    // Integer arguments keep their low 32 bits, so 0x100000005 gives 5 and -1 gives 0xFFFFFFFF.
    if (lua_isinteger(L, idx)) return static_cast<uint32_t>(lua_tointeger(L, idx));
    double d = static_cast<double>(lua_tonumber(L, idx));
    // NaN fails both comparisons, and so does any value past the int64 range, where the conversion
    // below would be undefined; both give 0.
    if (!(d > -9.2e18 && d < 9.2e18)) return 0;
    // Truncating to int64 first lets negatives wrap instead of being undefined: -2.7 becomes -2
    // and then 0xFFFFFFFE.
    return static_cast<uint32_t>(static_cast<uint64_t>(static_cast<int64_t>(d)));
}

// peek(a [, n = 1]) returns n bytes from a onward as separate values.
int kavoz_lua_peek(lua_State *L)
{
    kavoz_ram *ram = kavoz_lua_ram(L);
    int32_t a = static_cast<int32_t>(kavoz_lua_int(L, 1));
    lua_Integer n = kavoz_lua_optint(L, 2, 1);
    // A zero or negative count returns no values at all.
    if (n <= 0) return 0;
    if (n > KAVOZ_PEEK_MAX_COUNT) n = KAVOZ_PEEK_MAX_COUNT;
    // When the stack cannot grow by n slots, peek returns nothing instead of raising an error.
    if (!lua_checkstack(L, static_cast<int>(n))) return 0;
    for (lua_Integer i = 0; i < n; i++) {
        // a + i in 32 bits as the VM addresses it; wrapped negatives read 0.
        int32_t at = static_cast<int32_t>(static_cast<uint32_t>(a) + static_cast<uint32_t>(i));
        // Without RAM each byte reads as 0, but n values still come back.
        lua_pushinteger(L, ram ? kavoz_vm_peek(ram, at) : 0);
    }
    return static_cast<int>(n);
}

// poke, poke2 and poke4: each value at the next address, `step` bytes apart;
// without a value 0 is written.
static int poke_n(lua_State *L, void (*write)(kavoz_ram *, int32_t, int32_t), uint32_t step)
{
    kavoz_ram *ram = kavoz_lua_ram(L);
    // Without RAM nothing is written.
    if (!ram) return 0;
    uint32_t a = static_cast<uint32_t>(kavoz_lua_int(L, 1));
    int top = lua_gettop(L);
    // poke(a) with no value writes a single 0 at a.
    if (top < 2) {
        write(ram, static_cast<int32_t>(a), 0);
        return 0;
    }
    // The address steps in unsigned arithmetic, so it wraps at 2^32 instead of overflowing;
    // poke2(0x100, 1, 2) writes 1 at 0x100 and 2 at 0x102.
    for (int i = 2; i <= top; i++, a += step)
        write(ram, static_cast<int32_t>(a), static_cast<int32_t>(kavoz_lua_int(L, i)));
    return 0;
}

int kavoz_lua_poke(lua_State *L) { return poke_n(L, kavoz_vm_poke, 1); }

int kavoz_lua_poke2(lua_State *L) { return poke_n(L, kavoz_vm_poke2, 2); }

int kavoz_lua_poke4(lua_State *L) { return poke_n(L, kavoz_vm_poke4, 4); }

int kavoz_lua_peek2(lua_State *L)
{
    kavoz_ram *ram = kavoz_lua_ram(L);
    // Without RAM the result is 0.
    lua_pushinteger(L, ram ? kavoz_vm_peek2(ram, static_cast<int32_t>(kavoz_lua_int(L, 1))) : 0);
    return 1;
}

int kavoz_lua_peek4(lua_State *L)
{
    kavoz_ram *ram = kavoz_lua_ram(L);
    uint32_t v = ram ? kavoz_vm_peek4(ram, static_cast<int32_t>(kavoz_lua_int(L, 1))) : 0;
    // The unsigned word is returned as signed, so 0xFFFFFFFF comes back as -1.
    lua_pushinteger(L, static_cast<int32_t>(v));
    return 1;
}

int kavoz_lua_memcpy(lua_State *L)
{
    kavoz_ram *ram = kavoz_lua_ram(L);
    // The three arguments go to the VM in the order given; without RAM the call does nothing.
    if (ram)
        kavoz_vm_memcpy(ram, static_cast<int32_t>(kavoz_lua_int(L, 1)), static_cast<int32_t>(kavoz_lua_int(L, 2)),
                        static_cast<int32_t>(kavoz_lua_int(L, 3)));
    return 0;
}

int kavoz_lua_memset(lua_State *L)
{
    kavoz_ram *ram = kavoz_lua_ram(L);
    if (ram)
        kavoz_vm_memset(ram, static_cast<int32_t>(kavoz_lua_int(L, 1)), static_cast<int32_t>(kavoz_lua_int(L, 2)),
                        static_cast<int32_t>(kavoz_lua_int(L, 3)));
    return 0;
}

int kavoz_lua_reload(lua_State *L)
{
    kavoz_vm *vm = kavoz_lua_vm(L);
    // Each argument is kept to 16 bits, so -1 becomes 0xffff and 0x12345 becomes 0x2345; the
    // length defaults to 0x4300.
    int32_t dst = static_cast<int32_t>(kavoz_lua_optint(L, 1, 0) & 0xffff);
    int32_t src = static_cast<int32_t>(kavoz_lua_optint(L, 2, 0) & 0xffff);
    int32_t len = static_cast<int32_t>(kavoz_lua_optint(L, 3, 0x4300) & 0xffff);
    // The file name is taken only from a real string; a number in that place gives no file.
    const char *file = lua_type(L, 4) == LUA_TSTRING ? lua_tostring(L, 4) : nullptr;
    if (vm) kavoz_vm_reload_file(vm, dst, src, len, file);
    return 0;
}

int kavoz_lua_rnd(lua_State *L)
{
    kavoz_ram *ram = kavoz_lua_ram(L);
    // rnd(t) returns an element of table t chosen from a random number below its length.
    if (lua_type(L, 1) == LUA_TTABLE) {
        lua_Unsigned n = lua_rawlen(L, 1);
        float r = ram ? kavoz_vm_rnd(ram, static_cast<float>(n)) : 0.0f;
        lua_Integer k = static_cast<lua_Integer>(r);
        // Float rounding of a long table's length must not step past its end.
        if (n > 0 && static_cast<lua_Unsigned>(k) >= n) k = static_cast<lua_Integer>(n - 1);
        // k counts from 0 and Lua tables from 1; the raw read skips metamethods.
        lua_rawgeti(L, 1, k + 1);
        return 1;
    }
    // With no argument the range is 1.0; a non-number argument gives 0.
    float x = lua_isnone(L, 1) ? 1.0f : static_cast<float>(lua_tonumber(L, 1));
    lua_pushnumber(L, ram ? kavoz_vm_rnd(ram, x) : 0.0f);
    return 1;
}

int kavoz_lua_srand(lua_State *L)
{
    kavoz_ram *ram = kavoz_lua_ram(L);
    // The seed goes through trunc_arg, so 2^32 + 3 seeds the same as 3.
    if (ram) kavoz_vm_srand(ram, trunc_arg(L, 1));
    return 0;
}

int kavoz_lua_cartdata(lua_State *L)
{
    kavoz_vm *vm = kavoz_lua_vm(L);
    int t = lua_type(L, 1);
    // The id must be a string or a number; otherwise, or without a VM, the result is false.
    if (!vm || (t != LUA_TSTRING && t != LUA_TNUMBER)) {
        lua_pushboolean(L, 0);
        return 1;
    }
    size_t len = 0;
    const char *id = lua_tolstring(L, 1, &len);
    // The length is passed on, so an id holding zero bytes keeps every byte.
    lua_pushboolean(L, kavoz_vm_cartdata(vm, id, len) ? 1 : 0);
    return 1;
}

// Byte offset of cart-data slot `slot` (0-255), or -1 when it is outside the region.
static int32_t slot_offset(const kavoz_ram *ram, uint32_t slot)
{
    // The slot keeps its low 8 bits, so slot 257 maps to offset 4. With a 256-byte region, slots 0
    // to 63 fit (63 * 4 + 4 = 256) and slot 64 gives -1.
    uint32_t off = (slot & 0xff) * 4;
    return off + 4 <= ram->def->cartdata_size ? static_cast<int32_t>(off) : -1;
}

int kavoz_lua_dget(lua_State *L)
{
    kavoz_ram *ram = kavoz_lua_ram(L);
    // Without RAM, or with a slot outside the region, dget returns 0.
    int32_t off = ram ? slot_offset(ram, trunc_arg(L, 1)) : -1;
    int32_t v = 0;
    if (off >= 0) {
        const uint8_t *p = ram->cartdata + off;
        // The bytes are read little-endian; the top byte is widened to unsigned first, so shifting
        // it by 24 cannot overflow a signed int.
        v = static_cast<int32_t>(p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<uint32_t>(p[3]) << 24));
    }
    lua_pushinteger(L, v);
    return 1;
}

int kavoz_lua_dset(lua_State *L)
{
    // The VM is kept along with its RAM because a flush needs the VM.
    kavoz_vm *vm = kavoz_lua_vm(L);
    kavoz_ram *ram = vm ? vm->ram : nullptr;
    if (!ram) return 0;
    int32_t off = slot_offset(ram, static_cast<uint32_t>(kavoz_lua_int(L, 1)));
    if (off >= 0) {
        uint32_t v = static_cast<uint32_t>(kavoz_lua_int(L, 2));
        uint8_t *p = ram->cartdata + off;
        // The value is stored little-endian, in the byte order dget reads back.
        for (int i = 0; i < 4; i++) p[i] = static_cast<uint8_t>(v >> (8 * i));
    }
    // A truthy third argument flushes even when the slot was out of range.
    if (lua_toboolean(L, 3)) kavoz_vm_cartdata_flush(vm);
    return 0;
}

int kavoz_lua_dflush(lua_State *L)
{
    kavoz_vm *vm = kavoz_lua_vm(L);
    // Without a VM, dflush does nothing.
    if (vm) kavoz_vm_cartdata_flush(vm);
    return 0;
}
