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
    uint8_t *data;   // first byte of the top row (may be foreign memory)
    uint8_t *buffer; // owned heap block or null
    uint32_t size;
    uint16_t pitch;
    uint16_t width;
    uint16_t height;
    uint8_t bpp;
    uint8_t flags;
    uint16_t *pal565;  // optional 256-entry palette of an 8-bpp bitmap, not owned
    uint32_t *pal8888; // likewise in ARGB8888
    uint8_t owns_extra;
    void *extra;
    int32_t frame_height;
    int32_t frame_count;
};

// ---- creation and release (0 success, -1 failure unless said otherwise) ----
//
// Sizes are taken as plain integers and checked: a width, height or pitch
// that does not fit its 16-bit field, or a bpp other than 1, 4, 8, 16 and 32,
// fails instead of being truncated. Byte counts are computed in 64 bits.

// Allocates pitch x height zeroed bytes for a record whose fields are set.
int kavoz_bitmap_alloc_data(kavoz_bitmap *bm);
// Uses `bm` or allocates a record (null), zeroes it and allocates its pixels.
// pitch 0 = the whole bytes of one row; a given pitch shorter than a row
// fails. Returns the record or null (a caller's record is left zeroed).
kavoz_bitmap *kavoz_bitmap_create(kavoz_bitmap *bm, int32_t width, int32_t height, int32_t pitch, int32_t bpp,
                                  uint8_t flags);
// Frees the owned pixels and extra data; the record too unless `keep`.
void kavoz_bitmap_free(kavoz_bitmap *bm, bool keep);

// ---- filling from decoded pixels (rows packed, 3 or 4 bytes a pixel) ----
typedef void (*kavoz_bitmap_fill_color_fn)(const uint8_t *src, uint8_t *dst, int32_t channels);
void kavoz_bitmap_init_rgba8888_fill_color(const uint8_t *src, uint8_t *dst, int32_t channels);
void kavoz_bitmap_init_bgra8888_fill_color(const uint8_t *src, uint8_t *dst, int32_t channels);
void kavoz_bitmap_init_rgb565_fill_color(const uint8_t *src, uint8_t *dst, int32_t channels);
void kavoz_bitmap_init_bgr565_fill_color(const uint8_t *src, uint8_t *dst, int32_t channels);

int kavoz_bitmap_init_from_rgba(kavoz_bitmap *bm, int32_t width, int32_t height, int32_t bpp, const uint8_t *pixels,
                                int32_t channels);
int kavoz_bitmap_init_from_bgra(kavoz_bitmap *bm, int32_t width, int32_t height, int32_t bpp, const uint8_t *pixels,
                                int32_t channels);
// The three below expect pitch, width, height and bpp already set.
int kavoz_bitmap_init_bgra8888(kavoz_bitmap *bm, int32_t width, int32_t height, const uint8_t *pixels,
                               int32_t channels);
int kavoz_bitmap_init_rgba8888(kavoz_bitmap *bm, int32_t width, int32_t height, const uint8_t *pixels,
                               int32_t channels);
int kavoz_bitmap_init_impl_fill(kavoz_bitmap *bm, int32_t width, int32_t height, const uint8_t *pixels,
                                int32_t channels, kavoz_bitmap_fill_color_fn fill);

// ---- pixel access ----
uint32_t kavoz_bitmap_pget(const kavoz_bitmap *bm, int32_t x, int32_t y);
void kavoz_bitmap_pset(kavoz_bitmap *bm, int32_t x, int32_t y, uint32_t value);

typedef uint32_t (*kavoz_bitmap_pget_fn)(const kavoz_bitmap *bm, int32_t x, int32_t y);
uint32_t kavoz_bitmap_pget_nosafe_1(const kavoz_bitmap *bm, int32_t x, int32_t y);
uint32_t kavoz_bitmap_pget_nosafe_4(const kavoz_bitmap *bm, int32_t x, int32_t y);
uint32_t kavoz_bitmap_pget_nosafe_8(const kavoz_bitmap *bm, int32_t x, int32_t y);
uint32_t kavoz_bitmap_pget_nosafe_16(const kavoz_bitmap *bm, int32_t x, int32_t y);
uint32_t kavoz_bitmap_pget_nosafe_32(const kavoz_bitmap *bm, int32_t x, int32_t y);
kavoz_bitmap_pget_fn kavoz_bitmap_fn_pget_nosafe(const kavoz_bitmap *bm);

// ---- scaling support (process-wide caches, main thread only) ----
// 1 with q = S*c / D and r = S*c mod D when 0 <= c < D, S, D > 0 and S*c
// fits 32 bits; else 0.
int kavoz_bitmap_nearest_start(int64_t S, int64_t D, int64_t c, uint32_t *q, uint32_t *r);
// The shared column map: entry i = floor(S*(c+i)/D) (mirrored: S-1 minus it).
const uint16_t *kavoz_bitmap_cache_xmap_get(int32_t S, int32_t D, int32_t c, int32_t n, bool mirror);
void kavoz_bitmap_copy_row8_map(const uint8_t *src, const uint16_t *map, uint8_t *dst, int32_t n);
void kavoz_bitmap_copy_row16_map(const uint8_t *src, const uint16_t *map, uint8_t *dst, int32_t n);
void kavoz_bitmap_copy_row32_map(const uint8_t *src, const uint16_t *map, uint8_t *dst, int32_t n);
// A converted copy (8/32 -> 16, 8/16 -> 32) in the shared conversion record,
// valid until the next call; null when the pair is not supported, a palette
// is missing, the size does not fit or memory runs out.
kavoz_bitmap *kavoz_bitmap_cache_convert_get(const kavoz_bitmap *bm, int32_t bpp);
void kavoz_bitmap_cache_convert_shrink();
void kavoz_bitmap_cache_xmap_shrink();
// Current capacities (entries, bytes), for diagnostics and tests.
uint32_t kavoz_bitmap_cache_xmap_capacity();
uint32_t kavoz_bitmap_cache_convert_capacity();
