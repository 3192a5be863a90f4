// The cut's sweep looks for segments that may meet on a coarse grid, eight
// boxes at a time, and takes boxes out late: it cuts every outline into the
// same pieces, byte for byte, as comparing every box exactly and taking out
// at once, and gives up on the same outlines (many tall segments side by
// side, counted box by box).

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
    float unit() { return (float)(next() & 0xffff) / 65536.0f; }
};

// The cut of c both ways; counts a difference with a message.
void compare(const Contours &c, bool evenOdd, float scale, const char *what, int seed, int &cut, int &different)
{
    const CutBothWays r = cutBothWays(tvg::cutWithPlainSearch, [&](std::vector<Point> &got) {
        return tvg::cutPolylines(polylines(c), evenOdd, scale, got);
    });
    cut += r.ok[0];
    if (!r.same() && ++different <= 5)
        ADD_FAILURE() << what << " " << seed << (evenOdd ? " even-odd" : " non-zero") << ": " << r.told("plainly");
}

} // namespace

// Random contours of many corners, wide and tall enough for the coarse grid
// to be coarser than the exact one, and lattice contours, whose corners on
// other contours' sides make the cut look again.
TEST(VectorOutlineCrossingsSearch, SamePiecesAsThePlainSearch)
{
    Rng r{2024};
    const float sizes[] = {1, 1e-3f, 40, 3000};
    int cases = 0, cut = 0, different = 0;
    for (int seed = 0; seed < 400; ++seed) {
        const float size = sizes[seed % 4];
        Contours c;
        if (seed % 2) {
            for (int n = 1 + (int)(r.next() % 5); n > 0; --n) {
                std::vector<Point> p;
                for (int k = 3 + (int)(r.next() % 6); k > 0; --k)
                    p.push_back(Point{(float)(r.next() % 13) * 0.5f * size, (float)(r.next() % 13) * 0.5f * size});
                c.push_back(p);
            }
        } else {
            // (short segments mostly, as strokes' are, some long)
            for (int n = 1 + (int)(r.next() % 4); n > 0; --n) {
                std::vector<Point> p;
                float x = r.unit() * 10 * size, y = r.unit() * 10 * size;
                for (int k = 3 + (int)(r.next() % 120); k > 0; --k) {
                    const float step = (r.next() % 8 ? 0.3f : 6.0f) * size;
                    x += (r.unit() - 0.5f) * step, y += (r.unit() - 0.5f) * step;
                    p.push_back(Point{x, y});
                }
                c.push_back(p);
            }
        }
        for (bool evenOdd : {false, true}) {
            ++cases;
            compare(c, evenOdd, 1 / size, "outline", seed, cut, different);
        }
    }
    EXPECT_EQ(different, 0);
    EXPECT_GT(cut * 2, cases);
}

// A comb of tall thin teeth side by side, each segment's box meeting no
// other yet counted: some numbers of teeth just within what the sweep may
// weigh, some just past it. The teeth start and end at rows of their own,
// and are counted only while they reach the row.
TEST(VectorOutlineCrossingsSearch, GivesUpWhereThePlainSearchDoes)
{
    int cases = 0, cut = 0, different = 0;
    // (apart by a quarter of a pixel, and by less than a step of the
    // coarse grid, where boxes apart seem to meet until checked exactly)
    for (float gap : {0.15f, 0.004f})
        for (int count = 284; count <= 300; ++count) {
            std::vector<Point> p;
            for (int k = 0; k < count; ++k) {
                const float x = (float)k * (0.1f + gap), top = (float)(k % 50) * 20,
                            base = top + 400 + (float)(k % 7) * 30;
                p.insert(p.end(), {{x, base}, {x, top}, {x + 0.1f, top}, {x + 0.1f, base}});
            }
            const float right = (float)count * (0.1f + gap);
            p.insert(p.end(), {{right, 3000}, {0, 3000}});
            Contours c{p};
            // (with dots to the right in the row below each tooth's end,
            // looked at while the tooth has just left)
            for (int k = 0; k < count; ++k)
                for (int d = 0; d < 8; ++d) {
                    const float x = right + 10 + (float)(k * 8 + d) * 0.3f,
                                y = (float)(k % 50) * 20 + 400 + (float)(k % 7) * 30 + 1.5f;
                    c.push_back({{x, y}, {x + 0.2f, y}, {x + 0.2f, y + 0.2f}, {x, y + 0.2f}});
                }
            // (and a dot far off, for a coarse grid of about a pixel)
            if (gap < 0.1f) c.push_back({{20000, 0}, {20001, 0}, {20001, 1}, {20000, 1}});
            ++cases;
            compare(c, false, 1, "comb", count, cut, different);
        }
    EXPECT_EQ(different, 0);
    // (both ways taken)
    EXPECT_GT(cut, 0);
    EXPECT_LT(cut, cases);
}
