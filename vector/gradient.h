#pragma once
// Gradients: linear (a line from one point to another) and two-circle radial
// (from a focal circle to an end circle), with colour stops, a spread mode
// for the space beyond the ends and a transform of their own. Coordinates
// are in the user space of the paint that uses the gradient, which owns it.

#include <vector>

#include <cairo.h>

#include "vector/paint.h"

namespace tvg {

class Fill {
public:
    explicit Fill(Type kind) : matrix(identity()), kind(kind) {}
    Type type() const { return kind; }

    Tvg_Result setStops(const Tvg_Color_Stop *stops, uint32_t cnt);
    const std::vector<Tvg_Color_Stop> &stops() const { return colorStops; }

    Tvg_Stroke_Fill spread = TVG_STROKE_FILL_PAD;
    Matrix matrix;
    // Linear: x1, y1, x2, y2. Radial: cx, cy, r, fx, fy, fr.
    float v[6] = {0, 0, 0, 0, 0, 0};
    bool owned = false; // handed to a shape or text, which deletes it

    // A cairo pattern for device space, the paint placed there by
    // `placement`; null when the gradient cannot draw (no stops). The caller
    // destroys it.
    cairo_pattern_t *pattern(const Matrix &placement) const;
    Fill *duplicate() const;

private:
    Type kind;
    std::vector<Tvg_Color_Stop> colorStops;
};

inline Fill *toFill(Tvg_Gradient g) { return reinterpret_cast<Fill *>(g); }
inline Tvg_Gradient toHandle(Fill *f) { return reinterpret_cast<Tvg_Gradient>(f); }

} // namespace tvg
