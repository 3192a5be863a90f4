#pragma once
// The desktop microphone's data: a ring of the newest captured samples and
// the spectrum of the last capture block, shared between the capture thread
// (kavoz_mic_feed) and the main thread (kavoz_mic_poll, the host's
// pollMicBuffer).
//
// One lock guards the ring and the spectrum, always through scoped guards.
// It is never held while a poll's callback runs: the callback gets a copy
// (samples or spectrum), so a callback that raises an error (which unwinds as
// a C++ exception) or polls the microphone again cannot leave the lock taken
// or deadlock on it. Samples handed out are consumed afterwards only if the
// capture thread has not already dropped them to make room.

#include <cstdint>
#include <mutex>

#include "sound/ring.h"
#include "vm/host.h"

enum {
    KAVOZ_MIC_RING_SAMPLES = 16000, // one second at 16000 Hz
    KAVOZ_MIC_FFT_POINTS = 256,
    KAVOZ_MIC_FFT_LOG2 = 8,
    KAVOZ_MIC_MIN_READ = 533, // a samples poll hands at least this many when there are
};

struct kavoz_mic {
    std::mutex lock;
    kavoz_audio_ring *ring = nullptr; // none: the microphone is not set up
    uint64_t removed = 0;             // samples ever taken out of the ring (dropped, read or reset)
    kavoz_mic_spectrum spectrum{};
    int16_t re[KAVOZ_MIC_FFT_POINTS] = {}; // work arrays of the capture thread
    int16_t im[KAVOZ_MIC_FFT_POINTS] = {};
};

// Creates the ring (samples) and clears the spectrum. False when out of memory.
bool kavoz_mic_init(kavoz_mic *mic, uint32_t samples = KAVOZ_MIC_RING_SAMPLES);
// Frees the ring.
void kavoz_mic_free(kavoz_mic *mic);

// Integer square root (rounded down) of re^2 + im^2.
int32_t kavoz_mic_mag_at(int32_t re, int32_t im);

// The spectrum of 256 samples: a forward 256-point fixed-point FFT (re and im
// are work arrays of 256 entries). Magnitudes above 32767 saturate.
void kavoz_mic_spectrum_of(const int16_t *samples, int16_t *re, int16_t *im, kavoz_mic_spectrum *out);

// One capture block (capture thread): with at least 256 samples the spectrum
// of its last 256; then the samples go into the ring, dropping the oldest
// ones so that the ring always holds the newest audio. Nothing without a ring.
void kavoz_mic_feed(kavoz_mic *mic, const int16_t *samples, uint32_t n);

// pollMicBuffer: -1 without a ring; kind 1 empties the ring (0); kind 2 the
// number of samples; kind 3 hands at most max(count, 533) of the oldest
// samples to cb(user, 3, arg, samples, bytes) and consumes them when cb
// returns more than 0 (result 1 when the callback took them and samples are
// left, else 0); kind 4 hands the spectrum with min(count, 128) (result 1);
// any other kind -1.
int kavoz_mic_poll(kavoz_mic *mic, int kind, int count, int arg, kavoz_mic_cb cb, void *user);
