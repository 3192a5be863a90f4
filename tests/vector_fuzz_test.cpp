// Random paths, styles, transforms, clips and masks with ordinary and
// extreme values: the canvas must draw them in bounded time without touching
// memory outside its target (the sanitizers watch) nor the pixels of its own
// block that it may not draw: the rows around the target, the padding at the
// end of each row and the target outside the viewport.

#include <math.h>

#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "vector_fixture.h"

namespace {

struct Rng {
    uint32_t s;
    uint32_t next()
    {
        s ^= s << 13;
        s ^= s >> 17;
        s ^= s << 5;
        return s;
    }
    float coord()
    {
        static const float extreme[] = {0, -1, 1e-30f, -1e6f, 1e6f, 3e38f, -3e38f, NAN, INFINITY, 63.999f, 64.001f};
        if (next() % 10 == 0) return extreme[next() % (sizeof(extreme) / sizeof(extreme[0]))];
        return (float)((int)(next() % 2000) - 500) / 10.0f;
    }
    float small() { return (float)(next() % 400) / 10.0f; }
};

Tvg_Paint randomShape(Rng &r)
{
    Tvg_Paint s = tvg_shape_new();
    int n = 1 + r.next() % 12;
    for (int i = 0; i < n; ++i) {
        switch (r.next() % 6) {
        case 0: tvg_shape_move_to(s, r.coord(), r.coord()); break;
        case 1:
        case 2: tvg_shape_line_to(s, r.coord(), r.coord()); break;
        case 3: tvg_shape_cubic_to(s, r.coord(), r.coord(), r.coord(), r.coord(), r.coord(), r.coord()); break;
        case 4: tvg_shape_close(s); break;
        case 5: tvg_shape_append_circle(s, r.coord(), r.coord(), r.small(), r.small(), r.next() % 2); break;
        }
    }
    tvg_shape_set_fill_color(s, r.next(), r.next(), r.next(), r.next());
    tvg_shape_set_fill_rule(s, (Tvg_Fill_Rule)(r.next() % 2));
    if (r.next() % 2) {
        tvg_shape_set_stroke_color(s, r.next(), r.next(), r.next(), r.next());
        tvg_shape_set_stroke_width(s, r.next() % 8 == 0 ? r.coord() : r.small() / 4);
        tvg_shape_set_stroke_cap(s, (Tvg_Stroke_Cap)(r.next() % 3));
        tvg_shape_set_stroke_join(s, (Tvg_Stroke_Join)(r.next() % 3));
        tvg_shape_set_stroke_miterlimit(s, r.small());
        if (r.next() % 3 == 0) {
            float dash[3] = {r.small() / 8, r.small() / 8, r.small() / 8};
            tvg_shape_set_stroke_dash(s, dash, 1 + r.next() % 3, r.coord());
        }
    }
    if (r.next() % 4 == 0) tvg_shape_set_trimpath(s, r.coord() / 50, r.coord() / 50, r.next() % 2);
    if (r.next() % 3 == 0) {
        Tvg_Matrix m = {r.coord() / 20, r.coord() / 20, r.coord(), r.coord() / 20, r.coord() / 20, r.coord(), 0, 0, 1};
        tvg_paint_set_transform(s, &m);
    }
    if (r.next() % 4 == 0) tvg_paint_set_opacity(s, r.next());
    return s;
}

// A target of w x h pixels inside a larger block: guard rows above and below
// it and padding at the end of every row. Each pixel outside the drawable
// area (the viewport within the target) holds a mark that must survive.
struct GuardedTarget {
    static constexpr uint32_t kGuardRows = 3, kMark = 0x5AA5C33Cu;
    uint32_t w, h, stride;
    std::vector<uint32_t> block;
    int32_t x0 = 0, y0 = 0, x1, y1; // the drawable area

    GuardedTarget(uint32_t width, uint32_t height, uint32_t pad)
        : w(width), h(height), stride(width + pad), block((size_t)stride * (height + 2 * kGuardRows), kMark),
          x1((int32_t)width), y1((int32_t)height)
    {
    }
    uint32_t *pixels() { return block.data() + (size_t)kGuardRows * stride; }
    void viewport(int32_t x, int32_t y, int32_t vw, int32_t vh)
    {
        x0 = std::max(x, 0);
        y0 = std::max(y, 0);
        x1 = std::min(x + vw, (int32_t)w);
        y1 = std::min(y + vh, (int32_t)h);
    }
    bool drawable(size_t i) const
    {
        const int64_t y = (int64_t)(i / stride) - kGuardRows, x = (int64_t)(i % stride);
        return x >= x0 && x < x1 && y >= y0 && y < y1;
    }
    // The first pixel outside the drawable area that lost its mark, or -1.
    int64_t touched() const
    {
        for (size_t i = 0; i < block.size(); ++i)
            if (!drawable(i) && block[i] != kMark) return (int64_t)i;
        return -1;
    }
    // Whether some drawable pixel holds neither the mark nor the cleared 0.
    bool drew() const
    {
        for (size_t i = 0; i < block.size(); ++i)
            if (drawable(i) && block[i] != kMark && block[i] != 0) return true;
        return false;
    }
};

// Seeds to draw, first to last, and how many of their scenes at least must
// reach the rasterizer (not only the refusals).
struct SeedRun {
    const char *name;
    uint32_t first, last;
    int drawn;
};

const SeedRun kSeedRuns[] = {
    {"first_150", 1, 150, 50},
    // these stroke lines with millions of dashes unless the dashes are
    // counted as they are made
    {"seed_338", 338, 338, 1},
    {"seed_357", 357, 357, 0},
};

struct VectorFuzz : ::testing::TestWithParam<SeedRun> {};

} // namespace

TEST_P(VectorFuzz, RandomPaintsDrawSafely)
{
    const SeedRun &run = GetParam();
    int drew = 0;
    tvg_engine_init(2);
    for (uint32_t seed = run.first; seed <= run.last; ++seed) {
        Rng r{seed * 2654435761u};
        GuardedTarget t(64, 64 + (seed % 3) * 40, 1 + seed % 5);
        Tvg_Canvas canvas = tvg_swcanvas_create(seed % 7 == 0 ? TVG_ENGINE_OPTION_ALIASED : TVG_ENGINE_OPTION_DEFAULT);
        ASSERT_EQ(tvg_swcanvas_set_target(canvas, t.pixels(), t.stride, t.w, t.h, TVG_COLORSPACE_ARGB8888),
                  TVG_RESULT_SUCCESS);
        if (seed % 4 == 0) {
            const int32_t vx = (int32_t)(r.next() % 80) - 10;
            ASSERT_EQ(tvg_canvas_set_viewport(canvas, vx, -5, 50, 200), TVG_RESULT_SUCCESS);
            t.viewport(vx, -5, 50, 200);
        }
        int n = 1 + r.next() % 5;
        for (int i = 0; i < n; ++i) {
            Tvg_Paint p = randomShape(r);
            if (r.next() % 4 == 0) {
                Tvg_Paint scene = tvg_scene_new();
                tvg_scene_add(scene, p);
                tvg_scene_add(scene, randomShape(r));
                if (r.next() % 2)
                    tvg_scene_add_effect_gaussian_blur(scene, r.small() / 4, r.next() % 3, r.next() % 2, 100);
                if (r.next() % 3 == 0)
                    tvg_scene_add_effect_drop_shadow(scene, 0, 0, 0, 200, r.coord(), r.coord(), r.small() / 8, 100);
                p = scene;
            }
            if (r.next() % 4 == 0) tvg_paint_set_clip(p, randomShape(r));
            if (r.next() % 4 == 0) tvg_paint_set_mask_method(p, randomShape(r), (Tvg_Mask_Method)(1 + r.next() % 10));
            if (r.next() % 4 == 0) tvg_paint_set_blend_method(p, (Tvg_Blend_Method)(r.next() % 17));
            tvg_canvas_add(canvas, p);
            float x, y, w, h;
            tvg_paint_get_aabb(p, &x, &y, &w, &h);
            tvg_paint_intersects(p, (int)(r.next() % 64), (int)(r.next() % 64), 1 + r.next() % 30, 1 + r.next() % 30);
        }
        tvg_canvas_update(canvas);
        tvg_canvas_draw(canvas, seed % 3 != 0); // cleared or not, with and without a viewport
        tvg_canvas_sync(canvas);
        tvg_canvas_destroy(canvas);
        const int64_t at = t.touched();
        ASSERT_EQ(at, -1) << "seed " << seed << ": row " << at / t.stride << " column " << at % t.stride;
        drew += t.drew();
    }
    tvg_engine_term();
    EXPECT_GE(drew, run.drawn);
}

INSTANTIATE_TEST_SUITE_P(Seeds, VectorFuzz, ::testing::ValuesIn(kSeedRuns),
                         [](const ::testing::TestParamInfo<SeedRun> &info) { return std::string(info.param.name); });
