// The vector engine: a 480x480 canvas with 200 filled and stroked paths
// (curves and lines), updated, drawn and synced per iteration, with no
// worker threads and with the 2 the vg module starts (wall-clock time);
// the same with every path moved each time, so no edges or coverage are
// kept from the time before (only the polygons, which moving leaves alone);
// and the unchanged scene drawn once every 5 ms (untimed pauses between
// draws), as a program drawing once a frame does, so the workers have gone
// to sleep before each draw; every path turned each time, so its edges are
// made again from the outlines it keeps; and every path scaled each time
// (by 1.00 to 1.07, then 1.00 again: two outline scales, one left and
// taken back each time round), so its edges are made again from the
// outlines of both scales it keeps. Then scenes whose paths change: every
// path's points made again each time (a cart animating its own paths), so
// its outlines, strokes and coverage are all made anew, with strokes 1 to 4
// and 12 to 20 wide; and first frames: the scene made, drawn once and
// thrown away, with every path plain and with half of them dashed. Last,
// moving paths whose outlines the engine proves need no resolving (stars
// of straight sides, filled only), with the proof and without it.
#include <benchmark/benchmark.h>

#include <math.h>
#include <stdint.h>

#include <chrono>
#include <thread>
#include <vector>

#include "vector/outline_proof.h"
#include "vector/tvg.h"

namespace {

struct Lcg {
    uint32_t s = 12345;
    float next(float lo, float hi)
    {
        s = s * 1664525u + 1013904223u;
        return lo + (hi - lo) * ((s >> 8) / 16777216.0f);
    }
};

// A star of cubic and straight edges around (cx, cy), its points rad and
// rad / 2 out.
void star(Tvg_Paint s, float cx, float cy, float rad, int n)
{
    for (int k = 0; k <= n * 2; ++k) {
        float a = (float)M_PI * k / n;
        float rr = k % 2 ? rad * 0.5f : rad;
        float x = cx + rr * cosf(a), y = cy + rr * sinf(a);
        if (k == 0)
            tvg_shape_move_to(s, x, y);
        else if (k % 3 == 0)
            tvg_shape_cubic_to(s, x + 8, y - 8, x - 8, y + 8, x, y);
        else
            tvg_shape_line_to(s, x, y);
    }
    tvg_shape_close(s);
}

struct Look {
    float cx, cy, rad;
    int n;
};

Tvg_Paint path(Lcg &r, int i, Look *look = nullptr, float minWidth = 1, float maxWidth = 4, bool dashed = false)
{
    Tvg_Paint s = tvg_shape_new();
    float cx = r.next(30, 450), cy = r.next(30, 450), rad = r.next(15, 50);
    int n = 5 + i % 6;
    star(s, cx, cy, rad, n);
    if (look) *look = Look{cx, cy, rad, n};
    tvg_shape_set_fill_color(s, (uint8_t)r.next(0, 255), (uint8_t)r.next(0, 255), (uint8_t)r.next(0, 255),
                             (uint8_t)r.next(128, 255));
    tvg_shape_set_stroke_color(s, (uint8_t)r.next(0, 255), (uint8_t)r.next(0, 255), (uint8_t)r.next(0, 255), 255);
    tvg_shape_set_stroke_width(s, r.next(minWidth, maxWidth));
    tvg_shape_set_stroke_join(s, i % 2 ? TVG_STROKE_JOIN_ROUND : TVG_STROKE_JOIN_MITER);
    if (dashed && i % 2) {
        const float dash[2] = {6, 4};
        tvg_shape_set_stroke_dash(s, dash, 2, 0);
    }
    return s;
}

// The engine starts its workers only when it is not running yet: a run
// ends the runs other benchmarks left open (the vg module keeps one), so it
// has the workers it names, and opens them again when it is done.
struct Workers {
    int open = 0;
    explicit Workers(unsigned n)
    {
        while (open < 1000 && tvg_engine_term() == TVG_RESULT_SUCCESS) ++open;
        tvg_engine_init(n);
    }
    ~Workers()
    {
        tvg_engine_term();
        for (int i = 0; i < open; ++i) tvg_engine_init(2);
    }
};

// A 480x480 software canvas over `buf`.
Tvg_Canvas canvas480(std::vector<uint32_t> &buf)
{
    Tvg_Canvas canvas = tvg_swcanvas_create(TVG_ENGINE_OPTION_DEFAULT);
    tvg_swcanvas_set_target(canvas, buf.data(), 480, 480, 480, TVG_COLORSPACE_ARGB8888);
    return canvas;
}

void scene(benchmark::State &state, bool moving, bool paced = false, bool turning = false, bool growing = false)
{
    Workers workers((unsigned)state.range(0));
    std::vector<uint32_t> buf(480 * 480);
    Tvg_Canvas canvas = canvas480(buf);
    Lcg r;
    std::vector<Tvg_Paint> paths;
    for (int i = 0; i < 200; ++i) {
        paths.push_back(path(r, i));
        tvg_canvas_add(canvas, paths.back());
    }
    int frame = 0;
    for (auto _ : state) {
        if (paced) {
            state.PauseTiming();
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
            state.ResumeTiming();
        }
        if (moving) {
            float d = (float)(++frame % 8) * 0.25f;
            for (Tvg_Paint p : paths) tvg_paint_translate(p, d, -d);
        }
        if (turning) {
            float a = (float)(++frame % 8) * 0.1f;
            for (Tvg_Paint p : paths) tvg_paint_rotate(p, a);
        }
        if (growing) {
            float k = 1.0f + (float)(++frame % 8) * 0.01f;
            for (Tvg_Paint p : paths) tvg_paint_scale(p, k);
        }
        tvg_canvas_update(canvas);
        tvg_canvas_draw(canvas, true);
        tvg_canvas_sync(canvas);
        benchmark::DoNotOptimize(buf[240 * 480 + 240]);
    }
    tvg_canvas_destroy(canvas);
}

void BM_VectorScene200Paths480(benchmark::State &state) { scene(state, false); }
BENCHMARK(BM_VectorScene200Paths480)->Arg(0)->Arg(2)->UseRealTime()->Unit(benchmark::kMillisecond);

void BM_VectorScene200Paths480Moving(benchmark::State &state) { scene(state, true); }
BENCHMARK(BM_VectorScene200Paths480Moving)->Arg(0)->Arg(2)->UseRealTime()->Unit(benchmark::kMillisecond);

void BM_VectorScene200Paths480Paced(benchmark::State &state) { scene(state, false, true); }
BENCHMARK(BM_VectorScene200Paths480Paced)->Arg(0)->Arg(2)->UseRealTime()->Unit(benchmark::kMillisecond);

void BM_VectorScene200Paths480Turning(benchmark::State &state) { scene(state, false, false, true); }
BENCHMARK(BM_VectorScene200Paths480Turning)->Arg(0)->Arg(2)->UseRealTime()->Unit(benchmark::kMillisecond);

void BM_VectorScene200Paths480Growing(benchmark::State &state) { scene(state, false, false, false, true); }
BENCHMARK(BM_VectorScene200Paths480Growing)->Arg(0)->Arg(2)->UseRealTime()->Unit(benchmark::kMillisecond);

} // namespace

namespace {

// Every path's points made again each time, a little larger or smaller.
void remade(benchmark::State &state, float minWidth, float maxWidth)
{
    Workers workers((unsigned)state.range(0));
    std::vector<uint32_t> buf(480 * 480);
    Tvg_Canvas canvas = canvas480(buf);
    Lcg r;
    std::vector<Tvg_Paint> paths;
    std::vector<Look> looks(200);
    for (int i = 0; i < 200; ++i) {
        paths.push_back(path(r, i, &looks[(size_t)i], minWidth, maxWidth));
        tvg_canvas_add(canvas, paths.back());
    }
    int frame = 0;
    for (auto _ : state) {
        const float grow = 1.0f + (float)(++frame % 8) * 0.02f;
        for (size_t i = 0; i < paths.size(); ++i) {
            tvg_shape_reset(paths[i]);
            star(paths[i], looks[i].cx, looks[i].cy, looks[i].rad * grow, looks[i].n);
        }
        tvg_canvas_update(canvas);
        tvg_canvas_draw(canvas, true);
        tvg_canvas_sync(canvas);
        benchmark::DoNotOptimize(buf[240 * 480 + 240]);
    }
    tvg_canvas_destroy(canvas);
}

// The scene made, drawn once and thrown away.
void firstFrame(benchmark::State &state, bool dashed)
{
    Workers workers((unsigned)state.range(0));
    std::vector<uint32_t> buf(480 * 480);
    for (auto _ : state) {
        Tvg_Canvas canvas = canvas480(buf);
        Lcg r;
        for (int i = 0; i < 200; ++i) tvg_canvas_add(canvas, path(r, i, nullptr, 1, 4, dashed));
        tvg_canvas_update(canvas);
        tvg_canvas_draw(canvas, true);
        tvg_canvas_sync(canvas);
        benchmark::DoNotOptimize(buf[240 * 480 + 240]);
        tvg_canvas_destroy(canvas);
    }
}

} // namespace

void BM_VectorScene200Paths480Remade(benchmark::State &state) { remade(state, 1, 4); }
BENCHMARK(BM_VectorScene200Paths480Remade)->Arg(0)->Arg(2)->UseRealTime()->Unit(benchmark::kMillisecond);

void BM_VectorScene200Paths480WideRemade(benchmark::State &state) { remade(state, 12, 20); }
BENCHMARK(BM_VectorScene200Paths480WideRemade)->Arg(0)->Arg(2)->UseRealTime()->Unit(benchmark::kMillisecond);

void BM_VectorScene200Paths480FirstFrame(benchmark::State &state) { firstFrame(state, false); }
BENCHMARK(BM_VectorScene200Paths480FirstFrame)->Arg(0)->UseRealTime()->Unit(benchmark::kMillisecond);

void BM_VectorScene200Paths480FirstFrameDashed(benchmark::State &state) { firstFrame(state, true); }
BENCHMARK(BM_VectorScene200Paths480FirstFrameDashed)->Arg(0)->UseRealTime()->Unit(benchmark::kMillisecond);

namespace {

// A star of n points and straight sides around (cx, cy), closed on its
// first point.
void straightStar(Tvg_Paint s, float cx, float cy, float rad, int n)
{
    for (int k = 0; k < n * 2; ++k) {
        const float a = (float)M_PI * k / n, rr = k % 2 ? rad * 0.5f : rad;
        k ? tvg_shape_line_to(s, cx + rr * cosf(a), cy + rr * sinf(a))
          : tvg_shape_move_to(s, cx + rr * cosf(a), cy + rr * sinf(a));
    }
    tvg_shape_close(s);
}

// Every path moved each time, as in Moving; the second argument 0 makes
// every outline resolved row by row all the same.
void movingStraight(benchmark::State &state)
{
    Workers workers((unsigned)state.range(0));
    tvg::setOutlineProofs(state.range(1) != 0);
    std::vector<uint32_t> buf(480 * 480);
    Tvg_Canvas canvas = canvas480(buf);
    Lcg r;
    std::vector<Tvg_Paint> paths;
    for (int i = 0; i < 200; ++i) {
        Tvg_Paint s = tvg_shape_new();
        straightStar(s, r.next(30, 450), r.next(30, 450), r.next(15, 50), 5 + i % 6);
        tvg_shape_set_fill_color(s, (uint8_t)r.next(0, 255), (uint8_t)r.next(0, 255), (uint8_t)r.next(0, 255),
                                 (uint8_t)r.next(128, 255));
        paths.push_back(s);
        tvg_canvas_add(canvas, s);
    }
    int frame = 0;
    for (auto _ : state) {
        const float d = (float)(++frame % 8) * 0.25f;
        for (Tvg_Paint p : paths) tvg_paint_translate(p, d, -d);
        tvg_canvas_update(canvas);
        tvg_canvas_draw(canvas, true);
        tvg_canvas_sync(canvas);
        benchmark::DoNotOptimize(buf[240 * 480 + 240]);
    }
    tvg_canvas_destroy(canvas);
    tvg::setOutlineProofs(true);
}

} // namespace

void BM_VectorScene200StraightFills480Moving(benchmark::State &state) { movingStraight(state); }
BENCHMARK(BM_VectorScene200StraightFills480Moving)
    ->Args({0, 1})
    ->Args({0, 0})
    ->Args({2, 1})
    ->Args({2, 0})
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);
