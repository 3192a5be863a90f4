#include "vector/composite.h"

#include <float.h>
#include <math.h>
#include <string.h>

#include <algorithm>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace tvg {

namespace {

#ifdef __SSE2__
// Four pixels at once, with the same rounding as one at a time: channels
// widened to 16 bits, two pixels a register.
inline __m128i mul16(__m128i a, __m128i b)
{
    __m128i t = _mm_adds_epu16(_mm_mullo_epi16(a, b), _mm_set1_epi16(0x80));
    return _mm_mulhi_epu16(t, _mm_set1_epi16(0x101));
}

inline __m128i alpha16(__m128i px) // each pixel's alpha in its four lanes
{
    return _mm_shufflehi_epi16(_mm_shufflelo_epi16(px, _MM_SHUFFLE(3, 3, 3, 3)), _MM_SHUFFLE(3, 3, 3, 3));
}

// Source colour s (premultiplied, widened) through coverages m0..m3 (the
// bytes of mm) over d. An opaque source through a coverage m has alpha m
// itself (255 m / 255 rounds to m), so its alpha is not taken from the
// product.
template <bool opaque> inline __m128i over4(__m128i s16, uint32_t mm, __m128i d)
{
    const __m128i zero = _mm_setzero_si128(), ff = _mm_set1_epi16(0xff);
    __m128i m16 = _mm_unpacklo_epi8(_mm_cvtsi32_si128((int)mm), zero); // m0 m1 m2 m3 as 16 bits
    m16 = _mm_unpacklo_epi16(m16, m16);                                // m0 m0 m1 m1 m2 m2 m3 m3
    __m128i mlo = _mm_unpacklo_epi32(m16, m16), mhi = _mm_unpackhi_epi32(m16, m16);
    __m128i slo = mul16(s16, mlo), shi = mul16(s16, mhi);
    __m128i dlo = _mm_unpacklo_epi8(d, zero), dhi = _mm_unpackhi_epi8(d, zero);
    dlo = mul16(dlo, _mm_sub_epi16(ff, opaque ? mlo : alpha16(slo)));
    dhi = mul16(dhi, _mm_sub_epi16(ff, opaque ? mhi : alpha16(shi)));
    return _mm_adds_epu8(_mm_packus_epi16(slo, shi), _mm_packus_epi16(dlo, dhi));
}

// A constant source (already through its coverage) over four pixels.
inline __m128i overConst4(__m128i ia16, __m128i s8, __m128i d)
{
    const __m128i zero = _mm_setzero_si128();
    __m128i dlo = mul16(_mm_unpacklo_epi8(d, zero), ia16), dhi = mul16(_mm_unpackhi_epi8(d, zero), ia16);
    return _mm_adds_epu8(s8, _mm_packus_epi16(dlo, dhi));
}

// A solid colour through coverages cov over the n pixels at dst, four at a
// time; how many were laid (a multiple of four).
template <bool opaque>
[[gnu::always_inline]] inline int colourRun4(uint32_t *dst, uint32_t color, int n, const uint8_t *cov)
{
    const __m128i s16 = _mm_unpacklo_epi8(_mm_set1_epi32((int)color), _mm_setzero_si128());
    const __m128i s8 = _mm_set1_epi32((int)color), ia16 = _mm_set1_epi16((short)(255 - (color >> 24)));
    int i = 0;
    for (; i + 4 <= n; i += 4) {
        uint32_t mm;
        memcpy(&mm, cov + i, 4);
        if (!mm) continue;
        __m128i *at = (__m128i *)(dst + i);
        if (mm == 0xffffffffu) {
            _mm_storeu_si128(at, opaque ? s8 : overConst4(ia16, s8, _mm_loadu_si128(at)));
            continue;
        }
        _mm_storeu_si128(at, over4<opaque>(s16, mm, _mm_loadu_si128(at)));
    }
    return i;
}
#endif

// x * f / 255 per channel, rounded.
inline uint32_t mulPixel(uint32_t px, uint32_t f)
{
    uint32_t rb = (px & 0x00ff00ffu) * f + 0x00800080u;
    rb = ((rb + ((rb >> 8) & 0x00ff00ffu)) >> 8) & 0x00ff00ffu;
    uint32_t ag = ((px >> 8) & 0x00ff00ffu) * f + 0x00800080u;
    ag = (ag + ((ag >> 8) & 0x00ff00ffu)) & 0xff00ff00u;
    return ag | rb;
}

// Per-channel sum, saturated (pixels a caller wrote need not be premultiplied).
inline uint32_t addSat(uint32_t a, uint32_t b)
{
    uint32_t rb = (a & 0x00ff00ffu) + (b & 0x00ff00ffu);
    rb |= 0x01000100u - ((rb >> 8) & 0x00010001u);
    uint32_t ag = ((a >> 8) & 0x00ff00ffu) + ((b >> 8) & 0x00ff00ffu);
    ag |= 0x01000100u - ((ag >> 8) & 0x00010001u);
    return ((ag & 0x00ff00ffu) << 8) | (rb & 0x00ff00ffu);
}

inline uint32_t over(uint32_t s, uint32_t d) { return addSat(s, mulPixel(d, 255 - (s >> 24))); }

inline uint8_t to8(float v) { return (uint8_t)std::min(std::max(v + 0.5f, 0.0f), 255.0f); }

} // namespace

uint32_t premultiplied(const uint8_t rgba[4])
{
    // As cairo turns a colour into 16-bit premultiplied channels and its
    // image backend takes their high bytes.
    double a = rgba[3] / 255.0;
    auto ch = [&](double v) { return (uint32_t)((uint16_t)(v * 65535.0 + 0.5) >> 8); };
    return ch(a) << 24 | ch(rgba[0] / 255.0 * a) << 16 | ch(rgba[1] / 255.0 * a) << 8 | ch(rgba[2] / 255.0 * a);
}

bool GradientSampler::init(const Fill &f, const Matrix &placement)
{
    const std::vector<Tvg_Color_Stop> &src = f.stops();
    if (src.empty()) return false;
    Matrix whole = placement * f.matrix;
    if (!invertible(whole)) return false;
    double det = (double)whole.e11 * whole.e22 - (double)whole.e12 * whole.e21;
    if (!isfinite(det) || det == 0) return false;
    inv[0] = whole.e22 / det;
    inv[1] = -whole.e12 / det;
    inv[3] = -whole.e21 / det;
    inv[4] = whole.e11 / det;
    inv[2] = -(inv[0] * whole.e13 + inv[1] * whole.e23);
    inv[5] = -(inv[3] * whole.e13 + inv[4] * whole.e23);
    for (double v : inv) {
        if (!isfinite(v)) return false;
    }

    linear = f.type() == Type::LinearGradient;
    const float *v = f.v;
    for (int i = 0; i < 6; ++i) {
        if (!isfinite(v[i])) return false;
    }
    if (linear) {
        double dx = (double)v[2] - v[0], dy = (double)v[3] - v[1];
        if (fabs(dx) < DBL_EPSILON && fabs(dy) < DBL_EPSILON) return false; // drawn as cairo draws it
        p[0] = v[0];
        p[1] = v[1];
        p[2] = dx;
        p[3] = dy;
        p[4] = 1.0 / (dx * dx + dy * dy);
    } else {
        // Circle 1: the focal circle (fx, fy, fr), where offset 0 is; circle
        // 2: (cx, cy, r). A point takes the largest t whose circle passes it
        // with a radius of at least 0.
        double r1 = fmax(v[5], 0.0f), r2 = fmax(v[2], 0.0f);
        double cdx = (double)v[0] - v[3], cdy = (double)v[1] - v[4];
        dr = r2 - r1;
        if (fabs(dr) < DBL_EPSILON &&
            (std::min(r1, r2) < DBL_EPSILON || std::max(fabs(cdx), fabs(cdy)) < 2 * DBL_EPSILON))
            return false;
        p[0] = v[3];
        p[1] = v[4];
        p[2] = cdx;
        p[3] = cdy;
        p[4] = r1;
        a = cdx * cdx + cdy * cdy - dr * dr;
        inva = a != 0 ? 1.0 / a : 0;
        mindr = -r1;
    }

    // Stops in order of offset (equal offsets keep their order), with one
    // more beyond each end for the spread mode.
    std::vector<Stop> sorted;
    sorted.reserve(src.size() + 2);
    for (const Tvg_Color_Stop &s : src) {
        double at = isfinite(s.offset) ? fmin(fmax(s.offset, 0.0), 1.0) : 0.0;
        sorted.push_back(Stop{at, (float)s.a, s.r / 255.0f, s.g / 255.0f, s.b / 255.0f});
    }
    std::stable_sort(sorted.begin(), sorted.end(), [](const Stop &x, const Stop &y) { return x.at < y.at; });
    spread = f.spread;
    Stop first = sorted.front(), last = sorted.back();
    Stop before = first, after = last;
    switch (spread) {
    case TVG_STROKE_FILL_REPEAT:
        before = last;
        before.at = last.at - 1;
        after = first;
        after.at = first.at + 1;
        break;
    case TVG_STROKE_FILL_REFLECT:
        before.at = -first.at;
        after.at = 2 - last.at;
        break;
    default:
        before.at = -1e300;
        after.at = 1e300;
        break;
    }
    stops.clear();
    stops.push_back(before);
    stops.insert(stops.end(), sorted.begin(), sorted.end());
    stops.push_back(after);
    return true;
}

uint32_t GradientSampler::color(double t) const
{
    double x = t;
    if (spread == TVG_STROKE_FILL_REPEAT) {
        x = t - floor(t);
    } else if (spread == TVG_STROKE_FILL_REFLECT) {
        double whole = floor(t);
        x = t - whole;
        if (fmod(whole, 2.0) != 0) x = 1 - x;
    }
    if (!isfinite(x)) x = 0;
    size_t n = 1, last = stops.size() - 1;
    while (n < last && !(x < stops[n].at)) ++n;
    const Stop &l = stops[n - 1], &r = stops[n];
    double span = r.at - l.at;
    float u = span > 0 ? (float)((x - l.at) / span) : 0.5f;
    u = std::min(std::max(u, 0.0f), 1.0f);
    float al = l.a + (r.a - l.a) * u;
    float rr = al * (l.r + (r.r - l.r) * u);
    float gg = al * (l.g + (r.g - l.g) * u);
    float bb = al * (l.b + (r.b - l.b) * u);
    return (uint32_t)to8(al) << 24 | (uint32_t)to8(rr) << 16 | (uint32_t)to8(gg) << 8 | to8(bb);
}

void GradientSampler::row(int x, int y, int n, uint32_t *out) const
{
    const double py = y + 0.5;
    for (int i = 0; i < n; ++i) {
        double px = x + i + 0.5;
        double gx = inv[0] * px + inv[1] * py + inv[2], gy = inv[3] * px + inv[4] * py + inv[5];
        if (linear) {
            out[i] = color(((gx - p[0]) * p[2] + (gy - p[1]) * p[3]) * p[4]);
            continue;
        }
        double pdx = gx - p[0], pdy = gy - p[1];
        double b = pdx * p[2] + pdy * p[3] + p[4] * dr;
        double c = pdx * pdx + pdy * pdy - p[4] * p[4];
        uint32_t col = 0;
        if (a == 0) {
            if (b != 0) {
                double t = 0.5 * c / b;
                if (t * dr >= mindr) col = color(t);
            }
        } else {
            double discr = b * b - a * c;
            if (discr >= 0) {
                double sq = sqrt(discr);
                double t0 = (b + sq) * inva, t1 = (b - sq) * inva;
                if (t0 * dr >= mindr)
                    col = color(t0);
                else if (t1 * dr >= mindr)
                    col = color(t1);
            }
        }
        out[i] = col;
    }
}

namespace {

// A gradient's colours through coverages cov (see compositeRun); apart, so
// that a solid colour's many short runs do not set up its buffer.
[[gnu::noinline]] void gradientRun(uint32_t *dst, const GradientSampler &gradient, int x, int y, int n,
                                   const uint8_t *cov)
{
    uint32_t col[64];
    for (int at = 0; at < n; at += 64) {
        int k = std::min(64, n - at);
        gradient.row(x + at, y, k, col);
        for (int i = 0; i < k; ++i) {
            uint32_t m = cov[at + i];
            if (!m) continue;
            uint32_t s = m == 255 ? col[i] : mulPixel(col[i], m);
            if ((s >> 24) == 255)
                dst[at + i] = s;
            else if (s)
                dst[at + i] = over(s, dst[at + i]);
        }
    }
}

} // namespace

namespace {

// A solid colour through coverages cov (see compositeRun); one for an
// opaque colour and one for any other, each apart so that the many short
// runs of a shape's edges go straight to the loop they take.
template <bool opaque> [[gnu::noinline]] void colourRun(uint32_t *dst, uint32_t color, int n, const uint8_t *cov)
{
    int i = 0;
#ifdef __SSE2__
    i = colourRun4<opaque>(dst, color, n, cov);
#endif
    for (; i < n; ++i) {
        uint32_t m = cov[i];
        if (!m) continue;
        uint32_t s = m == 255 ? color : mulPixel(color, m);
        if ((s >> 24) == 255)
            dst[i] = s;
        else if (s)
            dst[i] = over(s, dst[i]);
    }
}

} // namespace

void compositeRun(uint32_t *dst, const SpanSource &src, int x, int y, int n, const uint8_t *cov)
{
    if (src.gradient) {
        gradientRun(dst, *src.gradient, x, y, n, cov);
        return;
    }
    const uint32_t color = src.color;
    if (!color) return;
    if ((color >> 24) == 255)
        colourRun<true>(dst, color, n, cov);
    else
        colourRun<false>(dst, color, n, cov);
}

namespace {

// A gradient through coverage c over n pixels (see compositeFill); apart,
// so that a solid colour's fills do not set up its buffer.
[[gnu::noinline]] void gradientFill(uint32_t *dst, const SpanSource &src, int x, int y, int n, uint8_t c)
{
    uint8_t cov[64];
    memset(cov, c, sizeof cov);
    for (int at = 0; at < n; at += 64) compositeRun(dst + at, src, x + at, y, std::min(64, n - at), cov);
}

} // namespace

void compositeFill(uint32_t *dst, const SpanSource &src, int x, int y, int n, uint8_t c)
{
    if (src.gradient) {
        gradientFill(dst, src, x, y, n, c);
        return;
    }
    const uint32_t s = c == 255 ? src.color : mulPixel(src.color, c);
    if (!s) return;
    int i = 0;
#ifdef __SSE2__
    const __m128i s8 = _mm_set1_epi32((int)s);
    if ((s >> 24) == 255) {
        // (four at a time: the loop is not vectorized as built)
        for (; i + 4 <= n; i += 4) _mm_storeu_si128((__m128i *)(dst + i), s8);
        for (; i < n; ++i) dst[i] = s;
        return;
    }
    const __m128i ia16 = _mm_set1_epi16((short)(255 - (s >> 24)));
    for (; i + 4 <= n; i += 4) {
        __m128i *at = (__m128i *)(dst + i);
        _mm_storeu_si128(at, overConst4(ia16, s8, _mm_loadu_si128(at)));
    }
#else
    if ((s >> 24) == 255) {
        std::fill(dst, dst + n, s);
        return;
    }
#endif
    for (; i < n; ++i) dst[i] = over(s, dst[i]);
}

} // namespace tvg
