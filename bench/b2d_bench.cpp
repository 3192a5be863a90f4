// Physics from a cart: 500 dynamic boxes dropped in a pile onto a static
// ground, stepped at 60 Hz from Lua. Goal: under 4 ms a step. One benchmark
// iteration is one step; 300 of them follow the pile from the drop to rest.
#include <benchmark/benchmark.h>

#include "bench_vm.h"

namespace {

const char *kWorld = R"(
usemod('b2d')
w = b2d.newWorld(0, 10, true, 16)
local ground = w:createBody({position = {x = 320, y = 480}})
ground:createFixture({shape = {type = 2, hx = 400, hy = 8}})
for i = 0, 499 do
  local b = w:createBody({type = b2d.dynamicBody,
                          position = {x = 40 + (i % 25) * 22 + (i // 25 % 2) * 6, y = 440 - (i // 25) * 22}})
  b:createFixture({density = 1, friction = 0.5, shape = {type = 2, hx = 8, hy = 8}})
end
t = {}
)";

void BM_B2dStep500Boxes(benchmark::State &state)
{
    BenchVm bench;
    if (!bench.load("cart.lua", "function _draw() end") || !bench.run(kWorld)) {
        state.SkipWithError("could not set up the world");
        return;
    }
    for (auto _ : state) {
        if (!bench.run("w:stepWithContact(1 / 60, 8, 3, t)")) {
            state.SkipWithError("step failed");
            return;
        }
    }
    bench.run("n = w:getContactCount()");
}
BENCHMARK(BM_B2dStep500Boxes)->Iterations(300)->Unit(benchmark::kMillisecond);

} // namespace
