// Drawing-state and palette bindings: cursor, camera, clip, fillp, pal,
// palt, palrgb and getcolor.
#include <math.h>

#include "display/draw.h"
#include "display/ram.h"
#include "script/api/api.h"
#include "script/binding.h"
#include "vm/palette.h"
#include "vm/vm.h"

using namespace XLUA;

static int32_t arg_int(lua_State *L, int idx) { return static_cast<int32_t>(kavoz_lua_int(L, idx)); }

// cursor([x [, y [, c]]]) -> previous x, y, pen. A third argument becomes
// the pen (its full colour value).
int kavoz_lua_cursor(lua_State *L)
{
    kavoz_ram *ram = kavoz_lua_ram(L);
    if (!ram) return 0;
    kavoz_drawstate *d = ram->drawstate;
    const uint32_t prev_pen = d->pen;
    const int32_t x = static_cast<int32_t>(kavoz_lua_optint(L, 1, d->cursor_x));
    const int32_t y = static_cast<int32_t>(kavoz_lua_optint(L, 2, d->cursor_y));
    if (lua_gettop(L) >= 3) d->pen = static_cast<uint32_t>(kavoz_lua_int(L, 3));
    const uint32_t prev = kavoz_disp_cursor(ram, x, y);
    lua_pushinteger(L, static_cast<lua_Integer>(prev & 0xFFFF));
    lua_pushinteger(L, static_cast<lua_Integer>(prev >> 16));
    lua_pushinteger(L, static_cast<lua_Integer>(prev_pen));
    return 3;
}

// camera([x [, y]]) -> previous x, y; offsets are signed 16-bit values.
int kavoz_lua_camera(lua_State *L)
{
    kavoz_ram *ram = kavoz_lua_ram(L);
    if (!ram) return 0;
    kavoz_drawstate *d = ram->drawstate;
    const int16_t x = static_cast<int16_t>(arg_int(L, 1)), y = static_cast<int16_t>(arg_int(L, 2));
    lua_pushinteger(L, d->camera_x);
    lua_pushinteger(L, d->camera_y);
    d->camera_x = x;
    d->camera_y = y;
    return 2;
}

// clip([x, y, w, h [, intersect]]) -> previous x, y, w, h. Fewer than four
// arguments clip to the whole screen.
int kavoz_lua_clip(lua_State *L)
{
    kavoz_ram *ram = kavoz_lua_ram(L);
    if (!ram) return 0;
    uint64_t prev;
    if (lua_gettop(L) < 4)
        prev = kavoz_disp_clip(ram, 0, 0, ram->def->width, ram->def->height, false);
    else
        prev = kavoz_disp_clip(ram, arg_int(L, 1), arg_int(L, 2), arg_int(L, 3), arg_int(L, 4), lua_toboolean(L, 5));
    const int32_t x0 = static_cast<int32_t>(prev & 0xFFFF), y0 = static_cast<int32_t>((prev >> 16) & 0xFFFF);
    const int32_t x1 = static_cast<int32_t>((prev >> 32) & 0xFFFF), y1 = static_cast<int32_t>(prev >> 48);
    lua_pushinteger(L, x0);
    lua_pushinteger(L, y0);
    lua_pushinteger(L, x1 - x0);
    lua_pushinteger(L, y1 - y0);
    return 4;
}

// A number as 16.16 fixed point, truncated toward zero and kept to 32 bits,
// so patterns from 0x8000 up keep their bits.
static int32_t fixed16(lua_Number v)
{
    const double f = static_cast<double>(v) * 65536.0;
    if (!(f > -9.2e18 && f < 9.2e18)) return 0;
    return static_cast<int32_t>(static_cast<uint32_t>(static_cast<int64_t>(f)));
}

// fillp([p = 0]) -> the previous pattern in the same units (an integer
// unless the transparency bit makes it fractional).
int kavoz_lua_fillp(lua_State *L)
{
    kavoz_ram *ram = kavoz_lua_ram(L);
    if (!ram) return 0;
    const uint32_t old = static_cast<uint32_t>(kavoz_disp_fillp(ram, fixed16(lua_tonumberx(L, 1, nullptr))));
    if (old & 0xFFFF)
        lua_pushnumber(L, static_cast<lua_Number>(old / 65536.0));
    else
        lua_pushinteger(L, static_cast<lua_Integer>(old >> 16));
    return 1;
}

// pal() / pal(p) / pal(c0, c1 [, p]) / pal(t [, p]); values modulo 256.
int kavoz_lua_pal(lua_State *L)
{
    kavoz_ram *ram = kavoz_lua_ram(L);
    if (!ram) return 0;
    const int n = lua_gettop(L);
    if (n == 0) {
        kavoz_disp_pal_0(ram);
        return 0;
    }
    if (lua_istable(L, 1)) {
        const int32_t p = arg_int(L, 2) & 0xFF;
        lua_pushnil(L);
        while (lua_next(L, 1) != 0) {
            if (lua_type(L, -2) == LUA_TNUMBER && lua_type(L, -1) == LUA_TNUMBER)
                kavoz_disp_pal_ccp(ram, arg_int(L, -2) & 0xFF, arg_int(L, -1) & 0xFF, p);
            lua_pop(L, 1);
        }
        return 0;
    }
    if (n == 1) {
        kavoz_disp_pal(ram, arg_int(L, 1) & 0xFF);
        return 0;
    }
    const int32_t old = kavoz_disp_pal_ccp(ram, arg_int(L, 1) & 0xFF, arg_int(L, 2) & 0xFF, arg_int(L, 3) & 0xFF);
    lua_pushinteger(L, old & 0xFF);
    return 1;
}

// palt(c, t) -> previous state of c; palt() at 8 bpp -> 32768; otherwise
// palt([mask = 0x8000]): bit 15 - c of the mask makes colour c transparent,
// and the previous states come back in the same bits as a signed 16-bit value.
int kavoz_lua_palt(lua_State *L)
{
    kavoz_ram *ram = kavoz_lua_ram(L);
    if (!ram) return 0;
    const int n = lua_gettop(L);
    if (n >= 2) {
        lua_pushinteger(L, kavoz_disp_palt(ram, arg_int(L, 1) & 0xFF, lua_toboolean(L, 2)));
        return 1;
    }
    if (n == 0 && ram->def->bpp == 8) {
        kavoz_disp_palt_0(ram);
        lua_pushinteger(L, 32768);
        return 1;
    }
    const uint16_t mask = n >= 1 ? static_cast<uint16_t>(arg_int(L, 1)) : 0x8000;
    uint16_t prev = 0;
    for (int bit = 15; bit >= 0; --bit) {
        const int32_t was = kavoz_disp_palt(ram, 15 - bit, (mask >> bit) & 1);
        prev = static_cast<uint16_t>(prev | ((was & 1) << bit));
    }
    lua_pushinteger(L, static_cast<int16_t>(prev));
    return 1;
}

// palrgb(i, r, g, b [, a = 255]) -> the colour value to draw with.
int kavoz_lua_palrgb(lua_State *L)
{
    kavoz_vm *vm = kavoz_lua_vm(L);
    if (!vm || !vm->ram) return 0;
    const int32_t i = arg_int(L, 1) & 0xFF, r = arg_int(L, 2) & 0xFF, g = arg_int(L, 3) & 0xFF;
    const int32_t b = arg_int(L, 4) & 0xFF, a = static_cast<int32_t>(kavoz_lua_optint(L, 5, 255)) & 0xFF;
    lua_pushinteger(L, static_cast<lua_Integer>(kavoz_vm_palrgb(vm, i, r, g, b, a)));
    return 1;
}

// getcolor([r, g, b [, a = 255]]) -> the display spec's nearest colour value.
int kavoz_lua_getcolor(lua_State *L)
{
    kavoz_ram *ram = kavoz_lua_ram(L);
    if (!ram) return 0;
    const int32_t r = static_cast<int32_t>(kavoz_lua_optint(L, 1, 0));
    const int32_t g = static_cast<int32_t>(kavoz_lua_optint(L, 2, 0));
    const int32_t b = static_cast<int32_t>(kavoz_lua_optint(L, 3, 0));
    const int32_t a = static_cast<int32_t>(kavoz_lua_optint(L, 4, 255));
    const uint32_t r8 = r & 0xFF, g8 = g & 0xFF, b8 = b & 0xFF, a8 = a & 0xFF;
    uint32_t c = 0;
    switch (ram->def->bpp) {
    case 1: c = (r != 0 || g != 0 || b != 0) ? 1 : 0; break;
    case 4: c = static_cast<uint32_t>(kavoz_vm_find_pal(ram, 16, r8, g8, b8, a8)); break;
    case 8: c = static_cast<uint32_t>(kavoz_vm_find_pal(ram, 256, r8, g8, b8, a8)); break;
    case 16: c = kavoz_spec_argb_to_rgb565(a8 << 24 | r8 << 16 | g8 << 8 | b8); break;
    case 32: c = a8 << 24 | r8 << 16 | g8 << 8 | b8; break;
    default: break;
    }
    lua_pushinteger(L, static_cast<lua_Integer>(c));
    return 1;
}
