// Circles much larger than the clip rectangle: the windowed walks make the
// same calls as the full walks for the visible part, and huge radii cost
// work in proportion to the window, not to the radius.
#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <vector>

#include "display/draw.h"
#include "display/ram.h"
#include "display/shapes.h"
#include "ram_fixture.h"

namespace {

// A xorshift generator with shifts 13, 17 and 5, so every run draws the same sequence for a seed;
// a seed of 0 would stay 0 forever, and both seeds used here are nonzero.
struct Rng {
    uint32_t s;
    uint32_t next()
    {
        s ^= s << 13;
        s ^= s >> 17;
        s ^= s << 5;
        return s;
    }
    // Draws from the inclusive range [lo, hi] by taking next() modulo the range's width. For
    // example, in(-3, 3) reduces next() modulo 7 to 0..6 and adds -3. The width must fit in 32
    // bits; the widest range used here is 400..120000.
    int64_t in(int64_t lo, int64_t hi)
    {
        return lo + static_cast<int64_t>(next() % static_cast<uint32_t>(hi - lo + 1));
    }
};

// An inclusive column range on one row. A single point is stored as xa == xb, so points and spans
// can be compared in one list.
struct Span {
    int64_t xa, xb;
    bool operator==(const Span &o) const { return xa == o.xa && xb == o.xb; }
};

// Per visible row, the clipped spans in call order.
using Rows = std::vector<std::vector<Span>>;

// Reference result: walks the whole circle with circfill and clips each call to the window [x0,
// x1) x [y0, y1) afterwards. A point becomes a one-column span, a reversed span is swapped first,
// and a span that clips to nothing, or lies on a row outside the window, is dropped. Within each
// row, spans are kept in call order.
Rows full_fill(int64_t cx, int64_t cy, int64_t r, int64_t x0, int64_t x1, int64_t y0, int64_t y1)
{
    Rows rows(static_cast<size_t>(y1 - y0));
    auto add = [&](int64_t xa, int64_t xb, int64_t y) {
        if (xa > xb) std::swap(xa, xb);
        xa = std::max(xa, x0);
        xb = std::min(xb, x1 - 1);
        if (y >= y0 && y < y1 && xa <= xb) rows[static_cast<size_t>(y - y0)].push_back({xa, xb});
    };
    kavoz_shape::circfill(
        cx, cy, r, [&](int64_t x, int64_t y) { add(x, x, y); }, add);
    return rows;
}

// Result of the windowed walk, recorded in the same shape as full_fill. The span callback carries
// a count n, and the span is pushed n times. This lets one windowed call stand for n full-walk
// calls that clip to the same span. The expectations check that the windowed walk hands over only
// ordered spans on window rows.
Rows window_fill(int64_t cx, int64_t cy, int64_t r, int64_t x0, int64_t x1, int64_t y0, int64_t y1)
{
    Rows rows(static_cast<size_t>(y1 - y0));
    kavoz_shape::circfill_window(
        cx, cy, r, x0, x1, y0, y1,
        [&](int64_t x, int64_t y) {
            rows[static_cast<size_t>(y - y0)].push_back({x, x});
        },
        [&](int64_t xa, int64_t xb, int64_t y, int64_t n) {
            EXPECT_LE(xa, xb);
            EXPECT_TRUE(y >= y0 && y < y1);
            for (int64_t i = 0; i < n; ++i) rows[static_cast<size_t>(y - y0)].push_back({xa, xb});
        });
    return rows;
}

using Points = std::vector<std::pair<int64_t, int64_t>>;

// Reference outline: every point of the full walk that lies in the window, sorted. The comparison
// ignores order but keeps duplicates.
Points full_circ(int64_t cx, int64_t cy, int64_t r, int64_t x0, int64_t x1, int64_t y0, int64_t y1)
{
    Points p;
    kavoz_shape::circ(cx, cy, r, [&](int64_t x, int64_t y) {
        if (x >= x0 && x < x1 && y >= y0 && y < y1) p.emplace_back(x, y);
    });
    std::sort(p.begin(), p.end());
    return p;
}

// The same filter and sort as full_circ. Outline points that the windowed walk places outside the
// window are ignored rather than failed.
Points window_circ(int64_t cx, int64_t cy, int64_t r, int64_t x0, int64_t x1, int64_t y0, int64_t y1)
{
    Points p;
    kavoz_shape::circ_window(cx, cy, r, x0, x1, y0, y1, [&](int64_t x, int64_t y) {
        if (x >= x0 && x < x1 && y >= y0 && y < y1) p.emplace_back(x, y);
    });
    std::sort(p.begin(), p.end());
    return p;
}

// A window of w x h placed where the circle's outline crosses it: on the
// top, the side or near the diagonal.
void place(Rng &g, int64_t r, int64_t w, int64_t h, int64_t &x0, int64_t &y0)
{
    // The cases are picked evenly. With the centre near the origin, case 0 puts the window's top
    // near y = -r, and case 1 puts its left edge near x = r. Case 2 puts its corner near (r/√2,
    // r/√2); for r = 1000 that is 707, and the window ends at or before it. The default may land
    // anywhere in the bounding box, including windows that miss the outline.
    switch (g.next() % 4) {
    case 0:
        x0 = g.in(-r - w, r);
        y0 = -r - g.in(-h, h);
        break; // top
    case 1:
        x0 = r - g.in(-w, w);
        y0 = g.in(-r - h, r);
        break; // right side
    case 2:
        x0 = r * 7071 / 10000 - g.in(0, w);
        y0 = r * 7071 / 10000 - g.in(0, h);
        break; // diagonal
    default:
        x0 = g.in(-r - w, r);
        y0 = g.in(-r - h, r);
        break;
    }
}

TEST(CircleWindow, SameCallsAsTheFullWalk)
{
    Rng g{0x9E3779B9u};
    for (int i = 0; i < 300; ++i) {
        // The first half keeps radii small, and the second reaches radii far larger than the at
        // most 90 x 90 window.
        const int64_t r = i < 150 ? g.in(0, 400) : g.in(400, 120000);
        const int64_t w = g.in(1, 90), h = g.in(1, 90);
        int64_t x0, y0;
        place(g, r, w, h, x0, y0);
        // A small centre offset keeps the circle from always sitting on the origin.
        const int64_t cx = g.in(-3, 3), cy = g.in(-3, 3);
        SCOPED_TRACE(testing::Message() << "r=" << r << " window " << x0 << "," << y0 << " " << w << "x" << h);
        ASSERT_EQ(window_circ(cx, cy, r, x0, x0 + w, y0, y0 + h), full_circ(cx, cy, r, x0, x0 + w, y0, y0 + h));
        ASSERT_EQ(window_fill(cx, cy, r, x0, x0 + w, y0, y0 + h), full_fill(cx, cy, r, x0, x0 + w, y0, y0 + h));
    }
}

// Every radius up to 600 against a window on the top edge and one on the
// diagonal, where the walks change their form.
TEST(CircleWindow, EveryRadiusNearTheTurn)
{
    for (int64_t r = 0; r <= 600; ++r) {
        // d approximates r/√2, the 45-degree point of the outline; for r = 600, d = 424.
        const int64_t d = r * 7071 / 10000;
        // wx = d - 6 gives a 12 x 12 window centred on the diagonal point. wx = -4 gives one
        // straddling the top of the circle, with rows from -r-2 to -r+9. When d - 6 happens to be
        // -4, as for r = 3 or 4 (d = 2), both iterations take the top window.
        for (int64_t wx : {d - 6, int64_t{-4}}) {
            const int64_t wy = wx == -4 ? -r - 2 : d - 6;
            ASSERT_EQ(window_circ(0, 0, r, wx, wx + 12, wy, wy + 12), full_circ(0, 0, r, wx, wx + 12, wy, wy + 12))
                << r;
            ASSERT_EQ(window_fill(0, 0, r, wx, wx + 12, wy, wy + 12), full_fill(0, 0, r, wx, wx + 12, wy, wy + 12))
                << r;
        }
    }
}

// The drawn pixels match the full walk, also with pens whose repeated
// drawing is visible (blending at 32 bpp, global alpha at 16 bpp, patterns).
TEST(CircleWindow, ScreensMatchTheFullWalkInBlendingModes)
{
    Rng g{12345};
    for (const char *id : {"X-40x30_32", "X-40x30_16", "X-40x30_4"}) {
        // Two identical blocks: a is drawn through the display API under test, and b through the
        // full walk and the raw pixel operations.
        RamBlock a(id), b(id);
        kavoz_ram *ra = a.ram;
        kavoz_ram *rb = b.ram;
        const kavoz_pixel_ops &o = rb->def->ops;
        for (int i = 0; i < 120; ++i) {
            const int64_t r = g.in(20, 3000);
            const int cx0 = static_cast<int>(g.in(0, 20)), cy0 = static_cast<int>(g.in(0, 15));
            // The clip rectangle always fits the 40 x 30 screen: its origin is at most (20, 15),
            // and its size is at most the room left.
            const int cw = static_cast<int>(g.in(1, 40 - cx0)), ch = static_cast<int>(g.in(1, 30 - cy0));
            int64_t wx, wy;
            place(g, r, cw, ch, wx, wy);
            // Circle centre so that the chosen part of the outline lands on the clip.
            const int32_t cx = static_cast<int32_t>(cx0 - wx), cy = static_cast<int32_t>(cy0 - wy);
            // a is drawn at (cx+cam, cy-cam), while both blocks get camera (cam, -cam). Because b
            // is drawn at (cx, cy) with no camera, equal screens require the camera to cancel the
            // offset.
            const int16_t cam = static_cast<int16_t>(g.in(-5, 5));
            // At 32 bpp the high bit is always set with a random 24-bit colour; other depths take
            // a random 16-bit pen.
            const uint32_t pen = a.def()->bpp == 32 ? 0x80000000u | (g.next() & 0xFFFFFF) : g.next() & 0xFFFF;
            // One draw in three gets a random fill pattern; the rest use pattern 0.
            const uint16_t fp = g.next() % 3 == 0 ? static_cast<uint16_t>(g.next()) : 0;
            for (kavoz_ram *q : {ra, rb}) {
                kavoz_disp_clip(q, cx0, cy0, cw, ch, false);
                q->drawstate->camera_x = cam;
                q->drawstate->camera_y = static_cast<int16_t>(-cam);
                q->drawstate->fill_pattern = fp;
                q->drawstate->alt_color = 0x40FF0000;
                // Both blocks get the same state, so any difference comes only from which calls
                // reach the pixel operations and how often.
                q->hwstate->color_mask = a.def()->bpp == 16 ? 0x60 : 0xFF;
            }
            // Even iterations draw outlines and odd ones draw filled circles.
            const bool fill = i & 1;
            if (fill)
                kavoz_disp_circfill_xyrc(ra, cx + cam, cy - cam, static_cast<int32_t>(r), pen);
            else
                kavoz_disp_circ_xyrc(ra, cx + cam, cy - cam, static_cast<int32_t>(r), pen);
            rb->drawstate->pen = pen;
            const kavoz_disp_cliprect c = kavoz_disp_get_clip(rb);
            // plot drops points outside b's clip itself. span does no clipping: it only clamps the
            // 64-bit ends into int32 and relies on h_line to clip to the same rectangle.
            auto plot = [&](int64_t x, int64_t y) {
                if (x >= c.x0 && x < c.x1 && y >= c.y0 && y < c.y1)
                    o.setPixelFromPen(rb, static_cast<int32_t>(x), static_cast<int32_t>(y));
            };
            auto span = [&](int64_t xa, int64_t xb, int64_t y) {
                auto cl = [](int64_t v) {
                    return static_cast<int32_t>(std::min<int64_t>(std::max<int64_t>(v, INT32_MIN), INT32_MAX));
                };
                o.h_line(rb, cl(xa), cl(xb), cl(y));
            };
            if (fill)
                kavoz_shape::circfill(cx, cy, r, plot, span);
            else
                kavoz_shape::circ(cx, cy, r, plot);
            // Compares every byte of both screens, height times pitch, so one extra blended pixel
            // anywhere fails the test.
            ASSERT_EQ(memcmp(ra->screen, rb->screen, static_cast<size_t>(a.def()->height) * a.def()->pitch), 0)
                << id << " circle " << i << " r=" << r;
        }
    }
}

// Counting pixel operations around the real ones.
const kavoz_pixel_ops *g_real = nullptr;
// Counts each pixel operation that reaches the display code, and forwards the call to g_real, the
// unwrapped operations of the current geometry.
long g_calls = 0;
void count_pen(kavoz_ram *r, int32_t x, int32_t y)
{
    ++g_calls;
    g_real->setPixelFromPen(r, x, y);
}
void count_h(kavoz_ram *r, int32_t a, int32_t b, int32_t y)
{
    ++g_calls;
    g_real->h_line(r, a, b, y);
}
void count_v(kavoz_ram *r, int32_t a, int32_t b, int32_t x)
{
    ++g_calls;
    g_real->v_line(r, a, b, x);
}

TEST(CircleWindow, HugeRadiiCostWorkInProportionToTheScreen)
{
    for (const char *id : {"X-64x48_8", "X-64x48_32"}) {
        const kavoz_ramdef *real = kavoz_ramdef_find_geom(id, nullptr);
        // A copy of the real definition with only the three counted operations replaced. RAM
        // allocated from it draws through the counters, while cls below still goes through g_real
        // directly.
        kavoz_ramdef counted = *real;
        g_real = &real->ops;
        counted.ops.setPixelFromPen = count_pen;
        counted.ops.h_line = count_h;
        counted.ops.v_line = count_v;
        kavoz_ram *ram = kavoz_ram_dyn_alloc(&counted);
        ASSERT_NE(ram, nullptr);
        kavoz_disp_reset(ram);
        const uint32_t pen = real->bpp == 32 ? 0x80FFFFFFu : 7u;
        // Leaves room so that centres such as 20 + R still fit in int32.
        const int32_t R = INT32_MAX - 64;
        // The allowance, 40 calls per row plus column of the 64 x 48 screen (4480), scales with
        // the screen, not with R.
        const int64_t budget = 40L * (64 + 48);
        // The top of the circle on row 10.
        g_calls = 0;
        // The centre lies R below row 10, so the circle's top is exactly row 10. Pixel (30, 9)
        // must stay empty and (30, 10) must be set, and the huge disc must reach both bottom
        // corners.
        kavoz_disp_circfill_xyrc(ram, 30, static_cast<int32_t>(10LL + R - 0), R, pen);
        EXPECT_LE(g_calls, budget);
        EXPECT_EQ(kavoz_disp_pget(ram, 30, 9), 0u);
        EXPECT_NE(kavoz_disp_pget(ram, 30, 10), 0u);
        EXPECT_NE(kavoz_disp_pget(ram, 0, 47), 0u);
        EXPECT_NE(kavoz_disp_pget(ram, 63, 47), 0u);
        // Clears through the real operation, so the count for the next draw starts clean.
        real->ops.cls(ram, 0);
        g_calls = 0;
        kavoz_disp_circ_xyrc(ram, 30, static_cast<int32_t>(20LL + R), R, pen);
        EXPECT_LE(g_calls, budget);
        // The outline's top is on row 20. Column 30 there must differ from row 21 just inside the
        // circle.
        EXPECT_NE(kavoz_disp_pget(ram, 30, 20), kavoz_disp_pget(ram, 30, 21));
        // The left side on column 5, the centre far to the right, and the
        // circle's box reaching far beyond 32 bits on every side.
        for (int32_t cy : {INT32_MIN, -1000, 24, INT32_MAX}) {
            g_calls = 0;
            kavoz_disp_circ_xyrc(ram, static_cast<int32_t>(5LL + R), cy, R, pen);
            kavoz_disp_circfill_xyrc(ram, static_cast<int32_t>(5LL + R), cy, R, pen);
            kavoz_disp_circ_xyrc(ram, INT32_MIN, INT32_MIN, INT32_MAX, pen);
            kavoz_disp_circfill_xyrc(ram, INT32_MIN, INT32_MIN, INT32_MAX, pen);
            kavoz_disp_circfill_xyrc(ram, INT32_MAX, INT32_MAX, INT32_MAX, pen);
            EXPECT_LE(g_calls, 5 * budget);
        }
        // Near the diagonal.
        g_calls = 0;
        // The centre sits d up and left of (32, 24), so the outline's 45-degree point crosses the
        // middle of the screen. There are two draws, hence two budgets.
        const int32_t d = static_cast<int32_t>(static_cast<double>(R) * 0.70710678);
        kavoz_disp_circ_xyrc(ram, 32 - d, 24 - d, R, pen);
        kavoz_disp_circfill_xyrc(ram, 32 - d, 24 - d, R, pen);
        EXPECT_LE(g_calls, 2 * budget);
        kavoz_ram_dyn_free(ram);
    }
}

} // namespace
