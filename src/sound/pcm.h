// The VM's PCM queue: cart-supplied sound (raw, IMA ADPCM, G.711 A-law or
// Opus packet buffers, signed 16-bit mono at 16000 Hz) waiting in a sample
// ring that the synthesiser drains, one queued sample per output sample.
//
// `kavoz_pcm_state` is the part of a VM that owns the ring, the Opus codecs
// and the two Opus configurations; the VM embeds one, initialises it with
// kavoz_pcm_state_init and clears it with kavoz_pcm_state_clear when the
// cart's state goes. Everything here runs on the VM's (main) thread.
#pragma once

#include <cstdint>

#include "sound/opus.h"
#include "sound/ring.h"

struct kavoz_audio_io;

enum {
    KAVOZ_PCM_RING_SAMPLES = 80000, // 5 seconds at 16000 Hz
    KAVOZ_PCM_RATE = 16000,
};

// Sample formats of queued data (`wave`'s type) and of encoded microphone
// data (`micpoll`'s codec).
enum kavoz_pcm_type {
    KAVOZ_PCM_RAW = 0,
    KAVOZ_PCM_ADPCM = 1,
    KAVOZ_PCM_ALAW = 2,
    KAVOZ_PCM_OPUS = 3,
};

struct kavoz_pcm_state {
    kavoz_audio_ring *ring;         // playback queue, created on first use
    kavoz_opus_decoder_t *opus_dec; // created on the first Opus data
    kavoz_opus_encoder_t *opus_enc; // created on the first Opus encoding
    kavoz_opus_cfg opus_dec_cfg;
    kavoz_opus_cfg opus_enc_cfg;
};

// No ring, no codecs, both configurations at kavoz_opus_cfg_default().
void kavoz_pcm_state_init(kavoz_pcm_state *st);

// Frees the ring and both codecs (the configurations stay).
void kavoz_pcm_state_clear(kavoz_pcm_state *st);

// Destroys the codecs so that the next use creates them from the current
// configurations: which 0 the encoder only, 1 the decoder only, else both.
void kavoz_pcm_opus_drop(kavoz_pcm_state *st, int which);

// The codecs, created from their configuration when absent; null on failure.
kavoz_opus_decoder_t *kavoz_pcm_opus_decoder(kavoz_pcm_state *st);
kavoz_opus_encoder_t *kavoz_pcm_opus_encoder(kavoz_pcm_state *st);

// The queue command interface behind `wave`. *consumed starts at 0.
//  data null: free space in bytes (0 without a ring).
//  one byte: 'D' destroys the Opus decoder and the ring (0); 'I' creates the
//  ring when absent and returns the free bytes; 'L' the queued bytes; 'R'
//  empties the ring and returns its capacity in bytes; anything else 0.
//  otherwise: queues data of `type` (kavoz_pcm_type) when rate is 16000 or 0
//  and bits 16 or 0 (else 0), creating the ring when absent. Raw: whole
//  samples that fit, result and *consumed 2n; ADPCM: samples produced,
//  *consumed bytes decoded; A-law: samples = bytes; Opus: samples produced,
//  *consumed the bytes of the whole records decoded.
int32_t kavoz_audio_wave(kavoz_pcm_state *st, const uint8_t *data, uint32_t len, int32_t rate, int32_t bits,
                         int32_t type, uint32_t *consumed);

// Soft clip with gain g: s becomes trunc((1.5 x - 0.5 x^3) x 32767) with
// x = clamp(s / 32767 x g, -1, 1). Gain 0 leaves the samples unchanged.
void kavoz_pcm_gain(int16_t *samples, uint32_t bytes, float gain);

// Encodes microphone samples in place by codec: raw (unchanged), IMA ADPCM
// (fresh state), A-law, or Opus (the VM's encoder, created on first use,
// writing an Opus packet buffer into its scratch buffer). *out points at the
// encoded bytes; returns their number, 0 when nothing was produced (unknown
// codec, Opus unavailable or no whole frame).
uint32_t kavoz_pcm_encode(kavoz_pcm_state *st, int codec, uint8_t *samples, uint32_t bytes, const uint8_t **out);

// Plugs the queue into the mixer's view: io->pcm = st with count and read
// operations that see an absent ring as empty.
void kavoz_pcm_attach(kavoz_audio_io *io, kavoz_pcm_state *st);
