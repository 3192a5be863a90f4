// PCM costs against real time: Opus decoding of 5 s of speech-like sound
// (a gliding voiced tone through moving formants, with pauses) and 30 FFTs
// of 1024 points (one second of spectra at 30 frames per second).
// "rt_fraction" is the time spent per second of sound as a share of real
// time (shown as seconds: 20m = 2 %).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

#include "sound/fft.h"
#include "sound/opus.h"
#include "sound/ring.h"

namespace {

// Glottal-like pulse train with a chirping pitch, shaped by two resonators
// whose centres move like vowels; syllables of 250 ms with short gaps.
std::vector<uint8_t> speechlike(uint32_t n)
{
    std::vector<uint8_t> out;
    double phase = 0, y1[2] = {0, 0}, y2[2] = {0, 0};
    std::mt19937 rng(3);
    std::normal_distribution<double> noise(0, 0.02);
    for (uint32_t i = 0; i < n; i++) {
        double t = i / 16000.0;
        double syl = std::fmod(t, 0.3);
        double env = syl < 0.25 ? std::sin(M_PI * syl / 0.25) : 0;
        double f0 = 110 + 40 * std::sin(2 * M_PI * 0.7 * t) + 60 * syl;
        phase += f0 / 16000.0;
        double src = (phase - std::floor(phase) < 0.1 ? 1.0 : -0.11) + noise(rng);
        const double form[2] = {500 + 300 * std::sin(2 * M_PI * 1.3 * t), 1500 + 700 * std::sin(2 * M_PI * 0.9 * t)};
        double v = 0;
        for (int k = 0; k < 2; k++) {
            double r = 0.97, w = 2 * M_PI * form[k] / 16000.0;
            double y = src + 2 * r * std::cos(w) * y1[k] - r * r * y2[k];
            y2[k] = y1[k];
            y1[k] = y;
            v += y / (k ? 30.0 : 15.0);
        }
        int16_t s = (int16_t)std::lround(std::clamp(v * env * 12000, -32767.0, 32767.0));
        out.push_back((uint8_t)(s & 0xFF));
        out.push_back((uint8_t)((uint16_t)s >> 8));
    }
    return out;
}

void BM_OpusDecode5s(benchmark::State &state)
{
    kavoz_opus_cfg cfg = kavoz_opus_cfg_default();
    const uint32_t n = 5 * 16000;
    auto pcm = speechlike(n);
    kavoz_opus_encoder_t *enc = kavoz_opus_encoder_create(&cfg);
    std::vector<uint8_t> buf(pcm.size() + 2048);
    uint32_t len =
        kavoz_pcm_opus_encode_buffer(enc, pcm.data(), (uint32_t)pcm.size(), buf.data(), (uint32_t)buf.size());
    kavoz_opus_encoder_destroy(enc);
    kavoz_opus_decoder_t *dec = kavoz_opus_decoder_create(&cfg);
    kavoz_audio_ring *ring = kavoz_audio_ring_new(nullptr, 100000); // room for the last packet too
    uint32_t samples = 0;
    for (auto _ : state) {
        ring->read = ring->write = ring->count = 0;
        uint32_t used = 0;
        samples = kavoz_pcm_opus_decode_buffer(dec, buf.data(), len, ring, &used);
        benchmark::DoNotOptimize(ring->samples[samples / 2]);
    }
    state.counters["encoded_bytes"] = len;
    state.counters["samples"] = samples;
    state.counters["rt_fraction"] = benchmark::Counter((double)state.iterations() * (samples / 16000.0),
                                                       benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    kavoz_audio_ring_free(ring, false);
    kavoz_opus_decoder_destroy(dec);
}
BENCHMARK(BM_OpusDecode5s)->Unit(benchmark::kMillisecond);

void BM_Fft1024x30(benchmark::State &state)
{
    std::vector<int16_t> src(1024);
    std::mt19937 rng(1);
    for (int i = 0; i < 1024; i++)
        src[i] = (int16_t)(8000 * std::sin(2 * M_PI * 37 * i / 1024.0) + (int)(rng() % 2001) - 1000);
    std::vector<int16_t> re(1024), im(1024);
    for (auto _ : state) {
        for (int k = 0; k < 30; k++) {
            std::copy(src.begin(), src.end(), re.begin());
            std::fill(im.begin(), im.end(), 0);
            kavoz_fixfft(re.data(), im.data(), 10, 0);
            benchmark::DoNotOptimize(re[37]);
        }
    }
    // 30 spectra stand for one second.
    state.counters["rt_fraction"] =
        benchmark::Counter((double)state.iterations(), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_Fft1024x30)->Unit(benchmark::kMicrosecond);

} // namespace
