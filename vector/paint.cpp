/*
 * Holds the state every paint shares: matrix arithmetic, box growth, a saturating reference count,
 * a transform built from translation, rotation and scale or set whole, and holder bookkeeping.
 * attach is the one gate: setClip, setMask and insertChild call it before taking a reference. Each
 * release path detaches before unref, so a paint that survives is free to be held again.
 */
#include "vector/paint.h"

#include <math.h>

#include <algorithm>

#include "vector/scene.h"

namespace tvg {

Matrix identity() { return Matrix{1, 0, 0, 0, 1, 0, 0, 0, 1}; }

Matrix operator*(const Matrix &a, const Matrix &b)
{
    Matrix r;
    r.e11 = a.e11 * b.e11 + a.e12 * b.e21 + a.e13 * b.e31;
    r.e12 = a.e11 * b.e12 + a.e12 * b.e22 + a.e13 * b.e32;
    r.e13 = a.e11 * b.e13 + a.e12 * b.e23 + a.e13 * b.e33;
    r.e21 = a.e21 * b.e11 + a.e22 * b.e21 + a.e23 * b.e31;
    r.e22 = a.e21 * b.e12 + a.e22 * b.e22 + a.e23 * b.e32;
    r.e23 = a.e21 * b.e13 + a.e22 * b.e23 + a.e23 * b.e33;
    r.e31 = a.e31 * b.e11 + a.e32 * b.e21 + a.e33 * b.e31;
    r.e32 = a.e31 * b.e12 + a.e32 * b.e22 + a.e33 * b.e32;
    r.e33 = a.e31 * b.e13 + a.e32 * b.e23 + a.e33 * b.e33;
    return r;
}

Point operator*(const Matrix &m, const Point &p)
{
    return Point{m.e11 * p.x + m.e12 * p.y + m.e13, m.e21 * p.x + m.e22 * p.y + m.e23};
}

// Only the upper-left 2x2 determinant and the translation are checked. A scale of 1e-7 on both
// axes gives a determinant of 1e-14 and fails.
bool invertible(const Matrix &m)
{
    float det = m.e11 * m.e22 - m.e12 * m.e21;
    return isfinite(det) && fabsf(det) > 1e-12f && isfinite(m.e13) && isfinite(m.e23);
}

float scaleOf(const Matrix &m) { return sqrtf(fabsf(m.e11 * m.e22 - m.e12 * m.e21)); }

// The first point sets both corners, so the zero defaults never stretch the box.
void Bounds::add(float x, float y)
{
    if (empty) {
        minx = maxx = x;
        miny = maxy = y;
        empty = false;
        return;
    }
    minx = fminf(minx, x);
    miny = fminf(miny, y);
    maxx = fmaxf(maxx, x);
    maxy = fmaxf(maxy, y);
}

void Bounds::add(const Bounds &b)
{
    if (b.empty) return;
    add(b.minx, b.miny);
    add(b.maxx, b.maxy);
}

void Bounds::inflate(float d)
{
    if (empty) return;
    minx -= d;
    miny -= d;
    maxx += d;
    maxy += d;
}

Paint::Paint() : matrix(identity()) {}

// Clip and mask are detached before their reference is dropped, so if others still hold them they
// can be attached elsewhere.
Paint::~Paint()
{
    if (clipper) {
        clipper->detach();
        clipper->unref(true);
    }
    if (mask) {
        mask->detach();
        mask->unref(true);
    }
    if (freeHook) freeHook(freeData);
}

uint32_t Paint::ref()
{
    if (refCnt < UINT32_MAX) ++refCnt;
    return refCnt;
}

// The count never goes below 0. With free set, a paint already at 0, as a fresh duplicate is, is
// deleted.
uint32_t Paint::unref(bool free)
{
    if (refCnt > 0) --refCnt;
    uint32_t left = refCnt;
    if (left == 0 && free) delete this;
    return left;
}

void Paint::updateMatrix()
{
    // For 90 degrees, cosf of the float pi/2 is about -4e-8 and is snapped to 0, so a factor of 2
    // gives e11 0, e12 -2, e21 2, e22 0.
    float rad = degree * (float)M_PI / 180.0f;
    float c = cosf(rad), s = sinf(rad);
    // Exact quarter turns keep axis-aligned shapes on whole pixels.
    if (fabsf(c) < 1e-7f) c = 0;
    if (fabsf(s) < 1e-7f) s = 0;
    matrix = Matrix{c * factor, -s * factor, tx, s * factor, c * factor, ty, 0, 0, 1};
}

bool Paint::translate(float x, float y)
{
    if (overriding) return false;
    tx = x;
    ty = y;
    // Only the translation column is written, which keeps rotation and scale; tx and ty persist
    // for later rebuilds by updateMatrix.
    matrix.e13 = x;
    matrix.e23 = y;
    return true;
}

bool Paint::rotate(float deg)
{
    if (overriding) return false;
    degree = deg;
    updateMatrix();
    return true;
}

bool Paint::scale(float f)
{
    if (overriding) return false;
    factor = f;
    updateMatrix();
    return true;
}

void Paint::setTransform(const Matrix &m)
{
    // From here on translate, rotate and scale return false, so this matrix is never rebuilt from
    // the stored parts.
    matrix = m;
    overriding = true;
}

Matrix Paint::parentWorld() const
{
    if (!owner) return identity();
    // Only a scene child takes its owner's whole world. Any other holder gets the owner's
    // parentWorld, without the owner's own transform.
    if (held == Holder::Scene) return owner->world();
    return owner->parentWorld(); // a clip or mask lives in its user's space
}

bool Paint::contains(const Paint *p) const
{
    if (p == this) return true;
    if (clipper && clipper->contains(p)) return true;
    if (mask && mask->contains(p)) return true;
    bool found = false;
    const_cast<Paint *>(this)->visitChildren([&](Paint *c) {
        if (c->contains(p)) found = true;
        return !found;
    });
    return found;
}

// True when no path from p down through its clip, mask and scene children
// is longer than `levels` paints. Recurses at most `levels` deep.
static bool nestsWithin(Paint *p, uint32_t levels)
{
    if (levels == 0) return false;
    if (p->clip() && !nestsWithin(p->clip(), levels - 1)) return false;
    if (p->maskTarget() && !nestsWithin(p->maskTarget(), levels - 1)) return false;
    // A picture's children are the leaves it makes of its document's elements.
    if (p->type() != Type::Scene) return true;
    for (Paint *c : static_cast<Scene *>(p)->children())
        if (!nestsWithin(c, levels - 1)) return false;
    return true;
}

Tvg_Result Paint::attach(Holder kind, Paint *by)
{
    if (held != Holder::None) return TVG_RESULT_INSUFFICIENT_CONDITION;
    // A paint never ends up inside itself: walk the owner chain.
    uint32_t above = 0;
    for (Paint *p = by; p; p = p->owner) {
        if (p == this) return TVG_RESULT_INVALID_ARGUMENT;
        // above ends as the number of paints from by up to its root. For example, by with two
        // owners gives 3, leaving this subtree 997 levels; std::min keeps the subtraction from
        // wrapping.
        ++above;
    }
    // Drawing, bounds, copies, walks and the release of a tree recurse once
    // per level: no tree nests deeper than the stack of a thread can take.
    if (!nestsWithin(this, PAINT_MAX_DEPTH - std::min(above, PAINT_MAX_DEPTH)))
        return TVG_RESULT_INSUFFICIENT_CONDITION;
    // The paint is marked held only once every check passes, so a refused attach changes nothing.
    held = kind;
    owner = by;
    return TVG_RESULT_SUCCESS;
}

void Paint::detach()
{
    held = Holder::None;
    owner = nullptr;
}

Tvg_Result Paint::setClip(Paint *c)
{
    if (c == clipper) return TVG_RESULT_SUCCESS;
    if (c) {
        if (c->type() != Type::Shape) return TVG_RESULT_INVALID_ARGUMENT;
        // The attach comes before the old clip is released, so a refused clip leaves the current
        // one in place and takes no reference.
        Tvg_Result r = c->attach(Holder::Clip, this);
        if (r != TVG_RESULT_SUCCESS) return r;
        c->ref();
    }
    if (clipper) {
        clipper->detach();
        clipper->unref(true);
    }
    clipper = c;
    return TVG_RESULT_SUCCESS;
}

Tvg_Result Paint::setMask(Paint *target, Tvg_Mask_Method m)
{
    if ((int)m < (int)TVG_MASK_METHOD_NONE || (int)m > (int)TVG_MASK_METHOD_DARKEN) return TVG_RESULT_INVALID_ARGUMENT;
    if (target && m == TVG_MASK_METHOD_NONE) return TVG_RESULT_INVALID_ARGUMENT;
    if (!target && m != TVG_MASK_METHOD_NONE) return TVG_RESULT_INVALID_ARGUMENT;
    // Passing the same target again skips attach, which would refuse an already held paint, and
    // keeps its single reference; only the method changes.
    if (target && target != mask) {
        Tvg_Result r = target->attach(Holder::Mask, this);
        if (r != TVG_RESULT_SUCCESS) return r;
        target->ref();
    }
    if (mask && mask != target) {
        mask->detach();
        mask->unref(true);
    }
    mask = target;
    method = m;
    return TVG_RESULT_SUCCESS;
}

bool Paint::aabb(Bounds &b) const
{
    b = Bounds();
    bounds(world(), b);
    return !b.empty;
}

Paint *Paint::duplicate() const
{
    // The copy starts unheld, at count 0 and with no free hook. Its copied clip and mask, also at
    // 0, get their one reference from setClip and setMask.
    Paint *d = duplicateContent();
    if (!d) return nullptr;
    d->matrix = matrix;
    d->tx = tx;
    d->ty = ty;
    d->degree = degree;
    d->factor = factor;
    d->overriding = overriding;
    d->opacity = opacity;
    d->visible = visible;
    d->id = id;
    d->blend = blend;
    if (clipper) d->setClip(clipper->duplicate());
    if (mask) d->setMask(mask->duplicate(), method);
    return d;
}

Tvg_Result insertChild(std::vector<Paint *> &list, Paint *p, Paint *before, Holder kind, Paint *owner)
{
    if (!p) return TVG_RESULT_INVALID_ARGUMENT;
    auto at = list.end();
    if (before) {
        at = std::find(list.begin(), list.end(), before);
        if (at == list.end()) return TVG_RESULT_INVALID_ARGUMENT;
    }
    // The attach precedes ref and insert, so a refused paint leaves the list and its count
    // untouched. A null before appends.
    Tvg_Result r = p->attach(kind, owner);
    if (r != TVG_RESULT_SUCCESS) return r;
    p->ref();
    list.insert(at, p);
    return TVG_RESULT_SUCCESS;
}

Tvg_Result removeChild(std::vector<Paint *> &list, Paint *p)
{
    if (!p) {
        std::vector<Paint *> all;
        // The list is emptied by swap before any child is released, so it holds none of them by
        // the time one may be freed.
        all.swap(list);
        for (Paint *k : all) {
            k->detach();
            k->unref(true);
        }
        return TVG_RESULT_SUCCESS;
    }
    auto it = std::find(list.begin(), list.end(), p);
    if (it == list.end()) return TVG_RESULT_INVALID_ARGUMENT;
    list.erase(it);
    p->detach();
    p->unref(true);
    return TVG_RESULT_SUCCESS;
}

} // namespace tvg
