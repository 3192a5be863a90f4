// Stroke coverage against the exact area of the stroke outline, computed
// here per pixel: the outline is the union of one rectangle per segment,
// the join on the outer side of every bend (a bevel triangle, a miter
// quad or a round wedge) and the caps, laid over the path as the engine
// flattens it. The union's area inside each pixel is integrated over the
// vertical slabs between every vertex and every crossing of two edges,
// where the covered length of each slab's middle line times its width is
// exact. Thin spikes, folded corners of rounded rectangles whose radius is
// below half the stroke width, and self-crossing stars.

#include <math.h>
#include <stdio.h>
#include <string.h>

#include <algorithm>
#include <functional>
#include <vector>

#include <gtest/gtest.h>

#include "support/vector_area_ref.h"
#include "vector/raster.h"
#include "vector/shape.h"
#include "vector_fixture.h"

namespace {

using varea::P;
using varea::strokePieces;
using Convex = varea::Poly; // a convex polygon, either way round

// The part of a convex polygon inside the box x0..x1, y0..y1.
Convex clipToBox(const Convex &in, double x0, double y0, double x1, double y1)
{
    Convex cur = in;
    auto cut = [&](std::function<double(P)> side) { // keeps side >= 0
        Convex next;
        for (size_t i = 0; i < cur.size(); ++i) {
            P a = cur[i], b = cur[(i + 1) % cur.size()];
            double sa = side(a), sb = side(b);
            if (sa >= 0) next.push_back(a);
            if ((sa < 0) != (sb < 0)) {
                double t = sa / (sa - sb);
                next.push_back(P{a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t});
            }
        }
        cur.swap(next);
    };
    cut([&](P q) { return q.x - x0; });
    cut([&](P q) { return x1 - q.x; });
    cut([&](P q) { return q.y - y0; });
    cut([&](P q) { return y1 - q.y; });
    return cur;
}

// The area of the union of convex polygons (already inside one pixel).
double unionArea(const std::vector<Convex> &polys)
{
    std::vector<double> xs;
    std::vector<std::pair<P, P>> edges;
    for (const Convex &c : polys) {
        for (size_t i = 0; i < c.size(); ++i) {
            xs.push_back(c[i].x);
            edges.emplace_back(c[i], c[(i + 1) % c.size()]);
        }
    }
    for (size_t i = 0; i < edges.size(); ++i) {
        for (size_t j = i + 1; j < edges.size(); ++j) {
            P a = edges[i].first, b = edges[i].second, c = edges[j].first, d = edges[j].second;
            double den = (b.x - a.x) * (d.y - c.y) - (b.y - a.y) * (d.x - c.x);
            if (den == 0) continue;
            double t = ((c.x - a.x) * (d.y - c.y) - (c.y - a.y) * (d.x - c.x)) / den;
            double u = ((c.x - a.x) * (b.y - a.y) - (c.y - a.y) * (b.x - a.x)) / den;
            if (t >= 0 && t <= 1 && u >= 0 && u <= 1) xs.push_back(a.x + (b.x - a.x) * t);
        }
    }
    std::sort(xs.begin(), xs.end());
    double area = 0;
    std::vector<std::pair<double, double>> spans;
    for (size_t k = 0; k + 1 < xs.size(); ++k) {
        const double xa = xs[k], xb = xs[k + 1];
        if (!(xb > xa)) continue;
        const double xm = 0.5 * (xa + xb);
        spans.clear();
        for (const Convex &c : polys) {
            double lo = INFINITY, hi = -INFINITY;
            for (size_t i = 0; i < c.size(); ++i) {
                P a = c[i], b = c[(i + 1) % c.size()];
                if ((a.x <= xm) == (b.x <= xm)) continue;
                double y = a.y + (b.y - a.y) * (xm - a.x) / (b.x - a.x);
                lo = std::min(lo, y);
                hi = std::max(hi, y);
            }
            if (hi > lo) spans.emplace_back(lo, hi);
        }
        std::sort(spans.begin(), spans.end());
        double covered = 0, top = -INFINITY;
        for (auto &s : spans) {
            if (s.second <= top) continue;
            covered += s.second - std::max(s.first, top);
            top = s.second;
        }
        area += covered * (xb - xa);
    }
    return area;
}

// The exact coverage (0..1) of each pixel of a w x h area by the pieces.
std::vector<double> exactCoverage(const std::vector<Convex> &pieces, int w, int h)
{
    struct Box {
        double x0, y0, x1, y1;
    };
    std::vector<Box> boxes;
    for (const Convex &c : pieces) {
        Box b{INFINITY, INFINITY, -INFINITY, -INFINITY};
        for (const P &q : c) {
            b.x0 = std::min(b.x0, q.x), b.y0 = std::min(b.y0, q.y);
            b.x1 = std::max(b.x1, q.x), b.y1 = std::max(b.y1, q.y);
        }
        boxes.push_back(b);
    }
    std::vector<double> cov((size_t)w * h, 0);
    std::vector<Convex> inside;
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            inside.clear();
            for (size_t i = 0; i < pieces.size(); ++i) {
                const Box &b = boxes[i];
                if (b.x1 <= x || b.x0 >= x + 1 || b.y1 <= y || b.y0 >= y + 1) continue;
                Convex c = clipToBox(pieces[i], x, y, x + 1, y + 1);
                if (c.size() >= 3) inside.push_back(std::move(c));
            }
            if (!inside.empty()) cov[(size_t)y * w + x] = std::min(1.0, unionArea(inside));
        }
    }
    return cov;
}

struct Case {
    const char *name;
    int w, h;
    std::function<void(Tvg_Paint)> path;
    float width;
    Tvg_Stroke_Join join;
    Tvg_Stroke_Cap cap;
    float miterlimit;
    // The largest difference from the exact coverage cairo's stroke of the
    // same polylines shows in a pixel (of 255): its non-zero rule is taken
    // on sub-rows.
    int cairoBound;
};

// The engine's largest difference from the exact coverage in a pixel (of
// 255): where its stroke polygons overlap, only the outline of their union
// is accumulated, and its round joins and caps keep within a fiftieth of a
// pixel of the arc.
constexpr int kBound = 3;

// A star polyline of n points on a circle, each joined to the one `step` on.
std::function<void(Tvg_Paint)> star(float cx, float cy, float r, int n, int step, bool close)
{
    return [=](Tvg_Paint s) {
        for (int i = 0; i <= (close ? n - 1 : n); ++i) {
            double a = 2 * M_PI * ((i * step) % n) / n + 0.1;
            float x = cx + r * (float)cos(a), y = cy + r * (float)sin(a);
            if (i == 0)
                tvg_shape_move_to(s, x, y);
            else
                tvg_shape_line_to(s, x, y);
        }
        if (close) tvg_shape_close(s);
    };
}

std::function<void(Tvg_Paint)> rect(float x, float y, float w, float h, float rx, float ry)
{
    return [=](Tvg_Paint s) { tvg_shape_append_rect(s, x, y, w, h, rx, ry, true); };
}

std::function<void(Tvg_Paint)> zigzag(float x, float y, float dx, float dy, int n)
{
    return [=](Tvg_Paint s) {
        tvg_shape_move_to(s, x, y);
        for (int i = 1; i <= n; ++i) tvg_shape_line_to(s, x + dx * i, y + (i % 2 ? dy : 0));
    };
}

// A closed polygon of the points.
std::function<void(Tvg_Paint)> closedPolygon(std::vector<P> points)
{
    return [=](Tvg_Paint s) {
        for (size_t i = 0; i < points.size(); ++i) {
            if (i == 0)
                tvg_shape_move_to(s, (float)points[i].x, (float)points[i].y);
            else
                tvg_shape_line_to(s, (float)points[i].x, (float)points[i].y);
        }
        tvg_shape_close(s);
    };
}

// The same polylines stroked by cairo (8-bit coverage), for comparison.
std::vector<uint8_t> cairoStroke(const std::vector<tvg::Polyline> &lines, const Case &c)
{
    cairo_surface_t *surface = cairo_image_surface_create(CAIRO_FORMAT_A8, c.w, c.h);
    cairo_t *cr = cairo_create(surface);
    for (const tvg::Polyline &l : lines) {
        for (size_t i = 0; i < l.p.size(); ++i) {
            if (i == 0)
                cairo_move_to(cr, l.p[i].x, l.p[i].y);
            else
                cairo_line_to(cr, l.p[i].x, l.p[i].y);
        }
        if (l.closed) cairo_close_path(cr);
    }
    cairo_set_line_width(cr, c.width);
    cairo_set_line_join(cr, c.join == TVG_STROKE_JOIN_ROUND   ? CAIRO_LINE_JOIN_ROUND
                            : c.join == TVG_STROKE_JOIN_MITER ? CAIRO_LINE_JOIN_MITER
                                                              : CAIRO_LINE_JOIN_BEVEL);
    cairo_set_line_cap(cr, c.cap == TVG_STROKE_CAP_ROUND    ? CAIRO_LINE_CAP_ROUND
                           : c.cap == TVG_STROKE_CAP_SQUARE ? CAIRO_LINE_CAP_SQUARE
                                                            : CAIRO_LINE_CAP_BUTT);
    cairo_set_miter_limit(cr, c.miterlimit);
    cairo_stroke(cr);
    cairo_surface_flush(surface);
    std::vector<uint8_t> out((size_t)c.w * c.h);
    const unsigned char *data = cairo_image_surface_get_data(surface);
    const int stride = cairo_image_surface_get_stride(surface);
    for (int y = 0; y < c.h; ++y) memcpy(out.data() + (size_t)y * c.w, data + (size_t)y * stride, c.w);
    cairo_destroy(cr);
    cairo_surface_destroy(surface);
    return out;
}

} // namespace

TEST(VectorStrokeArea, CoverageMatchesTheExactOutlineArea)
{
    const Case cases[] = {
        {"rounded rectangle, bevel", 170, 140, rect(10.49f, 88.69f, 141.17f, 34.79f, 7.35f, 4.1f), 8,
         TVG_STROKE_JOIN_BEVEL, TVG_STROKE_CAP_SQUARE, 4, 56},
        {"folded corners, round", 80, 70, rect(12.3f, 14.7f, 50.2f, 40.1f, 2.5f, 1.6f), 9, TVG_STROKE_JOIN_ROUND,
         TVG_STROKE_CAP_BUTT, 4, 12},
        {"folded corners, miter", 80, 70, rect(12.3f, 14.7f, 50.2f, 40.1f, 3.1f, 3.1f), 8.5f, TVG_STROKE_JOIN_MITER,
         TVG_STROKE_CAP_BUTT, 10, 39},
        {"star of 40, width 1", 110, 110, star(55.2f, 54.7f, 48, 40, 17, false), 1, TVG_STROKE_JOIN_MITER,
         TVG_STROKE_CAP_BUTT, 4, 10},
        {"closed star, width 3, round", 110, 110, star(55.2f, 54.7f, 45, 40, 13, true), 3, TVG_STROKE_JOIN_ROUND,
         TVG_STROKE_CAP_ROUND, 4, 12},
        {"thin spikes, long miters", 120, 60, zigzag(5.3f, 45.2f, 7.9f, -38.6f, 13), 2.5f, TVG_STROKE_JOIN_MITER,
         TVG_STROKE_CAP_SQUARE, 40, 5},
        {"thin spikes, bevel", 120, 60, zigzag(5.3f, 45.2f, 3.1f, -38.6f, 30), 1.5f, TVG_STROKE_JOIN_BEVEL,
         TVG_STROKE_CAP_BUTT, 4, 5},
        {"closed triangle, wide", 100, 100, closedPolygon({{20.3, 80.6}, {50.2, 15.1}, {82.7, 77.4}}), 14,
         TVG_STROKE_JOIN_MITER, TVG_STROKE_CAP_BUTT, 4, 18},
        {"closed quadrilateral, round", 100, 100,
         closedPolygon({{20.3, 70.6}, {30.2, 15.1}, {82.7, 27.4}, {60.1, 85.3}}), 11, TVG_STROKE_JOIN_ROUND,
         TVG_STROKE_CAP_BUTT, 4, 14},
        {"short spikes, wide", 120, 60, zigzag(20.3f, 35.2f, 2.1f, -6.6f, 30), 6, TVG_STROKE_JOIN_MITER,
         TVG_STROKE_CAP_ROUND, 4, 7},
    };
    for (const Case &c : cases) {
        VecCanvas cv(c.w, c.h);
        Tvg_Paint s = tvg_shape_new();
        c.path(s);
        tvg_shape_set_stroke_color(s, 255, 255, 255, 255);
        tvg_shape_set_stroke_width(s, c.width);
        tvg_shape_set_stroke_join(s, c.join);
        tvg_shape_set_stroke_cap(s, c.cap);
        tvg_shape_set_stroke_miterlimit(s, c.miterlimit);
        cv.add(s);
        ASSERT_EQ(cv.draw(), TVG_RESULT_SUCCESS);
        const tvg::Shape *shape = static_cast<const tvg::Shape *>(tvg::toPaint(s));
        const std::vector<tvg::Polyline> lines = tvg::flattenPath(shape->cmds, shape->pts, 1, tvg::kStrokeReach);
        std::vector<double> exact = exactCoverage(strokePieces(lines, c.width, c.join, c.cap, c.miterlimit), c.w, c.h);
        std::vector<uint8_t> other = cairoStroke(lines, c);
        double cairoWorst = 0;
        for (size_t i = 0; i < exact.size(); ++i) cairoWorst = std::max(cairoWorst, fabs(other[i] - exact[i] * 255));
        int worst = 0, wx = 0, wy = 0;
        double total = 0, drawn = 0;
        for (int y = 0; y < c.h; ++y) {
            for (int x = 0; x < c.w; ++x) {
                const double e = exact[(size_t)y * c.w + x] * 255;
                const int got = (int)cv.alpha(x, y);
                total += e;
                drawn += got;
                if (fabs(got - e) > worst) worst = (int)ceil(fabs(got - e) - 0.5), wx = x, wy = y;
            }
        }
        EXPECT_LE(worst, kBound) << c.name << ": worst at " << wx << "," << wy << " drew " << cv.alpha(wx, wy)
                                 << " of exact " << exact[(size_t)wy * c.w + wx] * 255;
        EXPECT_LE(cairoWorst, c.cairoBound) << c.name << " by cairo";
        EXPECT_NEAR(drawn, total, total * 0.0005) << c.name; // overlaps add nothing
        EXPECT_GT(total, 255.0 * 50) << c.name;              // the stroke is there
    }
}

// The union of overlapping convex polygons of one orientation filled by the
// non-zero rule, some sharing edges, some crossing many others in one row,
// against the exact union area of each pixel.
TEST(VectorStrokeArea, UnionOfPolygonsMatchesTheExactArea)
{
    uint32_t seed = 12345;
    auto next = [&](double lo, double hi) {
        seed = seed * 1664525u + 1013904223u;
        return lo + (hi - lo) * (double)(seed >> 8) / (double)(1u << 24);
    };
    const int w = 48, h = 40;
    for (int round = 0; round < 60; ++round) {
        std::vector<Convex> pieces;
        const int count = 2 + round % 11;
        for (int k = 0; k < count; ++k) {
            Convex c;
            const double cx = next(4, w - 4), cy = next(4, h - 4), r = next(0.3, 14);
            const int corners = 3 + (int)next(0, 5);
            const double a0 = next(0, 2 * M_PI);
            for (int i = 0; i < corners; ++i) {
                const double a = a0 + 2 * M_PI * i / corners;
                c.push_back(P{cx + r * cos(a), cy + r * sin(a) * next(0.2, 1)});
            }
            pieces.push_back(c);
            if (k % 3 == 2) // a neighbour sharing an edge
                pieces.push_back(Convex{c[0], c[1], P{c[1].x + next(-3, 3), c[1].y + 5}});
        }
        if (round % 10 == 9) // more crossings than are looked for
            for (int k = 0; k < 300; ++k)
                pieces.push_back(Convex{{next(0, w), 2}, {next(0, w), h - 2}, {next(0, w), h - 3}});
        if (round % 20 == 19) // more edges than are looked at
            for (int k = 0; k < 3000; ++k)
                pieces.push_back(Convex{{next(0, w), 10.1}, {next(0, w), 10.9}, {next(0, w), 10.5}});
        std::vector<tvg::Edge> edges;
        tvg::Bounds box;
        for (Convex &c : pieces) {
            double area = 0;
            for (size_t i = 0, j = c.size() - 1; i < c.size(); j = i++) area += c[j].x * c[i].y - c[i].x * c[j].y;
            if (area < 0) std::reverse(c.begin(), c.end());
            std::vector<tvg::Point> pts;
            for (const P &q : c) pts.push_back(tvg::Point{(float)q.x, (float)q.y});
            tvg::appendEdges(pts.data(), pts.size(), 0.0f, 0.0f, edges, box);
        }
        const bool crowded = round % 10 == 9;
        tvg::Coverage cov;
        ASSERT_TRUE(cov.begin(0, 0, w, h));
        cov.addEdges(edges.data(), edges.size());
        std::vector<uint8_t> got((size_t)w * h, 0);
        cov.sweep(false, true, 1.0f, [&](int y, int x, int n, const uint8_t *c, uint8_t k) {
            ASSERT_TRUE(y >= 0 && y < h && x >= 0 && x + n <= w);
            for (int i = 0; i < n; ++i) got[(size_t)y * w + x + i] = c ? c[i] : k;
        });
        if (crowded) continue; // bounded, not exact
        const std::vector<double> exact = exactCoverage(pieces, w, h);
        int worst = 0, at = 0;
        for (size_t i = 0; i < got.size(); ++i) {
            const int d = (int)ceil(fabs(got[i] - exact[i] * 255) - 0.5);
            if (d > worst) worst = d, at = (int)i;
        }
        EXPECT_LE(worst, 2) << "round " << round << " at " << at % w << "," << at / w << " drew " << (int)got[at]
                            << " of exact " << exact[at] * 255;
    }
}
