// Debug drawing with the VM's primitives (camera and clip apply).
#include "b2d/debug_draw.h"

#include <math.h>

#include "display/draw.h"
#include "vm/vm.h"

namespace {

// A metre value in pixels, truncated toward zero (and kept within range).
int32_t px(float metres, float scale)
{
    // A NaN fails the first test and becomes -1e9. Example: 1.5 m at scale 32 is 48, and -0.9 at
    // scale 1 truncates to 0.
    float v = metres * scale;
    if (!(v > -1e9f)) return -1000000000;
    if (v > 1e9f) return 1000000000;
    return static_cast<int32_t>(v);
}

uint32_t channel(float c)
{
    // NaN and values up to 0 give 0, and values of 1 or more give 255. Example: 0.5 gives 127.
    if (!(c > 0)) return 0;
    if (c >= 1) return 255;
    return static_cast<uint32_t>(c * 255.0f);
}

} // namespace

uint32_t kavoz_b2d_conv_color(int bpp, const b2Color &color)
{
    uint32_t r = channel(color.r), g = channel(color.g), b = channel(color.b);
    // At 32 bpp alpha sits in the top byte. At 16 bpp the channels are cut to 5-6-5 bits, so red
    // 255 becomes 31 shifted left by 11. Any other depth gets the value 1.
    if (bpp == 32) return channel(color.a) << 24 | r << 16 | g << 8 | b;
    if (bpp == 16) return (r >> 3) << 11 | (g >> 2) << 5 | (b >> 3);
    return 1;
}

void kavoz_b2d_draw::DrawPolygon(const b2Vec2 *vertices, int32 count, const b2Color &color)
{
    // The modulo joins the last vertex back to the first, so the outline is closed. With fewer
    // than two vertices nothing is drawn.
    if (count < 2 || !vm || !vm->ram) return;
    uint32_t c = kavoz_b2d_conv_color(bpp, color);
    for (int32 i = 0; i < count; i++) {
        const b2Vec2 &a = vertices[i];
        const b2Vec2 &b = vertices[(i + 1) % count];
        kavoz_disp_line_xyxyc(vm->ram, px(a.x, scale), px(a.y, scale), px(b.x, scale), px(b.y, scale), c);
    }
}

void kavoz_b2d_draw::DrawSolidPolygon(const b2Vec2 *vertices, int32 count, const b2Color &color)
{
    // Solid polygons are drawn as outlines only.
    DrawPolygon(vertices, count, color);
}

void kavoz_b2d_draw::DrawCircle(const b2Vec2 &center, float radius, const b2Color &color)
{
    if (!vm || !vm->ram) return;
    kavoz_disp_circ_xyrc(vm->ram, px(center.x, scale), px(center.y, scale), px(radius, scale),
                         kavoz_b2d_conv_color(bpp, color));
}

// The axis argument is ignored, and the circle is filled.
void kavoz_b2d_draw::DrawSolidCircle(const b2Vec2 &center, float radius, const b2Vec2 &, const b2Color &color)
{
    if (!vm || !vm->ram) return;
    kavoz_disp_circfill_xyrc(vm->ram, px(center.x, scale), px(center.y, scale), px(radius, scale),
                             kavoz_b2d_conv_color(bpp, color));
}

void kavoz_b2d_draw::DrawSegment(const b2Vec2 &p1, const b2Vec2 &p2, const b2Color &color)
{
    if (!vm || !vm->ram) return;
    kavoz_disp_line_xyxyc(vm->ram, px(p1.x, scale), px(p1.y, scale), px(p2.x, scale), px(p2.y, scale),
                          kavoz_b2d_conv_color(bpp, color));
}

void kavoz_b2d_draw::DrawTransform(const b2Transform &xf)
{
    const float axis = 0.4f;
    // Axes 0.4 m long are drawn from the origin, red for x and green for y.
    DrawSegment(xf.p, xf.p + axis * xf.q.GetXAxis(), b2Color(1, 0, 0, 1));
    DrawSegment(xf.p, xf.p + axis * xf.q.GetYAxis(), b2Color(0, 1, 0, 1));
}

// Points and strings draw nothing.
void kavoz_b2d_draw::DrawPoint(const b2Vec2 &, float, const b2Color &) {}

void kavoz_b2d_draw::DrawString(int, int, const char *) {}

void kavoz_b2d_draw::DrawAABB(const b2AABB &box, const b2Color &color)
{
    if (!vm || !vm->ram) return;
    // The rectangle is given by its two scaled corners.
    kavoz_disp_rect_c(vm->ram, px(box.lowerBound.x, scale), px(box.lowerBound.y, scale), px(box.upperBound.x, scale),
                      px(box.upperBound.y, scale), kavoz_b2d_conv_color(bpp, color));
}

// ---------------------------------------------------------------------------
// The world

namespace {

void draw_shape(kavoz_b2d_draw *draw, b2Fixture *fixture, const b2Transform &xf, const b2Color &color)
{
    // Shape vertices are body-local and are mapped to world space through the body's transform
    // before drawing.
    switch (fixture->GetType()) {
    case b2Shape::e_circle: {
        auto *circle = static_cast<b2CircleShape *>(fixture->GetShape());
        draw->DrawSolidCircle(b2Mul(xf, circle->m_p), circle->m_radius, b2Mul(xf.q, b2Vec2(1, 0)), color);
        break;
    }
    case b2Shape::e_edge: {
        auto *edge = static_cast<b2EdgeShape *>(fixture->GetShape());
        draw->DrawSegment(b2Mul(xf, edge->m_vertex1), b2Mul(xf, edge->m_vertex2), color);
        break;
    }
    case b2Shape::e_chain: {
        // Segments, and a small circle on every vertex.
        auto *chain = static_cast<b2ChainShape *>(fixture->GetShape());
        b2Vec2 v1 = b2Mul(xf, chain->m_vertices[0]);
        for (int32 i = 1; i < chain->m_count; i++) {
            b2Vec2 v2 = b2Mul(xf, chain->m_vertices[i]);
            draw->DrawSegment(v1, v2, color);
            draw->DrawCircle(v1, 0.05f, color);
            v1 = v2;
        }
        break;
    }
    case b2Shape::e_polygon: {
        auto *poly = static_cast<b2PolygonShape *>(fixture->GetShape());
        // The buffer has Box2D's maximum polygon vertex count, which bounds m_count.
        b2Vec2 vertices[b2_maxPolygonVertices];
        for (int32 i = 0; i < poly->m_count; i++) vertices[i] = b2Mul(xf, poly->m_vertices[i]);
        draw->DrawSolidPolygon(vertices, poly->m_count, color);
        break;
    }
    default: break;
    }
}

// Distance joints are a line between the anchors, pulleys the three rope
// segments, mouse joints nothing, and every other joint the path from body
// A's origin through both anchors to body B's origin.
void draw_joint(kavoz_b2d_draw *draw, b2Joint *joint)
{
    // The body origins are used only in the default case. The anchors are world points.
    b2Vec2 x1 = joint->GetBodyA()->GetTransform().p;
    b2Vec2 x2 = joint->GetBodyB()->GetTransform().p;
    b2Vec2 p1 = joint->GetAnchorA();
    b2Vec2 p2 = joint->GetAnchorB();
    b2Color color(0.5f, 0.8f, 0.8f);
    switch (joint->GetType()) {
    case e_distanceJoint: draw->DrawSegment(p1, p2, color); break;
    case e_pulleyJoint: {
        auto *pulley = static_cast<b2PulleyJoint *>(joint);
        b2Vec2 s1 = pulley->GetGroundAnchorA(), s2 = pulley->GetGroundAnchorB();
        draw->DrawSegment(s1, p1, color);
        draw->DrawSegment(s2, p2, color);
        draw->DrawSegment(s1, s2, color);
        break;
    }
    case e_mouseJoint: break;
    default:
        draw->DrawSegment(x1, p1, color);
        draw->DrawSegment(p1, p2, color);
        draw->DrawSegment(x2, p2, color);
        break;
    }
}

b2Color body_color(b2Body *b)
{
    // The tests run in order of priority: disabled, then static, kinematic, asleep, and otherwise
    // an awake dynamic body.
    if (!b->IsEnabled()) return b2Color(0.5f, 0.5f, 0.3f);
    if (b->GetType() == b2_staticBody) return b2Color(0.5f, 0.9f, 0.5f);
    if (b->GetType() == b2_kinematicBody) return b2Color(0.5f, 0.5f, 0.9f);
    if (!b->IsAwake()) return b2Color(0.6f, 0.6f, 0.6f);
    return b2Color(0.9f, 0.7f, 0.7f);
}

} // namespace

// Each flag bit turns on one pass, and the passes draw shapes, joints, contact pairs, boxes and
// centres of mass in that order.
void kavoz_b2d_draw_world(b2World *world, kavoz_b2d_draw *draw, uint32_t flags)
{
    if (flags & b2Draw::e_shapeBit) {
        for (b2Body *b = world->GetBodyList(); b; b = b->GetNext()) {
            b2Color color = body_color(b);
            for (b2Fixture *f = b->GetFixtureList(); f; f = f->GetNext()) draw_shape(draw, f, b->GetTransform(), color);
        }
    }
    if (flags & b2Draw::e_jointBit) {
        for (b2Joint *j = world->GetJointList(); j; j = j->GetNext()) draw_joint(draw, j);
    }
    if (flags & b2Draw::e_pairBit) {
        b2Color color(0.3f, 0.9f, 0.9f);
        for (b2Contact *c = world->GetContactList(); c; c = c->GetNext()) {
            b2Fixture *fa = c->GetFixtureA(), *fb = c->GetFixtureB();
            // A contact whose child index is not below its fixture's proxy count is skipped, so
            // GetAABB is only asked for an index below that count.
            if (c->GetChildIndexA() >= kavoz_b2d_proxy_count(fa) || c->GetChildIndexB() >= kavoz_b2d_proxy_count(fb))
                continue;
            draw->DrawSegment(fa->GetAABB(c->GetChildIndexA()).GetCenter(),
                              fb->GetAABB(c->GetChildIndexB()).GetCenter(), color);
        }
    }
    if (flags & b2Draw::e_aabbBit) {
        b2Color color(0.9f, 0.3f, 0.9f);
        for (b2Body *b = world->GetBodyList(); b; b = b->GetNext()) {
            if (!b->IsEnabled()) continue;
            for (b2Fixture *f = b->GetFixtureList(); f; f = f->GetNext()) {
                for (int32 i = 0; i < kavoz_b2d_proxy_count(f); i++) {
                    const b2AABB &box = f->GetAABB(i);
                    // Each box is drawn as a four-corner polygon, taking the corners in order
                    // around the box.
                    b2Vec2 vs[4] = {box.lowerBound, b2Vec2(box.upperBound.x, box.lowerBound.y), box.upperBound,
                                    b2Vec2(box.lowerBound.x, box.upperBound.y)};
                    draw->DrawPolygon(vs, 4, color);
                }
            }
        }
    }
    if (flags & b2Draw::e_centerOfMassBit) {
        for (b2Body *b = world->GetBodyList(); b; b = b->GetNext()) {
            b2Transform xf = b->GetTransform();
            // The rotation is kept, but the origin moves to the centre of mass, so the axes are
            // drawn there.
            xf.p = b->GetWorldCenter();
            draw->DrawTransform(xf);
        }
    }
}
