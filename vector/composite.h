#pragma once
// Coverage laid straight into a premultiplied ARGB32 target by source-over,
// with a solid colour or a gradient evaluated per pixel centre. The
// arithmetic is the one cairo's image backend uses for a colour or gradient
// through an 8-bit mask, so both ways of drawing agree.

#include <stdint.h>

#include <vector>

#include "vector/gradient.h"

namespace tvg {

// Colour of a gradient at device pixels: linear, or two-circle radial
// (points no circle passes get no colour), with the spread mode beyond
// the ends.
class GradientSampler {
public:
    // The gradient placed by `placement`; false when it cannot draw this
    // way (no stops, a degenerate geometry or transform).
    bool init(const Fill &f, const Matrix &placement);
    // Premultiplied colours of n pixels of device row y from column x.
    void row(int x, int y, int n, uint32_t *out) const;

private:
    uint32_t color(double t) const;
    struct Stop {
        double at;
        float a, r, g, b; // alpha 0..255, colour 0..1
    };
    std::vector<Stop> stops; // sorted, with one stop beyond each end
    Tvg_Stroke_Fill spread = TVG_STROKE_FILL_PAD;
    bool linear = true;
    double inv[6]; // device to gradient space: x' = inv[0] x + inv[1] y + inv[2], y' = inv[3] x + inv[4] y + inv[5]
    double p[6];   // linear: x1, y1, dx, dy, 1 / length squared; radial: see row
    double a = 0, inva = 0, dr = 0, mindr = 0;
};

// What is laid: a solid premultiplied colour or a gradient.
struct SpanSource {
    uint32_t color = 0;
    const GradientSampler *gradient = nullptr;
};

// The premultiplied ARGB of a straight colour, rounded as cairo rounds it.
uint32_t premultiplied(const uint8_t rgba[4]);

// Lays n pixels of device row y from column x, pixel i with coverage
// cov[i]; dst points to the pixel of (x, y).
void compositeRun(uint32_t *dst, const SpanSource &src, int x, int y, int n, const uint8_t *cov);

// The same with coverage c for every one of the n pixels.
void compositeFill(uint32_t *dst, const SpanSource &src, int x, int y, int n, uint8_t c);

} // namespace tvg
