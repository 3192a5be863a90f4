// The embedded-image checks of vector/svg_images.h: bounded walks over the
// JPEG markers and the GIF blocks.
#include "vector/svg_images.h"

#include "base/image_decode.h"

#include <ctype.h>
#include <stdlib.h>
#include <string.h>

namespace tvg {

namespace {

// Scans of a JPEG: its start-of-scan markers, each found past the previous
// scan's entropy-coded data; the count stops just past the cap.
int jpeg_scans(const uint8_t *p, size_t n)
{
    int scans = 0;
    size_t i = 2; // past the start-of-image marker
    while (i + 1 < n) {
        if (p[i] != 0xFF) {
            ++i;
            continue;
        }
        uint8_t m = p[i + 1];
        if (m == 0xFF) { // fill byte
            ++i;
            continue;
        }
        i += 2;
        if (m == 0xD9) break;                               // end of image
        if (m == 0x00 || m == 0x01 || (m >= 0xD0 && m <= 0xD7)) continue; // no length
        if (i + 1 >= n) break;
        size_t len = (size_t)p[i] << 8 | p[i + 1];
        i += len;
        if (m != 0xDA) continue;
        if (++scans > KAVOZ_IMAGE_MAX_JPEG_SCANS) break;
        // The entropy-coded data runs to the next marker that is not a
        // stuffed zero or a restart marker.
        while (i + 1 < n && !(p[i] == 0xFF && p[i + 1] != 0x00 && !(p[i + 1] >= 0xD0 && p[i + 1] <= 0xD7))) ++i;
    }
    return scans;
}

// Skips a GIF's data sub-blocks from i; the position after them, or n.
size_t gif_sub_blocks(const uint8_t *p, size_t n, size_t i)
{
    while (i < n && p[i] != 0) i += (size_t)p[i] + 1;
    return i < n ? i + 1 : n;
}

bool gif_ok(const uint8_t *p, size_t n, uint64_t max_pixels, std::string *why)
{
    auto fail = [&](const char *reason) {
        if (why && why->empty()) *why = reason;
        return false;
    };
    if (n < 13) return fail("image of unreadable size");
    uint64_t screen = (uint64_t)(p[6] | p[7] << 8) * (uint64_t)(p[8] | p[9] << 8);
    if (screen > max_pixels) return fail("image too large");
    size_t i = 13;
    if (p[10] & 0x80) i += (size_t)3 << ((p[10] & 7) + 1);
    uint64_t total = 0;
    while (i < n && p[i] != 0x3B) {
        if (p[i] == 0x21) { // an extension: its label, then data sub-blocks
            i = gif_sub_blocks(p, n, i + 2);
        } else if (p[i] == 0x2C) { // a frame
            if (i + 10 > n) break;
            uint64_t w = (uint64_t)(p[i + 5] | p[i + 6] << 8), h = (uint64_t)(p[i + 7] | p[i + 8] << 8);
            if (w * h > max_pixels) return fail("image too large");
            // Every frame is laid on a whole screen.
            total += screen > w * h ? screen : w * h;
            if (total > max_pixels) return fail("image with too many frames");
            uint8_t flags = p[i + 9];
            i += 10;
            if (flags & 0x80) i += (size_t)3 << ((flags & 7) + 1);
            i = gif_sub_blocks(p, n, i + 1); // past the code size
        } else {
            break; // what follows is not read by a decoder either
        }
    }
    return true;
}

} // namespace

std::string data_url_payload(const char *s, size_t n, bool base64)
{
    std::string out;
    if (!base64) {
        for (size_t i = 0; i < n; i++) {
            if (s[i] == '%' && i + 2 < n && isxdigit((unsigned char)s[i + 1]) && isxdigit((unsigned char)s[i + 2])) {
                char hex[3] = {s[i + 1], s[i + 2], 0};
                out += (char)strtol(hex, nullptr, 16);
                i += 2;
            } else {
                out += s[i];
            }
        }
        return out;
    }
    static const char abc[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    uint32_t acc = 0;
    int bits = 0;
    for (size_t i = 0; i < n; i++) {
        const char *p = s[i] ? strchr(abc, s[i]) : nullptr;
        if (!p) continue; // padding and white space
        acc = acc << 6 | (uint32_t)(p - abc);
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            out += (char)(acc >> bits & 0xFF);
        }
    }
    return out;
}

bool embedded_image_ok(const uint8_t *p, size_t n, uint64_t max_pixels, std::string *why, uint64_t *pixels)
{
    if (pixels) *pixels = 0;
    auto fail = [&](const char *reason) {
        if (why && why->empty()) *why = reason;
        return false;
    };
    uint32_t w = 0, h = 0;
    switch (kavoz_image_sniff(p, n)) {
    case KAVOZ_IMAGE_PNG:
        if (!kavoz_image_info(p, n, &w, &h)) return fail("image of unreadable size");
        break;
    case KAVOZ_IMAGE_JPEG:
        if (!kavoz_image_info(p, n, &w, &h)) return fail("image of unreadable size");
        if (jpeg_scans(p, n) > KAVOZ_IMAGE_MAX_JPEG_SCANS) return fail("image with too many scans");
        break;
    case KAVOZ_IMAGE_GIF:
        if (!gif_ok(p, n, max_pixels, why)) return false;
        if (pixels) *pixels = (uint64_t)(p[6] | p[7] << 8) * (uint64_t)(p[8] | p[9] << 8);
        return true;
    default: return fail("image of a kind not read");
    }
    if (pixels) *pixels = (uint64_t)w * h;
    return (uint64_t)w * h <= max_pixels || fail("image too large");
}

} // namespace tvg
