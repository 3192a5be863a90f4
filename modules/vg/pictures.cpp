// Constructors of pictures (files, data, raw pixels, images of the image
// module) and Lottie animations.
#include <stdint.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>
#include <sys/stat.h>

#include <string>

#include "base/log.h"
#include "script/binding.h"
#include "vg/paint.h"
#include "vg/shapes.h"

using namespace XLUA;

namespace {

// The image module's userdata begins like every drawable.
struct image_prefix {
    kavoz_vm *vm;
    kavoz_bitmap bitmap;
};

const char *const kImageMt = "LUAXIMG_MT";

float optnum(lua_State *L, int idx) { return (float)luaL_optnumber(L, idx, 0.0); }

// Drops a picture made here that is not handed out.
void drop(Tvg_Paint pic) { tvg_paint_unref(pic, true); }

// A new picture holding one reference, or null.
Tvg_Paint new_picture(lua_State *L)
{
    kavoz_lua_check_open(L);
    Tvg_Paint pic = tvg_picture_new();
    if (pic) tvg_paint_ref(pic);
    return pic;
}

void size_to(Tvg_Paint pic, float w, float h)
{
    if (w > 0 && h > 0) VG_OK(tvg_picture_set_size(pic, w, h), "set_size");
}

kavoz_vg_paint *push(lua_State *L, Tvg_Paint pic)
{
    kavoz_vg_paint *p = kavoz_vg_push_paint(L);
    p->paint = pic;
    return p;
}

// Pushes a picture whose engine holds a copy of `bytes` of pixels, counted
// toward the state's memory; false (the picture dropped, nothing pushed)
// when the ceiling refuses them.
bool push_pixels(lua_State *L, Tvg_Paint pic, size_t bytes)
{
    if (!kavoz_lua_mem_hold(L, bytes)) {
        kavoz_Info("picture: %zu bytes of pixels refused: the cart's memory is full", bytes);
        drop(pic);
        return false;
    }
    kavoz_vg_paint *p = push(L, pic);
    p->held = p->extra = bytes;
    return true;
}

// The pixels the engine keeps for a raster picture (PNG, JPEG, WebP, by
// their first bytes or, for a file, its name): 4 bytes for each pixel of its
// natural size. 0 for vector content.
size_t raster_bytes(Tvg_Paint pic, const char *head, size_t len, const std::string &path)
{
    auto starts = [&](const char *magic, size_t at, size_t n) { return len >= at + n && !memcmp(head + at, magic, n); };
    auto ends = [&](const char *ext) {
        size_t n = strlen(ext);
        return path.size() >= n && strcasecmp(path.c_str() + path.size() - n, ext) == 0;
    };
    bool raster = starts("\x89PNG", 0, 4) || starts("\xFF\xD8\xFF", 0, 3) ||
                  (starts("RIFF", 0, 4) && starts("WEBP", 8, 4)) || ends(".png") || ends(".jpg") || ends(".jpeg") ||
                  ends(".webp");
    float w = 0, h = 0;
    if (!raster || tvg_picture_get_size(pic, &w, &h) != TVG_RESULT_SUCCESS || !(w > 0 && h > 0)) return 0;
    return (size_t)w * (size_t)h * 4;
}

// Runs load() with the room the cart's memory leaves for a raster
// picture's pixels, so that one that does not fit is refused before it is
// decoded; once more after a full collection when the room refused it.
// True when the room refused it both times (logged).
template <class Load> bool load_in_room(lua_State *L, Tvg_Result *r, Load load)
{
    for (int attempt = 0;; attempt++) {
        size_t used = kavoz_lua_mem_used(L), ceiling = kavoz_lua_mem_ceiling();
        tvg_picture_set_pixel_room(used < ceiling ? ceiling - used : 0);
        *r = load();
        size_t need = *r == TVG_RESULT_SUCCESS ? 0 : tvg_picture_pixel_refusal();
        tvg_picture_set_pixel_room(SIZE_MAX);
        if (need == 0) return false;
        if (attempt == 1) {
            kavoz_Info("picture: %zu bytes of pixels refused: the cart's memory is full", need);
            return true;
        }
        // Pictures the cart dropped may still hold what is asked for.
        kavoz_lua_mem_room(L, need);
    }
}

image_prefix *check_image(lua_State *L, int idx)
{
    void *p = lua_touserdata(L, idx);
    if (p && lua_type(L, idx) == LUA_TUSERDATA && lua_getmetatable(L, idx)) {
        luaL_getmetatable(L, kImageMt);
        bool same = !lua_isnil(L, -1) && lua_rawequal(L, -1, -2);
        lua_pop(L, 2);
        if (same) return static_cast<image_prefix *>(p);
    }
    luaL_typeerror(L, idx, "image");
    return nullptr;
}

// RGB565 to ARGB8888, each channel widened to 8 bits with rounding.
uint32_t widen565(uint16_t c)
{
    uint32_t r = ((c >> 11) & 0x1F) * 263 + 7, g = ((c >> 5) & 0x3F) * 1036 + 12, b = (c & 0x1F) * 263 + 7;
    return 0xFF000000u | ((r >> 5) << 16) | ((g >> 8) << 8) | (b >> 5);
}

} // namespace

int kavoz_vg_load_picture(lua_State *L)
{
    kavoz_vm *vm = kavoz_lua_vm(L);
    const char *name = luaL_checkstring(L, 1);
    float w = optnum(L, 2), h = optnum(L, 3);
    std::string path;
    if (!kavoz_vg_cart_path(vm, name, &path)) return 0;
    struct stat st;
    if (stat(path.c_str(), &st) != 0) {
        kavoz_Info("load_picture: failed: no such file path=%s", name);
        return 0;
    }
    Tvg_Paint pic = new_picture(L);
    if (!pic) return 0;
    Tvg_Result r;
    bool full = load_in_room(L, &r, [&] { return tvg_picture_load(pic, path.c_str()); });
    if (r != TVG_RESULT_SUCCESS) {
        if (!full) kavoz_Info("load_picture: failed: %s path=%s", kavoz_vg_load_failure(r), name);
        drop(pic);
        return 0;
    }
    size_t bytes = raster_bytes(pic, nullptr, 0, path);
    if (bytes == 0 && stat(path.c_str(), &st) == 0) bytes = (size_t)st.st_size * KAVOZ_VG_DOCUMENT_FACTOR;
    size_to(pic, w, h);
    return push_pixels(L, pic, bytes) ? 1 : 0;
}

int kavoz_vg_load_picture_data(lua_State *L)
{
    size_t len = 0;
    const char *data = luaL_checklstring(L, 1, &len);
    const char *mime = luaL_optstring(L, 2, "");
    float w = optnum(L, 3), h = optnum(L, 4);
    Tvg_Paint pic = new_picture(L);
    if (!pic) return 0;
    // The engine keeps a copy: a picture may outlive its userdata inside a
    // canvas, and a string's address may be reused once it is collected.
    Tvg_Result r = TVG_RESULT_INVALID_ARGUMENT;
    bool full = len <= UINT32_MAX &&
                load_in_room(L, &r, [&] { return tvg_picture_load_data(pic, data, (uint32_t)len, mime, "", true); });
    if (r != TVG_RESULT_SUCCESS) {
        if (!full) kavoz_Info("load_picture_data: failed: %s len=%zu", kavoz_vg_load_failure(r), len);
        drop(pic);
        return 0;
    }
    size_t bytes = raster_bytes(pic, data, len, std::string());
    if (bytes == 0) bytes = len * KAVOZ_VG_DOCUMENT_FACTOR; // a vector document
    size_to(pic, w, h);
    return push_pixels(L, pic, bytes) ? 1 : 0;
}

int kavoz_vg_load_anim(lua_State *L)
{
    luaL_checkstring(L, 1);
    const char *json = luaL_checkstring(L, 2);
    float w = optnum(L, 3), h = optnum(L, 4);
    size_t len = strlen(json);
    size_t bytes = len * KAVOZ_VG_DOCUMENT_FACTOR;
    kavoz_lua_check_open(L);
    if (!kavoz_lua_mem_hold(L, bytes)) {
        kavoz_Info("load_anim: %zu bytes refused: the cart's memory is full", len);
        return 0;
    }
    Tvg_Animation anim = tvg_lottie_animation_new();
    if (!anim) {
        kavoz_lua_mem_release(L, bytes);
        kavoz_Info("load_anim: tvg_lottie_animation_new failed");
        return 0;
    }
    Tvg_Paint pic = tvg_animation_get_picture(anim);
    size_t assets = 0;
    if (!kavoz_vg_load_lottie(L, anim, json, len, true, &assets)) {
        kavoz_lua_mem_release(L, bytes);
        kavoz_Info("load_anim: load_data failed");
        tvg_animation_del(anim);
        return 0;
    }
    if (w > 0 && h > 0) {
        Tvg_Result s = tvg_picture_set_size(pic, w, h);
        if (s != TVG_RESULT_SUCCESS) kavoz_Info("load_anim: set_size failed: %s", kavoz_vg_result_word(s));
    }
    tvg_paint_ref(pic);
    kavoz_vg_paint *p = push(L, pic);
    p->extra = bytes + assets;
    p->held = p->extra;
    p->animation = anim;
    lua_pushvalue(L, 2);
    p->data_ref = luaL_ref(L, LUA_REGISTRYINDEX);
    p->last_set = -1.0f;
    p->current = 0;
    float total = 0;
    if (tvg_animation_get_total_frame(anim, &total) == TVG_RESULT_SUCCESS) p->total = total;
    return 1;
}

int kavoz_vg_load_picture_raw(lua_State *L)
{
    size_t len = 0;
    const char *data = luaL_checklstring(L, 1, &len);
    uint32_t w = (uint32_t)luaL_checkinteger(L, 2), h = (uint32_t)luaL_checkinteger(L, 3);
    Tvg_Colorspace cs = (Tvg_Colorspace)kavoz_lua_optint(L, 4, 0);
    if (w == 0 || h == 0) return 0;
    uint64_t need = (uint64_t)w * h * 4;
    if (need > len) {
        kavoz_Info("load_picture_raw: data too small %zu < %u", len, (unsigned)(need > UINT32_MAX ? UINT32_MAX : need));
        return 0;
    }
    Tvg_Paint pic = new_picture(L);
    if (!pic) return 0;
    Tvg_Result r = tvg_picture_load_raw(pic, reinterpret_cast<const uint32_t *>(data), w, h, cs, true);
    if (r != TVG_RESULT_SUCCESS) {
        kavoz_Info("load_picture_raw: failed: %s", kavoz_vg_result_word(r));
        drop(pic);
        return 0;
    }
    return push_pixels(L, pic, (size_t)need) ? 1 : 0;
}

int kavoz_vg_load_picture_img(lua_State *L)
{
    image_prefix *img = check_image(L, 1);
    const kavoz_bitmap &bm = img->bitmap;
    int top = lua_gettop(L);
    lua_Integer sx = 0, sy = 0, sw = bm.width, sh = bm.height;
    if (top > 1) {
        sx = kavoz_lua_optint(L, 2, 0);
        sy = kavoz_lua_optint(L, 3, 0);
        sw = kavoz_lua_optint(L, 4, bm.width);
        sh = kavoz_lua_optint(L, 5, bm.height);
    }
    if (!bm.data) return 0;
    if (bm.width == 0 || bm.height == 0 || (bm.bpp != 16 && bm.bpp != 32)) {
        kavoz_Info("load_picture_img: unsupported img (bpp=%u, %ux%u)", bm.bpp, bm.width, bm.height);
        return 0;
    }
    if (sx < 0) sx = 0;
    if (sy < 0) sy = 0;
    if (sx >= bm.width || sy >= bm.height || sw <= 0 || sh <= 0) return 0;
    uint32_t cw = (uint32_t)(sw < bm.width - sx ? sw : bm.width - sx);
    uint32_t ch = (uint32_t)(sh < bm.height - sy ? sh : bm.height - sy);

    Tvg_Paint pic = new_picture(L);
    if (!pic) return 0;
    Tvg_Result r;
    if (top == 1 && bm.bpp == 32 && bm.pitch == (uint32_t)bm.width * 4) {
        // The whole image as it is: the engine takes its own copy.
        r = tvg_picture_load_raw(pic, reinterpret_cast<const uint32_t *>(bm.data), bm.width, bm.height,
                                 TVG_COLORSPACE_ARGB8888, true);
    } else {
        uint32_t *block = static_cast<uint32_t *>(malloc((size_t)cw * ch * 4));
        if (!block) {
            drop(pic);
            return 0;
        }
        for (uint32_t y = 0; y < ch; y++) {
            const uint8_t *row = bm.data + (size_t)(sy + y) * bm.pitch;
            uint32_t *out = block + (size_t)y * cw;
            if (bm.bpp == 32) {
                memcpy(out, row + (size_t)sx * 4, (size_t)cw * 4);
            } else {
                for (uint32_t x = 0; x < cw; x++) {
                    const uint8_t *px = row + (size_t)(sx + x) * 2;
                    out[x] = widen565((uint16_t)(px[0] | (px[1] << 8)));
                }
            }
        }
        r = tvg_picture_load_raw(pic, block, cw, ch, TVG_COLORSPACE_ARGB8888, true);
        free(block);
    }
    if (r != TVG_RESULT_SUCCESS) {
        kavoz_Info("load_picture_img: failed: %s", kavoz_vg_result_word(r));
        drop(pic);
        return 0;
    }
    return push_pixels(L, pic, (size_t)cw * ch * 4) ? 1 : 0;
}
