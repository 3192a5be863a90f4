#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "base/log.h"
#include "bench_screen.h"
#include "tests/truetype_fixture.h"
#include "text/font_draw.h"
#include "text/print.h"
#include "text/truetype.h"
#include "vector/tvg.h"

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

// One print of the printable ASCII line in a cart font, through the VM's
// own font manager: every character the composite of 65 zig-zags that the
// work bound refuses (a font of about 20 KB), or an ordinary square. The
// first print finds the font new (loaded again, untimed, before each); the
// second and later ones find what the first left.
namespace {

struct PrintLine {
    tt_test::Bytes bytes;
    kavoz_font_manager_t *manager = kavoz_font_manager_create(kavoz_font_loader_stb());
    BenchScreen screen{"kavoz-16C"};
    kavoz_textvm vm{};
    std::string line;
    explicit PrintLine(bool costly)
    {
        kavoz_log_setLogFn([](void *, kavoz_logger *, const char *, int len) { return len; });
        tt_test::FontSpec spec = tt_test::zigzag_spec();
        for (uint16_t c = 32; c < 127; c++) spec.cmap[c] = costly ? 2 : 3;
        bytes = tt_test::build_font(spec);
        vm.ram = screen.ram;
        vm.fontManager = manager;
        kavoz_disp_set_ttf_lookup(kavoz_font_ttf_lookup);
        for (char c = 32; c < 127; c++) line += c;
        load();
    }
    ~PrintLine() { kavoz_font_manager_destroy(manager); }
    void load()
    {
        kavoz_font_manager_unload_all(manager);
        kavoz_font_manager_add_font(manager, kavoz_font_loader_load(manager->loader, "zz", bytes.data(), bytes.size(),
                                                                    KAVOZ_FONT_CACHE_DEFAULT, nullptr));
    }
    int32_t print()
    {
        return kavoz_disp_print_xyc(&vm, line.data(), (int32_t)line.size(), 0, 100, 0xFFFF, 0, 40, "zz");
    }
};

} // namespace

static void BM_PrintTrueTypeLine(benchmark::State &st)
{
    const bool costly = st.range(0) != 0, first = st.range(1) != 0;
    PrintLine p(costly);
    p.print();
    for (auto _ : st) {
        if (first) {
            st.PauseTiming();
            p.load();
            st.ResumeTiming();
        }
        benchmark::DoNotOptimize(p.print());
    }
}
BENCHMARK(BM_PrintTrueTypeLine)
    ->ArgNames({"costly", "first"})
    ->Args({0, 1})
    ->Args({0, 0})
    ->Args({1, 1})
    ->Args({1, 0})
    ->Unit(benchmark::kMillisecond);

// A vector text of ten glyphs that the work bound leaves out (eight
// zig-zags each) drawn again: unchanged, or moved a pixel every frame.
static void BM_VgTextRedraw(benchmark::State &st)
{
    const bool moving = st.range(0) != 0;
    kavoz_log_setLogFn([](void *, kavoz_logger *, const char *, int len) { return len; });
    tvg_engine_init(0);
    tt_test::Bytes bytes = tt_test::build_font(tt_test::zigzag_spec(8));
    tvg_font_load_data("zz", (const char *)bytes.data(), (uint32_t)bytes.size(), "ttf", true);
    std::vector<uint32_t> px(480 * 480);
    Tvg_Canvas canvas = tvg_swcanvas_create(TVG_ENGINE_OPTION_DEFAULT);
    tvg_swcanvas_set_target(canvas, px.data(), 480, 480, 480, TVG_COLORSPACE_ARGB8888);
    Tvg_Paint t = tvg_text_new();
    tvg_paint_ref(t);
    tvg_text_set_font(t, "zz");
    tvg_text_set_size(t, 60);
    tvg_text_set_text(t, "CCCCCCCCCC");
    int frame = 0;
    for (auto _ : st) {
        if (moving) tvg_paint_translate(t, (float)(frame++ & 1), 0);
        tvg_canvas_remove(canvas, nullptr);
        tvg_canvas_add(canvas, t);
        tvg_canvas_update(canvas);
        tvg_canvas_draw(canvas, true);
        tvg_canvas_sync(canvas);
    }
    tvg_canvas_destroy(canvas);
    tvg_paint_unref(t, true);
    tvg_font_load_data("zz", nullptr, 0, nullptr, false);
    tvg_engine_term();
}
BENCHMARK(BM_VgTextRedraw)->ArgName("moving")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
