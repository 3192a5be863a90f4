// The rasteriser's work of glyph outlines (vector/glyph_work.h).
#include "vector/glyph_work.h"

#include <math.h>

#include <algorithm>
#include <atomic>

#include "vector/font_loader.h"
#include "vector/text_layout.h"

namespace tvg {

namespace {

// Counts calls to outlineWork; relaxed ordering is enough for a tally that glyphsWeighed reads.
std::atomic<uint64_t> weighed{0};

// Holds the device matrix, the rows that count, the box being grown and the running work for one
// outline.
struct Walk {
    const WorkMatrix &m;
    double top, bottom;
    WorkBox *box;
    double work = 0;
    double x = 0, y = 0; // the current point, device space
    // Maps a point by the affine matrix and widens the box to hold it, so the box bounds every
    // transformed point, control points included.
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
        // For a span from 10 to 30 with top 0 and bottom 20, 10 rows count.
        double lo = std::max(std::min(a, b), top), hi = std::min(std::max(a, b), bottom);
        return hi > lo ? hi - lo : 0;
    }
};

} // namespace

// Each segment costs the rows it spans between top and bottom, plus one. A cubic adds 2 * sqrt(len
// / 0.35), so a control polygon of length 35 adds 20. A close costs its edge back to the contour's
// start, and a command without enough points left is passed over without using any.
double outlineWork(const uint8_t *cmds, size_t ncmds, const float *pts, size_t npts, const WorkMatrix &m, double top,
                   double bottom, WorkBox *box)
{
    weighed.fetch_add(1, std::memory_order_relaxed);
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
        // Once the work is infinite or NaN, the walk stops and returns infinity, so any comparison
        // with a limit refuses it.
        if (!(w.work < 1e300)) return INFINITY; // NaN or overflow: too much
    }
    return w.work;
}

uint64_t glyphsWeighed() { return weighed.load(std::memory_order_relaxed); }

// Clearing kept makes the next weigh recompute.
void GlyphVerdicts::reset(size_t glyphs)
{
    kept = false;
    drawn.clear();
    drawn.reserve(glyphs);
}

const std::vector<uint8_t> &GlyphVerdicts::weigh(const TextLayout &l, const WorkMatrix &m, const WorkBox &clip,
                                                 double times, double margin, const char **why)
{
    // Verdicts are reused while the glyph count, matrix, clip, stroke factor and margin all match
    // exactly; the stored reason is reported again with them.
    const bool same = kept && drawn.size() == l.glyphs.size() && at.xx == m.xx && at.yx == m.yx && at.xy == m.xy &&
                      at.yy == m.yy && at.x0 == m.x0 && at.y0 == m.y0 && clipped.x0 == clip.x0 &&
                      clipped.y0 == clip.y0 && clipped.x1 == clip.x1 && clipped.y1 == clip.y1 && stroke == times &&
                      grown == margin;
    if (!same) {
        kept = true;
        at = m, clipped = clip, stroke = times, grown = margin;
        skipped = nullptr;
        drawn.assign(l.glyphs.size(), 0);
        // One budget of kTextWork is spent across the glyphs in order; a glyph refused for cost
        // does not stop cheaper glyphs after it from fitting.
        double left = kTextWork;
        for (size_t g = 0; g < l.glyphs.size(); ++g) {
            const TextLayout::Start a = l.glyphs[g];
            const TextLayout::Start b = g + 1 < l.glyphs.size()
                                            ? l.glyphs[g + 1]
                                            : TextLayout::Start{(uint32_t)l.cmds.size(), (uint32_t)l.pts.size()};
            // Glyphs with no commands stay undrawn.
            if (a.cmd >= b.cmd) continue;
            WorkBox box;
            // Rows count one beyond the clip on each side, and times scales the work for stroking.
            double work = times * outlineWork(&l.cmds[a.cmd], b.cmd - a.cmd, &l.pts[a.pt], b.pt - a.pt, m, clip.y0 - 1,
                                              clip.y1 + 1, &box);
            // a glyph wholly outside what is drawn on is left out at no cost
            if (box.x1 + margin < clip.x0 || box.x0 - margin > clip.x1 || box.y1 + margin < clip.y0 ||
                box.y0 - margin > clip.y1)
                continue;
            // The test is written as a negation so that a NaN work is refused too; only the first
            // reason met is kept.
            if (!(work <= kGlyphWork)) {
                skipped = skipped ? skipped : "a glyph's outline costs too much to draw";
                continue;
            }
            if (!(work <= left)) {
                skipped = skipped ? skipped : "its glyphs cost too much to draw at once";
                continue;
            }
            left -= work;
            drawn[g] = 1;
        }
    }
    *why = skipped;
    return drawn;
}

} // namespace tvg
