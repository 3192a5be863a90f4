#pragma once
// An outline cut, the first time it is drawn, into the pieces of the
// boundary of the area it fills under a fill rule, the way outline_union.h
// does it but at the cost of a plain draw: its points are put on a grid
// fine against a device pixel, so whether two segments cross is decided in
// integers, exactly; the segments are cut where they cross; and the winding
// beside every piece follows from the one beside the contour's leftmost
// point, handed on along the contour and changed by one at each crossing.
// A piece is kept, turned the way that makes the winding of the kept pieces
// alone 1 inside the filled area and 0 outside, where the fill rule differs
// on its two sides. As with outline_union, the kept pieces close, so any
// affine map of them is summed as it is (Coverage::addEdges with plain).
//
// Where contours share a point, a corner lies on another segment (the
// segment is cut there) or contours run along one segment, the winding is
// handed on round the point. Segments that run along each other are cut
// where an end of one lies inside the other, so that they are one segment
// run twice or more; run the same way, they are taken as lying side by
// side, in a fixed order, so that together they part the windings the fill
// rule sees either side of the line they run along.

#include <vector>

#include "vector/paint.h"
#include "vector/raster.h"

namespace tvg {

// The pieces of an outline given as segments (pairs of points, as
// strokeOutline gives them), as pairs again; `scale` is the most a device
// pixel is of a unit of the outline's space (outlineScale), which sets the
// grid. False, with pieces empty, when the segments do not close into
// contours, a point is not finite or too far out for the grid, or the
// crossings or the work are more than the outline's size makes worth it.
bool cutSegments(const std::vector<Point> &pairs, bool evenOdd, float scale, std::vector<Point> &pieces);

// The same for a fill's polylines, each closed from its last point back to
// its first as its edges are (appendEdges).
bool cutPolylines(const std::vector<Polyline> &lines, bool evenOdd, float scale, std::vector<Point> &pieces);

// For tests, on the calling thread: where segments were cut inside others,
// the outline is swept again whole (true) rather than only round the few
// segments the cut made (false, the default). The pieces are the same.
void cutWithWholeSecondLook(bool whole);

// For tests, on the calling thread: the sweep that finds where segments
// meet compares every box it keeps exactly, one at a time (true), rather
// than sixteen at a time on a coarse grid first (false, the default). The
// pieces are the same, and so is when the cut gives up.
void cutWithPlainSearch(bool plain);
// For tests, on the calling thread: points read and dropped where in line,
// crossings sorted along their segments and pieces written one at a time,
// the plain way (true), rather than the quicker way (false, the default).
// The pieces are the same.
void cutPlainly(bool plain);

} // namespace tvg
