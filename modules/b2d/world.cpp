// The physics module's world: opening the module, `newWorld`, the world
// methods, the listeners that connect Box2D's callbacks to Lua, and the
// helpers every binding shares.
#include "b2d/world.h"

#include <float.h>
#include <math.h>
#include <new>
#include <stdarg.h>
#include <stdio.h>

#include "b2d/b2d.h"
#include "display/ram.h"
#include "script/binding.h"
#include "vm/vm.h"

using namespace XLUA;

// ---------------------------------------------------------------------------
// Shared helpers

static float to_float(lua_State *L, int idx, lua_Number n)
{
    // Written as a negated comparison so that NaN also fails. Infinities and doubles beyond float
    // range fail too: 1e39 is rejected rather than turned into infinity.
    if (!(fabs(n) <= FLT_MAX)) luaL_argerror(L, idx, "finite number expected");
    return static_cast<float>(n);
}

float kavoz_b2d_num(lua_State *L, int idx) { return to_float(L, idx, luaL_checknumber(L, idx)); }

float kavoz_b2d_num0(lua_State *L, int idx)
{
    // Only a real number counts: a numeric string such as "3" gives 0 here.
    return lua_type(L, idx) == LUA_TNUMBER ? to_float(L, idx, lua_tonumber(L, idx)) : 0.0f;
}

float kavoz_b2d_arg_m(lua_State *L, int idx, float scale)
{
    // Divided in double, before the narrowing cast, so a large pixel value is checked rather than
    // overflowing. For example, 5e8 pixels at scale 100 is 5e6 m, which is beyond the bound and
    // raises an error.
    double m = luaL_checknumber(L, idx) / static_cast<double>(scale);
    if (!isfinite(m)) luaL_argerror(L, idx, "not a finite number after scaling");
    if (fabs(m) > KAVOZ_B2D_MAX_METRES) {
        char why[96];
        snprintf(why, sizeof why, "%g m after scaling, beyond %g m", m, KAVOZ_B2D_MAX_METRES);
        luaL_argerror(L, idx, why);
    }
    return static_cast<float>(m);
}

float kavoz_b2d_to_m(lua_State *L, double pixels, float scale, const char *what, ...)
{
    double m = pixels / static_cast<double>(scale);
    // On success `what` is never formatted. On failure the formatted name stays pushed so that
    // both error messages can read it at -1.
    if (isfinite(m) && fabs(m) <= KAVOZ_B2D_MAX_METRES) return static_cast<float>(m);
    va_list ap;
    va_start(ap, what);
    lua_pushvfstring(L, what, ap);
    va_end(ap);
    if (!isfinite(m)) luaL_error(L, "%s is not a finite number after scaling", lua_tostring(L, -1));
    char why[96];
    snprintf(why, sizeof why, "%g m after scaling, beyond %g m", m, KAVOZ_B2D_MAX_METRES);
    luaL_error(L, "%s is %s", lua_tostring(L, -1), why);
    return 0;
}

// Lua truth: only nil and false are false, so 0 is true.
bool kavoz_b2d_flag(lua_State *L, int idx) { return lua_toboolean(L, idx) != 0; }

void kavoz_b2d_push_ref(lua_State *L, int ref)
{
    // Registry references of 0 or below (cleared, LUA_NOREF, LUA_REFNIL) are treated as no value.
    if (ref > 0)
        lua_rawgeti(L, LUA_REGISTRYINDEX, ref);
    else
        lua_pushnil(L);
}

int kavoz_b2d_return_ref(lua_State *L, int ref)
{
    if (ref <= 0) return 0;
    lua_rawgeti(L, LUA_REGISTRYINDEX, ref);
    return 1;
}

void kavoz_b2d_release_ref(lua_State *L, int *ref)
{
    int old = *ref;
    *ref = 0;
    // The slot is zeroed before the unref, so it never holds a reference that has already been
    // released.
    if (old > 0) luaL_unref(L, LUA_REGISTRYINDEX, old);
}

void kavoz_b2d_set_ref(lua_State *L, int idx, int *ref)
{
    // The old value is released first; a nil or absent argument then leaves the slot at 0.
    kavoz_b2d_release_ref(L, ref);
    if (lua_isnoneornil(L, idx)) return;
    lua_pushvalue(L, idx);
    *ref = luaL_ref(L, LUA_REGISTRYINDEX);
}

void kavoz_b2d_check_unlocked(lua_State *L, kavoz_b2d_world *w)
{
    // Box2D's world is locked while a step runs its callbacks, and creating or destroying objects
    // then is not allowed; this turns that case into a Lua error.
    if (w->world.IsLocked()) luaL_error(L, "the physics world is in the middle of a step");
}

void kavoz_b2d_push_body(lua_State *L, kavoz_b2d_world *w, b2Body *b)
{
    kavoz_b2d_push(L, KAVOZ_B2D_BODY, b, b ? b->GetUserData().serial : 0, w);
}

void kavoz_b2d_push_fixture(lua_State *L, kavoz_b2d_world *w, b2Fixture *f)
{
    kavoz_b2d_push(L, KAVOZ_B2D_FIXTURE, f, f ? f->GetUserData().serial : 0, w);
}

void kavoz_b2d_push_joint(lua_State *L, kavoz_b2d_world *w, b2Joint *j)
{
    kavoz_b2d_push(L, KAVOZ_B2D_JOINT, j, j ? j->GetUserData().serial : 0, w);
}

void kavoz_b2d_push_contact(lua_State *L, kavoz_b2d_world *w, b2Contact *c)
{
    // Contacts carry no serial of their own, so they are always pushed with 0.
    kavoz_b2d_push(L, KAVOZ_B2D_CONTACT, c, 0, w);
}

bool kavoz_b2d_field_vec(lua_State *L, int t, const char *name, b2Vec2 *v, const char *where)
{
    bool present = lua_getfield(L, t, name) != LUA_TNIL;
    if (present) {
        if (!lua_istable(L, -1)) luaL_error(L, "%s%s must be a table with x and y", where, name);
        int top = lua_gettop(L);
        // Only the listed form is refused. A table with neither form or with both is still read by
        // name, and a missing x or y keeps v's earlier value.
        if (kavoz_b2d_point_form(L, top) == KAVOZ_B2D_POINT_LIST)
            luaL_error(L, "%s%s must be {x = .., y = ..}, not {x, y}", where, name);
        const char *inner = lua_pushfstring(L, "%s%s.", where, name);
        kavoz_b2d_field_num(L, top, "x", &v->x, inner);
        kavoz_b2d_field_num(L, top, "y", &v->y, inner);
        // Pops the prefix string pushed above; the pop below removes the field value itself.
        lua_pop(L, 1);
    }
    lua_pop(L, 1);
    return present;
}

kavoz_b2d_point_kind kavoz_b2d_point_form(lua_State *L, int t)
{
    // Each lua_getfield and lua_rawgeti sits left of ||, so all four always run and exactly four
    // values are popped. {x = 1, 2} sets both flags and is read as NONE.
    bool named = lua_getfield(L, t, "x") != LUA_TNIL;
    named = lua_getfield(L, t, "y") != LUA_TNIL || named;
    bool listed = lua_rawgeti(L, t, 1) != LUA_TNIL;
    listed = lua_rawgeti(L, t, 2) != LUA_TNIL || listed;
    lua_pop(L, 4);
    if (named == listed) return KAVOZ_B2D_POINT_NONE;
    return named ? KAVOZ_B2D_POINT_NAMED : KAVOZ_B2D_POINT_LIST;
}

bool kavoz_b2d_field_num(lua_State *L, int t, const char *name, float *v, const char *where)
{
    bool present = lua_getfield(L, t, name) != LUA_TNIL;
    if (present) {
        int isnum = 0;
        // lua_tonumberx also accepts numeric strings; the finiteness test has the same
        // NaN-catching form as to_float.
        lua_Number n = lua_tonumberx(L, -1, &isnum);
        if (!isnum) luaL_error(L, "%s%s must be a number", where, name);
        if (!(fabs(n) <= FLT_MAX)) luaL_error(L, "%s%s must be a finite number", where, name);
        *v = static_cast<float>(n);
    }
    lua_pop(L, 1);
    return present;
}

bool kavoz_b2d_field_bool(lua_State *L, int t, const char *name, bool *v)
{
    bool present = lua_getfield(L, t, name) != LUA_TNIL;
    // Any non-nil value counts as present, so false is stored as false rather than skipped.
    if (present) *v = lua_toboolean(L, -1) != 0;
    lua_pop(L, 1);
    return present;
}

// ---------------------------------------------------------------------------
// Destruction listener

void kavoz_b2d_goodbye::SayGoodbye(b2Joint *joint)
{
    b2JointUserData &ud = joint->GetUserData();
    // Box2D calls this for joints it removes along with a body; destroyJoint and world_free call
    // it directly. Zeroing the serial marks the user data as released.
    kavoz_b2d_release_ref(owner->L, &ud.ref);
    kavoz_b2d_untrack(ud.serial);
    ud.serial = 0;
}

void kavoz_b2d_goodbye::SayGoodbye(b2Fixture *fixture)
{
    b2FixtureUserData &ud = fixture->GetUserData();
    kavoz_b2d_release_ref(owner->L, &ud.ref);
    kavoz_b2d_untrack(ud.serial);
    ud.serial = 0;
    // Removing a fixture removes its contacts, so contact handles made earlier must look their
    // contact up again.
    owner->epoch++;
}

void kavoz_b2d_world_free(kavoz_b2d_world *w)
{
    lua_State *L = w->L;
    // Joints go first, then each body's fixtures, then the body itself, so every registry
    // reference and tracked serial is dropped before the Box2D objects go away.
    for (b2Joint *j = w->world.GetJointList(); j; j = j->GetNext()) w->goodbye.SayGoodbye(j);
    for (b2Body *b = w->world.GetBodyList(); b; b = b->GetNext()) {
        for (b2Fixture *f = b->GetFixtureList(); f; f = f->GetNext()) w->goodbye.SayGoodbye(f);
        b2BodyUserData &ud = b->GetUserData();
        kavoz_b2d_release_ref(L, &ud.ref);
        kavoz_b2d_untrack(ud.serial);
        ud.serial = 0;
    }
    kavoz_b2d_untrack(w->serial);
    // A world that ran out of memory mid-step is only freed; its lists are
    // still whole, so Box2D's own teardown walks them safely.
    w->world.SetDestructionListener(nullptr);
    delete w;
    // L was read before the delete because w is gone at this point.
    kavoz_lua_mem_release(L, sizeof(kavoz_b2d_world));
}

// ---------------------------------------------------------------------------
// Listeners living for one call

namespace {

// Keeps the collector from running while Box2D walks its own lists: a
// finalizer of the cart could otherwise change the world under the walk.
struct gc_paused {
    lua_State *L;
    bool was;
    // Records whether the collector was running, so the destructor restarts it only in that case
    // and nested pauses stay correct.
    explicit gc_paused(lua_State *L_) : L(L_), was(lua_gc(L_, LUA_GCISRUNNING) != 0) { lua_gc(L, LUA_GCSTOP); }
    ~gc_paused()
    {
        if (was) lua_gc(L, LUA_GCRESTART);
    }
};

// Writes five entries per contact that begins or ends touching.
struct contact_collector : b2ContactListener {
    lua_State *L;
    kavoz_b2d_world *w;
    int next = 1;
    int table;

    contact_collector(lua_State *L_, kavoz_b2d_world *w_, int table_) : L(L_), w(w_), table(table_)
    {
        // The listener is installed for the collector's lifetime only. The destructor removes it,
        // so no callback outlives the table index it writes to.
        w->world.SetContactListener(this);
    }
    ~contact_collector() override { w->world.SetContactListener(nullptr); }

    void record(b2Contact *c, bool begin)
    {
        b2Fixture *fa = c->GetFixtureA(), *fb = c->GetFixtureB();
        // Entry order per contact: the begin flag (true on begin, false on end), body A's value,
        // body B's value, fixture A's value, fixture B's value. Nil values leave holes.
        lua_pushboolean(L, begin ? 1 : 0);
        lua_rawseti(L, table, next);
        kavoz_b2d_push_ref(L, fa->GetBody()->GetUserData().ref);
        lua_rawseti(L, table, next + 1);
        kavoz_b2d_push_ref(L, fb->GetBody()->GetUserData().ref);
        lua_rawseti(L, table, next + 2);
        kavoz_b2d_push_ref(L, fa->GetUserData().ref);
        lua_rawseti(L, table, next + 3);
        kavoz_b2d_push_ref(L, fb->GetUserData().ref);
        lua_rawseti(L, table, next + 4);
        next += 5;
    }
    void BeginContact(b2Contact *c) override { record(c, true); }
    void EndContact(b2Contact *c) override { record(c, false); }
};

struct query_collector : b2QueryCallback {
    lua_State *L;
    int next = 1;
    int table;

    query_collector(lua_State *L_, int table_) : L(L_), table(table_) {}
    bool ReportFixture(b2Fixture *f) override
    {
        kavoz_b2d_push_ref(L, f->GetBody()->GetUserData().ref);
        lua_rawseti(L, table, next);
        kavoz_b2d_push_ref(L, f->GetUserData().ref);
        lua_rawseti(L, table, next + 1);
        next += 2;
        // Returning true keeps the query going, so every overlapping fixture is reported, two
        // entries each.
        return true;
    }
};

kavoz_b2d_world *check_world(lua_State *L)
{
    // The world is always argument 1 of its methods.
    return static_cast<kavoz_b2d_world *>(kavoz_b2d_check(L, 1, KAVOZ_B2D_WORLD, nullptr));
}

// Result tables a cart hands back for reuse are filled from 1; the number
// of entries written last time is kept beside them (a weak-keyed registry
// table), since nil user values leave holes that cut the length operator
// short.
const char *const kResultCounts = "kavoz.b2d.results";

void push_result_counts(lua_State *L)
{
    // The table is created lazily on first use and always left pushed. Its weak keys let a result
    // table the cart drops be collected.
    if (lua_getfield(L, LUA_REGISTRYINDEX, kResultCounts) == LUA_TTABLE) return;
    lua_pop(L, 1);
    lua_createtable(L, 0, 2);
    lua_createtable(L, 0, 1);
    lua_pushliteral(L, "k");
    lua_setfield(L, -2, "__mode");
    lua_setmetatable(L, -2);
    lua_pushvalue(L, -1);
    lua_setfield(L, LUA_REGISTRYINDEX, kResultCounts);
}

// The result table: argument idx when it is a table, else a new one. Pushes
// it and returns the number of entries that may need clearing: what the
// module wrote into it last time, or its border when that is larger (the
// cart's own entries go too).
lua_Integer result_table(lua_State *L, int idx)
{
    if (!lua_istable(L, idx)) {
        lua_newtable(L);
        return 0;
    }
    lua_pushvalue(L, idx);
    push_result_counts(L);
    lua_pushvalue(L, -2);
    // The stack at this point holds: the table, the counts table, and the table again as a key.
    // rawget swaps the key for the stored count, and the pop of two leaves the table on top.
    lua_Integer kept = lua_rawget(L, -2) == LUA_TNUMBER ? lua_tointeger(L, -1) : 0;
    lua_pop(L, 2);
    lua_Integer border = static_cast<lua_Integer>(lua_rawlen(L, -1));
    // For example, if 10 entries were written last time but a hole leaves the border at 3, then 10
    // are cleared. If the cart has since filled the table to 20, then 20 are cleared.
    return kept > border ? kept : border;
}

// Clears entries from..old and remembers that the table now holds from - 1.
void clear_tail(lua_State *L, int table, lua_Integer from, lua_Integer old)
{
    // For example, two contacts give from = 11; with old = 15, entries 11..15 become nil and 10 is
    // stored. When from exceeds old, nothing is cleared.
    for (lua_Integer i = from; i <= old; i++) {
        lua_pushnil(L);
        lua_rawseti(L, table, i);
    }
    push_result_counts(L);
    lua_pushvalue(L, table);
    lua_pushinteger(L, from - 1);
    // The stack is counts, table, count, so the counts table sits at -3.
    lua_rawset(L, -3);
    lua_pop(L, 1);
}

// Runs a step; memory running out (or a Lua error from a listener) inside
// Box2D leaves the world unusable.
template <typename F> void guarded(lua_State *L, kavoz_b2d_world *w, F &&fn)
{
    kavoz_b2d_check_unlocked(L, w);
    // The epoch is bumped both before and after the step: contacts may be destroyed during it, and
    // both bumps still happen around a step that returns normally.
    w->epoch++;
    try {
        fn();
    } catch (const b2OutOfMemory &) {
        w->dead = true;
        luaL_error(L, "not enough memory for the physics world");
    } catch (...) {
        w->dead = true;
        throw;
    }
    w->epoch++;
}

int w_gc(lua_State *L)
{
    auto *h = static_cast<kavoz_b2d_handle *>(kavoz_b2d_checkudata(L, 1, KAVOZ_B2D_WORLD));
    // Only an owned world handle frees the world. The handle is emptied first, so a later __gc or
    // use of it finds nothing.
    if (h->object && h->owned && h->type == KAVOZ_B2D_WORLD) {
        auto *w = static_cast<kavoz_b2d_world *>(h->object);
        h->object = nullptr;
        h->type = 0;
        kavoz_b2d_world_free(w);
    }
    return 0;
}

b2BodyType read_body_type(lua_State *L, lua_Integer t)
{
    // 0..2 are the staticBody, kinematicBody and dynamicBody constants set when the module opens.
    if (t < 0 || t > 2) luaL_error(L, "unknown body type %d", static_cast<int>(t));
    return static_cast<b2BodyType>(t);
}

int w_createBody(lua_State *L)
{
    // Called before any handle is read, as kavoz_b2d_make_room requires.
    kavoz_b2d_make_room(L);
    kavoz_b2d_world *w = check_world(L);
    float s = w->scale;
    b2BodyDef def;
    if (lua_istable(L, 2)) {
        float n = 0;
        if (lua_getfield(L, 2, "type") != LUA_TNIL) {
            int isint = 0;
            // lua_tointegerx needs an integral value: 2.0 is accepted, 2.5 raises an error.
            lua_Integer t = lua_tointegerx(L, -1, &isint);
            if (!isint) luaL_error(L, "createBody: type must be a number");
            def.type = read_body_type(L, t);
        }
        lua_pop(L, 1);
        const char *where = "createBody: ";
        b2Vec2 v(0, 0);
        // Position and linear velocity are given in pixels and divided by the scale; angle,
        // angular velocity, damping and gravityScale are passed through unchanged.
        if (kavoz_b2d_field_vec(L, 2, "position", &v, where))
            def.position = b2Vec2(kavoz_b2d_to_m(L, v.x, s, "createBody: position.x"),
                                  kavoz_b2d_to_m(L, v.y, s, "createBody: position.y"));
        if (kavoz_b2d_field_num(L, 2, "angle", &n, where)) def.angle = n;
        v.Set(0, 0);
        if (kavoz_b2d_field_vec(L, 2, "linearVelocity", &v, where))
            def.linearVelocity = b2Vec2(kavoz_b2d_to_m(L, v.x, s, "createBody: linearVelocity.x"),
                                        kavoz_b2d_to_m(L, v.y, s, "createBody: linearVelocity.y"));
        if (kavoz_b2d_field_num(L, 2, "angularVelocity", &n, where)) def.angularVelocity = n;
        if (kavoz_b2d_field_num(L, 2, "linearDamping", &n, where)) def.linearDamping = n;
        if (kavoz_b2d_field_num(L, 2, "angularDamping", &n, where)) def.angularDamping = n;
        kavoz_b2d_field_bool(L, 2, "allowSleep", &def.allowSleep);
        kavoz_b2d_field_bool(L, 2, "awake", &def.awake);
        kavoz_b2d_field_bool(L, 2, "fixedRotation", &def.fixedRotation);
        kavoz_b2d_field_bool(L, 2, "bullet", &def.bullet);
        // The cart's "active" field sets Box2D's enabled flag.
        kavoz_b2d_field_bool(L, 2, "active", &def.enabled);
        if (kavoz_b2d_field_num(L, 2, "gravityScale", &n, where)) def.gravityScale = n;
    }
    kavoz_b2d_check_unlocked(L, w);
    b2Body *b = nullptr;
    try {
        b = w->world.CreateBody(&def);
    } catch (const b2OutOfMemory &) {
        luaL_error(L, "not enough memory for a body");
    }
    // The serial is stored in the body's user data so that later pushes find the same tracked
    // entry.
    b->GetUserData().serial = kavoz_b2d_track(b, w);
    kavoz_b2d_push_body(L, w, b);
    return 1;
}

int w_destroyBody(lua_State *L)
{
    kavoz_b2d_world *w = check_world(L);
    kavoz_b2d_world *bw = nullptr;
    // A nil body is quietly ignored.
    if (lua_isnoneornil(L, 2)) return 0;
    kavoz_b2d_check(L, 2, KAVOZ_B2D_BODY, &bw);
    if (bw != w) luaL_error(L, "the body belongs to another world");
    kavoz_b2d_check_unlocked(L, w);
    auto *b = static_cast<b2Body *>(kavoz_b2d_clear(L, 2, KAVOZ_B2D_BODY, nullptr));
    b2BodyUserData &ud = b->GetUserData();
    kavoz_b2d_release_ref(L, &ud.ref);
    kavoz_b2d_untrack(ud.serial);
    ud.serial = 0;
    // The body's own data is released here. Box2D's DestroyBody reports its joints and fixtures to
    // the destruction listener, and destroying contacts calls for a new epoch.
    w->epoch++;
    w->world.DestroyBody(b);
    return 0;
}

int w_destroyJoint(lua_State *L)
{
    kavoz_b2d_world *w = check_world(L);
    kavoz_b2d_world *jw = nullptr;
    if (lua_isnoneornil(L, 2)) return 0;
    kavoz_b2d_check(L, 2, KAVOZ_B2D_JOINT, &jw);
    if (jw != w) luaL_error(L, "the joint belongs to another world");
    kavoz_b2d_check_unlocked(L, w);
    auto *j = static_cast<b2Joint *>(kavoz_b2d_clear(L, 2, KAVOZ_B2D_JOINT, nullptr));
    // Box2D reports a joint to the destruction listener only when it goes with a body, so an
    // explicit destroy releases the joint's data by hand.
    w->goodbye.SayGoodbye(j);
    w->world.DestroyJoint(j);
    return 0;
}

int w_setGravity(lua_State *L)
{
    kavoz_b2d_world *w = check_world(L);
    // Gravity is taken as given, not divided by the scale, just as in newWorld.
    w->world.SetGravity(b2Vec2(kavoz_b2d_num(L, 2), kavoz_b2d_num(L, 3)));
    return 0;
}

int w_getGravity(lua_State *L)
{
    b2Vec2 g = check_world(L)->world.GetGravity();
    lua_pushnumber(L, g.x);
    lua_pushnumber(L, g.y);
    return 2;
}

int w_setAllowSleeping(lua_State *L)
{
    check_world(L)->world.SetAllowSleeping(kavoz_b2d_flag(L, 2));
    return 0;
}

int w_getAllowSleeping(lua_State *L)
{
    lua_pushboolean(L, check_world(L)->world.GetAllowSleeping());
    return 1;
}

int w_setWarmStarting(lua_State *L)
{
    check_world(L)->world.SetWarmStarting(kavoz_b2d_flag(L, 2));
    return 0;
}

int w_getWarmStarting(lua_State *L)
{
    lua_pushboolean(L, check_world(L)->world.GetWarmStarting());
    return 1;
}

int w_getProxyCount(lua_State *L)
{
    lua_pushinteger(L, check_world(L)->world.GetProxyCount());
    return 1;
}

int w_getBodyCount(lua_State *L)
{
    lua_pushinteger(L, check_world(L)->world.GetBodyCount());
    return 1;
}

int w_getJointCount(lua_State *L)
{
    lua_pushinteger(L, check_world(L)->world.GetJointCount());
    return 1;
}

int w_getContactCount(lua_State *L)
{
    lua_pushinteger(L, check_world(L)->world.GetContactCount());
    return 1;
}

int w_getBodyList(lua_State *L)
{
    kavoz_b2d_world *w = check_world(L);
    // Pushes the head of the body list, which is nil for an empty world; the list is then walked
    // through the body handles.
    kavoz_b2d_push_body(L, w, w->world.GetBodyList());
    return 1;
}

int w_getJointList(lua_State *L)
{
    kavoz_b2d_world *w = check_world(L);
    kavoz_b2d_push_joint(L, w, w->world.GetJointList());
    return 1;
}

int w_getContactList(lua_State *L)
{
    kavoz_b2d_world *w = check_world(L);
    kavoz_b2d_push_contact(L, w, w->world.GetContactList());
    return 1;
}

int iterations(lua_State *L, int idx, int def)
{
    lua_Integer n = luaL_optinteger(L, idx, def);
    // Clamped to 1..1000: 0 becomes 1 and 5000 becomes 1000. The defaults at the call sites are 8
    // velocity and 3 position iterations.
    if (n < 1) return 1;
    if (n > 1000) return 1000;
    return static_cast<int>(n);
}

float time_step(lua_State *L)
{
    float dt = kavoz_b2d_num(L, 2);
    if (dt < 0) luaL_argerror(L, 2, "time step must not be negative");
    return dt;
}

int w_step(lua_State *L)
{
    kavoz_b2d_make_room(L);
    kavoz_b2d_world *w = check_world(L);
    float dt = time_step(L);
    int vi = iterations(L, 3, 8), pi = iterations(L, 4, 3);
    guarded(L, w, [&] { w->world.Step(dt, vi, pi); });
    return 0;
}

int w_stepWithContact(lua_State *L)
{
    kavoz_b2d_make_room(L);
    kavoz_b2d_world *w = check_world(L);
    float dt = time_step(L);
    int vi = iterations(L, 3, 8), pi = iterations(L, 4, 3);
    // The result table is pushed on top; its stack index is then used for every write.
    lua_Integer oldlen = result_table(L, 5);
    int table = lua_gettop(L);
    int next = 1;
    guarded(L, w, [&] {
        // Both guards live inside the lambda. The collector, built last, is removed first, so no
        // callback can arrive once collection has restarted.
        gc_paused paused(L);
        contact_collector collect(L, w, table);
        w->world.Step(dt, vi, pi);
        next = collect.next;
    });
    // next - 1 entries were written, five per contact; everything after them from the previous
    // fill is cleared.
    clear_tail(L, table, next, oldlen);
    // Drops anything left above the result table, so the table is the value returned.
    lua_settop(L, table);
    return 1;
}

int w_queryAABB(lua_State *L)
{
    kavoz_b2d_world *w = check_world(L);
    float s = w->scale;
    // All four coordinates are in pixels and scaled like other positions; the first pair becomes
    // the lower bound.
    float x1 = kavoz_b2d_arg_m(L, 2, s), y1 = kavoz_b2d_arg_m(L, 3, s);
    float x2 = kavoz_b2d_arg_m(L, 4, s), y2 = kavoz_b2d_arg_m(L, 5, s);
    lua_Integer oldlen = result_table(L, 6);
    int table = lua_gettop(L);
    b2AABB box;
    box.lowerBound.Set(x1, y1);
    box.upperBound.Set(x2, y2);
    query_collector query(L, table);
    {
        // The collector stays paused only while Box2D walks its tree and the callback writes into
        // the table.
        gc_paused paused(L);
        w->world.QueryAABB(&query, box);
    }
    clear_tail(L, table, query.next, oldlen);
    lua_settop(L, table);
    return 1;
}

// No operation makes ray-cast callback handles, so this only checks its
// arguments.
int w_rayCast(lua_State *L)
{
    check_world(L);
    kavoz_b2d_checkudata(L, 2, KAVOZ_B2D_RAYCAST);
    for (int i = 3; i <= 6; i++) kavoz_b2d_num(L, i);
    return 0;
}

int w_drawDebugData(lua_State *L)
{
    kavoz_b2d_world *w = check_world(L);
    // Missing, the default -1 becomes all bits set, so every debug-draw flag is on.
    uint32_t flags = static_cast<uint32_t>(luaL_optinteger(L, 2, -1));
    // Without a machine or its memory there is nothing to draw into, so the call does nothing.
    if (!w->draw.vm || !w->draw.vm->ram) return 0;
    w->draw.SetFlags(flags);
    kavoz_b2d_draw_world(&w->world, &w->draw, flags);
    return 0;
}

int b2d_newWorld(lua_State *L)
{
    float gx = static_cast<float>(luaL_optnumber(L, 1, 0));
    float gy = static_cast<float>(luaL_optnumber(L, 2, 0));
    bool sleep = lua_type(L, 3) == LUA_TBOOLEAN ? lua_toboolean(L, 3) != 0 : true;
    float scale = lua_isnoneornil(L, 4) ? 1.0f : kavoz_b2d_num(L, 4);
    if (!(scale > 0)) luaL_argerror(L, 4, "scale must be above 0");
    // Checked after the cast, so a double beyond float range, which the cast turns into infinity,
    // is refused.
    if (!isfinite(gx) || !isfinite(gy)) luaL_error(L, "gravity must be finite");
    kavoz_lua_check_open(L); // only the world's __gc frees it
    // The record itself (Box2D's step stack is inside it) counts like what
    // Box2D allocates for the world.
    if (!kavoz_lua_mem_hold(L, sizeof(kavoz_b2d_world))) luaL_error(L, "not enough memory for a physics world");
    // The main thread is used rather than L, which may be a coroutine. Box2D's allocations and
    // later callbacks are tied to a thread that lasts as long as the state.
    lua_rawgeti(L, LUA_REGISTRYINDEX, LUA_RIDX_MAINTHREAD);
    lua_State *main = lua_tothread(L, -1);
    lua_pop(L, 1);
    // Set before new so that Box2D's allocations inside the world's constructor already count
    // toward this state.
    b2_memOwner = main;
    kavoz_b2d_world *w = nullptr;
    try {
        w = new kavoz_b2d_world(b2Vec2(gx, gy));
    } catch (...) {
        kavoz_lua_mem_release(L, sizeof(kavoz_b2d_world));
        luaL_error(L, "not enough memory for a physics world");
    }
    w->world.SetAllowSleeping(sleep);
    w->scale = scale;
    w->L = main;
    w->goodbye.owner = w;
    // goodbye.owner is set before the listener is installed, so callbacks can reach w->L.
    w->world.SetDestructionListener(&w->goodbye);
    kavoz_vm *vm = kavoz_lua_vm(L);
    w->draw.vm = vm;
    // 0 when there is no machine, memory or definition.
    w->draw.bpp = vm && vm->ram && vm->ram->def ? vm->ram->def->bpp : 0;
    w->draw.scale = scale;
    w->world.SetDebugDraw(&w->draw);
    w->serial = kavoz_b2d_track(w, w);
    // The final argument marks the handle as owning, which is what lets w_gc free the world.
    kavoz_b2d_push(L, KAVOZ_B2D_WORLD, w, w->serial, nullptr, 1);
    return 1;
}

} // namespace

const luaL_Reg kavoz_b2d_world_methods[] = {
    {"__gc", w_gc},
    {"createBody", w_createBody},
    {"createJoint", kavoz_b2d_create_joint},
    {"destroyBody", w_destroyBody},
    {"destroyJoint", w_destroyJoint},
    {"setGravity", w_setGravity},
    {"getGravity", w_getGravity},
    {"setAllowSleeping", w_setAllowSleeping},
    {"getAllowSleeping", w_getAllowSleeping},
    {"setWarmStarting", w_setWarmStarting},
    {"getWarmStarting", w_getWarmStarting},
    {"getProxyCount", w_getProxyCount},
    {"getBodyCount", w_getBodyCount},
    {"getJointCount", w_getJointCount},
    {"getContactCount", w_getContactCount},
    {"getBodyList", w_getBodyList},
    {"getJointList", w_getJointList},
    {"getContactList", w_getContactList},
    {"step", w_step},
    {"stepWithContact", w_stepWithContact},
    {"queryAABB", w_queryAABB},
    {"rayCast", w_rayCast},
    {"drawDebugData", w_drawDebugData},
    {nullptr, nullptr},
};

// ---------------------------------------------------------------------------
// Module

// Box2D's blocks count toward the memory of the cart state that owns them.
static bool take_for(void *owner, size_t bytes) { return kavoz_lua_mem_take(static_cast<lua_State *>(owner), bytes); }
// owner is the lua_State stored in b2_memOwner by newWorld.
static void give_back(void *owner, size_t bytes) { kavoz_lua_mem_release(static_cast<lua_State *>(owner), bytes); }

void kavoz_b2d_make_room(lua_State *L)
{
    // 256 << 10 asks for 262144 bytes of room.
    kavoz_lua_mem_room(L, static_cast<size_t>(256) << 10);
}

int luaopen_kavoz_b2d(kavoz_vm *vm, lua_State *L)
{
    // The hooks are installed on every call, even when the module was already opened.
    b2_memTake = take_for;
    b2_memGive = give_back;
    int top = lua_gettop(L);
    // Any non-nil global b2d leaves everything as it was, with the stack restored.
    if (lua_getglobal(L, "b2d") != LUA_TNIL) {
        lua_settop(L, top);
        return 0;
    }
    lua_pop(L, 1);
    kavoz_b2d_createmeta(L, KAVOZ_B2D_META_WORLD, kavoz_b2d_world_methods);
    kavoz_b2d_createmeta(L, KAVOZ_B2D_META_JOINTEDGE, kavoz_b2d_jointedge_methods);
    kavoz_b2d_createmeta(L, KAVOZ_B2D_META_CONTACTEDGE, kavoz_b2d_contactedge_methods);
    kavoz_b2d_createmeta(L, KAVOZ_B2D_META_BODY, kavoz_b2d_body_methods);
    kavoz_b2d_createmeta(L, KAVOZ_B2D_META_JOINT, kavoz_b2d_joint_methods);
    kavoz_b2d_createmeta(L, KAVOZ_B2D_META_FIXTURE, kavoz_b2d_fixture_methods);
    kavoz_b2d_createmeta(L, KAVOZ_B2D_META_CONTACT, kavoz_b2d_contact_methods);
    lua_settop(L, top);

    lua_createtable(L, 0, 4);
    // vm rides along as newWorld's upvalue.
    lua_pushlightuserdata(L, vm);
    lua_pushcclosure(L, b2d_newWorld, 1);
    lua_setfield(L, -2, "newWorld");
    static const struct {
        const char *name;
        int value;
    } consts[] = {{"staticBody", 0}, {"kinematicBody", 1}, {"dynamicBody", 2}};
    for (const auto &c : consts) {
        lua_pushinteger(L, c.value);
        lua_setfield(L, -2, c.name);
    }
    lua_setglobal(L, "b2d");
    lua_settop(L, top);
    return 0;
}

bool kavoz_b2d_usemod(kavoz_vm *vm, lua_State *L)
{
    // The result of opening is ignored; using the module always reports success.
    luaopen_kavoz_b2d(vm, L);
    return true;
}
