// The stroke outline worked out the fast way (polygon areas summed two
// sides at a time) against the plain way, byte for byte, over random
// lines: open and closed, smooth and sharp bends, near-straight and
// near-reversing turns, repeated points, far from the origin, every cap,
// join and a dash pattern.

#include <math.h>
#include <string.h>

#include <random>
#include <vector>

#include <gtest/gtest.h>

#include "vector/raster.h"
#include "vector/shape.h"

namespace {

std::vector<tvg::Polyline> randomLines(std::mt19937 &rng)
{
    std::uniform_real_distribution<float> unit(0.f, 1.f);
    std::vector<tvg::Polyline> lines(1 + rng() % 3);
    const float far = rng() % 4 == 0 ? 20000.f : 0.f;
    for (tvg::Polyline &l : lines) {
        const size_t n = 1 + rng() % 14;
        tvg::Point at{far + 200 * unit(rng), far + 200 * unit(rng)};
        float heading = 6.2831853f * unit(rng);
        for (size_t k = 0; k < n; ++k) {
            l.p.push_back(at);
            switch (rng() % 5) {
            case 0: break;                                                   // straight on
            case 1: heading += 1e-4f * (unit(rng) - 0.5f); break;            // all but straight
            case 2: heading += 3.14159f + 1e-3f * (unit(rng) - 0.5f); break; // back on itself
            default: heading += 3 * (unit(rng) - 0.5f); break;
            }
            const float step = rng() % 8 == 0 ? 0.f : 0.05f + 40 * unit(rng) * unit(rng);
            at = tvg::Point{at.x + step * cosf(heading), at.y + step * sinf(heading)};
        }
        l.closed = rng() % 2;
        if (rng() % 2) {
            l.smooth.resize(l.p.size());
            for (uint8_t &f : l.smooth) f = rng() % 2;
        }
    }
    return lines;
}

tvg::Stroke randomStroke(std::mt19937 &rng)
{
    std::uniform_real_distribution<float> unit(0.f, 1.f);
    tvg::Stroke s;
    s.width = 0.1f + 30 * unit(rng) * unit(rng);
    s.cap = (Tvg_Stroke_Cap)(rng() % 3);
    s.join = (Tvg_Stroke_Join)(rng() % 3);
    s.miterlimit = 1 + 6 * unit(rng);
    if (rng() % 4 == 0) s.dash = {1 + 10 * unit(rng), 1 + 10 * unit(rng)};
    return s;
}

TEST(VectorStrokeOutline, AreasInPairsGiveThePlainOutline)
{
    std::mt19937 rng(20261216);
    size_t points = 0;
    for (int round = 0; round < 3000; ++round) {
        const std::vector<tvg::Polyline> lines = randomLines(rng);
        const tvg::Stroke s = randomStroke(rng);
        const float scale = 0.25f + 4 * std::uniform_real_distribution<float>(0, 1)(rng);
        tvg::strokeAreasInPairs(false);
        const std::vector<tvg::Point> plain = tvg::strokeOutline(lines, s, scale);
        tvg::strokeAreasInPairs(true);
        const std::vector<tvg::Point> fast = tvg::strokeOutline(lines, s, scale);
        ASSERT_EQ(plain.size(), fast.size()) << "round " << round;
        ASSERT_TRUE(plain.empty() || !memcmp(plain.data(), fast.data(), plain.size() * sizeof(tvg::Point)))
            << "round " << round;
        points += plain.size();
    }
    EXPECT_GT(points, 100000u);
}

} // namespace
