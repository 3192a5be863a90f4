/*
 * Adapts the ADPCM, A-law and Opus encoders to the cart loader's begin/encode/end codec record and
 * registers them under 'e', 'g' and 'o'. ADPCM and A-law keep no state between pieces. For Opus,
 * begin creates one encoder, each encode call reuses it, and end destroys it. The ADPCM and A-law
 * encoders return -1 when the output capacity is too small.
 */
#include "cart/blob_codecs.h"

#include "sound/adpcm.h"
#include "sound/alaw.h"

namespace {

// Each piece is coded on its own: a fresh ADPCM state per call.
long adpcm_encode(void *, const uint8_t *src, uint32_t n, uint8_t *dst, uint32_t cap)
{
    // n bytes are n/2 16-bit samples at 4 bits each, rounded up: n = 6 gives 3 samples, which need
    // 2 bytes.
    if ((n / 2 + 1) / 2 > cap) return -1;
    kavoz_adpcm_state st{0, 0};
    return static_cast<long>(kavoz_pcm_adpcm_encoder(src, dst, n, &st));
}

long alaw_encode(void *, const uint8_t *src, uint32_t n, uint8_t *dst, uint32_t cap)
{
    // One byte per 16-bit sample: 100 input bytes need 50.
    if (n / 2 > cap) return -1;
    return static_cast<long>(kavoz_pcm_g711a_encode(src, dst, n));
}

// One encoder serves every piece of a line.
bool opus_begin(void **state)
{
    kavoz_opus_cfg cfg = kavoz_pcm_blob_opus_cfg();
    *state = kavoz_opus_encoder_create(&cfg);
    return *state != nullptr;
}

long blob_opus_encode(void *state, const uint8_t *src, uint32_t n, uint8_t *dst, uint32_t cap)
{
    return static_cast<long>(
        kavoz_pcm_opus_encode_buffer(static_cast<kavoz_opus_encoder_t *>(state), src, n, dst, cap));
}

void opus_end(void *state) { kavoz_opus_encoder_destroy(static_cast<kavoz_opus_encoder_t *>(state)); }

} // namespace

const kavoz_cart_blob_codec kavoz_pcm_blob_adpcm = {nullptr, adpcm_encode, nullptr};
const kavoz_cart_blob_codec kavoz_pcm_blob_alaw = {nullptr, alaw_encode, nullptr};
const kavoz_cart_blob_codec kavoz_pcm_blob_opus = {opus_begin, blob_opus_encode, opus_end};

kavoz_opus_cfg kavoz_pcm_blob_opus_cfg()
{
    kavoz_opus_cfg c = kavoz_opus_cfg_default();
    // Only complexity differs from the default settings.
    c.complexity = 10;
    return c;
}

void kavoz_pcm_install_blob_codecs()
{
    kavoz_cart_set_blob_codec('e', &kavoz_pcm_blob_adpcm);
    kavoz_cart_set_blob_codec('g', &kavoz_pcm_blob_alaw);
    kavoz_cart_set_blob_codec('o', &kavoz_pcm_blob_opus);
}
