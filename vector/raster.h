#pragma once
// The shape rasterizer: paths flattened into polylines, strokes turned into
// polygons (segments, joins, caps, dashes), and polygons scan-converted into
// an 8-bit coverage mask by signed-area accumulation. The mask is then laid
// through cairo with the shape's colour or gradient, so clips, groups and
// blend operators of the renderer apply as for everything else.

#include <stdint.h>

#include <vector>

#include <cairo.h>

#include "vector/paint.h"

namespace tvg {

struct Stroke;

struct Polyline {
    std::vector<Point> p;
    bool closed = false;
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

// Coverage of polygons over a device area.
class Coverage {
public:
    // The device area x0..x1, y0..y1 (exclusive ends); false when empty.
    bool begin(int x0, int y0, int x1, int y1);
    // A closed polygon, its points mapped by m to the device.
    void addPolygon(const Point *p, size_t n, const Matrix &m);
    // An A8 surface of the coverage times alpha (placed at originX/Y in
    // device space), or null when nothing is covered. The caller destroys
    // it before the next begin (it borrows this object's buffer).
    cairo_surface_t *finish(bool evenOdd, bool antialias, float alpha = 1.0f);
    int originX() const { return ox; }
    int originY() const { return maskY; }

private:
    void line(float x0, float y0, float x1, float y1);
    void lineClipped(float x0, float y0, float x1, float y1);
    int ox = 0, oy = 0, w = 0, h = 0;
    std::vector<float> acc; // (w + 2) cells per row
    std::vector<unsigned char> mask;
    int minRow = 0, maxRow = -1, maskY = 0;
};

} // namespace tvg
