// IMA ADPCM: 4-bit codes, two samples per byte, the first sample in the high
// nibble. Samples are signed 16-bit little-endian bytes (any alignment).
#pragma once

#include <cstdint>

struct kavoz_audio_ring;

// Coder state carried across calls; without one every call starts at 0, 0.
struct kavoz_adpcm_state {
    int16_t predicted; // predicted sample
    int8_t index;      // step index, 0 to 88
};

// Encodes bytes / 2 samples into (samples + 1) / 2 code bytes; an odd last
// sample fills a high nibble with a zero low nibble. Returns the bytes
// written, 0 for fewer than 2 input bytes. The final predictor and index go
// back into state. out may be the input buffer itself (encoding in place).
uint32_t kavoz_pcm_adpcm_encoder(const void *samples, uint8_t *out, uint32_t bytes, kavoz_adpcm_state *state);

// Decodes at most (free samples / 2) code bytes of len straight into the ring,
// two samples per byte. Returns the samples written (2 x bytes decoded);
// *consumed (when given) gets the bytes decoded.
uint32_t kavoz_pcm_adpcm_decoder(const uint8_t *codes, uint32_t len, kavoz_audio_ring *ring, kavoz_adpcm_state *state,
                                 uint32_t *consumed);
