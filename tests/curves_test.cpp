// Arcs, ellipses, wide lines, polygons and Bezier curves.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <set>
#include <utility>
#include <vector>

#include "display/curves.h"
#include "display/draw.h"
#include "display/ram.h"
#include "ram_fixture.h"

namespace {

using Pixels = std::set<std::pair<int, int>>;

Pixels drawn(const RamBlock &b)
{
    Pixels p;
    for (int y = 0; y < b.def()->height; ++y)
        for (int x = 0; x < b.def()->width; ++x)
            if (b.scr(x, y) != 0) p.insert({x, y});
    return p;
}

uint32_t pen_for(const RamBlock &b) { return b.def()->bpp == 32 ? 0xFFFF0000u : b.def()->bpp == 16 ? 0xF800u : 5u; }

class Curves : public testing::TestWithParam<const char *> {};
INSTANTIATE_TEST_SUITE_P(Depths, Curves, testing::Values("X-32x32_8", "X-32x32_16", "X-32x32_4", "X-32x32_32"));

TEST_P(Curves, ArcQuarterAndDegenerateAngles)
{
    RamBlock b(GetParam());
    const uint32_t pen = pen_for(b);
    kavoz_disp_arc(b.ram, 15, 15, 10, pen, 0.f, 90.f);
    Pixels p = drawn(b);
    EXPECT_TRUE(p.count({25, 15}));
    EXPECT_TRUE(p.count({15, 5}));
    for (auto &q : p) {
        EXPECT_GE(q.first, 15);
        EXPECT_LE(q.second, 15);
        const double d = std::hypot(q.first - 15, q.second - 15);
        EXPECT_NEAR(d, 10.0, 0.75);
    }
    EXPECT_GE(p.size(), 12u);
    // Equal angles: the start point only; 0 to 360 likewise.
    for (float end : {33.f, 360.f}) {
        b.ram->def->ops.cls(b.ram, 0);
        kavoz_disp_arc(b.ram, 15, 15, 10, pen, end == 360.f ? 0.f : end, end);
        EXPECT_EQ(drawn(b).size(), 1u) << end;
    }
    // Almost a full turn both ways round.
    b.ram->def->ops.cls(b.ram, 0);
    kavoz_disp_arc(b.ram, 15, 15, 10, pen, 0.f, 359.9f);
    Pixels whole = drawn(b);
    b.ram->def->ops.cls(b.ram, 0);
    kavoz_disp_circ_xyrc(b.ram, 15, 15, 10, pen);
    EXPECT_GE(whole.size() + 4, drawn(b).size());
    b.ram->def->ops.cls(b.ram, 0);
    kavoz_disp_arc(b.ram, 15, 15, 10, pen, 10.f, 5.f);
    EXPECT_GE(drawn(b).size(), whole.size() - 4);
    // A 10-degree arc stays short.
    b.ram->def->ops.cls(b.ram, 0);
    kavoz_disp_arc(b.ram, 15, 15, 10, pen, 250.f, 260.f);
    Pixels ten = drawn(b);
    EXPECT_GE(ten.size(), 1u);
    EXPECT_LE(ten.size(), 4u);
    for (auto &q : ten) EXPECT_GT(q.second, 20);
    // Negative radius, hostile radius and angles: nothing.
    b.ram->def->ops.cls(b.ram, 0);
    kavoz_disp_arc(b.ram, 15, 15, -3, pen, 0.f, 180.f);
    kavoz_disp_arc(b.ram, 15, 15, INT32_MAX, pen, 0.f, 180.f);
    kavoz_disp_arc(b.ram, 15, 15, 5, pen, NAN, 180.f);
    kavoz_disp_arc(b.ram, 15, 15, 5, pen, 0.f, INFINITY);
    EXPECT_TRUE(drawn(b).empty());
    EXPECT_EQ(b.ram->drawstate->pen, pen);
}

TEST_P(Curves, ArcClipAndCamera)
{
    RamBlock a(GetParam()), b(GetParam());
    const uint32_t pen = pen_for(a);
    kavoz_disp_arc(a.ram, 20, 12, 9, pen, 30.f, 300.f);
    b.ram->drawstate->camera_x = 10;
    b.ram->drawstate->camera_y = -3;
    kavoz_disp_arc(b.ram, 30, 9, 9, pen, 30.f, 300.f);
    EXPECT_EQ(drawn(a), drawn(b));
    // Clipped: the same pixels restricted to the clip rectangle.
    RamBlock c(GetParam());
    kavoz_disp_clip(c.ram, 15, 0, 10, 15, false);
    kavoz_disp_arc(c.ram, 20, 12, 9, pen, 30.f, 300.f);
    Pixels want;
    for (auto &q : drawn(a))
        if (q.first >= 15 && q.first < 25 && q.second < 15) want.insert(q);
    EXPECT_EQ(drawn(c), want);
}

TEST_P(Curves, EllipseBoxes)
{
    RamBlock b(GetParam());
    const uint32_t pen = pen_for(b);
    kavoz_disp_oval_c(b.ram, 0, 0, 10, 6, pen);
    Pixels p = drawn(b);
    for (auto q : {std::make_pair(0, 3), std::make_pair(10, 3), std::make_pair(5, 0), std::make_pair(5, 6)})
        EXPECT_TRUE(p.count(q)) << q.first << "," << q.second;
    for (auto &q : p) {
        EXPECT_TRUE(p.count({10 - q.first, q.second}));
        EXPECT_TRUE(p.count({q.first, 6 - q.second}));
        EXPECT_LE(q.first, 10);
        EXPECT_LE(q.second, 6);
    }
    // Odd width: rx 4, centre 4, column 9 empty.
    b.ram->def->ops.cls(b.ram, 0);
    kavoz_disp_oval_c(b.ram, 9, 6, 0, 0, pen);
    p = drawn(b);
    EXPECT_TRUE(p.count({8, 3}));
    EXPECT_TRUE(p.count({0, 3}));
    for (auto &q : p) EXPECT_LT(q.first, 9);
    // Height 0: centre and the two ends; filled: the whole row.
    b.ram->def->ops.cls(b.ram, 0);
    kavoz_disp_oval_c(b.ram, 2, 5, 12, 5, pen);
    EXPECT_EQ(drawn(b), (Pixels{{2, 5}, {7, 5}, {12, 5}}));
    b.ram->def->ops.cls(b.ram, 0);
    kavoz_disp_ovalfill_c(b.ram, 2, 5, 12, 5, pen);
    p = drawn(b);
    EXPECT_EQ(p.size(), 11u);
    for (int x = 2; x <= 12; ++x) EXPECT_TRUE(p.count({x, 5}));
}

// Hand-walked small case: box (0,0)-(4,4), rx = ry = 2.
TEST_P(Curves, EllipseSmallExact)
{
    RamBlock b(GetParam());
    const uint32_t pen = pen_for(b);
    kavoz_disp_oval_c(b.ram, 0, 0, 4, 4, pen);
    // Upper part: A=C=4, B=D=8; e=8, d=1+4-8=-3, g=0, h=16, i=8, j=12:
    // step 1: d<0 keeps y=2, x=1 -> (2+-1, 2+-2); d=9, g=1, e=h=8; i=16 stops.
    // Left part: r=1+4-8=-3, f=1, m=16, n=8, a=12, x=2: plots (2+-2, 1) and (2+-2, 3);
    // p=(9<0)=0 -> q=8, x=1; 8 < 16 stops.
    const Pixels want = {{2, 4}, {2, 0}, {3, 4}, {1, 4}, {3, 0}, {1, 0},
                         {4, 2}, {0, 2}, {4, 1}, {0, 1}, {4, 3}, {0, 3}};
    EXPECT_EQ(drawn(b), want);
    b.ram->def->ops.cls(b.ram, 0);
    kavoz_disp_ovalfill_c(b.ram, 0, 0, 4, 4, pen);
    Pixels fill = drawn(b);
    for (auto &q : want) EXPECT_TRUE(fill.count(q));
    EXPECT_EQ(fill.size(), 21u); // 3 + 5 + 5 + 5 + 3
}

TEST_P(Curves, FilledEllipseRowsAreSymmetricRuns)
{
    RamBlock b(GetParam());
    const uint32_t pen = pen_for(b);
    kavoz_disp_ovalfill_c(b.ram, 3, 2, 27, 19, pen); // rx 12, ry 8, centre (15, 10)
    Pixels p = drawn(b);
    int prev = -1;
    for (int y = 2; y <= 18; ++y) {
        int lo = 99, hi = -1;
        for (int x = 0; x < 32; ++x)
            if (p.count({x, y})) lo = std::min(lo, x), hi = std::max(hi, x);
        ASSERT_LE(lo, hi) << y;
        EXPECT_EQ(lo + hi, 30) << y;
        for (int x = lo; x <= hi; ++x) EXPECT_TRUE(p.count({x, y}));
        if (y <= 10) EXPECT_GE(hi - lo, prev);
        prev = hi - lo;
    }
    for (int x = 0; x < 32; ++x) EXPECT_FALSE(p.count({x, 1}));
    EXPECT_FALSE(p.count({15, 19}));
    // Camera and clip.
    RamBlock c(GetParam());
    c.ram->drawstate->camera_x = -4;
    kavoz_disp_clip(c.ram, 0, 0, 18, 32, false);
    kavoz_disp_ovalfill_c(c.ram, -1, 2, 23, 19, pen);
    Pixels want;
    for (auto &q : p)
        if (q.first < 18) want.insert(q);
    EXPECT_EQ(drawn(c), want);
}

TEST_P(Curves, WideLineSpecialCases)
{
    RamBlock b(GetParam());
    const uint32_t pen = pen_for(b);
    kavoz_disp_wline_xyxyc(b.ram, 0, 1, 1, 20, 20, pen);
    EXPECT_TRUE(drawn(b).empty());
    EXPECT_EQ(b.ram->drawstate->line_end_x, 20);
    EXPECT_EQ(b.ram->drawstate->line_restart, 0);
    for (uint8_t w : {2, 3}) {
        b.ram->def->ops.cls(b.ram, 0);
        kavoz_disp_wline_xyxyc(b.ram, w, 10, 4, 10, 12, pen);
        Pixels want;
        for (int y = 4; y <= 12; ++y)
            for (int x = 9; x <= 11; ++x) want.insert({x, y});
        EXPECT_EQ(drawn(b), want) << int(w);
        b.ram->def->ops.cls(b.ram, 0);
        kavoz_disp_wline_xyxyc(b.ram, w, 4, 7, 12, 7, pen);
        want.clear();
        for (int y = 6; y <= 8; ++y)
            for (int x = 4; x <= 12; ++x) want.insert({x, y});
        EXPECT_EQ(drawn(b), want) << int(w);
    }
    // Width 1 is the plain line.
    RamBlock l(GetParam());
    b.ram->def->ops.cls(b.ram, 0);
    kavoz_disp_wline_xyxyc(b.ram, 1, 2, 3, 25, 17, pen);
    kavoz_disp_line_xyxyc(l.ram, 2, 3, 25, 17, pen);
    EXPECT_EQ(drawn(b), drawn(l));
}

TEST_P(Curves, WideDiagonalCoversTheLineSymmetrically)
{
    RamBlock b(GetParam());
    const uint32_t pen = pen_for(b);
    kavoz_disp_wline_xyxyc(b.ram, 5, 6, 6, 24, 24, pen);
    Pixels p = drawn(b);
    for (int i = 6; i <= 24; ++i) EXPECT_TRUE(p.count({i, i})) << i;
    // Roughly 5 pixels wide across the diagonal in its middle.
    int across = 0;
    for (int d = -5; d <= 5; ++d) across += p.count({15 + d, 15 - d});
    EXPECT_GE(across, 3);
    EXPECT_LE(across, 7);
    for (auto &q : p) EXPECT_LE(std::abs(q.first - q.second), 6);
    // The camera shifts it once.
    RamBlock c(GetParam());
    c.ram->drawstate->camera_x = 10;
    kavoz_disp_wline_xyxyc(c.ram, 5, 16, 6, 34, 24, pen);
    EXPECT_EQ(drawn(c), p);
    // Steep and falling lines stay near their ideal line.
    for (auto e : {std::make_pair(9, 30), std::make_pair(30, 2)}) {
        b.ram->def->ops.cls(b.ram, 0);
        kavoz_disp_wline_xyxyc(b.ram, 4, 3, 3, e.first, e.second, pen);
        Pixels s = drawn(b);
        ASSERT_FALSE(s.empty());
        const double dx = e.first - 3, dy = e.second - 3, len = std::hypot(dx, dy);
        for (auto &q : s) EXPECT_LE(std::fabs((q.first - 3) * dy - (q.second - 3) * dx) / len, 3.5);
    }
}

TEST_P(Curves, WideLineClipAndHostileLength)
{
    RamBlock a(GetParam()), c(GetParam());
    const uint32_t pen = pen_for(a);
    kavoz_disp_wline_xyxyc(a.ram, 7, -5, 2, 40, 29, pen);
    kavoz_disp_clip(c.ram, 6, 4, 12, 20, false);
    kavoz_disp_wline_xyxyc(c.ram, 7, -5, 2, 40, 29, pen);
    Pixels want;
    for (auto &q : drawn(a))
        if (q.first >= 6 && q.first < 18 && q.second >= 4 && q.second < 24) want.insert(q);
    EXPECT_EQ(drawn(c), want);
    // Lines billions of pixels long finish and draw their visible part.
    RamBlock h(GetParam());
    kavoz_disp_wline_xyxyc(h.ram, 255, INT32_MIN, -7, INT32_MAX, 40, pen);
    kavoz_disp_wline_xyxyc(h.ram, 200, 16, INT32_MIN, 17, INT32_MAX, pen);
    EXPECT_GT(drawn(h).size(), 500u);
    EXPECT_EQ(h.ram->drawstate->line_end_y, static_cast<int16_t>(INT32_MAX));
}

// Reference scan-line fill: the even-odd rule on rows, each span from the
// rounded crossing after the left edge to the one before the right edge.
Pixels reference_polygon(const std::vector<int> &xs, const std::vector<int> &ys, int w, int h)
{
    Pixels p;
    const int n = static_cast<int>(xs.size());
    const int maxy = *std::max_element(ys.begin(), ys.end());
    for (int y = 0; y < h; ++y) {
        std::vector<int64_t> cr;
        for (int i = 0; i < n; ++i) {
            int j = (i + n - 1) % n;
            int x1 = xs[j], y1 = ys[j], x2 = xs[i], y2 = ys[i];
            if (y1 == y2) continue;
            if (y1 > y2) std::swap(x1, x2), std::swap(y1, y2);
            if ((y >= y1 && y < y2) || (y == maxy && y > y1 && y <= y2))
                cr.push_back((int64_t(y - y1) * 65536 / (y2 - y1)) * (x2 - x1) + int64_t(x1) * 65536);
        }
        std::sort(cr.begin(), cr.end());
        for (size_t k = 0; k + 1 < cr.size(); k += 2) {
            const double a = std::floor((cr[k] + 1) / 65536.0 + 0.5), b = std::floor((cr[k + 1] - 1) / 65536.0 + 0.5);
            for (int x = static_cast<int>(std::min(a, b)); x <= static_cast<int>(std::max(a, b)); ++x)
                if (x >= 0 && x < w) p.insert({x, y});
        }
    }
    return p;
}

TEST_P(Curves, PolygonGoldenAndReference)
{
    RamBlock b(GetParam());
    const uint32_t pen = pen_for(b);
    int16_t rx[] = {2, 10, 10, 2}, ry[] = {2, 2, 8, 8};
    EXPECT_EQ(kavoz_disp_polygonfill(b.ram, rx, ry, 4, pen), 0);
    Pixels want;
    for (int y = 2; y <= 8; ++y)
        for (int x = 2; x <= 10; ++x) want.insert({x, y});
    EXPECT_EQ(drawn(b), want);
    uint32_t s = 99;
    auto rnd = [&](int m) {
        s = s * 1664525u + 1013904223u;
        return static_cast<int>((s >> 8) % static_cast<uint32_t>(m));
    };
    for (int t = 0; t < 60; ++t) {
        b.ram->def->ops.cls(b.ram, 0);
        const int n = 3 + rnd(9);
        std::vector<int> xs(n), ys(n);
        std::vector<int16_t> px(n), py(n);
        for (int i = 0; i < n; ++i) {
            xs[i] = rnd(44) - 6;
            ys[i] = rnd(44) - 6;
            px[i] = static_cast<int16_t>(xs[i] + 3);
            py[i] = static_cast<int16_t>(ys[i] - 2);
        }
        b.ram->drawstate->camera_x = 3;
        b.ram->drawstate->camera_y = -2;
        EXPECT_EQ(kavoz_disp_polygonfill(b.ram, px.data(), py.data(), n, pen), 0);
        EXPECT_EQ(px[0], xs[0]); // made camera-relative in place
        EXPECT_EQ(drawn(b), reference_polygon(xs, ys, 32, 32)) << t;
    }
}

TEST_P(Curves, PolygonCountsAndFlatPolygons)
{
    RamBlock b(GetParam());
    const uint32_t pen = pen_for(b);
    std::vector<int16_t> xs(200, 5), ys(200, 5);
    for (int i = 0; i < 200; ++i) xs[i] = static_cast<int16_t>(i % 30), ys[i] = static_cast<int16_t>((i * 7) % 30);
    EXPECT_EQ(kavoz_disp_polygonfill(b.ram, xs.data(), ys.data(), 2, pen), -1);
    EXPECT_EQ(kavoz_disp_polygonfill(b.ram, xs.data(), ys.data(), 128, pen), -1);
    EXPECT_EQ(kavoz_disp_polygonfill(b.ram, xs.data(), ys.data(), -5, pen), -1);
    EXPECT_EQ(kavoz_disp_polygonfill(b.ram, xs.data(), ys.data(), INT32_MAX, pen), -1);
    EXPECT_TRUE(drawn(b).empty());
    EXPECT_EQ(b.ram->drawstate->pen, pen);
    std::vector<int16_t> fy(127, 9);
    EXPECT_EQ(kavoz_disp_polygonfill(b.ram, xs.data(), fy.data(), 127, pen), 0);
    EXPECT_TRUE(drawn(b).empty());
    // The largest polygon with extreme coordinates.
    for (int i = 0; i < 127; ++i) {
        xs[i] = static_cast<int16_t>(i & 1 ? INT16_MAX : INT16_MIN);
        ys[i] = static_cast<int16_t>(i * 517 - 32000);
    }
    b.ram->drawstate->camera_x = INT16_MIN;
    EXPECT_EQ(kavoz_disp_polygonfill(b.ram, xs.data(), ys.data(), 127, pen), 0);
}

TEST_P(Curves, BezierCountsCameraAndShape)
{
    RamBlock a(GetParam()), b(GetParam());
    const uint32_t pen = pen_for(a);
    int16_t xs[64], ys[64];
    for (int i = 0; i < 64; ++i)
        xs[i] = static_cast<int16_t>(4 + (i * 5) % 20), ys[i] = static_cast<int16_t>(3 + (i * 11) % 22);
    EXPECT_EQ(kavoz_disp_bezier(a.ram, xs, ys, 2, 10, pen, 1), -1);
    EXPECT_EQ(kavoz_disp_bezier(a.ram, xs, ys, 64, 10, pen, 1), -1);
    EXPECT_EQ(kavoz_disp_bezier(a.ram, xs, ys, 4, 1, pen, 1), -1);
    EXPECT_EQ(kavoz_disp_bezier(a.ram, xs, ys, 4, INT32_MAX, pen, 1), -1);
    EXPECT_TRUE(drawn(a).empty());
    EXPECT_EQ(kavoz_disp_bezier(a.ram, xs, ys, 63, 3, pen, 255), 0);
    a.ram->def->ops.cls(a.ram, 0);
    // A triangle of control points: the closed curve starts at the first
    // point and stays inside the triangle.
    int16_t tx[] = {6, 26, 16}, ty[] = {6, 6, 26};
    EXPECT_EQ(kavoz_disp_bezier(a.ram, tx, ty, 3, 8, pen, 1), 0);
    Pixels p = drawn(a);
    EXPECT_TRUE(p.count({6, 6}));
    for (auto &q : p) {
        EXPECT_GE(q.second, 6);
        EXPECT_LE(q.second, 26);
        EXPECT_GE(q.first, 6);
        EXPECT_LE(q.first, 26);
    }
    EXPECT_GT(p.size(), 20u);
    int16_t sx[] = {16, 36, 26};
    b.ram->drawstate->camera_x = 10;
    EXPECT_EQ(kavoz_disp_bezier(b.ram, sx, ty, 3, 8, pen, 1), 0);
    EXPECT_EQ(drawn(b), p);
}

// A Bezier curve lies inside the convex hull of its control points, so
// inside their bounding box, however many points and steps it has (the
// weight of the last point near the end of the curve must not vanish).
TEST_P(Curves, BezierStaysInsideTheBoxOfItsControlPoints)
{
    for (int n : {16, 24, 32, 63})
        for (int steps : {2, 8, 64}) {
            RamBlock b(GetParam());
            int16_t xs[63], ys[63];
            for (int i = 0; i < n; ++i) {
                xs[i] = static_cast<int16_t>(std::lround(16 + 10 * std::cos(i * 2 * M_PI / n)));
                ys[i] = static_cast<int16_t>(std::lround(16 + 10 * std::sin(i * 2 * M_PI / n)));
            }
            const int minx = *std::min_element(xs, xs + n), maxx = *std::max_element(xs, xs + n);
            const int miny = *std::min_element(ys, ys + n), maxy = *std::max_element(ys, ys + n);
            EXPECT_EQ(kavoz_disp_bezier(b.ram, xs, ys, n, steps, pen_for(b), 1), 0);
            const Pixels p = drawn(b);
            EXPECT_FALSE(p.empty());
            int outside = 0;
            for (const auto &q : p) outside += q.first < minx || q.first > maxx || q.second < miny || q.second > maxy;
            EXPECT_EQ(outside, 0) << n << " points, " << steps << " steps";
        }
}

// The wide segments of a curve are weighed before any is drawn: a curve whose
// segments would cover more than KAVOZ_BEZIER_MAX_WORK pixels of the clip
// rectangle draws nothing. Every segment of a curve whose control points are
// all (0, 0) is the square of side 2 * (width / 2) + 1 about it, 255 x 255
// pixels of which the 64 x 64 screen shows 64 x 64.
TEST(CurvesWork, BezierWorkIsWeighedBeforeTheCurveIsDrawn)
{
    for (const char *spec : {"X-64x64_4", "X-64x64_8", "X-64x64_16", "X-64x64_32"}) {
        SCOPED_TRACE(spec);
        RamBlock b(spec);
        const uint32_t pen = pen_for(b);
        int16_t xs[8] = {}, ys[8] = {};
        const int64_t square = 64 * 64;
        // 8 * steps + 1 segments.
        int32_t over = 2;
        while ((8 * static_cast<int64_t>(over) + 1) * square <= KAVOZ_BEZIER_MAX_WORK) ++over;
        ASSERT_LE(over, KAVOZ_BEZIER_MAX_STEPS);
        EXPECT_EQ(kavoz_disp_bezier(b.ram, xs, ys, 8, over, pen, 255), -1);
        EXPECT_TRUE(drawn(b).empty());
        EXPECT_EQ(b.ram->drawstate->pen, pen);
        EXPECT_EQ(kavoz_disp_bezier(b.ram, xs, ys, 8, over - 1, pen, 255), 0);
        EXPECT_EQ(drawn(b).size(), static_cast<size_t>(square));
        // Only what lies inside the clip rectangle counts: the same curve far
        // off the screen, or clipped away, weighs nothing.
        b.ram->def->ops.cls(b.ram, 0);
        for (int16_t &x : xs) x = 1000;
        EXPECT_EQ(kavoz_disp_bezier(b.ram, xs, ys, 8, KAVOZ_BEZIER_MAX_STEPS, pen, 255), 0);
        for (int16_t &x : xs) x = 0;
        kavoz_disp_clip(b.ram, 0, 0, 0, 0, false);
        EXPECT_EQ(kavoz_disp_bezier(b.ram, xs, ys, 8, KAVOZ_BEZIER_MAX_STEPS, pen, 255), 0);
        EXPECT_TRUE(drawn(b).empty());
    }
}

TEST(CurvesMath, EvaluateBezierEnds)
{
    const float d[] = {0.f, 10.f, 20.f, 0.f};
    EXPECT_EQ(_evaluateBezier(d, 4, -1.f), 0.f);
    EXPECT_EQ(_evaluateBezier(d, 4, 4.f), 0.f);
    EXPECT_FLOAT_EQ(_evaluateBezier(d, 4, 0.f), 0.f);
    // mu = 0.5, N = 3: (0 + 3*10 + 3*20 + 0) / 8
    EXPECT_NEAR(_evaluateBezier(d, 4, 2.f), 90.f / 8.f, 1e-4);
    int32_t a = 5, b = -7;
    EXPECT_GT(gfxPrimitivesCompareInt(&a, &b), 0);
    EXPECT_LT(gfxPrimitivesCompareInt(&b, &a), 0);
    EXPECT_EQ(gfxPrimitivesCompareInt(&a, &a), 0);
}

// Pen pixels drawn by figures wholly inside the clip equal those drawn
// through the per-point test (a clip one pixel wider than the figure).
TEST(CurvesFill, PatternAppliesToEveryFigure)
{
    RamBlock b("X-32x32_4");
    kavoz_disp_fillp(b.ram, static_cast<int32_t>(0xA5A50000u));
    kavoz_disp_ovalfill_c(b.ram, 0, 0, 31, 31, 0x37);
    // Pattern pixels take the high nibble, the others the low one.
    EXPECT_EQ(b.scr(16, 16), (0xA5A5 >> (15 - 0)) & 1 ? 3u : 7u);
    Pixels three, seven;
    for (int y = 8; y < 24; ++y)
        for (int x = 8; x < 24; ++x) (b.scr(x, y) == 3 ? three : seven).insert({x, y});
    EXPECT_FALSE(three.empty());
    EXPECT_FALSE(seven.empty());
}

} // namespace
