// The readers of vector/svg_values.h.
#include "vector/svg_values.h"

#include <math.h>

namespace tvg {

namespace {

// Straight-line distance between two points; hypot does not overflow when squaring large
// differences.
double dist(double ax, double ay, double bx, double by) { return hypot(bx - ax, by - ay); }

} // namespace

// Only the first 64 bytes are read, trimmed of whitespace and trailing semicolons. For "2em" with
// parent 10, strtod gives 2 and the rest is "em" (scale 1, relative), so the result is 20 and
// relative is true. For "12PT", the unit is lowercased to "pt", giving 16 and not relative.
double font_size_of(const char *v, size_t vn, double parent, bool *relative)
{
    *relative = false;
    std::string s(v, vn < 64 ? vn : 64);
    size_t a = s.find_first_not_of(" \t\r\n"), b = s.find_last_not_of(" \t\r\n;");
    if (a == std::string::npos) return parent;
    s = s.substr(a, b - a + 1);
    if (s == "larger" || s == "smaller") {
        *relative = true;
        // With parent 10, "larger" gives 12 and "smaller" gives about 8.33.
        return s == "larger" ? parent * 1.2 : parent / 1.2;
    }
    char *end = nullptr;
    double x = strtod(s.c_str(), &end);
    // Keywords such as "medium", and any other text that does not start with a number, keep the
    // inherited size.
    if (end == s.c_str()) return parent;
    // A minus sign is dropped, so "-12px" reads as 12.
    x = x < 0 ? -x : x;
    std::string unit(end);
    for (char &c : unit) c = (char)(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    static const struct {
        const char *unit;
        double scale;
        bool relative;
    } units[] = {{"pt", 4.0 / 3, false},   {"pc", 16, false},        {"in", 96, false},   {"cm", 96 / 2.54, false},
                 {"mm", 96 / 25.4, false}, {"q", 96 / 101.6, false}, {"rem", 16, false},  {"em", 1, true},
                 {"ex", 0.5, true},        {"ch", 0.5, true},        {"%", 0.01, true},   {"vw", 100, false},
                 {"vh", 100, false},       {"vmin", 100, false},     {"vmax", 100, false}};
    // The rest after the number must equal a unit exactly. "150%" with parent 10 gives 15, "rem"
    // is a fixed 16 whatever the parent, and "2vw" gives 200.
    for (const auto &u : units)
        if (unit == u.unit) {
            *relative = u.relative;
            return x * u.scale * (u.relative ? parent : 1);
        }
    // An unlisted unit is also read as bare pixels.
    return x; // px, or no unit
}


// Each function multiplies k by its own factor, from at most six argument magnitudes. "scale(2)
// skewX(45)" gives 2 × (1 + tan 45°) = 4. Translate, rotate and unnamed functions give 1, and a
// matrix's translation is not read.
double transform_stretch(const char *v, size_t vn)
{
    double k = 1;
    each_function(v, vn, [&](const std::string &fn, size_t o, size_t close) {
        double a[6] = {0, 0, 0, 0, 0, 0};
        int na = 0;
        each_number(v + o, close - o, [&](double x) {
            if (na < 6) a[na++] = x < 0 ? -x : x;
        });
        double f = 1;
        if (fn == "matrix")
            f = sqrt(a[0] * a[0] + a[1] * a[1] + a[2] * a[2] + a[3] * a[3]);
        else if (fn == "scale")
            f = na > 1 && a[1] > a[0] ? a[1] : a[0];
        else if (fn == "skewX" || fn == "skewY")
            f = 1 + fabs(tan(fmod(a[0], 180) * M_PI / 180));
        // A NaN factor (f != f) counts as 1e9. Clamping the product at 1e9 keeps it finite, for
        // example when a skew near 90° gives a huge tangent.
        k *= f == f ? f : 1e9;
        if (k > 1e9) k = 1e9;
        return true;
    });
    return k;
}

// Reads up to 64 bytes. Unreadable or NaN input gives 0, and the sign is dropped.
double length_of(const char *v, size_t vn, double whole)
{
    std::string s(v, vn < 64 ? vn : 64);
    char *end = nullptr;
    double x = strtod(s.c_str(), &end);
    if (end == s.c_str() || x != x) return 0;
    x = x < 0 ? -x : x;
    // A '%' anywhere after the number makes it a share of whole: "50%" with whole 200 gives 100.
    if (strchr(end, '%')) return x / 100 * whole;
    bool relative = false;
    // Other units go through font_size_of against 16, so "1em" gives 16 and "2in" gives 192. A
    // bare number is returned as is.
    return *end ? font_size_of(v, vn, 16, &relative) : x;
}

// Letters set the command and numbers fill a[] until the command's arity, then apply() runs.
// Further numbers start a new set for the same command, and numbers seen before any command are
// dropped.
SvgOutline path_outline(const char *s, size_t n, double scale, double cap)
{
    SvgOutline o;
    o.cap = cap;
    double cx = 0, cy = 0, sx = 0, sy = 0, a[7];
    char cmd = 0;
    int na = 0;
    auto arity = [](char c) {
        // OR-ing 0x20 lowercases an ASCII letter, so absolute and relative forms share a case.
        switch (c | 0x20) {
        case 'm':
        case 'l':
        case 't': return 2;
        case 'h':
        case 'v': return 1;
        case 'c': return 6;
        case 's':
        case 'q': return 4;
        case 'a': return 7;
        default: return 0;
        }
    };
    auto to = [&](double x, double y) {
        o.segment(dist(cx, cy, x, y), scale);
        cx = x, cy = y;
        o.extend(x, y);
    };
    auto apply = [&]() {
        // Lowercase commands are relative to the current point.
        bool rel = cmd >= 'a';
        double bx = rel ? cx : 0, by = rel ? cy : 0;
        switch (cmd | 0x20) {
        case 'm':
            cx = sx = bx + a[0], cy = sy = by + a[1];
            o.extend(cx, cy);
            // Extra coordinate pairs after a moveto are read as linetos.
            cmd = rel ? 'l' : 'L';
            break;
        case 'l':
        case 't': to(bx + a[0], by + a[1]); break;
        case 'h': to(bx + a[0], cy); break;
        case 'v': to(cx, by + a[0]); break;
        case 'c':
        case 's':
        case 'q': {
            int pts = arity(cmd) / 2;
            // Each control point and the end point is joined by a straight segment. A C from 0,0
            // via 0,10 and 10,10 to 10,0 counts 30.
            for (int k = 0; k < pts; k++) to(bx + a[2 * k], by + a[2 * k + 1]);
            break;
        }
        case 'a': {
            // For "a 5 3 0 0 1 10 0" from 0,0: r is 5, the box grows to x −5..15 and y −5..5, and
            // the length adds 2π·5 plus the chord 10.
            double r = a[0] > a[1] ? a[0] : a[1], x = bx + a[5], y = by + a[6];
            o.extend(cx - r, cy - r), o.extend(cx + r, cy + r), o.extend(x - r, y - r), o.extend(x + r, y + r);
            o.segment(2 * M_PI * r, scale);
            to(x, y);
            break;
        }
        }
    };
    size_t i = 0;
    while (i < n) {
        char c = s[i];
        // e and E never start a command. Outside a number they are skipped like commas and spaces.
        if (isalpha((unsigned char)c) && c != 'e' && c != 'E') {
            cmd = c;
            na = 0;
            // A close runs a segment back to the subpath's start.
            if ((c | 0x20) == 'z') to(sx, sy);
            ++i;
            continue;
        }
        if ((c >= '0' && c <= '9') || c == '.' || c == '-' || c == '+') {
            char *end = nullptr;
            char buf[64];
            size_t k = 0;
            while (i + k < n && k + 1 < sizeof buf && strchr("0123456789.-+eE", s[i + k])) {
                // A sign ends the number unless it follows an exponent, so "1-2" reads as 1 and
                // -2.
                if ((s[i + k] == '-' || s[i + k] == '+') && k > 0 && buf[k - 1] != 'e' && buf[k - 1] != 'E') break;
                buf[k] = s[i + k];
                ++k;
            }
            buf[k] = 0;
            double x = strtod(buf, &end);
            // Always advance at least one byte, so a lone sign cannot stall the loop.
            i += k ? k : 1;
            if (end == buf || arity(cmd) == 0) continue;
            if (x != x) x = 0;
            // Only an arc's two radii lose their sign; its flags and end point keep theirs.
            if ((cmd | 0x20) == 'a' && na < 2 && x < 0) x = -x; // radii
            a[na++] = x;
            if (na == arity(cmd)) {
                apply();
                na = 0;
            }
            continue;
        }
        ++i;
    }
    return o;
}

// Numbers pair up into points, and each point after the first adds a segment from the one before.
// A trailing odd number is dropped, and NaN reads as 0. "0,0 3,4" runs 5.
SvgOutline points_outline(const char *s, size_t n, double scale, double cap, bool closed)
{
    SvgOutline o;
    o.cap = cap;
    double first[2] = {0, 0}, last[2] = {0, 0}, xy[2];
    int k = 0;
    each_number(s, n, [&](double x) {
        xy[k++ % 2] = x == x ? x : 0;
        // An odd count means an x still waits for its y.
        if (k % 2) return;
        if (k == 2)
            first[0] = xy[0], first[1] = xy[1];
        else
            o.segment(dist(last[0], last[1], xy[0], xy[1]), scale);
        last[0] = xy[0], last[1] = xy[1];
        o.extend(xy[0], xy[1]);
    });
    // k >= 4 means at least two points, so a closing segment back to the first has something to
    // join.
    if (closed && k >= 4) o.segment(dist(last[0], last[1], first[0], first[1]), scale);
    return o;
}

} // namespace tvg
