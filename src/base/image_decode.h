// PNG and JPEG files from outside (carts, downloads, "#png" sheets, pictures
// of the vector engine) decoded into 8-bit pixels through libpng and
// libjpeg-turbo, with the size checked before any pixel memory is taken.
#pragma once

#include <stddef.h>
#include <stdint.h>

enum kavoz_image_format { KAVOZ_IMAGE_UNKNOWN, KAVOZ_IMAGE_PNG, KAVOZ_IMAGE_JPEG, KAVOZ_IMAGE_GIF, KAVOZ_IMAGE_WEBP };

// Longest side any decoder here accepts.
constexpr uint32_t KAVOZ_IMAGE_MAX_SIDE = 16384;
// Most scans a progressive JPEG may have (real encoders write about ten).
constexpr int KAVOZ_IMAGE_MAX_JPEG_SCANS = 100;

struct kavoz_image_pixels {
    uint8_t *data = nullptr; // rows of width * channels bytes, no padding (malloc)
    uint32_t width = 0, height = 0;
    int channels = 0; // 1 grey, 2 grey + alpha, 3 RGB, 4 RGBA
};

// The format by the file's magic bytes.
kavoz_image_format kavoz_image_sniff(const uint8_t *data, size_t len);

// Width and height of a PNG or JPEG from its header, without decoding pixels.
bool kavoz_image_info(const uint8_t *data, size_t len, uint32_t *width, uint32_t *height);

// Decodes a PNG or JPEG. `channels` 0 keeps the file's own: grey 1, grey with
// alpha (or a transparent key) 2, colour 3, colour with alpha (or a palette or
// key with transparency) 4; 4 always gives RGBA. Sixteen-bit samples keep
// their high byte, low bit depths are scaled to 0..255. Refused (false, `out`
// empty) when a side passes KAVOZ_IMAGE_MAX_SIDE or width * height passes
// `max_pixels`, before the pixels are allocated, and on any decoding error.
bool kavoz_image_decode(const uint8_t *data, size_t len, uint64_t max_pixels, int channels, kavoz_image_pixels *out);
void kavoz_image_free(kavoz_image_pixels *px);
