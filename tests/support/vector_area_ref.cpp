#include "vector_area_ref.h"

#include <math.h>

#include <algorithm>

namespace varea {

std::vector<Poly> strokePieces(const std::vector<tvg::Polyline> &lines, double width, Tvg_Stroke_Join join,
                               Tvg_Stroke_Cap cap, double miterlimit, double tolerance)
{
    const double hw = width / 2;
    std::vector<Poly> out;
    // The wedge of radius hw around c from offset a turning by sweep.
    auto wedge = [&](P c, P a, double sweep) {
        Poly w{c};
        const double a0 = atan2(a.y, a.x);
        const int n =
            std::max(2, (int)ceil(fabs(sweep) / (2 * sqrt(2 * tolerance / hw)))); // chords within tolerance of the arc
        for (int i = 0; i <= n; ++i) {
            double t = a0 + sweep * i / n;
            w.push_back(P{c.x + hw * cos(t), c.y + hw * sin(t)});
        }
        out.push_back(w);
    };
    for (const tvg::Polyline &l : lines) {
        std::vector<P> p;
        std::vector<bool> smooth;
        for (size_t k = 0; k < l.p.size(); ++k) {
            P q{l.p[k].x, l.p[k].y};
            if (!p.empty() && q.x == p.back().x && q.y == p.back().y) continue;
            p.push_back(q);
            smooth.push_back(l.smooth.size() == l.p.size() && l.smooth[k]);
        }
        bool closed = l.closed;
        if (closed && p.size() > 2 && p.front().x == p.back().x && p.front().y == p.back().y) p.pop_back();
        if (p.size() < 2) continue;
        if (closed && p.size() < 3) closed = false;
        const size_t n = p.size(), segs = closed ? n : n - 1;
        std::vector<P> dir(segs), nrm(segs);
        for (size_t i = 0; i < segs; ++i) {
            P a = p[i], b = p[(i + 1) % n];
            double len = hypot(b.x - a.x, b.y - a.y);
            dir[i] = P{(b.x - a.x) / len, (b.y - a.y) / len};
            nrm[i] = P{-dir[i].y * hw, dir[i].x * hw};
            out.push_back(Poly{{a.x + nrm[i].x, a.y + nrm[i].y},
                               {b.x + nrm[i].x, b.y + nrm[i].y},
                               {b.x - nrm[i].x, b.y - nrm[i].y},
                               {a.x - nrm[i].x, a.y - nrm[i].y}});
        }
        for (size_t v = closed ? 0 : 1; v < (closed ? n : n - 1); ++v) {
            const P d1 = dir[(v + segs - 1) % segs], d2 = dir[v % segs], V = p[v];
            const double cross = d1.x * d2.y - d1.y * d2.x, dot = d1.x * d2.x + d1.y * d2.y;
            if (fabs(cross) < 1e-12 && dot > 0) continue;
            const double s = cross > 0 ? -1 : 1;
            const P o1{nrm[(v + segs - 1) % segs].x * s, nrm[(v + segs - 1) % segs].y * s};
            const P o2{nrm[v % segs].x * s, nrm[v % segs].y * s};
            if (join == TVG_STROKE_JOIN_ROUND || smooth[v]) {
                // Round the outside of the bend: from o1 on, the way the line
                // came in. (Where it turns straight back, o1 and o2 are
                // opposite and the sign of their cross product says nothing;
                // the half disc goes beyond the bend.)
                const double turn = fabs(atan2(o1.x * o2.y - o1.y * o2.x, o1.x * o2.x + o1.y * o2.y));
                wedge(V, o1, o1.x * d1.y - o1.y * d1.x > 0 ? turn : -turn);
                continue;
            }
            const double c = sqrt(std::max(0.0, (1 + dot) / 2));
            P mid{o1.x + o2.x, o1.y + o2.y};
            const double ml = hypot(mid.x, mid.y);
            if (join == TVG_STROKE_JOIN_MITER && c > 1e-9 && 1 / c <= miterlimit && ml > 0) {
                const double k = hw / c / ml;
                out.push_back(
                    Poly{V, {V.x + o1.x, V.y + o1.y}, {V.x + mid.x * k, V.y + mid.y * k}, {V.x + o2.x, V.y + o2.y}});
            } else {
                out.push_back(Poly{V, {V.x + o1.x, V.y + o1.y}, {V.x + o2.x, V.y + o2.y}});
            }
        }
        if (closed) continue;
        const P ends[2] = {p[0], p[n - 1]};
        const P outward[2] = {{-dir[0].x, -dir[0].y}, dir[segs - 1]};
        const P norms[2] = {nrm[0], nrm[segs - 1]};
        for (int e = 0; e < 2; ++e) {
            const P E = ends[e], d = outward[e], q = norms[e];
            if (cap == TVG_STROKE_CAP_ROUND) {
                wedge(E, q, q.x * d.y - q.y * d.x > 0 ? M_PI : -M_PI);
            } else if (cap == TVG_STROKE_CAP_SQUARE) {
                const P x{d.x * hw, d.y * hw};
                out.push_back(Poly{{E.x + q.x, E.y + q.y},
                                   {E.x + q.x + x.x, E.y + q.y + x.y},
                                   {E.x - q.x + x.x, E.y - q.y + x.y},
                                   {E.x - q.x, E.y - q.y}});
            }
        }
    }
    return out;
}


std::vector<tvg::Polyline> dashLines(const std::vector<tvg::Polyline> &lines, const std::vector<float> &pattern,
                                     float offset)
{
    std::vector<double> dash(pattern.begin(), pattern.end());
    if (dash.size() % 2) dash.insert(dash.end(), pattern.begin(), pattern.end());
    double period = 0;
    for (double d : dash) period += d;
    double phase = fmod((double)offset, period);
    if (phase < 0) phase += period;
    std::vector<tvg::Polyline> out;
    for (const tvg::Polyline &l : lines) {
        std::vector<P> p;
        for (const tvg::Point &q : l.p) p.push_back(P{q.x, q.y});
        if (l.closed && p.size() > 1) p.push_back(p.front());
        // Distances along the line where each piece starts.
        std::vector<double> at(1, 0.0);
        for (size_t i = 1; i < p.size(); ++i) at.push_back(at.back() + hypot(p[i].x - p[i - 1].x, p[i].y - p[i - 1].y));
        const double total = at.back();
        auto pointAt = [&](double s) {
            size_t i = 1;
            while (i + 1 < p.size() && at[i] < s) ++i;
            const double len = at[i] - at[i - 1], t = len > 0 ? (s - at[i - 1]) / len : 0;
            return tvg::Point{(float)(p[i - 1].x + (p[i].x - p[i - 1].x) * t),
                              (float)(p[i - 1].y + (p[i].y - p[i - 1].y) * t)};
        };
        // Walk the pattern from -phase; every even piece is drawn.
        double s = -phase;
        for (size_t k = 0; s < total; k = (k + 1) % dash.size()) {
            const double a = s, b = s + dash[k];
            s = b;
            if (k % 2 || b <= 0 || b <= a) continue;
            const double from = std::max(a, 0.0), to = std::min(b, total);
            if (!(to > from)) continue;
            tvg::Polyline d;
            d.p.push_back(pointAt(from));
            for (size_t i = 1; i + 1 < p.size(); ++i)
                if (at[i] > from && at[i] < to) d.p.push_back(tvg::Point{(float)p[i].x, (float)p[i].y});
            d.p.push_back(pointAt(to));
            out.push_back(d);
        }
    }
    return out;
}

std::vector<Poly> pathPolygons(const std::vector<Tvg_Path_Command> &cmds, const std::vector<tvg::Point> &pts,
                               const tvg::Matrix &m, double tolerance)
{
    const auto map = [&](const tvg::Point &q) {
        return P{(double)m.e11 * q.x + (double)m.e12 * q.y + m.e13, (double)m.e21 * q.x + (double)m.e22 * q.y + m.e23};
    };
    std::vector<Poly> out;
    bool open = false;
    P cur{0, 0}, start{0, 0};
    size_t i = 0;
    for (Tvg_Path_Command c : cmds) {
        if (c == TVG_PATH_COMMAND_CLOSE) {
            open = false;
            cur = start;
            continue;
        }
        // (a line or curve after a close opens a subpath where it starts)
        if (c == TVG_PATH_COMMAND_MOVE_TO || !open) {
            if (c == TVG_PATH_COMMAND_MOVE_TO) cur = start = map(pts[i]);
            out.push_back(Poly{cur});
            open = true;
            if (c == TVG_PATH_COMMAND_MOVE_TO) {
                ++i;
                continue;
            }
        }
        if (c == TVG_PATH_COMMAND_LINE_TO) {
            cur = map(pts[i++]);
            out.back().push_back(cur);
            continue;
        }
        // A cubic's chords at n even steps stray from it by at most an
        // eighth of its largest second derivative over n squared.
        const P a = cur, b = map(pts[i]), d = map(pts[i + 1]), e = map(pts[i + 2]);
        i += 3;
        const double second = 6 * std::max(hypot(a.x - 2 * b.x + d.x, a.y - 2 * b.y + d.y),
                                           hypot(b.x - 2 * d.x + e.x, b.y - 2 * d.y + e.y));
        const int n = std::max(1, (int)ceil(sqrt(second / (8 * tolerance))));
        for (int k = 1; k <= n; ++k) {
            const double t = (double)k / n, u = 1 - t;
            const double w0 = u * u * u, w1 = 3 * u * u * t, w2 = 3 * u * t * t, w3 = t * t * t;
            out.back().push_back(
                P{w0 * a.x + w1 * b.x + w2 * d.x + w3 * e.x, w0 * a.y + w1 * b.y + w2 * d.y + w3 * e.y});
        }
        cur = e;
    }
    return out;
}

std::vector<double> exactFill(const std::vector<Poly> &polys, bool evenOdd, int w, int h)
{
    // Within a column, between the x of every vertex, every crossing of two
    // edges and every crossing of an edge with a pixel row's boundary, the
    // edges keep their order and stay within their rows: the area covered
    // in each pixel of such a slab is its width times the length covered
    // along its middle.
    struct E {
        P a, b;
        double lo, hi;
    };
    std::vector<E> edges;
    for (const Poly &q : polys) {
        for (size_t i = 0; i < q.size(); ++i) {
            const P a = q[i], b = q[(i + 1) % q.size()];
            if (a.x != b.x) edges.push_back(E{a, b, std::min(a.x, b.x), std::max(a.x, b.x)});
        }
    }
    std::vector<double> cov((size_t)w * h, 0.0);
    std::vector<const E *> col;
    std::vector<double> xs;
    std::vector<std::pair<double, int>> at;
    for (int c = 0; c < w; ++c) {
        col.clear();
        for (const E &e : edges)
            if (e.lo < c + 1 && e.hi > c) col.push_back(&e);
        if (col.empty()) continue;
        xs.assign({(double)c, (double)c + 1});
        auto inside = [&](double x) {
            if (x > c && x < c + 1) xs.push_back(x);
        };
        for (const E *e : col) {
            inside(e->a.x);
            inside(e->b.x);
            const double y0 = std::min(e->a.y, e->b.y), y1 = std::max(e->a.y, e->b.y);
            if (e->a.y != e->b.y)
                for (double k = std::max(0.0, ceil(y0)); k <= std::min((double)h, y1); ++k)
                    inside(e->a.x + (k - e->a.y) * (e->b.x - e->a.x) / (e->b.y - e->a.y));
        }
        for (size_t i = 0; i < col.size(); ++i) {
            for (size_t j = i + 1; j < col.size(); ++j) {
                const P a = col[i]->a, b = col[i]->b, p = col[j]->a, d = col[j]->b;
                const double den = (b.x - a.x) * (d.y - p.y) - (b.y - a.y) * (d.x - p.x);
                if (den == 0) continue;
                const double t = ((p.x - a.x) * (d.y - p.y) - (p.y - a.y) * (d.x - p.x)) / den;
                const double u = ((p.x - a.x) * (b.y - a.y) - (p.y - a.y) * (b.x - a.x)) / den;
                if (t >= 0 && t <= 1 && u >= 0 && u <= 1) inside(a.x + (b.x - a.x) * t);
            }
        }
        std::sort(xs.begin(), xs.end());
        for (size_t k = 0; k + 1 < xs.size(); ++k) {
            const double xa = xs[k], xb = xs[k + 1];
            if (!(xb > xa)) continue;
            const double xm = 0.5 * (xa + xb);
            at.clear();
            for (const E *e : col) {
                if (!(e->lo < xm && e->hi > xm)) continue;
                at.emplace_back(e->a.y + (xm - e->a.x) * (e->b.y - e->a.y) / (e->b.x - e->a.x),
                                e->b.x > e->a.x ? 1 : -1);
            }
            std::sort(at.begin(), at.end());
            int wind = 0;
            for (size_t i = 0; i + 1 < at.size(); ++i) {
                wind += at[i].second;
                if (evenOdd ? (wind & 1) == 0 : wind == 0) continue;
                const double top = std::max(at[i].first, 0.0), bottom = std::min(at[i + 1].first, (double)h);
                for (int r = (int)floor(top); r < h && r < bottom; ++r) {
                    const double part = std::min(bottom, r + 1.0) - std::max(top, (double)r);
                    if (part > 0) cov[(size_t)r * w + c] += part * (xb - xa);
                }
            }
        }
    }
    for (double &v : cov) v = std::min(1.0, std::max(0.0, v));
    return cov;
}

} // namespace varea
