// Rows whose edges go left to right in one order all down them are laid
// edge by edge, without slabs. Those rows must come out byte for byte as
// when every row is resolved in slabs: random outlines of the kinds drawn
// (strokes of polygons, stars, polylines and curves under turns, shears
// and uneven scales; polygons with level edges at fractional heights,
// rectangles on half pixels, overlapping and self-crossing contours, edges
// traced twice), under both fill rules, with and without anti-aliasing.
// The ends of edges that meet their contours' neighbours at the same point
// are taken as paired without pairing them one by one: those rows too must
// come out as when every end is paired, with contours whose vertices fall
// on each other, on the rows' edges and next to each other.
// And a contour traced again covers its exact area either way.
// Edges summed as they are have their rows' cells worked out four at a
// time: those cells must hold the same values, bit for bit, and come out
// run for run and byte for byte, as when every row is worked out alone.

#include <math.h>
#include <stdint.h>
#include <string.h>

#include <algorithm>
#include <vector>

#include <gtest/gtest.h>

#include "vector/raster.h"
#include "vector/shape.h"
#include "vector_fixture.h"

namespace {

constexpr int kW = 96, kH = 96;

// The coverage of the edges over the whole area, every row resolved or not.
std::vector<uint8_t> coverage(const std::vector<tvg::Edge> &edges, bool evenOdd, bool antialias, bool resolveAll)
{
    static tvg::Coverage cov;
    cov.resolveEveryRow(resolveAll);
    std::vector<uint8_t> got((size_t)kW * kH, 0);
    if (!cov.begin(0, 0, kW, kH)) return got;
    cov.addEdges(edges.data(), edges.size());
    cov.sweep(evenOdd, antialias, 1.0f, [&](int y, int x, int n, const uint8_t *c, uint8_t k) {
        for (int i = 0; i < n; ++i) got[(size_t)y * kW + x + i] = c ? c[i] : k;
    });
    cov.resolveEveryRow(false);
    return got;
}

// A path of one of the kinds, about `size` across around the origin.
void randomPath(VecRng &r, float size, std::vector<Tvg_Path_Command> &cmds, std::vector<tvg::Point> &pts)
{
    auto to = [&](Tvg_Path_Command c, float x, float y) {
        cmds.push_back(c);
        pts.push_back(tvg::Point{x, y});
    };
    auto any = [&] { return r.in(-size, size); };
    switch (r.next() % 5) {
    case 0: { // a polygon, maybe crossing itself
        const int n = 3 + r.next() % 5;
        for (int i = 0; i < n; ++i) to(i ? TVG_PATH_COMMAND_LINE_TO : TVG_PATH_COMMAND_MOVE_TO, any(), any());
        cmds.push_back(TVG_PATH_COMMAND_CLOSE);
        break;
    }
    case 1: { // a star
        const int n = 5 + r.next() % 5, step = 1 + r.next() % 2;
        for (int i = 0; i < 2 * n; ++i) {
            const float a = 3.14159265f * ((i * step) % (2 * n)) / n, rad = i % 2 ? size / 2 : size;
            to(i ? TVG_PATH_COMMAND_LINE_TO : TVG_PATH_COMMAND_MOVE_TO, rad * cosf(a), rad * sinf(a));
        }
        cmds.push_back(TVG_PATH_COMMAND_CLOSE);
        break;
    }
    case 2: { // a polyline
        const int n = 2 + r.next() % 5;
        for (int i = 0; i < n; ++i) to(i ? TVG_PATH_COMMAND_LINE_TO : TVG_PATH_COMMAND_MOVE_TO, any(), any());
        break;
    }
    case 3: { // curves
        to(TVG_PATH_COMMAND_MOVE_TO, any(), any());
        for (int i = 0, n = 1 + r.next() % 3; i < n; ++i) {
            cmds.push_back(TVG_PATH_COMMAND_CUBIC_TO);
            for (int k = 0; k < 3; ++k) pts.push_back(tvg::Point{any(), any()});
        }
        if (r.one(2)) cmds.push_back(TVG_PATH_COMMAND_CLOSE);
        break;
    }
    default: { // a rectangle on half pixels, maybe rounded
        const float x0 = floorf(any()) + 0.5f, y0 = floorf(any()) + 0.5f;
        const float x1 = x0 + 1 + r.next() % 20, y1 = y0 + 1 + r.next() % 20;
        to(TVG_PATH_COMMAND_MOVE_TO, x0, y0);
        to(TVG_PATH_COMMAND_LINE_TO, x1, y0);
        to(TVG_PATH_COMMAND_LINE_TO, x1, y1);
        to(TVG_PATH_COMMAND_LINE_TO, x0, y1);
        cmds.push_back(TVG_PATH_COMMAND_CLOSE);
        break;
    }
    }
}

// The device edges of a random fill or stroke placed in the area.
std::vector<tvg::Edge> randomEdges(VecRng &r)
{
    std::vector<tvg::Edge> edges;
    tvg::Bounds box;
    for (int shapes = 1 + r.next() % 3; shapes > 0; --shapes) {
        std::vector<Tvg_Path_Command> cmds;
        std::vector<tvg::Point> pts;
        randomPath(r, r.in(4, 40), cmds, pts);
        // Turned, sheared and scaled unevenly, or left square to the pixels.
        tvg::Matrix m{1, 0, r.in(20, 76), 0, 1, r.in(20, 76), 0, 0, 1};
        if (!r.one(3)) {
            const float a = r.in(-3.1416f, 3.1416f), sx = r.in(0.4f, 2), sy = r.in(0.4f, 2), k = r.in(-0.8f, 0.8f);
            const float c = cosf(a), s = sinf(a);
            m.e11 = c * sx;
            m.e12 = c * k * sx - s * sy;
            m.e21 = s * sx;
            m.e22 = s * k * sx + c * sy;
        }
        const float scale = tvg::outlineScale(m);
        const std::vector<tvg::Polyline> lines = tvg::flattenPath(cmds, pts, scale);
        std::vector<tvg::Point> at;
        if (r.one(2)) {
            tvg::Stroke pen;
            pen.width = expf(r.in(logf(0.5f), logf(16)));
            pen.join = (Tvg_Stroke_Join)(r.next() % 3);
            pen.cap = (Tvg_Stroke_Cap)(r.next() % 3);
            pen.miterlimit = r.in(1, 10);
            if (r.one(4)) pen.dash = {r.in(1, 10), r.in(1, 10)};
            for (const tvg::Point &q : tvg::strokeOutline(lines, pen, scale)) at.push_back(m * q);
            tvg::appendSegments(at.data(), at.size(), edges, box);
        } else {
            for (const tvg::Polyline &l : lines) {
                at.clear();
                for (const tvg::Point &q : l.p) at.push_back(m * q);
                // Some contours traced twice.
                for (int t = r.one(6) ? 2 : 1; t > 0; --t) tvg::appendEdges(at.data(), at.size(), 0, 0, edges, box);
            }
        }
    }
    return edges;
}

// The edges' coverage under both rules (anti-aliased as a rule), laid the
// fast way and with every row resolved and every cluster's ends paired one
// by one (`other` names that way in failures): the bytes must be the same.
void sameBothWays(const std::vector<tvg::Edge> &edges, VecRng &r, int round, const char *other, int &scenes,
                  int &differing)
{
    for (int rule = 0; rule < 2; ++rule) {
        const bool evenOdd = rule == 1, antialias = !r.one(8);
        const std::vector<uint8_t> fast = coverage(edges, evenOdd, antialias, false);
        const std::vector<uint8_t> slow = coverage(edges, evenOdd, antialias, true);
        ++scenes;
        for (size_t i = 0; i < fast.size(); ++i) {
            if (fast[i] != slow[i]) {
                if (++differing <= 5)
                    ADD_FAILURE() << "round " << round << (evenOdd ? " even-odd" : " non-zero") << " at " << i % kW << ","
                                  << i / kW << ": " << (int)fast[i] << " against " << other << " " << (int)slow[i];
                break;
            }
        }
    }
}

TEST(VectorCoverageRows, PlainRowsEqualResolvedRows)
{
    VecRng r{20261215};
    int scenes = 0, differing = 0;
    for (int round = 0; round < 400; ++round) {
        const std::vector<tvg::Edge> edges = randomEdges(r);
        sameBothWays(edges, r, round, "resolved", scenes, differing);
    }
    EXPECT_EQ(differing, 0) << "of " << scenes << " scenes";
}

// The cells the edges leave, bit for bit, then what a sweep hands over,
// run by run: row, column, length and the bytes.
std::vector<uint32_t> swept(const std::vector<tvg::Edge> &edges, const int area[4], bool evenOdd, bool antialias,
                            bool rowAtATime)
{
    static tvg::Coverage cov;
    cov.rowAtATime(rowAtATime);
    std::vector<uint32_t> got;
    if (cov.begin(area[0], area[1], area[2], area[3])) {
        // (in two calls, as a stroke's polygons that stand apart are added)
        const size_t half = edges.size() / 2;
        cov.addEdges(edges.data(), half, true);
        cov.addEdges(edges.data() + half, edges.size() - half, true);
        const std::vector<float> cells = cov.cellsSoFar();
        got.resize(cells.size());
        memcpy(got.data(), cells.data(), cells.size() * sizeof(float));
        cov.sweep(evenOdd, antialias, 1.0f, [&](int y, int x, int n, const uint8_t *c, uint8_t k) {
            got.insert(got.end(), {(uint32_t)y, (uint32_t)x, (uint32_t)n, k});
            if (c) got.insert(got.end(), c, c + n);
        });
    }
    cov.rowAtATime(false);
    return got;
}

// Random fills and strokes as above, and polygons with vertices on the
// cells' borders, a few hundredths of a pixel across, or thousands to
// millions of pixels out; areas that cut them at every side or hold them
// whole; both fill rules.
TEST(VectorCoverageRows, FourRowsAtOnceEqualRowAtATime)
{
    VecRng r{6565};
    int differing = 0, scenes = 0, covering = 0;
    for (int round = 0; round < 3000; ++round) {
        std::vector<tvg::Edge> edges;
        if (r.one(2)) {
            edges = randomEdges(r);
        } else {
            tvg::Bounds box;
            for (int contours = 1 + r.next() % 3; contours > 0; --contours) {
                const int kind = r.next() % 4;
                const float size = kind == 0 ? r.in(0.01f, 0.5f) : kind == 1 ? r.in(1, 40) : r.in(1e3f, 3e6f);
                const float cx = r.in(-10, 106), cy = r.in(-10, 106);
                std::vector<tvg::Point> p;
                for (int n = 3 + r.next() % 12; n > 0; --n) {
                    tvg::Point q{cx + r.in(-size, size), cy + r.in(-size, size)};
                    if (kind == 3 || r.one(3)) q = {roundf(q.x * 2) / 2, roundf(q.y)};
                    p.push_back(q);
                }
                // (turned, sheared and scaled unevenly)
                const float a = r.in(-3.1416f, 3.1416f), k = r.in(-1, 1), sx = r.in(0.3f, 3), sy = r.in(0.3f, 3);
                const float c = cosf(a), s = sinf(a), tx = r.in(-5, 5), ty = r.in(-5, 5);
                const tvg::Matrix m{c * sx, c * k * sx - s * sy, tx, s * sx, s * k * sx + c * sy, ty, 0, 0, 1};
                if (r.one(3))
                    tvg::appendEdges(p.data(), p.size(), 0, 0, edges, box);
                else
                    tvg::appendEdges(p.data(), p.size(), m, edges, box);
            }
        }
        const int x0 = (int)r.in(-20, 80), y0 = (int)r.in(-20, 80);
        const int area[4] = {x0, y0, x0 + 1 + (int)(r.next() % 120), y0 + 1 + (int)(r.next() % 120)};
        const bool evenOdd = r.one(2), antialias = !r.one(8);
        const std::vector<uint32_t> four = swept(edges, area, evenOdd, antialias, false);
        const std::vector<uint32_t> one = swept(edges, area, evenOdd, antialias, true);
        ++scenes;
        covering += std::any_of(four.begin(), four.end(), [](uint32_t v) { return v != 0; });
        if (four != one && ++differing <= 5)
            ADD_FAILURE() << "round " << round << (evenOdd ? " even-odd" : " non-zero");
    }
    EXPECT_EQ(differing, 0) << "of " << scenes << " scenes";
    EXPECT_GT(covering, scenes / 2); // (most of them cover something)
}

// Polygons on a grid of quarter pixels, so that the vertices of different
// contours and their edges often fall on each other and on the rows'
// edges; some vertices moved by less than a thousandth of a pixel, some
// contours reversed or traced twice, some reaching past the area's sides.
TEST(VectorCoverageRows, LinkedEndsEqualPairedEnds)
{
    VecRng r{51061};
    int scenes = 0, differing = 0;
    for (int round = 0; round < 600; ++round) {
        std::vector<tvg::Edge> edges;
        tvg::Bounds box;
        const float cx = r.in(-8, 104), cy = r.in(10, 86);
        for (int contours = 1 + r.next() % 4; contours > 0; --contours) {
            std::vector<tvg::Point> p;
            for (int n = 3 + r.next() % 8; n > 0; --n) {
                tvg::Point q{floorf(cx * 4) / 4 + (float)((int)(r.next() % 49) - 24) / 4,
                             floorf(cy * 4) / 4 + (float)((int)(r.next() % 49) - 24) / 4};
                if (r.one(8)) q.x += r.in(-6e-4f, 6e-4f);
                if (r.one(8)) q.y += r.in(-6e-4f, 6e-4f);
                // (a level edge now and then)
                if (!p.empty() && r.one(6)) q.y = p.back().y;
                p.push_back(q);
            }
            if (r.one(3)) std::reverse(p.begin(), p.end());
            for (int t = r.one(5) ? 2 : 1; t > 0; --t) tvg::appendEdges(p.data(), p.size(), 0, 0, edges, box);
        }
        sameBothWays(edges, r, round, "paired", scenes, differing);
    }
    EXPECT_EQ(differing, 0) << "of " << scenes << " scenes";
}

// A rectangle traced two or three times, its corners inside pixels: under
// the non-zero rule it covers what it covers once, under even-odd that
// again when traced three times and nothing when twice, however its rows
// are resolved (where its edges end in a row, the level edges that join
// them run across the gap between the two sides).
TEST(VectorCoverageRows, ContoursTracedAgainAreExact)
{
    const float x0 = 36.2555351f, y0 = 70.7259369f, x1 = 45.2555351f, y1 = 73.7259369f;
    const tvg::Point corners[4] = {{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}};
    for (int times = 2; times <= 3; ++times) {
        std::vector<tvg::Edge> edges;
        tvg::Bounds box;
        for (int t = 0; t < times; ++t) tvg::appendEdges(corners, 4, 0, 0, edges, box);
        for (int rule = 0; rule < 2; ++rule) {
            const bool evenOdd = rule == 1, covers = !evenOdd || times % 2;
            for (int way = 0; way < 2; ++way) {
                const std::vector<uint8_t> got = coverage(edges, evenOdd, true, way == 1);
                for (int y = 68; y < 76; ++y) {
                    for (int x = 34; x < 48; ++x) {
                        const double w = std::max(0.0, std::min<double>(x + 1, x1) - std::max<double>(x, x0));
                        const double h = std::max(0.0, std::min<double>(y + 1, y1) - std::max<double>(y, y0));
                        const double want = covers ? w * h * 255 : 0;
                        EXPECT_NEAR(got[(size_t)y * kW + x], want, 1.0)
                            << times << " times, " << (evenOdd ? "even-odd" : "non-zero")
                            << (way ? ", every row resolved" : "") << ", at " << x << "," << y;
                    }
                }
            }
        }
    }
}

} // namespace
