/*
 * Applies a list of scene effects to premultiplied ARGB32 pixels in place. applyEffects takes the
 * effects in order and sends each one to gaussianBlur, dropShadow or recolour, then marks the
 * cairo surface dirty. The blur runs three box passes per axis, each a sliding-window sum over a
 * copy of one row or column. The shadow builds its own buffer, blurs it with the same routine and
 * composites the scene over it. Recolouring unpremultiplies a pixel, changes its straight colour
 * and premultiplies it again.
 */
#include "vector/effects.h"

#include <math.h>
#include <string.h>

#include <algorithm>

namespace tvg {

namespace {

// Three passes of a box blur come close to a gaussian (and keep edges
// monotonic); the box widths follow the usual fit to sigma.
void boxSizes(double sigma, int out[3])
{
    // The box width whose three passes give a variance near sigma squared; for sigma 2 it is
    // sqrt(17), about 4.12.
    double ideal = sqrt(12 * sigma * sigma / 3 + 1);
    int wl = (int)floor(ideal);
    // Widths must be odd so that a box centres on its pixel: 4 becomes 3, and the wider choice is
    // then 5.
    if (wl % 2 == 0) --wl;
    int wu = wl + 2;
    // How many of the three passes take the narrower width; for sigma 2 this is (48 - 27 - 36 - 9)
    // / -16 = 1.5, which rounds to 2, so the radii come out 1, 1 and 2.
    double mIdeal = (12 * sigma * sigma - 3.0 * wl * wl - 4.0 * 3 * wl - 3 * 3) / (-4.0 * wl - 4);
    int m = (int)lround(mIdeal);
    for (int i = 0; i < 3; ++i) out[i] = (i < m ? wl : wu) / 2; // radius
}

// One box pass over n pixels at `step` apart.
void boxLine(uint32_t *line, int n, int step, int r, bool wrap, std::vector<uint32_t> &tmp)
{
    // A zero radius or a line of one pixel is left as it is.
    if (r <= 0 || n <= 1) return;
    tmp.resize(n);
    // The line is read from a copy because each output is written back over pixels that later sums
    // still need.
    for (int i = 0; i < n; ++i) tmp[i] = line[(size_t)i * step];
    auto at = [&](int i) -> uint32_t {
        // Outside the line, wrapping takes pixels from the far end; otherwise the nearest edge
        // pixel repeats.
        if (wrap) {
            i %= n;
            if (i < 0) i += n;
        } else {
            i = std::min(std::max(i, 0), n - 1);
        }
        return tmp[i];
    };
    uint32_t sum[4] = {0, 0, 0, 0};
    // The window of 2r + 1 pixels around pixel 0, with each channel summed in its own 32-bit
    // total.
    for (int i = -r; i <= r; ++i) {
        uint32_t p = at(i);
        for (int c = 0; c < 4; ++c) sum[c] += (p >> (c * 8)) & 0xff;
    }
    uint32_t div = 2 * r + 1;
    for (int i = 0; i < n; ++i) {
        uint32_t o = 0;
        // Each channel is the window's mean, rounded to nearest by adding half the divisor.
        for (int c = 0; c < 4; ++c) o |= ((sum[c] + div / 2) / div) << (c * 8);
        line[(size_t)i * step] = o;
        // Slides the window one pixel by adding the pixel at i + r + 1 and dropping the one at i -
        // r; unsigned wrap-around cancels out because each sum stays non-negative.
        uint32_t in = at(i + r + 1), out = at(i - r);
        for (int c = 0; c < 4; ++c) sum[c] += ((in >> (c * 8)) & 0xff) - ((out >> (c * 8)) & 0xff);
    }
}

// The weights 54, 183 and 19 add up to 256, so white maps to 255 after the shift.
inline uint8_t lum(uint32_t r, uint32_t g, uint32_t b) { return (uint8_t)((r * 54 + g * 183 + b * 19) >> 8); }

inline uint32_t pack(uint32_t a, uint32_t r, uint32_t g, uint32_t b) { return (a << 24) | (r << 16) | (g << 8) | b; }

// Straight colour of a premultiplied pixel.
inline void unpremul(uint32_t px, uint32_t &a, uint32_t &r, uint32_t &g, uint32_t &b)
{
    a = px >> 24;
    r = (px >> 16) & 0xff;
    g = (px >> 8) & 0xff;
    b = px & 0xff;
    // A zero alpha keeps zeros and a full alpha needs no division; the min caps channels that are
    // larger than their alpha.
    if (a && a < 255) {
        r = std::min(255u, r * 255 / a);
        g = std::min(255u, g * 255 / a);
        b = std::min(255u, b * 255 / a);
    }
}

inline uint32_t premul(uint32_t a, uint32_t r, uint32_t g, uint32_t b)
{
    // Rounded to nearest: alpha 128 with red 255 gives (32640 + 127) / 255 = 128.
    return pack(a, (r * a + 127) / 255, (g * a + 127) / 255, (b * a + 127) / 255);
}

inline uint32_t mix(uint32_t x, uint32_t y, double t)
{
    double v = x + (y - (double)x) * t;
    return (uint32_t)std::min(255.0, std::max(0.0, v + 0.5));
}

void dropShadow(const Effect &e, uint32_t *px, int w, int h, int stride, float scale)
{
    double rad = e.angle * M_PI / 180.0;
    // Beyond the layer's size a shadow is simply out of sight.
    double reach = std::min(std::fabs(e.distance * scale), 100000.0);
    // The offset in device pixels. y is negated because the angle turns counter-clockwise while
    // rows grow downward, so angle 90 with distance 10 gives dx 0 and dy -10, a shadow 10 rows up;
    // a negative distance points the opposite way.
    int dx = (int)lround(reach * (e.distance < 0 ? -1 : 1) * cos(rad));
    int dy = (int)lround(-reach * (e.distance < 0 ? -1 : 1) * sin(rad));
    std::vector<uint32_t> shadow((size_t)w * h, 0);
    uint32_t sa = e.color[0][3];
    for (int y = 0; y < h; ++y) {
        int sy = y - dy;
        if (sy < 0 || sy >= h) continue;
        for (int x = 0; x < w; ++x) {
            int sx = x - dx;
            if (sx < 0 || sx >= w) continue;
            // The shadow takes the scene's alpha, scaled by the shadow colour's alpha and moved by
            // dx, dy; pixels that would come from outside the layer stay clear.
            uint32_t a = (px[(size_t)sy * stride + sx] >> 24) * sa / 255;
            if (a) shadow[(size_t)y * w + x] = premul(a, e.color[0][0], e.color[0][1], e.color[0][2]);
        }
    }
    gaussianBlur(shadow.data(), w, h, w, e.sigma * scale, 0, false);
    // The scene over its shadow.
    for (int y = 0; y < h; ++y) {
        uint32_t *row = px + (size_t)y * stride;
        const uint32_t *srow = shadow.data() + (size_t)y * w;
        for (int x = 0; x < w; ++x) {
            uint32_t s = row[x], d = srow[x];
            // Source over: each premultiplied shadow channel is weighted by what the scene's alpha
            // leaves uncovered.
            uint32_t ia = 255 - (s >> 24);
            uint32_t o = 0;
            for (int c = 0; c < 32; c += 8) {
                uint32_t v = ((s >> c) & 0xff) + (((d >> c) & 0xff) * ia + 127) / 255;
                o |= std::min(v, 255u) << c;
            }
            row[x] = o;
        }
    }
}

void recolour(const Effect &e, uint32_t *px, int w, int h, int stride)
{
    for (int y = 0; y < h; ++y) {
        uint32_t *row = px + (size_t)y * stride;
        for (int x = 0; x < w; ++x) {
            // Fully transparent pixels are skipped and stay transparent.
            if (!row[x]) continue;
            uint32_t a, r, g, b;
            unpremul(row[x], a, r, g, b);
            switch (e.kind) {
            case Effect::Fill:
                a = a * e.color[0][3] / 255;
                r = e.color[0][0];
                g = e.color[0][1];
                b = e.color[0][2];
                break;
            case Effect::Tint: {
                // Tint picks a colour between the black and white colours by luminance, then
                // blends toward it by intensity, a percentage clamped to 0..100.
                double l = lum(r, g, b) / 255.0, t = std::min(std::max(e.intensity / 100.0, 0.0), 1.0);
                r = mix(r, mix(e.color[0][0], e.color[1][0], l), t);
                g = mix(g, mix(e.color[0][1], e.color[1][1], l), t);
                b = mix(b, mix(e.color[0][2], e.color[1][2], l), t);
                break;
            }
            case Effect::Tritone: {
                double l = lum(r, g, b) / 255.0;
                // Dark halves run from shadow to midtone and bright halves from midtone to
                // highlight, with t going 0..1 across each half; blend (0..255) is the share of
                // the original colour that is kept.
                const uint8_t *lo = l < 0.5 ? e.color[0] : e.color[1];
                const uint8_t *hi = l < 0.5 ? e.color[1] : e.color[2];
                double t = l < 0.5 ? l * 2 : (l - 0.5) * 2;
                double keep = std::min(std::max(e.blend, 0), 255) / 255.0;
                r = mix(mix(lo[0], hi[0], t), r, keep);
                g = mix(mix(lo[1], hi[1], t), g, keep);
                b = mix(mix(lo[2], hi[2], t), b, keep);
                break;
            }
            default: break;
            }
            row[x] = premul(a, r, g, b);
        }
    }
}

} // namespace

void gaussianBlur(uint32_t *px, int w, int h, int stride, double sigma, int direction, bool wrap)
{
    // A non-positive or NaN sigma, or an empty image, leaves the pixels untouched; sigma is capped
    // at 1000.
    if (!(sigma > 0) || w <= 0 || h <= 0) return;
    sigma = std::min(sigma, 1000.0);
    int r[3];
    boxSizes(sigma, r);
    std::vector<uint32_t> tmp;
    for (int pass = 0; pass < 3; ++pass) {
        // Direction 1 runs rows only, direction 2 columns only, and any other value both, with the
        // axes alternating within each pass.
        if (direction != 2) {
            // Each radius is capped at the line's length, which bounds the first window sum.
            for (int y = 0; y < h; ++y) boxLine(px + (size_t)y * stride, w, 1, std::min(r[pass], w), wrap, tmp);
        }
        if (direction != 1) {
            for (int x = 0; x < w; ++x) boxLine(px + x, h, stride, std::min(r[pass], h), wrap, tmp);
        }
    }
}

void applyEffects(const std::vector<Effect> &effects, Layer &layer, float scale)
{
    uint32_t *px = layer.pixels();
    int w = cairo_image_surface_get_width(layer.surface), h = cairo_image_surface_get_height(layer.surface);
    int stride = layer.stride();
    for (const Effect &e : effects) {
        switch (e.kind) {
        // Scale turns user lengths into device pixels; border 1 selects wrapping.
        case Effect::Blur: gaussianBlur(px, w, h, stride, e.sigma * scale, e.direction, e.border == 1); break;
        case Effect::DropShadow: dropShadow(e, px, w, h, stride, scale); break;
        default: recolour(e, px, w, h, stride); break;
        }
    }
    // The pixels were written directly, so cairo is told the surface changed.
    cairo_surface_mark_dirty(layer.surface);
}

} // namespace tvg
