#include "base/fastmath.h"

#include <math.h>

#include <array>

namespace {

// sin and cos of a in [0, pi/4] by their series, in double precision
constexpr double series_sin(double a)
{
    double term = a, sum = a;
    for (int n = 1; n < 12; n++) {
        term *= -a * a / ((2 * n) * (2 * n + 1));
        sum += term;
    }
    return sum;
}

constexpr double series_cos(double a)
{
    double term = 1, sum = 1;
    for (int n = 1; n < 12; n++) {
        term *= -a * a / ((2 * n - 1) * (2 * n));
        sum += term;
    }
    return sum;
}

// sin(2*pi*i/512) from the first octant by symmetry
constexpr double table_sin(int i)
{
    constexpr double pi = 3.14159265358979323846;
    int q = i / 128, r = i % 128; // quadrant and step inside it
    double s = 0;
    if (r <= 64)
        s = series_sin(pi * r / 256);
    else
        s = series_cos(pi * (128 - r) / 256);
    double c = 0; // the matching value for the odd quadrants
    if (r <= 64)
        c = series_cos(pi * r / 256);
    else
        c = series_sin(pi * (128 - r) / 256);
    switch (q & 3) {
    case 0: return s;
    case 1: return c;
    case 2: return -s;
    default: return -c;
    }
}

constexpr std::array<float, KAVOZ_SIN_TABLE_SIZE + 1> make_table()
{
    std::array<float, KAVOZ_SIN_TABLE_SIZE + 1> t{};
    for (int i = 0; i <= KAVOZ_SIN_TABLE_SIZE; i++) t[i] = static_cast<float>(table_sin(i));
    return t;
}

constexpr std::array<float, KAVOZ_SIN_TABLE_SIZE + 1> k_table = make_table();

// The fraction of t in [0, 1). Angles too large for an int hold no fraction in
// a float, so the integer conversion is never asked to overflow.
inline float turn_fraction(float t)
{
    if (!(fabsf(t) < 8388608.0f)) return 0.0f; // 2^23 and beyond, or NaN
    float f = t - static_cast<float>(static_cast<int>(t));
    if (t < 0) f += 1.0f;
    if (f >= 1.0f) f = fmodf(f, 1.0f);
    return f;
}

inline float lookup(float t)
{
    float f = turn_fraction(t) * KAVOZ_SIN_TABLE_SIZE;
    int i = static_cast<int>(f) & (KAVOZ_SIN_TABLE_SIZE - 1);
    float r = f - static_cast<float>(i);
    return (1.0f - r) * k_table[i] + r * k_table[i + 1];
}

} // namespace

float kavoz_fast_sinf(float x)
{
    if (x < 0 && x >= -1.9e-7f) return x;
    if (isnan(x) || isinf(x)) return NAN;
    return lookup(x * 0.15915494f);
}

float kavoz_fast_cosf(float x)
{
    if (isnan(x) || isinf(x)) return NAN;
    return lookup(x * 0.15915494f + 0.25f);
}

void kavoz_fast_sinf_cosf(float *sine, float *cosine, float degrees)
{
    if (isnan(degrees) || isinf(degrees)) {
        if (sine) *sine = NAN;
        if (cosine) *cosine = NAN;
        return;
    }
    float t = fabsf(degrees * 0.0027777778f);
    t = turn_fraction(t);
    float f = t * KAVOZ_SIN_TABLE_SIZE;
    int i = static_cast<int>(f) & (KAVOZ_SIN_TABLE_SIZE - 1);
    float r = f - static_cast<float>(i);
    int c = (i + 128) & (KAVOZ_SIN_TABLE_SIZE - 1);
    const float D = 0.012271846f;
    auto hermite = [&](float f1, float f2, float d1, float d2) {
        float df = f2 - f1;
        return (((D * (d1 + d2) - 2 * df) * r + (3 * df - (d2 + 2 * d1) * D)) * r + d1 * D) * r + f1;
    };
    float cs = hermite(k_table[c], k_table[c + 1], -k_table[i], -k_table[i + 1]);
    float sn = hermite(k_table[i], k_table[i + 1], k_table[c], k_table[c + 1]);
    if (degrees < 0) sn = -sn;
    if (sine) *sine = sn;
    if (cosine) *cosine = cs;
}
