/*
 * Turns a Fill's kind, parameters, stops and spread into a cairo pattern placed in device space,
 * and makes copies of a Fill. setStops replaces the stop list that pattern reads, and pattern
 * hands its result to the caller to destroy.
 */
#include "vector/gradient.h"

#include <math.h>

#include "vector/render.h"

namespace tvg {

Tvg_Result Fill::setStops(const Tvg_Color_Stop *stops, uint32_t cnt)
{
    // A count of 0 empties the stop list, and pattern then returns null.
    if (cnt > 0 && !stops) return TVG_RESULT_INVALID_ARGUMENT;
    colorStops.assign(stops, stops + cnt);
    return TVG_RESULT_SUCCESS;
}

cairo_pattern_t *Fill::pattern(const Matrix &placement) const
{
    if (colorStops.empty()) return nullptr;
    cairo_pattern_t *p;
    if (kind == Type::LinearGradient) {
        p = cairo_pattern_create_linear(v[0], v[1], v[2], v[3]);
    } else {
        // End circle (cx, cy, r); focal circle (fx, fy, fr) where offset 0 starts.
        p = cairo_pattern_create_radial(v[3], v[4], fmaxf(v[5], 0), v[0], v[1], fmaxf(v[2], 0));
    }
    for (const Tvg_Color_Stop &s : colorStops) {
        // Offsets are clamped into [0, 1], and NaN or infinity becomes 0: 1.5 gives 1 and -0.2
        // gives 0.
        double off = isfinite(s.offset) ? fmin(fmax(s.offset, 0.0), 1.0) : 0.0;
        cairo_pattern_add_color_stop_rgba(p, off, s.r / 255.0, s.g / 255.0, s.b / 255.0, s.a / 255.0);
    }
    switch (spread) {
    case TVG_STROKE_FILL_REFLECT: cairo_pattern_set_extend(p, CAIRO_EXTEND_REFLECT); break;
    case TVG_STROKE_FILL_REPEAT: cairo_pattern_set_extend(p, CAIRO_EXTEND_REPEAT); break;
    default: cairo_pattern_set_extend(p, CAIRO_EXTEND_PAD); break;
    }
    // cairo's pattern matrix maps device space to gradient space: the inverse.
    Matrix whole = placement * matrix;
    // A singular transform leaves the pattern on cairo's identity matrix rather than failing the
    // whole pattern.
    if (invertible(whole)) {
        cairo_matrix_t cm = toCairo(whole);
        if (cairo_matrix_invert(&cm) == CAIRO_STATUS_SUCCESS) cairo_pattern_set_matrix(p, &cm);
    }
    // cairo reports failure through the pattern's status instead of returning null, so the status
    // is checked here.
    if (cairo_pattern_status(p) != CAIRO_STATUS_SUCCESS) {
        cairo_pattern_destroy(p);
        return nullptr;
    }
    return p;
}

Fill *Fill::duplicate() const
{
    // The copy starts unowned, because `owned` is not copied and defaults to false.
    Fill *f = new Fill(kind);
    f->spread = spread;
    f->matrix = matrix;
    for (int i = 0; i < 6; ++i) f->v[i] = v[i];
    f->colorStops = colorStops;
    return f;
}

} // namespace tvg
