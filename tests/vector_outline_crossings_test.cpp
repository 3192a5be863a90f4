// Outlines cut where their segments cross into the pieces of their filled
// area's boundary, given as closed polylines and as segment pairs the way
// strokeOutline gives them. Known cases (crossings, shared corners, corners
// on another contour's side, a side run both ways, nested contours) are
// checked for pieces that close, for a winding of the pieces that is 1
// exactly where the rule fills the outline and 0 elsewhere (sampled here)
// and for the area they enclose against the one worked out from the
// geometry; random outlines on a small lattice, where such ties are the
// rule, are either refused or cut right; the pieces stay right under
// affine maps, down to their coverage; and what the cutter cannot settle
// is refused with no pieces.

#include <math.h>
#include <stdint.h>
#include <stdio.h>
#include <string.h>

#include <algorithm>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "support/outline_contours.h"
#include "vector/outline_crossings.h"
#include "vector/raster.h"

namespace {

using tvg::Point;

// The segments of closed contours as strokeOutline gives them: each
// contour's closing pair first, then the others chained from its end.
std::vector<Point> strokePairs(const Contours &c)
{
    std::vector<Point> out;
    for (const auto &p : c) {
        if (p.empty()) continue;
        out.push_back(p.back());
        out.push_back(p.front());
        for (size_t i = 0; i + 1 < p.size(); ++i) {
            out.push_back(p[i]);
            out.push_back(p[i + 1]);
        }
    }
    return out;
}


int rule(int w, bool evenOdd) { return evenOdd ? (w & 1) : (w != 0); }

// Whether (x, y) is within d of any segment.
bool near(const std::vector<Point> &pairs, double x, double y, double d)
{
    for (size_t i = 0; i + 1 < pairs.size(); i += 2) {
        const double ax = pairs[i].x, ay = pairs[i].y, dx = pairs[i + 1].x - ax, dy = pairs[i + 1].y - ay;
        const double len = dx * dx + dy * dy;
        const double t = len > 0 ? std::min(1.0, std::max(0.0, ((x - ax) * dx + (y - ay) * dy) / len)) : 0;
        if (hypot(ax + t * dx - x, ay + t * dy - y) < d) return true;
    }
    return false;
}


// Checks pieces against the outline `in` (pairs) at the points given; a
// message on the first fault, else "". `sign` is the winding the pieces
// should have inside (-1 under a mirroring map).
std::string check(const std::vector<Point> &in, bool evenOdd, const std::vector<Point> &pieces,
                  const std::vector<Point> &at, int sign = 1)
{
    if (!closes(pieces)) return "the pieces do not close";
    for (const Point &p : at) {
        const int w = winding(in, p.x, p.y), got = winding(pieces, p.x, p.y);
        if (got != sign * rule(w, evenOdd))
            return "winding " + std::to_string(got) + " at " + std::to_string(p.x) + "," + std::to_string(p.y) +
                   " where the outline's is " + std::to_string(w);
    }
    return "";
}

// Points of a fine lattice over the outline's box, less those near its
// segments.
std::vector<Point> samples(const std::vector<Point> &in, double step)
{
    float lo = 1e9f, hi = -1e9f;
    for (const Point &p : in) lo = std::min({lo, p.x, p.y}), hi = std::max({hi, p.x, p.y});
    std::vector<Point> out;
    for (double y = lo - 1 + step / 2; y < hi + 1; y += step)
        for (double x = lo - 1 + step / 2; x < hi + 1; x += step)
            if (!near(in, x, y, step / 16)) out.push_back(Point{(float)x, (float)y});
    return out;
}


// A triangle of area 42, and a contour that runs round c three times.
Contours triangle() { return {{{0, 0}, {10, 2}, {3, 9}}}; }
Contours thrice(const Contours &c)
{
    Contours out{{}};
    for (int i = 0; i < 3; ++i) out[0].insert(out[0].end(), c[0].begin(), c[0].end());
    return out;
}

// A square of side 50^0.5 stood on a corner, its leftmost corner at (x, y).
Contours diamond(float x, float y) { return {{{x, y}, {x + 5, y - 5}, {x + 10, y}, {x + 5, y + 5}}}; }

Contours reversed(Contours c)
{
    for (auto &p : c) std::reverse(p.begin(), p.end());
    return c;
}


struct Case {
    const char *name;
    Contours c;
    double area[2]; // the filled area, non-zero and even-odd
};

// The known cases: all cut under both rules.
std::vector<Case> knownCases()
{
    // The pentagram: its points at r, the corners between them at the
    // radius where its sides cross, r cos 72 / cos 36; the outer star is
    // ten triangles of those two sides about 36 degrees, the pentagon
    // inside five of two inner radii about 72 degrees.
    const double r = 20, ri = r * cos(2 * M_PI / 5) / cos(M_PI / 5);
    const double star = 5 * r * ri * sin(M_PI / 5), inner = 2.5 * ri * ri * sin(2 * M_PI / 5);
    return {
        {"two overlapping squares", join(square(0, 0, 10), square(5, 5, 10)), {175, 150}},
        {"two overlapping squares, one each way", join(square(0, 0, 10), reversed(square(5, 5, 10))), {150, 150}},
        {"a figure eight", {{{0, 0}, {10, 10}, {10, 0}, {0, 10}}}, {50, 50}},
        {"a pentagram", pentagram(r, r, r), {star, star - inner}},
        {"two squares sharing a side", join(diamond(0, 5), diamond(5, 0)), {100, 100}},
        // (every corner of the second has a side running straight left)
        {"two upright squares sharing a side", join(square(0, 0, 10), square(10, 0, 10)), {200, 200}},
        // (a triangle's corner on the square's right side, from outside
        // and from inside; the inner one runs the same way as the square)
        {"a corner on a side, outside", join(square(0, 0, 10), {{{10, 5}, {15, 0}, {15, 10}}}), {125, 125}},
        {"a corner on a side, inside", join(square(0, 0, 10), {{{10, 5}, {5, 8}, {5, 2}}}), {100, 85}},
        {"a corner on a side, inside, the other way", join(square(0, 0, 10), {{{10, 5}, {5, 2}, {5, 8}}}), {85, 85}},
        {"two squares sharing a corner", join(square(0, 0, 10), square(10, 10, 10)), {200, 200}},
        {"two squares sharing a corner, one each way",
         join(square(0, 0, 10), reversed(square(10, 10, 10))),
         {200, 200}},
        {"nested squares, one each way", join(square(0, 0, 10), reversed(square(3, 3, 4))), {84, 84}},
        {"nested squares, the same way", join(square(0, 0, 10), square(3, 3, 4)), {100, 84}},
        // (sides run the same way twice: taken as lying side by side)
        {"a side along another the same way", join(square(0, 0, 10), square(2, 0, 4)), {100, 84}},
        {"contours leaving a corner the same way", join(square(0, 0, 10), square(0, 0, 5)), {100, 75}},
        {"two squares sharing a side the same way", join(square(0, 0, 10), reversed(square(0, 10, 10))), {200, 200}},
        {"a contour traced three times", thrice(triangle()), {42, 42}},
        // (a side run twice one way and once the other, and the square of
        // the third run once each way)
        {"a side run three times",
         join(join(square(0, 0, 10), reversed(square(0, 10, 10))), square(0, 10, 10)),
         {100, 100}},
    };
}

double length(const std::vector<Point> &pairs)
{
    double l = 0;
    for (size_t i = 0; i + 1 < pairs.size(); i += 2)
        l += hypot(pairs[i + 1].x - pairs[i].x, pairs[i + 1].y - pairs[i].y);
    return l;
}

// A small generator of its own, so the cases stay the same.
struct Rng {
    uint32_t s;
    uint32_t next() { return s = s * 1664525u + 1013904223u, s >> 8; }
};

} // namespace

TEST(VectorOutlineCrossings, KnownCases)
{
    for (const Case &k : knownCases()) {
        const std::vector<Point> in = pairsOf(k.c), at = samples(in, 0.25);
        // Points are moved onto a grid of at most 1/1024 of a unit: the area
        // moves by no more than the outline's length times that.
        const double slack = length(in) / 1024;
        for (bool evenOdd : {false, true}) {
            const std::string name = std::string(k.name) + (evenOdd ? ", even-odd" : ", non-zero");
            std::vector<Point> fromLines, fromPairs;
            const bool lines = tvg::cutPolylines(polylines(k.c), evenOdd, 1.0f, fromLines);
            const bool pairs = tvg::cutSegments(strokePairs(k.c), evenOdd, 1.0f, fromPairs);
            if (!lines || !pairs) {
                ADD_FAILURE() << name << ": not cut" << (lines ? " as pairs" : pairs ? " as polylines" : "");
                continue;
            }
            EXPECT_EQ(check(in, evenOdd, fromLines, at), "") << name;
            EXPECT_EQ(check(in, evenOdd, fromPairs, at), "") << name << " (pairs)";
            EXPECT_NEAR(signedArea(fromLines), k.area[evenOdd], slack) << name;
            EXPECT_NEAR(signedArea(fromPairs), k.area[evenOdd], slack) << name << " (pairs)";
        }
    }
}

// Contours on a lattice of 7 by 7 points, so they share corners, run
// along each other either way, put corners on each other's sides and
// cross: what is cut closes and has the rule's winding at points off
// every segment.
TEST(VectorOutlineCrossings, LatticeOutlines)
{
    Rng r{2024};
    const float offsets[] = {0.137f, 0.371f, 0.613f, 0.859f};
    int cases = 0, cut = 0, faults = 0;
    for (int seed = 0; seed < 400; ++seed) {
        Contours c;
        for (int n = 1 + (int)(r.next() % 4); n > 0; --n) {
            std::vector<Point> p;
            for (int k = 3 + (int)(r.next() % 4); k > 0; --k)
                p.push_back(Point{(float)(r.next() % 7), (float)(r.next() % 7)});
            c.push_back(p);
        }
        const std::vector<Point> in = pairsOf(c);
        std::vector<Point> at;
        for (int k = 0; k < 96; ++k) {
            const Point p{(float)(r.next() % 8) - 1 + offsets[r.next() % 4],
                          (float)(r.next() % 8) - 1 + offsets[r.next() % 4]};
            if (!near(in, p.x, p.y, 0.01)) at.push_back(p);
        }
        for (bool evenOdd : {false, true})
            for (bool asPairs : {false, true}) {
                ++cases;
                std::vector<Point> pieces{{1, 1}};
                const bool ok = asPairs ? tvg::cutSegments(strokePairs(c), evenOdd, 1.0f, pieces)
                                        : tvg::cutPolylines(polylines(c), evenOdd, 1.0f, pieces);
                if (!ok) {
                    EXPECT_TRUE(pieces.empty());
                    continue;
                }
                ++cut;
                const std::string fault = check(in, evenOdd, pieces, at);
                if (!fault.empty() && ++faults <= 5)
                    ADD_FAILURE() << "outline " << seed << (evenOdd ? " even-odd" : " non-zero")
                                  << (asPairs ? " (pairs)" : "") << ": " << fault;
            }
    }
    printf("lattice outlines cut: %d of %d\n", cut, cases);
    EXPECT_EQ(faults, 0);
    EXPECT_GT(cut * 2, cases);
}

// Where segments are cut inside others, the outline is looked at again only
// round the segments the cut made: the same pieces, byte for byte, as when
// it is swept again whole, for lattice outlines (where corners on sides are
// the rule) mapped in ways that keep them on a lattice and in ways that do
// not, tiny and huge.
TEST(VectorOutlineCrossings, NarrowSecondLookCutsTheSame)
{
    Rng r{77};
    const float maps[][4] = {
        {1, 0, 0, 1},
        {0, -1, 1, 0},
        {1, 1, 0, 1},
        {3, 0, 0, 0.5f},
        {0.8660254f, -0.5f, 0.5f, 0.8660254f},
        {1.3f, 0.4f, -0.2f, 0.7f},
    };
    const float sizes[] = {1, 1e-3f, 4096, 0.25f};
    int cases = 0, cut = 0, different = 0;
    for (int seed = 0; seed < 600; ++seed) {
        const auto &m = maps[seed % 6];
        const float size = sizes[(seed / 6) % 4], dx = (float)(r.next() % 2000) - 1000;
        Contours c;
        for (int n = 1 + (int)(r.next() % 5); n > 0; --n) {
            std::vector<Point> p;
            for (int k = 3 + (int)(r.next() % 6); k > 0; --k) {
                const float x = (float)(r.next() % 13) * 0.5f, y = (float)(r.next() % 13) * 0.5f;
                p.push_back(Point{(m[0] * x + m[1] * y) * size + dx * size, (m[2] * x + m[3] * y) * size});
            }
            c.push_back(p);
        }
        for (bool evenOdd : {false, true})
            for (bool asPairs : {false, true}) {
                const CutBothWays r = cutBothWays(tvg::cutWithWholeSecondLook, [&](std::vector<Point> &got) {
                    return asPairs ? tvg::cutSegments(strokePairs(c), evenOdd, 1 / size, got)
                                   : tvg::cutPolylines(polylines(c), evenOdd, 1 / size, got);
                });
                ++cases;
                cut += r.ok[0];
                if (!r.same() && ++different <= 5)
                    ADD_FAILURE() << "outline " << seed << (evenOdd ? " even-odd" : " non-zero")
                                  << (asPairs ? " (pairs)" : "") << ": " << r.told("whole");
            }
    }
    printf("outlines cut: %d of %d\n", cut, cases);
    EXPECT_EQ(different, 0);
    EXPECT_GT(cut * 2, cases);
}

TEST(VectorOutlineCrossings, RefusesWhatItCannotSettle)
{
    Rng r{7};
    std::vector<Point> tangle;
    for (int k = 0; k < 300; ++k) tangle.push_back(Point{(float)(r.next() % 1000), (float)(r.next() % 1000)});
    // A comb of tall teeth side by side: no two segments meet, yet each is
    // weighed against all those beside it.
    std::vector<Point> comb;
    for (int k = 0; k < 20000; ++k) {
        const float x = (float)k;
        comb.insert(comb.end(), {{x, 0}, {x, 1000}, {x + 0.5f, 1000}, {x + 0.5f, 1}});
    }
    comb.push_back({20000, 1});
    comb.push_back({20000, -1});
    const struct {
        const char *name;
        Contours c;
    } cases[] = {
        {"a point not finite", {{{0, 0}, {NAN, 1}, {1, 1}}}},
        {"a point at infinity", {{{0, 0}, {INFINITY, 1}, {1, 1}}}},
        {"a point far out", {{{0, 0}, {1e12f, 1}, {1, 1}}}},
        {"crossings too many", {tangle}},
        {"too much to weigh", {comb}},
    };
    for (const auto &k : cases)
        for (bool evenOdd : {false, true}) {
            std::vector<Point> pieces{{1, 1}};
            EXPECT_FALSE(tvg::cutPolylines(polylines(k.c), evenOdd, 1.0f, pieces)) << k.name;
            EXPECT_TRUE(pieces.empty()) << k.name;
            pieces = {{1, 1}};
            EXPECT_FALSE(tvg::cutSegments(strokePairs(k.c), evenOdd, 1.0f, pieces)) << k.name << " (pairs)";
            EXPECT_TRUE(pieces.empty()) << k.name << " (pairs)";
        }
    // Pairs that do not close into contours.
    std::vector<Point> pieces{{1, 1}};
    EXPECT_FALSE(tvg::cutSegments({{0, 0}, {5, 1}, {5, 1}, {2, 7}}, false, 1.0f, pieces));
    EXPECT_TRUE(pieces.empty());
    // Nothing to cut.
    pieces = {{1, 1}};
    EXPECT_TRUE(tvg::cutPolylines({}, false, 1.0f, pieces));
    EXPECT_TRUE(pieces.empty());
}

// The pieces mapped by turns, shears, mirrors and uneven scales: their
// winding at mapped points is still the rule's (its sign flipped by a
// mirror), and laid as they are they cover what the outline mapped the
// same way covers under the rule.
// Many small contours apart (a fill of particles, say): each contour's first
// winding looks only at the contours about its own height, so the seeds'
// work stays within what the outline's size allows, and it is cut.
TEST(VectorOutlineCrossings, ManySmallContours)
{
    // (a column of them, 20 across: a row of the sweep weighs those beside
    // each other, and this is well within what it may)
    const int across = 20, down = 720;
    Contours dots;
    for (int y = 0; y < down; ++y)
        for (int x = 0; x < across; ++x) dots = join(std::move(dots), square((float)x, (float)y, 0.5f));
    for (bool evenOdd : {false, true}) {
        std::vector<Point> pieces;
        ASSERT_TRUE(tvg::cutPolylines(polylines(dots), evenOdd, 1.0f, pieces));
        EXPECT_TRUE(closes(pieces));
        EXPECT_NEAR(fabs(signedArea(pieces)), across * down * 0.25, 1e-3);
        EXPECT_EQ(pieces.size(), (size_t)across * down * 8);
    }
}

TEST(VectorOutlineCrossings, MappedPieces)
{
    constexpr int kW = 64, kH = 64;
    const auto coverage = [&](const std::vector<tvg::Edge> &edges, bool evenOdd, bool plain) {
        static tvg::Coverage cov;
        std::vector<uint8_t> got((size_t)kW * kH, 0);
        if (!cov.begin(0, 0, kW, kH)) return got;
        cov.addEdges(edges.data(), edges.size(), plain);
        cov.sweep(evenOdd, true, 1.0f, [&](int y, int x, int n, const uint8_t *c, uint8_t v) {
            for (int i = 0; i < n; ++i) got[(size_t)y * kW + x + i] = c ? c[i] : v;
        });
        return got;
    };
    // Linear parts: turned, sheared, mirrored, scaled unevenly.
    const float a = 0.5236f;
    const float maps[][4] = {
        {1, 0, 0, 1},       {cosf(a), -sinf(a), sinf(a), cosf(a)},
        {1, 0.7f, 0, 1},    {-1, 0, 0, 1},
        {2.5f, 0, 0, 0.4f}, {0.3f * cosf(a), 1.7f * sinf(a), 0.3f * sinf(a), -1.7f * cosf(a)},
    };
    for (const Case &k : knownCases()) {
        const std::vector<Point> in = pairsOf(k.c), at = samples(in, 0.25);
        float lo = 1e9f, hi = -1e9f;
        for (const Point &p : in) lo = std::min({lo, p.x, p.y}), hi = std::max({hi, p.x, p.y});
        const float mid = (lo + hi) / 2, zoom = 24 / (hi - lo);
        for (const auto &l : maps) {
            // Centred in the area, the outline about 24 pixels across before
            // the linear part.
            const tvg::Matrix m{l[0] * zoom, l[1] * zoom, 32 - (l[0] + l[1]) * zoom * mid,
                                l[2] * zoom, l[3] * zoom, 32 - (l[2] + l[3]) * zoom * mid,
                                0,           0,           1};
            const int sign = l[0] * l[3] - l[1] * l[2] > 0 ? 1 : -1;
            const auto mapAll = [&](const std::vector<Point> &ps) {
                std::vector<Point> out;
                for (const Point &p : ps) out.push_back(m * p);
                return out;
            };
            const std::vector<Point> inMapped = mapAll(in), atMapped = mapAll(at);
            for (bool evenOdd : {false, true}) {
                const std::string name = std::string(k.name) + (evenOdd ? ", even-odd" : ", non-zero") + ", map " +
                                         std::to_string(&l - maps);
                std::vector<Point> pieces;
                ASSERT_TRUE(tvg::cutPolylines(polylines(k.c), evenOdd, tvg::outlineScale(m), pieces)) << name;
                const std::vector<Point> mapped = mapAll(pieces);
                EXPECT_EQ(check(inMapped, evenOdd, mapped, atMapped, sign), "") << name;
                std::vector<tvg::Edge> outline, cut;
                tvg::Bounds box;
                tvg::appendSegments(inMapped.data(), inMapped.size(), outline, box);
                tvg::appendSegments(mapped.data(), mapped.size(), cut, box);
                const std::vector<uint8_t> want = coverage(outline, evenOdd, false), got = coverage(cut, false, true);
                int worst = 0;
                for (size_t i = 0; i < want.size(); ++i) worst = std::max(worst, abs(want[i] - got[i]));
                EXPECT_LE(worst, 2) << name;
            }
        }
    }
}
