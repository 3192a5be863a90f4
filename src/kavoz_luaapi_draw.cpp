// Drawing bindings: clear, pixels, rectangles and circles.
#include "kavoz_core.h"
#include "kavoz_luaapi_cxx.h"
#include "kavoz_luaapi_funcs.h"
#include "kavoz_spec.h"

using namespace XLUA;

// Missing, non-numeric or non-integral arguments read as 0 instead of raising a Lua error.
lua_Integer kavoz_lua_int(lua_State *L, int idx)
{
    int isnum = 0;
    lua_Integer v = lua_tointegerx(L, idx, &isnum);
    return isnum ? v : 0;
}

// Unlike kavoz_lua_int, a present argument that is not an integer raises a Lua error; only nil or
// a missing argument gives def.
lua_Integer kavoz_lua_optint(lua_State *L, int idx, lua_Integer def)
{
    return luaL_optinteger(L, idx, def);
}

static kavoz_ram *vm_ram(lua_State *L)
{
    kavoz_vm *vm = kavoz_lua_vm(L);
    return vm ? vm->ram : nullptr;
}

static uint32_t pen(kavoz_ram *ram)
{
    return ram->drawstate->pen;
}

int kavoz_lua_cls(lua_State *L)
{
    kavoz_ram *ram = vm_ram(L);
    if (!ram)
        return 0;
    // With no argument the screen clears to opaque black (alpha FF) on 32-bpp screens and to 0 at
    // the other depths.
    uint32_t def = ram->def->bpp == 32 ? 0xFF000000u : 0u;
    kavoz_disp_cls(ram, static_cast<uint32_t>(kavoz_lua_optint(L, 1, static_cast<int32_t>(def))));
    return 0;
}

int kavoz_lua_pset(lua_State *L)
{
    kavoz_ram *ram = vm_ram(L);
    if (!ram)
        return 0;
    // A third argument is always taken as the colour, so an explicit nil draws colour 0; only with
    // two arguments is the pen used.
    uint32_t c = lua_gettop(L) >= 3 ? static_cast<uint32_t>(kavoz_lua_int(L, 3)) : pen(ram);
    kavoz_disp_pset(ram, kavoz_lua_int(L, 1), kavoz_lua_int(L, 2), c);
    return 0;
}

static int rect_common(lua_State *L, void (*draw)(kavoz_ram *, int32_t, int32_t, int32_t, int32_t, uint32_t))
{
    kavoz_ram *ram = vm_ram(L);
    // Fewer than four arguments draw nothing; the colour then defaults to the current pen.
    if (!ram || lua_gettop(L) < 4)
        return 0;
    uint32_t c = static_cast<uint32_t>(kavoz_lua_optint(L, 5, static_cast<int32_t>(pen(ram))));
    draw(ram, kavoz_lua_int(L, 1), kavoz_lua_int(L, 2), kavoz_lua_int(L, 3), kavoz_lua_int(L, 4), c);
    return 0;
}

int kavoz_lua_rect(lua_State *L)
{
    return rect_common(L, kavoz_disp_rect_c);
}

int kavoz_lua_rectfill(lua_State *L)
{
    return rect_common(L, kavoz_disp_rectfill_c);
}

static int circ_common(lua_State *L, void (*draw)(kavoz_ram *, int32_t, int32_t, int32_t, uint32_t))
{
    kavoz_ram *ram = vm_ram(L);
    // Fewer than two arguments draw nothing; the radius defaults to 4 and the colour to the pen.
    if (!ram || lua_gettop(L) < 2)
        return 0;
    int32_t r = static_cast<int32_t>(kavoz_lua_optint(L, 3, 4));
    uint32_t c = static_cast<uint32_t>(kavoz_lua_optint(L, 4, static_cast<int32_t>(pen(ram))));
    draw(ram, kavoz_lua_int(L, 1), kavoz_lua_int(L, 2), r, c);
    return 0;
}

int kavoz_lua_circ(lua_State *L)
{
    return circ_common(L, kavoz_disp_circ_xyrc);
}

int kavoz_lua_circfill(lua_State *L)
{
    return circ_common(L, kavoz_disp_circfill_xyrc);
}

int kavoz_lua_flip(lua_State *L)
{
    kavoz_vm *vm = kavoz_lua_vm(L);
    if (vm)
        kavoz_vm_flip(vm);
    return 0;
}
