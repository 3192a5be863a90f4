// Point walks of the basic figures, shared by the generic primitives and the
// engines' accelerated operations so that both set exactly the same pixels.
// Arithmetic is 64-bit so extreme coordinates cannot overflow.
#pragma once

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>

#include "display/draw.h"

namespace kavoz_shape {

// A 64-bit coordinate saturated to 32 bits.
inline int32_t clamp32(int64_t v)
{
    return static_cast<int32_t>(std::min<int64_t>(std::max<int64_t>(v, INT32_MIN), INT32_MAX));
}

// Bounding box [minx, maxx] x [miny, maxy] against a clip rectangle: wholly
// outside it, or wholly inside it.
inline bool rejected(const kavoz_disp_cliprect &c, int64_t minx, int64_t miny, int64_t maxx, int64_t maxy)
{
    return std::min<int64_t>(c.x1, maxx) < std::max<int64_t>(c.x0, minx) ||
           std::min<int64_t>(c.y1, maxy) < std::max<int64_t>(c.y0, miny);
}
inline bool box_inside(const kavoz_disp_cliprect &c, int64_t minx, int64_t miny, int64_t maxx, int64_t maxy)
{
    return minx >= c.x0 && maxx < c.x1 && miny >= c.y0 && maxy < c.y1;
}

// floor(sqrt(n)) for 0 <= n < 2^126.
inline int64_t isqrt(__int128 n)
{
    if (n <= 0) return 0;
    int64_t s = static_cast<int64_t>(std::sqrt(static_cast<long double>(n)));
    while (static_cast<__int128>(s) * s > n) --s;
    while (static_cast<__int128>(s + 1) * (s + 1) <= n) ++s;
    return s;
}

// Sorted, merged union of closed intervals [lo, hi] (empty ones dropped);
// at most N intervals.
template <int N> struct interval_set {
    int64_t lo[N], hi[N];
    int n = 0;
    void add(int64_t a, int64_t b)
    {
        if (a > b) return;
        int i = n++;
        while (i > 0 && lo[i - 1] > a) {
            lo[i] = lo[i - 1];
            hi[i] = hi[i - 1];
            --i;
        }
        lo[i] = a;
        hi[i] = b;
    }
    void merge()
    {
        int m = 0;
        for (int i = 0; i < n; ++i) {
            if (m > 0 && lo[i] <= hi[m - 1] + 1) {
                hi[m - 1] = std::max(hi[m - 1], hi[i]);
            } else {
                lo[m] = lo[i];
                hi[m] = hi[i];
                ++m;
            }
        }
        n = m;
    }
};

// Offsets d >= 0 with c + d or c - d in [lo, hi).
template <int N> inline void add_mirror_window(interval_set<N> &s, int64_t c, int64_t lo, int64_t hi, int64_t dmax)
{
    auto add = [&](int64_t a, int64_t b) { s.add(std::max<int64_t>(a, 0), std::min(b, dmax)); };
    add(lo - c, hi - 1 - c);
    add(c - (hi - 1), c - lo);
}

// Bresenham line from (x0, y0) to (x1, y1), both ends included.
template <class Plot> inline void line(int64_t x0, int64_t y0, int64_t x1, int64_t y1, Plot &&plot)
{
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

// The same points as line(), but only those whose major-axis coordinate lies
// in [lo, hi) (x for lines at least as wide as tall, else y), found in closed
// form: step n of the walk is at minor offset floor((2n*minor + major) /
// (2*major)). Long lines far outside the clip thus cost nothing.
template <class Plot>
inline void line_window(int64_t x0, int64_t y0, int64_t x1, int64_t y1, int64_t xlo, int64_t xhi, int64_t ylo,
                        int64_t yhi, Plot &&plot)
{
    const int64_t dx = x1 > x0 ? x1 - x0 : x0 - x1;
    const int64_t dy = y1 > y0 ? y1 - y0 : y0 - y1;
    const int64_t sx = x0 < x1 ? 1 : -1;
    const int64_t sy = y0 < y1 ? 1 : -1;
    const bool xmajor = dx >= dy;
    const int64_t major = xmajor ? dx : dy, minor = xmajor ? dy : dx;
    const int64_t m0 = xmajor ? x0 : y0, s = xmajor ? sx : sy;
    const int64_t lo = xmajor ? xlo : ylo, hi = xmajor ? xhi : yhi;
    // Steps n in [0, major] with m0 + s*n in [lo, hi).
    int64_t n0, n1;
    if (s > 0) {
        n0 = lo - m0;
        n1 = hi - 1 - m0;
    } else {
        n0 = m0 - (hi - 1);
        n1 = m0 - lo;
    }
    if (n0 < 0) n0 = 0;
    if (n1 > major) n1 = major;
    for (int64_t n = n0; n <= n1; ++n) {
        int64_t off = 0;
        if (major != 0)
            off = static_cast<int64_t>((static_cast<__int128>(2) * n * minor + major) /
                                       (static_cast<__int128>(2) * major));
        if (xmajor)
            plot(x0 + sx * n, y0 + sy * off);
        else
            plot(x0 + sx * off, y0 + sy * n);
    }
}

// The eight points symmetric to (x, y) about the centre (cx, cy).
template <class Plot> inline void plot_octants(int64_t cx, int64_t cy, int64_t x, int64_t y, Plot &&plot)
{
    plot(cx + x, cy + y);
    plot(cx - x, cy + y);
    plot(cx + x, cy - y);
    plot(cx - x, cy - y);
    plot(cx + y, cy + x);
    plot(cx - y, cy + x);
    plot(cx + y, cy - x);
    plot(cx - y, cy - x);
}

// Midpoint circle outline; the eight symmetric points of every step.
template <class Plot> inline void circ(int64_t cx, int64_t cy, int64_t r, Plot &&plot)
{
    if (r < 0) return;
    int64_t x = r, y = 0, d = 1 - r;
    while (y <= x) {
        plot_octants(cx, cy, x, y, plot);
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
template <class Plot, class Span> inline void circfill(int64_t cx, int64_t cy, int64_t r, Plot &&plot, Span &&span)
{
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

// ---------------------------------------------------------------- windowed walks
//
// Circles far larger than the clip rectangle would walk O(r) points that are
// almost all invisible. The walks below visit only the steps that can reach
// the window [xlo, xhi) x [ylo, yhi), computing the walk's state at a step in
// closed form, and make exactly the same plot and span calls (for the visible
// part) as circ() and circfill() do.

// Step y of circ() (the walk plots its eight points with this x): while the
// walk is far from the diagonal, x is the largest x with x(x-1) < r^2 - y^2;
// its last one or two steps are walked. Requires r >= 2.
class circ_steps {
public:
    explicit circ_steps(int64_t r) : r_(r)
    {
        // ym: last y with g(y) >= y + 2 (g(y) - y falls as y grows).
        int64_t lo = 0, hi = r;
        while (lo < hi) {
            int64_t m = lo + (hi - lo + 1) / 2;
            if (g(m) >= m + 2)
                lo = m;
            else
                hi = m - 1;
        }
        ym_ = lo;
        int64_t y = ym_ + 1, x = g(y);
        while (y <= x && ntail_ < kTail) {
            tail_x_[ntail_++] = x;
            __int128 d = static_cast<__int128>(y + 1) * (y + 1) + static_cast<__int128>(x) * x - x -
                         static_cast<__int128>(r_) * r_;
            ++y;
            if (d >= 0) --x;
        }
        end_ = y;
    }
    // First step not plotted.
    int64_t end() const { return end_; }
    int64_t x_at(int64_t y) const { return y <= ym_ ? g(y) : tail_x_[y - ym_ - 1]; }

private:
    static constexpr int kTail = 8;
    int64_t g(int64_t y) const
    {
        const __int128 n = static_cast<__int128>(r_) * r_ - static_cast<__int128>(y) * y;
        int64_t x = isqrt(n) + 1;
        while (x > 0 && static_cast<__int128>(x) * (x - 1) >= n) --x;
        return x;
    }
    int64_t r_, ym_ = 0, end_ = 0;
    int64_t tail_x_[kTail];
    int ntail_ = 0;
};

template <class Plot>
inline void circ_window(int64_t cx, int64_t cy, int64_t r, int64_t xlo, int64_t xhi, int64_t ylo, int64_t yhi,
                        Plot &&plot)
{
    if (r < 64) {
        circ(cx, cy, r, plot);
        return;
    }
    const circ_steps steps(r);
    interval_set<4> ys;
    add_mirror_window(ys, cy, ylo, yhi, steps.end() - 1);
    add_mirror_window(ys, cx, xlo, xhi, steps.end() - 1);
    ys.merge();
    for (int i = 0; i < ys.n; ++i)
        for (int64_t y = ys.lo[i]; y <= ys.hi[i]; ++y) {
            const int64_t x = steps.x_at(y);
            plot_octants(cx, cy, x, y, plot);
        }
}

// Rows of the circfill() walk: the steps at row y have x running from a(y)
// to b(y). The walk starts in columns (each column x climbs to row t(x),
// known in closed form while the path is steep), passes a few steps near the
// diagonal, which are walked, and ends in rows (each row y ends at c(y),
// known in closed form while the path is flat). Requires r >= 16.
class circfill_rows {
public:
    explicit circfill_rows(int64_t r) : r_(r)
    {
        // xs: last column with t(x) <= -x - 2; the columns up to xs + 1 keep
        // the column form.
        int64_t lo = -r, hi = -2;
        while (lo < hi) {
            int64_t m = lo + (hi - lo + 1) / 2;
            if (t(m) <= -m - 2)
                lo = m;
            else
                hi = m - 1;
        }
        xl_ = lo + 1;
        ycol_ = t(xl_);
        int64_t x = xl_, y = ycol_, prev = -1;
        for (;;) {
            if (y != prev && y > ycol_ && R(y) >= 0 && isqrt(R(y)) <= y && x <= c(y)) break;
            if (nmid_ == kMid) { // never seen: stop the figure here rather than walk on
                x = 0;
                break;
            }
            mid_x_[nmid_] = x;
            mid_y_[nmid_++] = y;
            prev = y;
            const __int128 e = E(x, y);
            const int64_t nx = e > x ? x + 1 : x, ny = e <= y ? y + 1 : y;
            x = nx;
            y = ny;
            if (x >= 0) break;
        }
        y1_ = y;
        a1_ = x;
    }
    // The x range of row y; false when the walk has no step there.
    bool row(int64_t y, int64_t &a, int64_t &b) const
    {
        if (y < 0) return false;
        if (y < ycol_) {
            int64_t lo = -r_, hi = xl_;
            while (lo < hi) {
                int64_t m = lo + (hi - lo) / 2;
                if (t(m) >= y)
                    hi = m;
                else
                    lo = m + 1;
            }
            a = b = lo;
            if (lo + 1 <= xl_ && y == t(lo) && E(lo, y) > y) b = lo + 1;
            return true;
        }
        if (y < y1_ || a1_ >= 0) {
            bool any = false;
            for (int i = 0; i < nmid_; ++i)
                if (mid_y_[i] == y) {
                    if (!any) a = mid_x_[i];
                    b = mid_x_[i];
                    any = true;
                }
            return any;
        }
        if (y == y1_) {
            a = a1_;
        } else {
            const int64_t p = R(y - 1) >= 0 ? c(y - 1) : -1;
            a = E(p, y - 1) > p ? p + 1 : p;
            if (a >= 0) return false;
        }
        b = R(y) >= 0 ? std::max(a, c(y)) : -1;
        return true;
    }

private:
    static constexpr int kMid = 256;
    __int128 rr() const { return static_cast<__int128>(r_) * r_; }
    // The walk's error term at (x, y): it steps x when E > x and y when E <= y.
    __int128 E(int64_t x, int64_t y) const
    {
        return static_cast<__int128>(x + 1) * (x + 1) + static_cast<__int128>(y + 1) * (y + 1) - rr();
    }
    __int128 T(int64_t x) const { return rr() - static_cast<__int128>(x + 1) * (x + 1) + x; }
    int64_t t(int64_t x) const { return isqrt(T(x)); }
    __int128 R(int64_t y) const { return rr() - static_cast<__int128>(y + 1) * (y + 1) + y; }
    int64_t c(int64_t y) const { return -1 - isqrt(R(y)); }
    int64_t r_, xl_ = 0, ycol_ = 0, y1_ = 0, a1_ = 0;
    int64_t mid_x_[kMid], mid_y_[kMid];
    int nmid_ = 0;
};

// circfill() restricted to the window: plot(x, y) for the visible single
// points of small circles, span(xa, xb, y, count) stands for
// `count` consecutive identical spans, already clipped to the window
// (xa <= xb); the order of the spans on every row is the walk's.
template <class Plot, class Span>
inline void circfill_window(int64_t cx, int64_t cy, int64_t r, int64_t xlo, int64_t xhi, int64_t ylo, int64_t yhi,
                            Plot &&plot, Span &&span)
{
    if (xlo >= xhi || ylo >= yhi) return;
    auto clipped = [&](int64_t xa, int64_t xb, int64_t y) {
        if (y < ylo || y >= yhi) return;
        if (xa > xb) std::swap(xa, xb);
        xa = std::max(xa, xlo);
        xb = std::min(xb, xhi - 1);
        if (xa <= xb) span(xa, xb, y, int64_t{1});
    };
    if (r < 16) {
        circfill(
            cx, cy, r,
            [&](int64_t x, int64_t y) {
                if (x >= xlo && x < xhi && y >= ylo && y < yhi) plot(x, y);
            },
            [&](int64_t xa, int64_t xb, int64_t y) { clipped(xa, xb, y); });
        return;
    }
    const circfill_rows rows(r);
    interval_set<2> ys;
    add_mirror_window(ys, cy, ylo, yhi, r);
    ys.merge();
    const int64_t xfull = std::min(xlo - cx, cx - (xhi - 1));
    for (int i = 0; i < ys.n; ++i)
        for (int64_t y = ys.lo[i]; y <= ys.hi[i]; ++y) {
            int64_t a, b;
            if (!rows.row(y, a, b)) continue;
            const int64_t k = y == 0 ? 2 : 1; // row cy gets both spans of each step
            for (int side = 0; side < (y == 0 ? 1 : 2); ++side) {
                const int64_t row = side == 0 ? cy + y : cy - y;
                if (row < ylo || row >= yhi) continue;
                const int64_t full = std::min(b, xfull) - a + 1;
                if (full > 0) span(xlo, xhi - 1, row, full * k);
                for (int64_t x = std::max(a, xfull + 1); x <= b; ++x) {
                    const int64_t xa = std::max(cx + x, xlo), xb = std::min(cx - x, xhi - 1);
                    if (xa > xb) break; // spans only shrink from here
                    span(xa, xb, row, k);
                }
            }
        }
}

} // namespace kavoz_shape
