// Fills and strokes against the exact area of what they cover, computed
// here per pixel: the engine's flattened outline under the fill rule for a
// fill; for a stroke, the union of a rectangle per segment, a join per bend
// and the caps, dashed here, laid over the flattened path in the path's
// space and mapped by the shape's matrix. Scenes from fixed seeds (polygons,
// stars, polylines, curves, self-crossing and overlapping contours, every
// cap and join, miter limits, dashes, widths 0.5 to 40, turns, uneven
// scales and shears) and the cases reported wrong, then the same scenes
// with clips drawn in bands and in one piece.

#include <math.h>
#include <stdint.h>
#include <stdio.h>

#include <algorithm>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "support/vector_area_ref.h"
#include "vector/outline_proof.h"
#include "vector/outline_union.h"
#include "vector/raster.h"
#include "vector/shape.h"
#include "vector_fixture.h"

namespace {

using varea::P;
using varea::Poly;

using Rng = VecRng;

// What one scene draws: a path, how it is painted, where it is placed.
struct Look {
    bool stroke = false, evenOdd = false;
    float width = 1, miterlimit = 4;
    Tvg_Stroke_Join join = TVG_STROKE_JOIN_MITER;
    Tvg_Stroke_Cap cap = TVG_STROKE_CAP_BUTT;
    std::vector<float> dash;
    float dashOffset = 0;
    Tvg_Matrix m{1, 0, 0, 0, 1, 0, 0, 0, 1};
};

// A path of the kind k around the origin, about r across.
void randomPath(Rng &r, Tvg_Paint s, float size)
{
    auto polygon = [&](int n, bool close) {
        for (int i = 0; i < n; ++i) {
            const float x = r.in(-size, size), y = r.in(-size, size);
            i ? tvg_shape_line_to(s, x, y) : tvg_shape_move_to(s, x, y);
        }
        if (close) tvg_shape_close(s);
    };
    switch (r.next() % 6) {
    case 0: polygon(3 + r.next() % 5, true); break; // maybe crossing itself
    case 1: {                                       // a star
        const int n = 5 + r.next() % 5, step = 2 + r.next() % 2;
        const float a0 = r.in(0, 6.3f);
        for (int i = 0; i < n; ++i) {
            const float a = a0 + 6.2831853f * ((i * step) % n) / n;
            i ? tvg_shape_line_to(s, size * cosf(a), size * sinf(a))
              : tvg_shape_move_to(s, size * cosf(a), size * sinf(a));
        }
        tvg_shape_close(s);
        break;
    }
    case 2: polygon(2 + r.next() % 5, false); break; // a polyline
    case 3: {                                        // curves
        tvg_shape_move_to(s, r.in(-size, size), r.in(-size, size));
        const int n = 1 + r.next() % 3;
        for (int i = 0; i < n; ++i)
            tvg_shape_cubic_to(s, r.in(-size, size), r.in(-size, size), r.in(-size, size), r.in(-size, size),
                               r.in(-size, size), r.in(-size, size));
        if (r.one(2)) tvg_shape_close(s);
        break;
    }
    case 4: // overlapping contours, one of them maybe traced more than once
        for (int k = 0, n = 2 + r.next() % 2; k < n; ++k) polygon(3 + r.next() % 3, true);
        break;
    default: { // a triangle traced three times
        float p[6];
        for (float &v : p) v = r.in(-size, size);
        tvg_shape_move_to(s, p[0], p[1]);
        for (int k = 0; k < 3; ++k) {
            tvg_shape_line_to(s, p[2], p[3]);
            tvg_shape_line_to(s, p[4], p[5]);
            tvg_shape_line_to(s, p[0], p[1]);
        }
        tvg_shape_close(s);
        break;
    }
    }
}

// Contours with level and upright sides on a coarse grid, about `size`
// across, some of them run the other way round: they overlap, touch and run
// along each other either way, and the boundary has level stretches in the
// path's space.
void latticeRects(Rng &r, Tvg_Paint p, float size)
{
    for (int n = 2 + r.next() % 3; n > 0; --n) {
        const int at = (int)(r.next() % 4) - 2, x0 = (int)(r.next() % 5) - 3, y0 = (int)(r.next() % 5) - 3;
        const float u = size / 3;
        const float x1 = u * (float)(x0 + 1 + (int)(r.next() % 3)), y1 = u * (float)(y0 + 1 + (int)(r.next() % 3));
        tvg_shape_move_to(p, u * x0, u * y0);
        if (at < 0) { // the other way round
            tvg_shape_line_to(p, u * x0, y1);
            tvg_shape_line_to(p, x1, y1);
            tvg_shape_line_to(p, x1, u * y0);
        } else {
            tvg_shape_line_to(p, x1, u * y0);
            tvg_shape_line_to(p, x1, y1);
            tvg_shape_line_to(p, u * x0, y1);
        }
        tvg_shape_close(p);
    }
}

// A look of one of the kinds the scenes mix, placed around (cx, cy).
Look randomLook(Rng &r, float cx, float cy)
{
    Look l;
    l.stroke = !r.one(3);
    l.evenOdd = r.one(2);
    l.width = expf(r.in(logf(0.5f), logf(40)));
    l.join = (Tvg_Stroke_Join)(r.next() % 3);
    l.cap = (Tvg_Stroke_Cap)(r.next() % 3);
    l.miterlimit = r.in(1, 10);
    if (r.one(4)) {
        const int n = 1 + r.next() % 3;
        for (int i = 0; i < n; ++i) l.dash.push_back(r.in(1, 15));
        l.dashOffset = r.in(-10, 10);
    }
    // Turned, scaled unevenly, sheared.
    const float a = r.in(-3.1416f, 3.1416f), sx = r.in(0.4f, 2.2f), sy = r.in(0.4f, 2.2f), k = r.in(-0.8f, 0.8f);
    const float c = cosf(a), s = sinf(a);
    // m = R * [sx k*sx; 0 sy]
    l.m = Tvg_Matrix{c * sx, c * k * sx - s * sy, cx, s * sx, s * k * sx + c * sy, cy, 0, 0, 1};
    return l;
}

Tvg_Paint styled(Tvg_Paint s, const Look &l)
{
    if (l.stroke) {
        tvg_shape_set_stroke_color(s, 255, 255, 255, 255);
        tvg_shape_set_stroke_width(s, l.width);
        tvg_shape_set_stroke_join(s, l.join);
        tvg_shape_set_stroke_cap(s, l.cap);
        tvg_shape_set_stroke_miterlimit(s, l.miterlimit);
        if (!l.dash.empty()) tvg_shape_set_stroke_dash(s, l.dash.data(), (uint32_t)l.dash.size(), l.dashOffset);
    } else {
        tvg_shape_set_fill_color(s, 255, 255, 255, 255);
        tvg_shape_set_fill_rule(s, l.evenOdd ? TVG_FILL_RULE_EVEN_ODD : TVG_FILL_RULE_NON_ZERO);
    }
    tvg_paint_set_transform(s, &l.m);
    return s;
}

// The exact coverage of the shape s drawn with look l on a w x h canvas.
std::vector<double> exactOf(Tvg_Paint s, const Look &l, int w, int h)
{
    const tvg::Shape *shape = static_cast<const tvg::Shape *>(tvg::toPaint(s));
    const tvg::Matrix m{l.m.e11, l.m.e12, l.m.e13, l.m.e21, l.m.e22, l.m.e23, 0, 0, 1};
    // The polylines the engine fills and strokes: the curves split as it
    // splits them for this matrix.
    std::vector<tvg::Polyline> lines =
        tvg::flattenPath(shape->cmds, shape->pts, tvg::outlineScale(m), l.stroke ? tvg::kStrokeReach : tvg::kFillReach);
    auto place = [&](const Poly &q) {
        Poly out;
        for (const P &p : q) out.push_back(P{m.e11 * p.x + m.e12 * p.y + m.e13, m.e21 * p.x + m.e22 * p.y + m.e23});
        return out;
    };
    std::vector<Poly> polys;
    if (!l.stroke) {
        for (const tvg::Polyline &pl : lines) {
            Poly q;
            for (const tvg::Point &p : pl.p) q.push_back(P{p.x, p.y});
            polys.push_back(place(q));
        }
        return varea::exactFill(polys, l.evenOdd, w, h);
    }
    if (!l.dash.empty()) lines = varea::dashLines(lines, l.dash, l.dashOffset);
    // Arcs within a thousandth of a device pixel of the circle.
    const double stretch = std::max(hypot(m.e11, m.e21), hypot(m.e12, m.e22)) + fabs(m.e12) + fabs(m.e21);
    for (Poly q : varea::strokePieces(lines, l.width, l.join, l.cap, l.miterlimit, 1e-3 / stretch)) {
        double area = 0;
        for (size_t i = 0, j = q.size() - 1; i < q.size(); j = i++) area += q[j].x * q[i].y - q[i].x * q[j].y;
        if (area < 0) std::reverse(q.begin(), q.end()); // the union: every piece the same way round
        polys.push_back(place(q));
    }
    return varea::exactFill(polys, false, w, h);
}

struct Worst {
    int diff = 0, x = 0, y = 0;
    uint32_t got = 0;
    double exact = 0;
};

Worst compare(const VecCanvas &cv, const std::vector<double> &exact)
{
    Worst w;
    for (int y = 0; y < (int)cv.h; ++y) {
        for (int x = 0; x < (int)cv.w; ++x) {
            const double e = exact[(size_t)y * cv.w + x] * 255;
            const int d = (int)ceil(fabs(cv.alpha(x, y) - e) - 0.5);
            if (d > w.diff) w = Worst{d, x, y, cv.alpha(x, y), e};
        }
    }
    return w;
}

// The largest difference from the exact coverage in a pixel (of 255): the
// engine's arcs keep within a fiftieth of a pixel of the circle.
constexpr int kBound = 3;

const int W = 64, H = 64;

std::string describe(const Look &l)
{
    char text[200];
    snprintf(text, sizeof text, "%s width %.2f join %d cap %d miter %.2f dashes %zu, m {%.3f %.3f %.3f %.3f}",
             l.stroke    ? "stroke"
             : l.evenOdd ? "even-odd fill"
                         : "non-zero fill",
             l.width, (int)l.join, (int)l.cap, l.miterlimit, l.dash.size(), l.m.e11, l.m.e12, l.m.e21, l.m.e22);
    return text;
}

} // namespace

// Strokes reported losing or gaining whole edges under a transform.
TEST(VectorSceneArea, TransformedStrokesAreWhole)
{
    auto triangle = [](float ax, float ay, float bx, float by, float cx, float cy) {
        return [=](Tvg_Paint s) {
            tvg_shape_move_to(s, ax, ay);
            tvg_shape_line_to(s, bx, by);
            tvg_shape_line_to(s, cx, cy);
            tvg_shape_close(s);
        };
    };
    auto look = [](float width, Tvg_Stroke_Join join, Tvg_Matrix m) {
        Look l;
        l.stroke = true;
        l.width = width;
        l.join = join;
        l.m = m;
        return l;
    };
    // Turned by -45 degrees and scaled by 1.25.
    const float c = 1.25f * cosf(-0.7853982f), s = 1.25f * sinf(-0.7853982f);
    const Tvg_Matrix turned{c, -s, 65, s, c, 65, 0, 0, 1}, sheared{1, 0.5f, 20, 0.3f, 1, 10, 0, 0, 1},
        slanted{1, 0.45f, 4, 0.1f, 1, 6, 0, 0, 1};
    const auto peak = triangle(0, -40, 35, 30, -35, 30), wide = triangle(14, 16, 62, 24, 28, 78);
    const struct {
        const char *name;
        int w, h;
        std::function<void(Tvg_Paint)> path;
        Look look;
    } cases[] = {
        {"triangle turned, miter", 130, 130, peak, look(6, TVG_STROKE_JOIN_MITER, turned)},
        {"triangle turned, round", 130, 130, peak, look(6, TVG_STROKE_JOIN_ROUND, turned)},
        {"triangle turned, bevel", 130, 130, peak, look(6, TVG_STROKE_JOIN_BEVEL, turned)},
        {"rectangle sheared", 150, 150, [](Tvg_Paint p) { tvg_shape_append_rect(p, 0, 0, 80, 50, 0, 0, true); },
         look(10, TVG_STROKE_JOIN_MITER, sheared)},
        {"wide triangle sheared, width 24", 96, 96, wide, look(24, TVG_STROKE_JOIN_ROUND, slanted)},
        {"wide triangle sheared, width 25", 96, 96, wide, look(25, TVG_STROKE_JOIN_ROUND, slanted)},
        {"wide triangle sheared, width 27", 96, 96, wide, look(27, TVG_STROKE_JOIN_ROUND, slanted)},
        {"wide triangle sheared, width 30", 96, 96, wide, look(30, TVG_STROKE_JOIN_ROUND, slanted)},
    };
    for (const auto &k : cases) {
        VecCanvas cv(k.w, k.h);
        Tvg_Paint p = tvg_shape_new();
        k.path(p);
        cv.add(styled(p, k.look));
        ASSERT_EQ(cv.draw(), TVG_RESULT_SUCCESS);
        const Worst w = compare(cv, exactOf(p, k.look, k.w, k.h));
        EXPECT_LE(w.diff, kBound) << k.name << ": at " << w.x << "," << w.y << " drew " << w.got << " of exact "
                                  << w.exact;
    }
}

// A line traced there and back again, dashed: the dashes go round its ends,
// where the join of a turn back on itself is the half disc beyond the end,
// whichever way rounding tips the sign of the two directions' cross product
// (it drew the half over the line instead, over gaps between dashes, in
// about one such bend of two).
TEST(VectorSceneArea, RoundJoinsOfTurnsBackGoBeyondTheEnd)
{
    int failed = 0;
    for (uint32_t seed = 1; seed <= 40; ++seed) {
        Rng r{seed * 2654435761u};
        Look l = randomLook(r, r.in(24, 40), r.in(24, 40));
        l.stroke = true;
        l.join = TVG_STROKE_JOIN_ROUND;
        l.cap = TVG_STROKE_CAP_BUTT;
        l.width = r.in(6, 24);
        l.dash = {r.in(4, 14), r.in(1, 4)};
        l.dashOffset = r.in(0, 10);
        const float ax = r.in(-10, 10), ay = r.in(-10, 10), bx = r.in(-10, 10), by = r.in(-10, 10);
        VecCanvas cv(W, H);
        Tvg_Paint p = tvg_shape_new();
        tvg_shape_move_to(p, ax, ay);
        for (int k = 0; k < 5; ++k) k % 2 ? tvg_shape_line_to(p, ax, ay) : tvg_shape_line_to(p, bx, by);
        tvg_shape_close(p);
        cv.add(styled(p, l));
        ASSERT_EQ(cv.draw(), TVG_RESULT_SUCCESS);
        const Worst w = compare(cv, exactOf(p, l, W, H));
        if (w.diff > kBound && ++failed <= 4)
            ADD_FAILURE() << "seed " << seed << ", " << describe(l) << ": at " << w.x << "," << w.y << " drew " << w.got
                          << " of exact " << w.exact;
    }
    EXPECT_EQ(failed, 0);
}

// Random scenes, one shape each, against the exact area.
TEST(VectorSceneArea, RandomScenesMatchTheExactArea)
{
    int failed = 0, worst = 0, scenes = 0;
    for (uint32_t seed = 1; seed <= 300; ++seed) {
        Rng r{seed * 2654435761u};
        Look l = randomLook(r, r.in(16, 48), r.in(16, 48));
        VecCanvas cv(W, H);
        Tvg_Paint p = tvg_shape_new();
        randomPath(r, p, l.stroke && l.width > 12 ? 10 : r.in(6, 22));
        cv.add(styled(p, l));
        ASSERT_EQ(cv.draw(), TVG_RESULT_SUCCESS);
        const Worst w = compare(cv, exactOf(p, l, W, H));
        ++scenes;
        worst = std::max(worst, w.diff);
        if (w.diff > kBound && ++failed <= 8)
            ADD_FAILURE() << "seed " << seed << ", " << describe(l) << ": at " << w.x << "," << w.y << " drew " << w.got
                          << " of exact " << w.exact;
    }
    printf("%d of %d scenes beyond %d; worst pixel %d of 255\n", failed, scenes, kBound, worst);
    EXPECT_EQ(failed, 0);
}

namespace {

// A closed path of curves about `size` across around the origin: an
// ellipse of four cubics, a rectangle with rounded corners, cubics one
// after another (crossing themselves, some of them), or lines and cubics
// by turns.
void curvedPath(Rng &r, Tvg_Paint s, float size)
{
    const auto at = [&]() { return r.in(-size, size); };
    switch (r.next() % 4) {
    case 0: tvg_shape_append_circle(s, 0, 0, size, size * r.in(0.3f, 1), r.one(2)); break;
    case 1:
        tvg_shape_append_rect(s, -size, -0.7f * size, 2 * size, 1.4f * size, r.in(0, size), r.in(0, size), r.one(2));
        break;
    default: {
        const bool lines = r.one(2);
        tvg_shape_move_to(s, at(), at());
        for (int i = 0, n = 2 + r.next() % 3; i < n; ++i) {
            if (lines && i % 2) tvg_shape_line_to(s, at(), at());
            const float x1 = at(), y1 = at(), x2 = at(), y2 = at();
            tvg_shape_cubic_to(s, x1, y1, x2, y2, at(), at());
        }
        tvg_shape_close(s);
        break;
    }
    }
}

// The exact coverage of the path of s placed by l.m, its curves as they
// are (not as the engine splits them).
std::vector<double> exactCurves(Tvg_Paint s, const Look &l, int w, int h)
{
    const tvg::Shape *shape = static_cast<const tvg::Shape *>(tvg::toPaint(s));
    const tvg::Matrix m{l.m.e11, l.m.e12, l.m.e13, l.m.e21, l.m.e22, l.m.e23, 0, 0, 1};
    return varea::exactFill(varea::pathPolygons(shape->cmds, shape->pts, m), l.evenOdd, w, h);
}

// How far the coverage of a curved edge may be from the exact one (of
// 255): the chords a curve is split into keep within 0.05 of a device
// pixel of it on either side, as much inside as outside along it, and the
// rasterizer's own bound comes on top.
constexpr int kCurveBound = 10;

} // namespace

// Curves filled, and curves as clips, against the exact area of the curves
// themselves: ellipses, rounded rectangles and random closed curves under
// turns, uneven scales and shears, both fill rules; and a rectangle over
// the whole canvas clipped by one of them, whose coverage is the clip's.
TEST(VectorSceneArea, CurvesMatchTheExactAreaOfTheCurve)
{
    int failed = 0, worst[2] = {0, 0}, scenes = 0;
    for (uint32_t seed = 1; seed <= 200; ++seed) {
        Rng r{seed * 2246822519u};
        Look l = randomLook(r, r.in(24, 40), r.in(24, 40));
        l.stroke = false;
        const bool clip = r.one(2);
        VecCanvas cv(W, H);
        Tvg_Paint p = tvg_shape_new();
        curvedPath(r, p, r.in(8, 22));
        if (clip) {
            // (the clip's own rule and matrix; the shape clipped covers all)
            tvg_shape_set_fill_color(p, 255, 255, 255, 255);
            tvg_shape_set_fill_rule(p, l.evenOdd ? TVG_FILL_RULE_EVEN_ODD : TVG_FILL_RULE_NON_ZERO);
            tvg_paint_set_transform(p, &l.m);
            Tvg_Paint all = vecRect(-1, -1, W + 2, H + 2, 255, 255, 255);
            tvg_paint_set_clip(all, p);
            cv.add(all);
        } else {
            cv.add(styled(p, l));
        }
        ASSERT_EQ(cv.draw(), TVG_RESULT_SUCCESS);
        const Worst w = compare(cv, exactCurves(p, l, W, H));
        ++scenes;
        worst[clip] = std::max(worst[clip], w.diff);
        if (w.diff > kCurveBound && ++failed <= 8)
            ADD_FAILURE() << "seed " << seed << (clip ? ", clip " : ", ") << describe(l) << ": at " << w.x << "," << w.y
                          << " drew " << w.got << " of exact " << w.exact;
    }
    printf("%d of %d scenes beyond %d; worst pixel %d of 255 filled, %d clipped\n", failed, scenes, kCurveBound,
           worst[0], worst[1]);
    EXPECT_EQ(failed, 0);
}

namespace {

// A scene of the random shapes, some clipped by paths of overlapping
// contours, some in clipped groups, over a shape with points enough that
// the canvas draws in bands.
void bandScene(Rng &r, VecCanvas &cv)
{
    const float w = (float)cv.w, h = (float)cv.h;
    Tvg_Paint back = tvg_shape_new();
    tvg_shape_move_to(back, 0, 0);
    for (int i = 1; i <= 150; ++i) tvg_shape_line_to(back, w * (i % 2), h * i / 150.0f);
    tvg_shape_set_fill_color(back, 40, 70, 90, 60);
    cv.add(back);
    auto shape = [&]() {
        Look l = randomLook(r, r.in(0, w), r.in(0, h));
        Tvg_Paint p = tvg_shape_new();
        randomPath(r, p, r.in(10, 60));
        styled(p, l);
        if (l.stroke)
            tvg_shape_set_stroke_color(p, (uint8_t)r.next(), (uint8_t)r.next(), 255, (uint8_t)(128 + r.next() % 128));
        else
            tvg_shape_set_fill_color(p, (uint8_t)r.next(), 255, (uint8_t)r.next(), (uint8_t)(128 + r.next() % 128));
        return p;
    };
    auto clip = [&]() {
        Tvg_Paint c = tvg_shape_new();
        randomPath(r, c, r.in(30, 90));
        tvg_shape_set_fill_color(c, 255, 255, 255, 255);
        tvg_shape_set_fill_rule(c, r.one(2) ? TVG_FILL_RULE_EVEN_ODD : TVG_FILL_RULE_NON_ZERO);
        Look l = randomLook(r, r.in(0, w), r.in(0, h));
        tvg_paint_set_transform(c, &l.m);
        return c;
    };
    for (int i = 0, n = 3 + r.next() % 4; i < n; ++i) {
        Tvg_Paint p;
        if (r.one(3)) {
            p = tvg_scene_new();
            for (int k = 0; k < 2; ++k) tvg_scene_add(p, shape());
        } else {
            p = shape();
        }
        if (!r.one(3)) tvg_paint_set_clip(p, clip());
        cv.add(p);
    }
}

// The engine run with `threads` workers while it lives (the runs other
// tests left open are ended first and opened again after).
struct EngineWorkers {
    int earlier = 0;
    explicit EngineWorkers(unsigned threads)
    {
        while (earlier < 1000 && tvg_engine_term() == TVG_RESULT_SUCCESS) ++earlier;
        EXPECT_EQ(tvg_engine_init(threads), TVG_RESULT_SUCCESS);
    }
    ~EngineWorkers()
    {
        tvg_engine_term();
        for (int i = 0; i < earlier; ++i) tvg_engine_init(2);
    }
};

// The scene drawn `draws` times, the last one kept.
std::vector<uint32_t> drawnWith(unsigned threads, uint32_t seed, int draws = 1)
{
    EngineWorkers workers(threads);
    VecCanvas cv(200, 240, 3);
    Rng r{seed};
    bandScene(r, cv);
    for (int i = 0; i < draws; ++i) EXPECT_EQ(cv.draw(), TVG_RESULT_SUCCESS);
    return cv.buf;
}

// How many of the seeds' scenes (seed * mult, drawn `draws` times) drawn in
// bands by 3 workers differ from the same drawn whole; the first five are
// reported.
int bandsDiffer(const std::vector<uint32_t> &seeds, uint32_t mult, int draws)
{
    int differ = 0;
    for (uint32_t seed : seeds) {
        const std::vector<uint32_t> whole = drawnWith(0, seed * mult, draws), banded = drawnWith(3, seed * mult, draws);
        size_t n = 0, at = 0;
        for (size_t i = 0; i < whole.size(); ++i)
            if (whole[i] != banded[i] && !n++) at = i;
        if (n && ++differ <= 5)
            ADD_FAILURE() << "seed " << seed << ": " << n << " pixels differ, first at " << at % 203 << "," << at / 203
                          << ": " << std::hex << whole[at] << " against " << banded[at];
    }
    return differ;
}

} // namespace

TEST(VectorSceneArea, BandsDrawTheSameBytesClipsIncluded)
{
    // Seeds 1 to 100, and one whose clip of overlapping contours met a band
    // edge.
    std::vector<uint32_t> seeds{600};
    for (uint32_t s = 1; s <= 100; ++s) seeds.push_back(s);
    EXPECT_EQ(bandsDiffer(seeds, 40503u, 1), 0);
}

// Outlines drawn a second time are accumulated as they are where they are
// proven to need no resolving: the bytes are those of the same scenes with
// every outline resolved, and banded they are those of one piece.
TEST(VectorSceneArea, ProvenOutlinesDrawTheSameBytes)
{
    // The proof alone: outlines it refuses are resolved per row here.
    tvg::setOutlineUnions(false);
    int differ = 0;
    for (uint32_t seed = 1; seed <= 120; ++seed) {
        const std::vector<uint32_t> proven = drawnWith(0, seed * 97u, 2), banded = drawnWith(3, seed * 97u, 2);
        tvg::setOutlineProofs(false);
        const std::vector<uint32_t> resolved = drawnWith(0, seed * 97u, 2);
        tvg::setOutlineProofs(true);
        for (const auto *other : {&resolved, &banded}) {
            size_t n = 0, at = 0;
            for (size_t i = 0; i < proven.size(); ++i)
                if (proven[i] != (*other)[i] && !n++) at = i;
            if (n && ++differ <= 5)
                ADD_FAILURE() << "seed " << seed << (other == &banded ? ", banded" : ", resolved") << ": " << n
                              << " pixels differ, first at " << at % 203 << "," << at / 203 << ": " << std::hex
                              << proven[at] << " against " << (*other)[at];
        }
    }
    tvg::setOutlineUnions(true);
    EXPECT_EQ(differ, 0);
}

namespace {

// Where the bytes of two draws first differ; "" where they do not.
std::string firstDifference(const std::vector<uint32_t> &a, const std::vector<uint32_t> &b, uint32_t stride)
{
    size_t n = 0, at = 0;
    for (size_t i = 0; i < a.size(); ++i)
        if (a[i] != b[i] && !n++) at = i;
    if (!n) return "";
    char text[120];
    snprintf(text, sizeof text, "%zu pixels differ, first at %zu,%zu: %08x against %08x", n, at % stride, at / stride,
             a[at], b[at]);
    return text;
}

// The scene on cv drawn once, again as it is, after its paints (given with
// their matrices) are moved, after they are moved back, and once more: how
// the later draws of the scene as it was differ from the first ("" where
// none does).
std::string drawnAlike(VecCanvas &cv, const std::vector<std::pair<Tvg_Paint, Tvg_Matrix>> &paints, float dx, float dy)
{
    const auto draw = [&]() {
        EXPECT_EQ(cv.draw(), TVG_RESULT_SUCCESS);
        return cv.buf;
    };
    const std::vector<uint32_t> first = draw(), again = draw();
    for (const auto &p : paints) {
        Tvg_Matrix m = p.second;
        m.e13 += dx;
        m.e23 += dy;
        tvg_paint_set_transform(p.first, &m);
    }
    draw();
    for (const auto &p : paints) tvg_paint_set_transform(p.first, &p.second);
    const std::vector<uint32_t> back = draw(), last = draw();
    const struct {
        const char *name;
        const std::vector<uint32_t> &bytes;
    } later[] = {{"drawn again", again}, {"moved back", back}, {"drawn again after", last}};
    for (const auto &l : later) {
        const std::string d = firstDifference(first, l.bytes, cv.stride);
        if (!d.empty()) return std::string(l.name) + ": " + d;
    }
    return "";
}

} // namespace

// Contours that share sides (a side run the same way by two contours, or
// each way) draw the same bytes the first time, when their outline is
// made, as every time after, when it is kept: drawn again as they are, and
// after a move and the move back. Two rectangles sharing a side (as
// reported), then scenes of lattice contours and random paths, filled and
// stroked, turned, sheared and scaled unevenly; with no workers and two.
TEST(VectorSceneArea, SharedSidesDrawTheSameBytesEveryTime)
{
    int differ = 0, scenes = 0;
    for (unsigned threads : {0u, 2u}) {
        EngineWorkers workers(threads);
        for (bool evenOdd : {false, true}) {
            VecCanvas cv(320, 320);
            cv.add(vecRect(0, 0, 320, 320, 0, 0, 0, 255));
            Tvg_Paint s = cv.add(tvg_shape_new());
            const float a = 40.3151f, b = 20.1575f;
            const float rects[2][4][2] = {{{0, b}, {a, b}, {a, -b}, {0, -b}}, {{-a, -a}, {a, -a}, {a, -b}, {-a, -b}}};
            for (const auto &q : rects) {
                tvg_shape_move_to(s, q[0][0], q[0][1]);
                for (int k = 1; k < 4; ++k) tvg_shape_line_to(s, q[k][0], q[k][1]);
                tvg_shape_close(s);
            }
            tvg_shape_set_fill_color(s, 138, 173, 206, 255);
            tvg_shape_set_fill_rule(s, evenOdd ? TVG_FILL_RULE_EVEN_ODD : TVG_FILL_RULE_NON_ZERO);
            const Tvg_Matrix m{
                0.998341918f, 0.0581634529f, 259.645081f, -0.0581634529f, 0.998341918f, 148.47113f, 0, 0, 1};
            tvg_paint_set_transform(s, &m);
            const std::string d = drawnAlike(cv, {{s, m}}, 3.3f, -2.6f);
            ++scenes;
            if (!d.empty() && ++differ <= 8)
                ADD_FAILURE() << threads << " workers, two rectangles" << (evenOdd ? " even-odd" : "") << ": " << d;
        }
        for (uint32_t seed = 1; seed <= 150; ++seed) {
            Rng r{seed * 2654435761u};
            VecCanvas cv(160, 160);
            cv.add(vecRect(0, 0, 160, 160, 0, 0, 0, 255));
            std::vector<std::pair<Tvg_Paint, Tvg_Matrix>> paints;
            for (int i = 0, n = 3 + r.next() % 4; i < n; ++i) {
                const Look l = randomLook(r, r.in(20, 140), r.in(20, 140));
                Tvg_Paint p = tvg_shape_new();
                const float size = l.stroke && l.width > 12 ? 12 : r.in(10, 40);
                r.one(4) ? randomPath(r, p, size) : latticeRects(r, p, size);
                styled(p, l);
                if (l.stroke)
                    tvg_shape_set_stroke_color(p, r.byte(), r.byte(), 255, (uint8_t)(128 + r.next() % 128));
                else
                    tvg_shape_set_fill_color(p, r.byte(), 255, r.byte(), (uint8_t)(128 + r.next() % 128));
                paints.push_back({cv.add(p), l.m});
            }
            const std::string d = drawnAlike(cv, paints, r.in(-9, 9), r.in(-9, 9));
            ++scenes;
            if (!d.empty() && ++differ <= 8) ADD_FAILURE() << threads << " workers, seed " << seed << ": " << d;
        }
    }
    printf("%d of %d scenes drew other bytes later\n", differ, scenes);
    EXPECT_EQ(differ, 0);
}

namespace {

// Shapes drawn over six frames, moved, turned and sheared a little while
// their outlines stay those of the first draw, each frame against the
// exact area: seeds 1..seeds, the look's place within look[0]..look[1] of
// the corner and paths of size[0]..size[1], on a w x h canvas. Returns the
// frames beyond the bound.
int keptFramesBeyondBound(uint32_t seeds, const float (&look)[2], const float (&sizeRange)[2], int w, int h)
{
    int failed = 0, worst = 0, frames = 0;
    for (uint32_t seed = 1; seed <= seeds; ++seed) {
        Rng r{seed * 2246822519u};
        const Look first = randomLook(r, r.in(look[0], look[1]), r.in(look[0], look[1]));
        VecCanvas cv(w, h);
        Tvg_Paint p = tvg_shape_new();
        const float size = first.stroke && first.width > 12 ? 8 : r.in(sizeRange[0], sizeRange[1]);
        if (r.one(3))
            latticeRects(r, p, size);
        else
            randomPath(r, p, size);
        cv.add(styled(p, first));
        // Drawn as it is twice, then moved, turned a little, sheared a
        // little and moved again: the outlines stay those of the first
        // draw throughout.
        const float a = r.in(-0.02f, 0.02f), c = cosf(a), sn = sinf(a), k = r.in(-0.01f, 0.01f);
        const float dx = r.in(-6, 6), dy = r.in(-6, 6);
        for (int f = 0; f < 6; ++f) {
            Look l = first;
            const Tvg_Matrix &m = first.m;
            if (f >= 2) {
                l.m.e13 += dx * 0.37f * (float)f;
                l.m.e23 += dy * 0.29f * (float)f;
            }
            if (f == 3 || f == 5) { // turned: R(a) * m
                l.m.e11 = c * m.e11 - sn * m.e21;
                l.m.e12 = c * m.e12 - sn * m.e22;
                l.m.e21 = sn * m.e11 + c * m.e21;
                l.m.e22 = sn * m.e12 + c * m.e22;
            }
            if (f == 4) { // sheared: m * [1 k; 0 1]
                l.m.e12 = m.e12 + k * m.e11;
                l.m.e22 = m.e22 + k * m.e21;
            }
            tvg_paint_set_transform(p, &l.m);
            if (cv.draw() != TVG_RESULT_SUCCESS) {
                ADD_FAILURE() << "seed " << seed << " frame " << f << " not drawn";
                return failed + 1;
            }
            const Worst d = compare(cv, exactOf(p, l, w, h));
            ++frames;
            worst = std::max(worst, d.diff);
            if (d.diff > kBound && ++failed <= 8)
                ADD_FAILURE() << "seed " << seed << " frame " << f << ", " << describe(l) << ": at " << d.x << ","
                              << d.y << " drew " << d.got << " of exact " << d.exact;
        }
    }
    printf("%d of %d frames beyond %d; worst pixel %d of 255\n", failed, frames, kBound, worst);
    return failed;
}

} // namespace

// Outlines kept while the shape moves, turns and is sheared are resolved
// once into the pieces of their boundary and summed as they are from then
// on: every frame against the exact area, within the same bound.
TEST(VectorSceneArea, KeptOutlinesMatchTheExactArea)
{
    EXPECT_EQ(keptFramesBeyondBound(200, {24, 40}, {6, 18}, W, H), 0);
}

// Large overlapping shapes resolved row by row (no outline proven or
// resolved in its own space): seed 106 met a row whose clusters' ends were
// paired by position alone and filled past a corner.
TEST(VectorSceneArea, LargeShapesResolvedPerRowMatchTheExactArea)
{
    tvg::setOutlineProofs(false);
    const int failed = keptFramesBeyondBound(120, {80, 120}, {30, 90}, 200, 240);
    tvg::setOutlineProofs(true);
    EXPECT_EQ(failed, 0);
}

// With outlines resolved into pieces, a banded draw is still one piece.
TEST(VectorSceneArea, ResolvedOutlinesDrawTheSameBytesInBands)
{
    std::vector<uint32_t> seeds;
    for (uint32_t s = 1; s <= 80; ++s) seeds.push_back(s);
    EXPECT_EQ(bandsDiffer(seeds, 7919u, 3), 0);
}

namespace {

// m with its linear part scaled by k, then turned by a: R(a) * m * k.
Tvg_Matrix scaledTurned(const Tvg_Matrix &m, float k, float a)
{
    const float c = cosf(a), s = sinf(a);
    Tvg_Matrix out = m;
    out.e11 = k * (c * m.e11 - s * m.e21);
    out.e12 = k * (c * m.e12 - s * m.e22);
    out.e21 = k * (s * m.e11 + c * m.e21);
    out.e22 = k * (s * m.e12 + c * m.e22);
    return out;
}

float outlineScaleOf(const Tvg_Matrix &m)
{
    return tvg::outlineScale(tvg::Matrix{m.e11, m.e12, m.e13, m.e21, m.e22, m.e23, 0, 0, 1});
}

} // namespace

// A shape scaled to and fro between two outline scales takes back the
// outlines of the scale it left, with what was worked out for them: every
// frame draws the bytes of a new copy of the shape at that matrix, drawn
// once where the kept shape uses its outlines for the first time and three
// times (so they are proven or resolved alike) from then on, and outlines
// are made only where the shape comes to a scale first or has changed.
// Some frames are drawn with resolving into pieces turned off: outlines
// made again there would be resolved per row, which sums to slightly other
// bytes than the pieces the copies (resolving on) use.
TEST(VectorSceneArea, ScaledToAndFroTakesBackItsOutlines)
{
    struct Frame {
        float k, a;    // scaled by k, turned by a
        bool unions;   // resolving into pieces on while the kept shape draws
        bool changed;  // the shape changed before this frame
        bool firstUse; // the kept shape's outlines made in this frame and used the first time
    };
    // Two outline scales apart (1.25 is more than an eighth of an octave),
    // on the same matrix again and turned; the shape changed at one scale
    // and then drawn at the other.
    const Frame frames[] = {
        {1, 0, true, false, true},         {1.25f, 0, true, false, true},      {1, 0, true, false, false},
        {1.25f, 0.3f, true, false, false}, {1, 0.3f, true, false, false},      {1.25f, 0, true, false, false},
        {1, 0, false, false, false},       {1.25f, 0.3f, false, false, false}, {1, 0.3f, false, false, false},
        {1.25f, 0, false, false, false},   {1.25f, 0.3f, true, true, true},    {1, 0, true, false, true},
        {1.25f, 0, true, false, false}};
    // A fill's rule turned, a stroke made wider.
    auto change = [](Tvg_Paint s, const Look &l) {
        if (l.stroke)
            tvg_shape_set_stroke_width(s, l.width * 1.5f);
        else
            tvg_shape_set_fill_rule(s, l.evenOdd ? TVG_FILL_RULE_NON_ZERO : TVG_FILL_RULE_EVEN_ODD);
    };
    int differ = 0, remade = 0, shapes = 0;
    for (uint32_t seed = 1; seed <= 120; ++seed) {
        Rng r{seed * 3266489917u};
        const Look l = randomLook(r, r.in(24, 40), r.in(24, 40));
        std::vector<Tvg_Matrix> at;
        for (const Frame &f : frames) at.push_back(scaledTurned(l.m, f.k, f.a));
        // The frames of each factor share an outline scale, the two differ.
        bool twoScales = outlineScaleOf(at[0]) != outlineScaleOf(at[1]);
        for (size_t f = 2; f < at.size(); ++f)
            twoScales = twoScales && outlineScaleOf(at[f]) == outlineScaleOf(at[frames[f].k == 1 ? 0 : 1]);
        if (!twoScales) continue;
        ++shapes;
        VecCanvas kept(W, H);
        Tvg_Paint p = tvg_shape_new();
        randomPath(r, p, l.stroke && l.width > 12 ? 8 : r.in(6, 16));
        styled(p, l);
        const Tvg_Paint original = tvg_paint_duplicate(p);
        kept.add(p);
        bool changed = false;
        for (size_t f = 0; f < at.size(); ++f) {
            if (frames[f].changed) {
                change(p, l);
                changed = true;
            }
            tvg::setOutlineUnions(frames[f].unions);
            tvg_paint_set_transform(p, &at[f]);
            const uint64_t before = tvg::outlinesMade();
            const Tvg_Result drawn = kept.draw();
            tvg::setOutlineUnions(true);
            ASSERT_EQ(drawn, TVG_RESULT_SUCCESS);
            const uint64_t made = tvg::outlinesMade() - before;
            if (made != (frames[f].firstUse ? 1u : 0u) && ++remade <= 8)
                ADD_FAILURE() << "seed " << seed << " frame " << f << ": outlines made " << made << " times";
            VecCanvas fresh(W, H);
            const Tvg_Paint copy = fresh.add(tvg_paint_duplicate(original));
            if (changed) change(copy, l);
            tvg_paint_set_transform(copy, &at[f]);
            for (int d = 0, n = frames[f].firstUse ? 1 : 3; d < n; ++d) ASSERT_EQ(fresh.draw(), TVG_RESULT_SUCCESS);
            size_t n = 0, first = 0;
            for (size_t i = 0; i < kept.buf.size(); ++i)
                if (kept.buf[i] != fresh.buf[i] && !n++) first = i;
            if (n && ++differ <= 8)
                ADD_FAILURE() << "seed " << seed << " frame " << f << ", " << describe(l) << ": " << n
                              << " pixels differ, first at " << first % W << "," << first / W << ": " << std::hex
                              << kept.buf[first] << " against " << fresh.buf[first];
        }
        tvg_paint_del(original);
    }
    printf("%d shapes, %d frames differ, %d made outlines again or not\n", shapes, differ, remade);
    EXPECT_GT(shapes, 100);
    EXPECT_EQ(differ, 0);
    EXPECT_EQ(remade, 0);
}
