/*
 * Wraps libopus for fixed-size frames and stores its packets as length-prefixed records.
 * kavoz_pcm_opus_encode_buffer feeds whole frames of little-endian input to
 * kavoz_opus_encoder_encode, which copies each frame into the encoder's aligned buffer and returns
 * one packet; the packet is then written behind a two-byte big-endian length.
 * kavoz_pcm_opus_decode_buffer walks those records and passes each packet to
 * kavoz_opus_decoder_decode. That function decodes straight into one block of free space in a
 * sample ring, taken with ensure_contiguous and then committed. Each codec keeps its own copy of
 * the configuration it was created from.
 */
#include "sound/opus.h"

#include <opus.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "sound/ring.h"

kavoz_opus_cfg kavoz_opus_cfg_default()
{
    kavoz_opus_cfg c{};
    c.bitrate = 0;
    c.sample_rate = 16000;
    c.application = KAVOZ_OPUS_APP_VOIP;
    c.channels = 1;
    c.frame_ms = 60;
    c.complexity = 6;
    c.vbr = 1;
    return c;
}

uint32_t kavoz_opus_frame_samples(const kavoz_opus_cfg *cfg)
{
    // The multiplication is done in 32 bits before the division, so 60 ms at 16000 Hz gives 60 x
    // 16000 / 1000 = 960 samples per channel; a null configuration gives 0.
    return cfg ? static_cast<uint32_t>(cfg->frame_ms) * cfg->sample_rate / 1000 : 0;
}

uint32_t kavoz_opus_decode_room(const kavoz_opus_cfg *cfg)
{
    if (!cfg || cfg->frame_ms == 0) return 0;
    // Counts the whole frames that fit in 120 ms: 60 ms frames give 2, so the default room is 960
    // x 2 = 1920 samples; frames longer than 120 ms still get one frame.
    uint32_t frames = cfg->frame_ms <= 120 ? 120 / cfg->frame_ms : 1;
    return kavoz_opus_frame_samples(cfg) * frames;
}

namespace {

uint32_t channels_of(const kavoz_opus_cfg &c) { return c.channels ? c.channels : 1; }

} // namespace

// ---------------------------------------------------------------- encoder

kavoz_opus_encoder_t *kavoz_opus_encoder_create(const kavoz_opus_cfg *cfg)
{
    if (!cfg) return nullptr;
    // calloc leaves enc, buf and frame null, so every failure path below can hand a half-built
    // encoder to kavoz_opus_encoder_destroy.
    auto *e = static_cast<kavoz_opus_encoder_t *>(calloc(1, sizeof(kavoz_opus_encoder_t)));
    if (!e) return nullptr;
    e->cfg = *cfg;
    int err = OPUS_OK;
    e->enc = opus_encoder_create(cfg->sample_rate, cfg->channels, cfg->application, &err);
    if (!e->enc || err != OPUS_OK) {
        kavoz_opus_encoder_destroy(e);
        return nullptr;
    }
    int32_t bitrate = cfg->bitrate > 0 ? cfg->bitrate : OPUS_AUTO;
    if (opus_encoder_ctl(e->enc, OPUS_SET_BITRATE(bitrate)) != OPUS_OK ||
        opus_encoder_ctl(e->enc, OPUS_SET_COMPLEXITY(cfg->complexity)) != OPUS_OK ||
        opus_encoder_ctl(e->enc, OPUS_SET_VBR(cfg->vbr)) != OPUS_OK) {
        kavoz_opus_encoder_destroy(e);
        return nullptr;
    }
    uint32_t frame = kavoz_opus_frame_samples(cfg);
    // Two bytes per sample of one channel, plus 4: the defaults give 960 x 2 + 4 = 1924 bytes, and
    // kavoz_pcm_encode offers exactly this as the output space for a whole encoded buffer.
    e->buf_size = frame * 2 + 4;
    e->buf = static_cast<uint8_t *>(malloc(e->buf_size));
    e->frame = static_cast<int16_t *>(malloc((frame ? frame : 1) * channels_of(*cfg) * sizeof(int16_t)));
    if (!e->buf || !e->frame) {
        kavoz_opus_encoder_destroy(e);
        return nullptr;
    }
    return e;
}

void kavoz_opus_encoder_destroy(kavoz_opus_encoder_t *e)
{
    if (!e) return;
    if (e->enc) opus_encoder_destroy(e->enc);
    free(e->buf);
    free(e->frame);
    free(e);
}

void kavoz_opus_encoder_reset(kavoz_opus_encoder_t *e)
{
    if (e && e->enc) opus_encoder_ctl(e->enc, OPUS_RESET_STATE);
}

uint32_t kavoz_opus_encoder_encode(kavoz_opus_encoder_t *e, const void *samples, uint32_t bytes, uint8_t *out,
                                   uint32_t out_size)
{
    if (!e || !e->enc || !samples || !out || out_size == 0) return 0;
    uint32_t frame = kavoz_opus_frame_samples(&e->cfg);
    uint32_t n = frame * channels_of(e->cfg);
    // Needs at least one whole frame of 2-byte samples; input beyond that one frame is ignored.
    if (frame == 0 || bytes / 2 < n) return 0;
    // Input bytes may sit at any alignment; the encoder wants native samples.
    const uint8_t *in = static_cast<const uint8_t *>(samples);
    for (uint32_t i = 0; i < n; i++)
        e->frame[i] = static_cast<int16_t>(static_cast<uint16_t>(in[2 * i] | (in[2 * i + 1] << 8)));
    // out_size is clamped to fit opus_int32; a negative libopus error code or a 0 result both
    // become a return of 0.
    opus_int32 cap = static_cast<opus_int32>(std::min<uint32_t>(out_size, INT32_MAX));
    opus_int32 r = opus_encode(e->enc, e->frame, static_cast<int>(frame), out, cap);
    return r > 0 ? static_cast<uint32_t>(r) : 0;
}

uint32_t kavoz_pcm_opus_encode_buffer(kavoz_opus_encoder_t *e, const void *samples, uint32_t bytes, uint8_t *out,
                                      uint32_t out_size)
{
    if (!e || !samples || !out) return 0;
    uint32_t frame_bytes = kavoz_opus_frame_samples(&e->cfg) * channels_of(e->cfg) * 2;
    if (frame_bytes == 0) return 0;
    const uint8_t *in = static_cast<const uint8_t *>(samples);
    uint32_t at = 0, w = 0;
    // at only advances while a whole frame remains, and w + 2 + r never passes out_size, so
    // neither unsigned difference can wrap; the loop stops when no header plus at least one byte
    // of packet fits.
    while (bytes - at >= frame_bytes && out_size - w > 2) {
        // A record's length field is 16 bits wide.
        uint32_t cap = std::min<uint32_t>(out_size - w - 2, 0xFFFF);
        uint32_t r = kavoz_opus_encoder_encode(e, in + at, frame_bytes, out + w + 2, cap);
        // An encoder failure or a packet that does not fit ends the buffer; the records already
        // written stay valid and are counted in the result.
        if (r == 0) break;
        out[w] = static_cast<uint8_t>(r >> 8);
        out[w + 1] = static_cast<uint8_t>(r);
        w += 2 + r;
        at += frame_bytes;
    }
    return w;
}

// ---------------------------------------------------------------- decoder

kavoz_opus_decoder_t *kavoz_opus_decoder_create(const kavoz_opus_cfg *cfg)
{
    if (!cfg) return nullptr;
    // Zeroed so kavoz_opus_decoder_destroy can run on a decoder whose libopus state was never
    // created.
    auto *d = static_cast<kavoz_opus_decoder_t *>(calloc(1, sizeof(kavoz_opus_decoder_t)));
    if (!d) return nullptr;
    d->cfg = *cfg;
    int err = OPUS_OK;
    d->dec = opus_decoder_create(cfg->sample_rate, cfg->channels, &err);
    if (!d->dec || err != OPUS_OK) {
        kavoz_opus_decoder_destroy(d);
        return nullptr;
    }
    return d;
}

void kavoz_opus_decoder_destroy(kavoz_opus_decoder_t *d)
{
    if (!d) return;
    if (d->dec) opus_decoder_destroy(d->dec);
    free(d);
}

void kavoz_opus_decoder_reset(kavoz_opus_decoder_t *d)
{
    if (d && d->dec) opus_decoder_ctl(d->dec, OPUS_RESET_STATE);
}

uint32_t kavoz_opus_decoder_decode(kavoz_opus_decoder_t *d, const uint8_t *packet, uint32_t len, kavoz_audio_ring *ring)
{
    // A length above INT32_MAX is refused because libopus takes the length as opus_int32.
    if (!d || !d->dec || !packet || len == 0 || len > INT32_MAX) return 0;
    uint32_t ch = channels_of(d->cfg);
    uint32_t room = kavoz_opus_decode_room(&d->cfg);
    if (room == 0) return 0;
    // Room for every channel: the decoder writes room x channels samples at most.
    int16_t *dst = kavoz_audio_ring_ensure_contiguous(ring, room * ch);
    if (!dst) return 0;
    int r = opus_decode(d->dec, packet, static_cast<opus_int32>(len), dst, static_cast<int>(room), 0);
    if (r <= 0) return 0;
    // libopus returns samples per channel, so the interleaved total is r x channels; a 60 ms mono
    // packet at 16000 Hz commits 960.
    uint32_t n = static_cast<uint32_t>(r) * ch;
    kavoz_audio_ring_commit_write(ring, n);
    return n;
}

uint32_t kavoz_pcm_opus_decode_buffer(kavoz_opus_decoder_t *d, const uint8_t *buf, uint32_t len, kavoz_audio_ring *ring,
                                      uint32_t *consumed)
{
    if (consumed) *consumed = 0;
    if (!d || !buf) return 0;
    uint32_t at = 0, total = 0;
    while (len - at >= 2) {
        uint32_t plen = (static_cast<uint32_t>(buf[at]) << 8) | buf[at + 1];
        if (plen > len - at - 2) break; // record cut off: keep it for later
        if (plen > 0) {
            uint32_t n = kavoz_opus_decoder_decode(d, buf + at + 2, plen, ring);
            // A failed decode, including one into a full ring, stops before this record, so at
            // excludes it and the caller can offer the record again.
            if (n == 0) break;
            total += n;
        }
        at += 2 + plen;
    }
    if (consumed) *consumed = at;
    return total;
}
