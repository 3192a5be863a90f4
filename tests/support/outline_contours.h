// Closed contours given as lists of points, made into the polylines a
// fill's outline is kept as, for the outline proof and resolution tests.
#pragma once

#include <vector>

#include "vector/raster.h"

using Contours = std::vector<std::vector<tvg::Point>>;

inline std::vector<tvg::Polyline> polylines(const Contours &c)
{
    std::vector<tvg::Polyline> out;
    for (const auto &p : c) {
        tvg::Polyline l;
        l.p = p;
        l.closed = true;
        out.push_back(l);
    }
    return out;
}
