#pragma once
// A scriptable host for tests: implements all 23 host operations, records
// what the core hands it and answers from what a test scripted.
//
//   FakeHost fh;                        // ready: ops set, 480x480x16, dirs "."
//   kavoz_host *host = fh.host();       // give this to the core
//   fh.queueInput(pressed, held);       // the next scanInput returns it
//   fh.cartData["hiscore"] = {...};     // what GetCartData finds
//   ... run the core ...
//   EXPECT_EQ(fh.count("drawFrame"), 1);
//   fh.frames.back().width ...
//
// Operations that may be empty (Poll, drawTxt, pollMicBuffer) can be removed
// with fh.clearSlot(&kavoz_host_ops::drawTxt).

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "vm/host.h"

struct FakeHost : kavoz_host {
    FakeHost();
    ~FakeHost();
    FakeHost(const FakeHost &) = delete;
    FakeHost &operator=(const FakeHost &) = delete;

    kavoz_host *host() { return this; }
    static FakeHost *of(kavoz_host *h) { return static_cast<FakeHost *>(h); }

    // The table this host uses (a private copy, so slots can be cleared).
    kavoz_host_ops table{};
    template <typename F> void clearSlot(F kavoz_host_ops::*slot) { table.*slot = nullptr; }

    // ---- recordings ----
    std::vector<std::string> calls; // operation names in call order
    int count(const std::string &op) const;
    void clearCalls() { calls.clear(); }

    struct Frame {
        kavoz_ram *ram;
        const uint8_t *pixels;
        std::vector<uint8_t> remap; // 256 bytes, or empty when none was given
        void *pal;
        std::vector<uint32_t> palette; // the palette object's colours when it came from this host
        int dx, dy, sx, sy, width, height;
    };
    std::vector<Frame> frames;
    std::function<void(const Frame &)> onDrawFrame; // inspect pixels while they are valid

    struct Text {
        kavoz_vm *vm;
        std::string text;
        int x, y;
        uint32_t colour;
        int flags, size;
        std::string font;
    };
    std::vector<Text> texts;
    int textAdvance = 8; // drawTxt answers x + length * textAdvance

    struct PalSet {
        void *pal;
        int index;
        uint32_t colour;
    };
    std::vector<std::vector<uint32_t>> palettesBuilt; // colours given to buildHostPal
    std::vector<PalSet> palettesSet;

    std::vector<std::vector<int16_t>> audio; // buffers queued by playAudioBuffer
    std::vector<int> targetFps;
    std::vector<int> frameCmds;
    int polls = 0;

    // ---- scripted answers ----
    // Performance counter: each GetPerfCount returns the next scripted count,
    // or else the last count plus perfStep.
    std::deque<uint64_t> perfCounts;
    uint64_t perfNow = 0;
    uint64_t perfStep = 33333;
    uint64_t perfFreq = 1000000;

    // Clock used by updateStep.
    int64_t clockSec = 1700000000;
    int64_t clockUsec = 0;

    // Input: each scan takes the next queued record; when none is queued the
    // `input` record is used. Pads come from `pads` (set in the host object)
    // unless the record carries its own.
    std::deque<kavoz_host_input> inputQueue;
    kavoz_host_input input{};
    void queueInput(uint8_t pressed, uint8_t held, int16_t x = 0, int16_t y = 0);
    std::deque<kavoz_host_input> sysInputQueue;
    kavoz_host_input sysInput{};

    // Cart data by key. GetCartData copies whole 32-bit words that fit; -1 for a missing key.
    std::map<std::string, std::vector<uint8_t>> cartData;
    bool saveFails = false;

    // Cart files GetCartList reports after the extra names (AddCartList fills `cartList`).
    std::vector<std::string> cartFiles;

    // Sound output.
    bool soundOpen = true;
    int audioWanted = -1; // needAudioBuff answers true this many times (-1: always)
    std::vector<int16_t> audioBuffer = std::vector<int16_t>(533);

    // Microphone.
    bool micOpen = true;
    std::vector<int16_t> micSamples;
    kavoz_mic_spectrum spectrum{};
    // Held (scoped) while pollMicBuffer runs its callback, as a real host
    // holds its microphone lock; tests check that an error releases it.
    std::mutex micMutex;
    bool micLockFree();

    int cmdFrameResult(int cmd) const { return cmd == 0 ? 0 : -1; }
};
