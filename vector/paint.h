#pragma once
// The paint base: what every paint kind (shape, scene, picture, text) shares.
// A paint is reference counted: whoever keeps it (a C caller, a canvas, a
// scene, another paint using it as clip or mask) holds one reference, and the
// last release frees it. Each paint sits in at most one container.
//
// A paint kind implements four hooks: draw its content into a cairo context,
// report the outline box under a matrix, copy its content, and (containers
// only) visit its children. Opacity, visibility, clip, mask and blending are
// applied around the content by the renderer (render.h), never by the kind.

#include <stdint.h>

#include <functional>
#include <vector>

#include "vector/tvg.h"

namespace tvg {

enum class Type : uint8_t {
    Undef = TVG_TYPE_UNDEF,
    Shape = TVG_TYPE_SHAPE,
    Scene = TVG_TYPE_SCENE,
    Picture = TVG_TYPE_PICTURE,
    Text = TVG_TYPE_TEXT,
    LinearGradient = TVG_TYPE_LINEAR_GRAD,
    RadialGradient = TVG_TYPE_RADIAL_GRAD,
};

struct Point {
    float x, y;
};

// Same layout as Tvg_Matrix: row-major, (x, y) -> (e11 x + e12 y + e13, e21 x + e22 y + e23).
struct Matrix {
    float e11, e12, e13;
    float e21, e22, e23;
    float e31, e32, e33;
};

Matrix identity();
Matrix operator*(const Matrix &a, const Matrix &b); // a after b: (a * b) p = a (b p)
Point operator*(const Matrix &m, const Point &p);   // the affine rows; perspective rows are not used
bool invertible(const Matrix &m);
float scaleOf(const Matrix &m); // square root of the absolute determinant: how much lengths grow

// An axis-aligned box that grows by points; empty until the first one.
struct Bounds {
    float minx = 0, miny = 0, maxx = 0, maxy = 0;
    bool empty = true;
    void add(float x, float y);
    void add(const Bounds &b);
    void inflate(float d); // no effect on an empty box
};

struct RenderContext; // render.h

enum class Holder : uint8_t { None, Canvas, Scene, Clip, Mask };

// The most paints on a path from a tree's root down through scenes, clips
// and masks (a canvas's paint is the first).
constexpr uint32_t PAINT_MAX_DEPTH = 1000;

class Paint {
public:
    Paint(const Paint &) = delete;
    Paint &operator=(const Paint &) = delete;
    virtual ~Paint();

    // --- kind hooks ---
    virtual Type type() const = 0;
    // Draws the content into ctx.cr under the world matrix m (the parents'
    // matrices times this paint's own transform). The renderer has already
    // applied clip, opacity, mask and blending around it.
    virtual void draw(RenderContext &ctx, const Matrix &m) = 0;
    // Grows b by the content's outline (strokes included) under m.
    virtual void bounds(const Matrix &m, Bounds &b) const = 0;
    // A new paint with a copy of the content (the base copies the rest).
    virtual Paint *duplicateContent() const = 0;
    // Visits the children in order; returns false as soon as fn does.
    virtual bool visitChildren(const std::function<bool(Paint *)> &fn) { return true; }
    // Called once before each canvas draw (a loader may finish its work here).
    virtual void prepare() {}

    // --- reference count ---
    // Counted in 32 bits: a caller may hold far more than 65535 references
    // (one per script handle); the C interface reports at most 65535.
    uint32_t ref();
    uint32_t unref(bool free); // frees at 0 when free is set
    uint32_t refCount() const { return refCnt; }

    // --- transform: translation, rotation and scale, or a whole matrix ---
    bool translate(float x, float y); // false after set_transform
    bool rotate(float degree);
    bool scale(float factor);
    void setTransform(const Matrix &m);
    const Matrix &transform() const { return matrix; }
    // Matrix of the space the paint is placed in (its parents', or its
    // owner's space for a clip or mask); world() adds its own transform.
    Matrix parentWorld() const;
    Matrix world() const { return parentWorld() * matrix; }

    // A hook the paint calls once as it is freed (one per paint; a caller
    // keeps there what it counted for the paint while the paint lives).
    void setFreeHook(void (*hook)(void *data), void *data)
    {
        freeHook = hook;
        freeData = data;
    }
    void *freeHookData() const { return freeData; }

    // --- the rest of the common state ---
    uint8_t opacity = 255;
    bool visible = true;
    uint32_t id = 0;
    Tvg_Blend_Method blend = TVG_BLEND_METHOD_NORMAL;

    // Clip (a shape) and mask target; the paint holds a reference to each.
    Tvg_Result setClip(Paint *clipper);
    Paint *clip() const { return clipper; }
    Tvg_Result setMask(Paint *target, Tvg_Mask_Method method);
    Paint *maskTarget() const { return mask; }
    Tvg_Mask_Method maskMethod() const { return mask ? method : TVG_MASK_METHOD_NONE; }

    // Container bookkeeping (canvas and scenes). attach fails when the paint
    // already sits somewhere or would end up inside itself (invalid
    // argument), or when its tree would nest deeper than PAINT_MAX_DEPTH.
    Tvg_Result attach(Holder kind, Paint *owner);
    void detach();
    Holder holder() const { return held; }
    Paint *parent() const { return held == Holder::Scene ? owner : nullptr; }
    Paint *holderPaint() const { return owner; } // scene, or the paint using this as clip or mask
    bool contains(const Paint *p) const;         // p is this paint or one of its descendants

    // Bounds under the world matrix; false when the paint has no outline.
    bool aabb(Bounds &b) const;
    // The paint and everything under it, copied; reference count 0.
    Paint *duplicate() const;

protected:
    Paint();

private:
    void updateMatrix();

    uint32_t refCnt = 0;
    Matrix matrix;
    float tx = 0, ty = 0, degree = 0, factor = 1;
    bool overriding = false;
    Paint *clipper = nullptr;
    Paint *mask = nullptr;
    Tvg_Mask_Method method = TVG_MASK_METHOD_NONE;
    Holder held = Holder::None;
    Paint *owner = nullptr;
    void (*freeHook)(void *) = nullptr;
    void *freeData = nullptr;
};

// The C handle of a paint and back.
inline Paint *toPaint(Tvg_Paint p) { return reinterpret_cast<Paint *>(p); }
inline Tvg_Paint toHandle(Paint *p) { return reinterpret_cast<Tvg_Paint>(p); }

// The ordered children of a canvas or a scene. Each holds one reference;
// a paint sits in one container at a time.
Tvg_Result insertChild(std::vector<Paint *> &list, Paint *p, Paint *before, Holder kind, Paint *owner);
// Takes p out (every child when p is null).
Tvg_Result removeChild(std::vector<Paint *> &list, Paint *p);

} // namespace tvg
