// Still images: WebP through libwebp, PNG and JPEG through libpng and
// libjpeg-turbo (base/image_decode.h), GIF through the streaming decoder,
// decoded whole into a bitmap; an animated GIF as one tall bitmap with its
// composed frames stacked.
#pragma once

#include <stddef.h>
#include <stdint.h>

struct kavoz_bitmap;

// Largest image the loaders accept (width x height pixels, the stacked
// height of a GIF strip included).
constexpr uint64_t KAVOZ_IMG_MAX_PIXELS = 16u * 1024u * 1024u;

enum { KAVOZ_WEBP_CROP = 1, KAVOZ_WEBP_SCALE = 2 };

// WebP (by its magic), PNG, JPEG or the first frame of a GIF. Flags bit 0
// premultiplies 4-channel pixels; bits 0 and 2 are added to the bitmap flags.
// 0, or -1 with the record left without pixels.
int kavoz_img_setup(kavoz_bitmap *bm, const uint8_t *data, uint32_t len, int bpp, int flags);
// A WebP at 16 or 32 bpp with an optional crop and scale (KAVOZ_WEBP_*). The
// source size goes to src_w and src_h when given.
int kavoz_img_setup_webp(kavoz_bitmap *bm, const uint8_t *data, uint32_t len, int bpp, int flags, int options, int cx,
                         int cy, int cw, int ch, int sw, int sh, int *src_w, int *src_h);
// Every frame of a GIF stacked vertically; the bitmap gets the frame height,
// the frame count and the frame delays in ms (an owned extra block of i32).
int kavoz_gif_setup(kavoz_bitmap *bm, const uint8_t *data, uint32_t len, int bpp);
// The most kavoz_img_setup (or kavoz_gif_setup, for a strip) takes at once
// to decode these bytes, read from their header before anything is decoded:
// the output, the decoder's 32-bit picture and, for a GIF, its index canvas
// and frame. 0 when the header tells no size.
size_t kavoz_img_setup_bytes(const uint8_t *data, uint32_t len, int bpp, bool strip);

// The sprite-sheet decoder of text carts' "#png" data (see cart/cart.h).
bool kavoz_img_decode_sheet(const uint8_t *data, uint32_t len, uint8_t bpp, bool premultiplied, uint8_t *dst,
                            uint32_t pitch, uint32_t rows);

// 8-bit RGBA pixels of a PNG, JPEG or GIF (free with kavoz_img_free_pixels), or null.
uint8_t *kavoz_img_decode_rgba(const uint8_t *data, uint32_t len, int *width, int *height);
void kavoz_img_free_pixels(uint8_t *pixels);
// The size of a PNG, JPEG or GIF without decoding it.
bool kavoz_img_info(const uint8_t *data, uint32_t len, int *width, int *height);
