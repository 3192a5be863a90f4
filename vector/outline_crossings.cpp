#include "vector/outline_crossings.h"

#include <math.h>
#include <stddef.h>
#include <stdint.h>

#include <algorithm>
#include <memory>

#include "vector/outline_boxes.h"

#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace tvg {

namespace {

// A point on the grid, in steps of it. Coordinates stay below 2^30 steps,
// so differences fit 31 bits and the products of two of them 62: every
// orientation below is exact in 64 bits.
struct GridPoint {
    int32_t x, y;
    // (left unset: buffers of them are written as soon as they are made)
    GridPoint() {}
    constexpr GridPoint(int32_t px, int32_t py) : x(px), y(py) {}
    bool operator==(const GridPoint &o) const { return x == o.x && y == o.y; }
    // Left to right, then top to bottom.
    bool operator<(const GridPoint &o) const { return x < o.x || (x == o.x && y < o.y); }
};
constexpr int32_t kFar = int32_t(1) << 30;
// The way from a corner taken as "left of it": 2^31 steps left for one
// down, nearer level than the way to any other point on the grid.
constexpr int64_t kLeft = int64_t(1) << 31;

inline int64_t cross(int64_t ax, int64_t ay, int64_t bx, int64_t by) { return ax * by - ay * bx; }
// Which side of the line through a and b c is on: > 0 one side, < 0 the
// other, 0 on it.
inline int64_t orient(GridPoint a, GridPoint b, GridPoint c)
{
    return cross(b.x - a.x, b.y - a.y, c.x - a.x, c.y - a.y);
}
inline int sign(int64_t v) { return (v > 0) - (v < 0); }
// Whether the second look sweeps the outline whole (set by tests).
thread_local bool wholeSecondLook = false;
// Whether the sweep compares each box exactly, taking out those that end
// above each new row at once (set by tests).
thread_local bool plainSearch = false;
// Whether points are read and dropped where in line, crossings sorted and
// pieces written the plain way, one at a time (set by tests; the pieces are
// the same).
thread_local bool plainCut = false;
// lrintf for a float known to fit 32 bits, without the call.
inline int32_t roundToInt(float v)
{
#ifdef __SSE2__
    return _mm_cvtss_si32(_mm_set_ss(v));
#else
    return (int32_t)lrintf(v);
#endif
}
// Whether the way (ux, uy) from a corner is on the right of a contour that
// comes in from (ax, ay) and leaves towards (bx, by) (all three from the
// corner): strictly within the turn anticlockwise from a to b, which starts
// on the right of the way in. (a and b are never the same way.)
inline bool onRight(int64_t ax, int64_t ay, int64_t bx, int64_t by, int64_t ux, int64_t uy)
{
    const int64_t ab = cross(ax, ay, bx, by);
    if (ab > 0) return cross(ax, ay, ux, uy) > 0 && cross(ux, uy, bx, by) > 0;
    if (ab < 0) return !(cross(bx, by, ux, uy) >= 0 && cross(ux, uy, ax, ay) >= 0);
    return cross(ax, ay, ux, uy) > 0;
}

// Items listed by bucket (a counting sort): out[start[b]] to
// out[start[b + 1] - 1] are those of bucket b, in the order given.
// each(k, put) calls put(b) for every bucket item k goes in (the same ones
// both times it is called); value(k) is what is listed for it.
template <class T, class Each, class Value>
void listByBucket(size_t buckets, size_t count, std::vector<int> &start, std::vector<int> &cursor, std::vector<T> &out,
                  Each &&each, Value &&value)
{
    start.assign(buckets + 1, 0);
    for (size_t k = 0; k < count; ++k) each(k, [&](size_t b) { ++start[b + 1]; });
    for (size_t b = 0; b < buckets; ++b) start[b + 1] += start[b];
    out.resize((size_t)start[buckets]);
    cursor.assign(start.begin(), start.end() - 1);
    for (size_t k = 0; k < count; ++k) each(k, [&](size_t b) { out[(size_t)cursor[b]++] = value(k); });
}

// A list that grows by one item at a time without a call on the way: room
// is made out of line, where it runs out.
template <class T> class List {
public:
    void clear() { count = 0; }
    size_t size() const { return count; }
    T &operator[](size_t k) { return items[k]; }
    const T &operator[](size_t k) const { return items[k]; }
    const T *begin() const { return items.get(); }
    const T *end() const { return items.get() + count; }
    void push_back(const T &v)
    {
        if (count == room) grow();
        items[count++] = v;
    }
    // Fewer: the first k stay.
    void resize(size_t k) { count = std::min(count, k); }

private:
    __attribute__((noinline)) void grow()
    {
        const size_t to = std::max<size_t>(2 * room, 64);
        std::unique_ptr<T[]> more(new T[to]);
        std::copy(items.get(), items.get() + count, more.get());
        items = std::move(more);
        room = to;
    }
    std::unique_ptr<T[]> items;
    size_t count = 0, room = 0;
};

class Cutter {
public:
    // Ready for an outline, its buffers kept from the one before unless
    // that was a large one.
    void reset(bool rule, float scale)
    {
        evenOdd = rule;
        if (segs.capacity() > kKeep) *this = Cutter();
        points.clear();
        segs.clear();
        contours.clear();
        crossings.clear();
        touches.clear();
        along.clear();
        anySameWay = false;
        cuts.clear();
        contourStart = 0;
        secondLook = false;
        // Steps of a power of two no longer than 1/1024 of a device pixel,
        // so a point moves by at most 1/2048 of one.
        const float steps = std::min(std::max(isfinite(scale) ? scale : 1.0f, 1e-6f), 1e6f) * 1024;
        const int exponent = (int)ceilf(log2f(steps));
        toGrid = ldexp(1.0, exponent);
        fromGrid = ldexp(1.0, -exponent);
        toGridF = (float)toGrid;
        fromGridF = (float)fromGrid;
    }

    // A contour of the n points p[0], p[stride], p[2 * stride] and so on,
    // closed on its first point.
    bool addContour(const Point *p, size_t n, size_t stride)
    {
        // (read through locals: the points are written where the vector's
        // end would be reloaded after every one)
        points.resize(contourStart + n);
        GridPoint *q = points.data();
        size_t end = contourStart;
        const bool plain = plainCut;
        GridPoint last{0, 0};
        int64_t ex = 0, ey = 0;
        for (size_t k = 0; k < n; ++k, p += stride) {
            // (times a power of two: exact, and rounded to the grid as in
            // double; not finite, or too far, fails the test)
            GridPoint g;
            if (!toGridPoint(*p, g, plain)) {
                points.resize(contourStart);
                return false;
            }
            // A point repeated carries no segment, and one in line with the
            // points either side of it (the contour going straight on, or
            // turning straight back over itself) is no corner: the contour
            // covers the same without it, and no two of its neighbouring
            // segments then lie along each other.
            if (plain) {
                while (end >= contourStart + 2 && orient(q[end - 2], q[end - 1], g) == 0) --end;
                if (end > contourStart && q[end - 1] == g) continue;
                q[end++] = g;
                continue;
            }
            // (the same, with the last point kept and, while there are two,
            // the way to it from the one before: g is in line with them
            // where that way across the way on from the last to g is 0. Once
            // points are dropped, the last left is g only where it is alone,
            // g being in line with any two ending in it; so the way is set
            // afresh wherever g is kept)
            if (end >= contourStart + 2 && cross(ex, ey, (int64_t)g.x - last.x, (int64_t)g.y - last.y) == 0) {
                --end;
                while (end >= contourStart + 2 && orient(q[end - 2], q[end - 1], g) == 0) --end;
                if (end > contourStart) last = q[end - 1];
            }
            if (end > contourStart) {
                if (last == g) continue;
                ex = (int64_t)g.x - last.x, ey = (int64_t)g.y - last.y;
            }
            last = g;
            q[end++] = g;
        }
        points.resize(end);
        close();
        return true;
    }

    bool run(std::vector<Point> &out);
    // Room for an outline of about n points.
    void reserve(size_t n)
    {
        points.reserve(n);
        segs.reserve(n);
    }

private:
    // A point on the grid, false when it is not finite or too far out.
    bool toGridPoint(const Point &p, GridPoint &g, bool plain) const
    {
#ifdef __SSE2__
        if (!plain) {
            // (x and y at once: the same products, tests and rounding)
            const __m128 v = _mm_mul_ps(_mm_castsi128_ps(_mm_loadl_epi64((const __m128i *)&p)), _mm_set1_ps(toGridF));
            const __m128 size = _mm_andnot_ps(_mm_set1_ps(-0.0f), v);
            if ((_mm_movemask_ps(_mm_cmplt_ps(size, _mm_set1_ps((float)kFar))) & 3) != 3) return false;
            const __m128i r = _mm_cvtps_epi32(v);
            g = GridPoint{_mm_cvtsi128_si32(r), _mm_cvtsi128_si32(_mm_srli_si128(r, 4))};
            return true;
        }
#endif
        const float x = p.x * toGridF, y = p.y * toGridF;
        if (!(fabsf(x) < (float)kFar && fabsf(y) < (float)kFar)) return false;
        g = GridPoint{roundToInt(x), roundToInt(y)};
        return true;
    }

    // Closes the contour being read on its first point.
    void close()
    {
        // (the same where the contour closes)
        for (bool again = true; again;) {
            again = false;
            const size_t n = points.size() - contourStart;
            if (n >= 2 && points.back() == points[contourStart]) {
                points.pop_back();
                again = true;
            } else if (n >= 3 && orient(points[points.size() - 2], points.back(), points[contourStart]) == 0) {
                points.pop_back();
                again = true;
            } else if (n >= 3 && orient(points.back(), points[contourStart], points[contourStart + 1]) == 0) {
                points.erase(points.begin() + (long)contourStart);
                again = true;
            }
        }
        // Two points or fewer enclose nothing: the contour winds 0 all round.
        if (points.size() - contourStart < 3)
            points.resize(contourStart);
        else
            addSegments(contourStart);
        contourStart = points.size();
    }

    // The segments and the contour of the points from `from` on.
    void addSegments(size_t from)
    {
        const size_t n = points.size() - from, first = segs.size();
        Contour c{(int)first, (int)n, kFar, -kFar, kFar, -kFar};
        segs.resize(first + n);
        Seg *out = segs.data() + first;
        const GridPoint *p = points.data() + from;
        // (the last segment, which closes the contour, apart: no test in
        // the loop for where the contour wraps round)
        const auto make = [&](size_t i, GridPoint a, GridPoint b, size_t next, size_t prev) {
            out[i] = Seg(a, b, (int)(first + next), (int)(first + prev));
            c.xlo = std::min(c.xlo, a.x);
            c.xhi = std::max(c.xhi, a.x);
            c.ylo = std::min(c.ylo, a.y);
            c.yhi = std::max(c.yhi, a.y);
        };
#ifdef __SSE2__
        if (!plainCut) {
            // (a segment's two points read at once, its box the lanes of
            // each pair that are the least and the most, picked with no
            // branch; and the contour's box grown by it the same way)
            const __m128i most = _mm_setr_epi32(0, -1, 0, -1);
            __m128i box = _mm_setr_epi32(kFar, -kFar, kFar, -kFar);
            const auto quick = [&](size_t i, size_t prev) {
                const __m128i ab = _mm_loadu_si128((const __m128i *)&p[i]);       // ax ay bx by
                const __m128i u = _mm_shuffle_epi32(ab, _MM_SHUFFLE(3, 1, 2, 0)); // ax bx ay by
                const __m128i w = _mm_shuffle_epi32(ab, _MM_SHUFFLE(1, 3, 0, 2)); // bx ax by ay
                const __m128i take = _mm_xor_si128(_mm_cmpgt_epi32(u, w), most);
                const __m128i sides = _mm_or_si128(_mm_and_si128(take, w), _mm_andnot_si128(take, u));
                const __m128i grow = _mm_xor_si128(_mm_cmpgt_epi32(box, sides), most);
                box = _mm_or_si128(_mm_and_si128(grow, sides), _mm_andnot_si128(grow, box));
                Seg &q = out[i];
                _mm_storeu_si128((__m128i *)&q.a, ab);
                _mm_storeu_si128((__m128i *)&q.xlo, sides);
                q.next = (int)(first + i + 1);
                q.prev = (int)(first + prev);
            };
            quick(0, n - 1);
            for (size_t i = 1; i + 1 < n; ++i) quick(i, i - 1);
            int32_t sides[4];
            _mm_storeu_si128((__m128i *)sides, box);
            c.xlo = sides[0], c.xhi = sides[1], c.ylo = sides[2], c.yhi = sides[3];
            make(n - 1, p[n - 1], p[0], 0, n - 2);
            contours.push_back(c);
            return;
        }
#endif
        make(0, p[0], p[1], 1, n - 1);
        for (size_t i = 1; i + 1 < n; ++i) make(i, p[i], p[i + 1], i + 1, i - 1);
        make(n - 1, p[n - 1], p[0], 0, n - 2);
        contours.push_back(c);
    }
    struct Seg {
        GridPoint a, b;
        int32_t xlo, xhi, ylo, yhi;
        int next, prev; // the segments that go on from b and lead to a
        Seg() {}        // (left unset, as GridPoint)
        Seg(GridPoint pa, GridPoint pb, int n, int p)
            : a(pa), b(pb), xlo(std::min(pa.x, pb.x)), xhi(std::max(pa.x, pb.x)), ylo(std::min(pa.y, pb.y)),
              yhi(std::max(pa.y, pb.y)), next(n), prev(p)
        {
        }
    };
    // (a segment's two points, then its box, sixteen bytes each: see
    // addSegments)
    static_assert(sizeof(GridPoint) == 8 && offsetof(Seg, b) == 8 && offsetof(Seg, xlo) == 16, "Seg's layout");
    struct Contour {
        int first, count;
        int32_t xlo, xhi, ylo, yhi;
    };
    // A crossing on a segment: where along it (t), the point (in the
    // outline's space, the same floats for both segments), and by how much
    // the winding on the segment's right changes past it.
    struct Crossing {
        int seg;
        double t;
        Point at;
        int change;
    };

    bool findCrossings();
    static void sortAlong(Crossing *first, Crossing *last);
    bool meet(int i, int j, int64_t o1, int64_t o2);
    void splitAt(int i, GridPoint p);
    bool split();
    bool shared(int i, int j, GridPoint at);
    bool passThrough();
    bool alongEachOther();
    bool seed(const Contour &c, int &start, int &winding);
    template <class WayOf, class Piece> bool walk(WayOf &&wayOf, Piece &&piece);
    void listInOrder();
    template <class WayOf> bool walkInOrder(WayOf &&wayOf, Point *&o);
    void bandContours();
    Point toPoint(double x, double y) const { return Point{(float)(x * fromGrid), (float)(y * fromGrid)}; }
    // (the same floats as through double: a power of two apart)
    Point toPoint(GridPoint p) const { return Point{(float)p.x * fromGridF, (float)p.y * fromGridF}; }
    int rule(int w) const { return evenOdd ? (w & 1) : (int)(w != 0); }

    static constexpr size_t kKeep = 1 << 16;
    static constexpr size_t kFewMade = 16; // the most segments the cut made for a narrow second look
    static constexpr size_t kCrowd = 64;   // the most segments ending at one point where contours meet
    static constexpr size_t kFewAlong = 16; // the most crossings of a segment sortAlong puts in order by insertion
    size_t seedWork = 0;                   // what seeding may still look at
    bool evenOdd = false;
    double toGrid = 1, fromGrid = 1; // grid steps per unit of the outline's space, and back
    float toGridF = 1, fromGridF = 1;
    size_t contourStart = 0;
    std::vector<GridPoint> points;
    std::vector<Seg> segs;
    std::vector<Contour> contours;
    List<Crossing> crossings;
    // Segments with an end at a point where other segments than its
    // neighbour in its contour end too.
    struct Touch {
        GridPoint at;
        int seg;
    };
    std::vector<Touch> touches;
    std::vector<uint8_t> touched; // of each segment: 1 its first end in touches, 2 its second
    void touch(int seg, GridPoint at)
    {
        const uint8_t end = segs[(size_t)seg].a == at ? 1 : 2;
        if (touched[(size_t)seg] & end) return;
        touched[(size_t)seg] |= end;
        touches.push_back(Touch{at, seg});
    }
    // Segments found to be one and the same segment as another, either
    // way round (each pair found, one after the other), and whether any two
    // run the same way.
    std::vector<int> along;
    bool anySameWay = false;
    // Points of segments found inside others (two contours meeting along a
    // stretch, or a corner on a segment): where the second look cuts them.
    std::vector<Touch> cuts;
    bool secondLook = false;

    // What the sweep uses: the segments by the row of the grid they start
    // in, and the boxes of those that reach the row being looked at.
    std::vector<int> rowStart, cursor, order;
    Boxes active, made;
    PlainBoxes plainActive, plainMade;
    std::vector<int> hits; // the boxes that meet the segment looked at
    // and the sides of each one's line the segment's ends are on
    struct Sides {
        int64_t o1, o2;
    };
    std::vector<Sides> hitSides;
    // What the second look uses: each segment's index after the cut (-1
    // for one cut), and which segments the cut made.
    std::vector<int> renamed, looked;
    std::vector<uint8_t> fresh;
    // What the seeds use: the contours by the bands of height they reach.
    std::vector<int> bandStart, inBand;
    int32_t bandTop = 0;
    int bandShift = 0;
    // What run uses: the crossings of each segment in order along it
    // (and, but for the plain cut, its end after them: see listInOrder).
    std::vector<int> from, several;
    std::vector<Crossing> bySeg;
    std::vector<Point> walked; // the pieces as they are written
    size_t budget = 0; // the most crossings (two per crossing) worth cutting at
};

// Whether segments i and j (i's bounding box meeting j's) may be cut:
// they cross at a point inside both (recorded), or meet only at an end of
// both (recorded when they are not neighbours in a contour), or do not
// meet. False where they lie along each other or an end of one lies inside
// the other. o1 and o2 are the sides of i's line j's ends are on
// (orient(e.a, e.b, f.a) and orient(e.a, e.b, f.b) below), worked out
// already by the sweep, which passes over neighbours in a contour (they
// meet at their shared end alone: no three points of a contour in a row
// are kept) and segments with both ends on one side of the other's line
// (they do not meet).
bool Cutter::meet(int i, int j, int64_t o1, int64_t o2)
{
    const Seg &e = segs[(size_t)i], &f = segs[(size_t)j];
    const int64_t o3 = orient(f.a, f.b, e.a), o4 = orient(f.a, f.b, e.b);
    if (!o1 || !o2 || !o3 || !o4) {
        const bool sameWay = e.a == f.a && e.b == f.b;
        if (sameWay || (e.a == f.b && e.b == f.a)) {
            // One segment run twice (contours along each other there, or
            // one contour run over itself). Run both ways, it parts no
            // windings and the pieces of the two cancel; run the same way,
            // the two are taken as lying side by side (see alongEachOther).
            // Each end is where both pass.
            if (touches.size() + 4 > budget || along.size() + 2 > budget) return false;
            touch(i, e.a), touch(j, e.a), touch(i, e.b), touch(j, e.b);
            along.push_back(i), along.push_back(j);
            anySameWay = anySameWay || sameWay;
            return true;
        }
        // A point on the line of the other segment, within it (bounding
        // boxes tell, the three being in a line) and not one of its ends:
        // the segment is cut there on the second look, so that where
        // segments meet is always where both end.
        const auto inside = [](const Seg &s, GridPoint p) {
            return p.x >= s.xlo && p.x <= s.xhi && p.y >= s.ylo && p.y <= s.yhi && !(p == s.a) && !(p == s.b);
        };
        const bool cutE1 = !o1 && inside(e, f.a), cutE2 = !o2 && inside(e, f.b);
        const bool cutF1 = !o3 && inside(f, e.a), cutF2 = !o4 && inside(f, e.b);
        if (cutE1 || cutE2 || cutF1 || cutF2) {
            if (secondLook || cuts.size() + 4 > budget) return false;
            if (cutE1) splitAt(i, f.a);
            if (cutE2) splitAt(i, f.b);
            if (cutF1) splitAt(j, e.a);
            if (cutF2) splitAt(j, e.b);
            return true;
        }
        if (e.a == f.a || e.a == f.b) return shared(i, j, e.a);
        if (e.b == f.a || e.b == f.b) return shared(i, j, e.b);
        return true;
    }
    if (sign(o1) == sign(o2) || sign(o3) == sign(o4)) return true;
    if (crossings.size() + 2 > budget) return false;
    // Where along each: the share of the way each one's ends lie from the
    // other's line.
    const double te = (double)o3 / (double)(o3 - o4), tf = (double)o1 / (double)(o1 - o2);
    const Point at =
        toPoint((double)e.a.x + te * (double)(e.b.x - e.a.x), (double)e.a.y + te * (double)(e.b.y - e.a.y));
    // Past the crossing, e has on its right what was on f's other side.
    const int change = -sign(cross(f.b.x - f.a.x, f.b.y - f.a.y, e.b.x - e.a.x, e.b.y - e.a.y));
    crossings.push_back(Crossing{i, te, at, change});
    crossings.push_back(Crossing{j, tf, at, -change});
    return true;
}

void Cutter::splitAt(int i, GridPoint p) { cuts.push_back(Touch{p, i}); }

// The contours again with the points found inside segments added to them,
// each segment's in order along it; false when none were.
bool Cutter::split()
{
    if (cuts.empty()) return false;
    std::sort(cuts.begin(), cuts.end(), [&](const Touch &l, const Touch &r) {
        if (l.seg != r.seg) return l.seg < r.seg;
        const Seg &s = segs[(size_t)l.seg];
        const int64_t dx = s.b.x - s.a.x, dy = s.b.y - s.a.y;
        return (l.at.x - s.a.x) * dx + (l.at.y - s.a.y) * dy < (r.at.x - s.a.x) * dx + (r.at.y - s.a.y) * dy;
    });
    cuts.erase(std::unique(cuts.begin(), cuts.end(),
                           [](const Touch &l, const Touch &r) { return l.seg == r.seg && l.at == r.at; }),
               cuts.end());
    const std::vector<GridPoint> was = std::move(points);
    const std::vector<Contour> old = std::move(contours);
    points.clear();
    points.reserve(was.size() + cuts.size());
    segs.clear();
    contours.clear();
    // Each segment's index now, or -1 for one cut; and which segments the
    // cut made. (A segment's index is its first point's.)
    renamed.assign(was.size(), -1);
    fresh.assign(was.size() + cuts.size(), 0);
    size_t k = 0;
    for (const Contour &c : old) {
        const size_t from = points.size();
        for (int i = c.first; i < c.first + c.count; ++i) {
            const size_t at = points.size();
            points.push_back(was[(size_t)i]);
            for (; k < cuts.size() && cuts[k].seg == i; ++k) points.push_back(cuts[k].at);
            if (points.size() == at + 1)
                renamed[(size_t)i] = (int)at;
            else
                std::fill(fresh.begin() + (long)at, fresh.begin() + (long)points.size(), 1);
        }
        addSegments(from);
    }
    cuts.clear();
    // What the first look found between segments that were not cut stays
    // (crossings come in twos, one for each segment); the second looks only
    // at pairs with a segment the cut made.
    size_t kept = 0;
    for (size_t c = 0; c + 1 < crossings.size(); c += 2) {
        const int a = renamed[(size_t)crossings[c].seg], b = renamed[(size_t)crossings[c + 1].seg];
        if (a < 0 || b < 0) continue;
        crossings[kept] = crossings[c];
        crossings[kept + 1] = crossings[c + 1];
        crossings[kept].seg = a;
        crossings[kept + 1].seg = b;
        kept += 2;
    }
    crossings.resize(kept);
    touched.assign(segs.size(), 0);
    kept = 0;
    for (const Touch &t : touches) {
        const int i = renamed[(size_t)t.seg];
        if (i < 0) continue;
        touches[kept++] = Touch{t.at, i};
        touched[(size_t)i] |= segs[(size_t)i].a == t.at ? 1 : 2;
    }
    touches.resize(kept);
    // (and the pairs of the same segment, where neither was cut: the second
    // look finds those of the pieces)
    kept = 0;
    for (size_t k = 0; k + 1 < along.size(); k += 2) {
        const int a = renamed[(size_t)along[k]], b = renamed[(size_t)along[k + 1]];
        if (a < 0 || b < 0) continue;
        along[kept] = a;
        along[kept + 1] = b;
        kept += 2;
    }
    along.resize(kept);
    return true;
}

// Segments i and j with an end at the same point: they meet there alone
// unless they leave it the same way.
bool Cutter::shared(int i, int j, GridPoint at)
{
    const Seg &e = segs[(size_t)i], &f = segs[(size_t)j];
    const GridPoint u = e.a == at ? e.b : e.a, v = f.a == at ? f.b : f.a;
    const int64_t ux = u.x - at.x, uy = u.y - at.y, vx = v.x - at.x, vy = v.y - at.y;
    if (cross(ux, uy, vx, vy) == 0 && ux * vx + uy * vy > 0) return false;
    if (touches.size() + 2 > budget) return false;
    touch(i, at), touch(j, at);
    return true;
}

// Where contours pass through the same point, the winding right of one
// changes there by the segments of the others that leave or reach the point
// on its right: recorded as a crossing at the start of the segment it
// leaves by.
bool Cutter::passThrough()
{
    if (touches.empty()) return true;
    // (each end of a segment is in touches once: see touch)
    std::sort(touches.begin(), touches.end(),
              [](const Touch &l, const Touch &r) { return l.at < r.at || (l.at == r.at && l.seg < r.seg); });
    for (size_t a = 0, b; a < touches.size(); a = b) {
        const GridPoint p = touches[a].at;
        b = a;
        while (b < touches.size() && touches[b].at == p) ++b;
        // (each segment there weighed against each other: a point that many
        // contours pass through is left to the others)
        if (b - a > kCrowd) return false;
        for (size_t k = a; k < b; ++k) {
            const Seg &in = segs[(size_t)touches[k].seg];
            if (!(in.b == p)) continue;
            const int outIndex = in.next;
            const Seg &out = segs[(size_t)outIndex];
            // The right of the contour at p: from the way back along `in`
            // round (anticlockwise, as orientations count) to the way out.
            const int64_t ax = in.a.x - p.x, ay = in.a.y - p.y, bx = out.b.x - p.x, by = out.b.y - p.y;
            int change = 0;
            for (size_t m = a; m < b; ++m) {
                const int index = touches[m].seg;
                if (index == touches[k].seg || index == outIndex) continue;
                const Seg &s = segs[(size_t)index];
                const bool leaves = s.a == p;
                const GridPoint q = leaves ? s.b : s.a;
                // Turning anticlockwise over a segment that leaves p takes
                // one from its right to its left, over one that reaches p
                // the other way.
                if (onRight(ax, ay, bx, by, q.x - p.x, q.y - p.y)) change += leaves ? -1 : 1;
            }
            if (change) crossings.push_back(Crossing{outIndex, -1.0, toPoint(p), change});
        }
    }
    return true;
}

// Where segments are one and the same (their pairs in `along`), they are
// taken as lying side by side in the order of their index, the first
// rightmost as it runs: the winding on the right of each is then the one
// between it and those before it. Each parts windings one apart, and
// together they part those either side of the line they run along, as
// the fill rule sees it there (a segment run once each way parts none).
// The windings the walk hands on are those beyond all of them (passThrough
// and the seeds pass over a segment that leaves or reaches a point the way
// another does): each segment's is moved to its own by a change at its
// start, undone at its end. Nothing to do where none runs the same way as
// another: every change is then 0.
bool Cutter::alongEachOther()
{
    if (!anySameWay) return true;
    // The segments by where they run (their ends in order), then by index.
    const auto ends = [&](int k) {
        const Seg &s = segs[(size_t)k];
        return s.a < s.b ? std::make_pair(s.a, s.b) : std::make_pair(s.b, s.a);
    };
    std::sort(along.begin(), along.end(), [&](int l, int r) {
        const auto el = ends(l), er = ends(r);
        if (!(el.first == er.first)) return el.first < er.first;
        if (!(el.second == er.second)) return el.second < er.second;
        return l < r;
    });
    along.erase(std::unique(along.begin(), along.end()), along.end());
    for (size_t g = 0, h; g < along.size(); g = h) {
        const auto at = ends(along[g]);
        h = g + 1;
        while (h < along.size() && ends(along[h]) == at) ++h;
        // (each one's way: 1 as the first runs, -1 the other way)
        const GridPoint first = segs[(size_t)along[g]].a;
        int total = 0;
        for (size_t k = g; k < h; ++k) total += segs[(size_t)along[k]].a == first ? 1 : -1;
        int before = 0;
        for (size_t k = g; k < h; ++k) {
            const Seg &s = segs[(size_t)along[k]];
            const int way = s.a == first ? 1 : -1;
            // The same way as the first: beyond those before it on the
            // first's right; the other way: beyond those after it on the
            // first's left.
            const int change = way > 0 ? -before : total - before - way;
            before += way;
            if (!change) continue;
            if (crossings.size() + 2 > budget) return false;
            crossings.push_back(Crossing{along[k], 0.0, toPoint(s.a), change});
            crossings.push_back(Crossing{along[k], 1.0, toPoint(s.b), -change});
        }
    }
    return true;
}

bool Cutter::findCrossings()
{
    // A sweep down the outline, a row of the grid at a time (about a device
    // pixel): each segment checked against those begun in its row or above
    // that reach it.
    const size_t n = segs.size();
    if (!secondLook) touched.assign(n, 0);
    // (the outline's box: that of its contours, round the same points)
    int32_t top = contours[0].ylo, bottom = contours[0].yhi, left = contours[0].xlo, right = contours[0].xhi;
    for (const Contour &c : contours) {
        top = std::min(top, c.ylo);
        bottom = std::max(bottom, c.yhi);
        left = std::min(left, c.xlo);
        right = std::max(right, c.xhi);
    }
    int shift = 10;
    while (((bottom - top) >> shift) > (int64_t)(2 * n + 64)) ++shift;
    const size_t rows = (size_t)((bottom - top) >> shift) + 1;
    // The coarse grid of the boxes: the outline's box in steps of 16 bits.
    int coarseShift = 0;
    while ((std::max(right - left, bottom - top) >> coarseShift) > INT16_MAX) ++coarseShift;
    // (tags tell segments apart while there are few enough; past that none
    // is skipped by its tag, and the exact check below skips them)
    const bool tagged = n < 0xffff;
    const bool exactly = !plainSearch && tagged && coarseShift == 0;
    // The second look checks only pairs with a segment the cut made. When
    // the cut made few, a segment whose box misses the box round all of
    // them is in no such pair, and is passed over. (The work left is then
    // well inside `checks` either way, so whether the look gives up does
    // not depend on it.)
    int32_t nearX0 = INT32_MIN, nearX1 = INT32_MAX, nearY0 = INT32_MIN, nearY1 = INT32_MAX;
    if (secondLook && !wholeSecondLook) {
        size_t few = 0;
        nearX0 = nearY0 = INT32_MAX;
        nearX1 = nearY1 = INT32_MIN;
        for (size_t i = 0; i < n && few <= kFewMade; ++i)
            if (fresh[i]) {
                const Seg &s = segs[i];
                ++few;
                nearX0 = std::min(nearX0, s.xlo), nearX1 = std::max(nearX1, s.xhi);
                nearY0 = std::min(nearY0, s.ylo), nearY1 = std::max(nearY1, s.yhi);
            }
        if (few > kFewMade) nearX0 = nearY0 = INT32_MIN, nearX1 = nearY1 = INT32_MAX;
    }
    // (those looked at, listed by row: the segments whose boxes meet that
    // box, or all of them)
    const bool narrow = nearX0 != INT32_MIN;
    if (narrow) {
        looked.clear();
        for (size_t i = 0; i < n; ++i) {
            const Seg &s = segs[i];
            if (!(s.xhi < nearX0 || s.xlo > nearX1 || s.yhi < nearY0 || s.ylo > nearY1)) looked.push_back((int)i);
        }
    }
    const size_t count = narrow ? looked.size() : n;
    const auto segAt = [&](size_t k) { return narrow ? looked[k] : (int)k; };
    listByBucket(
        rows, count, rowStart, cursor, order,
        [&](size_t k, auto &&put) { put((size_t)((segs[(size_t)segAt(k)].ylo - top) >> shift)); }, segAt);
#ifdef __SSE2__
    const __m128i origin = _mm_setr_epi32(left, left, top, top), by = _mm_cvtsi32_si128(coarseShift);
#endif
    const bool plain = plainSearch;
    if (plain) {
        plainActive.clear(n);
        plainMade.clear(secondLook ? n : 0);
    } else {
        active.clear(n, rows);
        made.clear(secondLook ? n : 0, secondLook ? rows : 0);
    }
    hits.resize(n + 8);
    hitSides.resize(n + 8);
    // (the boxes looked at count too: many tall segments side by side meet
    // no box of another, yet cost as much)
    size_t checks = 64 * n + 65536;
    // (the segments row by row, in order: rows with none are passed over)
    int64_t row = -1;
    for (size_t k = 0; k < count; ++k) {
        const int i = order[k];
        const Seg &s = segs[(size_t)i];
        const int64_t r = (s.ylo - top) >> shift;
        // (at each row's first segment, those that end above the row leave)
        if (r > row) {
            if (plain) {
                const int32_t rowTop = (int32_t)(top + (r << shift));
                plainActive.keep(rowTop);
                if (secondLook) plainMade.keep(rowTop);
            } else {
                active.keep((size_t)r);
                if (secondLook) made.keep((size_t)r);
            }
        }
        row = r;
        // (on the second look, a segment the cut made is checked against
        // all before it, any other against those the cut made)
        const bool isNew = !secondLook || fresh[(size_t)i];
        const size_t boxes = plain ? (isNew ? plainActive : plainMade).size() : (isNew ? active : made).size();
        if (boxes / 4 >= checks) return false;
        checks -= boxes / 4;
        // The segments whose boxes may meet its box: on the coarse grid,
        // then exactly. (Neighbours in a contour meet at their shared end
        // alone: they are passed over.)
        CoarseBox box;
#ifdef __SSE2__
        const __m128i sides = _mm_sra_epi32(_mm_sub_epi32(_mm_loadu_si128((const __m128i *)&s.xlo), origin), by);
        _mm_storel_epi64((__m128i *)&box, _mm_packs_epi32(sides, sides));
#else
        box = CoarseBox{(int16_t)((s.xlo - left) >> coarseShift), (int16_t)((s.xhi - left) >> coarseShift),
                        (int16_t)((s.ylo - top) >> coarseShift), (int16_t)((s.yhi - top) >> coarseShift)};
#endif
        const size_t maybe =
            plain ? (isNew ? plainActive : plainMade).meeting(s.xlo, s.xhi, s.ylo, s.yhi, s.prev, s.next, hits.data())
                  : (isNew ? active : made)
                        .meeting(box, tagged ? (int16_t)s.prev : (int16_t)-2, tagged ? (int16_t)s.next : (int16_t)-2,
                                 hits.data());
        // (most of those that meet lie wholly on one side of the line
        // through another: meet would pass them over, and they are dropped
        // here first, with no branch on which)
        // (where the coarse grid is the exact one and the tags tell every
        // segment apart, those listed are those that meet)
        size_t found = 0, near = 0;
        if (exactly) {
            found = maybe;
            for (size_t h = 0; h < maybe; ++h) {
                const int j = hits[h];
                const Seg &e = segs[(size_t)j];
                const int64_t o1 = orient(e.a, e.b, s.a), o2 = orient(e.a, e.b, s.b);
                hits[near] = j, hitSides[near] = Sides{o1, o2};
                near += !(((o1 > 0) & (o2 > 0)) | ((o1 < 0) & (o2 < 0)));
            }
        } else {
#ifdef __SSE2__
            // (s's box with each side where the one it faces is:
            // right, left, bottom, top)
            const __m128i facing = _mm_shuffle_epi32(_mm_loadu_si128((const __m128i *)&s.xlo), _MM_SHUFFLE(2, 3, 0, 1));
#endif
            for (size_t h = 0; h < maybe; ++h) {
                const int j = hits[h];
                const Seg &e = segs[(size_t)j];
#ifdef __SSE2__
                // (e's sides against the other sides of s's box, four at once:
                // left of it, right of it, above it, below it)
                const __m128i theirs = _mm_loadu_si128((const __m128i *)&e.xlo);
                const bool apart = (_mm_movemask_ps(_mm_castsi128_ps(_mm_cmpgt_epi32(theirs, facing))) & 5) |
                                   (_mm_movemask_ps(_mm_castsi128_ps(_mm_cmplt_epi32(theirs, facing))) & 10);
                const bool meets = !apart & (j != s.prev) & (j != s.next);
#else
                const bool meets = (e.yhi >= s.ylo) & (e.ylo <= s.yhi) & (e.xhi >= s.xlo) & (e.xlo <= s.xhi) &
                                   (j != s.prev) & (j != s.next);
#endif
                const int64_t o1 = orient(e.a, e.b, s.a), o2 = orient(e.a, e.b, s.b);
                hits[near] = j, hitSides[near] = Sides{o1, o2};
                near += meets & !(((o1 > 0) & (o2 > 0)) | ((o1 < 0) & (o2 < 0)));
                found += meets;
            }
        }
        if (found > checks) return false;
        checks -= found;
        for (size_t h = 0; h < near; ++h)
            if (!meet(hits[h], i, hitSides[h].o1, hitSides[h].o2)) return false;
        if (plain) {
            plainActive.add(s.xlo, s.xhi, s.ylo, s.yhi, i);
            if (secondLook && isNew) plainMade.add(s.xlo, s.xhi, s.ylo, s.yhi, i);
        } else {
            const int end = (int)((s.yhi - top) >> shift);
            const int16_t t = tagged ? (int16_t)i : (int16_t)-1;
            active.add(box, t, i, end);
            if (secondLook && isNew) made.add(box, t, i, end);
        }
    }
    return true;
}

// Lists the contours by the bands of height they reach, for the seeds: about
// one band a contour, made coarser while the lists would grow past a few
// entries a contour (many tall contours side by side).
void Cutter::bandContours()
{
    int32_t top = contours[0].ylo, bottom = contours[0].yhi;
    for (const Contour &c : contours) {
        top = std::min(top, c.ylo);
        bottom = std::max(bottom, c.yhi);
    }
    const size_t limit = 4 * contours.size() + 1024;
    bandTop = top;
    bandShift = 0;
    const auto bandOf = [&](int32_t y) { return (size_t)(((int64_t)y - top) >> bandShift); };
    while (((int64_t)bottom - top) >> bandShift >= (int64_t)contours.size()) ++bandShift;
    for (;; ++bandShift) {
        size_t entries = 0;
        for (const Contour &c : contours) entries += bandOf(c.yhi) - bandOf(c.ylo) + 1;
        if (entries <= limit) break;
    }
    const size_t bands = bandOf(bottom) + 1;
    listByBucket(
        bands, contours.size(), bandStart, cursor, inBand,
        [&](size_t k, auto &&put) {
            for (size_t b = bandOf(contours[k].ylo), last = bandOf(contours[k].yhi); b <= last; ++b) put(b);
        },
        [](size_t k) { return (int)k; });
}

// The first segment of contour c to walk from and the winding on its right
// at its start, from the winding just left of the corner it starts at.
bool Cutter::seed(const Contour &c, int &start, int &winding)
{
    // The segments with an end at a corner: where other contours pass
    // through it, those touches list; else its own two.
    const auto at = [&](GridPoint p) {
        return std::equal_range(touches.begin(), touches.end(), Touch{p, 0},
                                [](const Touch &l, const Touch &r) { return l.at < r.at; });
    };
    // The leftmost corner (then nothing of the contour itself is left of it),
    // the leftmost so far kept at hand.
    int first = c.first;
    GridPoint v = segs[(size_t)first].a;
    for (int k = c.first + 1; k < c.first + c.count; ++k) {
        const GridPoint p = segs[(size_t)k].a;
        if (p < v) first = k, v = p;
    }
    // The winding just left of v: the segments crossing the level line left
    // of it, each +1 going down, -1 going up (as the rows sum them), with the
    // line taken just below v where it meets their ends. (Those with an end
    // at v meet the line there alone.)
    int left = 0;
    const size_t band = (size_t)(((int64_t)v.y - bandTop) >> bandShift);
    // (each contour looked at counts toward the seeds' work)
    if ((size_t)(bandStart[band + 1] - bandStart[band]) > seedWork) return false;
    seedWork -= (size_t)(bandStart[band + 1] - bandStart[band]);
    for (int b = bandStart[band]; b < bandStart[band + 1]; ++b) {
        const Contour &o = contours[(size_t)inBand[(size_t)b]];
        // (a contour wholly left of v winds 0 about it)
        if (o.xlo >= v.x || o.xhi < v.x || o.ylo > v.y || o.yhi <= v.y) continue;
        if ((size_t)o.count > seedWork) return false;
        seedWork -= (size_t)o.count;
        // (each segment starts where the one before it ended: whether that
        // is below v carried on)
        bool aBelow = segs[(size_t)o.first].a.y > v.y;
        for (int k = o.first; k < o.first + o.count; ++k) {
            const Seg &s = segs[(size_t)k];
            const bool bBelow = s.b.y > v.y, level = aBelow == bBelow;
            aBelow = bBelow;
            if (level || s.a == v || s.b == v) continue;
            const int64_t side = orient(s.a, s.b, v);
            if (!side) return false;
            if (s.b.y > s.a.y)
                left += side < 0;
            else
                left -= side > 0;
        }
    }
    // That is the winding a little way left of v and a shade below it, the
    // way kLeft points: closer to level than any segment can run, so no
    // segment at v runs between it and the level line. From there round v
    // anticlockwise to just short of the way out: the right of the first
    // segment. Each segment at v passed on the way changes the winding as one
    // turning over it does (see passThrough).
    const GridPoint b = segs[(size_t)first].b;
    const auto over = [&](int k) {
        const Seg &s = segs[(size_t)k];
        const bool leaves = s.a == v;
        const GridPoint q = leaves ? s.b : s.a;
        return onRight(-kLeft, 1, b.x - v.x, b.y - v.y, q.x - v.x, q.y - v.y) ? (leaves ? -1 : 1) : 0;
    };
    const auto touching = at(v);
    if (touching.first == touching.second) {
        left += over(segs[(size_t)first].prev);
    } else {
        for (auto t = touching.first; t != touching.second; ++t)
            if (t->seg != first) left += over(t->seg);
    }
    start = first;
    winding = left;
    return true;
}

// Crossings in order along their segment. (A few, as mostly, by insertion
// in place, as std::sort orders up to 16: the same order where two are as
// far along.)
void Cutter::sortAlong(Crossing *first, Crossing *last)
{
    if (last - first > (long)kFewAlong) {
        std::sort(first, last, [](const Crossing &l, const Crossing &r) { return l.t < r.t; });
        return;
    }
    for (Crossing *k = first + 1; k < last; ++k) {
        const Crossing c = *k;
        Crossing *to = k;
        for (; to > first && c.t < to[-1].t; --to) *to = to[-1];
        *to = c;
    }
}

bool Cutter::run(std::vector<Point> &out)
{
    out.clear();
    if (segs.empty()) return true;
    budget = 4 * segs.size() + 4096;
    seedWork = 16 * segs.size() + 65536;
    if (!findCrossings()) return false;
    if (split()) {
        secondLook = true;
        if (!findCrossings()) return false;
    }
    if (!passThrough() || !alongEachOther()) return false;
    const size_t n = segs.size();
    // The crossings of each segment, in order along it.
    const bool plain = plainCut;
    if (plain)
        // (put in order as the walk comes to each segment)
        listByBucket(
            n, crossings.size(), from, cursor, bySeg, [&](size_t k, auto &&put) { put((size_t)crossings[k].seg); },
            [&](size_t k) { return crossings[k]; });
    else
        listInOrder();
    bandContours();
    // (`way`: whether the rule differs either side, and which way round:
    // rule(right) - rule(right - 1))
    const bool odd = evenOdd;
    const auto wayOf = [odd](int right) { return odd ? ((right & 1) ? 1 : -1) : (right == 1) - (right == 0); };
    if (plain) {
        out.reserve(2 * (n + crossings.size()));
        const auto ruleWay = [&](int right) { return rule(right) - rule(right - 1); };
        const auto piece = [&](Point p, Point q, int way) {
            if (!way || (p.x == q.x && p.y == q.y)) return;
            if (way > 0) {
                out.push_back(p);
                out.push_back(q);
            } else {
                out.push_back(q);
                out.push_back(p);
            }
        };
        if (!walk(ruleWay, piece)) {
            out.clear();
            return false;
        }
        return true;
    }
    // Each piece written through a pointer, into room for them all (a
    // piece a segment and one more a crossing, and one written but not
    // kept past them).
    const size_t room = 2 * (n + crossings.size() + 1);
    if (walked.size() < room) walked.resize(room);
    Point *o = walked.data();
    if (!walkInOrder(wayOf, o)) return false;
    out.assign(walked.data(), o);
    return true;
}

// The crossings listed by segment (a counting sort, in the order they
// came), each segment's followed by its end, a crossing that changes
// nothing and lies past the rest; then each segment's put in order along
// it as sortAlong would: two by swapping them where the second lies
// before the first, more by sortAlong.
void Cutter::listInOrder()
{
    const size_t n = segs.size(), count = crossings.size();
    from.assign(n + 1, 0);
    for (const Crossing &x : crossings) ++from[(size_t)x.seg + 1];
    // (the segments with two or more, listed with no branch on which)
    several.resize(n);
    int *sum = from.data(), *many = several.data();
    size_t m = 0;
    for (size_t i = 0, total = 0; i < n; ++i) {
        const int own = sum[i + 1];
        many[m] = (int)i;
        m += own > 1;
        sum[i + 1] = (int)(total += (size_t)own + 1);
    }
    bySeg.resize(count + n);
    cursor.assign(from.begin(), from.end() - 1);
    int *next = cursor.data();
    Crossing *list = bySeg.data();
    for (const Crossing &x : crossings) list[next[(size_t)x.seg]++] = x;
    for (size_t i = 0; i < n; ++i) list[sum[i + 1] - 1] = Crossing{(int)i, 2.0, toPoint(segs[i].b), 0};
    for (size_t k = 0; k < m; ++k) {
        const size_t i = (size_t)many[k];
        Crossing *first = list + sum[i], *last = list + sum[i + 1] - 1;
        const size_t c = (size_t)(last - first);
        if (c == 2) {
            // (both written, the one that lies first first, with no branch)
            const Crossing a = first[0], b = first[1];
            const bool swap = b.t < a.t;
            first[0] = swap ? b : a;
            first[1] = swap ? a : b;
        } else if (c <= kFewAlong) {
            // Each put at its rank: how many lie before it, those as far
            // along that came before it among them, as by insertion. (The
            // comparisons branch on nothing; insertion would, on each.)
            double t[kFewAlong];
            Crossing ranked[kFewAlong];
            for (size_t j = 0; j < c; ++j) t[j] = first[j].t;
            for (size_t u = 0; u < c; ++u) {
                const double at = t[u];
                size_t rank = 0;
                for (size_t j = 0; j < u; ++j) rank += t[j] <= at;
                for (size_t j = u + 1; j < c; ++j) rank += t[j] < at;
                ranked[rank] = first[u];
            }
            std::copy(ranked, ranked + c, first);
        } else {
            sortAlong(first, last);
        }
    }
}

// The contours walked as walk does, each segment's crossings and end in
// one run (listInOrder): each piece from the point before to the next one
// on, with the way there; its two points written at o whatever the way,
// and o moved past them only where they are a piece.
template <class WayOf> bool Cutter::walkInOrder(WayOf &&wayOf, Point *&o)
{
    const Crossing *list = bySeg.data();
    const int *first = from.data();
    Point *to = o;
    for (const Contour &c : contours) {
        int start = 0, winding = 0;
        if (!seed(c, start, winding)) return false;
        const int was = winding;
        int skipped = 0, way = wayOf(winding);
        Point p = toPoint(segs[(size_t)start].a);
        const auto along = [&](int m, int end) {
            for (; m < end; ++m) {
                const Crossing &x = list[m];
                const Point q = x.at;
#ifdef __SSE2__
                // (p then q, or q then p where the way is back)
                const __m128 pq = _mm_castsi128_ps(
                    _mm_unpacklo_epi64(_mm_loadl_epi64((const __m128i *)&p), _mm_loadl_epi64((const __m128i *)&q)));
                const __m128 back = _mm_castsi128_ps(_mm_set1_epi32(-(way < 0)));
                _mm_storeu_ps(&to->x, _mm_or_ps(_mm_andnot_ps(back, pq),
                                                _mm_and_ps(back, _mm_shuffle_ps(pq, pq, _MM_SHUFFLE(1, 0, 3, 2)))));
#else
                to[0] = way < 0 ? q : p;
                to[1] = way < 0 ? p : q;
#endif
                to += 2 * (size_t)((way != 0) & !(p.x == q.x && p.y == q.y));
                winding += x.change;
                way = wayOf(winding);
                p = q;
            }
        };
        // The seed's segment first, past the crossings at its start (the
        // seed is the winding already past the corner it starts at), then
        // the rest of the contour round to it.
        int m = first[start];
        for (; list[m].t < 0; ++m) skipped += list[m].change;
        along(m, first[c.first + c.count]);
        along(first[c.first], first[start]);
        if (winding + skipped != was) return false;
    }
    o = to;
    return true;
}

// Each contour walked from its seed: the winding on the right of a segment
// goes on to the next one at their shared point (the same side of the
// contour there) and changes at each crossing. piece(p, q, way) is given
// each stretch between crossings with the way of it.
template <class WayOf, class Piece> bool Cutter::walk(WayOf &&wayOf, Piece &&piece)
{
    for (const Contour &c : contours) {
        int start = 0, winding = 0;
        if (!seed(c, start, winding)) return false;
        const int was = winding;
        int skipped = 0, way = wayOf(winding);
        // (each segment starts where the one before ended)
        Point p = toPoint(segs[(size_t)start].a);
        const auto along = [&](size_t i, int m) {
            const int end = from[i + 1];
            for (; m < end; ++m) {
                const Crossing &x = bySeg[(size_t)m];
                piece(p, x.at, way);
                winding += x.change;
                way = wayOf(winding);
                p = x.at;
            }
            const Point b = toPoint(segs[i].b);
            piece(p, b, way);
            p = b;
        };
        {
            // The seed's segment first, past the crossings at its start (the
            // seed is the winding already past the corner it starts at).
            const size_t i = (size_t)start;
            int m = from[i];
            const int end = from[i + 1];
            if (end - m > 1) sortAlong(bySeg.data() + m, bySeg.data() + end);
            for (; m < end && bySeg[(size_t)m].t < 0; ++m) skipped += bySeg[(size_t)m].change;
            along(i, m);
        }
        // Then the rest of the contour round to it.
        const auto next = [&](size_t i) {
            const int m = from[i];
            if (from[i + 1] - m > 1) sortAlong(bySeg.data() + m, bySeg.data() + from[i + 1]);
            along(i, m);
        };
        for (int j = start + 1; j < c.first + c.count; ++j) next((size_t)j);
        for (int j = c.first; j < start; ++j) next((size_t)j);
        if (winding + skipped != was) return false;
    }
    return true;
}

} // namespace

void cutWithWholeSecondLook(bool whole) { wholeSecondLook = whole; }

void cutWithPlainSearch(bool plain) { plainSearch = plain; }
void cutPlainly(bool plain) { plainCut = plain; }

bool cutSegments(const std::vector<Point> &pairs, bool evenOdd, float scale, std::vector<Point> &pieces)
{
    pieces.clear();
    static thread_local Cutter cut;
    cut.reset(evenOdd, scale);
    cut.reserve(pairs.size() / 2);
    // (as floats compare: x and y at once)
    const bool plain = plainCut;
    const auto same = [plain](const Point &a, const Point &b) {
#ifdef __SSE2__
        if (!plain) {
            const __m128 eq = _mm_cmpeq_ps(_mm_castsi128_ps(_mm_loadl_epi64((const __m128i *)&a)),
                                           _mm_castsi128_ps(_mm_loadl_epi64((const __m128i *)&b)));
            return (_mm_movemask_ps(eq) & 3) == 3;
        }
#endif
        return a.x == b.x && a.y == b.y;
    };
    // Contours as the pairs run: each pair goes on from where the one
    // before ended, and a contour closes where the next pair starts
    // elsewhere (strokeOutline gives each polygon's closing pair first).
    for (size_t first = 0; first + 1 < pairs.size();) {
        // (k: the contour's last pair)
        size_t k = first;
        while (k + 3 < pairs.size() && same(pairs[k + 2], pairs[k + 1])) k += 2;
        // The contour closes only where its last point is where its first
        // pair started.
        if (!same(pairs[k + 1], pairs[first])) return false;
        if (!cut.addContour(&pairs[first + 1], (k - first) / 2 + 1, 2)) return false;
        first = k + 2;
    }
    return cut.run(pieces);
}

bool cutPolylines(const std::vector<Polyline> &lines, bool evenOdd, float scale, std::vector<Point> &pieces)
{
    pieces.clear();
    static thread_local Cutter cut;
    cut.reset(evenOdd, scale);
    size_t total = 0;
    for (const Polyline &l : lines) total += l.p.size();
    cut.reserve(total);
    for (const Polyline &l : lines)
        if (!cut.addContour(l.p.data(), l.p.size(), 1)) return false;
    return cut.run(pieces);
}

} // namespace tvg
