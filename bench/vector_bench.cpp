// The vector engine: a 480x480 canvas with 200 filled and stroked paths
// (curves and lines), updated, drawn and synced per iteration, with no
// worker threads and with the 2 the vg module starts (wall-clock time);
// the same with every path moved each time, so no edges or coverage are
// kept from the time before (only the polygons, which moving leaves alone);
// and the unchanged scene drawn once every 5 ms (untimed pauses between
// draws), as a program drawing once a frame does, so the workers have gone
// to sleep before each draw; every path turned each time, so its edges are
// made again from the outlines it keeps; and every path scaled each time,
// so its outlines are made again.
#include <benchmark/benchmark.h>

#include <math.h>
#include <stdint.h>

#include <chrono>
#include <thread>
#include <vector>

#include "vector/tvg.h"

namespace {

struct Lcg {
    uint32_t s = 12345;
    float next(float lo, float hi)
    {
        s = s * 1664525u + 1013904223u;
        return lo + (hi - lo) * ((s >> 8) / 16777216.0f);
    }
};

Tvg_Paint path(Lcg &r, int i)
{
    Tvg_Paint s = tvg_shape_new();
    float cx = r.next(30, 450), cy = r.next(30, 450), rad = r.next(15, 50);
    int n = 5 + i % 6;
    // A star of cubic and straight edges.
    for (int k = 0; k <= n * 2; ++k) {
        float a = (float)M_PI * k / n;
        float rr = k % 2 ? rad * 0.5f : rad;
        float x = cx + rr * cosf(a), y = cy + rr * sinf(a);
        if (k == 0)
            tvg_shape_move_to(s, x, y);
        else if (k % 3 == 0)
            tvg_shape_cubic_to(s, x + 8, y - 8, x - 8, y + 8, x, y);
        else
            tvg_shape_line_to(s, x, y);
    }
    tvg_shape_close(s);
    tvg_shape_set_fill_color(s, (uint8_t)r.next(0, 255), (uint8_t)r.next(0, 255), (uint8_t)r.next(0, 255),
                             (uint8_t)r.next(128, 255));
    tvg_shape_set_stroke_color(s, (uint8_t)r.next(0, 255), (uint8_t)r.next(0, 255), (uint8_t)r.next(0, 255), 255);
    tvg_shape_set_stroke_width(s, r.next(1, 4));
    tvg_shape_set_stroke_join(s, i % 2 ? TVG_STROKE_JOIN_ROUND : TVG_STROKE_JOIN_MITER);
    return s;
}

void scene(benchmark::State &state, bool moving, bool paced = false, bool turning = false, bool growing = false)
{
    // The engine starts its workers only when it is not running yet: end
    // the runs other benchmarks left open (the vg module keeps one), so
    // this one has the workers it names, and open them again afterwards.
    int open = 0;
    while (open < 1000 && tvg_engine_term() == TVG_RESULT_SUCCESS) ++open;
    tvg_engine_init((unsigned)state.range(0));
    std::vector<uint32_t> buf(480 * 480);
    Tvg_Canvas canvas = tvg_swcanvas_create(TVG_ENGINE_OPTION_DEFAULT);
    tvg_swcanvas_set_target(canvas, buf.data(), 480, 480, 480, TVG_COLORSPACE_ARGB8888);
    Lcg r;
    std::vector<Tvg_Paint> paths;
    for (int i = 0; i < 200; ++i) {
        paths.push_back(path(r, i));
        tvg_canvas_add(canvas, paths.back());
    }
    int frame = 0;
    for (auto _ : state) {
        if (paced) {
            state.PauseTiming();
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
            state.ResumeTiming();
        }
        if (moving) {
            float d = (float)(++frame % 8) * 0.25f;
            for (Tvg_Paint p : paths) tvg_paint_translate(p, d, -d);
        }
        if (turning) {
            float a = (float)(++frame % 8) * 0.1f;
            for (Tvg_Paint p : paths) tvg_paint_rotate(p, a);
        }
        if (growing) {
            float k = 1.0f + (float)(++frame % 8) * 0.01f;
            for (Tvg_Paint p : paths) tvg_paint_scale(p, k);
        }
        tvg_canvas_update(canvas);
        tvg_canvas_draw(canvas, true);
        tvg_canvas_sync(canvas);
        benchmark::DoNotOptimize(buf[240 * 480 + 240]);
    }
    tvg_canvas_destroy(canvas);
    tvg_engine_term();
    for (int i = 0; i < open; ++i) tvg_engine_init(2);
}

void BM_VectorScene200Paths480(benchmark::State &state) { scene(state, false); }
BENCHMARK(BM_VectorScene200Paths480)->Arg(0)->Arg(2)->UseRealTime()->Unit(benchmark::kMillisecond);

void BM_VectorScene200Paths480Moving(benchmark::State &state) { scene(state, true); }
BENCHMARK(BM_VectorScene200Paths480Moving)->Arg(0)->Arg(2)->UseRealTime()->Unit(benchmark::kMillisecond);

void BM_VectorScene200Paths480Paced(benchmark::State &state) { scene(state, false, true); }
BENCHMARK(BM_VectorScene200Paths480Paced)->Arg(0)->Arg(2)->UseRealTime()->Unit(benchmark::kMillisecond);

void BM_VectorScene200Paths480Turning(benchmark::State &state) { scene(state, false, false, true); }
BENCHMARK(BM_VectorScene200Paths480Turning)->Arg(0)->Arg(2)->UseRealTime()->Unit(benchmark::kMillisecond);

void BM_VectorScene200Paths480Growing(benchmark::State &state) { scene(state, false, false, false, true); }
BENCHMARK(BM_VectorScene200Paths480Growing)->Arg(0)->Arg(2)->UseRealTime()->Unit(benchmark::kMillisecond);

} // namespace
