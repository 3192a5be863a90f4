#include "vector/shape.h"

#include <math.h>

#include <algorithm>

#include "vector/render.h"

namespace tvg {

namespace {

const float KAPPA = 0.5522847498f; // cubic control distance of a quarter circle

// One closed outline as segments, emitted clockwise or reversed.
struct Outline {
    struct Seg {
        bool cubic;
        Point c1, c2, end;
    };
    Point start;
    std::vector<Seg> segs;
    void line(float x, float y) { segs.push_back(Seg{false, {}, {}, {x, y}}); }
    void cubic(float x1, float y1, float x2, float y2, float x, float y)
    {
        segs.push_back(Seg{true, {x1, y1}, {x2, y2}, {x, y}});
    }
    void emit(Shape &s, bool cw) const
    {
        s.moveTo(start.x, start.y);
        if (cw) {
            for (const Seg &g : segs) {
                if (g.cubic)
                    s.cubicTo(g.c1.x, g.c1.y, g.c2.x, g.c2.y, g.end.x, g.end.y);
                else
                    s.lineTo(g.end.x, g.end.y);
            }
        } else {
            for (size_t i = segs.size(); i-- > 0;) {
                Point from = i > 0 ? segs[i - 1].end : start;
                const Seg &g = segs[i];
                if (g.cubic)
                    s.cubicTo(g.c2.x, g.c2.y, g.c1.x, g.c1.y, from.x, from.y);
                else
                    s.lineTo(from.x, from.y);
            }
        }
        s.close();
    }
};

struct Contour {
    std::vector<Point> p;
    bool closed = false;
};

float dist(Point a, Point b)
{
    return hypotf(b.x - a.x, b.y - a.y);
}

// The path as polylines; curves split finely enough for `scale`.
std::vector<Contour> flatten(const std::vector<Tvg_Path_Command> &cmds, const std::vector<Point> &pts, float scale)
{
    std::vector<Contour> out;
    size_t i = 0;
    Point cur{0, 0}, start{0, 0};
    auto open = [&](Point at) {
        out.push_back(Contour());
        out.back().p.push_back(at);
    };
    for (Tvg_Path_Command c : cmds) {
        switch (c) {
        case TVG_PATH_COMMAND_MOVE_TO:
            cur = start = pts[i++];
            open(cur);
            break;
        case TVG_PATH_COMMAND_LINE_TO:
            if (out.empty() || out.back().closed) open(cur);
            cur = pts[i++];
            out.back().p.push_back(cur);
            break;
        case TVG_PATH_COMMAND_CUBIC_TO: {
            if (out.empty() || out.back().closed) open(cur);
            Point a = cur, b = pts[i], cc = pts[i + 1], d = pts[i + 2];
            i += 3;
            float len = (dist(a, b) + dist(b, cc) + dist(cc, d)) * scale;
            int n = std::min(128, std::max(2, (int)ceilf(sqrtf(len) * 1.5f)));
            for (int k = 1; k <= n; ++k) {
                float t = (float)k / n, u = 1 - t;
                float w0 = u * u * u, w1 = 3 * u * u * t, w2 = 3 * u * t * t, w3 = t * t * t;
                out.back().p.push_back(Point{w0 * a.x + w1 * b.x + w2 * cc.x + w3 * d.x,
                                             w0 * a.y + w1 * b.y + w2 * cc.y + w3 * d.y});
            }
            cur = d;
            break;
        }
        case TVG_PATH_COMMAND_CLOSE:
            if (!out.empty() && !out.back().closed) out.back().closed = true;
            cur = start;
            break;
        }
    }
    return out;
}

float length(const std::vector<Point> &p)
{
    float l = 0;
    for (size_t i = 1; i < p.size(); ++i) l += dist(p[i - 1], p[i]);
    return l;
}

// The part of a polyline from length a to length b.
std::vector<Point> slice(const std::vector<Point> &p, float a, float b)
{
    std::vector<Point> out;
    if (p.size() < 2 || b <= a) return out;
    float at = 0;
    for (size_t i = 1; i < p.size(); ++i) {
        float l = dist(p[i - 1], p[i]);
        float s0 = at, s1 = at + l;
        at = s1;
        if (s1 < a || l <= 0) continue;
        if (s0 > b) break;
        auto lerp = [&](float s) {
            float t = (s - s0) / l;
            return Point{p[i - 1].x + (p[i].x - p[i - 1].x) * t, p[i - 1].y + (p[i].y - p[i - 1].y) * t};
        };
        if (out.empty()) out.push_back(lerp(std::max(a, s0)));
        out.push_back(lerp(std::min(b, s1)));
    }
    return out;
}

// Trim range [begin, end] as up to two pieces within 0..1; whole when none needed.
struct Pieces {
    bool whole = false;
    int n = 0;
    float a[2], b[2];
};

Pieces pieces(float begin, float end)
{
    Pieces r;
    if (begin > end) std::swap(begin, end);
    if (end - begin >= 1.0f) {
        r.whole = true;
        return r;
    }
    if (end - begin <= 0) return r;
    float s = begin - floorf(begin), t = s + (end - begin);
    if (t <= 1.0f) {
        r.a[0] = s;
        r.b[0] = t;
        r.n = 1;
    } else {
        r.a[0] = s;
        r.b[0] = 1;
        r.a[1] = 0;
        r.b[1] = t - 1;
        r.n = 2;
    }
    return r;
}

void polyline(cairo_t *cr, const std::vector<Point> &p)
{
    if (p.size() < 2) return;
    cairo_move_to(cr, p[0].x, p[0].y);
    for (size_t i = 1; i < p.size(); ++i) cairo_line_to(cr, p[i].x, p[i].y);
}

} // namespace

Shape::~Shape()
{
    delete gradient;
    delete stroke.fill;
}

void Shape::reset()
{
    cmds.clear();
    pts.clear();
}

void Shape::moveTo(float x, float y)
{
    cmds.push_back(TVG_PATH_COMMAND_MOVE_TO);
    pts.push_back(Point{x, y});
}

void Shape::lineTo(float x, float y)
{
    cmds.push_back(TVG_PATH_COMMAND_LINE_TO);
    pts.push_back(Point{x, y});
}

void Shape::cubicTo(float cx1, float cy1, float cx2, float cy2, float x, float y)
{
    cmds.push_back(TVG_PATH_COMMAND_CUBIC_TO);
    pts.push_back(Point{cx1, cy1});
    pts.push_back(Point{cx2, cy2});
    pts.push_back(Point{x, y});
}

void Shape::close()
{
    cmds.push_back(TVG_PATH_COMMAND_CLOSE);
}

void Shape::appendRect(float x, float y, float w, float h, float rx, float ry, bool cw)
{
    rx = std::min(fabsf(rx), fabsf(w) / 2);
    ry = std::min(fabsf(ry), fabsf(h) / 2);
    Outline o;
    if (rx <= 0 || ry <= 0) {
        o.start = Point{x, y};
        o.line(x + w, y);
        o.line(x + w, y + h);
        o.line(x, y + h);
        o.line(x, y);
    } else {
        float kx = rx * KAPPA, ky = ry * KAPPA;
        o.start = Point{x + rx, y};
        o.line(x + w - rx, y);
        o.cubic(x + w - rx + kx, y, x + w, y + ry - ky, x + w, y + ry);
        o.line(x + w, y + h - ry);
        o.cubic(x + w, y + h - ry + ky, x + w - rx + kx, y + h, x + w - rx, y + h);
        o.line(x + rx, y + h);
        o.cubic(x + rx - kx, y + h, x, y + h - ry + ky, x, y + h - ry);
        o.line(x, y + ry);
        o.cubic(x, y + ry - ky, x + rx - kx, y, x + rx, y);
    }
    o.emit(*this, cw);
}

void Shape::appendCircle(float cx, float cy, float rx, float ry, bool cw)
{
    float kx = rx * KAPPA, ky = ry * KAPPA;
    Outline o;
    o.start = Point{cx, cy - ry};
    o.cubic(cx + kx, cy - ry, cx + rx, cy - ky, cx + rx, cy);
    o.cubic(cx + rx, cy + ky, cx + kx, cy + ry, cx, cy + ry);
    o.cubic(cx - kx, cy + ry, cx - rx, cy + ky, cx - rx, cy);
    o.cubic(cx - rx, cy - ky, cx - kx, cy - ry, cx, cy - ry);
    o.emit(*this, cw);
}

void Shape::setFill(Fill *f)
{
    if (f == gradient) return;
    delete gradient;
    gradient = f;
    if (f) f->owned = true;
}

void Shape::setStrokeFill(Fill *f)
{
    if (f == stroke.fill) return;
    delete stroke.fill;
    stroke.fill = f;
    if (f) f->owned = true;
}

Tvg_Result Shape::setDash(const float *pattern, uint32_t cnt, float offset)
{
    if (cnt == 0 || !pattern) {
        if (cnt > 0) return TVG_RESULT_INVALID_ARGUMENT;
        stroke.dash.clear();
        stroke.dashOffset = 0;
        return TVG_RESULT_SUCCESS;
    }
    float sum = 0;
    for (uint32_t i = 0; i < cnt; ++i) {
        if (!isfinite(pattern[i]) || pattern[i] < 0) return TVG_RESULT_INVALID_ARGUMENT;
        sum += pattern[i];
    }
    if (!(sum > 0) || !isfinite(offset)) return TVG_RESULT_INVALID_ARGUMENT;
    stroke.dash.assign(pattern, pattern + cnt);
    stroke.dashOffset = offset;
    return TVG_RESULT_SUCCESS;
}

bool Shape::strokeVisible() const
{
    return stroke.width > 0 && (stroke.fill || stroke.color[3] > 0);
}

void Shape::setTrim(float begin, float end, bool simultaneous)
{
    trimBegin = begin;
    trimEnd = end;
    trimSimultaneous = simultaneous;
    trim = !pieces(begin, end).whole;
}

void Shape::buildPath(cairo_t *cr, float scale) const
{
    if (!trim) {
        size_t i = 0;
        for (Tvg_Path_Command c : cmds) {
            switch (c) {
            case TVG_PATH_COMMAND_MOVE_TO:
                cairo_move_to(cr, pts[i].x, pts[i].y);
                ++i;
                break;
            case TVG_PATH_COMMAND_LINE_TO:
                cairo_line_to(cr, pts[i].x, pts[i].y);
                ++i;
                break;
            case TVG_PATH_COMMAND_CUBIC_TO:
                cairo_curve_to(cr, pts[i].x, pts[i].y, pts[i + 1].x, pts[i + 1].y, pts[i + 2].x, pts[i + 2].y);
                i += 3;
                break;
            case TVG_PATH_COMMAND_CLOSE: cairo_close_path(cr); break;
            }
        }
        return;
    }
    Pieces pc = pieces(trimBegin, trimEnd);
    if (pc.n == 0) return;
    std::vector<Contour> cs = flatten(cmds, pts, scale);
    for (Contour &c : cs) {
        if (c.closed && c.p.size() > 1) c.p.push_back(c.p.front());
    }
    if (trimSimultaneous) {
        for (const Contour &c : cs) {
            float l = length(c.p);
            if (l <= 0) continue;
            if (pc.n == 2 && c.closed) {
                // The kept part runs over the start point: one piece on the loop walked twice.
                std::vector<Point> twice = c.p;
                twice.insert(twice.end(), c.p.begin() + 1, c.p.end());
                polyline(cr, slice(twice, pc.a[0] * l, (1 + pc.b[1]) * l));
            } else {
                for (int k = 0; k < pc.n; ++k) polyline(cr, slice(c.p, pc.a[k] * l, pc.b[k] * l));
            }
        }
        return;
    }
    float total = 0;
    for (const Contour &c : cs) total += length(c.p);
    if (total <= 0) return;
    for (int k = 0; k < pc.n; ++k) {
        float a = pc.a[k] * total, b = pc.b[k] * total, at = 0;
        for (const Contour &c : cs) {
            float l = length(c.p);
            if (b > at && a < at + l) polyline(cr, slice(c.p, std::max(a, at) - at, std::min(b, at + l) - at));
            at += l;
        }
    }
}

static bool finitePath(const std::vector<Point> &pts)
{
    for (const Point &p : pts) {
        if (!isfinite(p.x) || !isfinite(p.y)) return false;
    }
    return true;
}

static cairo_line_cap_t toCap(Tvg_Stroke_Cap c)
{
    switch (c) {
    case TVG_STROKE_CAP_ROUND: return CAIRO_LINE_CAP_ROUND;
    case TVG_STROKE_CAP_BUTT: return CAIRO_LINE_CAP_BUTT;
    default: return CAIRO_LINE_CAP_SQUARE;
    }
}

static cairo_line_join_t toJoin(Tvg_Stroke_Join j)
{
    switch (j) {
    case TVG_STROKE_JOIN_ROUND: return CAIRO_LINE_JOIN_ROUND;
    case TVG_STROKE_JOIN_MITER: return CAIRO_LINE_JOIN_MITER;
    default: return CAIRO_LINE_JOIN_BEVEL;
    }
}

static bool setSource(cairo_t *cr, const Fill *f, const uint8_t *rgba)
{
    if (f) {
        cairo_pattern_t *p = f->pattern();
        if (!p) return false;
        cairo_set_source(cr, p);
        cairo_pattern_destroy(p);
        return true;
    }
    if (rgba[3] == 0) return false;
    cairo_set_source_rgba(cr, rgba[0] / 255.0, rgba[1] / 255.0, rgba[2] / 255.0, rgba[3] / 255.0);
    return true;
}

void Shape::draw(RenderContext &ctx, const Matrix &m)
{
    if (pts.empty()) return;
    bool doFill = gradient || color[3] > 0;
    bool doStroke = strokeVisible();
    if (!doFill && !doStroke) return;
    if (!finitePath(pts)) return;
    cairo_t *cr = ctx.cr;
    if (!setMatrix(cr, m)) return;
    cairo_new_path(cr);
    buildPath(cr, scaleOf(m));

    auto fillIt = [&]() {
        if (!doFill || !setSource(cr, gradient, color)) return;
        cairo_set_fill_rule(cr, rule == TVG_FILL_RULE_EVEN_ODD ? CAIRO_FILL_RULE_EVEN_ODD : CAIRO_FILL_RULE_WINDING);
        cairo_fill_preserve(cr);
    };
    auto strokeIt = [&]() {
        if (!doStroke || !setSource(cr, stroke.fill, stroke.color)) return;
        cairo_set_line_width(cr, stroke.width);
        cairo_set_line_cap(cr, toCap(stroke.cap));
        cairo_set_line_join(cr, toJoin(stroke.join));
        cairo_set_miter_limit(cr, std::max(1.0f, stroke.miterlimit));
        if (stroke.dash.empty()) {
            cairo_set_dash(cr, nullptr, 0, 0);
        } else {
            std::vector<double> d(stroke.dash.begin(), stroke.dash.end());
            cairo_set_dash(cr, d.data(), (int)d.size(), stroke.dashOffset);
        }
        cairo_stroke_preserve(cr);
    };
    if (strokeFirst) {
        strokeIt();
        fillIt();
    } else {
        fillIt();
        strokeIt();
    }
    cairo_new_path(cr);
}

bool Shape::clipTo(cairo_t *cr, const Matrix &parent) const
{
    if (const Paint *c = clip()) {
        if (!static_cast<const Shape *>(c)->clipTo(cr, parent)) return false;
    }
    Matrix m = parent * transform();
    if (pts.empty() || !finitePath(pts) || !setMatrix(cr, m)) return false;
    cairo_new_path(cr);
    buildPath(cr, scaleOf(m));
    cairo_set_fill_rule(cr, rule == TVG_FILL_RULE_EVEN_ODD ? CAIRO_FILL_RULE_EVEN_ODD : CAIRO_FILL_RULE_WINDING);
    cairo_clip(cr);
    cairo_identity_matrix(cr);
    double x1, y1, x2, y2;
    cairo_clip_extents(cr, &x1, &y1, &x2, &y2);
    return x2 > x1 && y2 > y1;
}

void Shape::bounds(const Matrix &m, Bounds &b) const
{
    if (pts.empty()) return;
    Bounds own;
    for (const Point &p : pts) {
        Point q = m * p;
        if (isfinite(q.x) && isfinite(q.y)) own.add(q.x, q.y);
    }
    if (strokeVisible()) own.inflate(stroke.width * 0.5f * scaleOf(m));
    b.add(own);
}

Paint *Shape::duplicateContent() const
{
    Shape *s = new Shape();
    s->cmds = cmds;
    s->pts = pts;
    for (int i = 0; i < 4; ++i) s->color[i] = color[i];
    s->rule = rule;
    if (gradient) s->setFill(gradient->duplicate());
    s->stroke = stroke;
    s->stroke.fill = nullptr;
    if (stroke.fill) s->setStrokeFill(stroke.fill->duplicate());
    s->strokeFirst = strokeFirst;
    s->trim = trim;
    s->trimBegin = trimBegin;
    s->trimEnd = trimEnd;
    s->trimSimultaneous = trimSimultaneous;
    return s;
}

} // namespace tvg
