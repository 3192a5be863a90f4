// The checks of vector/content_limits.h: a tag walk over SVG text and a
// recursive descent over Lottie JSON, both bounded by the input's length.
#include "vector/content_limits.h"

#include "vector/svg_entities.h"
#include "vector/svg_images.h"
#include "vector/svg_sheet_index.h"
#include "vector/svg_values.h"

#include <ctype.h>
#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>

#include <algorithm>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace tvg {

namespace {

bool space(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

bool name_char(char c) { return c && !space(c) && c != '/' && c != '>' && c != '=' && c != '"' && c != '\''; }

// Names are compared as views of the document: by length first, no copy.
using Name = std::string_view;

bool starts_fe(Name e) { return e.substr(0, 2) == "fe"; }

// ---- SVG ----------------------------------------------------------------------

enum RefKind : uint8_t { REF_MARKER, REF_PAINT, REF_CLIP, REF_MASK, REF_FILTER, REF_LAYER, REF_STROKE };

// A property naming other content with url(#id); a filter function such as
// blur() has no id and costs one primitive. A layer (an opacity or a blend
// mode) and a stroke have no id either: they come from a style sheet's
// rules, what an element says itself is kept with the element.
struct SvgRef {
    RefKind kind;
    std::string id;
    // A filter function: what each pixel of it costs, and its blur radius
    // in user units (0 none), which the size drawn turns into pixels.
    double factor = 0, blur = 0;
};

// What the rules of one selector list of a style sheet do to each element
// it selects, in the order they come.
struct SheetList {
    std::string selectors;
    std::vector<SvgRef> refs;
    bool stroke = false, layer = false;
};
// What a selector list does the same way in any order: the flags the index folds.
constexpr uint32_t SHEET_STROKE = 1, SHEET_LAYER = 2;

struct SvgNode {
    int32_t parent = -1, first_child = -1, next_sibling = -1;
    std::string elem;
    std::string href; // target id of a <use> (or of a pattern's template)
    std::vector<SvgRef> refs;
    uint64_t vertices = 0; // of a path, polyline, polygon or line
    uint64_t chars = 0;    // of a text
    double font = 0;       // of a text, the largest of its content
    // What it paints: pixels per user unit at most (through the viewBox and
    // every transform), the stroke's width and dash period it inherits
    // (0 none), and its own cost in elements beyond the one it is.
    double scale = 1, stroke_width = 1, dash = 0;
    bool stroked = false, layer = false;
    double stretch = 1;              // of a <use>'s own transform
    double paint = 0;                // at its scale
    double paint_big = 0;            // at any scale
    double area = 0;                 // of it and its content, in elements (after weighing)
    uint64_t big = 0;                // what it costs more at any scale (after weighing)
    int state = 0;                   // 0 not counted, 1 being counted, 2 counted
    uint64_t weight = 0;             // elements
    uint64_t work = 0;               // what drawing it costs
    const char *costly = "elements"; // what most of it is for
    // A filter primitive: its kind's cost per pixel, and its radius in user
    // units (a blur's deviation, a morphology's radius: x and y).
    enum Prim : uint8_t { NONE, PLAIN, BLUR, MORPHOLOGY, SHADOW } prim = NONE;
    double factor = 0, rx = 0, ry = 0;
    // A filter's, a mask's or a pattern's region: in user units, or in
    // parts of the bounding box of what uses it.
    bool region_user = false;
    double region_w = 1.2, region_h = 1.2;
};

bool ref_kind(Name prop, RefKind *kind)
{
    if (prop == "marker" || prop == "marker-start" || prop == "marker-mid" || prop == "marker-end")
        *kind = REF_MARKER;
    else if (prop == "fill" || prop == "stroke")
        *kind = REF_PAINT;
    else if (prop == "clip-path")
        *kind = REF_CLIP;
    else if (prop == "mask")
        *kind = REF_MASK;
    else if (prop == "filter")
        *kind = REF_FILTER;
    else
        return false;
    return true;
}

// The attributes that give a shape its size, as the start tag has them.
struct Geometry {
    enum { WIDTH, HEIGHT, R, RX, RY, X1, Y1, X2, Y2, D, POINTS, VIEW_BOX, ASPECT, MARKER_W, MARKER_H, COUNT };
    const char *v[COUNT] = {};
    size_t n[COUNT] = {};
    void take(Name attr, const char *val, size_t vn)
    {
        static constexpr Name names[COUNT] = {"width",
                                              "height",
                                              "r",
                                              "rx",
                                              "ry",
                                              "x1",
                                              "y1",
                                              "x2",
                                              "y2",
                                              "d",
                                              "points",
                                              "viewBox",
                                              "preserveAspectRatio",
                                              "markerWidth",
                                              "markerHeight"};
        for (int k = 0; k < COUNT; k++)
            if (attr == names[k]) v[k] = val, n[k] = vn;
    }
    double length(int k, double whole) const { return v[k] ? length_of(v[k], n[k], whole) : 0; }
    double coord(int k) const { return v[k] ? strtod(std::string(v[k], n[k] < 64 ? n[k] : 64).c_str(), nullptr) : 0; }
    // Whether a viewBox covers its viewport ("slice") instead of fitting in it.
    bool slice() const { return v[ASPECT] && memmem(v[ASPECT], n[ASPECT], "slice", 5) != nullptr; }
    // The viewBox's width and height when both are above 0.
    bool box(double *w, double *h) const
    {
        double b[4] = {0, 0, 0, 0};
        int k = 0;
        if (v[VIEW_BOX])
            each_number(v[VIEW_BOX], n[VIEW_BOX], [&](double x) {
                if (k < 4) b[k++] = x;
            });
        *w = b[2], *h = b[3];
        return k == 4 && b[2] > 0 && b[3] > 0;
    }
};

class SvgScan {
public:
    SvgScan(const char *d, uint32_t n, const SvgLimits &l, std::string *why, int nest = 0)
        : d(d), n(n), lim(l), why(why), nest(nest), canvas(l.canvas > 0 ? l.canvas : kOwnSideMost)
    {
    }
    bool run();

private:
    bool fail(const std::string &reason)
    {
        if (why && why->empty()) *why = reason;
        return false;
    }
    uint32_t skip_past(uint32_t i, Name end) const
    {
        const char *p = (const char *)memmem(d + i, n - i, end.data(), end.size());
        return p ? (uint32_t)(p - d) + (uint32_t)end.size() : n;
    }
    bool check_value(Name elem, Name name, const char *v, size_t vn, bool user_units);
    bool check_style(Name elem, const char *s, size_t sn, int32_t node);
    bool check_declarations(Name elem, const char *s, size_t sn, int32_t node, const std::string &selectors);
    bool check_refs(Name prop, const char *v, size_t vn, int32_t node, const std::string &selectors);
    bool weigh(int32_t node, uint32_t level, bool by_ref);
    uint64_t sat_add(uint64_t a, uint64_t b) const;
    uint64_t sat_mul(uint64_t a, uint64_t b) const;
    struct Work {
        uint64_t total = 0, largest = 0;
        const char *costly = "elements";
    };
    bool add_work(Work *w, uint64_t cost, const char *what);
    bool check_image(const char *v, size_t vn, int32_t node);
    void place(int32_t node, const Geometry &geo);
    void letters(int32_t node);
    void price(int32_t node, double w, double h, const SvgOutline &o);
    uint64_t units(double cost) const;
    bool layer_pixels(uint64_t *pixels) const;

    const char *d;
    uint32_t n;
    const SvgLimits &lim;
    std::string *why;
    int nest; // 1 inside an SVG image of an SVG
    std::vector<SvgNode> nodes;
    std::unordered_map<std::string, int32_t> ids;
    // What the style sheets' rules do, by selector list; the rules counted.
    SvgSheetIndex sheet;
    std::vector<SheetList> sheet_lists;
    uint32_t sheet_rules = 0;
    uint64_t sheet_selectors = 0;
    uint32_t sheet_session = 0, list_session = 0; // the selector list being read, the last one kept
    SheetList &sheet_list(const std::string &selectors);
    uint64_t path_numbers = 0;
    std::string root_width, root_height, root_box; // of the outermost <svg>
    Work total_work;
    uint64_t refs_total = 0; // references of all elements
    // Font sizes: the element being read (its own, or what it inherits), the
    // open elements', and what the style sheets could add to any element.
    double own_font = 16, parent_font = 16;
    bool in_sheet = false;
    double sheet_font = 0, sheet_growth = 1;
    // What the style sheets could add to any element's painting.
    double sheet_stroke_width = 0, sheet_dash = 0, sheet_stretch = 1;
    double root_scale = 1; // pixels per user unit of the outermost <svg>
    // The side of the canvas weighed on: the limits', or (canvas 0) the
    // document's own size, at most kOwnSideMost, once its <svg> is read.
    static constexpr double kOwnSideMost = 512;
    double canvas;
};

bool SvgScan::check_value(Name elem, Name name, const char *v, size_t vn, bool user_units)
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
    else if (name == "numOctaves")
        limit = lim.octaves;
    else if (name == "baseFrequency")
        limit = lim.frequency;
    else if (name == "order")
        limit = lim.kernel_order;
    else if ((name == "x" || name == "y" || name == "width" || name == "height") &&
             (elem == "filter" || starts_fe(elem))) {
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
    return ok || fail(std::string(name) + " out of range");
}

// What a blur costs on each pixel of its region: three box blurs each way,
// a direct kernel for small deviations; wider ones touch more pixels about
// the edges.
double blur_factor(double px)
{
    if (!(px > 0)) return 0.5;
    return 6 + (px < 512 ? px : 512) / 4;
}

// The cost per pixel of a filter primitive of a kind that does not depend
// on the size drawn; `order` and `octaves` as the element gives them.
double primitive_factor(Name e, double order, double octaves)
{
    if (e == "feConvolveMatrix") return order * order / 2;
    if (e == "feTurbulence") return 4 * (octaves > 1 ? octaves : 1);
    if (e == "feDiffuseLighting" || e == "feSpecularLighting") return 8;
    if (e == "feDisplacementMap") return 2;
    if (e == "feColorMatrix" || e == "feComponentTransfer" || e == "feFuncR" || e == "feFuncG" || e == "feFuncB" ||
        e == "feFuncA" || e == "feMergeNode" || e == "feDistantLight" || e == "fePointLight" || e == "feSpotLight")
        return e == "feColorMatrix" || e == "feComponentTransfer" ? 0.25 : 0;
    return 0.5; // a flood, offset, merge, blend, composite, tile or image: one plain pass
}

// Whether every url() of a value names an id of the document.
bool local_urls(const char *v, size_t vn)
{
    return each_function(v, vn, [&](const std::string &fn, size_t o, size_t close) {
        if (fn != "url" && fn != "URL") return true;
        size_t a = o + 1;
        while (a < close && (space(v[a]) || v[a] == '"' || v[a] == '\'')) ++a;
        return a >= close || v[a] == '#' || v[a] == '"' || v[a] == '\'';
    });
}

// "name: value; ..." of a style attribute (`node` is its element), or the
// rules of a <style> element (`node` -1): selectors, then a block of
// declarations; the blocks of at-rules hold rules in turn.
bool SvgScan::check_style(Name elem, const char *s, size_t sn, int32_t node)
{
    if (node >= 0) return check_declarations(elem, s, sn, node, std::string());
    ++sheet_session;
    for (size_t k = 0; k + 7 <= sn; k++)
        if (s[k] == '@' && strncasecmp(s + k + 1, "import", 6) == 0)
            return fail("style sheets that import others are not read");
    std::string selectors;
    size_t i = 0;
    while (i < sn) {
        size_t k = i;
        while (k < sn && s[k] != '{' && s[k] != '}') ++k;
        if (k < sn && s[k] == '{') {
            size_t a = i;
            for (size_t j = i; j < k; j++)
                if (s[j] == ';') a = j + 1;
            selectors.assign(s + a, k - a);
            ++sheet_session;
        } else if (!check_declarations(elem, s + i, k - i, -1, selectors)) {
            return false;
        }
        i = k + 1;
    }
    return true;
}

bool SvgScan::check_declarations(Name elem, const char *s, size_t sn, int32_t node, const std::string &selectors)
{
    size_t i = 0;
    while (i < sn) {
        size_t end = i;
        while (end < sn && s[end] != ';') ++end;
        const char *colon = (const char *)memchr(s + i, ':', end - i);
        if (colon) {
            size_t a = i, b = (size_t)(colon - s);
            while (a < b && space(s[a])) ++a;
            while (b > a && space(s[b - 1])) --b;
            Name prop(s + a, b - a);
            const char *v = colon + 1;
            size_t vn = (size_t)(s + end - v);
            if (!local_urls(v, vn)) return fail("url() refers to content outside the document");
            if (!check_value(elem, prop, v, vn, true) || !check_refs(prop, v, vn, node, selectors)) return false;
        }
        i = end + 1;
    }
    return true;
}

// The url(#id) references of a property, added to the element or, from a
// style sheet, kept with the rule's selectors. The functions of a filter
// list (blur(), drop-shadow() ...) count as primitives and keep within the
// blur limit. What makes painting dearer (a stroke, its width and dashes, a
// transform, a layer) is noted here too.
std::string trimmed(const char *v, size_t vn)
{
    size_t a = 0, b = vn;
    while (a < b && space(v[a])) ++a;
    while (b > a && (space(v[b - 1]) || v[b - 1] == ';')) --b;
    return std::string(v + a, b - a < 64 ? b - a : 64);
}

// The selectors of a list, empty ones too.
uint64_t selectors_in(const std::string &list) { return 1 + (uint64_t)std::count(list.begin(), list.end(), ','); }

bool SvgScan::check_refs(Name prop, const char *v, size_t vn, int32_t node, const std::string &selectors)
{
    RefKind kind = REF_LAYER;
    auto add = [&](std::string id) {
        SvgRef r{kind, std::move(id)};
        if (node >= 0) {
            nodes[(size_t)node].refs.push_back(std::move(r));
            return;
        }
        SheetList &list = sheet_list(selectors);
        if (kind == REF_STROKE)
            list.stroke = true;
        else if (kind == REF_LAYER)
            list.layer = true;
        else
            list.refs.push_back(std::move(r));
    };
    // Room for one more rule of a style sheet: its selectors are counted once for each list.
    auto room = [&] {
        if (node >= 0) return true;
        if (sheet_rules >= lim.sheet_refs) return fail("style sheets refer to too much");
        bool fresh = sheet_lists.empty() || list_session != sheet_session;
        return !fresh || sheet_selectors + selectors_in(selectors) <= lim.sheet_selectors ||
               fail("style sheets name too many selectors");
    };
    SvgNode *own = node >= 0 ? &nodes[(size_t)node] : nullptr;
    // A layer or a stroke: kept with the element that says it, or with the
    // rule for the elements it selects.
    auto mark = [&](bool SvgNode::*flag) {
        if (own)
            own->*flag = true;
        else if (!room())
            return false;
        else
            add(std::string());
        return true;
    };
    if (prop == "opacity" || prop == "mix-blend-mode" || prop == "isolation") {
        std::string word = trimmed(v, vn);
        char *end = nullptr;
        double x = strtod(word.c_str(), &end);
        if (*end == '%') x /= 100;
        bool layer = prop == "opacity" ? end != word.c_str() && x < 1
                                       : word != "normal" && word != "auto" && word != "inherit" && !word.empty();
        return !layer || mark(&SvgNode::layer);
    }
    if (prop == "stroke-width" || prop == "stroke-dasharray" || prop == "transform" || prop == "patternTransform") {
        double x = 0;
        if (prop == "stroke-width") {
            x = length_of(v, vn, canvas);
            if (own)
                own->stroke_width = x;
            else if (x > sheet_stroke_width)
                sheet_stroke_width = x;
        } else if (prop == "stroke-dasharray") {
            bool drawn = true;
            each_number(v, vn, [&](double d) {
                drawn = drawn && d >= 0;
                x += d == d ? d : 0;
            });
            x = drawn ? x : 0; // a negative dash draws the line whole
            if (own)
                own->dash = x;
            else if (x > 0 && (sheet_dash == 0 || x < sheet_dash))
                sheet_dash = x;
        } else {
            x = transform_stretch(v, vn);
            if (own)
                own->stretch = x;
            else if (x > sheet_stretch)
                sheet_stretch = x;
        }
        return true;
    }
    if (prop == "stroke" && trimmed(v, vn) != "none" && trimmed(v, vn) != "transparent") {
        kind = REF_STROKE;
        if (!mark(&SvgNode::stroked)) return false;
    }
    if (!ref_kind(prop, &kind)) return true;
    return each_function(v, vn, [&](const std::string &fn, size_t o, size_t close) {
        if (fn == "url") {
            size_t a = o + 1, b = close;
            while (a < b && (space(v[a]) || v[a] == '"' || v[a] == '\'' || v[a] == '#')) ++a;
            while (b > a && (space(v[b - 1]) || v[b - 1] == '"' || v[b - 1] == '\'')) --b;
            if (!room()) return false;
            add(std::string(v + a, b - a));
        } else if (kind == REF_FILTER) {
            bool ok = true;
            double radius = 0;
            int k = 0;
            each_number(v + o, close - o, [&](double x) {
                ok = ok && x == x && x <= lim.blur && x >= -lim.blur;
                // blur(r), drop-shadow(dx dy r): the radius is the last length
                if ((fn == "blur" && k == 0) || (fn == "drop-shadow" && k == 2)) radius = fabs(x);
                ++k;
            });
            if (!ok) return fail("filter out of range");
            if (!room()) return false;
            add(std::string());
            SvgRef &r = node >= 0 ? nodes[(size_t)node].refs.back() : sheet_lists.back().refs.back();
            r.blur = fn == "blur" || fn == "drop-shadow" ? (radius > 0 ? radius : 1e-9) : 0;
            r.factor = fn == "drop-shadow" ? 3 : 0.5; // a shadow's offset, flood and merge besides its blur
        }
        return true;
    });
}

// The rules read under the same selectors are kept together.
SheetList &SvgScan::sheet_list(const std::string &selectors)
{
    if (sheet_lists.empty() || list_session != sheet_session) {
        sheet_lists.emplace_back();
        sheet_lists.back().selectors = selectors;
        sheet_selectors += selectors_in(selectors);
        list_session = sheet_session;
    }
    ++sheet_rules;
    return sheet_lists.back();
}

// Whether a reference is a data: URL of a PNG or JPEG image.
bool raster_data_url(const char *v, size_t vn)
{
    for (const char *kind : {"data:image/png", "data:image/jpeg", "data:image/jpg"}) {
        size_t k = strlen(kind);
        if (vn > k && strncasecmp(v, kind, k) == 0 && (v[k] == ';' || v[k] == ',')) return true;
    }
    return false;
}

// An <image> of the document: librsvg reads only data: URLs, through image
// decoders of their own, so a raster image is checked here from its bytes;
// an SVG image gets the same checks as the document, once, and is drawn
// into a layer of its own size first.
bool SvgScan::check_image(const char *v, size_t vn, int32_t node)
{
    if (vn < 5 || memcmp(v, "data:", 5) != 0) return true;
    const char *comma = (const char *)memchr(v, ',', vn);
    if (!comma) return fail("image without data");
    std::string head(v + 5, (size_t)(comma - v) - 5);
    bool base64 = head.size() >= 7 && head.compare(head.size() - 7, 7, ";base64") == 0;
    std::string data = data_url_payload(comma + 1, vn - (size_t)(comma + 1 - v), base64);
    std::string inner;
    if (head.compare(0, 13, "image/svg+xml") == 0) {
        if (nest > 0) return fail("SVG image inside an SVG image");
        std::string expanded;
        if (!svg_expand_entities(data.data(), (uint32_t)data.size(), &expanded, &inner))
            return fail("SVG image: " + inner);
        if (!expanded.empty()) data.swap(expanded);
        SvgScan scan(data.data(), (uint32_t)data.size(), lim, &inner, nest + 1);
        if (!scan.run()) return fail("SVG image: " + inner);
        uint64_t pixels = 0;
        if (!scan.layer_pixels(&pixels)) return fail("SVG image without a size");
        if (pixels > lim.image_pixels) return fail("SVG image too large");
        SvgNode &nd = nodes[(size_t)node];
        nd.work = sat_add(nd.work, sat_add(scan.total_work.total, pixels / (lim.layer_pixels ? lim.layer_pixels : 1)));
        return true;
    }
    // Decoded once for each time it is drawn: a GIF at the size of its screen.
    uint64_t pixels = 0;
    if (!embedded_image_ok((const uint8_t *)data.data(), data.size(), lim.image_pixels, &inner, &pixels))
        return fail(inner);
    SvgNode &nd = nodes[(size_t)node];
    nd.work = sat_add(nd.work, pixels / (lim.raster_pixels ? lim.raster_pixels : 1));
    return true;
}

// The pixels of the layer an SVG image is drawn into: its width and height,
// one of them from the other through the viewBox, or the viewBox's.
bool SvgScan::layer_pixels(uint64_t *pixels) const
{
    auto absolute = [](const std::string &v, double *px) {
        if (v.empty() || v.find('%') != std::string::npos) return false;
        bool relative = false;
        *px = font_size_of(v.data(), v.size(), 16, &relative);
        return *px == *px;
    };
    double box[4] = {0, 0, 0, 0};
    int k = 0;
    each_number(root_box.data(), root_box.size(), [&](double x) {
        if (k < 4) box[k++] = x < 0 ? -x : x;
    });
    bool has_box = k == 4 && box[2] > 0 && box[3] > 0;
    double w = 0, h = 0;
    bool aw = absolute(root_width, &w), ah = absolute(root_height, &h);
    if (aw && !ah && has_box)
        h = w * box[3] / box[2];
    else if (!aw && ah && has_box)
        w = h * box[2] / box[3];
    else if (!aw && !ah && has_box)
        w = box[2], h = box[3];
    else if (!aw || !ah)
        return false;
    double p = (w + 1) * (h + 1);
    if (!(p < 1e18)) return false;
    *pixels = (uint64_t)p;
    return true;
}

// An element's scale on the canvas, and what painting it costs there: the
// pixels of its bounding box (stroke included, clipped to the canvas), the
// length of its outline, both again for a stroke, and its dashes.
void SvgScan::place(int32_t node, const Geometry &geo)
{
    SvgNode &nd = nodes[(size_t)node];
    Name e = nd.elem;
    double vw = 0, vh = 0, c = canvas;
    bool box = geo.box(&vw, &vh);
    if (node == 0 && e == "svg" && !(lim.canvas > 0)) {
        // Drawn at its own size: its width and height in pixels, else its viewBox's.
        double w = 0, h = 0;
        bool rel = false;
        if (geo.v[Geometry::WIDTH] && !memchr(geo.v[Geometry::WIDTH], '%', geo.n[Geometry::WIDTH]))
            w = font_size_of(geo.v[Geometry::WIDTH], geo.n[Geometry::WIDTH], 16, &rel);
        if (geo.v[Geometry::HEIGHT] && !memchr(geo.v[Geometry::HEIGHT], '%', geo.n[Geometry::HEIGHT]))
            h = font_size_of(geo.v[Geometry::HEIGHT], geo.n[Geometry::HEIGHT], 16, &rel);
        if (!(w > 0 && h > 0) && box) w = vw, h = vh;
        double own = w > h ? w : h;
        canvas = c = own >= 1 && own < kOwnSideMost ? own : own >= 1 ? kOwnSideMost : 1;
    }
    if (node == 0 && e == "svg") {
        // Fitted in the canvas whole: by its viewBox, else by its size in
        // pixels; a size in percentages leaves a unit a pixel.
        if (!box) {
            double w = 0, h = 0;
            bool rel = false;
            if (geo.v[Geometry::WIDTH] && geo.v[Geometry::HEIGHT] &&
                !memchr(geo.v[Geometry::WIDTH], '%', geo.n[Geometry::WIDTH]) &&
                !memchr(geo.v[Geometry::HEIGHT], '%', geo.n[Geometry::HEIGHT])) {
                w = font_size_of(geo.v[Geometry::WIDTH], geo.n[Geometry::WIDTH], 16, &rel);
                h = font_size_of(geo.v[Geometry::HEIGHT], geo.n[Geometry::HEIGHT], 16, &rel);
            }
            box = w > 0 && h > 0;
            vw = box ? w : c, vh = box ? h : c;
        }
        // A viewBox that slices covers the canvas: its shorter side fills it.
        bool cover = geo.slice() ? vw < vh : vw > vh;
        nd.scale = (cover ? c / vw : c / vh) * sheet_stretch;
    } else if ((e == "svg" || e == "symbol" || e == "image" || e == "pattern") && box) {
        // A viewport of its own: its size when given, at most the canvas when not.
        double w = geo.length(Geometry::WIDTH, c / nd.scale), h = geo.length(Geometry::HEIGHT, c / nd.scale);
        bool larger = geo.slice(); // sliced: the larger of the two ratios
        double fit =
            w > 0 && h > 0 ? nd.scale * ((w / vw < h / vh) != larger ? w / vw : h / vh) : c / (vw < vh ? vw : vh);
        nd.scale = fit > nd.scale ? fit : nd.scale;
    } else if (e == "marker" && box) {
        // Its viewBox fitted in markerWidth x markerHeight (3 x 3 by default),
        // in units of the stroke's width (weighed where it is used).
        double w = geo.v[Geometry::MARKER_W] ? geo.length(Geometry::MARKER_W, c / nd.scale) : 3;
        double h = geo.v[Geometry::MARKER_H] ? geo.length(Geometry::MARKER_H, c / nd.scale) : 3;
        bool larger = geo.slice();
        if (w > 0 && h > 0) nd.scale *= (w / vw < h / vh) != larger ? w / vw : h / vh;
    }
    nd.scale *= nd.stretch;
    if (!(nd.scale < 1e12)) nd.scale = 1e12;
    double sc = nd.scale, whole = c / (sc > 0 ? sc : 1), w = 0, h = 0;
    SvgOutline o;
    o.cap = c * M_SQRT2;
    if (e == "rect" || e == "image") {
        w = geo.length(Geometry::WIDTH, whole), h = geo.length(Geometry::HEIGHT, whole);
        if (e == "rect") o.segment(w, sc), o.segment(h, sc), o.segment(w, sc), o.segment(h, sc);
    } else if (e == "circle" || e == "ellipse") {
        double rx = geo.length(e == "circle" ? Geometry::R : Geometry::RX, whole);
        double ry = e == "circle" ? rx : geo.length(Geometry::RY, whole);
        w = 2 * rx, h = 2 * ry;
        for (int k = 0; k < 4; k++) o.segment(M_PI / 2 * (rx > ry ? rx : ry), sc);
    } else if (e == "line") {
        w = fabs(geo.coord(Geometry::X2) - geo.coord(Geometry::X1));
        h = fabs(geo.coord(Geometry::Y2) - geo.coord(Geometry::Y1));
        o.segment(hypot(w, h), sc);
    } else if (e == "path" || e == "polyline" || e == "polygon") {
        int k = e == "path" ? Geometry::D : Geometry::POINTS;
        if (geo.v[k])
            o = e == "path" ? path_outline(geo.v[k], geo.n[k], sc, o.cap)
                            : points_outline(geo.v[k], geo.n[k], sc, o.cap, e == "polygon");
        w = o.x1 - o.x0, h = o.y1 - o.y0;
    } else {
        return;
    }
    price(node, w, h, o);
    if (e == "image") { // scaled, filtered and laid down pixel by pixel
        nd.paint = nd.area * lim.image_area;
        nd.paint_big = c * c / lim.area_pixels * lim.image_area;
    }
}

// A text's glyphs, once its characters are counted: each a box of its
// largest font size, its outline six times that in 24 pieces.
void SvgScan::letters(int32_t node)
{
    SvgNode &nd = nodes[(size_t)node];
    SvgOutline o;
    o.cap = canvas * M_SQRT2;
    o.segment(nd.font / 4, nd.scale); // one piece, then as many as all glyphs have
    double pieces = 24 * (double)nd.chars;
    o.length *= pieces, o.length_px *= pieces, o.length_big *= pieces, o.segments *= pieces;
    price(node, nd.font * (double)nd.chars, nd.font, o);
}

// What painting a shape of a w x h box and outline `o` costs at its scale, and at any.
void SvgScan::price(int32_t node, double w, double h, const SvgOutline &o)
{
    SvgNode &nd = nodes[(size_t)node];
    double c = canvas, sc = nd.scale;
    double stroke = nd.stroke_width > sheet_stroke_width ? nd.stroke_width : sheet_stroke_width;
    double width = stroke * sc < o.cap ? stroke * sc : o.cap; // NaN too
    double pad = nd.stroked ? width : 1;
    auto side = [&](double u) {
        double px = u * sc + pad;
        return px < c ? px : c;
    };
    double full = c * c / lim.area_pixels;
    auto edges = [&](double px) { return px / lim.edge_pixels * (1 + px / lim.edge_run); };
    nd.area = side(w) * side(h) / lim.area_pixels;
    nd.paint = nd.area + edges(o.length_px);
    nd.paint_big = full + edges(o.length_big);
    if (!nd.stroked) return;
    // A stroke's outline runs along both sides of the shape's, and round
    // joins and caps add half a circle of the stroke's width at each vertex.
    const double join = 2 + M_PI;
    nd.paint += lim.stroke_cost * (nd.area + edges(o.length_px + o.segments * join * width));
    nd.paint_big += lim.stroke_cost * (full + edges(o.length_big + o.segments * join * o.cap));
    double dash = nd.dash;
    if (sheet_dash > 0 && (dash == 0 || sheet_dash < dash)) dash = sheet_dash;
    if (dash > 0) {
        // Each dash is a stroke of its own, with two caps; dashes shorter
        // than a tenth of a pixel are drawn as a fainter line.
        double n = o.length / dash / lim.dashes, px = dash * sc < o.cap ? dash * sc : o.cap;
        if (dash * sc >= 0.1) nd.paint += n * (1 + (2 * px + join * width) / lim.dash_pixels);
        nd.paint_big += n * (1 + (2 + join) * o.cap / lim.dash_pixels);
    }
}

// A cost in elements, rounded; past the work limit as the limit and one.
uint64_t SvgScan::units(double cost) const { return cost < (double)lim.work ? (uint64_t)(cost + 0.5) : lim.work + 1; }

uint64_t SvgScan::sat_add(uint64_t a, uint64_t b) const
{
    uint64_t cap = lim.work + 1;
    return a >= cap || b >= cap || a + b > cap ? cap : a + b;
}

uint64_t SvgScan::sat_mul(uint64_t a, uint64_t b) const
{
    uint64_t cap = lim.work + 1;
    return b != 0 && a > cap / b ? cap : (a * b > cap ? cap : a * b);
}

// Adds a part's cost to a node's; the reason names what the largest part was for.
bool SvgScan::add_work(Work *w, uint64_t cost, const char *what)
{
    if (cost > w->largest) {
        w->largest = cost;
        w->costly = what;
    }
    w->total = sat_add(w->total, cost);
    return w->total <= lim.work || fail(std::string(w->costly) + " cost too much to draw");
}

// Elements a node stands for once its <use> references are expanded, and
// what drawing it costs with the content it refers to. Content reached
// again through its own references draws nothing the second time.
bool SvgScan::weigh(int32_t node, uint32_t level, bool by_ref)
{
    if (nodes[(size_t)node].state == 2) return true;
    if (nodes[(size_t)node].state == 1) return by_ref || fail("<use> refers to itself");
    if (level > lim.depth * 4) return fail("<use> references nest too deep");
    nodes[(size_t)node].state = 1;
    uint64_t w = 1;
    Work work;
    // An image's cost is there already.
    uint64_t own = nodes[(size_t)node].work;
    if (!add_work(&work, sat_add(1, own), own ? "images" : "elements")) return false;
    // What it paints, and what it would at any scale.
    double area = nodes[(size_t)node].area;
    uint64_t big = units(nodes[(size_t)node].paint_big - nodes[(size_t)node].paint);
    const char *drawn = nodes[(size_t)node].chars                   ? "texts"
                        : Name(nodes[(size_t)node].elem) == "image" ? "images"
                                                                    : "shapes";
    if (!add_work(&work, units(nodes[(size_t)node].paint), drawn)) return false;
    if (!add_work(&work, sat_mul(nodes[(size_t)node].chars, lim.char_cost), "texts")) return false;
    for (int32_t c = nodes[(size_t)node].first_child; c >= 0; c = nodes[(size_t)c].next_sibling) {
        if (!weigh(c, level + 1, false)) return false;
        w += nodes[(size_t)c].weight;
        if (w > lim.expanded) break;
        if (!add_work(&work, nodes[(size_t)c].work, nodes[(size_t)c].costly)) return false;
        area += nodes[(size_t)c].area;
        big = sat_add(big, nodes[(size_t)c].big);
    }
    auto target = [&](const std::string &id, bool by, int32_t *t) {
        auto it = ids.find(id);
        *t = it == ids.end() ? -1 : it->second;
        return *t < 0 || weigh(*t, level + 1, by);
    };
    int32_t t = -1;
    if (!nodes[(size_t)node].href.empty() && w <= lim.expanded) {
        if (!target(nodes[(size_t)node].href, false, &t)) return false;
        if (t >= 0) {
            const SvgNode &to = nodes[(size_t)t];
            w += to.weight;
            // A <use> that magnifies what it draws: its shapes cover more,
            // by the square of the stretch at most, and never more than at
            // any scale.
            double up = to.parent >= 0 ? nodes[(size_t)to.parent].scale : to.scale;
            double k = Name(nodes[(size_t)node].elem) == "use" && up > 0 ? nodes[(size_t)node].scale / up : 1;
            uint64_t more = k > 1 ? sat_mul(to.work, units(k * k - 1)) : 0;
            if (more > to.big) more = to.big;
            if (!add_work(&work, sat_add(to.work, more), more ? "shapes" : to.costly)) return false;
            area += to.area * (k > 1 ? k * k : 1);
            big = sat_add(big, to.big);
        }
    }
    Name elem = nodes[(size_t)node].elem;
    bool vertices = elem == "path" || elem == "polyline" || elem == "polygon" || elem == "line";
    // What a filter or a mask works on: its region on the canvas, clipped to it.
    const double c = canvas, sc = nodes[(size_t)node].scale;
    double box_px = area * lim.area_pixels;
    if (box_px > c * c) box_px = c * c;
    auto region = [&](const SvgNode &of) {
        double px;
        if (of.region_user) {
            double rw = of.region_w < 0 ? c * 1.2 : of.region_w * sc, rh = of.region_h < 0 ? c * 1.2 : of.region_h * sc;
            px = rw * rh;
        } else {
            px = box_px * of.region_w * of.region_h;
        }
        return px < c * c ? px : c * c; // NaN too
    };
    // librsvg makes each primitive's images as large as the canvas: a pass
    // over the whole canvas, then the work of its kind over its region.
    auto pass = [&](double px, double factor) {
        return sat_add(lim.filter_cost, units(c * c / lim.filter_canvas + px * factor / lim.filter_pixels));
    };
    for (size_t r = 0; r < nodes[(size_t)node].refs.size() && w <= lim.expanded; r++) {
        const SvgRef ref = nodes[(size_t)node].refs[r];
        if (ref.id.empty()) {
            if (ref.kind != REF_FILTER) continue;
            // a filter function, over the box with a margin as a filter's default region
            SvgNode whole;
            double f = ref.factor + (ref.blur > 0 ? blur_factor(ref.blur * sc) : 0);
            if (!add_work(&work, pass(region(whole), f), "filters")) return false;
            continue;
        }
        if (!target(ref.id, true, &t)) return false;
        if (t < 0) continue;
        const SvgNode &to = nodes[(size_t)t];
        bool ok = true;
        switch (ref.kind) {
        case REF_MARKER:
            if (vertices) {
                // Drawn in units of the stroke's width: a wide stroke enlarges each.
                double k = nodes[(size_t)node].stroke_width > sheet_stroke_width ? nodes[(size_t)node].stroke_width
                                                                                 : sheet_stroke_width;
                uint64_t more = k > 1 ? sat_mul(to.work, units(k * k - 1)) : 0;
                if (more > to.big) more = to.big;
                ok = add_work(&work, sat_mul(sat_add(to.work, more), nodes[(size_t)node].vertices), "markers");
            }
            break;
        case REF_PAINT:
            if (Name(to.elem) == "pattern") {
                // Its tile is drawn into an image of its own at the size it is
                // painted at (its patternTransform included), then laid over the box.
                double k = sc * to.stretch, side = sqrt(box_px);
                double tw = to.region_user ? to.region_w * k : to.region_w * side * to.stretch;
                double th = to.region_user ? to.region_h * k : to.region_h * side * to.stretch;
                double tile = tw * th;
                if (!(tile <= (double)lim.image_pixels)) return fail("pattern tile too large for the size drawn");
                ok = add_work(&work, sat_add(to.work, units(tile * lim.layer_area / lim.area_pixels)), "patterns");
            }
            break;
        case REF_CLIP: ok = add_work(&work, to.work, "clip paths"); break;
        case REF_MASK:
            ok = add_work(
                &work,
                sat_add(to.work, sat_add(lim.mask_cost, units(c * c / lim.filter_canvas +
                                                              region(to) * lim.mask_factor / lim.filter_pixels))),
                "masks");
            break;
        case REF_FILTER:
            if (Name(to.elem) == "filter") {
                // Each primitive once over the filter's region, by its kind;
                // radii in pixels as drawn.
                uint64_t cost = to.work > to.weight ? to.work - to.weight : 0; // what an feImage draws
                double px = region(to);
                for (int32_t p = to.first_child; p >= 0; p = nodes[(size_t)p].next_sibling) {
                    const SvgNode &f = nodes[(size_t)p];
                    if (f.prim == SvgNode::NONE) continue;
                    double r = (f.rx > f.ry ? f.rx : f.ry) * sc, factor = f.factor;
                    if (f.prim == SvgNode::BLUR || f.prim == SvgNode::SHADOW) factor += blur_factor(r);
                    if (f.prim == SvgNode::MORPHOLOGY) {
                        if (!(r <= lim.morphology)) return fail("feMorphology radius too large for the size drawn");
                        factor = 0.5 + (2 * f.rx * sc + 1) * (2 * f.ry * sc + 1) / 8;
                    }
                    cost = sat_add(cost, pass(px, factor));
                }
                ok = add_work(&work, cost, "filters");
            }
            break;
        default: break;
        }
        if (!ok) return false;
    }
    // An opacity or a blend mode: a layer as large as what it holds, cleared, filled and laid down.
    double full = canvas * canvas / lim.area_pixels;
    if (area > full) area = full;
    if (nodes[(size_t)node].layer && !add_work(&work, sat_add(lim.layer_cost, units(lim.layer_area * area)), "layers"))
        return false;
    SvgNode &again = nodes[(size_t)node];
    again.area = area;
    again.big = big;
    again.weight = w > lim.expanded ? lim.expanded + 1 : w;
    again.work = work.total;
    again.costly = work.costly;
    again.state = 2;
    return again.weight <= lim.expanded || fail("<use> expands to too many elements");
}

bool SvgScan::run()
{
    // XInclude's namespace named anywhere (an attribute, a DTD's default attributes):
    // whatever element is put in it would bring in another document.
    if (memmem(d, n, "/XInclude", 9)) return fail("XInclude is not read");
    // The style sheets first: their rules may reach any element.
    in_sheet = true;
    for (uint32_t k = 0; k < n;) {
        const char *tag = (const char *)memmem(d + k, n - k, "<style", 6);
        if (!tag) break;
        uint32_t b = skip_past((uint32_t)(tag - d) + 6, ">");
        uint32_t e = skip_past(b, "</");
        if (!check_style("style", d + b, e - b, -1)) return false;
        k = e;
    }
    in_sheet = false;
    for (SheetList &list : sheet_lists) {
        uint32_t flags = (list.stroke ? SHEET_STROKE : 0u) | (list.layer ? SHEET_LAYER : 0u);
        sheet.add(list.selectors, flags, !list.refs.empty());
        std::string().swap(list.selectors);
    }
    std::vector<int32_t> open;  // the elements not closed yet
    std::vector<int32_t> last;  // the last child of each open element
    std::vector<double> fonts;  // the font size of each open element, at most
    std::vector<int32_t> texts; // the open <text> elements
    int32_t roots_last = -1;
    // The selector lists with references that select an element.
    std::vector<uint32_t> selected;
    uint32_t i = 0;
    while (i < n) {
        if (d[i] != '<') {
            // characters, not bytes: a UTF-8 sequence counts once
            if (!texts.empty() && !space(d[i]) && ((uint8_t)d[i] & 0xC0) != 0x80 &&
                ++nodes[(size_t)texts.back()].chars > lim.text)
                return fail("text too long");
            ++i;
            continue;
        }
        if (i + 4 <= n && memcmp(d + i, "<!--", 4) == 0) {
            i = skip_past(i + 4, "-->");
            continue;
        }
        if (i + 9 <= n && memcmp(d + i, "<![CDATA[", 9) == 0) {
            uint32_t e = skip_past(i + 9, "]]>");
            if (!texts.empty()) {
                uint64_t &chars = nodes[(size_t)texts.back()].chars;
                for (uint32_t k = i + 9; k < e; k++) chars += ((uint8_t)d[k] & 0xC0) != 0x80;
                if (chars > lim.text) return fail("text too long");
            }
            i = e;
            continue;
        }
        if (i + 1 < n && (d[i + 1] == '?' || d[i + 1] == '!')) {
            uint32_t e = skip_past(i + 1, ">");
            const char *ent = (const char *)memmem(d + i, e - i, "<!ENTITY", 8);
            if (ent) return fail("entity declarations are not read");
            if (d[i + 1] == '?' && e - i >= 16 && memcmp(d + i + 2, "xml-stylesheet", 14) == 0)
                return fail("xml-stylesheet instructions are not read");
            i = e;
            continue;
        }
        if (i + 1 < n && d[i + 1] == '/') {
            if (!open.empty()) {
                if (!texts.empty() && texts.back() == open.back()) texts.pop_back();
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
        Name elem(d + nb, i - nb);
        size_t colon = elem.find(':');
        if (colon != Name::npos) elem = elem.substr(colon + 1);
        if (nodes.size() >= lim.elements) return fail("too many elements");
        int32_t me = (int32_t)nodes.size();
        nodes.emplace_back();
        nodes.back().parent = open.empty() ? -1 : open.back();
        nodes.back().elem.assign(elem.data(), elem.size());
        if (!open.empty()) {
            const SvgNode &up = nodes[(size_t)open.back()];
            SvgNode &me_ = nodes.back();
            me_.scale = up.scale, me_.stroke_width = up.stroke_width, me_.dash = up.dash, me_.stroked = up.stroked;
        }
        Geometry geo;
        // Markers are inherited.
        if (!open.empty())
            for (const SvgRef &r : nodes[(size_t)open.back()].refs)
                if (r.kind == REF_MARKER) nodes[(size_t)me].refs.push_back(r);
        if (elem == "line") nodes[(size_t)me].vertices = 2;
        std::string id, classes;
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
        bool user_units = starts_fe(elem);
        if (elem == "filter" || elem == "mask" || elem == "pattern") {
            uint32_t e = skip_past(i, ">");
            const char *units = elem == "filter" ? "filterUnits" : elem == "mask" ? "maskUnits" : "patternUnits";
            const char *u = (const char *)memmem(d + i, e - i, units, strlen(units));
            user_units = u && memmem(u, d + e - u, "userSpaceOnUse", 14) != nullptr;
            if (elem == "filter" && !u) user_units = memmem(d + i, e - i, "userSpaceOnUse", 14) != nullptr;
        }
        double order = 3, octaves = 1;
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
            Name attr(d + a, i - a);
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
            bool href = attr == "href" || attr == "xlink:href";
            if (attr == "id") {
                id.assign(val, vn);
                ids.emplace(id, me);
            }
            if (attr == "class") classes.assign(val, vn);
            if (me == 0 && elem == "svg") {
                if (attr == "width") root_width.assign(val, vn);
                if (attr == "height") root_height.assign(val, vn);
                if (attr == "viewBox") root_box.assign(val, vn);
            }
            geo.take(attr, val, vn);
            // Content from outside the document: references to anything but
            // an id of this one (an <image>'s data: URL is checked below, a
            // link is not followed).
            if (href && elem != "image" && elem != "a") {
                size_t k = 0;
                while (k < vn && space(val[k])) ++k;
                // An feImage may hold a PNG or JPEG of its own, checked as an <image>'s.
                if (elem == "feImage" && raster_data_url(val + k, vn - k)) {
                    if (!check_image(val + k, vn - k, me)) return false;
                } else if (k < vn && val[k] != '#') {
                    return fail("<" + std::string(elem) + "> refers to content outside the document");
                }
            }
            if (!local_urls(val, vn)) return fail("url() refers to content outside the document");
            if (starts_fe(elem)) {
                if (attr == "stdDeviation" || attr == "radius") {
                    double a[2] = {0, 0};
                    int k = 0;
                    each_number(val, vn, [&](double x) {
                        if (k < 2) a[k++] = x < 0 ? -x : x;
                    });
                    nodes[(size_t)me].rx = a[0], nodes[(size_t)me].ry = k > 1 ? a[1] : a[0];
                }
                if (attr == "order") each_number(val, vn, [&](double x) { order = x > order ? x : order; });
                if (attr == "numOctaves") each_number(val, vn, [&](double x) { octaves = x; });
            }
            // What a <use>, a feImage or a pattern's template draws.
            if ((elem == "use" || elem == "feImage" || elem == "pattern") && href && vn > 1 && val[0] == '#')
                nodes[(size_t)me].href.assign(val + 1, vn - 1);
            if (attr == "d" || attr == "points") {
                uint64_t k = 0;
                each_number(val, vn, [&](double) { ++k; });
                nodes[(size_t)me].vertices += k / 2 + 1;
            }
            if (elem == "image" && href && !check_image(val, vn, me)) return false;
            if (attr == "style" && !check_style(elem, val, vn, me)) return false;
            if (!check_value(elem, attr, val, vn, user_units)) return false;
            if (!check_refs(attr, val, vn, me, std::string())) return false;
        }
        if (i < n) ++i;
        // The largest size the element can get: its own, a style sheet's, or
        // a style sheet's relative size applied once more at this level.
        double font = own_font;
        if (sheet_font > font) font = sheet_font;
        if (parent_font * sheet_growth > font) font = parent_font * sheet_growth;
        if (!(font <= lim.font_size)) return fail("font-size out of range");
        uint32_t flags = 0;
        if (!sheet.match(elem, id, classes, lim.sheet_tries, &selected, &flags))
            return fail("style sheets cost too much to match");
        SvgNode &nd = nodes[(size_t)me];
        nd.stroked = nd.stroked || (flags & SHEET_STROKE);
        nd.layer = nd.layer || (flags & SHEET_LAYER);
        for (uint32_t l : selected)
            nd.refs.insert(nd.refs.end(), sheet_lists[l].refs.begin(), sheet_lists[l].refs.end());
        place(me, geo);
        if (starts_fe(elem)) {
            SvgNode &p = nodes[(size_t)me];
            p.prim = elem == "feGaussianBlur" ? SvgNode::BLUR
                     : elem == "feMorphology" ? SvgNode::MORPHOLOGY
                     : elem == "feDropShadow" ? SvgNode::SHADOW
                                              : SvgNode::PLAIN;
            p.factor = primitive_factor(elem, order, octaves);
            if (p.prim == SvgNode::SHADOW) p.factor = 3;
        }
        if (elem == "filter" || elem == "mask" || elem == "pattern") {
            // The region: 120% of the box by default for a filter or mask
            // (a pattern's tile has no default size: none draws nothing).
            SvgNode &r = nodes[(size_t)me];
            r.region_user = user_units;
            double dflt = elem == "pattern" ? 0 : 1.2;
            auto part = [&](int k) {
                if (!geo.v[k]) return r.region_user ? -1.0 : dflt;
                bool percent = memchr(geo.v[k], '%', geo.n[k]) != nullptr;
                double x = length_of(geo.v[k], geo.n[k], 100);
                return r.region_user ? (percent ? -1.0 : x) : percent ? x / 100 : x;
            };
            r.region_w = part(Geometry::WIDTH), r.region_h = part(Geometry::HEIGHT);
        }
        if (elem == "text") nodes[(size_t)me].font = font;
        if (!texts.empty()) { // what a text holds makes its glyphs larger or stroked
            SvgNode &t = nodes[(size_t)texts.back()], &in = nodes[(size_t)me];
            if (font > t.font) t.font = font;
            if (in.stroked) t.stroked = true;
            if (in.stroked && in.stroke_width > t.stroke_width) t.stroke_width = in.stroke_width;
            if (in.dash > 0 && (t.dash == 0 || in.dash < t.dash)) t.dash = in.dash;
        }
        // Every reference is weighed once per use: as many as the elements once expanded.
        if ((refs_total += nodes[(size_t)me].refs.size()) > lim.expanded) return fail("too many references");
        if (!self_closed) {
            if (elem == "text") texts.push_back(me);
            if (open.size() >= lim.depth) return fail("elements nest too deep");
            open.push_back(me);
            last.push_back(-1);
            fonts.push_back(font);
        }
    }
    if (nodes.empty()) return true;
    for (size_t k = 0; k < nodes.size(); k++)
        if (nodes[k].chars) letters((int32_t)k);
    uint64_t total = 0;
    for (size_t k = 0; k < nodes.size(); k++)
        if (nodes[k].parent < 0) {
            if (!weigh((int32_t)k, 0, false)) return false;
            total += nodes[k].weight;
            if (total > lim.expanded) return fail("<use> expands to too many elements");
            if (!add_work(&total_work, nodes[k].work, nodes[k].costly)) return false;
        }
    return true;
}

} // namespace

bool svg_within_limits(const char *data, uint32_t size, std::string *why, const SvgLimits &limits,
                       std::string *expanded)
{
    if (why) why->clear();
    if (expanded) expanded->clear();
    if (!data) return false;
    std::string text;
    if (!svg_expand_entities(data, size, &text, why)) return false;
    if (!text.empty()) {
        if (text.size() > UINT32_MAX) return false;
        data = text.data();
        size = (uint32_t)text.size();
    }
    if (!SvgScan(data, size, limits, why).run()) return false;
    if (expanded) expanded->swap(text);
    return true;
}

} // namespace tvg
