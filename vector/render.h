#pragma once
// Drawing a paint tree with cairo. The canvas hands the renderer a cairo
// context over its target; device space is the target's pixel grid. Every
// paint is drawn through renderPaint, which applies visibility, clip,
// opacity (through a group), mask and blend method around the paint kind's
// own draw hook. Kinds use the helpers below for their content.

#include <stdint.h>

#include <cairo.h>

#include "vector/outline_room.h"
#include "vector/paint.h"

namespace tvg {

struct RenderContext {
    cairo_t *cr = nullptr; // the current drawing target (may be a group or an offscreen surface)
    int ox = 0, oy = 0;    // the device area drawn: ox, oy, width x height (the canvas
    int width = 0;         // target, or a part of it)
    int height = 0;
    bool antialias = true; // false for the "aliased" canvas option
    float alpha = 1.0f;    // opacity a kind applies itself (set for a lone shape instead of a group)
    // The premultiplied ARGB32 pixel of device (ox, oy), rows `stride`
    // pixels apart, when shapes may lay their coverage straight into the
    // target: no clip, group, mask or operator other than source-over is in
    // effect on cr. Null otherwise; whoever redirects cr or changes how it
    // draws clears it.
    uint32_t *target = nullptr;
    int stride = 0;
    uint32_t frame = 0; // the canvas draw this belongs to (0: none)
};

// The bytes of an ARGB32 surface over the context's area.
size_t layerBytes(const RenderContext &ctx);

// Draws p (and what is under it) placed in the space given by parent.
void renderPaint(RenderContext &ctx, Paint &p, const Matrix &parent);

// Puts m on ctx.cr as its user space; false (and nothing changed) when m is
// not invertible, in which case the caller draws nothing.
bool setMatrix(cairo_t *cr, const Matrix &m);
cairo_matrix_t toCairo(const Matrix &m);

// Draws a block of premultiplied ARGB32 pixels (stride in pixels) so that it
// covers the rectangle (0, 0, dw, dh) of the user space m, with bilinear or
// nearest-neighbour sampling.
void renderImage(RenderContext &ctx, const Matrix &m, const uint32_t *pixels, int w, int h, int stride, float dw,
                 float dh, bool nearest);

// An offscreen ARGB32 surface over the context's device area with a cairo
// context on it, for masks and effects that need the pixels. Paint it back
// with cairo_set_source_surface(cr, surface, 0, 0) under the identity
// matrix; it carries no clip (the target's clip applies when painting back).
// An ARGB32 surface over the context's area, for a group, a mask or a
// scene's effects. Its bytes are weighed against the room of the draw
// (outline_room.h) and counted while it lives: nested deep enough to pass
// the room, it is not made (ok() false), and the refusal is counted.
struct Layer {
    cairo_surface_t *surface = nullptr;
    cairo_t *cr = nullptr;
    OutlineBytes held;
    Layer(const RenderContext &ctx);
    ~Layer();
    Layer(const Layer &) = delete;
    Layer &operator=(const Layer &) = delete;
    bool ok() const { return cr != nullptr; }
    uint32_t *pixels() const;
    int stride() const; // in pixels
};

} // namespace tvg
