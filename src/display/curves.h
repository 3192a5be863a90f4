// Arcs, ellipses, wide lines, scan-line polygons and closed Bezier curves.
// Like the other pen primitives they take the VM's RAM block and
// camera-relative coordinates, store their colour as the pen, clip to the
// clip rectangle and draw only through the display spec's pixel operations.
#pragma once

#include <cstdint>

struct kavoz_ram;

// Radii and ellipse half-axes above this draw nothing: no screen shows any
// of such a figure but a nearly straight piece, and the walks cost work in
// proportion to their size.
constexpr int64_t KAVOZ_CURVE_MAX_RADIUS = 32767;
// Vertex and step limits of the polygon and the Bezier curve.
constexpr int32_t KAVOZ_POLYGON_MAX_POINTS = 127;
constexpr int32_t KAVOZ_BEZIER_MAX_POINTS = 63;
constexpr int32_t KAVOZ_BEZIER_MAX_STEPS = 1024;
// The most pixels of the clip rectangle a Bezier curve's wide segments may
// cover together (a pixel counts once per segment that covers it).
constexpr int64_t KAVOZ_BEZIER_MAX_WORK = int64_t{1} << 24;

using kavoz_disp_plot_fn = void (*)(kavoz_ram *ram, int32_t x, int32_t y);

// Arc of radius r from a0 to a1 degrees, counter-clockwise on the screen
// (y grows downward).
void kavoz_disp_arc(kavoz_ram *ram, int32_t cx, int32_t cy, int32_t r, uint32_t colour, float a0, float a1);
// The arc's walk around the screen-coordinate centre (cx, cy), every point
// through `plot`.
void _kavoz_disp_do_arc(kavoz_ram *ram, int64_t cx, int64_t cy, int32_t r, kavoz_disp_plot_fn plot, float a0, float a1);

// Ellipse outline and filled ellipse inside the box (x0, y0)-(x1, y1).
void kavoz_disp_oval_c(kavoz_ram *ram, int32_t x0, int32_t y0, int32_t x1, int32_t y1, uint32_t colour);
void kavoz_disp_ovalfill_c(kavoz_ram *ram, int32_t x0, int32_t y0, int32_t x1, int32_t y1, uint32_t colour);

// Wide line; stores (x1, y1) as the line end like kavoz_disp_line_xyxyc.
void kavoz_disp_wline_xyxyc(kavoz_ram *ram, uint8_t width, int32_t x0, int32_t y0, int32_t x1, int32_t y1,
                            uint32_t colour);

// Scan-line (even-odd) polygon fill of n vertices. The arrays are made
// camera-relative in place: pass scratch copies. 0, or -1 when n < 3 or
// n > KAVOZ_POLYGON_MAX_POINTS.
int32_t kavoz_disp_polygonfill(kavoz_ram *ram, int16_t *xs, int16_t *ys, int32_t n, uint32_t colour);

// Closed Bezier curve through n control points, `steps` segments per point,
// drawn with wide lines. 0, or -1 when n < 3, n > KAVOZ_BEZIER_MAX_POINTS,
// steps < 2 or steps > KAVOZ_BEZIER_MAX_STEPS.
int32_t kavoz_disp_bezier(kavoz_ram *ram, const int16_t *xs, const int16_t *ys, int32_t n, int32_t steps,
                          uint32_t colour, uint8_t width);

// Ascending comparison of two int32 values (qsort-style).
int gfxPrimitivesCompareInt(const void *a, const void *b);
// The curve's point at t over `count` values (single precision).
float _evaluateBezier(const float *data, int32_t count, float t);
