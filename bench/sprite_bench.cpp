// Sprites and map over a full 480 x 480 16-bpp screen, against a plain
// memset of the same screen.
#include <benchmark/benchmark.h>

#include <cstring>

#include "kavoz_disp.h"
#include "kavoz_map.h"
#include "kavoz_spec.h"
#include "kavoz_sprite.h"

#include "bench_screen.h"

namespace {

struct Screen : BenchScreen {
    Screen() {
        const kavoz_ramdef* d = ram->def;
        // 64 sprites of opaque colours in the first sheet rows.
        for (int y = 0; y < 64; ++y)
            for (int x = 0; x < d->width; ++x) d->ops.setPixel(ram, x, y, 0x0841u * ((x + y) % 31) + 1, ram->gfx);
        for (int r = 0; r < 60; ++r)
            for (int c = 0; c < 60; ++c) kavoz_disp_mset(ram, c, r, 1 + (r * 60 + c) % 400);
    }
};

void BM_SprFullScreen(benchmark::State& st) {
    Screen s;
    for (auto _ : st) {
        for (int y = 0; y < 480; y += 8)
            for (int x = 0; x < 480; x += 8) kavoz_disp_spr(s.ram, 1 + (x + y) % 400, x, y, false, false, 1.0f, 1.0f);
        benchmark::DoNotOptimize(s.ram->screen[0]);
    }
    st.SetItemsProcessed(st.iterations() * 3600);
}
BENCHMARK(BM_SprFullScreen);

void BM_SprFullScreenFlipped(benchmark::State& st) {
    Screen s;
    for (auto _ : st) {
        for (int y = 0; y < 480; y += 8)
            for (int x = 0; x < 480; x += 8) kavoz_disp_spr(s.ram, 1 + (x + y) % 400, x, y, true, true, 1.0f, 1.0f);
        benchmark::DoNotOptimize(s.ram->screen[0]);
    }
    st.SetItemsProcessed(st.iterations() * 3600);
}
BENCHMARK(BM_SprFullScreenFlipped);

void BM_MapFullScreen(benchmark::State& st) {
    Screen s;
    for (auto _ : st) {
        kavoz_disp_map(s.ram, 0, 0, 0, 0, 60, 60, 0);
        benchmark::DoNotOptimize(s.ram->screen[0]);
    }
    st.SetItemsProcessed(st.iterations() * 3600);
}
BENCHMARK(BM_MapFullScreen);

void BM_MemsetScreen(benchmark::State& st) {
    Screen s;
    const size_t n = static_cast<size_t>(s.ram->def->height) * s.ram->def->pitch;
    int v = 0;
    for (auto _ : st) {
        memset(s.ram->screen, ++v & 0xFF, n);
        benchmark::ClobberMemory();
    }
    st.SetBytesProcessed(st.iterations() * static_cast<int64_t>(n));
}
BENCHMARK(BM_MemsetScreen);

}  // namespace
