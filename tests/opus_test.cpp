// Opus wrapper, packet buffers (records of u16 big-endian length + packet)
// and the decoder path's handling of damaged buffers.
#include <gtest/gtest.h>
#include <opus.h>

#include <cmath>
#include <random>
#include <vector>

#include "sound/opus.h"
#include "sound/ring.h"
#include "support/pcm_samples.h"

namespace {

// Owns an encoder made from a copy of the config. e is null when creation rejects the config, and
// destroy also takes null.
struct Enc {
    kavoz_opus_encoder_t *e;
    explicit Enc(kavoz_opus_cfg c) : e(kavoz_opus_encoder_create(&c)) {}
    ~Enc() { kavoz_opus_encoder_destroy(e); }
};

struct Dec {
    // The decoder counterpart of Enc, with the same null rule.
    kavoz_opus_decoder_t *d;
    explicit Dec(kavoz_opus_cfg c) : d(kavoz_opus_decoder_create(&c)) {}
    ~Dec() { kavoz_opus_decoder_destroy(d); }
};

// Two tones with a slow amplitude swell, as little-endian bytes.
std::vector<int16_t> tones(uint32_t n)
{
    // n samples at 16 kHz: sines of 440 Hz and 1250 Hz at peaks 7000 and 3000, scaled by an
    // envelope between 0.2 and 1.0. The peak stays under 10000 and fits int16.
    std::vector<int16_t> s(n);
    for (uint32_t i = 0; i < n; i++) {
        double t = i / 16000.0;
        double env = 0.6 + 0.4 * std::sin(2 * M_PI * 2 * t);
        s[i] = (int16_t)std::lround(env * (7000 * std::sin(2 * M_PI * 440 * t) + 3000 * std::sin(2 * M_PI * 1250 * t)));
    }
    return s;
}

// Best normalised correlation of got against ref over decoder delays 0..max_lag.
double best_correlation(const std::vector<int16_t> &ref, const std::vector<int16_t> &got, int max_lag)
{
    // best starts at -1, so any lag with signal on both sides replaces it.
    double best = -1;
    for (int lag = 0; lag <= max_lag; lag++) {
        double xy = 0, xx = 0, yy = 0;
        // The first 2000 samples are skipped so decoder warm-up does not count. got is read lag
        // samples ahead, since decoded output trails its input.
        for (size_t i = 2000; i + lag < got.size() && i < ref.size(); i++) {
            double x = ref[i], y = got[i + lag];
            xy += x * y;
            xx += x * x;
            yy += y * y;
        }
        // Lags where either side sums to zero are skipped instead of dividing by zero.
        if (xx > 0 && yy > 0) best = std::max(best, xy / std::sqrt(xx * yy));
    }
    return best;
}

// Splits a packet buffer into its packets; false when the records do not tile it.
bool records(const std::vector<uint8_t> &buf, std::vector<std::vector<uint8_t>> *out)
{
    // Each record is a big-endian u16 length and then that many bytes; for example, 0x01 0x2C
    // starts a 300-byte packet.
    size_t at = 0;
    while (at + 2 <= buf.size()) {
        size_t n = (size_t)buf[at] << 8 | buf[at + 1];
        // A length reaching past the end means the records do not tile the buffer.
        if (at + 2 + n > buf.size()) return false;
        out->emplace_back(buf.begin() + at + 2, buf.begin() + at + 2 + n);
        at += 2 + n;
    }
    // A single trailing byte ends the loop with at short of the size, which gives false.
    return at == buf.size();
}

std::vector<uint8_t> encode_tones(uint32_t samples)
{
    Enc e(kavoz_opus_cfg_default());
    // EXPECT rather than ASSERT, because this helper returns a value.
    EXPECT_NE(e.e, nullptr);
    auto in = le_bytes(tones(samples));
    std::vector<uint8_t> out(in.size() + 2048);
    uint32_t n = kavoz_pcm_opus_encode_buffer(e.e, in.data(), (uint32_t)in.size(), out.data(), (uint32_t)out.size());
    // The buffer is trimmed to the bytes the encoder wrote.
    out.resize(n);
    return out;
}

} // namespace

TEST(Opus, DefaultsAndRoom)
{
    kavoz_opus_cfg c = kavoz_opus_cfg_default();
    EXPECT_EQ(c.bitrate, 0);
    EXPECT_EQ(c.sample_rate, 16000);
    EXPECT_EQ(c.application, 2048);
    EXPECT_EQ(c.channels, 1);
    EXPECT_EQ(c.frame_ms, 60);
    EXPECT_EQ(c.complexity, 6);
    EXPECT_EQ(c.vbr, 1);
    // At 16 kHz, 60 ms makes 16000 * 60 / 1000 = 960 samples per frame.
    EXPECT_EQ(kavoz_opus_frame_samples(&c), 960u);
    const struct {
        uint8_t ms;
        uint32_t room;
    } rooms[] = {{60, 1920}, {20, 1920}, {40, 1920}, {120, 1920}, {7, 112 * 17}, {200, 3200}, {0, 0}};
    for (const auto &r : rooms) {
        c.frame_ms = r.ms;
        EXPECT_EQ(kavoz_opus_decode_room(&c), r.room) << (int)r.ms;
    }
}

TEST(Opus, EncoderTakesItsSettings)
{
    kavoz_opus_cfg c = kavoz_opus_cfg_default();
    c.bitrate = 12000;
    c.application = KAVOZ_OPUS_APP_AUDIO;
    c.complexity = 3;
    c.vbr = 0;
    Enc e(c);
    ASSERT_NE(e.e, nullptr);
    // 960 samples of 2 bytes, for one 60 ms frame, plus 4.
    EXPECT_EQ(e.e->buf_size, 960u * 2 + 4);
    opus_int32 v = 0;
    // The settings are read back from the libopus encoder through its ctl calls.
    opus_encoder_ctl(e.e->enc, OPUS_GET_BITRATE(&v));
    EXPECT_EQ(v, 12000);
    opus_encoder_ctl(e.e->enc, OPUS_GET_APPLICATION(&v));
    EXPECT_EQ(v, OPUS_APPLICATION_AUDIO);
    opus_encoder_ctl(e.e->enc, OPUS_GET_COMPLEXITY(&v));
    EXPECT_EQ(v, 3);
    opus_encoder_ctl(e.e->enc, OPUS_GET_VBR(&v));
    EXPECT_EQ(v, 0);

    kavoz_opus_cfg bad = kavoz_opus_cfg_default();
    // 11025 Hz is not an Opus rate, so neither side can be created. Three channels and an unknown
    // application are refused as well.
    bad.sample_rate = 11025;
    EXPECT_EQ(kavoz_opus_encoder_create(&bad), nullptr);
    EXPECT_EQ(kavoz_opus_decoder_create(&bad), nullptr);
    bad = kavoz_opus_cfg_default();
    bad.channels = 3;
    EXPECT_EQ(kavoz_opus_encoder_create(&bad), nullptr);
    bad = kavoz_opus_cfg_default();
    bad.application = 1234;
    EXPECT_EQ(kavoz_opus_encoder_create(&bad), nullptr);
    EXPECT_EQ(kavoz_opus_encoder_create(nullptr), nullptr);
    // Reset and destroy take null without effect.
    kavoz_opus_encoder_reset(nullptr);
    kavoz_opus_decoder_reset(nullptr);
    kavoz_opus_encoder_destroy(nullptr);
    kavoz_opus_decoder_destroy(nullptr);
}

TEST(Opus, SineRoundTrip)
{
    const uint32_t n = 16000;
    auto buf = encode_tones(n);
    std::vector<std::vector<uint8_t>> packets;
    ASSERT_TRUE(records(buf, &packets));
    EXPECT_EQ(packets.size(), n / 960); // whole frames only: the last 640 samples stay out
    Dec d(kavoz_opus_cfg_default());
    ASSERT_NE(d.d, nullptr);
    // 80000 samples of room, far more than 16 frames of 960.
    Ring r(80000);
    uint32_t used = 0;
    uint32_t got = kavoz_pcm_opus_decode_buffer(d.d, buf.data(), (uint32_t)buf.size(), r.r, &used);
    EXPECT_EQ(got, 16u * 960);
    EXPECT_EQ(used, buf.size());
    auto out = drain(r.r);
    // Up to 600 samples of decoder delay are searched for the best match.
    EXPECT_GT(best_correlation(tones(n), out, 600), 0.9);
}

TEST(Opus, SinglePacketsAndReset)
{
    kavoz_opus_cfg c = kavoz_opus_cfg_default();
    c.frame_ms = 20;
    Enc e(c);
    ASSERT_NE(e.e, nullptr);
    auto in = le_bytes(tones(320 * 2));
    std::vector<uint8_t> pkt(1500);
    // 638 bytes are two short of one 20 ms frame (320 samples × 2), so nothing is encoded.
    EXPECT_EQ(kavoz_opus_encoder_encode(e.e, in.data(), 320 * 2 - 2, pkt.data(), 1500), 0u); // short input
    uint32_t n = kavoz_opus_encoder_encode(e.e, in.data() + 1, 640, pkt.data(), 1500);       // unaligned input
    ASSERT_GT(n, 0u);
    Dec d(c);
    Ring r(4000);
    EXPECT_EQ(kavoz_opus_decoder_decode(d.d, pkt.data(), n, r.r), 320u);
    // A zero-length packet decodes to no samples.
    EXPECT_EQ(kavoz_opus_decoder_decode(d.d, pkt.data(), 0, r.r), 0u);
    kavoz_opus_encoder_reset(e.e);
    kavoz_opus_decoder_reset(d.d);
    // Resets leave the ring alone, so the 320 samples stay.
    EXPECT_EQ(r.r->count, 320u);
}

TEST(Opus, EncodeBufferRespectsOutputSpace)
{
    Enc e(kavoz_opus_cfg_default());
    auto in = le_bytes(tones(960 * 3));
    std::vector<uint8_t> out(4096, 0xEE);
    // Two bytes hold no record, so nothing is written.
    EXPECT_EQ(kavoz_pcm_opus_encode_buffer(e.e, in.data(), (uint32_t)in.size(), out.data(), 2), 0u);
    uint32_t full = kavoz_pcm_opus_encode_buffer(e.e, in.data(), (uint32_t)in.size(), out.data(), 4096);
    std::vector<std::vector<uint8_t>> packets;
    ASSERT_TRUE(records(std::vector<uint8_t>(out.begin(), out.begin() + full), &packets));
    ASSERT_EQ(packets.size(), 3u);
    // Room for the first record only: the second packet cannot fit and encoding stops.
    uint32_t first = 2 + (uint32_t)packets[0].size();
    // first + 3 bytes fit the first record, and the second needs more than the 3 left over.
    std::vector<uint8_t> small(first + 3, 0xEE);
    uint32_t w = kavoz_pcm_opus_encode_buffer(e.e, in.data(), (uint32_t)in.size(), small.data(), first + 3);
    EXPECT_LE(w, first + 3);
    std::vector<std::vector<uint8_t>> some;
    // What was written still tiles into whole records.
    EXPECT_TRUE(records(std::vector<uint8_t>(small.begin(), small.begin() + w), &some));
}

TEST(Opus, ZeroLengthFramesNeitherHangNorDivide)
{
    kavoz_opus_cfg c = kavoz_opus_cfg_default();
    c.frame_ms = 0;
    EXPECT_EQ(kavoz_opus_frame_samples(&c), 0u);
    EXPECT_EQ(kavoz_opus_decode_room(&c), 0u);
    Enc e(c);
    auto in = le_bytes(tones(960));
    std::vector<uint8_t> out(4096);
    // A zero frame length may be refused at creation, so the encoder is only used when it exists.
    if (e.e) EXPECT_EQ(kavoz_pcm_opus_encode_buffer(e.e, in.data(), (uint32_t)in.size(), out.data(), 4096), 0u);
    Dec d(c);
    ASSERT_NE(d.d, nullptr);
    // Encoded with the default 60 ms setting, then fed to a decoder whose frame length is zero.
    auto buf = encode_tones(960 * 2);
    Ring r(8000);
    uint32_t used = 7;
    EXPECT_EQ(kavoz_pcm_opus_decode_buffer(d.d, buf.data(), (uint32_t)buf.size(), r.r, &used), 0u);
    // used was primed with 7, so this shows it is written even when nothing is taken.
    EXPECT_EQ(used, 0u);
    EXPECT_EQ(r.r->count, 0u);
}

TEST(Opus, DecodeBufferKeepsIncompleteRecords)
{
    auto buf = encode_tones(960 * 3);
    std::vector<std::vector<uint8_t>> packets;
    ASSERT_TRUE(records(buf, &packets));
    ASSERT_EQ(packets.size(), 3u);
    // two is the byte length of the first two records, including their 2-byte headers.
    uint32_t two = (uint32_t)(4 + packets[0].size() + packets[1].size());
    Dec d(kavoz_opus_cfg_default());
    const struct {
        uint32_t len;
        uint32_t consumed, samples;
    } cases[] = {
        {(uint32_t)buf.size() - 1, two, 1920}, // last packet cut short
        {two + 1, two, 1920},                  // a lone length byte
        {two + 2, two, 1920},                  // a length without its packet
        {1, 0, 0},
        {0, 0, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.len);
        Ring r(80000);
        // used is primed with 99, so each case shows it is always set.
        uint32_t used = 99;
        EXPECT_EQ(kavoz_pcm_opus_decode_buffer(d.d, buf.data(), c.len, r.r, &used), c.samples);
        EXPECT_EQ(used, c.consumed);
        // A reset between cases keeps one case's decoder state from reaching the next.
        kavoz_opus_decoder_reset(d.d);
    }
    // A length reaching past the buffer is not trusted.
    std::vector<uint8_t> lie = {0xFF, 0xFF, 1, 2, 3};
    Ring r(80000);
    uint32_t used = 99;
    // The 0xFFFF length is far beyond the 3 bytes present, so nothing is taken.
    EXPECT_EQ(kavoz_pcm_opus_decode_buffer(d.d, lie.data(), (uint32_t)lie.size(), r.r, &used), 0u);
    EXPECT_EQ(used, 0u);
    // An empty record carries no packet: passed over.
    std::vector<uint8_t> with_empty = {0, 0};
    with_empty.insert(with_empty.end(), buf.begin(), buf.end());
    // 3 × 960 = 2880 samples, and used includes the empty record's 2 bytes.
    EXPECT_EQ(kavoz_pcm_opus_decode_buffer(d.d, with_empty.data(), (uint32_t)with_empty.size(), r.r, &used), 2880u);
    EXPECT_EQ(used, with_empty.size());
}

TEST(Opus, DecodeStopsWithoutRoom)
{
    auto buf = encode_tones(960 * 3);
    Dec d(kavoz_opus_cfg_default());
    Ring r(1920 + 960); // room for the longest packet once, then 960 left
    uint32_t used = 0;
    // The third packet needs up to 1920 samples of room but only 960 remain, so decoding stops
    // after two.
    EXPECT_EQ(kavoz_pcm_opus_decode_buffer(d.d, buf.data(), (uint32_t)buf.size(), r.r, &used), 960u * 2);
    std::vector<std::vector<uint8_t>> packets;
    records(buf, &packets);
    EXPECT_EQ(used, 4 + packets[0].size() + packets[1].size());
    EXPECT_EQ(r.r->count, 1920u);
}

TEST(Opus, BadPacketStopsTheWalk)
{
    auto buf = encode_tones(960 * 2);
    std::vector<uint8_t> bad = {0, 3, 0xFF, 0xFF, 0xFF}; // code-3 packet with an impossible frame count
    std::vector<uint8_t> all(buf.begin(), buf.end());
    size_t good = all.size();
    all.insert(all.end(), bad.begin(), bad.end());
    all.insert(all.end(), buf.begin(), buf.end());
    Dec d(kavoz_opus_cfg_default());
    Ring r(80000);
    uint32_t used = 0;
    // Only the first buffer's two frames decode (1920 samples). used ends just before the bad
    // record, and the copy after it is never reached.
    EXPECT_EQ(kavoz_pcm_opus_decode_buffer(d.d, all.data(), (uint32_t)all.size(), r.r, &used), 1920u);
    EXPECT_EQ(used, good);
}

TEST(Opus, StereoDecoderHasRoomForBothChannels)
{
    kavoz_opus_cfg c = kavoz_opus_cfg_default();
    // Stereo at 20 ms is 320 samples per channel, 640 interleaved.
    c.channels = 2;
    c.frame_ms = 20;
    Enc e(c);
    ASSERT_NE(e.e, nullptr);
    auto in = le_bytes(tones(640)); // one stereo frame: 320 x 2
    std::vector<uint8_t> out(4096);
    uint32_t n = kavoz_pcm_opus_encode_buffer(e.e, in.data(), (uint32_t)in.size(), out.data(), 4096);
    ASSERT_GT(n, 2u);
    Dec d(c);
    Ring r(1920 * 2);
    uint32_t used = 0;
    // One frame of 640 interleaved samples is decoded.
    EXPECT_EQ(kavoz_pcm_opus_decode_buffer(d.d, out.data(), n, r.r, &used), 640u);
    Ring small(1920 * 2 - 1); // less than the longest packet of both channels: nothing
    EXPECT_EQ(kavoz_pcm_opus_decode_buffer(d.d, out.data(), n, small.r, &used), 0u);
}

// Random and mutated packet buffers: consumed bytes always end on a record
// boundary inside the buffer, the ring stays consistent.
TEST(Opus, RecordReaderFuzz)
{
    auto base = encode_tones(960 * 4);
    // A fixed seed makes every failure repeat.
    std::mt19937 rng(2024);
    Dec d(kavoz_opus_cfg_default());
    ASSERT_NE(d.d, nullptr);
    Ring r(8000);
    for (int it = 0; it < 3000; it++) {
        std::vector<uint8_t> buf;
        switch (it % 3) {
        case 0: // random bytes
            buf.resize(rng() % 200);
            for (auto &b : buf) b = (uint8_t)rng();
            break;
        case 1: // small random records
            // Up to 4 records of under 40 bytes each, with the high length byte always 0.
            for (int k = rng() % 5; k > 0; k--) {
                uint32_t n = rng() % 40;
                buf.push_back(0);
                buf.push_back((uint8_t)n);
                for (uint32_t i = 0; i < n; i++) buf.push_back((uint8_t)rng());
            }
            break;
        default: // a real buffer with flipped bytes and a random cut
            buf = base;
            // Up to 5 flips. XOR with 1 to 255 always changes the byte.
            for (int k = rng() % 6; k > 0; k--) buf[rng() % buf.size()] ^= (uint8_t)(1 + rng() % 255);
            buf.resize(rng() % (buf.size() + 1));
            break;
        }
        // One run in four starts from a random read position and fill, with write derived to
        // match. For example, read 7000 and count 2000 give write 1000.
        if (rng() % 4 == 0) { // random ring position and fill
            r.r->read = rng() % 8000;
            r.r->count = rng() % 8001;
            r.r->write = (r.r->read + r.r->count) % 8000;
        } else {
            r.r->read = r.r->write = r.r->count = 0;
        }
        uint32_t before = r.r->count, used = 0;
        uint32_t n = kavoz_pcm_opus_decode_buffer(d.d, buf.data(), (uint32_t)buf.size(), r.r, &used);
        ASSERT_LE(used, buf.size());
        // The ring count grows by exactly the samples reported.
        ASSERT_EQ(r.r->count, before + n);
        ASSERT_LE(r.r->count, 8000u);
        ASSERT_EQ(r.r->write, (r.r->read + r.r->count) % 8000);
        // used is a record boundary
        size_t at = 0;
        while (at < used) at += 2 + ((size_t)buf[at] << 8 | buf[at + 1]);
        ASSERT_EQ(at, used);
        // A periodic reset keeps damaged input from carrying decoder state across too many runs.
        if (it % 50 == 0) kavoz_opus_decoder_reset(d.d);
    }
}
