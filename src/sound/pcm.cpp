/*
 * Owns the VM's playback queue and its two Opus codecs, both created on first use from
 * configurations kept in kavoz_pcm_state. kavoz_audio_wave sends cart data by type to raw copying
 * or to the ADPCM, A-law or Opus decoders, which all write into the same ring; one-byte calls act
 * as queue commands instead. kavoz_pcm_encode turns microphone samples into the chosen codec.
 * kavoz_pcm_attach exposes the ring to the mixer through count and read callbacks.
 */
#include "sound/pcm.h"

#include <algorithm>
#include <cmath>

#include "sound/adpcm.h"
#include "sound/alaw.h"
#include "sound/synth.h"

void kavoz_pcm_state_init(kavoz_pcm_state *st)
{
    // Only sets fields and frees nothing the state held before, so it belongs on fresh state.
    st->ring = nullptr;
    st->opus_dec = nullptr;
    st->opus_enc = nullptr;
    st->opus_dec_cfg = kavoz_opus_cfg_default();
    st->opus_enc_cfg = kavoz_opus_cfg_default();
}

void kavoz_pcm_state_clear(kavoz_pcm_state *st)
{
    kavoz_audio_ring_free(st->ring, false);
    st->ring = nullptr;
    kavoz_pcm_opus_drop(st, 2);
}

void kavoz_pcm_opus_drop(kavoz_pcm_state *st, int which)
{
    if (which != 1) {
        kavoz_opus_encoder_destroy(st->opus_enc);
        st->opus_enc = nullptr;
    }
    if (which != 0) {
        kavoz_opus_decoder_destroy(st->opus_dec);
        st->opus_dec = nullptr;
    }
}

kavoz_opus_decoder_t *kavoz_pcm_opus_decoder(kavoz_pcm_state *st)
{
    // A failed creation leaves the pointer null, so the next call tries again; the encoder getter
    // below works the same way.
    if (!st->opus_dec) st->opus_dec = kavoz_opus_decoder_create(&st->opus_dec_cfg);
    return st->opus_dec;
}

kavoz_opus_encoder_t *kavoz_pcm_opus_encoder(kavoz_pcm_state *st)
{
    if (!st->opus_enc) st->opus_enc = kavoz_opus_encoder_create(&st->opus_enc_cfg);
    return st->opus_enc;
}

namespace {

kavoz_audio_ring *ensure_ring(kavoz_pcm_state *st)
{
    if (!st->ring) st->ring = kavoz_audio_ring_new(nullptr, KAVOZ_PCM_RING_SAMPLES);
    return st->ring;
}

int32_t bytes_of(uint32_t samples)
{
    // Doubles a sample count in 64 bits and clamps it, so a full 80000-sample ring reports 160000
    // bytes.
    return static_cast<int32_t>(std::min<uint64_t>(uint64_t(samples) * 2, INT32_MAX));
}

int32_t command(kavoz_pcm_state *st, uint8_t c)
{
    switch (c) {
    case 'D':
    case 'd':
        // Drops only the decoder and the ring; the encoder and both configurations stay.
        kavoz_opus_decoder_destroy(st->opus_dec);
        st->opus_dec = nullptr;
        kavoz_audio_ring_free(st->ring, false);
        st->ring = nullptr;
        return 0;
    case 'I':
    case 'i': return ensure_ring(st) ? bytes_of(kavoz_audio_ring_space(st->ring)) : 0;
    case 'L':
    case 'l': return st->ring ? bytes_of(st->ring->count) : 0;
    case 'R':
    case 'r':
        if (!st->ring) return 0;
        st->ring->read = st->ring->write = st->ring->count = 0;
        return bytes_of(st->ring->capacity);
    default: return 0;
    }
}

// Little-endian sample bytes (any alignment) straight into the ring.
uint32_t queue_raw(kavoz_audio_ring *r, const uint8_t *data, uint32_t len)
{
    // Takes only whole samples that fit, so an odd trailing byte or any overflow stays unconsumed;
    // the caller sees this through consumed = 2n.
    uint32_t n = std::min(kavoz_audio_ring_space(r), len / 2);
    uint32_t w = r->write;
    for (uint32_t i = 0; i < n; i++) {
        r->samples[w] = static_cast<int16_t>(static_cast<uint16_t>(data[2 * i] | (data[2 * i + 1] << 8)));
        if (++w == r->capacity) w = 0;
    }
    r->write = w;
    r->count += n;
    return n;
}

uint32_t io_count(void *pcm)
{
    auto *st = static_cast<kavoz_pcm_state *>(pcm);
    return st->ring ? st->ring->count : 0;
}

uint32_t io_read(void *pcm, int16_t *dst, uint32_t n)
{
    return kavoz_audio_ring_read(static_cast<kavoz_pcm_state *>(pcm)->ring, dst, n);
}

} // namespace

int32_t kavoz_audio_wave(kavoz_pcm_state *st, const uint8_t *data, uint32_t len, int32_t rate, int32_t bits,
                         int32_t type, uint32_t *consumed)
{
    uint32_t used = 0;
    if (consumed) *consumed = 0;
    if (!st) return 0;
    if (!data) return st->ring ? bytes_of(kavoz_audio_ring_space(st->ring)) : 0;
    // Any one-byte call is a command, so a single data byte is never queued.
    if (len == 1) return command(st, data[0]);
    // A rate or bit depth of 0 is accepted as the queue's fixed 16000 Hz, 16-bit format.
    if ((rate != KAVOZ_PCM_RATE && rate != 0) || (bits != 16 && bits != 0)) return 0;
    kavoz_audio_ring *r = ensure_ring(st);
    if (!r) return 0;
    int32_t result = 0;
    switch (type) {
    case KAVOZ_PCM_RAW: {
        uint32_t n = queue_raw(r, data, len);
        result = bytes_of(n);
        used = 2 * n;
        break;
    }
    case KAVOZ_PCM_ADPCM: result = static_cast<int32_t>(kavoz_pcm_adpcm_decoder(data, len, r, nullptr, &used)); break;
    case KAVOZ_PCM_ALAW: result = static_cast<int32_t>(kavoz_pcm_g711a_decode(data, len, r, &used)); break;
    case KAVOZ_PCM_OPUS: {
        kavoz_opus_decoder_t *d = kavoz_pcm_opus_decoder(st);
        if (!d) return 0;
        result = static_cast<int32_t>(kavoz_pcm_opus_decode_buffer(d, data, len, r, &used));
        break;
    }
    default: return 0;
    }
    if (consumed) *consumed = used;
    return result;
}

void kavoz_pcm_gain(int16_t *samples, uint32_t bytes, float gain)
{
    if (!samples || gain == 0.0f) return;
    uint32_t n = bytes / 2;
    for (uint32_t i = 0; i < n; i++) {
        // The sample is normalised and clamped: a gain of 2 on 20000 gives x = 1, and 1.5 - 0.5 =
        // 1 maps to 32767, while x = 0.5 gives 0.6875 x 32767, truncated to 22527.
        float x = std::clamp(samples[i] / 32767.0f * gain, -1.0f, 1.0f);
        // std::clamp passes NaN through unchanged, so a NaN gain would reach the conversion; NaN
        // is forced to silence instead.
        if (std::isnan(x)) x = 0.0f;
        samples[i] = static_cast<int16_t>(std::trunc((1.5f * x - 0.5f * x * x * x) * 32767.0f));
    }
}

uint32_t kavoz_pcm_encode(kavoz_pcm_state *st, int codec, uint8_t *samples, uint32_t bytes, const uint8_t **out)
{
    if (out) *out = samples;
    if (!samples || bytes == 0) return 0;
    switch (codec) {
    case KAVOZ_PCM_RAW: return bytes;
    case KAVOZ_PCM_ADPCM: {
        kavoz_adpcm_state fresh{0, 0};
        // Each call's ADPCM output starts from state {0, 0}, whatever earlier calls encoded.
        return kavoz_pcm_adpcm_encoder(samples, samples, bytes, &fresh);
    }
    case KAVOZ_PCM_ALAW: return kavoz_pcm_g711a_encode(samples, samples, bytes);
    case KAVOZ_PCM_OPUS: {
        kavoz_opus_encoder_t *e = st ? kavoz_pcm_opus_encoder(st) : nullptr;
        if (!e) return 0;
        // Opus output goes into the encoder's scratch buffer rather than in place, so *out is
        // redirected there; the next Opus encode overwrites it and dropping the encoder frees it.
        if (out) *out = e->buf;
        return kavoz_pcm_opus_encode_buffer(e, samples, bytes, e->buf, e->buf_size);
    }
    default: return 0;
    }
}

void kavoz_pcm_attach(kavoz_audio_io *io, kavoz_pcm_state *st)
{
    io->pcm = st;
    // A null state clears both callbacks, so the mixer sees no queue.
    io->pcm_count = st ? io_count : nullptr;
    io->pcm_read = st ? io_read : nullptr;
}
