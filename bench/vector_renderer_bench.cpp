// The renderer processes: how long a new renderer takes to start and draw
// its first document (the small renderer binary, and the program's own
// binary as its renderer), and the frame after a renderer crashed (a good
// document drawn anew, loaded again in the replacement).
#include <benchmark/benchmark.h>

#include <string.h>

#include <string>
#include <vector>

#include "vector/render_pool.h"
#include "vector/tvg.h"

namespace {

const char *kGood = "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"100\" height=\"100\">"
                    "<rect width=\"100\" height=\"100\" fill=\"#00f\"/></svg>";
// librsvg panics on an feTile whose input has an empty region.
const char *kCrash = "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"100\" height=\"100\"><filter id=\"f\">"
                     "<feFlood x=\"0\" y=\"0\" width=\"10\" height=\"10\"/><feOffset dx=\"5\"/><feTile/></filter>"
                     "<rect x=\"20\" y=\"20\" width=\"50\" height=\"50\" filter=\"url(#f)\"/></svg>";

struct Canvas {
    std::vector<uint32_t> px = std::vector<uint32_t>(100 * 100);
    Tvg_Canvas c = tvg_swcanvas_create(TVG_ENGINE_OPTION_DEFAULT);
    Canvas() { tvg_swcanvas_set_target(c, px.data(), 100, 100, 100, TVG_COLORSPACE_ARGB8888); }
    ~Canvas() { tvg_canvas_destroy(c); }
    uint32_t draw(Tvg_Paint pic)
    {
        tvg_canvas_remove(c, nullptr);
        tvg_canvas_add(c, pic);
        tvg_canvas_update(c);
        tvg_canvas_draw(c, true);
        tvg_canvas_sync(c);
        tvg_canvas_remove(c, nullptr);
        return px[50 * 100 + 50];
    }
};

Tvg_Paint load(const char *doc)
{
    Tvg_Paint p = tvg_picture_new();
    tvg_paint_ref(p);
    tvg_picture_load_data(p, doc, (uint32_t)strlen(doc), "svg", "", true);
    return p;
}

// A new renderer started, a document loaded in it and drawn.
void BM_RendererStart(benchmark::State &state, const char *program)
{
    tvg_engine_init(2);
    tvg_renderer_set_program(program);
    Canvas canvas;
    for (auto _ : state) {
        state.PauseTiming();
        tvg::endRenderers();
        state.ResumeTiming();
        Tvg_Paint pic = load(kGood);
        benchmark::DoNotOptimize(canvas.draw(pic));
        state.PauseTiming();
        tvg_paint_unref(pic, true);
        state.ResumeTiming();
    }
    tvg::endRenderers();
    tvg_renderer_set_program(KAVOZ_RENDERER_PROGRAM);
    tvg_engine_term();
}

// A document drawn anew right after a document of its renderer crashed it.
void BM_RendererFrameAfterCrash(benchmark::State &state)
{
    tvg_engine_init(2);
    Canvas canvas;
    int n = 0;
    for (auto _ : state) {
        state.PauseTiming();
        tvg::endRenderers();
        // The good one and the crashing one in the same renderer (the pool's
        // two share documents out one by one).
        Tvg_Paint good = load(kGood), other = load(kGood), bad = load(kCrash);
        canvas.draw(good);
        canvas.draw(other);
        canvas.draw(bad);
        tvg_picture_set_size(good, 100 - (float)(++n % 2), 100);
        state.ResumeTiming();
        benchmark::DoNotOptimize(canvas.draw(good));
        state.PauseTiming();
        for (Tvg_Paint p : {good, other, bad}) tvg_paint_unref(p, true);
        state.ResumeTiming();
    }
    tvg::endRenderers();
    tvg_engine_term();
}

} // namespace

BENCHMARK_CAPTURE(BM_RendererStart, renderer, KAVOZ_RENDERER_PROGRAM)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(20);
BENCHMARK_CAPTURE(BM_RendererStart, program, KAVOZ_PROGRAM)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(20);
BENCHMARK(BM_RendererFrameAfterCrash)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(20);
