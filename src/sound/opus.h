// Opus codec wrapper and the Opus packet buffer.
//
// An Opus packet buffer is a sequence of records, each a u16 big-endian
// packet length followed by that many bytes of one Opus packet; it ends where
// its data end. Queued Opus sound, encoded microphone data and "#blob" Opus
// data all use it. Samples are signed 16-bit (little-endian bytes on input).
#pragma once

#include <cstdint>

struct OpusEncoder;
struct OpusDecoder;
struct kavoz_audio_ring;

enum {
    KAVOZ_OPUS_APP_VOIP = 2048,
    KAVOZ_OPUS_APP_AUDIO = 2049,
    KAVOZ_OPUS_APP_LOWDELAY = 2051,
};

struct kavoz_opus_cfg {
    int32_t bitrate;      // bits per second; 0 or below: automatic
    uint16_t sample_rate; // Hz
    uint16_t application; // KAVOZ_OPUS_APP_*
    uint8_t channels;
    uint8_t frame_ms;   // frame length in ms
    uint8_t complexity; // 0..10
    uint8_t vbr;        // 0 or 1
};

// The VM's starting settings: automatic bitrate, 16000 Hz, voice, mono,
// 60 ms frames, complexity 6, variable bitrate.
kavoz_opus_cfg kavoz_opus_cfg_default();

struct kavoz_opus_encoder_t {
    OpusEncoder *enc;
    uint8_t *buf; // scratch: frame ms x rate / 1000 x 2 + 4 bytes
    uint32_t buf_size;
    kavoz_opus_cfg cfg;
    int16_t *frame; // one frame of input samples (all channels), aligned
};

struct kavoz_opus_decoder_t {
    OpusDecoder *dec;
    kavoz_opus_cfg cfg;
};

// Samples per channel in one configured frame (ms x rate / 1000).
uint32_t kavoz_opus_frame_samples(const kavoz_opus_cfg *cfg);

// Samples per channel the decoder asks the ring room for: enough for the
// longest packet Opus allows (120 ms), in whole configured frames. A frame
// length of 0 gives 0 (nothing can be decoded).
uint32_t kavoz_opus_decode_room(const kavoz_opus_cfg *cfg);

// Encoder with the configured rate, channels, application, bitrate
// (automatic when 0 or below), complexity and VBR; null on any failure.
kavoz_opus_encoder_t *kavoz_opus_encoder_create(const kavoz_opus_cfg *cfg);
void kavoz_opus_encoder_destroy(kavoz_opus_encoder_t *e);
void kavoz_opus_encoder_reset(kavoz_opus_encoder_t *e);

// Encodes exactly one frame when bytes holds at least one; returns the
// packet size, 0 otherwise or on error.
uint32_t kavoz_opus_encoder_encode(kavoz_opus_encoder_t *e, const void *samples, uint32_t bytes, uint8_t *out,
                                   uint32_t out_size);

// Encodes whole frames as records [u16 BE length][packet] while a whole
// frame of input remains and more than 2 bytes of output are free, each
// packet limited to the remaining space; stops at the first encoder error.
// Returns the bytes written; a final partial frame is not encoded.
uint32_t kavoz_pcm_opus_encode_buffer(kavoz_opus_encoder_t *e, const void *samples, uint32_t bytes, uint8_t *out,
                                      uint32_t out_size);

// Decoder with the configured rate and channels; null on failure.
kavoz_opus_decoder_t *kavoz_opus_decoder_create(const kavoz_opus_cfg *cfg);
void kavoz_opus_decoder_destroy(kavoz_opus_decoder_t *d);
void kavoz_opus_decoder_reset(kavoz_opus_decoder_t *d);

// Decodes one packet into the ring; returns the samples written, 0 on
// failure (no room, bad packet).
uint32_t kavoz_opus_decoder_decode(kavoz_opus_decoder_t *d, const uint8_t *packet, uint32_t len,
                                   kavoz_audio_ring *ring);

// Decodes the records of a packet buffer into the ring while a whole record
// remains, the ring has room for the longest packet and the packet decodes.
// Returns the samples produced; *consumed gets the bytes of the records
// decoded (a record cut off at the end stays unconsumed). An empty record
// carries no packet and is passed over.
uint32_t kavoz_pcm_opus_decode_buffer(kavoz_opus_decoder_t *d, const uint8_t *buf, uint32_t len, kavoz_audio_ring *ring,
                                      uint32_t *consumed);
