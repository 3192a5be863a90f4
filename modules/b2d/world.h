// The world record of the physics module and what every binding shares:
// scale conversions, user values, argument readers and the method tables.
#pragma once

#include <box2d/box2d.h>

#include "b2d/debug_draw.h"
#include "b2d/handles.h"
#include "xlua.h"

struct kavoz_vm;

// Releases the user values and live-table entries of fixtures and joints
// that Box2D takes away with a body.
struct kavoz_b2d_goodbye : b2DestructionListener {
    kavoz_b2d_world *owner = nullptr;
    void SayGoodbye(b2Joint *joint) override;
    void SayGoodbye(b2Fixture *fixture) override;
};

struct kavoz_b2d_world {
    b2World world;
    kavoz_b2d_draw draw;
    float scale;        // pixels per metre
    XLUA::lua_State *L; // main thread of the cart's state
    kavoz_b2d_goodbye goodbye;
    uint64_t serial;
    // Bumped by whatever may destroy contacts; contact handles made in an
    // older epoch look their contact up again.
    uint64_t epoch = 1;
    // Set when memory ran out inside Box2D: the world's insides may be half
    // updated, so nothing reaches it any more except its collection.
    bool dead = false;

    kavoz_b2d_world(const b2Vec2 &gravity) : world(gravity) {}
};

// ---- shared helpers (world.cpp) ----

// Lua's strict number reading, and a float that must be finite.
float kavoz_b2d_num(XLUA::lua_State *L, int idx);

// Values a cart gives in pixels reach Box2D divided by the world's scale.
// There they must be finite and no larger than this many metres (or metres
// per second), far beyond any scene Box2D can simulate but well above the
// thousands of pixels carts use as metres at a scale of 1.
constexpr double KAVOZ_B2D_MAX_METRES = 1e6;
// Argument idx (pixels) in metres; the argument error when it is out of
// bounds after scaling.
float kavoz_b2d_arg_m(XLUA::lua_State *L, int idx, float scale);
// A value in pixels in metres; out of bounds raises "<what>: ..." with
// `what` formatted like lua_pushfstring.
float kavoz_b2d_to_m(XLUA::lua_State *L, double pixels, float scale, const char *what, ...);
// A number or 0 for anything else.
float kavoz_b2d_num0(XLUA::lua_State *L, int idx);
bool kavoz_b2d_flag(XLUA::lua_State *L, int idx);

// Pushes the value of a registry reference (nil for 0).
void kavoz_b2d_push_ref(XLUA::lua_State *L, int ref);
// Pushes the value and returns 1, or returns 0 for no value.
int kavoz_b2d_return_ref(XLUA::lua_State *L, int ref);
// Replaces *ref with a reference to the value at idx (none for nil/absent).
void kavoz_b2d_set_ref(XLUA::lua_State *L, int idx, int *ref);
void kavoz_b2d_release_ref(XLUA::lua_State *L, int *ref);

// At the start of a call that may make Box2D allocate, before any handle is
// read: when the cart is near its memory ceiling, a full collection runs
// first, so worlds it dropped give their memory back. Box2D's blocks count
// toward the state of the world whose handle was read last (no collection
// can run inside Box2D: a finalizer could reach the world midway).
void kavoz_b2d_make_room(XLUA::lua_State *L);

// Raises a Lua error when the world is inside a step.
void kavoz_b2d_check_unlocked(XLUA::lua_State *L, kavoz_b2d_world *w);

// Pushes handles of Box2D objects (nil for null); they find their serials.
void kavoz_b2d_push_body(XLUA::lua_State *L, kavoz_b2d_world *w, b2Body *b);
void kavoz_b2d_push_fixture(XLUA::lua_State *L, kavoz_b2d_world *w, b2Fixture *f);
void kavoz_b2d_push_joint(XLUA::lua_State *L, kavoz_b2d_world *w, b2Joint *j);
void kavoz_b2d_push_contact(XLUA::lua_State *L, kavoz_b2d_world *w, b2Contact *c);

// A method that pushes the handle of an object related to its receiver
// (next in a list, the body of a fixture, ...), in the receiver's world:
// `self` is the receiver read by getter.
#define KAVOZ_B2D_RELATED(name, Type, getter, push, expr)                                                              \
    int name(XLUA::lua_State *L)                                                                                       \
    {                                                                                                                  \
        kavoz_b2d_world *w;                                                                                            \
        Type *self = getter(L, &w);                                                                                    \
        push(L, w, expr);                                                                                              \
        return 1;                                                                                                      \
    }

// Which form a point table is written in: named ({x = .., y = ..}, as
// bodies and joints take it) or listed ({x, y}, as shapes take it); NONE
// when it has both or neither, which is read as given.
enum kavoz_b2d_point_kind { KAVOZ_B2D_POINT_NONE, KAVOZ_B2D_POINT_NAMED, KAVOZ_B2D_POINT_LIST };
kavoz_b2d_point_kind kavoz_b2d_point_form(XLUA::lua_State *L, int t);
// Reads a table field {x, y} into v when present (missing parts keep v's).
// Errors name the field after `where` ("createBody: " gives
// "createBody: position.x must be a number").
bool kavoz_b2d_field_vec(XLUA::lua_State *L, int t, const char *name, b2Vec2 *v, const char *where = "");
// Reads a number field when present.
bool kavoz_b2d_field_num(XLUA::lua_State *L, int t, const char *name, float *v, const char *where = "");
// Reads a truth-value field when present.
bool kavoz_b2d_field_bool(XLUA::lua_State *L, int t, const char *name, bool *v);

// Method tables (one file each).
extern const XLUA::luaL_Reg kavoz_b2d_world_methods[];
extern const XLUA::luaL_Reg kavoz_b2d_body_methods[];
extern const XLUA::luaL_Reg kavoz_b2d_jointedge_methods[];
extern const XLUA::luaL_Reg kavoz_b2d_contactedge_methods[];
extern const XLUA::luaL_Reg kavoz_b2d_fixture_methods[];
extern const XLUA::luaL_Reg kavoz_b2d_joint_methods[];
extern const XLUA::luaL_Reg kavoz_b2d_contact_methods[];

// World method createJoint (joint_def.cpp).
int kavoz_b2d_create_joint(XLUA::lua_State *L);
// Body method createFixture (fixture.cpp).
int kavoz_b2d_create_fixture(XLUA::lua_State *L);
// Tears a world down: user values, live entries, Box2D's world.
void kavoz_b2d_world_free(kavoz_b2d_world *w);
