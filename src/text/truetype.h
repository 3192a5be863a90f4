#pragma once
// TrueType fonts: font managers, fonts with their glyph caches, the loaders
// that make fonts from TrueType files (8-bit coverage or 1-bit glyphs, both
// rasterised by stb_truetype) and the process-wide font file table that holds
// the embedded fonts.
//
// Result codes of the font operations:
//   0 success, 2 out of memory or unsupported, 9 not found,
//   16 bad parameters (null or missing operation),
//   22 glyph missing in this font: try its fallback font.
//
// Managers, caches and the file table are not locked: only the main thread
// renders glyphs.

#include <stddef.h>
#include <stdint.h>

#include <stb/stb_truetype.h>

#include "base/containers.h"
#include "text/sfnt.h"

#define KAVOZ_FONT_OK 0
#define KAVOZ_FONT_ENOMEM 2
#define KAVOZ_FONT_ENOTFOUND 9
#define KAVOZ_FONT_EINVAL 16
#define KAVOZ_FONT_EFALLBACK 22

#define KAVOZ_FONT_NAME_MAX 32       // name buffers, at most 31 characters
#define KAVOZ_FONT_CACHE_DEFAULT 256 // glyph-cache capacity of fonts loaded by name
#define KAVOZ_FONT_FALLBACK_DEPTH 3  // fallback steps callers allow

// ---------------------------------------------------------------------------
// Glyphs

#define KAVOZ_GLYPH_FMT_COVERAGE 0 // one byte of coverage per pixel, rows `width` apart
#define KAVOZ_GLYPH_FMT_MONO 1     // one bit per pixel, most significant bit leftmost
// No bitmap: the glyph is refused at its size (a font's cache remembers it).
#define KAVOZ_GLYPH_FMT_REFUSED 255

// Glyph info word: bits 0-15 advance in pixels, 16-23 bitmap format,
// 24-31 bytes per row of a 1-bit glyph (even; 0 for coverage glyphs).
#define KAVOZ_GLYPH_ADVANCE(info) ((uint32_t)(info)&0xFFFFu)
#define KAVOZ_GLYPH_FORMAT(info) (((uint32_t)(info) >> 16) & 0xFFu)
#define KAVOZ_GLYPH_PITCH(info) (((uint32_t)(info) >> 24) & 0xFFu)
#define KAVOZ_GLYPH_INFO(advance, format, pitch)                                                                       \
    (((uint32_t)(advance)&0xFFFFu) | (((uint32_t)(format)&0xFFu) << 16) | (((uint32_t)(pitch)&0xFFu) << 24))

// A rendered glyph. A glyph handed to a caller is a copy of the cached record:
// its bitmap belongs to the font's glyph cache and stays valid until the entry
// is evicted, the cache shrunk or the font destroyed.
typedef struct kavoz_glyph_t {
    int16_t x; // left edge relative to the pen position
    int16_t y; // top edge relative to the baseline, negative upwards
    uint16_t width;
    uint16_t height;
    uint32_t info;   // see KAVOZ_GLYPH_INFO
    uint8_t *bitmap; // null for an empty glyph (the space)
} kavoz_glyph_t;

kavoz_glyph_t *kavoz_font_glyph_create(void);                      // a zeroed record
kavoz_glyph_t *kavoz_font_glyph_clone(const kavoz_glyph_t *glyph); // record only; null for null
int kavoz_font_glyph_destroy(kavoz_glyph_t *glyph);                // frees the record (16 for null)
void kavoz_destroy_glyph(kavoz_glyph_t *glyph);                    // frees the bitmap, then the record

// ---------------------------------------------------------------------------
// Glyph cache: fixed capacity, least recently used entry evicted. Its
// bitmaps (the spare's too) hold at most KAVOZ_GLYPH_CACHE_BYTES: room for
// one glyph of the largest size there is, so that a font drawn ever larger
// stays bounded; older entries make way before a new bitmap is taken. A
// glyph refused at a size is an entry like the others (a record of format
// KAVOZ_GLYPH_FMT_REFUSED, without bitmap).

typedef void (*kavoz_glyph_destroy_fn)(kavoz_glyph_t *glyph);

typedef struct kavoz_glyph_cache_item_t {
    uint64_t time; // last use, kavoz_time_ms()
    uint16_t size; // pixel size
    uint32_t codepoint;
    kavoz_glyph_t *glyph; // owned, with its bitmap
} kavoz_glyph_cache_item_t;

typedef struct kavoz_glyph_cache_t {
    uint32_t count;
    uint32_t capacity;
    kavoz_glyph_cache_item_t *items;
    kavoz_glyph_destroy_fn destroy;
    // The entry a lookup that missed in a full cache found least recently
    // used (the one an add then replaces), or UINT32_MAX: the miss and the
    // eviction share one pass over the entries.
    uint32_t victim;
    // The last evicted glyph, kept for kavoz_font_glyph_cache_spare (caches
    // of glyphs made by kavoz_font_glyph_alloc only), or null.
    kavoz_glyph_t *spare;
    uint8_t keep_spare;
    size_t bytes; // bitmap bytes of the entries and the spare
} kavoz_glyph_cache_t;

// Returns the cache, or null when capacity is 0 or memory is short.
kavoz_glyph_cache_t *kavoz_font_glyph_cache_init(kavoz_glyph_cache_t *cache, uint32_t capacity,
                                                 kavoz_glyph_destroy_fn destroy);
// Stores `glyph` (the cache takes it over); 0, or 16 for a cache without entries.
int kavoz_font_glyph_cache_add(kavoz_glyph_cache_t *cache, uint32_t codepoint, uint16_t size, kavoz_glyph_t *glyph);
// 0 and a copy of the record in `out`, 9 on a miss, 16 for nulls.
int kavoz_font_glyph_cache_lookup(kavoz_glyph_cache_t *cache, uint32_t codepoint, uint16_t size, kavoz_glyph_t *out);
void kavoz_font_glyph_cache_deinit(kavoz_glyph_cache_t *cache);
// Keeps the `keep` most recently used entries (0 empties the cache).
void kavoz_font_glyph_cache_shrink(kavoz_glyph_cache_t *cache, uint32_t keep);
// A glyph record with a zeroed bitmap of at least `bytes` bytes, reusing the
// cache's spare glyph when its bitmap is large enough (no allocation while a
// full cache turns over); null when memory is short. The record's other
// fields are zero. Free it with kavoz_destroy_glyph or hand it to the cache.
kavoz_glyph_t *kavoz_font_glyph_alloc(kavoz_glyph_cache_t *cache, size_t bytes);
// qsort comparator of cache entries: newest first.
int glyph_cache_item_compare_by_time(const void *a, const void *b);

// ---------------------------------------------------------------------------
// Fonts

typedef struct kavoz_font_t kavoz_font_t;
typedef struct kavoz_font_manager_t kavoz_font_manager_t;

struct kavoz_font_t {
    char name[KAVOZ_FONT_NAME_MAX];
    char fallback[KAVOZ_FONT_NAME_MAX]; // empty: no fallback font
    bool (*match)(kavoz_font_t *font, const char *name, int size);
    int (*get_glyph)(kavoz_font_t *font, uint32_t codepoint, int size, kavoz_glyph_t *out,
                     kavoz_font_manager_t *manager, int depth);
    uint64_t (*get_vmetrics)(kavoz_font_t *font, int size);
    void (*shrink_cache)(kavoz_font_t *font, uint32_t keep);
    void (*destroy)(kavoz_font_t *font);
    const char *type; // "truetype(stb)" or "mono(stb)"
    stbtt_fontinfo stb;
    kavoz_glyph_cache_t cache;
    int32_t ascent, descent, line_gap; // font units
    uint8_t em_scaled;
    uint8_t mono;
    kavoz_sfnt_t sfnt;   // the checked tables the rasteriser may read
    uint8_t *owned_data; // a private copy of the font file, or null
    // two bits per glyph: its outline was checked by kavoz_sfnt_check_glyph,
    // and it passed (null: none kept)
    uint8_t *outline_checks;
    uint8_t told; // why glyphs were left out, each said once (bits)
};

// Each dispatches to the font's own operation.
int kavoz_font_get_glyph(kavoz_font_t *font, uint32_t codepoint, int size, kavoz_glyph_t *out,
                         kavoz_font_manager_t *manager, int depth);
void kavoz_font_shrink_cache(kavoz_font_t *font, uint32_t keep);
// Bits 0-15 ascent, 16-31 descent, 32-63 line gap, in pixels (two's complement);
// the size itself without a font.
uint64_t kavoz_font_get_vmetrics(kavoz_font_t *font, int size);
bool kavoz_font_match(kavoz_font_t *font, const char *name, int size);
void kavoz_font_destroy(kavoz_font_t *font);

// The glyph, following the fallback fonts at most `depth` steps (callers pass
// KAVOZ_FONT_FALLBACK_DEPTH); fallbacks are looked up in `manager`, then in
// the global manager.
int kavoz_font_get_glyph_rb(kavoz_font_t *font, uint32_t codepoint, int size, kavoz_glyph_t *out,
                            kavoz_font_manager_t *manager, int depth);

// ---------------------------------------------------------------------------
// Loaders

#define KAVOZ_FONT_LOADER_TRUETYPE 1

typedef struct kavoz_font_loader_t kavoz_font_loader_t;
struct kavoz_font_loader_t {
    int type;
    kavoz_font_t *(*load)(const kavoz_font_loader_t *loader, const char *name, const uint8_t *data, size_t size,
                          uint32_t capacity, const char *fallback);
};

const kavoz_font_loader_t *kavoz_font_loader_stb(void);      // 8-bit coverage glyphs
const kavoz_font_loader_t *kavoz_font_loader_stb_mono(void); // 1-bit glyphs

// A new font through the loader, or null (missing pointer, bad font data).
// The font keeps its own copy of the data.
kavoz_font_t *kavoz_font_loader_load(const kavoz_font_loader_t *loader, const char *name, const uint8_t *data,
                                     size_t size, uint32_t capacity, const char *fallback);

// The stb back end. kavoz_font_stb_create_ex reads `data` in place (the
// caller keeps it alive); null for a missing name or data or for data that
// are no usable TrueType font.
kavoz_font_t *kavoz_font_stb_create_ex(const char *name, const uint8_t *data, size_t size, bool mono, uint32_t capacity,
                                       const char *fallback);
kavoz_font_t *kavoz_font_stb_load(const kavoz_font_loader_t *loader, const char *name, const uint8_t *data, size_t size,
                                  uint32_t capacity, const char *fallback);
kavoz_font_t *kavoz_font_stb_load_mono(const kavoz_font_loader_t *loader, const char *name, const uint8_t *data,
                                       size_t size, uint32_t capacity, const char *fallback);
bool kavoz_font_stb_match(kavoz_font_t *font, const char *name, int size);
void kavoz_font_stb_destroy(kavoz_font_t *font);
int kavoz_font_stb_get_glyph(kavoz_font_t *font, uint32_t codepoint, int size, kavoz_glyph_t *out,
                             kavoz_font_manager_t *manager, int depth);
uint64_t kavoz_font_stb_get_vmetrics(kavoz_font_t *font, int size);
void kavoz_font_stb_shrink_cache(kavoz_font_t *font, uint32_t keep);
// Pixel scale of a size: size / (ascender - descender), or size / units per em
// for em-scaled fonts and fonts whose ascender does not exceed the descender.
float kavoz_font_stb_scale(const kavoz_font_t *font, int size);
// Coverage above which a 1-bit glyph of that size sets a pixel.
int kavoz_font_mono_threshold(int size);

// Largest glyph bitmap rendered (pixels per side, and in all).
#define KAVOZ_GLYPH_MAX_SIDE 2032
#define KAVOZ_GLYPH_MAX_PIXELS (1u << 21)
// The bitmap bytes one glyph cache holds at most.
#define KAVOZ_GLYPH_CACHE_BYTES ((size_t)KAVOZ_GLYPH_MAX_PIXELS)

// The rasteriser's work for one glyph, reckoned before it is rendered (a
// composite's from the outlines of the glyphs it places, without making its
// own): the rows each edge crosses once the curves are flattened, the pieces
// they are flattened into, and a quarter of the bitmap's pixels. A glyph that
// needs more is not rendered (result 2, as a glyph too large), and the font's
// cache remembers the refusal for its size as it keeps a rendered glyph; nor
// is one rendered that needs more than what is left of the run it is drawn in
// (a print call: KAVOZ_GLYPH_RUN_WORK in all). The first glyph a font leaves
// out for each of these reasons is logged.
#define KAVOZ_GLYPH_MAX_WORK (1u << 21)
#define KAVOZ_GLYPH_RUN_WORK (1u << 23)

// A run of glyph renders that share one budget of rasteriser work, from its
// start to its end (runs do not nest: an inner one shares the outer's).
struct kavoz_font_work_run {
    explicit kavoz_font_work_run(uint64_t budget = KAVOZ_GLYPH_RUN_WORK);
    ~kavoz_font_work_run();
    kavoz_font_work_run(const kavoz_font_work_run &) = delete;
    kavoz_font_work_run &operator=(const kavoz_font_work_run &) = delete;
    bool outer;
};
// Work the glyph renders of the current run (or of the process, outside
// any run) have taken so far.
uint64_t kavoz_font_work_used(void);
// The work of one glyph at a size as reckoned before rendering (0 for none).
uint64_t kavoz_font_stb_glyph_work(kavoz_font_t *font, uint32_t glyph, int size);

// What glyph renders have done since the process started: glyphs weighed
// for the rasteriser's work, glyph outlines checked (kavoz_sfnt_check_glyph)
// and outline points made (for weighing or rendering).
typedef struct kavoz_font_stats_t {
    uint64_t weighed;
    uint64_t checked;
    uint64_t points;
} kavoz_font_stats_t;
kavoz_font_stats_t kavoz_font_stats(void);

// ---------------------------------------------------------------------------
// Managers

struct kavoz_font_manager_t {
    kavoz_array fonts; // kavoz_font_t *, destroyed with the manager
    const kavoz_font_loader_t *loader;
};

kavoz_font_manager_t *kavoz_font_manager(void); // the global manager
int kavoz_font_manager_set(kavoz_font_manager_t *manager);
kavoz_font_manager_t *kavoz_font_manager_create(const kavoz_font_loader_t *loader);
bool kavoz_font_manager_init(kavoz_font_manager_t *manager, const kavoz_font_loader_t *loader);
bool kavoz_font_manager_add_font(kavoz_font_manager_t *manager, kavoz_font_t *font);
kavoz_font_t *kavoz_font_manager_lookup(kavoz_font_manager_t *manager, const char *name, int size);
// A loaded font of that name, else the file-table font loaded now, else "default".
kavoz_font_t *kavoz_font_manager_get_font(kavoz_font_manager_t *manager, const char *name, int size);
kavoz_font_t *kavoz_font_manager_load(kavoz_font_manager_t *manager, const char *name, int unused, uint32_t capacity,
                                      const char *fallback);
int kavoz_font_manager_unload_font(kavoz_font_manager_t *manager, const char *name, int size);
int kavoz_font_manager_unload_all(kavoz_font_manager_t *manager); // 0, or 1 without a manager
int kavoz_font_manager_deinit(kavoz_font_manager_t *manager);     // 0, or 16 without a manager
int kavoz_font_manager_destroy(kavoz_font_manager_t *manager);    // 0, or 16 for null
int kavoz_font_manager_shrink_cache(kavoz_font_manager_t *manager, uint32_t keep);

typedef struct kavoz_font_key_t {
    const char *name;
    int size;
} kavoz_font_key_t;
// Comparator of manager lookups (kavoz_array_find): 0 when the font matches the key.
int font_cmp(const void *font, const void *key);

// ---------------------------------------------------------------------------
// Font file table and start-up

void kavoz_font_filetbl_init(void);
// Stores or replaces an entry (the bytes are not copied); 0 for a null or empty key, else 1.
int kavoz_font_filetbl_add(const char *key, const uint8_t *data, size_t size);
const uint8_t *kavoz_font_filetbl_get(const char *key, size_t *size);

// Creates and installs the global manager (8-bit coverage loader) and fills
// the file table with the embedded fonts "ascii", "mascii", "wascii",
// "DIN_VELDAR_Bold", "dig", "gp", "vampire" and "default".
void kavoz_font_init(void);
