// Drawing bindings: clear, pixels, pen colour, lines, rectangles, circles,
// arcs, ellipses, wide lines, polygons, Bezier curves, textured lines and
// QR codes.
#include <math.h>

#include "display/curves.h"
#include "display/map.h"
#include "display/qrcode.h"
#include "display/ram.h"
#include "script/api/api.h"
#include "script/binding.h"
#include "vm/vm.h"

using namespace XLUA;

// ---------------------------------------------------------------------------
// Argument reading

int kavoz_lua_table_points(lua_State *L, int idx, size_t maxPoints, int16_t *xs, int16_t *ys)
{
    // Returns -1 when the argument is not a table; otherwise it returns how many points it read
    // from a flat x, y, x, y list, capped at maxPoints, so xs and ys must each hold at least
    // maxPoints entries.
    if (lua_type(L, idx) != LUA_TTABLE) return -1;
    lua_Integer len = static_cast<lua_Integer>(luaL_len(L, idx));
    int n = 0;
    // i steps over each x index: a length of 6 with maxPoints 64 reads i = 1, 3, 5 and returns 3,
    // while an odd length still reads a last point whose y index lies one past the end.
    for (lua_Integer i = 1; i <= len && static_cast<size_t>(n) < maxPoints; i += 2, n++) {
        lua_geti(L, idx, i);
        // The casts keep only the low 16 bits of each coordinate.
        xs[n] = static_cast<int16_t>(kavoz_lua_int(L, -1));
        lua_geti(L, idx, i + 1);
        ys[n] = static_cast<int16_t>(kavoz_lua_int(L, -1));
        // Both fetched values are popped, so each point leaves the stack as it found it.
        lua_pop(L, 2);
    }
    return n;
}

static uint32_t pen(kavoz_ram *ram) { return ram->drawstate->pen; }

// The colour is read as a signed 32-bit value before it is widened, so 0xFF000000 is pushed as
// -16777216 and a pen read back compares equal to the one a cart passed in.
static lua_Integer as_int(uint32_t v) { return static_cast<lua_Integer>(static_cast<int32_t>(v)); }

static uint32_t colour_at(lua_State *L, int idx) { return static_cast<uint32_t>(kavoz_lua_int(L, idx)); }

// ---------------------------------------------------------------------------
// Clear, pixels, pen

int kavoz_lua_cls(lua_State *L)
{
    kavoz_ram *ram = kavoz_lua_ram(L);
    if (!ram) return 0;
    // At 32 bpp the default clear colour has its top byte set; at other depths it is 0.
    uint32_t def = ram->def->bpp == 32 ? 0xFF000000u : 0u;
    kavoz_disp_cls(ram, static_cast<uint32_t>(kavoz_lua_intdef(L, 1, as_int(def))));
    return 0;
}

int kavoz_lua_pset(lua_State *L)
{
    kavoz_ram *ram = kavoz_lua_ram(L);
    if (!ram) return 0;
    // A third argument colours this pixel only and leaves the pen unchanged.
    uint32_t c = lua_gettop(L) >= 3 ? colour_at(L, 3) : pen(ram);
    kavoz_disp_pset(ram, kavoz_lua_int(L, 1), kavoz_lua_int(L, 2), c);
    return 0;
}

int kavoz_lua_pget(lua_State *L)
{
    kavoz_ram *ram = kavoz_lua_ram(L);
    if (!ram) return 0;
    lua_pushinteger(L, as_int(kavoz_disp_pget(ram, kavoz_lua_int(L, 1), kavoz_lua_int(L, 2))));
    return 1;
}

int kavoz_lua_color(lua_State *L)
{
    kavoz_ram *ram = kavoz_lua_ram(L);
    if (!ram) return 0;
    uint32_t old = pen(ram);
    uint32_t c;
    // Without a colour argument the pen resets to a default for each depth: one for 32 bpp, one
    // for 16 bpp, and 6 for any other.
    if (!lua_isnoneornil(L, 1))
        c = colour_at(L, 1);
    else if (ram->def->bpp == 32)
        c = 0xFFC2C3C7u;
    else if (ram->def->bpp == 16)
        c = 0xC618u;
    else
        c = 6;
    ram->drawstate->pen = c;
    // The previous pen is returned so the caller can restore it later.
    lua_pushinteger(L, as_int(old));
    return 1;
}

// ---------------------------------------------------------------------------
// Lines

int kavoz_lua_line_args(lua_State *L, int first, kavoz_lua_line_fn draw, void *user)
{
    kavoz_ram *ram = kavoz_lua_ram(L);
    if (!ram) return 0;
    kavoz_drawstate *d = ram->drawstate;
    // n counts only the arguments from `first` on; wline passes 2, so its width is not counted as
    // a coordinate.
    int n = lua_gettop(L) - first + 1;
    // n is negative only when the stack ends before first - 1.
    if (n < 0) return 0;
    switch (n) {
    // With zero or one argument the work goes to kavoz_disp_line, and neither draw nor user is
    // used.
    case 0: kavoz_disp_line(ram); break;
    case 1:
        // A single argument sets the pen permanently before the call.
        d->pen = colour_at(L, first);
        kavoz_disp_line(ram);
        break;
    case 2:
    case 3: {
        uint32_t c = n == 3 ? colour_at(L, first + 2) : pen(ram);
        // With two or three arguments the segment starts at the stored end point, and nothing is
        // drawn while line_restart is set.
        if (d->line_restart) break;
        draw(ram, user, d->line_end_x, d->line_end_y, kavoz_lua_int(L, first), kavoz_lua_int(L, first + 1), c);
        break;
    }
    default: {
        // Four or more arguments give a full segment; a fifth is its colour and any further ones
        // are ignored.
        uint32_t c = n >= 5 ? colour_at(L, first + 4) : pen(ram);
        draw(ram, user, kavoz_lua_int(L, first), kavoz_lua_int(L, first + 1), kavoz_lua_int(L, first + 2),
             kavoz_lua_int(L, first + 3), c);
        break;
    }
    }
    return 0;
}

static void plain_line(kavoz_ram *ram, void *, int32_t x0, int32_t y0, int32_t x1, int32_t y1, uint32_t c)
{
    kavoz_disp_line_xyxyc(ram, x0, y0, x1, y1, c);
}

int kavoz_lua_line(lua_State *L) { return kavoz_lua_line_args(L, 1, plain_line, nullptr); }

int kavoz_lua_lines(lua_State *L)
{
    kavoz_ram *ram = kavoz_lua_ram(L);
    if (!ram || lua_type(L, 1) != LUA_TTABLE) return 0;
    // (read raw: a __len could name billions of points the table never held)
    const uint64_t len = lua_rawlen(L, 1);
    // Fewer than four entries means fewer than two points, so there is nothing to join.
    if (len < 4) return 0;
    uint32_t c = static_cast<uint32_t>(kavoz_lua_optint(L, 2, as_int(pen(ram))));
    bool closed = lua_toboolean(L, 3);
    auto point = [&](uint64_t i, int32_t *x, int32_t *y) {
        lua_rawgeti(L, 1, (lua_Integer)i);
        *x = kavoz_lua_int(L, -1);
        lua_rawgeti(L, 1, (lua_Integer)(i + 1));
        *y = kavoz_lua_int(L, -1);
        lua_pop(L, 2);
    };
    int32_t fx, fy, px, py;
    point(1, &fx, &fy);
    px = fx;
    py = fy;
    // Each further pair is joined to the previous point: {1,2,3,4,5,6} draws (1,2)-(3,4) and then
    // (3,4)-(5,6).
    for (uint64_t i = 3; i <= len; i += 2) {
        int32_t x, y;
        point(i, &x, &y);
        kavoz_disp_line_xyxyc(ram, px, py, x, y, c);
        px = x;
        py = y;
    }
    // With a true third argument the last point is also joined back to the first.
    if (closed) kavoz_disp_line_xyxyc(ram, px, py, fx, fy, c);
    return 0;
}

// tline and tspr: x0, y0, x1, y1, mx, my [, mdx, mdy], map values in 16.16.
static int textured_line(lua_State *L, void (*draw)(kavoz_ram *, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t,
                                                    int32_t, int32_t))
{
    kavoz_ram *ram = kavoz_lua_ram(L);
    if (!ram) return 0;
    int n = lua_gettop(L);
    int32_t v[6] = {0, 0, 0, 0, 0, 0};
    // With fewer than six arguments all six values stay 0, and the step still applies.
    if (n >= 6) {
        for (int i = 0; i < 4; i++) v[i] = kavoz_lua_int(L, i + 1);
        v[4] = kavoz_lua_fix16(L, 5);
        v[5] = kavoz_lua_fix16(L, 6);
    }
    // The default step is 8192, which is 0.125 in 16.16, along x and 0 along y; it is replaced
    // only when both mdx and mdy are given, so a seventh argument on its own is ignored.
    int32_t mdx = 8192, mdy = 0;
    if (n >= 8) {
        mdx = kavoz_lua_fix16(L, 7);
        mdy = kavoz_lua_fix16(L, 8);
    }
    draw(ram, v[0], v[1], v[2], v[3], v[4], v[5], mdx, mdy);
    return 0;
}

int kavoz_lua_tline(lua_State *L) { return textured_line(L, kavoz_disp_tline_2); }

int kavoz_lua_tspr(lua_State *L) { return textured_line(L, kavoz_disp_tspr); }

// ---------------------------------------------------------------------------
// Rectangles and circles

static int rect_common(lua_State *L, void (*draw)(kavoz_ram *, int32_t, int32_t, int32_t, int32_t, uint32_t))
{
    kavoz_ram *ram = kavoz_lua_ram(L);
    // Fewer than four coordinates draw nothing; the colour, taken from the fifth argument, falls
    // back to the pen.
    if (!ram || lua_gettop(L) < 4) return 0;
    uint32_t c = static_cast<uint32_t>(kavoz_lua_intdef(L, 5, as_int(pen(ram))));
    draw(ram, kavoz_lua_int(L, 1), kavoz_lua_int(L, 2), kavoz_lua_int(L, 3), kavoz_lua_int(L, 4), c);
    return 0;
}

int kavoz_lua_rect(lua_State *L) { return rect_common(L, kavoz_disp_rect_c); }

int kavoz_lua_rectfill(lua_State *L) { return rect_common(L, kavoz_disp_rectfill_c); }

int kavoz_lua_rectcls(lua_State *L)
{
    kavoz_ram *ram = kavoz_lua_ram(L);
    // Unlike rect, the colour is required here and has no pen fallback.
    if (!ram || lua_gettop(L) < 5) return 0;
    kavoz_disp_rectcls(ram, kavoz_lua_int(L, 1), kavoz_lua_int(L, 2), kavoz_lua_int(L, 3), kavoz_lua_int(L, 4),
                       colour_at(L, 5));
    return 0;
}

static int circ_common(lua_State *L, void (*draw)(kavoz_ram *, int32_t, int32_t, int32_t, uint32_t))
{
    kavoz_ram *ram = kavoz_lua_ram(L);
    if (!ram || lua_gettop(L) < 2) return 0;
    // When the third argument is absent the radius is 4.
    int32_t r = kavoz_lua_intdef(L, 3, 4);
    uint32_t c = static_cast<uint32_t>(kavoz_lua_intdef(L, 4, as_int(pen(ram))));
    draw(ram, kavoz_lua_int(L, 1), kavoz_lua_int(L, 2), r, c);
    return 0;
}

int kavoz_lua_circ(lua_State *L) { return circ_common(L, kavoz_disp_circ_xyrc); }

int kavoz_lua_circfill(lua_State *L) { return circ_common(L, kavoz_disp_circfill_xyrc); }

// ---------------------------------------------------------------------------
// Curves, ellipses, wide lines and polygons

static void wide_line(kavoz_ram *ram, void *user, int32_t x0, int32_t y0, int32_t x1, int32_t y1, uint32_t c)
{
    // user points to the width byte that kavoz_lua_wline keeps on its own stack frame; that frame
    // is still live while draw runs.
    kavoz_disp_wline_xyxyc(ram, *static_cast<uint8_t *>(user), x0, y0, x1, y1, c);
}

int kavoz_lua_wline(lua_State *L)
{
    if (lua_gettop(L) < 1) return 0;
    // The width keeps only 8 bits, so 257 becomes 1.
    uint8_t w = static_cast<uint8_t>(kavoz_lua_int(L, 1));
    return kavoz_lua_line_args(L, 2, wide_line, &w);
}

int kavoz_lua_arc(lua_State *L)
{
    kavoz_ram *ram = kavoz_lua_ram(L);
    if (!ram) return 0;
    // Here the colour is the sixth argument, after the two angles, which are read as numbers from
    // arguments 4 and 5.
    uint32_t c = static_cast<uint32_t>(kavoz_lua_optint(L, 6, as_int(pen(ram))));
    kavoz_disp_arc(ram, kavoz_lua_int(L, 1), kavoz_lua_int(L, 2), kavoz_lua_int(L, 3), c, kavoz_lua_num(L, 4),
                   kavoz_lua_num(L, 5));
    return 0;
}

// oval and ovalfill read their arguments as rect does.
int kavoz_lua_oval(lua_State *L) { return rect_common(L, kavoz_disp_oval_c); }

int kavoz_lua_ovalfill(lua_State *L) { return rect_common(L, kavoz_disp_ovalfill_c); }

int kavoz_lua_polygonfill(lua_State *L)
{
    kavoz_ram *ram = kavoz_lua_ram(L);
    if (!ram || lua_type(L, 1) != LUA_TTABLE) return 0;
    lua_Integer len = static_cast<lua_Integer>(luaL_len(L, 1));
    // A table of 6 to 128 entries gives 3 to 64 points, which fits the 64-slot buffers; a longer
    // table draws nothing rather than being cut short.
    if (len < 6 || len > 128) return 0;
    uint32_t c = static_cast<uint32_t>(kavoz_lua_optint(L, 2, as_int(pen(ram))));
    int16_t xs[64], ys[64];
    int n = kavoz_lua_table_points(L, 1, 64, xs, ys);
    kavoz_disp_polygonfill(ram, xs, ys, n, c);
    return 0;
}

int kavoz_lua_trifill(lua_State *L)
{
    kavoz_ram *ram = kavoz_lua_ram(L);
    // Six coordinates are required; the seventh argument is the colour.
    if (!ram || lua_gettop(L) < 6) return 0;
    uint32_t c = static_cast<uint32_t>(kavoz_lua_optint(L, 7, as_int(pen(ram))));
    int16_t xs[3], ys[3];
    for (int i = 0; i < 3; i++) {
        xs[i] = static_cast<int16_t>(kavoz_lua_int(L, 2 * i + 1));
        ys[i] = static_cast<int16_t>(kavoz_lua_int(L, 2 * i + 2));
    }
    kavoz_disp_polygonfill(ram, xs, ys, 3, c);
    return 0;
}

int kavoz_lua_bezier(lua_State *L)
{
    kavoz_ram *ram = kavoz_lua_ram(L);
    if (!ram || lua_type(L, 1) != LUA_TTABLE) return 0;
    lua_Integer len = static_cast<lua_Integer>(luaL_len(L, 1));
    // A table of 6 to 63 entries gives 3 to 32 points: 63 entries read i = 1..63, which is 32
    // points, and the last y comes from index 64.
    if (len < 6 || len > 63) return 0;
    // Steps default to 2, and the width (argument 4) defaults to 1.
    int32_t steps = kavoz_lua_optint(L, 2, 2);
    uint32_t c = static_cast<uint32_t>(kavoz_lua_optint(L, 3, as_int(pen(ram))));
    uint8_t w = static_cast<uint8_t>(kavoz_lua_optint(L, 4, 1));
    int16_t xs[32], ys[32];
    int n = kavoz_lua_table_points(L, 1, 32, xs, ys);
    kavoz_disp_bezier(ram, xs, ys, n, steps, c, w);
    return 0;
}

// ---------------------------------------------------------------------------
// QR codes

int kavoz_lua_qrcode(lua_State *L)
{
    kavoz_ram *ram = kavoz_lua_ram(L);
    if (!ram) return 0;
    size_t len = 0;
    // Only an actual string is encoded, since the type check stops numbers from being converted;
    // anything else is passed as an empty text with length 0.
    const char *text = lua_type(L, 1) == LUA_TSTRING ? lua_tolstring(L, 1, &len) : "";
    uint32_t c = static_cast<uint32_t>(kavoz_lua_optint(L, 2, as_int(pen(ram))));
    int32_t n = kavoz_disp_qrcode(ram, reinterpret_cast<const uint8_t *>(text), len, c, kavoz_lua_int(L, 3),
                                  kavoz_lua_int(L, 4), kavoz_lua_int(L, 5));
    // Whatever integer kavoz_disp_qrcode returns is handed back to the cart unchanged.
    lua_pushinteger(L, n);
    return 1;
}

int kavoz_lua_flip(lua_State *L)
{
    kavoz_vm *vm = kavoz_lua_vm(L);
    // Without a VM this call does nothing.
    if (vm) kavoz_vm_flip(vm);
    return 0;
}
