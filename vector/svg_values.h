#pragma once
// Readers of SVG attribute values for the content check
// (vector/content_limits.h): numbers, font sizes, lengths, how much a
// transform magnifies, and what path data and point lists span and how long
// they run. Each reads its value once, whatever it holds.

#include <ctype.h>
#include <stddef.h>
#include <stdlib.h>
#include <string.h>

#include <string>

namespace tvg {

// Every number in a text, in order ("5 1e7px" gives 5 and 1e7).
template <class F> void each_number(const char *s, size_t n, F &&f)
{
    size_t i = 0;
    while (i < n) {
        char c = s[i];
        if ((c >= '0' && c <= '9') || c == '.' || c == '-' || c == '+') {
            char buf[64];
            size_t k = 0;
            while (i < n && k + 1 < sizeof buf && ((s[i] >= '0' && s[i] <= '9') || strchr(".-+eE", s[i]) != nullptr)) {
                // A sign starts a new number unless it follows an exponent.
                if ((s[i] == '-' || s[i] == '+') && k > 0 && buf[k - 1] != 'e' && buf[k - 1] != 'E') break;
                buf[k++] = s[i++];
            }
            buf[k] = 0;
            char *end = nullptr;
            double v = strtod(buf, &end);
            if (end != buf) f(v);
            if (k == 0) ++i;
        } else {
            ++i;
        }
    }
}

// A font-size value in pixels against the inherited size: absolute units,
// em, ex and percentages of the inherited size, "larger" and "smaller".
// Keywords and unreadable values keep the inherited size. `relative` tells
// whether the value scales the inherited size.
double font_size_of(const char *v, size_t vn, double parent, bool *relative);

// Each function of a value ("url(#a) blur(2)"): `f` gets its name and the
// offsets of its parentheses (the closing one may be the end), and returns
// false to stop, as this then does.
template <class F> bool each_function(const char *v, size_t vn, F &&f)
{
    size_t i = 0;
    while (i < vn) {
        const char *open = (const char *)memchr(v + i, '(', vn - i);
        if (!open) break;
        size_t o = (size_t)(open - v), close = o;
        while (close < vn && v[close] != ')') ++close;
        size_t w = o;
        while (w > i && (isalnum((unsigned char)v[w - 1]) || v[w - 1] == '-')) --w;
        if (!f(std::string(v + w, o - w), o, close)) return false;
        i = close + 1;
    }
    return true;
}

// How much a transform list can magnify: the product of each function's
// largest stretch (the Frobenius norm of a matrix, never less than it).
double transform_stretch(const char *v, size_t vn);

// A length attribute in user units: units and percentages (of `whole`) applied.
double length_of(const char *v, size_t vn, double whole);

// What an outline spans and how long it runs, in user units, and how long
// it runs on a canvas of `scale` pixels per unit where each segment is
// clipped to the canvas' diagonal.
struct SvgOutline {
    double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    bool any = false;
    double length = 0, length_px = 0;
    double cap = 0;        // the canvas' diagonal in pixels
    double length_big = 0; // pixels at any scale
    double segments = 0;
    void extend(double x, double y)
    {
        if (!any || x < x0) x0 = x;
        if (!any || x > x1) x1 = x;
        if (!any || y < y0) y0 = y;
        if (!any || y > y1) y1 = y;
        any = true;
    }
    void segment(double len, double scale)
    {
        length += len;
        double px = len * scale;
        length_px += px < cap ? px : cap;
        if (len > 0) length_big += cap, segments += 1;
    }
};

// Path data: every end and control point, and segments as long as their
// control polygons (an arc as its chord plus the whole ellipse).
SvgOutline path_outline(const char *s, size_t n, double scale, double cap);

// A point list; a polygon closes.
SvgOutline points_outline(const char *s, size_t n, double scale, double cap, bool closed);

} // namespace tvg
