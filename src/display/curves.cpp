// Arcs, ellipses, wide lines, scan-line polygons and closed Bezier curves.
#include "display/curves.h"

#include <algorithm>
#include <cfloat>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <vector>

#include "display/draw.h"
#include "display/ram.h"
#include "display/shapes.h"

namespace {

// Shortcut to the pixel operations of the RAM's definition.
inline const kavoz_pixel_ops &ops(const kavoz_ram *r) { return r->def->ops; }

using kavoz_shape::box_inside;
using kavoz_shape::clamp32;
using kavoz_shape::rejected;

// Pen points of one figure: direct when its box lies inside the clip
// rectangle, else tested against it.
struct PenPlot {
    kavoz_ram *ram;
    kavoz_disp_cliprect c;
    bool direct;
    void operator()(int64_t x, int64_t y) const
    {
        // The clip rectangle is half-open: x0 and y0 are inside, x1 and y1 are not. With direct
        // set, the caller has already found the figure's box inside it.
        if (direct || (x >= c.x0 && x < c.x1 && y >= c.y0 && y < c.y1))
            ops(ram).setPixelFromPen(ram, static_cast<int32_t>(x), static_cast<int32_t>(y));
    }
};

// Plots the pen with no clip test; kavoz_disp_arc chooses it only when the arc's box lies inside
// the clip rectangle.
void plot_direct(kavoz_ram *ram, int32_t x, int32_t y) { ops(ram).setPixelFromPen(ram, x, y); }

// ------------------------------------------------------------------ ellipse

// The outline and the filled ellipse share their walks; `Fig` receives the
// points or spans.
template <class Point, class HSpan>
void oval_walk(int64_t cx, int64_t cy, int64_t rx, int64_t ry, Point &&point, HSpan &&span)
{
    // A is rx squared and C is ry squared; B and D, their doubles, are what the decision terms
    // gain per step.
    const int64_t A = rx * rx, B = 2 * A, C = ry * ry, D = 2 * C;
    // Upper and lower part.
    {
        // First walk: starting from the top and bottom points, x grows by one each step and y
        // drops by one whenever d is non-negative, until i (growing by D a step) reaches h. Every
        // step emits four mirrored points and spans on rows cy - y and cy + y, so a row can
        // receive several spans, each wider than the last.
        int64_t e = B * ry - B;
        int64_t d = A / 4 + C - A * ry;
        bool g = d >= 0;
        int64_t h = g ? e : B * ry;
        int64_t i = D, j = 3 * C, x = 0, y = ry;
        while (i < h) {
            if (d >= 0) y -= 1;
            x += 1;
            point(cx + x, cy + y);
            point(cx - x, cy + y);
            point(cx + x, cy - y);
            point(cx - x, cy - y);
            span(cx + x, cx - x, cy - y);
            span(cx + x, cx - x, cy + y);
            const int64_t e2 = h - B;
            d += j - (g ? e : 0);
            g = d >= 0;
            e = e2;
            if (g) h = e2;
            i += D;
            j += D;
        }
    }
    // Left and right part.
    point(cx + rx, cy);
    point(cx - rx, cy);
    span(cx + rx, cx - rx, cy);
    int64_t r = C / 4 + A - C * rx;
    const bool f = r < 0;
    int64_t m = f ? D * rx : D * rx - D;
    // When m is below B, only the middle row is drawn.
    if (m < B) return;
    int64_t n = B, a = 3 * A, x = f ? rx : rx - 1;
    if (!f) r -= D * rx - D;
    int64_t yu = cy - 1, yo = cy + 1;
    // The walk ends when m and n are both zero, or once q falls below B + n.
    while (m != 0 || n != 0) {
        point(cx + x, yu);
        point(cx - x, yu);
        point(cx + x, yo);
        point(cx - x, yo);
        span(cx + x, cx - x, yu);
        span(cx + x, cx - x, yo);
        const bool p = a + r < 0;
        const int64_t q = p ? m : m - D;
        if (!p) x -= 1;
        r += a - (p ? 0 : m - D);
        a += B;
        yu -= 1;
        yo += 1;
        if (q < B + n) break;
        n += B;
        m = q;
    }
}

struct OvalBox {
    int64_t minx, miny, maxx, maxy, rx, ry, cx, cy;
};

bool oval_setup(kavoz_ram *ram, int32_t x0, int32_t y0, int32_t x1, int32_t y1, uint32_t colour, OvalBox &b,
                kavoz_disp_cliprect &c)
{
    kavoz_drawstate *d = ram->drawstate;
    // The pen takes the colour even when nothing is drawn.
    d->pen = colour;
    // Corners become camera-relative in 64 bits and may be given in any order.
    const int64_t X0 = static_cast<int64_t>(x0) - d->camera_x, Y0 = static_cast<int64_t>(y0) - d->camera_y;
    const int64_t X1 = static_cast<int64_t>(x1) - d->camera_x, Y1 = static_cast<int64_t>(y1) - d->camera_y;
    b.minx = std::min(X0, X1);
    b.maxx = std::max(X0, X1);
    b.miny = std::min(Y0, Y1);
    b.maxy = std::max(Y0, Y1);
    c = kavoz_disp_get_clip(ram);
    // Returns false when the box misses the clip rectangle or a radius exceeds
    // KAVOZ_CURVE_MAX_RADIUS.
    if (rejected(c, b.minx, b.miny, b.maxx, b.maxy)) return false;
    // Radii are half the box extents, rounded down, and the centre is minx + rx. For example, x0 =
    // 10 and x1 = 21 give rx = 5 and cx = 15, so the rightmost pixel is 20, one inside the box.
    b.rx = (b.maxx - b.minx) >> 1;
    b.ry = (b.maxy - b.miny) >> 1;
    if (b.rx > KAVOZ_CURVE_MAX_RADIUS || b.ry > KAVOZ_CURVE_MAX_RADIUS) return false;
    b.cx = b.minx + b.rx;
    b.cy = b.miny + b.ry;
    return true;
}

// ------------------------------------------------------------------ wide line

struct Murphy {
    // u and v are the major and minor extents, both non-negative after normalising, and ku and kv
    // are their doubles. kd = kv - ku and kt = u - kv are the stepping thresholds. oct2 marks y as
    // the major axis, and quad4 marks a line whose y decreases.
    int64_t u, v, ku, kt, kv, kd;
    bool oct2, quad4;
};

// One line parallel to the ideal one: u + 1 points from (x, y). Only the
// points whose major coordinate falls in the clip rectangle are visited; the
// position after p steps is known in closed form (the error term stays in
// (-u, u], so the number of diagonal steps is the one keeping it there).
template <class Plot>
void _murphyParaline(const Murphy &m, int64_t x, int64_t y, int64_t d1, const kavoz_disp_cliprect &c, Plot &plot)
{
    // The parallel line's start error d1, negated, held in 128 bits so that p * kv cannot
    // overflow.
    const __int128 D0 = -static_cast<__int128>(d1);
    // Major axis: x (always increasing) in the first octant, else y.
    const int64_t ydir = m.quad4 ? -1 : 1;
    // p is limited to points whose major coordinate lies in the clip rectangle; the minor
    // coordinate is left to plot. When y decreases along the major axis, y - p must lie in [y0, y1
    // - 1], so p runs from y - (y1 - 1) to y - y0.
    int64_t p0 = 0, p1 = m.u;
    if (!m.oct2) {
        p0 = std::max<int64_t>(p0, c.x0 - x);
        p1 = std::min<int64_t>(p1, c.x1 - 1 - x);
    } else if (ydir > 0) {
        p0 = std::max<int64_t>(p0, c.y0 - y);
        p1 = std::min<int64_t>(p1, c.y1 - 1 - y);
    } else {
        p0 = std::max<int64_t>(p0, y - (c.y1 - 1));
        p1 = std::min<int64_t>(p1, y - c.y0);
    }
    for (int64_t p = p0; p <= p1; ++p) {
        // diagonal steps among the first p: ceil((D0 + p*kv - u) / ku)
        const __int128 num = D0 + static_cast<__int128>(p) * m.kv - m.u;
        // Division truncates toward zero, which already rounds a negative quotient up; only a
        // positive quotient with a remainder needs the increment.
        __int128 k = num / m.ku;
        if (num % m.ku != 0 && num > 0) ++k;
        const int64_t diag = static_cast<int64_t>(k);
        if (!m.oct2)
            plot(x + p, y + ydir * diag);
        else
            plot(x + diag, y + ydir * p);
    }
}

template <class Plot>
void _murphyWideline(int64_t x1, int64_t y1, int64_t x2, int64_t y2, uint8_t width, const kavoz_disp_cliprect &c,
                     Plot &plot)
{
    // The start point is moved half the width perpendicular to the line, and parallel lines are
    // then drawn across the width from there.
    const float offset = static_cast<float>(width) / 2.f;
    Murphy m{};
    m.u = x2 - x1;
    m.v = y2 - y1;
    // Endpoints are swapped so that x never decreases. The sign of v then goes into quad4, and the
    // axes are swapped when y changes more than x.
    if (m.u < 0) {
        std::swap(x1, x2);
        std::swap(y1, y2);
        m.u = -m.u;
        m.v = -m.v;
    }
    m.quad4 = m.v < 0;
    if (m.quad4) m.v = -m.v;
    m.oct2 = m.v > m.u;
    if (m.oct2) std::swap(m.u, m.v);
    m.ku = m.u + m.u;
    m.kv = m.v + m.v;
    m.kd = m.kv - m.ku;
    m.kt = m.u - m.kv;

    int64_t d0 = 0, d1 = 0, dd = 0;
    // ang is the slope angle of the normalised extents, between 0 and 45 degrees since v <= u; u
    // is positive because wline_impl handles vertical segments itself.
    const float ang = std::atan(static_cast<float>(m.v) / static_cast<float>(m.u));
    const float sang = std::sin(ang), cang = std::cos(ang);
    int64_t ptx, pty;
    if (!m.oct2) {
        ptx = x1 + std::lrint(offset * sang);
        pty = m.quad4 ? y1 + std::lrint(offset * cang) : y1 - std::lrint(offset * cang);
    } else {
        ptx = x1 - std::lrint(offset * cang);
        pty = m.quad4 ? y1 - std::lrint(offset * sang) : y1 + std::lrint(offset * sang);
    }
    const double ox = static_cast<double>(ptx - x1), oy = static_cast<double>(pty - y1);
    // tk is four times the offset length times the line length. dd grows by ku on every step
    // across and by kv more on a diagonal one, and the walk stops once dd exceeds tk.
    const int64_t tk = static_cast<int64_t>(4.0 * std::sqrt(ox * ox + oy * oy) *
                                            std::sqrt(static_cast<double>(m.u) * m.u + static_cast<double>(m.v) * m.v));
    for (int64_t q = 0; dd <= tk; ++q) {
        _murphyParaline(m, ptx, pty, d1, c, plot);
        if (d0 < m.kt) { // square move
            if (!m.oct2)
                pty += m.quad4 ? -1 : 1;
            else
                ptx += 1;
        } else { // diagonal move
            dd += m.kv;
            d0 -= m.ku;
            if (d1 < m.kt) { // normal diagonal
                if (!m.oct2) {
                    ptx -= 1;
                    pty += m.quad4 ? -1 : 1;
                } else {
                    ptx += 1;
                    pty += m.quad4 ? 1 : -1;
                }
                d1 += m.kv;
            } else { // double square move, extra parallel line
                if (!m.oct2)
                    ptx -= 1;
                else
                    pty += m.quad4 ? 1 : -1;
                // A double square move checks the width bound again before drawing its extra
                // parallel line, then finishes the second square.
                d1 += m.kd;
                if (dd > tk) return;
                _murphyParaline(m, ptx, pty, d1, c, plot);
                if (!m.oct2)
                    pty += m.quad4 ? -1 : 1;
                else
                    ptx += 1;
            }
        }
        dd += m.ku;
        d0 += m.kv;
    }
}

// Float to integer without undefined behaviour for values out of range.
inline int64_t float_to_int(float f, bool round_even)
{
    // NaN compares unequal to itself and gives 0. Values beyond about 9e18 in either direction
    // saturate at half the int64 range.
    if (!(f == f)) return 0;
    if (f >= 9.0e18f) return INT64_MAX / 2;
    if (f <= -9.0e18f) return INT64_MIN / 2;
    // With round_even, the value is rounded in the current rounding mode (to nearest, ties to
    // even, by default); otherwise it is truncated toward zero.
    return round_even ? static_cast<int64_t>(std::nearbyint(f)) : static_cast<int64_t>(f);
}

void wline_impl(kavoz_ram *ram, uint8_t width, int64_t x0, int64_t y0, int64_t x1, int64_t y1, uint32_t colour)
{
    // Width 1 is handed to the thin line with coordinates clamped to 32 bits, returning before the
    // line state below is set.
    if (width == 1) {
        kavoz_disp_line_xyxyc(ram, clamp32(x0), clamp32(y0), clamp32(x1), clamp32(y1), colour);
        return;
    }
    kavoz_drawstate *d = ram->drawstate;
    d->pen = colour;
    // The line end is stored truncated to 16 bits and the restart flag is cleared, even for width
    // 0, which then draws nothing.
    d->line_end_x = static_cast<int16_t>(x1);
    d->line_end_y = static_cast<int16_t>(y1);
    d->line_restart = 0;
    if (width == 0) return;
    // h is half the width, rounded down. Width 5 gives h = 2, so a single point becomes a square
    // from x0 - 2 to x0 + 2.
    const int64_t h = (width >> 1) & 0x7F;
    if (x0 == x1 && y0 == y1) {
        kavoz_disp_rectfill_c(ram, clamp32(x0 - h), clamp32(y0 - h), clamp32(x0 + h), clamp32(y0 + h), colour);
        return;
    }
    // Vertical and horizontal segments are filled as rectangles widened by h across the line only.
    if (x0 == x1) {
        kavoz_disp_rectfill_c(ram, clamp32(x0 - h), clamp32(y0), clamp32(x0 + h), clamp32(y1), colour);
        return;
    }
    if (y0 == y1) {
        kavoz_disp_rectfill_c(ram, clamp32(x0), clamp32(y0 - h), clamp32(x1), clamp32(y0 + h), colour);
        return;
    }
    const int64_t X0 = x0 - d->camera_x, Y0 = y0 - d->camera_y, X1 = x1 - d->camera_x, Y1 = y1 - d->camera_y;
    const kavoz_disp_cliprect c = kavoz_disp_get_clip(ram);
    const int64_t minx = std::min(X0, X1) - h, maxx = std::max(X0, X1) + h;
    const int64_t miny = std::min(Y0, Y1) - h, maxy = std::max(Y0, Y1) + h;
    // Rejects against the box widened by h; when that box lies inside the clip rectangle, points
    // skip the per-point test.
    if (rejected(c, minx, miny, maxx, maxy)) return;
    PenPlot plot{ram, c, box_inside(c, minx, miny, maxx, maxy)};
    // Traced twice, as the thick lines this follows are.
    _murphyWideline(X0, Y0, X1, Y1, width, c, plot);
    _murphyWideline(X0, Y0, X1, Y1, width, c, plot);
}

// Pixels of the clip rectangle that wline_impl may visit for one segment, an
// upper bound: the rectangle a degenerate, vertical or horizontal segment
// fills, the points of a thin line, or the parallel lines of the two traces
// of a wide one (at most 3 * width + 8 lines a trace, each of at most the
// segment's major length and the clip rectangle's extent along it).
int64_t wline_work(const kavoz_ram *ram, uint8_t width, int64_t x0, int64_t y0, int64_t x1, int64_t y1,
                   const kavoz_disp_cliprect &c)
{
    // Width 0 draws nothing and costs nothing.
    if (width == 0) return 0;
    const kavoz_drawstate *d = ram->drawstate;
    x0 -= d->camera_x;
    x1 -= d->camera_x;
    y0 -= d->camera_y;
    y1 -= d->camera_y;
    // Uses the same h and the same rectangle cases as wline_impl, applied to camera-relative
    // points.
    const int64_t h = width == 1 ? 0 : (width >> 1) & 0x7F;
    const bool rect = width > 1 && (x0 == x1 || y0 == y1);
    // A rectangle's pixels span its box; a sloped line's box is widened by h.
    const int64_t hx = rect && y0 == y1 && x0 != x1 ? 0 : h, hy = rect && x0 == x1 && y0 != y1 ? 0 : h;
    const int64_t minx = std::min(x0, x1) - hx, maxx = std::max(x0, x1) + hx;
    const int64_t miny = std::min(y0, y1) - hy, maxy = std::max(y0, y1) + hy;
    // cols and rows count only the part inside the clip rectangle. For example, width 3 from (0,
    // 5) to (9, 5) in a large clip rectangle has h = 1, hx = 0 and hy = 1, giving 10 x 3 = 30.
    const int64_t cols = std::min<int64_t>(maxx, c.x1 - 1) - std::max<int64_t>(minx, c.x0) + 1;
    const int64_t rows = std::min<int64_t>(maxy, c.y1 - 1) - std::max<int64_t>(miny, c.y0) + 1;
    if (cols <= 0 || rows <= 0) return 0;
    if (rect) return cols * rows;
    // A sloped line costs one point per major step, capped by the clip rectangle's extent along
    // the major axis. For a wide line this is multiplied by 2 * (3 * width + 8); width 4 over 50
    // major steps bounds at 2 * 20 * 51 = 2040.
    const bool xmajor = std::llabs(x1 - x0) >= std::llabs(y1 - y0);
    const int64_t major =
        std::min<int64_t>(std::max(std::llabs(x1 - x0), std::llabs(y1 - y0)) + 1, xmajor ? c.x1 - c.x0 : c.y1 - c.y0);
    return width == 1 ? major : 2 * (3 * static_cast<int64_t>(width) + 8) * major;
}

} // namespace

// ------------------------------------------------------------------ arc

void _kavoz_disp_do_arc(kavoz_ram *ram, int64_t cx, int64_t cy, int32_t r, kavoz_disp_plot_fn plot, float a0, float a1)
{
    // Angles are in degrees and must be finite; r = 0 is allowed.
    if (r < 0 || r > KAVOZ_CURVE_MAX_RADIUS || !std::isfinite(a0) || !std::isfinite(a1)) return;
    // k converts degrees to radians. y is negated so that growing angles turn counterclockwise on
    // a screen whose y grows downward.
    const float k = 0.017453292f, rf = static_cast<float>(r);
    const float s0 = a0 * k, s1 = a1 * k;
    const int64_t xs = static_cast<int64_t>(std::round(rf * std::cos(s0)));
    const int64_t ys = static_cast<int64_t>(std::round(-rf * std::sin(s0)));
    const int64_t xe = static_cast<int64_t>(std::round(rf * std::cos(s1)));
    const int64_t ye = static_cast<int64_t>(std::round(-rf * std::sin(s1)));
    // Quadrants in screen terms: 0 is upper right (x >= 0, y <= 0), 1 upper left, 2 lower left,
    // and 3 lower right (x >= 0, y > 0).
    auto quadrant = [](int64_t x, int64_t y) { return x >= 0 ? (y > 0 ? 3 : 0) : (y < 0 ? 1 : 2); };
    const int qs = quadrant(xs, ys);
    int qe = quadrant(xe, ye);
    // qe is pushed past qs by a full turn where needed, so the walk only counts quadrants upward.
    if (qs > qe) qe += 4;
    // Both ends in one quadrant means either a short arc or one that goes almost all the way
    // round. For example, a0 = 0 and a1 = 359.9 with a small r both land on (r, 0) in quadrant 0;
    // since t0 < 90 and t1 >= 270, qe becomes 4 and the walk goes round the whole circle.
    if (qs == qe) {
        auto reduce = [](float a) {
            float t = std::fmod(a, 360.f);
            if (t < 0) t += 360.f;
            return t >= 360.f ? 0.f : t;
        };
        const float t0 = reduce(a0), t1 = reduce(a1);
        if (t1 < t0 || (t0 < 90.f && t1 >= 270.f)) qe += 4;
    }
    // Step directions for the start quadrant, counterclockwise on screen. In quadrant 0 both x and
    // y decrease, moving from (r, 0) toward (0, -r).
    const int qm = qs & 3;
    int64_t sx = (qm == 0 || qm == 1) ? -1 : 1;
    int64_t sy = (qm == 0 || qm == 3) ? -1 : 1;
    const int64_t rr = static_cast<int64_t>(r) * r;
    auto put = [&](int64_t x, int64_t y) {
        const int64_t px = cx + x, py = cy + y;
        if (px >= INT32_MIN && px <= INT32_MAX && py >= INT32_MIN && py <= INT32_MAX)
            plot(ram, static_cast<int32_t>(px), static_cast<int32_t>(py));
    };
    int64_t x = xs, y = ys;
    int q = qs;
    // A full turn is about 8r steps; the bound only guards degenerate walks.
    for (int64_t budget = 8 * static_cast<int64_t>(r) + 64; budget > 0; --budget) {
        bool done = false;
        // On a quadrant's far axis (x = 0 in even quadrants, y = 0 in odd ones), one direction
        // flips and the walk enters the next quadrant, unless that axis ends the last quadrant.
        while ((q & 1) == 0 ? x == 0 : y == 0) {
            if (q == qe) {
                done = true;
                break;
            }
            if ((q & 1) == 0)
                sy = -sy;
            else
                sx = -sx;
            ++q;
        }
        if (done) break;
        // In the last quadrant, the walk stops once both coordinates have reached or passed the
        // end point.
        if (q == qe && (sx < 0 ? x <= xe : x >= xe) && (sy < 0 ? y <= ye : y >= ye)) break;
        put(x, y);
        const int64_t nx = x + sx, ny = y + sy;
        // Each step moves x, y or both, whichever leaves the squared distance closest to r
        // squared. x moves unless y alone is strictly best, and y moves unless x alone is at least
        // as good as both others.
        const int64_t ex = std::llabs(nx * nx + y * y - rr);
        const int64_t exy = std::llabs(nx * nx + ny * ny - rr);
        const int64_t ey = std::llabs(x * x + ny * ny - rr);
        const bool mx = ey >= std::min(ex, exy), my = ex > std::min(exy, ey);
        if (mx) x = nx;
        if (my) y = ny;
    }
    // The final point is plotted unless the walk ended back on its start point after crossing
    // quadrants.
    if (!(x == xs && y == ys && qs != qe)) put(x, y);
}

void kavoz_disp_arc(kavoz_ram *ram, int32_t cx, int32_t cy, int32_t r, uint32_t colour, float a0, float a1)
{
    kavoz_drawstate *d = ram->drawstate;
    d->pen = colour;
    // The pen is set before the radius check, so a rejected arc still changes it.
    if (r < 0 || r > KAVOZ_CURVE_MAX_RADIUS) return;
    const int64_t X = static_cast<int64_t>(cx) - d->camera_x, Y = static_cast<int64_t>(cy) - d->camera_y;
    const kavoz_disp_cliprect c = kavoz_disp_get_clip(ram);
    if (rejected(c, X - r, Y - r, X + r, Y + r)) return;
    // Only an arc whose whole bounding square lies in the clip rectangle skips the per-pixel test.
    const bool direct = box_inside(c, X - r, Y - r, X + r, Y + r);
    _kavoz_disp_do_arc(ram, X, Y, r, direct ? plot_direct : kavoz_disp_safeSetPixelFromPen, a0, a1);
}

// ------------------------------------------------------------------ ellipses

void kavoz_disp_oval_c(kavoz_ram *ram, int32_t x0, int32_t y0, int32_t x1, int32_t y1, uint32_t colour)
{
    OvalBox b;
    kavoz_disp_cliprect c;
    if (!oval_setup(ram, x0, y0, x1, y1, colour, b, c)) return;
    const PenPlot plot{ram, c, box_inside(c, b.minx, b.miny, b.maxx, b.maxy)};
    // The walk starts at x = 1, so the top and bottom points are plotted here.
    plot(b.cx, b.cy + b.ry);
    plot(b.cx, b.cy - b.ry);
    oval_walk(b.cx, b.cy, b.rx, b.ry, plot, [](int64_t, int64_t, int64_t) {});
}

void kavoz_disp_ovalfill_c(kavoz_ram *ram, int32_t x0, int32_t y0, int32_t x1, int32_t y1, uint32_t colour)
{
    OvalBox b;
    kavoz_disp_cliprect c;
    if (!oval_setup(ram, x0, y0, x1, y1, colour, b, c)) return;
    const kavoz_pixel_ops &o = ops(ram);
    // The centre column from the top of the box to cy + ry is drawn first; the walk's spans then
    // fill each row, skipping rows outside the clip rectangle.
    o.v_line(ram, clamp32(b.cy + b.ry), clamp32(b.miny), clamp32(b.cx));
    oval_walk(
        b.cx, b.cy, b.rx, b.ry, [](int64_t, int64_t) {},
        [&](int64_t xa, int64_t xb, int64_t y) {
            if (y >= c.y0 && y < c.y1) o.h_line(ram, clamp32(xa), clamp32(xb), static_cast<int32_t>(y));
        });
}

// ------------------------------------------------------------------ wide line

void kavoz_disp_wline_xyxyc(kavoz_ram *ram, uint8_t width, int32_t x0, int32_t y0, int32_t x1, int32_t y1,
                            uint32_t colour)
{
    wline_impl(ram, width, x0, y0, x1, y1, colour);
}

// ------------------------------------------------------------------ polygon

int gfxPrimitivesCompareInt(const void *a, const void *b)
{
    // Three-way comparison of two int32 values, avoiding the overflow a subtraction could hit.
    const int32_t x = *static_cast<const int32_t *>(a), y = *static_cast<const int32_t *>(b);
    return (x > y) - (x < y);
}

int32_t kavoz_disp_polygonfill(kavoz_ram *ram, int16_t *xs, int16_t *ys, int32_t n, uint32_t colour)
{
    kavoz_drawstate *d = ram->drawstate;
    d->pen = colour;
    // The pen is set even when the arguments are rejected with -1.
    if (n < 3 || n > KAVOZ_POLYGON_MAX_POINTS || !xs || !ys) return -1;
    // Camera-relative vertices; the arrays get them too (16-bit, as stored),
    // while the fill works on the exact values.
    int64_t vx[KAVOZ_POLYGON_MAX_POINTS], vy[KAVOZ_POLYGON_MAX_POINTS];
    for (int32_t i = 0; i < n; ++i) {
        // Vertices become camera-relative, and the caller's arrays are overwritten with these
        // values truncated to 16 bits.
        vx[i] = static_cast<int64_t>(xs[i]) - d->camera_x;
        vy[i] = static_cast<int64_t>(ys[i]) - d->camera_y;
        xs[i] = static_cast<int16_t>(vx[i]);
        ys[i] = static_cast<int16_t>(vy[i]);
    }
    const int64_t minx = *std::min_element(vx, vx + n), maxx = *std::max_element(vx, vx + n);
    const int64_t miny = *std::min_element(vy, vy + n), maxy = *std::max_element(vy, vy + n);
    const kavoz_disp_cliprect c = kavoz_disp_get_clip(ram);
    // A polygon that misses the clip rectangle returns 0, the same as one that was drawn.
    if (rejected(c, minx, miny, maxx, maxy)) return 0;
    const kavoz_pixel_ops &o = ops(ram);
    int64_t ints[KAVOZ_POLYGON_MAX_POINTS];
    // Rows outside the clip rectangle draw nothing.
    const int64_t ya = std::max<int64_t>(miny, c.y0), yb = std::min<int64_t>(maxy, c.y1 - 1);
    for (int64_t y = ya; y <= yb; ++y) {
        int k = 0;
        for (int32_t i = 0; i < n; ++i) {
            // Each edge runs from the previous vertex to the current one and is oriented so that
            // y1 < y2; horizontal edges add no crossings.
            const int32_t i1 = i == 0 ? n - 1 : i - 1, i2 = i;
            int64_t y1 = vy[i1], y2 = vy[i2], x1, x2;
            if (y1 < y2) {
                x1 = vx[i1];
                x2 = vx[i2];
            } else if (y1 > y2) {
                y2 = vy[i1];
                y1 = vy[i2];
                x2 = vx[i1];
                x1 = vx[i2];
            } else {
                continue;
            }
            // Each edge counts on rows y1 to y2 - 1, so a vertex shared by two edges is not
            // counted twice. On the last row, maxy, edges ending there count instead, so the
            // bottom row is filled. The crossing x is kept in 16.16, with the height fraction
            // scaled before it multiplies the x change.
            if ((y >= y1 && y < y2) || (y == maxy && y > y1 && y <= y2))
                ints[k++] = ((y - y1) * 65536 / (y2 - y1)) * (x2 - x1) + x1 * 65536;
        }
        std::sort(ints, ints + k);
        for (int i = 0; i + 1 < k; i += 2) {
            // Crossings are filled in pairs, each end moved one unit inward and rounded to the
            // nearest pixel. For example, crossings at x = 3 and x = 7 give a = 196609 and b =
            // 458751, so xa = 3 and xb = 7.
            const int64_t a = ints[i] + 1, b = ints[i + 1] - 1;
            const int64_t xa = (a >> 16) + ((a >> 15) & 1), xb = (b >> 16) + ((b >> 15) & 1);
            o.h_line(ram, clamp32(xa), clamp32(xb), static_cast<int32_t>(y));
        }
    }
    return 0;
}

// ------------------------------------------------------------------ Bezier

float _evaluateBezier(const float *data, int32_t count, float t)
{
    // t below 0 gives the first value, and t from count upward gives the last; in between, mu = t
    // / count lies in [0, 1).
    if (t < 0.f) return data[0];
    if (t >= static_cast<float>(count)) return data[count - 1];
    const float mu = t / static_cast<float>(count);
    const int32_t N = count - 1;
    // Each term is the Bernstein weight C(N, k) mu^k (1 - mu)^(N - k) times data[k]. For example,
    // count 3 and t = 1.5 give mu = 0.5 and weights 0.25, 0.5, 0.25.
    float result = 0.f, muk = 1.f, munk = std::pow(1.f - mu, static_cast<float>(N));
    // Near the end of the curve (1 - mu)^N leaves the normal range of a float
    // (with many points it is 0), and dividing it back up would give the
    // last points no weight at all: each term then takes its own power.
    const bool own_power = munk < FLT_MIN;
    for (int32_t k = 0; k <= N; ++k) {
        int32_t nn = N, kn = k, nkn = N - k;
        if (own_power) munk = std::pow(1.f - mu, static_cast<float>(N - k));
        float blend = muk * munk;
        muk *= mu;
        // 1 - mu is positive here, since t < count.
        munk /= (1.f - mu);
        // The binomial factor is built by multiplying by N, N - 1, ... 1 while dividing by the
        // factors of k and N - k in the same loop, rather than forming factorials.
        while (nn >= 1) {
            blend *= static_cast<float>(nn);
            nn--;
            if (kn > 1) {
                blend /= static_cast<float>(kn);
                kn--;
            }
            if (nkn > 1) {
                blend /= static_cast<float>(nkn);
                nkn--;
            }
        }
        result += data[k] * blend;
    }
    return result;
}

int32_t kavoz_disp_bezier(kavoz_ram *ram, const int16_t *xs, const int16_t *ys, int32_t n, int32_t steps,
                          uint32_t colour, uint8_t width)
{
    ram->drawstate->pen = colour;
    // The pen is set before the argument checks.
    if (n < 3 || n > KAVOZ_BEZIER_MAX_POINTS || steps < 2 || steps > KAVOZ_BEZIER_MAX_STEPS || !xs || !ys) return -1;
    float x[KAVOZ_BEZIER_MAX_POINTS + 1], y[KAVOZ_BEZIER_MAX_POINTS + 1];
    for (int32_t i = 0; i < n; ++i) {
        x[i] = xs[i];
        y[i] = ys[i];
    }
    // Entry n repeats the first point. Only the first sample, taken with n + 1 values at t = 0,
    // includes it, and that sample equals the first point.
    x[n] = xs[0];
    y[n] = ys[0];
    // The curve's points first (they stay within the control points' 16-bit
    // range), so that the segments are weighed before any is drawn.
    const int32_t segments = n * steps + 1;
    // A thread_local buffer of x, y pairs, reused across calls.
    thread_local std::vector<int32_t> pts;
    pts.resize(2 * (static_cast<size_t>(segments) + 1));
    const float step = 1.f / static_cast<float>(steps);
    float t = 0.f;
    // The first sample is rounded to nearest; later ones are truncated toward zero.
    pts[0] = clamp32(float_to_int(_evaluateBezier(x, n + 1, t), true));
    pts[1] = clamp32(float_to_int(_evaluateBezier(y, n + 1, t), true));
    for (int32_t k = 1; k <= segments; ++k) {
        t += step;
        pts[2 * k] = clamp32(float_to_int(_evaluateBezier(x, n, t), false));
        pts[2 * k + 1] = clamp32(float_to_int(_evaluateBezier(y, n, t), false));
    }
    const kavoz_disp_cliprect c = kavoz_disp_get_clip(ram);
    int64_t work = 0;
    // The summed work bound stops growing once it passes KAVOZ_BEZIER_MAX_WORK; a curve over the
    // limit returns -1 with nothing drawn.
    for (int32_t k = 0; k < segments && work <= KAVOZ_BEZIER_MAX_WORK; ++k)
        work += wline_work(ram, width, pts[2 * k], pts[2 * k + 1], pts[2 * k + 2], pts[2 * k + 3], c);
    if (work > KAVOZ_BEZIER_MAX_WORK) return -1;
    for (int32_t k = 0; k < segments; ++k)
        wline_impl(ram, width, pts[2 * k], pts[2 * k + 1], pts[2 * k + 2], pts[2 * k + 3], colour);
    return 0;
}
