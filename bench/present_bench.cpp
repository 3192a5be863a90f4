// Presenting frames: a VM frame placed and converted into the 480x480 RGB565
// canvas, and the window's present (widening to ARGB8888, texture update,
// render and present) on SDL's dummy video driver. Goal: a whole 480x480
// frame, placement plus present, in under 1 ms.
#include <SDL.h>
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <vector>

#include "display/ram.h"
#include "host/canvas.h"
#include "host/sdl/window.h"

namespace {

// A frame of one layout with a pixel pattern, and the canvas it goes into.
struct BenchFrame {
    kavoz_ramdef def{};
    kavoz_ram ram{};
    std::vector<uint8_t> px;
    std::vector<uint16_t> canvas;
    uint16_t pal[256];

    BenchFrame(int w, int h, int bpp) : canvas((size_t)KAVOZ_CANVAS_W * KAVOZ_CANVAS_H, 0)
    {
        def.width = (uint16_t)w;
        def.height = (uint16_t)h;
        def.bpp = (uint8_t)bpp;
        def.pitch = (uint32_t)((w * bpp + 7) / 8);
        ram.def = &def;
        px.resize((size_t)def.pitch * h);
        for (size_t i = 0; i < px.size(); i++) px[i] = (uint8_t)(i * 37 + (i >> 9));
        for (int i = 0; i < 256; i++) pal[i] = (uint16_t)(i * 0x0841u);
    }
    void draw() { kavoz_frame_draw(canvas.data(), &ram, px.data(), nullptr, pal, 0, 0, 0, 0, def.width, def.height); }
};

// The window on the dummy driver, frames not saved.
bool open_window()
{
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    unsetenv("SDL_VIDEO_DUMMY_SAVE_FRAMES");
    return kavoz_window_open("bench", KAVOZ_CANVAS_W, KAVOZ_CANVAS_H);
}

void BM_FrameDraw(benchmark::State &state)
{
    BenchFrame f((int)state.range(0), (int)state.range(1), (int)state.range(2));
    for (auto _ : state) {
        f.draw();
        benchmark::DoNotOptimize(f.canvas.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * state.range(0) * state.range(1));
}
BENCHMARK(BM_FrameDraw)
    ->ArgNames({"w", "h", "bpp"})
    ->Args({240, 240, 4})
    ->Args({480, 480, 4})
    ->Args({480, 480, 8})
    ->Args({480, 480, 16})
    ->Args({480, 480, 32})
    ->Args({128, 128, 4});

void BM_FrameWiden480(benchmark::State &state)
{
    std::vector<uint16_t> src((size_t)KAVOZ_CANVAS_W * KAVOZ_CANVAS_H);
    std::vector<uint32_t> dst(src.size());
    for (size_t i = 0; i < src.size(); i++) src[i] = (uint16_t)(i * 2654435761u >> 16);
    for (auto _ : state) {
        kavoz_frame_widen(src.data(), dst.data(), (int)src.size());
        benchmark::DoNotOptimize(dst.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * (int64_t)src.size());
}
BENCHMARK(BM_FrameWiden480);

// The window's present of the canvas alone.
void BM_WindowPresent480(benchmark::State &state)
{
    if (!open_window()) {
        state.SkipWithError(SDL_GetError());
        return;
    }
    BenchFrame f(480, 480, 8);
    f.draw();
    kavoz_window_set_canvas(f.canvas.data());
    for (auto _ : state) kavoz_window_present();
    kavoz_window_close();
}
BENCHMARK(BM_WindowPresent480)->Unit(benchmark::kMicrosecond);

// One whole frame: placement and conversion into the canvas, then the present.
void BM_FramePresent480(benchmark::State &state)
{
    if (!open_window()) {
        state.SkipWithError(SDL_GetError());
        return;
    }
    BenchFrame f(480, 480, (int)state.range(0));
    kavoz_window_set_canvas(f.canvas.data());
    for (auto _ : state) {
        f.draw();
        kavoz_window_present();
    }
    kavoz_window_close();
}
BENCHMARK(BM_FramePresent480)->ArgName("bpp")->Arg(4)->Arg(8)->Arg(16)->Unit(benchmark::kMicrosecond);

} // namespace
