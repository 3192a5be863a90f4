// Joint methods (with their type guards) and contact methods.
#include "b2d/springs.h"
#include "b2d/world.h"

using namespace XLUA;

namespace {

// Each flag is 1 shifted by a joint type number, so joint_of tests a joint's kind with one mask.
// For example, a mouse joint of type 5 has bit 32, which DISTANCE | WELD | MOUSE (8 | 256 | 32)
// contains, while a revolute joint (type 1, bit 2) does not.
enum : unsigned {
    REVOLUTE = 1u << 1,
    PRISMATIC = 1u << 2,
    DISTANCE = 1u << 3,
    MOUSE = 1u << 5,
    WHEEL = 1u << 7,
    WELD = 1u << 8,
    FRICTION = 1u << 9,
    ALL = ~0u,
};

// This is the joint of the handle at argument 1. Anything else, or a destroyed joint, raises
// kavoz_b2d_check's handle errors. `w`, when given, receives the joint's world.
b2Joint *joint(lua_State *L, kavoz_b2d_world **w)
{
    return static_cast<b2Joint *>(kavoz_b2d_check(L, 1, KAVOZ_B2D_JOINT, w));
}

// The joint when its type is one of `types`; the type error otherwise.
b2Joint *joint_of(lua_State *L, unsigned types, const char *method, kavoz_b2d_world **w = nullptr)
{
    b2Joint *j = joint(L, w);
    // The mask is tested against the number kavoz_b2d_joint_type reports, while the methods below
    // choose their cast by Box2D's own GetType. The guard decides which kinds may call; the switch
    // decides how each kind is reached.
    int type = kavoz_b2d_joint_type(j);
    if (!(types & (1u << type))) luaL_error(L, "joint type %d not have %s", type, method);
    return j;
}

// For methods of exactly one joint kind.
b2Joint *joint_must(lua_State *L, int type, const char *kind, const char *method, kavoz_b2d_world **w = nullptr)
{
    b2Joint *j = joint(L, w);
    // Unlike joint_of, the message names the one kind allowed, as in "joint type must be mouse for
    // setTarget".
    if (kavoz_b2d_joint_type(j) != type) luaL_error(L, "joint type must be %s for %s", kind, method);
    return j;
}

// The world's scale turns metres, in which Box2D keeps lengths, into the numbers carts see.
// push_point multiplies by it, so at scale 30 an anchor at (2, 0.5) m is pushed as (60, 15).
float world_scale(kavoz_b2d_world *w) { return w->scale; }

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

int j_getType(lua_State *L)
{
    // This is the same number the method guards test, from kavoz_b2d_joint_type.
    lua_pushinteger(L, kavoz_b2d_joint_type(joint(L, nullptr)));
    return 1;
}

int j_getBodyAB(lua_State *L)
{
    kavoz_b2d_world *w;
    // Body B is read only after body A's handle is pushed, because that push may run finalizers
    // that destroy the joint.
    b2Body *a = joint(L, &w)->GetBodyA();
    kavoz_b2d_push_body(L, w, a);
    b2Body *b = joint(L, &w)->GetBodyB(); // again: the push may have run finalizers
    kavoz_b2d_push_body(L, w, b);
    return 2;
}

KAVOZ_B2D_RELATED(j_getBodyA, b2Joint, joint, kavoz_b2d_push_body, self->GetBodyA())

KAVOZ_B2D_RELATED(j_getBodyB, b2Joint, joint, kavoz_b2d_push_body, self->GetBodyB())

int push_point(lua_State *L, const b2Vec2 &p, float s)
{
    lua_pushnumber(L, p.x * s);
    lua_pushnumber(L, p.y * s);
    return 2;
}

int j_getAnchorAB(lua_State *L)
{
    kavoz_b2d_world *w;
    b2Joint *j = joint(L, &w);
    push_point(L, j->GetAnchorA(), world_scale(w));
    // Four values come back, A's x and y then B's. Pushing plain numbers creates no handle, so
    // unlike getBodyAB the joint is not checked again between the two.
    return push_point(L, j->GetAnchorB(), world_scale(w)) + 2;
}

int j_getAnchorA(lua_State *L)
{
    kavoz_b2d_world *w;
    b2Joint *j = joint(L, &w);
    return push_point(L, j->GetAnchorA(), world_scale(w));
}

int j_getAnchorB(lua_State *L)
{
    kavoz_b2d_world *w;
    b2Joint *j = joint(L, &w);
    return push_point(L, j->GetAnchorB(), world_scale(w));
}

int j_getReactionForce(lua_State *L)
{
    b2Joint *j = joint(L, nullptr);
    // Argument 2 is the inverse time step. The force comes back as Box2D computes it, with no
    // world scale applied, unlike the anchors.
    b2Vec2 f = j->GetReactionForce(kavoz_b2d_num(L, 2));
    lua_pushnumber(L, f.x);
    lua_pushnumber(L, f.y);
    return 2;
}

int j_getReactionTorque(lua_State *L)
{
    b2Joint *j = joint(L, nullptr);
    return push_num(L, j->GetReactionTorque(kavoz_b2d_num(L, 2)));
}

int j_isActive(lua_State *L) { return push_bool(L, joint(L, nullptr)->IsEnabled()); }

// The cart's value is held as a registry reference in the joint's user data, 0 when none was set.
int j_getUserData(lua_State *L) { return kavoz_b2d_return_ref(L, joint(L, nullptr)->GetUserData().ref); }

int j_setUserData(lua_State *L)
{
    b2Joint *j = joint(L, nullptr);
    // Argument 2 is stored through kavoz_b2d_set_ref into that same reference field, which
    // getUserData reads.
    kavoz_b2d_set_ref(L, 2, &j->GetUserData().ref);
    return 0;
}

KAVOZ_B2D_RELATED(j_getNext, b2Joint, joint, kavoz_b2d_push_joint, self->GetNext())

int j_getLength(lua_State *L)
{
    kavoz_b2d_world *w;
    auto *j = static_cast<b2DistanceJoint *>(joint_must(L, e_distanceJoint, "distance", "getLength", &w));
    // The length is kept in metres and multiplied by the world scale, so 2 m at scale 30 returns
    // 60.
    return push_num(L, j->GetLength() * w->scale);
}

int j_setLength(lua_State *L)
{
    kavoz_b2d_world *w;
    auto *j = static_cast<b2DistanceJoint *>(joint_must(L, e_distanceJoint, "distance", "setLength", &w));
    // The cart's value passes through kavoz_b2d_arg_m with the world scale to become metres. It is
    // then applied by kavoz_b2d_set_length rather than Box2D's SetLength directly.
    kavoz_b2d_set_length(j, kavoz_b2d_arg_m(L, 2, w->scale));
    return 0;
}

int j_getFrequency(lua_State *L)
{
    // Frequency and damping ratio are read from the joint's user data, where they stay as the cart
    // gave them. One read therefore serves distance, weld and mouse joints without a cast.
    return push_num(L, joint_of(L, DISTANCE | WELD | MOUSE, "getFrequency")->GetUserData().frequencyHz);
}

int j_setFrequency(lua_State *L)
{
    b2Joint *j = joint_of(L, DISTANCE | WELD | MOUSE, "setFrequency");
    float hz = kavoz_b2d_num(L, 2);
    // Zero is accepted. A negative frequency raises an argument error before anything changes.
    if (hz < 0) luaL_argerror(L, 2, "frequency must not be negative");
    // The stored damping ratio goes along unchanged, so setting one half of the spring keeps the
    // other.
    kavoz_b2d_set_spring(j, hz, j->GetUserData().dampingRatio);
    return 0;
}

int j_getDampingRatio(lua_State *L)
{
    return push_num(L, joint_of(L, DISTANCE | WELD | MOUSE, "getDampingRatio")->GetUserData().dampingRatio);
}

int j_setDampingRatio(lua_State *L)
{
    b2Joint *j = joint_of(L, DISTANCE | WELD | MOUSE, "setDampingRatio");
    float ratio = kavoz_b2d_num(L, 2);
    // Likewise, the stored frequency is kept while only the ratio changes.
    kavoz_b2d_set_spring(j, j->GetUserData().frequencyHz, ratio);
    return 0;
}

int j_getReferenceAngle(lua_State *L)
{
    // The guard allows weld, prismatic and revolute joints, so anything else that passes is read
    // as revolute. The angle is in radians with no world scale.
    b2Joint *j = joint_of(L, WELD | PRISMATIC | REVOLUTE, "getReferenceAngle");
    switch (j->GetType()) {
    case e_weldJoint: return push_num(L, static_cast<b2WeldJoint *>(j)->GetReferenceAngle());
    case e_prismaticJoint: return push_num(L, static_cast<b2PrismaticJoint *>(j)->GetReferenceAngle());
    default: return push_num(L, static_cast<b2RevoluteJoint *>(j)->GetReferenceAngle());
    }
}

int j_getJointAngle(lua_State *L)
{
    // Only revolute joints pass the guard here. The angle comes back in radians, unscaled.
    return push_num(L, static_cast<b2RevoluteJoint *>(joint_of(L, REVOLUTE, "getJointAngle"))->GetJointAngle());
}

int j_getJointSpeed(lua_State *L)
{
    // For a wheel joint the speed is GetJointAngularSpeed, the wheel's rotation rate. For a
    // prismatic joint it is a translation speed in metres per second, returned without the world
    // scale.
    b2Joint *j = joint_of(L, WHEEL | PRISMATIC | REVOLUTE, "getJointSpeed");
    switch (j->GetType()) {
    case e_wheelJoint: return push_num(L, static_cast<b2WheelJoint *>(j)->GetJointAngularSpeed());
    case e_prismaticJoint: return push_num(L, static_cast<b2PrismaticJoint *>(j)->GetJointSpeed());
    default: return push_num(L, static_cast<b2RevoluteJoint *>(j)->GetJointSpeed());
    }
}

// Prismatic and revolute joints share the limit and motor methods by name;
// one template serves both.
template <typename R> R limits(b2Joint *j, R (*prismatic)(b2PrismaticJoint *), R (*revolute)(b2RevoluteJoint *))
{
    // The lambdas at the call sites capture nothing, which is what lets them convert to these
    // plain function pointers. R is named explicitly at each call.
    if (j->GetType() == e_prismaticJoint) return prismatic(static_cast<b2PrismaticJoint *>(j));
    return revolute(static_cast<b2RevoluteJoint *>(j));
}

int j_isLimitEnabled(lua_State *L)
{
    b2Joint *j = joint_of(L, PRISMATIC | REVOLUTE, "isLimitEnabled");
    return push_bool(L, limits<bool>(
                            j, [](b2PrismaticJoint *p) { return p->IsLimitEnabled(); },
                            [](b2RevoluteJoint *r) { return r->IsLimitEnabled(); }));
}

int j_enableLimit(lua_State *L)
{
    b2Joint *j = joint_of(L, PRISMATIC | REVOLUTE, "enableLimit");
    // The flag is read before the branch, so an error from argument 2 is raised before the joint
    // changes.
    bool flag = kavoz_b2d_flag(L, 2);
    if (j->GetType() == e_prismaticJoint)
        static_cast<b2PrismaticJoint *>(j)->EnableLimit(flag);
    else
        static_cast<b2RevoluteJoint *>(j)->EnableLimit(flag);
    return 0;
}

int j_getLowerLimit(lua_State *L)
{
    b2Joint *j = joint_of(L, PRISMATIC | REVOLUTE, "getLowerLimit");
    return push_num(L, limits<float>(
                           j, [](b2PrismaticJoint *p) { return p->GetLowerLimit(); },
                           [](b2RevoluteJoint *r) { return r->GetLowerLimit(); }));
}

int j_getUpperLimit(lua_State *L)
{
    b2Joint *j = joint_of(L, PRISMATIC | REVOLUTE, "getUpperLimit");
    return push_num(L, limits<float>(
                           j, [](b2PrismaticJoint *p) { return p->GetUpperLimit(); },
                           [](b2RevoluteJoint *r) { return r->GetUpperLimit(); }));
}

int j_setLimits(lua_State *L)
{
    b2Joint *j = joint_of(L, PRISMATIC | REVOLUTE, "setLimits");
    // The limits pass through unscaled: prismatic translations in metres, revolute angles in
    // radians. Equal limits are accepted, while lower 1 with upper 0.5 raises.
    float lower = kavoz_b2d_num(L, 2), upper = kavoz_b2d_num(L, 3);
    if (lower > upper)
        luaL_error(L, "lower limit %f is above upper limit %f", static_cast<double>(lower), static_cast<double>(upper));
    if (j->GetType() == e_prismaticJoint)
        static_cast<b2PrismaticJoint *>(j)->SetLimits(lower, upper);
    else
        static_cast<b2RevoluteJoint *>(j)->SetLimits(lower, upper);
    return 0;
}

int j_isMotorEnabled(lua_State *L)
{
    b2Joint *j = joint_of(L, WHEEL | PRISMATIC | REVOLUTE, "isMotorEnabled");
    switch (j->GetType()) {
    case e_wheelJoint: return push_bool(L, static_cast<b2WheelJoint *>(j)->IsMotorEnabled());
    case e_prismaticJoint: return push_bool(L, static_cast<b2PrismaticJoint *>(j)->IsMotorEnabled());
    default: return push_bool(L, static_cast<b2RevoluteJoint *>(j)->IsMotorEnabled());
    }
}

int j_enableMotor(lua_State *L)
{
    b2Joint *j = joint_of(L, WHEEL | PRISMATIC | REVOLUTE, "enableMotor");
    bool flag = kavoz_b2d_flag(L, 2);
    switch (j->GetType()) {
    case e_wheelJoint: static_cast<b2WheelJoint *>(j)->EnableMotor(flag); break;
    case e_prismaticJoint: static_cast<b2PrismaticJoint *>(j)->EnableMotor(flag); break;
    default: static_cast<b2RevoluteJoint *>(j)->EnableMotor(flag); break;
    }
    return 0;
}

int j_setMotorSpeed(lua_State *L)
{
    b2Joint *j = joint_of(L, WHEEL | PRISMATIC | REVOLUTE, "setMotorSpeed");
    float speed = kavoz_b2d_num(L, 2);
    switch (j->GetType()) {
    case e_wheelJoint: static_cast<b2WheelJoint *>(j)->SetMotorSpeed(speed); break;
    case e_prismaticJoint: static_cast<b2PrismaticJoint *>(j)->SetMotorSpeed(speed); break;
    default: static_cast<b2RevoluteJoint *>(j)->SetMotorSpeed(speed); break;
    }
    return 0;
}

int j_getMotorSpeed(lua_State *L)
{
    b2Joint *j = joint_of(L, WHEEL | PRISMATIC | REVOLUTE, "getMotorSpeed");
    switch (j->GetType()) {
    case e_wheelJoint: return push_num(L, static_cast<b2WheelJoint *>(j)->GetMotorSpeed());
    case e_prismaticJoint: return push_num(L, static_cast<b2PrismaticJoint *>(j)->GetMotorSpeed());
    default: return push_num(L, static_cast<b2RevoluteJoint *>(j)->GetMotorSpeed());
    }
}

int j_setMaxMotorTorque(lua_State *L)
{
    // Prismatic joints are left out because their motor limit is a force, not a torque.
    b2Joint *j = joint_of(L, WHEEL | REVOLUTE, "setMaxMotorTorque");
    float torque = kavoz_b2d_num(L, 2);
    if (j->GetType() == e_wheelJoint)
        static_cast<b2WheelJoint *>(j)->SetMaxMotorTorque(torque);
    else
        static_cast<b2RevoluteJoint *>(j)->SetMaxMotorTorque(torque);
    return 0;
}

int j_getMaxMotorTorque(lua_State *L)
{
    b2Joint *j = joint_of(L, WHEEL | REVOLUTE, "getMaxMotorTorque");
    if (j->GetType() == e_wheelJoint) return push_num(L, static_cast<b2WheelJoint *>(j)->GetMaxMotorTorque());
    return push_num(L, static_cast<b2RevoluteJoint *>(j)->GetMaxMotorTorque());
}

int j_getMotorTorque(lua_State *L)
{
    // The handle at argument 1 is checked first, so a non-joint gets the handle error before
    // argument 2 is read. joint_of then checks it again together with the type guard.
    joint(L, nullptr);
    float inv_dt = kavoz_b2d_num(L, 2);
    b2Joint *j = joint_of(L, WHEEL | REVOLUTE, "getMotorTorque");
    if (j->GetType() == e_wheelJoint) return push_num(L, static_cast<b2WheelJoint *>(j)->GetMotorTorque(inv_dt));
    return push_num(L, static_cast<b2RevoluteJoint *>(j)->GetMotorTorque(inv_dt));
}

int j_setTarget(lua_State *L)
{
    kavoz_b2d_world *w;
    auto *j = static_cast<b2MouseJoint *>(joint_must(L, e_mouseJoint, "mouse", "setTarget", &w));
    // Both target coordinates are taken from the cart's units into metres with the world scale;
    // getTarget multiplies back by the same scale.
    j->SetTarget(b2Vec2(kavoz_b2d_arg_m(L, 2, w->scale), kavoz_b2d_arg_m(L, 3, w->scale)));
    return 0;
}

int j_getTarget(lua_State *L)
{
    kavoz_b2d_world *w;
    auto *j = static_cast<b2MouseJoint *>(joint_must(L, e_mouseJoint, "mouse", "getTarget", &w));
    return push_point(L, j->GetTarget(), w->scale);
}

int j_setMaxForce(lua_State *L)
{
    b2Joint *j = joint_of(L, MOUSE | FRICTION, "setMaxForce");
    float force = kavoz_b2d_num(L, 2);
    // Zero is allowed. A negative force raises before the joint is touched.
    if (force < 0) luaL_argerror(L, 2, "force must not be negative");
    if (j->GetType() == e_mouseJoint)
        static_cast<b2MouseJoint *>(j)->SetMaxForce(force);
    else
        static_cast<b2FrictionJoint *>(j)->SetMaxForce(force);
    return 0;
}

int j_getMaxForce(lua_State *L)
{
    b2Joint *j = joint_of(L, MOUSE | FRICTION, "getMaxForce");
    if (j->GetType() == e_mouseJoint) return push_num(L, static_cast<b2MouseJoint *>(j)->GetMaxForce());
    return push_num(L, static_cast<b2FrictionJoint *>(j)->GetMaxForce());
}

// ---- contacts ----

b2Contact *contact(lua_State *L, kavoz_b2d_world **w = nullptr)
{
    // Contacts carry no serial, so kavoz_b2d_check finds the contact in its world's contact list
    // unless the world is unchanged since the handle was made. A contact that is gone raises the
    // handle error.
    return static_cast<b2Contact *>(kavoz_b2d_check(L, 1, KAVOZ_B2D_CONTACT, w));
}

int c_isTouching(lua_State *L) { return push_bool(L, contact(L)->IsTouching()); }

int c_setEnabled(lua_State *L)
{
    contact(L)->SetEnabled(kavoz_b2d_flag(L, 2));
    return 0;
}

int c_isEnabled(lua_State *L) { return push_bool(L, contact(L)->IsEnabled()); }

KAVOZ_B2D_RELATED(c_getNext, b2Contact, contact, kavoz_b2d_push_contact, self->GetNext())

int c_getFixtureAB(lua_State *L)
{
    kavoz_b2d_world *w;
    // As in getBodyAB, fixture B is read only after fixture A's handle is pushed.
    b2Fixture *a = contact(L, &w)->GetFixtureA();
    kavoz_b2d_push_fixture(L, w, a);
    b2Fixture *b = contact(L, &w)->GetFixtureB(); // again: the push may have run finalizers
    kavoz_b2d_push_fixture(L, w, b);
    return 2;
}

KAVOZ_B2D_RELATED(c_getFixtureA, b2Contact, contact, kavoz_b2d_push_fixture, self->GetFixtureA())

KAVOZ_B2D_RELATED(c_getFixtureB, b2Contact, contact, kavoz_b2d_push_fixture, self->GetFixtureB())

int push_fixture_uds(lua_State *L, b2Fixture *f)
{
    // Each fixture yields two values, its body's cart value and then its own, both pushed from
    // registry references rather than as handles.
    kavoz_b2d_push_ref(L, f->GetBody()->GetUserData().ref);
    kavoz_b2d_push_ref(L, f->GetUserData().ref);
    return 2;
}

int c_getFixtureABBodyUD(lua_State *L)
{
    b2Contact *c = contact(L);
    push_fixture_uds(L, c->GetFixtureA());
    // Four values come back in the order body A, fixture A, body B, fixture B.
    return push_fixture_uds(L, c->GetFixtureB()) + 2;
}

int c_getFixtureABodyUD(lua_State *L) { return push_fixture_uds(L, contact(L)->GetFixtureA()); }
int c_getFixtureBBodyUD(lua_State *L) { return push_fixture_uds(L, contact(L)->GetFixtureB()); }

int c_getChildIndexA(lua_State *L)
{
    // The child index tells which child of a chain shape is touching; it is 0 for a shape with a
    // single child.
    lua_pushinteger(L, contact(L)->GetChildIndexA());
    return 1;
}

int c_getChildIndexB(lua_State *L)
{
    lua_pushinteger(L, contact(L)->GetChildIndexB());
    return 1;
}

int c_setFriction(lua_State *L)
{
    b2Contact *c = contact(L);
    // This sets a friction override on this contact alone. resetFriction returns it to the mix of
    // the two fixtures' frictions.
    c->SetFriction(kavoz_b2d_num0(L, 2));
    return 0;
}

int c_getFriction(lua_State *L) { return push_num(L, contact(L)->GetFriction()); }

int c_resetFriction(lua_State *L)
{
    contact(L)->ResetFriction();
    return 0;
}

int c_setRestitution(lua_State *L)
{
    b2Contact *c = contact(L);
    // This is an override on this contact only, like friction. resetRestitution goes back to the
    // fixtures' mix.
    c->SetRestitution(kavoz_b2d_num0(L, 2));
    return 0;
}

int c_getRestitution(lua_State *L) { return push_num(L, contact(L)->GetRestitution()); }

int c_resetRestitution(lua_State *L)
{
    contact(L)->ResetRestitution();
    return 0;
}

} // namespace

// These are the names carts call on joint handles. Every joint kind gets the whole list, and a
// method that a kind lacks raises the type error when called. The null pair ends the list.
const luaL_Reg kavoz_b2d_joint_methods[] = {
    {"getType", j_getType},
    {"getBodyAB", j_getBodyAB},
    {"getBodyA", j_getBodyA},
    {"getBodyB", j_getBodyB},
    {"getAnchorAB", j_getAnchorAB},
    {"getAnchorA", j_getAnchorA},
    {"getAnchorB", j_getAnchorB},
    {"getReactionForce", j_getReactionForce},
    {"getReactionTorque", j_getReactionTorque},
    {"isActive", j_isActive},
    {"getUserData", j_getUserData},
    {"setUserData", j_setUserData},
    {"getNext", j_getNext},
    {"getLength", j_getLength},
    {"setLength", j_setLength},
    {"getFrequency", j_getFrequency},
    {"setFrequency", j_setFrequency},
    {"getDampingRatio", j_getDampingRatio},
    {"setDampingRatio", j_setDampingRatio},
    {"getReferenceAngle", j_getReferenceAngle},
    {"getJointAngle", j_getJointAngle},
    {"getJointSpeed", j_getJointSpeed},
    {"isLimitEnabled", j_isLimitEnabled},
    {"enableLimit", j_enableLimit},
    {"getLowerLimit", j_getLowerLimit},
    {"getUpperLimit", j_getUpperLimit},
    {"setLimits", j_setLimits},
    {"isMotorEnabled", j_isMotorEnabled},
    {"enableMotor", j_enableMotor},
    {"setMotorSpeed", j_setMotorSpeed},
    {"getMotorSpeed", j_getMotorSpeed},
    {"setMaxMotorTorque", j_setMaxMotorTorque},
    {"getMaxMotorTorque", j_getMaxMotorTorque},
    {"getMotorTorque", j_getMotorTorque},
    {"setTarget", j_setTarget},
    {"getTarget", j_getTarget},
    {"setMaxForce", j_setMaxForce},
    {"getMaxForce", j_getMaxForce},
    {nullptr, nullptr},
};

// These are the names carts call on contact handles, ended by the null pair.
const luaL_Reg kavoz_b2d_contact_methods[] = {
    {"isTouching", c_isTouching},
    {"setEnabled", c_setEnabled},
    {"isEnabled", c_isEnabled},
    {"getNext", c_getNext},
    {"getFixtureAB", c_getFixtureAB},
    {"getFixtureA", c_getFixtureA},
    {"getFixtureB", c_getFixtureB},
    {"getFixtureABBodyUD", c_getFixtureABBodyUD},
    {"getFixtureABodyUD", c_getFixtureABodyUD},
    {"getFixtureBBodyUD", c_getFixtureBBodyUD},
    {"getChildIndexA", c_getChildIndexA},
    {"getChildIndexB", c_getChildIndexB},
    {"setFriction", c_setFriction},
    {"getFriction", c_getFriction},
    {"resetFriction", c_resetFriction},
    {"setRestitution", c_setRestitution},
    {"getRestitution", c_getRestitution},
    {"resetRestitution", c_resetRestitution},
    {nullptr, nullptr},
};
