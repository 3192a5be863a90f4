// Scenes drawn in bands on the engine's workers against the same scenes
// drawn in one piece without workers: the bytes are the same. Random scenes
// from fixed seeds mix fills and strokes, gradients of every kind and
// spread, masks of every method, clips, groups with opacity and blending,
// and a large shape that makes every scene big enough to be cut into bands.

#include <stdint.h>

#include <functional>
#include <vector>

#include <gtest/gtest.h>

#include "vector_fixture.h"

namespace {

using Rng = VecRng;

const int W = 200, H = 240;

Tvg_Gradient randomGradient(Rng &r)
{
    Tvg_Gradient g;
    if (r.one(2)) {
        g = tvg_linear_gradient_new();
        tvg_linear_gradient_set(g, r.in(-20, W), r.in(-20, H), r.in(-20, W), r.in(-20, H));
    } else {
        g = tvg_radial_gradient_new();
        float cx = r.in(0, W), cy = r.in(0, H), rad = r.in(3, 60);
        // Focal circles inside, on and beyond the end circle.
        float fx = r.one(3) ? cx : cx + r.in(-1.2f, 1.2f) * rad, fy = r.one(3) ? cy : cy + r.in(-1.2f, 1.2f) * rad;
        tvg_radial_gradient_set(g, cx, cy, rad, fx, fy, r.one(2) ? 0 : r.in(0, rad / 2));
    }
    Tvg_Color_Stop stops[4];
    const int n = 2 + r.next() % 3;
    for (int i = 0; i < n; ++i)
        stops[i] =
            Tvg_Color_Stop{(float)i / (n - 1), r.byte(), r.byte(), r.byte(), (uint8_t)(r.one(2) ? 255 : r.byte())};
    tvg_gradient_set_color_stops(g, stops, n);
    tvg_gradient_set_spread(g, (Tvg_Stroke_Fill)(r.next() % 3));
    if (r.one(4)) {
        Tvg_Matrix m = {r.in(0.5f, 1.5f),
                        r.in(-0.5f, 0.5f),
                        r.in(-10, 10),
                        r.in(-0.5f, 0.5f),
                        r.in(0.5f, 1.5f),
                        r.in(-10, 10),
                        0,
                        0,
                        1};
        tvg_gradient_set_transform(g, &m);
    }
    return g;
}

Tvg_Paint randomShape(Rng &r)
{
    Tvg_Paint s = tvg_shape_new();
    const float x = r.in(-20, W), y = r.in(-20, H);
    switch (r.next() % 3) {
    case 0: tvg_shape_append_rect(s, x, y, r.in(4, 120), r.in(4, 120), r.in(0, 15), r.in(0, 15), r.one(2)); break;
    case 1: tvg_shape_append_circle(s, x, y, r.in(2, 60), r.in(2, 60), r.one(2)); break;
    default: {
        tvg_shape_move_to(s, x, y);
        const int n = 2 + r.next() % 8;
        for (int i = 0; i < n; ++i) {
            if (r.one(2))
                tvg_shape_line_to(s, x + r.in(-70, 70), y + r.in(-70, 70));
            else
                tvg_shape_cubic_to(s, x + r.in(-70, 70), y + r.in(-70, 70), x + r.in(-70, 70), y + r.in(-70, 70),
                                   x + r.in(-70, 70), y + r.in(-70, 70));
        }
        if (r.one(2)) tvg_shape_close(s);
    }
    }
    if (r.one(3))
        tvg_shape_set_gradient(s, randomGradient(r));
    else if (!r.one(5))
        tvg_shape_set_fill_color(s, r.byte(), r.byte(), r.byte(), (uint8_t)(r.one(2) ? 255 : r.byte()));
    if (r.one(3)) tvg_shape_set_fill_rule(s, TVG_FILL_RULE_EVEN_ODD);
    if (r.one(2)) {
        tvg_shape_set_stroke_width(s, r.in(0.5f, 12));
        if (r.one(3))
            tvg_shape_set_stroke_gradient(s, randomGradient(r));
        else
            tvg_shape_set_stroke_color(s, r.byte(), r.byte(), r.byte(), (uint8_t)(r.one(2) ? 255 : r.byte()));
        tvg_shape_set_stroke_join(s, (Tvg_Stroke_Join)(r.next() % 3));
        tvg_shape_set_stroke_cap(s, (Tvg_Stroke_Cap)(r.next() % 3));
        tvg_shape_set_stroke_miterlimit(s, r.in(1, 10));
        if (r.one(4)) {
            float dash[2] = {r.in(1, 12), r.in(1, 12)};
            tvg_shape_set_stroke_dash(s, dash, 2, r.in(0, 10));
        }
        if (r.one(5)) tvg_shape_set_paint_order(s, true);
    }
    if (r.one(5)) tvg_shape_set_trimpath(s, r.in(0, 0.5f), r.in(0.5f, 1), r.one(2));
    if (r.one(4)) tvg_paint_rotate(s, r.in(-40, 40));
    if (r.one(4)) tvg_paint_set_opacity(s, r.byte());
    return s;
}

// A paint of the scene: a shape or a group of them, maybe clipped, masked
// and blended.
Tvg_Paint randomPaint(Rng &r, int depth)
{
    Tvg_Paint p;
    if (depth < 2 && r.one(4)) {
        p = tvg_scene_new();
        const int n = 1 + r.next() % 3;
        for (int i = 0; i < n; ++i) tvg_scene_add(p, randomPaint(r, depth + 1));
        if (r.one(2)) tvg_paint_set_opacity(p, r.byte());
    } else {
        p = randomShape(r);
    }
    if (r.one(5)) tvg_paint_set_clip(p, randomShape(r));
    if (r.one(4)) tvg_paint_set_mask_method(p, randomShape(r), (Tvg_Mask_Method)(1 + r.next() % 10));
    if (r.one(6)) tvg_paint_set_blend_method(p, (Tvg_Blend_Method)(1 + r.next() % 16));
    return p;
}

// A shape over the whole canvas with points enough that the canvas cuts
// the scene into bands.
Tvg_Paint bandMaker()
{
    Tvg_Paint s = tvg_shape_new();
    tvg_shape_move_to(s, 0, 0);
    for (int i = 1; i <= 150; ++i) tvg_shape_line_to(s, W * (i % 2), H * i / 150.0f);
    tvg_shape_set_fill_color(s, 40, 70, 90, 60);
    return s;
}

// The scene that `build` adds, drawn with `threads` workers into a cleared
// canvas over a kept background.
std::vector<uint32_t> drawn(unsigned threads, const std::function<void(VecCanvas &)> &build)
{
    int earlier = 0;
    while (earlier < 1000 && tvg_engine_term() == TVG_RESULT_SUCCESS) ++earlier;
    EXPECT_EQ(tvg_engine_init(threads), TVG_RESULT_SUCCESS);
    std::vector<uint32_t> out;
    {
        VecCanvas cv(W, H, 3);
        for (size_t i = 0; i < cv.buf.size(); ++i) cv.buf[i] = (uint32_t)(i * 2654435761u) | 0xff000000u;
        build(cv);
        EXPECT_EQ(cv.draw(false), TVG_RESULT_SUCCESS);
        out = cv.buf;
    }
    tvg_engine_term();
    for (int i = 0; i < earlier; ++i) tvg_engine_init(2);
    return out;
}

// Where two pictures differ first, for the message.
std::string firstDifference(const std::vector<uint32_t> &a, const std::vector<uint32_t> &b)
{
    size_t n = 0, at = a.size();
    for (size_t i = 0; i < a.size(); ++i) {
        if (a[i] == b[i]) continue;
        if (at == a.size()) at = i;
        ++n;
    }
    if (!n) return "same";
    char text[160];
    snprintf(text, sizeof text, "%zu pixels differ, first at %zu,%zu: %08x against %08x", n, at % (W + 3), at / (W + 3),
             a[at], b[at]);
    return text;
}

} // namespace

TEST(VectorBands, FocalRadialRepeatUnderInverseLumaMask)
{
    auto build = [](VecCanvas &cv) {
        cv.add(bandMaker());
        // Placed by a turn and a scale, so the gradient's rings (and the
        // repeat's seams between its end colours) fall between pixels
        // anywhere.
        Tvg_Paint s = vecRect(-20, -20, 200, 240, 0, 0, 0);
        tvg_paint_rotate(s, 13.7f);
        tvg_paint_scale(s, 1.13f);
        Tvg_Gradient g = tvg_radial_gradient_new();
        tvg_radial_gradient_set(g, 80, 90, 7.3f, 77.1f, 88.4f, 1.7f);
        const Tvg_Color_Stop stops[] = {{0, 255, 20, 20, 255}, {1, 20, 20, 255, 255}};
        tvg_gradient_set_color_stops(g, stops, 2);
        tvg_gradient_set_spread(g, TVG_STROKE_FILL_REPEAT);
        tvg_shape_set_gradient(s, g);
        tvg_paint_set_mask_method(s, vecRect(0, 0, W, H, 40, 40, 40, 255), TVG_MASK_METHOD_INVERSE_LUMA);
        cv.add(s);
    };
    std::vector<uint32_t> whole = drawn(0, build), banded = drawn(2, build);
    EXPECT_TRUE(whole == banded) << firstDifference(banded, whole);
}

TEST(VectorBands, RandomScenesDrawTheSameBytes)
{
    const uint32_t seeds = 60;
    int differ = 0;
    for (uint32_t seed = 1; seed <= seeds; ++seed) {
        auto build = [seed](VecCanvas &cv) {
            Rng r{seed * 2654435761u};
            if (r.one(3)) tvg_canvas_set_viewport(cv.canvas, (int)(r.next() % 30), (int)(r.next() % 30), W, H);
            cv.add(bandMaker());
            const int n = 3 + r.next() % 10;
            for (int i = 0; i < n; ++i) cv.add(randomPaint(r, 0));
        };
        std::vector<uint32_t> whole = drawn(0, build), banded = drawn(2, build);
        if (whole != banded) ++differ;
        EXPECT_TRUE(whole == banded) << "seed " << seed << ": " << firstDifference(banded, whole);
    }
    EXPECT_EQ(differ, 0);
}
