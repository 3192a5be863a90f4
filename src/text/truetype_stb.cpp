// TrueType fonts rendered by stb_truetype: 8-bit coverage glyphs, or 1-bit
// glyphs thresholded from them. stb_truetype reads font data without any
// bounds checks, so it only ever sees tables and glyph outlines that
// kavoz_sfnt has checked, and glyph boxes are computed (and limited) here.

#define STBTT_STATIC
#define STB_TRUETYPE_IMPLEMENTATION
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-function"
#pragma GCC diagnostic ignored "-Wsign-compare"
#pragma GCC diagnostic ignored "-Wimplicit-fallthrough"
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#include <stb/stb_truetype.h>
#pragma GCC diagnostic pop
#undef STB_TRUETYPE_IMPLEMENTATION

#include <math.h>
#include <stdlib.h>
#include <string.h>

#include "base/log.h"
#include "text/truetype.h"

namespace {

void copy_name(char *dst, const char *src)
{
    if (!src) src = "";
    size_t n = strnlen(src, KAVOZ_FONT_NAME_MAX - 1);
    memcpy(dst, src, n);
    dst[n] = 0;
}

const kavoz_font_loader_t g_loader_stb = {KAVOZ_FONT_LOADER_TRUETYPE, kavoz_font_stb_load};
const kavoz_font_loader_t g_loader_stb_mono = {KAVOZ_FONT_LOADER_TRUETYPE, kavoz_font_stb_load_mono};

int64_t trunc_px(double v)
{
    if (v > 2147483647.0) return 2147483647;
    if (v < -2147483648.0) return -2147483648LL;
    return static_cast<int64_t>(v);
}

// Pixel box of a glyph: the box its header declares (as stb_truetype computes
// it) joined with the box of its outline points, so that every edge handed to
// the rasteriser lies inside the bitmap whatever the header says.
struct Box {
    double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    bool any = false;
    void add(double x, double y)
    {
        if (!any) {
            x0 = x1 = x;
            y0 = y1 = y;
            any = true;
            return;
        }
        if (x < x0) x0 = x;
        if (x > x1) x1 = x;
        if (y < y0) y0 = y;
        if (y > y1) y1 = y;
    }
};

// Coverage bitmap to one bit per pixel into `bits` (zeroed), rows `pitch`
// bytes apart.
void to_mono(const uint8_t *cov, int w, int h, int pitch, int threshold, uint8_t *bits)
{
    for (int y = 0; y < h; y++) {
        const uint8_t *src = cov + static_cast<size_t>(y) * w;
        uint8_t *row = bits + static_cast<size_t>(y) * pitch;
        for (int x = 0; x < w; x++)
            if (src[x] > threshold) row[x >> 3] |= static_cast<uint8_t>(0x80u >> (x & 7));
    }
}

// kavoz_sfnt_check_glyph, remembering the glyphs that passed.
bool outline_checked(kavoz_font_t *font, uint32_t gid)
{
    const bool known = font->outline_ok && gid < font->sfnt.num_glyphs;
    if (known && (font->outline_ok[gid >> 3] >> (gid & 7) & 1)) return true;
    if (!kavoz_sfnt_check_glyph(&font->sfnt, gid)) return false;
    if (known) font->outline_ok[gid >> 3] |= static_cast<uint8_t>(1u << (gid & 7));
    return true;
}

// Rasteriser work of the current run: its budget and what has been taken.
struct WorkRun {
    bool active = false;
    uint64_t budget = 0, used = 0;
} g_run;

// What rasterising an outline at a scale costs (see KAVOZ_GLYPH_MAX_WORK):
// each edge the rows it crosses, and each curve the pieces the rasteriser
// cuts it into until none strays 0.35 pixels from its chord.
double outline_work(const stbtt_vertex *v, int n, float scale)
{
    double work = 0, x = 0, y = 0;
    auto pieces = [](double stray) { return 1 + 2 * sqrt(stray / 0.35); };
    for (int i = 0; i < n; i++) {
        double nx = v[i].x * scale, ny = v[i].y * scale;
        double cx = v[i].cx * scale, cy = v[i].cy * scale;
        switch (v[i].type) {
        case STBTT_vline: work += fabs(ny - y) + 1; break;
        case STBTT_vcurve:
            work += fabs(cy - y) + fabs(ny - cy) + pieces(hypot((x + nx) / 2 - cx, (y + ny) / 2 - cy));
            break;
        case STBTT_vcubic: {
            double cx1 = v[i].cx1 * scale, cy1 = v[i].cy1 * scale;
            work += fabs(cy - y) + fabs(cy1 - cy) + fabs(ny - cy1) +
                    pieces(hypot(x - cx, y - cy) + hypot(cx - cx1, cy - cy1) + hypot(cx1 - nx, cy1 - ny));
            break;
        }
        default: break;
        }
        x = nx, y = ny;
    }
    return work;
}

} // namespace

kavoz_font_work_run::kavoz_font_work_run(uint64_t budget) : outer(!g_run.active)
{
    if (!outer) return;
    g_run.active = true;
    g_run.budget = budget;
    g_run.used = 0;
}

kavoz_font_work_run::~kavoz_font_work_run()
{
    if (outer) g_run.active = false;
}

uint64_t kavoz_font_work_used(void) { return g_run.used; }

const kavoz_font_loader_t *kavoz_font_loader_stb(void) { return &g_loader_stb; }
const kavoz_font_loader_t *kavoz_font_loader_stb_mono(void) { return &g_loader_stb_mono; }

kavoz_font_t *kavoz_font_stb_load(const kavoz_font_loader_t *loader, const char *name, const uint8_t *data, size_t size,
                                  uint32_t capacity, const char *fallback)
{
    (void)loader;
    return kavoz_font_stb_create_ex(name, data, size, false, capacity, fallback);
}

kavoz_font_t *kavoz_font_stb_load_mono(const kavoz_font_loader_t *loader, const char *name, const uint8_t *data,
                                       size_t size, uint32_t capacity, const char *fallback)
{
    (void)loader;
    return kavoz_font_stb_create_ex(name, data, size, true, capacity, fallback);
}

kavoz_font_t *kavoz_font_stb_create_ex(const char *name, const uint8_t *data, size_t size, bool mono, uint32_t capacity,
                                       const char *fallback)
{
    if (!name || !data) return nullptr;
    kavoz_font_t *font = static_cast<kavoz_font_t *>(calloc(1, sizeof(kavoz_font_t)));
    if (!font) return nullptr;
    font->match = kavoz_font_stb_match;
    font->get_glyph = kavoz_font_stb_get_glyph;
    font->get_vmetrics = kavoz_font_stb_get_vmetrics;
    font->shrink_cache = kavoz_font_stb_shrink_cache;
    font->destroy = kavoz_font_stb_destroy;
    font->type = mono ? "mono(stb)" : "truetype(stb)";
    font->mono = mono ? 1 : 0;
    copy_name(font->name, name);
    copy_name(font->fallback, fallback);
    // a returned glyph's bitmap lives in the cache, so it holds at least one
    if (!kavoz_font_glyph_cache_init(&font->cache, capacity ? capacity : 1, kavoz_destroy_glyph)) {
        free(font);
        return nullptr;
    }
    font->cache.keep_spare = 1; // its glyphs come from kavoz_font_glyph_alloc
    if (kavoz_sfnt_open(&font->sfnt, data, size) != 0 ||
        !stbtt_InitFont(&font->stb, const_cast<uint8_t *>(data), static_cast<int>(font->sfnt.fontstart))) {
        kavoz_font_stb_destroy(font);
        return nullptr;
    }
    // glyphs beyond the location table are out of range for the rasteriser too
    font->stb.numGlyphs = static_cast<int>(font->sfnt.num_glyphs);
    // the outline check is remembered per glyph, as the font data never change
    // (without the memory every render checks again)
    font->outline_ok = static_cast<uint8_t *>(calloc((font->sfnt.num_glyphs + 7) / 8 + 1, 1));

    kavoz_sfnt_hmetrics_t hm;
    kavoz_sfnt_hmetrics(&font->sfnt, &hm);
    font->ascent = hm.ascender;
    font->descent = hm.descender;
    font->line_gap = hm.line_gap;
    int span = hm.ascender - hm.descender;
    kavoz_Debug("vmetrics: %s: %f/%f,%d/%d,%d/%d,%d/%d", font->name, span ? 18.0 / span : HUGE_VAL,
                18.0 / font->sfnt.units_per_em, hm.ascender, hm.typo_ascender, hm.descender, hm.typo_descender,
                hm.line_gap, hm.typo_gap);
    if (hm.ascender == 0 && hm.descender == 0) {
        font->em_scaled = 1;
        font->ascent = font->sfnt.units_per_em;
        font->descent = 0;
        font->line_gap = 0;
    }
    return font;
}

bool kavoz_font_stb_match(kavoz_font_t *font, const char *name, int size)
{
    (void)size; // one font serves every size
    if (!font) return false;
    return !name || strcmp(name, font->name) == 0;
}

void kavoz_font_stb_destroy(kavoz_font_t *font)
{
    if (!font) return;
    kavoz_font_glyph_cache_deinit(&font->cache);
    free(font->owned_data);
    free(font->outline_ok);
    free(font);
}

float kavoz_font_stb_scale(const kavoz_font_t *font, int size)
{
    if (!font) return 0;
    int span = font->ascent - font->descent;
    // a font whose ascender is not above its descender scales by the em, as
    // an em-scaled font does (a negative scale would turn glyphs inside out)
    if (font->em_scaled || span <= 0) return static_cast<float>(size) / font->sfnt.units_per_em;
    return static_cast<float>(size) / static_cast<float>(span);
}

uint64_t kavoz_font_stb_get_vmetrics(kavoz_font_t *font, int size)
{
    if (!font) return static_cast<uint64_t>(static_cast<int64_t>(size));
    double scale = kavoz_font_stb_scale(font, size);
    int64_t a = trunc_px(font->ascent * scale);
    int64_t d = trunc_px(font->descent * scale);
    int64_t g = trunc_px(font->line_gap * scale);
    return (static_cast<uint64_t>(a) & 0xFFFFu) | (static_cast<uint64_t>(d) & 0xFFFFu) << 16 |
           (static_cast<uint64_t>(g) & 0xFFFFFFFFu) << 32;
}

void kavoz_font_stb_shrink_cache(kavoz_font_t *font, uint32_t keep)
{
    if (font) kavoz_font_glyph_cache_shrink(&font->cache, keep);
}

int kavoz_font_mono_threshold(int size)
{
    if (size < 25) return 95;
    if (size <= 48) return 118;
    if (size < 72) return 160;
    if (size < 96) return 175;
    return 195;
}

int kavoz_font_stb_get_glyph(kavoz_font_t *font, uint32_t codepoint, int size, kavoz_glyph_t *out,
                             kavoz_font_manager_t *manager, int depth)
{
    (void)manager;
    (void)depth;
    if (!font || !out) return KAVOZ_FONT_EINVAL;
    if (size < 0 || size > 0xFFFF) return KAVOZ_FONT_EINVAL;
    uint16_t size16 = static_cast<uint16_t>(size);
    // Cached by glyph and size: code points that map to one glyph share it.
    uint32_t gid = kavoz_sfnt_glyph_index(&font->sfnt, codepoint);
    if (gid == 0 && codepoint != 32 && font->fallback[0]) return KAVOZ_FONT_EFALLBACK;
    if (kavoz_font_glyph_cache_lookup(&font->cache, gid, size16, out) == KAVOZ_FONT_OK) return KAVOZ_FONT_OK;
    const int empty_result = codepoint == 32 ? KAVOZ_FONT_OK : KAVOZ_FONT_ENOTFOUND;

    double scale = kavoz_font_stb_scale(font, size);
    int64_t advance = trunc_px(kavoz_sfnt_advance(&font->sfnt, gid) * scale);
    if (advance > 0xFFFF) advance = 0xFFFF;
    memset(out, 0, sizeof(*out));
    out->info = KAVOZ_GLYPH_INFO(advance, KAVOZ_GLYPH_FMT_COVERAGE, 0);

    // the outline; a malformed one is drawn as nothing
    stbtt_vertex *verts = nullptr;
    int nverts = 0;
    if (outline_checked(font, gid))
        nverts = stbtt_GetGlyphShape(&font->stb, static_cast<int>(gid), &verts);
    else
        return empty_result;

    Box box;
    int hx0, hy0, hx1, hy1;
    if (stbtt_GetGlyphBox(&font->stb, static_cast<int>(gid), &hx0, &hy0, &hx1, &hy1)) {
        box.add(hx0, hy0);
        box.add(hx1, hy1);
    }
    for (int i = 0; i < nverts; i++) {
        box.add(verts[i].x, verts[i].y);
        if (verts[i].type == STBTT_vcurve || verts[i].type == STBTT_vcubic) box.add(verts[i].cx, verts[i].cy);
    }
    // pixel box, y downwards, as the rasteriser places the outline
    float fs = static_cast<float>(scale);
    double ix0 = floor(static_cast<float>(box.x0) * fs), iy0 = floor(-static_cast<float>(box.y1) * fs);
    double ix1 = ceil(static_cast<float>(box.x1) * fs), iy1 = ceil(-static_cast<float>(box.y0) * fs);
    double w = ix1 - ix0, h = iy1 - iy0;
    if (!box.any || w <= 0 || h <= 0) {
        stbtt_FreeShape(&font->stb, verts);
        return empty_result;
    }
    if (w > KAVOZ_GLYPH_MAX_SIDE || h > KAVOZ_GLYPH_MAX_SIDE || w * h > KAVOZ_GLYPH_MAX_PIXELS || ix0 < INT16_MIN ||
        ix0 > INT16_MAX || iy0 < INT16_MIN || iy0 > INT16_MAX) {
        stbtt_FreeShape(&font->stb, verts);
        return KAVOZ_FONT_ENOMEM; // too large to render
    }
    // The rasteriser's work, weighed before it is done: the glyph alone, and
    // with what the run it is drawn in has taken.
    double work = outline_work(verts, nverts, fs) + w * h / 4;
    const double left = g_run.active ? (double)(g_run.budget > g_run.used ? g_run.budget - g_run.used : 0) : 1e300;
    if (!(work <= KAVOZ_GLYPH_MAX_WORK) || !(work <= left)) {
        stbtt_FreeShape(&font->stb, verts);
        kavoz_Debug("glyph %u of %s at %d refused: %.0f of rasteriser work", gid, font->name, size, work);
        return KAVOZ_FONT_ENOMEM; // too much to render
    }
    g_run.used += static_cast<uint64_t>(work);

    // The glyph is rendered into a record for the cache (the one the last
    // eviction left, when it is large enough): nothing is copied after.
    stbtt__bitmap gbm;
    gbm.w = static_cast<int>(w);
    gbm.h = static_cast<int>(h);
    gbm.stride = gbm.w;
    const size_t pixels = static_cast<size_t>(gbm.w) * gbm.h;
    const int pitch = 2 * ((gbm.w + 15) / 16);
    kavoz_glyph_t *glyph = nullptr;
    uint8_t *coverage = nullptr;
    if (font->mono) {
        coverage = static_cast<uint8_t *>(calloc(pixels, 1));
        if (coverage) glyph = kavoz_font_glyph_alloc(&font->cache, static_cast<size_t>(pitch) * gbm.h);
    } else {
        glyph = kavoz_font_glyph_alloc(&font->cache, pixels);
        if (glyph) coverage = glyph->bitmap;
    }
    if (!glyph || !coverage) {
        stbtt_FreeShape(&font->stb, verts);
        if (font->mono) free(coverage);
        kavoz_destroy_glyph(glyph);
        return KAVOZ_FONT_ENOMEM;
    }
    gbm.pixels = coverage;
    if (nverts > 0)
        stbtt_Rasterize(&gbm, 0.35f, verts, nverts, fs, fs, 0, 0, static_cast<int>(ix0), static_cast<int>(iy0), 1,
                        nullptr);
    stbtt_FreeShape(&font->stb, verts);

    glyph->x = static_cast<int16_t>(ix0);
    glyph->y = static_cast<int16_t>(iy0);
    glyph->width = static_cast<uint16_t>(gbm.w);
    glyph->height = static_cast<uint16_t>(gbm.h);
    glyph->info = out->info;
    if (font->mono) {
        to_mono(coverage, gbm.w, gbm.h, pitch, kavoz_font_mono_threshold(size), glyph->bitmap);
        free(coverage);
        glyph->info = KAVOZ_GLYPH_INFO(advance, KAVOZ_GLYPH_FMT_MONO, pitch);
    }

    if (kavoz_font_glyph_cache_add(&font->cache, gid, size16, glyph) != KAVOZ_FONT_OK) {
        kavoz_Error("out of memory\n");
        kavoz_destroy_glyph(glyph);
        return empty_result;
    }
    *out = *glyph;
    return KAVOZ_FONT_OK;
}

uint64_t kavoz_font_stb_glyph_work(kavoz_font_t *font, uint32_t gid, int size)
{
    if (!font || size <= 0 || gid >= font->sfnt.num_glyphs || !outline_checked(font, gid)) return 0;
    stbtt_vertex *verts = nullptr;
    int nverts = stbtt_GetGlyphShape(&font->stb, static_cast<int>(gid), &verts);
    double work = outline_work(verts, nverts, kavoz_font_stb_scale(font, size));
    stbtt_FreeShape(&font->stb, verts);
    return work < 1e18 ? static_cast<uint64_t>(work) : UINT64_MAX;
}

// ===========================================================================
// The default manager and the embedded fonts

// The embedded font files (assembled from the generated kavoz_font_blobs.S).
#define KAVOZ_EMBEDDED_FONTS(X)                                                                                        \
    X(ascii)                                                                                                           \
    X(mascii)                                                                                                          \
    X(wascii)                                                                                                          \
    X(DIN_VELDAR_Bold)                                                                                                 \
    X(dig)                                                                                                             \
    X(gp)                                                                                                              \
    X(vampire)                                                                                                         \
    X(default)

#define KAVOZ_DECLARE_FONT_FILE(key) extern "C" const uint8_t kavoz_fontfile_##key[], kavoz_fontfile_##key##_end[];
KAVOZ_EMBEDDED_FONTS(KAVOZ_DECLARE_FONT_FILE)

void kavoz_font_init(void)
{
    // a second call keeps the manager (and the fonts) that callers may hold
    if (!kavoz_font_manager()) kavoz_font_manager_set(kavoz_font_manager_create(kavoz_font_loader_stb()));
    kavoz_font_filetbl_init();
#define KAVOZ_ADD_FONT_FILE(key)                                                                                       \
    kavoz_font_filetbl_add(#key, kavoz_fontfile_##key,                                                                 \
                           static_cast<size_t>(kavoz_fontfile_##key##_end - kavoz_fontfile_##key));
    KAVOZ_EMBEDDED_FONTS(KAVOZ_ADD_FONT_FILE)
#undef KAVOZ_ADD_FONT_FILE
}
