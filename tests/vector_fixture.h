// A small software canvas over a pixel block of the test's own, for the
// vector engine's tests: draw the paints, then read pixels back.
#pragma once

#include <stdint.h>

#include <vector>

#include "vector/tvg.h"

// A small seeded generator for random scenes: the same seed gives the same scene.
struct VecRng {
    uint32_t s;
    uint32_t next()
    {
        s = s * 1664525u + 1013904223u;
        return s >> 8;
    }
    float in(float lo, float hi) { return lo + (hi - lo) * (float)(next() % 65536) / 65535.0f; }
    uint8_t byte() { return (uint8_t)next(); }
    bool one(int of) { return next() % of == 0; }
};

struct VecCanvas {
    uint32_t w, h, stride;
    std::vector<uint32_t> buf;
    Tvg_Canvas canvas = nullptr;

    explicit VecCanvas(uint32_t width = 100, uint32_t height = 100, uint32_t pad = 0,
                       Tvg_Engine_Option option = TVG_ENGINE_OPTION_DEFAULT,
                       Tvg_Colorspace cs = TVG_COLORSPACE_ARGB8888)
        : w(width), h(height), stride(width + pad), buf((size_t)(width + pad) * height, 0)
    {
        tvg_engine_init(2);
        canvas = tvg_swcanvas_create(option);
        tvg_swcanvas_set_target(canvas, buf.data(), stride, w, h, cs);
    }
    ~VecCanvas()
    {
        tvg_canvas_destroy(canvas);
        tvg_engine_term();
    }
    VecCanvas(const VecCanvas &) = delete;
    VecCanvas &operator=(const VecCanvas &) = delete;

    // Adds a paint nobody else holds (the canvas keeps it).
    Tvg_Paint add(Tvg_Paint p)
    {
        tvg_canvas_add(canvas, p);
        return p;
    }
    Tvg_Result draw(bool clear = true)
    {
        Tvg_Result r = tvg_canvas_update(canvas);
        if (r != TVG_RESULT_SUCCESS) return r;
        r = tvg_canvas_draw(canvas, clear);
        if (r != TVG_RESULT_SUCCESS) return r;
        return tvg_canvas_sync(canvas);
    }
    uint32_t px(int x, int y) const { return buf[(size_t)y * stride + x]; }
    uint32_t alpha(int x, int y) const { return px(x, y) >> 24; }
    uint32_t red(int x, int y) const { return (px(x, y) >> 16) & 0xff; }
    uint32_t green(int x, int y) const { return (px(x, y) >> 8) & 0xff; }
    uint32_t blue(int x, int y) const { return px(x, y) & 0xff; }
    // Number of pixels of row y whose alpha is at least `min`.
    int covered(int y, uint32_t min = 128) const
    {
        int n = 0;
        for (uint32_t x = 0; x < w; ++x) n += alpha(x, y) >= min;
        return n;
    }
    int coveredColumn(int x, uint32_t min = 128) const
    {
        int n = 0;
        for (uint32_t y = 0; y < h; ++y) n += alpha(x, y) >= min;
        return n;
    }
    // Lengths of the runs of covered pixels along row y.
    std::vector<int> runs(int y, uint32_t min = 128) const
    {
        std::vector<int> out;
        int run = 0;
        for (uint32_t x = 0; x < w; ++x) {
            if (alpha(x, y) >= min) {
                ++run;
            } else if (run) {
                out.push_back(run);
                run = 0;
            }
        }
        if (run) out.push_back(run);
        return out;
    }
};

inline Tvg_Paint vecRect(float x, float y, float w, float h, uint8_t r, uint8_t g, uint8_t b, uint8_t a = 255)
{
    Tvg_Paint s = tvg_shape_new();
    tvg_shape_append_rect(s, x, y, w, h, 0, 0, true);
    tvg_shape_set_fill_color(s, r, g, b, a);
    return s;
}
