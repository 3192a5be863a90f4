// The software canvas: engine start, target with stride, viewport, clear
// switch, paint order and list changes, the draw/sync cycle and pixel layouts.

#include <gtest/gtest.h>

#include "vector_fixture.h"

TEST(VectorCanvas, NeedsARunningEngine)
{
    // Other code of this process may have started the engine: stop it
    // completely for the test, and start it as often again at the end.
    int earlier = 0;
    while (earlier < 1000 && tvg_engine_term() == TVG_RESULT_SUCCESS) ++earlier;
    EXPECT_EQ(tvg_swcanvas_create(TVG_ENGINE_OPTION_DEFAULT), nullptr);
    // Starts are counted; a canvas can only be made while the engine runs.
    ASSERT_EQ(tvg_engine_init(2), TVG_RESULT_SUCCESS);
    ASSERT_EQ(tvg_engine_init(2), TVG_RESULT_SUCCESS);
    EXPECT_EQ(tvg_engine_term(), TVG_RESULT_SUCCESS);
    Tvg_Canvas c = tvg_swcanvas_create(TVG_ENGINE_OPTION_DEFAULT);
    EXPECT_NE(c, nullptr);
    tvg_canvas_destroy(c);
    EXPECT_EQ(tvg_engine_term(), TVG_RESULT_SUCCESS);
    EXPECT_EQ(tvg_swcanvas_create(TVG_ENGINE_OPTION_DEFAULT), nullptr);
    EXPECT_EQ(tvg_engine_term(), TVG_RESULT_INSUFFICIENT_CONDITION);
    for (int i = 0; i < earlier; ++i) tvg_engine_init(2);
}

TEST(VectorCanvas, TargetChecks)
{
    VecCanvas cv(10, 10);
    uint32_t px[100];
    EXPECT_EQ(tvg_swcanvas_set_target(cv.canvas, nullptr, 10, 10, 10, TVG_COLORSPACE_ARGB8888),
              TVG_RESULT_INVALID_ARGUMENT);
    EXPECT_EQ(tvg_swcanvas_set_target(cv.canvas, px, 5, 10, 10, TVG_COLORSPACE_ARGB8888),
              TVG_RESULT_INVALID_ARGUMENT); // stride below the width
    EXPECT_EQ(tvg_swcanvas_set_target(cv.canvas, px, 10, 0, 10, TVG_COLORSPACE_ARGB8888), TVG_RESULT_INVALID_ARGUMENT);
    EXPECT_EQ(tvg_swcanvas_set_target(cv.canvas, px, 10, 10, 10, TVG_COLORSPACE_UNKNOWN), TVG_RESULT_INVALID_ARGUMENT);
    EXPECT_EQ(tvg_canvas_draw(nullptr, true), TVG_RESULT_INVALID_ARGUMENT);
    // A canvas without a target cannot draw.
    Tvg_Canvas bare = tvg_swcanvas_create(TVG_ENGINE_OPTION_DEFAULT);
    EXPECT_EQ(tvg_canvas_draw(bare, true), TVG_RESULT_INSUFFICIENT_CONDITION);
    tvg_canvas_destroy(bare);
}

TEST(VectorCanvas, StrideLeavesThePaddingAlone)
{
    VecCanvas cv(20, 10, 12);
    for (uint32_t &p : cv.buf) p = 0x12345678u;
    cv.add(vecRect(-5, -5, 100, 100, 0, 255, 0));
    cv.draw();
    for (uint32_t y = 0; y < 10; ++y) {
        for (uint32_t x = 0; x < 20; ++x) ASSERT_EQ(cv.px(x, y), 0xFF00FF00u);
        for (uint32_t x = 20; x < 32; ++x) ASSERT_EQ(cv.buf[y * 32 + x], 0x12345678u);
    }
}

TEST(VectorCanvas, ViewportLimitsTheDrawnArea)
{
    VecCanvas cv(40, 40);
    for (uint32_t &p : cv.buf) p = 0x11111111u;
    cv.add(vecRect(0, 0, 40, 40, 255, 0, 0));
    ASSERT_EQ(tvg_canvas_set_viewport(cv.canvas, 10, 10, 20, 20), TVG_RESULT_SUCCESS);
    cv.draw();
    EXPECT_EQ(cv.px(15, 15), 0xFFFF0000u);
    EXPECT_EQ(cv.px(29, 29), 0xFFFF0000u);
    EXPECT_EQ(cv.px(5, 5), 0x11111111u); // neither drawn nor cleared
    EXPECT_EQ(cv.px(30, 30), 0x11111111u);
    EXPECT_EQ(tvg_canvas_set_viewport(cv.canvas, 0, 0, -1, 5), TVG_RESULT_INVALID_ARGUMENT);

    // Drawing is not shifted by the viewport: the paint stays where it is.
    VecCanvas cv2(40, 40);
    cv2.add(vecRect(0, 0, 15, 15, 0, 0, 255));
    tvg_canvas_set_viewport(cv2.canvas, 10, 10, 30, 30);
    cv2.draw();
    EXPECT_EQ(cv2.px(12, 12), 0xFF0000FFu);
    EXPECT_EQ(cv2.px(20, 20), 0u);
}

TEST(VectorCanvas, ClearSwitchKeepsEarlierPixels)
{
    VecCanvas cv(20, 20);
    Tvg_Paint a = cv.add(vecRect(0, 0, 10, 10, 255, 0, 0));
    cv.draw();
    tvg_canvas_remove(cv.canvas, a);
    cv.add(vecRect(10, 10, 10, 10, 0, 255, 0));
    cv.draw(false);
    EXPECT_EQ(cv.px(5, 5), 0xFFFF0000u); // kept
    EXPECT_EQ(cv.px(15, 15), 0xFF00FF00u);
    cv.draw(true);
    EXPECT_EQ(cv.px(5, 5), 0u); // cleared
    EXPECT_EQ(cv.px(15, 15), 0xFF00FF00u);
}

TEST(VectorCanvas, InsertOrderAndRemove)
{
    VecCanvas cv(10, 10);
    Tvg_Paint red = cv.add(vecRect(0, 0, 10, 10, 255, 0, 0));
    Tvg_Paint green = vecRect(0, 0, 10, 10, 0, 255, 0);
    ASSERT_EQ(tvg_canvas_insert(cv.canvas, green, red), TVG_RESULT_SUCCESS); // under red
    cv.draw();
    EXPECT_EQ(cv.px(5, 5), 0xFFFF0000u);
    Tvg_Paint blue = vecRect(0, 0, 10, 10, 0, 0, 255);
    ASSERT_EQ(tvg_canvas_insert(cv.canvas, blue, nullptr), TVG_RESULT_SUCCESS); // on top
    cv.draw();
    EXPECT_EQ(cv.px(5, 5), 0xFF0000FFu);
    ASSERT_EQ(tvg_canvas_remove(cv.canvas, blue), TVG_RESULT_SUCCESS);
    ASSERT_EQ(tvg_canvas_remove(cv.canvas, red), TVG_RESULT_SUCCESS);
    cv.draw();
    EXPECT_EQ(cv.px(5, 5), 0xFF00FF00u);
    // A paint sits in one canvas once.
    EXPECT_EQ(tvg_canvas_add(cv.canvas, green), TVG_RESULT_INSUFFICIENT_CONDITION);
    Tvg_Paint stray = vecRect(0, 0, 1, 1, 0, 0, 0);
    EXPECT_EQ(tvg_canvas_remove(cv.canvas, stray), TVG_RESULT_INVALID_ARGUMENT);
    EXPECT_EQ(tvg_canvas_insert(cv.canvas, stray, stray), TVG_RESULT_INVALID_ARGUMENT);
    tvg_paint_del(stray);
    ASSERT_EQ(tvg_canvas_remove(cv.canvas, nullptr), TVG_RESULT_SUCCESS); // everything
    cv.draw();
    EXPECT_EQ(cv.px(5, 5), 0u);
}

TEST(VectorCanvas, DrawSyncCycle)
{
    VecCanvas cv(10, 10);
    cv.add(vecRect(0, 0, 10, 10, 255, 0, 0));
    ASSERT_EQ(tvg_canvas_update(cv.canvas), TVG_RESULT_SUCCESS);
    ASSERT_EQ(tvg_canvas_draw(cv.canvas, true), TVG_RESULT_SUCCESS);
    // Until sync, the frame is open: no second draw, no list changes.
    EXPECT_EQ(tvg_canvas_draw(cv.canvas, true), TVG_RESULT_INSUFFICIENT_CONDITION);
    EXPECT_EQ(tvg_canvas_update(cv.canvas), TVG_RESULT_INSUFFICIENT_CONDITION);
    Tvg_Paint extra = vecRect(0, 0, 1, 1, 0, 0, 0);
    EXPECT_EQ(tvg_canvas_add(cv.canvas, extra), TVG_RESULT_INSUFFICIENT_CONDITION);
    ASSERT_EQ(tvg_canvas_sync(cv.canvas), TVG_RESULT_SUCCESS);
    EXPECT_EQ(cv.px(5, 5), 0xFFFF0000u);
    EXPECT_EQ(tvg_canvas_sync(cv.canvas), TVG_RESULT_SUCCESS); // nothing open: nothing to wait for
    EXPECT_EQ(tvg_canvas_add(cv.canvas, extra), TVG_RESULT_SUCCESS);
    // Drawing without an update first works too.
    ASSERT_EQ(tvg_canvas_draw(cv.canvas, true), TVG_RESULT_SUCCESS);
    ASSERT_EQ(tvg_canvas_sync(cv.canvas), TVG_RESULT_SUCCESS);
}

TEST(VectorCanvas, PixelLayouts)
{
    struct Case {
        Tvg_Colorspace cs;
        uint32_t expect; // red at half alpha
    } cases[] = {
        {TVG_COLORSPACE_ARGB8888, 0x80800000u},
        {TVG_COLORSPACE_ARGB8888S, 0x80FF0000u},
        {TVG_COLORSPACE_ABGR8888, 0x80000080u},
        {TVG_COLORSPACE_ABGR8888S, 0x800000FFu},
    };
    for (const Case &c : cases) {
        VecCanvas cv(4, 4, 0, TVG_ENGINE_OPTION_DEFAULT, c.cs);
        cv.add(vecRect(0, 0, 4, 4, 255, 0, 0, 128));
        cv.draw();
        EXPECT_EQ(cv.px(1, 1), c.expect) << c.cs;
        // Drawing over kept pixels reads them in the same layout.
        cv.draw(false);
        uint32_t twice = cv.px(1, 1);
        EXPECT_NEAR((int)(twice >> 24), 192, 1) << c.cs;
    }
}

TEST(VectorCanvas, DestroyingTheCanvasReleasesItsPaints)
{
    tvg_engine_init(1);
    Tvg_Canvas c = tvg_swcanvas_create(TVG_ENGINE_OPTION_DEFAULT);
    Tvg_Paint kept = tvg_shape_new();
    tvg_paint_ref(kept);
    tvg_canvas_add(c, kept);
    tvg_canvas_add(c, tvg_shape_new()); // only the canvas holds this one
    EXPECT_EQ(tvg_paint_get_ref(kept), 2);
    tvg_canvas_destroy(c);
    EXPECT_EQ(tvg_paint_get_ref(kept), 1);
    EXPECT_EQ(tvg_paint_unref(kept, true), 0);
    tvg_engine_term();
}

TEST(VectorCanvas, WorkersDrawTheSamePixels)
{
    // The same scene drawn with no worker threads and with three.
    int earlier = 0;
    while (earlier < 1000 && tvg_engine_term() == TVG_RESULT_SUCCESS) ++earlier;
    std::vector<uint32_t> pictures[2];
    unsigned threads[2] = {0, 3};
    for (int k = 0; k < 2; ++k) {
        ASSERT_EQ(tvg_engine_init(threads[k]), TVG_RESULT_SUCCESS);
        {
            VecCanvas cv(200, 200); // its own start and stop are counted on top
            Tvg_Paint scene = cv.add(tvg_scene_new());
            tvg_paint_set_opacity(scene, 200);
            for (int i = 0; i < 30; ++i) {
                Tvg_Paint s = tvg_shape_new();
                tvg_shape_append_circle(s, 10.0f + i * 6, 15.0f + (i * 37) % 170, 8 + i % 20, 12, true);
                tvg_shape_set_fill_color(s, (uint8_t)(i * 40), 100, (uint8_t)(255 - i * 8), 200);
                tvg_shape_set_stroke_color(s, 0, 0, 0, 255);
                tvg_shape_set_stroke_width(s, 1.5f + i % 4);
                tvg_scene_add(scene, s);
            }
            Tvg_Paint masked = cv.add(vecRect(20, 20, 160, 160, 0, 255, 0, 128));
            Tvg_Paint target = tvg_shape_new();
            tvg_shape_append_circle(target, 100, 100, 70, 40, true);
            tvg_shape_set_fill_color(target, 255, 255, 255, 255);
            tvg_paint_set_mask_method(masked, target, TVG_MASK_METHOD_INVERSE_ALPHA);
            ASSERT_EQ(cv.draw(), TVG_RESULT_SUCCESS);
            pictures[k] = cv.buf;
        }
        tvg_engine_term();
    }
    EXPECT_TRUE(pictures[0] == pictures[1]);
    size_t drawn = 0;
    for (uint32_t p : pictures[1]) drawn += p != 0;
    EXPECT_GT(drawn, 10000u);
    for (int i = 0; i < earlier; ++i) tvg_engine_init(2);
}
