// The vg module and the Lottie player through the script API on a 480 x 480
// 32-bpp cart: a Lottie player drawn at a new frame each time (rendered and
// blitted) against the same frame (blitted only), and a scene of 100 shapes
// drawn straight into the screen by a target canvas against an own-buffer
// canvas blitted into it.
#include <benchmark/benchmark.h>

#include <string>

#include "../tests/support/vector_fixtures.h"
#include "bench_vm.h"

namespace {

struct VgCart : BenchVm {
    bool ok = false;
    VgCart()
    {
        ok = load("vg.kvz", "kavoz-32C\n__lua__\nusemod('vg')\nfunction _draw() end\n");
        if (!ok) return;
        XLUA::lua_pushstring(vm->L, vecfix::lottie_busy(12).c_str());
        XLUA::lua_setglobal(vm->L, "J");
        ok = run("p = rlottie_load('busy', J, 480, 480) f = 0 "
                 "function scene(c) for i = 0, 99 do "
                 "c:add(vg_circle(24 + (i % 10) * 48, 24 + (i // 10) * 48, 20):fill(i * 2, 100, 255 - i * 2)) end end "
                 "target = vg_new(0, 0, 0, 'SCR') scene(target) own = vg_new(480, 480) scene(own) "
                 "local _, total, _, w = rlottie_info(p) assert(total > 0 and w == 480)");
    }
};

// Runs `code` in the cart once per iteration.
void BM_VgDraw480(benchmark::State &st, const char *code)
{
    VgCart c;
    if (!c.ok) {
        st.SkipWithError(c.error());
        return;
    }
    for (auto _ : st)
        if (!c.run(code)) {
            st.SkipWithError("draw failed");
            break;
        }
}
BENCHMARK_CAPTURE(BM_VgDraw480, lottie_new_frame, "f = f + 1 rlottie_draw(p, f, 0, 0)")
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(BM_VgDraw480, lottie_same_frame, "rlottie_draw(p, 1, 0, 0)")
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(BM_VgDraw480, circles_screen_target, "target:draw()")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_VgDraw480, circles_own_buffer_blit, "own:draw(0, 0)")
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

} // namespace
