// Shapes on the software canvas: fill, stroke, dashes, caps, fill rule,
// paint order, trim path, anti-aliasing switch and the pixel format.

#include <math.h>

#include <gtest/gtest.h>

#include "vector_fixture.h"

// The rectangle is 30 by 15 at (10, 20), so it covers columns 10..39 and rows 20..34. Its edges
// fall on whole pixels, which gives an exact colour inside and exact zero outside with no
// partially covered border.
TEST(VectorShape, FilledRectColourInsideAndNothingOutside)
{
    VecCanvas cv(64, 64);
    cv.add(vecRect(10, 20, 30, 15, 255, 0, 0));
    ASSERT_EQ(cv.draw(), TVG_RESULT_SUCCESS);
    // Every inside pixel must read opaque red as 0xFFFF0000. That places alpha in the top byte and
    // red next to it.
    for (int y = 20; y < 35; ++y)
        for (int x = 10; x < 40; ++x) ASSERT_EQ(cv.px(x, y), 0xFFFF0000u) << x << "," << y;
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 64; ++x) {
            // This skips the filled box so that the remaining pixels of the 64 by 64 canvas are
            // all checked for zero.
            if (x >= 10 && x < 40 && y >= 20 && y < 35) continue;
            ASSERT_EQ(cv.px(x, y), 0u) << x << "," << y;
        }
}

TEST(VectorShape, TranslucentFillIsPremultipliedArgb)
{
    // Each case pairs an unpremultiplied RGBA fill with the packed ARGB pixel expected after
    // premultiplying by alpha.
    struct Case {
        uint8_t r, g, b, a;
        uint32_t expect;
    } cases[] = {
        {255, 255, 255, 128, 0x80808080u}, {255, 0, 0, 128, 0x80800000u},
        {0, 0, 255, 255, 0xFF0000FFu},     {100, 200, 50, 0, 0u},
        {200, 100, 0, 51, 0x33281400u},
    };
    // For {200, 100, 0, 51}: 200*51/255 = 40 (0x28) and 100*51/255 = 20 (0x14), with alpha 51
    // (0x33), giving 0x33281400. A zero alpha must leave the pixel fully zero.
    for (const Case &c : cases) {
        VecCanvas cv(8, 8);
        cv.add(vecRect(0, 0, 8, 8, c.r, c.g, c.b, c.a));
        cv.draw();
        uint32_t got = cv.px(4, 4);
        // This compares byte by byte with a tolerance of 1, so rounding differences in
        // premultiplication do not fail the case.
        for (int sh = 0; sh < 32; sh += 8) {
            int g = (got >> sh) & 0xff, e = (c.expect >> sh) & 0xff;
            EXPECT_NEAR(g, e, 1) << std::hex << got << " vs " << c.expect;
        }
    }
}

TEST(VectorShape, StrokeWidthMeasuredOnARow)
{
    for (float width : {2.0f, 6.0f, 10.0f}) {
        VecCanvas cv(100, 100);
        Tvg_Paint s = tvg_shape_new();
        // This is a vertical line at x = 50. A stroke centred on it spreads width/2 to each side,
        // so width 6 spans columns 47..52, six columns.
        tvg_shape_move_to(s, 50, 10);
        tvg_shape_line_to(s, 50, 90);
        tvg_shape_set_stroke_color(s, 0, 255, 0, 255);
        tvg_shape_set_stroke_width(s, width);
        cv.add(s);
        cv.draw();
        // These widths are even, so both stroke edges land on pixel boundaries and the covered
        // count equals the width exactly.
        EXPECT_EQ(cv.covered(50), (int)width) << width;
        EXPECT_EQ(cv.green(50, 50), 255u);
    }
}

TEST(VectorShape, DashLengthsMeasuredOnARow)
{
    VecCanvas cv(100, 20);
    Tvg_Paint s = tvg_shape_new();
    tvg_shape_move_to(s, 0, 10);
    tvg_shape_line_to(s, 100, 10);
    tvg_shape_set_stroke_color(s, 255, 255, 255, 255);
    tvg_shape_set_stroke_width(s, 4);
    // Butt caps keep each dash exactly as long as the pattern says; other caps would lengthen
    // every dash by the stroke width.
    tvg_shape_set_stroke_cap(s, TVG_STROKE_CAP_BUTT);
    const float dash[] = {10, 5};
    ASSERT_EQ(tvg_shape_set_stroke_dash(s, dash, 2, 0), TVG_RESULT_SUCCESS);
    cv.add(s);
    cv.draw();
    std::vector<int> runs = cv.runs(10);
    // The period is 10 + 5 = 15, so dashes start at 0, 15, 30, 45, 60, 75 and 90. The last one
    // ends exactly at the line end, 100, and is still a full 10.
    ASSERT_EQ(runs.size(), 7u); // 0-10, 15-25, ..., 90-100
    for (int r : runs) EXPECT_EQ(r, 10);
    // Column 12 lies in the first gap, 10..15.
    EXPECT_EQ(cv.alpha(12, 10), 0u);

    const float *got = nullptr;
    uint32_t cnt = 0;
    float offset = -1;
    // The getter must hand back the same two lengths and the zero offset that were set.
    ASSERT_EQ(tvg_shape_get_stroke_dash(s, &got, &cnt, &offset), TVG_RESULT_SUCCESS);
    ASSERT_EQ(cnt, 2u);
    EXPECT_EQ(got[0], 10);
    EXPECT_EQ(got[1], 5);
    EXPECT_EQ(offset, 0);
}

TEST(VectorShape, DashPatternChecks)
{
    Tvg_Paint s = tvg_shape_new();
    const float negative[] = {4, -1};
    const float zero[] = {0, 0};
    EXPECT_EQ(tvg_shape_set_stroke_dash(s, negative, 2, 0), TVG_RESULT_INVALID_ARGUMENT);
    // A pattern whose lengths are all zero has no length to repeat, and is rejected like a
    // negative entry.
    EXPECT_EQ(tvg_shape_set_stroke_dash(s, zero, 2, 0), TVG_RESULT_INVALID_ARGUMENT);
    EXPECT_EQ(tvg_shape_set_stroke_dash(s, nullptr, 2, 0), TVG_RESULT_INVALID_ARGUMENT);
    // A null array with a zero count is accepted and removes the dash pattern.
    EXPECT_EQ(tvg_shape_set_stroke_dash(s, nullptr, 0, 0), TVG_RESULT_SUCCESS); // clears
    tvg_paint_del(s);
}

TEST(VectorShape, CapsExtendTheLineEnds)
{
    struct Case {
        Tvg_Stroke_Cap cap;
        int length;
    } cases[] = {{TVG_STROKE_CAP_BUTT, 40}, {TVG_STROKE_CAP_SQUARE, 48}, {TVG_STROKE_CAP_ROUND, 48}};
    for (const Case &c : cases) {
        VecCanvas cv(100, 20);
        Tvg_Paint s = tvg_shape_new();
        tvg_shape_move_to(s, 30, 10);
        tvg_shape_line_to(s, 70, 10);
        tvg_shape_set_stroke_color(s, 255, 255, 255, 255);
        tvg_shape_set_stroke_width(s, 8);
        tvg_shape_set_stroke_cap(s, c.cap);
        cv.add(s);
        cv.draw();
        EXPECT_EQ(cv.covered(10), c.length) << c.cap;
    }
}

TEST(VectorShape, DefaultStrokeStyle)
{
    // A fresh shape is queried without any setter, so these values are the defaults.
    Tvg_Paint s = tvg_shape_new();
    Tvg_Stroke_Cap cap;
    Tvg_Stroke_Join join;
    float miter = 0, width = -1;
    ASSERT_EQ(tvg_shape_get_stroke_cap(s, &cap), TVG_RESULT_SUCCESS);
    ASSERT_EQ(tvg_shape_get_stroke_join(s, &join), TVG_RESULT_SUCCESS);
    ASSERT_EQ(tvg_shape_get_stroke_miterlimit(s, &miter), TVG_RESULT_SUCCESS);
    ASSERT_EQ(tvg_shape_get_stroke_width(s, &width), TVG_RESULT_SUCCESS);
    EXPECT_EQ(cap, TVG_STROKE_CAP_SQUARE);
    EXPECT_EQ(join, TVG_STROKE_JOIN_BEVEL);
    EXPECT_EQ(miter, 4);
    // Default width 0 is asserted alongside the cap, join and miter limit.
    EXPECT_EQ(width, 0);
    tvg_paint_del(s);
}

TEST(VectorShape, JoinsFillTheOuterCorner)
{
    // The path turns a right angle at (10, 10) with width 10, so the stroke bands are columns
    // 5..15 and rows 5..15. Pixels with both x and y below 10 can only be painted by the join. The
    // default probe pixel is (6, 6).
    auto corner = [](Tvg_Stroke_Join join, int at = 6) {
        VecCanvas cv(60, 60);
        Tvg_Paint s = tvg_shape_new();
        tvg_shape_move_to(s, 10, 50);
        tvg_shape_line_to(s, 10, 10);
        tvg_shape_line_to(s, 50, 10);
        tvg_shape_set_stroke_color(s, 255, 255, 255, 255);
        tvg_shape_set_stroke_width(s, 10);
        tvg_shape_set_stroke_cap(s, TVG_STROKE_CAP_BUTT);
        tvg_shape_set_stroke_join(s, join);
        cv.add(s);
        cv.draw();
        return cv.alpha(at, at); // towards the outer corner of the join
    };
    // Miter fills the whole outer square down to (5, 5), which includes (6, 6).
    EXPECT_EQ(corner(TVG_STROKE_JOIN_MITER), 255u);
    // Bevel cuts the corner along x + y = 15 (from (5, 10) to (10, 5)). Pixel centre (6.5, 6.5)
    // sums to 13, which is outside the cut.
    EXPECT_EQ(corner(TVG_STROKE_JOIN_BEVEL), 0u);
    // Round: a quarter disc of radius 5 about (10, 10).
    EXPECT_EQ(corner(TVG_STROKE_JOIN_ROUND, 7), 255u);
    // Centre (7.5, 7.5) lies about 3.5 from (10, 10), inside the radius. Centre (5.5, 5.5) lies
    // about 6.4 away, outside it.
    EXPECT_EQ(corner(TVG_STROKE_JOIN_ROUND, 5), 0u);
    EXPECT_EQ(corner(TVG_STROKE_JOIN_BEVEL, 5), 0u);
    // Pixel (5, 5) is the last pixel inside the miter square that both bevel and round leave
    // empty.
    EXPECT_EQ(corner(TVG_STROKE_JOIN_MITER, 5), 255u);
}

TEST(VectorShape, FillRuleEvenOddLeavesAHole)
{
    for (Tvg_Fill_Rule rule : {TVG_FILL_RULE_NON_ZERO, TVG_FILL_RULE_EVEN_ODD}) {
        VecCanvas cv(60, 60);
        Tvg_Paint s = tvg_shape_new();
        tvg_shape_append_rect(s, 0, 0, 60, 60, 0, 0, true);
        // Both rectangles get the same direction flag, so inside the inner one the winding number
        // is 2. Non-zero fills it, while even-odd sees an even crossing count and leaves a hole.
        tvg_shape_append_rect(s, 20, 20, 20, 20, 0, 0, true);
        tvg_shape_set_fill_color(s, 255, 255, 255, 255);
        tvg_shape_set_fill_rule(s, rule);
        Tvg_Fill_Rule got;
        // The getter must report back whichever rule was just set.
        tvg_shape_get_fill_rule(s, &got);
        EXPECT_EQ(got, rule);
        cv.add(s);
        cv.draw();
        EXPECT_EQ(cv.alpha(30, 30), rule == TVG_FILL_RULE_EVEN_ODD ? 0u : 255u);
        // The point (10, 10) lies only inside the outer rectangle, so it is filled under both
        // rules.
        EXPECT_EQ(cv.alpha(10, 10), 255u);
    }
}

TEST(VectorShape, PaintOrderPutsTheStrokeUnderTheFill)
{
    for (bool strokeFirst : {false, true}) {
        VecCanvas cv(60, 60);
        Tvg_Paint s = vecRect(10, 10, 40, 40, 255, 0, 0);
        tvg_shape_set_stroke_color(s, 0, 0, 255, 255);
        tvg_shape_set_stroke_width(s, 10);
        // The stroke is 10 wide and centred on the outline at x = 10, so it spans columns 5..15,
        // half inside the red fill and half outside.
        ASSERT_EQ(tvg_shape_set_paint_order(s, strokeFirst), TVG_RESULT_SUCCESS);
        cv.add(s);
        cv.draw();
        // Inside the outline the stroke covers the fill unless it is drawn first.
        EXPECT_EQ(cv.px(12, 30), strokeFirst ? 0xFFFF0000u : 0xFF0000FFu);
        // Column 7 is outside the outline, so only the stroke reaches it whatever the order.
        EXPECT_EQ(cv.px(7, 30), 0xFF0000FFu);
    }
}

TEST(VectorShape, TrimPathKeepsAPartOfTheLength)
{
    struct Case {
        float begin, end;
        int from, to; // covered columns [from, to)
    } cases[] = {{0, 0.5f, 0, 50}, {0.25f, 0.75f, 25, 75}, {0.75f, 0.25f, 25, 75}, {0, 1, 0, 100}};
    for (const Case &c : cases) {
        VecCanvas cv(100, 10);
        Tvg_Paint s = tvg_shape_new();
        tvg_shape_move_to(s, 0, 5);
        tvg_shape_line_to(s, 100, 5);
        tvg_shape_set_stroke_color(s, 255, 255, 255, 255);
        tvg_shape_set_stroke_width(s, 4);
        // Butt caps keep the trimmed ends at the exact trim points; other caps would extend past
        // them.
        tvg_shape_set_stroke_cap(s, TVG_STROKE_CAP_BUTT);
        ASSERT_EQ(tvg_shape_set_trimpath(s, c.begin, c.end, true), TVG_RESULT_SUCCESS);
        cv.add(s);
        cv.draw();
        std::vector<int> runs = cv.runs(5);
        ASSERT_EQ(runs.size(), 1u) << c.begin << "-" << c.end;
        EXPECT_EQ(runs[0], c.to - c.from);
        // Both end columns must be mostly covered, which pins the kept span to [from, to) and not
        // just its length.
        EXPECT_GT(cv.alpha(c.from, 5), 127u);
        EXPECT_GT(cv.alpha(c.to - 1, 5), 127u);
    }
}

TEST(VectorShape, TrimPathAcrossSubpathsInSequence)
{
    // Two segments of 50 each; trimming 0..0.75 of the whole keeps the first
    // and half of the second, simultaneous trimming 3/4 of each.
    for (bool simultaneous : {false, true}) {
        VecCanvas cv(100, 30);
        Tvg_Paint s = tvg_shape_new();
        tvg_shape_move_to(s, 0, 5);
        tvg_shape_line_to(s, 50, 5);
        tvg_shape_move_to(s, 0, 20);
        tvg_shape_line_to(s, 50, 20);
        tvg_shape_set_stroke_color(s, 255, 255, 255, 255);
        tvg_shape_set_stroke_width(s, 4);
        tvg_shape_set_stroke_cap(s, TVG_STROKE_CAP_BUTT);
        // When not simultaneous, 0.75 of the total 100 is 75: the first segment's 50 plus 25 of
        // the second. When simultaneous, each 50-long segment keeps 37.5, which the test expects
        // to cover 38 columns.
        tvg_shape_set_trimpath(s, 0, 0.75f, simultaneous);
        cv.add(s);
        cv.draw();
        EXPECT_EQ(cv.covered(5), simultaneous ? 38 : 50);
        EXPECT_EQ(cv.covered(20), simultaneous ? 38 : 25);
    }
}

TEST(VectorShape, AliasedOptionDrawsNoPartialPixels)
{
    for (bool aliased : {false, true}) {
        // This builds the canvas with the aliased engine option for one pass and the default for
        // the other; the other constructor arguments stay the same.
        VecCanvas cv(40, 40, 0, aliased ? TVG_ENGINE_OPTION_ALIASED : TVG_ENGINE_OPTION_DEFAULT);
        Tvg_Paint s = tvg_shape_new();
        // A radius of 13.3 puts the edge mid-pixel all round, so the anti-aliased pass is sure to
        // produce partial pixels.
        tvg_shape_append_circle(s, 20, 20, 13.3f, 13.3f, true);
        tvg_shape_set_fill_color(s, 255, 255, 255, 255);
        cv.add(s);
        cv.draw();
        int partial = 0;
        for (int y = 0; y < 40; ++y)
            for (int x = 0; x < 40; ++x) partial += cv.alpha(x, y) != 0 && cv.alpha(x, y) != 255;
        if (aliased)
            EXPECT_EQ(partial, 0);
        else
            EXPECT_GT(partial, 0);
    }
}

TEST(VectorShape, CircleAndRoundedRectOutlines)
{
    VecCanvas cv(100, 100);
    Tvg_Paint c = tvg_shape_new();
    // This circle spans 10..50 in both axes, so row 30 crosses its full 40-pixel diameter.
    tvg_shape_append_circle(c, 30, 30, 20, 20, true);
    tvg_shape_set_fill_color(c, 255, 255, 255, 255);
    cv.add(c);
    Tvg_Paint r = tvg_shape_new();
    // The rectangle spans 60..90 with corner radius 10. Pixel centre (61.5, 61.5) is about 12 from
    // the corner's arc centre (70, 70), outside the rounding.
    tvg_shape_append_rect(r, 60, 60, 30, 30, 10, 10, false);
    tvg_shape_set_fill_color(r, 255, 255, 255, 255);
    cv.add(r);
    cv.draw();
    EXPECT_NEAR(cv.covered(30), 40, 1);
    EXPECT_EQ(cv.alpha(30, 30), 255u);
    // Centre (13.5, 13.5) is about 23 from (30, 30), past the radius of 20.
    EXPECT_EQ(cv.alpha(13, 13), 0u); // outside the circle, inside its box
    EXPECT_EQ(cv.alpha(61, 61), 0u); // the rounded corner
    EXPECT_EQ(cv.alpha(75, 75), 255u);
}

TEST(VectorShape, PathCommandsRoundTrip)
{
    Tvg_Paint s = tvg_shape_new();
    tvg_shape_move_to(s, 1, 2);
    tvg_shape_line_to(s, 3, 4);
    tvg_shape_cubic_to(s, 5, 6, 7, 8, 9, 10);
    tvg_shape_close(s);
    const Tvg_Path_Command *cmds;
    const Tvg_Point *pts;
    uint32_t nc, np;
    ASSERT_EQ(tvg_shape_get_path(s, &cmds, &nc, &pts, &np), TVG_RESULT_SUCCESS);
    ASSERT_EQ(nc, 4u);
    // The move and line take one point each and the cubic takes three, while close takes none: 1 +
    // 1 + 3 = 5. The cubic's end point is the last of them.
    ASSERT_EQ(np, 5u);
    EXPECT_EQ(cmds[0], TVG_PATH_COMMAND_MOVE_TO);
    EXPECT_EQ(cmds[1], TVG_PATH_COMMAND_LINE_TO);
    EXPECT_EQ(cmds[2], TVG_PATH_COMMAND_CUBIC_TO);
    EXPECT_EQ(cmds[3], TVG_PATH_COMMAND_CLOSE);
    EXPECT_EQ(pts[4].x, 9);
    EXPECT_EQ(pts[4].y, 10);

    // append_path takes exactly as many points as its commands use.
    const Tvg_Path_Command more[] = {TVG_PATH_COMMAND_MOVE_TO, TVG_PATH_COMMAND_LINE_TO};
    const Tvg_Point two[] = {{0, 0}, {1, 1}};
    EXPECT_EQ(tvg_shape_append_path(s, more, 2, two, 1), TVG_RESULT_INVALID_ARGUMENT);
    EXPECT_EQ(tvg_shape_append_path(s, more, 2, two, 2), TVG_RESULT_SUCCESS);
    const Tvg_Path_Command bad[] = {9};
    // A command value outside the known commands is rejected.
    EXPECT_EQ(tvg_shape_append_path(s, bad, 1, two, 1), TVG_RESULT_INVALID_ARGUMENT);

    // reset drops the path and keeps the colour
    tvg_shape_set_fill_color(s, 1, 2, 3, 4);
    ASSERT_EQ(tvg_shape_reset(s), TVG_RESULT_SUCCESS);
    tvg_shape_get_path(s, &cmds, &nc, &pts, &np);
    EXPECT_EQ(nc, 0u);
    uint8_t r, g, b, a;
    tvg_shape_get_fill_color(s, &r, &g, &b, &a);
    // The alpha set before the reset survives it while the command count drops to zero.
    EXPECT_EQ(a, 4);
    tvg_paint_del(s);
}

TEST(VectorShape, BrokenCoordinatesDrawNothingAndKeepTheCanvasWorking)
{
    VecCanvas cv(20, 20);
    Tvg_Paint bad = tvg_shape_new();
    tvg_shape_move_to(bad, 0, 0);
    // The non-finite coordinates must not paint anything or fail the whole draw.
    tvg_shape_line_to(bad, NAN, 5);
    tvg_shape_line_to(bad, 5, INFINITY);
    tvg_shape_set_fill_color(bad, 255, 0, 0, 255);
    cv.add(bad);
    Tvg_Paint flat = vecRect(0, 0, 10, 10, 255, 0, 0);
    // A zero scale collapses the shape to nothing, so it must be skipped rather than drawn or
    // inverted.
    tvg_paint_scale(flat, 0); // not invertible
    cv.add(flat);
    cv.add(vecRect(10, 10, 5, 5, 0, 255, 0));
    ASSERT_EQ(cv.draw(), TVG_RESULT_SUCCESS);
    // The later green rectangle still draws, which shows the bad shapes did not stop the canvas.
    EXPECT_EQ(cv.px(12, 12), 0xFF00FF00u);
    // Pixel (2, 2) lies under both red shapes and must stay empty, so neither painted.
    EXPECT_EQ(cv.px(2, 2), 0u);
}

TEST(VectorShape, HostileValuesFinishQuickly)
{
    VecCanvas cv(50, 50);
    // A dash pattern far finer than the line is long draws a solid line.
    Tvg_Paint s = cv.add(tvg_shape_new());
    tvg_shape_move_to(s, 0, 25);
    // The line is 1e7 long with a period of 2e-4, about 5e10 dash periods.
    tvg_shape_line_to(s, 1e7f, 25);
    tvg_shape_set_stroke_color(s, 255, 255, 255, 255);
    tvg_shape_set_stroke_width(s, 2);
    const float fine[] = {1e-4f, 1e-4f};
    ASSERT_EQ(tvg_shape_set_stroke_dash(s, fine, 2, 0), TVG_RESULT_SUCCESS);
    // Huge coordinates, widths and blur.
    Tvg_Paint big = cv.add(tvg_shape_new());
    tvg_shape_append_circle(big, 1e20f, -1e20f, 1e30f, 1e30f, true);
    tvg_shape_set_fill_color(big, 255, 0, 0, 128);
    tvg_shape_set_stroke_color(big, 255, 0, 0, 128);
    tvg_shape_set_stroke_width(big, 1e9f);
    tvg_shape_set_trimpath(big, 0.1f, 0.3f, false);
    Tvg_Paint scene = cv.add(tvg_scene_new());
    tvg_scene_add(scene, vecRect(0, 0, 10, 10, 0, 0, 255));
    // This applies a gaussian blur with a 1e9 argument to the scene holding a small rectangle.
    tvg_scene_add_effect_gaussian_blur(scene, 1e9, 0, 1, 0);
    EXPECT_EQ(cv.draw(), TVG_RESULT_SUCCESS);
    // Row 25 needs only some coverage here, not an exact width.
    EXPECT_EQ(cv.covered(25, 250) > 0, true);
}

// Dashes past what is worth making are left out and the line drawn solid,
// on row 25 of the canvas:
// - a path whose first line starts where no move put it (the origin) and
//   runs out past where floats still step: measured along the line as it
//   is dashed, the pattern is far finer than the line is long (measured
//   along the path's own points, it looked short, and the dashing made four
//   million dashes before it gave up);
// - some 90,000 periods, under the count that is fine enough to look
//   solid, but each dash with round caps of a dozen corners each: more
//   corners than dashes may come to (it took seconds and gigabytes).
TEST(VectorShape, DashesPastWhatIsWorthMakingDrawSolid)
{
    // With fromOrigin set, no move is issued, so the line starts at the origin.
    const struct {
        bool fromOrigin;
        float to;
        Tvg_Stroke_Cap cap;
        float dash[2];
    } cases[] = {{true, 3e38f, TVG_STROKE_CAP_BUTT, {1.7625f, 1.1875f}}, {false, 1e6f, TVG_STROKE_CAP_ROUND, {4, 7}}};
    for (const auto &k : cases) {
        VecCanvas cv(50, 50);
        Tvg_Paint s = cv.add(tvg_shape_new());
        if (!k.fromOrigin) tvg_shape_move_to(s, 0, 0);
        tvg_shape_line_to(s, k.to, 0);
        // This moves the line from y = 0 onto row 25, the row that is measured.
        tvg_paint_translate(s, 0, 25);
        tvg_shape_set_stroke_color(s, 255, 255, 255, 255);
        tvg_shape_set_stroke_width(s, 4);
        tvg_shape_set_stroke_cap(s, k.cap);
        ASSERT_EQ(tvg_shape_set_stroke_dash(s, k.dash, 2, 0), TVG_RESULT_SUCCESS);
        ASSERT_EQ(cv.draw(), TVG_RESULT_SUCCESS);
        // A solid 4-wide line across the canvas covers all 50 columns of row 25; any dash gap
        // would lower the count.
        EXPECT_EQ(cv.covered(25), 50) << k.to;
    }
}

TEST(VectorShape, TrimOfAClosedPathRunsOverItsStart)
{
    // A square drawn clockwise from its top-left corner; 0.875 .. 1.125 keeps
    // the upper half of the left side and the left half of the top.
    VecCanvas cv(60, 60);
    Tvg_Paint s = cv.add(tvg_shape_new());
    // The perimeter is 160, in order: top 0..40, right 40..80, bottom 80..120, left 120..160.
    tvg_shape_append_rect(s, 10, 10, 40, 40, 0, 0, true);
    tvg_shape_set_stroke_color(s, 255, 255, 255, 255);
    tvg_shape_set_stroke_width(s, 2);
    // 0.875 * 160 = 140 and 1.125 * 160 = 180. That keeps 140..160 (the left side from y = 30 up
    // to 10), then wraps to 0..20 (the top from x = 10 to 30).
    tvg_shape_set_trimpath(s, 0.875f, 1.125f, true);
    cv.draw();
    EXPECT_EQ(cv.alpha(10, 20), 255u); // left side, upper half
    EXPECT_EQ(cv.alpha(10, 40), 0u);   // left side, lower half
    EXPECT_EQ(cv.alpha(20, 10), 255u); // top, left half
    EXPECT_EQ(cv.alpha(40, 10), 0u);   // top, right half
    // Nothing in the kept span reaches the right side.
    EXPECT_EQ(cv.alpha(50, 30), 0u);   // right side
}
