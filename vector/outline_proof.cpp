#include "vector/outline_proof.h"

#include <math.h>

#include <algorithm>
#include <atomic>

namespace tvg {

namespace {

std::atomic<bool> proofsOn{true};

struct Seg {
    Point a, b;
    float xlo, xhi, ylo, yhi;
    int contour;
};

bool samePoint(Point p, Point q) { return p.x == q.x && p.y == q.y; }

// Which side of the line from a through b the point c is on: +1 left
// (turning from a to b counterclockwise in a y-up plane), -1 right, 0 on
// it or too close to tell. The float coordinates are read as doubles; the
// few roundings of the products stay far within the margin.
int side(Point a, Point b, Point c)
{
    const double t1 = ((double)b.x - a.x) * ((double)c.y - a.y), t2 = ((double)b.y - a.y) * ((double)c.x - a.x);
    const double d = t1 - t2, doubt = 1e-12 * (fabs(t1) + fabs(t2));
    return d > doubt ? 1 : d < -doubt ? -1 : 0;
}

// Whether two segments of the outline have no point in common, or, when
// one runs on from the other's end, only that point.
bool apart(const Seg &s, const Seg &t)
{
    const bool sThenT = samePoint(s.b, t.a), tThenS = samePoint(t.b, s.a);
    if (sThenT && tThenS) return false; // there and straight back
    if (sThenT || tThenS) {
        const Point at = sThenT ? s.b : s.a, u = sThenT ? s.a : s.b, v = sThenT ? t.b : t.a;
        if (side(s.a, s.b, v) != 0) return true;
        // In a line, or nearly: apart only when they leave the shared point
        // in opposite directions.
        return ((double)u.x - at.x) * ((double)v.x - at.x) + ((double)u.y - at.y) * ((double)v.y - at.y) < 0;
    }
    const int o1 = side(s.a, s.b, t.a), o2 = side(s.a, s.b, t.b);
    if (o1 != 0 && o1 == o2) return true;
    const int o3 = side(t.a, t.b, s.a), o4 = side(t.a, t.b, s.b);
    return o3 != 0 && o3 == o4;
}

bool byPoint(Point p, Point q) { return p.x < q.x || (p.x == q.x && p.y < q.y); }

// The proof over segments that each run from a to b (none of length 0).
bool prove(std::vector<Seg> &segs)
{
    const size_t n = segs.size();
    if (n == 0) return true;
    if (n > (size_t)INT32_MAX / 4) return false;
    // What the proof may spend, in pairs of segments looked at: far less
    // than resolving the rows of any outline it answers for.
    size_t budget = 48 * n + 4096;
    auto spend = [&](size_t k) {
        if (k > budget) return false;
        budget -= k;
        return true;
    };

    // Every point where segments meet is the end of exactly one and the
    // start of exactly one: the segments close into contours, and no two
    // contours, nor two places of one, meet at a point.
    std::vector<std::pair<Point, int>> starts(n), ends(n);
    for (size_t i = 0; i < n; ++i) {
        starts[i] = {segs[i].a, (int)i};
        ends[i] = {segs[i].b, (int)i};
    }
    auto less = [](const std::pair<Point, int> &l, const std::pair<Point, int> &r) {
        return byPoint(l.first, r.first);
    };
    std::sort(starts.begin(), starts.end(), less);
    std::sort(ends.begin(), ends.end(), less);
    for (size_t i = 1; i < n; ++i) {
        if (samePoint(starts[i].first, starts[i - 1].first) || samePoint(ends[i].first, ends[i - 1].first))
            return false;
    }
    std::vector<int> next(n, -1);
    for (size_t i = 0; i < n; ++i) {
        if (!samePoint(starts[i].first, ends[i].first)) return false;
        next[(size_t)ends[i].second] = starts[i].second;
    }
    int contours = 0;
    std::vector<int> first; // a segment of each contour
    for (size_t i = 0; i < n; ++i) {
        if (segs[i].contour >= 0) continue;
        first.push_back((int)i);
        for (size_t k = i; segs[k].contour < 0; k = (size_t)next[k]) segs[k].contour = contours;
        ++contours;
    }

    // No two segments meet but those that run on from one another, and
    // those only at their shared point: a sweep down the outline, each
    // segment looked at against the ones still open where it starts whose
    // columns it shares.
    std::vector<int> order(n), open;
    for (size_t i = 0; i < n; ++i) order[i] = (int)i;
    std::sort(order.begin(), order.end(), [&](int l, int r) { return segs[(size_t)l].ylo < segs[(size_t)r].ylo; });
    for (int i : order) {
        const Seg &s = segs[(size_t)i];
        size_t kept = 0;
        for (int j : open)
            if (segs[(size_t)j].yhi >= s.ylo) open[kept++] = j;
        open.resize(kept);
        if (!spend(kept + 1)) return false;
        for (int j : open) {
            const Seg &t = segs[(size_t)j];
            if (t.xlo <= s.xhi && s.xlo <= t.xhi && !apart(s, t)) return false;
        }
        open.push_back(i);
    }

    // The winding walk: the contours are closed, apart and simple, so the
    // winding is the same all along either side of each. Outside one it is
    // what the other contours' edges left of one of its points add up to;
    // inside, that and the contour's own turn. Each must be 0 or the one
    // sign.
    if (!spend((size_t)contours * n)) return false;
    int sign = 0;
    auto allowed = [&](int w) {
        if (w == 0) return true;
        if (w != 1 && w != -1) return false;
        if (!sign) sign = w;
        return w == sign;
    };
    std::vector<double> area((size_t)contours, 0.0), size((size_t)contours, 0.0);
    std::vector<Point> origin((size_t)contours);
    for (int c = 0; c < contours; ++c) origin[(size_t)c] = segs[(size_t)first[(size_t)c]].a;
    for (const Seg &s : segs) {
        const Point o = origin[(size_t)s.contour];
        const double t1 = ((double)s.a.x - o.x) * ((double)s.b.y - o.y),
                     t2 = ((double)s.b.x - o.x) * ((double)s.a.y - o.y);
        area[(size_t)s.contour] += t1 - t2;
        size[(size_t)s.contour] += fabs(t1) + fabs(t2);
    }
    for (int c = 0; c < contours; ++c) {
        const Point v = origin[(size_t)c];
        int out = 0;
        for (const Seg &t : segs) {
            if (t.contour == c || t.a.y == t.b.y) continue;
            const bool down = t.b.y > t.a.y;
            const Point top = down ? t.a : t.b, bottom = down ? t.b : t.a;
            if (!(top.y <= v.y && v.y < bottom.y)) continue;
            const int at = side(top, bottom, v);
            if (at == 0) return false;
            if (at < 0) out += down ? 1 : -1; // the edge is left of v
        }
        // A contour running counterclockwise on the screen (y down; a
        // positive sum of cross products) runs up on its left: -1 inside.
        const double a = area[(size_t)c];
        if (!(fabs(a) > 1e-12 * size[(size_t)c])) return false;
        const int in = out + (a > 0 ? -1 : 1);
        if (!allowed(out) || !allowed(in)) return false;
    }
    return true;
}

bool add(std::vector<Seg> &segs, Point a, Point b)
{
    if (!(isfinite(a.x) && isfinite(a.y) && isfinite(b.x) && isfinite(b.y))) return false;
    if (samePoint(a, b)) return true;
    segs.push_back(Seg{a, b, std::min(a.x, b.x), std::max(a.x, b.x), std::min(a.y, b.y), std::max(a.y, b.y), -1});
    return true;
}

} // namespace

bool needsNoResolving(const std::vector<Polyline> &lines)
{
    std::vector<Seg> segs;
    for (const Polyline &l : lines) {
        const size_t n = l.p.size();
        if (n < 2) continue;
        for (size_t i = 0, j = n - 1; i < n; j = i++)
            if (!add(segs, l.p[j], l.p[i])) return false;
    }
    return prove(segs);
}

bool segmentsNeedNoResolving(const std::vector<Point> &pairs)
{
    std::vector<Seg> segs;
    segs.reserve(pairs.size() / 2);
    for (size_t i = 0; i + 1 < pairs.size(); i += 2)
        if (!add(segs, pairs[i], pairs[i + 1])) return false;
    return prove(segs);
}

void setOutlineProofs(bool on) { proofsOn.store(on); }
bool outlineProofs() { return proofsOn.load(); }

} // namespace tvg
