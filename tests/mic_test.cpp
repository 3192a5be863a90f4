// Microphone ring and spectrum: capture blocks in, polls out, and the lock
// that is never held while a poll's callback runs.
#include <gtest/gtest.h>

#include <cmath>
#include <stdexcept>
#include <thread>
#include <vector>

#include "host/mic.h"

namespace {

std::vector<int16_t> tone(double hz, double amp, int n, int start = 0)
{
    std::vector<int16_t> s(n);
    for (int i = 0; i < n; i++) s[i] = (int16_t)std::lround(amp * std::sin(2 * M_PI * hz * (i + start) / 16000.0));
    return s;
}

std::vector<int16_t> ramp(int first, int n)
{
    std::vector<int16_t> s(n);
    for (int i = 0; i < n; i++) s[i] = (int16_t)(first + i);
    return s;
}

struct Mic : ::testing::Test {
    kavoz_mic mic;
    void SetUp() override { ASSERT_TRUE(kavoz_mic_init(&mic)); }
    void TearDown() override { kavoz_mic_free(&mic); }
    void feed(const std::vector<int16_t> &s) { kavoz_mic_feed(&mic, s.data(), (uint32_t)s.size()); }
};

// Records what a samples poll hands over.
struct Taken {
    std::vector<int16_t> samples;
    int answer = 1;
};
int take(void *user, int kind, int, void *data, int bytes)
{
    Taken *t = static_cast<Taken *>(user);
    EXPECT_EQ(kind, KAVOZ_MIC_SAMPLES);
    const int16_t *s = static_cast<const int16_t *>(data);
    t->samples.assign(s, s + bytes / 2);
    return t->answer;
}

} // namespace

TEST(MicMag, IntegerSquareRootRoundsDown)
{
    const struct {
        int re, im, mag;
    } cases[] = {
        {0, 0, 0},      {3, 4, 5}, {1, 1, 1}, {-5, 12, 13}, {2, 2, 2}, {32767, 0, 32767}, {-32768, -32768, 46340},
        {100, 100, 141}};
    for (const auto &c : cases) EXPECT_EQ(kavoz_mic_mag_at(c.re, c.im), c.mag) << c.re << "," << c.im;
}

TEST_F(Mic, OneKilohertzPeaksAtBin16)
{
    feed(tone(1000, 12000, 533));
    kavoz_mic_spectrum sp{};
    auto cb = [](void *user, int kind, int, void *data, int count) {
        EXPECT_EQ(kind, KAVOZ_MIC_SPECTRUM);
        EXPECT_EQ(count, 128);
        *static_cast<kavoz_mic_spectrum *>(user) = *static_cast<kavoz_mic_spectrum *>(data);
        return 0;
    };
    EXPECT_EQ(kavoz_mic_poll(&mic, KAVOZ_MIC_SPECTRUM, 500, 0, cb, &sp), 1);
    EXPECT_EQ(sp.peakBin, 16);
    // A full-scale-ish sine of amplitude A gives A/2 in its bin after the 1/n scaling.
    EXPECT_NEAR(sp.peakValue, 6000, 300);
    EXPECT_EQ(sp.mag[16], std::min(2 * sp.peakValue, 32767));
    EXPECT_LT(sp.mag[0], 50); // no DC
    int sum = 0;
    for (int k = 1; k < 64; k++) sum += sp.mag[k] / 2;
    EXPECT_NEAR(sp.mean, sum / 63, 2);
}

TEST_F(Mic, SilenceHasNoPeakAndShortBlocksKeepTheSpectrum)
{
    feed(std::vector<int16_t>(256, 0));
    kavoz_mic_spectrum sp{};
    auto cb = [](void *user, int, int, void *data, int) {
        *static_cast<kavoz_mic_spectrum *>(user) = *static_cast<kavoz_mic_spectrum *>(data);
        return 0;
    };
    kavoz_mic_poll(&mic, KAVOZ_MIC_SPECTRUM, 1, 0, cb, &sp);
    EXPECT_EQ(sp.peakBin, 0);
    EXPECT_EQ(sp.peakValue, 0);
    EXPECT_EQ(sp.mean, 0);
    feed(tone(1000, 12000, 255)); // below 256 samples: no new spectrum
    kavoz_mic_poll(&mic, KAVOZ_MIC_SPECTRUM, 1, 0, cb, &sp);
    EXPECT_EQ(sp.peakBin, 0);
}

TEST_F(Mic, LoudSquareWaveSaturatesInsteadOfWrapping)
{
    std::vector<int16_t> sq(256);
    for (int i = 0; i < 256; i++) sq[i] = ((i / 8) % 2) ? -32768 : 32767; // 1 kHz square wave, full scale
    feed(sq);
    kavoz_mic_spectrum sp{};
    kavoz_mic_poll(
        &mic, KAVOZ_MIC_SPECTRUM, 128, 0,
        [](void *user, int, int, void *data, int) {
            *static_cast<kavoz_mic_spectrum *>(user) = *static_cast<kavoz_mic_spectrum *>(data);
            return 0;
        },
        &sp);
    EXPECT_EQ(sp.peakBin, 16);
    EXPECT_GT(sp.peakValue, 16384); // twice this does not fit 16 bits
    EXPECT_EQ(sp.mag[16], 32767);
    for (int k = 0; k < 128; k++) EXPECT_GE(sp.mag[k], 0) << k;
}

TEST_F(Mic, RingKeepsTheNewestSamples)
{
    feed(ramp(0, 10000));
    feed(ramp(10000, 10000)); // 4000 of the oldest are dropped
    EXPECT_EQ(kavoz_mic_poll(&mic, KAVOZ_MIC_COUNT, 0, 0, nullptr, nullptr), 16000);
    Taken t;
    EXPECT_EQ(kavoz_mic_poll(&mic, KAVOZ_MIC_SAMPLES, 10, 0, take, &t), 1);
    ASSERT_EQ(t.samples.size(), 533u);
    EXPECT_EQ(t.samples.front(), 4000);
    // A block larger than the ring: only its newest 16000 samples.
    feed(ramp(-20000, 20000));
    t.samples.clear();
    kavoz_mic_poll(&mic, KAVOZ_MIC_SAMPLES, 16000, 0, take, &t);
    ASSERT_EQ(t.samples.size(), 16000u);
    EXPECT_EQ(t.samples.front(), -16000);
    EXPECT_EQ(t.samples.back(), -1);
}

TEST_F(Mic, SamplesPollHandsAtLeast533AndConsumesOnlyWhenTaken)
{
    feed(ramp(0, 1000));
    Taken t;
    t.answer = 0; // the callback refuses: nothing consumed
    EXPECT_EQ(kavoz_mic_poll(&mic, KAVOZ_MIC_SAMPLES, 100, 0, take, &t), 0);
    EXPECT_EQ(t.samples.size(), 533u);
    EXPECT_EQ(kavoz_mic_poll(&mic, KAVOZ_MIC_COUNT, 0, 0, nullptr, nullptr), 1000);
    t.answer = 1;
    EXPECT_EQ(kavoz_mic_poll(&mic, KAVOZ_MIC_SAMPLES, 100, 0, take, &t), 1); // 467 left
    EXPECT_EQ(kavoz_mic_poll(&mic, KAVOZ_MIC_SAMPLES, 800, 0, take, &t), 0); // none left
    ASSERT_EQ(t.samples.size(), 467u);
    EXPECT_EQ(t.samples.front(), 533);
    EXPECT_EQ(kavoz_mic_poll(&mic, KAVOZ_MIC_SAMPLES, 800, 0, take, &t), 0); // empty: no call
    EXPECT_EQ(kavoz_mic_poll(&mic, KAVOZ_MIC_SAMPLES, 800, 0, nullptr, nullptr), 0);
}

TEST_F(Mic, ResetAndUnknownKinds)
{
    feed(ramp(0, 700));
    EXPECT_EQ(kavoz_mic_poll(&mic, KAVOZ_MIC_RESET, 0, 0, nullptr, nullptr), 0);
    EXPECT_EQ(kavoz_mic_poll(&mic, KAVOZ_MIC_COUNT, 0, 0, nullptr, nullptr), 0);
    EXPECT_EQ(kavoz_mic_poll(&mic, 0, 0, 0, nullptr, nullptr), -1);
    EXPECT_EQ(kavoz_mic_poll(&mic, 5, 0, 0, nullptr, nullptr), -1);
    kavoz_mic_free(&mic);
    for (int kind = 1; kind <= 4; kind++) EXPECT_EQ(kavoz_mic_poll(&mic, kind, 0, 0, nullptr, nullptr), -1) << kind;
    feed(ramp(0, 700)); // no ring: ignored
}

// A callback that polls the microphone again, from inside the poll.
TEST_F(Mic, PollFromInsideTheCallbackDoesNotDeadlock)
{
    feed(ramp(0, 2000));
    struct Ctx {
        kavoz_mic *mic;
        int innerCount = -2;
        Taken inner;
    } ctx{&mic};
    auto cb = [](void *user, int, int, void *, int) {
        Ctx *c = static_cast<Ctx *>(user);
        c->innerCount = kavoz_mic_poll(c->mic, KAVOZ_MIC_COUNT, 0, 0, nullptr, nullptr);
        kavoz_mic_poll(c->mic, KAVOZ_MIC_SAMPLES, 600, 0, take, &c->inner); // consumes 0 .. 599
        return 1;
    };
    EXPECT_EQ(kavoz_mic_poll(&mic, KAVOZ_MIC_SAMPLES, 533, 0, cb, &ctx), 1);
    EXPECT_EQ(ctx.innerCount, 2000);
    EXPECT_EQ(ctx.inner.samples.size(), 600u);
    // The outer poll's 533 samples were already taken by the inner one: not consumed twice.
    EXPECT_EQ(kavoz_mic_poll(&mic, KAVOZ_MIC_COUNT, 0, 0, nullptr, nullptr), 1400);
    // Spectrum callback polling again.
    auto spec = [](void *user, int, int, void *, int) {
        Ctx *c = static_cast<Ctx *>(user);
        c->innerCount = kavoz_mic_poll(c->mic, KAVOZ_MIC_RESET, 0, 0, nullptr, nullptr);
        return 0;
    };
    EXPECT_EQ(kavoz_mic_poll(&mic, KAVOZ_MIC_SPECTRUM, 4, 0, spec, &ctx), 1);
    EXPECT_EQ(ctx.innerCount, 0);
    EXPECT_EQ(kavoz_mic_poll(&mic, KAVOZ_MIC_COUNT, 0, 0, nullptr, nullptr), 0);
}

// A script error unwinds through the poll as an exception: the lock is free afterwards.
TEST_F(Mic, ErrorInTheCallbackLeavesTheLockFree)
{
    feed(ramp(0, 1000));
    auto boom = [](void *, int, int, void *, int) -> int { throw std::runtime_error("lua error"); };
    for (int kind : {KAVOZ_MIC_SAMPLES, KAVOZ_MIC_SPECTRUM})
        EXPECT_THROW(kavoz_mic_poll(&mic, kind, 100, 0, boom, nullptr), std::runtime_error);
    ASSERT_TRUE(mic.lock.try_lock());
    mic.lock.unlock();
    EXPECT_EQ(kavoz_mic_poll(&mic, KAVOZ_MIC_COUNT, 0, 0, nullptr, nullptr), 1000); // nothing consumed
}

// Capture that drops samples while a callback holds a copy of them.
TEST_F(Mic, SamplesDroppedDuringTheCallbackAreNotConsumedAgain)
{
    feed(ramp(0, 16000)); // full
    struct Ctx {
        kavoz_mic *mic;
    } ctx{&mic};
    auto cb = [](void *user, int, int, void *, int) {
        std::vector<int16_t> more = ramp(16000, 300); // drops the 300 oldest (part of the handed run)
        kavoz_mic_feed(static_cast<Ctx *>(user)->mic, more.data(), (uint32_t)more.size());
        return 1;
    };
    kavoz_mic_poll(&mic, KAVOZ_MIC_SAMPLES, 533, 0, cb, &ctx);
    // 533 handed, 300 of them dropped by capture, the other 233 consumed now.
    EXPECT_EQ(kavoz_mic_poll(&mic, KAVOZ_MIC_COUNT, 0, 0, nullptr, nullptr), 16000 + 300 - 533);
    Taken t;
    kavoz_mic_poll(&mic, KAVOZ_MIC_SAMPLES, 533, 0, take, &t);
    EXPECT_EQ(t.samples.front(), 533);
}

// The capture thread feeding while the main thread polls. The stream is a
// ramp, so each sample tells its place: every poll hands over a run without
// gaps, and no sample is lost or counted twice.
TEST_F(Mic, CaptureThreadAndPollsTogether)
{
    const int blocks = 2000, block_len = 533;
    std::thread capture([&] {
        for (int b = 0; b < blocks; b++) {
            std::vector<int16_t> block = ramp(b * block_len, block_len);
            kavoz_mic_feed(&mic, block.data(), (uint32_t)block.size());
        }
    });
    Taken t;
    int torn = 0;
    for (int i = 0; i < 2000; i++) {
        int n = kavoz_mic_poll(&mic, KAVOZ_MIC_COUNT, 0, 0, nullptr, nullptr);
        EXPECT_GE(n, 0);
        EXPECT_LE(n, 16000);
        t.samples.clear();
        kavoz_mic_poll(&mic, KAVOZ_MIC_SAMPLES, 700, 0, take, &t);
        for (size_t k = 1; k < t.samples.size(); k++)
            if ((int16_t)(t.samples[k - 1] + 1) != t.samples[k]) torn++;
    }
    capture.join();
    EXPECT_EQ(torn, 0);
    const int left = kavoz_mic_poll(&mic, KAVOZ_MIC_COUNT, 0, 0, nullptr, nullptr);
    EXPECT_LE(left, 16000);
    // Everything fed was either taken out of the ring or is still in it.
    EXPECT_EQ(mic.removed + (uint64_t)left, (uint64_t)blocks * block_len);
    // The oldest sample left is the one right after those taken out.
    if (left > 0) {
        const uint64_t next = mic.removed;
        t.samples.clear();
        kavoz_mic_poll(&mic, KAVOZ_MIC_SAMPLES, 700, 0, take, &t);
        ASSERT_FALSE(t.samples.empty());
        EXPECT_EQ(t.samples.front(), (int16_t)next);
        EXPECT_EQ(t.samples.back(), (int16_t)(blocks * block_len - 1 - (left - (int)t.samples.size())));
    }
}
