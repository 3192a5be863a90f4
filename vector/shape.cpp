#include "vector/shape.h"

#include <math.h>
#include <stdint.h>
#include <string.h>
#ifdef __SSE2__
#include <emmintrin.h>
#endif

#include <algorithm>
#include <atomic>

#include "vector/composite.h"
#include "vector/outline_crossings.h"
#include "vector/outline_proof.h"
#include "vector/outline_room.h"
#include "vector/outline_union.h"
#include "vector/raster.h"
#include "vector/render.h"

namespace tvg {

namespace {

const float KAPPA = 0.5522847498f; // cubic control distance of a quarter circle

// One closed outline as segments, emitted clockwise or reversed.
struct Outline {
    struct Seg {
        bool cubic;
        Point c1, c2, end;
    };
    Point start;
    std::vector<Seg> segs;
    void line(float x, float y) { segs.push_back(Seg{false, {}, {}, {x, y}}); }
    void cubic(float x1, float y1, float x2, float y2, float x, float y)
    {
        segs.push_back(Seg{true, {x1, y1}, {x2, y2}, {x, y}});
    }
    void emit(Shape &s, bool cw) const
    {
        s.moveTo(start.x, start.y);
        if (cw) {
            for (const Seg &g : segs) {
                if (g.cubic)
                    s.cubicTo(g.c1.x, g.c1.y, g.c2.x, g.c2.y, g.end.x, g.end.y);
                else
                    s.lineTo(g.end.x, g.end.y);
            }
        } else {
            for (size_t i = segs.size(); i-- > 0;) {
                Point from = i > 0 ? segs[i - 1].end : start;
                const Seg &g = segs[i];
                if (g.cubic)
                    s.cubicTo(g.c2.x, g.c2.y, g.c1.x, g.c1.y, from.x, from.y);
                else
                    s.lineTo(from.x, from.y);
            }
        }
        s.close();
    }
};

void polyline(cairo_t *cr, const std::vector<Point> &p)
{
    if (p.size() < 2) return;
    cairo_move_to(cr, p[0].x, p[0].y);
    for (size_t i = 1; i < p.size(); ++i) cairo_line_to(cr, p[i].x, p[i].y);
}

} // namespace

Shape::~Shape()
{
    delete gradient;
    delete stroke.fill;
}

void Shape::reset()
{
    cmds.clear();
    pts.clear();
}

void Shape::moveTo(float x, float y)
{
    cmds.push_back(TVG_PATH_COMMAND_MOVE_TO);
    pts.push_back(Point{x, y});
}

void Shape::lineTo(float x, float y)
{
    cmds.push_back(TVG_PATH_COMMAND_LINE_TO);
    pts.push_back(Point{x, y});
}

void Shape::cubicTo(float cx1, float cy1, float cx2, float cy2, float x, float y)
{
    cmds.push_back(TVG_PATH_COMMAND_CUBIC_TO);
    pts.push_back(Point{cx1, cy1});
    pts.push_back(Point{cx2, cy2});
    pts.push_back(Point{x, y});
}

void Shape::close() { cmds.push_back(TVG_PATH_COMMAND_CLOSE); }

void Shape::appendRect(float x, float y, float w, float h, float rx, float ry, bool cw)
{
    rx = std::min(fabsf(rx), fabsf(w) / 2);
    ry = std::min(fabsf(ry), fabsf(h) / 2);
    Outline o;
    if (rx <= 0 || ry <= 0) {
        o.start = Point{x, y};
        o.line(x + w, y);
        o.line(x + w, y + h);
        o.line(x, y + h);
        o.line(x, y);
    } else {
        float kx = rx * KAPPA, ky = ry * KAPPA;
        o.start = Point{x + rx, y};
        o.line(x + w - rx, y);
        o.cubic(x + w - rx + kx, y, x + w, y + ry - ky, x + w, y + ry);
        o.line(x + w, y + h - ry);
        o.cubic(x + w, y + h - ry + ky, x + w - rx + kx, y + h, x + w - rx, y + h);
        o.line(x + rx, y + h);
        o.cubic(x + rx - kx, y + h, x, y + h - ry + ky, x, y + h - ry);
        o.line(x, y + ry);
        o.cubic(x, y + ry - ky, x + rx - kx, y, x + rx, y);
    }
    o.emit(*this, cw);
}

void Shape::appendCircle(float cx, float cy, float rx, float ry, bool cw)
{
    float kx = rx * KAPPA, ky = ry * KAPPA;
    Outline o;
    o.start = Point{cx, cy - ry};
    o.cubic(cx + kx, cy - ry, cx + rx, cy - ky, cx + rx, cy);
    o.cubic(cx + rx, cy + ky, cx + kx, cy + ry, cx, cy + ry);
    o.cubic(cx - kx, cy + ry, cx - rx, cy + ky, cx - rx, cy);
    o.cubic(cx - rx, cy - ky, cx - kx, cy - ry, cx, cy - ry);
    o.emit(*this, cw);
}

void Shape::setFill(Fill *f)
{
    if (f == gradient) return;
    delete gradient;
    gradient = f;
    if (f) f->owned = true;
}

void Shape::setStrokeFill(Fill *f)
{
    if (f == stroke.fill) return;
    delete stroke.fill;
    stroke.fill = f;
    if (f) f->owned = true;
}

Tvg_Result Shape::setDash(const float *pattern, uint32_t cnt, float offset)
{
    if (cnt == 0 || !pattern) {
        if (cnt > 0) return TVG_RESULT_INVALID_ARGUMENT;
        stroke.dash.clear();
        stroke.dashOffset = 0;
        return TVG_RESULT_SUCCESS;
    }
    float sum = 0;
    for (uint32_t i = 0; i < cnt; ++i) {
        if (!isfinite(pattern[i]) || pattern[i] < 0) return TVG_RESULT_INVALID_ARGUMENT;
        sum += pattern[i];
    }
    if (!(sum > 0) || !isfinite(offset)) return TVG_RESULT_INVALID_ARGUMENT;
    stroke.dash.assign(pattern, pattern + cnt);
    stroke.dashOffset = offset;
    return TVG_RESULT_SUCCESS;
}

bool Shape::strokeVisible() const { return stroke.width > 0 && (stroke.fill || stroke.color[3] > 0); }

void Shape::setTrim(float begin, float end, bool simultaneous)
{
    trimBegin = begin;
    trimEnd = end;
    trimSimultaneous = simultaneous;
    // A range of a whole length or more keeps everything.
    float lo = std::min(begin, end), hi = std::max(begin, end);
    trim = hi - lo < 1.0f;
}

void Shape::buildPath(cairo_t *cr, float scale) const
{
    if (!trim) {
        size_t i = 0;
        for (Tvg_Path_Command c : cmds) {
            switch (c) {
            case TVG_PATH_COMMAND_MOVE_TO:
                cairo_move_to(cr, pts[i].x, pts[i].y);
                ++i;
                break;
            case TVG_PATH_COMMAND_LINE_TO:
                cairo_line_to(cr, pts[i].x, pts[i].y);
                ++i;
                break;
            case TVG_PATH_COMMAND_CUBIC_TO:
                cairo_curve_to(cr, pts[i].x, pts[i].y, pts[i + 1].x, pts[i + 1].y, pts[i + 2].x, pts[i + 2].y);
                i += 3;
                break;
            case TVG_PATH_COMMAND_CLOSE: cairo_close_path(cr); break;
            }
        }
        return;
    }
    for (const Polyline &l : trimPolylines(flattenPath(cmds, pts, scale), trimBegin, trimEnd, trimSimultaneous))
        polyline(cr, l.p);
}

static bool finitePath(const std::vector<Point> &pts)
{
    for (const Point &p : pts) {
        if (!isfinite(p.x) || !isfinite(p.y)) return false;
    }
    return true;
}

// What kept outlines hold, counted toward the room outlines may take.
size_t bytesOf(const std::vector<Point> &v) { return v.capacity() * sizeof(Point); }
size_t bytesOf(const std::vector<Polyline> &v)
{
    size_t n = v.capacity() * sizeof(Polyline);
    for (const Polyline &l : v) n += l.p.capacity() * sizeof(Point) + l.smooth.capacity();
    return n;
}
template <class T> std::shared_ptr<const T> counted(T &&v)
{
    return countedOutline(std::move(v), [](const T &x) { return bytesOf(x); });
}
// An estimate of what making an outline of n points takes.
size_t workOf(size_t n) { return n > SIZE_MAX / kOutlinePointWork ? SIZE_MAX : n * kOutlinePointWork; }

// The edges of outlines' polygons mapped by the linear part of a matrix
// alone, and their boxes.
struct PlacedEdges {
    std::vector<Edge> fill, stroke;
    Bounds fillBox, strokeBox;
    // How many of the stroke's first edges are those of its polygons that
    // stand apart (contoursApart), turned to wind as the resolver counts:
    // summed as they are, while the rest of a stroke that is resolved per
    // row is resolved.
    size_t strokeApart = 0;
};
size_t bytesOf(const PlacedEdges &p) { return (p.fill.capacity() + p.stroke.capacity()) * sizeof(Edge); }

// Edges one after another, held elsewhere.
struct EdgeRun {
    const Edge *first = nullptr;
    size_t count = 0;
    const Edge *data() const { return first; }
    size_t size() const { return count; }
    bool empty() const { return !count; }
};

// A shape's outlines in the path's space for one outline scale, what was
// worked out for them (plain, pieces: see ShapeGeometry) and their edges as
// last placed, for the linear part of m.
struct ShapeOutlines {
    std::shared_ptr<const std::vector<Polyline>> fillLines;
    std::shared_ptr<const std::vector<Point>> strokeOutline;
    float outlineFor = 0;
    int8_t plain[2] = {-1, -1};
    std::shared_ptr<const std::vector<Point>> pieces[2];
    std::shared_ptr<const PlacedEdges> placed;
    Matrix m{};
};

// Outlines of a shape in device space and what they were made from.
struct ShapeGeometry {
    std::vector<Tvg_Path_Command> cmds;
    std::vector<Point> pts;
    Matrix m;
    Stroke pen; // the stroke's geometry (its paint is not kept)
    bool stroked, trim, trimSimultaneous;
    float trimBegin, trimEnd;

    // The edges of the outlines' polygons mapped by the linear part of m
    // alone, and their boxes: a shape only moved since makes its edges by
    // moving them.
    using Placed = PlacedEdges;
    std::shared_ptr<const Placed> placed;
    // The fill's polylines and the stroke's outline in the path's space
    // (strokeOutline) and the scale they were made for (outlineFor, an
    // outlineScale): a shape turned or scaled since keeps them while that
    // scale stays the same, and takes them back (Shape::left) when it
    // returns to that scale straight from another.
    std::shared_ptr<const std::vector<Polyline>> fillLines;
    std::shared_ptr<const std::vector<Point>> strokeOutline;
    float outlineFor = 0;
    // Whether the edges of the fill (0) and of the stroke (1) need no
    // resolving (outline_proof.h): -1 not known yet, 0 no, 1 yes. Worked
    // out in the path's space once the outlines are used a second time
    // (outlines made anew are cut instead, see cut) and kept with them
    // under every matrix they are kept for: a map that does not flatten
    // them neither makes nor undoes a crossing, and at most turns every
    // winding's sign. It is settled before the outlines are published to a
    // draw, so every band of a draw reads the same answer for the same
    // device edges, and a banded draw sums the same values per row as one
    // piece, as resolving does. Mapped to the device, the points round (by
    // some hundred-thousandths of a pixel at the canvas's sizes), so
    // contours the proof found apart by less than that may cross there:
    // what overlaps is a sliver that thin, counted twice (or not at all
    // under even-odd) in the few pixels it runs through, far below one
    // level of coverage.
    //
    // An outline the proof refuses is resolved instead, once, into the
    // pieces of its filled area's boundary (outline_union.h), kept here in
    // the path's space (pieces) and mapped in place of the outline for
    // every matrix the outlines are kept for: 2. Its pieces have a winding
    // of 1 (or -1 under a mirroring map) inside and 0 outside, so they too
    // are summed as they are; every band gets the same edges, so a banded
    // draw still sums what a whole one does. A fill's pieces are for the
    // rule it was resolved under (evenOdd, part of what the outlines are).
    // The points where they meet are the same floats for both pieces, so
    // the mapped pieces still close; where two segments cross, the pieces
    // of each end at the crossing worked out from that segment's own
    // parameter, a few ulps apart, and the level piece between them (or
    // none, once they round to the same float) leaves a triangle of that
    // width: a signed area of some 1e-7 of the outline's size squared at
    // most, far below one level of coverage. Pieces the cut makes
    // (outline_crossings.h) are kept and used the same way, also as 2; the
    // crossing they end at is one point shared by both segments.
    mutable std::atomic<int8_t> plain[2];
    std::shared_ptr<const std::vector<Point>> pieces[2];
    bool evenOdd = false;
    // Works out what is not known yet, before the geometry is published;
    // under the shape's lock.
    void prove()
    {
        if (!outlineProofs()) return;
        for (int k = 0; k < 2; ++k) {
            if (plain[k].load(std::memory_order_relaxed) >= 0 || (k ? !strokeOutline : !fillLines)) continue;
            int8_t verdict = k ? segmentsNeedNoResolving(*strokeOutline) : needsNoResolving(*fillLines);
            if (!verdict && outlineUnions()) {
                std::vector<Point> made;
                if (k ? resolveSegments(*strokeOutline, false, made) : resolvePolylines(*fillLines, evenOdd, made)) {
                    pieces[k] = counted(std::move(made));
                    verdict = 2;
                }
            }
            plain[k].store(verdict, std::memory_order_relaxed);
        }
    }
    // Outlines made anew are cut where they cross (outline_crossings.h)
    // before they are first drawn: pieces as outline_union makes them, at
    // about the cost of drawing them once, so a path that changes every
    // draw is summed as it is too, and an outline drawn again as it is
    // sums the same pieces as in its first draw. Those the cut leaves (more
    // work than their size warrants) are resolved per row and wait for the
    // proof, as before. Under the shape's lock.
    void cut()
    {
        if (!outlineProofs() || !outlineUnions()) return;
        for (int k = 0; k < 2; ++k) {
            if (plain[k].load(std::memory_order_relaxed) > 0 || (k ? !strokeOutline : !fillLines)) continue;
            std::vector<Point> made;
            if (k ? cutSegments(*strokeOutline, false, outlineFor, made)
                  : cutPolylines(*fillLines, evenOdd, outlineFor, made)) {
                pieces[k] = counted(std::move(made));
                plain[k].store(2, std::memory_order_relaxed);
            }
        }
    }
    // Whether proving would tell anything not known yet.
    bool unproven() const
    {
        return outlineProofs() && ((plain[0].load(std::memory_order_relaxed) < 0 && fillLines) ||
                                   (plain[1].load(std::memory_order_relaxed) < 0 && strokeOutline));
    }
    bool plainEdges(int which) const { return plain[which].load(std::memory_order_relaxed) > 0 && outlineProofs(); }
    // The outlines in the path's space as they are, to be kept or taken
    // back (take, before proving) under another matrix.
    ShapeOutlines outlines() const
    {
        ShapeOutlines o;
        o.fillLines = fillLines;
        o.strokeOutline = strokeOutline;
        o.outlineFor = outlineFor;
        for (int k = 0; k < 2; ++k) {
            o.plain[k] = plain[k].load(std::memory_order_relaxed);
            o.pieces[k] = pieces[k];
        }
        o.placed = placed;
        o.m = m;
        return o;
    }
    void take(const ShapeOutlines &o)
    {
        fillLines = o.fillLines;
        strokeOutline = o.strokeOutline;
        outlineFor = o.outlineFor;
        for (int k = 0; k < 2; ++k) {
            plain[k].store(o.plain[k], std::memory_order_relaxed);
            pieces[k] = o.pieces[k];
        }
    }

    // The device edges: placed's moved by m's translation (held in moved),
    // or placed's own where moving them would leave every one as it is.
    EdgeRun fill, stroke;
    std::unique_ptr<Edge[]> moved[2];
    Bounds fillBox, strokeBox;
    size_t strokeApart = 0; // see PlacedEdges
    uint32_t madeIn = 0;    // the canvas draw that made the outlines
    bool finite = true;     // every point of the path is finite (else nothing is drawn)
    // The outlines would have taken more than the room left for them
    // (outline_room.h): the shape has none and is not drawn in the draw that
    // made it; a later draw tries again.
    bool refused = false;
    // What this geometry holds of its own (the path, device edges and kept
    // coverage), counted while it lives.
    mutable OutlineBytes own;

    // Coverage of the fill (0) and the stroke (1) kept from earlier draws,
    // for the areas drawn (a banded draw has several). Kept from the second
    // draw of the outlines on, so outlines that change every draw never pay
    // for it.
    // Each shape keeps at most keptLimit bytes of it, all shapes together
    // at most allKeptLimit.
    static constexpr size_t keptLimit = 4u << 20, allKeptLimit = 64u << 20, keptAreas = 16;
    static std::atomic<size_t> allKept;
    // The kept runs fill their slots in order and stay while the outlines
    // live, so bands look them up without a lock; keeping takes it.
    mutable std::mutex keptLock;
    mutable std::atomic<const CoverageRuns *> kept[2][keptAreas];
    mutable size_t keptCount[2] = {0, 0};
    mutable size_t keptSize = 0;

    ShapeGeometry()
    {
        for (auto &which : kept)
            for (auto &slot : which) slot.store(nullptr, std::memory_order_relaxed);
        for (auto &p : plain) p.store(-1, std::memory_order_relaxed);
    }
    ShapeGeometry(const ShapeGeometry &) = delete;
    ShapeGeometry &operator=(const ShapeGeometry &) = delete;
    ~ShapeGeometry()
    {
        allKept -= keptSize;
        for (auto &which : kept)
            for (auto &slot : which) delete slot.load(std::memory_order_relaxed);
    }

    const CoverageRuns *find(int which, const CoverageRuns::Key &k) const
    {
        for (const auto &slot : kept[which]) {
            const CoverageRuns *r = slot.load(std::memory_order_acquire);
            if (!r) break;
            if (r->key == k) return r;
        }
        return nullptr;
    }
    size_t room(int which) const
    {
        std::lock_guard<std::mutex> hold(keptLock);
        if (keptCount[which] >= keptAreas) return 0;
        size_t all = allKept.load();
        return std::min({keptLimit - keptSize, all < allKeptLimit ? allKeptLimit - all : 0, outlineRoomLeft()});
    }
    void keep(int which, std::unique_ptr<CoverageRuns> r) const
    {
        std::lock_guard<std::mutex> hold(keptLock);
        size_t &count = keptCount[which];
        if (count >= keptAreas || keptSize + r->size() > keptLimit) return;
        for (size_t i = 0; i < count; ++i) {
            if (kept[which][i].load(std::memory_order_relaxed)->key == r->key) return; // another band made it meanwhile
        }
        const size_t n = r->size();
        if (allKept.fetch_add(n) + n > allKeptLimit) {
            allKept -= n;
            return;
        }
        keptSize += n;
        own.add(n);
        kept[which][count++].store(r.release(), std::memory_order_release);
    }
};

std::atomic<size_t> ShapeGeometry::allKept{0};

static std::atomic<uint64_t> outlinesMadeCount{0};

uint64_t outlinesMade() { return outlinesMadeCount.load(std::memory_order_relaxed); }

namespace {

bool sameMatrix(const Matrix &a, const Matrix &b) { return memcmp(&a, &b, sizeof a) == 0; }

// Whether any of the n edges has an end at x == -0 (when x is asked) or at
// y == -0 (when y is): -0 is the one float whose bits are the sign bit
// alone, so the ends are compared as bits, four at a time.
bool endsAtMinusZero(const Edge *e, size_t n, bool x, bool y)
{
#ifdef __SSE2__
    const __m128i minus0 = _mm_set1_epi32(INT32_MIN);
    // (x0, y0, x1, y1: the first four floats of an edge)
    const __m128i asked = _mm_set_epi32(y ? -1 : 0, x ? -1 : 0, y ? -1 : 0, x ? -1 : 0);
    __m128i any = _mm_setzero_si128();
    for (size_t k = 0; k < n; ++k)
        any = _mm_or_si128(any, _mm_cmpeq_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i *>(&e[k].x0)), minus0));
    return _mm_movemask_epi8(_mm_and_si128(any, asked)) != 0;
#else
    const auto minusZero = [](float v) { return v == 0 && signbit(v); };
    for (size_t k = 0; k < n; ++k)
        if ((x && (minusZero(e[k].x0) || minusZero(e[k].x1))) || (y && (minusZero(e[k].y0) || minusZero(e[k].y1))))
            return true;
    return false;
#endif
}

// Whether a and b map alike but for their translation.
bool sameLinearPart(const Matrix &a, const Matrix &b)
{
    return a.e11 == b.e11 && a.e12 == b.e12 && a.e21 == b.e21 && a.e22 == b.e22 && a.e31 == b.e31 && a.e32 == b.e32 &&
           a.e33 == b.e33;
}

// Whether two strokes make the same outline, whatever their paint.
bool sameStrokeGeometry(const Stroke &a, const Stroke &b)
{
    return a.width == b.width && a.dash == b.dash && a.dashOffset == b.dashOffset && a.cap == b.cap &&
           a.join == b.join && a.miterlimit == b.miterlimit;
}

// Lays a coverage mask on cr with a colour or a gradient placed by m. A
// gradient's colours come from the sampler at device pixels, as straight
// into the target: cairo's own gradients are computed from the surface's
// origin, which differs between the bands of one draw.
void composite(cairo_t *cr, Coverage &cov, bool evenOdd, const RenderContext &ctx, const Fill *f, const uint8_t *rgba,
               const Matrix &m)
{
    GradientSampler sampler;
    const bool sampled = f && sampler.init(*f, m);
    cairo_pattern_t *pattern = nullptr;
    if (f && !sampled) {
        pattern = f->pattern(m);
        if (!pattern) return;
    } else if (!f && rgba[3] == 0) {
        return;
    }
    cairo_surface_t *mask = cov.finish(evenOdd, ctx.antialias, ctx.alpha);
    cairo_surface_t *colours = nullptr;
    if (mask && sampled) {
        const int w = cairo_image_surface_get_width(mask), h = cairo_image_surface_get_height(mask);
        colours = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
        if (cairo_surface_status(colours) == CAIRO_STATUS_SUCCESS) {
            cairo_surface_flush(colours);
            unsigned char *data = cairo_image_surface_get_data(colours);
            const int stride = cairo_image_surface_get_stride(colours);
            for (int y = 0; y < h; ++y)
                sampler.row(cov.originX(), cov.originY() + y, w,
                            reinterpret_cast<uint32_t *>(data + (size_t)y * stride));
            cairo_surface_mark_dirty(colours);
        } else {
            cairo_surface_destroy(colours);
            colours = nullptr;
            cairo_surface_finish(mask);
            cairo_surface_destroy(mask);
            mask = nullptr;
        }
    }
    if (mask) {
        if (colours)
            cairo_set_source_surface(cr, colours, cov.originX(), cov.originY());
        else if (pattern)
            cairo_set_source(cr, pattern);
        else
            cairo_set_source_rgba(cr, rgba[0] / 255.0, rgba[1] / 255.0, rgba[2] / 255.0, rgba[3] / 255.0);
        cairo_mask_surface(cr, mask, cov.originX(), cov.originY());
        cairo_surface_finish(mask);
        cairo_surface_destroy(mask);
    }
    if (colours) cairo_surface_destroy(colours);
    if (pattern) cairo_pattern_destroy(pattern);
}

// The colour or gradient a shape's coverage is laid with straight into
// the target; false when the paint needs cairo.
bool spanSource(SpanSource &src, GradientSampler &sampler, const Fill *f, const uint8_t *rgba, const Matrix &m)
{
    if (f) {
        if (!sampler.init(*f, m)) return false;
        src.gradient = &sampler;
    } else {
        src.color = premultiplied(rgba);
    }
    return true;
}

} // namespace

std::shared_ptr<const ShapeGeometry> Shape::geometry(const Matrix &m, uint32_t frame) const
{
    std::lock_guard<std::mutex> hold(geometryLock);
    const uint32_t checked = checkedFrame.load(std::memory_order_relaxed);
    if (checked != frame || !frame) replaced.clear();
    const bool stroked = strokeVisible();
    const ShapeGeometry *old = cached.get();
    bool sameShape = false;
    if (old) {
        bool sameM = sameMatrix(old->m, m);
        if (sameM && frame && checked == frame) return cached;
        sameShape = old->evenOdd == (rule == TVG_FILL_RULE_EVEN_ODD) && old->cmds == cmds &&
                    old->pts.size() == pts.size() &&
                    memcmp(old->pts.data(), pts.data(), pts.size() * sizeof(Point)) == 0 && old->stroked == stroked &&
                    old->trim == trim && old->trimBegin == trimBegin && old->trimEnd == trimEnd &&
                    old->trimSimultaneous == trimSimultaneous && (!stroked || sameStrokeGeometry(old->pen, stroke));
        // Drawn again as it was: made again only when its outlines are
        // used a second time and not proven yet (they may be resolved into
        // other edges).
        if (sameM && sameShape && (old->madeIn == frame || (!old->unproven() && !old->refused))) {
            checkedFrame.store(frame, std::memory_order_release);
            return cached;
        }
    }
    auto g = std::make_shared<ShapeGeometry>();
    g->cmds = cmds;
    g->pts = pts;
    g->m = m;
    g->pen = stroke;
    g->pen.fill = nullptr;
    g->stroked = stroked;
    g->trim = trim;
    g->trimBegin = trimBegin;
    g->trimEnd = trimEnd;
    g->trimSimultaneous = trimSimultaneous;
    g->madeIn = frame;
    g->finite = finitePath(pts);

    g->evenOdd = rule == TVG_FILL_RULE_EVEN_ODD;

    // The outlines in the path's space: old's when only moved, turned, or
    // scaled within the same outline scale, those of the scale last left
    // when the shape comes back to it (either used a second time, so
    // proven or resolved now), else made.
    const float sc = outlineScale(m);
    const bool reused = sameShape && !old->refused && old->fillLines &&
                        (sameLinearPart(old->m, m) || old->outlineFor == sc) && (!stroked || old->strokeOutline);
    const bool takenBack =
        !reused && sameShape && left && left->outlineFor == sc && left->fillLines && (!stroked || left->strokeOutline);
    ShapeOutlines from;
    if (reused || takenBack) {
        from = reused ? old->outlines() : *left;
        g->take(from);
        g->prove();
    } else {
        outlinesMadeCount.fetch_add(1, std::memory_order_relaxed);
        // What the outlines and their resolving would take is weighed
        // against the room left before any of them is made. (A stroke's
        // outline is made first, for its size: its points are a small share
        // of what resolving them takes.)
        Stroke pen = stroke;
        pen.fill = nullptr;
        std::vector<Polyline> lines;
        std::vector<Point> outline;
        const std::vector<size_t> sizes = flattenedSizes(cmds, pts, sc);
        size_t points = 0;
        for (size_t n : sizes) points += n;
        g->refused = !outlineRoomFor(workOf(points));
        // (a stroke follows its line split more coarsely where the path has
        // curves: see kStrokeReach)
        std::vector<Polyline> strokeLines;
        const std::vector<Polyline> *line = &lines;
        if (!g->refused) {
            lines = flattenPath(cmds, pts, sc, sizes);
            if (trim) lines = trimPolylines(lines, trimBegin, trimEnd, trimSimultaneous);
            if (stroked && std::find(cmds.begin(), cmds.end(), TVG_PATH_COMMAND_CUBIC_TO) != cmds.end()) {
                strokeLines = flattenPath(cmds, pts, sc, kStrokeReach);
                if (trim) strokeLines = trimPolylines(strokeLines, trimBegin, trimEnd, trimSimultaneous);
                line = &strokeLines;
            }
            g->refused = stroked && !outlineRoomFor(strokeOutlinePoints(*line, pen, sc) * sizeof(Point));
        }
        if (stroked && !g->refused) {
            outline = strokeOutline(*line, pen, sc);
            g->refused = !outlineRoomFor(workOf(outline.size()));
        }
        if (g->refused) lines.clear();
        g->fillLines = counted(std::move(lines));
        if (stroked && !g->refused) g->strokeOutline = counted(std::move(outline));
        g->outlineFor = sc;
        if (sameShape) {
            // The same path made for another outline scale: what the proof
            // and resolving refused at one scale (a loop, contours that
            // overlap, too many of them) is, as a rule, there at the other
            // too, so the refusal stands and costs nothing again (resolving
            // per row is right whatever the outline).
            for (int k = 0; k < 2; ++k)
                if (old->plain[k].load(std::memory_order_relaxed) == 0) g->plain[k].store(0, std::memory_order_relaxed);
        }
        g->cut();
    }
    // The scale left behind is kept until the shape comes back to it; a
    // shape changed keeps nothing of before.
    if (!sameShape)
        left.reset();
    else if (!reused && old->fillLines && !old->refused)
        left = std::make_shared<const ShapeOutlines>(old->outlines());
    // Placed as before when the linear part and what the outlines are
    // summed as are the same.
    const bool sameEdges = from.placed && sameLinearPart(from.m, m) &&
                           g->plain[0].load(std::memory_order_relaxed) == from.plain[0] &&
                           g->plain[1].load(std::memory_order_relaxed) == from.plain[1];
    if (sameEdges) {
        // Only moved: the same polygons in the device, elsewhere.
        g->placed = from.placed;
    } else {
        ShapeGeometry::Placed placed;
        // The points of an outline mapped by m's linear part (written over
        // by the next, not cleared first).
        struct Mapped {
            std::unique_ptr<Point[]> points;
            size_t count = 0, room = 0;
            const Point *data() const { return points.get(); }
            size_t size() const { return count; }
        } at;
        auto map = [&](const std::vector<Point> &p) {
            if (p.size() > at.room) {
                at.points.reset(new Point[p.size()]);
                at.room = p.size();
            }
            Point *to = at.points.get();
            for (const Point &q : p) *to++ = Point{m.e11 * q.x + m.e12 * q.y, m.e21 * q.x + m.e22 * q.y};
            at.count = p.size();
        };
        if (g->pieces[0] && g->plain[0].load(std::memory_order_relaxed) == 2) {
            map(*g->pieces[0]);
            placed.fill.reserve(at.size() / 2);
            appendSegments(at.data(), at.size(), placed.fill, placed.fillBox);
        } else {
            size_t points = 0;
            for (const Polyline &l : *g->fillLines) points += l.p.size();
            placed.fill.reserve(points);
            for (const Polyline &l : *g->fillLines) {
                map(l.p);
                appendEdges(at.data(), at.size(), 0.0f, 0.0f, placed.fill, placed.fillBox);
            }
        }
        if (stroked && g->strokeOutline) {
            const bool resolved = g->pieces[1] && g->plain[1].load(std::memory_order_relaxed) == 2;
            map(resolved ? *g->pieces[1] : *g->strokeOutline);
            placed.stroke.reserve(at.size() / 2);
            if (resolved || g->plainEdges(1) || !outlineProofs()) {
                appendSegments(at.data(), at.size(), placed.stroke, placed.strokeBox);
            } else {
                // A stroke resolved per row: its polygons that stand apart
                // go first and are summed as they are. Every polygon's points
                // run so that its inside winds +1, as the resolver counts
                // what it resolves (and as a row it sums as it is then sums
                // the rest): a polygon of positive area winds -1 inside under
                // a map that does not mirror.
                const std::vector<OutlineContour> contours = contoursApart(*g->strokeOutline);
                const bool turn = m.e11 * m.e22 - m.e12 * m.e21 > 0;
                std::vector<Point> turned;
                auto place = [&](const OutlineContour &c) {
                    const Point *p = at.data() + 2 * c.first;
                    turned.clear();
                    for (size_t k = 0; k < 2 * c.count; k += 2) {
                        turned.push_back(p[k + (turn ? 1 : 0)]);
                        turned.push_back(p[k + (turn ? 0 : 1)]);
                    }
                    appendSegments(turned.data(), turned.size(), placed.stroke, placed.strokeBox);
                };
                if (contours.empty()) {
                    appendSegments(at.data(), at.size(), placed.stroke, placed.strokeBox);
                } else {
                    for (const OutlineContour &c : contours)
                        if (c.apart) place(c);
                    placed.strokeApart = placed.stroke.size();
                    for (const OutlineContour &c : contours)
                        if (!c.apart) place(c);
                }
            }
        }
        g->placed = counted(std::move(placed));
    }
    // The edges moved by m's translation; the slopes stay.
    const float tx = m.e13, ty = m.e23;
    // Adding +0 turns -0 into +0 and leaves every other finite value as it
    // is (adding -0 leaves them all).
    const bool xKept = tx == 0 && signbit(tx), yKept = ty == 0 && signbit(ty);
    const auto unmoved = [&](const std::vector<Edge> &from) {
        return tx == 0 && ty == 0 && !endsAtMinusZero(from.data(), from.size(), !xKept, !yKept);
    };
    // (returns how many of the first `counted` are kept)
    size_t movedBytes = 0;
    auto edges = [&](const std::vector<Edge> &from, const Bounds &fromBox, std::unique_ptr<Edge[]> &held, EdgeRun &out,
                     Bounds &box, size_t counted) {
        size_t kept = 0;
        if (unmoved(from)) {
            // (placed edges are all finite)
            out = EdgeRun{from.data(), from.size()};
            kept = std::min(counted, from.size());
        } else {
            held.reset(new Edge[from.size()]);
            movedBytes += from.size() * sizeof(Edge);
            Edge *to = held.get();
            size_t n = 0;
            for (size_t k = 0; k < from.size(); ++k) {
                if (k == counted) kept = n;
                const Edge &e = from[k];
                const Edge q{e.x0 + tx, e.y0 + ty, e.x1 + tx, e.y1 + ty, e.dir, e.dxdy};
                to[n] = q;
                n += isfinite(q.x0) && isfinite(q.y0) && isfinite(q.x1) && isfinite(q.y1);
            }
            if (counted >= from.size()) kept = n;
            out = EdgeRun{to, n};
        }
        if (!fromBox.empty && !out.empty()) {
            box.add(fromBox.minx + tx, fromBox.miny + ty);
            box.add(fromBox.maxx + tx, fromBox.maxy + ty);
        }
        return kept;
    };
    edges(g->placed->fill, g->placed->fillBox, g->moved[0], g->fill, g->fillBox, 0);
    g->strokeApart =
        edges(g->placed->stroke, g->placed->strokeBox, g->moved[1], g->stroke, g->strokeBox, g->placed->strokeApart);
    g->own.add(movedBytes + g->pts.capacity() * sizeof(Point) + g->cmds.capacity() * sizeof(Tvg_Path_Command));
    // Bands of this draw may still read the outlines replaced.
    if (cached && frame && checked == frame) replaced.push_back(cached);
    cached = g;
    published.store(g.get(), std::memory_order_release);
    checkedFrame.store(frame, std::memory_order_release);
    return cached;
}

const ShapeGeometry *Shape::current(const Matrix &m, uint32_t frame) const
{
    if (!frame || checkedFrame.load(std::memory_order_acquire) != frame) return nullptr;
    const ShapeGeometry *g = published.load(std::memory_order_acquire);
    return g && sameMatrix(g->m, m) ? g : nullptr;
}

void Shape::draw(RenderContext &ctx, const Matrix &m)
{
    if (pts.empty()) return;
    bool doFill = gradient || color[3] > 0;
    bool doStroke = strokeVisible();
    if (!doFill && !doStroke) return;
    if (!invertible(m)) return;
    cairo_t *cr = ctx.cr;

    // The device area the drawing may change: the target's (or the clip's).
    double cx0 = ctx.ox, cy0 = ctx.oy, cx1 = ctx.ox + ctx.width, cy1 = ctx.oy + ctx.height;
    if (!ctx.target) {
        cairo_identity_matrix(cr);
        cairo_clip_extents(cr, &cx0, &cy0, &cx1, &cy1);
    }
    // Outlines made earlier in this draw are read as they are; their boxes
    // tell whether the shape reaches the area.
    const ShapeGeometry *geo = current(m, ctx.frame);
    std::shared_ptr<const ShapeGeometry> held;
    if (!geo) {
        if (!finitePath(pts)) return;
        if (ctx.target) {
            // A shape wholly above or below the area (a band of a banded
            // draw) is left before its outlines are looked up: the path's
            // points bound the outline, and the stroke reaches at most its
            // miter or a square cap's corner beyond them, lengths growing
            // by at most the matrix's norm.
            float top = INFINITY, bottom = -INFINITY;
            for (const Point &p : pts) {
                float y = m.e21 * p.x + m.e22 * p.y + m.e23;
                top = std::min(top, y);
                bottom = std::max(bottom, y);
            }
            float reach = 1;
            if (doStroke) {
                float norm = sqrtf(m.e11 * m.e11 + m.e12 * m.e12 + m.e21 * m.e21 + m.e22 * m.e22);
                reach += 0.5f * stroke.width * std::max(stroke.miterlimit, 1.5f) * norm;
            }
            if (bottom + reach < (float)cy0 || top - reach > (float)cy1) return;
        }
        held = geometry(m, ctx.frame);
        geo = held.get();
    }
    if (!geo->finite) return;
    static thread_local Coverage cov;
    auto pass = [&](int which, const EdgeRun &edges, const Bounds &box, bool evenOdd, const Fill *f,
                    const uint8_t *rgba) {
        if (edges.empty() || box.empty) return;
        auto within = [](double v, double lo, double hi) { return (int)fmin(fmax(v, lo), hi); };
        const int ax0 = within(floor(box.minx) - 1, cx0, cx1), ax1 = within(ceil(box.maxx) + 1, cx0, cx1);
        const int ay0 = within(floor(box.miny), cy0, cy1), ay1 = within(ceil(box.maxy), cy0, cy1);
        if (ax1 <= ax0 || ay1 <= ay0) return;
        SpanSource src;
        GradientSampler sampler;
        const bool plain = geo->plainEdges(which);
        // (a stroke's polygons that stand apart are summed as they are)
        const size_t apart = which == 1 && !plain ? std::min(geo->strokeApart, edges.size()) : 0;
        const auto add = [&]() {
            cov.addEdges(edges.data(), apart, true);
            cov.addEdges(edges.data() + apart, edges.size() - apart, plain);
        };
        if (!ctx.target || !spanSource(src, sampler, f, rgba, m)) {
            if (!cov.begin(ax0, ay0, ax1, ay1)) return;
            add();
            cairo_save(cr);
            cairo_identity_matrix(cr);
            composite(cr, cov, evenOdd, ctx, f, rgba, m);
            cairo_restore(cr);
            return;
        }
        // Straight into the target.
        uint32_t *const base = ctx.target;
        const int stride = ctx.stride, ox = ctx.ox, oy = ctx.oy;
        // (held by value: the sweep calls out for every run and would load
        // each through a reference again)
        auto lay = [base, stride, ox, oy, &src](int y, int x, int n, const uint8_t *c, uint8_t k) {
            uint32_t *dst = base + (size_t)(y - oy) * stride + (x - ox);
            if (c)
                compositeRun(dst, src, x, y, n, c);
            else
                compositeFill(dst, src, x, y, n, k);
        };
        const CoverageRuns::Key key{ax0, ay0, ax1, ay1, evenOdd, ctx.antialias, ctx.alpha};
        if (const CoverageRuns *runs = geo->find(which, key)) {
            runs->replay(lay);
            return;
        }
        if (!cov.begin(ax0, ay0, ax1, ay1)) return;
        add();
        const size_t room = ctx.frame && geo->madeIn != ctx.frame ? geo->room(which) : 0;
        if (!room) {
            cov.sweep(evenOdd, ctx.antialias, ctx.alpha, lay);
            return;
        }
        auto runs = std::make_unique<CoverageRuns>();
        runs->key = key;
        bool whole = true;
        cov.sweep(evenOdd, ctx.antialias, ctx.alpha, [&](int y, int x, int n, const uint8_t *c, uint8_t k) {
            lay(y, x, n, c, k);
            whole = whole && runs->add(y, x, n, c, k, room);
        });
        if (whole) geo->keep(which, std::move(runs));
    };
    auto fillIt = [&]() {
        if (doFill) pass(0, geo->fill, geo->fillBox, rule == TVG_FILL_RULE_EVEN_ODD, gradient, color);
    };
    auto strokeIt = [&]() {
        if (doStroke) pass(1, geo->stroke, geo->strokeBox, false, stroke.fill, stroke.color);
    };
    if (strokeFirst) {
        strokeIt();
        fillIt();
    } else {
        fillIt();
        strokeIt();
    }
}

cairo_surface_t *Shape::clipMask(const RenderContext &ctx, const Matrix &parent, int &mx, int &my) const
{
    const Matrix m = parent * transform();
    if (pts.empty() || !finitePath(pts) || !invertible(m)) return nullptr;
    double cx0, cy0, cx1, cy1;
    cairo_save(ctx.cr);
    cairo_identity_matrix(ctx.cr);
    cairo_clip_extents(ctx.cr, &cx0, &cy0, &cx1, &cy1);
    cairo_restore(ctx.cr);
    const std::shared_ptr<const ShapeGeometry> g = geometry(m, ctx.frame);
    const EdgeRun &fill = g->fill;
    if (!g->finite || fill.empty() || g->fillBox.empty) return nullptr;
    auto within = [](double v, double lo, double hi) { return (int)fmin(fmax(v, lo), hi); };
    const Bounds &box = g->fillBox;
    const int ax0 = within(floor(box.minx) - 1, cx0, cx1), ax1 = within(ceil(box.maxx) + 1, cx0, cx1);
    const int ay0 = within(floor(box.miny), cy0, cy1), ay1 = within(ceil(box.maxy), cy0, cy1);
    // Not the drawing's own Coverage: the clip is made before what it clips.
    static thread_local Coverage cov;
    if (ax1 <= ax0 || ay1 <= ay0 || !cov.begin(ax0, ay0, ax1, ay1)) return nullptr;
    cov.addEdges(fill.data(), fill.size(), g->plainEdges(0));
    cairo_surface_t *made = cov.finish(rule == TVG_FILL_RULE_EVEN_ODD, ctx.antialias);
    if (!made) return nullptr;
    const int w = cairo_image_surface_get_width(made), h = cairo_image_surface_get_height(made);
    cairo_surface_t *out = cairo_image_surface_create(CAIRO_FORMAT_A8, w, h);
    if (cairo_surface_status(out) != CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(out);
        cairo_surface_destroy(made);
        return nullptr;
    }
    cairo_surface_flush(out);
    const int from = cairo_image_surface_get_stride(made), to = cairo_image_surface_get_stride(out);
    const unsigned char *src = cairo_image_surface_get_data(made);
    unsigned char *dst = cairo_image_surface_get_data(out);
    for (int y = 0; y < h; ++y) memcpy(dst + (size_t)y * to, src + (size_t)y * from, (size_t)w);
    mx = cov.originX();
    my = cov.originY();
    cairo_surface_finish(made);
    cairo_surface_destroy(made);
    if (const Paint *c = clip()) {
        // Its own clip, in the same space: the product of the two.
        int nx = 0, ny = 0;
        cairo_surface_t *inner = static_cast<const Shape *>(c)->clipMask(ctx, parent, nx, ny);
        if (!inner) {
            cairo_surface_destroy(out);
            return nullptr;
        }
        const int iw = cairo_image_surface_get_width(inner), ih = cairo_image_surface_get_height(inner);
        const int is = cairo_image_surface_get_stride(inner);
        const unsigned char *in = cairo_image_surface_get_data(inner);
        for (int y = 0; y < h; ++y) {
            for (int x = 0; x < w; ++x) {
                const int ix = mx + x - nx, iy = my + y - ny;
                const unsigned v = ix >= 0 && iy >= 0 && ix < iw && iy < ih ? in[(size_t)iy * is + ix] : 0;
                unsigned char &d = dst[(size_t)y * to + x];
                d = (unsigned char)((d * v + 127) / 255);
            }
        }
        cairo_surface_destroy(inner);
    }
    cairo_surface_mark_dirty(out);
    return out;
}

void Shape::bounds(const Matrix &m, Bounds &b) const
{
    if (pts.empty()) return;
    Bounds own;
    for (const Point &p : pts) {
        Point q = m * p;
        if (isfinite(q.x) && isfinite(q.y)) own.add(q.x, q.y);
    }
    if (strokeVisible()) own.inflate(stroke.width * 0.5f * scaleOf(m));
    b.add(own);
}

Paint *Shape::duplicateContent() const
{
    Shape *s = new Shape();
    s->cmds = cmds;
    s->pts = pts;
    for (int i = 0; i < 4; ++i) s->color[i] = color[i];
    s->rule = rule;
    if (gradient) s->setFill(gradient->duplicate());
    s->stroke = stroke;
    s->stroke.fill = nullptr;
    if (stroke.fill) s->setStrokeFill(stroke.fill->duplicate());
    s->strokeFirst = strokeFirst;
    s->trim = trim;
    s->trimBegin = trimBegin;
    s->trimEnd = trimEnd;
    s->trimSimultaneous = trimSimultaneous;
    return s;
}

} // namespace tvg
