// IMA ADPCM, G.711 A-law and the soft-clipping gain.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "sound/adpcm.h"
#include "sound/alaw.h"
#include "sound/pcm.h"
#include "sound/ring.h"
#include "support/pcm_samples.h"

namespace {

double snr_db(const std::vector<int16_t> &ref, const std::vector<int16_t> &got, size_t skip)
{
    double sig = 0, noise = 0;
    for (size_t i = skip; i < ref.size(); i++) {
        sig += (double)ref[i] * ref[i];
        noise += ((double)ref[i] - got[i]) * ((double)ref[i] - got[i]);
    }
    return 10 * std::log10(sig / std::max(noise, 1.0));
}

// G.711 A-law from its segment definition, on the 13-bit magnitude of a
// 16-bit sample with its last bit dropped (A-law's finest step is 2).
uint8_t ref_alaw(int32_t s)
{
    // Worked example: 512 >> 4 = 32, doubled to 64. The segment is log2(64) - 4 = 2, the mantissa
    // is (64 >> 2) & 15 = 0, and the sign bit 0x80 gives 0xA0. After the even-bit inversion that
    // is 0xF5, matching the table below.
    int32_t mag = std::min<int32_t>(std::abs(s) >> 4, 2047) * 2; // 0..4094
    // Below 32 the magnitude is in segment 0, whose mantissa is mag >> 1. For s = 16: mag 2,
    // mantissa 1, code 0x81, which is 0xD4 after the XOR.
    int seg = mag < 32 ? 0 : (int)std::floor(std::log2((double)mag)) - 4;
    int mant = seg == 0 ? mag >> 1 : (mag >> seg) & 15;
    int code = (seg << 4) | mant | (s >= 0 ? 0x80 : 0);
    return (uint8_t)(code ^ 0x55);
}

int16_t ref_alaw_expand(uint8_t c)
{
    // Undoes the even-bit inversion. In the result, bit 0x80 set means a positive sample.
    int a = c ^ 0x55;
    int seg = (a >> 4) & 7, mant = a & 15;
    // Decodes to the middle of the code's interval on the 13-bit scale, then shifts 3 to reach 16
    // bits. 0xAA gives segment 7, mantissa 15, (30 + 33) << 6 = 4032, so 32256.
    int mag13 = seg == 0 ? (mant << 1) + 1 : ((mant << 1) + 33) << (seg - 1);
    return (int16_t)((a & 0x80) ? mag13 << 3 : -(mag13 << 3));
}

} // namespace

// ---------------------------------------------------------------- ADPCM

TEST(PcmAdpcm, SineRoundTrip)
{
    auto ref = sine(4000, 440, 12000);
    auto in = le_bytes(ref);
    std::vector<uint8_t> codes(in.size());
    // 8000 input bytes of 16-bit samples become 2000 code bytes, one 4-bit code per sample.
    ASSERT_EQ(kavoz_pcm_adpcm_encoder(in.data(), codes.data(), (uint32_t)in.size(), nullptr), 2000u);
    Ring r(8000);
    uint32_t used = 0;
    // The decoder returns samples written (4000) and reports the code bytes it consumed through
    // used.
    ASSERT_EQ(kavoz_pcm_adpcm_decoder(codes.data(), 2000, r.r, nullptr, &used), 4000u);
    EXPECT_EQ(used, 2000u);
    auto got = drain(r.r);
    // The first 200 samples are skipped while the step size adapts.
    EXPECT_GT(snr_db(ref, got, 200), 20.0); // after the step size has adapted
}

TEST(PcmAdpcm, StateCarriesAcrossCalls)
{
    auto ref = sine(1000, 300, 8000);
    auto in = le_bytes(ref);
    std::vector<uint8_t> whole(500), parts(500);
    kavoz_pcm_adpcm_encoder(in.data(), whole.data(), 2000, nullptr);
    // A null state gives the same codes as starting from {0, 0}, so the split run must equal the
    // whole run. 1000 input bytes are 500 samples and 250 code bytes, hence parts + 250.
    kavoz_adpcm_state st{0, 0};
    kavoz_pcm_adpcm_encoder(in.data(), parts.data(), 1000, &st);
    // A nonzero index shows the first call really updated the caller's state.
    EXPECT_NE(st.index, 0);
    kavoz_pcm_adpcm_encoder(in.data() + 1000, parts.data() + 250, 1000, &st);
    EXPECT_EQ(whole, parts);

    Ring a(1000), b(1000);
    kavoz_adpcm_state ds{0, 0};
    kavoz_pcm_adpcm_decoder(whole.data(), 500, a.r, nullptr, nullptr);
    kavoz_pcm_adpcm_decoder(whole.data(), 250, b.r, &ds, nullptr);
    kavoz_pcm_adpcm_decoder(whole.data() + 250, 250, b.r, &ds, nullptr);
    EXPECT_EQ(drain(a.r), drain(b.r));
    // After the same codes the decoder's state matches the encoder's, since both follow one
    // predictor.
    EXPECT_EQ(ds.predicted, st.predicted); // decoder tracks the encoder
    EXPECT_EQ(ds.index, st.index);
}

TEST(PcmAdpcm, OddCountsAndShortInput)
{
    std::vector<int16_t> three = {1000, -2000, 3000};
    auto in = le_bytes(three);
    uint8_t out[4] = {0xEE, 0xEE, 0xEE, 0xEE};
    // 6 bytes are 3 samples, which fill 2 code bytes. The first sample of a pair goes in the high
    // nibble.
    EXPECT_EQ(kavoz_pcm_adpcm_encoder(in.data(), out, 6, nullptr), 2u);
    EXPECT_EQ(out[1] & 0x0F, 0); // the last sample alone in a high nibble
    EXPECT_NE(out[1] >> 4, 0);
    EXPECT_EQ(out[2], 0xEE);
    // A single byte is no whole sample, so nothing is written.
    EXPECT_EQ(kavoz_pcm_adpcm_encoder(in.data(), out, 1, nullptr), 0u);
    EXPECT_EQ(kavoz_pcm_adpcm_encoder(in.data(), out, 0, nullptr), 0u);
    EXPECT_EQ(kavoz_pcm_adpcm_encoder(in.data(), out, 3, nullptr), 1u); // one whole sample
}

TEST(PcmAdpcm, KnownCodes)
{
    // From 0, index 0 (step 7): 100 gives code 7 and the predictor moves by
    // 7/8 + 7 + 7/2 + 7/4 in integer steps (0 + 7 + 3 + 1 = 11); index 8.
    std::vector<int16_t> s = {100, 100};
    auto in = le_bytes(s);
    uint8_t out[1];
    kavoz_adpcm_state st{0, 0};
    // 4 bytes give two samples in one code byte, the first in the high nibble.
    kavoz_pcm_adpcm_encoder(in.data(), out, 4, &st);
    EXPECT_EQ(out[0] >> 4, 0x7);
    // Second sample, step 16: code 7 again, the predictor moves by 2 + 16 + 8 + 4.
    EXPECT_EQ(out[0] & 15, 0x7);
    Ring r(4);
    kavoz_pcm_adpcm_decoder(out, 1, r.r, nullptr, nullptr);
    auto d = drain(r.r);
    EXPECT_EQ(d[0], 11);
    EXPECT_EQ(d[1], 11 + 2 + 16 + 8 + 4);
    EXPECT_EQ(st.predicted, d[1]);
    // Code 7 adds 8 to the index each time: 0 to 8 to 16.
    EXPECT_EQ(st.index, 16);
}

TEST(PcmAdpcm, DecoderStopsAtRingSpace)
{
    // The decoder only decodes whole code bytes, so the seventh slot stays empty.
    Ring r(7); // 3 whole bytes fit (6 samples)
    std::vector<uint8_t> codes(10, 0x77);
    uint32_t used = 99;
    EXPECT_EQ(kavoz_pcm_adpcm_decoder(codes.data(), 10, r.r, nullptr, &used), 6u);
    EXPECT_EQ(used, 3u);
    EXPECT_EQ(r.r->count, 6u);
    // With one slot free, two samples cannot fit, so nothing is consumed.
    EXPECT_EQ(kavoz_pcm_adpcm_decoder(codes.data(), 10, r.r, nullptr, &used), 0u);
    EXPECT_EQ(used, 0u);
    // With no ring, the decoder returns 0.
    EXPECT_EQ(kavoz_pcm_adpcm_decoder(codes.data(), 10, nullptr, nullptr, &used), 0u);
}

TEST(PcmAdpcm, EncodesInPlace)
{
    // 301 samples is an odd count, so the last code byte holds one sample. Encoding in place must
    // equal encoding to a separate buffer.
    auto in = le_bytes(sine(301, 500, 9000));
    std::vector<uint8_t> sep(in.size());
    uint32_t n = kavoz_pcm_adpcm_encoder(in.data(), sep.data(), (uint32_t)in.size(), nullptr);
    EXPECT_EQ(kavoz_pcm_adpcm_encoder(in.data(), in.data(), (uint32_t)in.size(), nullptr), n);
    EXPECT_TRUE(std::equal(sep.begin(), sep.begin() + n, in.begin()));
}

// Random codes, random ring positions and out-of-range caller states.
TEST(PcmAdpcm, DecoderFuzz)
{
    std::mt19937 rng(77);
    // An odd capacity of 257 makes wrap-around land in awkward places.
    Ring r(257);
    for (int it = 0; it < 3000; it++) {
        std::vector<uint8_t> codes(rng() % 300);
        for (auto &c : codes) c = (uint8_t)rng();
        r.r->read = rng() % 257;
        // count can be 257, a full ring. write is kept consistent with read and count.
        r.r->count = rng() % 258;
        r.r->write = (r.r->read + r.r->count) % 257;
        uint32_t before = r.r->count;
        kavoz_adpcm_state st{(int16_t)rng(), (int8_t)rng()}; // index may be out of range
        uint32_t used = 0;
        uint32_t n = kavoz_pcm_adpcm_decoder(codes.data(), (uint32_t)codes.size(), r.r, &st, &used);
        ASSERT_EQ(n, 2 * used);
        ASSERT_LE(used, codes.size());
        ASSERT_EQ(r.r->count, before + n);
        ASSERT_LE(r.r->count, 257u);
        ASSERT_EQ(r.r->write, (r.r->read + r.r->count) % 257);
        if (used) { // the coder clamps a stray index before use
            ASSERT_GE(st.index, 0);
            // 88 is the top of the 89-entry IMA step table.
            ASSERT_LE(st.index, 88);
        }
    }
}

// ---------------------------------------------------------------- A-law

TEST(PcmAlaw, KnownValues)
{
    const struct {
        int16_t s;
        uint8_t code;
    } cases[] = {
        {0, 0xD5},     {15, 0xD5},     {16, 0xD4},     {-16, 0x54},
        {32767, 0xAA}, {-32767, 0x2A}, {-32768, 0x2A}, // no positive counterpart: the largest magnitude's code
        {512, 0xF5},   {1024, 0xE5},   {-1024, 0x65},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.s);
        auto in = le_bytes({c.s});
        uint8_t out = 0;
        EXPECT_EQ(kavoz_pcm_g711a_encode(in.data(), &out, 2), 1u);
        EXPECT_EQ(out, c.code);
        EXPECT_EQ(out, ref_alaw(c.s));
    }
    // The smallest codes decode to ±8, the middle of the first interval.
    EXPECT_EQ(kavoz_pcm_g711a_expand(0xD5), 8);
    EXPECT_EQ(kavoz_pcm_g711a_expand(0x55), -8);
    EXPECT_EQ(kavoz_pcm_g711a_expand(0xAA), 32256);
    EXPECT_EQ(kavoz_pcm_g711a_expand(0x2A), -32256);
}

TEST(PcmAlaw, EveryValueMatchesReference)
{
    std::vector<int16_t> all;
    // All 65536 sample values.
    for (int32_t s = -32768; s <= 32767; s++) all.push_back((int16_t)s);
    auto in = le_bytes(all);
    std::vector<uint8_t> out(all.size());
    ASSERT_EQ(kavoz_pcm_g711a_encode(in.data(), out.data(), (uint32_t)in.size()), all.size());
    for (size_t i = 0; i < all.size(); i++) ASSERT_EQ(out[i], ref_alaw(all[i])) << all[i];
    for (int c = 0; c < 256; c++) ASSERT_EQ(kavoz_pcm_g711a_expand((uint8_t)c), ref_alaw_expand((uint8_t)c)) << c;
    // Decoding an encoded value lands within half a quantisation step (of at
    // least 16) of the input.
    for (size_t i = 0; i < all.size(); i += 7) {
        int32_t s = all[i], d = kavoz_pcm_g711a_expand(out[i]);
        // The bound is |s| >> 5 with the low 4 bits cleared, but never below 16. For s=1000 it is
        // 16, and for s=20000 it is 624.
        int32_t step = std::max<int32_t>(16, (std::abs(s) >> 5) & ~15);
        ASSERT_LE(std::abs(s - d), step) << s;
    }
}

TEST(PcmAlaw, LengthsAndRing)
{
    auto in = le_bytes({100, 200, 300});
    uint8_t out[4] = {0xEE, 0xEE, 0xEE, 0xEE};
    // Lengths are in bytes: 5 bytes are 2 whole samples.
    EXPECT_EQ(kavoz_pcm_g711a_encode(in.data(), out, 5), 2u); // integer division
    EXPECT_EQ(out[2], 0xEE);
    EXPECT_EQ(kavoz_pcm_g711a_encode(in.data(), out, 1), 0u);

    Ring r(5);
    const uint8_t codes[8] = {0xD5, 0x55, 0xAA, 0x2A, 0xD5, 0xD5, 0xD5, 0xD5};
    uint32_t used = 0;
    // Unlike ADPCM, A-law fills the ring to its last slot: 5 of the 8 codes are decoded.
    EXPECT_EQ(kavoz_pcm_g711a_decode(codes, 8, r.r, &used), 5u);
    EXPECT_EQ(used, 5u);
    auto d = drain(r.r);
    EXPECT_EQ(d, (std::vector<int16_t>{8, -8, 32256, -32256, 8}));
    // With no ring, nothing is decoded and used is set to 0.
    EXPECT_EQ(kavoz_pcm_g711a_decode(codes, 8, nullptr, &used), 0u);
    EXPECT_EQ(used, 0u);
}

TEST(PcmAlaw, EncodesInPlace)
{
    auto in = le_bytes(sine(500, 700, 20000));
    // 500 samples take 1000 input bytes and give 500 codes.
    std::vector<uint8_t> sep(250 * 2);
    kavoz_pcm_g711a_encode(in.data(), sep.data(), (uint32_t)in.size());
    kavoz_pcm_g711a_encode(in.data(), in.data(), (uint32_t)in.size());
    EXPECT_TRUE(std::equal(sep.begin(), sep.begin() + 500, in.begin()));
}

// ---------------------------------------------------------------- gain

TEST(PcmGain, SoftClip)
{
    std::vector<int16_t> s = {0, 16384, -16384, 32767, -32768, 1000};
    auto keep = s;
    // A gain of 0 leaves the samples untouched; it is not a multiply by zero.
    kavoz_pcm_gain(s.data(), (uint32_t)(s.size() * 2), 0.0f);
    EXPECT_EQ(s, keep);
    // Each sample becomes x = s / 32767 * 4, clipped to ±1, then shaped to 1.5x - 0.5x³, scaled by
    // 32767 and truncated. -32768 comes out as -32767. For 1000, x ≈ 0.122 and the result is about
    // 5970.
    kavoz_pcm_gain(s.data(), (uint32_t)(s.size() * 2), 4.0f);
    EXPECT_EQ(s[0], 0);
    EXPECT_EQ(s[1], 32767); // clipped to 1: 1.5 - 0.5
    EXPECT_EQ(s[2], -32767);
    EXPECT_EQ(s[3], 32767);
    EXPECT_EQ(s[4], -32767);
    double x = 1000 / 32767.0 * 4;
    EXPECT_NEAR(s[5], std::trunc((1.5 * x - 0.5 * x * x * x) * 32767), 1);
    std::vector<int16_t> half = {16384, 7};
    // A length of 2 bytes covers one sample. 16384 at gain 1 gives about 0.6875 × 32767, while
    // half[1] stays 7.
    kavoz_pcm_gain(half.data(), 2, 1.0f); // length in bytes: one sample
    double h = 16384 / 32767.0;
    EXPECT_NEAR(half[0], std::trunc((1.5 * h - 0.5 * h * h * h) * 32767), 1);
    EXPECT_EQ(half[1], 7);
}
