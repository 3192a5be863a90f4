// Outline fonts on FreeType.
#include "vector/font_loader.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H
#include <stdlib.h>
#include <string.h>

#include <utility>

namespace tvg {

namespace {

// Largest font file accepted.
constexpr uint32_t kMaxFont = 128u << 20;
// Most outlines one font keeps cached, and the most bytes they hold (a
// glyph of a font file can be tens of thousands of points).
constexpr size_t kMaxCached = 4096;
// Bytes are estimated by outline_bytes. Once either limit is reached, later outlines are rebuilt
// on every request instead of being kept.
constexpr size_t kMaxCachedBytes = 256u << 10;

// A glyph with 100 commands and 300 floats counts 100 + 1200 + 64 = 1364 bytes.
size_t outline_bytes(const GlyphOutline &g) { return g.cmds.size() + g.pts.size() * sizeof(float) + 64; }

// Collects FreeType's decomposition callbacks into one GlyphOutline: lx, ly hold the last point,
// which quadratic segments need, and open marks a contour that still needs its close.
struct Sink {
    GlyphOutline *g;
    bool open = false;
    float lx = 0, ly = 0;
    void point(float x, float y)
    {
        g->pts.push_back(x);
        g->pts.push_back(y);
        lx = x;
        ly = y;
    }
};

// Each new move closes the contour before it; the last contour is closed once decomposition ends.
int move_to(const FT_Vector *to, void *user)
{
    auto *s = (Sink *)user;
    if (s->open) s->g->cmds.push_back(PATH_CLOSE);
    s->g->cmds.push_back(PATH_MOVE);
    s->point((float)to->x, (float)to->y);
    s->open = true;
    return 0;
}

int line_to(const FT_Vector *to, void *user)
{
    auto *s = (Sink *)user;
    s->g->cmds.push_back(PATH_LINE);
    s->point((float)to->x, (float)to->y);
    return 0;
}

// With start 0, control 3 and end 6, the cubic's controls fall at 2 and 4.
int conic_to(const FT_Vector *c, const FT_Vector *to, void *user)
{
    auto *s = (Sink *)user;
    // The quadratic segment as the cubic that draws the same curve.
    float x0 = s->lx, y0 = s->ly, cx = (float)c->x, cy = (float)c->y, x = (float)to->x, y = (float)to->y;
    s->g->cmds.push_back(PATH_CUBIC);
    s->point(x0 + 2.0f / 3.0f * (cx - x0), y0 + 2.0f / 3.0f * (cy - y0));
    s->point(x + 2.0f / 3.0f * (cx - x), y + 2.0f / 3.0f * (cy - y));
    s->point(x, y);
    return 0;
}

int cubic_to(const FT_Vector *c1, const FT_Vector *c2, const FT_Vector *to, void *user)
{
    auto *s = (Sink *)user;
    s->g->cmds.push_back(PATH_CUBIC);
    s->point((float)c1->x, (float)c1->y);
    s->point((float)c2->x, (float)c2->y);
    s->point((float)to->x, (float)to->y);
    return 0;
}

// The name after the last slash, without the part from its last dot: "/fonts/Sans.Bold.ttf" gives
// "Sans.Bold", and a name without a dot is kept whole.
std::string stem(const char *path)
{
    const char *base = strrchr(path, '/');
    base = base ? base + 1 : path;
    const char *dot = strrchr(base, '.');
    return dot ? std::string(base, dot - base) : std::string(base);
}

} // namespace

// Null data and data shorter than five bytes are refused; otherwise the first four bytes must
// match one of the four tags.
bool FontLoader::magic(const uint8_t *d, uint32_t n)
{
    if (!d || n < 5) return false;
    static const uint8_t tt[4] = {0, 1, 0, 0};
    return memcmp(d, tt, 4) == 0 || memcmp(d, "true", 4) == 0 || memcmp(d, "OTTO", 4) == 0 || memcmp(d, "ttcf", 4) == 0;
}

FontLoader::~FontLoader()
{
    // The face is freed before the library it was made in, and the bytes only after both, because
    // the face reads them.
    if (ft) FT_Done_Face(ft);
    if (lib) FT_Done_FreeType(lib);
    free(bytes);
    free(name);
}

// Takes one from the base's sharing count without going below zero. The result is true only when
// this call took the count from 1 to 0 with no loads left, or when the count was already 0 and no
// loads remain.
bool FontLoader::close()
{
    uint32_t n = sharing.load();
    while (n > 0)
        if (sharing.compare_exchange_weak(n, n - 1)) return n == 1 && loads == 0;
    return loads == 0;
}

bool FontLoader::rename(const char *n)
{
    // The copy is made before the old name is freed, so a failed copy keeps the old name; a null
    // name becomes empty.
    char *c = strdup(n ? n : "");
    if (!c) return false;
    free(name);
    name = c;
    return true;
}

// Owns the block from here on: it is freed at once when magic or size rejects it, and otherwise
// kept in bytes and freed by the destructor, even when FreeType fails afterwards.
bool FontLoader::face(uint8_t *block, uint32_t size)
{
    if (!magic(block, size) || size > kMaxFont) {
        free(block);
        return false;
    }
    bytes = block;
    if (FT_Init_FreeType(&lib) != 0) {
        lib = nullptr;
        return false;
    }
    // Face 0: the first font of a collection.
    if (FT_New_Memory_Face(lib, bytes, (FT_Long)size, 0, &ft) != 0) {
        ft = nullptr;
        return false;
    }
    // Non-scalable faces and faces with zero units per em are refused; the face stays open until
    // the destructor.
    if (!FT_IS_SCALABLE(ft) || ft->units_per_EM == 0) return false;
    upem = ft->units_per_EM;
    asc = ft->ascender;
    desc = ft->descender;
    // The gap is what the line height adds beyond ascent minus descent, with descent negative:
    // ascent 800, descent -200 and height 1200 give 200. A negative gap counts as none.
    gap = (float)ft->height - (ft->ascender - ft->descender);
    if (gap < 0) gap = 0;
    // A face that reports no ascent or descent falls back on its bounding box.
    if (asc == 0 && desc == 0) {
        asc = (float)ft->bbox.yMax;
        desc = (float)ft->bbox.yMin;
    }
    w = h = 0;
    return true;
}

bool FontLoader::open(const char *path, const LoaderOps &ops)
{
    // A loader holds one face, so a second open fails.
    if (ops.kind != LOADER_KIND_FONT || ft || !path) return false;
    uint32_t size = 0;
    uint8_t *block = readFile(path, &size, false);
    if (!block) return false;
    if (!face(block, size)) return false;
    return rename(stem(path).c_str());
}

bool FontLoader::open(const char *data, uint32_t size, const LoaderOps &ops, bool copy)
{
    if (ops.kind != LOADER_KIND_FONT || ft || !data || size == 0) return false;
    // Always a private copy: FreeType reads the bytes for as long as the face lives.
    auto *block = (uint8_t *)malloc(size);
    if (!block) return false;
    memcpy(block, data, size);
    return face(block, size);
}

// Returns a reference either into the cache or to out, so the caller must keep out alive while
// using it. Glyph index 0 is the font's missing glyph, hence found is false.
const GlyphOutline &FontLoader::outline(uint32_t gi, GlyphOutline &out)
{
    // Kept by glyph: the characters a font maps to one glyph share its outline.
    auto it = outlines.find(gi);
    if (it != outlines.end()) return it->second;
    out = GlyphOutline();
    out.found = gi != 0;
    // Loaded unscaled and unhinted, so the points, advance and box are in font units.
    if (FT_Load_Glyph(ft, gi, FT_LOAD_NO_SCALE | FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP) == 0) {
        FT_GlyphSlot slot = ft->glyph;
        out.advance = (float)slot->advance.x;
        if (slot->format == FT_GLYPH_FORMAT_OUTLINE) {
            FT_Outline_Funcs funcs = {move_to, line_to, conic_to, cubic_to, 0, 0};
            Sink sink{&out};
            // A failed decomposition leaves an empty outline that still carries its advance and
            // box.
            if (FT_Outline_Decompose(&slot->outline, &funcs, &sink) != 0) {
                out.cmds.clear();
                out.pts.clear();
            } else if (sink.open) {
                out.cmds.push_back(PATH_CLOSE);
            }
            FT_BBox box;
            // The control box bounds every point, off-curve ones included.
            FT_Outline_Get_CBox(&slot->outline, &box);
            out.xmin = (float)box.xMin;
            out.ymin = (float)box.yMin;
            out.xmax = (float)box.xMax;
            out.ymax = (float)box.yMax;
        }
    }
    const size_t bytes = outline_bytes(out);
    if (outlines.size() < kMaxCached && cachedBytes + bytes <= kMaxCachedBytes) {
        cachedBytes += bytes;
        return outlines.emplace(gi, std::move(out)).first->second;
    }
    return out;
}

GlyphOutline FontLoader::glyph(uint32_t cp)
{
    std::lock_guard<std::mutex> g(lock);
    // Returned by value, so the copy is made under the lock and stays valid as the cache changes.
    if (!ft) return GlyphOutline();
    GlyphOutline scratch;
    return outline(FT_Get_Char_Index(ft, cp), scratch);
}

FontLoader::Size FontLoader::size(uint32_t cp)
{
    std::lock_guard<std::mutex> g(lock);
    Size s;
    if (!ft) return s;
    const FT_UInt gi = FT_Get_Char_Index(ft, cp);
    auto it = outlines.find(gi);
    // A cached outline gives exact counts.
    if (it != outlines.end()) {
        s.cmds = it->second.cmds.size();
        s.pts = it->second.pts.size();
        s.advance = it->second.advance;
        return s;
    }
    // Not cached: the most its outline can make, read from the glyph without
    // making the outline (a segment, a cubic at most, for every point; a move
    // and a close for every contour).
    if (FT_Load_Glyph(ft, gi, FT_LOAD_NO_SCALE | FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP) != 0) return s;
    FT_GlyphSlot slot = ft->glyph;
    s.advance = (float)slot->advance.x;
    if (slot->format == FT_GLYPH_FORMAT_OUTLINE) {
        const size_t points = slot->outline.n_points > 0 ? (size_t)slot->outline.n_points : 0;
        const size_t contours = slot->outline.n_contours > 0 ? (size_t)slot->outline.n_contours : 0;
        // A glyph of 10 points and 2 contours gives 10 + 4 = 14 commands and 60 + 4 = 64 floats.
        s.cmds = points + 2 * contours;
        s.pts = 6 * points + 2 * contours;
    }
    return s;
}

float FontLoader::kerning(uint32_t left, uint32_t right)
{
    std::lock_guard<std::mutex> g(lock);
    // A font without kerning, or a failed lookup, gives 0; values are unscaled font units.
    if (!ft || !FT_HAS_KERNING(ft)) return 0;
    FT_Vector k;
    if (FT_Get_Kerning(ft, FT_Get_Char_Index(ft, left), FT_Get_Char_Index(ft, right), FT_KERNING_UNSCALED, &k) != 0)
        return 0;
    return (float)k.x;
}

} // namespace tvg
