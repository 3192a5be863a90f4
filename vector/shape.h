#pragma once
// A shape: a path of move, line, cubic and close commands, filled with a
// colour or gradient by a fill rule, and stroked with width, colour or
// gradient, cap, join, miter limit and dashes. A trim keeps only a part of
// the path's length; the paint order can put the stroke under the fill.

#include <atomic>
#include <memory>
#include <mutex>
#include <vector>

#include <cairo.h>

#include "vector/gradient.h"
#include "vector/paint.h"

namespace tvg {

struct ShapeGeometry;
struct ShapeOutlines;

struct Stroke {
    float width = 0;
    uint8_t color[4] = {0, 0, 0, 0};
    Fill *fill = nullptr;
    std::vector<float> dash;
    float dashOffset = 0;
    Tvg_Stroke_Cap cap = TVG_STROKE_CAP_SQUARE;
    Tvg_Stroke_Join join = TVG_STROKE_JOIN_BEVEL;
    float miterlimit = 4;
};

class Shape : public Paint {
public:
    Shape() = default;
    ~Shape() override;

    Type type() const override { return Type::Shape; }
    void draw(RenderContext &ctx, const Matrix &m) override;
    void bounds(const Matrix &m, Bounds &b) const override;
    Paint *duplicateContent() const override;

    // Path
    void reset(); // the path only; colours and stroke stay
    void moveTo(float x, float y);
    void lineTo(float x, float y);
    void cubicTo(float cx1, float cy1, float cx2, float cy2, float x, float y);
    void close();
    void appendRect(float x, float y, float w, float h, float rx, float ry, bool cw);
    void appendCircle(float cx, float cy, float rx, float ry, bool cw);
    std::vector<Tvg_Path_Command> cmds;
    std::vector<Point> pts;

    // Fill
    uint8_t color[4] = {0, 0, 0, 0};
    Tvg_Fill_Rule rule = TVG_FILL_RULE_NON_ZERO;
    void setFill(Fill *f); // takes f over; null removes the gradient
    Fill *fill() const { return gradient; }

    // Stroke
    Stroke stroke;
    void setStrokeFill(Fill *f);
    Tvg_Result setDash(const float *pattern, uint32_t cnt, float offset);
    bool strokeFirst = false;
    bool strokeVisible() const;
    bool overlaps() const { return strokeVisible() && (gradient || color[3] > 0); } // fill and stroke both drawn

    // Trim: keep the part from begin to end of the length (0..1), of each
    // subpath when simultaneous, else of the whole path in order.
    void setTrim(float begin, float end, bool simultaneous);
    bool trimmed() const { return trim; }

    // Puts the (trimmed) path on cr in its current user space; scale tells
    // how large a user unit is on the device, for curve flattening.
    void buildPath(cairo_t *cr, float scale) const;
    // The coverage of the shape's fill (times its own clip's), the shape
    // placed in the space parent, over the device area ctx draws: an A8
    // surface the caller destroys, placed at device (x, y); null when it
    // covers nothing there. The engine's own rasterizer makes it, so bands
    // of a draw get the same values as one piece.
    cairo_surface_t *clipMask(const RenderContext &ctx, const Matrix &parent, int &x, int &y) const;

    // Makes (or finds current) the device outlines for the world matrix m,
    // ahead of drawing: several shapes may do so at once.
    void prepareOutlines(const Matrix &m, uint32_t frame) const { geometry(m, frame); }

private:
    // The outlines in device space for the world matrix m, made once and
    // kept until the path, the stroke's geometry or m changes. Bands drawn
    // at once share it.
    std::shared_ptr<const ShapeGeometry> geometry(const Matrix &m, uint32_t frame) const;
    // The outlines already made or found current in this draw for m, read
    // without the lock (bands of one draw look them up many times); null
    // when they are not.
    const ShapeGeometry *current(const Matrix &m, uint32_t frame) const;
    mutable std::mutex geometryLock;
    mutable std::shared_ptr<const ShapeGeometry> cached;
    // The outlines of the outline scale `cached` last left, kept while the
    // shape stays the same: a shape scaled to and fro between two scales
    // takes them back instead of making them again.
    mutable std::shared_ptr<const ShapeOutlines> left;
    // Outlines that `cached` held earlier in the same draw: a band may
    // still read them.
    mutable std::vector<std::shared_ptr<const ShapeGeometry>> replaced;
    mutable std::atomic<uint32_t> checkedFrame{0};                 // the canvas draw that last found the cache current
    mutable std::atomic<const ShapeGeometry *> published{nullptr}; // cached, for current()
    Fill *gradient = nullptr;
    bool trim = false;
    float trimBegin = 0, trimEnd = 1;
    bool trimSimultaneous = true;
};

// How many times shapes have made their outlines from their paths (all
// shapes together, from the start): tests see by it which draws made them
// again.
uint64_t outlinesMade();

} // namespace tvg
