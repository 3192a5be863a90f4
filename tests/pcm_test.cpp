// The VM's PCM queue: wave commands and data, the mixer hookup, microphone
// encoding and the "#blob" encoders.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "cart/blob_codecs.h"
#include "cart_fixture.h"
#include "sound/adpcm.h"
#include "sound/alaw.h"
#include "sound/pcm.h"
#include "sound/synth.h"
#include "support/pcm_samples.h"

namespace {

// Owns one PCM state for a test, initialised and cleared with it. wave() passes a string's bytes
// to kavoz_audio_wave and optionally returns the bytes consumed.
struct Pcm {
    kavoz_pcm_state st;
    Pcm() { kavoz_pcm_state_init(&st); }
    ~Pcm() { kavoz_pcm_state_clear(&st); }
    int32_t wave(const std::string &d, int32_t rate = 0, int32_t bits = 0, int32_t type = 0, uint32_t *used = nullptr)
    {
        uint32_t u = 0;
        int32_t r = kavoz_audio_wave(&st, (const uint8_t *)d.data(), (uint32_t)d.size(), rate, bits, type, &u);
        if (used) *used = u;
        return r;
    }
};

// Little-endian, low byte first. The cast to uint16_t keeps negative samples from sign-extending
// in the shift.
std::string le(const std::vector<int16_t> &s)
{
    std::string b;
    for (int16_t v : s) {
        b += (char)(v & 0xFF);
        b += (char)((uint16_t)v >> 8);
    }
    return b;
}

} // namespace

TEST(PcmQueue, Commands)
{
    Pcm p;
    // With no ring yet, a call without data reports 0.
    EXPECT_EQ(kavoz_audio_wave(&p.st, nullptr, 0, 0, 0, 0, nullptr), 0); // no ring: no space
    EXPECT_EQ(p.wave("L"), 0);
    EXPECT_EQ(p.wave("R"), 0);
    // After "I" the queue exists and reports 160000, the free bytes of 80000 two-byte samples.
    // Before it, "L" and "R" report 0.
    EXPECT_EQ(p.wave("I"), 160000);
    EXPECT_EQ(p.wave("L"), 0);
    // After "I", "L" reports 0 bytes queued and "R" reports 160000.
    EXPECT_EQ(p.wave("R"), 160000);
    // An unknown command reports 0.
    EXPECT_EQ(p.wave("x"), 0);
    uint32_t used = 0;
    // 1000 samples at 16000 Hz and 16 bits are all taken: 2000 bytes.
    EXPECT_EQ(p.wave(le(sine(1000, 440, 1000)), 16000, 16, 0, &used), 2000);
    EXPECT_EQ(used, 2000u);
    EXPECT_EQ(p.wave("l"), 2000);
    EXPECT_EQ(p.wave("i"), 158000);
    // With a ring but no data, the call reports the same 158000 and sets used to 0.
    EXPECT_EQ(kavoz_audio_wave(&p.st, nullptr, 0, 0, 0, 0, &used), 158000);
    EXPECT_EQ(used, 0u);
    // With data queued, "r" reports 160000 and the next "L" sees an empty queue.
    EXPECT_EQ(p.wave("r"), 160000);
    EXPECT_EQ(p.wave("L"), 0);
    kavoz_pcm_opus_decoder(&p.st);
    EXPECT_NE(p.st.opus_dec, nullptr);
    // "D" frees both the ring and the Opus decoder. After that, "d" reports 0.
    EXPECT_EQ(p.wave("D"), 0);
    EXPECT_EQ(p.st.ring, nullptr);
    EXPECT_EQ(p.st.opus_dec, nullptr);
    EXPECT_EQ(p.wave("d"), 0);
}

TEST(PcmQueue, RawDataFillsTheQueue)
{
    Pcm p;
    uint32_t used = 0;
    std::string big(200000, '\x01');
    // Only 160000 of the 200000 bytes fit, filling the queue's 80000 samples.
    EXPECT_EQ(p.wave(big, 0, 0, 0, &used), 160000);
    EXPECT_EQ(used, 160000u);
    EXPECT_EQ(p.st.ring->count, 80000u);
    EXPECT_EQ(p.st.ring->samples[0], 0x0101);
    EXPECT_EQ(p.wave("ab", 0, 0, 0, &used), 0); // full
    EXPECT_EQ(used, 0u);

    Pcm q;
    // 3 bytes make one sample from 0x34 and 0x12. The odd last byte is neither consumed nor
    // queued.
    EXPECT_EQ(q.wave(std::string("\x34\x12\xFF", 3), 0, 0, 0, &used), 2); // odd byte left over
    EXPECT_EQ(used, 2u);
    EXPECT_EQ(q.st.ring->samples[0], 0x1234);
}

TEST(PcmQueue, RateBitsAndType)
{
    const struct {
        int32_t rate, bits, type, result;
    } cases[] = {
        {8000, 16, 0, 0}, {16000, 8, 0, 0}, {44100, 0, 0, 0}, {0, 16, 0, 4},
        {16000, 0, 0, 4}, {0, 0, 7, 0},     {0, 0, -1, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(::testing::Message() << c.rate << "/" << c.bits << "/" << c.type);
        Pcm p;
        uint32_t used = 9;
        EXPECT_EQ(p.wave("abcd", c.rate, c.bits, c.type, &used), c.result);
        EXPECT_EQ(used, (uint32_t)c.result);
    }
}

TEST(PcmQueue, EncodedTypes)
{
    auto ref = sine(1600, 500, 8000);
    std::string raw = le(ref);
    { // ADPCM: two samples per byte
        std::vector<uint8_t> codes(raw.size());
        uint32_t n = kavoz_pcm_adpcm_encoder(raw.data(), codes.data(), (uint32_t)raw.size(), nullptr);
        Pcm p;
        uint32_t used = 0;
        // 1600 samples encode to 800 code bytes, and all decode into the queue.
        EXPECT_EQ(p.wave(std::string((char *)codes.data(), n), 16000, 16, KAVOZ_PCM_ADPCM, &used), 1600);
        EXPECT_EQ(used, 800u);
    }
    { // A-law: one per byte, limited by the space left
        std::vector<uint8_t> codes(raw.size() / 2);
        kavoz_pcm_g711a_encode(raw.data(), codes.data(), (uint32_t)raw.size());
        Pcm p;
        // Pre-fills 79000 samples, leaving room for exactly 1000.
        p.wave(std::string(2 * (80000 - 1000), '\0'));
        uint32_t used = 0;
        EXPECT_EQ(p.wave(std::string((char *)codes.data(), codes.size()), 0, 0, KAVOZ_PCM_ALAW, &used), 1000);
        EXPECT_EQ(used, 1000u);
        EXPECT_EQ(p.st.ring->count, 80000u);
    }
    { // Opus: the decoder comes from the decoding settings on first use
        Pcm p;
        kavoz_opus_encoder_t *e = kavoz_pcm_opus_encoder(&p.st);
        ASSERT_NE(e, nullptr);
        std::vector<uint8_t> buf(8192);
        uint32_t n = kavoz_pcm_opus_encode_buffer(e, raw.data(), (uint32_t)raw.size(), buf.data(), 8192);
        ASSERT_GT(n, 0u);
        uint32_t used = 0;
        // Cutting the last byte leaves an incomplete record, so nothing is queued. The decoder is
        // still created from its settings.
        EXPECT_EQ(p.wave(std::string((char *)buf.data(), n - 1), 0, 0, KAVOZ_PCM_OPUS, &used), 0); // one cut record
        EXPECT_EQ(used, 0u);
        EXPECT_NE(p.st.opus_dec, nullptr);
        // The whole buffer decodes to 960 samples. 1600 input samples fill one 960-sample frame;
        // the remaining 640 make no frame.
        EXPECT_EQ(p.wave(std::string((char *)buf.data(), n), 0, 0, KAVOZ_PCM_OPUS, &used), 960);
        EXPECT_EQ(used, n);
        // A decoder that cannot be made: nothing queued.
        kavoz_pcm_opus_drop(&p.st, 1);
        p.st.opus_dec_cfg.sample_rate = 1234;
        EXPECT_EQ(p.wave(std::string((char *)buf.data(), n), 0, 0, KAVOZ_PCM_OPUS, &used), 0);
        EXPECT_EQ(used, 0u);
    }
}

TEST(PcmQueue, MixerTakesOneQueuedSamplePerOutputSample)
{
    kavoz_audio_state as;
    kavoz_audio_resetAudioState(&as);
    std::vector<uint8_t> ram(8192, 0);
    kavoz_audio_io io = kavoz_audio_io_make(&as, ram.data(), 0, 256, 256 + 4352);
    Pcm p;
    kavoz_pcm_attach(&io, &p.st);
    // Before "I" there is no ring, so the mixer's PCM bit is clear and the buffer is filled with
    // silence over its 7s.
    EXPECT_EQ(kavoz_audio_hasAudioData(&io) & KAVOZ_AUDIO_MIX_PCM, 0u); // no ring yet
    std::vector<int16_t> buf(533, 7);
    kavoz_audio_FillMonoAudioBuffer(&io, buf.data(), 0, 533 * 2, kavoz_audio_hasAudioData(&io));
    EXPECT_EQ(buf[0], 0);

    auto s = sine(700, 300, 5000);
    p.wave(le(s));
    uint32_t mask = kavoz_audio_hasAudioData(&io);
    EXPECT_NE(mask & KAVOZ_AUDIO_MIX_PCM, 0u);
    // Lengths are in bytes, so 533 samples. Queued samples come out unchanged, one per output
    // sample.
    kavoz_audio_FillMonoAudioBuffer(&io, buf.data(), 0, 533 * 2, mask);
    EXPECT_TRUE(std::equal(buf.begin(), buf.end(), s.begin()));
    // 167 samples (334 bytes) remain after the first fill.
    EXPECT_EQ(p.wave("L"), (700 - 533) * 2);
    kavoz_audio_FillMonoAudioBuffer(&io, buf.data(), 0, 533 * 2, kavoz_audio_hasAudioData(&io));
    EXPECT_TRUE(std::equal(buf.begin(), buf.begin() + 167, s.begin() + 533));
    // Once the queue runs dry, the rest of the buffer is 0.
    EXPECT_EQ(buf[167], 0);
    EXPECT_EQ(p.wave("L"), 0);
}

TEST(PcmQueue, StateClearAndDrop)
{
    Pcm p;
    p.wave("I");
    ASSERT_NE(kavoz_pcm_opus_encoder(&p.st), nullptr);
    ASSERT_NE(kavoz_pcm_opus_decoder(&p.st), nullptr);
    // Drop with 0 removes only the encoder; drop with 1 removes only the decoder.
    kavoz_pcm_opus_drop(&p.st, 0);
    EXPECT_EQ(p.st.opus_enc, nullptr);
    EXPECT_NE(p.st.opus_dec, nullptr);
    p.st.opus_enc_cfg.application = KAVOZ_OPUS_APP_AUDIO; // a changed setting reaches the next encoder
    ASSERT_NE(kavoz_pcm_opus_encoder(&p.st), nullptr);
    EXPECT_EQ(p.st.opus_enc->cfg.application, KAVOZ_OPUS_APP_AUDIO);
    kavoz_pcm_opus_drop(&p.st, 1);
    EXPECT_NE(p.st.opus_enc, nullptr);
    EXPECT_EQ(p.st.opus_dec, nullptr);
    // Clearing frees the ring and both codecs but keeps the settings.
    kavoz_pcm_state_clear(&p.st);
    EXPECT_EQ(p.st.ring, nullptr);
    EXPECT_EQ(p.st.opus_enc, nullptr);
    EXPECT_EQ(p.st.opus_enc_cfg.application, KAVOZ_OPUS_APP_AUDIO); // settings stay
}

TEST(PcmQueue, MicrophoneEncoding)
{
    Pcm p;
    std::string raw = le(sine(2000, 440, 9000));
    const uint8_t *out = nullptr;
    std::string a = raw;
    // Raw input is returned where it is, unchanged, and its length is the result.
    EXPECT_EQ(kavoz_pcm_encode(&p.st, KAVOZ_PCM_RAW, (uint8_t *)&a[0], 4000, &out), 4000u);
    EXPECT_EQ(out, (const uint8_t *)a.data());
    EXPECT_EQ(a, raw);
    // ADPCM overwrites a in place with 1000 code bytes, so a is reset before the next case.
    EXPECT_EQ(kavoz_pcm_encode(&p.st, KAVOZ_PCM_ADPCM, (uint8_t *)&a[0], 4000, &out), 1000u);
    std::vector<uint8_t> want(1000);
    kavoz_pcm_adpcm_encoder(raw.data(), want.data(), 4000, nullptr);
    EXPECT_EQ(memcmp(out, want.data(), 1000), 0);
    a = raw;
    EXPECT_EQ(kavoz_pcm_encode(&p.st, KAVOZ_PCM_ALAW, (uint8_t *)&a[0], 4000, &out), 2000u);
    // The sine's first sample decodes to 8, the A-law value for 0 to 15.
    EXPECT_EQ(kavoz_pcm_g711a_expand(out[0]), 8); // sample 0
    a = raw;
    // 2000 samples fill two 960-sample frames. The packets land in the encoder's own buffer, not
    // in a.
    uint32_t n = kavoz_pcm_encode(&p.st, KAVOZ_PCM_OPUS, (uint8_t *)&a[0], 4000, &out); // 2 frames of 960
    ASSERT_GT(n, 4u);
    ASSERT_NE(p.st.opus_enc, nullptr);
    EXPECT_EQ(out, p.st.opus_enc->buf);
    EXPECT_LE(n, p.st.opus_enc->buf_size);
    uint32_t used = 0;
    EXPECT_EQ(p.wave(std::string((const char *)out, n), 0, 0, KAVOZ_PCM_OPUS, &used), 1920);
    EXPECT_EQ(used, n);
    // 500 samples are under one frame, so nothing is produced. Type 9 is not a type and gives 0.
    EXPECT_EQ(kavoz_pcm_encode(&p.st, KAVOZ_PCM_OPUS, (uint8_t *)&a[0], 1000, &out), 0u); // under a frame
    EXPECT_EQ(kavoz_pcm_encode(&p.st, 9, (uint8_t *)&a[0], 1000, &out), 0u);
}

// ---------------------------------------------------------------- blobs

namespace {

kavoz_cart *parse_cart(const std::string &text, const std::string &dir)
{
    // The cart is zeroed by calloc and given its directory before parsing, so "#blob" paths
    // resolve against the workspace.
    kavoz_cart *cart = (kavoz_cart *)calloc(1, sizeof(kavoz_cart));
    cart->dir = strdup(dir.c_str());
    kavoz_cart_parse_text(nullptr, cart, text.data(), text.size());
    return cart;
}

// The bytes of a run of "\xHH" literals, each followed by sep (0: none).
std::vector<std::string> unliteral(const std::string &s, char sep)
{
    std::vector<std::string> out;
    size_t i = 0;
    while (i < s.size() && s[i] == '"') {
        std::string b;
        for (i++; i + 3 < s.size() && s[i] == '\\'; i += 4) b += (char)strtol(s.substr(i + 2, 2).c_str(), nullptr, 16);
        i++; // closing quote
        if (sep && i < s.size() && s[i] == sep) i++;
        out.push_back(b);
    }
    return out;
}

// Installs the blob codecs for one test scope. The destructor unregisters 'e', 'g' and 'o' so
// later tests do not see them.
struct Codecs {
    Codecs() { kavoz_pcm_install_blob_codecs(); }
    ~Codecs()
    {
        kavoz_cart_set_blob_codec('e', nullptr);
        kavoz_cart_set_blob_codec('g', nullptr);
        kavoz_cart_set_blob_codec('o', nullptr);
    }
};

} // namespace

TEST(PcmBlob, EncodersInTextCarts)
{
    carttest::Workspace ws;
    std::string raw = le(sine(2000, 440, 9000));
    ws.write("snd.raw", raw);
    Codecs installed;
    auto lua_of = [](kavoz_cart *c) { return c->lua_code ? std::string(c->lua_code, c->lua_len) : std::string(); };
    { // ADPCM of the whole file
        // The file has 4000 bytes and one piece, so one literal of 1000 ADPCM codes.
        carttest::CartPtr c(parse_cart("kavoz-NONE\n__lua__\n#blob :e:1: snd.raw\n", ws.dir));
        ASSERT_EQ(c->err, 0) << c->errtxt;
        auto lit = unliteral(lua_of(c.get()), 0);
        ASSERT_EQ(lit.size(), 1u);
        std::vector<uint8_t> want(1000);
        kavoz_pcm_adpcm_encoder(raw.data(), want.data(), 4000, nullptr);
        EXPECT_EQ(lit[0], std::string((char *)want.data(), 1000));
    }
    { // A-law in pieces of 1001 bytes: each piece on its own (odd lengths included)
        // 4000 bytes are cut into 1001, 1001, 1001 and 997. Each piece is encoded alone, dropping
        // its odd byte: 500 codes for 1001 bytes and 498 for 997.
        carttest::CartPtr c(parse_cart("kavoz-NONE\n__lua__\n#blob :ga:1001: snd.raw\n", ws.dir));
        ASSERT_EQ(c->err, 0) << c->errtxt;
        auto lit = unliteral(lua_of(c.get()), ',');
        ASSERT_EQ(lit.size(), 4u);
        EXPECT_EQ(lit[0].size(), 500u);
        EXPECT_EQ(lit[3].size(), 498u); // the last piece of 997 bytes
        std::vector<uint8_t> want(500);
        // The second piece starts at byte 1001, so the expected codes are built from that same odd
        // offset.
        kavoz_pcm_g711a_encode(raw.data() + 1001, want.data(), 1001); // an odd offset
        EXPECT_EQ(lit[1], std::string((char *)want.data(), 500));
    }
    { // Opus: a packet buffer that the VM's decoder plays
        carttest::CartPtr c(parse_cart("kavoz-NONE\n__lua__\n#blob :o:1: snd.raw\n", ws.dir));
        ASSERT_EQ(c->err, 0) << c->errtxt;
        auto lit = unliteral(lua_of(c.get()), 0);
        ASSERT_EQ(lit.size(), 1u);
        Pcm p;
        uint32_t used = 0;
        // 2000 samples give two 960-sample frames; the remaining 80 samples make no frame.
        EXPECT_EQ(p.wave(lit[0], 0, 0, KAVOZ_PCM_OPUS, &used), 1920); // two whole frames of 2000 samples
        EXPECT_EQ(used, lit[0].size());
    }
    // The blob encoder's default settings.
    kavoz_opus_cfg oc = kavoz_pcm_blob_opus_cfg();
    EXPECT_EQ(oc.complexity, 10);
    EXPECT_EQ(oc.frame_ms, 60);
    EXPECT_EQ(oc.bitrate, 0);
}
