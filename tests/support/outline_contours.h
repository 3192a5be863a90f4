// Closed contours given as lists of points, made into the polylines a
// fill's outline is kept as, for the outline proof and resolution tests.
#pragma once

#include <math.h>

#include <string.h>

#include <map>
#include <string>
#include <utility>
#include <vector>

#include "vector/raster.h"

using Contours = std::vector<std::vector<tvg::Point>>;

inline std::vector<tvg::Polyline> polylines(const Contours &c)
{
    std::vector<tvg::Polyline> out;
    for (const auto &p : c) {
        tvg::Polyline l;
        l.p = p;
        l.closed = true;
        out.push_back(l);
    }
    return out;
}

// The segments of closed contours as pairs, each contour's from its first
// point round to it again.
inline std::vector<tvg::Point> pairsOf(const Contours &c)
{
    std::vector<tvg::Point> out;
    for (const auto &p : c)
        for (size_t i = 0; i < p.size(); ++i) {
            out.push_back(p[i]);
            out.push_back(p[(i + 1) % p.size()]);
        }
    return out;
}

// Whether every point where a piece (a pair) starts is where as many end.
inline bool closes(const std::vector<tvg::Point> &pieces)
{
    std::map<std::pair<float, float>, int> balance;
    for (size_t i = 0; i + 1 < pieces.size(); i += 2) {
        ++balance[{pieces[i].x, pieces[i].y}];
        --balance[{pieces[i + 1].x, pieces[i + 1].y}];
    }
    for (const auto &b : balance)
        if (b.second) return false;
    return true;
}

// The area pieces (pairs) enclose, signed as their winding counts it (the
// rows' way: +1 for a segment going down with the point right of it).
inline double signedArea(const std::vector<tvg::Point> &pieces)
{
    double a = 0;
    for (size_t i = 0; i + 1 < pieces.size(); i += 2)
        a += (double)pieces[i + 1].x * pieces[i].y - (double)pieces[i].x * pieces[i + 1].y;
    return a / 2;
}

inline Contours square(float x, float y, float s) { return {{{x, y}, {x + s, y}, {x + s, y + s}, {x, y + s}}}; }

inline Contours join(Contours a, const Contours &b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// A regular star of five points (a pentagram) of circumradius r about
// (cx, cy), drawn in one go from point to second-next point.
inline Contours pentagram(double r, double cx = 0, double cy = 0)
{
    std::vector<tvg::Point> p;
    for (int i = 0; i < 5; ++i) {
        const double a = M_PI / 2 + 2 * M_PI * ((2 * i) % 5) / 5;
        p.push_back(tvg::Point{(float)(cx + r * cos(a)), (float)(cy + r * sin(a))});
    }
    return {p};
}

// The winding of segments (pairs) at (x, y) as the rows sum it: the
// segments crossing the level line left of the point, +1 each going down
// and -1 each going up.
inline int winding(const std::vector<tvg::Point> &pairs, double x, double y)
{
    int w = 0;
    for (size_t i = 0; i + 1 < pairs.size(); i += 2) {
        const tvg::Point a = pairs[i], b = pairs[i + 1];
        if ((a.y <= y) == (b.y <= y)) continue;
        const double at = a.x + (b.x - a.x) * ((y - a.y) / ((double)b.y - a.y));
        if (at < x) w += b.y > a.y ? 1 : -1;
    }
    return w;
}

// An outline cut both ways a test switch chooses between: set(false), the
// default way, then set(true); the switch is left off.
struct CutBothWays {
    bool ok[2];
    std::vector<tvg::Point> got[2];
    // The same answer and the same pieces, byte for byte.
    bool same() const
    {
        return ok[0] == ok[1] && got[0].size() == got[1].size() &&
               (got[0].empty() || !memcmp(got[0].data(), got[1].data(), got[0].size() * sizeof(tvg::Point)));
    }
    // What each way gave, the second way named `other`.
    std::string told(const char *other) const
    {
        const auto way = [&](int k) {
            return std::string(ok[k] ? "cut" : "refused") + " in " + std::to_string(got[k].size()) + " points";
        };
        return way(0) + ", " + other + " " + way(1);
    }
};
template <class Cut> CutBothWays cutBothWays(void (*set)(bool), Cut &&cut)
{
    CutBothWays r;
    for (int k = 0; k < 2; ++k) {
        set(k == 1);
        r.ok[k] = cut(r.got[k]);
    }
    set(false);
    return r;
}
