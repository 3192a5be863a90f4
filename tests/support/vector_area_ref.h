// Exact areas for the vector engine's tests, computed apart from the
// engine: the share of every pixel that polygons cover under a fill rule,
// the pieces whose union is a stroke, and the dashes of a pattern.
#pragma once

#include <vector>

#include "vector/raster.h"
#include "vector/tvg.h"

namespace varea {

struct P {
    double x, y;
};

using Poly = std::vector<P>;

// The pieces whose union is the stroke of the polylines: a rectangle per
// segment, the join on the outer side of every bend (bevel triangle, miter
// quad, round wedge; round inside a curve) and the caps. Convex, either way
// round. Arcs keep within `tolerance` of the circle.
std::vector<Poly> strokePieces(const std::vector<tvg::Polyline> &lines, double width, Tvg_Stroke_Join join,
                               Tvg_Stroke_Cap cap, double miterlimit, double tolerance = 1e-4);

// The "on" parts of a dash pattern (an odd count of lengths repeats twice)
// shifted by offset, as open polylines; each polyline starts the pattern
// anew, a closed one running back to its start.
std::vector<tvg::Polyline> dashLines(const std::vector<tvg::Polyline> &lines, const std::vector<float> &pattern,
                                     float offset);

// A path (the commands and points a shape holds) mapped by m, each of its
// subpaths as a polygon closed from its last point back to its first, as a
// fill closes it: its curves split here, in double, into chords within
// `tolerance` of them (no point off the curve), apart from the engine.
std::vector<Poly> pathPolygons(const std::vector<Tvg_Path_Command> &cmds, const std::vector<tvg::Point> &pts,
                               const tvg::Matrix &m, double tolerance = 1e-3);

// The exact share (0..1) of each pixel of a w x h area covered by the
// closed polygons under the even-odd or non-zero rule.
std::vector<double> exactFill(const std::vector<Poly> &polys, bool evenOdd, int w, int h);

} // namespace varea
