// The Lottie player.
#include "vg/lottie.h"

#include <math.h>
#include <stdlib.h>
#include <string.h>

#include "base/log.h"
#include "display/sprite.h"
#include "script/binding.h"
#include "vg/paint.h"
#include "vg/vg.h"
#include "vm/vm.h"

using namespace XLUA;

namespace {

// Fetches argument 1 as a player userdata, raising Lua's argument error for any other value, so
// every global below takes the player as its first argument.
kavoz_lua_lottie *check_player(lua_State *L)
{
    return static_cast<kavoz_lua_lottie *>(kavoz_lua_checkudata(L, 1, LUAXTHORVG_MT, "player"));
}

// Releases the canvas, the animation, the pinned JSON, the pixels and both memory counts, then
// clears each field. This runs both as __gc and from rlottie_close, and after a close the cleared
// handles and reference give a later __gc nothing to destroy or unpin.
int player_gc(lua_State *L)
{
    kavoz_lua_lottie *p = check_player(L);
    if (p->canvas) VG_OK(tvg_canvas_destroy(p->canvas), "tvg_canvas_destroy");
    p->canvas = nullptr;
    if (p->animation) VG_OK(tvg_animation_del(p->animation), "tvg_animation_del");
    p->animation = nullptr;
    p->current = p->total = p->fps = 0;
    p->bitmap.pitch = 0;
    // Unpins the JSON string, which the engine read in place while the player lived.
    if (p->data_ref >= 0) luaL_unref(L, LUA_REGISTRYINDEX, p->data_ref);
    p->data_ref = -1;
    // The pixels were taken with kavoz_lua_mem_calloc, so they are given back through the state's
    // counter.
    kavoz_lua_mem_free(L, p->bitmap.buffer, p->bitmap.size);
    p->bitmap.buffer = p->bitmap.data = nullptr;
    p->bitmap.size = 0;
    kavoz_lua_mem_release(L, p->doc_held);
    p->doc_held = 0;
    kavoz_lua_mem_release(L, p->assets_held);
    p->assets_held = 0;
    return 0;
}

// The pixels and the canvas over them, with the picture added and fitted.
// False (logged) when any of it fails.
bool setup(lua_State *L, kavoz_lua_lottie *p, Tvg_Paint pic, lua_Integer w, lua_Integer h, lua_Integer opt)
{
    kavoz_bitmap &bm = p->bitmap;
    uint32_t bytes = 0;
    // The pixels count toward the memory of the player's Lua state.
    void *px = kavoz_vg_buffer_size(w, h, &bytes) ? kavoz_lua_mem_calloc(L, bytes) : nullptr;
    if (!px) {
        kavoz_Info("thorvg: alloc buffer failed %ux%u", (unsigned)(uint32_t)w, (unsigned)(uint32_t)h);
        return false;
    }
    bm.owns_extra = 0;
    bm.bpp = 32;
    bm.flags = KAVOZ_BITMAP_PREMULTIPLIED;
    // Width and height are stored as 16-bit values, and the pitch is in bytes: 4 per 32-bit pixel,
    // so a width of 100 gives a pitch of 400.
    bm.width = (uint16_t)w;
    bm.height = (uint16_t)h;
    bm.pitch = (uint16_t)(w * 4);
    bm.data = bm.buffer = static_cast<uint8_t *>(px);
    bm.size = bytes;

    float pw = 0, ph = 0;
    Tvg_Result r = tvg_picture_get_size(pic, &pw, &ph);
    if (r != TVG_RESULT_SUCCESS)
        kavoz_Info("tvg_picture_get_size(%u,%u) failed: %s", bm.width, bm.height, kavoz_vg_result_word(r));
    // Example: an 800x600 picture in a 400x400 player is set to 400x400, while a 200x100 picture
    // keeps its size.
    if (pw > bm.width || ph > bm.height) {
        // Too big: squeezed to the player's size (the aspect ratio is not kept).
        tvg_picture_set_size(pic, bm.width, bm.height);
        pw = bm.width;
        ph = bm.height;
    }
    // Only the low two bits of opt are used: opt 0 gives option 1, opt 1 gives 3, and opt 5 (5 & 3
    // = 1) also gives 3.
    p->canvas = tvg_swcanvas_create((Tvg_Engine_Option)(1 + 2 * (opt & 3)));
    if (!p->canvas) {
        kavoz_Info("tvg_swcanvas_create returned NULL");
        return false;
    }
    // The stride is given in pixels, not bytes, so it equals the width.
    r = tvg_swcanvas_set_target(p->canvas, reinterpret_cast<uint32_t *>(bm.data), bm.width, bm.width, bm.height,
                                TVG_COLORSPACE_ARGB8888);
    if (r != TVG_RESULT_SUCCESS) {
        kavoz_Info("tvg_swcanvas_set_target failed: %s", kavoz_vg_result_word(r));
        return false;
    }
    r = tvg_canvas_add(p->canvas, pic);
    if (r != TVG_RESULT_SUCCESS) {
        kavoz_Info("tvg_canvas_add failed: %s", kavoz_vg_result_word(r));
        return false;
    }
    // Centres the picture. Example: a 200x100 picture in a 400x400 player moves by (100, 150), and
    // a squeezed picture moves by (0, 0).
    tvg_paint_translate(pic, (bm.width - pw) * 0.5f, (bm.height - ph) * 0.5f);
    kavoz_Info("thorvg: setup ok %ux%u", bm.width, bm.height);
    return true;
}

// Ends a failed load: the player keeps no animation and draws nothing.
int load_failed(lua_State *L, kavoz_lua_lottie *p)
{
    // Returns 1: the new player userdata, already on the stack, is still the result, so the cart
    // gets a player that draws nothing rather than nil.
    if (p->canvas) tvg_canvas_destroy(p->canvas);
    p->canvas = nullptr;
    if (p->animation) tvg_animation_del(p->animation);
    p->animation = nullptr;
    kavoz_lua_mem_free(L, p->bitmap.buffer, p->bitmap.size);
    memset(&p->bitmap, 0, sizeof p->bitmap);
    kavoz_lua_mem_release(L, p->doc_held);
    p->doc_held = 0;
    kavoz_lua_mem_release(L, p->assets_held);
    p->assets_held = 0;
    kavoz_Info("thorvg: rlottie_load failed");
    return 1;
}

// Lua arguments are key, json, width, height and an optional opt. Numbers are accepted for key and
// json and read as their text.
int rlottie_load(lua_State *L)
{
    kavoz_vm *vm = kavoz_lua_vm(L);
    int t1 = lua_type(L, 1), t2 = lua_type(L, 2);
    bool strings = (t1 == LUA_TSTRING || t1 == LUA_TNUMBER) && (t2 == LUA_TSTRING || t2 == LUA_TNUMBER);
    // Arguments 3 to 5 are read before lua_settop(L, 2) drops them, which leaves the new userdata
    // at index 3.
    lua_Integer w = kavoz_lua_int(L, 3), h = kavoz_lua_int(L, 4);
    lua_Integer opt = kavoz_lua_optint(L, 5, 0);
    lua_settop(L, 2);
    kavoz_lua_lottie *p = static_cast<kavoz_lua_lottie *>(kavoz_lua_newhandle(L, sizeof(kavoz_lua_lottie), 0));
    memset(p, 0, sizeof *p);
    p->vm = vm;
    p->data_ref = -1;
    luaL_setmetatable(L, LUAXTHORVG_MT);
    if (!strings) {
        kavoz_Info("thorvg: create_from_raw NULL args");
        kavoz_Info("thorvg: rlottie_load failed");
        return 1;
    }
    const char *key = lua_tostring(L, 1);
    const char *json = lua_tostring(L, 2);
    // The length comes from strlen, so it ends at the first zero byte of the string.
    size_t len = strlen(json);
    kavoz_Info("thorvg: loading data len=%zu key=%s", len, key);
    // The engine parses the JSON into a tree of its own while the player lives.
    if (!kavoz_lua_mem_hold(L, len * KAVOZ_VG_DOCUMENT_FACTOR)) {
        kavoz_Info("thorvg: %zu bytes of animation refused: the cart's memory is full", len);
        return load_failed(L, p);
    }
    p->doc_held = len * KAVOZ_VG_DOCUMENT_FACTOR;

    p->animation = tvg_lottie_animation_new();
    if (!p->animation) {
        kavoz_Info("tvg_lottie_animation_new returned NULL");
        return load_failed(L, p);
    }
    Tvg_Paint pic = tvg_animation_get_picture(p->animation);
    if (!pic) {
        kavoz_Info("tvg_animation_get_picture returned NULL after new");
        return load_failed(L, p);
    }
    // In place: the JSON string stays pinned while the player lives.
    if (!kavoz_vg_load_lottie(L, p->animation, json, len, false, &p->assets_held)) {
        kavoz_Info("tvg_picture_load_data retry failed");
        return load_failed(L, p);
    }
    kavoz_Info("thorvg: load_data ok");

    p->current = 0;
    p->last_drawn = -1.0f;
    Tvg_Result r = tvg_animation_get_total_frame(p->animation, &p->total);
    if (r != TVG_RESULT_SUCCESS) {
        p->total = 0;
        kavoz_Info("tvg_animation_get_total_frame failed: %s", kavoz_vg_result_word(r));
    }
    float duration = 0;
    r = tvg_animation_get_duration(p->animation, &duration);
    if (r != TVG_RESULT_SUCCESS) {
        duration = 0;
        kavoz_Info("tvg_animation_get_duration failed: %s", kavoz_vg_result_word(r));
    }
    // Example: 120 frames over 4 seconds gives 30 fps, and a zero or failed duration also falls
    // back to 30.
    p->fps = duration > 0 ? p->total / duration : 30.0f;
    kavoz_Info("thorvg: total_frames=%.1f framerate=%.1f duration_info loaded", (double)p->total, (double)p->fps);

    if (!setup(L, p, pic, w, h, opt)) {
        kavoz_Info("thorvg: setup failed");
        return load_failed(L, p);
    }
    lua_pushvalue(L, 2);
    // The pin is taken only on success, so load_failed never has a reference to drop.
    p->data_ref = luaL_ref(L, LUA_REGISTRYINDEX);
    return 1;
}

int rlottie_close(lua_State *L)
{
    // Returns no values, and the userdata stays as a player with no animation.
    player_gc(L);
    return 0;
}

int rlottie_info(lua_State *L)
{
    kavoz_lua_lottie *p = check_player(L);
    // Frame counts and fps are truncated to integers for the cart.
    lua_pushinteger(L, kavoz_vg_trunc(p->current));
    lua_pushinteger(L, kavoz_vg_trunc(p->total));
    lua_pushinteger(L, kavoz_vg_trunc(p->fps));
    lua_pushinteger(L, p->bitmap.width);
    lua_pushinteger(L, p->bitmap.height);
    return 5;
}

int rlottie_draw(lua_State *L)
{
    int top = lua_gettop(L);
    kavoz_lua_lottie *p = check_player(L);
    // Draws nothing, and reports nothing, without at least a frame and x, or without a loaded
    // animation with frames.
    if (top < 3 || !p->animation || p->total == 0) return 0;
    if (!p->canvas || !p->bitmap.data) {
        kavoz_Info("thorvg_render: canvas=%p img.ptr=%p", (void *)p->canvas, (void *)p->bitmap.data);
        return 0;
    }
    uint32_t frame = (uint32_t)kavoz_lua_int(L, 2);
    int32_t x = (int32_t)kavoz_lua_int(L, 3), y = (int32_t)kavoz_lua_int(L, 4);
    int32_t flags = (int32_t)kavoz_lua_optint(L, 5, 0);
    // The engine renders again only when the asked frame differs from the last one rendered.
    // Because last_drawn starts at -1, the first draw always renders, and repeated draws of one
    // frame only blit the kept bitmap.
    p->current = (float)frame;
    if (p->current != p->last_drawn) {
        p->last_drawn = p->current;
        // Frames wrap: with 60 total frames, frame 130 sets frame 10.
        float no = fmodf(p->current, p->total);
        Tvg_Result r = tvg_animation_set_frame(p->animation, no);
        if (r != TVG_RESULT_SUCCESS)
            kavoz_Info("tvg_animation_set_frame(%.1f) failed: %s", (double)no, kavoz_vg_result_word(r));
        r = tvg_canvas_update(p->canvas);
        if (r != TVG_RESULT_SUCCESS) {
            kavoz_Info("tvg_canvas_update failed: %s", kavoz_vg_result_word(r));
            return 0;
        }
        // The second argument is true unless bit 0x08 is set in the bitmap's flags; setup sets
        // only KAVOZ_BITMAP_PREMULTIPLIED.
        r = tvg_canvas_draw(p->canvas, (p->bitmap.flags & 0x08) == 0);
        if (r != TVG_RESULT_SUCCESS) {
            kavoz_Info("tvg_canvas_draw failed: %s", kavoz_vg_result_word(r));
            return 0;
        }
        r = tvg_canvas_sync(p->canvas);
        if (r != TVG_RESULT_SUCCESS) {
            kavoz_Info("tvg_canvas_sync failed: %s", kavoz_vg_result_word(r));
            return 0;
        }
    }
    // The blit is skipped when the player has no VM or the VM has no RAM.
    if (p->vm && p->vm->ram) kavoz_disp_blit(p->vm->ram, x, y, flags, &p->bitmap);
    return 0;
}

// Accepts any arguments and returns nothing.
int rlottie_prop(lua_State *) { return 0; }

int rlottie_mark(lua_State *L)
{
    kavoz_lua_lottie *p = check_player(L);
    if (!p->animation) return 0;
    uint32_t n = 0;
    Tvg_Result r = tvg_lottie_animation_get_markers_cnt(p->animation, &n);
    if (r != TVG_RESULT_SUCCESS) {
        kavoz_Info("tvg_lottie_animation_get_markers_cnt failed: %s", kavoz_vg_result_word(r));
        return 0;
    }
    // Returns nothing when there are no markers, and otherwise the single value
    // kavoz_vg_push_markers leaves.
    if (n == 0) return 0;
    kavoz_vg_push_markers(L, p->animation, n, "tvg_lottie_animation_get_marker_info(%u) failed: %s");
    return 1;
}

const luaL_Reg kLottieGlobals[] = {
    {"rlottie_load", rlottie_load}, {"rlottie_close", rlottie_close}, {"rlottie_info", rlottie_info},
    {"rlottie_draw", rlottie_draw}, {"rlottie_prop", rlottie_prop},   {"rlottie_mark", rlottie_mark},
};

} // namespace

// Starts the engine, creates the player metatable with only __gc (players have no methods), and
// installs each rlottie_* function as a global closure.
int luaopen_kavoz_rlottie_compact(lua_State *L)
{
    kavoz_thorvg_init();
    kavoz_vm *vm = kavoz_lua_state_vm(L);
    // __gc is set only when kavoz_lua_newmeta reports it made the metatable, so opening the module
    // again adds nothing.
    if (kavoz_lua_newmeta(L, LUAXTHORVG_MT, "player")) {
        lua_pushcfunction(L, player_gc);
        lua_setfield(L, -2, "__gc");
    }
    // Pops the metatable that kavoz_lua_newmeta left on the stack.
    lua_pop(L, 1);
    for (const luaL_Reg &r : kLottieGlobals) {
        // Each closure carries the VM as upvalue 1.
        lua_pushlightuserdata(L, vm);
        lua_pushcclosure(L, r.func, 1);
        lua_setglobal(L, r.name);
    }
    return 0;
}
