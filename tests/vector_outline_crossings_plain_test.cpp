// The cut's quicker reading, sorting and writing (points put on the grid
// two coordinates at a time and dropped where in line with the last two
// kept at hand, contours found among the pairs two coordinates at a time,
// crossings put in order as they are listed, pieces written through a
// pointer) against the plain one, byte for byte:
// random outlines with many crossings, lattice ties, repeated and in-line
// points, signed zeros where pairs chain, and points not finite or too far
// out, under both fill rules, as polylines and as pairs.

#include <math.h>
#include <stdint.h>

#include <vector>

#include <gtest/gtest.h>

#include "support/outline_contours.h"
#include "vector/outline_crossings.h"

namespace {

using tvg::Point;

struct Rng {
    uint32_t s;
    uint32_t next() { return s = s * 1664525u + 1013904223u, s >> 8; }
    float unit() { return (float)(next() % 65536) / 65536.0f; }
};

// Pairs as strokeOutline gives them: each contour's closing pair first,
// then the others chained from its end; a zero where one pair starts may
// be written with the other sign from where the pair before ended.
std::vector<Point> chained(const Contours &c, Rng &r)
{
    std::vector<Point> out;
    const auto flip = [&](Point p) {
        if (r.next() % 4 == 0) {
            if (p.x == 0) p.x = -p.x;
            if (p.y == 0) p.y = -p.y;
        }
        return p;
    };
    for (const auto &p : c) {
        if (p.empty()) continue;
        out.push_back(p.back());
        out.push_back(p.front());
        for (size_t i = 0; i + 1 < p.size(); ++i) {
            out.push_back(flip(p[i]));
            out.push_back(p[i + 1]);
        }
    }
    return out;
}

Contours randomOutline(Rng &r, int kind)
{
    Contours c;
    for (int n = 1 + (int)(r.next() % 6); n > 0; --n) {
        std::vector<Point> p;
        for (int k = 3 + (int)(r.next() % 14); k > 0; --k) {
            Point q;
            if (kind == 0) // a small lattice: ties, shared corners, corners on sides
                q = Point{(float)(r.next() % 9) - 4, (float)(r.next() % 9) - 4};
            else // anywhere: many crossings along long segments
                q = Point{(r.unit() - 0.5f) * 200, (r.unit() - 0.5f) * 200};
            const uint32_t odd = r.next() % 64;
            if (odd == 0 && !p.empty()) q = p.back();                                      // repeated
            if (odd == 1 && !p.empty()) q = Point{p.back().x * 2 - 1, p.back().y * 2 - 1}; // in line, maybe
            if (odd == 2) q.x = -0.0f;
            if (odd == 3 && kind == 1) q.y = 1e12f; // too far for the grid
            if (odd == 4 && kind == 1) q.x = NAN;
            p.push_back(q);
        }
        c.push_back(p);
    }
    return c;
}

} // namespace

TEST(VectorOutlineCrossingsPlain, QuickerCutIsThePlainCut)
{
    Rng r{2024};
    const float scales[] = {1, 0.01f, 37.5f, 4096};
    int cases = 0, cut = 0, different = 0;
    for (int seed = 0; seed < 1500; ++seed) {
        const Contours c = randomOutline(r, seed % 2);
        const float scale = scales[(seed / 2) % 4];
        for (bool evenOdd : {false, true})
            for (bool asPairs : {false, true}) {
                Rng chain{(uint32_t)seed};
                const std::vector<Point> pairs = asPairs ? chained(c, chain) : std::vector<Point>();
                const CutBothWays r = cutBothWays(tvg::cutPlainly, [&](std::vector<Point> &got) {
                    got.assign(3, Point{7, 7}); // (cleared by the cut)
                    return asPairs ? tvg::cutSegments(pairs, evenOdd, scale, got)
                                   : tvg::cutPolylines(polylines(c), evenOdd, scale, got);
                });
                ++cases;
                cut += r.ok[0];
                if (!r.same() && ++different <= 5)
                    ADD_FAILURE() << "outline " << seed << (evenOdd ? " even-odd" : " non-zero")
                                  << (asPairs ? " (pairs)" : "") << ": " << r.told("plainly");
            }
    }
    EXPECT_EQ(different, 0);
    // (enough of both kinds to tell)
    EXPECT_GT(cut * 3, cases);
    EXPECT_LT(cut, cases);
}

// Many crossings on one side, a good few of them at the same place along
// it: more than a few are put in order whole, and where ties fall decides
// the pieces.
TEST(VectorOutlineCrossingsPlain, CrowdedSideIsCutAsPlainly)
{
    Rng r{99};
    int cut = 0, different = 0;
    for (int seed = 0; seed < 300; ++seed) {
        Contours c{{{0, 0}, {0, 3}, {40, 3}, {40, 0}}};
        // (triangles of their own heights, each side crossing the top at
        // the middle of its ends' places)
        for (int n = 6 + (int)(r.next() % 20); n > 0; --n) {
            const float a = (float)(r.next() % 9) * 4, b = (float)(r.next() % 9) * 4, d = (float)(r.next() % 9) * 4;
            const float h = 9 + (float)n;
            if (r.next() % 2)
                c.push_back({{a, h}, {b, -h}, {d, -h}});
            else
                c.push_back({{a, h}, {d, -h}, {b, -h}});
        }
        for (bool evenOdd : {false, true}) {
            const CutBothWays r = cutBothWays(tvg::cutPlainly, [&](std::vector<Point> &got) {
                return tvg::cutPolylines(polylines(c), evenOdd, 1, got);
            });
            cut += r.ok[0];
            if (!r.same() && ++different <= 5)
                ADD_FAILURE() << "outline " << seed << (evenOdd ? " even-odd" : " non-zero") << ": "
                              << r.told("plainly");
        }
    }
    EXPECT_EQ(different, 0);
    EXPECT_GT(cut, 100);
}
