// Random paths, styles, transforms, clips and masks with ordinary and
// extreme values: the canvas must draw them without touching memory outside
// its target (the sanitizers watch) and in bounded time.

#include <math.h>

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

} // namespace

TEST(VectorFuzz, RandomPaintsDrawSafely)
{
    for (uint32_t seed = 1; seed <= 150; ++seed) {
        Rng r{seed * 2654435761u};
        VecCanvas cv(64, 64 + (seed % 3) * 40, seed % 5,
                     seed % 7 == 0 ? TVG_ENGINE_OPTION_ALIASED : TVG_ENGINE_OPTION_DEFAULT);
        if (seed % 4 == 0) tvg_canvas_set_viewport(cv.canvas, (int)(r.next() % 80) - 10, -5, 50, 200);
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
            cv.add(p);
            float x, y, w, h;
            tvg_paint_get_aabb(p, &x, &y, &w, &h);
            tvg_paint_intersects(p, (int)(r.next() % 64), (int)(r.next() % 64), 1 + r.next() % 30, 1 + r.next() % 30);
        }
        cv.draw(seed % 2);
    }
}
