// Filled polygon (a 64-gon), filled ellipse and Bezier curves at 16 bpp on
// 480x480, and the widest Bezier curve at 32 bpp.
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

// A closed curve through 32 points round the screen, 32 segments a point,
// 3 pixels wide.
void BM_Bezier32Points16(benchmark::State &state)
{
    Screen16 s;
    int16_t xs[32], ys[32];
    for (int i = 0; i < 32; ++i) {
        const double a = i * 2 * M_PI / 32, r = i & 1 ? 230 : 120;
        xs[i] = static_cast<int16_t>(240 + r * std::cos(a));
        ys[i] = static_cast<int16_t>(240 + r * std::sin(a));
    }
    uint32_t c = 0;
    for (auto _ : state) benchmark::DoNotOptimize(kavoz_disp_bezier(s.ram, xs, ys, 32, 32, 0x1234 + (c++ & 1), 3));
}
BENCHMARK(BM_Bezier32Points16);

// The costliest call a cart can make: 32 coinciding points, 1024 segments a
// point, 255 pixels wide, in a half-transparent colour (every pixel blended).
// Such a curve is weighed and refused before it is drawn.
void BM_BezierWidestRefused32(benchmark::State &state)
{
    BenchScreen s("kavoz-32C");
    int16_t xs[32], ys[32];
    for (int i = 0; i < 32; ++i) xs[i] = ys[i] = 240;
    for (auto _ : state) benchmark::DoNotOptimize(kavoz_disp_bezier(s.ram, xs, ys, 32, 1024, 0x8000FF00u, 255));
}
BENCHMARK(BM_BezierWidestRefused32)->Unit(benchmark::kMillisecond);

} // namespace
