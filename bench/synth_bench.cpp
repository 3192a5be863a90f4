// Synthesiser cost: one second of sound (30 buffers of 533 samples) with
// four busy channels. "rt_fraction" is the time spent per second of sound,
// i.e. the share of real time the mixer needs (shown as seconds: 6m = 0.6 %).
#include <benchmark/benchmark.h>

#include <vector>

#include "sound/synth.h"

namespace {

constexpr uint32_t kMusicOff = 0, kSfxOff = 256, kHwOff = 256 + 4352;

void put_note(uint8_t *rec, int i, int pitch, int wave, int vol, int effect)
{
    unsigned w = pitch | (wave << 6) | (vol << 9) | (effect << 12);
    rec[2 * i] = w & 0xFF;
    rec[2 * i + 1] = w >> 8;
}

// Four looping effects, every waveform and effect in use, one channel distorted.
void busy(std::vector<uint8_t> &ram, kavoz_audio_state &st, bool music)
{
    for (int n = 0; n < 4; n++) {
        uint8_t *rec = ram.data() + kSfxOff + 68 * n;
        for (int i = 0; i < 32; i++) put_note(rec, i, (i * 5 + n * 7) % 64, (i + n) % 8, 3 + (i % 5), (i + 2 * n) % 8);
        rec[65] = 4 + n;
        rec[66] = 0;
        rec[67] = 32;
    }
    ram[kHwOff + 2] = 0x8;
    kavoz_audio_resetAudioState(&st);
    if (music) {
        for (int p = 0; p < 64; p++)
            for (int c = 0; c < 4; c++) ram[kMusicOff + 4 * p + c] = uint8_t(c);
        ram[kMusicOff + 4 * 63 + 1] |= 0x80; // loop back to 0
        kavoz_audio_music(&st, ram.data() + kMusicOff, ram.data() + kSfxOff, 0, 0, 0);
    } else {
        for (int c = 0; c < 4; c++) kavoz_audio_sfx(&st, c, c, 0);
    }
}

void run(benchmark::State &state, bool music)
{
    std::vector<uint8_t> ram(kHwOff + 32, 0);
    kavoz_audio_state st{};
    busy(ram, st, music);
    kavoz_audio_io io = kavoz_audio_io_make(&st, ram.data(), kMusicOff, kSfxOff, kHwOff);
    int16_t buf[533];
    for (auto _ : state) {
        for (int i = 0; i < 30; i++) {
            kavoz_audio_FillMonoAudioBuffer(&io, buf, 0, sizeof buf, kavoz_audio_hasAudioData(&io));
            benchmark::DoNotOptimize(buf);
        }
    }
    state.counters["rt_fraction"] =
        benchmark::Counter(1.0, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
    state.SetItemsProcessed(state.iterations() * 30 * 533);
}

void BM_Synth_FourSfxChannels_30Buffers(benchmark::State &state) { run(state, false); }
void BM_Synth_FourMusicChannels_30Buffers(benchmark::State &state) { run(state, true); }

} // namespace

BENCHMARK(BM_Synth_FourSfxChannels_30Buffers)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Synth_FourMusicChannels_30Buffers)->Unit(benchmark::kMicrosecond);
