// Fixed-point FFT on Q15 data: in-place radix-2 decimation in time with
// separate real and imaginary arrays, up to 1024 points.
#pragma once

#include <cstdint>

enum { KAVOZ_FFT_MAX_POINTS = 1024 };

// Transforms 2^m points of fr/fi in place. The forward transform (inverse 0)
// halves the data at every pass (overall factor 1/n) and returns 0; the
// inverse halves only in passes where some value exceeds 16383 in magnitude
// and returns how many passes did. -1 when 2^m exceeds 1024 (or m < 0);
// 0 for a single point.
int kavoz_fixfft(int16_t *fr, int16_t *fi, int m, int inverse);

// The twiddle table: trunc(32767 x sin(2 pi i / 1024)) for i in 0..767.
const int16_t *kavoz_fixfft_sinewave();
