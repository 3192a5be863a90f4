#pragma once
// The shape rasterizer: paths flattened into polylines, strokes turned into
// polygons (segments, joins, caps, dashes), and polygons scan-converted into
// 8-bit coverage by signed-area accumulation. The coverage is either laid
// straight into the target (composite.h) or, where clips, groups and blend
// operators of the renderer apply, made a mask that cairo lays.

#include <stdint.h>

#include <math.h>
#include <string.h>

#include <algorithm>
#include <vector>

#include <cairo.h>

#include "vector/paint.h"

namespace tvg {

struct Stroke;

struct Polyline {
    std::vector<Point> p;
    bool closed = false;
    // 1 for a point inside a flattened curve (the path is smooth there);
    // empty when no point is known to be.
    std::vector<uint8_t> smooth;
};

// The path as polylines; curves split finely enough for a device scale
// `scale` (device pixels per user unit).
std::vector<Polyline> flattenPath(const std::vector<Tvg_Path_Command> &cmds, const std::vector<Point> &pts,
                                  float scale);

// Keeps the part from begin to end (0..1) of the length: of each polyline
// when simultaneous, else of all of them in order.
std::vector<Polyline> trimPolylines(const std::vector<Polyline> &in, float begin, float end, bool simultaneous);

// The outline of a stroke as polygons of one orientation (their union is
// the stroke), in the polylines' space.
void strokePolygons(const std::vector<Polyline> &lines, const Stroke &stroke, float scale,
                    std::vector<std::vector<Point>> &out);

// A polygon edge in device space from (x0, y0) down to (x1, y1), y0 < y1,
// with its winding (+1 when the polygon runs down it, else -1) and slope.
struct Edge {
    float x0, y0, x1, y1;
    float dir, dxdy;
};

// Appends the edges of a closed polygon, its points mapped by m to the
// device, and grows b by them. Horizontal and broken edges are left out.
void appendEdges(const Point *p, size_t n, const Matrix &m, std::vector<Edge> &edges, Bounds &b);

// Coverage of polygons over a device area, accumulated as signed area and
// cover per cell. Every row is computed from the edges in device
// coordinates alone, so an area cut into bands gives the same values as in
// one piece. The cells are all zero between uses: reading them back
// (finish or sweep) clears them.
class Coverage {
public:
    ~Coverage();
    // The device area x0..x1, y0..y1 (exclusive ends); false when empty.
    bool begin(int x0, int y0, int x1, int y1);
    void addEdges(const Edge *e, size_t n);
    // An A8 surface of the coverage times alpha (placed at originX/Y in
    // device space), or null when nothing is covered. The caller destroys
    // it before the next begin (it borrows this object's buffer).
    cairo_surface_t *finish(bool evenOdd, bool antialias, float alpha = 1.0f);
    int originX() const { return ox; }
    int originY() const { return maskY; }

    // Hands the coverage over row by row: sink(y, x, n, cov) with device
    // row y and the n coverages of columns x..x+n-1, the stretch of the row
    // from its first covered pixel to its last (pixels between may have
    // none).
    template <class Sink> void sweep(bool evenOdd, bool antialias, float alpha, Sink &&sink);

private:
    void line(float x0, float y0, float x1, float y1, float dir, float dxdy);
    void lineClipped(const Edge &e);
    void clearRows();
    template <bool evenOdd, bool antialias, class Sink> void sweepRows(float scale, Sink &sink);
    static inline uint8_t value(float sum, bool evenOdd, bool antialias, float scale)
    {
        float v = fabsf(sum);
        if (evenOdd) {
            v = fmodf(v, 2.0f);
            if (v > 1) v = 2 - v;
        } else if (v > 1) {
            v = 1;
        }
        if (!antialias) v = v >= 0.5f ? 1.0f : 0.0f;
        return (uint8_t)(v * scale + 0.5f);
    }
    int ox = 0, oy = 0, w = 0, h = 0, pitch = 0; // pitch: cells per row, a multiple of 4
    std::vector<float> acc;
    std::vector<unsigned char> mask;
    std::vector<uint8_t> rowCoverage; // one row's coverage while sweeping
    int minRow = 0, maxRow = -1, maskY = 0;
};

template <class Sink> void Coverage::sweep(bool evenOdd, bool antialias, float alpha, Sink &&sink)
{
    const float scale = 255.0f * std::min(std::max(alpha, 0.0f), 1.0f);
    // The fill rule and anti-aliasing decided once, outside the loops.
    if (evenOdd)
        antialias ? sweepRows<true, true>(scale, sink) : sweepRows<true, false>(scale, sink);
    else
        antialias ? sweepRows<false, true>(scale, sink) : sweepRows<false, false>(scale, sink);
}

template <bool evenOdd, bool antialias, class Sink> void Coverage::sweepRows(float scale, Sink &sink)
{
    if (rowCoverage.size() < (size_t)pitch) rowCoverage.resize(pitch);
    uint8_t *out = rowCoverage.data();
    for (int y = minRow; y <= maxRow; ++y) {
        float *row = acc.data() + (size_t)y * pitch;
        float sum = 0;
        int x = 0, first = w, last = -1;
        while (x < w) {
            // Cells of four at a time: where all four are zero the coverage
            // stays what it was over the whole stretch.
            uint32_t bits[4];
            memcpy(bits, row + x, sizeof bits);
            if ((bits[0] | bits[1] | bits[2] | bits[3]) == 0) {
                int end = x + 4;
                while (end < w) {
                    memcpy(bits, row + end, sizeof bits);
                    if (bits[0] | bits[1] | bits[2] | bits[3]) break;
                    end += 4;
                }
                end = std::min(end, w);
                uint8_t c = value(sum, evenOdd, antialias, scale);
                memset(out + x, c, end - x);
                if (c) {
                    first = std::min(first, x);
                    last = end - 1;
                }
                x = end;
                continue;
            }
            uint8_t any = 0;
            for (int k = 0; k < 4; ++k) {
                sum += row[x + k];
                row[x + k] = 0;
                uint8_t c = value(sum, evenOdd, antialias, scale);
                out[x + k] = c;
                any |= c;
            }
            if (any) {
                first = std::min(first, x);
                last = std::min(x + 3, w - 1);
            }
            x += 4;
        }
        for (int k = w; k < pitch; ++k) row[k] = 0;
        if (last >= first) sink(oy + y, ox + first, last - first + 1, (const uint8_t *)out + first);
    }
    minRow = h;
    maxRow = -1;
}

} // namespace tvg
