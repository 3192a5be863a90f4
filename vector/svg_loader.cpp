// SVG pictures on librsvg.
#include "vector/svg_loader.h"

#include "base/log.h"
#include "vector/content_limits.h"

#include <librsvg/rsvg.h>
#include <math.h>
#include <stdlib.h>
#include <string.h>

namespace tvg {

namespace {

bool is_name_char(char c) { return c && !strchr(" \t\r\n/>=", c); }

// Skips to just after `end` (a terminator such as "-->"); returns the new position.
uint32_t skip_past(const char *d, uint32_t n, uint32_t i, const char *end)
{
    size_t k = strlen(end);
    for (; i + k <= n; ++i)
        if (memcmp(d + i, end, k) == 0) return (uint32_t)(i + k);
    return n;
}

} // namespace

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
            if (!is_name_char(d[i]) || d[i] == '"' || d[i] == '\'') {
                ++i;
                continue;
            }
            uint32_t a = i;
            while (i < n && is_name_char(d[i]) && d[i] != '"' && d[i] != '\'') ++i;
            std::string attr(d + a, i - a);
            while (i < n && (d[i] == ' ' || d[i] == '\t' || d[i] == '\r' || d[i] == '\n')) ++i;
            if (i >= n || d[i] != '=') continue;
            ++i;
            while (i < n && (d[i] == ' ' || d[i] == '\t' || d[i] == '\r' || d[i] == '\n')) ++i;
            if (i >= n || (d[i] != '"' && d[i] != '\'')) continue;
            char q = d[i++];
            uint32_t v = i;
            while (i < n && d[i] != q) ++i;
            if (attr == "id" && i > v) ids.emplace_back(d + v, i - v);
            if (i < n) ++i;
        }
        if (i < n) ++i;
    }
    return ids;
}

SvgLoader::~SvgLoader()
{
    if (handle) g_object_unref(handle);
}

bool SvgLoader::parse(const char *data, uint32_t size, bool accessible)
{
    // Checked before librsvg reads it, drawn at its own size (at most 512
    // pixels across: a larger size is weighed when the picture is drawn at it).
    std::string why, expanded;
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
    GError *err = nullptr;
    // No base location: librsvg then refuses every reference that is not a data: URL.
    RsvgHandle *hd = rsvg_handle_new_from_data((const guint8 *)data, size, &err);
    if (!hd) setLoadReason(std::string("not an SVG: ") + (err && err->message ? err->message : "unreadable"));
    if (err) g_error_free(err);
    if (!hd) return false;
    rsvg_handle_set_dpi(hd, 96); // physical units as CSS has them
    gdouble iw = 0, ih = 0;
    if (!rsvg_handle_get_intrinsic_size_in_pixels(hd, &iw, &ih) || iw <= 0 || ih <= 0) {
        gboolean has_w, has_h, has_vb;
        RsvgLength lw, lh;
        RsvgRectangle vb;
        rsvg_handle_get_intrinsic_dimensions(hd, &has_w, &lw, &has_h, &lh, &has_vb, &vb);
        if (has_vb && vb.width > 0 && vb.height > 0) {
            iw = vb.width;
            ih = vb.height;
        } else {
            RsvgRectangle vp = {0, 0, 100, 100}, ink, logical;
            if (rsvg_handle_get_geometry_for_layer(hd, nullptr, &vp, &ink, &logical, nullptr)) {
                iw = ink.x + ink.width;
                ih = ink.y + ink.height;
            }
        }
    }
    if (!(iw > 0 && ih > 0 && iw < 1e7 && ih < 1e7)) {
        setLoadReason("the SVG has no size to draw at");
        g_object_unref(hd);
        return false;
    }
    handle = hd;
    w = (float)iw;
    h = (float)ih;
    source.assign(data, size);
    double side = iw > ih ? iw : ih;
    weighed = side < 512 ? side : 512;
    if (accessible) {
        for (auto &id : scanIds(data, size)) {
            std::string ref = "#" + id;
            if (rsvg_handle_has_sub(hd, ref.c_str())) names.push_back(id);
        }
        for (auto &name : names) access.push_back({djb2(name.c_str()), name.c_str()});
    }
    return true;
}

bool SvgLoader::open(const char *path, const LoaderOps &ops)
{
    if (ops.kind != LOADER_KIND_PICTURE || handle) return false;
    uint32_t size = 0;
    uint8_t *text = readFile(path, &size, true);
    if (!text) return false;
    bool ok = parse((const char *)text, size, ops.accessible);
    free(text);
    return ok;
}

bool SvgLoader::open(const char *data, uint32_t size, const LoaderOps &ops, bool copy)
{
    // librsvg parses the whole document here and keeps nothing of the caller's block.
    if (ops.kind != LOADER_KIND_PICTURE || handle || !data || size == 0) return false;
    return parse(data, size, ops.accessible);
}

bool SvgLoader::weighedAt(double side)
{
    if (!(side >= 1)) side = 1;
    if (side <= weighed) return true;
    // a quarter of an octave at a time: a picture that grows is not weighed every frame
    side = exp2(ceil(log2(side) * 4) / 4);
    if (!(side < 65536)) side = 65536;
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

bool SvgLoader::draw(cairo_t *cr, float dw, float dh, bool nearest)
{
    if (!handle || dw <= 0 || dh <= 0) return false;
    // The size it is drawn at on the target, every transform applied.
    double sx = dw, sy = 0, tx = 0, ty = dh;
    cairo_user_to_device_distance(cr, &sx, &sy);
    cairo_user_to_device_distance(cr, &tx, &ty);
    double dx = hypot(sx, sy), dy = hypot(tx, ty);
    std::lock_guard<std::mutex> g(lock);
    if (!weighedAt(dx > dy ? dx : dy)) return false;
    RsvgRectangle vp = {0, 0, dw, dh};
    GError *err = nullptr;
    cairo_save(cr);
    gboolean ok = rsvg_handle_render_document(handle, cr, &vp, &err);
    cairo_restore(cr);
    if (err) g_error_free(err);
    return ok;
}

uint32_t SvgLoader::entries(const AccessEntry **out) const
{
    *out = access.empty() ? nullptr : access.data();
    return (uint32_t)access.size();
}

bool SvgLoader::drawElement(cairo_t *cr, const char *name, float dw, float dh)
{
    if (!handle || !name) return false;
    double sx = dw, sy = 0, tx = 0, ty = dh;
    cairo_user_to_device_distance(cr, &sx, &sy);
    cairo_user_to_device_distance(cr, &tx, &ty);
    double dx = hypot(sx, sy), dy = hypot(tx, ty);
    std::lock_guard<std::mutex> g(lock);
    if (!weighedAt(dx > dy ? dx : dy)) return false;
    std::string ref = std::string("#") + name;
    RsvgRectangle vp = {0, 0, dw, dh};
    GError *err = nullptr;
    cairo_save(cr);
    gboolean ok = rsvg_handle_render_layer(handle, cr, ref.c_str(), &vp, &err);
    cairo_restore(cr);
    if (err) g_error_free(err);
    return ok;
}

bool SvgLoader::elementBounds(const char *name, float dw, float dh, float *x, float *y, float *bw, float *bh)
{
    if (!handle || !name) return false;
    std::lock_guard<std::mutex> g(lock);
    std::string ref = std::string("#") + name;
    // Measured at the natural size, then scaled to the drawn one.
    RsvgRectangle vp = {0, 0, w, h}, ink, logical;
    GError *err = nullptr;
    gboolean ok = rsvg_handle_get_geometry_for_layer(handle, ref.c_str(), &vp, &ink, &logical, &err);
    if (err) g_error_free(err);
    if (!ok) return false;
    float sx = dw / w, sy = dh / h;
    *x = (float)ink.x * sx;
    *y = (float)ink.y * sy;
    *bw = (float)ink.width * sx;
    *bh = (float)ink.height * sy;
    return true;
}

} // namespace tvg
