// Font managers, glyph records and caches and the font file table. The
// stb_truetype back end, with the default manager and the embedded fonts,
// is in text/truetype_stb.cpp.

#include "text/truetype.h"

#include <stdlib.h>
#include <string.h>

#include "base/log.h"


namespace {

// One file-table value: a pointer to font bytes the table does not own, and their length.
struct FileEntry {
    const uint8_t *data;
    size_t size;
};

// Keyed by font name. kavoz_font_manager_load reads it to find a font file that is not loaded yet.
kavoz_hashmap g_filetbl; // key -> FileEntry
// Set by kavoz_font_manager_set and cleared when that manager is destroyed.
// kavoz_font_get_glyph_rb searches it for fallback fonts that the caller's manager lacks.
kavoz_font_manager_t *g_manager = nullptr;

// Element destructor of each manager's font array, so clearing the array destroys its fonts.
void font_dtor(void *font) { kavoz_font_destroy(static_cast<kavoz_font_t *>(font)); }

} // namespace

// ===========================================================================
// Glyph records

kavoz_glyph_t *kavoz_font_glyph_create(void) { return static_cast<kavoz_glyph_t *>(calloc(1, sizeof(kavoz_glyph_t))); }

kavoz_glyph_t *kavoz_font_glyph_clone(const kavoz_glyph_t *glyph)
{
    if (!glyph) return nullptr;
    // A shallow copy: the clone points at the same bitmap as the original, so only one of the two
    // may free it.
    kavoz_glyph_t *g = static_cast<kavoz_glyph_t *>(malloc(sizeof(kavoz_glyph_t)));
    if (g) *g = *glyph;
    return g;
}

int kavoz_font_glyph_destroy(kavoz_glyph_t *glyph)
{
    // Frees only the record, never its bitmap; kavoz_destroy_glyph frees both.
    if (!glyph) return KAVOZ_FONT_EINVAL;
    free(glyph);
    return KAVOZ_FONT_OK;
}

void kavoz_destroy_glyph(kavoz_glyph_t *glyph)
{
    if (!glyph) return;
    free(glyph->bitmap);
    free(glyph);
}

// ===========================================================================
// Glyph cache

kavoz_glyph_cache_t *kavoz_font_glyph_cache_init(kavoz_glyph_cache_t *cache, uint32_t capacity,
                                                 kavoz_glyph_destroy_fn destroy)
{
    if (!cache) return nullptr;
    // The cache is zeroed and its victim cleared before capacity is checked, so even a cache that
    // fails here can be passed to kavoz_font_glyph_cache_deinit.
    memset(cache, 0, sizeof(*cache));
    cache->victim = UINT32_MAX;
    if (capacity == 0) return nullptr;
    cache->items = static_cast<kavoz_glyph_cache_item_t *>(calloc(capacity, sizeof(kavoz_glyph_cache_item_t)));
    if (!cache->items) return nullptr;
    cache->capacity = capacity;
    cache->destroy = destroy;
    return cache;
}

namespace {

// Bitmaps of kavoz_font_glyph_alloc come in steps of this many bytes, so
// that the size a record describes tells how large its bitmap is.
constexpr size_t kBitmapStep = 64;

// Rounds up to whole 64-byte steps: 1 gives 64, 64 gives 64, 65 gives 128.
size_t bitmap_capacity(size_t bytes) { return (bytes + kBitmapStep - 1) / kBitmapStep * kBitmapStep; }

size_t bitmap_bytes(const kavoz_glyph_t *g)
{
    // A 1-bit glyph's rows are PITCH bytes apart and a coverage glyph's rows `width` bytes apart.
    // A 10 by 7 coverage glyph needs 70 bytes, which counts as 128 once rounded.
    const size_t row = KAVOZ_GLYPH_FORMAT(g->info) == KAVOZ_GLYPH_FMT_MONO ? KAVOZ_GLYPH_PITCH(g->info) : g->width;
    return row * g->height;
}

// The bytes a glyph's bitmap counts in its cache.
size_t held_bytes(const kavoz_glyph_t *g) { return g && g->bitmap ? bitmap_capacity(bitmap_bytes(g)) : 0; }

void destroy_glyph(kavoz_glyph_cache_t *cache, kavoz_glyph_t *glyph)
{
    const size_t held = held_bytes(glyph);
    // The subtraction is clamped at zero, so a miscounted record cannot wrap `bytes` around to a
    // huge value.
    cache->bytes -= held < cache->bytes ? held : cache->bytes;
    if (cache->destroy)
        cache->destroy(glyph);
    else
        kavoz_font_glyph_destroy(glyph);
}

void drop_item(kavoz_glyph_cache_t *cache, kavoz_glyph_cache_item_t *item)
{
    if (item->glyph) destroy_glyph(cache, item->glyph);
    // The slot is zeroed so that it no longer points at the freed glyph.
    memset(item, 0, sizeof(*item));
}

// The first entry with the smallest time (a time of 0 is the smallest there is).
uint32_t oldest(const kavoz_glyph_cache_t *cache)
{
    uint32_t best = 0;
    // The loop stops early once the best time is 0, since nothing can be older. Ties keep the
    // lower index because the comparison is strict.
    for (uint32_t i = 1; i < cache->count && cache->items[best].time != 0; i++)
        if (cache->items[i].time < cache->items[best].time) best = i;
    return best;
}

// Makes room for `bytes` more bitmap bytes: the spare goes first, then the
// least recently used entries, until the cache's bitmaps and the new one fit
// in KAVOZ_GLYPH_CACHE_BYTES or nothing is left.
void make_room(kavoz_glyph_cache_t *cache, size_t bytes)
{
    // Nothing is evicted while the new bytes still fit.
    if (cache->bytes + bytes <= KAVOZ_GLYPH_CACHE_BYTES) return;
    // The spare goes before any entry, as it serves no lookup.
    if (cache->spare) {
        destroy_glyph(cache, cache->spare);
        cache->spare = nullptr;
    }
    while (cache->count > 0 && cache->bytes + bytes > KAVOZ_GLYPH_CACHE_BYTES) {
        const uint32_t v = oldest(cache);
        drop_item(cache, &cache->items[v]);
        // The last entry is moved into the freed slot, so entry order is not kept. An example:
        // with 5 entries and slot 1 evicted, entry 4 lands in slot 1 and count becomes 4.
        cache->items[v] = cache->items[--cache->count];
        memset(&cache->items[cache->count], 0, sizeof(cache->items[0]));
        // Indices have moved, so a victim remembered from a lookup would now point at the wrong
        // entry.
        cache->victim = UINT32_MAX;
    }
}


} // namespace

kavoz_glyph_t *kavoz_font_glyph_alloc(kavoz_glyph_cache_t *cache, size_t bytes)
{
    // A request for 0 bytes still gets one 64-byte step.
    const size_t capacity = bitmap_capacity(bytes ? bytes : 1);
    kavoz_glyph_t *g = nullptr;
    if (cache && cache->spare) {
        // The spare leaves the cache: its bitmap is made the size asked for,
        // so that the bytes a record describes are the bytes it holds.
        g = cache->spare;
        cache->spare = nullptr;
        // The spare's bytes leave the cache's count here, because the record leaves the cache; the
        // caller's later kavoz_font_glyph_cache_add counts them again.
        size_t had = held_bytes(g);
        cache->bytes -= had < cache->bytes ? had : cache->bytes;
        // A larger bitmap is shrunk to the rounded request. If realloc fails, `had` is set to 0 so
        // the bitmap is freed below and taken fresh.
        if (had > capacity) {
            if (uint8_t *smaller = static_cast<uint8_t *>(realloc(g->bitmap, capacity)))
                g->bitmap = smaller;
            else
                had = 0;
        }
        // A bitmap too small for the request is dropped and replaced by a new one.
        if (had < capacity) {
            free(g->bitmap);
            g->bitmap = nullptr;
        }
    } else {
        g = static_cast<kavoz_glyph_t *>(calloc(1, sizeof(kavoz_glyph_t)));
        if (!g) return nullptr;
    }
    uint8_t *bitmap = g->bitmap;
    if (bitmap) {
        // A reused bitmap holds at least `capacity` bytes, which is no fewer than `bytes`, so
        // clearing the requested bytes stays inside it.
        memset(bitmap, 0, bytes);
    } else {
        // Older entries make way before the new bitmap is taken.
        if (cache) make_room(cache, capacity);
        bitmap = static_cast<uint8_t *>(calloc(capacity, 1));
        if (!bitmap) {
            free(g);
            return nullptr;
        }
    }
    // Every record field is cleared, including `bitmap`, so the bitmap pointer is written back on
    // the next line.
    memset(g, 0, sizeof(*g));
    g->bitmap = bitmap;
    return g;
}

int kavoz_font_glyph_cache_add(kavoz_glyph_cache_t *cache, uint32_t codepoint, uint16_t size, kavoz_glyph_t *glyph)
{
    if (!cache || !cache->items || !glyph) return KAVOZ_FONT_EINVAL;
    // The glyph's bytes are reckoned before it is stored, and room is made for them before a slot
    // is chosen.
    const size_t held = held_bytes(glyph);
    make_room(cache, held);
    kavoz_glyph_cache_item_t *item;
    // A cache with free slots appends, and evicts nothing beyond what make_room already dropped.
    if (cache->count < cache->capacity) {
        item = &cache->items[cache->count++];
    } else {
        // least recently used: found by the lookup that missed, when nothing changed since
        const uint32_t v = cache->victim < cache->count ? cache->victim : oldest(cache);
        item = &cache->items[v];
        // With keep_spare set, the evicted glyph becomes the spare instead of being freed. Its
        // bytes stay counted, and drop_item then finds no glyph to free. Any older spare is freed
        // first.
        if (item->glyph && cache->keep_spare) {
            if (cache->spare) destroy_glyph(cache, cache->spare);
            cache->spare = item->glyph; // the next glyph is rendered into it
            item->glyph = nullptr;
        }
        drop_item(cache, item);
    }
    // Any add invalidates the remembered victim.
    cache->victim = UINT32_MAX;
    item->time = kavoz_time_ms();
    item->size = size;
    item->codepoint = codepoint;
    item->glyph = glyph;
    cache->bytes += held;
    // A spare that no longer fits goes.
    if (cache->spare && cache->bytes > KAVOZ_GLYPH_CACHE_BYTES) {
        // Dropped because the entries and the spare together exceed KAVOZ_GLYPH_CACHE_BYTES.
        destroy_glyph(cache, cache->spare);
        cache->spare = nullptr;
    }
    return KAVOZ_FONT_OK;
}

int kavoz_font_glyph_cache_lookup(kavoz_glyph_cache_t *cache, uint32_t codepoint, uint16_t size, kavoz_glyph_t *out)
{
    if (!cache || !out) return KAVOZ_FONT_EINVAL;
    // One pass: the entry looked for, and the least recently used one in
    // case it is missing (the first entry with the smallest time).
    kavoz_glyph_cache_item_t *items = cache->items;
    const uint32_t count = cache->count;
    uint32_t best = 0;
    uint64_t best_time = UINT64_MAX;
    for (uint32_t i = 0; i < count; i++) {
        kavoz_glyph_cache_item_t *item = &items[i];
        if (item->codepoint == codepoint && item->size == size && item->glyph) {
            *out = *item->glyph;
            item->time = kavoz_time_ms();
            cache->victim = UINT32_MAX; // times changed
            return KAVOZ_FONT_OK;
        }
        // Strict comparison, so on equal times the first entry stays the pick, matching oldest().
        if (item->time < best_time) {
            best_time = item->time;
            best = i;
        }
    }
    // A victim is kept only when the cache is full, the one case where kavoz_font_glyph_cache_add
    // replaces an entry instead of appending.
    cache->victim = count == cache->capacity && count > 0 ? best : UINT32_MAX;
    return KAVOZ_FONT_ENOTFOUND;
}

int glyph_cache_item_compare_by_time(const void *a, const void *b)
{
    uint64_t ta = static_cast<const kavoz_glyph_cache_item_t *>(a)->time;
    uint64_t tb = static_cast<const kavoz_glyph_cache_item_t *>(b)->time;
    // Greater times sort first, so after qsort the newest entries sit at the lowest indices.
    return ta > tb ? -1 : ta < tb ? 1 : 0;
}

void kavoz_font_glyph_cache_shrink(kavoz_glyph_cache_t *cache, uint32_t keep)
{
    if (!cache || !cache->items || keep >= cache->count) return;
    // No sort is needed when nothing is kept. Otherwise the newest `keep` entries end up in front
    // and the rest are dropped.
    if (keep > 0) qsort(cache->items, cache->count, sizeof(kavoz_glyph_cache_item_t), glyph_cache_item_compare_by_time);
    for (uint32_t i = keep; i < cache->count; i++) drop_item(cache, &cache->items[i]);
    cache->count = keep;
    cache->victim = UINT32_MAX;
    // The spare survives a partial shrink and is freed only when the cache is emptied.
    if (keep == 0 && cache->spare) {
        destroy_glyph(cache, cache->spare);
        cache->spare = nullptr;
    }
}

void kavoz_font_glyph_cache_deinit(kavoz_glyph_cache_t *cache)
{
    if (!cache) return;
    if (cache->items) {
        for (uint32_t i = 0; i < cache->count; i++) drop_item(cache, &cache->items[i]);
        free(cache->items);
    }
    if (cache->spare) destroy_glyph(cache, cache->spare);
    // Reset to the same state kavoz_font_glyph_cache_init starts from, so the cache can be
    // initialised again.
    memset(cache, 0, sizeof(*cache));
    cache->victim = UINT32_MAX;
}

// ===========================================================================
// Font operations

int kavoz_font_get_glyph(kavoz_font_t *font, uint32_t codepoint, int size, kavoz_glyph_t *out,
                         kavoz_font_manager_t *manager, int depth)
{
    if (!font || !out || !font->get_glyph) return KAVOZ_FONT_EINVAL;
    return font->get_glyph(font, codepoint, size, out, manager, depth);
}

void kavoz_font_shrink_cache(kavoz_font_t *font, uint32_t keep)
{
    if (font && font->shrink_cache) font->shrink_cache(font, keep);
}

uint64_t kavoz_font_get_vmetrics(kavoz_font_t *font, int size)
{
    // Without a font, the size itself stands in as the packed metrics. The sign is kept through
    // the int64_t cast.
    if (!font || !font->get_vmetrics) return static_cast<uint64_t>(static_cast<int64_t>(size));
    return font->get_vmetrics(font, size);
}

bool kavoz_font_match(kavoz_font_t *font, const char *name, int size)
{
    if (!font || !font->match) return false;
    return font->match(font, name, size);
}

void kavoz_font_destroy(kavoz_font_t *font)
{
    if (font && font->destroy) font->destroy(font);
}

int kavoz_font_get_glyph_rb(kavoz_font_t *font, uint32_t codepoint, int size, kavoz_glyph_t *out,
                            kavoz_font_manager_t *manager, int depth)
{
    if (!font || !out || !font->get_glyph) return KAVOZ_FONT_EINVAL;
    int r = font->get_glyph(font, codepoint, size, out, manager, depth);
    // With a depth of 0 or less, no fallback is tried even when the font asks for one.
    if (depth < 1) return r;
    kavoz_font_t *cur = font;
    // Each step moves to the fallback of the font that just answered, so a chain such as A to B to
    // C stops after `depth` fonts past the first.
    for (int step = 0; r == KAVOZ_FONT_EFALLBACK && step < depth; step++) {
        kavoz_font_t *next = kavoz_font_manager_get_font(manager, cur->fallback, size);
        // Only when the caller's manager lacks the fallback is the global manager searched. The
        // search then continues in it for later steps.
        if (!next && manager != g_manager) {
            manager = g_manager;
            next = kavoz_font_manager_get_font(manager, cur->fallback, size);
        }
        if (!next) return KAVOZ_FONT_EFALLBACK;
        if (!next->get_glyph) return KAVOZ_FONT_EINVAL;
        r = next->get_glyph(next, codepoint, size, out, manager, depth);
        cur = next;
    }
    return r;
}

// ===========================================================================
// Loaders

kavoz_font_t *kavoz_font_loader_load(const kavoz_font_loader_t *loader, const char *name, const uint8_t *data,
                                     size_t size, uint32_t capacity, const char *fallback)
{
    // The checks come before the copy: no null pointers, no empty data and nothing larger than
    // KAVOZ_SFNT_MAX_SIZE.
    if (!loader || !loader->load || !name || !data) return nullptr;
    if (size == 0 || size > KAVOZ_SFNT_MAX_SIZE) return nullptr;
    // the caller's buffer (a script string) may go away before the font does
    uint8_t *copy = static_cast<uint8_t *>(malloc(size));
    if (!copy) return nullptr;
    memcpy(copy, data, size);
    // The loader reads the copy. If loading fails, the copy is freed here, as no font exists to
    // own it.
    kavoz_font_t *font = loader->load(loader, name, copy, size, capacity, fallback);
    if (!font) {
        free(copy);
        return nullptr;
    }
    // The font is tied to its copy only after a successful load.
    font->owned_data = copy;
    return font;
}

// ===========================================================================
// Managers

kavoz_font_manager_t *kavoz_font_manager(void) { return g_manager; }

int kavoz_font_manager_set(kavoz_font_manager_t *manager)
{
    // The manager is installed without taking ownership of it.
    g_manager = manager;
    return KAVOZ_FONT_OK;
}

bool kavoz_font_manager_init(kavoz_font_manager_t *manager, const kavoz_font_loader_t *loader)
{
    if (!manager) return false;
    memset(manager, 0, sizeof(*manager));
    manager->loader = loader;
    // The font array is given font_dtor, so clearing or destroying the manager destroys its fonts.
    return kavoz_array_init(&manager->fonts, font_dtor, 2);
}

kavoz_font_manager_t *kavoz_font_manager_create(const kavoz_font_loader_t *loader)
{
    kavoz_font_manager_t *m = static_cast<kavoz_font_manager_t *>(calloc(1, sizeof(*m)));
    if (!m) return nullptr;
    if (!kavoz_font_manager_init(m, loader)) {
        free(m);
        return nullptr;
    }
    return m;
}

bool kavoz_font_manager_add_font(kavoz_font_manager_t *manager, kavoz_font_t *font)
{
    if (!manager || !font) return false;
    // On failure the font stays with the caller; kavoz_font_manager_get_font then destroys it.
    return kavoz_array_add(&manager->fonts, font);
}

int font_cmp(const void *font, const void *key)
{
    const kavoz_font_key_t *k = static_cast<const kavoz_font_key_t *>(key);
    kavoz_font_t *f = static_cast<kavoz_font_t *>(const_cast<void *>(font));
    // Only equality is reported (0 for a match, 1 otherwise), so this comparator suits finding an
    // element, not sorting.
    return kavoz_font_match(f, k->name, k->size) ? 0 : 1;
}

kavoz_font_t *kavoz_font_manager_lookup(kavoz_font_manager_t *manager, const char *name, int size)
{
    if (!manager) return nullptr;
    kavoz_font_key_t key{name, size};
    return static_cast<kavoz_font_t *>(kavoz_array_find(&manager->fonts, &key, font_cmp));
}

kavoz_font_t *kavoz_font_manager_load(kavoz_font_manager_t *manager, const char *name, int unused, uint32_t capacity,
                                      const char *fallback)
{
    (void)unused;
    // The third argument is ignored.
    if (!manager || !manager->loader || !manager->loader->load || !name) return nullptr;
    size_t size = 0;
    const uint8_t *data = kavoz_font_filetbl_get(name, &size);
    if (!data) return nullptr;
    // The file-table bytes go to the loader as they are, without the copy kavoz_font_loader_load
    // makes, so the table's data must outlive the font.
    return manager->loader->load(manager->loader, name, data, size, capacity, fallback);
}

kavoz_font_t *kavoz_font_manager_get_font(kavoz_font_manager_t *manager, const char *name, int size)
{
    if (!manager) return nullptr;
    kavoz_font_t *font = kavoz_font_manager_lookup(manager, name, size);
    if (font) return font;
    // A font loaded by name gets the default cache capacity and no fallback.
    font = kavoz_font_manager_load(manager, name, 0, KAVOZ_FONT_CACHE_DEFAULT, nullptr);
    if (font) {
        if (kavoz_font_manager_add_font(manager, font)) return font;
        kavoz_font_destroy(font);
    }
    // The recursion stops at "default": a missing "default" font yields null, not endless retries.
    if (name && strcmp(name, "default") == 0) return nullptr;
    return kavoz_font_manager_get_font(manager, "default", size);
}

int kavoz_font_manager_unload_font(kavoz_font_manager_t *manager, const char *name, int size)
{
    if (!manager) return KAVOZ_FONT_ENOMEM;
    kavoz_font_key_t key{name, size};
    int64_t i = kavoz_array_find_idx(&manager->fonts, &key, font_cmp);
    // A font that is not found is no error: the result is OK either way.
    if (i >= 0) kavoz_array_del(&manager->fonts, static_cast<uint64_t>(i));
    return KAVOZ_FONT_OK;
}

int kavoz_font_manager_unload_all(kavoz_font_manager_t *manager)
{
    if (!manager) return 1;
    kavoz_array_clr(&manager->fonts);
    return KAVOZ_FONT_OK;
}

int kavoz_font_manager_deinit(kavoz_font_manager_t *manager)
{
    if (!manager) return KAVOZ_FONT_EINVAL;
    kavoz_array_clr(&manager->fonts);
    return KAVOZ_FONT_OK;
}

int kavoz_font_manager_destroy(kavoz_font_manager_t *manager)
{
    if (!manager) return KAVOZ_FONT_EINVAL;
    kavoz_array_clr(&manager->fonts);
    // The global pointer is cleared so it never refers to the freed manager.
    if (g_manager == manager) g_manager = nullptr;
    free(manager);
    return KAVOZ_FONT_OK;
}

int kavoz_font_manager_shrink_cache(kavoz_font_manager_t *manager, uint32_t keep)
{
    if (!manager) return KAVOZ_FONT_ENOMEM;
    // Each loaded font trims its own glyph cache to `keep` entries.
    for (uint64_t i = 0; i < manager->fonts.count; i++)
        kavoz_font_shrink_cache(static_cast<kavoz_font_t *>(manager->fonts.items[i]), keep);
    return KAVOZ_FONT_OK;
}

// ===========================================================================
// Font file table and start-up

void kavoz_font_filetbl_init(void) { kavoz_hashmap_deinit_(&g_filetbl); }

int kavoz_font_filetbl_add(const char *key, const uint8_t *data, size_t size)
{
    // Null and empty keys are refused before anything is logged or stored.
    if (!key || !*key) return 0;
    kavoz_Info("font_filetbl_add %s[%d]", key, static_cast<int>(size));
    FileEntry e{data, size};
    // Storing under an existing key replaces its entry. The font bytes themselves are not copied,
    // so they must stay alive while the table refers to them.
    return kavoz_hashmap_set_(&g_filetbl, key, &e, sizeof(e)) ? 1 : 0;
}

const uint8_t *kavoz_font_filetbl_get(const char *key, size_t *size)
{
    const FileEntry *e = key ? static_cast<const FileEntry *>(kavoz_hashmap_get_(&g_filetbl, key)) : nullptr;
    // On a miss or a null key, `*size` is set to 0 and null is returned.
    if (size) *size = e ? e->size : 0;
    return e ? e->data : nullptr;
}
