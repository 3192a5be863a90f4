// Point walks of the basic figures, shared by the generic primitives and the
// engines' accelerated operations so that both set exactly the same pixels.
// Arithmetic is 64-bit so extreme coordinates cannot overflow.
#pragma once

#include <cstdint>

namespace kavoz_shape {

// Bresenham line from (x0, y0) to (x1, y1), both ends included.
template <class Plot>
inline void line(int64_t x0, int64_t y0, int64_t x1, int64_t y1, Plot&& plot) {
    int64_t dx = x1 > x0 ? x1 - x0 : x0 - x1;
    int64_t dy = y1 > y0 ? y1 - y0 : y0 - y1;
    int64_t sx = x0 < x1 ? 1 : -1;
    int64_t sy = y0 < y1 ? 1 : -1;
    int64_t err = dx - dy;
    plot(x0, y0);
    while (x0 != x1 || y0 != y1) {
        int64_t e2 = 2 * err;
        if (e2 >= -dy) {
            err -= dy;
            x0 += sx;
        }
        if (e2 <= dx) {
            err += dx;
            y0 += sy;
        }
        plot(x0, y0);
    }
}

// Midpoint circle outline; the eight symmetric points of every step.
template <class Plot>
inline void circ(int64_t cx, int64_t cy, int64_t r, Plot&& plot) {
    if (r < 0) return;
    int64_t x = r, y = 0, d = 1 - r;
    while (y <= x) {
        plot(cx + x, cy + y);
        plot(cx - x, cy + y);
        plot(cx + x, cy - y);
        plot(cx - x, cy - y);
        plot(cx + y, cy + x);
        plot(cx - y, cy + x);
        plot(cx + y, cy - x);
        plot(cx - y, cy - x);
        y += 1;
        if (d < 0) {
            d += 2 * y + 1;
        } else {
            x -= 1;
            d += 2 * (y - x) + 1;
        }
    }
}

// Filled circle as horizontal spans (xa, xb inclusive, any order).
template <class Plot, class Span>
inline void circfill(int64_t cx, int64_t cy, int64_t r, Plot&& plot, Span&& span) {
    if (r < 0) return;
    if (r == 0) {
        plot(cx, cy);
        return;
    }
    if (r == 1) {
        plot(cx, cy - 1);
        span(cx - 1, cx + 1, cy);
        plot(cx, cy + 1);
        return;
    }
    int64_t x = -r, y = 0, err = 2 - 2 * r;
    do {
        span(cx + x, cx - x, cy + y);
        span(cx + x, cx - x, cy - y);
        int64_t e = err;
        if (e > x) {
            x += 1;
            err += 2 * x + 1;
        }
        if (e <= y) {
            y += 1;
            err += 2 * y + 1;
        }
    } while (x < 0);
}

}  // namespace kavoz_shape
