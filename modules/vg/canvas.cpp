// The canvas: creation over its own buffer or a region of VM memory, and
// its ten methods.
#include "vg/canvas.h"

#include <stdlib.h>
#include <string.h>

#include "base/log.h"
#include "display/ram.h"
#include "display/sprite.h"
#include "script/binding.h"
#include "vg/paint.h"
#include "vm/vm.h"

using namespace XLUA;

namespace {

kavoz_vg *check_canvas(lua_State *L)
{
    return static_cast<kavoz_vg *>(kavoz_lua_checkudata(L, 1, LUAXVG_MT, "canvas"));
}

bool drawable(const kavoz_vg *vg) { return vg->canvas && vg->bitmap.data; }

// "SPR" or "SCR" (3 bytes, or 4 whose last is NUL); 0 for anything else.
char target_kind(lua_State *L, int idx)
{
    if (lua_type(L, idx) != LUA_TSTRING) return 0;
    size_t n = 0;
    const char *s = lua_tolstring(L, idx, &n);
    if (n != 3 && !(n == 4 && s[3] == '\0')) return 0;
    if (memcmp(s, "SPR", 3) == 0) return 'P';
    if (memcmp(s, "SCR", 3) == 0) return 'C';
    return 0;
}

// The pixels count toward the memory of the canvas's Lua state.
bool own_buffer(lua_State *L, kavoz_vg *vg, int64_t w, int64_t h)
{
    uint32_t bytes = 0;
    void *p = kavoz_vg_buffer_size(w, h, &bytes) ? kavoz_lua_mem_calloc(L, bytes) : nullptr;
    if (!p) {
        kavoz_Info("vg: alloc buffer failed %ux%u", (unsigned)(uint32_t)w, (unsigned)(uint32_t)h);
        return false;
    }
    kavoz_bitmap &bm = vg->bitmap;
    bm.data = bm.buffer = static_cast<uint8_t *>(p);
    bm.size = bytes;
    bm.pitch = (uint16_t)(w * 4);
    bm.width = (uint16_t)w;
    bm.height = (uint16_t)h;
    bm.bpp = 32;
    bm.flags = KAVOZ_BITMAP_PREMULTIPLIED;
    return true;
}

// A view of the sprite sheet ('P') or the screen ('C') at (x, y).
bool target_view(kavoz_vg *vg, char kind, uint32_t w, uint32_t h, uint32_t x, uint32_t y)
{
    kavoz_vm *vm = vg->vm;
    const kavoz_ramdef *def = vm && vm->ram ? vm->ram->def : nullptr;
    uint8_t *base = nullptr;
    uint64_t rows = 0, region = 0, rwidth = 0, pitch = 0;
    if (def) {
        bool sheet = kind == 'P';
        base = sheet ? vm->ram->gfx : vm->ram->screen;
        rows = sheet ? def->sheet_height : def->height;
        region = sheet ? (uint64_t)def->tile_count * def->tile_size * def->tile_size * def->bpp / 8
                       : (uint64_t)def->height * def->pitch;
        rwidth = def->width;
        pitch = def->pitch;
    }
    uint64_t vw = w ? w : (rwidth > x ? rwidth - x : 0);
    uint64_t vh = h ? h : (rows > y ? rows - y : 0);
    uint64_t offset = (uint64_t)y * pitch + (uint64_t)x * 4;
    bool ok = def && def->bpp == 32 && base && region > 0 && vw > 0 && vh > 0 && x + vw <= rwidth && y + vh <= rows &&
              pitch <= UINT16_MAX && offset < region && region <= UINT32_MAX &&
              // the last row must end inside the region as well
              (y + vh - 1) * pitch + (x + vw) * 4 <= region;
    if (!ok) {
        kavoz_Info("vg: alloc SCR failed x:%u y:%u w:%u h:%u bpp:%u", x, y, (unsigned)vw, (unsigned)vh,
                   def ? (unsigned)def->bpp : 0u);
        return false;
    }
    kavoz_bitmap &bm = vg->bitmap;
    bm.data = base + offset;
    bm.buffer = nullptr;
    bm.size = (uint32_t)(region - offset);
    bm.pitch = (uint16_t)pitch;
    bm.width = (uint16_t)vw;
    bm.height = (uint16_t)vh;
    bm.bpp = 32;
    bm.flags = KAVOZ_BITMAP_PREMULTIPLIED;
    return true;
}

void release_pixels(lua_State *L, kavoz_bitmap &bm)
{
    kavoz_lua_mem_free(L, bm.buffer, bm.size); // a view owns nothing: it is only forgotten
    bm.buffer = nullptr;
    bm.data = nullptr;
    bm.size = 0;
}

// A paint stays in the canvas after its own userdata is gone: the canvas
// counts what its paints weighed as they were added. One that does not fit
// under the ceiling is taken out again and "not enough memory" raised.
void hold_paint(lua_State *L, kavoz_vg *vg, kavoz_vg_paint *p)
{
    size_t bytes = kavoz_vg_weight(p);
    if (kavoz_lua_mem_hold(L, bytes)) {
        vg->paints += bytes;
        return;
    }
    tvg_canvas_remove(vg->canvas, p->paint);
    luaL_error(L, "not enough memory");
}

// Gives back what paints taken out weighed (all of them without `p`).
void release_paints(lua_State *L, kavoz_vg *vg, kavoz_vg_paint *p)
{
    size_t bytes = p ? kavoz_vg_weight(p) : vg->paints;
    if (bytes > vg->paints) bytes = vg->paints;
    kavoz_lua_mem_release(L, bytes);
    vg->paints -= bytes;
}

// Kept outlines count toward the state's memory: the bytes counted so far
// sit in the registry under this key.
char s_outlines_key;

// Counts what kept outlines hold now instead of what was counted before;
// false (the count left as it was) when the growth does not fit under the
// ceiling, or when they grew and `grow` is false (a canvas let go of, in
// its finalizer, only gives back).
bool count_outlines(lua_State *L, bool grow)
{
    size_t held = 0;
    tvg_engine_get_outline_use(&held, nullptr);
    lua_rawgetp(L, LUA_REGISTRYINDEX, &s_outlines_key);
    const size_t counted = (size_t)lua_tointeger(L, -1);
    lua_pop(L, 1);
    if (held < counted)
        kavoz_lua_mem_release(L, counted - held);
    else if (held > counted && (!grow || !kavoz_lua_mem_hold(L, held - counted)))
        return false;
    lua_pushinteger(L, (lua_Integer)held);
    lua_rawsetp(L, LUA_REGISTRYINDEX, &s_outlines_key);
    return true;
}

// Draws the canvas with what is left under the ceiling as the room for the
// outlines the draw makes, then counts what kept outlines hold. A shape the
// room refused, or outlines that no longer fit, raise "not enough memory".
void draw_counted(lua_State *L, kavoz_vg *vg)
{
    const size_t used = kavoz_lua_mem_used(L), ceiling = kavoz_lua_mem_ceiling();
    uint64_t refused = 0, refusedAfter = 0;
    tvg_engine_get_outline_use(nullptr, &refused);
    tvg_engine_set_outline_room(used < ceiling ? ceiling - used : 0);
    VG_OK(tvg_canvas_update(vg->canvas), "canvas_update");
    VG_OK(tvg_canvas_draw(vg->canvas, (vg->bitmap.flags & KAVOZ_VG_KEEP) == 0), "canvas_draw");
    VG_OK(tvg_canvas_sync(vg->canvas), "canvas_sync");
    tvg_engine_set_outline_room(SIZE_MAX);
    tvg_engine_get_outline_use(nullptr, &refusedAfter);
    if (!count_outlines(L, true) || refusedAfter != refused) {
        kavoz_Info("vg: the draw's outlines, layers or pictures would take more than the cart's memory has left");
        luaL_error(L, "not enough memory");
    }
}

int canvas_free(lua_State *L)
{
    kavoz_vg *vg = check_canvas(L);
    release_paints(L, vg, nullptr);
    if (vg->canvas) {
        VG_OK(tvg_canvas_destroy(vg->canvas), "canvas_destroy");
        vg->canvas = nullptr;
        count_outlines(L, false);
    }
    if (vg->bitmap.data || vg->bitmap.buffer) release_pixels(L, vg->bitmap);
    return 0;
}

int canvas_draw(lua_State *L)
{
    kavoz_vg *vg = check_canvas(L);
    int top = lua_gettop(L);
    int32_t x = 0, y = 0, flags = 0;
    if (top > 1) {
        x = (int32_t)luaL_checkinteger(L, 2);
        y = (int32_t)luaL_checkinteger(L, 3);
        flags = (int32_t)kavoz_lua_optint(L, 4, 0);
    }
    if (!drawable(vg)) return 0;
    draw_counted(L, vg);
    if (top > 2 && vg->vm && vg->vm->ram) kavoz_disp_blit(vg->vm->ram, x, y, flags, &vg->bitmap);
    return 0;
}

int canvas_clear(lua_State *L)
{
    kavoz_vg *vg = check_canvas(L);
    if (vg->canvas) {
        Tvg_Result r = kavoz_vg_tree_lock();
        if (VG_OK(r == TVG_RESULT_SUCCESS ? tvg_canvas_remove(vg->canvas, nullptr) : r, "canvas_remove")) {
            release_paints(L, vg, nullptr);
            count_outlines(L, false);
        }
    }
    return 0;
}

int canvas_info(lua_State *L)
{
    kavoz_vg *vg = check_canvas(L);
    lua_pushinteger(L, vg->width);
    lua_pushinteger(L, vg->height);
    return 2;
}

int canvas_add(lua_State *L)
{
    kavoz_vg *vg = check_canvas(L);
    kavoz_vg_paint *p = kavoz_vg_check_paint(L, 2);
    if (!p->paint) return 0;
    if (vg->canvas) {
        Tvg_Result r = kavoz_vg_tree_lock();
        if (VG_OK(r == TVG_RESULT_SUCCESS ? tvg_canvas_add(vg->canvas, p->paint) : r, "canvas_add"))
            hold_paint(L, vg, p);
    }
    lua_settop(L, 1);
    return 1;
}

int canvas_insert(lua_State *L)
{
    kavoz_vg *vg = check_canvas(L);
    kavoz_vg_paint *p = kavoz_vg_check_paint(L, 2);
    kavoz_vg_paint *before = lua_isnoneornil(L, 3) ? nullptr : kavoz_vg_check_paint(L, 3);
    if (!p->paint) return 0;
    if (vg->canvas) {
        Tvg_Result r = kavoz_vg_tree_lock();
        if (VG_OK(r == TVG_RESULT_SUCCESS ? tvg_canvas_insert(vg->canvas, p->paint, before ? before->paint : nullptr)
                                          : r,
                  "canvas_insert"))
            hold_paint(L, vg, p);
    }
    lua_settop(L, 1);
    return 1;
}

int canvas_remove(lua_State *L)
{
    kavoz_vg *vg = check_canvas(L);
    kavoz_vg_paint *p = kavoz_vg_check_paint(L, 2);
    // Without a paint the engine would empty the canvas: a paint userdata
    // whose engine paint is missing removes nothing.
    if (vg->canvas && p->paint) {
        Tvg_Result r = kavoz_vg_tree_lock();
        if (VG_OK(r == TVG_RESULT_SUCCESS ? tvg_canvas_remove(vg->canvas, p->paint) : r, "canvas_remove"))
            release_paints(L, vg, p);
    }
    return 0;
}

int canvas_viewport(lua_State *L)
{
    kavoz_vg *vg = check_canvas(L);
    int32_t x = (int32_t)luaL_checkinteger(L, 2), y = (int32_t)luaL_checkinteger(L, 3);
    int32_t w = (int32_t)luaL_checkinteger(L, 4), h = (int32_t)luaL_checkinteger(L, 5);
    if (!drawable(vg)) return 0;
    VG_OK(tvg_canvas_set_viewport(vg->canvas, x, y, w, h), "viewport");
    lua_settop(L, 1);
    return 1;
}

int canvas_update(lua_State *L)
{
    kavoz_vg *vg = check_canvas(L);
    if (!drawable(vg)) return 0;
    VG_OK(tvg_canvas_update(vg->canvas), "canvas_update");
    lua_settop(L, 1);
    return 1;
}

int canvas_sync(lua_State *L)
{
    kavoz_vg *vg = check_canvas(L);
    if (!drawable(vg)) return 0;
    VG_OK(tvg_canvas_sync(vg->canvas), "canvas_sync");
    lua_settop(L, 1);
    return 1;
}

const luaL_Reg VG_methods[] = {
    {"draw", canvas_draw},     {"close", canvas_free},    {"clear", canvas_clear},   {"info", canvas_info},
    {"add", canvas_add},       {"insert", canvas_insert}, {"remove", canvas_remove}, {"viewport", canvas_viewport},
    {"update", canvas_update}, {"sync", canvas_sync},     {nullptr, nullptr},
};

} // namespace

void kavoz_vg_canvas_metatable(lua_State *L) { kavoz_vg_metatable(L, LUAXVG_MT, "canvas", canvas_free, VG_methods); }

int kavoz_vg_new(lua_State *L)
{
    kavoz_vm *vm = kavoz_lua_vm(L);
    lua_Integer w = luaL_checkinteger(L, 1), h = luaL_checkinteger(L, 2);
    lua_Integer opt = kavoz_lua_optint(L, 3, 0);
    char kind = target_kind(L, 4);
    uint32_t x = (uint16_t)kavoz_lua_optint(L, 5, 0), y = (uint16_t)kavoz_lua_optint(L, 6, 0);

    kavoz_vg *vg = static_cast<kavoz_vg *>(kavoz_lua_newhandle(L, sizeof(kavoz_vg), 0));
    memset(vg, 0, sizeof *vg);
    vg->vm = vm;
    vg->width = (uint16_t)w;
    vg->height = (uint16_t)h;
    luaL_setmetatable(L, LUAXVG_MT);

    bool ok = kind ? target_view(vg, kind, (uint16_t)w, (uint16_t)h, x, y) : own_buffer(L, vg, w, h);
    if (!ok) return 1;
    vg->canvas = tvg_swcanvas_create((Tvg_Engine_Option)(1 + 2 * (opt & 3)));
    if (!vg->canvas) {
        release_pixels(L, vg->bitmap);
        kavoz_Info("vg: tvg_swcanvas_create failed");
        return 1;
    }
    kavoz_bitmap &bm = vg->bitmap;
    Tvg_Result r = tvg_swcanvas_set_target(vg->canvas, reinterpret_cast<uint32_t *>(bm.data), bm.pitch / 4, bm.width,
                                           bm.height, TVG_COLORSPACE_ARGB8888);
    if (r != TVG_RESULT_SUCCESS) kavoz_Info("vg: tvg_swcanvas_set_target failed: %s", kavoz_vg_result_word(r));
    return 1;
}
