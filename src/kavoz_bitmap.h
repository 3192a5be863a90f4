// The image buffer of the display engine. Pixels use the VM memory formats:
// 1 bpp least-significant bit first, 4 bpp even x in the low nibble, 8 bpp
// palette indices, 16 bpp RGB565 words, 32 bpp ARGB8888 words, rows `pitch`
// bytes apart.
#pragma once

#include <cstdint>

enum {
    KAVOZ_BITMAP_PREMULTIPLIED = 0x01,
    KAVOZ_BITMAP_OPAQUE = 0x04,
};

struct kavoz_bitmap {
    uint8_t* data;        // first byte of the top row (may be foreign memory)
    uint8_t* buffer;      // owned heap block or null
    uint32_t size;
    uint16_t pitch;
    uint16_t width;
    uint16_t height;
    uint8_t bpp;
    uint8_t flags;
    uint16_t* pal565;     // optional 256-entry palette of an 8-bpp bitmap, not owned
    uint32_t* pal8888;    // likewise in ARGB8888
    uint8_t owns_extra;
    void* extra;
    int32_t frame_height;
    int32_t frame_count;
};
