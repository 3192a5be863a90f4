// C interface: shapes. Every call refuses a paint that is not a shape.

#include <math.h>

#include "vector/shape.h"
#include "vector/tvg.h"

using namespace tvg;

namespace {

// Gives back null for a null handle or a non-shape, which the SHAPE macro turns into
// INVALID_ARGUMENT.
Shape *asShape(Tvg_Paint p)
{
    Paint *paint = toPaint(p);
    return paint && paint->type() == Type::Shape ? static_cast<Shape *>(paint) : nullptr;
}

// A gradient can belong to one paint only.
bool adoptable(Fill *f, const Fill *current) { return !f || f == current || !f->owned; }

} // namespace

// Declares s in the calling function and returns early on a bad handle, so it must come before any
// use of s.
#define SHAPE(paint)                                                                                                   \
    Shape *s = asShape(paint);                                                                                         \
    if (!s) return TVG_RESULT_INVALID_ARGUMENT

extern "C" {

Tvg_Paint tvg_shape_new(void) { return toHandle(new Shape()); }

Tvg_Result tvg_shape_reset(Tvg_Paint paint)
{
    SHAPE(paint);
    // Each path-building call below reports success once the paint is a shape; only the kind is
    // checked.
    s->reset();
    return TVG_RESULT_SUCCESS;
}

Tvg_Result tvg_shape_move_to(Tvg_Paint paint, float x, float y)
{
    SHAPE(paint);
    s->moveTo(x, y);
    return TVG_RESULT_SUCCESS;
}

Tvg_Result tvg_shape_line_to(Tvg_Paint paint, float x, float y)
{
    SHAPE(paint);
    s->lineTo(x, y);
    return TVG_RESULT_SUCCESS;
}

Tvg_Result tvg_shape_cubic_to(Tvg_Paint paint, float cx1, float cy1, float cx2, float cy2, float x, float y)
{
    SHAPE(paint);
    s->cubicTo(cx1, cy1, cx2, cy2, x, y);
    return TVG_RESULT_SUCCESS;
}

Tvg_Result tvg_shape_close(Tvg_Paint paint)
{
    SHAPE(paint);
    s->close();
    return TVG_RESULT_SUCCESS;
}

Tvg_Result tvg_shape_append_rect(Tvg_Paint paint, float x, float y, float w, float h, float rx, float ry, bool cw)
{
    SHAPE(paint);
    s->appendRect(x, y, w, h, rx, ry, cw);
    return TVG_RESULT_SUCCESS;
}

Tvg_Result tvg_shape_append_circle(Tvg_Paint paint, float cx, float cy, float rx, float ry, bool cw)
{
    SHAPE(paint);
    s->appendCircle(cx, cy, rx, ry, cw);
    return TVG_RESULT_SUCCESS;
}

Tvg_Result tvg_shape_append_path(Tvg_Paint paint, const Tvg_Path_Command *cmds, uint32_t cmdCnt, const Tvg_Point *pts,
                                 uint32_t ptsCnt)
{
    SHAPE(paint);
    // Null arrays and zero counts are refused before anything is appended.
    if (!cmds || !pts || cmdCnt == 0 || ptsCnt == 0) return TVG_RESULT_INVALID_ARGUMENT;
    // The commands must use exactly the points given.
    uint64_t need = 0;
    // MOVE_TO and LINE_TO take one point, CUBIC_TO takes three and CLOSE takes none, and any other
    // command refuses the whole call. For example, MOVE, LINE, CUBIC, CLOSE needs 5 points. The
    // sum is kept in 64 bits so it cannot wrap.
    for (uint32_t i = 0; i < cmdCnt; ++i) {
        switch (cmds[i]) {
        case TVG_PATH_COMMAND_CLOSE: break;
        case TVG_PATH_COMMAND_MOVE_TO:
        case TVG_PATH_COMMAND_LINE_TO: need += 1; break;
        case TVG_PATH_COMMAND_CUBIC_TO: need += 3; break;
        default: return TVG_RESULT_INVALID_ARGUMENT;
        }
    }
    // A mismatch is refused before either array grows, so the shape's path stays as it was.
    if (need != ptsCnt) return TVG_RESULT_INVALID_ARGUMENT;
    // Commands and points are appended after the existing path, not put in its place.
    s->cmds.insert(s->cmds.end(), cmds, cmds + cmdCnt);
    for (uint32_t i = 0; i < ptsCnt; ++i) s->pts.push_back(Point{pts[i].x, pts[i].y});
    return TVG_RESULT_SUCCESS;
}

Tvg_Result tvg_shape_get_path(const Tvg_Paint paint, const Tvg_Path_Command **cmds, uint32_t *cmdsCnt,
                              const Tvg_Point **pts, uint32_t *ptsCnt)
{
    SHAPE(paint);
    // The static_assert guards the reinterpret_cast below, which hands out the shape's own points
    // as Tvg_Point.
    static_assert(sizeof(Point) == sizeof(Tvg_Point), "point layouts match");
    // The pointers point into the shape's own arrays. A later call that grows them can move that
    // storage.
    if (cmds) *cmds = s->cmds.data();
    if (cmdsCnt) *cmdsCnt = (uint32_t)s->cmds.size();
    if (pts) *pts = reinterpret_cast<const Tvg_Point *>(s->pts.data());
    if (ptsCnt) *ptsCnt = (uint32_t)s->pts.size();
    return TVG_RESULT_SUCCESS;
}

Tvg_Result tvg_shape_set_stroke_width(Tvg_Paint paint, float width)
{
    SHAPE(paint);
    if (!isfinite(width)) return TVG_RESULT_INVALID_ARGUMENT;
    // Non-finite widths are refused, and zero or negative ones are stored as 0: -2 becomes 0.
    s->stroke.width = width > 0 ? width : 0;
    return TVG_RESULT_SUCCESS;
}

Tvg_Result tvg_shape_get_stroke_width(const Tvg_Paint paint, float *width)
{
    SHAPE(paint);
    if (!width) return TVG_RESULT_INVALID_ARGUMENT;
    *width = s->stroke.width;
    return TVG_RESULT_SUCCESS;
}

Tvg_Result tvg_shape_set_stroke_color(Tvg_Paint paint, uint8_t r, uint8_t g, uint8_t b, uint8_t a)
{
    SHAPE(paint);
    // Any stroke gradient is dropped through setStrokeFill(nullptr) before the colour is written.
    s->setStrokeFill(nullptr);
    s->stroke.color[0] = r;
    s->stroke.color[1] = g;
    s->stroke.color[2] = b;
    s->stroke.color[3] = a;
    return TVG_RESULT_SUCCESS;
}

Tvg_Result tvg_shape_get_stroke_color(const Tvg_Paint paint, uint8_t *r, uint8_t *g, uint8_t *b, uint8_t *a)
{
    SHAPE(paint);
    if (r) *r = s->stroke.color[0];
    if (g) *g = s->stroke.color[1];
    if (b) *b = s->stroke.color[2];
    if (a) *a = s->stroke.color[3];
    return TVG_RESULT_SUCCESS;
}

Tvg_Result tvg_shape_set_stroke_gradient(Tvg_Paint paint, Tvg_Gradient grad)
{
    SHAPE(paint);
    Fill *f = toFill(grad);
    // Through adoptable, a null gradient, the current one, or an unowned one is accepted. A
    // gradient owned elsewhere gives INSUFFICIENT_CONDITION and the stroke keeps its fill.
    if (!adoptable(f, s->stroke.fill)) return TVG_RESULT_INSUFFICIENT_CONDITION;
    s->setStrokeFill(f);
    return TVG_RESULT_SUCCESS;
}

Tvg_Result tvg_shape_get_stroke_gradient(const Tvg_Paint paint, Tvg_Gradient *grad)
{
    SHAPE(paint);
    if (!grad) return TVG_RESULT_INVALID_ARGUMENT;
    *grad = toHandle(s->stroke.fill);
    return TVG_RESULT_SUCCESS;
}

Tvg_Result tvg_shape_set_stroke_dash(Tvg_Paint paint, const float *dashPattern, uint32_t cnt, float offset)
{
    SHAPE(paint);
    // The pattern and offset are handed to setDash(), whose result is returned unchanged.
    return s->setDash(dashPattern, cnt, offset);
}

Tvg_Result tvg_shape_get_stroke_dash(const Tvg_Paint paint, const float **dashPattern, uint32_t *cnt, float *offset)
{
    SHAPE(paint);
    // An empty pattern yields null; otherwise the pointer points into the shape's own dash array.
    if (dashPattern) *dashPattern = s->stroke.dash.empty() ? nullptr : s->stroke.dash.data();
    if (cnt) *cnt = (uint32_t)s->stroke.dash.size();
    if (offset) *offset = s->stroke.dashOffset;
    return TVG_RESULT_SUCCESS;
}

Tvg_Result tvg_shape_set_stroke_cap(Tvg_Paint paint, Tvg_Stroke_Cap cap)
{
    SHAPE(paint);
    // Accepted values run from SQUARE through BUTT inclusive, compared as ints.
    if ((int)cap < TVG_STROKE_CAP_SQUARE || (int)cap > TVG_STROKE_CAP_BUTT) return TVG_RESULT_INVALID_ARGUMENT;
    s->stroke.cap = cap;
    return TVG_RESULT_SUCCESS;
}

Tvg_Result tvg_shape_get_stroke_cap(const Tvg_Paint paint, Tvg_Stroke_Cap *cap)
{
    SHAPE(paint);
    if (!cap) return TVG_RESULT_INVALID_ARGUMENT;
    *cap = s->stroke.cap;
    return TVG_RESULT_SUCCESS;
}

Tvg_Result tvg_shape_set_stroke_join(Tvg_Paint paint, Tvg_Stroke_Join join)
{
    SHAPE(paint);
    // Accepted values run from BEVEL through MITER inclusive, compared as ints.
    if ((int)join < TVG_STROKE_JOIN_BEVEL || (int)join > TVG_STROKE_JOIN_MITER) return TVG_RESULT_INVALID_ARGUMENT;
    s->stroke.join = join;
    return TVG_RESULT_SUCCESS;
}

Tvg_Result tvg_shape_get_stroke_join(const Tvg_Paint paint, Tvg_Stroke_Join *join)
{
    SHAPE(paint);
    if (!join) return TVG_RESULT_INVALID_ARGUMENT;
    *join = s->stroke.join;
    return TVG_RESULT_SUCCESS;
}

Tvg_Result tvg_shape_set_stroke_miterlimit(Tvg_Paint paint, float miterlimit)
{
    SHAPE(paint);
    // !(miterlimit >= 0) refuses NaN and negative values, and isfinite refuses infinity, while
    // zero is accepted.
    if (!(miterlimit >= 0) || !isfinite(miterlimit)) return TVG_RESULT_INVALID_ARGUMENT;
    s->stroke.miterlimit = miterlimit;
    return TVG_RESULT_SUCCESS;
}

Tvg_Result tvg_shape_get_stroke_miterlimit(const Tvg_Paint paint, float *miterlimit)
{
    SHAPE(paint);
    if (!miterlimit) return TVG_RESULT_INVALID_ARGUMENT;
    *miterlimit = s->stroke.miterlimit;
    return TVG_RESULT_SUCCESS;
}

Tvg_Result tvg_shape_set_trimpath(Tvg_Paint paint, float begin, float end, bool simultaneous)
{
    SHAPE(paint);
    // Only non-finite values are refused here; any range rules on begin and end are left to
    // setTrim().
    if (!isfinite(begin) || !isfinite(end)) return TVG_RESULT_INVALID_ARGUMENT;
    s->setTrim(begin, end, simultaneous);
    return TVG_RESULT_SUCCESS;
}

Tvg_Result tvg_shape_set_fill_color(Tvg_Paint paint, uint8_t r, uint8_t g, uint8_t b, uint8_t a)
{
    SHAPE(paint);
    // Any fill gradient is dropped through setFill(nullptr) before the colour is written.
    s->setFill(nullptr);
    s->color[0] = r;
    s->color[1] = g;
    s->color[2] = b;
    s->color[3] = a;
    return TVG_RESULT_SUCCESS;
}

Tvg_Result tvg_shape_get_fill_color(const Tvg_Paint paint, uint8_t *r, uint8_t *g, uint8_t *b, uint8_t *a)
{
    SHAPE(paint);
    if (r) *r = s->color[0];
    if (g) *g = s->color[1];
    if (b) *b = s->color[2];
    if (a) *a = s->color[3];
    return TVG_RESULT_SUCCESS;
}

Tvg_Result tvg_shape_set_fill_rule(Tvg_Paint paint, Tvg_Fill_Rule rule)
{
    SHAPE(paint);
    // Only NON_ZERO and EVEN_ODD are accepted; the rule is left unchanged otherwise.
    if ((int)rule != TVG_FILL_RULE_NON_ZERO && (int)rule != TVG_FILL_RULE_EVEN_ODD) return TVG_RESULT_INVALID_ARGUMENT;
    s->rule = rule;
    return TVG_RESULT_SUCCESS;
}

Tvg_Result tvg_shape_get_fill_rule(const Tvg_Paint paint, Tvg_Fill_Rule *rule)
{
    SHAPE(paint);
    if (!rule) return TVG_RESULT_INVALID_ARGUMENT;
    *rule = s->rule;
    return TVG_RESULT_SUCCESS;
}

Tvg_Result tvg_shape_set_paint_order(Tvg_Paint paint, bool strokeFirst)
{
    SHAPE(paint);
    // The flag is stored as given, with no check.
    s->strokeFirst = strokeFirst;
    return TVG_RESULT_SUCCESS;
}

Tvg_Result tvg_shape_set_gradient(Tvg_Paint paint, Tvg_Gradient grad)
{
    SHAPE(paint);
    Fill *f = toFill(grad);
    // The same ownership rule as the stroke gradient applies, checked against the current fill().
    if (!adoptable(f, s->fill())) return TVG_RESULT_INSUFFICIENT_CONDITION;
    s->setFill(f);
    return TVG_RESULT_SUCCESS;
}

Tvg_Result tvg_shape_get_gradient(const Tvg_Paint paint, Tvg_Gradient *grad)
{
    SHAPE(paint);
    if (!grad) return TVG_RESULT_INVALID_ARGUMENT;
    *grad = toHandle(s->fill());
    return TVG_RESULT_SUCCESS;
}

} // extern "C"
