#include "vector/outline_union.h"

#include <math.h>

#include <algorithm>
#include <atomic>

namespace tvg {

namespace {

std::atomic<bool> unionsOn{true};

// A segment run downwards (y0 < y1); dir +1 when the outline runs it down,
// -1 when up.
struct Seg {
    double x0, y0, x1, y1;
    int dir;
};

// Where a segment is at height y: its own ends exactly, else from its own
// parameter. The same segment at the same height gives the same value
// wherever it is asked for, so the piece that ends there in one slab and the
// one that starts there in the next meet exactly.
double xAt(const Seg &s, double y)
{
    if (y <= s.y0) return s.x0;
    if (y >= s.y1) return s.x1;
    return s.x0 + (s.x1 - s.x0) * ((y - s.y0) / (s.y1 - s.y0));
}

// A kept piece of boundary: a stretch of one segment (vertical in the loose
// sense: it spans a height) or of a slab's top or bottom line. Run from
// (ax, ay) to (bx, by).
struct Piece {
    double ax, ay, bx, by;
};

class Union {
public:
    Union(bool evenOdd) : evenOdd(evenOdd) {}

    // The next segment; false when a point is not finite.
    bool add(Point a, Point b)
    {
        if (!(isfinite(a.x) && isfinite(a.y) && isfinite(b.x) && isfinite(b.y))) return false;
        // Level segments change no winding: the level stretches of the
        // boundary come back from the slabs' lines.
        if (a.y == b.y) return true;
        const bool down = a.y < b.y;
        const Point t = down ? a : b, u = down ? b : a;
        segs.push_back(Seg{t.x, t.y, u.x, u.y, down ? 1 : -1});
        extent = std::max({extent, fabs((double)a.x), fabs((double)a.y), fabs((double)b.x), fabs((double)b.y)});
        return true;
    }
    bool run(std::vector<Point> &out);

private:
    struct Cut { // a piece's end on a slab's line
        double x;
        int delta; // what it changes of the difference below minus above
    };
    bool inside(int w) const { return evenOdd ? (w & 1) != 0 : w != 0; }
    bool spend(size_t k)
    {
        if (k > budget) return false;
        budget -= k;
        return true;
    }
    bool slab(double y, double &yNext);
    bool line(double y);

    bool evenOdd;
    double extent = 0;
    std::vector<Seg> segs;
    size_t budget = 0;
    std::vector<int> active;         // in order across the slab being looked at
    std::vector<double> top, bottom; // where each active one is at its top and bottom
    std::vector<Piece> pieces;
    // Per segment: the piece it last gave and the height it ended at.
    std::vector<int> open;
    std::vector<double> openTo;
    std::vector<int> openCut; // and where its end is among the cuts from above
    // The cuts on the line at the top of the slab being looked at, and on
    // the one at its bottom.
    std::vector<Cut> above, below;
    double tol = 0;
};

// The active segments ordered across the slab from y down to yNext, yNext
// brought up to the first height where two of them cross. Ends no lower
// than where the order holds within tol, or false when it cannot settle.
bool Union::slab(double y, double &yNext)
{
    const size_t n = active.size();
    top.resize(n);
    bottom.resize(n);
    // Ordered where they start, ties by how they go on.
    std::vector<std::pair<std::pair<double, double>, int>> keyed(n);
    for (size_t i = 0; i < n; ++i) {
        const Seg &s = segs[(size_t)active[i]];
        keyed[i] = {{xAt(s, y), (s.x1 - s.x0) / (s.y1 - s.y0)}, active[i]};
    }
    std::sort(keyed.begin(), keyed.end());
    for (size_t i = 0; i < n; ++i) {
        active[i] = keyed[i].second;
        top[i] = keyed[i].first.first;
    }
    for (int round = 0;; ++round) {
        if (round > 64 || !spend(n + 1)) return false;
        for (size_t i = 0; i < n; ++i) bottom[i] = xAt(segs[(size_t)active[i]], yNext);
        double first = yNext;
        bool swapped = false;
        for (size_t i = 0; i + 1 < n; ++i) {
            if (bottom[i] <= bottom[i + 1] + tol) continue;
            // They change places: both are straight within the slab, so
            // where they cross is where their gap, linear in y, is nothing.
            const double d0 = top[i + 1] - top[i], d1 = bottom[i + 1] - bottom[i];
            const double yc = y + (yNext - y) * (d0 / (d0 - d1));
            if (!(yc > y)) {
                // They crossed on this slab's top line (their tops a few
                // ulps apart, the wrong way round): they go on swapped.
                std::swap(active[i], active[i + 1]);
                std::swap(top[i], top[i + 1]);
                std::swap(bottom[i], bottom[i + 1]);
                swapped = true;
                continue;
            }
            if (!(yc < yNext)) return false;
            first = std::min(first, yc);
        }
        if (first == yNext && !swapped) return true;
        yNext = first;
    }
}

// The cuts of a slab's line: where the pieces of the slab above end (their
// bottoms) and those of the slab below start (their tops). Where the area
// filled just below differs from the area just above, a level piece.
bool Union::line(double y)
{
    std::vector<Cut> &cuts = above;
    if (cuts.empty()) return true;
    std::sort(cuts.begin(), cuts.end(), [](const Cut &a, const Cut &b) { return a.x < b.x; });
    int g = 0; // filled below minus filled above, between the cuts
    for (size_t i = 0; i < cuts.size();) {
        const double x = cuts[i].x;
        for (; i < cuts.size() && cuts[i].x == x; ++i) g += cuts[i].delta;
        if (g == 0) continue;
        if (i == cuts.size()) return false;
        const double next = cuts[i].x;
        // Sides that cross on this line end where each one's own parameter
        // puts them, a few ulps apart, and may come in the other order
        // than the walk across the slabs put them: between such cuts the
        // difference may be 2 over that sliver. A piece for each keeps the
        // chains closed; anywhere wider it is a fault.
        if ((g != 1 && g != -1) && !(next - x <= tol && g >= -2 && g <= 2)) return false;
        // The top of an area below runs leftwards, its bottom rightwards
        // (the sides run down on the left and up on the right).
        for (int k = 0; k < (g > 0 ? g : -g); ++k) {
            if (g > 0)
                pieces.push_back(Piece{next, y, x, y});
            else
                pieces.push_back(Piece{x, y, next, y});
        }
    }
    cuts.clear();
    return g == 0;
}

bool Union::run(std::vector<Point> &out)
{
    const size_t n = segs.size();
    if (n == 0) return true;
    if (n > (1u << 24)) return false;
    // What resolving may spend, in segments looked at across slabs: a few
    // times what one sweep over the outline's rows would.
    budget = 256 * n + 65536;
    tol = 1e-11 * extent;
    std::sort(segs.begin(), segs.end(), [](const Seg &a, const Seg &b) { return a.y0 < b.y0; });
    std::vector<double> ends;
    ends.reserve(2 * n);
    for (const Seg &s : segs) {
        ends.push_back(s.y0);
        ends.push_back(s.y1);
    }
    std::sort(ends.begin(), ends.end());
    ends.erase(std::unique(ends.begin(), ends.end()), ends.end());
    open.assign(n, -1);
    openTo.assign(n, NAN);
    openCut.assign(n, -1);

    size_t next = 0, e = 0;
    double y = segs[0].y0, lineAt = y; // the line whose cuts above are gathered
    std::vector<int> still;
    while (true) {
        still.clear();
        for (int i : active)
            if (segs[(size_t)i].y1 > y) still.push_back(i);
        active.swap(still);
        for (; next < n && segs[next].y0 <= y; ++next) active.push_back((int)next);
        if (active.empty()) {
            if (!line(lineAt)) return false;
            if (next == n) break;
            y = lineAt = segs[next].y0;
            continue;
        }
        while (e < ends.size() && ends[e] <= y) ++e;
        if (e == ends.size()) return false; // an active segment ends below
        double yNext = ends[e];
        if (!slab(y, yNext)) return false;
        // The winding across the slab; a piece wherever the rule changes.
        int w = 0;
        for (size_t i = 0, j; i < active.size(); i = j) {
            // Segments that lie on each other across the slab (traced
            // twice, there and back) are one line with their windings
            // summed: at most one piece.
            const int k = active[i];
            const int left = w;
            for (j = i; j < active.size() && top[j] == top[i] && bottom[j] == bottom[i]; ++j)
                w += segs[(size_t)active[j]].dir;
            if (inside(left) == inside(w)) continue;
            const int sign = inside(w) ? 1 : -1; // filled on its right: it runs down
            // The piece this segment gave the slab above, when it goes on
            // the same way from the same point, grows instead: its end on
            // this line and this one's start would cancel as cuts.
            const int p = open[(size_t)k];
            if (p >= 0 && openTo[(size_t)k] == y) {
                Piece &q = pieces[(size_t)p];
                const bool wasDown = q.by > q.ay;
                Cut &c = above[(size_t)openCut[(size_t)k]];
                if (wasDown == (sign > 0) && c.x == top[i] && c.delta == -sign) {
                    c.delta = 0;
                    if (wasDown) {
                        q.bx = bottom[i];
                        q.by = yNext;
                    } else {
                        q.ax = bottom[i];
                        q.ay = yNext;
                    }
                    openTo[(size_t)k] = yNext;
                    openCut[(size_t)k] = (int)below.size();
                    below.push_back(Cut{bottom[i], -sign});
                    continue;
                }
            }
            above.push_back(Cut{top[i], sign});
            open[(size_t)k] = (int)pieces.size();
            openTo[(size_t)k] = yNext;
            openCut[(size_t)k] = (int)below.size();
            below.push_back(Cut{bottom[i], -sign});
            if (sign > 0)
                pieces.push_back(Piece{top[i], y, bottom[i], yNext});
            else
                pieces.push_back(Piece{bottom[i], yNext, top[i], y});
        }
        if (w != 0) return false; // not closed
        // The cuts on this slab's top line are all in: its level pieces.
        // Then the bottoms are the next line's cuts from above.
        if (!line(y)) return false;
        above.swap(below);
        y = lineAt = yNext;
    }
    // The points to floats by way of a grid finer than a float resolves
    // at the outline's size, so that ends a few ulps apart about 0 (where
    // floats are finer) meet, and the sliver between them goes. A point is
    // rounded the same wherever it is an end, so the chains stay closed.
    const double grid = ldexp(1.0, ilogb(std::max(extent, 1e-30)) - 36);
    auto at = [grid](double v) { return (float)(nearbyint(v / grid) * grid); };
    out.clear();
    out.reserve(2 * pieces.size());
    for (const Piece &q : pieces) {
        const Point a{at(q.ax), at(q.ay)}, b{at(q.bx), at(q.by)};
        if (a.x == b.x && a.y == b.y) continue;
        out.push_back(a);
        out.push_back(b);
    }
    return true;
}

} // namespace

bool resolveSegments(const std::vector<Point> &pairs, bool evenOdd, std::vector<Point> &pieces)
{
    pieces.clear();
    Union u(evenOdd);
    for (size_t i = 0; i + 1 < pairs.size(); i += 2)
        if (!u.add(pairs[i], pairs[i + 1])) return false;
    if (u.run(pieces)) return true;
    pieces.clear();
    return false;
}

bool resolvePolylines(const std::vector<Polyline> &lines, bool evenOdd, std::vector<Point> &pieces)
{
    pieces.clear();
    Union u(evenOdd);
    for (const Polyline &l : lines) {
        const size_t n = l.p.size();
        if (n < 2) continue;
        for (size_t i = 1; i <= n; ++i)
            if (!u.add(l.p[i - 1], l.p[i % n])) return false;
    }
    if (u.run(pieces)) return true;
    pieces.clear();
    return false;
}

void setOutlineUnions(bool on) { unionsOn.store(on); }
bool outlineUnions() { return unionsOn.load(); }

} // namespace tvg
