// Still-image loaders over libwebp and stb_image.
#include "img/still.h"

#include <stdlib.h>
#include <string.h>
#include <webp/decode.h>

#include "display/bitmap.h"
#include "img/gif.h"

#define STB_IMAGE_STATIC
#define STB_IMAGE_IMPLEMENTATION
#define STBI_NO_STDIO
#define STBI_MAX_DIMENSIONS 16384
#define STBI_ONLY_PNG
#define STBI_ONLY_JPEG
#define STBI_ONLY_GIF
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-function"
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#pragma GCC diagnostic ignored "-Wsign-compare"
#include <stb/stb_image.h>
#pragma GCC diagnostic pop

namespace {

bool is_webp(const uint8_t *data, uint32_t len)
{
    return len > 12 && memcmp(data, "RIFF", 4) == 0 && memcmp(data + 8, "WEBP", 4) == 0;
}

bool size_ok(uint64_t w, uint64_t h) { return w > 0 && h > 0 && w * h <= KAVOZ_IMG_MAX_PIXELS; }

// Size check before stb_image allocates anything.
bool stb_size_ok(const uint8_t *data, uint32_t len)
{
    int w = 0, h = 0, c = 0;
    return stbi_info_from_memory(data, (int)len, &w, &h, &c) && size_ok((uint64_t)w, (uint64_t)h);
}

// Grey to RGB and grey+alpha to RGBA; the source is freed. Null on failure.
uint8_t *expand_grey(uint8_t *px, int w, int h, int *channels)
{
    int from = *channels, to = from + 2;
    size_t n = (size_t)w * h;
    uint8_t *out = (uint8_t *)malloc(n * to);
    if (out) {
        for (size_t i = 0; i < n; i++) {
            uint8_t v = px[i * from];
            out[i * to] = out[i * to + 1] = out[i * to + 2] = v;
            if (to == 4) out[i * to + 3] = px[i * from + 1];
        }
        *channels = to;
    }
    stbi_image_free(px);
    return out;
}

} // namespace

int kavoz_img_setup_webp(kavoz_bitmap *bm, const uint8_t *data, uint32_t len, int bpp, int flags, int options, int cx,
                         int cy, int cw, int ch, int sw, int sh, int *src_w, int *src_h)
{
    if (!bm || !data || bpp < 16) return -1;
    WebPDecoderConfig config;
    if (!WebPInitDecoderConfig(&config)) return -1;
    if (WebPGetFeatures(data, len, &config.input) != VP8_STATUS_OK) return -1;
    int w = config.input.width, h = config.input.height;
    if (w <= 0 || h <= 0) return -1;
    if (src_w) *src_w = w;
    if (src_h) *src_h = h;
    bool alpha = config.input.has_alpha != 0;
    int ow = w, oh = h;
    if (options & KAVOZ_WEBP_CROP) {
        config.options.use_cropping = 1;
        config.options.crop_left = cx;
        config.options.crop_top = cy;
        config.options.crop_width = cw;
        config.options.crop_height = ch;
        ow = cw;
        oh = ch;
    }
    if (options & KAVOZ_WEBP_SCALE) {
        config.options.use_scaling = 1;
        config.options.scaled_width = sw;
        config.options.scaled_height = sh;
        ow = sw;
        oh = sh;
    }
    if (ow <= 0 || oh <= 0 || !size_ok((uint64_t)ow, (uint64_t)oh)) return -1;
    config.output.colorspace = bpp == 16 ? MODE_RGB_565 : alpha ? MODE_bgrA : MODE_BGRA;
    int pitch = ow * (bpp == 16 ? 2 : 4);
    uint8_t bmflags = alpha ? (uint8_t)((flags & KAVOZ_BITMAP_OPAQUE) | KAVOZ_BITMAP_PREMULTIPLIED)
                            : (uint8_t)(KAVOZ_BITMAP_PREMULTIPLIED | KAVOZ_BITMAP_OPAQUE);
    if (!kavoz_bitmap_create(bm, ow, oh, pitch, bpp, bmflags)) return -1;
    config.output.is_external_memory = 1;
    config.output.u.RGBA.rgba = bm->data;
    config.output.u.RGBA.stride = bm->pitch;
    config.output.u.RGBA.size = (size_t)bm->pitch * bm->height;
    VP8StatusCode st = WebPDecode(data, len, &config);
    WebPFreeDecBuffer(&config.output);
    if (st != VP8_STATUS_OK) {
        kavoz_bitmap_free(bm, true);
        memset(bm, 0, sizeof *bm);
        return -1;
    }
    if (bpp == 16) {
        // libwebp writes RGB565 high byte first; the pixel format wants little-endian words.
        for (uint32_t y = 0; y < bm->height; y++) {
            uint8_t *row = bm->data + (size_t)y * bm->pitch;
            for (uint32_t x = 0; x < bm->width; x++) {
                uint8_t t = row[2 * x];
                row[2 * x] = row[2 * x + 1];
                row[2 * x + 1] = t;
            }
        }
    }
    return 0;
}

int kavoz_img_setup(kavoz_bitmap *bm, const uint8_t *data, uint32_t len, int bpp, int flags)
{
    if (!bm || !data) return -1;
    if (is_webp(data, len)) return kavoz_img_setup_webp(bm, data, len, bpp, flags, 0, 0, 0, 0, 0, 0, 0, 0, 0);
    memset(bm, 0, sizeof *bm);
    if (len > INT32_MAX || !stb_size_ok(data, len)) return -1;
    int w = 0, h = 0, channels = 0;
    uint8_t *px = stbi_load_from_memory(data, (int)len, &w, &h, &channels, 0);
    if (!px) return -1;
    if (channels == 1 || channels == 2) {
        px = expand_grey(px, w, h, &channels);
        if (!px) return -1;
    }
    if ((flags & KAVOZ_BITMAP_PREMULTIPLIED) && channels == 4) {
        size_t n = (size_t)w * h;
        for (size_t i = 0; i < n; i++) {
            uint8_t *p = px + i * 4;
            for (int c = 0; c < 3; c++) p[c] = (uint8_t)(p[c] * p[3] / 255);
        }
    }
    int rc = kavoz_bitmap_init_from_rgba(bm, w, h, bpp, px, channels);
    if (rc == 0) bm->flags |= (uint8_t)(flags & (KAVOZ_BITMAP_PREMULTIPLIED | KAVOZ_BITMAP_OPAQUE));
    free(px); // expand_grey's block or stb's (both from malloc)
    return rc;
}

int kavoz_gif_setup(kavoz_bitmap *bm, const uint8_t *data, uint32_t len, int bpp)
{
    if (!bm || !data) return -1;
    memset(bm, 0, sizeof *bm);
    uint16_t sw = 0, sh = 0;
    uint32_t frames = 0;
    if (len > INT32_MAX || !kzgif_scan(data, len, &sw, &sh, &frames)) return -1;
    // The stacked strip must fit a bitmap and the pixel cap before stb_image builds it.
    uint64_t strip = (uint64_t)sh * frames;
    if (sw == 0 || strip == 0 || strip > UINT16_MAX || (uint64_t)sw * strip > KAVOZ_IMG_MAX_PIXELS) return -1;
    int *delays = nullptr;
    int w = 0, h = 0, z = 0, comp = 0;
    uint8_t *px = stbi_load_gif_from_memory(data, (int)len, &delays, &w, &h, &z, &comp, 4);
    if (!px) return -1;
    uint64_t total = (uint64_t)h * (uint64_t)z;
    int rc = -1;
    if (z > 0 && total <= UINT16_MAX && (uint64_t)w * total <= KAVOZ_IMG_MAX_PIXELS)
        rc = kavoz_bitmap_init_from_rgba(bm, w, (int32_t)total, bpp, px, 4);
    if (rc == 0) {
        int32_t *ms = (int32_t *)calloc((size_t)z, sizeof(int32_t));
        if (!ms) {
            kavoz_bitmap_free(bm, true);
            memset(bm, 0, sizeof *bm);
            rc = -1;
        } else {
            for (int i = 0; i < z; i++) ms[i] = delays ? delays[i] : 0;
            bm->owns_extra = 1;
            bm->extra = ms;
            bm->frame_height = h;
            bm->frame_count = z;
        }
    }
    stbi_image_free(px);
    stbi_image_free(delays);
    return rc;
}

bool kavoz_img_decode_sheet(const uint8_t *data, uint32_t len, uint8_t bpp, bool premultiplied, uint8_t *dst,
                            uint32_t pitch, uint32_t rows)
{
    kavoz_bitmap bm;
    if (kavoz_img_setup(&bm, data, len, bpp, premultiplied ? KAVOZ_BITMAP_PREMULTIPLIED : 0) != 0) return false;
    uint32_t n = rows < bm.height ? rows : bm.height;
    uint32_t row = pitch < bm.pitch ? pitch : bm.pitch;
    for (uint32_t y = 0; y < n; y++) memcpy(dst + (size_t)y * pitch, bm.data + (size_t)y * bm.pitch, row);
    kavoz_bitmap_free(&bm, true);
    return true;
}

uint8_t *kavoz_img_decode_rgba(const uint8_t *data, uint32_t len, int *width, int *height)
{
    if (!data || len > INT32_MAX || !stb_size_ok(data, len)) return nullptr;
    int c = 0;
    return stbi_load_from_memory(data, (int)len, width, height, &c, 4);
}

void kavoz_img_free_pixels(uint8_t *pixels) { stbi_image_free(pixels); }

bool kavoz_img_info(const uint8_t *data, uint32_t len, int *width, int *height)
{
    int c = 0;
    return data && len <= INT32_MAX && stbi_info_from_memory(data, (int)len, width, height, &c) != 0;
}
