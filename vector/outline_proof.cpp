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
    int contour, next; // next: the segment that runs on from this one's end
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

// Whether the segments i and j of the outline have no point in common, or,
// when one runs on from the other, only the point where it does.
bool apart(const std::vector<Seg> &segs, int i, int j)
{
    const Seg &s = segs[(size_t)i], &t = segs[(size_t)j];
    const bool sThenT = s.next == j, tThenS = t.next == i;
    if (sThenT && tThenS) return false; // there and straight back
    if (sThenT || tThenS) {
        const Point at = sThenT ? s.b : s.a, u = sThenT ? s.a : s.b, v = sThenT ? t.b : t.a;
        if (side(s.a, s.b, v) != 0) return true;
        // In a line, or nearly: apart only when they leave the shared point
        // in opposite directions.
        return ((double)u.x - at.x) * ((double)v.x - at.x) + ((double)u.y - at.y) * ((double)v.y - at.y) < 0;
    }
    // Any other point in common, an end on the other or a crossing, leaves
    // one of the four sides undecided or on different sides.
    const int o1 = side(s.a, s.b, t.a), o2 = side(s.a, s.b, t.b);
    if (o1 != 0 && o1 == o2) return true;
    const int o3 = side(t.a, t.b, s.a), o4 = side(t.a, t.b, s.b);
    return o3 != 0 && o3 == o4;
}

// The segments of closed contours, each given in order.
class Contours {
public:
    // The next segment of the contour, from where the one before ends.
    bool add(Point a, Point b)
    {
        if (!(isfinite(a.x) && isfinite(a.y) && isfinite(b.x) && isfinite(b.y))) return false;
        if (samePoint(a, b)) return true;
        if (segs.size() > from && !samePoint(segs.back().b, a)) return false;
        if (segs.size() > from) segs.back().next = (int)segs.size();
        segs.push_back(
            Seg{a, b, std::min(a.x, b.x), std::max(a.x, b.x), std::min(a.y, b.y), std::max(a.y, b.y), contours, -1});
        return true;
    }
    // Whether the contour back to its first point is closed; closes it.
    bool close()
    {
        if (segs.size() == from) return true;
        if (!samePoint(segs.back().b, segs[from].a)) return false;
        segs.back().next = (int)from;
        ++contours;
        from = segs.size();
        return true;
    }
    bool closed() const { return segs.size() == from; }
    bool closesHere(Point b) const { return segs.size() > from && samePoint(b, segs[from].a); }
    bool prove();

private:
    std::vector<Seg> segs;
    size_t from = 0; // where the contour being added starts
    int contours = 0;
};

bool Contours::prove()
{
    if (!closed()) return false;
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

    // No two segments meet but those that run on from one another, and
    // those only at their shared point: a sweep down the outline, each
    // segment looked at against the ones still open where it starts whose
    // columns it shares.
    std::vector<std::pair<float, int>> order(n);
    for (size_t i = 0; i < n; ++i) order[i] = {segs[i].ylo, (int)i};
    std::sort(order.begin(), order.end());
    std::vector<int> active;
    for (const auto &o : order) {
        const int i = o.second;
        const Seg &s = segs[(size_t)i];
        size_t kept = 0;
        for (int j : active)
            if (segs[(size_t)j].yhi >= s.ylo) active[kept++] = j;
        active.resize(kept);
        if (!spend(kept + 1)) return false;
        for (int j : active) {
            const Seg &t = segs[(size_t)j];
            if (t.xlo <= s.xhi && s.xlo <= t.xhi && !apart(segs, i, j)) return false;
        }
        active.push_back(i);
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
    std::vector<bool> seen((size_t)contours, false);
    for (const Seg &s : segs) {
        if (!seen[(size_t)s.contour]) origin[(size_t)s.contour] = s.a;
        seen[(size_t)s.contour] = true;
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

} // namespace

bool needsNoResolving(const std::vector<Polyline> &lines)
{
    Contours c;
    for (const Polyline &l : lines) {
        const size_t n = l.p.size();
        if (n < 2) continue;
        for (size_t i = 1; i <= n; ++i)
            if (!c.add(l.p[i - 1], l.p[i % n])) return false;
        if (!c.close()) return false;
    }
    return c.prove();
}

bool segmentsNeedNoResolving(const std::vector<Point> &pairs)
{
    // The pairs run round one polygon after another: a polygon ends where a
    // pair comes back to its first point.
    Contours c;
    for (size_t i = 0; i + 1 < pairs.size(); i += 2) {
        if (!c.add(pairs[i], pairs[i + 1])) return false;
        if (c.closesHere(pairs[i + 1]) && !c.close()) return false;
    }
    return c.prove();
}

std::vector<OutlineContour> contoursApart(const std::vector<Point> &pairs)
{
    // Contours of more segments than this are left to the rows: one is
    // checked against itself pair by pair.
    constexpr size_t kSmall = 64;
    struct Box {
        float xlo, xhi, ylo, yhi;
        size_t contour;
    };
    std::vector<OutlineContour> out;
    std::vector<Box> boxes;
    std::vector<Seg> segs;
    for (size_t first = 0; first + 1 < pairs.size();) {
        // (last: the contour's last pair, the one before the next pair that
        // does not start where it ends)
        size_t last = first;
        while (last + 3 < pairs.size() && samePoint(pairs[last + 2], pairs[last + 1])) last += 2;
        OutlineContour c{first / 2, (last - first) / 2 + 1, false};
        Box b{INFINITY, -INFINITY, INFINITY, -INFINITY, out.size()};
        const Point o = pairs[first];
        double area = 0, size = 0;
        segs.clear();
        for (size_t k = first; k <= last; k += 2) {
            const Point a = pairs[k], e = pairs[k + 1];
            if (!(isfinite(a.x) && isfinite(a.y) && isfinite(e.x) && isfinite(e.y))) return {};
            b.xlo = std::min(b.xlo, std::min(a.x, e.x));
            b.xhi = std::max(b.xhi, std::max(a.x, e.x));
            b.ylo = std::min(b.ylo, std::min(a.y, e.y));
            b.yhi = std::max(b.yhi, std::max(a.y, e.y));
            const double t1 = ((double)a.x - o.x) * ((double)e.y - o.y), t2 = ((double)e.x - o.x) * ((double)a.y - o.y);
            area += t1 - t2;
            size += fabs(t1) + fabs(t2);
            if (!samePoint(a, e) && c.count <= kSmall)
                segs.push_back(Seg{a, e, std::min(a.x, e.x), std::max(a.x, e.x), std::min(a.y, e.y), std::max(a.y, e.y),
                                   0, (int)segs.size() + 1});
        }
        if (!samePoint(pairs[last + 1], pairs[first])) return {};
        c.apart = c.count <= kSmall && segs.size() >= 3 && area > 1e-12 * size;
        if (c.apart) {
            segs.back().next = 0;
            for (size_t i = 0; i < segs.size() && c.apart; ++i)
                for (size_t j = i + 1; j < segs.size() && c.apart; ++j) {
                    const Seg &s = segs[i], &t = segs[j];
                    if (t.xlo <= s.xhi && s.xlo <= t.xhi && t.ylo <= s.yhi && s.ylo <= t.yhi)
                        c.apart = apart(segs, (int)i, (int)j);
                }
        }
        out.push_back(c);
        boxes.push_back(b);
        first = last + 2;
    }
    // Contours whose boxes meet are not apart: a sweep across, looking at a
    // bounded number of pairs.
    std::sort(boxes.begin(), boxes.end(), [](const Box &l, const Box &r) { return l.xlo < r.xlo; });
    size_t budget = 16 * boxes.size() + 1024;
    for (size_t i = 0; i < boxes.size(); ++i)
        for (size_t j = i + 1; j < boxes.size() && boxes[j].xlo <= boxes[i].xhi; ++j) {
            if (!budget--) return {};
            if (boxes[j].ylo <= boxes[i].yhi && boxes[i].ylo <= boxes[j].yhi)
                out[boxes[i].contour].apart = out[boxes[j].contour].apart = false;
        }
    return out;
}

void setOutlineProofs(bool on) { proofsOn.store(on); }
bool outlineProofs() { return proofsOn.load(); }

} // namespace tvg
