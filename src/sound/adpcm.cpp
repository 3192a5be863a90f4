/*
 * Encodes 16-bit PCM into 4-bit IMA ADPCM codes and decodes codes straight into an audio ring.
 * Both directions run through one Coder holding a predictor and a step index, loaded from the
 * caller's state at the start of a call and written back at the end, so a stream split over many
 * calls codes as one. The encoder picks each code and then applies it with the same step the
 * decoder uses, keeping both predictors in step.
 */
#include "sound/adpcm.h"

#include <algorithm>

#include "sound/ring.h"

namespace {

// Step sizes indexed by the step index; its 89 entries are why the index stays within 0 to 88.
const int16_t kStep[89] = {7,     8,     9,     10,    11,    12,    13,    14,    16,    17,    19,   21,    23,
                           25,    28,    31,    34,    37,    41,    45,    50,    55,    60,    66,   73,    80,
                           88,    97,    107,   118,   130,   143,   157,   173,   190,   209,   230,  253,   279,
                           307,   337,   371,   408,   449,   494,   544,   598,   658,   724,   796,  876,   963,
                           1060,  1166,  1282,  1411,  1552,  1707,  1878,  2066,  2272,  2499,  2749, 3024,  3327,
                           3660,  4026,  4428,  4871,  5358,  5894,  6484,  7132,  7845,  8630,  9493, 10442, 11487,
                           12635, 13899, 15289, 16818, 18500, 20350, 22385, 24623, 27086, 29794, 32767};

// Index change per code; the sign bit (8) is ignored, so magnitudes 0-3 lower the index by one and
// 4-7 raise it by 2, 4, 6 or 8.
const int8_t kIndex[16] = {-1, -1, -1, -1, 2, 4, 6, 8, -1, -1, -1, -1, 2, 4, 6, 8};

struct Coder {
    int32_t pred;
    int32_t index;

    // The stored index is clamped so a bad state cannot read past kStep.
    explicit Coder(const kavoz_adpcm_state *st)
        : pred(st ? st->predicted : 0), index(st ? std::clamp<int32_t>(st->index, 0, 88) : 0)
    {
    }

    void save(kavoz_adpcm_state *st) const
    {
        if (!st) return;
        st->predicted = static_cast<int16_t>(pred);
        st->index = static_cast<int8_t>(index);
    }

    // Applies one code: predictor and step index move as the decoder sees it.
    int16_t step_code(unsigned code)
    {
        // Example: index 0 (step 7), code 5: diff = 0 + 7 + 1 = 8, pred rises by 8 and the index
        // moves to 4.
        int32_t step = kStep[index];
        int32_t diff = step >> 3;
        if (code & 4) diff += step;
        if (code & 2) diff += step >> 1;
        if (code & 1) diff += step >> 2;
        pred = std::clamp<int32_t>(code & 8 ? pred - diff : pred + diff, -32768, 32767);
        index = std::clamp<int32_t>(index + kIndex[code & 15], 0, 88);
        return static_cast<int16_t>(pred);
    }

    // Sets the sign, then three magnitude bits greedily against step, step/2 and step/4. Example:
    // pred 0, index 0, sample 10: 10 >= 7 sets 4 (rest 3), 3 >= 3 sets 2, 0 < 1, so code 6;
    // step_code then moves pred to 10.
    unsigned encode(int32_t sample)
    {
        int32_t step = kStep[index];
        int32_t diff = sample - pred;
        unsigned code = 0;
        if (diff < 0) {
            code = 8;
            diff = -diff;
        }
        if (diff >= step) {
            code |= 4;
            diff -= step;
        }
        if (diff >= (step >> 1)) {
            code |= 2;
            diff -= step >> 1;
        }
        if (diff >= (step >> 2)) code |= 1;
        step_code(code);
        return code;
    }
};

int32_t sample_at(const uint8_t *p, uint32_t i)
{
    // Bytes are combined one at a time, little-endian, so any alignment works.
    return static_cast<int16_t>(static_cast<uint16_t>(p[2 * i] | (p[2 * i + 1] << 8)));
}

} // namespace

uint32_t kavoz_pcm_adpcm_encoder(const void *samples, uint8_t *out, uint32_t bytes, kavoz_adpcm_state *state)
{
    if (!samples || !out || bytes < 2) return 0;
    const uint8_t *in = static_cast<const uint8_t *>(samples);
    uint32_t n = bytes / 2;
    Coder c(state);
    uint32_t o = 0;
    for (uint32_t i = 0; i < n; i += 2) {
        // Both samples are read before the byte is written: out may alias in.
        int32_t a = sample_at(in, i);
        bool pair = i + 1 < n;
        int32_t b = pair ? sample_at(in, i + 1) : 0;
        unsigned hi = c.encode(a);
        unsigned lo = pair ? c.encode(b) : 0;
        out[o++] = static_cast<uint8_t>((hi << 4) | lo);
    }
    c.save(state);
    return o;
}

uint32_t kavoz_pcm_adpcm_decoder(const uint8_t *codes, uint32_t len, kavoz_audio_ring *ring, kavoz_adpcm_state *state,
                                 uint32_t *consumed)
{
    if (consumed) *consumed = 0;
    if (!codes || !ring || !ring->samples) return 0;
    // Halving the free space keeps both samples of every decoded byte inside the ring.
    uint32_t nbytes = std::min(len, kavoz_audio_ring_space(ring) / 2);
    Coder c(state);
    uint32_t w = ring->write;
    for (uint32_t i = 0; i < nbytes; i++) {
        uint8_t b = codes[i];
        ring->samples[w] = c.step_code(b >> 4);
        if (++w == ring->capacity) w = 0;
        ring->samples[w] = c.step_code(b & 15);
        if (++w == ring->capacity) w = 0;
    }
    ring->write = w;
    ring->count += 2 * nbytes;
    c.save(state);
    if (consumed) *consumed = nbytes;
    return 2 * nbytes;
}
