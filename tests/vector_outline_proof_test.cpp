// Which outlines the rasterizer may accumulate as they are, without
// resolving their rows under the fill rule: contours that never cross,
// touch or run along each other, and windings 0 or one sign. A table of
// outlines each way, the same answers for every turn, shear and mirror of
// them, and random paths whose answer is checked against the exact
// windings of the plane sampled here.

#include <math.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/outline_contours.h"
#include "vector/outline_proof.h"
#include "vector/raster.h"
#include "vector/shape.h"
#include "vector_fixture.h"

namespace {

using tvg::Point;
using tvg::Polyline;

std::vector<Point> box(float x, float y, float w, float h, bool clockwise = true)
{
    std::vector<Point> p{{x, y}, {x + w, y}, {x + w, y + h}, {x, y + h}};
    if (!clockwise) std::swap(p[1], p[3]);
    return p;
}

std::vector<Point> star(float cx, float cy, float r, int n)
{
    std::vector<Point> p;
    for (int k = 0; k < 2 * n; ++k) {
        const float a = 3.14159265f * k / n, rr = k % 2 ? r * 0.45f : r;
        p.push_back(Point{cx + rr * cosf(a), cy + rr * sinf(a)});
    }
    return p;
}

// The outline of a stroke of width w along an open polyline, butt ends.
std::vector<Point> strokeOf(const std::vector<Point> &line, float w, Tvg_Stroke_Join join)
{
    Polyline l;
    l.p = line;
    tvg::Stroke s;
    s.width = w;
    s.cap = TVG_STROKE_CAP_BUTT;
    s.join = join;
    return tvg::strokeOutline({l}, s, 1.0f);
}

struct FillCase {
    const char *name;
    Contours contours;
    bool plain;
};

std::vector<FillCase> fillCases()
{
    const std::vector<Point> tri{{0, 0}, {40, 5}, {10, 30}};
    std::vector<Point> thrice;
    for (int k = 0; k < 3; ++k) thrice.insert(thrice.end(), tri.begin(), tri.end());
    return {
        {"a star", {star(50, 50, 40, 7)}, true},
        {"a ring, its hole the other way round", {box(0, 0, 100, 100), box(20, 20, 60, 60, false)}, true},
        {"rings in rings, each the other way round",
         {box(0, 0, 100, 100), box(10, 10, 80, 80, false), box(20, 20, 60, 60), box(30, 30, 40, 40, false)},
         true},
        {"shapes apart, the same way round", {star(30, 30, 20, 5), box(60, 60, 30, 30)}, true},
        {"a polygon with a point in the middle of a side", {{{0, 0}, {50, 0}, {100, 0}, {100, 50}, {0, 50}}}, true},
        {"a ring, its hole the same way round", {box(0, 0, 100, 100), box(20, 20, 60, 60)}, false},
        {"shapes apart, opposite ways round", {box(0, 0, 30, 30), box(60, 60, 30, 30, false)}, false},
        {"a polygon crossing itself", {{{0, 0}, {100, 100}, {100, 0}, {0, 100}}}, false},
        {"crossing contours", {box(0, 0, 60, 20), box(20, -20, 20, 60, false)}, false},
        {"overlapping rectangles", {box(0, 0, 60, 60), box(30, 30, 60, 60)}, false},
        {"a triangle traced three times", {thrice}, false},
        {"touching at a vertex", {{{0, 0}, {30, 0}, {15, 20}}, {{30, 0}, {60, 0}, {45, 20}}}, false},
        {"a vertex on another's side", {{{0, 0}, {30, 0}, {15, 20}}, {{15, 0}, {30, -20}, {0, -20}}}, false},
        {"coincident seam edges", {box(0, 0, 10, 10), box(10, 0, 10, 10)}, false},
        {"a hole touching its ring", {box(0, 0, 100, 100), box(0, 20, 60, 60, false)}, false},
        {"there and back", {{{0, 0}, {50, 50}}}, false},
        {"a side folding back on the one before", {{{0, 0}, {100, 0}, {50, 0}, {50, 50}}}, false},
    };
}

// Affine maps that do not flatten: the answers are the same under each.
const tvg::Matrix kMaps[] = {
    {1, 0, 0, 0, 1, 0, 0, 0, 1},
    {0.7071f, -0.7071f, 300, 0.7071f, 0.7071f, -20, 0, 0, 1}, // turned
    {1, 0.8f, 5, 0.3f, 1, 7, 0, 0, 1},                        // sheared
    {-1.3f, 0, 0, 0, 0.6f, 0, 0, 0, 1},                       // mirrored, scaled unevenly
    {0.01f, 0.02f, 0, -0.03f, 0.005f, 0, 0, 0, 1},            // made small
};

Contours mapped(const Contours &c, const tvg::Matrix &m)
{
    Contours out;
    for (const auto &p : c) {
        out.emplace_back();
        for (const Point &q : p)
            out.back().push_back(Point{m.e11 * q.x + m.e12 * q.y + m.e13, m.e21 * q.x + m.e22 * q.y + m.e23});
    }
    return out;
}

} // namespace

TEST(VectorOutlineProof, FillsTakenAndRefused)
{
    for (const FillCase &c : fillCases())
        for (const tvg::Matrix &m : kMaps)
            EXPECT_EQ(tvg::needsNoResolving(polylines(mapped(c.contours, m))), c.plain)
                << c.name << " under {" << m.e11 << " " << m.e12 << " " << m.e21 << " " << m.e22 << "}";
}

TEST(VectorOutlineProof, StrokesTakenAndRefused)
{
    // A thin stroke along a gentle polyline is one simple polygon, whatever
    // its joins, and so is the stroke of a star (its two sides, each tip's
    // inner side where the offset lines meet); the stroke of a line that
    // crosses itself, or turns sharply on a piece shorter than the stroke
    // is wide, overlaps itself; caps are part of the polygon of the piece
    // they end.
    const std::vector<Point> gentle{{0, 0}, {40, 8}, {80, 0}, {120, 10}};
    for (Tvg_Stroke_Join j : {TVG_STROKE_JOIN_MITER, TVG_STROKE_JOIN_ROUND, TVG_STROKE_JOIN_BEVEL})
        EXPECT_TRUE(tvg::segmentsNeedNoResolving(strokeOf(gentle, 2, j))) << "join " << j;
    Polyline ring;
    ring.p = star(0, 0, 40, 5);
    ring.closed = true;
    tvg::Stroke s;
    s.width = 3;
    EXPECT_TRUE(tvg::segmentsNeedNoResolving(tvg::strokeOutline({ring}, s, 1.0f)));
    ring.p = {{0, 0}, {40, 40}, {40, 0}, {0, 40}};
    EXPECT_FALSE(tvg::segmentsNeedNoResolving(tvg::strokeOutline({ring}, s, 1.0f)));
    for (Tvg_Stroke_Join j : {TVG_STROKE_JOIN_MITER, TVG_STROKE_JOIN_ROUND, TVG_STROKE_JOIN_BEVEL})
        EXPECT_FALSE(tvg::segmentsNeedNoResolving(strokeOf({{0, 0}, {40, 0}, {41, 1}, {0, 3}}, 3, j))) << "join " << j;
    Polyline open;
    open.p = gentle;
    for (Tvg_Stroke_Cap c : {TVG_STROKE_CAP_ROUND, TVG_STROKE_CAP_SQUARE}) {
        s.cap = c;
        EXPECT_TRUE(tvg::segmentsNeedNoResolving(tvg::strokeOutline({open}, s, 1.0f))) << "cap " << c;
    }
    // Broken outlines: a segment whose end starts nothing, and points that
    // are not numbers.
    EXPECT_FALSE(tvg::segmentsNeedNoResolving({{0, 0}, {10, 0}, {10, 0}, {10, 10}}));
    EXPECT_FALSE(tvg::segmentsNeedNoResolving({{0, 0}, {NAN, 0}, {NAN, 0}, {0, 10}, {0, 10}, {0, 0}}));
    EXPECT_TRUE(tvg::segmentsNeedNoResolving({}));
}

// The polygons of a stroke that stand apart: a dashed line's dashes, with
// their caps, one polygon each; not dashes near enough to share a box or a
// polygon crossing itself; and no contours at all for an outline that does
// not close or has a point that is not a number.
TEST(VectorOutlineProof, ContoursApart)
{
    Polyline line;
    line.p = {{0, 0}, {100, 0}};
    tvg::Stroke s;
    s.width = 2;
    s.dash = {6, 4};
    for (Tvg_Stroke_Cap c : {TVG_STROKE_CAP_BUTT, TVG_STROKE_CAP_ROUND, TVG_STROKE_CAP_SQUARE}) {
        s.cap = c;
        const std::vector<Point> outline = tvg::strokeOutline({line}, s, 1.0f);
        const std::vector<tvg::OutlineContour> cs = tvg::contoursApart(outline);
        ASSERT_EQ(cs.size(), 10u) << "cap " << c;
        size_t next = 0;
        for (const auto &k : cs) {
            EXPECT_TRUE(k.apart) << "cap " << c;
            EXPECT_EQ(k.first, next);
            next += k.count;
        }
        EXPECT_EQ(2 * next, outline.size());
    }
    // Many dashes one above the other, every box sharing its columns with
    // every other: more pairs than it looks at, so no contours.
    Polyline tall;
    tall.p = {{0, 0}, {0, 1000}};
    s.dash = {1, 1};
    EXPECT_TRUE(tvg::contoursApart(tvg::strokeOutline({tall}, s, 1.0f)).empty());
    s.dash = {6, 4};
    // Width 6 with square caps: each dash reaches the next.
    s.width = 6;
    for (const auto &k : tvg::contoursApart(tvg::strokeOutline({line}, s, 1.0f))) EXPECT_FALSE(k.apart);
    // Two squares apart, then one of them turned into a bowtie.
    auto pairs = [](const std::vector<std::vector<Point>> &polys) {
        std::vector<Point> out;
        for (const auto &p : polys)
            for (size_t i = 0; i < p.size(); ++i) {
                out.push_back(p[(i + p.size() - 1) % p.size()]);
                out.push_back(p[i]);
            }
        return out;
    };
    // (of positive area, as strokePolygons makes them)
    const std::vector<Point> a{{0, 0}, {10, 0}, {10, 10}, {0, 10}}, b{{20, 0}, {30, 0}, {30, 10}, {20, 10}},
        bow{{20, 0}, {30, 10}, {30, 0}, {20, 10}};
    for (const auto &k : tvg::contoursApart(pairs({a, b}))) EXPECT_TRUE(k.apart);
    const auto crossed = tvg::contoursApart(pairs({a, bow}));
    ASSERT_EQ(crossed.size(), 2u);
    EXPECT_TRUE(crossed[0].apart);
    EXPECT_FALSE(crossed[1].apart);
    std::vector<Point> broken = pairs({a, b});
    broken.pop_back();
    broken.push_back({31, 0});
    EXPECT_TRUE(tvg::contoursApart(broken).empty());
    broken = pairs({a, b});
    broken[3].x = NAN;
    broken[4].x = NAN;
    EXPECT_TRUE(tvg::contoursApart(broken).empty());
}

// Random polygons, sets of them and self-crossing ones: whenever the proof
// takes one, no two of its sides meet but neighbours, and the winding
// counted here at a grid of points is 0 or one sign.
TEST(VectorOutlineProof, WhatItTakesHasWindingsOfOneSign)
{
    int taken = 0, refused = 0;
    for (uint32_t seed = 1; seed <= 400; ++seed) {
        VecRng r{seed * 2246822519u};
        Contours c;
        const int contours = 1 + (int)(r.next() % 3);
        for (int k = 0; k < contours; ++k) {
            // Mostly stars and boxes placed about, sometimes anything.
            const float cx = r.in(-60, 60), cy = r.in(-60, 60), rad = r.in(5, 40);
            switch (r.next() % 3) {
            case 0: c.push_back(star(cx, cy, rad, 3 + (int)(r.next() % 6))); break;
            case 1: c.push_back(box(cx, cy, rad, r.in(5, 40), r.one(2))); break;
            default:
                c.emplace_back();
                for (int i = 0, n = 3 + (int)(r.next() % 4); i < n; ++i)
                    c.back().push_back(Point{r.in(-60, 60), r.in(-60, 60)});
            }
            if (r.one(2)) std::reverse(c.back().begin(), c.back().end());
        }
        const bool plain = tvg::needsNoResolving(polylines(c));
        plain ? ++taken : ++refused;
        if (!plain) continue;
        int sign = 0;
        for (float y = -100.25f; y < 100; y += 1.5f) {
            for (float x = -100.25f; x < 100; x += 1.5f) {
                int w = 0;
                for (const auto &p : c) {
                    for (size_t i = 0, j = p.size() - 1; i < p.size(); j = i++) {
                        const Point a = p[j], b = p[i];
                        if ((a.y <= y) == (b.y <= y)) continue;
                        const float at = a.x + (y - a.y) * (b.x - a.x) / (b.y - a.y);
                        if (at < x) w += b.y > a.y ? 1 : -1;
                    }
                }
                EXPECT_LE(abs(w), 1) << "seed " << seed << " at " << x << "," << y;
                if (w && !sign) sign = w;
                EXPECT_TRUE(w == 0 || w == sign) << "seed " << seed << " at " << x << "," << y;
            }
        }
    }
    // Both answers come up often enough to mean something.
    EXPECT_GT(taken, 60);
    EXPECT_GT(refused, 60);
}

// Contours on a coarse grid of whole numbers, where sides meet, touch, run
// along each other and share points all the time: whatever the proof takes
// has, counted exactly here, no two sides meeting but neighbours at their
// shared point, and windings 0 or one sign between the grid's lines.
TEST(VectorOutlineProof, OnAGridItTakesOnlyWhatIsApart)
{
    using I = long long;
    auto orient = [](const Point &a, const Point &b, const Point &c) {
        const I d = (I)(b.x - a.x) * (I)(c.y - a.y) - (I)(b.y - a.y) * (I)(c.x - a.x);
        return d > 0 ? 1 : d < 0 ? -1 : 0;
    };
    auto on = [&](const Point &a, const Point &b, const Point &c) { // c on the segment ab
        return orient(a, b, c) == 0 && std::min(a.x, b.x) <= c.x && c.x <= std::max(a.x, b.x) &&
               std::min(a.y, b.y) <= c.y && c.y <= std::max(a.y, b.y);
    };
    auto meet = [&](const Point &a, const Point &b, const Point &c, const Point &d) {
        const int o1 = orient(a, b, c), o2 = orient(a, b, d), o3 = orient(c, d, a), o4 = orient(c, d, b);
        if (o1 * o2 < 0 && o3 * o4 < 0) return true;
        return on(a, b, c) || on(a, b, d) || on(c, d, a) || on(c, d, b);
    };
    int taken = 0;
    for (uint32_t seed = 1; seed <= 3000; ++seed) {
        VecRng r{seed * 3266489917u};
        std::vector<Point> pairs;
        for (int k = 0, contours = 1 + (int)(r.next() % 3); k < contours; ++k) {
            std::vector<Point> p;
            for (int i = 0, n = 3 + (int)(r.next() % 4); i < n; ++i)
                p.push_back(Point{(float)(r.next() % 7), (float)(r.next() % 7)});
            for (size_t i = 0, j = p.size() - 1; i < p.size(); j = i++) {
                pairs.push_back(p[j]);
                pairs.push_back(p[i]);
            }
        }
        if (!tvg::segmentsNeedNoResolving(pairs)) continue;
        ++taken;
        std::vector<std::pair<Point, Point>> sides;
        for (size_t i = 0; i < pairs.size(); i += 2)
            if (pairs[i].x != pairs[i + 1].x || pairs[i].y != pairs[i + 1].y) sides.push_back({pairs[i], pairs[i + 1]});
        for (size_t i = 0; i < sides.size(); ++i) {
            for (size_t j = i + 1; j < sides.size(); ++j) {
                const auto &s = sides[i], &t = sides[j];
                auto same = [](const Point &a, const Point &b) { return a.x == b.x && a.y == b.y; };
                if (!meet(s.first, s.second, t.first, t.second)) continue;
                // Neighbours: one runs on from the other, not back along it.
                const bool sThenT = same(s.second, t.first), tThenS = same(t.second, s.first);
                const Point at = sThenT ? s.second : s.first, u = sThenT ? s.first : s.second,
                            v = sThenT ? t.second : t.first;
                const bool neighbours =
                    (sThenT != tThenS) &&
                    !(orient(at, u, v) == 0 && (u.x - at.x) * (v.x - at.x) + (u.y - at.y) * (v.y - at.y) > 0);
                EXPECT_TRUE(neighbours) << "seed " << seed << ": sides " << i << " and " << j << " meet";
            }
        }
        int sign = 0;
        for (float y = -0.5f; y < 7; y += 0.5f) {
            for (float x = -0.25f; x < 7; x += 0.5f) {
                int w = 0;
                for (const auto &s : sides) {
                    const Point a = s.first, b = s.second;
                    if ((a.y <= y) == (b.y <= y)) continue;
                    if (a.x + (y - a.y) * (b.x - a.x) / (b.y - a.y) < x) w += b.y > a.y ? 1 : -1;
                }
                if (w && !sign) sign = w;
                EXPECT_TRUE(w == 0 || (w == sign && abs(w) == 1)) << "seed " << seed << " at " << x << "," << y;
            }
        }
    }
    EXPECT_GT(taken, 100);
}
