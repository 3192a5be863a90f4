// Fixed-point FFT: size limits, DC, sines, inverse scaling, and agreement
// with a floating-point DFT.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <random>
#include <vector>

#include "sound/fft.h"

namespace {

double mag(const std::vector<int16_t> &re, const std::vector<int16_t> &im, int k)
{
    return std::hypot((double)re[k], (double)im[k]);
}

// Forward DFT scaled by 1/n, as the fixed-point forward transform is.
std::vector<std::complex<double>> dft(const std::vector<int16_t> &re, const std::vector<int16_t> &im)
{
    size_t n = re.size();
    std::vector<std::complex<double>> out(n);
    for (size_t k = 0; k < n; k++) {
        std::complex<double> s = 0;
        for (size_t t = 0; t < n; t++)
            s += std::complex<double>(re[t], im[t]) * std::polar(1.0, -2 * M_PI * (double)(k * t % n) / n);
        out[k] = s / (double)n;
    }
    return out;
}

} // namespace

TEST(FixFft, Limits)
{
    std::vector<int16_t> re(2048, 100), im(2048, 0);
    EXPECT_EQ(kavoz_fixfft(re.data(), im.data(), 11, 0), -1);
    EXPECT_EQ(kavoz_fixfft(re.data(), im.data(), -1, 0), -1);
    EXPECT_EQ(re[0], 100); // untouched
    EXPECT_EQ(kavoz_fixfft(re.data(), im.data(), 0, 0), 0);
    EXPECT_EQ(re[0], 100); // a single point is its own transform
    EXPECT_EQ(kavoz_fixfft(re.data(), im.data(), 10, 0), 0);
}

TEST(FixFft, SineTable)
{
    const int16_t *s = kavoz_fixfft_sinewave();
    EXPECT_EQ(s[0], 0);
    EXPECT_EQ(s[256], 32767);
    EXPECT_EQ(s[512], 0);
    EXPECT_EQ(s[767], -32766); // trunc(32767 sin(2 pi 767 / 1024)) = trunc(-32766.38)
    EXPECT_EQ(s[128], 23169);  // trunc(32767 / sqrt 2)
}

TEST(FixFft, DcLandsInBinZero)
{
    for (int m : {3, 6, 10}) {
        SCOPED_TRACE(m);
        int n = 1 << m;
        std::vector<int16_t> re(n, 8000), im(n, 0);
        EXPECT_EQ(kavoz_fixfft(re.data(), im.data(), m, 0), 0);
        EXPECT_NEAR(re[0], 8000, m); // 1/n scaling keeps the mean
        EXPECT_NEAR(im[0], 0, m);
        for (int k = 1; k < n; k++) ASSERT_LE(mag(re, im, k), 2.0 * m) << k;
    }
}

TEST(FixFft, SinePeaksAtItsBin)
{
    const int m = 8, n = 256;
    const struct {
        int bin;
        double amp;
    } cases[] = {{5, 16000}, {32, 30000}, {100, 4000}, {1, 20000}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.bin);
        std::vector<int16_t> re(n), im(n, 0);
        for (int i = 0; i < n; i++) re[i] = (int16_t)std::lround(c.amp * std::sin(2 * M_PI * c.bin * i / n));
        ASSERT_EQ(kavoz_fixfft(re.data(), im.data(), m, 0), 0);
        int peak = 1;
        for (int k = 1; k < n / 2; k++)
            if (mag(re, im, k) > mag(re, im, peak)) peak = k;
        EXPECT_EQ(peak, c.bin);
        // A real sine of amplitude A puts A / 2 in its bin and its mirror.
        EXPECT_NEAR(mag(re, im, c.bin), c.amp / 2, 2.0 * m);
        EXPECT_NEAR(mag(re, im, n - c.bin), c.amp / 2, 2.0 * m);
        EXPECT_LT(im[c.bin], 0); // sine: -j A / 2
        for (int k = 0; k < n; k++)
            if (k != c.bin && k != n - c.bin) ASSERT_LE(mag(re, im, k), 2.0 * m) << k;
    }
}

TEST(FixFft, MatchesFloatingPointDft)
{
    std::mt19937 rng(5);
    for (int m : {4, 7, 9}) {
        SCOPED_TRACE(m);
        int n = 1 << m;
        std::vector<int16_t> re(n), im(n);
        for (int i = 0; i < n; i++) {
            re[i] = (int16_t)(rng() % 40001 - 20000);
            im[i] = (int16_t)(rng() % 40001 - 20000);
        }
        auto want = dft(re, im);
        kavoz_fixfft(re.data(), im.data(), m, 0);
        for (int k = 0; k < n; k++) {
            ASSERT_NEAR(re[k], want[k].real(), 1.5 * m) << k;
            ASSERT_NEAR(im[k], want[k].imag(), 1.5 * m) << k;
        }
    }
}

TEST(FixFft, InverseScalesOnlyWhenNeeded)
{
    // Small spectrum: no pass needs halving; forward then inverse returns the
    // signal, with the forward pass's rounding (about 1/n of a unit per bin
    // and pass) multiplied back up by n.
    const int m = 6, n = 64;
    std::vector<int16_t> re(n), im(n, 0);
    for (int i = 0; i < n; i++) re[i] = (int16_t)(i * 100 - 3200);
    auto orig = re;
    kavoz_fixfft(re.data(), im.data(), m, 0);
    EXPECT_EQ(kavoz_fixfft(re.data(), im.data(), m, 1), 0);
    for (int i = 0; i < n; i++) ASSERT_NEAR(re[i], orig[i], 40) << i;

    // An impulse of 30000 exceeds 16383 in the first pass only: one halving,
    // then every output is 15000.
    std::vector<int16_t> r2(n, 0), i2(n, 0);
    r2[0] = 30000;
    EXPECT_EQ(kavoz_fixfft(r2.data(), i2.data(), m, 1), 1);
    for (int i = 0; i < n; i++) {
        ASSERT_NEAR(r2[i], 15000, 1) << i;
        ASSERT_NEAR(i2[i], 0, 1) << i;
    }

    // Full-scale noise keeps halving in most passes.
    std::mt19937 rng(9);
    std::vector<int16_t> r3(1024), i3(1024);
    for (int i = 0; i < 1024; i++) {
        r3[i] = (int16_t)(rng() % 65536 - 32768);
        i3[i] = (int16_t)(rng() % 65536 - 32768);
    }
    int s = kavoz_fixfft(r3.data(), i3.data(), 10, 1);
    EXPECT_GE(s, 1);
    EXPECT_LE(s, 10);
}
