// Body methods, and the joint-edge and contact-edge methods of a body's
// lists.
#include <math.h>

#include "b2d/world.h"

using namespace XLUA;

namespace {

// Checks that argument 1 is a body handle and returns its b2Body. Callers that pass a pointer for
// the world get the handle's world back through it.
b2Body *body(lua_State *L, kavoz_b2d_world **w)
{
    return static_cast<b2Body *>(kavoz_b2d_check(L, 1, KAVOZ_B2D_BODY, w));
}

// Lengths leave Box2D in metres and are multiplied by the world scale. Example: position (2, 3) at
// scale 32 is pushed as 64, 96.
int push_vec(lua_State *L, const b2Vec2 &v, float s)
{
    lua_pushnumber(L, v.x * s);
    lua_pushnumber(L, v.y * s);
    return 2;
}

int push_num(lua_State *L, float v)
{
    lua_pushnumber(L, v);
    return 1;
}

int push_bool(lua_State *L, bool v)
{
    lua_pushboolean(L, v ? 1 : 0);
    return 1;
}

// A Box2D getter of a body without scaling.
#define BODY_NUM(name, expr)                                                                                           \
    int name(lua_State *L)                                                                                             \
    {                                                                                                                  \
        b2Body *b = body(L, nullptr);                                                                                  \
        return push_num(L, expr);                                                                                      \
    }
#define BODY_BOOL(name, expr)                                                                                          \
    int name(lua_State *L)                                                                                             \
    {                                                                                                                  \
        b2Body *b = body(L, nullptr);                                                                                  \
        return push_bool(L, expr);                                                                                     \
    }
// Vectors are scaled like push_vec; the BODY_NUM getters such as angle, mass, inertia and damping
// are pushed unscaled.
#define BODY_VEC(name, expr)                                                                                           \
    int name(lua_State *L)                                                                                             \
    {                                                                                                                  \
        kavoz_b2d_world *w;                                                                                            \
        b2Body *b = body(L, &w);                                                                                       \
        return push_vec(L, expr, w->scale);                                                                            \
    }
// A conversion of a scaled point or vector argument (arguments 2 and 3).
#define BODY_CONV(name, fn)                                                                                            \
    int name(lua_State *L)                                                                                             \
    {                                                                                                                  \
        kavoz_b2d_world *w;                                                                                            \
        b2Body *b = body(L, &w);                                                                                       \
        b2Vec2 p(kavoz_b2d_arg_m(L, 2, w->scale), kavoz_b2d_arg_m(L, 3, w->scale));                                    \
        return push_vec(L, b->fn(p), w->scale);                                                                        \
    }

int b_destroyFixture(lua_State *L)
{
    kavoz_b2d_world *w, *fw;
    b2Body *b = body(L, &w);
    // A nil or missing fixture does nothing.
    if (lua_isnoneornil(L, 2)) return 0;
    auto *f = static_cast<b2Fixture *>(kavoz_b2d_check(L, 2, KAVOZ_B2D_FIXTURE, &fw));
    // A fixture of another body raises an error before anything changes.
    if (f->GetBody() != b) luaL_error(L, "the fixture does not belong to this body");
    kavoz_b2d_check_unlocked(L, w);
    // The handle is cleared and the goodbye hook runs before DestroyFixture, so nothing on the Lua
    // side still refers to the fixture when it is freed.
    kavoz_b2d_clear(L, 2, KAVOZ_B2D_FIXTURE, nullptr);
    w->goodbye.SayGoodbye(f);
    b->DestroyFixture(f);
    return 0;
}

int b_getX(lua_State *L)
{
    kavoz_b2d_world *w;
    b2Body *b = body(L, &w);
    return push_num(L, b->GetPosition().x * w->scale);
}

int b_getY(lua_State *L)
{
    kavoz_b2d_world *w;
    b2Body *b = body(L, &w);
    return push_num(L, b->GetPosition().y * w->scale);
}

BODY_NUM(b_getAngle, b->GetAngle())
BODY_VEC(b_getPosition, b->GetPosition())
BODY_VEC(b_getLinearVelocity, b->GetLinearVelocity())
BODY_VEC(b_getWorldCenter, b->GetWorldCenter())
BODY_VEC(b_getLocalCenter, b->GetLocalCenter())
BODY_NUM(b_getAngularVelocity, b->GetAngularVelocity())
BODY_NUM(b_getMass, b->GetMass())
BODY_NUM(b_getInertia, b->GetInertia())
BODY_NUM(b_getAngularDamping, b->GetAngularDamping())
BODY_NUM(b_getLinearDamping, b->GetLinearDamping())

// The wake flag counts only as a boolean true.
bool wake_flag(lua_State *L, int idx) { return lua_type(L, idx) == LUA_TBOOLEAN && lua_toboolean(L, idx); }

// With at most four arguments the impulse goes to the centre and argument 4 is the wake flag. With
// more, arguments 4 and 5 are the point and argument 6 is the wake flag. The values are read with
// kavoz_b2d_num, so no world scale applies to them. applyForce takes its arguments the same way.
int b_applyImpulse(lua_State *L)
{
    b2Body *b = body(L, nullptr);
    b2Vec2 impulse(kavoz_b2d_num(L, 2), kavoz_b2d_num(L, 3));
    if (lua_gettop(L) <= 4) {
        b->ApplyLinearImpulseToCenter(impulse, wake_flag(L, 4));
    } else {
        b2Vec2 point(kavoz_b2d_num(L, 4), kavoz_b2d_num(L, 5));
        b->ApplyLinearImpulse(impulse, point, wake_flag(L, 6));
    }
    return 0;
}

int b_applyTorque(lua_State *L)
{
    b2Body *b = body(L, nullptr);
    b->ApplyTorque(kavoz_b2d_num(L, 2), wake_flag(L, 3));
    return 0;
}

int b_applyForce(lua_State *L)
{
    b2Body *b = body(L, nullptr);
    b2Vec2 force(kavoz_b2d_num(L, 2), kavoz_b2d_num(L, 3));
    if (lua_gettop(L) <= 4) {
        b->ApplyForceToCenter(force, wake_flag(L, 4));
    } else {
        b2Vec2 point(kavoz_b2d_num(L, 4), kavoz_b2d_num(L, 5));
        b->ApplyForce(force, point, wake_flag(L, 6));
    }
    return 0;
}

// Every transform change goes through here, so the world-lock check comes before SetTransform.
void move(lua_State *L, kavoz_b2d_world *w, b2Body *b, const b2Vec2 &p, float angle)
{
    kavoz_b2d_check_unlocked(L, w);
    b->SetTransform(p, angle);
}

int b_setX(lua_State *L)
{
    kavoz_b2d_world *w;
    b2Body *b = body(L, &w);
    // Only x changes; the current y and angle are passed back unchanged. setY does the same for y.
    move(L, w, b, b2Vec2(kavoz_b2d_arg_m(L, 2, w->scale), b->GetPosition().y), b->GetAngle());
    return 0;
}

int b_setY(lua_State *L)
{
    kavoz_b2d_world *w;
    b2Body *b = body(L, &w);
    move(L, w, b, b2Vec2(b->GetPosition().x, kavoz_b2d_arg_m(L, 2, w->scale)), b->GetAngle());
    return 0;
}

int b_setAngle(lua_State *L)
{
    kavoz_b2d_world *w;
    b2Body *b = body(L, &w);
    move(L, w, b, b->GetPosition(), kavoz_b2d_num(L, 2));
    return 0;
}

int b_setPosition(lua_State *L)
{
    kavoz_b2d_world *w;
    b2Body *b = body(L, &w);
    move(L, w, b, b2Vec2(kavoz_b2d_arg_m(L, 2, w->scale), kavoz_b2d_arg_m(L, 3, w->scale)), b->GetAngle());
    return 0;
}

int b_setTransform(lua_State *L)
{
    kavoz_b2d_world *w;
    b2Body *b = body(L, &w);
    move(L, w, b, b2Vec2(kavoz_b2d_arg_m(L, 2, w->scale), kavoz_b2d_arg_m(L, 3, w->scale)), kavoz_b2d_num(L, 4));
    return 0;
}

int b_setLinearVelocity(lua_State *L)
{
    kavoz_b2d_world *w;
    b2Body *b = body(L, &w);
    // The velocity is converted from cart units with the world scale, like a position, and needs
    // no lock check.
    b->SetLinearVelocity(b2Vec2(kavoz_b2d_arg_m(L, 2, w->scale), kavoz_b2d_arg_m(L, 3, w->scale)));
    return 0;
}

int b_setAngularVelocity(lua_State *L)
{
    body(L, nullptr)->SetAngularVelocity(kavoz_b2d_num(L, 2));
    return 0;
}

int b_resetMassData(lua_State *L)
{
    kavoz_b2d_world *w;
    b2Body *b = body(L, &w);
    kavoz_b2d_check_unlocked(L, w);
    b->ResetMassData();
    return 0;
}

// Box2D needs a positive inertia about the centre of mass.
void apply_mass(lua_State *L, kavoz_b2d_world *w, b2Body *b, const b2MassData &md)
{
    kavoz_b2d_check_unlocked(L, w);
    // The inertia test applies only to dynamic bodies that can rotate and are given a positive
    // inertia. Any other body passes its mass data straight on.
    if (b->GetType() == b2_dynamicBody && md.I > 0 && !b->IsFixedRotation()) {
        // A mass that is not positive is treated as 1 for the test. Example: mass 2 with centre
        // (0.5, 0) gives 0.5, so I = 0.4 raises an error and I = 1 is accepted.
        float mass = md.mass > 0 ? md.mass : 1.0f;
        if (!(md.I - mass * b2Dot(md.center, md.center) > 0))
            luaL_error(L, "inertia %f must be above mass * distance^2 of the centre (%f)", static_cast<double>(md.I),
                       static_cast<double>(mass * b2Dot(md.center, md.center)));
    }
    b->SetMassData(&md);
}

int b_setMassData(lua_State *L)
{
    kavoz_b2d_world *w;
    b2Body *b = body(L, &w);
    b2MassData md;
    // Starting from the current mass data lets any argument that is not a number keep its value.
    // Only the centre is converted with the world scale.
    b->GetMassData(&md);
    if (lua_type(L, 2) == LUA_TNUMBER) md.mass = kavoz_b2d_num(L, 2);
    if (lua_type(L, 3) == LUA_TNUMBER) md.center.x = kavoz_b2d_arg_m(L, 3, w->scale);
    if (lua_type(L, 4) == LUA_TNUMBER) md.center.y = kavoz_b2d_arg_m(L, 4, w->scale);
    if (lua_type(L, 5) == LUA_TNUMBER) md.I = kavoz_b2d_num(L, 5);
    apply_mass(L, w, b, md);
    return 0;
}

int b_setInertia(lua_State *L)
{
    kavoz_b2d_world *w;
    b2Body *b = body(L, &w);
    b2MassData md;
    b->GetMassData(&md);
    // Only the inertia is replaced; the mass and centre stay as they are, and apply_mass checks
    // the result.
    md.I = kavoz_b2d_num(L, 2);
    apply_mass(L, w, b, md);
    return 0;
}

int b_setAngularDamping(lua_State *L)
{
    body(L, nullptr)->SetAngularDamping(kavoz_b2d_num(L, 2));
    return 0;
}

int b_setLinearDamping(lua_State *L)
{
    body(L, nullptr)->SetLinearDamping(kavoz_b2d_num(L, 2));
    return 0;
}

BODY_CONV(b_getWorldPoint, GetWorldPoint)
BODY_CONV(b_getWorldVector, GetWorldVector)
BODY_CONV(b_getLocalPoint, GetLocalPoint)
BODY_CONV(b_getLocalVector, GetLocalVector)
BODY_CONV(b_getLinearVelocityFromWorldPoint, GetLinearVelocityFromWorldPoint)
BODY_CONV(b_getLinearVelocityFromLocalPoint, GetLinearVelocityFromLocalPoint)

BODY_BOOL(b_isBullet, b->IsBullet())

int b_setBullet(lua_State *L)
{
    body(L, nullptr)->SetBullet(kavoz_b2d_flag(L, 2));
    return 0;
}

int b_setType(lua_State *L)
{
    kavoz_b2d_world *w;
    b2Body *b = body(L, &w);
    lua_Integer t = luaL_checkinteger(L, 2);
    // The range 0 to 2 covers Box2D's static, kinematic and dynamic body types; any other integer
    // is an error.
    if (t < 0 || t > 2) luaL_error(L, "unknown body type %d", static_cast<int>(t));
    kavoz_b2d_check_unlocked(L, w);
    // The world's epoch is incremented along with the type change; setActive does the same when it
    // enables or disables a body.
    w->epoch++;
    b->SetType(static_cast<b2BodyType>(t));
    return 0;
}

int b_getType(lua_State *L)
{
    lua_pushinteger(L, body(L, nullptr)->GetType());
    return 1;
}

BODY_BOOL(b_isActive, b->IsEnabled())

int b_setActive(lua_State *L)
{
    kavoz_b2d_world *w;
    b2Body *b = body(L, &w);
    kavoz_b2d_check_unlocked(L, w);
    w->epoch++;
    b->SetEnabled(kavoz_b2d_flag(L, 2));
    return 0;
}

BODY_BOOL(b_isAwake, b->IsAwake())

int b_setSleepingAllowed(lua_State *L)
{
    body(L, nullptr)->SetSleepingAllowed(kavoz_b2d_flag(L, 2));
    return 0;
}

BODY_BOOL(b_isSleepingAllowed, b->IsSleepingAllowed())

int b_setAwake(lua_State *L)
{
    body(L, nullptr)->SetAwake(kavoz_b2d_flag(L, 2));
    return 0;
}

int b_setFixedRotation(lua_State *L)
{
    kavoz_b2d_world *w;
    b2Body *b = body(L, &w);
    // Changing fixed rotation is refused while the world is locked, like the other changes that
    // alter mass or contacts.
    kavoz_b2d_check_unlocked(L, w);
    b->SetFixedRotation(kavoz_b2d_flag(L, 2));
    return 0;
}

BODY_BOOL(b_isFixedRotation, b->IsFixedRotation())
BODY_NUM(b_getGravityScale, b->GetGravityScale())

int b_setGravityScale(lua_State *L)
{
    body(L, nullptr)->SetGravityScale(kavoz_b2d_num(L, 2));
    return 0;
}

// The body's user data holds a reference, and the value it refers to is what gets returned.
int b_getUserData(lua_State *L) { return kavoz_b2d_return_ref(L, body(L, nullptr)->GetUserData().ref); }

int b_setUserData(lua_State *L)
{
    b2Body *b = body(L, nullptr);
    kavoz_b2d_set_ref(L, 2, &b->GetUserData().ref);
    return 0;
}

void push_jointedge(lua_State *L, kavoz_b2d_world *w, b2JointEdge *e)
{
    // The serial is read from the joint's user data; a null edge passes serial 0 and reads no
    // joint.
    kavoz_b2d_push(L, KAVOZ_B2D_JOINTEDGE, e, e ? e->joint->GetUserData().serial : 0, w);
}

void push_contactedge(lua_State *L, kavoz_b2d_world *w, b2ContactEdge *e)
{
    // The edge's contact is passed as well; a null edge passes a null contact.
    kavoz_b2d_push(L, KAVOZ_B2D_CONTACTEDGE, e, 0, w, 0, e ? e->contact : nullptr);
}

KAVOZ_B2D_RELATED(b_getJointList, b2Body, body, push_jointedge, self->GetJointList())

KAVOZ_B2D_RELATED(b_getNext, b2Body, body, kavoz_b2d_push_body, self->GetNext())

int b_getNextUD(lua_State *L)
{
    // The last body returns no value rather than nil.
    b2Body *next = body(L, nullptr)->GetNext();
    return next ? kavoz_b2d_return_ref(L, next->GetUserData().ref) : 0;
}

KAVOZ_B2D_RELATED(b_getContactList, b2Body, body, push_contactedge, self->GetContactList())

int b_hasTouching(lua_State *L)
{
    // True as soon as one contact in the body's list is touching.
    for (b2ContactEdge *e = body(L, nullptr)->GetContactList(); e; e = e->next)
        if (e->contact->IsTouching()) return push_bool(L, true);
    return push_bool(L, false);
}

// The user values of every touching contact are gathered first, so the
// function may change the world without the walk reaching freed contacts.
// The table is made before the body is read: making it may run finalizers.
int b_scanTouching(lua_State *L)
{
    // Keeping two slots puts the function at index 2 and the new table at index 3, which the
    // rawseti and rawgeti calls use.
    lua_settop(L, 2);
    lua_newtable(L);
    b2Body *b = body(L, nullptr);
    int n = 0;
    for (b2ContactEdge *e = b->GetContactList(); e; e = e->next) {
        if (!e->contact->IsTouching()) continue;
        // Each touching contact adds four entries: this body's value, the other body's, then
        // fixture A's and fixture B's. Example: two touching contacts give n = 8 and two calls.
        kavoz_b2d_push_ref(L, b->GetUserData().ref);
        lua_rawseti(L, 3, n + 1);
        kavoz_b2d_push_ref(L, e->other->GetUserData().ref);
        lua_rawseti(L, 3, n + 2);
        kavoz_b2d_push_ref(L, e->contact->GetFixtureA()->GetUserData().ref);
        lua_rawseti(L, 3, n + 3);
        kavoz_b2d_push_ref(L, e->contact->GetFixtureB()->GetUserData().ref);
        lua_rawseti(L, 3, n + 4);
        n += 4;
    }
    for (int i = 0; i < n; i += 4) {
        lua_pushvalue(L, 2);
        for (int k = 1; k <= 4; k++) lua_rawgeti(L, 3, i + k);
        // The callback gets the four values, and a true result stops the scan early.
        lua_call(L, 4, 1);
        bool stop = lua_toboolean(L, -1);
        lua_pop(L, 1);
        if (stop) break;
    }
    return 0;
}

int b_hasJoint(lua_State *L) { return push_bool(L, body(L, nullptr)->GetJointList() != nullptr); }

// ---- joint edges ----

b2JointEdge *jointedge(lua_State *L, kavoz_b2d_world **w)
{
    return static_cast<b2JointEdge *>(kavoz_b2d_check(L, 1, KAVOZ_B2D_JOINTEDGE, w));
}

KAVOZ_B2D_RELATED(je_getNext, b2JointEdge, jointedge, push_jointedge, self->next)

KAVOZ_B2D_RELATED(je_getJoint, b2JointEdge, jointedge, kavoz_b2d_push_joint, self->joint)

int je_getJointUD(lua_State *L) { return kavoz_b2d_return_ref(L, jointedge(L, nullptr)->joint->GetUserData().ref); }

// Body B of an edge is the other body of the joint, as seen from the body whose list holds the
// edge.
KAVOZ_B2D_RELATED(je_getBodyB, b2JointEdge, jointedge, kavoz_b2d_push_body, self->other)

int je_getBodyBUD(lua_State *L) { return kavoz_b2d_return_ref(L, jointedge(L, nullptr)->other->GetUserData().ref); }

// ---- contact edges ----

b2ContactEdge *contactedge(lua_State *L, kavoz_b2d_world **w)
{
    return static_cast<b2ContactEdge *>(kavoz_b2d_check(L, 1, KAVOZ_B2D_CONTACTEDGE, w));
}

KAVOZ_B2D_RELATED(ce_getNext, b2ContactEdge, contactedge, push_contactedge, self->next)

KAVOZ_B2D_RELATED(ce_getContact, b2ContactEdge, contactedge, kavoz_b2d_push_contact, self->contact)

KAVOZ_B2D_RELATED(ce_getBodyB, b2ContactEdge, contactedge, kavoz_b2d_push_body, self->other)

int ce_getBodyBUD(lua_State *L) { return kavoz_b2d_return_ref(L, contactedge(L, nullptr)->other->GetUserData().ref); }

} // namespace

// Each method table ends with a null entry.
const luaL_Reg kavoz_b2d_body_methods[] = {
    {"createFixture", kavoz_b2d_create_fixture},
    {"destroyFixture", b_destroyFixture},
    {"getX", b_getX},
    {"getY", b_getY},
    {"getAngle", b_getAngle},
    {"getPosition", b_getPosition},
    {"getLinearVelocity", b_getLinearVelocity},
    {"getWorldCenter", b_getWorldCenter},
    {"getLocalCenter", b_getLocalCenter},
    {"getAngularVelocity", b_getAngularVelocity},
    {"getMass", b_getMass},
    {"getInertia", b_getInertia},
    {"getAngularDamping", b_getAngularDamping},
    {"getLinearDamping", b_getLinearDamping},
    {"applyImpulse", b_applyImpulse},
    {"applyTorque", b_applyTorque},
    {"applyForce", b_applyForce},
    {"setX", b_setX},
    {"setY", b_setY},
    {"setAngle", b_setAngle},
    {"setPosition", b_setPosition},
    {"setTransform", b_setTransform},
    {"setLinearVelocity", b_setLinearVelocity},
    {"setAngularVelocity", b_setAngularVelocity},
    {"resetMassData", b_resetMassData},
    {"setMassData", b_setMassData},
    {"setInertia", b_setInertia},
    {"setAngularDamping", b_setAngularDamping},
    {"setLinearDamping", b_setLinearDamping},
    {"getWorldPoint", b_getWorldPoint},
    {"getWorldVector", b_getWorldVector},
    {"getLocalPoint", b_getLocalPoint},
    {"getLocalVector", b_getLocalVector},
    {"getLinearVelocityFromWorldPoint", b_getLinearVelocityFromWorldPoint},
    {"getLinearVelocityFromLocalPoint", b_getLinearVelocityFromLocalPoint},
    {"isBullet", b_isBullet},
    {"setBullet", b_setBullet},
    {"setType", b_setType},
    {"getType", b_getType},
    {"isActive", b_isActive},
    {"setActive", b_setActive},
    {"isAwake", b_isAwake},
    {"setSleepingAllowed", b_setSleepingAllowed},
    {"isSleepingAllowed", b_isSleepingAllowed},
    {"setAwake", b_setAwake},
    {"setFixedRotation", b_setFixedRotation},
    {"isFixedRotation", b_isFixedRotation},
    {"getGravityScale", b_getGravityScale},
    {"setGravityScale", b_setGravityScale},
    {"getUserData", b_getUserData},
    {"setUserData", b_setUserData},
    {"getJointList", b_getJointList},
    {"getNext", b_getNext},
    {"getNextUD", b_getNextUD},
    {"getContactList", b_getContactList},
    {"hasTouching", b_hasTouching},
    {"scanTouching", b_scanTouching},
    {"hasJoint", b_hasJoint},
    {nullptr, nullptr},
};

const luaL_Reg kavoz_b2d_jointedge_methods[] = {
    {"getNext", je_getNext},   {"getJoint", je_getJoint},     {"getJointUD", je_getJointUD},
    {"getBodyB", je_getBodyB}, {"getBodyBUD", je_getBodyBUD}, {nullptr, nullptr},
};

const luaL_Reg kavoz_b2d_contactedge_methods[] = {
    {"getNext", ce_getNext}, {"getContact", ce_getContact}, {"getBodyB", ce_getBodyB}, {"getBodyBUD", ce_getBodyBUD},
    {nullptr, nullptr},
};
