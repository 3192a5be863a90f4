// SVG pictures on librsvg.
#include "vector/svg_loader.h"

#include "base/log.h"
#include "vector/content_limits.h"

#include <math.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>

#include "vector/render_wire.h"

namespace tvg {

namespace {

// Any byte but NUL, white space, '/', '>' and '='; quotes count, so the scan below excludes them
// itself.
bool is_name_char(char c) { return c && !strchr(" \t\r\n/>=", c); }

// Skips to just after `end` (a terminator such as "-->"); returns the new position.
uint32_t skip_past(const char *d, uint32_t n, uint32_t i, const char *end)
{
    // Returns n when `end` never occurs, so an unclosed comment or section ends the scan.
    size_t k = strlen(end);
    for (; i + k <= n; ++i)
        if (memcmp(d + i, end, k) == 0) return (uint32_t)(i + k);
    return n;
}

} // namespace

// One forward pass: comments, CDATA, instructions, declarations and end tags are skipped, and
// within each start tag the quoted value of every attribute named "id" is recorded in order,
// duplicates included.
std::vector<std::string> SvgLoader::scanIds(const char *d, uint32_t n)
{
    std::vector<std::string> ids;
    uint32_t i = 0;
    while (i < n) {
        if (d[i] != '<') {
            ++i;
            continue;
        }
        if (i + 4 <= n && memcmp(d + i, "<!--", 4) == 0) {
            i = skip_past(d, n, i + 4, "-->");
            continue;
        }
        if (i + 9 <= n && memcmp(d + i, "<![CDATA[", 9) == 0) {
            i = skip_past(d, n, i + 9, "]]>");
            continue;
        }
        if (i + 1 < n && (d[i + 1] == '?' || d[i + 1] == '!' || d[i + 1] == '/')) {
            i = skip_past(d, n, i + 1, ">");
            continue;
        }
        // A start tag: its name, then attributes up to '>'.
        ++i;
        while (i < n && is_name_char(d[i])) ++i;
        while (i < n && d[i] != '>') {
            // Space, '/', '=' and quotes cannot start an attribute name and are stepped over one
            // byte at a time.
            if (!is_name_char(d[i]) || d[i] == '"' || d[i] == '\'') {
                ++i;
                continue;
            }
            uint32_t a = i;
            while (i < n && is_name_char(d[i]) && d[i] != '"' && d[i] != '\'') ++i;
            std::string attr(d + a, i - a);
            while (i < n && (d[i] == ' ' || d[i] == '\t' || d[i] == '\r' || d[i] == '\n')) ++i;
            // An attribute with no '=' has no value to read.
            if (i >= n || d[i] != '=') continue;
            ++i;
            while (i < n && (d[i] == ' ' || d[i] == '\t' || d[i] == '\r' || d[i] == '\n')) ++i;
            // An unquoted value is not read.
            if (i >= n || (d[i] != '"' && d[i] != '\'')) continue;
            char q = d[i++];
            uint32_t v = i;
            while (i < n && d[i] != q) ++i;
            // An empty id is not recorded.
            if (attr == "id" && i > v) ids.emplace_back(d + v, i - v);
            // An unclosed quote runs to n.
            if (i < n) ++i;
        }
        if (i < n) ++i;
    }
    return ids;
}

SvgLoader::~SvgLoader() = default;

bool SvgLoader::Drawn::operator==(const Drawn &o) const
{
    // memcmp compares the matrices bit for bit, so 0.0 and -0.0 differ; every field, the element
    // too, must match before the kept pixels are reused.
    return memcmp(m, o.m, sizeof m) == 0 && dw == o.dw && dh == o.dh && x == o.x && y == o.y && w == o.w && h == o.h &&
           aa == o.aa && element == o.element;
}

void SvgLoader::fail()
{
    // From here on the picture draws nothing: broken stops both open calls, and kept is cleared so
    // no old pixels are reused.
    doc->warn("svg");
    doc.reset();
    broken = true;
    kept = false;
}

bool SvgLoader::parse(const char *data, uint32_t size, bool accessible, const char *path)
{
    // Checked before librsvg reads it, drawn at its own size (at most 512
    // pixels across: a larger size is weighed when the picture is drawn at it).
    std::string why, expanded, name = documentName(path, size);
    SvgLimits own;
    own.canvas = 0;
    if (!svg_within_limits(data, size, &why, own, &expanded)) {
        setLoadReason("svg refused: " + why);
        return false;
    }
    // A document with entities is read as expanded, so librsvg reads what was checked.
    if (!expanded.empty()) {
        data = expanded.data();
        size = (uint32_t)expanded.size();
    }
    // Leaves 64 bytes of the request body for the flag byte and the framing the Writer adds.
    if (size > kRenderMaxBody - 64) return false;
    Writer req;
    req.put<uint8_t>(accessible ? 1 : 0);
    req.str(data, size);
    doc.reset(new (std::nothrow) RenderDocument(RENDER_LOAD_SVG, std::move(req.out), std::move(name)));
    if (!doc) return false;
    uint32_t status;
    std::string reply;
    // Only a failed renderer marks the picture broken; otherwise the document is dropped and a
    // later open may try again.
    if (!doc->load(&status, &reply)) {
        if (doc->failed()) fail();
        doc.reset();
        return false;
    }
    Reader r(reply);
    // The reply is width, height, a count, then that many names; ok is checked after every read.
    double iw = r.get<double>(), ih = r.get<double>();
    uint32_t n = r.get<uint32_t>();
    // The renderer's refusal text, cut to 200 bytes, becomes the load reason.
    if (status == RENDER_REFUSED && !reply.empty()) setLoadReason(reply.substr(0, 200));
    // NaN fails the size comparisons; a count above the document's byte count is refused before
    // the name loop.
    if (status != RENDER_OK || !r.ok || !(iw > 0 && ih > 0 && iw < 1e7 && ih < 1e7) || n > size) {
        doc.reset();
        return false;
    }
    for (uint32_t i = 0; i < n && r.ok; ++i) names.push_back(r.str());
    if (!r.ok) {
        names.clear();
        doc.reset();
        return false;
    }
    w = (float)iw;
    h = (float)ih;
    // The expanded text is kept, so weighedAt checks the same bytes the renderer read.
    source.assign(data, size);
    double side = iw > ih ? iw : ih;
    // Sizes up to this need no further check: 800 x 300 gives 512, 100 x 40 gives 100.
    weighed = side < 512 ? side : 512;
    // Each entry points into `names`, which is not changed after this.
    for (auto &name : names) access.push_back({djb2(name.c_str()), name.c_str()});
    return true;
}

bool SvgLoader::open(const char *path, const LoaderOps &ops)
{
    if (ops.kind != LOADER_KIND_PICTURE || doc || broken) return false;
    uint32_t size = 0;
    uint8_t *text = readFile(path, &size, true);
    if (!text) return false;
    bool ok = parse((const char *)text, size, ops.accessible, path);
    free(text);
    return ok;
}

bool SvgLoader::open(const char *data, uint32_t size, const LoaderOps &ops, bool copy)
{
    // The renderer parses the whole document here and keeps nothing of the caller's block.
    if (ops.kind != LOADER_KIND_PICTURE || doc || broken || !data || size == 0) return false;
    // A document from memory has no path, so documentName gets nullptr.
    return parse(data, size, ops.accessible, nullptr);
}

bool SvgLoader::weighedAt(double side)
{
    // NaN and anything below 1 become 1, as !(side >= 1) is true for NaN.
    if (!(side >= 1)) side = 1;
    if (side <= weighed) return true;
    // a quarter of an octave at a time: a picture that grows is not weighed every frame
    side = exp2(ceil(log2(side) * 4) / 4);
    // Also catches infinity and NaN.
    if (!(side < 65536)) side = 65536;
    // A size at or above one refused already is refused without checking again.
    if (refusedFrom > 0 && side >= refusedFrom) return false;
    SvgLimits at;
    at.canvas = side;
    std::string why;
    if (svg_within_limits(source.data(), (uint32_t)source.size(), &why, at)) {
        weighed = side;
        return true;
    }
    kavoz_log_warning(kavoz_log_default(), "svg refused at %.0f pixels: %s", side, why.c_str());
    refusedFrom = side;
    return false;
}

bool SvgLoader::draw(cairo_t *cr, float dw, float dh, bool nearest) { return drawPart(cr, dw, dh, nullptr); }

uint32_t SvgLoader::entries(const AccessEntry **out) const
{
    *out = access.empty() ? nullptr : access.data();
    return (uint32_t)access.size();
}

bool SvgLoader::drawElement(cairo_t *cr, const char *name, float dw, float dh)
{
    return name && drawPart(cr, dw, dh, name);
}

bool SvgLoader::drawPart(cairo_t *cr, float dw, float dh, const char *element)
{
    // Refuses NaN and sizes that are not positive.
    if (!(dw > 0) || !(dh > 0)) return false;
    // The device pixels the picture covers, within what cr can draw on.
    double x0 = 1e300, y0 = 1e300, x1 = -1e300, y1 = -1e300;
    for (int k = 0; k < 4; ++k) {
        // Corners (0,0), (dw,0), (dw,dh), (0,dh) in turn, so their box covers a rotated or skewed
        // picture too.
        double x = k == 1 || k == 2 ? dw : 0, y = k >= 2 ? dh : 0;
        cairo_user_to_device(cr, &x, &y);
        x0 = std::min(x0, x), y0 = std::min(y0, y), x1 = std::max(x1, x), y1 = std::max(y1, y);
    }
    double cx0, cy0, cx1, cy1;
    cairo_save(cr);
    // Under the identity matrix the clip is in device space, the same space as the corners.
    cairo_identity_matrix(cr);
    cairo_clip_extents(cr, &cx0, &cy0, &cx1, &cy1);
    cairo_restore(cr);
    x0 = std::max(x0, cx0), y0 = std::max(y0, cy0), x1 = std::min(x1, cx1), y1 = std::min(y1, cy1);
    // Clipped away or off the target: nothing to draw, and not a failure.
    if (!(x0 < x1 && y0 < y1)) return true; // nothing of it shows
    Drawn want{};
    cairo_matrix_t cm;
    cairo_get_matrix(cr, &cm);
    double m[6] = {cm.xx, cm.yx, cm.xy, cm.yy, cm.x0, cm.y0};
    memcpy(want.m, m, sizeof m);
    want.dw = dw;
    want.dh = dh;
    want.x = (int)floor(x0);
    want.y = (int)floor(y0);
    // floor and ceil enclose the fractional box: x from 10.3 to 20.1 gives x = 10, w = 11.
    want.w = (int)ceil(x1) - want.x;
    want.h = (int)ceil(y1) - want.y;
    want.aa = cairo_get_antialias(cr) != CAIRO_ANTIALIAS_NONE;
    if (element) want.element = element;
    // Four bytes a pixel for ARGB32; a target larger than the map is refused before the renderer
    // is asked.
    size_t bytes = (size_t)want.w * want.h * 4;
    if (want.w <= 0 || want.h <= 0 || bytes > RenderProcess::kMaxMap) return false;

    // The size it is drawn at on the target, every transform applied.
    double sx = dw, sy = 0, tx = 0, ty = dh;
    // The edge vectors (dw,0) and (0,dh) through the transform: with scale 2 and a quarter turn,
    // dw = 100 becomes (0,200), 200 long.
    cairo_user_to_device_distance(cr, &sx, &sy);
    cairo_user_to_device_distance(cr, &tx, &ty);
    const double dx = hypot(sx, sy), dy = hypot(tx, ty);
    // Held through the weighing and the renderer calls, so `drawn`, `kept` and the shown pixels
    // change together.
    std::lock_guard<std::mutex> g(lock);
    if (!doc || !weighedAt(dx > dy ? dx : dy)) return false;
    const Drawn *at = &want;
    if (kept && drawn == want) {
        doc->still();
    } else {
        // Drawn into pixels not shown: while the draw is not whole, the last ones show.
        uint64_t offset;
        if (!doc->drawTarget(bytes, &offset)) return false;
        // Cleared before the request, so a failure never leaves an old Drawn marked as current.
        kept = false;
        Writer req;
        req.put<uint64_t>(offset);
        for (int v : {want.x, want.y, want.w, want.h}) req.put<int32_t>(v);
        for (double v : m) req.put<double>(v);
        req.put<double>(dw);
        req.put<double>(dh);
        req.put<uint8_t>(want.aa);
        req.str(want.element);
        uint32_t status;
        std::string reply;
        // A call that fails while the renderer stays up keeps the pixels shown before and lays
        // them at their own rectangle.
        if (!doc->call(RENDER_DRAW_SVG, req.out, RenderProcess::kDrawMs, &status, &reply)) {
            if (doc->failed()) {
                fail();
                return false;
            }
            // Tried again at the next draw; meanwhile the pixels it last had drawn, where they were.
            at = &drawn;
        } else if (status != RENDER_OK) {
            // A draw the renderer refused hides its pixels and draws nothing.
            doc->hide();
            return false;
        } else {
            doc->showDrawn();
            // The new pixels become the shown ones, and `drawn` records what they were drawn for.
            drawn = want;
            kept = true;
        }
    }
    const uint32_t *px = doc->shown();
    if (!px) return false;
    // The surface wraps the shown pixels in place and is destroyed before the lock is released;
    // its size is that of `at`, which matches those pixels.
    cairo_surface_t *s =
        cairo_image_surface_create_for_data((unsigned char *)px, CAIRO_FORMAT_ARGB32, at->w, at->h, at->w * 4);
    cairo_save(cr);
    cairo_identity_matrix(cr);
    // Under the identity matrix at->x and at->y are device coordinates.
    cairo_set_source_surface(cr, s, at->x, at->y);
    cairo_rectangle(cr, at->x, at->y, at->w, at->h);
    cairo_fill(cr);
    cairo_restore(cr);
    cairo_surface_destroy(s);
    return true;
}

bool SvgLoader::elementBounds(const char *name, float dw, float dh, float *x, float *y, float *bw, float *bh)
{
    if (!name) return false;
    std::lock_guard<std::mutex> g(lock);
    if (!doc) return false;
    Writer req;
    req.str(name, strlen(name));
    req.put<double>(dw);
    req.put<double>(dh);
    uint32_t status;
    std::string reply;
    if (!doc->call(RENDER_BOUNDS_SVG, req.out, RenderProcess::kDrawMs, &status, &reply)) {
        if (doc->failed()) fail();
        return false;
    }
    Reader r(reply);
    double v[4];
    // Four doubles, x, y, width and height; the outputs are written only after every check passes.
    for (double &d : v) d = r.get<double>();
    if (status != RENDER_OK || !r.ok) return false;
    for (double d : v)
        if (!isfinite(d) || fabs(d) > 1e9) return false;
    *x = (float)v[0];
    *y = (float)v[1];
    *bw = (float)v[2];
    *bh = (float)v[3];
    return true;
}

} // namespace tvg
