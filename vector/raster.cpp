#include "vector/raster.h"

#include <limits.h>
#include <math.h>
#include <string.h>

#include <algorithm>
#include <initializer_list>
#include <memory>

#include "vector/shape.h"

namespace tvg {

namespace {

// Buffers of this many elements or fewer are kept on their thread from one
// stroke to the next; larger ones (a huge path's) are given back.
constexpr size_t kKeptScratch = 1 << 14;

template <class T> void giveBackLarge(std::vector<T> &v)
{
    if (v.capacity() > kKeptScratch) std::vector<T>().swap(v);
}

// Points written at the end without being cleared first (a stroke's outline
// as it is made), kept on a thread from one stroke to the next.
class PointBuffer {
public:
    // n more points at the end, to be written.
    Point *grow(size_t n)
    {
        if (n > room - used) {
            const size_t to = std::max(2 * room, used + n);
            std::unique_ptr<Point[]> more(new Point[to]);
            if (used) memcpy(more.get(), points.get(), used * sizeof(Point));
            points = std::move(more);
            room = to;
        }
        Point *at = points.get() + used;
        used += n;
        return at;
    }
    const Point *begin() const { return points.get(); }
    const Point *end() const { return points.get() + used; }
    // Empty again (a large block given back).
    void clear()
    {
        used = 0;
        if (room > kKeptScratch) {
            points.reset();
            room = 0;
        }
    }

private:
    std::unique_ptr<Point[]> points;
    size_t used = 0, room = 0;
};

// hypotf without the call: the squares summed and rooted in double, as
// the C library does it, rounded once to float (the same bits); where that
// is not a number (an infinity met a NaN) the library's answer.
inline float lengthOf(float x, float y)
{
    const float r = (float)sqrt((double)x * x + (double)y * y);
    return r == r ? r : hypotf(x, y);
}

float dist(Point a, Point b) { return lengthOf(b.x - a.x, b.y - a.y); }

// ceilf without the call for the counts of steps worked out here: a float
// between 0 and 2^23 truncates to a whole number it holds exactly. (Equal to
// ceilf for every float.)
inline float ceilOf(float x)
{
    if (!(x > 0 && x < 8388608.f)) return ceilf(x);
    const float k = (float)(int)x;
    return k < x ? k + 1 : k;
}

float length(const std::vector<Point> &p)
{
    float l = 0;
    for (size_t i = 1; i < p.size(); ++i) l += dist(p[i - 1], p[i]);
    return l;
}

// The part of a polyline from length a to length b.
std::vector<Point> slice(const std::vector<Point> &p, float a, float b)
{
    std::vector<Point> out;
    if (p.size() < 2 || b <= a) return out;
    float at = 0;
    for (size_t i = 1; i < p.size(); ++i) {
        float l = dist(p[i - 1], p[i]);
        float s0 = at, s1 = at + l;
        at = s1;
        if (s1 < a || l <= 0) continue;
        if (s0 > b) break;
        auto lerp = [&](float s) {
            float t = (s - s0) / l;
            return Point{p[i - 1].x + (p[i].x - p[i - 1].x) * t, p[i - 1].y + (p[i].y - p[i - 1].y) * t};
        };
        if (out.empty()) out.push_back(lerp(std::max(a, s0)));
        out.push_back(lerp(std::min(b, s1)));
    }
    return out;
}

// A trim range as up to two pieces within 0..1.
struct Pieces {
    bool whole = false;
    int n = 0;
    float a[2], b[2];
};

Pieces pieces(float begin, float end)
{
    Pieces r;
    if (begin > end) std::swap(begin, end);
    if (end - begin >= 1.0f) {
        r.whole = true;
        return r;
    }
    if (end - begin <= 0) return r;
    float s = begin - floorf(begin), t = s + (end - begin);
    if (t <= 1.0f) {
        r.a[0] = s;
        r.b[0] = t;
        r.n = 1;
    } else {
        r.a[0] = s;
        r.b[0] = 1;
        r.a[1] = 0;
        r.b[1] = t - 1;
        r.n = 2;
    }
    return r;
}

void push(std::vector<Polyline> &out, std::vector<Point> &&p)
{
    if (p.size() < 2) return;
    Polyline l;
    l.p = std::move(p);
    out.push_back(std::move(l));
}

// The "on" parts of a dash pattern as open polylines: their points one
// after another in `points`, and where each ends in `ends`; each line
// starts the pattern anew. False (and nothing made) for a pattern of no
// length, whose lines are stroked as they are.
bool dashed(const std::vector<Polyline> &lines, const std::vector<float> &pattern, float offset,
            std::vector<Point> &points, std::vector<size_t> &ends)
{
    std::vector<float> dash = pattern;
    if (dash.size() % 2) dash.insert(dash.end(), pattern.begin(), pattern.end());
    float period = 0;
    for (float d : dash) period += d;
    points.clear();
    ends.clear();
    if (!(period > 0)) return false;
    float phase = fmodf(offset, period);
    if (phase < 0) phase += period;
    const size_t n = dash.size();
    size_t budget = 4000000; // pieces and boundaries, against hostile patterns
    for (const Polyline &pl : lines) {
        // (a closed line ends on its first point again)
        const size_t count = pl.p.size() + (pl.closed && pl.p.size() > 1 ? 1 : 0);
        if (count < 2) continue;
        const auto at = [&](size_t k) { return k < pl.p.size() ? pl.p[k] : pl.p[0]; };
        size_t i = 0;
        float left = dash[0], ph = phase;
        while (ph > 0 && budget-- > 0) {
            if (ph >= left) {
                ph -= left;
                i = (i + 1) % n;
                left = dash[i];
            } else {
                left -= ph;
                ph = 0;
            }
        }
        bool on = i % 2 == 0;
        // The dash being made is the points from `start` on: kept where it
        // ends when it has two or more.
        size_t start = points.size();
        const auto finish = [&] {
            if (points.size() - start >= 2)
                ends.push_back(points.size());
            else
                points.resize(start);
            start = points.size();
        };
        if (on) points.push_back(at(0));
        for (size_t k = 1; k < count && budget > 0; ++k) {
            Point a = at(k - 1), b = at(k);
            float L = dist(a, b), t = 0;
            while (L - t > left && budget-- > 0) {
                t += left;
                Point q{a.x + (b.x - a.x) * (t / L), a.y + (b.y - a.y) * (t / L)};
                if (on) {
                    points.push_back(q);
                    finish();
                } else {
                    points.resize(start);
                    points.push_back(q);
                }
                on = !on;
                i = (i + 1) % n;
                left = dash[i];
            }
            left -= L - t;
            if (on) points.push_back(b);
        }
        if (on) finish();
    }
    return true;
}

// The most dashes a pattern makes of the lines; infinite where the pattern
// is far finer than the lines are long (or has no length).
double dashCount(const std::vector<Polyline> &lines, const std::vector<float> &pattern)
{
    double period = 0, total = 0;
    for (float d : pattern) period += d;
    for (const Polyline &l : lines) {
        total += length(l.p);
        if (l.closed && l.p.size() > 1) total += dist(l.p.back(), l.p.front());
    }
    const double periods = total / period;
    if (!(period > 0) || !(periods <= 100000)) return INFINITY;
    // (every line starts the pattern anew; a period has at most half its
    // entries, rounded up, as dashes)
    return periods * (double)((pattern.size() + 1) / 2) + (double)lines.size();
}

// The most points a stroke's dashes may come to (some 16 bytes each in its
// outline, several times that on the way to its edges).
constexpr double kDashPoints = 1 << 18;

// Whether a stroke of `dashes` dashes (dashCount) is drawn solid instead
// of dashed: where the pattern is far finer than the lines are long (a
// line that looks solid anyway), or where its dashes, each with its caps
// of `capPoints` points, would come to more points than kDashPoints.
// (Along a line longer than floats step through, the dashing would
// otherwise never get past the line's start.) The lines are measured as
// they are dashed, closing sides and all (a length past what floats hold
// counts as too long).
bool tooManyDashes(double dashes, int capPoints) { return !(dashes * (4 + 2 * capPoints) <= kDashPoints); }

// Whether signedArea works out two sides at a time (see strokeAreasInPairs).
bool areaPairs = true;

float signedArea(const Point *p, size_t n)
{
    double a = 0;
    size_t i = 0;
#ifdef __SSE2__
    if (areaPairs && n >= 3) {
        // The closing side first, then sides i and i + 1 together: their
        // products side by side, their terms added to the sum one after the
        // other, as below.
        a += (double)p[n - 1].x * p[0].y - (double)p[0].x * p[n - 1].y;
        __m128d sum = _mm_set_sd(a);
        for (i = 1; i + 1 < n; i += 2) {
            // (x, y) of points i - 1, i and of points i, i + 1
            const __m128 before = _mm_castsi128_ps(_mm_loadu_si128(reinterpret_cast<const __m128i *>(p + i - 1)));
            const __m128 at = _mm_castsi128_ps(_mm_loadu_si128(reinterpret_cast<const __m128i *>(p + i)));
            const __m128d x0 = _mm_cvtps_pd(_mm_shuffle_ps(before, before, _MM_SHUFFLE(2, 0, 2, 0)));
            const __m128d y0 = _mm_cvtps_pd(_mm_shuffle_ps(before, before, _MM_SHUFFLE(3, 1, 3, 1)));
            const __m128d x1 = _mm_cvtps_pd(_mm_shuffle_ps(at, at, _MM_SHUFFLE(2, 0, 2, 0)));
            const __m128d y1 = _mm_cvtps_pd(_mm_shuffle_ps(at, at, _MM_SHUFFLE(3, 1, 3, 1)));
            const __m128d terms = _mm_sub_pd(_mm_mul_pd(x0, y1), _mm_mul_pd(x1, y0));
            sum = _mm_add_sd(sum, terms);
            sum = _mm_add_sd(sum, _mm_unpackhi_pd(terms, terms));
        }
        a = _mm_cvtsd_f64(sum);
        if (i < n) a += (double)p[i - 1].x * p[i].y - (double)p[i].x * p[i - 1].y;
        return (float)(a / 2);
    }
#endif
    for (size_t j = n - 1; i < n; j = i++) a += (double)p[j].x * p[i].y - (double)p[i].x * p[j].y;
    return (float)(a / 2);
}

// The n points of a polygon as the pairs of its sides, each from the point
// before (the closing side first), forwards or backwards round it.
void pairsOf(PointBuffer &out, const Point *p, size_t n, bool backwards)
{
    Point *to = out.grow(2 * n);
    // (after the closing side, each side forwards is two points as they lie
    // in p, and backwards the same two swapped)
    if (backwards) {
        to[0] = p[0], to[1] = p[n - 1];
#ifdef __SSE2__
        for (size_t i = 1; i < n; ++i) {
            const __m128i two = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p + n - 1 - i));
            _mm_storeu_si128(reinterpret_cast<__m128i *>(to + 2 * i), _mm_shuffle_epi32(two, 0x4e));
        }
#else
        for (size_t i = 1; i < n; ++i) to[2 * i] = p[n - i], to[2 * i + 1] = p[n - 1 - i];
#endif
    } else {
        to[0] = p[n - 1], to[1] = p[0];
        for (size_t i = 1; i < n; ++i) memcpy(to + 2 * i, p + i - 1, 2 * sizeof(Point));
    }
}

// Every stroke polygon gets the same orientation, so their union is the
// clamped sum of their windings.
void emit(PointBuffer &out, const Point *poly, size_t n)
{
    if (!n) return;
    const float a = signedArea(poly, n);
    if (!(fabsf(a) > 0)) return;
    pairsOf(out, poly, n, a < 0);
}
void emit(PointBuffer &out, const std::vector<Point> &poly) { emit(out, poly.data(), poly.size()); }
// (a join's few points, from the stack)
void emit(PointBuffer &out, std::initializer_list<Point> poly) { emit(out, poly.begin(), poly.size()); }

// A closed line's stroke as its two sides: poly runs along one side from
// a point back to it, then (from `back` on) along the other. Both keep the
// way round that makes the stroke between them count as every polygon.
void emitRing(PointBuffer &out, const std::vector<Point> &poly, size_t back)
{
    const Point *one = poly.data(), *other = poly.data() + back;
    const size_t n1 = back - 1, n2 = poly.size() - 1 - back;
    if (n1 < 2 || n2 < 2) return;
    const float a = signedArea(one, n1) + signedArea(other, n2);
    if (!(fabsf(a) > 0)) return;
    pairsOf(out, one, n1, a < 0);
    pairsOf(out, other, n2, a < 0);
}

// Corners of a circle of radius r for a device scale, for chords of it
// that stray from it by at most `reach` / 2 device pixels.
int arcSteps(float r, float scale, float reach)
{
    float kf = ceilOf((float)M_PI * sqrtf(std::max(r * scale, 0.f) / reach));
    return kf >= 128 || !(kf == kf) ? 128 : std::max(8, (int)kf);
}

// Bends of a round join or curve within one step of this circle take the
// offset lines' meeting; larger ones take arcs of the coarser steps below.
constexpr float kFineArc = 0.02f;
// An arc's steps. Its corners between its two ends lie a little outside
// the circle, where each chord between two of them cuts off as much of the
// circle as it adds outside it: the area within every pixel then strays
// less than with corners on the circle at the fine steps, about 1.4 times
// as many.
constexpr float kArc = 0.04f;

// The chords of an arc turning by `turn` radians (beyond one fine step) at
// `steps` a circle: two at least, so that it has a corner off its ends.
int arcChords(float turn, int steps) { return std::max(2, (int)ceilOf((float)steps * turn / (2 * (float)M_PI))); }

// How far out an arc's corners lie for steps of `step` radians: each chord
// then spans as much area from the centre as the circle's sector.
float balanced(float r, float step)
{
    const float s = fabsf(step);
    return s > 1e-4f ? r * sqrtf(s / sinf(s)) : r;
}

// The vector u turned by the angle whose cosine and sine are
// cs and sn.
inline Point turned(Point u, float cs, float sn) { return Point{u.x * cs - u.y * sn, u.x * sn + u.y * cs}; }

// The corners of an arc of radius r around c from the way `from` (a
// radius, its length r) turning by `sweep` in `chords` chords (two or
// more), its two ends (on the circle) left out. The chords from the ends
// out turn by 1/sqrt(2) of the others, so that they too span their
// sector's area. (Each corner is the one before turned by a step: the
// roundings of a hundred turns move a corner by some millionths of the
// radius.)
void arcCorners(std::vector<Point> &to, Point c, float r, Point from, float sweep, int chords)
{
    const float step = sweep / ((float)chords - 2 + (float)M_SQRT2), at = balanced(r, step);
    float cs, sn;
    sincosf(step * (float)M_SQRT1_2, &sn, &cs);
    Point u = turned(Point{from.x / r, from.y / r}, cs, sn);
    to.push_back(Point{c.x + at * u.x, c.y + at * u.y});
    if (chords > 2) sincosf(step, &sn, &cs);
    for (int j = 2; j < chords; ++j) {
        u = turned(u, cs, sn);
        to.push_back(Point{c.x + at * u.x, c.y + at * u.y});
    }
}

// The sector of a circle around c from offset `from` turning by `sweep`
// radians: a round join's wedge where runs meet (without its centre where
// its two sides meet in a line). p holds its points on the way.
void sector(PointBuffer &out, std::vector<Point> &p, Point c, Point from, float sweep, float r, float scale)
{
    const float turn = fabsf(sweep);
    // (a sector within one fine step is one chord)
    const int k =
        turn * (float)arcSteps(r, scale, kFineArc) <= 2 * (float)M_PI ? 1 : arcChords(turn, arcSteps(r, scale, kArc));
    p.clear();
    if (turn < (float)M_PI - 1e-3f) p.push_back(c);
    p.push_back(Point{c.x + from.x, c.y + from.y});
    if (k > 1) arcCorners(p, c, r, from, sweep, k);
    float cs, sn;
    sincosf(sweep, &sn, &cs);
    const Point to = turned(from, cs, sn);
    p.push_back(Point{c.x + to.x, c.y + to.y});
    emit(out, p);
}

void circle(PointBuffer &out, std::vector<Point> &p, Point c, float r, float scale)
{
    int k = arcSteps(r, scale, kArc);
    const float at = balanced(r, 2 * (float)M_PI / k);
    p.resize(k);
    for (int i = 0; i < k; ++i) {
        float a = 2 * (float)M_PI * i / k;
        p[i] = Point{c.x + at * cosf(a), c.y + at * sinf(a)};
    }
    emit(out, p);
}

// The most chords a cubic is split into.
constexpr int kCubicChords = 200;

// A cubic (a, b, cc, d) is split into chords whose corners lie a little off
// the curve, on its outer side, so that each chord cuts off about as much
// of the curve as it adds beyond it. With D(t) = (1 - t) A + t B a sixth of
// its second derivative (A and B its second differences), the curve strays
// from the line through its points at t0 and t1 = t0 + h by
// h^2 u (1 - u) ((2 - u) D(t0) + (1 + u) D(t1)) at t0 + u h, exactly (a
// cubic's divided differences). A corner at t moved back by k D(t) then
// leaves the chord within (1 - u) max(k0, h^2 - k0) |D(t0)| +
// u max(k1, h^2 - k1) |D(t1)| of the curve, both ways: a chord keeps within
// `reach` where max(k, h^2 - k) |D| is within it at both its ends. A corner
// between chords spanning h and h' is moved back by max(h, h')^2 / 2 of D
// there (h^2 / 2 balances the area a chord of span h cuts off with what it
// adds), so that holds where max(h, h')^2 |D| / 2 is within the reach; the
// curve's own ends stay on it (k = 0), so the chords from them need h^2 |D|
// within it, and span 1 / sqrt(2) of a chord beside them as long.
//
// Spans are laid by a density over eight equal parts of t, the square
// root of the most |D| reaches on each (at one of its ends: |D| is convex),
// so that the chords are shortest where the curve bends most sharply: for
// the density's total T, n chords of T / (n - 2 + sqrt(2)) of it each (the
// end ones 1 / sqrt(2) of that) keep within the reach inside each part.
// Spans that run across parts are checked corner by corner; when any is
// beyond the reach with n or the two counts after it, the chords are
// spaced evenly instead, at h for the most |D| reaches anywhere (the count
// they take is the most the laid ones may take, and the room a polyline is
// made in).
constexpr int kDensityParts = 8;

// The n chords of a cubic spaced evenly, and their corners written at out:
// the corners' points are then those of a cubic of their own, the curve's
// with its control points moved by h^2 / 2 of its second differences.
void evenCorners(Point a, Point b, Point cc, Point d, int n, Point *out)
{
    const float h = 1 / ((float)n - 2 + (float)M_SQRT2), first = h * (float)M_SQRT1_2;
    const float k = h * h / 2;
    const Point A{a.x - 2 * b.x + cc.x, a.y - 2 * b.y + cc.y}, B{b.x - 2 * cc.x + d.x, b.y - 2 * cc.y + d.y};
    const Point p0{a.x - k * A.x, a.y - k * A.y}, p3{d.x - k * B.x, d.y - k * B.y};
    const Point p1{b.x - k * (2 * A.x + B.x) / 3, b.y - k * (2 * A.y + B.y) / 3},
        p2{cc.x - k * (A.x + 2 * B.x) / 3, cc.y - k * (A.y + 2 * B.y) / 3};
    for (int j = 1; j < n; ++j) {
        const float t = first + (float)(j - 1) * h, u = 1 - t;
        const float w0 = u * u * u, w1 = 3 * u * u * t, w2 = 3 * u * t * t, w3 = t * t * t;
        out[j - 1] =
            Point{w0 * p0.x + w1 * p1.x + w2 * p2.x + w3 * p3.x, w0 * p0.y + w1 * p1.y + w2 * p2.y + w3 * p3.y};
    }
}

// A cubic's density of corners over the parts of t (see cubicChords).
struct CubicDensity {
    Point A, B;                 // its second differences, times the device scale
    float base[kDensityParts];  // t at 0 of the density's running sum, on each part's line
    float slope[kDensityParts]; // t for each unit of the running sum, on each part
    float cum[kDensityParts];   // the running sum at the start of each part
    float total;

    CubicDensity(Point a, Point b, float scale) : A{a.x * scale, a.y * scale}, B{b.x * scale, b.y * scale}
    {
        float g2[kDensityParts + 1];
        for (int q = 0; q <= kDensityParts; ++q) g2[q] = at((float)q / kDensityParts);
        float sum = 0;
        for (int q = 0; q < kDensityParts; ++q) {
            // (a part where |D| is 0 at both ends, as it is all along it,
            // takes no corner: the sum does not grow over it)
            const float rho = sqrtf(sqrtf(std::max(g2[q], g2[q + 1]))) / kDensityParts;
            cum[q] = sum;
            slope[q] = rho > 0 ? 1 / (rho * kDensityParts) : 0;
            base[q] = (float)q / kDensityParts - sum * slope[q];
            sum += rho;
        }
        total = sum;
    }
    // |D(u)|^2 in device pixels.
    float at(float u) const
    {
        const float x = A.x + u * (B.x - A.x), y = A.y + u * (B.y - A.y);
        return x * x + y * y;
    }
};

// Lays n chords of a cubic by its density and hands each corner to
// corner(j, t, k) (j from 1 to n - 1; k: by how much of D there it moves
// back); false, some handed on or none, when a chord is beyond the reach
// or spans nothing.
template <class Corner> bool layCorners(const CubicDensity &dn, int n, float reach, Corner &&corner)
{
    const float step = dn.total / ((float)n - 2 + (float)M_SQRT2);
    const float near = reach * reach, far = 4 * near; // (reach and 2 reach, squared)
    // (corner j - 1 is checked and handed on once corner j is laid: the
    // chords either side of it are known then)
    float c = step * (float)M_SQRT1_2, was = 0, wasG2 = dn.at(0), before = 0;
    int q = 0;
    for (int j = 1; j <= n; ++j, c += step) {
        float u = 1;
        if (j < n) {
            while (q + 1 < kDensityParts && dn.cum[q + 1] <= c) ++q;
            u = dn.base[q] + c * dn.slope[q];
        }
        const float h = u - was, wide = std::max(h, before), w2 = wide * wide;
        if (!(h > 0) || !(w2 * w2 * wasG2 <= (j > 1 ? far : near))) return false;
        if (j > 1) corner(j - 1, was, w2 / 2);
        before = h, was = u, wasG2 = dn.at(u);
    }
    const float h2 = before * before;
    return h2 * h2 * wasG2 <= near;
}

// How many chords a cubic is split into for a device scale, within `reach`
// of it, its n - 1 corners between its ends written at out; with out null,
// the most it may be split into (the chords spaced evenly), worked out
// without laying them.
int cubicChords(Point a, Point b, Point cc, Point d, float scale, float reach, Point *out)
{
    const Point A{a.x - 2 * b.x + cc.x, a.y - 2 * b.y + cc.y}, B{b.x - 2 * cc.x + d.x, b.y - 2 * cc.y + d.y};
    const float m = std::max(lengthOf(A.x, A.y), lengthOf(B.x, B.y)) * scale;
    if (m * 0.75f <= reach) return 1;
    const float nf = ceilOf(sqrtf(m / (2 * reach)) + 2 - (float)M_SQRT2);
    const int even = nf >= kCubicChords || !(nf == nf) ? kCubicChords : (int)nf;
    if (out && even > 3 && even < kCubicChords) {
        const CubicDensity dn(A, B, scale);
        const int fewest = (int)ceilOf(dn.total / sqrtf(2 * reach) + 2 - (float)M_SQRT2);
        const auto write = [&](int j, float u, float k) {
            const float v = 1 - u, w0 = v * v * v, w1 = 3 * v * v * u, w2 = 3 * v * u * u, w3 = u * u * u;
            const Point D{v * A.x + u * B.x, v * A.y + u * B.y};
            out[j - 1] = Point{w0 * a.x + w1 * b.x + w2 * cc.x + w3 * d.x - k * D.x,
                               w0 * a.y + w1 * b.y + w2 * cc.y + w3 * d.y - k * D.y};
        };
        for (int n = std::max(fewest, 2); n < even && n <= fewest + 2; ++n)
            if (layCorners(dn, n, reach, write)) return n;
    }
    if (out) evenCorners(a, b, cc, d, even, out);
    return even;
}

// The most points each polyline flattenPath makes of the path takes, in
// order: each(n). (a line or curve with no polyline open opens one at the
// point it starts from)
template <class Each>
void polylineSizes(const std::vector<Tvg_Path_Command> &cmds, const std::vector<Point> &pts, float scale, float reach,
                   Each &&each)
{
    size_t n = 0, i = 0; // n: the points of the polyline made last
    bool open = false;
    Point cur{0, 0}, start{0, 0};
    for (Tvg_Path_Command c : cmds) {
        if (c == TVG_PATH_COMMAND_CLOSE) {
            open = false;
            cur = start;
            continue;
        }
        if (c == TVG_PATH_COMMAND_MOVE_TO || !open) {
            if (n) each(n);
            n = 1;
        }
        open = true;
        if (c == TVG_PATH_COMMAND_MOVE_TO) {
            cur = start = pts[i++];
        } else if (c == TVG_PATH_COMMAND_CUBIC_TO) {
            n += (size_t)cubicChords(cur, pts[i], pts[i + 1], pts[i + 2], scale, reach, nullptr);
            cur = pts[i + 2];
            i += 3;
        } else {
            cur = pts[i++];
            ++n;
        }
    }
    if (n) each(n);
}

} // namespace

void strokeAreasInPairs(bool on) { areaPairs = on; }

size_t flattenedPoints(const std::vector<Tvg_Path_Command> &cmds, const std::vector<Point> &pts, float scale,
                       float reach)
{
    size_t total = 0;
    polylineSizes(cmds, pts, scale, reach, [&](size_t n) { total += n; });
    return total;
}

std::vector<size_t> flattenedSizes(const std::vector<Tvg_Path_Command> &cmds, const std::vector<Point> &pts,
                                   float scale, float reach)
{
    std::vector<size_t> sizes;
    polylineSizes(cmds, pts, scale, reach, [&](size_t n) { sizes.push_back(n); });
    return sizes;
}

std::vector<Polyline> flattenPath(const std::vector<Tvg_Path_Command> &cmds, const std::vector<Point> &pts, float scale,
                                  float reach)
{
    return flattenPath(cmds, pts, scale, flattenedSizes(cmds, pts, scale, reach), reach);
}

std::vector<Polyline> flattenPath(const std::vector<Tvg_Path_Command> &cmds, const std::vector<Point> &pts, float scale,
                                  const std::vector<size_t> &sizes, float reach)
{
    // Each polyline is made in the room counted for it, its points and
    // flags written in place (at and smooth: where the next go), and left
    // at the points written.
    std::vector<Polyline> out;
    out.reserve(sizes.size());
    size_t i = 0;
    Point cur{0, 0}, start{0, 0};
    Point *at = nullptr;
    uint8_t *smooth = nullptr;
    const auto done = [&]() {
        if (out.empty()) return;
        Polyline &l = out.back();
        const size_t n = (size_t)(at - l.p.data());
        l.p.resize(n);
        l.smooth.resize(n);
    };
    auto open = [&](Point from) {
        done();
        out.push_back(Polyline());
        Polyline &l = out.back();
        l.p.resize(sizes[out.size() - 1]);
        l.smooth.resize(sizes[out.size() - 1]);
        at = l.p.data();
        smooth = l.smooth.data();
        *at++ = from;
        *smooth++ = 0;
    };
    for (Tvg_Path_Command c : cmds) {
        switch (c) {
        case TVG_PATH_COMMAND_MOVE_TO:
            cur = start = pts[i++];
            open(cur);
            break;
        case TVG_PATH_COMMAND_LINE_TO:
            if (out.empty() || out.back().closed) open(cur);
            cur = pts[i++];
            *at++ = cur;
            *smooth++ = 0;
            break;
        case TVG_PATH_COMMAND_CUBIC_TO: {
            if (out.empty() || out.back().closed) open(cur);
            Point a = cur, b = pts[i], cc = pts[i + 1], d = pts[i + 2];
            i += 3;
            const int n = cubicChords(a, b, cc, d, scale, reach, at);
            at += n - 1;
            *at++ = d;
            memset(smooth, 1, (size_t)n - 1);
            smooth += n - 1;
            *smooth++ = 0;
            cur = d;
            break;
        }
        case TVG_PATH_COMMAND_CLOSE:
            if (!out.empty()) out.back().closed = true;
            cur = start;
            break;
        }
    }
    done();
    return out;
}

std::vector<Polyline> trimPolylines(const std::vector<Polyline> &in, float begin, float end, bool simultaneous)
{
    Pieces pc = pieces(begin, end);
    if (pc.whole) return in;
    std::vector<Polyline> out;
    if (pc.n == 0) return out;
    std::vector<std::vector<Point>> lines;
    for (const Polyline &l : in) {
        lines.push_back(l.p);
        if (l.closed && l.p.size() > 1) lines.back().push_back(l.p.front());
    }
    if (simultaneous) {
        for (size_t k = 0; k < lines.size(); ++k) {
            const std::vector<Point> &p = lines[k];
            float l = length(p);
            if (l <= 0) continue;
            if (pc.n == 2 && in[k].closed) {
                // The kept part runs over the start point: one piece of the loop walked twice.
                std::vector<Point> twice = p;
                twice.insert(twice.end(), p.begin() + 1, p.end());
                push(out, slice(twice, pc.a[0] * l, (1 + pc.b[1]) * l));
            } else {
                for (int j = 0; j < pc.n; ++j) push(out, slice(p, pc.a[j] * l, pc.b[j] * l));
            }
        }
        return out;
    }
    float total = 0;
    for (const auto &p : lines) total += length(p);
    if (total <= 0) return out;
    for (int j = 0; j < pc.n; ++j) {
        float a = pc.a[j] * total, b = pc.b[j] * total, at = 0;
        for (const auto &p : lines) {
            float l = length(p);
            if (b > at && a < at + l) push(out, slice(p, std::max(a, at) - at, std::min(b, at + l) - at));
            at += l;
        }
    }
    return out;
}

namespace {

// A polyline to stroke, wherever its points are held (smooth null where no
// point is known to be smooth).
struct LineView {
    const Point *p;
    size_t n;
    const uint8_t *smooth;
    bool closed;
};

// What strokePolygons works in, kept on each thread so that a stroke made
// every draw does not allocate it again.
struct StrokeScratch {
    std::vector<Point> p, dir, nrm, poly, wedge, dashPoints;
    std::vector<uint8_t> flag;
    std::vector<float> len, turns;
    std::vector<size_t> dashEnds;
    std::vector<LineView> lines;
    void giveBack()
    {
        for (std::vector<Point> *v : {&p, &dir, &nrm, &poly, &wedge, &dashPoints}) giveBackLarge(*v);
        giveBackLarge(flag);
        giveBackLarge(len);
        giveBackLarge(turns);
        giveBackLarge(dashEnds);
        giveBackLarge(lines);
    }
};

// The polygons of a stroke, each of the same orientation (their union is
// the stroke), as the pairs strokeOutline gives.
void strokePolygons(const std::vector<Polyline> &input, const Stroke &stroke, float scale, PointBuffer &out)
{
    const float hw = stroke.width / 2;
    if (!(hw > 0)) return;
    static thread_local StrokeScratch scratch;
    struct GiveBack {
        StrokeScratch &s;
        ~GiveBack() { s.giveBack(); }
    } giveBack{scratch};
    // Steps of arcs of this width, and the least cosine of a bend within
    // one fine step.
    const int fineSteps = arcSteps(hw, scale, kFineArc), steps = arcSteps(hw, scale, kArc);
    const float fineCos = cosf(2 * (float)M_PI / (float)fineSteps);
    const bool dashing =
        !stroke.dash.empty() && !tooManyDashes(dashCount(input, stroke.dash),
                                               stroke.cap == TVG_STROKE_CAP_ROUND ? arcChords((float)M_PI, steps) : 0);
    // The lines stroked: the dashes made of the input, or the input itself.
    std::vector<LineView> &lines = scratch.lines;
    lines.clear();
    if (dashing && dashed(input, stroke.dash, stroke.dashOffset, scratch.dashPoints, scratch.dashEnds)) {
        size_t from = 0;
        for (size_t to : scratch.dashEnds) {
            lines.push_back(LineView{scratch.dashPoints.data() + from, to - from, nullptr, false});
            from = to;
        }
    } else {
        for (const Polyline &l : input)
            lines.push_back(
                LineView{l.p.data(), l.p.size(), l.smooth.size() == l.p.size() ? l.smooth.data() : nullptr, l.closed});
    }
    // (what each line uses, kept from one to the next)
    std::vector<Point> &p = scratch.p, &dir = scratch.dir, &nrm = scratch.nrm, &poly = scratch.poly;
    std::vector<uint8_t> &flag = scratch.flag;
    std::vector<float> &len = scratch.len, &turns = scratch.turns;
    for (const LineView &pl : lines) {
        // Repeated points carry no direction.
        p.resize(pl.n);
        flag.resize(pl.n);
        size_t kept = 0;
        for (size_t k = 0; k < pl.n; ++k) {
            const Point &q = pl.p[k];
            if (!kept || q.x != p[kept - 1].x || q.y != p[kept - 1].y) {
                p[kept] = q;
                flag[kept++] = pl.smooth ? pl.smooth[k] : 0;
            }
        }
        p.resize(kept);
        flag.resize(kept);
        bool closed = pl.closed;
        if (closed && p.size() > 2 && p.front().x == p.back().x && p.front().y == p.back().y) {
            p.pop_back();
            flag.pop_back();
        }
        if (p.size() < 2) {
            // A lone point shows only through round or square caps.
            if (!p.empty() && !closed) {
                if (stroke.cap == TVG_STROKE_CAP_ROUND) circle(out, scratch.wedge, p[0], hw, scale);
                if (stroke.cap == TVG_STROKE_CAP_SQUARE)
                    emit(out, {{p[0].x - hw, p[0].y - hw},
                               {p[0].x + hw, p[0].y - hw},
                               {p[0].x + hw, p[0].y + hw},
                               {p[0].x - hw, p[0].y + hw}});
            }
            continue;
        }
        if (closed && p.size() < 3) closed = false;
        size_t n = p.size();
        size_t segs = closed ? n : n - 1;
        dir.resize(segs);
        nrm.resize(segs);
        len.resize(segs);
        for (size_t i = 0; i < segs; ++i) {
            Point a = p[i], b = p[(i + 1) % n];
            float l = dist(a, b);
            len[i] = l;
            dir[i] = Point{(b.x - a.x) / l, (b.y - a.y) / l};
            nrm[i] = Point{-dir[i].y * hw, dir[i].x * hw};
        }
        // A closed line is walked from a bend that breaks its runs (a turn
        // back on itself), so where it starts is no seam of its own. One
        // without such a bend is a ring: walked from the middle of its first
        // piece round to it again, one run whose two sides are two contours,
        // with no edge across the stroke (two such edges would overlap the
        // stroke and each other at the start).
        bool ring = false;
        if (closed) {
            size_t from = n;
            for (size_t v = 0; v < n && from == n; ++v) {
                const Point &d1 = dir[(v + segs - 1) % segs], &d2 = dir[v];
                if (d1.x * d2.x + d1.y * d2.y <= -0.99f) from = v;
            }
            if (from == n) {
                const Point mid{0.5f * (p[0].x + p[1].x), 0.5f * (p[0].y + p[1].y)};
                p.push_back(p[0]);
                p.push_back(mid);
                p[0] = mid;
                flag.push_back(flag[0]);
                flag.push_back(0);
                flag[0] = 0;
                // The first piece's halves keep its direction and length.
                dir.push_back(dir[0]);
                nrm.push_back(nrm[0]);
                len.push_back(len[0]);
                n += 2;
                segs = n - 1;
                closed = false;
                ring = true;
            } else if (from) {
                std::rotate(p.begin(), p.begin() + (long)from, p.end());
                std::rotate(flag.begin(), flag.begin() + (long)from, flag.end());
                std::rotate(dir.begin(), dir.begin() + (long)from, dir.end());
                std::rotate(nrm.begin(), nrm.begin() + (long)from, nrm.end());
                std::rotate(len.begin(), len.begin() + (long)from, len.end());
            }
        }
        // Every bend stays in the polygon (a turn back on itself apart). Its
        // outer side gets the join (round inside a curve, where the path is
        // smooth); its inner side goes through the meeting of the offset
        // lines when they meet within the nearer half of both pieces, else by
        // way of the point itself (where a curve bends tighter than half the
        // width, its inner offset would fold back). The polygon then covers
        // what the pieces and joins would cover drawn one by one: the loops
        // it makes turn the same way as the rest and only add cover.
        // (the cosine of each bend's turn, worked out once; bend v is
        // between pieces v - 1 and v, the first bend of a closed line
        // between the last piece and the first)
        turns.resize(n);
        for (size_t v = 0; v < n; ++v) {
            const Point &d1 = dir[v ? v - 1 : segs - 1], &d2 = dir[v < segs ? v : 0];
            turns[v] = d1.x * d2.x + d1.y * d2.y;
        }
        // (bends asked about are never past the pieces: bend v < segs, and
        // the piece after it is v)
        auto turnAt = [&](size_t v) { return turns[v]; };
        auto after = [&](size_t v) { return v; };
        auto mergeable = [&](size_t v) { return v != 0 && turnAt(v) > -0.99f; };
        auto innerMeets = [&](size_t v) {
            float dot = turnAt(v);
            if (!(dot > -0.99f)) return false;
            float reach = hw * sqrtf((1 - dot) / (1 + dot)); // how far along the pieces the inner lines meet
            return reach <= 0.5f * len[v - 1] && reach <= 0.5f * len[after(v)];
        };
        auto outerLeft = [&](size_t v) {
            size_t i1 = v - 1, i2 = after(v);
            return dir[i1].x * dir[i2].y - dir[i1].y * dir[i2].x <= 0;
        };
        // The k points of the arc of radius hw around c from offset a
        // turning by `sweep` (its ends left out; none when k is 0).
        auto arc = [&](std::vector<Point> &poly, Point c, Point a, float sweep, int k) {
            if (k > 0) arcCorners(poly, c, hw, a, sweep, k + 1);
        };
        // The points an arc from offset a to offset b takes between them,
        // and the angle it turns by. (none for a bend within one step of
        // the fine circle, where the angle is not needed)
        auto arcPoints = [&](Point a, Point b, float &sweep) {
            const float dot = a.x * b.x + a.y * b.y;
            if (dot >= fineCos * hw * hw) return 0;
            sweep = atan2f(a.x * b.y - a.y * b.x, dot);
            return arcChords(fabsf(sweep), steps) - 1;
        };
        // The outer side of bend v, from offset a (of the piece before, in
        // the direction walked) to offset b.
        auto outerSide = [&](std::vector<Point> &poly, size_t v, Point a, Point b) {
            Point V = p[v];
            const bool round = flag[v] || stroke.join == TVG_STROKE_JOIN_ROUND;
            float sweep = 0;
            const int k = round ? arcPoints(a, b, sweep) : 0;
            if (round && k <= 0 && turnAt(v) > 0) {
                // A bend within one step of an arc (as between the pieces of
                // a flattened curve): the offset lines' meeting, as far
                // outside the arc as the chord would be inside it, with half
                // the chord's error of area.
                const Point mid{a.x + b.x, a.y + b.y};
                const float ml = lengthOf(mid.x, mid.y), c = sqrtf((1 + turnAt(v)) / 2);
                if (ml > 0 && c > 0) {
                    const float f = hw / c / ml;
                    poly.push_back(Point{V.x + mid.x * f, V.y + mid.y * f});
                    return;
                }
            }
            poly.push_back(Point{V.x + a.x, V.y + a.y});
            if (round) {
                arc(poly, V, a, sweep, k);
            } else if (stroke.join == TVG_STROKE_JOIN_MITER) {
                float c = sqrtf(std::max(0.f, (1 + turnAt(v)) / 2)); // cos of half the turn
                Point mid{a.x + b.x, a.y + b.y};
                float ml = lengthOf(mid.x, mid.y);
                if (c > 1e-6f && 1 / c <= stroke.miterlimit && ml > 0) {
                    float k = hw / c / ml;
                    poly.push_back(Point{V.x + mid.x * k, V.y + mid.y * k});
                }
            }
            poly.push_back(Point{V.x + b.x, V.y + b.y});
        };
        // The inner side of bend v from offset a to offset b (`side` 1 for
        // the left offsets, -1 for the right).
        auto innerSide = [&](std::vector<Point> &poly, size_t v, Point a, Point b, float side) {
            if (innerMeets(v)) {
                const float k = 1 + turnAt(v);
                poly.push_back(Point{p[v].x + side * ((nrm[v - 1].x + nrm[v].x) / k),
                                     p[v].y + side * ((nrm[v - 1].y + nrm[v].y) / k)});
                return;
            }
            poly.push_back(Point{p[v].x + a.x, p[v].y + a.y});
            poly.push_back(p[v]);
            poly.push_back(Point{p[v].x + b.x, p[v].y + b.y});
        };
        // An open line's caps: a round one is half a disc from one side of
        // the line round the end P to the other, from P + q the outward way
        // d to P - q (its corners between); a square one moves the two
        // corners at the end out by half the width.
        const bool open = !closed && !ring, round = stroke.cap == TVG_STROKE_CAP_ROUND;
        auto roundCap = [&](std::vector<Point> &poly, Point P, Point q, Point d) {
            const float sweep = q.x * d.y - q.y * d.x > 0 ? (float)M_PI : -(float)M_PI;
            arcCorners(poly, P, hw, q, sweep, arcChords((float)M_PI, steps));
        };
        auto squareOut = [&](bool atEnd, Point d) {
            return atEnd && stroke.cap == TVG_STROKE_CAP_SQUARE ? Point{d.x * hw, d.y * hw} : Point{0, 0};
        };
        // Runs of segments become one polygon: the left offset forward, the
        // right offset back, with the line's caps where it starts and ends.
        size_t runStart = 0;
        for (size_t i = 0; i < segs; ++i) {
            if (i + 1 < segs && mergeable(i + 1)) continue;
            poly.clear();
            Point b = p[i + 1 < n ? i + 1 : 0];
            const bool first = open && runStart == 0, last = open && i + 1 == segs;
            const Point s0 = squareOut(first, Point{-dir[0].x, -dir[0].y}), s1 = squareOut(last, dir[i]);
            poly.push_back(Point{p[runStart].x + nrm[runStart].x + s0.x, p[runStart].y + nrm[runStart].y + s0.y});
            for (size_t v = runStart + 1; v <= i; ++v) {
                if (outerLeft(v))
                    outerSide(poly, v, nrm[v - 1], nrm[v]);
                else
                    innerSide(poly, v, nrm[v - 1], nrm[v], 1);
            }
            poly.push_back(Point{b.x + nrm[i].x + s1.x, b.y + nrm[i].y + s1.y});
            if (last && round) roundCap(poly, b, nrm[i], dir[i]);
            const size_t back = poly.size(); // where the way back starts
            poly.push_back(Point{b.x - nrm[i].x + s1.x, b.y - nrm[i].y + s1.y});
            for (size_t v = i; v > runStart; --v) {
                Point a{-nrm[v].x, -nrm[v].y}, c{-nrm[v - 1].x, -nrm[v - 1].y};
                if (!outerLeft(v))
                    outerSide(poly, v, a, c);
                else
                    innerSide(poly, v, a, c, -1);
            }
            poly.push_back(Point{p[runStart].x - nrm[runStart].x + s0.x, p[runStart].y - nrm[runStart].y + s0.y});
            if (first && round) roundCap(poly, p[0], Point{-nrm[0].x, -nrm[0].y}, Point{-dir[0].x, -dir[0].y});
            if (ring)
                emitRing(out, poly, back);
            else
                emit(out, poly);
            runStart = i + 1;
        }
        // Joins where runs meet (and where a closed line meets itself).
        for (size_t v = closed ? 0 : 1; v < (closed ? n : n - 1); ++v) {
            if (mergeable(v)) continue; // inside a run
            size_t i1 = v ? v - 1 : segs - 1, i2 = after(v);
            Point V = p[v], d1 = dir[i1], d2 = dir[i2];
            float cross = d1.x * d2.y - d1.y * d2.x, dot = d1.x * d2.x + d1.y * d2.y;
            if (fabsf(cross) < 1e-6f && dot > 0) continue; // straight on
            float s = cross > 0 ? -1.f : 1.f;              // the outer side
            Point o1{nrm[i1].x * s, nrm[i1].y * s}, o2{nrm[i2].x * s, nrm[i2].y * s};
            Point A{V.x + o1.x, V.y + o1.y}, B{V.x + o2.x, V.y + o2.y};
            if (stroke.join == TVG_STROKE_JOIN_ROUND || flag[v]) {
                // The wedge between the two outer offsets, turning from o1
                // the way the line came in. (At a turn back on itself the
                // offsets are opposite and the sign of their cross product
                // is rounding: the half disc goes beyond the bend all the
                // same.)
                const float turn = fabsf(atan2f(o1.x * o2.y - o1.y * o2.x, o1.x * o2.x + o1.y * o2.y));
                sector(out, scratch.wedge, V, o1, o1.x * d1.y - o1.y * d1.x > 0 ? turn : -turn, hw, scale);
                continue;
            }
            if (stroke.join == TVG_STROKE_JOIN_MITER) {
                float c = sqrtf(std::max(0.f, (1 + dot) / 2)); // cos of half the turn
                if (c > 1e-6f && 1 / c <= stroke.miterlimit) {
                    Point mid{o1.x + o2.x, o1.y + o2.y};
                    float ml = lengthOf(mid.x, mid.y);
                    if (ml > 0) {
                        float k = hw / c / ml;
                        emit(out, {V, A, {V.x + mid.x * k, V.y + mid.y * k}, B});
                        continue;
                    }
                }
            }
            emit(out, {V, A, B});
        }
    }
}

// The edge from prev to q written at out (none when level): how many.
inline size_t addEdge(Point prev, Point q, Edge *out)
{
    if (q.y > prev.y) {
        *out = Edge{prev.x, prev.y, q.x, q.y, 1, (q.x - prev.x) / (q.y - prev.y)};
        return 1;
    }
    if (q.y < prev.y) {
        *out = Edge{q.x, q.y, prev.x, prev.y, -1, (prev.x - q.x) / (prev.y - q.y)};
        return 1;
    }
    return 0;
}

// The box of the points an append reads, kept apart from its Bounds until
// the end.
struct Extent {
    float minx = INFINITY, miny = INFINITY, maxx = -INFINITY, maxy = -INFINITY;
    void add(Point q)
    {
        minx = std::min(minx, q.x);
        miny = std::min(miny, q.y);
        maxx = std::max(maxx, q.x);
        maxy = std::max(maxy, q.y);
    }
    void into(Bounds &b) const
    {
        if (minx <= maxx) {
            b.add(minx, miny);
            b.add(maxx, maxy);
        }
    }
};

// The edges of the closed polygon of the n points at(i).
template <class At> void edgesOf(size_t n, At &&at, std::vector<Edge> &edges, Bounds &b)
{
    if (n < 2) return;
    if (edges.capacity() < edges.size() + n) edges.reserve(std::max(edges.capacity() * 2, edges.size() + n));
    size_t count = edges.size();
    edges.resize(count + n);
    Extent box;
    Point prev = at(n - 1);
    for (size_t i = 0; i < n; ++i) {
        Point q = at(i);
        if (isfinite(q.x) && isfinite(q.y) && isfinite(prev.x) && isfinite(prev.y)) {
            box.add(q);
            count += addEdge(prev, q, edges.data() + count);
        }
        prev = q;
    }
    edges.resize(count);
    box.into(b);
}

} // namespace

void appendEdges(const Point *p, size_t n, const Matrix &m, std::vector<Edge> &edges, Bounds &b)
{
    edgesOf(
        n, [&](size_t i) { return m * p[i]; }, edges, b);
}

void appendEdges(const Point *p, size_t n, float tx, float ty, std::vector<Edge> &edges, Bounds &b)
{
    edgesOf(
        n,
        [&](size_t i) {
            return Point{p[i].x + tx, p[i].y + ty};
        },
        edges, b);
}

void appendSegments(const Point *p, size_t n, std::vector<Edge> &edges, Bounds &b)
{
    if (n < 2) return;
    if (edges.capacity() < edges.size() + n / 2) edges.reserve(std::max(edges.capacity() * 2, edges.size() + n / 2));
    size_t count = edges.size();
    edges.resize(count + n / 2);
    Extent box;
#ifdef __SSE2__
    // The same without branches on which way each segment runs: both its
    // ends in one register, the box grown by them in turn as Extent::add
    // grows it (std::min(m, q) is _mm_min_ps(q, m)), and the edge written
    // from the ends put top first, a level one written over by the next.
    __m128 lo = _mm_set1_ps(INFINITY), hi = _mm_set1_ps(-INFINITY);
    Edge *out = edges.data() + count;
    for (size_t i = 0; i + 1 < n; i += 2) {
        const __m128 v = _mm_loadu_ps(&p[i].x); // a.x, a.y, c.x, c.y
        const __m128 zero = _mm_sub_ps(v, v);   // (not a number where v is not finite)
        if (_mm_movemask_ps(_mm_cmpord_ps(zero, zero)) != 15) continue;
        const __m128 c = _mm_movehl_ps(v, v);
        lo = _mm_min_ps(c, _mm_min_ps(v, lo));
        hi = _mm_max_ps(c, _mm_max_ps(v, hi));
        // (c above a: c first)
        const __m128 above = _mm_cmplt_ps(c, v), up = _mm_shuffle_ps(above, above, _MM_SHUFFLE(1, 1, 1, 1));
        const __m128 ends =
            _mm_or_ps(_mm_and_ps(up, _mm_shuffle_ps(v, v, _MM_SHUFFLE(1, 0, 3, 2))), _mm_andnot_ps(up, v));
        const __m128 span = _mm_sub_ps(_mm_movehl_ps(ends, ends), ends);
        _mm_storeu_ps(&out->x0, ends);
        out->dir = (float)(1 - (_mm_movemask_ps(above) & 2));
        out->dxdy = _mm_cvtss_f32(_mm_div_ss(span, _mm_shuffle_ps(span, span, 1)));
        out += (size_t)(p[i].y != p[i + 1].y);
    }
    count = (size_t)(out - edges.data());
    alignas(16) float l[4], u[4];
    _mm_store_ps(l, lo);
    _mm_store_ps(u, hi);
    box.minx = l[0], box.miny = l[1], box.maxx = u[0], box.maxy = u[1];
#else
    for (size_t i = 0; i + 1 < n; i += 2) {
        const Point a = p[i], c = p[i + 1];
        if (!(isfinite(a.x) && isfinite(a.y) && isfinite(c.x) && isfinite(c.y))) continue;
        box.add(a);
        box.add(c);
        count += addEdge(a, c, edges.data() + count);
    }
#endif
    edges.resize(count);
    box.into(b);
}

size_t strokeOutlinePoints(const std::vector<Polyline> &lines, const Stroke &stroke, float scale)
{
    const float hw = stroke.width / 2;
    if (!(hw > 0)) return 0;
    const int steps = arcSteps(hw, scale, kArc), chords = arcChords((float)M_PI, steps);
    // Every point of a line (and a closed line's first again, a ring's two
    // more) takes a side of a bend each way or a join: at most an arc of
    // half a turn and seven more points, or ten where no bend is round.
    // Every line takes two ends and their caps, or a lone point's circle.
    double points = 0, count = (double)lines.size();
    bool smooth = false;
    for (const Polyline &l : lines) {
        points += (double)l.p.size() + 3;
        if (!smooth) smooth = std::any_of(l.smooth.begin(), l.smooth.end(), [](uint8_t f) { return f != 0; });
    }
    const double dashes = stroke.dash.empty() ? 0 : dashCount(lines, stroke.dash);
    if (!stroke.dash.empty() && !tooManyDashes(dashes, stroke.cap == TVG_STROKE_CAP_ROUND ? chords : 0)) {
        // (a dash adds its two ends to the points within it, and a line)
        points += 3 * dashes;
        count = dashes;
    }
    const double perPoint = stroke.join == TVG_STROKE_JOIN_ROUND || smooth ? chords + 7 : 10;
    // (a point of every polygon is written twice, as the end of one side and
    // the start of the next)
    const double n = 2 * (points * perPoint + count * (2 * chords + 8 + steps));
    return n < 0x1p60 ? (size_t)n : (size_t)1 << 60;
}

std::vector<Point> strokeOutline(const std::vector<Polyline> &lines, const Stroke &stroke, float scale)
{
    // Made in a buffer kept on the thread, and copied out at its size.
    static thread_local PointBuffer made;
    made.clear();
    strokePolygons(lines, stroke, scale, made);
    std::vector<Point> out(made.begin(), made.end());
    made.clear();
    return out;
}

namespace {

// Where an edge is at height y (its own ends where y reaches them).
inline float edgeX(const Edge &e, float y) { return y <= e.y0 ? e.x0 : y >= e.y1 ? e.x1 : e.x0 + (y - e.y0) * e.dxdy; }
// The same chosen without branches, for the slabs' pieces: whether a slab
// begins or ends where a piece's edge does is no more predictable than a
// coin.
inline float edgeXAt(const Edge &e, float y)
{
#ifdef __SSE2__
    const __m128 at = _mm_set_ss(y);
    const __m128 above = _mm_cmple_ss(at, _mm_set_ss(e.y0)), below = _mm_cmpge_ss(at, _mm_set_ss(e.y1));
    __m128 x = _mm_set_ss(e.x0 + (y - e.y0) * e.dxdy);
    x = _mm_or_ps(_mm_and_ps(below, _mm_set_ss(e.x1)), _mm_andnot_ps(below, x));
    x = _mm_or_ps(_mm_and_ps(above, _mm_set_ss(e.x0)), _mm_andnot_ps(above, x));
    return _mm_cvtss_f32(x);
#else
    return edgeX(e, y);
#endif
}

// The order of pieces of a slab at its top and at its bottom.
template <class P> inline bool atTop(const P &a, const P &b) { return a.xt < b.xt || (a.xt == b.xt && a.xb < b.xb); }
template <class P> inline bool atBottom(const P &a, const P &b) { return a.xb < b.xb || (a.xb == b.xb && a.xt < b.xt); }

// Sorts a list that is mostly in order already (the edges of a slab are
// mostly in the order of the slab above); `swapped` hears of every pair put
// the other way round. Past `cap` swaps, the rest is sorted afresh, swapped
// hears no more, and the answer is false.
template <class T, class Less, class Swapped>
bool nearlySort(T *v, size_t n, Less &&less, Swapped &&swapped, size_t cap)
{
    size_t swaps = 0;
    for (size_t i = 1; i < n; ++i) {
        for (size_t j = i; j > 0 && less(v[j], v[j - 1]); --j) {
            if (++swaps > cap) {
                std::sort(v, v + n, less);
                return false;
            }
            swapped(v[j - 1], v[j]);
            std::swap(v[j], v[j - 1]);
        }
    }
    return true;
}
template <class T, class Less, class Swapped>
bool nearlySort(std::vector<T> &v, Less &&less, Swapped &&swapped, size_t cap)
{
    return nearlySort(v.data(), v.size(), less, swapped, cap);
}
// The same where no one hears of the swaps: each element out of place is
// held and moved down once, past the same ones (and the same cap).
template <class T, class Less> bool nearlySort(T *v, size_t n, Less &&less, size_t cap)
{
    size_t swaps = 0;
    for (size_t i = 1; i < n; ++i) {
        if (!less(v[i], v[i - 1])) continue;
        const T held = v[i];
        size_t j = i;
        do {
            if (++swaps > cap) {
                v[j] = held;
                std::sort(v, v + n, less);
                return false;
            }
            v[j] = v[j - 1];
            --j;
        } while (j > 0 && less(held, v[j - 1]));
        v[j] = held;
    }
    return true;
}

// Signed area and cover of a line crossing a row of the area (from xa at
// its top to xb at its bottom, columns of the area within its width) over
// a height d (signed by its winding), added to the row's cells; lo and hi
// grow to the cells it reached.
inline void addCells(float *row, int &lo, int &hi, float xa, float xb, float d)
{
    const float a0x = std::min(xa, xb), a1x = std::max(xa, xb);
    // Both are at least 0: truncation floors.
    const int x0i = (int)a0x, x1t = (int)a1x;
    const float x0floor = (float)x0i;
    // Within one cell when the right end is in it or on its right side.
    if (x1t == x0i || (x1t == x0i + 1 && (float)x1t == a1x)) {
        // Its area and the cover of the next.
        const float xmf = 0.5f * (xa + xb) - x0floor;
        row[x0i] += d - d * xmf;
        row[x0i + 1] += d * xmf;
        lo = std::min(lo, x0i);
        hi = std::max(hi, x0i + 1);
        return;
    }
    int x1i = x1t;
    if ((float)x1i < a1x) ++x1i;
    const float x1ceil = (float)x1i;
    const float s = 1.0f / (a1x - a0x);
    const float x0f = a0x - x0floor;
    const float a0 = 0.5f * s * (1 - x0f) * (1 - x0f);
    const float x1f = a1x - x1ceil + 1;
    const float am = 0.5f * s * x1f * x1f;
    row[x0i] += d * a0;
    if (x1i == x0i + 2) {
        row[x0i + 1] += d * (1 - a0 - am);
    } else {
        const float a1 = s * (1.5f - x0f), ds = d * s;
        row[x0i + 1] += d * (a1 - a0);
        for (int xi = x0i + 2; xi < x1i - 1; ++xi) row[xi] += ds;
        const float a2 = a1 + (x1i - x0i - 3) * s;
        row[x1i - 1] += d * (1 - a2 - am);
    }
    row[x1i] += d * am;
    lo = std::min(lo, x0i);
    hi = std::max(hi, x1i);
}

// Floor and ceiling of a value within the range of int.
inline int floorInt(float v)
{
    const int i = (int)v;
    return i - ((float)i > v);
}
inline int ceilInt(float v)
{
    const int i = (int)v;
    return i + ((float)i < v);
}

} // namespace

Coverage::~Coverage() = default;

void Coverage::clearRows()
{
    for (int y = std::max(minRow, 0); y <= maxRow && y < h; ++y) {
        std::fill(acc.begin() + (size_t)y * pitch, acc.begin() + (size_t)(y + 1) * pitch, 0.0f);
        rowLo[(size_t)y] = INT_MAX;
        rowHi[(size_t)y] = -1;
    }
    minRow = h;
    maxRow = -1;
}

bool Coverage::begin(int x0, int y0, int x1, int y1)
{
    clearRows(); // cells left by an unfinished use
    if (x1 <= x0 || y1 <= y0) return false;
    ox = x0;
    oy = y0;
    w = x1 - x0;
    h = y1 - y0;
    pitch = (w + 2 + 3) & ~3;
    // The cells are zero outside a use, so a new shape of the area only
    // needs enough of them.
    // (and a few past the last row: a part of a row within one cell adds a
    // zero to the cell two past it, which may be past the row)
    size_t need = (size_t)pitch * h + 4;
    if (acc.size() < need) acc.resize(need, 0.0f);
    // Each row's reach is none between uses too (the rows a use reached are
    // set back as their cells are cleared).
    if (rowLo.size() < (size_t)h) {
        rowLo.resize(h, INT_MAX);
        rowHi.resize(h, -1);
    }
    minRow = h;
    maxRow = -1;
    edges.clear();
    return true;
}

void Coverage::addEdges(const Edge *e, size_t n, bool plain)
{
#ifdef __SSE2__
    if (plain && fourRows) {
        keepPlain(e, n);
        addParts();
        return;
    }
#endif
    const float top = (float)oy, bottom = (float)(oy + h);
    const float left = (float)ox, right = (float)(ox + w);
    if (!plain && edges.capacity() < edges.size() + n) edges.reserve(std::max(edges.capacity() * 2, edges.size() + n));
    Edge split[3];
    for (size_t i = 0; i < n; ++i) {
        const Edge &q = e[i];
        if (q.y1 <= top || q.y0 >= bottom) continue;
        // (most edges are within the sides and go as they are)
        const bool within = q.x0 >= left && q.x1 >= left && q.x0 <= right && q.x1 <= right;
        if (plain) {
            if (within) {
                accumulate(q);
            } else {
                const size_t k = lineClipped(q, split);
                for (size_t j = 0; j < k; ++j) accumulate(split[j]);
            }
        } else if (within) {
            edges.push_back(q);
        } else {
            const size_t k = lineClipped(q, split);
            edges.insert(edges.end(), split, split + k);
        }
    }
}

// An edge's signed area and cover, row by row, as it is. Each row's part
// runs from where the row above left it (the same height, so the same
// value).
void Coverage::accumulate(const Edge &edge)
{
    // (copies: the cells written below cannot change them)
    const Edge e = edge;
    const int top = oy, stride = pitch;
    const float fw = (float)w, left = (float)ox, ftop = (float)top, fbottom = (float)(top + h);
    // Held within the area, where truncation floors and ceils.
    const int r0 = floorInt(std::min(std::max(e.y0, ftop), fbottom)) - top;
    const int r1 = ceilInt(std::max(std::min(e.y1, fbottom), ftop)) - top;
    if (r1 <= r0) return;
    minRow = std::min(minRow, r0);
    maxRow = std::max(maxRow, r1 - 1);
    // Rounding must not step outside the row.
    const auto column = [fw, left](float x) { return std::min(std::max(x - left, 0.f), fw); };
    float ta = std::max((float)(top + r0), e.y0);
    float ca = column(ta <= e.y0 ? e.x0 : e.x0 + (ta - e.y0) * e.dxdy);
    float *row = acc.data() + (size_t)r0 * stride;
    int *const lo = rowLo.data(), *const hi = rowHi.data();
    for (int y = r0; y < r1; ++y, row += stride) {
        const float tb = std::min((float)(top + y + 1), e.y1);
        const float cb = column(tb >= e.y1 ? e.x1 : e.x0 + (tb - e.y0) * e.dxdy);
        if (tb > ta) addCells(row, lo[y], hi[y], ca, cb, (tb - ta) * e.dir);
        ta = tb;
        ca = cb;
    }
}

#ifdef __SSE2__
// The parts of the rows plain edges go down, kept in order for addParts,
// four rows of an edge at a time: each lane works out its row's bottom and
// column as accumulate does, with the same operations. A row an edge does
// not go down leaves no part. Edges are split at the sides as addEdges
// splits them.
void Coverage::keepPlain(const Edge *edge, size_t count)
{
    const int top = oy;
    const float ftop = (float)oy, fbottom = (float)(oy + h), fleft = (float)ox, fright = (float)(ox + w), fw = (float)w;
    const __m128 left = _mm_set1_ps(fleft), width = _mm_set1_ps(fw), zero = _mm_setzero_ps();
    const __m128i ints = _mm_set_epi32(3, 2, 1, 0), below = _mm_set1_epi32(top + 1);
    int lowest = minRow, highest = maxRow;
    // (room for four written together past the last)
    size_t room = partRow.size() < 4 ? 0 : partRow.size() - 4;
    int *py = partRow.data() + parts;
    float *pa = partTop.data() + parts, *pb = partBottom.data() + parts, *pd = partHeight.data() + parts;
    const auto keep = [&](const Edge &e) {
        // Held within the area, where truncation floors and ceils.
        const int r0 = floorInt(std::min(std::max(e.y0, ftop), fbottom)) - top;
        const int r1 = ceilInt(std::max(std::min(e.y1, fbottom), ftop)) - top;
        if (r1 <= r0) return;
        lowest = std::min(lowest, r0);
        highest = std::max(highest, r1 - 1);
        const size_t rows = (size_t)(r1 - r0);
        if ((size_t)(py - partRow.data()) + rows > room) {
            parts = (size_t)(py - partRow.data());
            addParts();
            if (rows > room) {
                room = std::max<size_t>(rows, 256);
                partRow.resize(room + 4);
                partTop.resize(room + 4);
                partBottom.resize(room + 4);
                partHeight.resize(room + 4);
                partCells.resize(3 * (room + 4));
                partReach.resize(2 * (room + 4));
            }
            py = partRow.data();
            pa = partTop.data();
            pb = partBottom.data();
            pd = partHeight.data();
        }
        const float ta = std::max((float)(top + r0), e.y0);
        const float ca = std::min(std::max((ta <= e.y0 ? e.x0 : e.x0 + (ta - e.y0) * e.dxdy) - fleft, 0.f), fw);
        const __m128 x0 = _mm_set1_ps(e.x0), y0 = _mm_set1_ps(e.y0), x1 = _mm_set1_ps(e.x1), y1 = _mm_set1_ps(e.y1);
        const __m128 slope = _mm_set1_ps(e.dxdy), dir = _mm_set1_ps(e.dir);
        // (the row above's bottom, in the last lane)
        __m128 tWas = _mm_set1_ps(ta), cWas = _mm_set1_ps(ca);
        for (int y = r0; y < r1; y += 4) {
            // Where the rows end, std::min((float)(top + y + 1), e.y1), and
            // the column there, std::min(std::max(x - left, 0), w).
            const __m128i at = _mm_add_epi32(_mm_set1_epi32(y), ints);
            const __m128 tb = _mm_min_ps(y1, _mm_cvtepi32_ps(_mm_add_epi32(below, at)));
            const __m128 atEnd = _mm_cmpge_ps(tb, y1);
            const __m128 x = _mm_or_ps(_mm_and_ps(atEnd, x1),
                                       _mm_andnot_ps(atEnd, _mm_add_ps(x0, _mm_mul_ps(_mm_sub_ps(tb, y0), slope))));
            const __m128 cb = _mm_min_ps(width, _mm_max_ps(zero, _mm_sub_ps(x, left)));
            // Where they start: where the row above ends.
            const __m128 tt =
                _mm_shuffle_ps(_mm_shuffle_ps(tWas, tb, _MM_SHUFFLE(0, 0, 3, 3)), tb, _MM_SHUFFLE(2, 1, 2, 0));
            const __m128 ct =
                _mm_shuffle_ps(_mm_shuffle_ps(cWas, cb, _MM_SHUFFLE(0, 0, 3, 3)), cb, _MM_SHUFFLE(2, 1, 2, 0));
            tWas = tb;
            cWas = cb;
            const int n = std::min(4, r1 - y), all = (1 << n) - 1;
            const int live = _mm_movemask_ps(_mm_cmpgt_ps(tb, tt)) & all;
            _mm_storeu_si128((__m128i *)py, at);
            _mm_storeu_ps(pa, ct);
            _mm_storeu_ps(pb, cb);
            _mm_storeu_ps(pd, _mm_mul_ps(_mm_sub_ps(tb, tt), dir));
            int kept = n;
            if (live != all) {
                // (those the edge goes down moved over those it does not)
                kept = 0;
                for (int j = 0; j < n; ++j) {
                    if (!(live >> j & 1)) continue;
                    py[kept] = py[j];
                    pa[kept] = pa[j];
                    pb[kept] = pb[j];
                    pd[kept] = pd[j];
                    ++kept;
                }
            }
            py += kept;
            pa += kept;
            pb += kept;
            pd += kept;
        }
    };
    // The tests below on x0, y0, x1, y1 at once: x0 >= left, y0 >= bottom,
    // x1 >= left; and x0 <= right, x1 <= right, y1 <= top (a lane compared
    // with a NaN is never true).
    const __m128 atLeast = _mm_setr_ps(fleft, fbottom, fleft, NAN), atMost = _mm_setr_ps(fright, NAN, fright, ftop);
    for (size_t i = 0; i < count; ++i) {
        const Edge &e = edge[i];
        const __m128 v = _mm_loadu_ps(&e.x0);
        const int ge = _mm_movemask_ps(_mm_cmpge_ps(v, atLeast)), le = _mm_movemask_ps(_mm_cmple_ps(v, atMost));
        // (e.y1 <= top or e.y0 >= bottom: above or below the area)
        if ((le & 8) | (ge & 2)) continue;
        // (most edges are within the sides and go as they are; one that is
        // not goes as its parts split at the sides, which are within them)
        if ((ge & le & 5) == 5) {
            keep(e);
            continue;
        }
        parts = (size_t)(py - partRow.data());
        minRow = lowest;
        maxRow = highest;
        Edge split[3];
        keepPlain(split, lineClipped(e, split));
        lowest = minRow;
        highest = maxRow;
        room = partRow.size() < 4 ? 0 : partRow.size() - 4;
        py = partRow.data() + parts;
        pa = partTop.data() + parts;
        pb = partBottom.data() + parts;
        pd = partHeight.data() + parts;
    }
    parts = (size_t)(py - partRow.data());
    minRow = lowest;
    maxRow = highest;
}
#endif

#ifdef __SSE2__
// The rows' parts accumulate kept, four at a time: each lane works out
// what addCells does for its part, with the same operations in the same
// order, and the parts are then added to the cells one by one in the order
// they came, so every cell gets the same values in the same order. A part
// within one or two cells adds three values to three cells in a row (a
// zero to the third when it is within one: a cell is never -0, so adding
// +0 leaves it as it was); a part across more goes to addCells.
void Coverage::addParts()
{
    const size_t n = parts;
    parts = 0;
    const int stride = pitch;
    const __m128 half = _mm_set1_ps(0.5f), one = _mm_set1_ps(1.0f);
    const __m128i oneInt = _mm_set1_epi32(1), twoInts = _mm_set1_epi32(2);
    // (what the four lanes work out, for all parts first, then added part
    // by part: the three values, and the first cell and the last one
    // reached, or -1 for a part across more than two cells)
    const size_t m = partRow.size();
    float *const v0 = partCells.data(), *const v1 = v0 + m, *const v2 = v1 + m;
    int *const first = partReach.data(), *const last = first + m;
    const int *const py = partRow.data();
    const float *const pa = partTop.data(), *const pb = partBottom.data(), *const pd = partHeight.data();
    float *const cells = acc.data();
    int *const lo = rowLo.data(), *const hi = rowHi.data();
    for (size_t i = 0; i < n; i += 4) {
        const __m128 xa = _mm_loadu_ps(pa + i), xb = _mm_loadu_ps(pb + i), d = _mm_loadu_ps(pd + i);
        // std::min and std::max of the two columns, and the cells they are in.
        const __m128 a0x = _mm_min_ps(xb, xa), a1x = _mm_max_ps(xb, xa);
        const __m128i x0i = _mm_cvttps_epi32(a0x), x1t = _mm_cvttps_epi32(a1x);
        const __m128 x0floor = _mm_cvtepi32_ps(x0i), x1tf = _mm_cvtepi32_ps(x1t);
        const __m128i oneCell =
            _mm_or_si128(_mm_cmpeq_epi32(x1t, x0i), _mm_and_si128(_mm_cmpeq_epi32(x1t, _mm_add_epi32(x0i, oneInt)),
                                                                  _mm_castps_si128(_mm_cmpeq_ps(x1tf, a1x))));
        // Within one cell: its area and the cover of the next.
        const __m128 xmf = _mm_sub_ps(_mm_mul_ps(half, _mm_add_ps(xa, xb)), x0floor);
        const __m128 dm = _mm_mul_ps(d, xmf);
        // Within two: the first's area, the second's, and the cover of the third.
        const __m128i x1i = _mm_sub_epi32(x1t, _mm_castps_si128(_mm_cmplt_ps(x1tf, a1x)));
        const __m128 s = _mm_div_ps(one, _mm_sub_ps(a1x, a0x)), hs = _mm_mul_ps(half, s);
        const __m128 u = _mm_sub_ps(one, _mm_sub_ps(a0x, x0floor));
        const __m128 a0 = _mm_mul_ps(_mm_mul_ps(hs, u), u);
        const __m128 x1f = _mm_add_ps(_mm_sub_ps(a1x, _mm_cvtepi32_ps(x1i)), one);
        const __m128 am = _mm_mul_ps(_mm_mul_ps(hs, x1f), x1f);
        const __m128i twoCells = _mm_andnot_si128(oneCell, _mm_cmpeq_epi32(x1i, _mm_add_epi32(x0i, twoInts)));
        const __m128 within = _mm_castsi128_ps(oneCell);
        _mm_storeu_ps(v0 + i,
                      _mm_or_ps(_mm_and_ps(within, _mm_sub_ps(d, dm)), _mm_andnot_ps(within, _mm_mul_ps(d, a0))));
        _mm_storeu_ps(v1 + i, _mm_or_ps(_mm_and_ps(within, dm),
                                        _mm_andnot_ps(within, _mm_mul_ps(d, _mm_sub_ps(_mm_sub_ps(one, a0), am)))));
        _mm_storeu_ps(v2 + i, _mm_andnot_ps(within, _mm_mul_ps(d, am)));
        const __m128i few = _mm_or_si128(oneCell, twoCells);
        _mm_storeu_si128((__m128i *)(first + i), x0i);
        _mm_storeu_si128((__m128i *)(last + i),
                         _mm_or_si128(_mm_and_si128(few, _mm_sub_epi32(_mm_add_epi32(x0i, oneInt), twoCells)),
                                      _mm_andnot_si128(few, _mm_set1_epi32(-1))));
    }
    for (size_t i = 0; i < n; ++i) {
        const int y = py[i];
        float *const row = cells + (size_t)y * stride;
        if (last[i] >= 0) {
            // (each cell read on its own: the next part, often the next
            // edge's, adds to cells this one wrote, and a read of two cells
            // that two writes left would wait for both)
            float *const c = row + first[i];
            _mm_store_ss(c, _mm_add_ss(_mm_load_ss(c), _mm_load_ss(v0 + i)));
            _mm_store_ss(c + 1, _mm_add_ss(_mm_load_ss(c + 1), _mm_load_ss(v1 + i)));
            _mm_store_ss(c + 2, _mm_add_ss(_mm_load_ss(c + 2), _mm_load_ss(v2 + i)));
            lo[y] = std::min(lo[y], first[i]);
            hi[y] = std::max(hi[y], last[i]);
        } else {
            addCells(row, lo[y], hi[y], pa[i], pb[i], pd[i]);
        }
    }
}
#endif

// Splits a line where it leaves the area sideways into out (how many
// parts); the parts outside run along the area's left or right edge (they
// still count for the rows). Coordinates are the device's.
size_t Coverage::lineClipped(const Edge &e, Edge *out) const
{
    const float x0 = e.x0, y0 = e.y0, x1 = e.x1, y1 = e.y1;
    const float left = (float)ox, right = (float)(ox + w);
    if (x0 >= left && x1 >= left && x0 <= right && x1 <= right) {
        *out = e;
        return 1;
    }
    size_t count = 0;
    float ts[4] = {0, 0, 0, 1};
    int nt = 1;
    for (float b : {left, right}) {
        if ((x0 - b) * (x1 - b) < 0) ts[nt++] = (b - x0) / (x1 - x0);
    }
    if (nt == 3 && ts[2] < ts[1]) std::swap(ts[1], ts[2]);
    ts[nt++] = 1;
    for (int i = 0; i + 1 < nt; ++i) {
        float ta = ts[i], tb = ts[i + 1];
        float mx = x0 + (x1 - x0) * (0.5f * (ta + tb));
        float ax = std::min(std::max(ta == 0 ? x0 : x0 + (x1 - x0) * ta, left), right);
        float ay = ta == 0 ? y0 : y0 + (y1 - y0) * ta;
        float bx = std::min(std::max(tb == 1 ? x1 : x0 + (x1 - x0) * tb, left), right);
        float by = tb == 1 ? y1 : y0 + (y1 - y0) * tb;
        // A part beyond the sides runs straight down along them.
        const bool beyond = mx < left || mx > right;
        if (beyond) ax = bx = mx < left ? left : right;
        // (a part may lie above or below the area)
        if (isfinite(ax) && isfinite(ay) && isfinite(bx) && isfinite(by) && ay < by && by > (float)oy &&
            ay < (float)(oy + h))
            out[count++] = Edge{ax, ay, bx, by, e.dir, beyond ? 0.0f : (bx - ax) / (by - ay)};
    }
    return count;
}

void Coverage::resolve(bool evenOdd)
{
    if (edges.empty()) return;
    const float top = (float)oy;
    // The edges by the first row they reach. (Every edge reaches into the
    // area, so its rows are whole numbers in it.)
    const size_t n = edges.size();
    rowStart.assign((size_t)h + 1, 0);
    rowOf.resize(n);
    int first = h;
    float bottom = -INFINITY;
    for (size_t i = 0; i < n; ++i) {
        const int r0 = floorInt(std::max(edges[i].y0, top)) - oy;
        rowOf[i] = r0;
        ++rowStart[(size_t)r0 + 1];
        first = std::min(first, r0);
        bottom = std::max(bottom, edges[i].y1);
    }
    const int last = (int)ceilf(std::min(bottom, (float)(oy + h))) - oy - 1;
    for (int y = 0; y < h; ++y) rowStart[(size_t)y + 1] += rowStart[(size_t)y];
    byRow.resize(n);
    order.assign(rowStart.begin(), rowStart.end() - 1); // where each row's next edge goes
    for (size_t i = 0; i < n; ++i) byRow[(size_t)order[(size_t)rowOf[i]]++] = (int)i;
    order.clear();
    signs.resize(edges.size());
    linkEnds();
    // The edges in the row, from row to row in the order of the row above.
    spans.clear();
    for (int y = first; y <= last; ++y) resolveRow(y, evenOdd);
    spans.clear();
    edges.clear();
}

void Coverage::resolveRow(int y, bool evenOdd)
{
    const float ya = (float)(oy + y), yb = ya + 1;
    // Edges that ended above leave; those that start in the row come in.
    // Each edge's part of the row and the columns it spans, left to right;
    // whether any edge ends within the row is noted on the way.
    int8_t any = 0, loose = 0;
    const auto span = [&](int i) {
        const Edge &e = edges[(size_t)i];
        // (it starts in the row, or above the area when the row is its first)
        const float xa = e.y0 >= ya ? e.x0 : e.x0 + (ya - e.y0) * e.dxdy;
        const float xb = e.y1 <= yb ? e.x1 : edgeX(e, yb);
        const int8_t ends = (int8_t)((e.y0 > ya ? kStarts : 0) | (e.y1 < yb ? kEnds : 0));
        const int8_t dir = e.dir > 0 ? 1 : -1, free = (int8_t)(ends & ~linked[(size_t)i]);
        spans.push_back(Span{std::min(xa, xb), std::max(xa, xb), xa, xb, i, 0, ends, dir, free});
        any |= ends;
        loose |= free;
    };
    // An edge that goes on from the row above starts this row where it left
    // that one (the same height, so the same value).
    size_t kept = 0;
    for (const Span &was : spans) {
        const Edge &e = edges[(size_t)was.edge];
        if (e.y1 <= ya) continue;
        const float xa = was.xb, xb = e.y1 <= yb ? e.x1 : e.x0 + (yb - e.y0) * e.dxdy;
        const int8_t ends = e.y1 < yb ? kEnds : 0;
        const int8_t free = (int8_t)(ends & ~linked[(size_t)was.edge]);
        spans[kept++] = Span{std::min(xa, xb), std::max(xa, xb), xa, xb, was.edge, 0, ends, was.dir, free};
        any |= ends;
        loose |= free;
    }
    spans.resize(kept);
    for (int k = rowStart[(size_t)y]; k < rowStart[(size_t)y + 1]; ++k) span(byRow[(size_t)k]);
    if (spans.empty()) return;
    endsInRow = any != 0;
    // Those kept from the row above are nearly in order already; those that
    // come in are sorted apart (in the order of their edges where their
    // spans start together, as a stable sort leaves them) and merged in
    // after any kept one as far left, as sorting them all together would.
    const auto byLo = [](const Span &l, const Span &r) { return l.lo < r.lo; };
    nearlySort(spans.data(), kept, byLo, 4 * kept + 64);
    if (kept < spans.size()) {
        const size_t added = spans.size() - kept;
        if (added > 16)
            std::sort(spans.begin() + (long)kept, spans.end(),
                      [](const Span &l, const Span &r) { return l.lo < r.lo || (l.lo == r.lo && l.edge < r.edge); });
        else
            nearlySort(spans.data() + kept, added, byLo, 4 * added + 64);
        if (kept && byLo(spans[kept], spans[kept - 1])) {
            merged.resize(spans.size());
            std::merge(spans.begin(), spans.begin() + (long)kept, spans.begin() + (long)kept, spans.end(),
                       merged.begin(), byLo);
            spans.swap(merged);
        }
    }
    // Many rows need nothing resolved: no edge ends in them and the edges go
    // left to right in the order of their spans all down the row, so each
    // counts as the fill rule's answer on its two sides says.
    if (simpleRow(evenOdd)) {
        for (const Span &sp : spans) {
            if (!sp.sign) continue;
            const Edge &e = edges[(size_t)sp.edge];
            const float dy = std::min(yb, e.y1) - std::max(ya, e.y0);
            cells(y, sp.xa, sp.xb, dy, dy * (float)sp.sign);
        }
        return;
    }
    // Where no edge's span reaches, the winding is the same all down the
    // row: between such gaps, an edge alone crosses the whole row and counts
    // as the fill rule's answer on its two sides says; edges whose spans
    // meet (at a shared end, or overlapping) are resolved together.
    // That holds while every end of an edge within the row meets the end of
    // another there (no level edge, which leaves no edge of its own, runs
    // across a gap): else the row is resolved in one piece.
    // Where every end within the row is linked to its neighbour's, the
    // clusters are all closed and are found on the way.
    const auto rule = [evenOdd](int w) { return evenOdd ? (w & 1) : (int)(w != 0); };
    const bool linkedRow = shortcuts && !loose;
    if (!linkedRow && !closedClusters(ya, yb)) {
        cluster(y, 0, spans.size(), 0, evenOdd);
        return;
    }
    const size_t n = spans.size();
    if (linkedRow) {
        // (where each cluster ends, found without branches: whether a span
        // reaches the next is no pattern)
        clusterEnds.resize(n);
        size_t *ends = clusterEnds.data(), m = 0;
        float reach = spans[0].hi;
        for (size_t k = 1; k < n; ++k) {
            ends[m] = k;
            m += (size_t)(spans[k].lo > reach);
            reach = std::max(reach, spans[k].hi);
        }
        ends[m] = n;
    }
    int wind = 0;
    size_t next = 0; // the next of clusterEnds
    for (size_t a = 0, b; a < n; a = b) {
        b = clusterEnds[next++];
        if (b == a + 1) {
            const int after = wind + spans[a].dir, s = rule(after) - rule(wind);
            if (s) whole(y, spans[a], (float)s);
            wind = after;
        } else {
            wind = cluster(y, a, b, wind, evenOdd);
        }
    }
}

bool Coverage::simpleRow(bool evenOdd)
{
    if (!shortcuts || endsInRow) return false;
    return evenOdd ? simpleRow<true>() : simpleRow<false>();
}

template <bool evenOdd> bool Coverage::simpleRow()
{
    // Every edge crosses the whole row: one whose span overlaps those before
    // it (in its cluster, as closedClusters finds them) must be right of the
    // one before at the top and the bottom.
    const auto rule = [](int w) { return evenOdd ? (w & 1) : (int)(w != 0); };
    int wind = 0;
    float reach = spans[0].hi;
    const Span *before = nullptr;
    for (Span &sp : spans) {
        if (sp.lo > reach)
            before = nullptr;
        else if (before && (sp.xa < before->xa || sp.xb < before->xb))
            return false;
        reach = std::max(reach, sp.hi);
        before = &sp;
        const int was = wind;
        wind += sp.dir;
        sp.sign = (int8_t)(rule(wind) - rule(was));
    }
    return true;
}

void Coverage::linkEnds()
{
    // Where an edge leaves its contour's last point (its bottom going down,
    // its top going up) and where it takes the first.
    const auto last = [](const Edge &e) { return e.dir > 0 ? kEnds : kStarts; };
    const auto first = [](const Edge &e) { return e.dir > 0 ? kStarts : kEnds; };
    const auto at = [](const Edge &e, int8_t end) { return end == kStarts ? Point{e.x0, e.y0} : Point{e.x1, e.y1}; };
    // The two ends hand on -1 and +1 whichever way each edge goes.
    const auto link = [&](size_t i, size_t j) {
        const Edge &a = edges[i], &b = edges[j];
        const int8_t ea = last(a), eb = first(b);
        const Point p = at(a, ea), q = at(b, eb);
        if (p.x != q.x || p.y != q.y) return false;
        linked[i] |= ea;
        linked[j] |= eb;
        return true;
    };
    const size_t n = edges.size();
    linked.assign(n, 0);
    // Runs of edges each going on from the one before; where a run breaks
    // off, its last edge may close on its first.
    size_t run = 0;
    for (size_t i = 0; i < n; ++i) {
        if (i + 1 < n && link(i, i + 1)) continue;
        if (run < i) link(i, run);
        run = i + 1;
    }
}

bool Coverage::closedClusters(float ya, float yb)
{
    clusterEnds.clear();
    const Span *sp = spans.data();
    const size_t n = spans.size();
    for (size_t a = 0; a < n;) {
        size_t b = a + 1;
        float reach = sp[a].hi;
        int8_t ends = sp[a].ends, loose = sp[a].loose;
        while (b < n && sp[b].lo <= reach) {
            reach = std::max(reach, sp[b].hi);
            ends |= sp[b].ends;
            loose |= sp[b++].loose;
        }
        clusterEnds.push_back(b);
        // An edge alone with an end within the row meets no other there
        // (edges are never level). Ends linked to their neighbours' pair
        // off among themselves: those neighbours' spans reach the same
        // point, so they are in the cluster.
        if (ends && (b == a + 1 || ((loose || !shortcuts) && !endsPair(a, b, ya, yb)))) return false;
        a = b;
    }
    return true;
}

// Whether each end of an edge within the row among spans from..to pairs
// with another at the same point where the winding the two hand on
// balances: an edge goes on from where one ends the same way round, or two
// meet coming and going (not two of a contour traced twice, which level
// edges join to the other side).
bool Coverage::endsPair(size_t from, size_t to, float ya, float yb)
{
    if (ends.size() < 2 * (to - from)) ends.resize(2 * (to - from));
    End *v = ends.data();
    size_t n = 0;
    for (size_t k = from; k < to; ++k) {
        const Span &sp = spans[k];
        if (!sp.ends) continue;
        const Edge &e = edges[(size_t)sp.edge];
        if (sp.ends & kStarts) v[n++] = End{e.x0, e.y0, sp.dir};
        if (sp.ends & kEnds) v[n++] = End{e.x1, e.y1, -sp.dir};
    }
    if (n % 2) return false;
    const auto meet = [](const End &l, const End &r) { return l.y == r.y && fabsf(l.x - r.x) <= 1e-3f; };
    if (n == 2) return meet(v[0], v[1]) && !(v[0].turn + v[1].turn);
    // (which of two ends at the same point comes first does not matter)
    const auto less = [](const End &l, const End &r) { return l.y < r.y || (l.y == r.y && l.x < r.x); };
    if (n <= 16) {
        for (size_t i = 1; i < n; ++i)
            for (size_t j = i; j > 0 && less(v[j], v[j - 1]); --j) std::swap(v[j], v[j - 1]);
    } else {
        std::sort(v, v + n, less);
    }
    for (size_t k = 0; k < n; k += 2)
        if (!meet(v[k], v[k + 1])) return false;
    // (where more than two meet, what they hand on together)
    for (size_t k = 0; k < n;) {
        int turn = 0;
        size_t j = k;
        while (j < n && meet(v[k], v[j])) turn += v[j++].turn;
        if (turn) return false;
        k = j;
    }
    return true;
}

int Coverage::cluster(int y, size_t from, size_t to, int wind, bool evenOdd)
{
    const float ya = (float)(oy + y), yb = ya + 1;
    // Edges of which no two are in the row at the same height (a polygon's
    // edges meeting at its vertices, one after the other) each have the
    // winding on their left alone: each counts as the fill rule's answer on
    // its two sides says, as the slabs would find.
    if (to - from <= kChain) {
        float ta[kChain], tb[kChain];
        const float dir = edges[(size_t)spans[from].edge].dir;
        bool chain = true;
        for (size_t k = from; k < to; ++k) {
            const Edge &e = edges[(size_t)spans[k].edge];
            const float a = std::max(ya, e.y0), b = std::min(yb, e.y1);
            bool apart = e.dir == dir;
            for (size_t j = 0; j < k - from; ++j) apart &= (b <= ta[j]) | (a >= tb[j]);
            chain &= apart;
            ta[k - from] = a;
            tb[k - from] = b;
        }
        if (chain) {
            const auto rule = [evenOdd](int w) { return evenOdd ? (w & 1) : (int)(w != 0); };
            const int after = wind + (dir > 0 ? 1 : -1), s = rule(after) - rule(wind);
            if (s)
                for (size_t k = from; k < to; ++k) whole(y, spans[k], (float)s);
            return after;
        }
    }
    // Two edges side by side over part of the row, neither crossing the
    // other there (a polygon's top or bottom vertex, or two polygons' edges
    // running close): the left one has the cluster's winding on its left
    // all along; the right one has the left one's winding added where both
    // are, and the cluster's where it is alone.
    if (to - from == 2) {
        const Edge *l = &edges[(size_t)spans[from].edge], *r = &edges[(size_t)spans[from + 1].edge];
        const float s0 = std::max(std::max(ya, l->y0), std::max(ya, r->y0));
        const float s1 = std::min(std::min(yb, l->y1), std::min(yb, r->y1));
        const float dt = edgeX(*l, s0) - edgeX(*r, s0), db = edgeX(*l, s1) - edgeX(*r, s1);
        if (s1 > s0 && !((dt < 0 && db > 0) || (dt > 0 && db < 0))) {
            const bool swapped = !(dt < 0 || db < 0) && (dt > 0 || db > 0);
            if (swapped) std::swap(l, r);
            const auto rule = [evenOdd](int w) { return evenOdd ? (w & 1) : (int)(w != 0); };
            const int dl = l->dir > 0 ? 1 : -1, dr = r->dir > 0 ? 1 : -1;
            const int sl = rule(wind + dl) - rule(wind), alone = rule(wind + dr) - rule(wind),
                      both = rule(wind + dl + dr) - rule(wind + dl);
            const float la = std::max(ya, l->y0), lb = std::min(yb, l->y1);
            const float ra = std::max(ya, r->y0), rb = std::min(yb, r->y1);
            // Laid in the order of their spans, as a row that needs no
            // resolving lays them.
            const auto left = [&] {
                if (sl) part(y, *l, la, lb, (float)sl);
            };
            const auto right = [&] {
                if (alone == both) {
                    if (alone) part(y, *r, ra, rb, (float)alone);
                } else {
                    if (alone) {
                        part(y, *r, ra, s0, (float)alone);
                        part(y, *r, s1, rb, (float)alone);
                    }
                    if (both) part(y, *r, s0, s1, (float)both);
                }
            };
            if (swapped) {
                right();
                left();
            } else {
                left();
                right();
            }
            return wind + (l->y1 >= yb ? dl : 0) + (r->y1 >= yb ? dr : 0);
        }
    }
    // The slabs: cut where the edges start or end within the row.
    const size_t n = to - from;
    if (stretches.size() < n) stretches.resize(n);
    if (heights.size() < 2 * n + 1) heights.resize(2 * n + 1);
    if (pieces.size() < n) pieces.resize(n);
    if (spanning.size() < n) spanning.resize(n);
    Stretch *st = stretches.data();
    float *hs = heights.data();
    size_t nh = 0;
    for (size_t k = 0; k < n; ++k) {
        const Span &sp = spans[from + k];
        const Edge &e = edges[(size_t)sp.edge];
        st[k] = Stretch{std::max(ya, e.y0), std::min(yb, e.y1), sp.edge, sp.dir};
        hs[nh] = e.y0;
        nh += (size_t)((sp.ends & kStarts) != 0);
        hs[nh] = e.y1;
        nh += (size_t)((sp.ends & kEnds) != 0);
    }
    if (nh > 1) {
        if (nh <= 16) {
            // Each put where the count of those before it says, without
            // branches.
            float was[16];
            std::copy(hs, hs + nh, was);
            for (size_t i = 0; i < nh; ++i) {
                size_t at = 0;
                for (size_t j = 0; j < nh; ++j) at += (size_t)((was[j] < was[i]) | ((was[j] == was[i]) & (j < i)));
                hs[at] = was[i];
            }
        } else {
            std::sort(hs, hs + nh);
        }
        nh = (size_t)(std::unique(hs, hs + nh) - hs);
    }
    hs[nh++] = yb;
    // The work is weighed before it is done: edges that also start or end
    // here in their thousands (a path of many thousands of points crossing
    // itself) count each with its own winding, as they are.
    rowBudget = 64 * n + 65536;
    if (n * nh > rowBudget) {
        for (size_t k = 0; k < n; ++k) part(y, edges[(size_t)st[k].edge], st[k].a, st[k].b, (float)st[k].dir);
        return wind;
    }
    for (size_t k = 0; k < n; ++k) signs[(size_t)st[k].edge] = kUnset;
    portionCount = 0;
    float ta = ya;
    int after = wind;
    for (size_t h = 0; h < nh; ++h) {
        const float tb = hs[h];
        if (!(tb > ta)) continue;
        // (those that span the slab picked out first, without branches)
        uint32_t *in = spanning.data();
        size_t np = 0;
        for (size_t k = 0; k < n; ++k) {
            in[np] = (uint32_t)k;
            np += (size_t)((st[k].a <= ta) & (st[k].b >= tb));
        }
        Piece *pc = pieces.data();
        for (size_t i = 0; i < np; ++i) {
            const Stretch &sk = st[in[i]];
            const Edge &e = edges[(size_t)sk.edge];
            pc[i] = Piece{edgeXAt(e, ta), edgeXAt(e, tb), sk.edge, sk.dir};
        }
        bool inOrder = true; // left to right at the top and the bottom as they come
        for (size_t i = 1; i < np && inOrder; ++i) inOrder = !atTop(pc[i], pc[i - 1]) && !atBottom(pc[i], pc[i - 1]);
        pieceCount = np;
        after = inOrder ? walk(evenOdd, ta, tb, wind) : slab(evenOdd, ta, tb, wind);
        ta = tb;
    }
    // An edge that counts the same in every slab it crosses is accumulated
    // over the row at once; the others slab by slab.
    for (size_t k = 0; k < n; ++k) {
        const int8_t s = signs[(size_t)st[k].edge];
        if (s == 1 || s == -1) whole(y, spans[from + k], s);
    }
    for (const Portion *p = portions.data(), *end = p + portionCount; p < end; ++p)
        if (p->sign && signs[(size_t)p->edge] == kMixed) part(y, edges[(size_t)p->edge], p->ta, p->tb, p->sign);
    return after; // the winding right of them, the same all down the row
}

int Coverage::slab(bool evenOdd, float ta, float tb, int wind)
{
    const auto top = [](const Piece &a, const Piece &b) { return atTop(a, b); };
    const auto bottom = [](const Piece &a, const Piece &b) { return atBottom(a, b); };
    const auto byMiddle = [](const Piece &a, const Piece &b) { return a.xt + a.xb < b.xt + b.xb; };
    Piece *const pc = pieces.data();
    const size_t n = pieceCount;
    // (mostly in order at the top already, and at the bottom too)
    bool inOrder = true;
    size_t i = 1;
    for (; i < n && !atTop(pc[i], pc[i - 1]); ++i) inOrder = inOrder && !atBottom(pc[i], pc[i - 1]);
    if (i < n) {
        nearlySort(pc, n, top, 4 * n + 64);
        inOrder = true;
        for (i = 1; i < n && inOrder; ++i) inOrder = !atBottom(pc[i], pc[i - 1]);
    }
    if (inOrder) return walk(evenOdd, ta, tb, wind);
    // Edges that cross within the slab: it is cut again at each crossing,
    // the height where a pair the bottom puts the other way round meets;
    // where more than kCrossings pairs cross, into kCuts + 1 even parts.
    byBottom.assign(pc, pc + n);
    crossings.clear();
    const bool few = nearlySort(
        byBottom, bottom,
        [&](const Piece &l, const Piece &r) {
            const float gapTop = r.xt - l.xt, gapBottom = l.xb - r.xb;
            const float t = ta + (tb - ta) * (gapTop / (gapTop + gapBottom));
            if (t > ta && t < tb) crossings.push_back(t);
        },
        kCrossings);
    if (!few) {
        crossings.clear();
        for (int k = 1; k <= kCuts; ++k) crossings.push_back(ta + (tb - ta) * k / (kCuts + 1));
    }
    // The cuts come out of what the row may spend beyond its slabs; past
    // that, the edges go in the order of their middles.
    const size_t cost = crossings.size() * n;
    if (cost > rowBudget) crossings.clear();
    rowBudget -= std::min(cost, rowBudget);
    crossings.push_back(tb);
    std::sort(crossings.begin(), crossings.end());
    float ca = ta;
    int after = wind;
    for (float cb : crossings) {
        if (!(cb > ca)) continue;
        for (size_t i = 0; i < n; ++i) {
            const Edge &e = edges[(size_t)pc[i].edge];
            pc[i].xt = edgeXAt(e, ca);
            pc[i].xb = edgeXAt(e, cb);
        }
        nearlySort(pc, n, byMiddle, 4 * n + 64);
        after = walk(evenOdd, ca, cb, wind);
        ca = cb;
    }
    return after;
}

// The edges of a slab from left to right, none crossing another, the
// winding left of them `wind`: the winding between two of them is the same
// all down the slab, and an edge counts +1 where the fill rule's answer
// turns on, -1 where it turns off, else 0. The answer is the winding right
// of them.
int Coverage::walk(bool evenOdd, float ta, float tb, int wind)
{
    if (portions.size() < portionCount + pieceCount) portions.resize(2 * (portionCount + pieceCount));
    Portion *out = portions.data() + portionCount;
    portionCount += pieceCount;
    for (const Piece *p = pieces.data(), *end = p + pieceCount; p < end; ++p) {
        const int before = wind;
        wind += p->dir;
        const int8_t s = evenOdd ? ((wind & 1) ? 1 : -1) : (int8_t)((wind != 0) - (before != 0));
        int8_t &was = signs[(size_t)p->edge];
        const int keep = (was == kUnset) | (was == s);
        was = (int8_t)(keep * s + (1 - keep) * kMixed);
        *out++ = Portion{p->edge, ta, tb, s};
    }
    return wind;
}

// A span's edge over all of its part of the row, from where the span has
// it at the top and the bottom (the values part would work out).
inline void Coverage::whole(int y, const Span &sp, float dir)
{
    const Edge &e = edges[(size_t)sp.edge];
    const float ya = (float)(oy + y), dy = std::min(ya + 1, e.y1) - std::max(ya, e.y0);
    cells(y, sp.xa, sp.xb, dy, dy * dir);
}

void Coverage::part(int y, const Edge &e, float ta, float tb, float dir)
{
    if (tb > ta) cells(y, edgeX(e, ta), edgeX(e, tb), tb - ta, (tb - ta) * dir);
}

// Signed area and cover of a line crossing row y of the area (from xa at
// its top to xb at its bottom, device columns) over a height dy, added to
// the row's cells.
void Coverage::cells(int y, float xa, float xb, float dy, float d)
{
    const float fw = (float)w, left = (float)ox;
    if (!(dy > 0)) return;
    // Rounding must not step outside the row.
    xa = std::min(std::max(xa - left, 0.f), fw);
    xb = std::min(std::max(xb - left, 0.f), fw);
    minRow = std::min(minRow, y);
    maxRow = std::max(maxRow, y);
    addCells(acc.data() + (size_t)y * pitch, rowLo[(size_t)y], rowHi[(size_t)y], xa, xb, d);
}

cairo_surface_t *Coverage::finish(bool evenOdd, bool antialias, float alpha)
{
    resolve(evenOdd);
    if (maxRow < minRow) return nullptr;
    // Only the rows that edges reached; the mask lives in this object's
    // buffer until the next begin.
    const int first = minRow, rows = maxRow - minRow + 1;
    const int stride = cairo_format_stride_for_width(CAIRO_FORMAT_A8, w);
    if (stride <= 0) {
        clearRows();
        return nullptr;
    }
    mask.assign((size_t)stride * rows, 0);
    bool any = false;
    sweep(evenOdd, antialias, alpha, [&](int y, int x, int n, const uint8_t *cov, uint8_t c) {
        uint8_t *at = mask.data() + (size_t)(y - oy - first) * stride + (x - ox);
        if (cov)
            memcpy(at, cov, n);
        else
            memset(at, c, n);
        any = true;
    });
    if (!any) return nullptr;
    maskY = oy + first;
    cairo_surface_t *s = cairo_image_surface_create_for_data(mask.data(), CAIRO_FORMAT_A8, w, rows, stride);
    if (cairo_surface_status(s) != CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(s);
        return nullptr;
    }
    return s;
}

} // namespace tvg
