// Linear and radial gradients: end colours, spread modes, transforms,
// ownership and the values read back.

#include <gtest/gtest.h>

#include "vector_fixture.h"

namespace {

// Opaque red at offset 0 and opaque blue at offset 1; each stop lists offset, then red, green,
// blue and alpha, as the read-back in StrokeGradientAndStops confirms with stops[1].b of 255 and
// offset 1.
const Tvg_Color_Stop redToBlue[] = {{0, 255, 0, 0, 255}, {1, 0, 0, 255, 255}};

// Fills a w by h rectangle at the origin with g and adds it to the canvas. From then on the shape
// holds g, so no test deletes a gradient passed here. EXPECT rather than ASSERT lets the helper
// still return the shape when the set fails.
Tvg_Paint gradientRect(VecCanvas &cv, Tvg_Gradient g, float w = 100, float h = 10)
{
    Tvg_Paint s = tvg_shape_new();
    tvg_shape_append_rect(s, 0, 0, w, h, 0, 0, true);
    EXPECT_EQ(tvg_shape_set_gradient(s, g), TVG_RESULT_SUCCESS);
    return cv.add(s);
}

} // namespace

TEST(VectorGradient, LinearEndColours)
{
    VecCanvas cv(100, 10);
    Tvg_Gradient g = tvg_linear_gradient_new();
    // The ramp spans x 10 to 90, so columns 0 to 9 and 90 to 99 lie beyond its ends. x 50 is
    // halfway, giving about 128 each of red and blue.
    ASSERT_EQ(tvg_linear_gradient_set(g, 10, 0, 90, 0), TVG_RESULT_SUCCESS);
    ASSERT_EQ(tvg_gradient_set_color_stops(g, redToBlue, 2), TVG_RESULT_SUCCESS);
    gradientRect(cv, g);
    cv.draw();
    // Padded beyond the ends, blending in between.
    EXPECT_EQ(cv.px(2, 5), 0xFFFF0000u);
    EXPECT_EQ(cv.px(97, 5), 0xFF0000FFu);
    EXPECT_NEAR((int)cv.red(50, 5), 128, 4);
    EXPECT_NEAR((int)cv.blue(50, 5), 128, 4);
    // Across the ramp, red may only fall or hold from one column to the next.
    for (int x = 11; x < 90; ++x) EXPECT_LE(cv.red(x, 5), cv.red(x - 1, 5)) << x;
}

TEST(VectorGradient, RadialCentreAndRim)
{
    VecCanvas cv(100, 100);
    Tvg_Gradient g = tvg_radial_gradient_new();
    // Centre and focal point coincide at (50,50) with radius 40. (70,50) is 20 away, half the
    // radius, so red is near 128. (50,95) is 45 away and (2,2) about 68 away, both past the rim.
    ASSERT_EQ(tvg_radial_gradient_set(g, 50, 50, 40, 50, 50, 0), TVG_RESULT_SUCCESS);
    tvg_gradient_set_color_stops(g, redToBlue, 2);
    gradientRect(cv, g, 100, 100);
    cv.draw();
    EXPECT_GE(cv.red(50, 50), 250u);
    EXPECT_EQ(cv.px(50, 95), 0xFF0000FFu); // beyond the rim: padded
    EXPECT_EQ(cv.px(2, 2), 0xFF0000FFu);
    EXPECT_NEAR((int)cv.red(70, 50), 128, 8);

    float v[6];
    ASSERT_EQ(tvg_radial_gradient_get(g, &v[0], &v[1], &v[2], &v[3], &v[4], &v[5]), TVG_RESULT_SUCCESS);
    EXPECT_EQ(v[2], 40);
    EXPECT_EQ(v[5], 0);
    // A negative radius is refused.
    EXPECT_EQ(tvg_radial_gradient_set(g, 0, 0, -1, 0, 0, 0), TVG_RESULT_INVALID_ARGUMENT);
}

TEST(VectorGradient, FocalPointMovesTheStart)
{
    VecCanvas cv(100, 100);
    Tvg_Gradient g = tvg_radial_gradient_new();
    // The focal point moves 20 left to (30,50) and the red start follows it, so the centre at
    // (50,50) already holds some blue.
    tvg_radial_gradient_set(g, 50, 50, 40, 30, 50, 0);
    tvg_gradient_set_color_stops(g, redToBlue, 2);
    gradientRect(cv, g, 100, 100);
    cv.draw();
    EXPECT_GE(cv.red(30, 50), 250u);
    EXPECT_LT(cv.red(50, 50), cv.red(30, 50));
}

TEST(VectorGradient, SpreadModesBeyondTheEnds)
{
    struct Case {
        Tvg_Stroke_Fill spread;
        uint32_t red; // at x = 45: a quarter of the length past the end
    } cases[] = {{TVG_STROKE_FILL_PAD, 0}, {TVG_STROKE_FILL_REFLECT, 128}, {TVG_STROKE_FILL_REPEAT, 128}};
    for (const Case &c : cases) {
        VecCanvas cv(100, 10);
        Tvg_Gradient g = tvg_linear_gradient_new();
        // Each ramp is 20 pixels long, from x 0 to 20.
        tvg_linear_gradient_set(g, 0, 0, 20, 0);
        tvg_gradient_set_color_stops(g, redToBlue, 2);
        ASSERT_EQ(tvg_gradient_set_spread(g, c.spread), TVG_RESULT_SUCCESS);
        Tvg_Stroke_Fill got;
        tvg_gradient_get_spread(g, &got);
        EXPECT_EQ(got, c.spread);
        gradientRect(cv, g);
        cv.draw();
        // At x 30, half a length past the end, pad keeps blue. Reflect and repeat are both halfway
        // through a cycle, with red about 128.
        EXPECT_NEAR((int)cv.red(30, 5), c.spread == TVG_STROKE_FILL_PAD ? 0 : 128, 16) << c.spread;
        // Just past the end: repeat starts over in red, reflect stays blue, pad is blue.
        int past = cv.red(21, 5);
        // At x 21 the position is 1.05 lengths. Repeat restarts at about 242 red; reflect runs
        // back from blue at about 13 red.
        if (c.spread == TVG_STROKE_FILL_REPEAT)
            EXPECT_GT(past, 200);
        else
            EXPECT_LT(past, 40);
    }
    Tvg_Gradient g = tvg_linear_gradient_new();
    // Only the three spreads 0 to 2 are accepted. This g never joined a shape, so the test deletes
    // it.
    EXPECT_EQ(tvg_gradient_set_spread(g, (Tvg_Stroke_Fill)3), TVG_RESULT_INVALID_ARGUMENT);
    tvg_gradient_del(g);
}

TEST(VectorGradient, TransformMovesTheGradient)
{
    VecCanvas cv(100, 10);
    Tvg_Gradient g = tvg_linear_gradient_new();
    tvg_linear_gradient_set(g, 0, 0, 20, 0);
    tvg_gradient_set_color_stops(g, redToBlue, 2);
    // e13 is the x translation. The ramp moves 50 right to span 50 to 70, so x 40 is before it, x
    // 60 is its middle and x 80 is past it.
    Tvg_Matrix m = {1, 0, 50, 0, 1, 0, 0, 0, 1};
    ASSERT_EQ(tvg_gradient_set_transform(g, &m), TVG_RESULT_SUCCESS);
    Tvg_Matrix back;
    tvg_gradient_get_transform(g, &back);
    EXPECT_EQ(back.e13, 50);
    gradientRect(cv, g);
    cv.draw();
    EXPECT_EQ(cv.px(40, 5), 0xFFFF0000u); // before the moved start
    EXPECT_NEAR((int)cv.red(60, 5), 128, 8);
    EXPECT_EQ(cv.px(80, 5), 0xFF0000FFu);
}

TEST(VectorGradient, StrokeGradientAndStops)
{
    VecCanvas cv(100, 20);
    Tvg_Paint s = cv.add(tvg_shape_new());
    tvg_shape_move_to(s, 0, 10);
    tvg_shape_line_to(s, 100, 10);
    // A width of 6 centred on y 10 covers rows 7 to 13 and leaves row 2 empty. The ramp along the
    // whole line puts red at x 3 and blue at x 97.
    tvg_shape_set_stroke_width(s, 6);
    Tvg_Gradient g = tvg_linear_gradient_new();
    tvg_linear_gradient_set(g, 0, 0, 100, 0);
    tvg_gradient_set_color_stops(g, redToBlue, 2);
    ASSERT_EQ(tvg_shape_set_stroke_gradient(s, g), TVG_RESULT_SUCCESS);
    cv.draw();
    EXPECT_GT(cv.red(3, 10), 240u);
    EXPECT_GT(cv.blue(97, 10), 240u);
    EXPECT_EQ(cv.alpha(50, 2), 0u);

    const Tvg_Color_Stop *stops;
    uint32_t n;
    ASSERT_EQ(tvg_gradient_get_color_stops(g, &stops, &n), TVG_RESULT_SUCCESS);
    ASSERT_EQ(n, 2u);
    EXPECT_EQ(stops[1].b, 255);
    EXPECT_EQ(stops[1].offset, 1);
}

TEST(VectorGradient, AGradientBelongsToOnePaint)
{
    Tvg_Paint a = tvg_shape_new(), b = tvg_shape_new();
    Tvg_Gradient g = tvg_linear_gradient_new();
    ASSERT_EQ(tvg_shape_set_gradient(a, g), TVG_RESULT_SUCCESS);
    EXPECT_EQ(tvg_shape_set_gradient(a, g), TVG_RESULT_SUCCESS); // again on its owner: nothing changes
    // Once a shape holds a gradient, every other shape refuses it, as fill or as stroke, and it
    // cannot be deleted while held.
    EXPECT_EQ(tvg_shape_set_gradient(b, g), TVG_RESULT_INSUFFICIENT_CONDITION);
    EXPECT_EQ(tvg_shape_set_stroke_gradient(b, g), TVG_RESULT_INSUFFICIENT_CONDITION);
    EXPECT_EQ(tvg_gradient_del(g), TVG_RESULT_INSUFFICIENT_CONDITION);
    Tvg_Gradient got = nullptr;
    tvg_shape_get_gradient(a, &got);
    EXPECT_EQ(got, g);
    // A solid colour replaces the gradient.
    tvg_shape_set_fill_color(a, 1, 2, 3, 4);
    tvg_shape_get_gradient(a, &got);
    EXPECT_EQ(got, nullptr);
    tvg_paint_del(a);
    tvg_paint_del(b);
}

TEST(VectorGradient, NoStopsDrawsNothing)
{
    VecCanvas cv(10, 10);
    // A gradient with no stops paints nothing, yet drawing still succeeds.
    gradientRect(cv, tvg_linear_gradient_new(), 10, 10);
    ASSERT_EQ(cv.draw(), TVG_RESULT_SUCCESS);
    EXPECT_EQ(cv.px(5, 5), 0u);
}
