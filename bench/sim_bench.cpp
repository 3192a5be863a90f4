// Emulator-core host costs per second of emulation: one second of 44100 Hz
// core sound pushed as 60 frames of 735 samples, converted to 16000 Hz and
// queued on the VM's PCM queue; and 30 console frames of pacing decisions.
#include <benchmark/benchmark.h>

#include <vector>

#include "bench_vm.h"
#include "sim/context.h"
#include "sim/host.h"
#include "sim/pacing.h"
#include "sound/ring.h"

namespace {

void BM_SimAudioSecond44k(benchmark::State &state)
{
    BenchVm b;
    simshim_t *s = simshim_get();
    s->vm = b.vm;
    kavoz_vm_sure_audio_ring(b.vm, KAVOZ_PCM_RING_SAMPLES);
    std::vector<int16_t> frame(735);
    for (size_t i = 0; i < frame.size(); i++) frame[i] = static_cast<int16_t>((i * 97) % 20000 - 10000);
    for (auto _ : state) {
        for (int f = 0; f < 60; f++) s->ctx.audio_push(&s->ctx, frame.data(), 735, 44100);
        kavoz_audio_ring_read(b.vm->pcm.ring, nullptr, b.vm->pcm.ring->count);
    }
    state.counters["rt_fraction"] = benchmark::Counter(static_cast<double>(state.iterations()),
                                                       benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    simshim_release();
}
BENCHMARK(BM_SimAudioSecond44k)->Unit(benchmark::kMicrosecond);

void BM_SimPacingSecond(benchmark::State &state)
{
    FakeHost fh;
    simshim_pace p{};
    simshim_pace_start(&p, fh.host(), 60000, 2);
    for (auto _ : state) {
        for (int f = 0; f < 30; f++) {
            bool render = false;
            int n = simshim_pace_plan(&p, fh.host(), &render);
            simshim_pace_ran(&p, n, fh.perfNow, 0);
            if (render) simshim_pace_adapt(&p, fh.perfNow, fh.perfNow + 5000);
            benchmark::DoNotOptimize(n);
        }
    }
}
BENCHMARK(BM_SimPacingSecond)->Unit(benchmark::kNanosecond);

} // namespace
