// The checks of vector/content_limits.h: a tag walk over SVG text and a
// recursive descent over Lottie JSON, both bounded by the input's length.
#include "vector/content_limits.h"

#include "base/image_decode.h"

#include <ctype.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <unordered_map>
#include <vector>

namespace tvg {

namespace {

bool space(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

bool name_char(char c) { return c && !space(c) && !strchr("/>=\"'", c); }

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

// ---- SVG ----------------------------------------------------------------------

// A font-size value in pixels against the inherited size: absolute units,
// em, ex and percentages of the inherited size, "larger" and "smaller".
// Keywords and unreadable values keep the inherited size. `relative` tells
// whether the value scales the inherited size.
double font_size_of(const char *v, size_t vn, double parent, bool *relative)
{
    *relative = false;
    std::string s(v, vn < 64 ? vn : 64);
    size_t a = s.find_first_not_of(" \t\r\n"), b = s.find_last_not_of(" \t\r\n;");
    if (a == std::string::npos) return parent;
    s = s.substr(a, b - a + 1);
    if (s == "larger" || s == "smaller") {
        *relative = true;
        return s == "larger" ? parent * 1.2 : parent / 1.2;
    }
    char *end = nullptr;
    double x = strtod(s.c_str(), &end);
    if (end == s.c_str()) return parent;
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
    for (const auto &u : units)
        if (unit == u.unit) {
            *relative = u.relative;
            return x * u.scale * (u.relative ? parent : 1);
        }
    return x; // px, or no unit
}


// The bytes of a data: URL's payload: base64, or percent-encoded text.
std::string data_payload(const char *s, size_t n, bool base64)
{
    std::string out;
    if (!base64) {
        for (size_t i = 0; i < n; i++) {
            if (s[i] == '%' && i + 2 < n && isxdigit((unsigned char)s[i + 1]) && isxdigit((unsigned char)s[i + 2])) {
                char hex[3] = {s[i + 1], s[i + 2], 0};
                out += (char)strtol(hex, nullptr, 16);
                i += 2;
            } else {
                out += s[i];
            }
        }
        return out;
    }
    uint32_t acc = 0;
    int bits = 0;
    for (size_t i = 0; i < n; i++) {
        const char *p = strchr("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/", s[i]);
        if (!s[i] || !p) continue; // padding and white space
        acc = acc << 6 | (uint32_t)(p - "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/");
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            out += (char)(acc >> bits & 0xFF);
        }
    }
    return out;
}

struct SvgNode {
    int32_t parent = -1, first_child = -1, next_sibling = -1;
    std::string href; // target id of a <use>
    int state = 0;    // 0 not counted, 1 being counted, 2 counted
    uint64_t weight = 0;
};

class SvgScan {
public:
    SvgScan(const char *d, uint32_t n, const SvgLimits &l, std::string *why, int nest = 0)
        : d(d), n(n), lim(l), why(why), nest(nest)
    {
    }
    bool run();

private:
    bool fail(const std::string &reason)
    {
        if (why && why->empty()) *why = reason;
        return false;
    }
    uint32_t skip_past(uint32_t i, const char *end) const
    {
        const char *p = (const char *)memmem(d + i, n - i, end, strlen(end));
        return p ? (uint32_t)(p - d) + (uint32_t)strlen(end) : n;
    }
    bool check_value(const char *elem, const std::string &name, const char *v, size_t vn, bool user_units);
    bool check_style(const char *elem, const char *s, size_t sn);
    bool weigh(int32_t node, uint32_t level);
    bool check_image(const char *v, size_t vn);

    const char *d;
    uint32_t n;
    const SvgLimits &lim;
    std::string *why;
    int nest; // 1 inside an SVG image of an SVG
    std::vector<SvgNode> nodes;
    std::unordered_map<std::string, int32_t> ids;
    uint64_t path_numbers = 0;
    // Font sizes: the element being read (its own, or what it inherits), the
    // open elements', and what the style sheets could add to any element.
    double own_font = 16, parent_font = 16;
    bool in_sheet = false;
    double sheet_font = 0, sheet_growth = 1;
};

bool SvgScan::check_value(const char *elem, const std::string &name, const char *v, size_t vn, bool user_units)
{
    double limit = 0;
    if (name == "font-size") {
        bool relative = false;
        double px = font_size_of(v, vn, in_sheet ? 1 : parent_font, &relative);
        if (!in_sheet) {
            if (px > own_font) own_font = px;
        } else if (relative) {
            if (px > sheet_growth) sheet_growth = px;
        } else if (px > sheet_font) {
            sheet_font = px;
        }
        return (own_font <= lim.font_size && sheet_font <= lim.font_size) || fail("font-size out of range");
    }
    if (name == "letter-spacing" || name == "word-spacing")
        limit = lim.font_size;
    else if (name == "stroke-width")
        limit = lim.stroke_width;
    else if (name == "stdDeviation")
        limit = lim.blur;
    else if (name == "radius")
        limit = lim.morphology;
    else if (name == "numOctaves")
        limit = lim.octaves;
    else if (name == "baseFrequency")
        limit = lim.frequency;
    else if (name == "order")
        limit = lim.kernel_order;
    else if ((name == "x" || name == "y" || name == "width" || name == "height") &&
             (strcmp(elem, "filter") == 0 || strncmp(elem, "fe", 2) == 0)) {
        bool percent = memchr(v, '%', vn) != nullptr;
        limit = percent ? lim.region_box * 100 : user_units ? lim.region_user : lim.region_box;
    } else if (name == "d" || name == "points") {
        each_number(v, vn, [&](double) { ++path_numbers; });
        if (path_numbers > lim.path_numbers) return fail("too many path coordinates");
        return true;
    } else {
        return true;
    }
    bool ok = true;
    each_number(v, vn, [&](double x) { ok = ok && (x == x) && x <= limit && x >= -limit; });
    return ok || fail(name + " out of range");
}

// "name: value; ..." of a style attribute or a <style> element.
bool SvgScan::check_style(const char *elem, const char *s, size_t sn)
{
    size_t i = 0;
    while (i < sn) {
        size_t colon = i;
        while (colon < sn && s[colon] != ':' && s[colon] != ';' && s[colon] != '{' && s[colon] != '}') ++colon;
        if (colon >= sn) break;
        if (s[colon] != ':') {
            i = colon + 1;
            continue;
        }
        size_t a = i, b = colon;
        while (a < b && (space(s[a]) || s[a] == '{' || s[a] == ';')) ++a;
        while (b > a && space(s[b - 1])) --b;
        size_t end = colon + 1;
        while (end < sn && s[end] != ';' && s[end] != '}') ++end;
        // Only the last word before the colon names the property (selectors come before '{').
        size_t w = b;
        while (w > a && !space(s[w - 1]) && s[w - 1] != '{') --w;
        if (!check_value(elem, std::string(s + w, b - w), s + colon + 1, end - colon - 1, true)) return false;
        i = end + 1;
    }
    return true;
}

// An <image> of the document: librsvg reads only data: URLs, through image
// decoders of their own, so the image's size is checked here from its
// header; an SVG image gets the same checks as the document, once.
bool SvgScan::check_image(const char *v, size_t vn)
{
    if (vn < 5 || memcmp(v, "data:", 5) != 0) return true;
    const char *comma = (const char *)memchr(v, ',', vn);
    if (!comma) return fail("image without data");
    std::string head(v + 5, (size_t)(comma - v) - 5);
    bool base64 = head.size() >= 7 && head.compare(head.size() - 7, 7, ";base64") == 0;
    std::string data = data_payload(comma + 1, vn - (size_t)(comma + 1 - v), base64);
    if (head.compare(0, 13, "image/svg+xml") == 0) {
        if (nest > 0) return fail("SVG image inside an SVG image");
        std::string inner;
        if (SvgScan(data.data(), (uint32_t)data.size(), lim, &inner, nest + 1).run()) return true;
        return fail("SVG image: " + inner);
    }
    const uint8_t *p = (const uint8_t *)data.data();
    uint32_t w = 0, h = 0;
    switch (kavoz_image_sniff(p, data.size())) {
    case KAVOZ_IMAGE_PNG:
    case KAVOZ_IMAGE_JPEG:
        if (!kavoz_image_info(p, data.size(), &w, &h)) return fail("image of unreadable size");
        break;
    case KAVOZ_IMAGE_GIF:
        if (data.size() < 10) return fail("image of unreadable size");
        w = (uint32_t)(p[6] | p[7] << 8);
        h = (uint32_t)(p[8] | p[9] << 8);
        break;
    default: return fail("image of a kind not read");
    }
    return (uint64_t)w * h <= lim.image_pixels || fail("image too large");
}

// Elements a node stands for once its <use> references are expanded.
bool SvgScan::weigh(int32_t node, uint32_t level)
{
    SvgNode &nd = nodes[(size_t)node];
    if (nd.state == 2) return true;
    if (nd.state == 1) return fail("<use> refers to itself");
    if (level > lim.depth * 4) return fail("<use> references nest too deep");
    nd.state = 1;
    uint64_t w = 1;
    for (int32_t c = nd.first_child; c >= 0; c = nodes[(size_t)c].next_sibling) {
        if (!weigh(c, level + 1)) return false;
        w += nodes[(size_t)c].weight;
        if (w > lim.expanded) break;
    }
    if (!nd.href.empty() && w <= lim.expanded) {
        auto it = ids.find(nd.href);
        if (it != ids.end()) {
            if (!weigh(it->second, level + 1)) return false;
            w += nodes[(size_t)it->second].weight;
        }
    }
    SvgNode &again = nodes[(size_t)node]; // the vector does not grow here, but keep to the index
    again.weight = w > lim.expanded ? lim.expanded + 1 : w;
    again.state = 2;
    return again.weight <= lim.expanded || fail("<use> expands to too many elements");
}

bool SvgScan::run()
{
    // The style sheets first: their rules may reach any element.
    in_sheet = true;
    for (uint32_t k = 0; k < n;) {
        const char *tag = (const char *)memmem(d + k, n - k, "<style", 6);
        if (!tag) break;
        uint32_t b = skip_past((uint32_t)(tag - d) + 6, ">");
        uint32_t e = skip_past(b, "</");
        if (!check_style("style", d + b, e - b)) return false;
        k = e;
    }
    in_sheet = false;
    std::vector<int32_t> open; // the elements not closed yet
    std::vector<int32_t> last; // the last child of each open element
    std::vector<double> fonts; // the font size of each open element, at most
    int32_t roots_last = -1;
    uint32_t i = 0;
    while (i < n) {
        if (d[i] != '<') {
            ++i;
            continue;
        }
        if (i + 4 <= n && memcmp(d + i, "<!--", 4) == 0) {
            i = skip_past(i + 4, "-->");
            continue;
        }
        if (i + 9 <= n && memcmp(d + i, "<![CDATA[", 9) == 0) {
            i = skip_past(i + 9, "]]>");
            continue;
        }
        if (i + 1 < n && (d[i + 1] == '?' || d[i + 1] == '!')) {
            uint32_t e = skip_past(i + 1, ">");
            const char *ent = (const char *)memmem(d + i, e - i, "<!ENTITY", 8);
            if (ent) return fail("entity declarations are not read");
            i = e;
            continue;
        }
        if (i + 1 < n && d[i + 1] == '/') {
            if (!open.empty()) {
                open.pop_back();
                last.pop_back();
                fonts.pop_back();
            }
            i = skip_past(i + 1, ">");
            continue;
        }
        // A start tag.
        uint32_t nb = ++i;
        while (i < n && name_char(d[i])) ++i;
        std::string elem(d + nb, i - nb);
        size_t colon = elem.find(':');
        if (colon != std::string::npos) elem = elem.substr(colon + 1);
        if (nodes.size() >= lim.elements) return fail("too many elements");
        int32_t me = (int32_t)nodes.size();
        nodes.emplace_back();
        nodes.back().parent = open.empty() ? -1 : open.back();
        if (open.empty()) {
            if (roots_last >= 0) nodes[(size_t)roots_last].next_sibling = me;
            roots_last = me;
        } else if (last.back() >= 0) {
            nodes[(size_t)last.back()].next_sibling = me;
        } else {
            nodes[(size_t)open.back()].first_child = me;
        }
        if (!open.empty()) last.back() = me;
        // Filter primitives are in user units unless said otherwise; a filter
        // region in bounding-box units unless its filterUnits say user units.
        bool user_units = strncmp(elem.c_str(), "fe", 2) == 0;
        if (elem == "filter") {
            uint32_t e = skip_past(i, ">");
            user_units = memmem(d + i, e - i, "userSpaceOnUse", 14) != nullptr;
        }
        parent_font = own_font = fonts.empty() ? 16 : fonts.back();
        bool self_closed = false;
        while (i < n && d[i] != '>') {
            if (d[i] == '/' && i + 1 < n && d[i + 1] == '>') {
                self_closed = true;
                ++i;
                continue;
            }
            if (!name_char(d[i])) {
                ++i;
                continue;
            }
            uint32_t a = i;
            while (i < n && name_char(d[i])) ++i;
            std::string attr(d + a, i - a);
            while (i < n && space(d[i])) ++i;
            if (i >= n || d[i] != '=') continue;
            ++i;
            while (i < n && space(d[i])) ++i;
            if (i >= n || (d[i] != '"' && d[i] != '\'')) continue;
            char q = d[i++];
            uint32_t v = i;
            while (i < n && d[i] != q) ++i;
            const char *val = d + v;
            size_t vn = i - v;
            if (i < n) ++i;
            if (attr == "id") ids.emplace(std::string(val, vn), me);
            if (elem == "use" && (attr == "href" || attr == "xlink:href") && vn > 1 && val[0] == '#')
                nodes[(size_t)me].href.assign(val + 1, vn - 1);
            if (elem == "image" && (attr == "href" || attr == "xlink:href") && !check_image(val, vn)) return false;
            if (attr == "style" && !check_style(elem.c_str(), val, vn)) return false;
            if (!check_value(elem.c_str(), attr, val, vn, user_units)) return false;
        }
        if (i < n) ++i;
        // The largest size the element can get: its own, a style sheet's, or
        // a style sheet's relative size applied once more at this level.
        double font = own_font;
        if (sheet_font > font) font = sheet_font;
        if (parent_font * sheet_growth > font) font = parent_font * sheet_growth;
        if (!(font <= lim.font_size)) return fail("font-size out of range");
        if (!self_closed) {
            if (open.size() >= lim.depth) return fail("elements nest too deep");
            open.push_back(me);
            last.push_back(-1);
            fonts.push_back(font);
        }
    }
    if (nodes.empty()) return true;
    uint64_t total = 0;
    for (size_t k = 0; k < nodes.size(); k++)
        if (nodes[k].parent < 0) {
            if (!weigh((int32_t)k, 0)) return false;
            total += nodes[k].weight;
            if (total > lim.expanded) return fail("<use> expands to too many elements");
        }
    return true;
}

} // namespace

bool svg_within_limits(const char *data, uint32_t size, std::string *why, const SvgLimits &limits)
{
    if (why) why->clear();
    if (!data) return false;
    return SvgScan(data, size, limits, why).run();
}

} // namespace tvg
