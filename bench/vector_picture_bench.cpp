// An SVG picture filling a 480x480 canvas: drawn with its transform changed
// every time (turned a little each draw, so its pixels are made again), and
// drawn unchanged (the same transform and size each time); cpu_all_ms is the
// CPU a frame takes here and in the renderer (frame_cpu.h).
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "frame_cpu.h"
#include "vector/tvg.h"

namespace {

// 480x480: a gradient background, 40 circles and 20 stroked curves.
std::string busy_svg()
{
    std::string s = "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"480\" height=\"480\" viewBox=\"0 0 480 480\">"
                    "<defs><linearGradient id=\"g\" x1=\"0\" y1=\"0\" x2=\"1\" y2=\"1\">"
                    "<stop offset=\"0\" stop-color=\"#204080\"/><stop offset=\"1\" stop-color=\"#80c0ff\"/>"
                    "</linearGradient></defs><rect width=\"480\" height=\"480\" fill=\"url(#g)\"/>";
    for (int i = 0; i < 40; ++i)
        s += "<circle cx=\"" + std::to_string(20 + (i * 53) % 440) + "\" cy=\"" + std::to_string(20 + (i * 97) % 440) +
             "\" r=\"" + std::to_string(8 + i % 30) + "\" fill=\"#" + (i % 2 ? "e04030" : "30c060") +
             "\" fill-opacity=\"0.7\"/>";
    for (int i = 0; i < 20; ++i)
        s += "<path d=\"M" + std::to_string(i * 24) + " 10 C 100 " + std::to_string(i * 20) + " 380 " +
             std::to_string(460 - i * 20) + " " + std::to_string(470 - i * 24) +
             " 470\" stroke=\"#fff\" stroke-width=\"3\" fill=\"none\"/>";
    return s + "</svg>";
}

void svg_picture(benchmark::State &state, bool turning)
{
    tvg_engine_init(2);
    std::vector<uint32_t> buf(480 * 480);
    Tvg_Canvas canvas = tvg_swcanvas_create(TVG_ENGINE_OPTION_DEFAULT);
    tvg_swcanvas_set_target(canvas, buf.data(), 480, 480, 480, TVG_COLORSPACE_ARGB8888);
    Tvg_Paint pic = tvg_picture_new();
    std::string svg = busy_svg();
    if (tvg_picture_load_data(pic, svg.data(), (uint32_t)svg.size(), "svg", "", true) != TVG_RESULT_SUCCESS) {
        state.SkipWithError("the document does not load");
        tvg_paint_unref(pic, true);
        tvg_canvas_destroy(canvas);
        tvg_engine_term();
        return;
    }
    tvg_paint_ref(pic);
    tvg_canvas_add(canvas, pic);
    int n = 0;
    benchcpu::FrameCpu cpu;
    for (auto _ : state) {
        if (turning) {
            Tvg_Matrix m = {1, 0, 0, 0, 1, 0, 0, 0, 1};
            float a = 0.001f * (float)(++n % 100);
            m.e12 = -a;
            m.e21 = a;
            tvg_paint_set_transform(pic, &m);
        }
        tvg_canvas_update(canvas);
        tvg_canvas_draw(canvas, true);
        tvg_canvas_sync(canvas);
        benchmark::DoNotOptimize(buf[240 * 480 + 240]);
    }
    cpu.report(state);
    tvg_canvas_destroy(canvas);
    tvg_paint_unref(pic, true);
    tvg_engine_term();
}

void BM_VectorSvgTurning480(benchmark::State &state) { svg_picture(state, true); }
void BM_VectorSvgUnchanged480(benchmark::State &state) { svg_picture(state, false); }

} // namespace

BENCHMARK(BM_VectorSvgTurning480)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_VectorSvgUnchanged480)->Unit(benchmark::kMillisecond)->UseRealTime();
