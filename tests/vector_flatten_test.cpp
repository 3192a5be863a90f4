// Curves split into chords: every chord stays within the reach asked for of
// the curve and the curve within it of the chords, for curves bent evenly,
// with an inflection, with a cusp and with a loop, at several scales,
// within the room counted for them.
#include <gtest/gtest.h>

#include <math.h>

#include <algorithm>
#include <vector>

#include "vector/raster.h"

namespace {

struct Rng {
    uint32_t s;
    float in(float lo, float hi)
    {
        s = s * 1664525u + 1013904223u;
        return lo + (hi - lo) * (float)((s >> 8) / 16777216.0);
    }
};

struct Cubic {
    tvg::Point a, b, c, d;
    // The point at t, in double.
    void at(double t, double &x, double &y) const
    {
        const double u = 1 - t, w0 = u * u * u, w1 = 3 * u * u * t, w2 = 3 * u * t * t, w3 = t * t * t;
        x = w0 * a.x + w1 * b.x + w2 * c.x + w3 * d.x;
        y = w0 * a.y + w1 * b.y + w2 * c.y + w3 * d.y;
    }
};

double squared(double x, double y) { return x * x + y * y; }

// The square of the distance from (px, py) to the segment p q.
double toSegment(double px, double py, const tvg::Point &p, const tvg::Point &q)
{
    const double dx = (double)q.x - p.x, dy = (double)q.y - p.y, l2 = dx * dx + dy * dy;
    double t = l2 > 0 ? ((px - p.x) * dx + (py - p.y) * dy) / l2 : 0;
    t = std::min(1.0, std::max(0.0, t));
    return squared(px - (p.x + t * dx), py - (p.y + t * dy));
}

// The farthest the polyline and the curve stray from each other, both
// ways, in device pixels: each of the curve's samples from its nearest
// chord, and points along each chord from the curve's nearest point (found
// among the samples, then closer in between those either side of it).
double strays(const Cubic &k, const std::vector<tvg::Point> &p, double scale)
{
    const int samples = 2048, block = 32;
    std::vector<double> xs(samples + 1), ys(samples + 1);
    for (int i = 0; i <= samples; ++i) k.at((double)i / samples, xs[(size_t)i], ys[(size_t)i]);
    // (the samples' boxes, a block of them each, to pass over those far off)
    struct Box {
        double x0, x1, y0, y1;
    };
    std::vector<Box> boxes;
    for (int b = 0; b < samples; b += block) {
        Box x{INFINITY, -INFINITY, INFINITY, -INFINITY};
        for (int i = b; i <= b + block; ++i)
            x = Box{std::min(x.x0, xs[(size_t)i]), std::max(x.x1, xs[(size_t)i]), std::min(x.y0, ys[(size_t)i]),
                    std::max(x.y1, ys[(size_t)i])};
        boxes.push_back(x);
    }
    const auto fromCurve = [&](double x, double y) {
        double best = INFINITY;
        int near = 0;
        for (size_t b = 0; b < boxes.size(); ++b) {
            const Box &q = boxes[b];
            const double dx = std::max({q.x0 - x, 0.0, x - q.x1}), dy = std::max({q.y0 - y, 0.0, y - q.y1});
            if (squared(dx, dy) >= best) continue;
            for (int i = (int)b * block; i <= (int)b * block + block; ++i) {
                const double d = squared(x - xs[(size_t)i], y - ys[(size_t)i]);
                if (d < best) best = d, near = i;
            }
        }
        // (the nearest point between the samples either side)
        double lo = std::max(0, near - 1) / (double)samples, hi = std::min(samples, near + 1) / (double)samples;
        for (int step = 0; step < 30; ++step) {
            const double m1 = lo + (hi - lo) / 3, m2 = hi - (hi - lo) / 3;
            double x1, y1, x2, y2;
            k.at(m1, x1, y1);
            k.at(m2, x2, y2);
            if (squared(x - x1, y - y1) < squared(x - x2, y - y2))
                hi = m2;
            else
                lo = m1;
        }
        double cx, cy;
        k.at((lo + hi) / 2, cx, cy);
        return sqrt(std::min(best, squared(x - cx, y - cy)));
    };
    double worst = 0;
    for (int i = 0; i <= samples; ++i) {
        double best = INFINITY;
        for (size_t j = 0; j + 1 < p.size(); ++j)
            best = std::min(best, toSegment(xs[(size_t)i], ys[(size_t)i], p[j], p[j + 1]));
        worst = std::max(worst, sqrt(best));
    }
    for (size_t j = 0; j + 1 < p.size(); ++j)
        for (int m = 0; m <= 16; ++m)
            worst = std::max(
                worst, fromCurve(p[j].x + (p[j + 1].x - p[j].x) * m / 16.0, p[j].y + (p[j + 1].y - p[j].y) * m / 16.0));
    return worst * scale;
}

TEST(VectorFlatten, ChordsKeepWithinTheReachBothWays)
{
    Rng r{77};
    int checked = 0;
    for (int i = 0; i < 24; ++i) {
        const float size = r.in(5, 60);
        Cubic k;
        k.a = {r.in(0, size), r.in(0, size)};
        k.d = {r.in(0, size), r.in(0, size)};
        switch (i % 4) {
        case 0: // bent evenly, both controls one side
            k.b = {k.a.x + r.in(-size, size), k.a.y + r.in(-size, size)};
            k.c = {k.d.x + (k.b.x - k.a.x) * 0.5f, k.d.y + (k.b.y - k.a.y) * 0.5f};
            break;
        case 1: // an inflection: the controls either side
            k.b = {k.a.x + r.in(-size, size), k.a.y + r.in(-size, size)};
            k.c = {k.d.x + (k.b.x - k.a.x), k.d.y + (k.b.y - k.a.y)};
            break;
        case 2: // a sharp turn near the end, as a star's corner overshot
            k.b = {k.d.x + 8, k.d.y - 8};
            k.c = {k.d.x - 8, k.d.y + 8};
            break;
        default: // anywhere: loops and cusps among them
            k.b = {r.in(-size, 2 * size), r.in(-size, 2 * size)};
            k.c = {r.in(-size, 2 * size), r.in(-size, 2 * size)};
        }
        const std::vector<Tvg_Path_Command> cmds{TVG_PATH_COMMAND_MOVE_TO, TVG_PATH_COMMAND_CUBIC_TO};
        const std::vector<tvg::Point> pts{k.a, k.b, k.c, k.d};
        for (float scale : {0.5f, 3.0f})
            for (float reach : {tvg::kFillReach, tvg::kStrokeReach}) {
                const std::vector<tvg::Polyline> lines = tvg::flattenPath(cmds, pts, scale, reach);
                ASSERT_EQ(lines.size(), 1u);
                const std::vector<tvg::Point> &p = lines[0].p;
                ASSERT_LE(p.size(), tvg::flattenedPoints(cmds, pts, scale, reach));
                ASSERT_GE(p.size(), 2u);
                EXPECT_TRUE(p.front().x == k.a.x && p.front().y == k.a.y && p.back().x == k.d.x && p.back().y == k.d.y);
                // (a little over for the floats the points are in)
                EXPECT_LE(strays(k, p, scale), reach + 1e-5 * scale * size)
                    << "curve " << i << " at scale " << scale << ", reach " << reach << ", " << p.size() << " points";
                ++checked;
            }
    }
    EXPECT_EQ(checked, 24 * 4);
}

} // namespace
