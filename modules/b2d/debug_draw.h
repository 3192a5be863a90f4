// Debug drawing of a physics world with the VM's own primitives: points are
// scaled to pixels, colours become VM colours for the display depth.
#pragma once

#include <box2d/box2d.h>

struct kavoz_vm;

// How many broad-phase boxes a fixture has: one per child of its shape while
// its body takes part in the simulation, none otherwise.
inline int32 kavoz_b2d_proxy_count(const b2Fixture *f)
{
    return f->GetBody()->IsEnabled() ? f->GetShape()->GetChildCount() : 0;
}

struct kavoz_b2d_draw : b2Draw {
    kavoz_vm *vm = nullptr;
    int bpp = 0;
    float scale = 1.0f;

    void DrawPolygon(const b2Vec2 *vertices, int32 count, const b2Color &color) override;
    void DrawSolidPolygon(const b2Vec2 *vertices, int32 count, const b2Color &color) override;
    void DrawCircle(const b2Vec2 &center, float radius, const b2Color &color) override;
    void DrawSolidCircle(const b2Vec2 &center, float radius, const b2Vec2 &axis, const b2Color &color) override;
    void DrawSegment(const b2Vec2 &p1, const b2Vec2 &p2, const b2Color &color) override;
    void DrawTransform(const b2Transform &xf) override;
    // Box2D's point markers are not drawn.
    void DrawPoint(const b2Vec2 &p, float size, const b2Color &color) override;
    void DrawString(int x, int y, const char *text);
    void DrawAABB(const b2AABB &box, const b2Color &color);
};

// The VM colour of a debug colour at a display depth: ARGB8888 at 32 bits,
// RGB565 at 16, colour index 1 otherwise.
uint32_t kavoz_b2d_conv_color(int bpp, const b2Color &color);

// Draws the world: shapes (chains with their vertices marked), joints,
// broad-phase pairs, bounding boxes and centres of mass as the flags ask.
void kavoz_b2d_draw_world(b2World *world, kavoz_b2d_draw *draw, uint32_t flags);
