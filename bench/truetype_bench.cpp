#include <benchmark/benchmark.h>

#include "text/truetype.h"

namespace {

kavoz_font_t *font_of(const char *key, bool mono, uint32_t capacity)
{
    kavoz_font_init();
    size_t size = 0;
    const uint8_t *data = kavoz_font_filetbl_get(key, &size);
    return kavoz_font_stb_create_ex(key, data, size, mono, capacity, nullptr);
}

} // namespace

// A glyph served from the cache (the usual case while text is redrawn).
static void BM_GlyphCached(benchmark::State &st)
{
    kavoz_font_t *f = font_of("default", false, 256);
    kavoz_glyph_t g;
    for (auto _ : st) benchmark::DoNotOptimize(kavoz_font_get_glyph(f, 'A', 16, &g, nullptr, 0));
    kavoz_font_destroy(f);
}
BENCHMARK(BM_GlyphCached);

// Rendering on every call: a cache of one entry alternating two glyphs.
static void BM_GlyphRender(benchmark::State &st)
{
    uint32_t cps[2] = {uint32_t(st.range(0)), uint32_t(st.range(0)) + 1};
    kavoz_font_t *f = font_of("default", st.range(2) != 0, 1);
    kavoz_glyph_t g;
    int i = 0;
    for (auto _ : st) benchmark::DoNotOptimize(kavoz_font_get_glyph(f, cps[i++ & 1], int(st.range(1)), &g, nullptr, 0));
    kavoz_font_destroy(f);
}
BENCHMARK(BM_GlyphRender)->Args({'A', 16, 0})->Args({'A', 16, 1})->Args({0x4E2D, 24, 0})->Args({0x4E2D, 64, 0});

// Loading the large CJK font (checks and tables, no glyphs).
static void BM_LoadDefaultFont(benchmark::State &st)
{
    for (auto _ : st) kavoz_font_destroy(font_of("default", false, 256));
}
BENCHMARK(BM_LoadDefaultFont);
