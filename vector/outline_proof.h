#pragma once
// Whether a shape's outline needs its coverage resolved under the fill rule
// at all. The plain sum of the signed areas its edges sweep is the exact
// coverage, under either rule, when no two of its contours cross, touch or
// run along each other, none crosses or touches itself, and the winding is
// 0 or one sign (+1 or -1, the same everywhere) all over the plane: a star,
// a ring with its hole turned the other way, a thin stroke's polygon. The
// answer is worked out once in the outline's own space and holds for every
// affine map of it that does not flatten it: crossings and windings do not
// change under one (a map that mirrors only turns every winding's sign).
// It is conservative: any touching, overlap, crossing or doubt in the
// arithmetic, or an outline too large to look at cheaply, answers no.

#include <vector>

#include "vector/paint.h"
#include "vector/raster.h"

namespace tvg {

// The polylines of a fill, each closed from its last point back to its
// first as its edges are (appendEdges).
bool needsNoResolving(const std::vector<Polyline> &lines);

// An outline given as segments: pairs of points, each pair run from its
// first point to its second (strokeOutline).
bool segmentsNeedNoResolving(const std::vector<Point> &pairs);

// A closed contour of an outline given as segments (strokeOutline): its
// pairs first .. first + count - 1, and whether it stands apart from the
// rest: a polygon of positive area (as strokePolygons makes them) that
// neither crosses nor touches itself, whose box meets no other contour's
// box. Its edges summed alone are the exact coverage of what it covers,
// and nothing else of the outline covers any of it.
struct OutlineContour {
    size_t first, count;
    bool apart;
};
// The contours in order; none at all when the outline does not close into
// contours, has a point that is not finite, or has too many contours whose
// boxes meet to look at cheaply.
std::vector<OutlineContour> contoursApart(const std::vector<Point> &pairs);

// Whether outlines kept for reuse are looked at at all (on unless turned
// off): tests turn it off to draw the same scenes resolved throughout.
void setOutlineProofs(bool on);
bool outlineProofs();

} // namespace tvg
