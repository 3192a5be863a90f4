// PNG and JPEG through base/image_decode.h, WebP through libwebp.
#include "vector/bitmap_loader.h"

#include <stdlib.h>
#include <string.h>
#include <webp/decode.h>

#include <algorithm>
#include <utility>

#include "base/image_decode.h"

namespace tvg {

namespace {

// A WebP file starts with "RIFF", four size bytes, then "WEBP", so at least 12 bytes must be
// present before both tags can be compared.
bool is_webp(const uint8_t *d, uint32_t n)
{
    return n > 11 && memcmp(d, "RIFF", 4) == 0 && memcmp(d + 8, "WEBP", 4) == 0;
}

// The product is taken in 64 bits, so two 32-bit sides cannot wrap before being compared with
// kMaxPixels; a zero side is refused.
bool size_ok(uint64_t w, uint64_t h) { return w > 0 && h > 0 && w * h <= BitmapLoader::kMaxPixels; }

// These are per thread, so each thread that decodes has its own room and refusal, set by
// setPixelRoom on that thread.
thread_local size_t t_pixelRoom = SIZE_MAX;
thread_local size_t t_refused = 0;

// Whether w x h pixels fit the room; a refusal is recorded.
bool in_room(uint64_t w, uint64_t h)
{
    // Four bytes per pixel. For example, with w = 100 and h = 50 the image needs 20000 bytes; with
    // a room of 16000 the function records 20000 and returns false.
    if (w * h * 4 <= t_pixelRoom) return true;
    t_refused = (size_t)(w * h * 4);
    return false;
}

} // namespace

// Setting the room also clears the last refusal, so pixelRefusal afterwards reports only images
// refused under this room.
void BitmapLoader::setPixelRoom(size_t bytes)
{
    t_pixelRoom = bytes;
    t_refused = 0;
}

size_t BitmapLoader::pixelRefusal() { return t_refused; }

// drop releases a kept input copy; the decoded pixels are released separately.
BitmapLoader::~BitmapLoader()
{
    drop();
    free(pixels);
}

// input is freed only when this loader made the copy; a caller's block is only forgotten.
void BitmapLoader::drop()
{
    if (owned) free(input);
    input = nullptr;
    insize = 0;
    owned = false;
}

bool BitmapLoader::decode(const uint8_t *data, uint32_t size)
{
    // The canvas stores its target layout here in setTarget, so pixels decoded afterwards come out
    // in that layout and need no conversion when drawn.
    PixelSpace space = (PixelSpace)canvasSpace.load();
    bool abgr = space == PixelSpace::ABGR8888 || space == PixelSpace::ABGR8888S;
    if (is_webp(data, size)) {
        WebPBitstreamFeatures f;
        if (WebPGetFeatures(data, size, &f) != VP8_STATUS_OK || !size_ok((uint64_t)f.width, (uint64_t)f.height) ||
            !in_room((uint64_t)f.width, (uint64_t)f.height))
            return false;
        // Both sides already passed size_ok, so this product stays within kMaxPixels times 4.
        size_t bytes = (size_t)f.width * f.height * 4;
        auto *block = (uint8_t *)malloc(bytes);
        if (!block) return false;
        bool alpha = f.has_alpha != 0;
        // Opaque images are decoded straight into the block here; images with alpha leave ok null
        // and take the premultiplied path below.
        uint8_t *ok = abgr ? (alpha ? nullptr : WebPDecodeRGBAInto(data, size, block, bytes, f.width * 4))
                           : (alpha ? nullptr : WebPDecodeBGRAInto(data, size, block, bytes, f.width * 4));
        if (alpha) {
            // Premultiplied output straight from the decoder.
            WebPDecoderConfig config;
            // With external memory set, the decoder writes the premultiplied rows into block at
            // the given stride instead of allocating its own output.
            if (WebPInitDecoderConfig(&config)) {
                config.output.colorspace = abgr ? MODE_rgbA : MODE_bgrA;
                config.output.is_external_memory = 1;
                config.output.u.RGBA.rgba = block;
                config.output.u.RGBA.stride = f.width * 4;
                config.output.u.RGBA.size = bytes;
                if (WebPDecode(data, size, &config) == VP8_STATUS_OK) ok = block;
                WebPFreeDecBuffer(&config.output);
            }
        }
        // Either decode path failing leaves ok null, and the block is released here.
        if (!ok) {
            free(block);
            return false;
        }
        pixels = (uint32_t *)block;
        premultiplied = alpha;
        // An opaque image has every alpha at 255, where straight and premultiplied pixels are the
        // same, so it is tagged with the straight space.
        cs = abgr ? (alpha ? PixelSpace::ABGR8888 : PixelSpace::ABGR8888S)
                  : (alpha ? PixelSpace::ARGB8888 : PixelSpace::ARGB8888S);
        stride = pw = (uint32_t)f.width;
        ph = (uint32_t)f.height;
        return true;
    }

    uint32_t iw = 0, ih = 0;
    // The room is checked ahead of decoding only when the header gives the size; the decoder is
    // also given a pixel bound below.
    if (kavoz_image_info(data, size, &iw, &ih) && size_ok(iw, ih) && !in_room(iw, ih)) return false;
    kavoz_image_pixels img;
    // The bound is the smaller of kMaxPixels and the pixels the room can hold; for example, a room
    // of 40000 bytes allows 10000 pixels. The 4 asks for four bytes per pixel.
    if (!kavoz_image_decode(data, size, std::min<uint64_t>(kMaxPixels, t_pixelRoom / 4), 4, &img)) return false;
    uint8_t *px = img.data;
    size_t n = (size_t)img.width * img.height;
    bool swap = !abgr; // the decoder gives R, G, B, A bytes: ARGB words want B first
    bool mul = space == PixelSpace::ARGB8888 || space == PixelSpace::ABGR8888;
    for (size_t i = 0; i < n; ++i) {
        uint8_t *p = px + i * 4;
        // Each channel is scaled by alpha / 255 and truncated: a channel of 200 with alpha 128
        // becomes 200 * 128 / 255 = 100.
        if (mul && p[3] != 255) {
            p[0] = (uint8_t)(p[0] * p[3] / 255);
            p[1] = (uint8_t)(p[1] * p[3] / 255);
            p[2] = (uint8_t)(p[2] * p[3] / 255);
        }
        if (swap) std::swap(p[0], p[2]);
    }
    pixels = (uint32_t *)px;
    premultiplied = mul;
    cs = space;
    stride = pw = img.width;
    ph = img.height;
    return true;
}

// A loader holds one image: once pixels exist, a second open is refused.
bool BitmapLoader::open(const char *path, const LoaderOps &ops)
{
    if (ops.kind != LOADER_KIND_PICTURE || pixels) return false;
    drop();
    uint32_t size = 0;
    uint8_t *block = readFile(path, &size, false);
    if (!block) return false;
    bool ok = decode(block, size);
    // The pixels live in their own allocation, so the file block is released whether decoding
    // succeeded or not.
    free(block);
    if (ok) {
        w = (float)pw;
        h = (float)ph;
    }
    return ok;
}

bool BitmapLoader::open(const char *data, uint32_t size, const LoaderOps &ops, bool copy)
{
    if (ops.kind != LOADER_KIND_PICTURE || pixels || !data || size == 0) return false;
    drop();
    if (copy) {
        input = (uint8_t *)malloc(size);
        if (!input) return false;
        memcpy(input, data, size);
        owned = true;
    } else {
        input = (uint8_t *)data;
    }
    insize = size;
    bool ok = decode(input, insize);
    // The input is not kept after decoding, so with copy false the caller's data is read only
    // during this call.
    drop();
    if (ok) {
        w = (float)pw;
        h = (float)ph;
    }
    return ok;
}

// Only the first call reports whether decoding produced pixels; later calls return true.
bool BitmapLoader::read()
{
    if (isread) return true;
    isread = true;
    return pixels != nullptr;
}

} // namespace tvg
