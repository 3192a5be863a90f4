// The rasteriser's work of glyph outlines (vector/glyph_work.h).
#include "vector/glyph_work.h"

#include <math.h>

#include <algorithm>

#include "vector/font_loader.h"

namespace tvg {

namespace {

struct Walk {
    const WorkMatrix &m;
    double top, bottom;
    WorkBox *box;
    double work = 0;
    double x = 0, y = 0; // the current point, device space
    void at(float ux, float uy, double *dx, double *dy) const
    {
        *dx = m.xx * ux + m.xy * uy + m.x0;
        *dy = m.yx * ux + m.yy * uy + m.y0;
        box->x0 = std::min(box->x0, *dx), box->y0 = std::min(box->y0, *dy);
        box->x1 = std::max(box->x1, *dx), box->y1 = std::max(box->y1, *dy);
    }
    // The rows from a to b that lie between top and bottom (an edge outside them still costs one).
    double rows(double a, double b) const
    {
        double lo = std::max(std::min(a, b), top), hi = std::min(std::max(a, b), bottom);
        return hi > lo ? hi - lo : 0;
    }
};

} // namespace

double outlineWork(const uint8_t *cmds, size_t ncmds, const float *pts, size_t npts, const WorkMatrix &m, double top,
                   double bottom, WorkBox *box)
{
    *box = WorkBox();
    Walk w{m, top, bottom, box};
    double sx = 0, sy = 0; // the contour's start
    size_t p = 0;
    for (size_t i = 0; i < ncmds; ++i) {
        uint8_t c = cmds[i];
        if (c == PATH_CLOSE) {
            w.work += w.rows(w.y, sy) + 1;
            w.x = sx, w.y = sy;
        } else if (c == PATH_MOVE && p + 2 <= npts) {
            w.at(pts[p], pts[p + 1], &w.x, &w.y);
            sx = w.x, sy = w.y;
            p += 2;
        } else if (c == PATH_LINE && p + 2 <= npts) {
            double nx, ny;
            w.at(pts[p], pts[p + 1], &nx, &ny);
            w.work += w.rows(w.y, ny) + 1;
            w.x = nx, w.y = ny;
            p += 2;
        } else if (c == PATH_CUBIC && p + 6 <= npts) {
            double ax, ay, bx, by, nx, ny;
            w.at(pts[p], pts[p + 1], &ax, &ay);
            w.at(pts[p + 2], pts[p + 3], &bx, &by);
            w.at(pts[p + 4], pts[p + 5], &nx, &ny);
            // the pieces grow with the root of the control polygon's length
            double len = hypot(ax - w.x, ay - w.y) + hypot(bx - ax, by - ay) + hypot(nx - bx, ny - by);
            w.work += w.rows(w.y, ay) + w.rows(ay, by) + w.rows(by, ny) + 1 + 2 * sqrt(len / 0.35);
            w.x = nx, w.y = ny;
            p += 6;
        }
        if (!(w.work < 1e300)) return INFINITY; // NaN or overflow: too much
    }
    return w.work;
}

} // namespace tvg
