// SVG documents on librsvg (in the renderer process).
#include "vector/svg_document.h"

#include <librsvg/rsvg.h>

#include "vector/svg_loader.h"

namespace tvg {

SvgDocument::~SvgDocument()
{
    if (handle) g_object_unref(handle);
}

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
