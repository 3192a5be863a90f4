// Outlines resolved once into the pieces of their filled area's boundary:
// small cases whose pieces are known, each checked for chains that close,
// for a winding of the pieces that is 1 exactly where the rule fills the
// outline (sampled here) and for the area the pieces enclose against the
// area worked out from the shape's own geometry.

#include <math.h>

#include <map>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "support/outline_contours.h"
#include "vector/outline_union.h"
#include "vector/raster.h"

namespace {

using tvg::Point;
using tvg::Polyline;


struct Case {
    const char *name;
    Contours c;
    bool evenOdd;
    size_t pieces; // 0: not counted
    double area;   // 0: not checked
};

// Checks the pieces of one case; a message on the first fault, else "".
std::string check(const Case &k, const std::vector<Point> &pieces)
{
    if (k.pieces && pieces.size() / 2 != k.pieces)
        return "pieces: " + std::to_string(pieces.size() / 2) + " of " + std::to_string(k.pieces);
    if (!closes(pieces)) return "the pieces do not close";
    const std::vector<Point> in = pairsOf(k.c);
    float lo = 1e9f, hi = -1e9f;
    for (const Point &p : in) lo = std::min({lo, p.x, p.y}), hi = std::max({hi, p.x, p.y});
    // Points off every line of these outlines (steps of an irrational share).
    for (double y = lo - 1 + 0.0137; y < hi + 1; y += (hi - lo) / 37.3)
        for (double x = lo - 1 + 0.0291; x < hi + 1; x += (hi - lo) / 41.7) {
            const int w = winding(in, x, y), got = winding(pieces, x, y);
            const bool filled = k.evenOdd ? (w & 1) != 0 : w != 0;
            if (got != (filled ? 1 : 0) && got != (filled ? -1 : 0))
                return "winding " + std::to_string(got) + " at " + std::to_string(x) + "," + std::to_string(y) +
                       " where the outline's is " + std::to_string(w);
        }
    if (k.area && fabs(fabs(signedArea(pieces)) - k.area) > 1e-5 * k.area)
        return "area " + std::to_string(fabs(signedArea(pieces))) + " of " + std::to_string(k.area);
    return "";
}

} // namespace

TEST(VectorOutlineUnion, KnownPieces)
{
    const Contours triangle{{{0, 0}, {10, 2}, {3, 9}}};
    Contours thrice{{}};
    for (int i = 0; i < 3; ++i) thrice[0].insert(thrice[0].end(), triangle[0].begin(), triangle[0].end());
    const Contours eight{{{0, 0}, {10, 10}, {10, 0}, {0, 10}}};
    const Contours ring = join(square(0, 0, 10), {{{3, 3}, {3, 7}, {7, 7}, {7, 3}}});
    const Contours sameWayHole = join(square(0, 0, 10), square(3, 3, 4));
    // The pentagram: its points at r, the corners between them at the
    // radius where its sides cross, r cos 72 / cos 36; the outer star is
    // ten triangles of those two sides about 36 degrees, the pentagon
    // inside five of two inner radii about 72 degrees.
    const double r = 50, ri = r * cos(2 * M_PI / 5) / cos(M_PI / 5);
    const double star = 5 * r * ri * sin(M_PI / 5), inner = 2.5 * ri * ri * sin(2 * M_PI / 5);
    const Case cases[] = {
        {"two overlapping squares", join(square(0, 0, 10), square(5, 5, 10)), false, 8, 175},
        {"two overlapping squares, even-odd", join(square(0, 0, 10), square(5, 5, 10)), true, 0, 150},
        {"a triangle traced three times", thrice, false, 3, 0},
        {"a triangle traced three times, even-odd", thrice, true, 3, 0},
        {"a figure eight", eight, false, 6, 50},
        {"a figure eight, even-odd", eight, true, 6, 50},
        {"a ring", ring, false, 8, 84},
        {"a hole the same way round", sameWayHole, false, 4, 100},
        {"a hole the same way round, even-odd", sameWayHole, true, 8, 84},
        {"a pentagram", pentagram(r), false, 10, star},
        {"a pentagram, even-odd", pentagram(r), true, 15, star - inner},
        {"squares side by side, sharing a side", join(square(0, 0, 10), square(10, 0, 10)), false, 4, 200},
        {"there and back", {{{0, 0}, {10, 5}}}, false, 0, 0},
    };
    for (const Case &k : cases) {
        std::vector<Point> fromLines, fromPairs;
        ASSERT_TRUE(tvg::resolvePolylines(polylines(k.c), k.evenOdd, fromLines)) << k.name;
        ASSERT_TRUE(tvg::resolveSegments(pairsOf(k.c), k.evenOdd, fromPairs)) << k.name;
        EXPECT_EQ(check(k, fromLines), "") << k.name;
        EXPECT_EQ(fromLines.size(), fromPairs.size()) << k.name;
    }
}

// The crossings of a star whose points are not on any grid: the pieces of
// two sides that meet there end at points each worked out along its own
// side, and the level pieces between them leave a sliver far below a pixel.
TEST(VectorOutlineUnion, CrossingsLeaveNoResidue)
{
    for (int n : {5, 7, 9, 11}) {
        for (bool evenOdd : {false, true}) {
            std::vector<Point> p;
            for (int i = 0; i < n; ++i) {
                const double a = 0.1234 + 2 * M_PI * ((3 * i) % n) / n;
                p.push_back(Point{(float)(317.3 + 200 * cos(a)), (float)(211.9 + 200 * sin(a))});
            }
            std::vector<Point> pieces;
            ASSERT_TRUE(tvg::resolvePolylines(polylines({p}), evenOdd, pieces));
            EXPECT_EQ(check(Case{"star", {p}, evenOdd, 0, 0}, pieces), "") << n << (evenOdd ? " even-odd" : "");
        }
    }
}

TEST(VectorOutlineUnion, RefusesWhatItCannotResolve)
{
    std::vector<Point> pieces{{1, 1}};
    const Contours broken{{{0, 0}, {NAN, 1}, {1, 1}}};
    EXPECT_FALSE(tvg::resolvePolylines(polylines(broken), false, pieces));
    EXPECT_TRUE(pieces.empty());
    // A chain that does not close: the winding does not come back to 0.
    EXPECT_FALSE(tvg::resolveSegments({{0, 0}, {1, 5}, {1, 5}, {2, 7}}, false, pieces));
    EXPECT_TRUE(pieces.empty());
    EXPECT_TRUE(tvg::resolvePolylines({}, false, pieces));
    EXPECT_TRUE(pieces.empty());
}

// Contours on a coarse grid, so their sides touch, overlap and run along
// each other, and random ones off it: whatever is resolved closes and has
// the rule's winding at points sampled here.
TEST(VectorOutlineUnion, RandomOutlines)
{
    uint32_t state = 12345;
    auto next = [&]() { return state = state * 1664525u + 1013904223u, state >> 8; };
    int resolved = 0, faults = 0;
    for (int seed = 0; seed < 3000; ++seed) {
        const bool grid = seed % 2 == 0, evenOdd = seed % 3 == 0;
        Contours c;
        for (int n = 1 + (int)(next() % 3); n > 0; --n) {
            std::vector<Point> p;
            for (int k = 3 + (int)(next() % 5); k > 0; --k) {
                const float x = grid ? (float)(next() % 7) : (float)(next() % 100000) / 10000.0f;
                const float y = grid ? (float)(next() % 7) : (float)(next() % 100000) / 10000.0f;
                p.push_back(Point{x, y});
            }
            c.push_back(p);
        }
        std::vector<Point> pieces;
        if (!tvg::resolvePolylines(polylines(c), evenOdd, pieces)) continue;
        ++resolved;
        const std::string fault = check(Case{"random", c, evenOdd, 0, 0}, pieces);
        if (!fault.empty() && ++faults <= 5) ADD_FAILURE() << "seed " << seed << ": " << fault;
    }
    EXPECT_EQ(faults, 0);
    EXPECT_GT(resolved, 2900); // only doubt refuses
}
