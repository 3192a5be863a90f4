#pragma once
// The noise waveform written from its rule, for the synthesiser tests: each
// sample low-passes a fresh uniform random value in [-1, 1) (from rand())
// with a gain that grows with the phase advanced since the last noise sample
// (one step is 0.15556349), and the output is the scaled sum of the last two
// filtered values, limited to +-0.2. A value that is not finite starts the
// memory again at 0.

#include <cmath>
#include <cstdlib>

struct NoiseModel {
    float last = 0, cur = 0, prev = 0; // phase at the last sample, the last two filtered values
    float operator()(float phase)
    {
        float g = (phase - last) / 0.15556349f;
        prev = cur;
        float r = float(rand()) * (1.0f / 2147483648.0f) * 2.0f - 1.0f;
        cur = (r * g + cur) / (g + 1.0f);
        if (!std::isfinite(cur)) cur = prev = 0;
        last = phase;
        float x = (1.75f - g) * (cur + prev) * 4.0f / 3.0f;
        return std::fmin(0.2f, std::fmax(-0.2f, 0.2f * x));
    }
};
