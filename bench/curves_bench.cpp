// Filled polygon (a 64-gon) and filled ellipse at 16 bpp on 480x480.
#include <benchmark/benchmark.h>

#include <cmath>

#include "display/curves.h"
#include "display/draw.h"
#include "display/ram.h"

#include "bench_screen.h"

namespace {

using Screen16 = BenchScreen; // 480 x 480, 16 bpp

void BM_Polygonfill64Gon16(benchmark::State &state)
{
    Screen16 s;
    int16_t px[64], py[64], xs[64], ys[64];
    for (int i = 0; i < 64; ++i) {
        const double a = i * 2 * M_PI / 64, r = i & 1 ? 230 : 180;
        px[i] = static_cast<int16_t>(240 + r * std::cos(a));
        py[i] = static_cast<int16_t>(240 + r * std::sin(a));
    }
    uint32_t c = 0;
    for (auto _ : state) {
        for (int i = 0; i < 64; ++i) xs[i] = px[i], ys[i] = py[i];
        benchmark::DoNotOptimize(kavoz_disp_polygonfill(s.ram, xs, ys, 64, 0x1234 + (c++ & 1)));
    }
}
BENCHMARK(BM_Polygonfill64Gon16);

void BM_Ovalfill16(benchmark::State &state)
{
    Screen16 s;
    uint32_t c = 0;
    for (auto _ : state) {
        kavoz_disp_ovalfill_c(s.ram, 10, 40, 469, 439, 0x1234 + (c++ & 1));
        benchmark::DoNotOptimize(s.ram->screen[0]);
    }
}
BENCHMARK(BM_Ovalfill16);

} // namespace
