// Pen primitives on a 480 x 480 screen at every depth (1, 4, 8, 16 and 32
// bpp): cls, a full-screen rectfill, horizontal spans, filled circles of
// radius 1 to 100, lines and single points.
//
// Counters: px_per_s, pixels drawn per second of CPU time; x_memset, the time
// of one iteration over the time memset takes for the same number of bytes
// into the same screen, measured in the same run just before the loop.
#include <benchmark/benchmark.h>

#include <time.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "display/draw.h"
#include "display/ram.h"

#include "bench_screen.h"

namespace {

const char *spec_id(int bpp)
{
    switch (bpp) {
    case 1: return "X-480x480_1";
    case 4: return "kavoz-4C";
    case 8: return "X-480x480_8";
    case 16: return "kavoz-16C";
    default: return "kavoz-32C";
    }
}

struct Screen : BenchScreen {
    explicit Screen(int bpp) : BenchScreen(spec_id(bpp)) {}
    size_t bytes(int64_t pixels) const { return static_cast<size_t>((pixels * ram->def->bpp + 7) / 8); }
};

// Two opaque pen colours per depth, with different bytes inside a pixel so
// no fill can fall back to a byte memset.
uint32_t pen(int bpp, int i)
{
    switch (bpp) {
    case 1: return i & 1;
    case 4: return 5 + (i & 1);
    case 8: return 0x21 + (i & 1);
    case 16: return 0x1234u + (i & 1);
    default: return 0xFF123456u + (i & 1);
    }
}

double thread_seconds()
{
    timespec ts;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

// CPU seconds of one memset of `n` bytes at `p`: the median of batches.
double memset_seconds(uint8_t *p, size_t n)
{
    const int per_batch = static_cast<int>(std::max<size_t>(4, (size_t{8} << 20) / std::max<size_t>(n, 1)));
    std::vector<double> t;
    for (int b = 0; b < 7; ++b) {
        const double t0 = thread_seconds();
        for (int i = 0; i < per_batch; ++i) {
            memset(p, 0x12 + (i & 1), n);
            benchmark::ClobberMemory();
        }
        t.push_back((thread_seconds() - t0) / per_batch);
    }
    std::sort(t.begin(), t.end());
    return t[t.size() / 2];
}

template <class Draw> void run(benchmark::State &st, Screen &s, int64_t pixels_per_iter, Draw draw)
{
    // Figures drawn over each other may cover more bytes than the screen
    // holds: then the memset goes to a buffer of that size.
    const size_t bytes = s.bytes(pixels_per_iter);
    const size_t screen_bytes = static_cast<size_t>(s.ram->def->height) * s.ram->def->pitch;
    std::vector<uint8_t> spill(bytes > screen_bytes ? bytes : 0);
    const double base = memset_seconds(spill.empty() ? s.ram->screen : spill.data(), bytes);
    int i = 0;
    const double t0 = thread_seconds();
    for (auto _ : st) {
        draw(i++);
        benchmark::DoNotOptimize(s.ram->screen[0]);
        benchmark::ClobberMemory();
    }
    const double per_iter = (thread_seconds() - t0) / static_cast<double>(std::max<int64_t>(st.iterations(), 1));
    st.counters["px_per_s"] = benchmark::Counter(
        static_cast<double>(st.iterations()) * static_cast<double>(pixels_per_iter), benchmark::Counter::kIsRate);
    st.counters["x_memset"] = per_iter / base;
}

void BM_Cls(benchmark::State &st)
{
    const int bpp = static_cast<int>(st.range(0));
    Screen s(bpp);
    run(st, s, 480 * 480, [&](int i) { s.ram->def->ops.cls(s.ram, pen(bpp, i)); });
}

void BM_Rectfill(benchmark::State &st)
{
    const int bpp = static_cast<int>(st.range(0));
    Screen s(bpp);
    run(st, s, 480 * 480, [&](int i) { kavoz_disp_rectfill_c(s.ram, 0, 0, 479, 479, pen(bpp, i)); });
}

// A rectangle short of the screen edges: row by row, not one run of bytes.
void BM_RectfillInner(benchmark::State &st)
{
    const int bpp = static_cast<int>(st.range(0));
    Screen s(bpp);
    run(st, s, 470 * 470, [&](int i) { kavoz_disp_rectfill_c(s.ram, 5, 5, 474, 474, pen(bpp, i)); });
}

// One full-width span per row, each through the display spec's h_line.
void BM_Span(benchmark::State &st)
{
    const int bpp = static_cast<int>(st.range(0));
    Screen s(bpp);
    const kavoz_pixel_ops &o = s.ram->def->ops;
    run(st, s, 480 * 480, [&](int i) {
        s.ram->drawstate->pen = pen(bpp, i);
        for (int y = 0; y < 480; ++y) o.h_line(s.ram, 0, 479, y);
    });
}

// Pixels a drawing changes on a screen cleared to another colour.
template <class Draw> int64_t count_pixels(Screen &s, Draw draw)
{
    const kavoz_pixel_ops &o = s.ram->def->ops;
    const uint32_t bg = pen(s.ram->def->bpp, 1);
    o.cls(s.ram, bg);
    draw(0);
    int64_t n = 0;
    for (int y = 0; y < 480; ++y)
        for (int x = 0; x < 480; ++x) n += o.getPixel(s.ram, x, y, s.ram->screen) != bg;
    return n;
}

void BM_Circfill(benchmark::State &st)
{
    const int bpp = static_cast<int>(st.range(0));
    Screen s(bpp);
    // Circles of radius 1 to 100 side by side (each drawn whole).
    auto draw = [&](int i) {
        for (int r = 1; r <= 100; ++r)
            kavoz_disp_circfill_xyrc(s.ram, 100 + (r % 3) * 140, 100 + ((r / 3) % 3) * 140, r, pen(bpp, i));
    };
    int64_t px = 0;
    for (int r = 1; r <= 100; ++r)
        px += count_pixels(s, [&](int) { kavoz_disp_circfill_xyrc(s.ram, 240, 240, r, pen(bpp, 0)); });
    run(st, s, px, draw);
}

// 64 lines across the screen in every direction.
void BM_Line(benchmark::State &st)
{
    const int bpp = static_cast<int>(st.range(0));
    Screen s(bpp);
    struct L {
        int x0, y0, x1, y1;
    };
    std::vector<L> lines;
    int64_t px = 0;
    for (int k = 0; k < 64; ++k) {
        L l{(k * 37) % 480, (k * 91) % 480, 479 - (k * 53) % 480, 479 - (k * 17) % 480};
        lines.push_back(l);
        px += std::max(std::abs(l.x1 - l.x0), std::abs(l.y1 - l.y0)) + 1;
    }
    run(st, s, px, [&](int i) {
        for (const L &l : lines) kavoz_disp_line_xyxyc(s.ram, l.x0, l.y0, l.x1, l.y1, pen(bpp, i));
    });
}

// Single points through the native call, walking the whole screen.
void BM_Pset(benchmark::State &st)
{
    const int bpp = static_cast<int>(st.range(0));
    Screen s(bpp);
    run(st, s, 480, [&](int i) {
        const int y = i % 480;
        const uint32_t c = pen(bpp, i);
        for (int x = 0; x < 480; ++x) kavoz_disp_pset(s.ram, x, y, c);
    });
}

void Depths(benchmark::internal::Benchmark *b)
{
    for (int bpp : {1, 4, 8, 16, 32}) b->Arg(bpp);
}

BENCHMARK(BM_Cls)->Apply(Depths);
BENCHMARK(BM_Rectfill)->Apply(Depths);
BENCHMARK(BM_RectfillInner)->Apply(Depths);
BENCHMARK(BM_Span)->Apply(Depths);
BENCHMARK(BM_Circfill)->Apply(Depths);
BENCHMARK(BM_Line)->Apply(Depths);
BENCHMARK(BM_Pset)->Apply(Depths);

} // namespace
