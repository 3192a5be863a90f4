#include "sound/alaw.h"

#include <algorithm>

#include "sound/ring.h"

namespace {

// Compression table indexed by magnitude >> 4 (0..2047): the code of a
// non-negative sample, sign bit set, even bits inverted.
struct Tables {
    uint8_t compress[2048];
    int16_t expand[256];

    Tables()
    {
        for (int i = 0; i < 2048; i++) {
            // i is the 13-bit magnitude halved (A-law's finest step is 2):
            // segment 0 covers 0..15, segment k >= 1 covers [16 << (k-1), 32 << (k-1)).
            int v = i;
            int seg = 0;
            while (seg < 7 && v >= (16 << seg)) seg++;
            int mant = seg == 0 ? v : (v >> (seg - 1)) - 16;
            compress[i] = static_cast<uint8_t>(((seg << 4) | (mant & 15) | 0x80) ^ 0x55);
        }
        for (int c = 0; c < 256; c++) {
            int a = c ^ 0x55;
            int t = (a & 15) << 4;
            int seg = (a & 0x70) >> 4;
            if (seg == 0)
                t += 8;
            else
                t = (t + 0x108) << (seg - 1);
            expand[c] = static_cast<int16_t>(a & 0x80 ? t : -t);
        }
    }
};

const Tables &tables()
{
    static const Tables t;
    return t;
}

} // namespace

uint32_t kavoz_pcm_g711a_encode(const void *samples, uint8_t *out, uint32_t bytes)
{
    if (!samples || !out) return 0;
    const uint8_t *in = static_cast<const uint8_t *>(samples);
    const uint8_t *tab = tables().compress;
    uint32_t n = bytes / 2;
    for (uint32_t i = 0; i < n; i++) {
        int32_t s = static_cast<int16_t>(static_cast<uint16_t>(in[2 * i] | (in[2 * i + 1] << 8)));
        // -32768 has no positive counterpart: its magnitude index is clamped
        // to the table's last entry.
        if (s >= 0)
            out[i] = tab[s >> 4];
        else
            out[i] = tab[std::min<int32_t>(-s >> 4, 2047)] & 0x7F;
    }
    return n;
}

uint32_t kavoz_pcm_g711a_decode(const uint8_t *codes, uint32_t len, kavoz_audio_ring *ring, uint32_t *consumed)
{
    if (consumed) *consumed = 0;
    if (!codes || !ring || !ring->samples) return 0;
    const int16_t *tab = tables().expand;
    uint32_t n = std::min(len, kavoz_audio_ring_space(ring));
    uint32_t w = ring->write;
    for (uint32_t i = 0; i < n; i++) {
        ring->samples[w] = tab[codes[i]];
        if (++w == ring->capacity) w = 0;
    }
    ring->write = w;
    ring->count += n;
    if (consumed) *consumed = n;
    return n;
}

int16_t kavoz_pcm_g711a_expand(uint8_t code) { return tables().expand[code]; }
