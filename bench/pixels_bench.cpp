// cls and a filled rectangle at 16 bpp on 480x480, against memset of the
// same byte count.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "kavoz_disp.h"
#include "kavoz_spec.h"

#include "bench_screen.h"

namespace {

using Screen16 = BenchScreen;  // 480 x 480, 16 bpp

void BM_Cls16(benchmark::State& state) {
    Screen16 s;
    uint32_t c = 0;
    for (auto _ : state) {
        s.ram->def->ops.cls(s.ram, 0x1234 + (c++ & 1));
        benchmark::DoNotOptimize(s.ram->screen[0]);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * 480 * 960);
}
BENCHMARK(BM_Cls16);

void BM_Rectfill16(benchmark::State& state) {
    Screen16 s;
    uint32_t c = 0;
    for (auto _ : state) {
        kavoz_disp_rectfill_c(s.ram, 0, 0, 479, 479, 0x1234 + (c++ & 1));
        benchmark::DoNotOptimize(s.ram->screen[0]);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * 480 * 960);
}
BENCHMARK(BM_Rectfill16);

void BM_Memset480x960(benchmark::State& state) {
    std::vector<uint8_t> buf(480 * 960);
    int c = 0;
    for (auto _ : state) {
        memset(buf.data(), 0x12 + (c++ & 1), buf.size());
        benchmark::DoNotOptimize(buf[0]);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * 480 * 960);
}
BENCHMARK(BM_Memset480x960);

}  // namespace
