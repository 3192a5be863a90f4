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

#include <utility>
#include <vector>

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

// A box of points in font units (none while `any` is false).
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
    void add(const Box &o)
    {
        if (!o.any) return;
        add(o.x0, o.y0);
        add(o.x1, o.y1);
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

kavoz_font_stats_t g_stats;

// kavoz_sfnt_check_glyph, its verdict remembered per glyph (two bits: the
// glyph was checked, and it passed), as the font data never change.
bool outline_checked(kavoz_font_t *font, uint32_t gid)
{
    const bool kept = font->outline_checks && gid < font->sfnt.num_glyphs;
    const unsigned shift = (gid & 3) * 2;
    if (kept && (font->outline_checks[gid >> 2] >> shift & 2)) return font->outline_checks[gid >> 2] >> shift & 1;
    g_stats.checked++;
    const bool ok = kavoz_sfnt_check_glyph(&font->sfnt, gid);
    if (kept) font->outline_checks[gid >> 2] |= static_cast<uint8_t>((ok ? 3u : 2u) << shift);
    return ok;
}

// The outline of a glyph as the rasteriser reads it (its points counted).
int make_outline(kavoz_font_t *font, uint32_t gid, stbtt_vertex **v)
{
    *v = nullptr;
    int n = stbtt_GetGlyphShape(&font->stb, static_cast<int>(gid), v);
    if (n < 0) n = 0;
    g_stats.points += static_cast<uint64_t>(n);
    return n;
}

// Rasteriser work of the current run: its budget and what has been taken.
struct WorkRun {
    bool active = false;
    uint64_t budget = 0, used = 0;
} g_run;

// What an outline costs the rasteriser, in font units so that it holds for
// every size (see KAVOZ_GLYPH_MAX_WORK): its edges, the rows and the columns
// they cross (a curve's through its control point), and over its curves the
// sum of the roots of how far each strays from its chord (the rasteriser
// cuts a curve into pieces until none strays 0.35 pixels: they grow with
// that root). Besides, the box of its points.
struct Weight {
    double edges = 0, rows = 0, columns = 0, bends = 0;
    Box box;

    void add_outline(const stbtt_vertex *v, int n)
    {
        double x = 0, y = 0;
        for (int i = 0; i < n; i++) {
            const double nx = v[i].x, ny = v[i].y, cx = v[i].cx, cy = v[i].cy;
            box.add(nx, ny);
            if (v[i].type == STBTT_vline) {
                edges++;
                rows += fabs(ny - y);
                columns += fabs(nx - x);
            } else if (v[i].type == STBTT_vcurve) {
                box.add(cx, cy);
                edges++;
                rows += fabs(cy - y) + fabs(ny - cy);
                columns += fabs(cx - x) + fabs(nx - cx);
                bends += sqrt(hypot((x + nx) / 2 - cx, (y + ny) / 2 - cy));
            }
            x = nx, y = ny;
        }
    }

    // A part placed as the rasteriser places a component: each edge's rows
    // and columns at most what the matrix makes of both, each curve's stray
    // stretched at most by the matrix's largest stretch, the part's box by
    // the box of its corners.
    void add_part(const Weight &p, const kavoz_sfnt_component_t &c)
    {
        const double sx = hypot(c.a, c.b), sy = hypot(c.c, c.d);
        const double xx = sx * c.a, xy = sx * c.c, yx = sy * c.b, yy = sy * c.d;
        edges += p.edges;
        rows += fabs(yx) * p.columns + fabs(yy) * p.rows;
        columns += fabs(xx) * p.columns + fabs(xy) * p.rows;
        const double t = xx * xx + xy * xy + yx * yx + yy * yy, det = xx * yy - xy * yx;
        bends += sqrt(sqrt((t + sqrt(fmax(t * t - 4 * det * det, 0))) / 2)) * p.bends;
        if (!p.box.any) return;
        for (double u : {p.box.x0, p.box.x1})
            for (double v : {p.box.y0, p.box.y1})
                box.add(sx * (c.a * u + c.c * v + c.dx), sy * (c.b * u + c.d * v + c.dy));
    }

    // At a scale: each edge the rows it crosses and one more, each curve
    // the pieces it is cut into besides.
    double work(double scale) const { return edges + scale * rows + 2 * sqrt(scale / 0.35) * bends; }
};

// Weighs a glyph from the glyphs its components place, each weighed once,
// without making a composite's outline (only a simple glyph's, which the
// rasteriser takes as it is). False when the components nest deeper or are
// more in all than the font reader lets through.
struct Weigher {
    kavoz_font_t *font;
    std::vector<std::pair<uint32_t, Weight>> known;
    std::vector<kavoz_sfnt_component_t> parts;
    int components = 0;
    // The outline of the glyph weighed, when it is a simple one (a taker frees it).
    stbtt_vertex *outline = nullptr;
    int points = 0;

    explicit Weigher(kavoz_font_t *f) : font(f) {}
    ~Weigher() { stbtt_FreeShape(&font->stb, outline); }
    Weigher(const Weigher &) = delete;
    Weigher &operator=(const Weigher &) = delete;

    bool weigh(uint32_t gid, Weight *w)
    {
        g_stats.weighed++;
        return part(gid, 0, w);
    }

private:
    bool part(uint32_t gid, int depth, Weight *w)
    {
        for (const auto &k : known)
            if (k.first == gid) {
                *w = k.second;
                return true;
            }
        *w = Weight();
        const int n = kavoz_sfnt_components(&font->sfnt, gid, nullptr, KAVOZ_SFNT_MAX_COMPONENTS);
        if (n < 0) return false;
        const size_t first = parts.size();
        parts.resize(first + static_cast<size_t>(n));
        if (n > 0 && kavoz_sfnt_components(&font->sfnt, gid, &parts[first], n) != n) return false;
        if (n == 0) {
            stbtt_vertex *v = nullptr;
            const int nv = make_outline(font, gid, &v);
            w->add_outline(v, nv);
            if (depth == 0) {
                outline = v;
                points = nv;
            } else {
                stbtt_FreeShape(&font->stb, v);
            }
        } else {
            components += n;
            if (depth >= KAVOZ_SFNT_MAX_DEPTH || components > KAVOZ_SFNT_MAX_COMPONENTS) return false;
            for (size_t i = first; i < first + static_cast<size_t>(n); i++) {
                const kavoz_sfnt_component_t c = parts[i];
                Weight p;
                if (!part(c.glyph, depth + 1, &p)) return false;
                w->add_part(p, c);
            }
        }
        parts.resize(first);
        if (depth > 0) known.emplace_back(gid, *w); // a part other glyphs may place too
        return true;
    }
};

// Where a box of font units lands at a scale, in whole pixels, y downwards
// as the rasteriser places the outline.
struct Place {
    double x0 = 0, y0 = 0, w = 0, h = 0;
    bool empty() const { return !(w > 0 && h > 0); }
    bool too_large() const
    {
        return w > KAVOZ_GLYPH_MAX_SIDE || h > KAVOZ_GLYPH_MAX_SIDE || w * h > KAVOZ_GLYPH_MAX_PIXELS ||
               x0 < INT16_MIN || x0 > INT16_MAX || y0 < INT16_MIN || y0 > INT16_MAX;
    }
};

Place place(const Box &box, float fs)
{
    Place p;
    if (!box.any) return p;
    p.x0 = floor(static_cast<float>(box.x0) * fs);
    p.y0 = floor(-static_cast<float>(box.y1) * fs);
    p.w = ceil(static_cast<float>(box.x1) * fs) - p.x0;
    p.h = ceil(-static_cast<float>(box.y0) * fs) - p.y0;
    return p;
}

// The box a glyph's header declares (as stb_truetype reads it).
Box header_box(kavoz_font_t *font, uint32_t gid)
{
    Box box;
    int x0, y0, x1, y1;
    if (stbtt_GetGlyphBox(&font->stb, static_cast<int>(gid), &x0, &y0, &x1, &y1)) {
        box.add(x0, y0);
        box.add(x1, y1);
    }
    return box;
}

// Why glyphs are left out; each is said once a font.
enum : uint8_t { kToldCost = 1, kToldSize = 2, kToldRun = 4 };

void tell(kavoz_font_t *font, uint8_t why, uint32_t gid, int size)
{
    if (font->told & why) return;
    font->told |= why;
    const char *what = why == kToldCost   ? "a glyph's outline costs too much to draw"
                       : why == kToldSize ? "a glyph is too large to draw"
                                          : "its glyphs cost too much to draw at once";
    kavoz_log_warning(nullptr, "font %s: glyphs left out: %s (glyph %u at size %d)", font->name, what, gid, size);
}

// A glyph refused at a size: remembered in the cache as a rendered glyph is
// (a record without bitmap), so that it is not weighed again, and said once.
int refuse(kavoz_font_t *font, uint32_t gid, uint16_t size, uint8_t why, kavoz_glyph_t *out)
{
    memset(out, 0, sizeof(*out));
    if (kavoz_glyph_t *r = kavoz_font_glyph_create()) {
        r->info = KAVOZ_GLYPH_INFO(0, KAVOZ_GLYPH_FMT_REFUSED, 0);
        if (kavoz_font_glyph_cache_add(&font->cache, gid, size, r) != KAVOZ_FONT_OK) kavoz_destroy_glyph(r);
    }
    tell(font, why, gid, size);
    return KAVOZ_FONT_ENOMEM;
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

kavoz_font_stats_t kavoz_font_stats(void) { return g_stats; }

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
    // the outline check is remembered per glyph (without the memory every
    // render checks again)
    font->outline_checks = static_cast<uint8_t *>(calloc((font->sfnt.num_glyphs + 3) / 4 + 1, 1));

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
    free(font->outline_checks);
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
    // So are the glyphs refused at a size.
    uint32_t gid = kavoz_sfnt_glyph_index(&font->sfnt, codepoint);
    if (gid == 0 && codepoint != 32 && font->fallback[0]) return KAVOZ_FONT_EFALLBACK;
    if (kavoz_font_glyph_cache_lookup(&font->cache, gid, size16, out) == KAVOZ_FONT_OK) {
        if (KAVOZ_GLYPH_FORMAT(out->info) != KAVOZ_GLYPH_FMT_REFUSED) return KAVOZ_FONT_OK;
        memset(out, 0, sizeof(*out));
        return KAVOZ_FONT_ENOMEM;
    }
    const int empty_result = codepoint == 32 ? KAVOZ_FONT_OK : KAVOZ_FONT_ENOTFOUND;

    double scale = kavoz_font_stb_scale(font, size);
    int64_t advance = trunc_px(kavoz_sfnt_advance(&font->sfnt, gid) * scale);
    if (advance > 0xFFFF) advance = 0xFFFF;
    memset(out, 0, sizeof(*out));
    out->info = KAVOZ_GLYPH_INFO(advance, KAVOZ_GLYPH_FMT_COVERAGE, 0);

    // a malformed outline is drawn as nothing
    if (!outline_checked(font, gid)) return empty_result;

    // The rasteriser's work, weighed before the outline is made (a
    // composite's from its parts'): the glyph alone, and with what the run
    // it is drawn in has taken. The pixel box is the box its header declares
    // joined with the box of its outline points, so that every edge handed
    // to the rasteriser lies inside the bitmap whatever the header says.
    float fs = static_cast<float>(scale);
    Weigher weigher(font);
    Weight weight;
    if (!weigher.weigh(gid, &weight)) return refuse(font, gid, size16, kToldCost, out);
    Box box = header_box(font, gid);
    box.add(weight.box);
    Place at = place(box, fs);
    if (at.empty()) return empty_result;
    if (at.too_large()) return refuse(font, gid, size16, kToldSize, out);
    double work = weight.work(fs) + at.w * at.h / 4;
    if (!(work <= KAVOZ_GLYPH_MAX_WORK)) return refuse(font, gid, size16, kToldCost, out);
    const double left = g_run.active ? (double)(g_run.budget > g_run.used ? g_run.budget - g_run.used : 0) : 1e300;
    if (!(work <= left)) {
        tell(font, kToldRun, gid, size);
        return KAVOZ_FONT_ENOMEM; // too much for this run: the next may draw it
    }

    // The outline: the one weighed for a simple glyph, made now for a
    // composite and placed by its own points (a scaled component's round
    // to whole font units).
    stbtt_vertex *verts = weigher.outline;
    int nverts = weigher.points;
    weigher.outline = nullptr;
    if (!verts) {
        nverts = make_outline(font, gid, &verts);
        Weight made;
        made.add_outline(verts, nverts);
        box = header_box(font, gid);
        box.add(made.box);
        at = place(box, fs);
        if (at.empty() || at.too_large()) {
            stbtt_FreeShape(&font->stb, verts);
            return at.empty() ? empty_result : refuse(font, gid, size16, kToldSize, out);
        }
    }
    g_run.used += static_cast<uint64_t>(work);

    // The glyph is rendered into a record for the cache (the one the last
    // eviction left, when it is large enough): nothing is copied after.
    stbtt__bitmap gbm;
    gbm.w = static_cast<int>(at.w);
    gbm.h = static_cast<int>(at.h);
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
        stbtt_Rasterize(&gbm, 0.35f, verts, nverts, fs, fs, 0, 0, static_cast<int>(at.x0), static_cast<int>(at.y0), 1,
                        nullptr);
    stbtt_FreeShape(&font->stb, verts);

    glyph->x = static_cast<int16_t>(at.x0);
    glyph->y = static_cast<int16_t>(at.y0);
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
    Weigher weigher(font);
    Weight weight;
    if (!weigher.weigh(gid, &weight)) return UINT64_MAX;
    double work = weight.work(kavoz_font_stb_scale(font, size));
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
