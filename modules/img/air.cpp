// Live images: the provider, the screen cache and the three script functions.
#include "img/air.h"

#include <stdlib.h>
#include <string.h>

#include "display/bitmap.h"
#include "display/ram.h"
#include "display/sprite.h"
#include "img/image.h"
#include "img/still.h"
#include "script/binding.h"
#include "vm/vm.h"

using namespace XLUA;

namespace {

// The installed provider record; it is only referenced here, never copied.
const kavoz_airimg_provider *s_airimg_provider = nullptr;
// Cached decoded frame for img_scrair; it owns its pixels only while s_scrair_valid is set.
kavoz_bitmap s_scrair_bmp;
bool s_scrair_valid = false;
// The seq of the cached bitmap, the seq seen on the previous img_scrair call, and how many calls
// in a row have seen that seq.
uint32_t s_scrair_seq = 0;
uint32_t s_scrair_last = 0;
uint32_t s_scrair_rep = 0;
// Scratch RGB565 buffer for direct screen decodes whose rows are not contiguous; it only grows,
// and is freed when the provider changes.
uint8_t *s_air565 = nullptr;
uint64_t s_air565_sz = 0;

// The bitmap is freed only when valid and is zeroed afterwards, so a second call frees nothing
// twice.
void drop_cache()
{
    if (s_scrair_valid) kavoz_bitmap_free(&s_scrair_bmp, true);
    memset(&s_scrair_bmp, 0, sizeof s_scrair_bmp);
    s_scrair_valid = false;
}

// acquire and release are required; decode565 is optional and is tested at each use.
const kavoz_airimg_provider *usable_provider()
{
    const kavoz_airimg_provider *p = s_airimg_provider;
    return p && p->acquire && p->release ? p : nullptr;
}

bool valid_frame(const kavoz_airimg_frame *f) { return f && f->data && f->size; }

// Returns 0 when the VM has no RAM definition, which in_bpp_set then rejects.
int spec_bpp(kavoz_vm *vm) { return vm && vm->ram && vm->ram->def ? vm->ram->def->bpp : 0; }

bool in_bpp_set(int bpp) { return bpp == 1 || bpp == 4 || bpp == 8 || bpp == 16 || bpp == 32; }

// The draw functions' anchoring, saturated at the ends of the range.
void anchor_xy(int ha, int va, int32_t w, int32_t h, int32_t *x, int32_t *y)
{
    // Packs ha into bits 1-2 and va into bits 3-4, the same layout img_scrair reads back from its
    // flags argument.
    kavoz_disp_anchor((ha & 3) << 1 | (va & 3) << 3, w, h, x, y);
}

// The frame's size: given by the provider, asked of its decoder, or read from the data.
bool frame_size(const kavoz_airimg_provider *p, const kavoz_airimg_frame *f, int32_t *w, int32_t *h)
{
    // Preference order: the sizes the provider gave, then a sizing call to decode565 with no
    // output buffer, then the still-image header.
    if (f->width && f->height) {
        *w = f->width;
        *h = f->height;
        return true;
    }
    if (p->decode565) {
        uint16_t dw = 0, dh = 0;
        if (p->decode565(p->user, f->data, f->size, nullptr, 0, &dw, &dh) <= 0) return false;
        *w = dw;
        *h = dh;
        return true;
    }
    int iw = 0, ih = 0;
    // kavoz_img_info takes a 32-bit length, so larger frames cannot be sized this way.
    if (f->size > UINT32_MAX || !kavoz_img_info(f->data, (uint32_t)f->size, &iw, &ih)) return false;
    *w = iw;
    *h = ih;
    return true;
}

} // namespace

// The cached bitmap and the seq counters describe the previous provider's frames, so all of them
// are reset here.
int kavoz_airimg_set_provider(const kavoz_airimg_provider *provider)
{
    s_airimg_provider = provider;
    drop_cache();
    free(s_air565);
    s_air565 = nullptr;
    s_air565_sz = 0;
    s_scrair_seq = s_scrair_rep = s_scrair_last = 0;
    return 0;
}

int kavoz_img_air_decode_frame(const kavoz_airimg_provider *p, const kavoz_airimg_frame *f, kavoz_bitmap *bm, int bpp,
                               int flags)
{
    // Zeroing first means a failed decode leaves an empty bitmap that owns nothing.
    memset(bm, 0, sizeof *bm);
    if (bpp == 16 && p->decode565) {
        uint16_t w = 0, h = 0;
        int n = p->decode565(p->user, f->data, f->size, nullptr, 0, &w, &h);
        // The byte count must cover w × h × 2, and the pitch w × 2 must fit the 16-bit pitch
        // field. For example, w = 40000 needs 80000 and falls through to the still loader.
        if (n > 0 && w && h && (uint64_t)n >= (uint64_t)w * h * 2 && w * 2u <= UINT16_MAX) {
            uint8_t *block = static_cast<uint8_t *>(malloc((size_t)n));
            // The second call may rewrite w and h, so the size check is repeated against the bytes
            // actually allocated.
            if (block && p->decode565(p->user, f->data, f->size, block, (uint64_t)n, &w, &h) == 0 &&
                (uint64_t)w * h * 2 <= (uint64_t)n) {
                bm->data = bm->buffer = block;
                bm->size = (uint32_t)n;
                bm->pitch = (uint16_t)(w * 2);
                bm->width = w;
                bm->height = h;
                bm->bpp = 16;
                bm->flags = (uint8_t)flags;
                return 0;
            }
            // On any failure the block is released and decoding falls through to the still-image
            // loader.
            free(block);
        }
    }
    if (f->size > UINT32_MAX) return -1;
    return kavoz_img_setup(bm, f->data, (uint32_t)f->size, bpp, flags) == 0 ? 0 : -1;
}

bool kavoz_img_scrair_direct(kavoz_vm *vm, const kavoz_airimg_provider *p, const kavoz_airimg_frame *f, int32_t x,
                             int32_t y, int ha, int va)
{
    if (!vm || !vm->ram || !vm->ram->def || !vm->ram->screen) return false;
    const kavoz_ramdef *def = vm->ram->def;
    int32_t W = def->width, H = def->height, pitch = (int32_t)def->pitch, bpp = def->bpp;
    if (W == 0 || H == 0 || pitch <= 0) return false;
    int32_t fw = 0, fh = 0;
    if (!frame_size(p, f, &fw, &fh)) return false;
    // The frame must fit wholly on the screen; otherwise this returns false and the caller takes
    // the decode-and-blit path.
    if (fw <= 0 || fw > W || fh <= 0 || fh > H) return false;
    anchor_xy(ha, va, fw, fh, &x, &y);
    // Clamping keeps the whole frame on screen. For example, W = 320, fw = 100 and x = 250 give x
    // = 220.
    x = x < 0 ? 0 : x > W - fw ? W - fw : x;
    y = y < 0 ? 0 : y > H - fh ? H - fh : y;
    uint8_t *screen = vm->ram->screen;
    uint64_t screen_bytes = (uint64_t)pitch * H;
    // The byte offset of x rounds up to a whole byte; at 4 bpp x = 3 gives (12 + 7) / 8 = 1, the
    // byte holding pixels 2 and 3.
    uint64_t offset = (uint64_t)y * pitch + ((uint64_t)x * bpp + 7) / 8;
    uint8_t *out = screen + offset;
    // 1 bpp is never written directly; false sends the caller to the blit path.
    if (bpp == 1) return false;
    if (bpp == 16 && p->decode565) {
        uint16_t dw = 0, dh = 0;
        // When a frame row is exactly a screen row, the image is contiguous in screen memory and
        // decodes in place, bounded by the bytes left after the offset.
        if (fw * 2 == pitch) {
            return p->decode565(p->user, f->data, f->size, out, screen_bytes - offset, &dw, &dh) == 0 && dw == fw &&
                   dh == fh;
        }
        // Otherwise decode into the scratch buffer, then copy each frame row to its screen row at
        // the screen pitch.
        int n = p->decode565(p->user, f->data, f->size, nullptr, 0, &dw, &dh);
        if (n <= 0 || dw != fw || dh != fh || (uint64_t)n < (uint64_t)fw * fh * 2) return false;
        if (s_air565_sz < (uint64_t)n) {
            uint8_t *grown = static_cast<uint8_t *>(realloc(s_air565, (size_t)n));
            if (!grown) return false;
            s_air565 = grown;
            s_air565_sz = (uint64_t)n;
        }
        if (p->decode565(p->user, f->data, f->size, s_air565, s_air565_sz, &dw, &dh) != 0) return false;
        for (int32_t r = 0; r < fh; r++) memcpy(out + (size_t)r * pitch, s_air565 + (size_t)r * fw * 2, (size_t)fw * 2);
        return true;
    }
    int dw = 0, dh = 0;
    if (f->size > UINT32_MAX) return false;
    uint8_t *px = kavoz_img_decode_rgba(f->data, (uint32_t)f->size, &dw, &dh);
    if (!px) return false;
    // Placement and clamping used frame_size, so a decoded size that differs would write outside
    // the clamped rectangle.
    if (dw != fw || dh != fh) {
        kavoz_img_free_pixels(px);
        return false;
    }
    // At 4 bpp an odd x starts at the next whole byte; on a screen of odd
    // width the last pair may then pass the last pixel, and is not written.
    const int32_t first = x + (x & 1);
    const int32_t pairs = fw / 2 < (W - first) / 2 ? fw / 2 : (W - first) / 2;
    for (int32_t r = 0; r < fh; r++) {
        const uint8_t *s = px + (size_t)r * fw * 4;
        uint8_t *d = out + (size_t)r * pitch;
        switch (bpp) {
        case 4:
            // Two pixels per byte: the even pixel goes in the low nibble and the odd pixel in the
            // high nibble, each taken from the first byte of its RGBA pixel.
            for (int32_t j = 0; j < pairs; j++) d[j] = (uint8_t)(s[(2 * j + 1) * 4] << 4 | (s[2 * j * 4] & 0x0F));
            break;
        case 8:
            // At 8 bpp the first byte of each RGBA pixel is stored as-is.
            for (int32_t j = 0; j < fw; j++) d[j] = s[j * 4];
            break;
        case 16:
            for (int32_t j = 0; j < fw; j++) {
                const uint8_t *c = s + j * 4;
                // Packs 5 bits of red, 6 of green and 5 of blue in host byte order; white (255,
                // 255, 255) becomes 0xFFFF.
                uint16_t v = (uint16_t)((c[0] & 0xF8) << 8 | (c[1] & 0xFC) << 3 | c[2] >> 3);
                memcpy(d + j * 2, &v, 2);
            }
            break;
        // 32 bpp swaps the first and third bytes, turning RGBA order into BGRA.
        default:
            for (int32_t j = 0; j < fw; j++) {
                const uint8_t *c = s + j * 4;
                d[j * 4] = c[2];
                d[j * 4 + 1] = c[1];
                d[j * 4 + 2] = c[0];
                d[j * 4 + 3] = c[3];
            }
            break;
        }
    }
    kavoz_img_free_pixels(px);
    return true;
}

int kavoz_lua_img_loadair(lua_State *L)
{
    kavoz_lua_check_open(L); // before the decoded frame, which the image's __gc frees
    kavoz_vm *vm = kavoz_lua_vm(L);
    int def = spec_bpp(vm);
    // Both arguments are masked to their low 8 bits; bpp defaults to the screen's bpp.
    int bpp = (int)(kavoz_lua_optint(L, 1, def) & 0xFF);
    int flags = (int)(kavoz_lua_optint(L, 2, 0) & 0xFF);
    const kavoz_airimg_provider *p = usable_provider();
    if (!in_bpp_set(bpp) || !p) return 0;
    const kavoz_airimg_frame *f = p->acquire(p->user);
    if (!f) return 0;
    kavoz_bitmap bm;
    // The frame is released right after decoding, because the bitmap owns its own pixels; every
    // failure returns no values.
    bool ok = valid_frame(f) && kavoz_img_air_decode_frame(p, f, &bm, bpp, flags) == 0;
    p->release(p->user, f);
    if (!ok) return 0;
    kavoz_lua_img *img = kavoz_lua_img_new(L, vm);
    img->bitmap = bm;
    return kavoz_lua_img_hold(L, img) ? 1 : 0;
}

// Returns width, height, info_a, size (truncated to 32 bits) and info_b. Missing dimensions are
// filled from decode565's sizing call only and stay 0 without one.
int kavoz_lua_img_airinfo(lua_State *L)
{
    const kavoz_airimg_provider *p = usable_provider();
    if (!p) return 0;
    const kavoz_airimg_frame *f = p->acquire(p->user);
    if (!f) return 0;
    if (!valid_frame(f)) {
        p->release(p->user, f);
        return 0;
    }
    uint16_t w = f->width, h = f->height;
    if ((!w || !h) && p->decode565) {
        uint16_t dw = 0, dh = 0;
        if (p->decode565(p->user, f->data, f->size, nullptr, 0, &dw, &dh) > 0) {
            if (!w) w = dw;
            if (!h) h = dh;
        }
    }
    lua_pushinteger(L, w);
    lua_pushinteger(L, h);
    lua_pushinteger(L, f->info_a);
    lua_pushinteger(L, (uint32_t)f->size);
    lua_pushinteger(L, f->info_b);
    p->release(p->user, f);
    return 5;
}

int kavoz_lua_img_scrair(lua_State *L)
{
    kavoz_vm *vm = kavoz_lua_vm(L);
    int32_t W = vm && vm->ram && vm->ram->def ? vm->ram->def->width : 0;
    int32_t H = vm && vm->ram && vm->ram->def ? vm->ram->def->height : 0;
    // x and y default to the screen centre, and flags to 20, which gives ha = va = 2.
    int32_t x = (int32_t)kavoz_lua_optint(L, 1, W / 2), y = (int32_t)kavoz_lua_optint(L, 2, H / 2);
    int32_t flags = (int32_t)kavoz_lua_optint(L, 3, 20);
    const kavoz_airimg_provider *p = usable_provider();
    if (!in_bpp_set(spec_bpp(vm)) || !p) {
        lua_pushboolean(L, 0);
        return 1;
    }
    const kavoz_airimg_frame *f = p->acquire(p->user);
    if (!f) {
        lua_pushboolean(L, 0);
        return 1;
    }
    if (!valid_frame(f)) {
        p->release(p->user, f);
        lua_pushboolean(L, 0);
        return 1;
    }
    int ha = (flags >> 1) & 3, va = (flags >> 3) & 3;
    uint32_t s = f->seq;
    bool drawn = false;
    // Cache hit: the same non-zero seq as the cached bitmap is blitted again without decoding.
    if (s_scrair_valid && s != 0 && s == s_scrair_seq) {
        s_scrair_rep++;
        anchor_xy(ha, va, s_scrair_bmp.width, s_scrair_bmp.height, &x, &y);
        kavoz_disp_blit(vm->ram, x, y, flags, &s_scrair_bmp);
        drawn = true;
    } else {
        // Counts consecutive calls with the same non-zero seq; seq 0 always restarts at 1, so
        // frames with seq 0 are never cached.
        s_scrair_rep = s != 0 && s == s_scrair_last ? s_scrair_rep + 1 : 1;
        // The first sighting of a seq tries the direct decode into the screen, which takes only
        // the anchor bits of flags. Example with seq 7 three times: call 1 goes direct, call 2
        // decodes, blits and caches, and call 3 reuses the cache.
        if (s_scrair_rep <= 1 && kavoz_img_scrair_direct(vm, p, f, x, y, ha, va)) {
            drop_cache();
            drawn = true;
        } else {
            kavoz_bitmap bm;
            // Decoded at the screen's bpp with flags 0; the caller's flags are applied by the
            // blit.
            if (kavoz_img_air_decode_frame(p, f, &bm, spec_bpp(vm), 0) != 0) {
                drop_cache();
            } else {
                anchor_xy(ha, va, bm.width, bm.height, &x, &y);
                kavoz_disp_blit(vm->ram, x, y, flags, &bm);
                drop_cache();
                if (s_scrair_rep >= 2) {
                    s_scrair_bmp = bm;
                    s_scrair_seq = s;
                    s_scrair_valid = true;
                } else {
                    kavoz_bitmap_free(&bm, true);
                }
                drawn = true;
            }
        }
    }
    // Updated on every path, the cache hit included, so the next call's repeat count compares
    // against this frame.
    s_scrair_last = s;
    p->release(p->user, f);
    lua_pushboolean(L, drawn);
    return 1;
}
