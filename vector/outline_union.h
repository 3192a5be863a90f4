#pragma once
// An outline resolved once, in its own space, into the pieces of the
// boundary of the area it fills under a fill rule: its segments split where
// they cross or run along each other, each piece kept when the rule differs
// on its two sides, turned so that the winding of the kept pieces alone is
// 1 inside the filled area and 0 outside. The pieces form closed chains
// (every point where one ends is where another starts), so any affine map
// of them that does not flatten them still has a winding of one sign inside
// and 0 outside: summed as they are (Coverage::addEdges with plain), they
// give exactly the covered share of each pixel, with no resolving per row.

#include <vector>

#include "vector/paint.h"
#include "vector/raster.h"

namespace tvg {

// The pieces of an outline given as segments (pairs of points, each run
// from its first point to its second, as strokeOutline gives them), as
// pairs again. False, and pieces left empty, when the outline is too large
// to resolve cheaply or the arithmetic leaves any doubt (a point not finite,
// an order within a slab that does not settle): resolve it per row then.
bool resolveSegments(const std::vector<Point> &pairs, bool evenOdd, std::vector<Point> &pieces);

// The same for a fill's polylines, each closed from its last point back to
// its first as its edges are (appendEdges).
bool resolvePolylines(const std::vector<Polyline> &lines, bool evenOdd, std::vector<Point> &pieces);

// Whether outlines the proof refuses are resolved this way at all (on
// unless turned off): tests turn it off to draw scenes with the proof alone.
void setOutlineUnions(bool on);
bool outlineUnions();

} // namespace tvg
