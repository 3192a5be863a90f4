// Sample helpers for the sound codec tests: 16 kHz test signals, their
// little-endian bytes, and a scoped sample ring and its draining.
#pragma once

#include <cmath>
#include <cstdint>
#include <vector>

#include "sound/ring.h"

// A sine of `hz` at amplitude `amp`, sampled at 16 kHz.
inline std::vector<int16_t> sine(uint32_t n, double hz, double amp)
{
    std::vector<int16_t> s(n);
    for (uint32_t i = 0; i < n; i++) s[i] = (int16_t)std::lround(amp * std::sin(2 * M_PI * hz * i / 16000.0));
    return s;
}

inline std::vector<uint8_t> le_bytes(const std::vector<int16_t> &s)
{
    std::vector<uint8_t> b;
    for (int16_t v : s) {
        b.push_back((uint8_t)(v & 0xFF));
        b.push_back((uint8_t)((uint16_t)v >> 8));
    }
    return b;
}

// A sample ring of n samples, freed at the end of the scope.
struct Ring {
    kavoz_audio_ring *r;
    explicit Ring(uint32_t n) : r(kavoz_audio_ring_new(nullptr, n)) {}
    ~Ring() { kavoz_audio_ring_free(r, false); }
};

// Everything the ring holds, in order.
inline std::vector<int16_t> drain(kavoz_audio_ring *r)
{
    std::vector<int16_t> out(r->count);
    kavoz_audio_ring_read(r, out.data(), r->count);
    return out;
}
