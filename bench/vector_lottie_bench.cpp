// The vector engine's content: one Lottie frame rendered into a 480x480
// canvas (a frame change each time, so rlottie renders anew); cpu_all_ms is
// the CPU a frame takes here and in the renderer (frame_cpu.h).
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "../tests/support/vector_fixtures.h"
#include "frame_cpu.h"
#include "vector/tvg.h"

namespace {

// Loads the Lottie JSON into an animation's picture, scales it to fill the canvas, then times one
// frame change plus update, draw and sync per iteration.
void lottie_frame(benchmark::State &state, const std::string &json)
{
    // Started with two worker threads; the matching tvg_engine_term comes last, after the canvas,
    // picture and animation are freed.
    tvg_engine_init(2);
    std::vector<uint32_t> buf(480 * 480);
    Tvg_Canvas canvas = tvg_swcanvas_create(TVG_ENGINE_OPTION_DEFAULT);
    tvg_swcanvas_set_target(canvas, buf.data(), 480, 480, 480, TVG_COLORSPACE_ARGB8888);
    Tvg_Animation anim = tvg_lottie_animation_new();
    Tvg_Paint pic = tvg_animation_get_picture(anim);
    if (tvg_picture_load_data(pic, json.data(), (uint32_t)json.size(), "lottie+json", "", true) != TVG_RESULT_SUCCESS) {
        // The benchmark is marked skipped, and returning here means the timed loop never runs.
        state.SkipWithError("the fixture does not load");
        return;
    }
    tvg_picture_set_size(pic, 480, 480);
    // The reference taken here is given back by tvg_paint_unref once the canvas has been
    // destroyed.
    tvg_paint_ref(pic);
    tvg_canvas_add(canvas, pic);
    float total = 0;
    tvg_animation_get_total_frame(anim, &total);
    int frame = 0;
    benchcpu::FrameCpu cpu;
    for (auto _ : state) {
        // Frames run 1, 2, …, total − 1, then 0 and round again: with 60 frames, the sixtieth
        // iteration shows frame 0.
        frame = (frame + 1) % (int)total;
        tvg_animation_set_frame(anim, (float)frame);
        tvg_canvas_update(canvas);
        tvg_canvas_draw(canvas, true);
        tvg_canvas_sync(canvas);
        // Reading the centre pixel keeps the drawing from being optimised away.
        benchmark::DoNotOptimize(buf[240 * 480 + 240]);
    }
    cpu.report(state);
    tvg_canvas_destroy(canvas);
    tvg_paint_unref(pic, true);
    tvg_animation_del(anim);
    tvg_engine_term();
}

void BM_VectorLottieSquare480(benchmark::State &state) { lottie_frame(state, vecfix::lottie_square()); }
void BM_VectorLottieBusy480(benchmark::State &state) { lottie_frame(state, vecfix::lottie_busy(12)); }

} // namespace

BENCHMARK(BM_VectorLottieSquare480)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_VectorLottieBusy480)->Unit(benchmark::kMillisecond);
