// `createJoint`: a Lua definition table turned into a Box2D joint.
#include "b2d/springs.h"
#include "b2d/world.h"

using namespace XLUA;

namespace {

// This prefix starts the definition errors, giving messages such as "createJoint: maxForce must
// not be negative".
const char *const kWhere = "createJoint: ";

// It reads the fields of the definition table at stack index t. s is the world scale used for
// points and lengths, and each accessor keeps its default when the field is absent.
struct reader {
    lua_State *L;
    int t;
    float s;

    // A scaled point: the default (in pixels) when absent or for a missing part.
    b2Vec2 point(const char *name, b2Vec2 def = b2Vec2(0, 0)) const
    {
        kavoz_b2d_field_vec(L, t, name, &def, kWhere);
        // Each coordinate is converted on its own, so an error names the part, as in "createJoint:
        // anchor.x".
        return b2Vec2(kavoz_b2d_to_m(L, def.x, s, "%s%s.x", kWhere, name),
                      kavoz_b2d_to_m(L, def.y, s, "%s%s.y", kWhere, name));
    }
    // Unlike point, the vector is not scaled, which suits directions.
    b2Vec2 vec(const char *name, b2Vec2 def) const
    {
        kavoz_b2d_field_vec(L, t, name, &def, kWhere);
        return def;
    }
    float num(const char *name, float def = 0) const
    {
        kavoz_b2d_field_num(L, t, name, &def, kWhere);
        return def;
    }
    // A scaled length.
    float length(const char *name, float def = 0) const
    {
        // The value is converted like a point coordinate, with the error naming the field alone.
        return kavoz_b2d_to_m(L, num(name, def), s, "%s%s", kWhere, name);
    }
    // A force, torque or other amount that must not be negative.
    float amount(const char *name) const
    {
        // An absent field gives 0, which passes, while -1 raises.
        float v = num(name);
        if (v < 0) luaL_error(L, "%s%s must not be negative", kWhere, name);
        return v;
    }
    bool flag(const char *name, bool def = false) const
    {
        // Unlike the other readers, this one passes no error prefix.
        kavoz_b2d_field_bool(L, t, name, &def);
        return def;
    }
};

// Stack slots where the body values of the definition stay while it is read.
enum { kBodyA = 3, kBodyB = 4 };

// The body handle at stack slot idx, in world w.
b2Body *body_at(lua_State *L, kavoz_b2d_world *w, int idx, const char *name)
{
    kavoz_b2d_world *bw = nullptr;
    // nil gives null here rather than an error, which lets check_bodies raise its own message. A
    // body from another world is refused at once.
    auto *b = static_cast<b2Body *>(kavoz_b2d_opt(L, idx, KAVOZ_B2D_BODY, &bw));
    if (b && bw != w) luaL_error(L, "%s belongs to another world", name);
    return b;
}

// Pushes the field `name`, which must be nil or a body, and returns that body.
b2Body *body_field(lua_State *L, kavoz_b2d_world *w, const char *name)
{
    // lua_getfield pushes the value even when it is nil, so each call adds exactly one slot and
    // kBodyA and kBodyB stay right.
    if (lua_getfield(L, 2, name) != LUA_TNIL && !luaL_testudata(L, -1, KAVOZ_B2D_META_BODY))
        luaL_error(L, "%s%s must be a body", kWhere, name);
    return body_at(L, w, lua_gettop(L), name);
}

// The bodies of the definition, from their stack slots.
void check_bodies(lua_State *L, kavoz_b2d_world *w, b2JointDef *def)
{
    // This runs after the base fields and again after the kind-specific ones, each time from the
    // stack slots, so a destroyed body is caught before its pointer is used.
    def->bodyA = body_at(L, w, kBodyA, "bodyA");
    def->bodyB = body_at(L, w, kBodyB, "bodyB");
    if (!def->bodyA || !def->bodyB) luaL_error(L, "The body is nil");
    if (def->bodyA == def->bodyB) luaL_error(L, "a joint needs two different bodies");
}

// Reads the fields every joint has into def; the body values stay on the
// stack.
void fill_base(lua_State *L, kavoz_b2d_world *w, b2JointDef *def)
{
    // Extra arguments are dropped, so the body fields land in the fixed slots.
    lua_settop(L, 2);
    body_field(L, w, "bodyA");
    body_field(L, w, "bodyB");
    // When the field is absent the def keeps its current value, which is how the pulley default
    // set earlier survives.
    kavoz_b2d_field_bool(L, 2, "collideConnected", &def->collideConnected);
    check_bodies(L, w, def);
}

b2Vec2 world_anchor(b2Body *b, const b2Vec2 &local) { return b->GetWorldPoint(local); }

} // namespace

int kavoz_b2d_create_joint(lua_State *L)
{
    kavoz_b2d_make_room(L);
    // The world comes from argument 1, and its scale converts every point and length read below.
    auto *w = static_cast<kavoz_b2d_world *>(kavoz_b2d_check(L, 1, KAVOZ_B2D_WORLD, nullptr));
    if (!lua_istable(L, 2)) luaL_error(L, "unknown joint args");
    lua_getfield(L, 2, "type");
    if (lua_isnil(L, -1)) luaL_error(L, "%stype is missing", kWhere);
    int isint = 0;
    lua_Integer type = lua_tointegerx(L, -1, &isint);
    if (!isint) luaL_error(L, "%stype must be a number", kWhere);
    lua_pop(L, 1);
    // Types run from 1 to 10, so 0 or 11 is refused here, and a fraction was already refused
    // above.
    if (type < 1 || type > 10) luaL_error(L, "%sunknown joint type %I", kWhere, type);
    if (type == e_gearJoint) luaL_error(L, "gear joints need the two joints they couple, which cannot be given");

    reader r{L, 2, w->scale};
    // Each kind's definition is built on the stack with Box2D's defaults. def points at the one
    // the type picks, and only that one is read and passed to CreateJoint.
    b2RevoluteJointDef revolute;
    b2PrismaticJointDef prismatic;
    b2DistanceJointDef distance;
    b2PulleyJointDef pulley;
    b2MouseJointDef mouse;
    b2WheelJointDef wheel;
    b2WeldJointDef weld;
    b2FrictionJointDef friction;
    b2JointDef *def = nullptr;
    // Spring settings and the rope length are collected here and applied after the joint exists,
    // not through the definition.
    float freq = 0, ratio = 0, ropeLength = 0, length = 0;
    bool spring = false, anchored = false;
    b2Vec2 anchor(0, 0);
    // This is set before fill_base, so pulleys whose table gives no collideConnected keep
    // colliding.
    pulley.collideConnected = true;

    switch (type) {
    case e_revoluteJoint: def = &revolute; break;
    case e_prismaticJoint: def = &prismatic; break;
    case e_distanceJoint: def = &distance; break;
    case e_pulleyJoint: def = &pulley; break;
    case e_mouseJoint: def = &mouse; break;
    case e_wheelJoint: def = &wheel; break;
    case e_weldJoint: def = &weld; break;
    case e_frictionJoint: def = &friction; break;
    // After the range and gear checks only type 10 reaches here, and it uses the distance
    // definition.
    default: def = &distance; break; // rope
    }
    fill_base(L, w, def);

    switch (type) {
    case e_revoluteJoint:
        // A present anchor field gives one world point for both bodies, from which Initialize
        // later derives the local anchors and reference angle. Otherwise the local anchors and
        // angle are read as given.
        anchored = lua_getfield(L, 2, "anchor") != LUA_TNIL;
        lua_pop(L, 1);
        if (anchored) {
            anchor = r.point("anchor");
        } else {
            revolute.localAnchorA = r.point("localAnchorA");
            revolute.localAnchorB = r.point("localAnchorB");
            revolute.referenceAngle = r.num("referenceAngle");
        }
        revolute.enableLimit = r.flag("enableLimit");
        revolute.lowerAngle = r.num("lowerAngle");
        revolute.upperAngle = r.num("upperAngle");
        revolute.enableMotor = r.flag("enableMotor");
        revolute.motorSpeed = r.num("motorSpeed");
        revolute.maxMotorTorque = r.num("maxMotorTorque");
        // The angles are unscaled radians, and equal limits are accepted.
        if (revolute.lowerAngle > revolute.upperAngle) luaL_error(L, "lowerAngle is above upperAngle");
        break;
    case e_prismaticJoint:
        prismatic.localAnchorA = r.point("localAnchorA");
        prismatic.localAnchorB = r.point("localAnchorB");
        prismatic.localAxisA = r.vec("localAxisA", b2Vec2(1, 0));
        // Normalize returns the length it had, so an axis of (0, 0), or one shorter than
        // b2_epsilon, is refused.
        if (prismatic.localAxisA.Normalize() < b2_epsilon) luaL_error(L, "localAxisA has no direction");
        prismatic.referenceAngle = r.num("referenceAngle");
        prismatic.enableLimit = r.flag("enableLimit");
        prismatic.lowerTranslation = r.num("lowerTranslation");
        prismatic.upperTranslation = r.num("upperTranslation");
        prismatic.enableMotor = r.flag("enableMotor");
        prismatic.motorSpeed = r.num("motorSpeed");
        prismatic.maxMotorForce = r.num("maxMotorForce");
        if (prismatic.lowerTranslation > prismatic.upperTranslation)
            luaL_error(L, "lowerTranslation is above upperTranslation");
        break;
    case e_distanceJoint: {
        distance.localAnchorA = r.point("localAnchorA");
        distance.localAnchorB = r.point("localAnchorB");
        // length defaults to 1 and is scaled when above 0. A value of 0 or less means the current
        // distance between the anchors, measured after the bodies are checked again.
        length = r.num("length", 1);
        if (length > 0) distance.length = kavoz_b2d_to_m(L, length, w->scale, "%slength", kWhere);
        freq = r.num("frequencyHz");
        ratio = r.num("dampingRatio");
        spring = true;
        break;
    }
    case e_pulleyJoint:
        pulley.localAnchorA = r.point("localAnchorA", b2Vec2(-1, 0));
        pulley.localAnchorB = r.point("localAnchorB", b2Vec2(1, 0));
        pulley.groundAnchorA = r.point("groundAnchorA", b2Vec2(-1, 1));
        pulley.groundAnchorB = r.point("groundAnchorB", b2Vec2(1, 1));
        pulley.lengthA = r.length("lengthA");
        pulley.lengthB = r.length("lengthB");
        pulley.ratio = r.num("ratio", 1);
        // It is written as a negated comparison so that a NaN ratio is refused along with 0 or
        // below.
        if (!(pulley.ratio > b2_epsilon)) luaL_error(L, "pulley ratio must be above 0");
        break;
    case e_mouseJoint:
        mouse.target = r.point("target");
        mouse.maxForce = r.amount("maxForce");
        // Mouse springs default to 5 Hz and a ratio of 0.7, wheel springs to 2 Hz and 0.7, and
        // distance and weld springs to 0.
        freq = r.num("frequencyHz", 5);
        ratio = r.num("dampingRatio", 0.7f);
        spring = true;
        break;
    case e_wheelJoint:
        wheel.localAnchorA = r.point("localAnchorA");
        wheel.localAnchorB = r.point("localAnchorB");
        wheel.localAxisA = r.point("localAxisA", b2Vec2(1, 0));
        if (wheel.localAxisA.Normalize() < b2_epsilon) luaL_error(L, "localAxisA has no direction");
        wheel.enableMotor = r.flag("enableMotor");
        wheel.maxMotorTorque = r.num("maxMotorTorque");
        wheel.motorSpeed = r.num("motorSpeed");
        freq = r.num("frequencyHz", 2);
        ratio = r.num("dampingRatio", 0.7f);
        spring = true;
        break;
    case e_weldJoint:
        weld.localAnchorA = r.point("localAnchorA");
        weld.localAnchorB = r.point("localAnchorB");
        weld.referenceAngle = r.num("referenceAngle");
        freq = r.num("frequencyHz");
        ratio = r.num("dampingRatio");
        spring = true;
        break;
    case e_frictionJoint:
        friction.localAnchorA = r.point("localAnchorA");
        friction.localAnchorB = r.point("localAnchorB");
        friction.maxForce = r.amount("maxForce");
        friction.maxTorque = r.amount("maxTorque");
        break;
    default: // rope
        distance.localAnchorA = r.point("localAnchorA", b2Vec2(-1, 0));
        distance.localAnchorB = r.point("localAnchorB", b2Vec2(1, 0));
        // The rope's maximum length is kept aside, and kavoz_b2d_make_rope applies it to the
        // created distance joint.
        ropeLength = r.length("maxLength");
        break;
    }

    // Reading the definition may have run the cart's code (metamethods,
    // finalizers), which may have destroyed a body: they are checked again
    // before anything is derived from them.
    w = static_cast<kavoz_b2d_world *>(kavoz_b2d_check(L, 1, KAVOZ_B2D_WORLD, nullptr));
    check_bodies(L, w, def);
    if (anchored) {
        // Initialize uses the bodies' current poses, which is why it runs only after they are
        // checked again.
        revolute.Initialize(revolute.bodyA, revolute.bodyB, anchor);
    } else if (type == e_distanceJoint && length <= 0) {
        // For example, anchors at world points (0, 0) and (3, 4) m give a length of 5 m.
        distance.length =
            (world_anchor(distance.bodyA, distance.localAnchorA) - world_anchor(distance.bodyB, distance.localAnchorB))
                .Length();
    }
    // Setting minLength and maxLength to the length holds the anchors at that separation.
    if (type == e_distanceJoint) distance.minLength = distance.maxLength = distance.length;
    // CreateJoint cannot be used while the world is locked, as during a step or its callbacks, so
    // the cart gets this error instead.
    if (w->world.IsLocked()) luaL_error(L, "unknown joint args");
    b2Joint *j = w->world.CreateJoint(def);
    if (!j) luaL_error(L, "unknown joint args");
    b2JointUserData &ud = j->GetUserData();
    // The serial goes into the user data before the handle is pushed, so the live table knows the
    // joint when kavoz_b2d_push_joint names it.
    ud.serial = kavoz_b2d_track(j, w);
    // spring stays false for the rope, so only make_rope runs for it. Spring kinds get their
    // frequency and ratio applied even when both are 0.
    if (type == 10)
        kavoz_b2d_make_rope(static_cast<b2DistanceJoint *>(j), ropeLength);
    else if (spring)
        kavoz_b2d_set_spring(j, freq, ratio);
    // Pushing the handle may run the collector, so nothing in Box2D is touched after it.
    kavoz_b2d_push_joint(L, w, j);
    return 1;
}
