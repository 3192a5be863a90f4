#pragma once
// SVG documents whose cost lies in content drawn again for each of its
// users, each kind scaled by one or two counts: the content-limit tests
// refuse them as found and the SVG bench draws them just inside the limits.
#include <stdint.h>

#include <string>

namespace svgcost {

// Base64 of a byte string, for data: URLs.
inline std::string base64(const std::string &in)
{
    static const char *abc = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    for (size_t i = 0; i < in.size(); i += 3) {
        uint32_t v = (uint8_t)in[i] << 16 | (i + 1 < in.size() ? (uint8_t)in[i + 1] << 8 : 0) |
                     (i + 2 < in.size() ? (uint8_t)in[i + 2] : 0);
        for (int k = 0; k < 4; k++) out += i * 4 / 3 + k <= in.size() * 4 / 3 ? abc[v >> (18 - 6 * k) & 63] : '=';
    }
    return out;
}


inline std::string repeat(const std::string &s, int n)
{
    std::string out;
    for (int i = 0; i < n; i++) out += s;
    return out;
}

inline std::string doc(const std::string &body)
{
    return R"(<svg xmlns="http://www.w3.org/2000/svg" width="512" height="512" viewBox="0 0 64 64">)" + body + "</svg>";
}

// n numbers from 0 to 63.
inline std::string numbers(int n)
{
    std::string s;
    for (int i = 0; i < n; i++) s += (i ? " " : "") + std::to_string(i % 64);
    return s;
}

// `rects` blurred rects in a group (a wide blur over a region of 10 boxes), then `uses` uses of the group.
inline std::string blurred_uses(int rects, int uses)
{
    std::string s = R"(<filter id="f" x="-4.5" y="-4.5" width="10" height="10">)"
                    R"(<feGaussianBlur stdDeviation="1000"/></filter><g id="a">)";
    s += repeat(R"d(<rect width="2" height="2" filter="url(#f)"/>)d", rects);
    return doc(s + "</g>" + repeat(R"(<use href="#a"/>)", uses));
}

// One rect through a filter of n blurs.
inline std::string blurs(int n)
{
    return doc(R"(<filter id="f">)" + repeat(R"(<feGaussianBlur stdDeviation="2"/>)", n) +
               R"d(</filter><rect width="9" height="9" filter="url(#f)"/>)d");
}

inline std::string masked(int rects, int users)
{
    return doc(R"(<mask id="m">)" + repeat(R"(<rect width="2" height="2" fill="white"/>)", rects) + "</mask>" +
               repeat(R"d(<rect width="9" height="9" mask="url(#m)"/>)d", users));
}

inline std::string clipped(int rects, int users)
{
    return doc(R"(<clipPath id="c">)" + repeat(R"(<rect width="2" height="2"/>)", rects) + "</clipPath>" +
               repeat(R"d(<rect width="9" height="9" clip-path="url(#c)"/>)d", users));
}

// A marker of `circles` circles on a polyline of `points` points; `how` names the marker properties.
inline std::string markers(int circles, int points, const std::string &how = R"d(marker-mid="url(#k)")d")
{
    return doc(R"(<marker id="k">)" + repeat(R"(<circle r="1"/>)", circles) + "</marker><polyline " + how +
               " points=\"" + numbers(points * 2) + "\"/>");
}

inline std::string patterned(int circles, int rects)
{
    return doc(R"(<pattern id="p" width="4" height="4">)" + repeat(R"(<circle r="1"/>)", circles) + "</pattern>" +
               repeat(R"d(<rect width="9" height="9" fill="url(#p)"/>)d", rects));
}

// Plain content whose cost lies in what it paints, each kind scaled by one count.
// Circles as large as the canvas, each through an opacity of its own (a layer each).
inline std::string faded_circles(int n) { return doc(repeat(R"(<circle cx="32" cy="32" r="32" opacity="0.5"/>)", n)); }

// Groups at half opacity, each of one rect as large as the canvas.
inline std::string faded_groups(int n)
{
    return doc(repeat(R"(<g opacity="0.5"><rect width="64" height="64"/></g>)", n));
}

// Circles of a quarter of the canvas stroked with dashes a tenth of a unit
// long, `more` attributes on each (a wider stroke, round caps).
inline std::string dashed(int n, const std::string &more = "")
{
    return doc(
        repeat(R"(<circle cx="32" cy="32" r="20" fill="none" stroke="red" stroke-dasharray="0.1" )" + more + "/>", n));
}

// A polyline of n points turning sharply at each, stroked 20 units wide with round joins.
inline std::string joined(int n)
{
    std::string pts;
    for (int i = 0; i < n; i++) pts += (i ? " " : "") + std::to_string(i % 64) + " " + std::to_string(i * 7 % 64);
    return doc(R"(<polyline fill="none" stroke="red" stroke-width="20" stroke-linejoin="round" points=")" + pts +
               "\"/>");
}

// One stroked path of n segments, each across the canvas.
inline std::string zigzag(int n)
{
    std::string d = "M0 0";
    for (int i = 0; i < n; i++) d += (i % 2 ? " L0 " : " L64 ") + std::to_string(i % 64);
    return doc(R"(<path fill="none" stroke="red" d=")" + d + "\"/>");
}

// A group of n circles of a tenth of a unit, then a <use> of it 64 times as large.
inline std::string magnified(int n)
{
    return doc(R"(<g id="a">)" + repeat(R"(<circle cx="0.5" cy="0.5" r="0.1"/>)", n) +
               R"d(</g><use href="#a" transform="scale(64)"/>)d");
}

// A text of n letters as large as the canvas, drawn over each other and
// outlined with a wide stroke.
inline std::string stroked_text(int n)
{
    return doc(
        R"(<text y="60" font-size="64" letter-spacing="-64" stroke="red" stroke-width="9" stroke-linejoin="round">)" +
        repeat("W", n) + "</text>");
}

// n lines of text of 55 characters, 16 pixels high.
inline std::string lines(int n)
{
    return doc(
        repeat(R"(<text y="20" font-size="2">Lorem ipsum dolor sit amet, consectetur adipiscing elit</text>)", n));
}

// A text of n times "Wi ".
inline std::string text(int n) { return doc("<text y=\"20\">" + repeat("Wi ", n) + "</text>"); }

} // namespace svgcost
