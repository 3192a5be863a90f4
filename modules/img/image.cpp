// Script functions of the image module.
#include "img/image.h"

#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>

#include <string>
#include <webp/demux.h>

#include "base/io.h"
#include "base/log.h"
#include "display/ram.h"
#include "display/sprite.h"
#include "display/zoomrot.h"
#include "img/air.h"
#include "img/gif.h"
#include "img/still.h"
#include "script/binding.h"
#include "vm/host.h"
#include "vm/palette.h"
#include "vm/vm.h"

using namespace XLUA;

// The metatables accepted by the drawing and query functions. check_drawable reports which one
// matched as 0, 1 or 2, and img_info adds frame data only for index 0.
const char *const s_img_mt_names[3] = {LUAXIMG_MT, "LUAXVG_MT", "LUAXTHORVG_MT"};

// An animated WebP being played.
struct kavoz_webpani {
    // Bytes of the Lua string passed to img_webpani_load. The image's source_ref keeps that string
    // in the registry, so the pointer stays valid while the decoder reads it.
    const uint8_t *data;
    uint64_t size;
    // Created in img_webpani_load and deleted by webpani_release.
    WebPAnimDecoder *dec;
    WebPAnimInfo info;
    // img_webpani_next waits ts - prev_ts before the next frame. Frames ending at 100 and 180 ms
    // give an 80 ms wait.
    int32_t prev_ts; // end of the frame before the current one (ms)
    int32_t ts;      // end of the current frame (ms)
    // Compared with info.loop_count, where 0 means forever.
    int32_t loops;   // completed passes
};

namespace {

// Gives 0 without a VM or host, so the timing checks compare against 0.
int64_t now_ms(kavoz_vm *vm) { return vm && vm->host ? vm->host->utcMs : 0; }

// The bpp argument (low byte), or the screen's depth when absent; 0 when not one of 1, 4, 8, 16, 32.
int arg_bpp(lua_State *L, int idx, kavoz_vm *vm)
{
    int def = vm && vm->ram && vm->ram->def ? vm->ram->def->bpp : 0;
    // Only the low byte counts: 0x110 (272) reads as 16, and 0x120 (288) reads as 32.
    int bpp = (int)(kavoz_lua_optint(L, idx, def) & 0xFF);
    return bpp == 1 || bpp == 4 || bpp == 8 || bpp == 16 || bpp == 32 ? bpp : 0;
}

bool arg_bool(lua_State *L, int idx) { return lua_toboolean(L, idx) != 0; }

// Accepts only LUAXIMG_MT; anything else raises a Lua type error.
kavoz_lua_img *check_img(lua_State *L, int idx)
{
    return static_cast<kavoz_lua_img *>(kavoz_lua_checkudata(L, idx, LUAXIMG_MT, "image"));
}

// `which` receives the index into s_img_mt_names of the metatable that matched.
kavoz_drawable *check_drawable(lua_State *L, int idx, int *which = nullptr)
{
    return kavoz_lua_img_checkimgbase(L, idx, s_img_mt_names, 3, which);
}

// Why a load gave nothing, written to the log as the vector and font loaders
// do; the cart itself only sees nil.
void say_bpp(const char *fn, lua_State *L, int idx)
{
    // Logs the argument's low byte, or 0 when the argument is absent.
    kavoz_Info("%s: failed: %d bits per pixel is not one of 1, 4, 8, 16, 32", fn,
               (int)(kavoz_lua_optint(L, idx, 0) & 0xFF));
}

// What a decode will take is counted before it runs; past the cart's memory
// ceiling the load gives nothing and the log says why.
bool hold_decode(lua_State *L, size_t bytes, const char *fn)
{
    // A successful hold must be paired with kavoz_lua_mem_release once the decode is done, as the
    // loaders do.
    if (kavoz_lua_mem_hold(L, bytes)) return true;
    kavoz_Info("%s: failed: decoding takes %zu bytes and the cart's memory is full", fn, bytes);
    return false;
}

// Checks only the 6-byte signature; shorter data never matches.
bool is_gif(const char *d, size_t n) { return n >= 6 && (!memcmp(d, "GIF89a", 6) || !memcmp(d, "GIF87a", 6)); }

// A view of (sx, sy, w, h) of `src` built for one draw; nothing is copied.
kavoz_bitmap sub_view(const kavoz_bitmap *src, uint32_t sx, uint32_t sy, uint32_t w, uint32_t h)
{
    kavoz_bitmap v;
    memset(&v, 0, sizeof v);
    // sx * bpp / 8 rounds down to the byte that holds pixel sx. At 4 bpp, sx = 3 gives byte 1,
    // which begins at pixel 2.
    v.data = src->data + (size_t)sy * src->pitch + (size_t)sx * src->bpp / 8;
    v.pitch = src->pitch;
    v.bpp = src->bpp;
    v.flags = src->flags;
    // Width and height are truncated to 16 bits.
    v.width = (uint16_t)w;
    v.height = (uint16_t)h;
    return v;
}

// Moves x and y according to the anchor bits in flags and the size w x h.
void anchor(int32_t flags, int32_t w, int32_t h, int32_t *x, int32_t *y) { kavoz_disp_anchor(flags, w, h, x, y); }

// ---- loading --------------------------------------------------------------

int img_loadwebp(lua_State *L)
{
    kavoz_vm *vm = kavoz_lua_vm(L);
    size_t len = 0;
    const char *data = luaL_checklstring(L, 1, &len);
    int bpp = arg_bpp(L, 2, vm);
    // Default 1. It is masked to a byte and passed to the setup unchanged.
    int flags = (int)(kavoz_lua_optint(L, 3, 1) & 0xFF);
    int opt = (int)(kavoz_lua_optint(L, 4, 0) & 0xFF);
    int r[8];
    // Arguments 5 to 12 are truncated to 16 bits, with absent ones read as 0. Only r[0] to r[5]
    // reach the setup: crop x, y, w, h, then scale w, h.
    for (int i = 0; i < 8; i++) r[i] = (int)(uint16_t)kavoz_lua_optint(L, 5 + i, 0);
    if (bpp != 16 && bpp != 32) {
        kavoz_Info("img_loadwebp: failed: WebP images load at 16 or 32 bits per pixel, not %d", bpp);
        return 0;
    }
    kavoz_lua_img *img = kavoz_lua_img_new(L, vm);
    int sw = 0, sh = 0;
    // Lengths over 32 bits become 0, so the setup and the estimate see no data.
    const uint32_t n = (uint32_t)(len > UINT32_MAX ? 0 : len);
    // The whole source is decoded, then cropped or scaled into the output:
    // both are counted before the decode runs.
    size_t decode = kavoz_img_setup_bytes((const uint8_t *)data, n, bpp, false);
    // The output size is counted on top of the source decode. Scaling to 100 x 50 at 32 bpp adds
    // 100 * 50 * 4 = 20000 bytes.
    const int ow = (opt & KAVOZ_WEBP_SCALE) ? r[4] : (opt & KAVOZ_WEBP_CROP) ? r[2] : 0;
    const int oh = (opt & KAVOZ_WEBP_SCALE) ? r[5] : (opt & KAVOZ_WEBP_CROP) ? r[3] : 0;
    decode += (size_t)ow * (size_t)oh * (size_t)(bpp / 8);
    if (!hold_decode(L, decode, "img_loadwebp")) return 0;
    const int rc = kavoz_img_setup_webp(&img->bitmap, (const uint8_t *)data, n, bpp, flags, opt, r[0], r[1], r[2], r[3],
                                        r[4], r[5], &sw, &sh);
    // Released whether or not the decode worked. kavoz_lua_img_hold then counts only what the
    // image keeps.
    kavoz_lua_mem_release(L, decode);
    if (rc != 0) {
        kavoz_Info("img_loadwebp: failed: not a WebP image it can decode (len=%zu)", len);
        return 0;
    }
    // When the hold is refused, kavoz_lua_img_hold has already freed the image.
    if (!kavoz_lua_img_hold(L, img)) return 0;
    lua_pushinteger(L, sw);
    lua_pushinteger(L, sh);
    // Returns the image plus two values the setup wrote through &sw and &sh.
    return 3;
}

int img_load(lua_State *L)
{
    kavoz_vm *vm = kavoz_lua_vm(L);
    size_t len = 0;
    const char *data = luaL_checklstring(L, 1, &len);
    int bpp = arg_bpp(L, 2, vm);
    int flags = (int)(kavoz_lua_optint(L, 3, 1) & 0xFF);
    bool strip = arg_bool(L, 4);
    if (!bpp) {
        say_bpp("img_load", L, 2);
        return 0;
    }
    if (bpp == 1) {
        // Decoded pixels become palette indices at 4 and 8 bits and colours
        // at 16 and 32; there is no 1-bit form.
        kavoz_Info("img_load: failed: images cannot be loaded at 1 bit per pixel (4, 8, 16 or 32 can)");
        return 0;
    }
    if (len > UINT32_MAX) {
        kavoz_Info("img_load: failed: %zu bytes of data are too many", len);
        return 0;
    }
    kavoz_lua_img *img = kavoz_lua_img_new(L, vm);
    // `strip` matters only for data with a GIF signature; every other format takes the ordinary
    // still path.
    const bool gifStrip = strip && is_gif(data, len);
    // What the decode will take is counted before it runs, and replaced by
    // what the image keeps once it is done.
    const size_t decode = kavoz_img_setup_bytes((const uint8_t *)data, (uint32_t)len, bpp, gifStrip);
    if (!hold_decode(L, decode, "img_load")) return 0;
    // Only the strip path takes no flags argument.
    int rc = gifStrip ? kavoz_gif_setup(&img->bitmap, (const uint8_t *)data, (uint32_t)len, bpp)
                      : kavoz_img_setup(&img->bitmap, (const uint8_t *)data, (uint32_t)len, bpp, flags);
    kavoz_lua_mem_release(L, decode);
    if (rc != 0) {
        kavoz_Info("img_load: failed: %s (len=%zu)",
                   gifStrip ? "not a GIF it can decode, or too large"
                            : "not a PNG, JPEG, GIF or WebP image it can decode, or too large",
                   len);
        return 0;
    }
    // The image is the single result, or nothing if its pixels cannot be held.
    return kavoz_lua_img_hold(L, img) ? 1 : 0;
}

int img_loadscr(lua_State *L)
{
    kavoz_vm *vm = kavoz_lua_vm(L);
    // Every rejection here returns nothing and writes nothing to the log.
    if (lua_gettop(L) < 5 || !vm || !vm->ram || !vm->ram->def) return 0;
    size_t nlen = 0;
    const char *name = lua_type(L, 1) == LUA_TSTRING ? lua_tolstring(L, 1, &nlen) : nullptr;
    // The length test comes first, so strcmp only sees three-byte names. "SPR" aliases the sprite
    // sheet and "SCR" the screen.
    if (!name || nlen != 3 || (strcmp(name, "SPR") != 0 && strcmp(name, "SCR") != 0)) return 0;
    const kavoz_ramdef *def = vm->ram->def;
    int bpp = def->bpp;
    if (bpp != 1 && bpp != 4 && bpp != 8 && bpp != 16 && bpp != 32) return 0;
    bool sheet = name[1] == 'P';
    uint8_t *base = sheet ? vm->ram->gfx : vm->ram->screen;
    int64_t width = def->width, rows = sheet ? def->sheet_height : def->height, pitch = def->pitch;
    // The byte size of the aliased region. 256 tiles of 8 x 8 at 4 bpp give 256 * 64 * 4 / 8 =
    // 8192.
    uint64_t region = sheet ? (uint64_t)def->tile_count * def->tile_size * def->tile_size * bpp / 8
                            : (uint64_t)def->pitch * def->height;
    if (!base || width == 0 || rows == 0 || pitch <= 0) return 0;
    int64_t x = luaL_checkinteger(L, 2), y = luaL_checkinteger(L, 3);
    int64_t w = luaL_checkinteger(L, 4), h = luaL_checkinteger(L, 5);
    int flags = (int)(kavoz_lua_optint(L, 6, 0) & 0xFF);
    // x == width or y == rows passes here, but then vw or vh becomes 0 and the call returns
    // nothing below.
    if (x < 0 || y < 0 || x > width || y > rows) return 0;
    // At 1 and 4 bpp a start inside a byte moves to the next whole byte; the
    // width is cut so the alias keeps inside its region.
    int64_t xbyte = (x * bpp + 7) / 8;
    int64_t xpix = xbyte * 8 / bpp;
    int64_t vw = x + w > width ? width - x : w;
    if (xpix + vw > width) vw = width - xpix;
    int64_t vh = y + h > rows ? rows - y : h;
    if (vw <= 0 || vh <= 0) return 0;
    // Counted from the rounded-up byte, so the alias's pixel 0 is pixel xpix of the row.
    uint64_t offset = (uint64_t)y * pitch + xbyte;
    if (offset >= region) return 0;
    kavoz_lua_img *img = kavoz_lua_img_new(L, vm);
    kavoz_bitmap &bm = img->bitmap;
    bm.data = base + offset;
    // The size runs from the offset to the end of the region, not just over the view's rows.
    bm.size = (uint32_t)(region - offset);
    bm.pitch = (uint16_t)pitch;
    bm.width = (uint16_t)vw;
    bm.height = (uint16_t)vh;
    bm.bpp = (uint8_t)bpp;
    // No hold is taken and no buffer is set: the image points into VM memory it does not own.
    bm.flags = (uint8_t)flags;
    return 1;
}

// ---- streams ----------------------------------------------------------------

// Points the image's bitmap at the decoder's output image.
void view_gif(kavoz_lua_img *img, kzgif_gif *g)
{
    kavoz_bitmap &bm = img->bitmap;
    // Zeroing clears buffer, flags and the frame fields, so the still and strip paths in
    // kavoz_lua_img_hold and img_drawgif ignore a stream.
    memset(&bm, 0, sizeof bm);
    bm.data = g->frame;
    bm.pitch = (uint16_t)g->pitch;
    bm.width = g->width;
    bm.height = g->height;
    bm.bpp = g->bpp;
    // Must match the image size kavoz_lua_img_hold counts for the output image.
    bm.size = g->pitch * g->height;
}

int open_gif_stream(lua_State *L, kavoz_vm *vm, kzgif_gif *g, int source_ref, const char *fn)
{
    // bm.pitch is 16 bits, so a wider output image is refused. The decoder and any registry
    // reference are freed before returning nothing.
    if (!g || g->pitch > UINT16_MAX) {
        kavoz_Info("%s: failed: not a GIF it can decode, or too large", fn);
        kzgif_close_gif(g);
        if (source_ref >= 0) luaL_unref(L, LUA_REGISTRYINDEX, source_ref);
        return 0;
    }
    // From here the image owns the decoder and the source reference, and kavoz_lua_img_gc frees
    // both.
    kavoz_lua_img *img = kavoz_lua_img_new(L, vm);
    img->kind = KAVOZ_IMG_GIF;
    img->decoder = g;
    img->source_ref = source_ref;
    // Frame timing in img_gif_next is measured from this moment.
    img->last_ms = now_ms(vm);
    view_gif(img, g);
    return kavoz_lua_img_hold(L, img) ? 1 : 0;
}

int img_gif_load(lua_State *L)
{
    kavoz_lua_check_open(L); // before the decoder, which the image's __gc frees
    kavoz_vm *vm = kavoz_lua_vm(L);
    size_t len = 0;
    const char *data = luaL_checklstring(L, 1, &len);
    int bpp = arg_bpp(L, 2, vm);
    if (!bpp) {
        say_bpp("img_gif_load", L, 2);
        return 0;
    }
    if (!is_gif(data, len)) {
        kavoz_Info("img_gif_load: failed: the data does not begin with GIF87a or GIF89a (len=%zu)", len);
        return 0;
    }
    if (len > UINT32_MAX) {
        kavoz_Info("img_gif_load: failed: %zu bytes of data are too many", len);
        return 0;
    }
    // The decoder's buffers are counted before they are taken.
    const size_t decode = kavoz_img_setup_bytes((const uint8_t *)data, (uint32_t)len, bpp, false);
    if (!hold_decode(L, decode, "img_gif_load")) return 0;
    kzgif_gif *g = kzgif_open_gif_data(data, len, bpp);
    kavoz_lua_mem_release(L, decode);
    // A failed open still goes through open_gif_stream for the log line; -1 means there is no
    // reference to drop.
    if (!g) return open_gif_stream(L, vm, g, -1, "img_gif_load");
    // Keeps the Lua string alive in the registry, because the decoder reads from `data` until it
    // is closed.
    lua_pushvalue(L, 1);
    return open_gif_stream(L, vm, g, luaL_ref(L, LUA_REGISTRYINDEX), "img_gif_load");
}

int img_gif_file(lua_State *L)
{
    kavoz_lua_check_open(L); // before the decoder, which the image's __gc frees
    kavoz_vm *vm = kavoz_lua_vm(L);
    const char *name = lua_type(L, 1) == LUA_TSTRING ? lua_tostring(L, 1) : nullptr;
    int bpp = arg_bpp(L, 2, vm);
    if (!bpp) {
        say_bpp("img_gif_file", L, 2);
        return 0;
    }
    // kavoz_io_checkfilename decides which names are allowed, including the .gif ending.
    if (!name || !kavoz_io_checkfilename(name, ".gif")) {
        kavoz_Info("img_gif_file: failed: not a file name of the cart's folder ending in .gif path=%s",
                   name ? name : "(none)");
        return 0;
    }
    std::string path = kavoz_vm_cart_path(vm, name);
    struct stat st;
    // stat only separates a missing file from an undecodable one in the log.
    if (stat(path.c_str(), &st) != 0) {
        kavoz_Info("img_gif_file: failed: no such file path=%s", name);
        return 0;
    }
    // The decoder reads the file itself, so no source string is pinned (-1).
    return open_gif_stream(L, vm, kzgif_open_gif_file(path.c_str(), bpp), -1, "img_gif_file");
}

int img_gif_next(lua_State *L)
{
    kavoz_lua_img *img = check_img(L, 1);
    // `force` skips the delay check and decodes at once.
    bool force = arg_bool(L, 2);
    if (img->kind != KAVOZ_IMG_GIF || !img->decoder) {
        // Once per image: a cart asks every frame.
        if (!img->told)
            kavoz_Info("img_gif_next: the image is not a GIF stream (img_gif_load, img_gif_file)%s",
                       img->kind == KAVOZ_IMG_GIF ? ": it was closed" : "");
        // Set on both paths, so the log line is written once per image.
        img->told = 1;
        return 0;
    }
    kzgif_gif *g = static_cast<kzgif_gif *>(img->decoder);
    int64_t now = now_ms(img->vm);
    // The GIF delay is in hundredths, so 5 means 50 ms. The difference is compared unsigned, so a
    // clock that goes back gives a large value and the check passes.
    if (!force && (uint64_t)(now - img->last_ms) < (uint64_t)g->gce.delay * 10) return 0;
    // Set before decoding, so decode time counts toward the next wait.
    img->last_ms = now;
    int r = kzgif_get_frame(g);
    // Loop count 1 means a single pass: the end stays reported. 0 means forever, and 3 wraps twice
    // (3 to 2, 2 to 1) before it stops.
    if (r == 0 && g->loop_count != 1) {
        // Another pass: the call that wraps still reports the end. The
        // decoder reads the loop count once, so it counts down to 1.
        if (g->loop_count != 0) g->loop_count--;
        kzgif_rewind(g);
        // Decodes the first frame of the new pass straight away, so the image shows it instead of
        // the old last frame. Its result is not reported.
        kzgif_get_frame(g);
    }
    // First the get_frame result (1, 0 or -1), then the current frame's delay in ms.
    lua_pushinteger(L, r);
    lua_pushinteger(L, (lua_Integer)g->gce.delay * 10);
    return 2;
}

int img_gif_palrefresh(lua_State *L)
{
    kavoz_vm *vm = kavoz_lua_vm(L);
    kavoz_lua_img *img = check_img(L, 1);
    int spec_bpp = vm && vm->ram && vm->ram->def ? vm->ram->def->bpp : 0;
    // Defaults to 240 entries on 8 bpp screens and 256 otherwise. Only 4 and 8 bpp screens are
    // handled below.
    lua_Integer max = kavoz_lua_optint(L, 2, spec_bpp == 8 ? 240 : 256);
    if ((spec_bpp != 4 && spec_bpp != 8) || img->kind != KAVOZ_IMG_GIF || !img->decoder) return 0;
    const kzgif_gif *g = static_cast<kzgif_gif *>(img->decoder);
    if (!g->palette || max <= 0) return 0;
    // n is the smaller of the table size and max. A 256-entry table on an 8 bpp screen with the
    // default max writes indices 0 to 239.
    int n = g->palette->count < max ? g->palette->count : (int)max;
    for (int i = 0; i < n; i++) {
        const uint8_t *c = g->palette->rgb + i * 3;
        kavoz_vm_palrgb(vm, i & 0xFF, c[0], c[1], c[2], 255);
    }
    lua_pushinteger(L, n);
    return 1;
}

void webpani_release(kavoz_lua_img *img)
{
    // The decoder is cleared at the end, so a second call does nothing.
    kavoz_webpani *w = static_cast<kavoz_webpani *>(img->decoder);
    if (!w) return;
    if (w->dec) WebPAnimDecoderDelete(w->dec);
    free(w);
    img->decoder = nullptr;
}

int img_webpani_load(lua_State *L)
{
    kavoz_lua_check_open(L); // before the decoder, which the image's __gc frees
    kavoz_vm *vm = kavoz_lua_vm(L);
    size_t len = 0;
    const char *data = luaL_checklstring(L, 1, &len);
    int bpp = arg_bpp(L, 2, vm);
    // Default 4. Bit 4 chooses straight-alpha BGRA; without it, libwebp's premultiplied bgrA is
    // used.
    int flags = (int)kavoz_lua_optint(L, 3, 4);
    // Unlike the other loaders, a rejection here is silent.
    if (!bpp) return 0;
    if (len < 4 || memcmp(data, "RIFF", 4) != 0) return 0;
    // The canvas size is checked before libwebp allocates it.
    WebPBitstreamFeatures feat;
    // Checked before libwebp allocates a canvas. Rows must fit the 16-bit pitch: width 16383 gives
    // 65532 bytes and is accepted, 16384 gives 65536 and is refused.
    if (WebPGetFeatures((const uint8_t *)data, len, &feat) != VP8_STATUS_OK ||
        (uint64_t)feat.width * (uint64_t)feat.height > KAVOZ_IMG_MAX_PIXELS || feat.width * 4 > UINT16_MAX)
        return 0;
    // calloc leaves ts, prev_ts and loops at 0, so the first img_webpani_next has no wait.
    kavoz_webpani *w = static_cast<kavoz_webpani *>(calloc(1, sizeof(kavoz_webpani)));
    if (!w) return 0;
    w->data = (const uint8_t *)data;
    w->size = len;
    WebPAnimDecoderOptions opts;
    if (WebPAnimDecoderOptionsInit(&opts)) {
        opts.color_mode = (flags & 4) ? MODE_BGRA : MODE_bgrA;
        opts.use_threads = 0;
        WebPData wd = {w->data, (size_t)w->size};
        w->dec = WebPAnimDecoderNew(&wd, &opts);
    }
    // Any failure frees the decoder and the record, and returns nothing.
    if (!w->dec || !WebPAnimDecoderGetInfo(w->dec, &w->info) || w->info.frame_count == 0) {
        if (w->dec) WebPAnimDecoderDelete(w->dec);
        free(w);
        return 0;
    }
    kavoz_lua_img *img = kavoz_lua_img_new(L, vm);
    lua_pushvalue(L, 1);
    // The decoder reads w->data from this string, so it is kept in the registry until
    // kavoz_lua_img_gc.
    img->source_ref = luaL_ref(L, LUA_REGISTRYINDEX);
    img->kind = KAVOZ_IMG_WEBPANI;
    img->decoder = w;
    kavoz_bitmap &bm = img->bitmap;
    // bm.data stays null until the first img_webpani_next, so drawing before then returns early.
    bm.pitch = (uint16_t)(w->info.canvas_width * 4);
    bm.width = (uint16_t)w->info.canvas_width;
    bm.height = (uint16_t)w->info.canvas_height;
    bm.bpp = 32;
    // Bit 1 is always set; bit 4 is copied from the argument.
    bm.flags = (uint8_t)((flags & 4) | 1);
    img->last_ms = now_ms(vm);
    // Returns the image and the number of frames.
    if (!kavoz_lua_img_hold(L, img)) return 0;
    lua_pushinteger(L, w->info.frame_count);
    return 2;
}

void webpani_decode(kavoz_lua_img *img, kavoz_webpani *w, int64_t now)
{
    uint8_t *buf = nullptr;
    int ts = 0;
    img->last_ms = now;
    // prev_ts is saved before decoding, so ts - prev_ts becomes the new frame's duration.
    w->prev_ts = w->ts;
    // On failure the bitmap and ts keep their previous values. On success the pixels point into
    // memory owned by dec.
    if (WebPAnimDecoderGetNext(w->dec, &buf, &ts)) {
        img->bitmap.data = buf;
        img->bitmap.size = (uint32_t)img->bitmap.pitch * img->bitmap.height;
        w->ts = ts;
    }
}

int img_webpani_next(lua_State *L)
{
    kavoz_lua_img *img = check_img(L, 1);
    bool force = arg_bool(L, 2);
    kavoz_webpani *w = static_cast<kavoz_webpani *>(img->decoder);
    if (img->kind != KAVOZ_IMG_WEBPANI || !w) return 0;
    int64_t now = now_ms(img->vm);
    // Waits for the duration of the frame now shown.
    if (!force && (uint64_t)(now - img->last_ms) < (uint64_t)(int64_t)(w->ts - w->prev_ts)) return 0;
    // 0 means the pass has ended. It is reported even when a new pass starts below.
    int more = WebPAnimDecoderHasMoreFrames(w->dec) ? 1 : 0;
    if (more) {
        webpani_decode(img, w, now);
    } else {
        w->loops++;
        // Loop count 0 repeats forever. With loop count 2, the first end (loops 1) restarts; the
        // second end (loops 2) stays on the last frame and keeps returning 0.
        if (w->info.loop_count == 0 || (uint32_t)w->loops < w->info.loop_count) {
            WebPAnimDecoderReset(w->dec);
            // ts is zeroed so webpani_decode sets prev_ts to 0, and the first frame's duration is
            // its own timestamp.
            w->ts = 0;
            img->last_ms = now;
            webpani_decode(img, w, now);
        }
    }
    lua_pushinteger(L, more);
    lua_pushinteger(L, w->ts - w->prev_ts);
    return 2;
}

int img_webpani_reset(lua_State *L)
{
    kavoz_lua_img *img = check_img(L, 1);
    kavoz_webpani *w = static_cast<kavoz_webpani *>(img->decoder);
    if (img->kind != KAVOZ_IMG_WEBPANI || !w) return 0;
    WebPAnimDecoderReset(w->dec);
    // The bitmap keeps showing the last decoded frame until the next img_webpani_next.
    w->prev_ts = w->ts = w->loops = 0;
    img->last_ms = now_ms(img->vm);
    return 0;
}

// ---- drawing and queries ------------------------------------------------------

int img_draw(lua_State *L)
{
    if (lua_gettop(L) < 3) return 0;
    kavoz_drawable *d = check_drawable(L, 1);
    kavoz_vm *vm = kavoz_lua_vm(L);
    // Streams that have not decoded a frame yet have null data and draw nothing.
    if (!d->bitmap.data || !vm) return 0;
    int32_t x = (int32_t)kavoz_lua_int(L, 2), y = (int32_t)kavoz_lua_int(L, 3);
    int32_t flags = (int32_t)kavoz_lua_optint(L, 4, 0);
    anchor(flags, d->bitmap.width, d->bitmap.height, &x, &y);
    kavoz_disp_blit(vm->ram, x, y, flags, &d->bitmap);
    return 0;
}

int img_drawex(lua_State *L)
{
    if (lua_gettop(L) < 3) return 0;
    kavoz_drawable *d = check_drawable(L, 1);
    kavoz_vm *vm = kavoz_lua_vm(L);
    const kavoz_bitmap &bm = d->bitmap;
    int32_t x = (int32_t)kavoz_lua_int(L, 2), y = (int32_t)kavoz_lua_int(L, 3);
    int32_t flags = (int32_t)kavoz_lua_optint(L, 4, 0);
    // The source rectangle is truncated to 16 bits and defaults to the whole bitmap.
    uint32_t sx = (uint16_t)kavoz_lua_optint(L, 5, 0), sy = (uint16_t)kavoz_lua_optint(L, 6, 0);
    uint32_t sw = (uint16_t)kavoz_lua_optint(L, 7, bm.width), sh = (uint16_t)kavoz_lua_optint(L, 8, bm.height);
    if (!bm.data || !vm || sx >= bm.width || sy >= bm.height) return 0;
    // Anchoring uses the requested size, not the clipped one.
    anchor(flags, (int32_t)sw, (int32_t)sh, &x, &y);
    // Clipped at the right edge: width 100, sx 90 and sw 20 give vw 10.
    uint32_t vw = sx + sw <= bm.width ? sw : bm.width - sx;
    uint32_t vh = sy + sh <= bm.height ? sh : bm.height - sy;
    kavoz_bitmap v = sub_view(&bm, sx, sy, vw, vh);
    kavoz_disp_blit(vm->ram, x, y, flags, &v);
    return 0;
}

// The source rectangle of img_drawrot and img_drawzoom; false when it leaves the bitmap.
bool source_rect(lua_State *L, int first, const kavoz_bitmap &bm, kavoz_bitmap *view)
{
    // Dialect integers are 32 bits: the sums are taken in 64 so they cannot wrap.
    int64_t sx = kavoz_lua_optint(L, first, 0), sy = kavoz_lua_optint(L, first + 1, 0);
    int64_t sw = kavoz_lua_optint(L, first + 2, bm.width), sh = kavoz_lua_optint(L, first + 3, bm.height);
    // Out-of-range rectangles are rejected, not clipped as in img_drawex.
    if (!bm.data || sx < 0 || sy < 0 || sw <= 0 || sh <= 0 || sx + sw > bm.width || sy + sh > bm.height) return false;
    *view = sub_view(&bm, (uint32_t)sx, (uint32_t)sy, (uint32_t)sw, (uint32_t)sh);
    return true;
}

int img_drawrot(lua_State *L)
{
    if (lua_gettop(L) < 3) return 0;
    kavoz_drawable *d = check_drawable(L, 1);
    kavoz_vm *vm = kavoz_lua_vm(L);
    int32_t x = (int32_t)kavoz_lua_int(L, 2), y = (int32_t)kavoz_lua_int(L, 3);
    kavoz_bitmap v;
    // The source rectangle comes from arguments 5 to 8, angle and zoom from 9 and 10.
    if (!source_rect(L, 5, d->bitmap, &v) || !vm) return 0;
    float angle = (float)luaL_optnumber(L, 9, 0.0);
    float zoom = (float)luaL_optnumber(L, 10, 1.0);
    (void)luaL_optnumber(L, 11, 1.0);
    kavoz_disp_rotspr(vm->ram, &v, x, y, angle, zoom);
    return 0;
}

int img_drawzoom(lua_State *L)
{
    if (lua_gettop(L) < 5) return 0;
    kavoz_drawable *d = check_drawable(L, 1);
    kavoz_vm *vm = kavoz_lua_vm(L);
    int32_t dx = (int32_t)kavoz_lua_int(L, 2), dy = (int32_t)kavoz_lua_int(L, 3);
    int32_t dw = (int32_t)kavoz_lua_int(L, 4), dh = (int32_t)kavoz_lua_int(L, 5);
    kavoz_bitmap v;
    // The source rectangle comes from arguments 6 to 9, and flags from 10.
    if (!source_rect(L, 6, d->bitmap, &v) || !vm) return 0;
    int32_t flags = (int32_t)kavoz_lua_optint(L, 10, 0);
    kavoz_disp_zoomspr(vm->ram, &v, dx, dy, dw, dh, flags);
    return 0;
}

int img_drawgif(lua_State *L)
{
    if (lua_gettop(L) < 3) return 0;
    kavoz_lua_img *img = check_img(L, 1);
    kavoz_vm *vm = kavoz_lua_vm(L);
    const kavoz_bitmap &bm = img->bitmap;
    // Only bitmaps that own `extra` qualify: frame_count frames stacked frame_height rows apart,
    // with one int32 per frame in `extra`.
    if (!bm.owns_extra || !bm.extra || !bm.data) return 0;
    uint32_t n = (uint32_t)bm.frame_count, fh = (uint32_t)bm.frame_height;
    uint32_t f = (uint32_t)kavoz_lua_int(L, 2);
    // The 1-based frame number wraps: with 4 frames, f = 6 gives (6 - 1) % 4 = 1, which is frame
    // 2.
    uint32_t i = n ? (f - 1u) % n : 0;
    int32_t x = (int32_t)kavoz_lua_int(L, 3), y = (int32_t)kavoz_lua_int(L, 4);
    int32_t flags = (int32_t)kavoz_lua_optint(L, 5, 0);
    uint32_t sx = (uint16_t)kavoz_lua_optint(L, 6, 0), sy = (uint16_t)kavoz_lua_optint(L, 7, 0);
    uint32_t sw = (uint16_t)kavoz_lua_optint(L, 8, bm.width), sh = (uint16_t)kavoz_lua_optint(L, 9, fh);
    // The wrapped frame number and its `extra` value are returned even when nothing is drawn.
    lua_pushinteger(L, (lua_Integer)i + 1);
    lua_pushinteger(L, n ? static_cast<const int32_t *>(bm.extra)[i] : 0);
    if (!n || !vm || sx >= bm.width || sy >= fh) return 2;
    anchor(flags, (int32_t)sw, (int32_t)sh, &x, &y);
    uint32_t vw = sw < bm.width - sx ? sw : bm.width - sx;
    uint32_t vh = sh < fh - sy ? sh : fh - sy;
    // Frame i begins fh * i rows down the strip.
    kavoz_bitmap v = sub_view(&bm, sx, sy + fh * i, vw, vh);
    kavoz_disp_blit(vm->ram, x, y, flags, &v);
    return 2;
}

int img_info(lua_State *L)
{
    int which = 0;
    kavoz_drawable *d = check_drawable(L, 1, &which);
    const kavoz_bitmap &bm = d->bitmap;
    lua_pushinteger(L, bm.width);
    lua_pushinteger(L, bm.height);
    lua_pushinteger(L, bm.bpp);
    lua_pushinteger(L, bm.flags);
    // Four values for other images; strip images also return frame_height and a table.
    if (which != 0 || !bm.owns_extra || !bm.extra) return 4;
    lua_pushinteger(L, bm.frame_height);
    // The table holds one `extra` value per frame, plus the field n set to frame_count.
    lua_createtable(L, bm.frame_count, 1);
    for (int32_t i = 0; i < bm.frame_count; i++) {
        lua_pushinteger(L, static_cast<const int32_t *>(bm.extra)[i]);
        lua_rawseti(L, -2, i + 1);
    }
    lua_pushinteger(L, bm.frame_count);
    lua_setfield(L, -2, "n");
    return 6;
}

int img_set_flag(lua_State *L)
{
    kavoz_drawable *d = check_drawable(L, 1);
    const char *op = luaL_checkstring(L, 2);
    lua_Integer value = luaL_checkinteger(L, 3);
    uint8_t &flags = d->bitmap.flags;
    // '-' clears bits, '+' sets them, and anything else replaces the byte. Flags 5 with "-" and 4
    // become 1.
    if (op[0] == '-')
        flags = (uint8_t)(flags & ~value);
    else if (op[0] == '+')
        flags = (uint8_t)(flags | value);
    else
        flags = (uint8_t)(value & 0xFF);
    lua_pushinteger(L, flags);
    return 1;
}

// Each entry becomes a global closure whose one upvalue is the VM, set in luaopen_kavoz_img.
const luaL_Reg kImgFunctions[] = {
    {"img_loadwebp", img_loadwebp},
    {"img_webpani_load", img_webpani_load},
    {"img_webpani_next", img_webpani_next},
    {"img_webpani_reset", img_webpani_reset},
    {"img_load", img_load},
    {"img_loadscr", img_loadscr},
    {"img_loadair", kavoz_lua_img_loadair},
    {"img_scrair", kavoz_lua_img_scrair},
    {"img_airinfo", kavoz_lua_img_airinfo},
    {"img_close", kavoz_lua_img_gc},
    {"img_info", img_info},
    {"img_set_flag", img_set_flag},
    {"img_draw", img_draw},
    {"img_drawex", img_drawex},
    {"img_drawrot", img_drawrot},
    {"img_drawzoom", img_drawzoom},
    {"img_drawgif", img_drawgif},
    {"img_gif_load", img_gif_load},
    {"img_gif_file", img_gif_file},
    {"img_gif_next", img_gif_next},
    {"img_gif_palrefresh", img_gif_palrefresh},
};

} // namespace

kavoz_drawable *kavoz_lua_img_checkimgbase(lua_State *L, int index, const char *const *names, int count, int *which)
{
    void *p = lua_touserdata(L, index);
    // Compares the value's metatable by raw equality with each registered name in order.
    if (p && lua_type(L, index) == LUA_TUSERDATA && lua_getmetatable(L, index)) {
        for (int i = 0; i < count; i++) {
            luaL_getmetatable(L, names[i]);
            // Names with no registered metatable never match.
            bool same = !lua_isnil(L, -1) && lua_rawequal(L, -1, -2);
            lua_pop(L, 1);
            if (same) {
                // Pops the value's own metatable before returning.
                lua_pop(L, 1);
                if (which) *which = i;
                return static_cast<kavoz_drawable *>(p);
            }
        }
        lua_pop(L, 1);
    }
    // Raises a Lua error instead of returning, so callers never receive null.
    luaL_typeerror(L, index, "image");
    return nullptr;
}

kavoz_lua_img *kavoz_lua_img_new(lua_State *L, kavoz_vm *vm)
{
    kavoz_lua_img *img = static_cast<kavoz_lua_img *>(kavoz_lua_newhandle(L, sizeof(kavoz_lua_img), 0));
    // Everything starts zeroed: no decoder, no hold, null pixels.
    memset(img, 0, sizeof *img);
    img->vm = vm;
    // -1 marks that there is no registry reference, which kavoz_lua_img_gc checks with >= 0.
    img->source_ref = -1;
    // The metatable is what gives the image its __gc.
    luaL_setmetatable(L, LUAXIMG_MT);
    return img;
}

bool kavoz_lua_img_hold(lua_State *L, kavoz_lua_img *img)
{
    size_t bytes = 0;
    const kavoz_bitmap &bm = img->bitmap;
    if (img->kind == KAVOZ_IMG_STILL && bm.buffer) bytes = bm.size;
    if (img->kind == KAVOZ_IMG_GIF && img->decoder) {
        const kzgif_gif *g = static_cast<const kzgif_gif *>(img->decoder);
        // The output image plus a byte-per-pixel canvas. 320 x 200 at 16 bpp (pitch 640) gives
        // 128000 + 64000 = 192000 bytes.
        bytes = (size_t)g->pitch * g->height + (size_t)g->width * g->height;
    }
    // Counted before the first frame is decoded, so data may still be null here.
    if (img->kind == KAVOZ_IMG_WEBPANI) bytes = (size_t)2 * bm.pitch * bm.height; // canvas and decoder
    if (kavoz_lua_mem_hold(L, bytes)) {
        // Remembered so kavoz_lua_img_gc releases exactly this amount.
        img->held = bytes;
        return true;
    }
    kavoz_Info("img: %zu bytes of pixels refused: the cart's memory is full", bytes);
    // On refusal, kavoz_lua_img_gc runs at once on the image at the top of the stack. That frees
    // the decoder and reference now; the image itself stays on the stack.
    lua_pushcfunction(L, kavoz_lua_img_gc);
    lua_pushvalue(L, -2);
    lua_call(L, 1, 0);
    return false;
}

int kavoz_lua_img_gc(lua_State *L)
{
    // Reachable both as img_close and as __gc, so it can run twice on one image.
    kavoz_lua_img *img = check_img(L, 1);
    kavoz_lua_mem_release(L, img->held);
    // The hold, the decoder and the reference are cleared as they are freed, so a second run does
    // not release them again.
    img->held = 0;
    if (img->kind == KAVOZ_IMG_STILL) kavoz_bitmap_free(&img->bitmap, true); // the record stays
    if (img->kind == KAVOZ_IMG_GIF && img->decoder) {
        kzgif_close_gif(static_cast<kzgif_gif *>(img->decoder));
        img->decoder = nullptr;
    }
    if (img->kind == KAVOZ_IMG_WEBPANI) webpani_release(img);
    // Views (aliases, streams) own nothing: they only let go of the pixels.
    img->bitmap.data = nullptr;
    img->bitmap.size = 0;
    if (img->source_ref >= 0) {
        luaL_unref(L, LUA_REGISTRYINDEX, img->source_ref);
        img->source_ref = -1;
    }
    return 0;
}

int luaopen_kavoz_img(lua_State *L)
{
    kavoz_vm *vm = kavoz_lua_state_vm(L);
    // __gc is set only when kavoz_lua_newmeta returns true.
    if (kavoz_lua_newmeta(L, LUAXIMG_MT, "image")) {
        lua_pushcfunction(L, kavoz_lua_img_gc);
        lua_setfield(L, -2, "__gc");
    }
    // Pops the metatable that kavoz_lua_newmeta left on the stack.
    lua_pop(L, 1);
    for (const luaL_Reg &r : kImgFunctions) {
        lua_pushlightuserdata(L, vm);
        lua_pushcclosure(L, r.func, 1);
        lua_setglobal(L, r.name);
    }
    return 0;
}
