#pragma once
// The shape rasterizer: paths flattened into polylines, strokes turned into
// polygons (segments, joins, caps, dashes), and polygons scan-converted into
// 8-bit coverage by signed-area accumulation. The coverage is either laid
// straight into the target (composite.h) or, where clips, groups and blend
// operators of the renderer apply, made a mask that cairo lays.

#include <limits.h>
#include <stdint.h>

#include <math.h>
#include <string.h>

#include <algorithm>
#include <vector>

#include <cairo.h>

#ifdef __SSE2__
#include <emmintrin.h>
#include <xmmintrin.h>
#endif

#include "vector/paint.h"

namespace tvg {

struct Stroke;

struct Polyline {
    std::vector<Point> p;
    bool closed = false;
    // 1 for a point inside a flattened curve (the path is smooth there);
    // empty when no point is known to be.
    std::vector<uint8_t> smooth;
};

// The device scale outlines are made for: the scale rounded up to an
// eighth of an octave, so a shape turned, or scaled by a little, gets the
// same outlines as before and keeps them.
inline float outlineScale(float scale)
{
    if (!(scale > 0) || !isfinite(scale)) return scale;
    return exp2f(ceilf(log2f(scale) * 8) / 8);
}
// The same for a shape placed by m: by the most m stretches a length, so
// curves and arcs keep as close to the path under an uneven scale or a
// shear as under an even one.
inline float outlineScale(const Matrix &m)
{
    const float s = m.e11 * m.e11 + m.e12 * m.e12 + m.e21 * m.e21 + m.e22 * m.e22;
    const float det = m.e11 * m.e22 - m.e12 * m.e21;
    return outlineScale(sqrtf(0.5f * (s + sqrtf(std::max(0.0f, s * s - 4 * det * det)))));
}

// How far the chords a curve is split into may stray from it, on either
// side, in device pixels: for the outline a fill (or a clip) covers, and
// for the line a stroke follows, whose outline is many times the points
// and crossings of the line's (split as finely, the strokes of a scene of
// curves cost some 30% more).
constexpr float kFillReach = 0.05f, kStrokeReach = 0.15f;

// The path as polylines; curves split finely enough for a device scale
// `scale` (device pixels per user unit) that their chords keep within
// `reach` of them.
std::vector<Polyline> flattenPath(const std::vector<Tvg_Path_Command> &cmds, const std::vector<Point> &pts, float scale,
                                  float reach = kFillReach);

// The most points flattenPath gives for the path at `scale` (the room its
// polylines are made in), counted without making them.
size_t flattenedPoints(const std::vector<Tvg_Path_Command> &cmds, const std::vector<Point> &pts, float scale,
                       float reach = kFillReach);

// The most points of each polyline flattenPath gives for the path at
// `scale` (the room each is made in), in order, counted without making
// them.
std::vector<size_t> flattenedSizes(const std::vector<Tvg_Path_Command> &cmds, const std::vector<Point> &pts,
                                   float scale, float reach = kFillReach);
// flattenPath for the polylines' room counted already (flattenedSizes of
// the same path at the same scale and reach).
std::vector<Polyline> flattenPath(const std::vector<Tvg_Path_Command> &cmds, const std::vector<Point> &pts, float scale,
                                  const std::vector<size_t> &sizes, float reach = kFillReach);

// Keeps the part from begin to end (0..1) of the length: of each polyline
// when simultaneous, else of all of them in order.
std::vector<Polyline> trimPolylines(const std::vector<Polyline> &in, float begin, float end, bool simultaneous);

// A polygon edge in device space from (x0, y0) down to (x1, y1), y0 < y1,
// with its winding (+1 when the polygon runs down it, else -1) and slope.
struct Edge {
    float x0, y0, x1, y1;
    float dir, dxdy;
    // (left unset: edges are written as soon as room is made for them)
    Edge() {}
    constexpr Edge(float ax, float ay, float bx, float by, float d, float slope)
        : x0(ax), y0(ay), x1(bx), y1(by), dir(d), dxdy(slope)
    {
    }
};

// Appends the edges of a closed polygon, its points mapped by m to the
// device, and grows b by them. Horizontal and broken edges are left out.
void appendEdges(const Point *p, size_t n, const Matrix &m, std::vector<Edge> &edges, Bounds &b);
// The same for points already mapped by a matrix's linear part, moved by
// (tx, ty): the edges come out as those of the points mapped by the whole
// matrix.
void appendEdges(const Point *p, size_t n, float tx, float ty, std::vector<Edge> &edges, Bounds &b);

// The outline of a stroke as segments: pairs of points in the polylines'
// space, the sides of polygons of one orientation (their union is the
// stroke) one polygon after another, each pair run the way its polygon
// runs it. A linear
// map of them is the outline of the stroke so mapped; filled by the
// non-zero rule they cover the union of the polygons.
std::vector<Point> strokeOutline(const std::vector<Polyline> &lines, const Stroke &stroke, float scale);

// The most points strokeOutline gives for the lines, counted without
// making them.
size_t strokeOutlinePoints(const std::vector<Polyline> &lines, const Stroke &stroke, float scale);

// Whether the areas of a stroke's polygons (which decide their way round)
// are summed two sides at a time, as they are unless a test turns it off to
// check that one at a time gives the same outlines.
void strokeAreasInPairs(bool on);

// Appends the edges of segments given as pairs of points (n points) already
// mapped, and grows b by them.
void appendSegments(const Point *p, size_t n, std::vector<Edge> &edges, Bounds &b);

// Coverage as the runs a sweep handed over (see Coverage::sweep), kept to
// be laid again while the outline, the area and the way it was swept stay
// the same.
struct CoverageRuns {
    struct Run {
        int32_t y, x, n;
        int32_t at; // where the n coverages start in bytes, or -c when all are c
    };
    struct Key {
        int x0, y0, x1, y1; // the device area
        bool evenOdd, antialias;
        float alpha;
        bool operator==(const Key &o) const
        {
            return x0 == o.x0 && y0 == o.y0 && x1 == o.x1 && y1 == o.y1 && evenOdd == o.evenOdd &&
                   antialias == o.antialias && alpha == o.alpha;
        }
    };
    Key key;
    std::vector<Run> runs;
    std::vector<uint8_t> bytes;
    size_t size() const { return runs.size() * sizeof(Run) + bytes.size(); }
    // Records a run; false (and nothing kept) past `limit` bytes.
    bool add(int y, int x, int n, const uint8_t *cov, uint8_t c, size_t limit)
    {
        if (size() + sizeof(Run) + (cov ? (size_t)n : 0) > limit) return false;
        if (cov) {
            runs.push_back(Run{y, x, n, (int32_t)bytes.size()});
            bytes.insert(bytes.end(), cov, cov + n);
        } else {
            runs.push_back(Run{y, x, n, -(int32_t)c});
        }
        return true;
    }
    // Hands the runs over as the sweep did.
    template <class Sink> void replay(Sink &&sink) const
    {
        for (const Run &r : runs) {
            if (r.at >= 0)
                sink(r.y, r.x, r.n, bytes.data() + r.at, 0);
            else
                sink(r.y, r.x, r.n, nullptr, (uint8_t)-r.at);
        }
    }
};

// Coverage of polygons over a device area under a fill rule: the share of
// each pixel where the winding of the edges is not zero (non-zero rule) or
// odd (even-odd), however many of the polygons overlap there. A row that
// every edge in it crosses whole, the edges going left to right in one
// order all down it, is accumulated edge by edge, each counting as the
// fill rule's answer on its two sides says. Any other row is cut into
// slabs at the heights where edges start, end or cross (where gaps no edge
// reaches part it, cluster by cluster); within a slab the edges keep their
// order, so the winding between neighbours is known, and only the edges
// where the rule's answer changes are accumulated, as signed area and
// cover per cell. Every row is computed from the edges in device
// coordinates alone, so an area cut into bands gives the same values as in
// one piece. A row whose slabs would take more work than a bound grown
// from its edges (a path of many thousands of points crossing itself) is
// accumulated edge by edge with their windings as they are; a slab crossed
// by many pairs of edges is cut evenly. The cells are all zero between
// uses: reading them back (finish or sweep) clears them.
class Coverage {
public:
    ~Coverage();
    // The device area x0..x1, y0..y1 (exclusive ends); false when empty.
    bool begin(int x0, int y0, int x1, int y1);
    // plain: the edges are known to need no resolving (outline_proof.h):
    // they are accumulated as they come, with their windings as they are.
    // Sound where their coverage does not overlap that of other edges of
    // the same use.
    void addEdges(const Edge *e, size_t n, bool plain = false);
    // An A8 surface of the coverage times alpha (placed at originX/Y in
    // device space), or null when nothing is covered. The caller destroys
    // it before the next begin (it borrows this object's buffer).
    cairo_surface_t *finish(bool evenOdd, bool antialias, float alpha = 1.0f);
    int originX() const { return ox; }
    int originY() const { return maskY; }

    // Hands the coverage over row by row, in runs from left to right:
    // sink(y, x, n, cov, c) with device row y and the n coverages cov of
    // columns x..x+n-1, or cov null and every one of the n coverages c
    // (c > 0). Columns between runs have no coverage.
    template <class Sink> void sweep(bool evenOdd, bool antialias, float alpha, Sink &&sink);

    // Every row resolved in slabs, even one whose edges cross it whole in
    // order, and every cluster's ends paired one by one, even where they
    // are linked to their contours' neighbours (to check that both ways
    // give the same bytes).
    void resolveEveryRow(bool on) { shortcuts = !on; }
    // Every edge summed as it is accumulated a row at a time, as those of
    // resolved rows are, not four rows at once (to check that both ways
    // give the same bytes).
    void rowAtATime(bool on) { fourRows = !on; }
    // The cells as they are so far, row after row, each row's cells of
    // its columns and the two past them (to check that ways of
    // accumulating give the same values).
    std::vector<float> cellsSoFar() const
    {
        std::vector<float> out;
        for (int y = 0; y < h; ++y) out.insert(out.end(), &acc[(size_t)y * pitch], &acc[(size_t)y * pitch] + w + 2);
        return out;
    }

private:
    // A piece of an edge within a slab: where it is at the slab's top and
    // bottom.
    struct Piece {
        float xt, xb;
        int edge;
        int8_t dir; // the edge's winding, 1 or -1
    };
    // The heights an edge spans within the row being resolved.
    struct Stretch {
        float a, b;
        int edge;
        int8_t dir;
    };
    // How an edge counts in the row being resolved: a winding (-1, 0, 1)
    // over all of it, or different ones in different slabs.
    enum : int8_t { kUnset = 2, kMixed = 3 };
    // Crossings a slab is cut at, at most; past them it is cut evenly.
    static constexpr int kCrossings = 63, kCuts = 31;
    // The most edges of a cluster looked at as a chain of edges one below
    // the other.
    static constexpr size_t kChain = 8;
    // The columns an edge's part of a row spans.
    struct Span {
        float lo, hi;
        float xa, xb; // where the edge is at the top and bottom of its part of the row
        int edge;
        int8_t sign;  // how it counts, in a row simpleRow found in order
        int8_t ends;  // kStarts and kEnds: which of the edge's ends are within the row
        int8_t dir;   // the edge's winding, 1 or -1
        int8_t loose; // those of the ends that no neighbour's end is known to meet
    };
    enum : int8_t { kStarts = 1, kEnds = 2 };
    struct Portion {
        int edge;
        float ta, tb;
        int8_t sign;
    };
    size_t lineClipped(const Edge &e, Edge *out) const;
    void accumulate(const Edge &e);
#ifdef __SSE2__
    void keepPlain(const Edge *e, size_t n);
    void addParts();
#endif
    void resolve(bool evenOdd);
    void resolveRow(int y, bool evenOdd);
    void linkEnds();
    // Whether the row's edges (the spans sorted), none of which ends within
    // the row, go left to right in the order of their spans all down it:
    // then each span's sign is how it counts.
    bool simpleRow(bool evenOdd);
    template <bool evenOdd> bool simpleRow();
    // Whether the row's spans fall into clusters that gaps can be trusted
    // between; where each ends goes in clusterEnds.
    bool closedClusters(float ya, float yb);
    bool endsPair(size_t from, size_t to, float ya, float yb);
    int cluster(int y, size_t from, size_t to, int wind, bool evenOdd);
    int slab(bool evenOdd, float ta, float tb, int wind);
    int walk(bool evenOdd, float ta, float tb, int wind);
    void part(int y, const Edge &e, float ta, float tb, float dir);
    void whole(int y, const Span &sp, float dir);
    void cells(int y, float xa, float xb, float dy, float d);
    void clearRows();
    template <bool evenOdd, bool antialias, class Sink> void sweepRows(float scale, Sink &sink);
    static inline uint8_t value(float sum, bool evenOdd, bool antialias, float scale)
    {
        float v = fabsf(sum);
        if (evenOdd) {
            v = fmodf(v, 2.0f);
            if (v > 1) v = 2 - v;
        } else if (v > 1) {
            v = 1;
        }
        if (!antialias) v = v >= 0.5f ? 1.0f : 0.0f;
        return (uint8_t)(v * scale + 0.5f);
    }
    int ox = 0, oy = 0, w = 0, h = 0, pitch = 0; // pitch: cells per row, a multiple of 4
    std::vector<float> acc;
    std::vector<unsigned char> mask;
    std::vector<uint8_t> rowCoverage; // one row's coverage while sweeping
    // The cells each row's edges reached: lo..hi (none when hi < lo).
    std::vector<int> rowLo, rowHi;
    int minRow = 0, maxRow = -1, maskY = 0;
    // The edges added since begin, cut at the area's sides, waiting for the
    // fill rule; and what resolving their rows uses.
    std::vector<Edge> edges;
    std::vector<int> byRow, rowStart, order, rowOf;
    std::vector<int8_t> signs;
    // Which ends of each edge (kStarts, kEnds) meet the next or previous
    // edge of its contour at the very same point, handing on the winding the
    // other way round: a pair that needs no other check.
    std::vector<int8_t> linked;
    std::vector<float> heights, crossings;
    std::vector<Piece> pieces, byBottom; // pieces: the slab's first pieceCount
    std::vector<Stretch> stretches;
    std::vector<uint32_t> spanning; // the stretches that span the slab
    size_t pieceCount = 0;
    std::vector<Span> spans, merged;
    // An end of an edge within the row: where, and the winding it hands on
    // below it (+dir where the edge starts, -dir where it ends).
    struct End {
        float x, y;
        int turn;
    };
    std::vector<End> ends;
    std::vector<Portion> portions; // the first portionCount hold the row's cluster
    size_t portionCount = 0;
    std::vector<size_t> clusterEnds; // where each cluster of the row's spans ends
    size_t rowBudget = 0;            // the work the row being resolved may still take
    bool endsInRow = false;          // some edge of the row being resolved ends within it
    bool shortcuts = true;           // rows laid without slabs, linked ends taken as paired
    bool fourRows = true;            // edges summed as they are, their rows' cells worked out four at once
    // The parts of rows that edges summed as they are go down, waiting for
    // addParts: the row, the columns at the part's top and bottom, and its
    // height signed by the edge's winding.
    std::vector<int> partRow;
    std::vector<float> partTop, partBottom, partHeight;
    // What addParts works out for them, four at a time, before adding them.
    std::vector<float> partCells;
    std::vector<int> partReach;
    size_t parts = 0;
};

template <class Sink> void Coverage::sweep(bool evenOdd, bool antialias, float alpha, Sink &&sink)
{
    const float scale = 255.0f * std::min(std::max(alpha, 0.0f), 1.0f);
    resolve(evenOdd);
    // The fill rule and anti-aliasing decided once, outside the loops.
    if (evenOdd)
        antialias ? sweepRows<true, true>(scale, sink) : sweepRows<true, false>(scale, sink);
    else
        antialias ? sweepRows<false, true>(scale, sink) : sweepRows<false, false>(scale, sink);
}

template <bool evenOdd, bool antialias, class Sink> void Coverage::sweepRows(float scale, Sink &sink)
{
    if (rowCoverage.size() < (size_t)pitch) rowCoverage.resize(pitch);
    uint8_t *out = rowCoverage.data();
#ifdef __SSE2__
    const __m128 vscale = _mm_set1_ps(scale), half = _mm_set1_ps(0.5f), one = _mm_set1_ps(1.0f),
                 two = _mm_set1_ps(2.0f), absMask = _mm_castsi128_ps(_mm_set1_epi32(0x7fffffff));
#endif
    // (the members read in the loops held apart: the sink may be called for
    // every run, and they would be loaded again after each call)
    const int left = ox, top = oy, width = w, cellsPerRow = pitch, last = maxRow;
    float *const cells = acc.data();
    int *const los = rowLo.data(), *const his = rowHi.data();
    for (int y = minRow; y <= last; ++y) {
        const int lo = los[y], hi = his[y];
        los[y] = INT_MAX;
        his[y] = -1;
        if (hi < lo) continue;
        float *row = cells + (size_t)y * cellsPerRow;
        // Before the first cell an edge reached nothing is covered, and past
        // the last one the windings of the row have summed to nothing.
        const int from = lo & ~3, to = std::min((hi + 4) & ~3, cellsPerRow);
        float sum = 0;
        int run = -1; // where the stretch of varying coverage being gathered began
        auto flush = [&](int end) {
            end = std::min(end, width);
            if (run >= 0 && end > run) sink(top + y, left + run, end - run, (const uint8_t *)out + run, 0);
            run = -1;
        };
        int x = from;
        while (x < to) {
#ifdef __SSE2__
            __m128 v = _mm_loadu_ps(row + x);
            if (_mm_movemask_ps(_mm_cmpneq_ps(v, _mm_setzero_ps())) == 0) {
#else
            uint32_t bits[4];
            memcpy(bits, row + x, sizeof bits);
            if ((bits[0] | bits[1] | bits[2] | bits[3]) == 0) {
#endif
                // Cells of four at a time: where all four are zero the
                // coverage stays what it was over the whole stretch.
                int end = x + 4;
#ifdef __SSE2__
                // (sixteen at a time while they are all zero, bit for bit;
                // where some are not, on to the first four of them that are
                // not, read off the same comparison)
                const __m128i none = _mm_setzero_si128();
                while (end + 16 <= to) {
                    const auto zero = [&](int k) {
                        return _mm_cmpeq_epi32(_mm_loadu_si128((const __m128i *)(row + end + k)), none);
                    };
                    const unsigned zeros = (unsigned)_mm_movemask_epi8(
                        _mm_packs_epi16(_mm_packs_epi32(zero(0), zero(4)), _mm_packs_epi32(zero(8), zero(12))));
                    if (zeros != 0xffff) {
                        end += __builtin_ctz(~zeros) & ~3;
                        break;
                    }
                    end += 16;
                }
#endif
                while (end < to) {
                    uint32_t b[4];
                    memcpy(b, row + end, sizeof b);
                    if (b[0] | b[1] | b[2] | b[3]) break;
                    end += 4;
                }
                uint8_t c = value(sum, evenOdd, antialias, scale);
                if (c) {
                    flush(x);
                    int e = std::min(end, width);
                    if (e > x) sink(top + y, left + x, e - x, nullptr, c);
                } else {
                    flush(x);
                }
                x = end;
                continue;
            }
            if (run < 0) run = x;
#ifdef __SSE2__
            // The running sum of four cells: each lane adds the lanes before it.
            _mm_storeu_ps(row + x, _mm_setzero_ps());
            v = _mm_add_ps(v, _mm_castsi128_ps(_mm_slli_si128(_mm_castps_si128(v), 4)));
            v = _mm_add_ps(v, _mm_castsi128_ps(_mm_slli_si128(_mm_castps_si128(v), 8)));
            v = _mm_add_ps(v, _mm_set1_ps(sum));
            sum = _mm_cvtss_f32(_mm_shuffle_ps(v, v, _MM_SHUFFLE(3, 3, 3, 3)));
            __m128 a = _mm_and_ps(v, absMask);
            if (evenOdd) {
                // |sum| mod 2, folded back over 1.
                __m128 q = _mm_cvtepi32_ps(_mm_cvttps_epi32(_mm_mul_ps(a, half)));
                a = _mm_sub_ps(a, _mm_mul_ps(q, two));
                a = _mm_min_ps(a, _mm_sub_ps(two, a));
            } else {
                a = _mm_min_ps(a, one);
            }
            if (!antialias) a = _mm_and_ps(_mm_cmpge_ps(a, half), one);
            __m128i c = _mm_cvttps_epi32(_mm_add_ps(_mm_mul_ps(a, vscale), half));
            c = _mm_packs_epi32(c, c);
            c = _mm_packus_epi16(c, c);
            uint32_t four = (uint32_t)_mm_cvtsi128_si32(c);
            memcpy(out + x, &four, 4);
#else
            for (int k = 0; k < 4; ++k) {
                sum += row[x + k];
                row[x + k] = 0;
                out[x + k] = value(sum, evenOdd, antialias, scale);
            }
#endif
            x += 4;
        }
        flush(x);
    }
    minRow = h;
    maxRow = -1;
}

} // namespace tvg
