// G.711 A-law (even bits inverted with 0x55). Samples are signed 16-bit
// little-endian bytes (any alignment).
#pragma once

#include <cstdint>

struct kavoz_audio_ring;

// One A-law byte per sample, bytes / 2 of them; returns bytes / 2. out may be
// the input buffer itself (encoding in place).
uint32_t kavoz_pcm_g711a_encode(const void *samples, uint8_t *out, uint32_t bytes);

// Expands min(free samples, len) codes into the ring; returns that number
// and reports it in *consumed (when given).
uint32_t kavoz_pcm_g711a_decode(const uint8_t *codes, uint32_t len, kavoz_audio_ring *ring, uint32_t *consumed);

// The linear value of one code (the 256-entry expansion table).
int16_t kavoz_pcm_g711a_expand(uint8_t code);
