/*
 * Draws a paint tree onto a cairo context, choosing per paint how it reaches the target.
 * renderPaint sends a lone shape with no clip, mask or group straight into ctx.target, with its
 * opacity folded into the context's alpha. A masked paint is drawn into two Layers whose pixels
 * applyMask combines. Other opacity, blend or clip cases go through a cairo group, which lay()
 * paints back with the paint's operator and opacity, through the clip's coverage surface when
 * there is one. Layers, groups and clip masks claim their bytes through OutlineBytes first, and a
 * refused claim leaves that paint undrawn.
 */
#include "vector/render.h"

#include <math.h>

#include <algorithm>

#include "vector/shape.h"

namespace tvg {

cairo_matrix_t toCairo(const Matrix &m)
{
    cairo_matrix_t c;
    // cairo_matrix_init takes xx, yx, xy, yy, x0, y0, so e21 goes to yx, e12 to xy, and the
    // translation comes from e13 and e23.
    cairo_matrix_init(&c, m.e11, m.e21, m.e12, m.e22, m.e13, m.e23);
    return c;
}

bool setMatrix(cairo_t *cr, const Matrix &m)
{
    if (!invertible(m)) return false;
    cairo_matrix_t c = toCairo(m);
    if (cairo_matrix_invert(&c) != CAIRO_STATUS_SUCCESS) return false;
    // cairo_matrix_invert overwrote c with the inverse, so c is rebuilt to put m itself on cr.
    c = toCairo(m);
    cairo_set_matrix(cr, &c);
    return true;
}

// Each side is clamped to at least 1 at 4 bytes per ARGB32 pixel: a 100x50 area weighs 20000
// bytes, and an empty one still weighs 4.
size_t layerBytes(const RenderContext &ctx) { return (size_t)std::max(ctx.width, 1) * std::max(ctx.height, 1) * 4; }

Layer::Layer(const RenderContext &ctx)
{
    // A refused claim leaves cr null, so ok() is false and nothing is made.
    if (!held.claim(layerBytes(ctx))) return;
    surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, std::max(ctx.width, 1), std::max(ctx.height, 1));
    if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) return;
    // The negative offset makes device (ox, oy) the surface's pixel (0, 0), so callers draw in the
    // target's device coordinates.
    cairo_surface_set_device_offset(surface, -ctx.ox, -ctx.oy);
    cr = cairo_create(surface);
    if (cairo_status(cr) != CAIRO_STATUS_SUCCESS) {
        cairo_destroy(cr);
        cr = nullptr;
    }
    if (cr) cairo_set_antialias(cr, ctx.antialias ? CAIRO_ANTIALIAS_DEFAULT : CAIRO_ANTIALIAS_NONE);
}

Layer::~Layer()
{
    if (cr) cairo_destroy(cr);
    if (surface) cairo_surface_destroy(surface);
}

uint32_t *Layer::pixels() const
{
    // Flushing puts cairo's pending drawing into the bytes; a caller that writes them marks the
    // surface dirty afterwards, as renderPaint does.
    cairo_surface_flush(surface);
    return reinterpret_cast<uint32_t *>(cairo_image_surface_get_data(surface));
}

// cairo reports the stride in bytes; dividing by 4 gives pixels.
int Layer::stride() const { return cairo_image_surface_get_stride(surface) / 4; }

void renderImage(RenderContext &ctx, const Matrix &m, const uint32_t *pixels, int w, int h, int stride, float dw,
                 float dh, bool nearest)
{
    // A stride below the width would make rows overlap, so such blocks are skipped, as are empty
    // sizes.
    if (!pixels || w <= 0 || h <= 0 || stride < w || dw <= 0 || dh <= 0) return;
    // cairo only reads these pixels here, as a source; the const_cast just fits its signature.
    cairo_surface_t *img = cairo_image_surface_create_for_data(
        reinterpret_cast<unsigned char *>(const_cast<uint32_t *>(pixels)), CAIRO_FORMAT_ARGB32, w, h, stride * 4);
    if (cairo_surface_status(img) != CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(img);
        return;
    }
    cairo_t *cr = ctx.cr;
    cairo_save(cr);
    if (setMatrix(cr, m)) {
        // The scale maps image pixels onto the dw x dh rectangle: w = 200 and dw = 100 gives 0.5.
        cairo_scale(cr, dw / w, dh / h);
        cairo_set_source_surface(cr, img, 0, 0);
        cairo_pattern_set_filter(cairo_get_source(cr), nearest ? CAIRO_FILTER_NEAREST : CAIRO_FILTER_BILINEAR);
        // PAD repeats the edge pixels, so bilinear sampling at the border does not fade into
        // transparency.
        cairo_pattern_set_extend(cairo_get_source(cr), CAIRO_EXTEND_PAD);
        // After the scale, user units are image pixels, so the rectangle covers the whole image.
        cairo_rectangle(cr, 0, 0, w, h);
        cairo_fill(cr);
    }
    cairo_restore(cr);
    cairo_surface_destroy(img);
}

// Normal, composition and any method not listed fall to source-over.
static cairo_operator_t blendOperator(Tvg_Blend_Method b)
{
    switch (b) {
    case TVG_BLEND_METHOD_MULTIPLY: return CAIRO_OPERATOR_MULTIPLY;
    case TVG_BLEND_METHOD_SCREEN: return CAIRO_OPERATOR_SCREEN;
    case TVG_BLEND_METHOD_OVERLAY: return CAIRO_OPERATOR_OVERLAY;
    case TVG_BLEND_METHOD_DARKEN: return CAIRO_OPERATOR_DARKEN;
    case TVG_BLEND_METHOD_LIGHTEN: return CAIRO_OPERATOR_LIGHTEN;
    case TVG_BLEND_METHOD_COLORDODGE: return CAIRO_OPERATOR_COLOR_DODGE;
    case TVG_BLEND_METHOD_COLORBURN: return CAIRO_OPERATOR_COLOR_BURN;
    case TVG_BLEND_METHOD_HARDLIGHT: return CAIRO_OPERATOR_HARD_LIGHT;
    case TVG_BLEND_METHOD_SOFTLIGHT: return CAIRO_OPERATOR_SOFT_LIGHT;
    case TVG_BLEND_METHOD_DIFFERENCE: return CAIRO_OPERATOR_DIFFERENCE;
    case TVG_BLEND_METHOD_EXCLUSION: return CAIRO_OPERATOR_EXCLUSION;
    case TVG_BLEND_METHOD_HUE: return CAIRO_OPERATOR_HSL_HUE;
    case TVG_BLEND_METHOD_SATURATION: return CAIRO_OPERATOR_HSL_SATURATION;
    case TVG_BLEND_METHOD_COLOR: return CAIRO_OPERATOR_HSL_COLOR;
    case TVG_BLEND_METHOD_LUMINOSITY: return CAIRO_OPERATOR_HSL_LUMINOSITY;
    case TVG_BLEND_METHOD_ADD: return CAIRO_OPERATOR_ADD;
    default: return CAIRO_OPERATOR_OVER;
    }
}

// Coverage of a mask pixel (0..255) by method; content alpha ca for the
// methods that compare the two.
static inline uint32_t maskValue(Tvg_Mask_Method method, uint32_t px)
{
    uint32_t a = px >> 24;
    switch (method) {
    case TVG_MASK_METHOD_LUMA:
    case TVG_MASK_METHOD_INVERSE_LUMA: {
        // Luminance of the premultiplied colour: colour times coverage.
        uint32_t r = (px >> 16) & 0xff, g = (px >> 8) & 0xff, b = px & 0xff;
        // The weights add up to 256, so white gives (255 * 256) >> 8 = 255.
        uint32_t l = (r * 54 + g * 183 + b * 19) >> 8;
        return method == TVG_MASK_METHOD_LUMA ? l : 255 - l;
    }
    case TVG_MASK_METHOD_INVERSE_ALPHA:
    case TVG_MASK_METHOD_SUBTRACT: return 255 - a;
    default: return a;
    }
}

static inline uint32_t scalePixel(uint32_t px, uint32_t f)
{
    // Scales all four channels by f/255, two at a time: red and blue in one word, alpha and green
    // in another. Adding 0x80 and the shifted word rounds the division; a channel of 255 at f =
    // 128 gives 32768, then 32896 >> 8 = 128.
    if (f >= 255) return px;
    if (f == 0) return 0;
    uint32_t rb = (px & 0x00ff00ffu) * f + 0x00800080u;
    rb = ((rb + ((rb >> 8) & 0x00ff00ffu)) >> 8) & 0x00ff00ffu;
    uint32_t ag = ((px >> 8) & 0x00ff00ffu) * f + 0x00800080u;
    // The alpha and green results already sit in the high bytes of each half, so masking puts them
    // back in place without a shift.
    ag = (ag + ((ag >> 8) & 0x00ff00ffu)) & 0xff00ff00u;
    return ag | rb;
}

// Content pixels kept by the mask: a factor 0..255 per pixel.
static void applyMask(Tvg_Mask_Method method, uint32_t *content, const uint32_t *target, int w, int h, int cs, int ts)
{
    for (int y = 0; y < h; ++y) {
        uint32_t *c = content + (size_t)y * cs;
        const uint32_t *t = target + (size_t)y * ts;
        for (int x = 0; x < w; ++x) {
            uint32_t px = c[x];
            // A transparent pixel stays zero whatever the factor.
            if (!px) continue;
            uint32_t m = maskValue(method, t[x]);
            uint32_t ca = px >> 24;
            uint32_t f;
            switch (method) {
            case TVG_MASK_METHOD_ADD:
            case TVG_MASK_METHOD_LIGHTEN: f = 255; break; // the content already covers at least itself
            case TVG_MASK_METHOD_INTERSECT:
            // The factor makes the new alpha min(m, ca): ca = 200 and m = 100 give f = 127, about
            // alpha 100.
            case TVG_MASK_METHOD_DARKEN: f = ca ? std::min(m, ca) * 255 / ca : 0; break;
            case TVG_MASK_METHOD_DIFFERENCE: {
                uint32_t d = ca > m ? ca - m : m - ca;
                // The alpha becomes |ca - m|, capped at ca: ca = 200 and m = 50 give d = 150 and f
                // = 191.
                f = ca ? std::min<uint32_t>(d, ca) * 255 / ca : 0;
                break;
            }
            // Alpha, inverse alpha, luma and subtract scale the content directly by the mask's
            // value.
            default: f = m; break;
            }
            c[x] = scalePixel(px, f);
        }
    }
}

static void drawContent(RenderContext &ctx, Paint &p, const Matrix &m)
{
    // The save and restore let a kind's draw change cr's state freely.
    cairo_save(ctx.cr);
    p.draw(ctx, m);
    cairo_restore(ctx.cr);
}

void renderPaint(RenderContext &ctx, Paint &p, const Matrix &parent)
{
    if (!p.visible || p.opacity == 0) return;
    Matrix m = parent * p.transform();
    // The fast path needs full opacity, or a normal-blend shape without overlap whose opacity can
    // go into own.alpha.
    if (ctx.target && p.type() == Type::Shape && !p.clip() && !p.maskTarget() &&
        (p.blend == TVG_BLEND_METHOD_NORMAL || p.blend == TVG_BLEND_METHOD_COMPOSITION) &&
        (p.opacity == 255 || (p.blend == TVG_BLEND_METHOD_NORMAL && !static_cast<Shape &>(p).overlaps()))) {
        // A lone shape laid straight into the target leaves cr as it was.
        RenderContext own = ctx;
        own.alpha = ctx.alpha * (p.opacity / 255.0f);
        p.draw(own, m);
        return;
    }
    cairo_t *cr = ctx.cr;
    cairo_save(cr);
    RenderContext own = ctx;

    // A clip shape lives in the same space as the paint it clips. Its
    // coverage is a mask the paint, drawn as a group, is laid through (with
    // the paint's operator, that is the paint drawn through the clip).
    cairo_surface_t *clipped = nullptr;
    OutlineBytes clipHeld;
    int clipX = 0, clipY = 0;
    if (Paint *c = p.clip()) {
        // The clip gets the parent matrix and returns its coverage surface with its device
        // position in clipX and clipY.
        clipped = static_cast<Shape *>(c)->clipMask(ctx, parent, clipX, clipY);
        // (the mask is held while the paint draws: weighed as the layers are)
        if (clipped && !clipHeld.claim((size_t)cairo_image_surface_get_stride(clipped) *
                                       cairo_image_surface_get_height(clipped))) {
            cairo_surface_destroy(clipped);
            clipped = nullptr;
        }
        if (!clipped) {
            cairo_restore(cr);
            return; // nothing of the paint is left
        }
        // Drawing now goes through a group laid through the clip, so no pixels are written
        // straight into the target.
        own.target = nullptr;
    }

    Paint *target = p.maskTarget();
    // A group is needed for partial opacity or any blend other than normal and composition.
    bool group = p.opacity < 255 || (p.blend != TVG_BLEND_METHOD_NORMAL && p.blend != TVG_BLEND_METHOD_COMPOSITION);
    cairo_operator_t op = blendOperator(p.blend);
    // Lays the source set on cr with the paint's opacity, through the clip.
    auto lay = [&]() {
        if (!clipped) {
            cairo_paint_with_alpha(cr, p.opacity / 255.0);
            return;
        }
        // With a clip, the opacity is folded into the mask's bytes: 255 at opacity 128 gives
        // (32640 + 127) / 255 = 128.
        if (p.opacity < 255) {
            cairo_surface_flush(clipped);
            unsigned char *d = cairo_image_surface_get_data(clipped);
            const int stride = cairo_image_surface_get_stride(clipped), h = cairo_image_surface_get_height(clipped);
            for (size_t i = 0; i < (size_t)stride * h; ++i) d[i] = (unsigned char)((d[i] * p.opacity + 127) / 255);
            cairo_surface_mark_dirty(clipped);
        }
        // Under the identity, clipX and clipY are device coordinates; the restore at the end puts
        // back the matrix.
        cairo_identity_matrix(cr);
        cairo_mask_surface(cr, clipped, clipX, clipY);
    };

    if (target) {
        // If either layer is refused, the masked paint is not drawn at all.
        Layer content(ctx), mask(ctx);
        if (content.ok() && mask.ok()) {
            RenderContext cc = own;
            cc.cr = content.cr;
            cc.target = nullptr;
            drawContent(cc, p, m);
            RenderContext mc = own;
            mc.cr = mask.cr;
            mc.target = nullptr;
            // The mask target goes through renderPaint with the parent matrix, so its own
            // transform, clip and opacity apply.
            renderPaint(mc, *target, parent);
            cairo_surface_flush(content.surface);
            applyMask(p.maskMethod(), content.pixels(), mask.pixels(), ctx.width, ctx.height, content.stride(),
                      mask.stride());
            // applyMask wrote the bytes directly, so cairo must be told before they are used as a
            // source.
            cairo_surface_mark_dirty(content.surface);
            cairo_identity_matrix(cr);
            cairo_set_source_surface(cr, content.surface, 0, 0);
            cairo_set_operator(cr, op);
            lay();
        }
    } else if (!clipped && group && p.blend == TVG_BLEND_METHOD_NORMAL && p.type() == Type::Shape &&
               !static_cast<Shape &>(p).overlaps()) {
        // A shape that draws only a fill or only a stroke takes its opacity
        // into its coverage; no group needed.
        own.alpha = ctx.alpha * (p.opacity / 255.0f);
        drawContent(own, p, m);
    } else if (group || clipped) {
        // (cairo's group is a layer of the same size)
        OutlineBytes groupHeld;
        // groupHeld stays claimed until lay() has painted the group; when the claim is refused,
        // the paint is skipped.
        if (groupHeld.claim(layerBytes(ctx))) {
            cairo_push_group(cr);
            own.target = nullptr;
            drawContent(own, p, m);
            // The group becomes cr's source, which lay() paints with op.
            cairo_pop_group_to_source(cr);
            cairo_set_operator(cr, op);
            lay();
        }
    } else {
        drawContent(own, p, m);
    }
    // The surface is freed here, and clipHeld gives back its claim when the function returns.
    if (clipped) cairo_surface_destroy(clipped);
    cairo_restore(cr);
}

} // namespace tvg
