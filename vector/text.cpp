// Text paints: outline glyphs laid out and drawn with cairo.
#include "vector/text.h"

#include <math.h>

#include <algorithm>
#include <string.h>

#include "base/log.h"
#include "base/textcode.h"
#include "vector/glyph_work.h"
#include "vector/render.h"

namespace tvg {

// A Text gives its font back through LoaderMgr::retrieve here, or in setFont when the font is
// replaced.
Text::~Text()
{
    delete gradient;
    if (font) LoaderMgr::retrieve(font);
}

// A null name takes any font. The lookup runs before the lock, and a failed lookup leaves the
// current font in place.
Tvg_Result Text::setFont(const char *name)
{
    FontLoader *f = name ? LoaderMgr::font(name) : LoaderMgr::anyfont();
    if (!f) return TVG_RESULT_INSUFFICIENT_CONDITION;
    std::lock_guard<std::mutex> g(lock);
    // The old font is given back under the lock before it is replaced.
    if (font) LoaderMgr::retrieve(font);
    font = f;
    changed();
    return TVG_RESULT_SUCCESS;
}

Tvg_Result Text::setSize(float size)
{
    // Rejects NaN, infinity, zero and negatives.
    if (!isfinite(size) || size <= 0) return TVG_RESULT_INVALID_ARGUMENT;
    std::lock_guard<std::mutex> g(lock);
    style.size = size;
    changed();
    return TVG_RESULT_SUCCESS;
}

void Text::setText(const char *s)
{
    std::lock_guard<std::mutex> g(lock);
    // A null pointer is kept as empty text.
    utf8 = s ? s : "";
    changed();
}

void Text::setColor(uint8_t r, uint8_t g, uint8_t b)
{
    color[0] = r;
    color[1] = g;
    color[2] = b;
    // A colour and a gradient exclude each other, and draw only uses the colour when no gradient
    // pattern is set. The colour and outline setters neither lock nor call changed().
    delete gradient; // a colour replaces the gradient
    gradient = nullptr;
}

Tvg_Result Text::setItalic(float shear)
{
    if (!isfinite(shear)) return TVG_RESULT_INVALID_ARGUMENT;
    std::lock_guard<std::mutex> g(lock);
    // Shear is clamped to 0..0.5, so 0.8 becomes 0.5 and −0.1 becomes 0.
    style.italic = shear < 0 ? 0 : shear > 0.5f ? 0.5f : shear;
    changed();
    return TVG_RESULT_SUCCESS;
}

Tvg_Result Text::setOutline(float width, uint8_t r, uint8_t g, uint8_t b)
{
    // A width of 0 turns the outline off, because draw only strokes when the width is above 0.
    if (!isfinite(width) || width < 0) return TVG_RESULT_INVALID_ARGUMENT;
    outlineWidth = width;
    outlineColor[0] = r;
    outlineColor[1] = g;
    outlineColor[2] = b;
    return TVG_RESULT_SUCCESS;
}

Tvg_Result Text::setGradient(Fill *f)
{
    // Setting the held fill again must not delete it.
    if (f == gradient) return TVG_RESULT_SUCCESS;
    // A fill already marked owned is refused. Null clears the gradient.
    if (f && f->owned) return TVG_RESULT_INSUFFICIENT_CONDITION; // another paint's
    delete gradient;
    gradient = f;
    if (f) f->owned = true;
    return TVG_RESULT_SUCCESS;
}

Tvg_Result Text::align(float x, float y)
{
    if (!isfinite(x) || !isfinite(y)) return TVG_RESULT_INVALID_ARGUMENT;
    std::lock_guard<std::mutex> g(lock);
    style.alignX = x;
    style.alignY = y;
    changed();
    return TVG_RESULT_SUCCESS;
}

Tvg_Result Text::layout(float w, float h)
{
    if (!isfinite(w) || !isfinite(h)) return TVG_RESULT_INVALID_ARGUMENT;
    std::lock_guard<std::mutex> g(lock);
    // A non-positive box size is stored as 0.
    style.boxW = w > 0 ? w : 0;
    style.boxH = h > 0 ? h : 0;
    changed();
    return TVG_RESULT_SUCCESS;
}

Tvg_Result Text::wrap(Tvg_Text_Wrap mode)
{
    // Any value outside the wrap enum's range is rejected.
    if ((int)mode < TVG_TEXT_WRAP_NONE || (int)mode > TVG_TEXT_WRAP_HYPHENATION) return TVG_RESULT_INVALID_ARGUMENT;
    std::lock_guard<std::mutex> g(lock);
    style.wrap = (TextWrap)mode;
    changed();
    return TVG_RESULT_SUCCESS;
}

Tvg_Result Text::spacing(float letter, float line)
{
    if (!isfinite(letter) || !isfinite(line) || letter < 0 || line < 0) return TVG_RESULT_INVALID_ARGUMENT;
    std::lock_guard<std::mutex> g(lock);
    style.letter = letter;
    style.line = line;
    changed();
    return TVG_RESULT_SUCCESS;
}

// Runs with the lock held by its callers. It lays out into cached within room bytes and sizes the
// verdicts to one per glyph. finite records whether every point is finite, so draw can skip a
// layout that is not.
void Text::relayout(size_t room) const
{
    layoutText(font, utf8, style, &cached, room);
    verdicts.reset(cached.glyphs.size());
    finite = true;
    for (float v : cached.pts) finite = finite && isfinite(v);
    dirty = false;
}

const TextLayout &Text::laidOut() const
{
    std::lock_guard<std::mutex> g(lock);
    // The reference returned stays valid after the lock is released, until the next relayout.
    if (dirty) relayout(kMaxLayoutBytes);
    return cached;
}

Tvg_Result Text::layoutBytes(size_t room, size_t *bytes) const
{
    std::lock_guard<std::mutex> g(lock);
    // room only matters when the layout is stale; a current layout is reported as it is. The byte
    // count covers both the layout and its verdicts.
    if (dirty) relayout(room);
    if (bytes) *bytes = cached.bytes() + verdicts.bytes();
    return cached.refused ? TVG_RESULT_FAILED_ALLOCATION : TVG_RESULT_SUCCESS;
}

uint32_t Text::lineCount() const
{
    // No font or empty text gives 0 without laying out.
    if (!font || utf8.empty()) return 0;
    return laidOut().lines;
}

Tvg_Result Text::metrics(Tvg_Text_Metrics *out) const
{
    if (!out) return TVG_RESULT_INVALID_ARGUMENT;
    // Written as !(size > 0) so that a NaN size is caught too.
    if (!font || !(style.size > 0)) return TVG_RESULT_INSUFFICIENT_CONDITION;
    const TextLayout &l = laidOut();
    out->ascent = l.ascent;
    out->descent = l.descent;
    out->linegap = l.linegap;
    out->advance = l.width;
    return TVG_RESULT_SUCCESS;
}

Tvg_Result Text::glyphMetrics(const char *ch, Tvg_Glyph_Metrics *out) const
{
    if (!ch || !*ch || !out) return TVG_RESULT_INVALID_ARGUMENT;
    if (!font || !(style.size > 0)) return TVG_RESULT_INSUFFICIENT_CONDITION;
    int32_t pos = 0;
    size_t n = strlen(ch);
    // Only the first code point is decoded, from at most 8 bytes; later characters are ignored.
    uint32_t cp = kavoz_utf8_getnext((const uint8_t *)ch, (int32_t)(n < 8 ? n : 8), &pos);
    GlyphOutline o = font->glyph(cp);
    float s = fontScale(font, style.size);
    // Letter spacing multiplies the advance: 500 units at scale 0.02 with letter 1.5 gives 15.
    out->advance = o.advance * s * style.letter;
    out->bearing = o.xmin * s;
    out->min = {o.xmin * s, o.ymin * s};
    out->max = {o.xmax * s, o.ymax * s};
    return TVG_RESULT_SUCCESS;
}

// Lays the glyphs of the layout into the path of cr (its matrix set) that
// the rasteriser can take at that matrix (GlyphVerdicts); the text says once
// why any are left out.
void Text::path(cairo_t *cr, const TextLayout &l)
{
    cairo_matrix_t cm;
    cairo_get_matrix(cr, &cm);
    const WorkMatrix wm = {cm.xx, cm.yx, cm.xy, cm.yy, cm.x0, cm.y0};
    WorkBox clip;
    cairo_save(cr);
    // The clip box is read in device space, and the identity matrix lasts only until the restore.
    cairo_identity_matrix(cr);
    cairo_clip_extents(cr, &clip.x0, &clip.y0, &clip.x1, &clip.y1);
    cairo_restore(cr);
    // an outline strokes both sides of every edge besides the fill
    const double times = outlineWidth > 0 ? 3 : 1;
    // The margin is 1 plus the outline width times the matrix's largest row sum. Width 2 at scale
    // 3 gives 7.
    const double margin = 1 + outlineWidth * std::max(fabs(cm.xx) + fabs(cm.xy), fabs(cm.yx) + fabs(cm.yy));
    std::lock_guard<std::mutex> g(lock);
    const char *skipped = nullptr;
    const std::vector<uint8_t> &drawn = verdicts.weigh(l, wm, clip, times, margin, &skipped);
    // The loop is bounded by both sizes, so a shorter verdict list draws fewer glyphs.
    for (size_t k = 0; k < l.glyphs.size() && k < drawn.size(); ++k) {
        if (!drawn[k]) continue;
        const TextLayout::Start a = l.glyphs[k];
        // A glyph's commands and points run up to the next glyph's start, and the last glyph's run
        // to the ends of the arrays.
        const TextLayout::Start b = k + 1 < l.glyphs.size()
                                        ? l.glyphs[k + 1]
                                        : TextLayout::Start{(uint32_t)l.cmds.size(), (uint32_t)l.pts.size()};
        size_t p = a.pt;
        for (size_t i = a.cmd; i < b.cmd; ++i) {
            uint8_t c = l.cmds[i];
            if (c == PATH_CLOSE) {
                cairo_close_path(cr);
            } else if (c == PATH_MOVE && p + 2 <= b.pt) {
                cairo_move_to(cr, l.pts[p], l.pts[p + 1]);
                p += 2;
            } else if (c == PATH_LINE && p + 2 <= b.pt) {
                cairo_line_to(cr, l.pts[p], l.pts[p + 1]);
                p += 2;
            } else if (c == PATH_CUBIC && p + 6 <= b.pt) {
                cairo_curve_to(cr, l.pts[p], l.pts[p + 1], l.pts[p + 2], l.pts[p + 3], l.pts[p + 4], l.pts[p + 5]);
                p += 6;
            }
        }
    }
    // The exchange makes only the first skip logged by each Text.
    if (skipped && !warned.exchange(true)) kavoz_log_warning(kavoz_log_default(), "text glyphs left out: %s", skipped);
}

void Text::draw(RenderContext &ctx, const Matrix &m)
{
    if (!font) return;
    const TextLayout &l = laidOut();
    // Empty or non-finite layouts draw nothing.
    if (l.cmds.empty() || !finite) return;
    cairo_t *cr = ctx.cr;
    cairo_save(cr);
    // A gradient is placed for device space, so it goes on before the text's own space.
    cairo_pattern_t *pat = nullptr;
    if (gradient) {
        cairo_identity_matrix(cr);
        pat = gradient->pattern(m);
        if (pat) cairo_set_source(cr, pat);
    }
    // When setMatrix fails nothing is drawn, but the pattern is still destroyed and the state
    // restored.
    if (setMatrix(cr, m)) {
        cairo_new_path(cr);
        path(cr, l);
        cairo_set_fill_rule(cr, CAIRO_FILL_RULE_WINDING);
        if (!pat) cairo_set_source_rgb(cr, color[0] / 255.0, color[1] / 255.0, color[2] / 255.0);
        // Fill first, keeping the path, then stroke it in the outline colour with round joins. The
        // width is in the text's space because the stroke runs under the text's matrix.
        if (outlineWidth > 0) {
            cairo_fill_preserve(cr);
            cairo_set_source_rgb(cr, outlineColor[0] / 255.0, outlineColor[1] / 255.0, outlineColor[2] / 255.0);
            cairo_set_line_width(cr, outlineWidth);
            cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
            cairo_stroke(cr);
        } else {
            cairo_fill(cr);
        }
    }
    if (pat) cairo_pattern_destroy(pat);
    cairo_restore(cr);
}

void Text::bounds(const Matrix &m, Bounds &b) const
{
    if (!font) return;
    const TextLayout &l = laidOut();
    Bounds own;
    // Every point, control points included, is transformed. The box then grows by half the outline
    // width scaled by scaleOf(m).
    for (size_t p = 0; p + 1 < l.pts.size(); p += 2) {
        Point q = m * Point{l.pts[p], l.pts[p + 1]};
        own.add(q.x, q.y);
    }
    own.inflate(outlineWidth * 0.5f * scaleOf(m));
    b.add(own);
}

Paint *Text::duplicateContent() const
{
    // The copy gets the font, the text, the style, the colours and a duplicate of the gradient,
    // which it owns. The layout cache, verdicts and warning state are not copied.
    auto *d = new (std::nothrow) Text();
    if (!d) return nullptr;
    std::lock_guard<std::mutex> g(lock);
    if (font) {
        // The source's font is shared, with its sharing count raised by one.
        ++font->sharing;
        d->font = font;
    }
    d->utf8 = utf8;
    d->style = style;
    memcpy(d->color, color, sizeof color);
    d->gradient = gradient ? gradient->duplicate() : nullptr;
    if (d->gradient) d->gradient->owned = true;
    d->outlineWidth = outlineWidth;
    memcpy(d->outlineColor, outlineColor, sizeof outlineColor);
    return d;
}

} // namespace tvg
