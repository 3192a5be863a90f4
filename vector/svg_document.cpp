// SVG documents on librsvg (in the renderer process).
#include "vector/svg_document.h"

#include <math.h>
#include <string.h>

#include <librsvg/rsvg.h>

#include <algorithm>

#include "vector/svg_loader.h"

namespace tvg {

SvgDocument::~SvgDocument()
{
    if (handle) g_object_unref(handle);
}

namespace {

// Whether a document may draw through layers (group opacity, masks, clips,
// filters, blending): the words that ask for one, wherever they stand.
// "opacity" counts alone, not as the end of fill-opacity and the like.
bool draws_layers(const char *d, uint32_t n)
{
    const std::string text(d, n);
    for (const char *word : {"mask", "clip", "filter", "blend", "isolation"})
        if (text.find(word) != std::string::npos) return true;
    for (size_t at = text.find("opacity"); at != std::string::npos; at = text.find("opacity", at + 1))
        if (at == 0 || text[at - 1] != '-') return true;
    return false;
}

} // namespace

bool SvgDocument::parse(const char *data, uint32_t size, bool accessible, std::string *why)
{
    if (handle || !data || size == 0) return false;
    GError *err = nullptr;
    // No base location: librsvg then refuses every reference that is not a data: URL.
    RsvgHandle *hd = rsvg_handle_new_from_data((const guint8 *)data, size, &err);
    if (!hd) *why = std::string("not an SVG: ") + (err && err->message ? err->message : "unreadable");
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
        *why = "the SVG has no size to draw at";
        g_object_unref(hd);
        return false;
    }
    handle = hd;
    layered = draws_layers(data, size);
    w = (float)iw;
    h = (float)ih;
    if (accessible)
        for (auto &id : SvgLoader::scanIds(data, size)) {
            std::string ref = "#" + id;
            if (rsvg_handle_has_sub(hd, ref.c_str())) names.push_back(id);
        }
    return true;
}

bool SvgDocument::draw(cairo_t *cr, float dw, float dh, const char *element)
{
    if (!handle || !(dw > 0) || !(dh > 0)) return false;
    RsvgRectangle vp = {0, 0, dw, dh};
    GError *err = nullptr;
    std::string ref = element ? std::string("#") + element : std::string();
    gboolean ok = element ? rsvg_handle_render_layer(handle, cr, ref.c_str(), &vp, &err)
                          : rsvg_handle_render_document(handle, cr, &vp, &err);
    if (err) g_error_free(err);
    return ok;
}

namespace {

// A cairo context on w x h pixels whose top-left pixel is (x, y), cleared.
cairo_t *context_on(uint32_t *px, int x, int y, int w, int h, bool aa, cairo_surface_t **surface)
{
    memset(px, 0, (size_t)w * h * 4);
    *surface = cairo_image_surface_create_for_data((unsigned char *)px, CAIRO_FORMAT_ARGB32, w, h, w * 4);
    cairo_surface_set_device_offset(*surface, -x, -y);
    cairo_t *cr = cairo_create(*surface);
    cairo_set_antialias(cr, aa ? CAIRO_ANTIALIAS_DEFAULT : CAIRO_ANTIALIAS_NONE);
    return cr;
}

void finish(cairo_t *cr, cairo_surface_t *s)
{
    cairo_destroy(cr);
    cairo_surface_flush(s);
    cairo_surface_destroy(s);
}

// Largest layer a turned drawing goes through (as a pixel block may hold).
constexpr double kMaxLayer = 4096.0 * 4096.0;

} // namespace

bool SvgDocument::drawInto(uint32_t *px, int x, int y, int w, int h, const cairo_matrix_t &m, double dw, double dh,
                           bool aa, const char *element)
{
    const double sx = hypot(m.xx, m.yx), sy = hypot(m.xy, m.yy);
    // A turn far below a pixel across the largest layer changes nothing librsvg sizes.
    const bool plain = !layered || (m.xx > 0 && m.yy > 0 && fabs(m.yx) <= 1e-7 * sx && fabs(m.xy) <= 1e-7 * sy);
    // The turn alone: from the document scaled by (sx, sy) to the pixels.
    cairo_matrix_t turn = {m.xx / sx, m.yx / sx, m.xy / sy, m.yy / sy, m.x0, m.y0}, back = turn;
    double lx0 = 0, ly0 = 0, lx1 = 0, ly1 = 0;
    if (!plain && sx > 0 && sy > 0 && cairo_matrix_invert(&back) == CAIRO_STATUS_SUCCESS) {
        // The layer: what of the scaled document the pixels show, a pixel more around for the filter.
        lx0 = ly0 = 1e300, lx1 = ly1 = -1e300;
        for (int k = 0; k < 4; ++k) {
            double u = k == 1 || k == 2 ? x + w : x, v = k >= 2 ? y + h : y;
            cairo_matrix_transform_point(&back, &u, &v);
            lx0 = std::min(lx0, u), ly0 = std::min(ly0, v), lx1 = std::max(lx1, u), ly1 = std::max(ly1, v);
        }
        lx0 = floor(std::max(lx0, 0.0)) - 1, ly0 = floor(std::max(ly0, 0.0)) - 1;
        lx1 = ceil(std::min(lx1, dw * sx)) + 1, ly1 = ceil(std::min(ly1, dh * sy)) + 1;
    }
    cairo_surface_t *s;
    cairo_t *cr = context_on(px, x, y, w, h, aa, &s);
    bool ok;
    if (plain || !(lx1 > lx0 && ly1 > ly0) || (lx1 - lx0) * (ly1 - ly0) > kMaxLayer) {
        // Drawn straight through the matrix: a plain one, or a layer too large to take.
        cairo_set_matrix(cr, &m);
        ok = cairo_status(cr) == CAIRO_STATUS_SUCCESS && draw(cr, (float)dw, (float)dh, element);
    } else {
        const int lw = (int)(lx1 - lx0), lh = (int)(ly1 - ly0);
        cairo_surface_t *layer = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, lw, lh);
        cairo_t *lc = cairo_create(layer);
        cairo_set_antialias(lc, aa ? CAIRO_ANTIALIAS_DEFAULT : CAIRO_ANTIALIAS_NONE);
        cairo_translate(lc, -lx0, -ly0);
        cairo_scale(lc, sx, sy);
        ok = cairo_status(lc) == CAIRO_STATUS_SUCCESS && draw(lc, (float)dw, (float)dh, element);
        cairo_destroy(lc);
        cairo_surface_flush(layer);
        if (ok) {
            cairo_set_matrix(cr, &turn);
            cairo_set_source_surface(cr, layer, lx0, ly0);
            cairo_pattern_set_filter(cairo_get_source(cr), aa ? CAIRO_FILTER_GOOD : CAIRO_FILTER_NEAREST);
            cairo_paint(cr);
            ok = cairo_status(cr) == CAIRO_STATUS_SUCCESS;
        }
        cairo_surface_destroy(layer);
    }
    finish(cr, s);
    return ok;
}

bool SvgDocument::bounds(const char *element, float dw, float dh, double out[4])
{
    if (!handle || !element) return false;
    std::string ref = std::string("#") + element;
    // Measured at the natural size, then scaled to the drawn one.
    RsvgRectangle vp = {0, 0, w, h}, ink, logical;
    GError *err = nullptr;
    gboolean ok = rsvg_handle_get_geometry_for_layer(handle, ref.c_str(), &vp, &ink, &logical, &err);
    if (err) g_error_free(err);
    if (!ok) return false;
    double sx = dw / w, sy = dh / h;
    out[0] = ink.x * sx;
    out[1] = ink.y * sy;
    out[2] = ink.width * sx;
    out[3] = ink.height * sy;
    return true;
}

} // namespace tvg
