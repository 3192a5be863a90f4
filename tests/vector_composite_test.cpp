// Shapes drawn straight into the canvas target against the same shapes laid
// through cairo (a clip that keeps everything sends them that way), over
// every pixel layout, with padded strides and kept pixels; colours checked
// against source-over computed here; bands against one piece; outlines a
// shape keeps against a shape built anew; the memory around the target.

#include <math.h>

#include <functional>
#include <vector>

#include <gtest/gtest.h>

#include "vector/composite.h"
#include "vector/outline_union.h"
#include "vector_fixture.h"

namespace {

const Tvg_Colorspace layouts[] = {TVG_COLORSPACE_ARGB8888, TVG_COLORSPACE_ARGB8888S, TVG_COLORSPACE_ABGR8888,
                                  TVG_COLORSPACE_ABGR8888S};

bool straight(Tvg_Colorspace cs) { return cs == TVG_COLORSPACE_ARGB8888S || cs == TVG_COLORSPACE_ABGR8888S; }
bool swapped(Tvg_Colorspace cs) { return cs == TVG_COLORSPACE_ABGR8888 || cs == TVG_COLORSPACE_ABGR8888S; }

// A pixel of the layout as premultiplied a, r, g, b.
void channels(uint32_t px, Tvg_Colorspace cs, int out[4])
{
    int a = px >> 24, c1 = (px >> 16) & 0xff, g = (px >> 8) & 0xff, c0 = px & 0xff;
    int r = swapped(cs) ? c0 : c1, b = swapped(cs) ? c1 : c0;
    if (straight(cs)) {
        r = (r * a + 127) / 255;
        g = (g * a + 127) / 255;
        b = (b * a + 127) / 255;
    }
    out[0] = a, out[1] = r, out[2] = g, out[3] = b;
}

// Premultiplied a, r, g, b as a pixel of the layout.
uint32_t pixel(int a, int r, int g, int b, Tvg_Colorspace cs)
{
    if (straight(cs) && a > 0) {
        r = std::min(255, r * 255 / a);
        g = std::min(255, g * 255 / a);
        b = std::min(255, b * 255 / a);
    }
    if (swapped(cs)) std::swap(r, b);
    return (uint32_t)a << 24 | (uint32_t)r << 16 | (uint32_t)g << 8 | (uint32_t)b;
}

Tvg_Gradient linear(float x1, float y1, float x2, float y2, Tvg_Stroke_Fill spread)
{
    static const Tvg_Color_Stop stops[] = {
        {0, 255, 0, 0, 255}, {0.4f, 20, 200, 40, 160}, {0.4f, 250, 250, 0, 255}, {1, 0, 0, 255, 90}};
    Tvg_Gradient g = tvg_linear_gradient_new();
    tvg_linear_gradient_set(g, x1, y1, x2, y2);
    tvg_gradient_set_color_stops(g, stops, 4);
    tvg_gradient_set_spread(g, spread);
    return g;
}

Tvg_Gradient radial(float cx, float cy, float r, float fx, float fy, float fr, Tvg_Stroke_Fill spread)
{
    static const Tvg_Color_Stop stops[] = {{0.1f, 255, 255, 255, 255}, {0.7f, 0, 128, 255, 200}, {1, 90, 0, 40, 60}};
    Tvg_Gradient g = tvg_radial_gradient_new();
    tvg_radial_gradient_set(g, cx, cy, r, fx, fy, fr);
    tvg_gradient_set_color_stops(g, stops, 3);
    tvg_gradient_set_spread(g, spread);
    return g;
}

// A curved, self-crossing outline over (and beyond) a 61 x 47 area.
Tvg_Paint blob()
{
    Tvg_Paint s = tvg_shape_new();
    tvg_shape_move_to(s, -6, 20);
    tvg_shape_cubic_to(s, 10, -20, 50, 60, 70, 5);
    tvg_shape_line_to(s, 40, 50.5f);
    tvg_shape_cubic_to(s, 20, 30, 5, 60, 12.25f, 3.75f);
    tvg_shape_close(s);
    tvg_shape_append_circle(s, 30, 24, 9.5f, 14, true);
    return s;
}

struct Look {
    const char *name;
    std::function<void(Tvg_Paint)> style;
};

const Look looks[] = {
    {"solid opaque", [](Tvg_Paint s) { tvg_shape_set_fill_color(s, 200, 40, 10, 255); }},
    {"solid translucent", [](Tvg_Paint s) { tvg_shape_set_fill_color(s, 30, 220, 140, 77); }},
    {"even-odd",
     [](Tvg_Paint s) {
         tvg_shape_set_fill_color(s, 90, 90, 250, 200);
         tvg_shape_set_fill_rule(s, TVG_FILL_RULE_EVEN_ODD);
     }},
    {"opacity",
     [](Tvg_Paint s) {
         tvg_shape_set_fill_color(s, 250, 250, 10, 255);
         tvg_paint_set_opacity(s, 101);
     }},
    {"linear pad", [](Tvg_Paint s) { tvg_shape_set_gradient(s, linear(3, 2, 50, 40, TVG_STROKE_FILL_PAD)); }},
    {"linear repeat", [](Tvg_Paint s) { tvg_shape_set_gradient(s, linear(20, 10, 35, 14, TVG_STROKE_FILL_REPEAT)); }},
    {"linear reflect", [](Tvg_Paint s) { tvg_shape_set_gradient(s, linear(40, 0, 30, 9, TVG_STROKE_FILL_REFLECT)); }},
    {"radial", [](Tvg_Paint s) { tvg_shape_set_gradient(s, radial(30, 24, 20, 30, 24, 0, TVG_STROKE_FILL_PAD)); }},
    {"radial focal reflect",
     [](Tvg_Paint s) { tvg_shape_set_gradient(s, radial(30, 24, 12, 22, 20, 3, TVG_STROKE_FILL_REFLECT)); }},
    {"radial outside focal",
     [](Tvg_Paint s) { tvg_shape_set_gradient(s, radial(30, 24, 10, 55, 30, 4, TVG_STROKE_FILL_REPEAT)); }},
    {"stroke",
     [](Tvg_Paint s) {
         tvg_shape_set_stroke_color(s, 10, 10, 10, 180);
         tvg_shape_set_stroke_width(s, 3.5f);
         tvg_shape_set_stroke_join(s, TVG_STROKE_JOIN_ROUND);
     }},
    {"gradient stroke over fill",
     [](Tvg_Paint s) {
         tvg_shape_set_fill_color(s, 30, 220, 140, 255);
         tvg_shape_set_stroke_gradient(s, radial(30, 24, 25, 30, 24, 0, TVG_STROKE_FILL_PAD));
         tvg_shape_set_stroke_width(s, 5);
     }},
    {"transformed gradient",
     [](Tvg_Paint s) {
         Tvg_Gradient g = linear(0, 0, 30, 0, TVG_STROKE_FILL_REFLECT);
         Tvg_Matrix m = {0.8f, -0.6f, 10, 0.6f, 0.8f, 5, 0, 0, 1};
         tvg_gradient_set_transform(g, &m);
         tvg_shape_set_gradient(s, g);
         tvg_paint_rotate(s, 20);
     }},
};

// Draws the look of a blob into a w x h target of the layout with `pad`
// pixels after each row, over kept pixels; `viaCairo` gives the shape a
// clip that keeps the whole canvas.
std::vector<uint32_t> render(const Look &look, uint32_t w, Tvg_Colorspace cs, uint32_t pad, bool viaCairo, bool aliased,
                             const std::vector<uint32_t> &before)
{
    const uint32_t h = 47;
    std::vector<uint32_t> buf = before;
    Tvg_Canvas c = tvg_swcanvas_create(aliased ? TVG_ENGINE_OPTION_ALIASED : TVG_ENGINE_OPTION_DEFAULT);
    EXPECT_EQ(tvg_swcanvas_set_target(c, buf.data(), w + pad, w, h, cs), TVG_RESULT_SUCCESS);
    Tvg_Paint s = blob();
    look.style(s);
    if (viaCairo) {
        Tvg_Paint keep = tvg_shape_new();
        tvg_shape_append_rect(keep, -500, -500, 1000, 1000, 0, 0, true);
        tvg_shape_set_fill_color(keep, 0, 0, 0, 255);
        tvg_paint_set_clip(s, keep);
    }
    tvg_canvas_add(c, s);
    tvg_canvas_update(c);
    EXPECT_EQ(tvg_canvas_draw(c, false), TVG_RESULT_SUCCESS);
    tvg_canvas_sync(c);
    tvg_canvas_destroy(c);
    return buf;
}

} // namespace

TEST(VectorComposite, StraightIntoTheTargetMatchesCairo)
{
    // The blob reaches past the target's right side, so rows end there: widths
    // of every remainder by 4 end them with 0 to 3 pixels after the last
    // whole four.
    tvg_engine_init(0);
    const uint32_t h = 47;
    for (uint32_t w = 61; w <= 64; ++w) {
        for (const Look &look : looks) {
            for (Tvg_Colorspace cs : layouts) {
                for (uint32_t pad : {0u, 3u}) {
                    for (bool aliased : {false, true}) {
                        // Kept pixels: a mix of clear, translucent and opaque.
                        std::vector<uint32_t> before((size_t)(w + pad) * h);
                        for (size_t i = 0; i < before.size(); ++i) {
                            int a = (int)(i * 37 % 5) * 255 / 4;
                            before[i] = pixel(a, a * (int)(i % 7) / 6, a / 2, a * (int)(i % 3) / 2, cs);
                        }
                        std::vector<uint32_t> fast = render(look, w, cs, pad, false, aliased, before);
                        std::vector<uint32_t> ref = render(look, w, cs, pad, true, aliased, before);
                        int worst = 0;
                        size_t changed = 0;
                        for (uint32_t y = 0; y < h; ++y) {
                            for (uint32_t x = 0; x < w + pad; ++x) {
                                size_t i = (size_t)y * (w + pad) + x;
                                if (x >= w) {
                                    ASSERT_EQ(fast[i], before[i])
                                        << look.name << " padding changed at " << x << "," << y;
                                    continue;
                                }
                                int f[4], r[4];
                                channels(fast[i], cs, f);
                                channels(ref[i], cs, r);
                                for (int k = 0; k < 4; ++k) worst = std::max(worst, abs(f[k] - r[k]));
                                changed += fast[i] != before[i];
                            }
                        }
                        EXPECT_LE(worst, 2) << look.name << " width " << w << " layout " << cs << " pad " << pad
                                            << " aliased " << aliased;
                        EXPECT_GT(changed, 200u) << look.name; // the shape was drawn
                    }
                }
            }
        }
    }
    tvg_engine_term();
}

TEST(VectorComposite, SourceOverComputedHere)
{
    // Rectangles on whole and half pixels over a grey kept background:
    // premultiplied source over destination, rounded to the nearest.
    struct Case {
        float x, w;      // the rectangle spans x .. x + w on rows 2 .. 8
        uint8_t rgba[4]; // its colour
        uint8_t opacity;
        int column;    // the column checked
        float covered; // the part of that column's pixels the rectangle covers
    } cases[] = {
        {2, 6, {255, 0, 0, 255}, 255, 4, 1},       {2, 6, {255, 0, 0, 128}, 255, 4, 1},
        {2.5f, 6, {0, 255, 0, 200}, 255, 2, 0.5f}, {2, 6.25f, {10, 20, 250, 255}, 255, 8, 0.25f},
        {2, 6, {200, 100, 50, 255}, 77, 5, 1},     {2.5f, 6, {200, 100, 50, 180}, 128, 2, 0.5f},
    };
    const int grey = 0x80; // opaque mid grey under everything
    for (const Case &c : cases) {
        VecCanvas cv(12, 10);
        std::fill(cv.buf.begin(), cv.buf.end(), 0xff000000u | grey << 16 | grey << 8 | grey);
        Tvg_Paint s = cv.add(vecRect(c.x, 2, c.w, 6, c.rgba[0], c.rgba[1], c.rgba[2], c.rgba[3]));
        tvg_paint_set_opacity(s, c.opacity);
        ASSERT_EQ(cv.draw(false), TVG_RESULT_SUCCESS);
        double alpha = c.rgba[3] / 255.0 * c.opacity / 255.0 * c.covered;
        for (int k = 0; k < 3; ++k) {
            double expect = c.rgba[k] * alpha + grey * (1 - alpha);
            int got = (int)(cv.px(c.column, 5) >> (16 - 8 * k) & 0xff);
            EXPECT_NEAR(got, expect, 1.5) << "channel " << k << " of case at " << c.x << " opacity " << (int)c.opacity;
        }
        EXPECT_EQ(cv.px(c.column, 1), cv.px(c.column, 9)); // rows outside untouched
        EXPECT_EQ(cv.alpha(c.column, 5), 255u);
    }
}

TEST(VectorComposite, GradientColoursComputedHere)
{
    // A linear gradient from red to translucent blue along x, and a radial
    // one from white at the centre to black at the rim, sampled at pixel
    // centres.
    VecCanvas cv(100, 100);
    const Tvg_Color_Stop lin[] = {{0, 255, 0, 0, 255}, {1, 0, 0, 255, 128}};
    Tvg_Gradient g = tvg_linear_gradient_new();
    tvg_linear_gradient_set(g, 0, 0, 100, 0);
    tvg_gradient_set_color_stops(g, lin, 2);
    Tvg_Paint top = cv.add(vecRect(0, 0, 100, 50, 0, 0, 0));
    tvg_shape_set_gradient(top, g);
    const Tvg_Color_Stop rad[] = {{0, 255, 255, 255, 255}, {1, 0, 0, 0, 255}};
    Tvg_Gradient r = tvg_radial_gradient_new();
    tvg_radial_gradient_set(r, 50, 75, 20, 50, 75, 0);
    tvg_gradient_set_color_stops(r, rad, 2);
    Tvg_Paint bottom = cv.add(vecRect(0, 50, 100, 50, 0, 0, 0));
    tvg_shape_set_gradient(bottom, r);
    ASSERT_EQ(cv.draw(), TVG_RESULT_SUCCESS);
    for (int x = 0; x < 100; x += 7) {
        double t = (x + 0.5) / 100, a = 255 + (128 - 255) * t;
        double red = (1 - t) * 255 * a / 255, blue = t * 255 * a / 255;
        EXPECT_NEAR((int)cv.alpha(x, 20), a, 1.5) << x;
        EXPECT_NEAR((int)cv.red(x, 20), red, 1.5) << x;
        EXPECT_NEAR((int)cv.blue(x, 20), blue, 1.5) << x;
    }
    for (int x = 25; x < 76; x += 5) {
        double d = hypot(x + 0.5 - 50, 75.5 - 75) / 20, v = 255 * (1 - std::min(d, 1.0));
        EXPECT_NEAR((int)cv.green(x, 75), v, 1.5) << x;
    }
}

TEST(VectorComposite, BandsDrawTheSamePixelsAsOnePiece)
{
    // Drawn twice (the second time from what the first kept), with a shape
    // whose path has a point that is not finite, which draws nothing.
    int earlier = 0;
    while (earlier < 1000 && tvg_engine_term() == TVG_RESULT_SUCCESS) ++earlier;
    std::vector<uint32_t> pictures[3];
    const unsigned threads[3] = {0, 3, 3};
    for (int k = 0; k < 3; ++k) {
        ASSERT_EQ(tvg_engine_init(threads[k]), TVG_RESULT_SUCCESS);
        {
            VecCanvas cv(180, 300, 5);
            for (int i = 0; i < 60; ++i) {
                Tvg_Paint s = blob();
                tvg_paint_translate(s, (float)(i * 53 % 150) - 10, (float)(i * 29 % 280) - 10);
                looks[i % (sizeof looks / sizeof looks[0])].style(s);
                cv.add(s);
            }
            if (k < 2) {
                Tvg_Paint broken = cv.add(tvg_shape_new());
                tvg_shape_move_to(broken, 0, 0);
                tvg_shape_line_to(broken, 180, 10);
                tvg_shape_line_to(broken, 170, 290);
                tvg_shape_line_to(broken, NAN, 150);
                tvg_shape_close(broken);
                tvg_shape_set_fill_color(broken, 255, 0, 0, 255);
            }
            for (int round = 0; round < 2; ++round) {
                ASSERT_EQ(cv.draw(), TVG_RESULT_SUCCESS);
                if (round == 0) pictures[k] = cv.buf;
                EXPECT_TRUE(cv.buf == pictures[k]) << "draw " << k << " again";
            }
        }
        tvg_engine_term();
    }
    EXPECT_TRUE(pictures[0] == pictures[1]);
    EXPECT_TRUE(pictures[1] == pictures[2]) << "the broken shape drew";
    for (int i = 0; i < earlier; ++i) tvg_engine_init(2);
}

TEST(VectorComposite, BandsKeepThePixelLayout)
{
    // Drawn over kept pixels of every layout (and over cleared ones), in
    // bands as in one piece.
    int earlier = 0;
    while (earlier < 1000 && tvg_engine_term() == TVG_RESULT_SUCCESS) ++earlier;
    for (Tvg_Colorspace cs : layouts) {
        for (bool clear : {false, true}) {
            std::vector<uint32_t> pictures[2];
            const unsigned threads[2] = {0, 3};
            for (int k = 0; k < 2; ++k) {
                ASSERT_EQ(tvg_engine_init(threads[k]), TVG_RESULT_SUCCESS);
                {
                    VecCanvas cv(180, 300, 3, TVG_ENGINE_OPTION_DEFAULT, cs);
                    for (size_t i = 0; i < cv.buf.size(); ++i) {
                        int a = (int)(i * 37 % 5) * 255 / 4;
                        cv.buf[i] = pixel(a, a * (int)(i % 7) / 6, a / 2, a * (int)(i % 3) / 2, cs);
                    }
                    for (int i = 0; i < 60; ++i) {
                        Tvg_Paint s = blob();
                        tvg_paint_translate(s, (float)(i * 53 % 150) - 10, (float)(i * 29 % 280) - 10);
                        looks[i % (sizeof looks / sizeof looks[0])].style(s);
                        cv.add(s);
                    }
                    ASSERT_EQ(cv.draw(clear), TVG_RESULT_SUCCESS);
                    pictures[k] = cv.buf;
                }
                tvg_engine_term();
            }
            EXPECT_TRUE(pictures[0] == pictures[1]) << "layout " << cs << " clear " << clear;
        }
    }
    for (int i = 0; i < earlier; ++i) tvg_engine_init(2);
}

TEST(VectorComposite, BandsDrawStrokesReachingPastThePoints)
{
    // Strokes whose path points all lie in one band while the stroke (its
    // width, miters, square caps, a stretching matrix) reaches into the
    // next: drawn in bands as in one piece.
    struct Case {
        const char *name;
        std::function<Tvg_Paint(int i)> make;
    } cases[] = {
        {"wide lines",
         [](int i) {
             Tvg_Paint s = tvg_shape_new();
             float y = 2 + i * 7.3f;
             tvg_shape_move_to(s, 5, y);
             tvg_shape_line_to(s, 170, y + 0.5f);
             tvg_shape_set_stroke_width(s, 9);
             return s;
         }},
        {"square caps",
         [](int i) {
             Tvg_Paint s = tvg_shape_new();
             float x = 4 + i * 4.1f, y = 3 + i * 7.1f;
             tvg_shape_move_to(s, x, y);
             tvg_shape_line_to(s, x + 2, y + 2); // the corners reach furthest
             tvg_shape_set_stroke_width(s, 8);
             tvg_shape_set_stroke_cap(s, TVG_STROKE_CAP_SQUARE);
             tvg_shape_set_stroke_miterlimit(s, 1);
             return s;
         }},
        {"sharp miters",
         [](int i) {
             Tvg_Paint s = tvg_shape_new();
             float x = 10 + i * 3.7f, y = 1 + i * 7.6f;
             tvg_shape_move_to(s, x - 1, y);
             tvg_shape_line_to(s, x, y + 6);
             tvg_shape_line_to(s, x + 1, y);
             tvg_shape_set_stroke_width(s, 5);
             tvg_shape_set_stroke_join(s, TVG_STROKE_JOIN_MITER);
             tvg_shape_set_stroke_miterlimit(s, 12);
             return s;
         }},
        {"stretched",
         [](int i) {
             Tvg_Paint s = tvg_shape_new();
             float y = (0.5f + i * 7.45f) / 12;
             tvg_shape_move_to(s, 5, y);
             tvg_shape_line_to(s, 170, y);
             tvg_shape_set_stroke_width(s, 1.5f);
             Tvg_Matrix m = {1, 0, 0, 0, 12, 0, 0, 0, 1}; // the width grows with the rows
             tvg_paint_set_transform(s, &m);
             return s;
         }},
    };
    int earlier = 0;
    while (earlier < 1000 && tvg_engine_term() == TVG_RESULT_SUCCESS) ++earlier;
    for (const Case &c : cases) {
        std::vector<uint32_t> pictures[2];
        const unsigned threads[2] = {0, 3};
        for (int k = 0; k < 2; ++k) {
            ASSERT_EQ(tvg_engine_init(threads[k]), TVG_RESULT_SUCCESS);
            {
                VecCanvas cv(180, 300);
                for (int i = 0; i < 80; ++i) { // (points enough to band)
                    Tvg_Paint s = cv.add(c.make(i / 2));
                    tvg_shape_set_stroke_color(s, (uint8_t)(i * 20), 90, 200, 160);
                }
                ASSERT_EQ(cv.draw(), TVG_RESULT_SUCCESS);
                pictures[k] = cv.buf;
            }
            tvg_engine_term();
        }
        EXPECT_TRUE(pictures[0] == pictures[1]) << c.name;
    }
    for (int i = 0; i < earlier; ++i) tvg_engine_init(2);
}

TEST(VectorComposite, KeptOutlinesFollowChanges)
{
    // A shape drawn once, then changed, draws as a shape built in its final
    // state. Rows with a `setup` give both shapes that first (an open path
    // for caps, dashes for their offset, miters for their limit, a trim for
    // its end), so the change touches one setting alone.
    using Change = std::function<void(Tvg_Paint)>;
    struct Case {
        const char *name;
        Change change;
        Change setup;
    } cases[] = {
        {"path grows", [](Tvg_Paint s) { tvg_shape_append_rect(s, 40, 5, 15, 30, 0, 0, true); }, nullptr},
        {"path reset",
         [](Tvg_Paint s) {
             tvg_shape_reset(s);
             tvg_shape_append_circle(s, 20, 20, 12, 8, true);
         },
         nullptr},
        {"moved", [](Tvg_Paint s) { tvg_paint_translate(s, 7.5f, -3); }, nullptr},
        {"scaled", [](Tvg_Paint s) { tvg_paint_scale(s, 0.6f); }, nullptr},
        {"scaled a little", [](Tvg_Paint s) { tvg_paint_scale(s, 1.03f); }, nullptr},
        {"turned", [](Tvg_Paint s) { tvg_paint_rotate(s, 9); }, nullptr},
        {"stroke width", [](Tvg_Paint s) { tvg_shape_set_stroke_width(s, 6); }, nullptr},
        {"stroke join", [](Tvg_Paint s) { tvg_shape_set_stroke_join(s, TVG_STROKE_JOIN_MITER); }, nullptr},
        {"dashes",
         [](Tvg_Paint s) {
             float d[2] = {4, 3};
             tvg_shape_set_stroke_dash(s, d, 2, 1);
         },
         nullptr},
        {"trimmed", [](Tvg_Paint s) { tvg_shape_set_trimpath(s, 0.1f, 0.6f, true); }, nullptr},
        {"colour only", [](Tvg_Paint s) { tvg_shape_set_fill_color(s, 0, 0, 255, 255); }, nullptr},
        {"dash offset",
         [](Tvg_Paint s) {
             float d[2] = {4, 3};
             tvg_shape_set_stroke_dash(s, d, 2, 2.5f);
         },
         [](Tvg_Paint s) {
             float d[2] = {4, 3};
             tvg_shape_set_stroke_dash(s, d, 2, 0);
         }},
        {"cap", [](Tvg_Paint s) { tvg_shape_set_stroke_cap(s, TVG_STROKE_CAP_ROUND); },
         [](Tvg_Paint s) {
             tvg_shape_reset(s);
             tvg_shape_move_to(s, 8, 10);
             tvg_shape_line_to(s, 50, 14);
             tvg_shape_line_to(s, 20, 38);
             tvg_shape_set_stroke_width(s, 7);
             tvg_shape_set_stroke_cap(s, TVG_STROKE_CAP_BUTT);
         }},
        {"miter limit", [](Tvg_Paint s) { tvg_shape_set_stroke_miterlimit(s, 1.5f); },
         [](Tvg_Paint s) {
             tvg_shape_set_stroke_width(s, 5);
             tvg_shape_set_stroke_join(s, TVG_STROKE_JOIN_MITER);
             tvg_shape_set_stroke_miterlimit(s, 20);
         }},
        {"trim end", [](Tvg_Paint s) { tvg_shape_set_trimpath(s, 0.1f, 0.85f, true); },
         [](Tvg_Paint s) { tvg_shape_set_trimpath(s, 0.1f, 0.6f, true); }},
    };
    auto styled = [](const Change &setup) {
        Tvg_Paint s = blob();
        tvg_shape_set_fill_color(s, 200, 40, 10, 255);
        tvg_shape_set_stroke_color(s, 10, 10, 10, 255);
        tvg_shape_set_stroke_width(s, 2);
        if (setup) setup(s);
        return s;
    };
    for (const Case &c : cases) {
        VecCanvas kept(61, 47), fresh(61, 47), before(61, 47);
        Tvg_Paint s = kept.add(styled(c.setup));
        ASSERT_EQ(kept.draw(), TVG_RESULT_SUCCESS);
        before.add(styled(c.setup));
        ASSERT_EQ(before.draw(), TVG_RESULT_SUCCESS);
        EXPECT_TRUE(kept.buf == before.buf) << c.name;
        c.change(s);
        ASSERT_EQ(kept.draw(), TVG_RESULT_SUCCESS);
        Tvg_Paint t = fresh.add(styled(c.setup));
        c.change(t);
        ASSERT_EQ(fresh.draw(), TVG_RESULT_SUCCESS);
        EXPECT_TRUE(kept.buf == fresh.buf) << c.name;
        EXPECT_FALSE(fresh.buf == before.buf) << c.name << " changes nothing drawn";
    }
}

TEST(VectorComposite, NothingAroundTheTargetChanges)
{
    // The target sits inside a larger block: rows above and below and the
    // padding after each row keep their bytes, whatever reaches past the
    // canvas, with and without workers and viewports.
    const uint32_t w = 40, h = 30, pad = 3, guard = 2;
    const uint32_t stride = w + pad;
    for (unsigned threads : {0u, 2u}) {
        for (int viewport = 0; viewport < 2; ++viewport) {
            tvg_engine_init(threads);
            std::vector<uint32_t> block((size_t)stride * (h + 2 * guard), 0xA5A5A5A5u);
            uint32_t *target = block.data() + (size_t)stride * guard;
            for (uint32_t y = 0; y < h; ++y)
                std::fill(target + (size_t)y * stride, target + (size_t)y * stride + w, 0u);
            Tvg_Canvas c = tvg_swcanvas_create(TVG_ENGINE_OPTION_DEFAULT);
            ASSERT_EQ(tvg_swcanvas_set_target(c, target, stride, w, h, TVG_COLORSPACE_ARGB8888), TVG_RESULT_SUCCESS);
            if (viewport) tvg_canvas_set_viewport(c, -5, 4, 30, 100);
            for (int i = 0; i < 12; ++i) {
                Tvg_Paint s = blob();
                tvg_paint_scale(s, 1.5f);
                tvg_paint_translate(s, (float)(i * 13 % 50) - 25, (float)(i * 7 % 40) - 20);
                looks[i % (sizeof looks / sizeof looks[0])].style(s);
                tvg_shape_set_stroke_color(s, 255, 255, 255, 255);
                tvg_shape_set_stroke_width(s, 4);
                tvg_canvas_add(c, s);
            }
            tvg_canvas_update(c);
            ASSERT_EQ(tvg_canvas_draw(c, false), TVG_RESULT_SUCCESS);
            tvg_canvas_sync(c);
            tvg_canvas_destroy(c);
            size_t drawn = 0;
            for (uint32_t y = 0; y < h + 2 * guard; ++y) {
                for (uint32_t x = 0; x < stride; ++x) {
                    uint32_t px = block[(size_t)y * stride + x];
                    bool inside = y >= guard && y < guard + h && x < w;
                    if (!inside)
                        ASSERT_EQ(px, 0xA5A5A5A5u) << x << "," << y << " threads " << threads;
                    else
                        drawn += px != 0;
                    if (inside && viewport && (x >= 25 || y < guard + 4)) ASSERT_EQ(px, 0u) << x << "," << y;
                }
            }
            EXPECT_GT(drawn, 300u);
            tvg_engine_term();
        }
    }
}

TEST(VectorComposite, RowsPartlyCoveredComputedHere)
{
    // A rectangle from row 2.25 to 7.5 over opaque grey: its first and last
    // rows are covered alike across their whole width, in part.
    struct Case {
        uint8_t rgba[4];
        uint8_t opacity;
        int row;
        float covered;
    } cases[] = {
        {{255, 0, 0, 255}, 255, 2, 0.75f},  {{255, 0, 0, 255}, 255, 7, 0.5f},    {{20, 240, 90, 160}, 255, 2, 0.75f},
        {{20, 240, 90, 160}, 255, 7, 0.5f}, {{200, 100, 50, 255}, 90, 2, 0.75f}, {{200, 100, 50, 255}, 90, 5, 1},
        {{10, 20, 250, 100}, 200, 7, 0.5f}, {{10, 20, 250, 100}, 200, 4, 1},
    };
    const int grey = 0x80;
    for (const Case &c : cases) {
        VecCanvas cv(40, 10);
        std::fill(cv.buf.begin(), cv.buf.end(), 0xff000000u | grey << 16 | grey << 8 | grey);
        Tvg_Paint s = cv.add(vecRect(1, 2.25f, 38, 5.25f, c.rgba[0], c.rgba[1], c.rgba[2], c.rgba[3]));
        tvg_paint_set_opacity(s, c.opacity);
        ASSERT_EQ(cv.draw(false), TVG_RESULT_SUCCESS);
        double alpha = c.rgba[3] / 255.0 * c.opacity / 255.0 * c.covered;
        for (int x = 2; x < 38; ++x) {
            for (int k = 0; k < 3; ++k) {
                double expect = c.rgba[k] * alpha + grey * (1 - alpha);
                int got = (int)(cv.px(x, c.row) >> (16 - 8 * k) & 0xff);
                ASSERT_NEAR(got, expect, 1.5) << "channel " << k << " column " << x << " row " << c.row;
            }
        }
        EXPECT_EQ(cv.px(20, 1), cv.px(20, 8)); // rows outside untouched
    }
}

TEST(VectorComposite, KeptCoverageFollowsChanges)
{
    // A scene drawn three times (its coverage kept from the second draw and
    // laid again from the third), then changed, draws as the scene built in
    // its final state and drawn once; with and without bands. Outlines kept
    // are resolved into pieces on their second use, which sum to slightly
    // other bytes than resolving per row: with that on, the scene built in
    // its final state is drawn three times too, so it is resolved alike.
    struct Case {
        const char *name;
        std::function<void(Tvg_Canvas, Tvg_Paint filled, Tvg_Paint stroked)> change;
    } cases[] = {
        {"unchanged", [](Tvg_Canvas, Tvg_Paint, Tvg_Paint) {}},
        {"opacity",
         [](Tvg_Canvas, Tvg_Paint f, Tvg_Paint s) {
             tvg_paint_set_opacity(f, 120);
             tvg_paint_set_opacity(s, 60);
         }},
        {"fill rule", [](Tvg_Canvas, Tvg_Paint f, Tvg_Paint) { tvg_shape_set_fill_rule(f, TVG_FILL_RULE_EVEN_ODD); }},
        {"viewport", [](Tvg_Canvas c, Tvg_Paint, Tvg_Paint) { tvg_canvas_set_viewport(c, 17, 33, 120, 190); }},
        {"moved",
         [](Tvg_Canvas, Tvg_Paint f, Tvg_Paint s) {
             tvg_paint_translate(f, 3.25f, 1);
             tvg_paint_translate(s, -2, 0.5f);
         }},
        {"stroke width", [](Tvg_Canvas, Tvg_Paint, Tvg_Paint s) { tvg_shape_set_stroke_width(s, 1.5f); }},
        {"colours",
         [](Tvg_Canvas, Tvg_Paint f, Tvg_Paint s) {
             tvg_shape_set_fill_color(f, 0, 90, 255, 140);
             tvg_shape_set_stroke_color(s, 255, 255, 0, 255);
         }},
        {"gradient", [](Tvg_Canvas, Tvg_Paint f,
                        Tvg_Paint) { tvg_shape_set_gradient(f, linear(0, 0, 40, 30, TVG_STROKE_FILL_REFLECT)); }},
    };
    auto build = [](VecCanvas &cv, int i, Tvg_Paint &filled, Tvg_Paint &stroked) {
        float dx = (float)(i * 53 % 150) - 10, dy = (float)(i * 29 % 280) - 10;
        filled = cv.add(blob());
        tvg_shape_set_fill_color(filled, 200, 40, 10, 200);
        tvg_paint_translate(filled, dx, dy);
        stroked = cv.add(blob());
        tvg_shape_set_stroke_color(stroked, 10, 10, 10, 255);
        tvg_shape_set_stroke_width(stroked, 3);
        tvg_paint_translate(stroked, dx, dy);
    };
    int earlier = 0;
    while (earlier < 1000 && tvg_engine_term() == TVG_RESULT_SUCCESS) ++earlier;
    for (unsigned threads : {0u, 3u, 10u, 13u}) {
        // 10 + n: n workers, outlines kept resolved into pieces.
        const bool unions = threads >= 10;
        tvg::setOutlineUnions(unions);
        ASSERT_EQ(tvg_engine_init(threads % 10), TVG_RESULT_SUCCESS);
        for (const Case &c : cases) {
            VecCanvas kept(180, 300), fresh(180, 300);
            std::vector<std::pair<Tvg_Paint, Tvg_Paint>> shapes(30), others(30);
            for (int i = 0; i < 30; ++i) {
                build(kept, i, shapes[i].first, shapes[i].second);
                build(fresh, i, others[i].first, others[i].second);
            }
            for (int k = 0; k < 3; ++k) ASSERT_EQ(kept.draw(), TVG_RESULT_SUCCESS);
            for (auto &p : shapes) c.change(kept.canvas, p.first, p.second);
            for (auto &p : others) c.change(fresh.canvas, p.first, p.second);
            std::fill(kept.buf.begin(), kept.buf.end(), 0u);
            for (int k = 0; k < 3; ++k) ASSERT_EQ(kept.draw(), TVG_RESULT_SUCCESS);
            for (int k = 0; k < (unions ? 3 : 1); ++k) ASSERT_EQ(fresh.draw(), TVG_RESULT_SUCCESS);
            EXPECT_TRUE(kept.buf == fresh.buf) << c.name << " threads " << threads % 10 << (unions ? ", pieces" : "");
        }
        tvg_engine_term();
    }
    tvg::setOutlineUnions(true);
    for (int i = 0; i < earlier; ++i) tvg_engine_init(2);
}

TEST(VectorComposite, RunsOfEveryLengthLayAsPixelByPixel)
{
    // compositeRun and compositeFill take four pixels at a time and the rest
    // one by one: runs of 1 to 13 pixels (every remainder by 4, at every
    // start) give the same bytes as laying each pixel as a run of one, with
    // coverages of 0, 255 and between, over kept pixels that need not be
    // premultiplied, for opaque, translucent and gradient sources.
    uint32_t seed = 7;
    auto next = [&]() {
        seed = seed * 1664525u + 1013904223u;
        return seed >> 8;
    };
    tvg::GradientSampler sampler;
    tvg::Fill grad(tvg::Type::LinearGradient);
    const Tvg_Color_Stop stops[] = {{0, 255, 0, 0, 255}, {0.5f, 20, 200, 40, 100}, {1, 0, 0, 255, 0}};
    grad.setStops(stops, 3);
    grad.v[0] = 0, grad.v[1] = 0, grad.v[2] = 9, grad.v[3] = 2;
    grad.spread = TVG_STROKE_FILL_REFLECT;
    ASSERT_TRUE(sampler.init(grad, tvg::identity()));
    tvg::SpanSource sources[4];
    sources[0].color = 0xff3080c0u;
    sources[1].color = 0x80402010u;
    sources[2].color = 0x01010101u;
    sources[3].gradient = &sampler;
    for (const tvg::SpanSource &src : sources) {
        for (int n = 1; n <= 13; ++n) {
            for (int round = 0; round < 40; ++round) {
                uint8_t cov[16];
                uint32_t dst[16], one[16];
                for (int i = 0; i < n; ++i) {
                    uint32_t k = next() % 4;
                    cov[i] = k == 0 ? 0 : k == 1 ? 255 : (uint8_t)(1 + next() % 254);
                    dst[i] = one[i] = next() % 3 ? (uint32_t)next() << 8 | (next() & 0xff) : 0;
                }
                const int x = (int)(next() % 40), y = (int)(next() % 5);
                const uint8_t c = (uint8_t)(round % 3 == 0 ? 255 : next() % 256);
                uint32_t filled[16], fillOne[16];
                std::copy(dst, dst + n, filled);
                std::copy(dst, dst + n, fillOne);
                tvg::compositeRun(dst, src, x, y, n, cov);
                tvg::compositeFill(filled, src, x, y, n, c);
                for (int i = 0; i < n; ++i) {
                    tvg::compositeRun(one + i, src, x + i, y, 1, cov + i);
                    tvg::compositeFill(fillOne + i, src, x + i, y, 1, c);
                }
                for (int i = 0; i < n; ++i) {
                    ASSERT_EQ(dst[i], one[i]) << "run of " << n << ", pixel " << i << ", coverage " << (int)cov[i];
                    ASSERT_EQ(filled[i], fillOne[i]) << "fill of " << n << ", pixel " << i << ", coverage " << (int)c;
                }
            }
        }
    }
}

TEST(VectorComposite, SampledGradientsMatchCairos)
{
    // Gradients take their colours from the engine's own sampler wherever
    // they are laid (straight into the target or through cairo in masks,
    // clips and groups): its colours against cairo's gradient of the same
    // stops, spread and placement, painted over a 61 x 47 area.
    Tvg_Matrix turn = {0.8f, -0.6f, 10, 0.6f, 0.8f, 5, 0, 0, 1};
    const tvg::Matrix placed = {0.94f, -0.34f, 3.5f, 0.34f, 0.94f, -2.25f, 0, 0, 1};
    struct Case {
        const char *name;
        Tvg_Gradient g;
        bool turned;
    } cases[] = {
        {"linear pad", linear(3, 2, 50, 40, TVG_STROKE_FILL_PAD), false},
        {"linear repeat", linear(20, 10, 35, 14, TVG_STROKE_FILL_REPEAT), false},
        {"linear reflect", linear(40, 0, 30, 9, TVG_STROKE_FILL_REFLECT), true},
        {"radial", radial(30, 24, 20, 30, 24, 0, TVG_STROKE_FILL_PAD), false},
        {"radial focal reflect", radial(30, 24, 12, 22, 20, 3, TVG_STROKE_FILL_REFLECT), true},
        {"radial focal repeat", radial(30, 24, 9, 27, 21, 2, TVG_STROKE_FILL_REPEAT), false},
        {"radial outside focal", radial(30, 24, 10, 55, 30, 4, TVG_STROKE_FILL_REPEAT), false},
    };
    const int w = 61, h = 47;
    for (Case &c : cases) {
        if (c.turned) tvg_gradient_set_transform(c.g, &turn);
        const tvg::Fill &fill = *tvg::toFill(c.g);
        const tvg::Matrix m = c.turned ? placed : tvg::identity();
        tvg::GradientSampler sampler;
        ASSERT_TRUE(sampler.init(fill, m)) << c.name;
        cairo_surface_t *surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
        cairo_t *cr = cairo_create(surface);
        cairo_pattern_t *pattern = fill.pattern(m);
        ASSERT_NE(pattern, nullptr) << c.name;
        cairo_set_source(cr, pattern);
        cairo_paint(cr);
        cairo_pattern_destroy(pattern);
        cairo_surface_flush(surface);
        const unsigned char *data = cairo_image_surface_get_data(surface);
        const int stride = cairo_image_surface_get_stride(surface);
        int worst = 0;
        uint32_t row[w];
        for (int y = 0; y < h; ++y) {
            sampler.row(0, y, w, row);
            const uint32_t *theirs = reinterpret_cast<const uint32_t *>(data + (size_t)y * stride);
            for (int x = 0; x < w; ++x) {
                for (int k = 0; k < 32; k += 8)
                    worst = std::max(worst, abs((int)(row[x] >> k & 0xff) - (int)(theirs[x] >> k & 0xff)));
            }
        }
        cairo_destroy(cr);
        cairo_surface_destroy(surface);
        tvg_gradient_del(c.g);
        // Turned, cairo maps pixels through a matrix of 16.16 fixed point.
        EXPECT_LE(worst, c.turned ? 6 : 2) << c.name;
    }
}
