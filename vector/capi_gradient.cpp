// C interface: linear and radial gradients.

#include <math.h>

#include <algorithm>

#include "vector/gradient.h"
#include "vector/tvg.h"

using namespace tvg;

namespace {

// Gives back the Fill only when the handle converts to one and its type is the requested kind.
// Otherwise it gives null, so a linear call handed a radial gradient is refused instead of writing
// the wrong slots of v.
Fill *asKind(Tvg_Gradient g, Type kind)
{
    Fill *f = toFill(g);
    return f && f->type() == kind ? f : nullptr;
}

} // namespace

extern "C" {

Tvg_Gradient tvg_linear_gradient_new(void) { return toHandle(new Fill(Type::LinearGradient)); }

Tvg_Gradient tvg_radial_gradient_new(void) { return toHandle(new Fill(Type::RadialGradient)); }

// The start point goes to v[0..1] and the end point to v[2..3]. Slots 4 and 5, which only the
// radial kind reads, are left untouched.
Tvg_Result tvg_linear_gradient_set(Tvg_Gradient grad, float x1, float y1, float x2, float y2)
{
    Fill *f = asKind(grad, Type::LinearGradient);
    if (!f) return TVG_RESULT_INVALID_ARGUMENT;
    f->v[0] = x1;
    f->v[1] = y1;
    f->v[2] = x2;
    f->v[3] = y2;
    return TVG_RESULT_SUCCESS;
}

// Any output pointer may be null, and that value is then skipped. A radial gradient is refused as
// a whole, even if every pointer is null.
Tvg_Result tvg_linear_gradient_get(Tvg_Gradient grad, float *x1, float *y1, float *x2, float *y2)
{
    Fill *f = asKind(grad, Type::LinearGradient);
    if (!f) return TVG_RESULT_INVALID_ARGUMENT;
    if (x1) *x1 = f->v[0];
    if (y1) *y1 = f->v[1];
    if (x2) *x2 = f->v[2];
    if (y2) *y2 = f->v[3];
    return TVG_RESULT_SUCCESS;
}

Tvg_Result tvg_radial_gradient_set(Tvg_Gradient grad, float cx, float cy, float r, float fx, float fy, float fr)
{
    Fill *f = asKind(grad, Type::RadialGradient);
    // Either radius below zero is refused before anything is written, so a failed call leaves all
    // six slots as they were. A radius of exactly zero is accepted.
    if (!f || r < 0 || fr < 0) return TVG_RESULT_INVALID_ARGUMENT;
    // The slot order is centre x, centre y, radius, focal x, focal y, focal radius. The getter
    // below reads the slots back by the same index.
    float v[6] = {cx, cy, r, fx, fy, fr};
    std::copy(v, v + 6, f->v);
    return TVG_RESULT_SUCCESS;
}

Tvg_Result tvg_radial_gradient_get(Tvg_Gradient grad, float *cx, float *cy, float *r, float *fx, float *fy, float *fr)
{
    Fill *f = asKind(grad, Type::RadialGradient);
    if (!f) return TVG_RESULT_INVALID_ARGUMENT;
    // The outputs are listed in slot order, so v[i] lands in out[i]; each null entry is skipped.
    float *out[6] = {cx, cy, r, fx, fy, fr};
    for (int i = 0; i < 6; ++i) {
        if (out[i]) *out[i] = f->v[i];
    }
    return TVG_RESULT_SUCCESS;
}

Tvg_Result tvg_gradient_set_color_stops(Tvg_Gradient grad, const Tvg_Color_Stop *color_stop, uint32_t cnt)
{
    // Only a null handle is checked here, and either gradient kind is accepted. Checks on the
    // stops themselves are left to setStops, whose result is returned as is.
    if (!grad) return TVG_RESULT_INVALID_ARGUMENT;
    return toFill(grad)->setStops(color_stop, cnt);
}

Tvg_Result tvg_gradient_get_color_stops(const Tvg_Gradient grad, const Tvg_Color_Stop **color_stop, uint32_t *cnt)
{
    // cnt is required but color_stop is optional, so a caller can ask for the count alone.
    if (!grad || !cnt) return TVG_RESULT_INVALID_ARGUMENT;
    const auto &stops = toFill(grad)->stops();
    // An empty list yields null rather than data() of an empty vector. Otherwise the pointer
    // points into the list that stops() returns.
    if (color_stop) *color_stop = stops.empty() ? nullptr : stops.data();
    *cnt = (uint32_t)stops.size();
    return TVG_RESULT_SUCCESS;
}

Tvg_Result tvg_gradient_set_spread(Tvg_Gradient grad, const Tvg_Stroke_Fill spread)
{
    // Only values from PAD through REPEAT inclusive are accepted. They are compared as ints, so a
    // value cast into the enum from outside that range is caught.
    if (!grad || (int)spread < TVG_STROKE_FILL_PAD || (int)spread > TVG_STROKE_FILL_REPEAT)
        return TVG_RESULT_INVALID_ARGUMENT;
    toFill(grad)->spread = spread;
    return TVG_RESULT_SUCCESS;
}

Tvg_Result tvg_gradient_get_spread(const Tvg_Gradient grad, Tvg_Stroke_Fill *spread)
{
    if (!grad || !spread) return TVG_RESULT_INVALID_ARGUMENT;
    *spread = toFill(grad)->spread;
    return TVG_RESULT_SUCCESS;
}

Tvg_Result tvg_gradient_set_transform(Tvg_Gradient grad, const Tvg_Matrix *m)
{
    if (!grad || !m) return TVG_RESULT_INVALID_ARGUMENT;
    // Nine floats are copied starting at e11, so this relies on the matrix fields e11 through e33
    // sitting next to each other in order.
    std::copy(&m->e11, &m->e11 + 9, &toFill(grad)->matrix.e11);
    return TVG_RESULT_SUCCESS;
}

Tvg_Result tvg_gradient_get_transform(const Tvg_Gradient grad, Tvg_Matrix *m)
{
    if (!grad || !m) return TVG_RESULT_INVALID_ARGUMENT;
    const Matrix &t = toFill(grad)->matrix;
    std::copy(&t.e11, &t.e11 + 9, &m->e11);
    return TVG_RESULT_SUCCESS;
}

Tvg_Result tvg_gradient_get_type(const Tvg_Gradient grad, Tvg_Type *type)
{
    if (!grad || !type) return TVG_RESULT_INVALID_ARGUMENT;
    *type = (Tvg_Type)toFill(grad)->type();
    return TVG_RESULT_SUCCESS;
}

// A null handle gives null. Otherwise the handle is for the Fill returned by duplicate().
Tvg_Gradient tvg_gradient_duplicate(Tvg_Gradient grad) { return grad ? toHandle(toFill(grad)->duplicate()) : nullptr; }

// A null handle is refused, and an owned gradient gives INSUFFICIENT_CONDITION and stays alive.
// Only an unowned one is deleted here.
Tvg_Result tvg_gradient_del(Tvg_Gradient grad)
{
    if (!grad) return TVG_RESULT_INVALID_ARGUMENT;
    // A gradient handed to a paint goes with that paint.
    if (toFill(grad)->owned) return TVG_RESULT_INSUFFICIENT_CONDITION;
    delete toFill(grad);
    return TVG_RESULT_SUCCESS;
}

} // extern "C"
