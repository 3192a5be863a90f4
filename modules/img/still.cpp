// Still-image loaders: WebP through libwebp, PNG and JPEG through the
// bounded decoders of base/image_decode.h, GIF through the streaming decoder.
#include "img/still.h"

#include <stdlib.h>
#include <string.h>
#include <webp/decode.h>

#include "base/image_decode.h"
#include "display/bitmap.h"
#include "img/gif.h"

namespace {

bool is_webp(const uint8_t *data, uint32_t len)
{
    return len > 12 && memcmp(data, "RIFF", 4) == 0 && memcmp(data + 8, "WEBP", 4) == 0;
}

bool size_ok(uint64_t w, uint64_t h) { return w > 0 && h > 0 && w * h <= KAVOZ_IMG_MAX_PIXELS; }

// Grey to RGB and grey+alpha to RGBA, in a new block; false when out of memory.
bool expand_grey(kavoz_image_pixels *px)
{
    int from = px->channels, to = from + 2;
    size_t n = (size_t)px->width * px->height;
    uint8_t *out = (uint8_t *)malloc(n * to);
    if (!out) return false;
    for (size_t i = 0; i < n; i++) {
        uint8_t v = px->data[i * from];
        out[i * to] = out[i * to + 1] = out[i * to + 2] = v;
        if (to == 4) out[i * to + 3] = px->data[i * from + 1];
    }
    free(px->data);
    px->data = out;
    px->channels = to;
    return true;
}

// Frames of a GIF composed into RGBA pictures, one after the other, through
// the streaming decoder (its index canvas and frame rectangle). Disposal
// takes effect before the next frame: 2 clears the frame's rectangle to
// transparent, 3 puts back the picture that was there before the frame.
// On the first frame, pixels outside it take the background colour when the
// background index is not 0. Stops at `max_frames`; false when no frame
// decodes.
struct GifFrames {
    uint8_t *rgba = nullptr;   // frames * w * h * 4 bytes
    int32_t *delays = nullptr; // ms, one per frame
    uint32_t w = 0, h = 0, frames = 0;
    ~GifFrames()
    {
        free(rgba);
        free(delays);
    }
};

void put_rgba(uint8_t *p, const kzgif_palette *pal, uint8_t index)
{
    const uint8_t *c = pal->rgb + index * 3;
    p[0] = c[0];
    p[1] = c[1];
    p[2] = c[2];
    p[3] = 255;
}

bool compose_gif(const uint8_t *data, uint32_t len, uint32_t max_frames, GifFrames *out)
{
    kzgif_gif *g = kzgif_open_gif_data(data, len, 8);
    if (!g) return false;
    uint32_t w = g->width, h = g->height;
    size_t picture = (size_t)w * h * 4;
    uint8_t *saved = nullptr; // the picture before a frame of disposal 3
    out->w = w;
    out->h = h;
    out->rgba = (uint8_t *)malloc(picture * max_frames);
    out->delays = (int32_t *)calloc(max_frames, sizeof(int32_t));
    bool ok = out->rgba && out->delays;
    uint8_t *cur = out->rgba;
    uint8_t disposal = 0;
    uint32_t px = 0, py = 0, pw = 0, ph = 0; // the rectangle of the frame before
    while (ok && out->frames < max_frames && kzgif_get_frame(g) == 1) {
        if (out->frames > 0) {
            memcpy(cur, cur - picture, picture);
            for (uint32_t y = py; y < py + ph; y++) {
                uint8_t *row = cur + ((size_t)y * w + px) * 4;
                if (disposal == 2) memset(row, 0, (size_t)pw * 4);
                if (disposal == 3 && saved) memcpy(row, saved + ((size_t)y * w + px) * 4, (size_t)pw * 4);
            }
        } else {
            memset(cur, 0, picture);
        }
        // The frame rectangle, clipped to the screen.
        px = g->fx < w ? g->fx : w;
        py = g->fy < h ? g->fy : h;
        pw = g->fw < w - px ? g->fw : w - px;
        ph = g->fh < h - py ? g->fh : h - py;
        disposal = g->gce.disposal;
        if (disposal == 3) {
            if (!saved) saved = (uint8_t *)malloc(picture);
            if (!saved) {
                ok = false;
                break;
            }
            memcpy(saved, cur, picture);
        }
        const kzgif_palette *pal = g->palette;
        for (uint32_t y = py; y < py + ph; y++)
            for (uint32_t x = px; x < px + pw; x++) {
                uint8_t index = g->canvas[(size_t)y * w + x];
                if ((g->gce.transparency && index == g->gce.tindex) || index >= pal->count) continue;
                put_rgba(cur + ((size_t)y * w + x) * 4, pal, index);
            }
        if (out->frames == 0 && g->bgindex && g->bgindex < g->gpal.count)
            for (uint32_t y = 0; y < h; y++)
                for (uint32_t x = 0; x < w; x++)
                    if (y < py || y >= py + ph || x < px || x >= px + pw)
                        put_rgba(cur + ((size_t)y * w + x) * 4, &g->gpal, g->bgindex);
        out->delays[out->frames++] = (int32_t)g->gce.delay * 10;
        cur += picture;
    }
    free(saved);
    kzgif_close_gif(g);
    return ok && out->frames > 0;
}

// The pixels of a PNG, JPEG or the first frame of a GIF, in the file's own
// channels (`want` 0) or RGBA (4).
bool decode_still(const uint8_t *data, uint32_t len, int want, kavoz_image_pixels *px)
{
    if (kavoz_image_sniff(data, len) != KAVOZ_IMAGE_GIF)
        return kavoz_image_decode(data, len, KAVOZ_IMG_MAX_PIXELS, want, px);
    uint16_t sw = 0, sh = 0;
    uint32_t frames = 0;
    GifFrames f;
    if (!kzgif_scan(data, len, &sw, &sh, &frames) || !size_ok(sw, sh) || !compose_gif(data, len, 1, &f)) return false;
    px->data = f.rgba;
    f.rgba = nullptr;
    px->width = f.w;
    px->height = f.h;
    px->channels = 4;
    return true;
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
    // A crop or a scale makes the output small, but a lossless file is
    // decoded whole into the decoder's own buffer first: the file's own size
    // keeps within the cap too.
    if (w <= 0 || h <= 0 || !size_ok((uint64_t)w, (uint64_t)h)) return -1;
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
    kavoz_image_pixels px;
    if (!decode_still(data, len, 0, &px)) return -1;
    if ((px.channels == 1 || px.channels == 2) && !expand_grey(&px)) {
        kavoz_image_free(&px);
        return -1;
    }
    if ((flags & KAVOZ_BITMAP_PREMULTIPLIED) && px.channels == 4) {
        size_t n = (size_t)px.width * px.height;
        for (size_t i = 0; i < n; i++) {
            uint8_t *p = px.data + i * 4;
            if (p[3] == 255) continue; // c * 255 / 255 = c
            for (int c = 0; c < 3; c++) p[c] = (uint8_t)(p[c] * p[3] / 255);
        }
    }
    int rc = kavoz_bitmap_init_from_rgba(bm, (int32_t)px.width, (int32_t)px.height, bpp, px.data, px.channels);
    if (rc == 0) bm->flags |= (uint8_t)(flags & (KAVOZ_BITMAP_PREMULTIPLIED | KAVOZ_BITMAP_OPAQUE));
    kavoz_image_free(&px);
    return rc;
}

int kavoz_gif_setup(kavoz_bitmap *bm, const uint8_t *data, uint32_t len, int bpp)
{
    if (!bm || !data) return -1;
    memset(bm, 0, sizeof *bm);
    uint16_t sw = 0, sh = 0;
    uint32_t frames = 0;
    if (len > INT32_MAX || !kzgif_scan(data, len, &sw, &sh, &frames)) return -1;
    // The stacked strip must fit a bitmap and the pixel cap before any frame is decoded.
    uint64_t strip = (uint64_t)sh * frames;
    if (sw == 0 || strip == 0 || strip > UINT16_MAX || (uint64_t)sw * strip > KAVOZ_IMG_MAX_PIXELS) return -1;
    GifFrames f;
    if (!compose_gif(data, len, frames, &f)) return -1;
    uint64_t total = (uint64_t)f.h * f.frames;
    int rc = kavoz_bitmap_init_from_rgba(bm, (int32_t)f.w, (int32_t)total, bpp, f.rgba, 4);
    if (rc == 0) {
        bm->owns_extra = 1;
        bm->extra = f.delays;
        f.delays = nullptr;
        bm->frame_height = (int32_t)f.h;
        bm->frame_count = (int32_t)f.frames;
    }
    return rc;
}

size_t kavoz_img_setup_bytes(const uint8_t *data, uint32_t len, int bpp, bool strip)
{
    int w = 0, h = 0;
    if (!data || !kavoz_img_info(data, len, &w, &h) || w <= 0 || h <= 0) return 0;
    const bool gif = kavoz_image_sniff(data, len) == KAVOZ_IMAGE_GIF;
    uint64_t frames = 1;
    if (gif) {
        // A GIF the decoder cannot read through costs nothing: its load fails
        // as a broken file, not as one too large for the cart's memory.
        uint16_t sw = 0, sh = 0;
        uint32_t n = 0;
        if (!kzgif_scan(data, len, &sw, &sh, &n) || n == 0) return 0;
        if (strip) frames = n;
    }
    const uint64_t pixels = (uint64_t)w * (uint64_t)h;
    const uint64_t perPixel = 4 + ((uint64_t)bpp + 7) / 8;
    const uint64_t bytes = pixels * frames * perPixel + (gif ? 2 * pixels : 0);
    return bytes > SIZE_MAX / 2 ? SIZE_MAX / 2 : (size_t)bytes;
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
    kavoz_image_pixels px;
    if (!data || !decode_still(data, len, 4, &px)) return nullptr;
    *width = (int)px.width;
    *height = (int)px.height;
    return px.data;
}

void kavoz_img_free_pixels(uint8_t *pixels) { free(pixels); }

bool kavoz_img_info(const uint8_t *data, uint32_t len, int *width, int *height)
{
    uint32_t w = 0, h = 0;
    if (kavoz_image_sniff(data, len) == KAVOZ_IMAGE_GIF) {
        if (len < 13) return false;
        w = (uint32_t)(data[6] | data[7] << 8);
        h = (uint32_t)(data[8] | data[9] << 8);
        if (w == 0 || h == 0) return false;
    } else if (!kavoz_image_info(data, len, &w, &h)) {
        return false;
    }
    *width = (int)w;
    *height = (int)h;
    return true;
}
