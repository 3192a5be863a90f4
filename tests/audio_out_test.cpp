// Output latency of the desktop host's sound queue, over simulated frames:
// the frame step queues one 533-sample buffer per frame while the host asks
// for one; the device plays 16000 samples per second, pulling 533-sample
// blocks from the queue. The largest amount ever waiting is the worst delay
// between a frame and its sound.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <random>

#include "host/audio_out.h"

namespace {

// Runs `seconds` of frames whose intervals (ms) come from `interval`; returns
// the largest number of bytes queued right after a frame queued its buffer.
uint32_t worst_queue(const std::function<bool(uint32_t)> &need, const std::function<double()> &interval, double seconds)
{
    const double blockMs = 1000.0 * KAVOZ_AUDIO_OUT_SAMPLES / KAVOZ_AUDIO_OUT_RATE;
    double now = 0, nextPull = blockMs;
    uint32_t queued = 0, worst = 0;
    while (now < seconds * 1000) {
        now += interval();
        while (nextPull <= now) { // the device takes one block per period
            queued = queued > (uint32_t)KAVOZ_AUDIO_OUT_BYTES ? queued - KAVOZ_AUDIO_OUT_BYTES : 0;
            nextPull += blockMs;
        }
        if (need(queued)) {
            queued += KAVOZ_AUDIO_OUT_BYTES;
            worst = std::max(worst, queued);
        }
    }
    return worst;
}

bool old_rule(uint32_t queued) { return queued < 32000; }

} // namespace

TEST(AudioOut, FormatAndLimit)
{
    EXPECT_EQ(KAVOZ_AUDIO_OUT_BYTES, 1066);
    EXPECT_TRUE(kavoz_audio_out_need(0));
    EXPECT_TRUE(kavoz_audio_out_need(2131));
    EXPECT_FALSE(kavoz_audio_out_need(2132));
    EXPECT_FALSE(kavoz_audio_out_need(32000));
    EXPECT_NEAR(kavoz_audio_out_ms(1066), 33.3, 0.1);
}

TEST(AudioOut, SoundStaysWithin100msOfItsFrame)
{
    std::mt19937 rng(1234);
    std::uniform_real_distribution<double> jitter(-6.0, 6.0);
    std::uniform_int_distribution<int> stall(0, 99);
    const struct {
        const char *name;
        std::function<double()> interval;
    } paces[] = {
        {"30 fps", [] { return 1000.0 / 30; }},
        {"31 fps", [] { return 1000.0 / 31; }},
        {"32 ms frames", [] { return 32.0; }},
        {"jitter", [&] { return 33.0 + jitter(rng); }},
        {"stalls", [&] { return stall(rng) == 0 ? 300.0 : 27.0; }},
    };
    for (const auto &p : paces) {
        uint32_t worst = worst_queue(kavoz_audio_out_need, p.interval, 600);
        double ms = kavoz_audio_out_ms(worst);
        EXPECT_LE(ms, 100.0) << p.name;
        RecordProperty(std::string("worst_ms_") + p.name, (int)ms);
    }
    // What the one-second rule did: frames slightly faster than the device
    // let the queue creep up to a whole second behind the picture.
    uint32_t drift = worst_queue(
        old_rule, [] { return 1000.0 / 31; }, 600);
    EXPECT_GT(kavoz_audio_out_ms(drift), 900.0);
}
