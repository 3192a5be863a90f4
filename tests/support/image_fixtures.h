// Image files made by the tests: PNG through libpng, JPEG through libjpeg, still and
// animated WebP through libwebp's encoders (lossless, so pixels come back).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// PNG of w x h pixels with `comp` channels (1 grey ... 4 RGBA).
std::string png_bytes(int w, int h, int comp, const std::vector<uint8_t> &pixels);
// Lossless WebP of RGBA pixels; alpha kept when `alpha`.
std::string webp_bytes(int w, int h, const std::vector<uint8_t> &rgba, bool alpha);
// Animated lossless WebP: one RGBA frame per entry, durations in ms.
std::string webp_anim_bytes(int w, int h, const std::vector<std::vector<uint8_t>> &frames,
                            const std::vector<int> &durations, int loops);

// A PNG written by libpng with any colour type and bit depth. `samples` holds
// one value per channel and pixel (palette indices for PNG_COLOR_TYPE_PALETTE),
// each below 1 << depth, rows one after the other.
struct PngSpec {
    int w = 1, h = 1;
    int color_type = 6; // PNG_COLOR_TYPE_*
    int depth = 8;
    bool interlaced = false;
    std::vector<uint16_t> samples;
    std::vector<uint8_t> palette;    // RGB triples
    std::vector<uint8_t> trns_alpha; // palette alpha values
    bool trns_key = false;           // grey or RGB key colour, from `key`
    uint16_t key[3] = {0, 0, 0};
};
std::string png_bytes_of(const PngSpec &spec);

// A JPEG written by libjpeg: 1 (grey) or 3 (RGB) channels.
std::string jpeg_bytes(int w, int h, int comp, const std::vector<uint8_t> &pixels, int quality, bool progressive);
// A four-channel JPEG of C, M, Y, K samples as stored (Adobe files keep them
// inverted: 255 is no ink), written as CMYK or, with `ycck`, as YCCK.
std::string jpeg_cmyk_bytes(int w, int h, const std::vector<uint8_t> &cmyk, bool ycck);
