// Sprite, map and pixel-block bindings: spr, sspr, blit, rotspr, sprite
// pixels, sprite flags and map cells.
#include <string.h>

#include "display/map.h"
#include "display/ram.h"
#include "display/sprite.h"
#include "display/zoomrot.h"
#include "script/api/api.h"
#include "script/binding.h"
#include "vm/vm.h"

using namespace XLUA;

static int32_t arg_int(lua_State *L, int idx) { return static_cast<int32_t>(kavoz_lua_int(L, idx)); }

static float arg_num(lua_State *L, int idx) { return static_cast<float>(lua_tonumberx(L, idx, nullptr)); }

// spr(n, x, y [, w = 1.0 [, h = 1.0 [, flip_x [, flip_y]]]]): an explicit nil
// for w or h reads as 0.0, only an absent one takes the default.
int kavoz_lua_spr(lua_State *L)
{
    kavoz_ram *ram = kavoz_lua_ram(L);
    const int n = lua_gettop(L);
    if (!ram || n < 3) return 0;
    const float w = n >= 4 ? arg_num(L, 4) : 1.0f;
    const float h = n >= 5 ? arg_num(L, 5) : 1.0f;
    kavoz_disp_spr(ram, arg_int(L, 1), arg_int(L, 2), arg_int(L, 3), lua_toboolean(L, 6), lua_toboolean(L, 7), w, h);
    return 0;
}

// sspr(sx, sy, sw, sh, dx, dy [, dw = sw [, dh = sh [, flip_x [, flip_y]]]])
int kavoz_lua_sspr(lua_State *L)
{
    kavoz_ram *ram = kavoz_lua_ram(L);
    const int n = lua_gettop(L);
    if (!ram || n < 6) return 0;
    const int32_t sw = arg_int(L, 3), sh = arg_int(L, 4);
    const int32_t dw = n >= 7 ? arg_int(L, 7) : sw;
    const int32_t dh = n >= 8 ? arg_int(L, 8) : sh;
    kavoz_disp_sspr(ram, arg_int(L, 1), arg_int(L, 2), sw, sh, arg_int(L, 5), arg_int(L, 6), dw, dh,
                    lua_toboolean(L, 9), lua_toboolean(L, 10));
    return 0;
}

// "SPR" or "SCR" (with an optional zero fourth byte) name a region of VM RAM.
static int ram_source_name(const char *s, size_t len)
{
    if (len != 3 && !(len == 4 && s[3] == '\0')) return -1;
    if (memcmp(s, "SPR", 3) == 0) return 0;
    if (memcmp(s, "SCR", 3) == 0) return 1;
    return -1;
}

// blit(x, y, flags, src, stride, w, h, bpp [, bmflags, sx, sy, dw, dh])
int kavoz_lua_blit(lua_State *L)
{
    kavoz_ram *ram = kavoz_lua_ram(L);
    if (!ram || lua_gettop(L) < 8) return 0;
    const int32_t x = arg_int(L, 1), y = arg_int(L, 2), flags = arg_int(L, 3);

    kavoz_blit_source src{};
    bool from_string = true;
    if (lua_type(L, 4) == LUA_TSTRING) {
        size_t len = 0;
        const char *s = lua_tolstring(L, 4, &len);
        const int region = ram_source_name(s, len);
        if (region >= 0) {
            src = kavoz_disp_blit_ram_source(ram, region == 1);
            from_string = false;
        }
    }
    if (from_string) {
        size_t len = 0;
        const char *s = lua_tolstring(L, 4, &len);
        src.bytes = reinterpret_cast<const uint8_t *>(s);
        src.length = s ? len : 0;
        src.w = kavoz_lua_int(L, 6);
        src.h = kavoz_lua_int(L, 7);
        src.bpp = kavoz_lua_int(L, 8);
        src.stride = lua_isnoneornil(L, 5) ? (src.w * src.bpp + 7) / 8 : kavoz_lua_optint(L, 5, 0);
    }
    const int32_t bmflags = static_cast<int32_t>(kavoz_lua_optint(L, 9, 0));
    const int64_t sx = kavoz_lua_optint(L, 10, 0);
    const int64_t sy = kavoz_lua_optint(L, 11, 0);
    const int64_t dw = lua_isnoneornil(L, 12) ? src.w : kavoz_lua_optint(L, 12, 0);
    const int64_t dh = lua_isnoneornil(L, 13) ? src.h : kavoz_lua_optint(L, 13, 0);
    if (kavoz_disp_blit_region(ram, x, y, flags, &src, from_string, bmflags, sx, sy, dw, dh) != KAVOZ_BLIT_DRAWN)
        return 0;
    lua_pushboolean(L, 1);
    return 1;
}

// rotspr(sx, sy, sw, sh, x, y, angle, zoom [, ninth]): the sheet rectangle
// rotated by angle degrees about (x, y); the ninth argument has no effect.
int kavoz_lua_rotspr(lua_State *L)
{
    kavoz_ram *ram = kavoz_lua_ram(L);
    if (!ram || lua_gettop(L) < 6) return 0;
    kavoz_disp_rotspr_sheet(ram, arg_int(L, 1), arg_int(L, 2), arg_int(L, 3), arg_int(L, 4), arg_int(L, 5),
                            arg_int(L, 6), arg_num(L, 7), arg_num(L, 8));
    return 0;
}

// fget(n) -> flag byte; fget(n, bit) -> boolean.
int kavoz_lua_fget(lua_State *L)
{
    kavoz_ram *ram = kavoz_lua_ram(L);
    if (!ram) return 0;
    const int32_t n = arg_int(L, 1);
    if (lua_gettop(L) >= 2)
        lua_pushboolean(L, kavoz_disp_fget_bit(ram, n, arg_int(L, 2)));
    else
        lua_pushinteger(L, kavoz_disp_fget(ram, n));
    return 1;
}

// fset(n, v) stores the byte; fset(n, bit, on) sets or clears one bit.
int kavoz_lua_fset(lua_State *L)
{
    kavoz_ram *ram = kavoz_lua_ram(L);
    if (!ram) return 0;
    if (lua_gettop(L) >= 3)
        kavoz_disp_fset_bit(ram, arg_int(L, 1), arg_int(L, 2), lua_toboolean(L, 3));
    else
        kavoz_disp_fset(ram, arg_int(L, 1), arg_int(L, 2));
    return 0;
}

int kavoz_lua_sget(lua_State *L)
{
    kavoz_ram *ram = kavoz_lua_ram(L);
    if (!ram) return 0;
    lua_pushinteger(L, static_cast<lua_Integer>(kavoz_disp_sget(ram, arg_int(L, 1), arg_int(L, 2))));
    return 1;
}

// sset(x, y [, c = pen]): a nil colour takes the pen; the pen is not changed.
int kavoz_lua_sset(lua_State *L)
{
    kavoz_ram *ram = kavoz_lua_ram(L);
    if (!ram) return 0;
    const uint32_t c = lua_isnoneornil(L, 3) ? ram->drawstate->pen : static_cast<uint32_t>(kavoz_lua_int(L, 3));
    kavoz_disp_sset(ram, arg_int(L, 1), arg_int(L, 2), c);
    return 0;
}

int kavoz_lua_mget(lua_State *L)
{
    kavoz_ram *ram = kavoz_lua_ram(L);
    if (!ram) return 0;
    lua_pushinteger(L, kavoz_disp_mget(ram, arg_int(L, 1), arg_int(L, 2)));
    return 1;
}

int kavoz_lua_mset(lua_State *L)
{
    kavoz_ram *ram = kavoz_lua_ram(L);
    if (ram) kavoz_disp_mset(ram, arg_int(L, 1), arg_int(L, 2), arg_int(L, 3));
    return 0;
}

// map([cx, cy, sx, sy, cw, ch, layers]): cw defaults to the map's row
// length, ch to the rows of the whole map at that width.
int kavoz_lua_map(lua_State *L)
{
    kavoz_ram *ram = kavoz_lua_ram(L);
    if (!ram) return 0;
    const int n = lua_gettop(L);
    int32_t cw = 0, ch = 0;
    if (n >= 5) cw = arg_int(L, 5);
    kavoz_disp_map_default_size(ram, n >= 5, &cw, &ch);
    if (n >= 6) ch = arg_int(L, 6);
    kavoz_disp_map(ram, arg_int(L, 1), arg_int(L, 2), arg_int(L, 3), arg_int(L, 4), cw, ch, arg_int(L, 7) & 0xFF);
    return 0;
}
