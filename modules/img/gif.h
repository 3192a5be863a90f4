// Streaming GIF87a/89a decoder: decodes an animation one frame at a time from
// a file or from memory into an output image in a VM pixel format, keeping a
// single index canvas and a single output image for the whole animation.
//
// Output image layout: rows `kzgif_pitch` bytes apart (whole bytes even at 1
// and 4 bpp); 1 bpp eight pixels a byte, least significant bit first; 4 bpp
// even x in the low nibble; 8 bpp indices; 16 bpp RGB565 words; 32 bpp
// ARGB8888 words.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "base/io.h"

// Largest logical screen the decoder accepts (width x height pixels).
constexpr uint64_t KZGIF_MAX_PIXELS = 16u * 1024u * 1024u;

// A colour table converted for the output: `count` entries as RGB bytes (what
// the image module copies into the VM palette), RGB565 and ARGB8888.
struct kzgif_palette {
    int32_t count;
    uint8_t rgb[256 * 3];
    uint16_t c565[256];
    uint32_t c8888[256];
};

struct kzgif_gce {
    uint16_t delay; // hundredths of a second
    uint8_t tindex;
    uint8_t disposal;
    uint8_t input;
    uint8_t transparency;
};

struct kzgif_gif;
typedef void (*kzgif_ext_cb)(kzgif_gif *gif, const uint8_t *block, int len);

struct kzgif_gif {
    int mode; // 0 file, 1 memory
    kavoz_io fd;
    const uint8_t *mem;
    uint32_t mem_pos;
    uint32_t mem_len;
    uint8_t bpp;
    uint32_t anim_start;
    uint16_t width, height;
    uint16_t depth;
    uint16_t loop_count; // 0 = forever
    uint8_t loop_read;   // the NETSCAPE block was seen: rewinding does not read it again
    uint8_t ended;       // the trailer was reached (until a rewind)
    kzgif_gce gce;
    const kzgif_palette *palette; // the global or the frame's local table
    kzgif_palette gpal, lpal;
    // Extension blocks handed on when set (otherwise skipped).
    kzgif_ext_cb plain_text, comment, application;
    uint16_t fx, fy, fw, fh; // current frame rectangle
    uint8_t bgindex;
    uint32_t pitch; // bytes per row of the output image
    uint8_t *frame; // output image
    uint8_t *canvas;
    uint8_t *saved;   // the output image before a frame of disposal 3 (own block, made when first needed)
    uint8_t restore;  // the next frame first puts `saved` back
    uint64_t decoded; // pixels the last frame's data was decoded into (a frame stops early past the screen)
};

kzgif_gif *kzgif_open_gif_file(const char *path, int bpp);
// Reads only the `len` bytes at `data`, which must stay valid until close.
kzgif_gif *kzgif_open_gif_data(const void *data, size_t len, int bpp);
// 1 a frame was decoded into the output image, 0 the trailer (again on every
// call after it, until a rewind), -1 an error.
int kzgif_get_frame(kzgif_gif *gif);
// Draws the current frame rectangle into `buffer` (the output image's layout).
void kzgif_render_frame(kzgif_gif *gif, uint8_t *buffer);
// Back to the first frame; the images, the control values and the loop count
// (which the image module counts down) stay.
void kzgif_rewind(kzgif_gif *gif);
void kzgif_close_gif(kzgif_gif *gif);

// Bytes per row of an output image w pixels wide.
uint32_t kzgif_pitch(uint32_t width, int bpp);

// Walks a GIF in memory without decoding: logical screen and frame count.
// false for data that is not a GIF or ends inside a block.
bool kzgif_scan(const void *data, size_t len, uint16_t *width, uint16_t *height, uint32_t *frames);
