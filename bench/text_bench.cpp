/*
 * Times one 40-character line printed through the text VM: each benchmark builds a BenchScreen
 * from a spec name, points a zeroed kavoz_textvm at its RAM, and calls kavoz_disp_print_xyc in the
 * timed loop, counting characters as items.
 */
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>

#include "display/draw.h"
#include "display/ram.h"
#include "text/print.h"

#include "bench_screen.h"

// One 40-character line printed with the 8 x 8 font (plain and with wide,
// tall pixels) on the 240 x 240 specs.
static void print_line(benchmark::State &st, const char *spec, const char *prefix)
{
    // The hook is replaced with a lambda that ignores its text before the screen is built, so
    // messages from setting up the spec go nowhere.
    kavoz_spec_log_hook = [](const char *) {};
    BenchScreen screen(spec);
    kavoz_textvm vm{};
    vm.ram = screen.ram;
    char text[64];
    std::snprintf(text, sizeof text, "%sThe quick brown fox jumps over the lazy", prefix);
    // The length includes the prefix, so the wide-tall case counts 42 items per print, not 40.
    const int32_t len = static_cast<int32_t>(std::strlen(text));
    for (auto _ : st) benchmark::DoNotOptimize(kavoz_disp_print_xyc(&vm, text, len, 0, 100, 7, 0, 8, nullptr));
    st.SetItemsProcessed(st.iterations() * len);
}
static void BM_PrintLine4bpp(benchmark::State &st) { print_line(st, "kavoz-4", ""); }
static void BM_PrintLine16bpp(benchmark::State &st) { print_line(st, "kavoz-16", ""); }
static void BM_PrintLineWideTall16bpp(benchmark::State &st) { print_line(st, "kavoz-16", "\x06p"); }
BENCHMARK(BM_PrintLine4bpp);
BENCHMARK(BM_PrintLine16bpp);
BENCHMARK(BM_PrintLineWideTall16bpp);
