#pragma once
// A text paint: UTF-8 text set in an outline font (looked up by name among
// the loaded fonts) at a size, filled with a colour or a gradient and
// optionally outlined, laid out by text_layout.h. The paint keeps the font
// in use while it holds it, so unloading the font never pulls it away from
// a text.

#include <atomic>
#include <mutex>
#include <string>

#include "vector/font_loader.h"
#include "vector/glyph_work.h"
#include "vector/gradient.h"
#include "vector/paint.h"
#include "vector/text_layout.h"

namespace tvg {

class Text : public Paint {
public:
    Text() = default;
    ~Text() override;

    Type type() const override { return Type::Text; }
    void draw(RenderContext &ctx, const Matrix &m) override;
    void bounds(const Matrix &m, Bounds &b) const override;
    Paint *duplicateContent() const override;

    Tvg_Result setFont(const char *name); // null: the first loaded font
    Tvg_Result setSize(float size);
    void setText(const char *utf8);
    const char *text() const { return utf8.c_str(); }
    void setColor(uint8_t r, uint8_t g, uint8_t b);
    Tvg_Result setItalic(float shear);
    Tvg_Result setOutline(float width, uint8_t r, uint8_t g, uint8_t b);
    Tvg_Result setGradient(Fill *f); // takes f over
    Tvg_Result align(float x, float y);
    Tvg_Result layout(float w, float h);
    Tvg_Result wrap(Tvg_Text_Wrap mode);
    Tvg_Result spacing(float letter, float line);
    uint32_t lineCount() const;
    Tvg_Result metrics(Tvg_Text_Metrics *out) const;
    Tvg_Result glyphMetrics(const char *ch, Tvg_Glyph_Metrics *out) const;

    // The current layout (made again after a change).
    const TextLayout &laidOut() const;
    // Lays the text out now if it changed, its glyph outlines in at most
    // `room` bytes, and tells what the layout holds (the verdicts of which
    // glyphs are drawn besides): TVG_RESULT_FAILED_ALLOCATION
    // when its outlines did not fit (the text draws nothing until it changes).
    Tvg_Result layoutBytes(size_t room, size_t *bytes) const;

private:
    // Something about what is drawn changed: laid out again, and a glyph
    // left out is told of again.
    void changed()
    {
        dirty = true;
        warned = false;
    }
    void path(cairo_t *cr, const TextLayout &l);
    // Lays the text out again (the lock held), its outlines in at most `room` bytes.
    void relayout(size_t room) const;
    FontLoader *font = nullptr; // one user of the font while the text holds it
    std::string utf8;
    TextStyle style;
    uint8_t color[3] = {0, 0, 0};
    Fill *gradient = nullptr;
    float outlineWidth = 0;
    uint8_t outlineColor[3] = {0, 0, 0};
    mutable TextLayout cached;
    // which glyphs of the layout were drawn at the last matrix and clip
    mutable GlyphVerdicts verdicts;
    mutable bool finite = true; // every point of the layout is finite
    mutable bool dirty = true;
    mutable std::mutex lock;
    std::atomic<bool> warned{false}; // a glyph left out was logged
};

} // namespace tvg
