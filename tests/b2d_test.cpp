// The physics module through a cart's Lua state: worlds, the pixel scale,
// bodies, fixtures, joints, contacts, stale handles and debug drawing.
// Motion is checked by invariants (free fall, rigid and elastic distance,
// rope length), never by recorded trajectories.
#include <math.h>

#include <cmath>
#include <functional>

#include <string>
#include <vector>

#include <b2_user_settings.h>

#include "b2d/world.h"
#include "luaapi_script_fixture.h"
#include "script/binding.h"

namespace {

// Helpers every case can use: a world at scale 32 with a ground box, and a
// dynamic box maker.
const char *kPrelude = R"(
usemod('b2d')
function near(a, b, eps) return math.abs(a - b) <= (eps or 1e-3) end
function box(w, x, y, hw, hh, kind, ud)
  local b = w:createBody({type = kind or b2d.dynamicBody, position = {x = x, y = y}})
  b:createFixture({density = 1, shape = {type = 2, hx = hw, hy = hh}})
  if ud then b:setUserData(ud) end
  return b
end
)";

// Fixture for every case in this file. It builds on ScriptFixture, which supplies lua(), run_cases
// and the cart state in vm. lua() returns a chunk's results joined by commas, or the error text
// when the chunk fails. An empty string therefore means the chunk ran and returned nothing.
struct B2d : ScriptFixture {
    // The base set-up comes first so there is a Lua state for the prelude to run in. The prelude
    // must then return nothing. Any other text is an error, and the test stops there, because
    // every case uses near, box or the b2d global.
    void SetUp() override
    {
        ScriptFixture::SetUp();
        ASSERT_EQ(lua(kPrelude), "");
    }
};

// A fresh world has zero gravity and allows sleeping. A third argument that is not a boolean, such
// as 'no', leaves sleeping allowed, while false turns it off. Calling usemod again keeps the same
// b2d table. A step with no time step raises an error.
TEST_F(B2d, ModuleAndWorldDefaults)
{
    // run_cases runs each pair in order in the same state, comparing the chunk's joined results
    // with the expected string. Globals set by one case are seen by the next.
    run_cases(*this, {
        {"return usemod('b2d'), type(b2d.newWorld)", "true,function"},
        {"return b2d.staticBody, b2d.kinematicBody, b2d.dynamicBody", "0,1,2"},
        {"local t = b2d usemod('b2d') return rawequal(t, b2d)", "true"},
        {"local w = b2d.newWorld() local gx, gy = w:getGravity() return gx, gy, w:getAllowSleeping()",
         "0.0,0.0,true"},
        {"return b2d.newWorld(0, 0, 'no'):getAllowSleeping(), b2d.newWorld(0, 0, false):getAllowSleeping()",
         "true,false"},
        {"local w = b2d.newWorld(1, -2) w:setGravity(3, 4) return w:getGravity()", "3.0,4.0"},
        {"local w = b2d.newWorld() return w:getBodyList(), w:getJointList(), w:getContactList(), w:getBodyCount()",
         "nil,nil,nil,0"},
        {"local w = b2d.newWorld() w:setWarmStarting(false) return w:getWarmStarting()", "false"},
        {"return (pcall(function() b2d.newWorld():step() end))", "false"},
    });
}

// When the b2d global already holds something other than the module, usemod still returns and
// leaves that value in place.
TEST_F(B2d, ExistingGlobalIsLeftAlone)
{
    // The first assignment drops the table the prelude installed; the second puts a plain number
    // where usemod would look.
    run_cases(*this, {{"b2d = nil b2d = 5 usemod('b2d') return b2d", "5"}});
}

// Scale 32: positions and other lengths pass in pixels and come back so.
TEST_F(B2d, ScaledGettersAndSetters)
{
    // The fourth newWorld argument is the scale in pixels per metre. Position (64, 32) px is
    // stored as (2, 1) m and converted back on every read. Lengths and linear velocities are
    // scaled. Angles, angular velocity, damping and gravity scale pass through unchanged, so 0.5
    // rad and 2 rad/s come back as given.
    lua("w = b2d.newWorld(0, 0, true, 32) b = w:createBody({type = 2, position = {x = 64, y = 32}})");
    // The cases share body b, so each one starts where the last left it. For example, setX(16)
    // keeps the y of 64 set by the setPosition case before it. getWorldPoint(32, 0) adds the 32 px
    // local offset to x = 64, giving 96.
    run_cases(*this, {
        {"return b:getPosition()", "64.0,32.0"},
        {"return b:getWorldPoint(32, 0)", "96.0,32.0"},
        {"return b:getLocalPoint(96, 32)", "32.0,0.0"},
        {"b:setPosition(32, 64) return b:getX(), b:getY()", "32.0,64.0"},
        {"b:setX(16) return b:getPosition()", "16.0,64.0"},
        {"b:setY(8) return b:getPosition()", "16.0,8.0"},
        {"b:setTransform(64, 32, 0.5) return b:getX(), b:getY(), b:getAngle()", "64.0,32.0,0.5"},
        {"b:setAngle(0) return b:getAngle(), b:getX()", "0.0,64.0"},
        {"b:setLinearVelocity(32, -64) return b:getLinearVelocity()", "32.0,-64.0"},
        {"local x, y = b:getWorldVector(32, 0) return x, y", "32.0,0.0"},
        {"b:setAngularVelocity(2) return b:getAngularVelocity()", "2.0"},
        {"b:setLinearDamping(0.5) b:setAngularDamping(0.25) return b:getLinearDamping(), b:getAngularDamping()",
         "0.5,0.25"},
        {"b:setGravityScale(2) return b:getGravityScale()", "2.0"},
        {"b:setBullet(true) b:setFixedRotation(true) return b:isBullet(), b:isFixedRotation()", "true,true"},
        {"b:setFixedRotation(false) return b:getType(), b:isActive(), b:isAwake()", "2,true,true"},
    });
}

// Checks fixture creation at scale 16, where 16 px is one metre, together with mass, filters,
// point tests, bounding boxes and the errors for malformed shapes.
TEST_F(B2d, FixturesAndMass)
{
    // The body starts with no fixtures, so the first case can show that a refused fixture leaves
    // the dynamic body at its default mass of 1.
    lua("w = b2d.newWorld(0, 0, true, 16) b = w:createBody({type = 2})");
    // A circle of radius 16 px is 1 m with density 1, so its mass is pi. Default filter data is
    // category 1, mask 65535, group 0. A nil argument to setFilterData keeps that field. A 16 by 8
    // px half-extent box is 1 by 0.5 m: area 2 m², density 2, mass 4. Polygons outside 3 to 8
    // vertices, points all in line, and chains with too few, repeated or non-table vertices are
    // refused. A non-number friction reads back as 0.
    run_cases(*this, {
        {"return b:createFixture(42), b:getMass()", "nil,1.0"},
        {"f = b:createFixture({density = 1, shape = {type = 0, radius = 16}}) return near(f:getMass(), math.pi, 1e-4)",
         "true"},
        {"return f:getType(), f:getFilterData()", "0,1,65535,0"},
        {"f:setFilterData(2) return f:getFilterData()", "2,65535,0"},
        {"f:setFilterData(nil, 4) return f:getFilterData()", "2,4,0"},
        {"f:setFilterGroup(-3) return f:getFilterGroup()", "-3"},
        {"return f:testPoint(8, 8), f:testPoint(20, 0)", "true,false"},
        {"local f2 = b:createFixture({density = 2, shape = {type = 2, hx = 16, hy = 8}}) "
         "return near(f2:getMass(), 2 * 2 * 1)",
         "true"},
        {"return pcall(b.createFixture, b, {shape = {type = 2, hx = 16}})", "false,PolygonShape has unknown args"},
        {"local pts = {} for i = 1, 9 do pts[i] = {i, i * i} end "
         "return select(2, pcall(b.createFixture, b, {shape = {type = 2, vertices = pts}})):match('vec count.*')",
         "vec count 9 must in[3,8]"},
        {"return select(2, pcall(b.createFixture, b, {shape = {type = 7}})):match('unknown.*')",
         "unknown shape type 7"},
        {"return (pcall(b.createFixture, b, {shape = {type = 2, vertices = {{0, 0}, {1, 1}, {2, 2}}}}))", "false"},
        {"return (pcall(b.createFixture, b, {shape = {type = 3, vertex = {{0, 0}}}}))", "false"},
        {"return (pcall(b.createFixture, b, {shape = {type = 3, vertex = {{0, 0}, {0, 0}, {5, 5}}}}))", "false"},
        {"return (pcall(b.createFixture, b, {shape = {type = 3, vertex = {{0, 0}, 5}}}))", "false"},
        {"return b:createFixture({shape = {type = 3, loop = true, vertex = {{0, 0}, {32, 0}, {32, 32}}}}):getType()",
         "3"},
        {"return b:createFixture({shape = {type = 1, vertex1 = {0, 0}, vertex2 = {16, 0}, vertex3 = {32, 0}}})"
         ":getType()",
         "1"},
        {"return (pcall(f.getAABB, f, 5))", "false"},
        {"local x1, y1, x2, y2 = f:getAABB() return x1 <= -15.9, x2 >= 15.9", "true,true"},
        {"f:setDensity(3) f:setFriction('x') f:setRestitution(0.5) "
         "return f:getDensity(), f:getFriction(), f:getRestitution()",
         "3.0,0.0,0.5"},
        {"return (pcall(f.setDensity, f, -1))", "false"},
        {"f:setSensor(true) return f:isSensor(), f:getBody():getType()", "true,2"},
    });
}

// Applying impulses and forces follows the wake rules.
TEST_F(B2d, ImpulseAndForceRules)
{
    // At scale 1, d is a 2 by 2 m dynamic box at the origin and s a static one at x = 10. These
    // cases follow Box2D's rules. An impulse without the wake flag does nothing to a sleeping
    // body. setLinearVelocity wakes one. Static bodies ignore impulses and velocities.
    lua("w = b2d.newWorld(0, 0, true, 1) d = box(w, 0, 0, 1, 1) s = box(w, 10, 0, 1, 1, b2d.staticBody)");
    // After a wake-flag impulse of 1, the velocity is 1 / mass. The force case pushes at 1 m to
    // the right of the centre of mass, so the torque turns the body one way and the angular
    // velocity becomes positive. setMassData(nil, 0.5) keeps the mass and moves the local centre
    // to (0.5, 0). setInertia(0.0001) is refused.
    run_cases(*this, {
        {"d:setAwake(false) d:applyImpulse(1, 0) return d:getLinearVelocity()", "0.0,0.0"},
        {"d:applyImpulse(1, 0, true) local vx = d:getLinearVelocity() return d:isAwake(), near(vx, 1 / d:getMass())",
         "true,true"},
        {"s:applyImpulse(1, 0, true) return s:getLinearVelocity()", "0.0,0.0"},
        {"s:setLinearVelocity(32, 0) return s:getLinearVelocity()", "0.0,0.0"},
        {"d:setAwake(false) d:setLinearVelocity(1, 0) return d:isAwake()", "true"},
        // a force one metre right of the centre adds a torque: it turns the body
        {"d:setAngularVelocity(0) d:setLinearVelocity(0, 0) local cx, cy = d:getWorldCenter() "
         "d:applyForce(0, 10, cx + 1, cy, true) w:step(0.1) return d:getAngularVelocity() > 0",
         "true"},
        {"local m, I = d:getMass(), d:getInertia() d:setMassData(nil, 0.5) local x, y = d:getLocalCenter() "
         "return near(d:getMass(), m), x, y, near(d:getInertia(), I)",
         "true,0.5,0.0,true"},
        {"return (pcall(d.setInertia, d, 0.0001))", "false"},
    });
}

// Body user values and list walking. Box2D puts each new body at the head of the world's list, so
// w:getBodyList() gives b, the body created last, which has no user value.
TEST_F(B2d, UserValuesAndLists)
{
    // The arguments after the box size are the body type (2 is dynamic) and the user value. Only a
    // gets one.
    lua("w = b2d.newWorld() a = box(w, 0, 0, 1, 1, 2, 'a') b = box(w, 5, 0, 1, 1, 2)");
    // getUserData returns no values at all, not nil, when nothing is set. In the second case,
    // first:getUserData() is cut to one value (nil) by Lua's rule for a call that is not last in
    // the list. The getNextUD of the last body returns nothing, so the whole result is just "nil".
    // getNextUD on the head body returns exactly one value, a's 'a'.
    run_cases(*this, {
        {"return select('#', b:getUserData()), a:getUserData()", "0,a"},
        {"local first = w:getBodyList() return first:getUserData(), first:getNext():getNextUD()", "nil"},
        {"return select('#', w:getBodyList():getNextUD())", "1"},
        {"local last = w:getBodyList():getNext() return last:getNext(), select('#', last:getNextUD())", "nil,0"},
        {"a:setUserData(nil) return select('#', a:getUserData())", "0"},
    });
}

// Two boxes meeting report one begin event; a reused table keeps exactly
// this step's events.
TEST_F(B2d, StepWithContactEvents)
{
    // At scale 1, box A at x = 0 moves at 10 m/s toward box B at x = 3. Each has a half width of
    // 1, so they meet within a few 1/30 s steps. t is pre-filled with 1 to 12 so the case can see
    // whether stepWithContact clears the slots it does not use.
    lua("w = b2d.newWorld(0, 0, true, 1) "
        "a = box(w, 0, 0, 1, 1, 2, 'A') b = box(w, 3, 0, 1, 1, 2, 'B') "
        "a:setLinearVelocity(10, 0) "
        "t = {} for i = 1, 12 do t[i] = i end");
    // Events come in groups of five. Slot 1 is a boolean that is true for a begin event. Slots 2
    // and 3 hold the two bodies' user values in either order. Slots 4 and 5 hold the fixtures'
    // values, nil here. With one event, slots 6 to 12 must be gone. The friction case shows
    // setRestitution leaves friction alone, and that resetFriction restores the mixed default of
    // 0.2. scanTouching calls back with this body's value, then the other's.
    run_cases(*this, {
        {"local r for i = 1, 30 do r = w:stepWithContact(1 / 30, nil, nil, t) if r[1] then break end end "
         "local rest = 0 for i = 6, 12 do if r[i] ~= nil then rest = rest + 1 end end "
         "return rawequal(r, t), r[1], r[2] < r[3] and r[2] .. r[3] or r[3] .. r[2], r[4], r[5], rest",
         "true,true,AB,nil,nil,0"},
        {"return w:getContactCount() > 0, a:hasTouching()", "true,true"},
        {"local c = w:getContactList() local a1, f1, b1, f2 = c:getFixtureABBodyUD() "
         "return c:isTouching(), a1 < b1 and a1 .. b1 or b1 .. a1, f1, f2",
         "true,AB,nil,nil"},
        {"return select('#', w:getContactList():getFixtureABodyUD())", "2"},
        {"local c = w:getContactList() c:setFriction(0) local f0 = c:getFriction() c:setRestitution(1) "
         "local f1 = c:getFriction() c:resetFriction() c:resetRestitution() "
         "return f0, f1, near(c:getFriction(), 0.2), c:getRestitution()",
         "0.0,0.0,true,0.0"},
        {"local n = 0 a:scanTouching(function(me, other) n = n + 1 seen = me .. other return true end) return n, seen",
         "1,AB"},
        {"local e = a:getContactList() return e:getBodyBUD(), e:getContact():isTouching(), e:getNext()",
         "B,true,nil"},
    });
}

// At scale 10, the 10 px half-extent boxes are 1 m. 'near' covers -10 to 10 px around the origin;
// 'far' is centred 100 px away.
TEST_F(B2d, QueryAABB)
{
    lua("w = b2d.newWorld(0, 0, true, 10) box(w, 0, 0, 10, 10, 2, 'near') box(w, 100, 0, 10, 10, 2, 'far')");
    // Each hit takes two slots: the body's user value, then the fixture's (nil here). So #r is 1
    // with one hit, and with two hits slot 5 of the reused five-entry table is cleared. A region
    // with no fixtures gives an empty table.
    run_cases(*this, {
        {"local r = w:queryAABB(-5, -5, 5, 5) return #r, r[1], r[2]", "1,near,nil"},
        {"local t = {1, 2, 3, 4, 5} local r = w:queryAABB(-200, -200, 200, 200, t) "
         "return rawequal(r, t), r[5], (r[1] == 'near' or r[1] == 'far')",
         "true,nil,true"},
        {"return #w:queryAABB(300, 300, 400, 400)", "0"},
    });
}

// At scale 32, two dynamic 1 m boxes sit 64 px apart. Type numbers follow the names in the later
// row comments: 1 revolute, 2 prismatic, 3 distance, 5 mouse, 7 wheel, 9 friction, 10 rope. 0 and
// 11 are unknown types.
TEST_F(B2d, JointsAndTypeGuards)
{
    lua("w = b2d.newWorld(0, 0, true, 32) a = box(w, 0, 0, 16, 16) b = box(w, 64, 0, 16, 16)");
    // A revolute joint's world anchor at (32, 0) reads back as anchor A. Getters meant for one
    // joint type raise a named error on another. A distance joint with no length gets 1 px. A
    // length of 0 takes the distance between the anchors, 64 px here. Eight joints are made, since
    // the type 6 call fails. Every joint links a to b, so body B is at x = 64 whichever edge comes
    // first. A destroyed joint's handle then fails with the stale-handle message.
    run_cases(*this, {
        {"r = w:createJoint({type = 1, bodyA = a, bodyB = b, anchor = {x = 32, y = 0}}) return r:getType()", "1"},
        {"return r:getAnchorA()", "32.0,0.0"},
        {"return select(2, pcall(r.getLength, r))", "joint type must be distance for getLength"},
        {"return select(2, pcall(r.setLength, r, 10))", "joint type must be distance for setLength"},
        {"wh = w:createJoint({type = 7, bodyA = a, bodyB = b}) return select(2, pcall(wh.getFrequency, wh))",
         "joint type 7 not have getFrequency"},
        {"p = w:createJoint({type = 2, bodyA = a, bodyB = b, lowerTranslation = -1, upperTranslation = 1}) "
         "return p:getLowerLimit(), p:getUpperLimit(), select(2, pcall(p.setMaxForce, p, 1))",
         "-1.0,1.0,joint type 2 not have setMaxForce"},
        {"m = w:createJoint({type = 5, bodyA = a, bodyB = b, target = {x = 64, y = 0}, maxForce = 5}) "
         "m:setMaxForce(7) return m:getMaxForce(), m:getFrequency(), near(m:getDampingRatio(), 0.7), m:getTarget()",
         "7.0,5.0,true,64.0,0.0"},
        {"fr = w:createJoint({type = 9, bodyA = a, bodyB = b}) fr:setMaxForce(3) return fr:getMaxForce()", "3.0"},
        {"return select(2, pcall(w.createJoint, w, {type = 11, bodyA = a, bodyB = b}))",
         "createJoint: unknown joint type 11"},
        {"return select(2, pcall(w.createJoint, w, {type = 0, bodyA = a, bodyB = b}))",
         "createJoint: unknown joint type 0"},
        {"return select(2, pcall(w.createJoint, w, {bodyA = a, bodyB = b}))", "createJoint: type is missing"},
        {"return select(2, pcall(w.createJoint, w, {type = 3, bodyA = a}))", "The body is nil"},
        {"return select(2, pcall(w.createJoint, w, 5))", "unknown joint args"},
        {"return (pcall(w.createJoint, w, {type = 6, bodyA = a, bodyB = b}))", "false"},
        {"d = w:createJoint({type = 3, bodyA = a, bodyB = b, length = 64}) return d:getLength()", "64.0"},
        {"d:setLength(32) return d:getLength()", "32.0"},
        {"return w:createJoint({type = 3, bodyA = a, bodyB = b}):getLength()", "1.0"},
        {"return w:createJoint({type = 3, bodyA = a, bodyB = b, length = 0}):getLength()", "64.0"},
        {"d:setFrequency(4) d:setDampingRatio(0.5) return d:getFrequency(), d:getDampingRatio()", "4.0,0.5"},
        {"return w:getJointCount(), a:hasJoint(), a:getJointList():getBodyB():getX()", "8,true,64.0"},
        {"local n = 0 local j = w:getJointList() while j do n = n + 1 j = j:getNext() end return n", "8"},
        {"w:destroyJoint(r) return w:getJointCount(), select(2, pcall(r.getType, r))",
         "7,attempt to use a bad flag ud JB2DJOINT(4:0)"},
    });
}

// A rigid distance joint keeps its length; a spring one swings about it.
TEST_F(B2d, DistanceJointRigidAndSpring)
{
    // A static ground body is at the origin, and a small box hangs 5 m below it under gravity of
    // +10 in y. They are held by a distance joint of length 5 with no damping. The sideways
    // impulse makes the box swing. Over 240 steps, or 4 s, lo and hi record the smallest and
    // largest distance from the origin. %s takes the joint's frequency.
    const char *setup = "w = b2d.newWorld(0, 10, true, 1) g = w:createBody() "
                        "b = box(w, 0, 5, 0.25, 0.25) "
                        "j = w:createJoint({type = 3, bodyA = g, bodyB = b, length = 5, frequencyHz = %s, "
                        "dampingRatio = 0}) "
                        "lo, hi = 100, 0 b:applyImpulse(2, 0, true) "
                        "for i = 1, 240 do w:step(1 / 60) local x, y = b:getPosition() "
                        "local d = math.sqrt(x * x + y * y) lo = math.min(lo, d) hi = math.max(hi, d) end";
    // The formatted chunk must fit in 1024 bytes. snprintf would cut a longer one short without
    // warning, and the cut chunk would fail to parse.
    char code[1024];
    snprintf(code, sizeof code, setup, "0");
    ASSERT_EQ(lua(code), "");
    // With frequency 0 the joint is rigid, so the distance stays within 0.05 m of 5 throughout the
    // swing.
    EXPECT_EQ(lua("return lo > 4.95, hi < 5.05"), "true,true");
    // A frequency of 1 Hz turns the joint into a spring. The same swing now stretches and shrinks
    // it by more than 0.2 m.
    snprintf(code, sizeof code, setup, "1");
    ASSERT_EQ(lua(code), "");
    EXPECT_EQ(lua("return hi - lo > 0.2"), "true");
}

// The rope's bodies start 1 m apart, inside the 3 m limit, so the box falls freely until the rope
// is taut. hi must pass 2.9 to show the limit was reached, and stay under 3.05 to show it held.
TEST_F(B2d, RopeLimitsDistance)
{
    // Both local anchors are the body origins, so the box's distance from the ground's origin is
    // the rope's current length.
    ASSERT_EQ(lua("w = b2d.newWorld(0, 10, true, 1) g = w:createBody() b = box(w, 0, 1, 0.25, 0.25) "
                  "j = w:createJoint({type = 10, bodyA = g, bodyB = b, localAnchorA = {x = 0, y = 0}, "
                  "localAnchorB = {x = 0, y = 0}, maxLength = 3}) "
                  "hi = 0 for i = 1, 180 do w:step(1 / 60) local x, y = b:getPosition() "
                  "hi = math.max(hi, math.sqrt(x * x + y * y)) end"),
              "");
    run_cases(*this, {
        {"return j:getType(), hi < 3.05, hi > 2.9", "10,true,true"},
        {"return select(2, pcall(j.getLength, j))", "joint type must be distance for getLength"},
    });
}

// Free fall: after t seconds a body has fallen about g t^2 / 2.
TEST_F(B2d, FallingBoxHeight)
{
    // At scale 16, 30 steps of 1/30 s make one second of fall at 9.8 m/s². Every y must grow, and
    // the box must have dropped 0.5 × 9.8 × 1² × 16 = 78.4 px, within 5%.
    ASSERT_EQ(lua("w = b2d.newWorld(0, 9.8, true, 16) b = box(w, 0, 0, 8, 8) ys = {} "
                  "for i = 1, 30 do w:step(1 / 30) ys[i] = b:getY() end"),
              "");
    // The velocity check expects 9.8 × 16 = 156.8 px/s after one second, within half a pixel per
    // second.
    run_cases(*this, {
        {"local ok = true for i = 2, 30 do ok = ok and ys[i] > ys[i - 1] end return ok", "true"},
        {"local want = 0.5 * 9.8 * 1 * 16 return math.abs(ys[30] - want) / want < 0.05", "true"},
        {"local vx, vy = b:getLinearVelocity() return math.abs(vy - 9.8 * 16) < 0.5", "true"},
    });
}

// Stale handles. other is taken from the body list while b is the only body, so it is a second
// handle to the same body. The circle fixture f comes on top of the box's own fixture.
TEST_F(B2d, DestroyAndStaleHandles)
{
    lua("w = b2d.newWorld() b = box(w, 0, 0, 1, 1) other = w:getBodyList() f = b:createFixture({shape = {type = 0, "
        "radius = 1}})");
    // Destroying f makes every later use of f fail, including a second destroyFixture. Destroying
    // b also turns other stale, so all handles to a body go stale, not just the one passed in.
    // destroyBody(nil) is accepted and does nothing. Passing a body where a world is expected
    // names both types. A fixture from another body is refused.
    run_cases(*this, {
        {"b:destroyFixture(f) return select(2, pcall(f.getType, f))", "attempt to use a bad flag ud JB2DFIXTURE(3:0)"},
        {"return select(2, pcall(b.destroyFixture, b, f))", "attempt to use a bad flag ud JB2DFIXTURE(3:0)"},
        {"w:destroyBody(nil) w:destroyBody(b) return select(2, pcall(w.destroyBody, w, b))",
         "attempt to use a bad flag ud JB2DBODY(2:0)"},
        {"return select(2, pcall(other.getX, other))", "attempt to use a bad flag ud JB2DBODY(2:0)"},
        {"return w:getBodyCount(), select(2, pcall(w.getBodyCount, b)):match('world expected, got body')",
         "0,world expected, got body"},
        {"return tostring(w):match('^%a+'), tostring(other):match('^%a+'), tostring(w:getJointList()):match('^%a+')",
         "world,body,nil"},
        {"local w2 = b2d.newWorld() local a = box(w2, 0, 0, 1, 1) local c = box(w2, 0, 0, 1, 1) "
         "return select(2, pcall(a.destroyFixture, a, c:createFixture({shape = {type = 0, radius = 1}})))",
         "the fixture does not belong to this body"},
    });
    // This world's only Lua reference is the global w2, and kept is a handle to its body.
    ASSERT_EQ(lua("w2 = b2d.newWorld() kept = box(w2, 0, 0, 1, 1)"), "");
    // Two full cycles let the world's finalizer run. After that, the body handle that outlived it
    // must fail as stale instead of reaching freed memory.
    ASSERT_EQ(lua("w2 = nil collectgarbage() collectgarbage()"), "");
    EXPECT_EQ(lua("return select(2, pcall(kept.getX, kept))"), "attempt to use a bad flag ud JB2DBODY(2:0)");
}

// Memory running out inside a step leaves the world unusable, not broken.
TEST_F(B2d, OutOfMemoryInStepKillsTheWorld)
{
    // Forty boxes stacked at the same point overlap each other, so the step has many contacts to
    // create.
    ASSERT_EQ(lua("w = b2d.newWorld(0, 0, true, 1) for i = 1, 40 do box(w, 0, 0, 1, 1) end b = w:getBodyList()"),
              "");
    // Going by the countdown use in the fixture-memory test, 1 makes the next Box2D allocation
    // fail. It goes back to 0 straight after the step so the following Lua calls allocate
    // normally.
    b2_failAllocCountdown = 1;
    std::string err = lua("w:step(1 / 30)");
    b2_failAllocCountdown = 0;
    // The step's error text carries the memory failure; the streamed err shows the full text when
    // it does not match.
    EXPECT_NE(err.find("not enough memory"), std::string::npos) << err;
    // After the failure, both the world and its bodies refuse use with a "ran out of memory"
    // error. Dropping them and collecting twice must still finish and return 1.
    EXPECT_NE(lua("return w:getBodyCount()").find("ran out of memory"), std::string::npos);
    EXPECT_NE(lua("return b:getX()").find("ran out of memory"), std::string::npos);
    EXPECT_EQ(lua("w = nil b = nil collectgarbage() collectgarbage() return 1"), "1");
}

// Non-finite numbers, a negative time step and wrong argument kinds must be refused with a Lua
// error.
TEST_F(B2d, NonFiniteAndLockedInputsAreRefused)
{
    lua("w = b2d.newWorld() b = box(w, 0, 0, 1, 1)");
    // Each case checks only pcall's first result; the message text is covered by the bounds tests
    // below.
    run_cases(*this, {
        {"return (pcall(b.setPosition, b, 0 / 0, 0))", "false"},
        {"return (pcall(b.setPosition, b, math.huge, 0))", "false"},
        {"return (pcall(w.createBody, w, {position = {x = 1 / 0}}))", "false"},
        {"return (pcall(w.step, w, -1))", "false"},
        {"return (pcall(w.rayCast, w, b, 0, 0, 1, 1))", "false"},
    });
}

// Debug drawing on a 4-bit display: outlines in colour 1 where shapes are.
TEST_F(B2d, DebugDrawAt4Bpp)
{
    // The cart file's header line sets up the 4-bit display this test draws on, with an empty
    // _draw so the cart does nothing on its own.
    write("s.kvz", "X-64x64_4\n__lua__\nfunction _draw() end\n");
    load("s.kvz");
    // biosRunning must be 0 after loading the cart; lastError explains a failed load.
    ASSERT_EQ(vm->biosRunning, 0) << lastError();
    // The prelude runs again, against the state of the cart just loaded.
    ASSERT_EQ(lua(kPrelude), "");
    // At scale 8 the box is 8 px half-extent centred on (32, 32), so its outline runs along x and
    // y = 24 and 40. Three edge pixels read colour 1, while the centre stays 0 because only
    // outlines are drawn. In the second case, the static circle at (10, 10) lights the pixel at
    // its centre, and the screen corner stays clear.
    run_cases(*this, {
        {"w = b2d.newWorld(0, 0, true, 8) box(w, 32, 32, 8, 8) "
         "cls(0) camera() clip() w:drawDebugData(1) return pget(32, 24), pget(24, 32), pget(40, 32), pget(32, 32)",
         "1,1,1,0"},
        {"local c = w:createBody({position = {x = 10, y = 10}}) c:createFixture({shape = {type = 0, radius = 2}}) "
         "cls(0) w:drawDebugData(1) return pget(10, 10), pget(0, 0)",
         "1,0"},
    });
}

// Reused result tables hold exactly this call's entries, whatever holes nil
// user values leave: after every step no key lies past the last event.
TEST_F(B2d, ReusedResultTablesKeepNoStaleEntries)
{
    // pile builds a static ground 20 m down and 60 dynamic 2 m boxes in a grid of 10 columns above
    // it. With ud true the ground is 'ground' and each box carries its index. With false the
    // bodies get no user value, because box skips setUserData for false. events counts leading
    // groups of five whose first slot is a boolean, then counts any key beyond those groups as
    // stale.
    ASSERT_EQ(
        lua("function pile(ud) local w = b2d.newWorld(0, 10, true, 1) "
            "box(w, 0, 20, 40, 1, b2d.staticBody, ud and 'ground') "
            "for i = 1, 60 do local b = box(w, (i % 10) * 2.2 - 10, 18 - (i // 10) * 2.2, 1, 1, 2, ud and i) end "
            "return w end "
            "function events(t) local n = 0 while type(t[n * 5 + 1]) == 'boolean' do n = n + 1 end "
            "local stale = 0 for k in pairs(t) do if k > n * 5 then stale = stale + 1 end end return n, stale end"),
        "");
    // The two piles differ only in user values, so over 150 steps each step must report the same
    // number of events in both. Missing user values must not shift the groups or leave keys
    // behind. More than 10 busy steps shows the piles really collided.
    EXPECT_EQ(
        lua("local a, b, ta, tb = pile(true), pile(false), {}, {} local stale, differ, busy = 0, 0, 0 "
            "for i = 1, 150 do a:stepWithContact(1 / 30, nil, nil, ta) b:stepWithContact(1 / 30, nil, nil, tb) "
            "local na, sa = events(ta) local nb, sb = events(tb) "
            "stale = stale + sa + sb if na ~= nb then differ = differ + 1 end if na > 0 then busy = busy + 1 end end "
            "return stale, differ, busy > 10"),
        "0,0,true");
    // Each queryAABB hit fills a body slot and then a fixture slot. Here only the fixtures have
    // values, so three hits leave 'f1', 'f2' and 'f3' in slots 2, 4 and 6. A later query with no
    // hits empties the table. The second case keeps only the hit at x = 5 as t[2]. The third steps
    // a pair where only one fixture has a value and stops on the first stale key.
    run_cases(
        *this,
        {
            // fixtures with user values on bodies without: entries 1, 3, 5 are nil
            {"w = b2d.newWorld(0, 0, true, 1) for i = 1, 3 do local b = w:createBody({type = 2, position = {x = i * 5}}) "
             "b:createFixture({shape = {type = 0, radius = 1}}):setUserData('f' .. i) end "
             "t = {} w:queryAABB(0, -1, 20, 1, t) local n = 0 for k in pairs(t) do n = n + 1 end "
             "w:queryAABB(100, 100, 101, 101, t) return n, next(t)",
             "3,nil"},
            {"local t = {} for i = 1, 12 do t[i] = i end w:queryAABB(4, -1, 6, 1, t) local n = 0 "
             "for k in pairs(t) do n = n + 1 end return n, t[2]",
             "1,f1"},
            {"local w = b2d.newWorld(0, 0, true, 1) local a = w:createBody({type = 2}) "
             "a:createFixture({shape = {type = 0, radius = 1}}):setUserData('fa') "
             "local b = w:createBody({type = 2, position = {x = 5}}) b:createFixture({shape = {type = 0, radius = 1}}) "
             "a:setLinearVelocity(30, 0) local t, seen = {}, 0 "
             "for i = 1, 20 do w:stepWithContact(1 / 30, nil, nil, t) local n, stale = events(t) seen = seen + n "
             "if stale > 0 then return 'stale', i end end return seen > 0",
             "true"},
        });
}

// A dynamic body weighs 1 when its fixtures give it no mass, and falls.
TEST_F(B2d, MasslessDynamicBodiesWeighOne)
{
    // Gravity is 10 at scale 1. fall steps for one second and returns the drop: about 5 m in free
    // fall, so more than 4.5 means the body fell.
    lua("w = b2d.newWorld(0, 10, true, 1) "
        "function fall(b) local y0 = b:getY() for i = 1, 30 do w:step(1 / 30) end return b:getY() - y0 end");
    // A body with no fixtures, with a zero-density fixture, or with only an edge shape gets mass
    // 1. A box of half size 1 by 2 has area 8 and density 1, so mass 8; destroying it brings the
    // mass back to 1. A static body turned dynamic also weighs 1. A static body has mass 0 and
    // does not move.
    run_cases(
        *this,
        {
            {"local b = w:createBody({type = b2d.dynamicBody}) return b:getMass(), fall(b) > 4.5", "1.0,true"},
            {"local b = w:createBody({type = 2}) b:createFixture({density = 0, shape = {type = 0, radius = 1}}) "
             "return b:getMass(), fall(b) > 4.5",
             "1.0,true"},
            {"local b = w:createBody({type = 2}) b:createFixture({density = 1, shape = {type = 1, vertex1 = {0, 0}, "
             "vertex2 = {4, 0}}}) return b:getMass()",
             "1.0"},
            {"local b = w:createBody({type = 2}) local f = b:createFixture({density = 1, shape = {type = 2, hx = 1, hy = "
             "2}}) local m1 = b:getMass() b:destroyFixture(f) return m1, b:getMass()",
             "8.0,1.0"},
            {"local b = w:createBody() b:setType(b2d.dynamicBody) return b:getMass(), fall(b) > 4.5", "1.0,true"},
            {"local b = w:createBody({type = b2d.staticBody}) return b:getMass(), fall(b)", "0.0,0.0"},
        });
}

// Errors name the function, the argument's field and the element.
TEST_F(B2d, DefinitionErrorsNameTheField)
{
    // err keeps the "function: message" part of an error. o is a second dynamic body, so joints
    // have two bodies.
    lua("w = b2d.newWorld(0, 0, true, 1) b = w:createBody({type = 2}) o = w:createBody({type = 2}) "
        "function err(f, ...) return (select(2, pcall(f, ...)):match('%a+: .*')) end");
    // Field paths name the nested element. For example, vertices[3][2] is the y of the third
    // vertex. A mixed-up point form gets its own message, naming which of the two forms was
    // expected.
    run_cases(
        *this,
        {
            {"return err(b.createFixture, b, {shape = {type = 3, vertex = {{0, 0}, {4, 0}, 5}}})",
             "createFixture: shape.vertex[3] must be a table {x, y}"},
            {"return err(b.createFixture, b, {shape = {type = 3, vertex = 5}})",
             "createFixture: shape.vertex must be a table of points"},
            {"return err(b.createFixture, b, {shape = {type = 2, vertices = 5}})",
             "createFixture: shape.vertices must be a table of points"},
            {"return err(b.createFixture, b, {shape = {type = 2, vertices = {{0, 0}, {4, 0}, {0, 'y'}}}})",
             "createFixture: shape.vertices[3][2] must be a number"},
            {"return err(b.createFixture, b, {shape = {type = 0, radius = 'r'}})",
             "createFixture: shape.radius must be a number"},
            {"return err(b.createFixture, b, {shape = {type = 0, p = 1, radius = 1}})",
             "createFixture: shape.p must be a table {x, y}"},
            {"return err(b.createFixture, b, {density = -1, shape = {type = 0, radius = 1}})",
             "createFixture: density must not be negative"},
            {"return err(w.createBody, w, {position = {x = 'a'}})", "createBody: position.x must be a number"},
            {"return err(w.createJoint, w, {type = 3, bodyA = b, bodyB = o, localAnchorA = 5})",
             "createJoint: localAnchorA must be a table with x and y"},
            {"return err(w.createJoint, w, {type = 5, bodyA = b, bodyB = o, target = {y = 'no'}})",
             "createJoint: target.y must be a number"},
            {"return err(w.createJoint, w, {type = 'x', bodyA = b, bodyB = o})", "createJoint: type must be a number"},
            {"return err(w.createJoint, w, {type = 3, bodyA = b, bodyB = 5})", "createJoint: bodyB must be a body"},
            {"return err(w.createBody, w, {type = 'k'})", "createBody: type must be a number"},
            // A point in the other form: bodies and joints take {x = .., y = ..}, shapes {x, y}.
            {"return err(w.createBody, w, {position = {10, 20}})",
             "createBody: position must be {x = .., y = ..}, not {x, y}"},
            {"return err(w.createBody, w, {linearVelocity = {0, 5}})",
             "createBody: linearVelocity must be {x = .., y = ..}, not {x, y}"},
            {"return err(w.createJoint, w, {type = 1, bodyA = b, bodyB = o, anchor = {1, 2}})",
             "createJoint: anchor must be {x = .., y = ..}, not {x, y}"},
            {"return err(w.createJoint, w, {type = 5, bodyA = b, bodyB = o, target = {0, 1}})",
             "createJoint: target must be {x = .., y = ..}, not {x, y}"},
            {"return err(b.createFixture, b, {shape = {type = 0, radius = 1, p = {x = 3, y = 4}}})",
             "createFixture: shape.p must be {x, y}, not {x = .., y = ..}"},
            {"return err(b.createFixture, b, {shape = {type = 1, vertex1 = {0, 0}, vertex2 = {x = 9}}})",
             "createFixture: shape.vertex2 must be {x, y}, not {x = .., y = ..}"},
            {"return err(b.createFixture, b, {shape = {type = 2, vertices = {{0, 0}, {x = 4, y = 0}, {0, 4}}}})",
             "createFixture: shape.vertices[2] must be {x, y}, not {x = .., y = ..}"},
            {"return err(b.createFixture, b, {shape = {type = 3, vertex = {{0, 0}, {4, 0}, {y = 4}}}})",
             "createFixture: shape.vertex[3] must be {x, y}, not {x = .., y = ..}"},
        });
    // The right forms are taken as given.
    run_cases(*this, {
                         {"local c = w:createBody({position = {x = 10, y = 20}}) return c:getX(), c:getY()",
                          "10.0,20.0"},
                         {"local f = b:createFixture({shape = {type = 0, radius = 1, p = {3, 4}}}) "
                          "local x0, y0 = f:getAABB() return x0, y0",
                          "2.0,3.0"},
                     });
}

// One rule for maximum forces and torques: never negative.
TEST_F(B2d, NegativeMaximumForcesAreRefused)
{
    // err returns true on success. Otherwise it returns the "function: message" part, or for
    // argument errors the part in parentheses that Lua's standard argument-error text puts around
    // the message.
    lua("w = b2d.newWorld(0, 0, true, 1) a = box(w, 0, 0, 1, 1) b = box(w, 4, 0, 1, 1) "
        "function err(f, ...) local ok, e = pcall(f, ...) return ok or e:match('%a+: .*') or e:match('%(.*%)') end");
    // A maximum force of exactly 0 is accepted and reads back as 0. Only values below zero are
    // refused, both in definitions and in setMaxForce.
    run_cases(*this,
              {
                  {"return err(w.createJoint, w, {type = 5, bodyA = a, bodyB = b, maxForce = -1})",
                   "createJoint: maxForce must not be negative"},
                  {"return err(w.createJoint, w, {type = 9, bodyA = a, bodyB = b, maxForce = -1})",
                   "createJoint: maxForce must not be negative"},
                  {"return err(w.createJoint, w, {type = 9, bodyA = a, bodyB = b, maxTorque = -1})",
                   "createJoint: maxTorque must not be negative"},
                  {"m = w:createJoint({type = 5, bodyA = a, bodyB = b, maxForce = 0}) return err(m.setMaxForce, m, -1)",
                   "(force must not be negative)"},
                  {"return err(m.setMaxForce, m, 0), m:getMaxForce()", "true,0.0"},
              });
}

// Values reach Box2D divided by the scale; there they must be finite and
// within the stated bound, while pixel-sized carts at scale 1 keep working.
TEST_F(B2d, ScaledValuesAreBounded)
{
    // At scale 1e-30, one pixel is 1e30 m, so nearly any non-zero length passes the 1e6 m bound.
    // The world one, at scale 1, checks the bound at ordinary sizes. tb and ob are dynamic bodies
    // in each world.
    lua("function err(f, ...) local ok, e = pcall(f, ...) return ok or e:match('%a+: .*') or e:match('%(.*%)') end "
        "tiny = b2d.newWorld(0, 10, true, 1e-30) one = b2d.newWorld(0, 10, true, 1) ob = one:createBody({type = 2}) "
        "tb = tiny:createBody({type = 2})");
    // A radius of 0.5 px becomes 5e29 m. 1e300 × 1e10 overflows to infinity and fails the finite
    // check. At scale 1, exactly 1e6 m is accepted, so the bound is inclusive. A 4000 px scene at
    // scale 1 steps normally. Three thousand refused fixtures leave tiny with its one body.
    run_cases(
        *this,
        {
            {"return err(tiny.createBody, tiny, {position = {x = 1, y = 0}})",
             "createBody: position.x is 1e+30 m after scaling, beyond 1e+06 m"},
            {"return err(tiny.createBody, tiny, {linearVelocity = {x = 0, y = -1}})",
             "createBody: linearVelocity.y is -1e+30 m after scaling, beyond 1e+06 m"},
            {"return err(tb.createFixture, tb, {shape = {type = 0, radius = 0.5}})",
             "createFixture: shape.radius is 5e+29 m after scaling, beyond 1e+06 m"},
            {"return err(tb.createFixture, tb, {shape = {type = 2, vertices = {{0, 0}, {1, 0}, {0, 1}}}})",
             "createFixture: shape.vertices[2][1] is 1e+30 m after scaling, beyond 1e+06 m"},
            {"return err(tb.setPosition, tb, 0, 1)", "(1e+30 m after scaling, beyond 1e+06 m)"},
            {"return err(ob.setPosition, ob, 1e300 * 1e10, 0)", "(not a finite number after scaling)"},
            {"return err(ob.setLinearVelocity, ob, 2e6, 0)", "(2e+06 m after scaling, beyond 1e+06 m)"},
            {"return err(one.queryAABB, one, 0, 0, 1e7, 1)", "(1e+07 m after scaling, beyond 1e+06 m)"},
            {"return err(one.createJoint, one, {type = 3, bodyA = ob, bodyB = one:createBody(), length = 3e6})",
             "createJoint: length is 3e+06 m after scaling, beyond 1e+06 m"},
            // the edge of the bound, and a pixel-sized scene at scale 1
            {"return err(ob.setPosition, ob, 1e6, -1e6), ob:getPosition()", "true,1000000.0,-1000000.0"},
            {"local b = one:createBody({type = 2, position = {x = 4000, y = 3000}}) "
             "b:createFixture({density = 1, shape = {type = 2, hx = 64, hy = 8}}) "
             "b:createFixture({density = 1, shape = {type = 0, radius = 32, p = {5000, 0}}}) one:step(1 / 30) "
             "return b:getX(), b:getY() > 3000",
             "4000.0,true"},
            {"local n = 0 for i = 1, 3000 do local ok = pcall(tb.createFixture, tb, {shape = {type = 0, radius = 0.5}}) "
             "if ok then n = n + 1 end end return n, tiny:getBodyCount()",
             "0,1"},
        });
}

// Every call that takes a value in pixels checks it against the bound: at
// a scale of 1e-30 one pixel is 1e30 m.
TEST_F(B2d, EveryScaledArgumentIsChecked)
{
    // Zero-sized shapes, a mouse joint and a zero-length distance joint are made first. Each needs
    // no scaled non-zero value, so each passes. The cases then pass 1 px to each setter and field
    // that takes pixels.
    lua("function err(f, ...) local ok, e = pcall(f, ...) return ok or e:match('%a+: .*') or e:match('%(.*%)') end "
        "tiny = b2d.newWorld(0, 10, true, 1e-30) ta = tiny:createBody() tb = tiny:createBody({type = 2}) "
        "tf = tb:createFixture({shape = {type = 0, radius = 0}}) "
        "tm = tiny:createJoint({type = 5, bodyA = ta, bodyB = tb, maxForce = 1}) "
        "td = tiny:createJoint({type = 3, bodyA = ta, bodyB = tb, length = 0})");
    // The message every refusal below must carry: 1 px at this scale is 1e30 m.
    const std::string beyond = "1e+30 m after scaling, beyond 1e+06 m";
    // Setter refusals come as argument errors, so err returns the message inside parentheses.
    const std::string arg = "(" + beyond + ")";
    // Local table of case code with its expected result, looped over below instead of run_cases so
    // each failure names its chunk.
    const struct {
        std::string code, want;
    } cases[] = {
        {"return err(tb.setX, tb, 1)", arg},
        {"return err(tb.setY, tb, 1)", arg},
        {"return err(tb.setTransform, tb, 1, 0, 0)", arg},
        {"return err(tb.setTransform, tb, 0, 1, 0)", arg},
        {"return err(tb.getWorldPoint, tb, 0, 1)", arg},
        {"return err(tf.testPoint, tf, 1, 0)", arg},
        {"return err(tb.createFixture, tb, {shape = {type = 2, hx = 1, hy = 0}})", "createFixture: shape.hx is " + beyond},
        {"return err(tb.createFixture, tb, {shape = {type = 2, hx = 0, hy = 1}})", "createFixture: shape.hy is " + beyond},
        {"return err(tb.createFixture, tb, {shape = {type = 2, hx = 0, hy = 0, center = {1, 0}}})",
         "createFixture: shape.center[1] is " + beyond},
        {"return err(tb.createFixture, tb, {shape = {type = 0, radius = 0, p = {0, 1}}})",
         "createFixture: shape.p[2] is " + beyond},
        {"return err(tiny.createJoint, tiny, {type = 3, bodyA = ta, bodyB = tb, localAnchorA = {x = 1, y = 0}})",
         "createJoint: localAnchorA.x is " + beyond},
        {"return err(tiny.createJoint, tiny, {type = 8, bodyA = ta, bodyB = tb, localAnchorB = {x = 0, y = 1}})",
         "createJoint: localAnchorB.y is " + beyond},
        {"return err(tiny.createJoint, tiny, {type = 1, bodyA = ta, bodyB = tb, anchor = {x = 0, y = 1}})",
         "createJoint: anchor.y is " + beyond},
        {"return err(tiny.createJoint, tiny, {type = 5, bodyA = ta, bodyB = tb, target = {x = 1, y = 0}})",
         "createJoint: target.x is " + beyond},
        {"return err(tm.setTarget, tm, 1, 0)", arg},
        {"return err(td.setLength, td, 1)", arg},
        // nothing of the refused calls reached the world
        {"return tiny:getBodyCount(), tiny:getJointCount(), tb:getX(), tb:getY()", "2,2,0.0,0.0"},
    };
    // Streaming the code labels the failing case. The last case confirms that none of the refused
    // calls changed the world's body or joint count or moved tb.
    for (const auto &c : cases) EXPECT_EQ(lua(c.code), c.want) << c.code;
}

// setFilterMask and setFilterCategory change which fixtures touch.
TEST_F(B2d, FilterSettersDecideContacts)
{
    // touching makes two 2 by 2 m boxes overlapping at x = 1 and 2. It lets set change their
    // fixtures' filters, steps once, and reports whether the first contact is touching.
    lua("function touching(set) local w = b2d.newWorld(0, 0, true, 1) local f = {} for i = 1, 2 do "
        "f[i] = w:createBody({type = 2, position = {x = i}}):createFixture({density = 1, shape = {type = 2, "
        "hx = 1, hy = 1}}) end set(f[1], f[2]) w:step(1 / 30) "
        "return w:getContactList() ~= nil and w:getContactList():isTouching() end");
    // Box2D's filter rule applies. Two fixtures collide only if each one's category bit is in the
    // other's mask, unless they share a group, where negative means never and positive means
    // always. fa's mask 2 misses fb's default category 1, so there is no contact. fa's category 2
    // still meets fb's full mask, so they touch. setFilterData(4, 8) on fa alone fails because 8 &
    // 1 is 0.
    run_cases(*this,
              {
                  {"return touching(function() end)", "true"},
                  {"return touching(function(fa) fa:setFilterMask(2) end)", "false"},
                  {"return touching(function(fa) fa:setFilterCategory(2) end)", "true"},
                  {"return touching(function(fa, fb) fa:setFilterCategory(2) fb:setFilterMask(1) end)", "false"},
                  {"return touching(function(fa, fb) fa:setFilterGroup(-1) fb:setFilterGroup(-1) end)", "false"},
                  {"return touching(function(fa, fb) fa:setFilterData(4, 4) fb:setFilterData(4, 4) end)", "true"},
                  {"return touching(function(fa, fb) fa:setFilterData(4, 8) end)", "false"},
              });
}

// Body and fixture methods, each checked by what it changes in the world.
TEST_F(B2d, BodyMethodsActOnTheWorld)
{
    // Gravity is 10 at scale 1. steps runs n steps of 1/30 s on the given world, or on w when none
    // is given.
    lua("w = b2d.newWorld(0, 10, true, 1) "
        "function steps(n, world) for i = 1, n do (world or w):step(1 / 30) end end");
    run_cases(
        *this,
        {
            // a torque turns the body by torque / inertia per second
            {"local world = b2d.newWorld() local c = box(world, 0, 0, 1, 1) c:applyTorque(6, true) steps(15, world) "
             "return near(c:getAngularVelocity(), 6 / 30 / c:getInertia(), 1e-4)",
             "true"},
            // a static body made dynamic falls; made static again it stops
            {"local b = box(w, 0, 0, 1, 1, b2d.staticBody) steps(10) local y0 = b:getY() b:setType(b2d.dynamicBody) "
             "steps(10) local y1 = b:getY() b:setType(b2d.staticBody) steps(10) return y0, y1 > 0.5, b:getY() == y1",
             "0.0,true,true"},
            // an inactive body neither moves nor touches
            {"local b = box(w, 10, 0, 1, 1) b:setActive(false) steps(10) local y0 = b:getY() b:setActive(true) steps(10) "
             "return y0, b:getY() > 0.5, b:isActive()",
             "0.0,true,true"},
            // bodies at rest fall asleep unless they or their world may not
            {"local world = b2d.newWorld() local a, b = box(world, 0, 0, 1, 1), box(world, 5, 0, 1, 1) "
             "b:setSleepingAllowed(false) steps(60, world) return a:isAwake(), b:isAwake(), b:isSleepingAllowed()",
             "false,true,false"},
            {"local world = b2d.newWorld() local a = box(world, 0, 0, 1, 1) world:setAllowSleeping(false) steps(60, world) "
             "return a:isAwake(), world:getAllowSleeping()",
             "true,false"},
            // a body turning at 2 rad/s about its centre: 64 px/s at 32 px from it
            {"local world = b2d.newWorld(0, 0, true, 32) local b = box(world, 0, 0, 16, 16) b:setAngularVelocity(2) "
             "local wx, wy = b:getLinearVelocityFromWorldPoint(32, 0) local lx, ly = b:getLinearVelocityFromLocalPoint(0, 32) "
             "return near(wx, 0), near(wy, 64), near(lx, -64), near(ly, 0)",
             "true,true,true,true"},
            {"local world = b2d.newWorld(0, 0, true, 32) local b = box(world, 0, 0, 16, 16) b:setAngle(math.pi / 2) "
             "local x, y = b:getLocalVector(32, 0) return near(x, 0), near(y, -32)",
             "true,true"},
            // after setMassData, resetMassData brings back the fixtures' mass, and
            // an impulse gives the velocity that mass takes
            {"local world = b2d.newWorld() local b = box(world, 0, 0, 1, 1) b:setMassData(5) b:applyImpulse(4, 0, true) "
             "local v5 = b:getLinearVelocity() b:resetMassData() b:setLinearVelocity(0, 0) b:applyImpulse(4, 0, true) "
             "return near(v5, 0.8), b:getMass(), near((b:getLinearVelocity()), 1)",
             "true,4.0,true"},
            // a circle off the body's origin: mass, centre and inertia about the origin
            {"local b = w:createBody({type = 2}) local f = b:createFixture({density = 1, shape = {type = 0, radius = 1, "
             "p = {2, 0}}}) local m, cx, cy, I = f:getMassData() "
             "return near(m, math.pi), cx, cy, near(I, math.pi * (0.5 + 4)), f:getBodyUD(), near(b:getWorldCenter(), 2)",
             "true,2.0,0.0,true,nil,true"},
            // every box and chain edge is one broad-phase proxy
            {"local world = b2d.newWorld() local b = box(world, 0, 0, 1, 1) "
             "world:createBody():createFixture({shape = {type = 3, vertex = {{0, 5}, {5, 5}, {10, 5}, {15, 5}}}}) "
             "return world:getProxyCount()",
             "4"},
        });
}

// Joint methods, each checked by what the joint does to its bodies.
TEST_F(B2d, JointMethodsActOnTheBodies)
{
    // hinge builds a zero-gravity world with a static ground at the origin and a box at the
    // origin. It fills type (default 1), bodyA and bodyB into def. For a revolute joint without a
    // local anchor, it pins the world anchor at the origin.
    lua("function steps(n, world) for i = 1, n do world:step(1 / 30) end end "
        "function hinge(def) local world = b2d.newWorld() local g = world:createBody() local b = box(world, 0, 0, 1, 1) "
        "def.type, def.bodyA, def.bodyB = def.type or 1, g, b "
        "if def.type == 1 and not def.localAnchorA then def.anchor = {x = 0, y = 0} end "
        "return world, world:createJoint(def), b end");
    // At motor speed 3 and torque 1000, one second turns the body about 3 rad. With no torque it
    // stays still. Limits of ±0.5 hold the angle between 0.4 and 0.55. The prismatic motor at 1
    // m/s reaches x = 1 in one second, then stops at the upper limit of 2. The hinge reaction is
    // minus the weight, -10 × mass, in y. Moving b 32 px right carries anchor B from 32 to 64, and
    // the reference angle is b's 0.5 minus a's 0.
    run_cases(
        *this,
        {
            // a revolute motor turns the body at its speed; with no torque it cannot
            {"local world, j, b = hinge({}) j:enableMotor(true) j:setMotorSpeed(3) j:setMaxMotorTorque(1000) steps(30, world) "
             "return near(b:getAngularVelocity(), 3, 1e-2), near(j:getJointSpeed(), 3, 1e-2), "
             "near(j:getJointAngle(), 3, 0.15), j:isMotorEnabled(), j:getMotorSpeed(), j:getMaxMotorTorque()",
             "true,true,true,true,3.0,1000.0"},
            {"local world, j, b = hinge({}) j:enableMotor(true) j:setMotorSpeed(3) j:setMaxMotorTorque(0) steps(30, world) "
             "return b:getAngularVelocity(), j:getMotorTorque(30)",
             "0.0,0.0"},
            // a limit holds the motor's turn inside it
            {"local world, j, b = hinge({}) j:enableMotor(true) j:setMotorSpeed(3) j:setMaxMotorTorque(1000) "
             "j:setLimits(-0.5, 0.5) j:enableLimit(true) steps(60, world) "
             "return j:isLimitEnabled(), b:getAngle() < 0.55, b:getAngle() > 0.4",
             "true,true,true"},
            // a prismatic motor slides the body along the axis up to the upper limit
            {"local world, j, b = hinge({type = 2, localAxisA = {x = 1, y = 0}, enableLimit = true, lowerTranslation = 0, "
             "upperTranslation = 2, maxMotorForce = 1000}) j:enableMotor(true) j:setMotorSpeed(1) steps(30, world) local x1 = b:getX() "
             "steps(90, world) return near(x1, 1, 0.05), near(b:getX(), 2, 0.05), near(b:getY(), 0)",
             "true,true,true"},
            // a mouse joint pulls the body to its target
            {"local world = b2d.newWorld() local g = world:createBody() local b = box(world, 0, 0, 1, 1) "
             "local m = world:createJoint({type = 5, bodyA = g, bodyB = b, target = {x = 0, y = 0}, maxForce = 1000}) "
             "m:setTarget(10, 5) steps(90, world) local x, y = b:getPosition() return near(x, 10, 0.1), near(y, 5, 0.1)",
             "true,true"},
            // a hinge holding a body against gravity pushes back with its weight
            {"local world = b2d.newWorld(0, 10) local g = world:createBody() local b = box(world, 0, 0, 1, 1) "
             "local j = world:createJoint({type = 1, bodyA = g, bodyB = b, anchor = {x = 0, y = 0}}) steps(30, world) "
             "local fx, fy = j:getReactionForce(30) "
             "return near(fx, 0, 1e-2), near(fy, -10 * b:getMass(), 1e-2), near(j:getReactionTorque(30), 0, 1e-3)",
             "true,true,true"},
            // anchors follow their bodies; the reference angle is the angle between them at creation
            {"local world = b2d.newWorld(0, 0, true, 32) local a = box(world, 0, 0, 16, 16, 2, 'A') "
             "local b = box(world, 64, 0, 16, 16, 2, 'B') b:setAngle(0.5) "
             "local j = world:createJoint({type = 1, bodyA = a, bodyB = b, anchor = {x = 32, y = 0}}) "
             "b:setPosition(96, 0) local ax, ay, bx, by = j:getAnchorAB() local x2 = j:getAnchorB() local ba, bb = "
             "j:getBodyAB() return ax, ay, bx, x2, near(j:getReferenceAngle(), 0.5), j:getBodyA():getUserData(), "
             "ba:getUserData(), bb:getUserData()",
             "32.0,0.0,64.0,64.0,true,A,A,B"},
        });
}

// Contact methods on a box resting on the middle edge of a chain.
TEST_F(B2d, ContactMethodsDescribeTheTouch)
{
    // A static ground carries a chain along y = 5 with three edges, from 0 to 10, 10 to 20 and 20
    // to 30. The 2 m box dropped at x = 15 comes to rest on the middle edge with its centre at y =
    // 4. It may not sleep, so its contact stays alive for the cases. which names a fixture by its
    // own value, or else by its body's.
    lua("w = b2d.newWorld(0, 10) ground = w:createBody() ground:setUserData('ground') "
        "chain = ground:createFixture({shape = {type = 3, vertex = {{0, 5}, {10, 5}, {20, 5}, {30, 5}}}}) "
        "chain:setUserData('chain') b = box(w, 15, 3, 1, 1, 2, 'box') b:setSleepingAllowed(false) "
        "for i = 1, 60 do w:step(1 / 30) end c = w:getContactList() "
        "function which(f) return f:getUserData() or f:getBodyUD() end");
    // Fixture A is the chain and B the box. Child index 1 is the middle of the chain's three
    // edges, counted from 0, and the box's single polygon is child 0. The box body's value comes
    // first, then nil, because the fixture has none. The disabling case steps once more and reads
    // the contact as enabled again.
    run_cases(
        *this,
        {
            {"return c:isTouching(), near(b:getY(), 4, 0.05)", "true,true"},
            {"local fa, fb = c:getFixtureAB() return which(fa) .. '+' .. which(fb), which(c:getFixtureA()) .. '+' .. "
             "which(c:getFixtureB())",
             "chain+box,chain+box"},
            {"return c:getChildIndexA(), c:getChildIndexB()", "1,0"},
            {"return c:getFixtureBBodyUD()", "box,nil"},
            // disabling lasts for the present step only: Box2D enables it again
            {"c:setEnabled(false) local off = c:isEnabled() w:step(1 / 30) return off, c:isEnabled(), near(b:getY(), 4, 0.05)",
             "false,true,true"},
        });
}

} // namespace

// Points nearly in line pass the area test, yet Box2D's float hull wrap
// would never close on them and overrun its slots: they are refused.
TEST_F(B2d, PolygonsBox2DCannotWrapAreRefused)
{
    // poly returns 'made' when createFixture succeeds, else the module's message. This leaves the
    // world's proxy count as the only trace of a refused fixture.
    lua("w = b2d.newWorld() b = w:createBody({type = 2}) "
        "function poly(v) local ok, e = pcall(b.createFixture, b, {shape = {type = 2, vertices = v}}) "
        "return ok and 'made' or e:match('createFixture: .*') end");
    // Both point sets are refused with the same message. The proxy count of 0 shows nothing was
    // added. The square whose extra points lie on its bottom edge is accepted as one fixture, one
    // proxy.
    run_cases(
        *this,
        {
            {"return poly({{145.842712, 77.9188843}, {174.820343, 57.9141273}, {108.247948, 103.872513}, "
             "{121.640053, 94.627243}, {140.613281, 81.5290375}, {114.259407, 99.7224884}, "
             "{43.7623177, 148.390305}, {157.16478, 70.1026688}})",
             "createFixture: shape.vertices are too nearly in line to form a polygon"},
            {"return poly({{192889.031, 440462.188}, {-121487.445, -166591.406}, {48915.418, 162452.531}})",
             "createFixture: shape.vertices are too nearly in line to form a polygon"},
            // nothing was added; a square with points on its edges is made
            {"return w:getProxyCount(), poly({{0, 0}, {4, 0}, {4, 4}, {0, 4}, {2, 0}, {1, 0}}), w:getProxyCount()",
             "0,made,1"},
        });
}

// With the collector stepping at every allocation, a world the cart dropped
// is freed by its finalizer inside whichever method allocates next: methods
// that make tables or handles must not touch the world or its objects after
// that without checking their handle again.
TEST_F(B2d, WorldFreedByTheCollectorMidCall)
{
    // churn sets the collector to incremental mode with a pause of 0, so collection runs with
    // every allocation. Each of 30 rounds builds a world, a ground and a box overlapping it, so
    // three steps leave a contact, plus a joint. The round then drops the world. call runs up to
    // 1000 times on the body, joint and contact, and the round ends at its first error. The
    // collector is reset to pause 200 and a full cycle runs. The result is true when at least one
    // call succeeded.
    lua("function churn(call) collectgarbage('incremental', 0, 100) local ok = 0 for i = 1, 30 do "
        "local w = b2d.newWorld(0, 10) local g = box(w, 0, 5, 10, 1, 0) local b = box(w, 0, 3.9, 1, 1) "
        "for k = 1, 3 do w:step(1 / 30) end "
        "local j = w:createJoint({type = 3, bodyA = g, bodyB = b}) local c = w:getContactList() w = nil "
        "for k = 1, 1000 do if pcall(call, b, j, c) then ok = ok + 1 else break end end end "
        "collectgarbage('incremental', 200, 100) collectgarbage() return ok > 0 end "
        "touches = function() end");
    // Each case calls one method that makes tables or handles, which is the case the file's
    // comment describes: the world can be finalized inside that allocation.
    run_cases(*this, {
                         {"return churn(function(b) b:scanTouching(touches) end)", "true"},
                         {"return churn(function(b, j) j:getBodyAB() end)", "true"},
                         {"return churn(function(b, j, c) c:getFixtureAB() end)", "true"},
                         {"return churn(function(b) b:getNext() end)", "true"},
                     });
}

// Reading a definition may run the cart's code (an __index metamethod, or a
// finalizer when a field read allocates): an object destroyed or a world
// collected meanwhile is refused, never built on.
TEST_F(B2d, DefinitionReadersRecheckTheirObjects)
{
    // def gives base an __index metamethod that runs act when key is read. The read field itself
    // comes back nil, so it takes its default. try returns 'made' or the stale-handle part of the
    // error.
    lua("w = b2d.newWorld() function def(base, key, act) return setmetatable(base, {__index = function(t, k) "
        "if k == key then act() end end}) end "
        "function try(f, ...) local ok, e = pcall(f, ...) return ok and 'made' or e:match('bad flag ud %S+') end");
    // In the first case, the only body is destroyed through a second handle while density is read,
    // so nothing may be made: 0 bodies, 0 proxies. In the second, a collection during the read
    // finalizes the dropped world. Box2D puts new bodies at the head of the list, so in the third
    // case same is c, leaving a as the one body. In the fourth, the list head is a, leaving c. The
    // last case shows a plain __index table supplying every field.
    run_cases(
        *this,
        {
            {"local b = w:createBody({type = 2}) local same = w:getBodyList() "
             "return try(same.createFixture, same, def({shape = {type = 0, radius = 1}}, 'density', "
             "function() w:destroyBody(b) end)), w:getBodyCount(), w:getProxyCount()",
             "bad flag ud JB2DBODY(2:0),0,0"},
            {"local w2 = b2d.newWorld() local b = w2:createBody({type = 2}) w2 = nil "
             "return try(b.createFixture, b, def({shape = {type = 0, radius = 1}}, 'density', "
             "function() collectgarbage() collectgarbage() end))",
             "bad flag ud JB2DBODY(2:0)"},
            {"local a, c = w:createBody({type = 2}), w:createBody({type = 2}) local same = w:getBodyList() "
             "return try(w.createJoint, w, def({type = 3, bodyA = a, bodyB = c}, 'length', "
             "function() w:destroyBody(same) end)), w:getBodyCount(), w:getJointCount()",
             "bad flag ud JB2DBODY(2:0),1,0"},
            {"local a = w:getBodyList() local c = w:createBody({type = 2, position = {x = 3}}) "
             "return try(w.createJoint, w, def({type = 1, bodyA = a, bodyB = c, anchor = {x = 1, y = 0}}, "
             "'enableLimit', function() w:destroyBody(a) end)), w:getBodyCount(), w:getJointCount()",
             "bad flag ud JB2DBODY(2:0),1,0"},
            // metamethods that change nothing still serve as defaults
            {"local a, c = w:createBody({type = 2}), w:createBody({type = 2}) "
             "local j = w:createJoint(setmetatable({}, {__index = {type = 3, bodyA = a, bodyB = c, length = 0}})) "
             "return j:getType(), w:getJointCount()",
             "3,1"},
        });
}

// Memory running out in the middle of createFixture, at each of Box2D's
// allocations in turn, gives back everything the half-made fixture took:
// once the dead world is collected the cart counts what it counted before.
TEST_F(B2d, FixtureCutShortByMemoryGivesItAllBack)
{
    // Forty points in a zigzag give a long chain, so createFixture makes several Box2D
    // allocations, any of which can be made to fail.
    lua("pts = {} for i = 1, 40 do pts[i] = {i * 2, (i % 2) * 3} end");
    // Bytes the state counts after a world met the failure at allocation
    // `fail` and was collected, less those it counted before.
    auto grown = [&](int fail, std::string *err) {
        // Both measurements start from the same live objects, a world with one body, and from a
        // full collection, so leftover garbage does not count.
        EXPECT_EQ(lua("w = b2d.newWorld() b = w:createBody({type = 2}) collectgarbage() collectgarbage()"), "");
        // The state's own count of bytes in use, read through the cart library.
        const long before = static_cast<long>(kavoz_lua_mem_used(vm->L));
        // Makes Box2D allocation number fail fail during the createFixture below.
        b2_failAllocCountdown = fail;
        *err = lua("b:createFixture({shape = {type = 3, vertex = pts}})");
        // Back to 0 before any cleanup chunk runs, so cleanup allocates normally.
        b2_failAllocCountdown = 0;
        // Dropping the dead world and collecting must run its finalizer without error.
        EXPECT_EQ(lua("w = nil b = nil collectgarbage() collectgarbage()"), "");
        // A second world and body of the same shape, collected, match the objects alive at the
        // first reading.
        EXPECT_EQ(lua("w = b2d.newWorld() b = w:createBody({type = 2}) collectgarbage() collectgarbage()"), "");
        const long after = static_cast<long>(kavoz_lua_mem_used(vm->L));
        EXPECT_EQ(lua("w = nil b = nil collectgarbage() collectgarbage()"), "");
        // Bytes still held after the failed fixture's world is gone. 0 means the half-made fixture
        // left nothing behind.
        return after - before;
    };
    std::string err;
    grown(1, &err); // the first failure makes what the state then keeps (its message, ...)
    // Fails allocations 1, 2 and so on up to 8, each in a fresh world.
    for (int fail = 1; fail <= 8; fail++) {
        const long bytes = grown(fail, &err);
        // Once fail is past the fixture's last allocation, createFixture succeeds with no error
        // and the loop ends.
        if (err.empty()) break; // no more allocations to fail
        EXPECT_NE(err.find("not enough memory"), std::string::npos) << err;
        // Streams which allocation was failing when the byte counts differ.
        EXPECT_EQ(bytes, 0) << "allocation " << fail;
    }
}

// Every joint type from its smallest definition and from each of its field
// forms: each field read back, through the joint's methods where it has one
// and from Box2D's joint otherwise, equals what the definition gave or the
// default. Body A sits at the origin; body B at (64, 32) pixels, turned by
// 0.5, so a local anchor of B and a world point differ. Scale 32.
namespace {

// kScale is the scale of the world below, and kAngleB the angle body B is turned to there.
constexpr float kScale = 32, kAngleB = 0.5f;

struct JointRow {
    // Fields appended after "type, bodyA, bodyB," in the definition. An empty string adds nothing.
    const char *def;                  // the fields after type, bodyA and bodyB
    // Expected local anchors in pixels. NAN in the x slot skips that check.
    float anchorA[2], anchorB[2];     // local anchors in pixels (NAN: not checked)
    // Each expression is run as "return <expr>" with the joint in the global j.
    std::vector<std::string> getters; // Lua expressions on `j` that must be true
    // Checks made on the Box2D joint itself, in metres, for fields with no Lua getter. null skips
    // them.
    std::function<void(b2Joint *)> box2d;
};

// Body B's point for a local one, in pixels.
b2Vec2 on_body_b(const float local[2])
{
    // Rotates the local point by B's angle and adds B's position (64, 32). For example, local (0,
    // 16) becomes (64 - 16 sin 0.5, 32 + 16 cos 0.5), about (56.33, 46.04).
    float c = cosf(kAngleB), s = sinf(kAngleB);
    return b2Vec2(64 + local[0] * c - local[1] * s, 32 + local[0] * s + local[1] * c);
}

void expect_vec(const b2Vec2 &got, float x, float y, const char *what)
{
    // Box2D-side values are in metres, so the tolerance is tight.
    EXPECT_NEAR(got.x, x, 1e-5) << what;
    EXPECT_NEAR(got.y, y, 1e-5) << what;
}

} // namespace

// Creates every row's joint in one world, reads its fields back, then retries the definition
// without each of its bodies.
TEST_F(B2d, EveryJointTypeFromEachFieldForm)
{
    // Row notes. Given a world anchor, a revolute joint takes its reference angle from the bodies,
    // 0.5, ignoring referenceAngle = 2 and localAnchorA. Axes are normalised, so (0, 2) becomes
    // (0, 1). Pixel fields reach Box2D divided by 32. For example, localAnchorB (-16, 8) px
    // becomes (-0.5, 0.25) m, and pulley lengths of 64 and 96 px become 2 and 3 m. A missing x or
    // y in a point defaults to 0. The distance length formula is the span from A's anchor (16, 0)
    // to B's local (0, 16) in world space.
    const std::vector<std::pair<int, JointRow>> rows = {
        // revolute: defaults; the world-point form; the local form with every field
        {1,
         {"",
          {0, 0},
          {0, 0},
          {"j:getReferenceAngle() == 0", "j:isLimitEnabled() == false", "j:getLowerLimit() == 0",
           "j:getUpperLimit() == 0", "j:isMotorEnabled() == false", "j:getMotorSpeed() == 0",
           "j:getMaxMotorTorque() == 0"},
          [](b2Joint *j) { EXPECT_FALSE(j->GetCollideConnected()); }}},
        {1,
         {"anchor = {x = 32, y = 0}, referenceAngle = 2, localAnchorA = {x = 99, y = 99}",
          {32, 0},
          {NAN, NAN},
          {"near(j:getReferenceAngle(), 0.5, 1e-5)", "near(select(1, j:getAnchorB()), 32, 1e-3)",
           "near(select(2, j:getAnchorB()), 0, 1e-3)"},
          nullptr}},
        {1,
         {"localAnchorA = {x = 32, y = 0}, localAnchorB = {x = -16, y = 8}, referenceAngle = 0.25, "
          "enableLimit = true, lowerAngle = -0.5, upperAngle = 0.75, enableMotor = true, motorSpeed = 2, "
          "maxMotorTorque = 3, collideConnected = true",
          {32, 0},
          {-16, 8},
          {"j:getReferenceAngle() == 0.25", "j:isLimitEnabled()", "j:getLowerLimit() == -0.5",
           "j:getUpperLimit() == 0.75", "j:isMotorEnabled()", "j:getMotorSpeed() == 2", "j:getMaxMotorTorque() == 3"},
          [](b2Joint *j) {
              EXPECT_TRUE(j->GetCollideConnected());
              // -16 and 8 px divided by the scale of 32 give -0.5 and 0.25 m.
              expect_vec(static_cast<b2RevoluteJoint *>(j)->GetLocalAnchorB(), -0.5f, 0.25f, "revolute B");
          }}},
        {1, {"localAnchorB = {y = 16}", {0, 0}, {0, 16}, {"j:getReferenceAngle() == 0"}, nullptr}},
        // prismatic
        {2,
         {"",
          {0, 0},
          {0, 0},
          {"j:getReferenceAngle() == 0", "j:isLimitEnabled() == false", "j:getLowerLimit() == 0",
           "j:getUpperLimit() == 0", "j:isMotorEnabled() == false", "j:getMotorSpeed() == 0"},
          [](b2Joint *j) {
              auto *p = static_cast<b2PrismaticJoint *>(j);
              expect_vec(p->GetLocalAxisA(), 1, 0, "prismatic axis");
              // The prismatic default definition leaves the motor force at 0.
              EXPECT_EQ(p->GetMaxMotorForce(), 0);
          }}},
        {2,
         {"localAnchorA = {x = 32, y = 32}, localAnchorB = {x = -32}, localAxisA = {x = 0, y = 2}, "
          "referenceAngle = 0.1, enableLimit = true, lowerTranslation = -1, upperTranslation = 1, "
          "enableMotor = true, motorSpeed = 1.5, maxMotorForce = 4",
          {32, 32},
          {-32, 0},
          {"near(j:getReferenceAngle(), 0.1, 1e-6)", "j:isLimitEnabled()", "j:getLowerLimit() == -1",
           "j:getUpperLimit() == 1", "j:isMotorEnabled()", "j:getMotorSpeed() == 1.5"},
          [](b2Joint *j) {
              auto *p = static_cast<b2PrismaticJoint *>(j);
              expect_vec(p->GetLocalAxisA(), 0, 1, "prismatic axis");
              // maxMotorForce is not scaled, so it stays 4.
              EXPECT_EQ(p->GetMaxMotorForce(), 4);
          }}},
        // distance: one pixel by default; 0 keeps the anchors' distance
        {3, {"", {0, 0}, {0, 0}, {"j:getLength() == 1", "j:getFrequency() == 0", "j:getDampingRatio() == 0"}, nullptr}},
        {3,
         {"localAnchorA = {x = 16}, localAnchorB = {y = 16}, length = 0, frequencyHz = 2, dampingRatio = 0.3",
          {16, 0},
          {0, 16},
          {"near(j:getLength(), math.sqrt((64 - 16 * math.sin(0.5) - 16) ^ 2 + (32 + 16 * math.cos(0.5)) ^ 2), 1e-3)",
           "j:getFrequency() == 2", "near(j:getDampingRatio(), 0.3, 1e-6)"},
          nullptr}},
        {3, {"length = 48", {0, 0}, {0, 0}, {"j:getLength() == 48"}, nullptr}},
        // pulley: its default anchors are pixels, and its bodies collide
        {4,
         {"",
          {-1, 0},
          {1, 0},
          {},
          [](b2Joint *j) {
              auto *p = static_cast<b2PulleyJoint *>(j);
              EXPECT_TRUE(j->GetCollideConnected());
              // The default ground anchors are (-1, 1) and (1, 1) px, hence 1/32 m each way.
              expect_vec(p->GetGroundAnchorA(), -1 / kScale, 1 / kScale, "pulley ground A");
              expect_vec(p->GetGroundAnchorB(), 1 / kScale, 1 / kScale, "pulley ground B");
              EXPECT_EQ(p->GetLengthA(), 0);
              EXPECT_EQ(p->GetLengthB(), 0);
              EXPECT_EQ(p->GetRatio(), 1);
          }}},
        {4,
         {"localAnchorA = {x = 8, y = 0}, localAnchorB = {x = 0, y = 8}, groundAnchorA = {x = 0, y = -64}, "
          "groundAnchorB = {x = 64, y = -64}, lengthA = 64, lengthB = 96, ratio = 2, collideConnected = false",
          {8, 0},
          {0, 8},
          {},
          [](b2Joint *j) {
              auto *p = static_cast<b2PulleyJoint *>(j);
              EXPECT_FALSE(j->GetCollideConnected());
              // Ground anchors (0, -64) and (64, -64) px become (0, -2) and (2, -2) m.
              expect_vec(p->GetGroundAnchorA(), 0, -2, "pulley ground A");
              expect_vec(p->GetGroundAnchorB(), 2, -2, "pulley ground B");
              EXPECT_EQ(p->GetLengthA(), 2);
              EXPECT_EQ(p->GetLengthB(), 3);
              EXPECT_EQ(p->GetRatio(), 2);
          }}},
        // mouse: its anchors are the target
        {5,
         {"",
          {NAN, NAN},
          {NAN, NAN},
          {"select(1, j:getTarget()) == 0", "select(2, j:getTarget()) == 0", "j:getMaxForce() == 0",
           "j:getFrequency() == 5", "near(j:getDampingRatio(), 0.7, 1e-6)"},
          nullptr}},
        {5,
         {"target = {x = 64, y = 16}, maxForce = 10, frequencyHz = 3, dampingRatio = 0.2",
          {NAN, NAN},
          {NAN, NAN},
          {"select(1, j:getTarget()) == 64", "select(2, j:getTarget()) == 16", "j:getMaxForce() == 10",
           "j:getFrequency() == 3", "near(j:getDampingRatio(), 0.2, 1e-6)"},
          nullptr}},
        // wheel: the spring has no method, so it is read from the joint
        {7,
         {"",
          {0, 0},
          {0, 0},
          {"j:isMotorEnabled() == false", "j:getMotorSpeed() == 0", "j:getMaxMotorTorque() == 0"},
          [](b2Joint *j) {
              expect_vec(static_cast<b2WheelJoint *>(j)->GetLocalAxisA(), 1, 0, "wheel axis");
              // The wheel's spring values are kept in the joint's user data, with defaults of 2 Hz
              // and 0.7 damping. Box2D's stiffness comes out positive from them.
              EXPECT_EQ(j->GetUserData().frequencyHz, 2);
              EXPECT_FLOAT_EQ(j->GetUserData().dampingRatio, 0.7f);
              EXPECT_GT(static_cast<b2WheelJoint *>(j)->GetStiffness(), 0);
          }}},
        {7,
         {"localAnchorA = {x = -32}, localAnchorB = {x = 32, y = -32}, localAxisA = {x = 0, y = -3}, "
          "enableMotor = true, maxMotorTorque = 5, motorSpeed = -1, frequencyHz = 4, dampingRatio = 0.5",
          {-32, 0},
          {32, -32},
          {"j:isMotorEnabled()", "j:getMotorSpeed() == -1", "j:getMaxMotorTorque() == 5"},
          [](b2Joint *j) {
              // The axis (0, -3) is normalised to (0, -1).
              expect_vec(static_cast<b2WheelJoint *>(j)->GetLocalAxisA(), 0, -1, "wheel axis");
              EXPECT_EQ(j->GetUserData().frequencyHz, 4);
              EXPECT_EQ(j->GetUserData().dampingRatio, 0.5f);
          }}},
        // weld
        {8,
         {"",
          {0, 0},
          {0, 0},
          {"j:getReferenceAngle() == 0", "j:getFrequency() == 0", "j:getDampingRatio() == 0"},
          nullptr}},
        {8,
         {"localAnchorA = {x = 16, y = 16}, localAnchorB = {x = -16}, referenceAngle = 0.3, frequencyHz = 6, "
          "dampingRatio = 0.1",
          {16, 16},
          {-16, 0},
          {"near(j:getReferenceAngle(), 0.3, 1e-6)", "j:getFrequency() == 6", "near(j:getDampingRatio(), 0.1, 1e-6)"},
          nullptr}},
        // friction
        {9,
         {"",
          {0, 0},
          {0, 0},
          {"j:getMaxForce() == 0"},
          [](b2Joint *j) { EXPECT_EQ(static_cast<b2FrictionJoint *>(j)->GetMaxTorque(), 0); }}},
        {9,
         {"localAnchorA = {x = 8}, localAnchorB = {y = -8}, maxForce = 2, maxTorque = 3",
          {8, 0},
          {0, -8},
          {"j:getMaxForce() == 2"},
          [](b2Joint *j) { EXPECT_EQ(static_cast<b2FrictionJoint *>(j)->GetMaxTorque(), 3); }}},
        // rope: a distance joint of Box2D's with no lower bound than Box2D's
        // shortest length (which a length of 0 also becomes)
        {10,
         {"",
          {-1, 0},
          {1, 0},
          {"j:getType() == 10"},
          [](b2Joint *j) { EXPECT_EQ(static_cast<b2DistanceJoint *>(j)->GetMaxLength(), b2_linearSlop); }}},
        {10,
         {"localAnchorA = {x = 4, y = 4}, localAnchorB = {x = -4}, maxLength = 96",
          {4, 4},
          {-4, 0},
          {},
          [](b2Joint *j) {
              // maxLength of 96 px is 3 m. The lower bound is Box2D's linear slop, as for the
              // default rope.
              EXPECT_EQ(static_cast<b2DistanceJoint *>(j)->GetMaxLength(), 3);
              EXPECT_EQ(static_cast<b2DistanceJoint *>(j)->GetMinLength(), b2_linearSlop);
          }}},
    };
    // Body A sits at the origin unturned, so its local anchors equal world points. B is at (64,
    // 32) px turned by 0.5, matching on_body_b.
    ASSERT_EQ(lua("w = b2d.newWorld(0, 0, true, 32) a = box(w, 0, 0, 16, 16) b = box(w, 64, 32, 16, 16) "
                  "b:setAngle(0.5)"),
              "");
    for (const auto &[type, row] : rows) {
        // The row's fields are joined after a comma only when non-empty, giving for example "{type
        // = 3, bodyA = a, bodyB = b, length = 48}".
        std::string def = "{type = " + std::to_string(type) + ", bodyA = a, bodyB = b" +
                          (*row.def ? std::string(", ") + row.def : std::string()) + "}";
        // Tags every failure inside this iteration with the definition that produced it.
        SCOPED_TRACE(def);
        // Each row makes a new joint in the same world and leaves it in the global j, which the
        // getters and the Box2D lookup then read.
        ASSERT_EQ(lua("j = w:createJoint(" + def + ") return j:getType()"), std::to_string(type));
        for (const std::string &g : row.getters) EXPECT_EQ(lua("return " + g), "true") << g;
        // A is unturned at the origin, so anchorA is compared with getAnchorA directly.
        if (!std::isnan(row.anchorA[0])) {
            EXPECT_EQ(lua("local x, y = j:getAnchorA() return near(x, " + std::to_string(row.anchorA[0]) +
                          ", 1e-3), near(y, " + std::to_string(row.anchorA[1]) + ", 1e-3)"),
                      "true,true");
        }
        if (!std::isnan(row.anchorB[0])) {
            // B's expected anchor is its local anchor carried into world pixels.
            b2Vec2 p = on_body_b(row.anchorB);
            EXPECT_EQ(lua("local x, y = j:getAnchorB() return near(x, " + std::to_string(p.x) + ", 1e-3), near(y, " +
                          std::to_string(p.y) + ", 1e-3)"),
                      "true,true");
        }
        if (row.box2d) {
            using namespace XLUA;
            // Fetches the Box2D joint behind the handle in global j. kavoz_b2d_opt returns nullptr
            // for anything not of this kind.
            lua_State *L = vm->L;
            lua_getglobal(L, "j");
            auto *j = static_cast<b2Joint *>(kavoz_b2d_opt(L, -1, KAVOZ_B2D_JOINT, nullptr));
            // Pops the global so the state's stack is as it was before the next lua() call.
            lua_pop(L, 1);
            ASSERT_NE(j, nullptr);
            row.box2d(j);
        }
        // the same definition without one of its bodies
        for (const char *drop : {"bodyA", "bodyB"}) {
            // Removing either body from a definition that was otherwise accepted must give the
            // same "The body is nil" error for every joint type.
            EXPECT_EQ(lua("local d = " + def + " d." + drop + " = nil return select(2, pcall(w.createJoint, w, d))"),
                      "The body is nil")
                << drop;
        }
    }
}
