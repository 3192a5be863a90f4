/*
 * Runs an in-place fixed-point FFT over separate real and imaginary Q15 arrays, taking twiddles
 * from a sine table built on first use. Data are bit-reverse reordered first, then combined in
 * butterfly passes of span 1, 2, 4 up to n/2; each pass reads a cosine and a sine from the table
 * at a stride that halves as the span doubles.
 */
#include "sound/fft.h"

#include <cmath>
#include <utility>

namespace {

constexpr int kWave = KAVOZ_FFT_MAX_POINTS; // one period of the table
constexpr int kLog2Wave = 10;

struct Sinewave {
    int16_t v[kWave - kWave / 4]; // three quarters: the cosine reads 256 further
    Sinewave()
    {
        for (int i = 0; i < kWave - kWave / 4; i++)
            v[i] = static_cast<int16_t>(std::trunc(32767.0 * std::sin(2.0 * M_PI * i / kWave)));
    }
};

const Sinewave &sinewave()
{
    static const Sinewave s;
    return s;
}

// Q15 product, rounded by the last bit shifted out.
inline int16_t fix_mpy(int16_t a, int16_t b)
{
    int32_t c = static_cast<int32_t>(a) * b;
    // Example: 16384 x 16384 (0.5 x 0.5) gives c = 2^28, c >> 15 = 8192 and a zero rounding bit,
    // so 0.25.
    return static_cast<int16_t>((c >> 15) + ((c >> 14) & 1));
}

} // namespace

const int16_t *kavoz_fixfft_sinewave() { return sinewave().v; }

int kavoz_fixfft(int16_t *fr, int16_t *fi, int m, int inverse)
{
    if (m < 0 || m > kLog2Wave) return -1;
    const int n = 1 << m;
    if (n == 1) return 0;
    const int16_t *sw = sinewave().v;

    // Bit-reversal reordering.
    for (int i = 1, j = 0; i < n; i++) {
        int bit = n >> 1;
        // j is i bit-reversed over m bits, advanced as a reversed counter: for n = 8, i = 1 gives
        // j = 4, so slots 1 and 4 swap.
        for (; j & bit; bit >>= 1) j ^= bit;
        j |= bit;
        if (i < j) {
            std::swap(fr[i], fr[j]);
            std::swap(fi[i], fi[j]);
        }
    }

    int scale = 0;
    int k = kLog2Wave - 1; // table step for span l is 1 << k = 1024 / (2 l)
    for (int l = 1; l < n; l <<= 1, k--) {
        bool shift = true;
        // Halves only when some value tops 16383, since a butterfly can double a magnitude and
        // overflow int16.
        if (inverse) {
            shift = false;
            for (int i = 0; i < n && !shift; i++)
                shift = fr[i] > 16383 || fr[i] < -16383 || fi[i] > 16383 || fi[i] < -16383;
            if (shift) scale++;
        }
        const int step = l << 1;
        for (int q = 0; q < l; q++) {
            // Example: l = 512 gives k = 0 and j up to 511; adding 256 for the cosine stays below
            // the table's 768 entries.
            int j = q << k; // 0 <= j < 512
            int16_t wr = sw[j + kWave / 4];
            int16_t wi = static_cast<int16_t>(inverse ? sw[j] : -sw[j]);
            if (shift) {
                wr >>= 1;
                wi >>= 1;
            }
            for (int i = q; i < n; i += step) {
                int p = i + l;
                int16_t tr = static_cast<int16_t>(fix_mpy(wr, fr[p]) - fix_mpy(wi, fi[p]));
                int16_t ti = static_cast<int16_t>(fix_mpy(wr, fi[p]) + fix_mpy(wi, fr[p]));
                int16_t qr = fr[i], qi = fi[i];
                if (shift) {
                    qr >>= 1;
                    qi >>= 1;
                }
                fr[p] = static_cast<int16_t>(qr - tr);
                fi[p] = static_cast<int16_t>(qi - ti);
                fr[i] = static_cast<int16_t>(qr + tr);
                fi[i] = static_cast<int16_t>(qi + ti);
            }
        }
    }
    return scale;
}
