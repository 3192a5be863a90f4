/*
 * Implements the microphone ring that the capture thread and the main thread share. Feeding writes
 * the newest samples, dropping the oldest when full, and recomputes a 256-point spectrum from the
 * block's tail. A poll empties the ring, counts it, hands out samples and then consumes them, or
 * copies the spectrum. The counter `removed` grows by every sample that leaves the ring. This lets
 * a poll, after its callback ran without the lock, work out how many of the handed samples are
 * still queued. After kavoz_mic_free the ring is null: feeding does nothing and polls return -1 or
 * 0.
 */
#include "host/mic.h"

#include <algorithm>
#include <vector>

#include "sound/fft.h"

bool kavoz_mic_init(kavoz_mic *mic, uint32_t samples)
{
    std::lock_guard<std::mutex> guard(mic->lock);
    mic->ring = kavoz_audio_ring_new(mic->ring, samples);
    // The drop counter and the spectrum restart together with the ring.
    mic->removed = 0;
    mic->spectrum = kavoz_mic_spectrum{};
    return mic->ring != nullptr;
}

void kavoz_mic_free(kavoz_mic *mic)
{
    std::lock_guard<std::mutex> guard(mic->lock);
    kavoz_audio_ring_free(mic->ring, false);
    mic->ring = nullptr;
}

int32_t kavoz_mic_mag_at(int32_t re, int32_t im)
{
    // Each square fits in 64 bits, at most 2^62, so the sum of both cannot overflow unsigned
    // 64-bit.
    uint64_t v = (uint64_t)((int64_t)re * re) + (uint64_t)((int64_t)im * im);
    // Bitwise integer square root.
    uint64_t root = 0, bit = 1ull << 62;
    while (bit > v) bit >>= 2;
    while (bit) {
        if (v >= root + bit) {
            v -= root + bit;
            root = (root >> 1) + bit;
        } else {
            root >>= 1;
        }
        bit >>= 2;
    }
    return (int32_t)root;
}

void kavoz_mic_spectrum_of(const int16_t *samples, int16_t *re, int16_t *im, kavoz_mic_spectrum *out)
{
    std::copy(samples, samples + KAVOZ_MIC_FFT_POINTS, re);
    std::fill(im, im + KAVOZ_MIC_FFT_POINTS, 0);
    kavoz_fixfft(re, im, KAVOZ_MIC_FFT_LOG2, 0);
    // Bin 0 is not doubled, unlike bins 1 to 127.
    out->mag[0] = (int16_t)std::min(kavoz_mic_mag_at(re[0], im[0]), 32767);
    int32_t peakBin = 0, peak = 0, sum = 0;
    // Only bins 1 to 63 enter the peak and the mean. The strict comparison keeps the lower bin
    // when magnitudes tie, and peakBin stays 0 when every one of those bins is 0.
    for (int k = 1; k < KAVOZ_MIC_FFT_POINTS / 2; k++) {
        int32_t m = kavoz_mic_mag_at(re[k], im[k]);
        // Twice a loud bin's magnitude does not fit 16 bits: saturate.
        out->mag[k] = (int16_t)std::min(2 * m, 32767);
        if (k < 64) {
            sum += m;
            if (m > peak) {
                peak = m;
                peakBin = k;
            }
        }
    }
    out->peakBin = peakBin;
    out->peakValue = peak;
    // The divisor is 63, the number of bins summed.
    out->mean = sum / 63;
}

void kavoz_mic_feed(kavoz_mic *mic, const int16_t *samples, uint32_t n)
{
    std::lock_guard<std::mutex> guard(mic->lock);
    kavoz_audio_ring *ring = mic->ring;
    if (!ring || !samples) return;
    // A block shorter than 256 samples leaves the previous spectrum in place.
    if (n >= KAVOZ_MIC_FFT_POINTS)
        kavoz_mic_spectrum_of(samples + n - KAVOZ_MIC_FFT_POINTS, mic->re, mic->im, &mic->spectrum);
    // With capacity 16000 and a 20000-sample block, the first 4000 samples are skipped.
    if (n > ring->capacity) {
        samples += n - ring->capacity; // only the newest fit at all
        n = ring->capacity;
    }
    uint32_t space = kavoz_audio_ring_space(ring);
    // Only as many of the oldest samples are dropped as the block needs, and they are counted in
    // removed before the write.
    if (space < n) mic->removed += kavoz_audio_ring_read(ring, nullptr, n - space);
    kavoz_audio_ring_write(ring, samples, n);
}

int kavoz_mic_poll(kavoz_mic *mic, int kind, int count, int arg, kavoz_mic_cb cb, void *user)
{
    switch (kind) {
    case KAVOZ_MIC_RESET: {
        std::lock_guard<std::mutex> guard(mic->lock);
        if (!mic->ring) return -1;
        mic->removed += kavoz_audio_ring_read(mic->ring, nullptr, mic->ring->count);
        return 0;
    }
    case KAVOZ_MIC_COUNT: {
        std::lock_guard<std::mutex> guard(mic->lock);
        return mic->ring ? (int)mic->ring->count : -1;
    }
    case KAVOZ_MIC_SAMPLES: {
        std::vector<int16_t> run;
        uint64_t first;
        {
            std::lock_guard<std::mutex> guard(mic->lock);
            kavoz_audio_ring *ring = mic->ring;
            if (!ring) return -1;
            // A count below 533 is raised: count 100 with 1000 samples queued hands out 533.
            uint32_t want = (uint32_t)std::max(count, (int)KAVOZ_MIC_MIN_READ);
            uint32_t m = std::min(ring->count, want);
            if (m == 0) return 0;
            run.resize(m);
            // Copy without consuming: the oldest m samples, wrapping.
            uint32_t head = std::min(m, ring->capacity - ring->read);
            std::copy(ring->samples + ring->read, ring->samples + ring->read + head, run.begin());
            std::copy(ring->samples, ring->samples + (m - head), run.begin() + head);
            first = mic->removed;
        }
        // The callback runs without the lock and receives the byte count, two per sample.
        int r = cb ? cb(user, KAVOZ_MIC_SAMPLES, arg, run.data(), (int)(run.size() * sizeof(int16_t))) : 0;
        std::lock_guard<std::mutex> guard(mic->lock);
        // The ring may have been freed while the callback ran.
        if (!mic->ring) return 0;
        if (r > 0) {
            // Those of the handed samples that the capture thread has not dropped meanwhile.
            uint64_t end = first + run.size();
            // For example, first 1000 with 533 handed gives end 1533. If the capture thread has
            // raised removed to 1200 meanwhile, only 333 more are consumed; at 1533 or above, none
            // are.
            if (end > mic->removed)
                mic->removed += kavoz_audio_ring_read(mic->ring, nullptr, (uint32_t)(end - mic->removed));
        }
        return (r > 0 && mic->ring->count > 0) ? 1 : 0;
    }
    case KAVOZ_MIC_SPECTRUM: {
        kavoz_mic_spectrum copy;
        {
            std::lock_guard<std::mutex> guard(mic->lock);
            if (!mic->ring) return -1;
            copy = mic->spectrum;
        }
        // The count passed on is capped at 128, and the result is 1 whether or not a callback was
        // given.
        if (cb) cb(user, KAVOZ_MIC_SPECTRUM, arg, &copy, std::min(count, 128));
        return 1;
    }
    default: return -1;
    }
}
