// cls and a filled rectangle at 16 bpp on 480x480, against memset of the
// same byte count.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "kavoz_disp.h"
#include "kavoz_spec.h"

namespace {

struct Screen16 {
    Screen16() {
        ram = kavoz_ram_dyn_alloc(kavoz_ramdef_find_geom("kavoz-16C", nullptr));
        kavoz_disp_reset(ram);
    }
    ~Screen16() { kavoz_ram_dyn_free(ram); }
    kavoz_ram* ram;
};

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
