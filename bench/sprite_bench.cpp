// Sprites, map and pixel blocks over a full 480 x 480 screen at 4 and 16 bpp
// (engine calls and frames of a cart that draws through the script API),
// against a plain memset of the same screen.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "bench_vm.h"
#include "display/draw.h"
#include "display/map.h"
#include "display/ram.h"
#include "display/sprite.h"

#include "bench_screen.h"

namespace {

const char *const kSpecs[] = {"kavoz-4C", "kavoz-16C"};

struct Screen : BenchScreen {
    explicit Screen(const char *spec) : BenchScreen(spec)
    {
        kavoz_spec_log_hook = [](const char *) {};
        const kavoz_ramdef *d = ram->def;
        const uint32_t mask = d->bpp >= 16 ? 0xFFFFu : (1u << d->bpp) - 1;
        // 64 rows of sprites in opaque colours (0 is transparent).
        for (int y = 0; y < 64; ++y)
            for (int x = 0; x < d->width; ++x)
                d->ops.setPixel(ram, x, y, (0x0841u * ((x + y) % 31) + 1) & mask | 1, ram->gfx);
        for (int r = 0; r < 60; ++r)
            for (int c = 0; c < 60; ++c) kavoz_disp_mset(ram, c, r, 1 + (r * 60 + c) % 400);
    }
};

// 3600 8 x 8 sprites tile the screen: items per second = sprites per second.
void BM_SprFullScreen(benchmark::State &st, const char *spec, bool flip)
{
    Screen s(spec);
    for (auto _ : st) {
        for (int y = 0; y < 480; y += 8)
            for (int x = 0; x < 480; x += 8) kavoz_disp_spr(s.ram, 1 + (x + y) % 400, x, y, flip, flip, 1.0f, 1.0f);
        benchmark::DoNotOptimize(s.ram->screen[0]);
    }
    st.SetItemsProcessed(st.iterations() * 3600);
}

void BM_MapFullScreen(benchmark::State &st, const char *spec)
{
    Screen s(spec);
    for (auto _ : st) {
        kavoz_disp_map(s.ram, 0, 0, 0, 0, 60, 60, 0);
        benchmark::DoNotOptimize(s.ram->screen[0]);
    }
    st.SetItemsProcessed(st.iterations() * 3600);
}

// A whole-screen pixel block: from bytes of its own (a string), or the
// screen onto itself moved by (dx, dy) as a scrolling cart does.
void BM_BlitScreen(benchmark::State &st, const char *spec, int dx, int dy, bool own)
{
    Screen s(spec);
    kavoz_blit_source src = kavoz_disp_blit_ram_source(s.ram, true);
    std::vector<uint8_t> bytes(src.bytes, src.bytes + src.length);
    if (own) src.bytes = bytes.data();
    for (auto _ : st) {
        kavoz_disp_blit_region(s.ram, dx, dy, 0, &src, false, 0, 0, 0, src.w, src.h);
        benchmark::DoNotOptimize(s.ram->screen[0]);
    }
    st.SetItemsProcessed(st.iterations() * src.w * src.h);
}

void BM_MemsetScreen(benchmark::State &st)
{
    Screen s("kavoz-16C");
    const size_t n = static_cast<size_t>(s.ram->def->height) * s.ram->def->pitch;
    int v = 0;
    for (auto _ : st) {
        memset(s.ram->screen, ++v & 0xFF, n);
        benchmark::ClobberMemory();
    }
    st.SetBytesProcessed(st.iterations() * static_cast<int64_t>(n));
}

// ---- frames of a cart on the fake host ----

// A text cart for `spec` whose sheet holds opaque sprites and whose map
// fills the screen; _draw runs `draw` after clearing the screen.
std::string sprite_cart(const char *spec, const std::string &draw)
{
    const kavoz_ramdef *d = kavoz_ramdef_find_geom(spec, nullptr);
    std::string gfx;
    const char *hex = "123456789abcdef";
    for (unsigned y = 0; y < d->sheet_height; ++y) {
        for (unsigned x = 0; x < d->pitch * 2; ++x) gfx += hex[(x / 4 + y) % 15];
        gfx += '\n';
    }
    std::string map;
    char cell[8];
    for (unsigned r = 0; r < d->map_height; ++r) {
        for (unsigned c = 0; c < d->map_width; ++c) {
            const unsigned t = 1 + (r * 60 + c) % 400; // cells are little-endian
            std::snprintf(cell, sizeof cell, "%02x%02x", t & 0xFF, t >> 8);
            map += cell;
        }
        map += '\n';
    }
    return std::string(spec) + "\n__lua__\nN = 0\nfunction _update() end\nfunction _draw()\n  cls(0)\n" + draw +
           "\nend\n__gfx__\n" + gfx + "__map__\n" + map;
}

// `count` spr calls per frame at scattered places, all on screen.
void BM_LuaSprFrame(benchmark::State &st, const char *spec)
{
    BenchVm v;
    if (!v.load("spr.kvz",
                sprite_cart(spec, "  for i = 0, N - 1 do spr(1 + i % 400, i * 37 % 472, i * 53 % 472) end")) ||
        !v.run("N = " + std::to_string(st.range(0)))) {
        st.SkipWithError(v.error());
        return;
    }
    for (auto _ : st) benchmark::DoNotOptimize(v.step());
    st.SetItemsProcessed(st.iterations() * st.range(0));
}

// A frame that only clears the screen: what the frame costs without sprites.
void BM_LuaClsFrame(benchmark::State &st, const char *spec)
{
    BenchVm v;
    if (!v.load("cls.kvz", sprite_cart(spec, ""))) {
        st.SkipWithError(v.error());
        return;
    }
    for (auto _ : st) benchmark::DoNotOptimize(v.step());
}

// One full-screen map call per frame.
void BM_LuaMapFrame(benchmark::State &st, const char *spec)
{
    BenchVm v;
    if (!v.load("map.kvz", sprite_cart(spec, "  map(0, 0, 0, 0, 60, 60)"))) {
        st.SkipWithError(v.error());
        return;
    }
    for (auto _ : st) benchmark::DoNotOptimize(v.step());
    st.SetItemsProcessed(st.iterations() * 3600);
}

int register_all()
{
    for (const char *spec : kSpecs) {
        const std::string s = spec;
        benchmark::RegisterBenchmark(("BM_SprFullScreen/" + s).c_str(), BM_SprFullScreen, spec, false);
        benchmark::RegisterBenchmark(("BM_SprFullScreenFlipped/" + s).c_str(), BM_SprFullScreen, spec, true);
        benchmark::RegisterBenchmark(("BM_MapFullScreen/" + s).c_str(), BM_MapFullScreen, spec)
            ->Unit(benchmark::kMicrosecond);
        benchmark::RegisterBenchmark(("BM_BlitScreen/own/" + s).c_str(), BM_BlitScreen, spec, 0, 0, true)
            ->Unit(benchmark::kMicrosecond);
        benchmark::RegisterBenchmark(("BM_BlitScreen/scr_right/" + s).c_str(), BM_BlitScreen, spec, 1, 0, false)
            ->Unit(benchmark::kMicrosecond);
        benchmark::RegisterBenchmark(("BM_BlitScreen/scr_down/" + s).c_str(), BM_BlitScreen, spec, 0, 1, false)
            ->Unit(benchmark::kMicrosecond);
        benchmark::RegisterBenchmark(("BM_LuaClsFrame/" + s).c_str(), BM_LuaClsFrame, spec)
            ->Unit(benchmark::kMicrosecond);
        benchmark::RegisterBenchmark(("BM_LuaSprFrame/" + s).c_str(), BM_LuaSprFrame, spec)
            ->Arg(1000)
            ->Arg(10000)
            ->Unit(benchmark::kMicrosecond);
        benchmark::RegisterBenchmark(("BM_LuaMapFrame/" + s).c_str(), BM_LuaMapFrame, spec)
            ->Unit(benchmark::kMicrosecond);
    }
    benchmark::RegisterBenchmark("BM_MemsetScreen", BM_MemsetScreen);
    return 0;
}

const int registered = register_all();

} // namespace
