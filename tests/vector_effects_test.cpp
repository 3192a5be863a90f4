// Scene effects: gaussian blur, drop shadow, fill, tint and tritone.

#include <gtest/gtest.h>

#include "vector_fixture.h"

namespace {

// A scene holding one opaque square in the middle of a 100 x 100 canvas.
Tvg_Paint squareScene(VecCanvas &cv, uint8_t r = 255, uint8_t g = 255, uint8_t b = 255)
{
    Tvg_Paint scene = cv.add(tvg_scene_new());
    tvg_scene_add(scene, vecRect(30, 30, 40, 40, r, g, b));
    return scene;
}

} // namespace

TEST(VectorEffects, BlurEdgesFallMonotonically)
{
    VecCanvas cv(100, 100);
    Tvg_Paint scene = squareScene(cv);
    ASSERT_EQ(tvg_scene_add_effect_gaussian_blur(scene, 4, 0, 0, 100), TVG_RESULT_SUCCESS);
    cv.draw();
    // Along the middle row: rising into the square, falling out of it.
    for (int x = 1; x <= 50; ++x) EXPECT_GE(cv.alpha(x, 50), cv.alpha(x - 1, 50)) << x;
    for (int x = 51; x < 100; ++x) EXPECT_LE(cv.alpha(x, 50), cv.alpha(x - 1, 50)) << x;
    EXPECT_EQ(cv.alpha(50, 50), 255u); // the middle stays solid
    EXPECT_GT(cv.alpha(27, 50), 0u);   // spread outside the square
    EXPECT_LT(cv.alpha(31, 50), 255u); // and softened inside it
    EXPECT_EQ(cv.alpha(5, 50), 0u);    // but not far
    EXPECT_NEAR((int)cv.alpha(30, 50), 128, 24);
}

TEST(VectorEffects, BlurDirection)
{
    VecCanvas cv(100, 100);
    Tvg_Paint scene = squareScene(cv);
    tvg_scene_add_effect_gaussian_blur(scene, 4, 1, 0, 100); // horizontal only
    cv.draw();
    EXPECT_GT(cv.alpha(28, 50), 0u);
    EXPECT_EQ(cv.alpha(50, 28), 0u); // the top edge stays sharp
    EXPECT_EQ(cv.alpha(50, 30), 255u);
    EXPECT_EQ(tvg_scene_add_effect_gaussian_blur(scene, 4, 3, 0, 100), TVG_RESULT_INVALID_ARGUMENT);
    EXPECT_EQ(tvg_scene_add_effect_gaussian_blur(scene, -1, 0, 0, 100), TVG_RESULT_INVALID_ARGUMENT);
}

TEST(VectorEffects, ClearEffectsDrawsThePlainScene)
{
    VecCanvas cv(100, 100);
    Tvg_Paint scene = squareScene(cv);
    tvg_scene_add_effect_gaussian_blur(scene, 4, 0, 0, 100);
    ASSERT_EQ(tvg_scene_clear_effects(scene), TVG_RESULT_SUCCESS);
    cv.draw();
    EXPECT_EQ(cv.alpha(29, 50), 0u);
    EXPECT_EQ(cv.alpha(30, 50), 255u);
}

TEST(VectorEffects, DropShadowFallsAtTheAngleAndDistance)
{
    VecCanvas cv(100, 100);
    Tvg_Paint scene = squareScene(cv, 255, 0, 0);
    // Angle 0: to the right; no blur.
    ASSERT_EQ(tvg_scene_add_effect_drop_shadow(scene, 0, 0, 255, 255, 0, 10, 0, 100), TVG_RESULT_SUCCESS);
    cv.draw();
    EXPECT_EQ(cv.px(50, 50), 0xFFFF0000u); // the scene over its shadow
    EXPECT_EQ(cv.px(75, 50), 0xFF0000FFu); // the shadow beyond the right edge
    EXPECT_EQ(cv.px(25, 50), 0u);
    EXPECT_EQ(cv.px(50, 75), 0u);

    // Angle 90 points up (y grows downwards on the canvas), half-transparent.
    VecCanvas cv2(100, 100);
    Tvg_Paint s2 = squareScene(cv2, 255, 0, 0);
    tvg_scene_add_effect_drop_shadow(s2, 0, 0, 0, 128, 90, 10, 0, 100);
    cv2.draw();
    EXPECT_NEAR((int)cv2.alpha(50, 25), 128, 1);
    EXPECT_EQ(cv2.alpha(50, 75), 0u);
}

TEST(VectorEffects, FillTintAndTritoneRecolour)
{
    {
        VecCanvas cv(100, 100);
        Tvg_Paint scene = squareScene(cv, 255, 0, 0);
        tvg_scene_add_effect_fill(scene, 0, 255, 0, 128);
        cv.draw();
        EXPECT_NEAR((int)cv.alpha(50, 50), 128, 1);
        EXPECT_NEAR((int)cv.green(50, 50), 128, 1);
        EXPECT_EQ(cv.red(50, 50), 0u);
        EXPECT_EQ(cv.px(10, 10), 0u);
    }
    {
        // Full tint: white maps to the white colour, black to the black one.
        VecCanvas cv(100, 100);
        Tvg_Paint scene = cv.add(tvg_scene_new());
        tvg_scene_add(scene, vecRect(0, 0, 50, 100, 255, 255, 255));
        tvg_scene_add(scene, vecRect(50, 0, 50, 100, 0, 0, 0));
        tvg_scene_add_effect_tint(scene, 0, 0, 80, 255, 200, 0, 100);
        cv.draw();
        EXPECT_EQ(cv.px(25, 50), 0xFFFFC800u);
        EXPECT_EQ(cv.px(75, 50), 0xFF000050u);
    }
    {
        // Tritone with no blending: black, grey and white map to the three colours.
        VecCanvas cv(90, 10);
        Tvg_Paint scene = cv.add(tvg_scene_new());
        tvg_scene_add(scene, vecRect(0, 0, 30, 10, 0, 0, 0));
        tvg_scene_add(scene, vecRect(30, 0, 30, 10, 128, 128, 128));
        tvg_scene_add(scene, vecRect(60, 0, 30, 10, 255, 255, 255));
        tvg_scene_add_effect_tritone(scene, 255, 0, 0, 0, 255, 0, 0, 0, 255, 0);
        cv.draw();
        EXPECT_EQ(cv.px(15, 5), 0xFFFF0000u);
        EXPECT_GT(cv.green(45, 5), 250u);
        EXPECT_EQ(cv.px(75, 5), 0xFF0000FFu);
    }
}

TEST(VectorEffects, EffectsFollowTheSceneScale)
{
    VecCanvas cv(100, 100);
    Tvg_Paint scene = cv.add(tvg_scene_new());
    tvg_scene_add(scene, vecRect(15, 15, 20, 20, 255, 255, 255));
    tvg_paint_scale(scene, 2); // the square covers 30..70 on the canvas
    tvg_scene_add_effect_drop_shadow(scene, 0, 0, 0, 255, 0, 5, 0, 100);
    cv.draw();
    EXPECT_EQ(cv.alpha(75, 50), 255u); // 5 units = 10 pixels
    EXPECT_EQ(cv.alpha(81, 50), 0u);
}
