// Host operation table helpers and the fake host the other tests use.
#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

#include "support/fake_host.h"
#include "vm/host.h"

// The fake returns perfCounts in order, one per GetPerfCount. Each frame_begin reads a count and
// then calls updateStep, and each frame_end reads one. After two frames, fps is 1000000 / 33333 =
// 30 by integer division, and load is the 500 busy counts over the 33333-count period. Only fps
// asks for the frequency, and load makes no host call.
TEST(Host, FrameTimingAndFps)
{
    FakeHost fh;
    kavoz_host *h = fh.host();
    fh.perfCounts = {1000, 1500, 1000 + 33333, 1000 + 33333 + 10000};
    fh.perfFreq = 1000000;
    kavoz_host_frame_begin(h);
    kavoz_host_frame_end(h);
    kavoz_host_frame_begin(h);
    kavoz_host_frame_end(h);
    EXPECT_EQ(h->prevFrameStart, 1000u);
    EXPECT_EQ(h->prevFrameEnd, 1500u);
    EXPECT_EQ(h->frameStart, 34333u);
    EXPECT_EQ(kavoz_host_fps(h, 30), 30); // 1000000 / 33333
    EXPECT_NEAR(kavoz_host_load(h), 500.0f / 33333.0f, 1e-6);
    EXPECT_EQ(fh.calls, (std::vector<std::string>{"GetPerfCount", "updateStep", "GetPerfCount", "GetPerfCount",
                                                  "updateStep", "GetPerfCount", "GetPerfFreq"}));
}

// Equal frame starts would mean dividing by zero, so fps reports the target plus one, here 31, and
// load reports 0.
TEST(Host, SameCountTwiceGivesTargetPlusOne)
{
    FakeHost fh;
    fh.perfCounts = {500, 600, 500};
    kavoz_host_frame_begin(fh.host());
    kavoz_host_frame_end(fh.host());
    fh.frameStart = fh.prevFrameStart = 500;
    EXPECT_EQ(kavoz_host_fps(fh.host(), 30), 31);
    EXPECT_EQ(kavoz_host_load(fh.host()), 0.0f);
}

// utcMs keeps whole milliseconds, so 123456 microseconds add 123. Month, weekday and year-day are
// 1-based. A later call with false in the same second leaves localTime alone, and a new second
// recomputes it.
TEST(Host, ClockFieldsAndLocalTime)
{
    FakeHost fh;
    kavoz_host *h = fh.host();
    kavoz_host_clock_update(h, 1700000000, 123456, true);
    EXPECT_EQ(h->utcMs, 1700000000LL * 1000 + 123);
    EXPECT_EQ(h->utcUsec, 123456);
    EXPECT_GE(h->localTime.mon, 1);
    EXPECT_LE(h->localTime.mon, 12);
    EXPECT_GE(h->localTime.wday, 1);
    EXPECT_LE(h->localTime.wday, 7);
    EXPECT_GE(h->localTime.yday, 1);
    EXPECT_GE(h->localTime.year, 2023);
    // within the same second the local time is left alone
    h->localTime.sec = 99;
    kavoz_host_clock_update(h, 1700000000, 900000, false);
    EXPECT_EQ(h->localTime.sec, 99);
    kavoz_host_clock_update(h, 1700000001, 0, false);
    EXPECT_NE(h->localTime.sec, 99);
}

TEST(Host, Directories)
{
    char *dir = nullptr;
    EXPECT_TRUE(kavoz_str_replace(&dir, "/tmp/carts/"));
    EXPECT_STREQ(dir, "/tmp/carts/");
    EXPECT_TRUE(kavoz_str_replace(&dir, nullptr));
    EXPECT_EQ(dir, nullptr);
}

// Like the desktop store, the fake reads back whole words: 6 saved bytes return 4, ending at value
// 4. Setting saveFails makes the save report failure.
TEST(FakeHostTest, CartDataRoundTripInWholeWords)
{
    FakeHost fh;
    kavoz_host *h = fh.host();
    uint8_t buf[16] = {};
    EXPECT_EQ(h->ops->GetCartData(h, "none", buf, sizeof(buf)), -1);
    const uint8_t data[6] = {1, 2, 3, 4, 5, 6};
    EXPECT_TRUE(h->ops->SaveCartData(h, "k", data, sizeof(data)));
    EXPECT_EQ(h->ops->GetCartData(h, "k", buf, sizeof(buf)), 4);
    EXPECT_EQ(buf[3], 4);
    fh.saveFails = true;
    EXPECT_FALSE(h->ops->SaveCartData(h, "k", data, 4));
}

// The fake gives queued input first and then a standing record, and pads[0] reaches the record. It
// keeps each drawn frame with the palette in force and hands out a 1066-byte audio buffer that
// plays back as 533 16-bit samples. drawTxt returns x plus 8 per character: 3 + 5 * 8 = 43.
TEST(FakeHostTest, ScriptedInputPaletteAudioAndText)
{
    FakeHost fh;
    kavoz_host *h = fh.host();
    fh.queueInput(0x04, 0x04, 10, 20);
    fh.pads[0].connected = 1;
    fh.pads[0].buttons = KAVOZ_PAD_A;
    kavoz_host_input rec{};
    h->ops->scanInput(&rec, h, nullptr);
    EXPECT_EQ(rec.pressed, 0x04);
    EXPECT_EQ(rec.x, 10);
    EXPECT_EQ(rec.pads[0].buttons, KAVOZ_PAD_A);
    h->ops->scanInput(&rec, h, nullptr); // queue empty: the standing record
    EXPECT_EQ(rec.pressed, 0);

    uint32_t cols[2] = {0xFFFF0000u, 0xFF00FF00u};
    void *pal = h->ops->buildHostPal(h, cols, 2);
    h->ops->setHostPal(h, pal, 1, 0xFF0000FFu);
    uint8_t remap[256];
    for (int i = 0; i < 256; i++) remap[i] = (uint8_t)i;
    uint8_t pixels[4] = {0, 1, 1, 0};
    h->ops->drawFrame(h, nullptr, pixels, remap, pal, 0, 0, 0, 0, 2, 2);
    ASSERT_EQ(fh.frames.size(), 1u);
    EXPECT_EQ(fh.frames[0].palette[1], 0xFF0000FFu);
    EXPECT_EQ(fh.frames[0].width, 2);
    free(pal);

    int bytes = 0;
    int16_t *buf = h->ops->getAudioBufferPointer(h, &bytes);
    EXPECT_EQ(bytes, 1066);
    buf[0] = 123;
    h->ops->playAudioBuffer(h, bytes);
    ASSERT_EQ(fh.audio.size(), 1u);
    EXPECT_EQ(fh.audio[0].size(), 533u);
    EXPECT_EQ(fh.audio[0][0], 123);
    fh.soundOpen = false;
    EXPECT_FALSE(h->ops->needAudioBuff(h));

    EXPECT_EQ(h->ops->drawTxt(h, nullptr, "hello", 5, 3, 4, 7, 0, 16, "default"), 3 + 5 * 8);
    EXPECT_EQ(fh.texts.back().text, "hello");
    fh.clearSlot(&kavoz_host_ops::drawTxt);
    EXPECT_EQ(h->ops->drawTxt, nullptr);

    EXPECT_EQ(h->ops->cmdFrame(h, nullptr, 0), 0);
    EXPECT_EQ(h->ops->cmdFrame(h, nullptr, 1), -1);
}

// COUNT reports the 1000 queued samples. A SAMPLES poll hands the callback 533 samples as 1066
// bytes and returns 1 because 467 remain. RESET empties the queue, and a closed microphone gives
// -1.
TEST(FakeHostTest, Microphone)
{
    FakeHost fh;
    kavoz_host *h = fh.host();
    fh.micSamples.assign(1000, 7);
    EXPECT_EQ(h->ops->pollMicBuffer(h, KAVOZ_MIC_COUNT, 0, 0, nullptr, nullptr), 1000);
    struct Got {
        int bytes = 0;
    } got;
    auto cb = [](void *user, int kind, int, void *, int count) {
        ((Got *)user)->bytes = count;
        return count;
    };
    EXPECT_EQ(h->ops->pollMicBuffer(h, KAVOZ_MIC_SAMPLES, 100, 0, cb, &got), 1); // samples left
    EXPECT_EQ(got.bytes, 533 * 2);
    EXPECT_EQ(h->ops->pollMicBuffer(h, KAVOZ_MIC_RESET, 0, 0, nullptr, nullptr), 0);
    EXPECT_EQ(h->ops->pollMicBuffer(h, KAVOZ_MIC_COUNT, 0, 0, nullptr, nullptr), 0);
    fh.micOpen = false;
    EXPECT_EQ(h->ops->pollMicBuffer(h, KAVOZ_MIC_COUNT, 0, 0, nullptr, nullptr), -1);
}

// Extra names come before cartFiles, which keep their order, so b.rom lands at index 2. The extra
// names live in h->cartList, and AddCartList with null empties it.
TEST(FakeHostTest, CartListPutsExtraNamesFirst)
{
    FakeHost fh;
    kavoz_host *h = fh.host();
    fh.cartFiles = {"a.kvz", "b.rom"};
    EXPECT_TRUE(h->ops->AddCartList(h, "extra.kvz"));
    kavoz_array list;
    kavoz_array_init(&list, free, 5);
    h->ops->GetCartList(h, &list);
    ASSERT_EQ(list.count, 3u);
    EXPECT_STREQ((const char *)kavoz_array_get(&list, 0), "extra.kvz");
    EXPECT_STREQ((const char *)kavoz_array_get(&list, 2), "b.rom");
    kavoz_array_clr(&list);
    EXPECT_TRUE(h->ops->AddCartList(h, nullptr)); // none empties the extra list
    EXPECT_EQ(h->cartList.count, 0u);
}
