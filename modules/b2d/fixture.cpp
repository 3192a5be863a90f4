// Fixtures: `createFixture` with its shapes, and the fixture methods.
#include <math.h>
#include <stdint.h>
#include <string.h>

#include <vector>

#include "b2d/world.h"
#include "script/binding.h"

using namespace XLUA;

namespace {

// Start of every error about the shape table; each message puts the field's path right after it,
// so errors read as "createFixture: shape.vertices[2] ...".
const char *const kWhere = "createFixture: shape.";

// One coordinate of a point table: element k of the table at p, a number
// (or nil for 0), in metres. `name` names the point in errors.
float point_coord(lua_State *L, int p, int k, float scale, const char *name)
{
    // A missing element (nil) leaves the coordinate at 0, so {5} reads as (5, 0).
    float v = 0;
    // Raw access: a metatable on the point table cannot supply or hide coordinates.
    if (lua_rawgeti(L, p, k) != LUA_TNIL) {
        int isnum = 0;
        lua_Number n = lua_tonumberx(L, -1, &isnum);
        if (!isnum) luaL_error(L, "%s%s[%d] must be a number", kWhere, name, k);
        // The number is handed over in pixels together with a format naming the element, so any
        // error the conversion raises points at the same element.
        v = kavoz_b2d_to_m(L, n, scale, "%s%s[%d]", kWhere, name, k);
    }
    // Pops the element pushed by lua_rawgeti, whether it was nil or a number.
    lua_pop(L, 1);
    return v;
}

// Shapes take points as {x, y}: one written {x = .., y = ..} would read as
// (0, 0), so it is refused naming the field.
void listed_point(lua_State *L, int p, const char *name)
{
    // Any other form passes on and is read by elements 1 and 2.
    if (kavoz_b2d_point_form(L, p) == KAVOZ_B2D_POINT_NAMED)
        luaL_error(L, "%s%s must be {x, y}, not {x = .., y = ..}", kWhere, name);
}

// Reads the list field `name` of the shape at sh: n points, n in [lo, hi]
// (hi < 0: any), each a table whose elements 1 and 2 are the coordinates
// (pixels, divided by the scale).
int convert_points(lua_State *L, int sh, const char *name, std::vector<b2Vec2> *out, int lo, int hi, float scale)
{
    // lua_getfield pushes the field even when it is not a table; luaL_error does not return, so
    // past this line the list is on top.
    if (lua_getfield(L, sh, name) != LUA_TTABLE) luaL_error(L, "%s%s must be a table of points", kWhere, name);
    int idx = lua_gettop(L);
    // lua_rawlen gives the border length and ignores any __len metamethod.
    lua_Integer n = static_cast<lua_Integer>(lua_rawlen(L, idx));
    // With no upper bound the limit becomes n itself, clamped to INT32_MAX so the int casts below
    // stay in range; e.g. chains pass lo 0 and hi -1, so only the lower bound can fail.
    if (hi < 0) hi = n > INT32_MAX ? INT32_MAX : static_cast<int>(n);
    if (n < lo || n > hi) luaL_error(L, "vec count %d must in[%d,%d]", static_cast<int>(n), lo, hi);
    // Sized up front so each point can be stored at index i - 1.
    out->resize(static_cast<size_t>(n));
    for (lua_Integer i = 1; i <= n; i++) {
        // The formatted name stays on the stack while it is in use, which keeps the `point`
        // pointer valid; it is popped together with the point table.
        const char *point = lua_pushfstring(L, "%s[%d]", name, static_cast<int>(i));
        if (lua_rawgeti(L, idx, i) != LUA_TTABLE) luaL_error(L, "%s%s must be a table {x, y}", kWhere, point);
        int p = lua_gettop(L);
        listed_point(L, p, point);
        float x = point_coord(L, p, 1, scale, point);
        float y = point_coord(L, p, 2, scale, point);
        (*out)[static_cast<size_t>(i - 1)] = b2Vec2(x, y);
        // Removes the point table and the name string pushed above.
        lua_pop(L, 2);
    }
    // Pops the list table, leaving the stack as it was on entry.
    lua_pop(L, 1);
    // n has already been bounded by hi, so it fits in an int.
    return static_cast<int>(n);
}

// A point field {x, y} by elements 1 and 2, divided by the scale.
bool point_field(lua_State *L, int t, const char *name, float scale, b2Vec2 *out)
{
    // A nil field counts as absent: `out` keeps the caller's default and false is returned, which
    // the edge shape uses to tell which neighbours were given.
    bool present = lua_getfield(L, t, name) != LUA_TNIL;
    if (present) {
        if (!lua_istable(L, -1)) luaL_error(L, "%s%s must be a table {x, y}", kWhere, name);
        int p = lua_gettop(L);
        listed_point(L, p, name);
        float x = point_coord(L, p, 1, scale, name);
        float y = point_coord(L, p, 2, scale, name);
        *out = b2Vec2(x, y);
    }
    // Pops the field in both cases.
    lua_pop(L, 1);
    return present;
}

// Whether the points, welded as Box2D welds them, span an area.
bool spans_area(const std::vector<b2Vec2> &pts)
{
    // Points closer than half b2_linearSlop to one already kept are dropped; distances are
    // compared squared so no square root is needed.
    std::vector<b2Vec2> ps;
    for (const b2Vec2 &v : pts) {
        bool unique = true;
        for (const b2Vec2 &u : ps)
            if (b2DistanceSquared(v, u) < (0.5f * b2_linearSlop) * (0.5f * b2_linearSlop)) unique = false;
        if (unique) ps.push_back(v);
    }
    // Tries every triple of kept points; the cross product is twice the triangle's signed area,
    // e.g. (0,0), (1,0), (0,1) give 1, far above 4 * b2_epsilon. Fewer than three kept points, or
    // all triples in line, give false.
    for (size_t i = 0; i < ps.size(); i++)
        for (size_t j = i + 1; j < ps.size(); j++)
            for (size_t k = j + 1; k < ps.size(); k++)
                if (fabsf(b2Cross(ps[j] - ps[i], ps[k] - ps[i])) > 4 * b2_epsilon) return true;
    return false;
}

// Box2D builds a polygon's hull by gift wrapping in floats. Points nearly in
// line can make its turn tests disagree, so the wrap never gets back to its
// first point and writes past its 8 hull slots. The same wrap, with the same
// float operations, is run here first and stops where Box2D's would overrun.
bool hull_closes(const std::vector<b2Vec2> &pts)
{
    // Fixed room for b2_maxPolygonVertices points: once it is full, `unique` starts false and
    // later points are dropped.
    b2Vec2 ps[b2_maxPolygonVertices];
    int n = 0;
    for (const b2Vec2 &v : pts) {
        bool unique = n < b2_maxPolygonVertices;
        for (int j = 0; unique && j < n; j++)
            if (b2DistanceSquared(v, ps[j]) < ((0.5f * b2_linearSlop) * (0.5f * b2_linearSlop))) unique = false;
        if (unique) ps[n++] = v;
    }
    // Fewer than three distinct points cannot make a hull.
    if (n < 3) return false;
    // The wrap starts at the point with the largest x, ties going to the lowest y; e.g. for the
    // square (0,0), (1,0), (1,1), (0,1) it starts at (1,0).
    int i0 = 0;
    float x0 = ps[0].x;
    for (int i = 1; i < n; i++) {
        float x = ps[i].x;
        if (x > x0 || (x == x0 && ps[i].y < ps[i0].y)) {
            i0 = i;
            x0 = x;
        }
    }
    int hull[b2_maxPolygonVertices];
    int m = 0, ih = i0;
    for (;;) {
        // A point met again means the wrap circles without closing.
        for (int k = 0; k < m; k++)
            if (hull[k] == ih) return false;
        // A full hull array means the next point would need a slot past the last one, so the
        // points are refused here.
        if (m == b2_maxPolygonVertices) return false;
        hull[m] = ih;
        // The candidate starts at point 0; when 0 is the current hull point it is replaced by the
        // first j.
        int ie = 0;
        for (int j = 1; j < n; j++) {
            if (ie == ih) {
                ie = j;
                continue;
            }
            // Both vectors are measured from the hull point just recorded, in the same float
            // operations, so the turn tests give the same results.
            b2Vec2 r = ps[ie] - ps[hull[m]];
            b2Vec2 v = ps[j] - ps[hull[m]];
            float c = b2Cross(r, v);
            // A negative cross product means j lies clockwise of the candidate, so j becomes the
            // new candidate.
            if (c < 0.0f) ie = j;
            // For points in line with the candidate the farther one wins.
            if (c == 0.0f && v.LengthSquared() > r.LengthSquared()) ie = j;
        }
        ++m;
        ih = ie;
        // The hull closes when the next point chosen is the starting one; the square above closes
        // after four points.
        if (ie == i0) break;
    }
    return m >= 3;
}

// A loop needs three points and a chain two; each edge, including the closing one of a loop, must
// be longer than b2_linearSlop. Errors name the points 1-based, so the closing edge of a
// three-point loop is reported as [3] and [1].
void check_chain(lua_State *L, const std::vector<b2Vec2> &v, bool loop)
{
    size_t need = loop ? 3 : 2;
    if (v.size() < need)
        luaL_error(L, "%svertex: a %s needs at least %d points", kWhere, loop ? "loop" : "chain",
                   static_cast<int>(need));
    // v.size() is at least 2 here, so this cannot wrap around.
    size_t edges = loop ? v.size() : v.size() - 1;
    for (size_t i = 0; i < edges; i++)
        if (b2DistanceSquared(v[i], v[(i + 1) % v.size()]) <= b2_linearSlop * b2_linearSlop)
            luaL_error(L, "%svertex[%d] and [%d] are too close", kWhere, static_cast<int>(i + 1),
                       static_cast<int>((i + 1) % v.size() + 1));
}

// Checks that argument 1 is a live fixture handle; callers that have no use for the world pass
// nullptr.
b2Fixture *fixture(lua_State *L, kavoz_b2d_world **w)
{
    return static_cast<b2Fixture *>(kavoz_b2d_check(L, 1, KAVOZ_B2D_FIXTURE, w));
}

} // namespace

int kavoz_b2d_create_fixture(lua_State *L)
{
    // Done before any value is pushed for the reads below.
    kavoz_b2d_make_room(L);
    kavoz_b2d_world *w;
    auto *b = static_cast<b2Body *>(kavoz_b2d_check(L, 1, KAVOZ_B2D_BODY, &w));
    // A definition that is not a table makes nil, not an error.
    if (!lua_istable(L, 2)) {
        lua_pushnil(L);
        return 1;
    }
    float s = w->scale;
    // Starts from Box2D's defaults; each field read below is optional and, when absent, keeps its
    // default.
    b2FixtureDef def;
    kavoz_b2d_field_num(L, 2, "friction", &def.friction, "createFixture: ");
    kavoz_b2d_field_num(L, 2, "restitution", &def.restitution, "createFixture: ");
    kavoz_b2d_field_num(L, 2, "density", &def.density, "createFixture: ");
    // Checked after the read, so an absent density keeps its default.
    if (def.density < 0) luaL_error(L, "createFixture: density must not be negative");
    kavoz_b2d_field_bool(L, 2, "isSensor", &def.isSensor);
    // Every lua_getfield pushes a value, nil or not, so three values are popped after the inner
    // reads and the filter field itself after that.
    if (lua_getfield(L, 2, "filter") == LUA_TTABLE) {
        int f = lua_gettop(L);
        if (lua_getfield(L, f, "groupIndex") != LUA_TNIL)
            def.filter.groupIndex = static_cast<int16>(kavoz_lua_int(L, -1));
        if (lua_getfield(L, f, "categoryBits") != LUA_TNIL)
            def.filter.categoryBits = static_cast<uint16>(kavoz_lua_int(L, -1));
        if (lua_getfield(L, f, "maskBits") != LUA_TNIL) def.filter.maskBits = static_cast<uint16>(kavoz_lua_int(L, -1));
        lua_pop(L, 3);
    }
    lua_pop(L, 1);

    // A missing or non-table shape reports type -1.
    if (lua_getfield(L, 2, "shape") != LUA_TTABLE) luaL_error(L, "unknown shape type %d", -1);
    int sh = lua_gettop(L);
    lua_getfield(L, sh, "type");
    if (lua_isnil(L, -1)) luaL_error(L, "unknown shape type %d", -1);
    lua_Integer type = kavoz_lua_int(L, -1);
    // Only the type is popped; the shape table stays at `sh` for all the reads below.
    lua_pop(L, 1);

    // def.shape points at one of these locals; they live until CreateFixture at the end, which
    // copies the shape into the world.
    b2CircleShape circle;
    b2EdgeShape edge;
    b2PolygonShape polygon;
    b2ChainShape chain;
    std::vector<b2Vec2> pts;
    // The numbers follow Box2D's shape types (0 circle, 1 edge, 2 polygon, 3 chain), the same
    // values getType returns.
    switch (type) {
    case 0: {
        // Without `p` the circle stays centred on the body origin.
        point_field(L, sh, "p", s, &circle.m_p);
        float r = 0;
        kavoz_b2d_field_num(L, sh, "radius", &r, kWhere);
        // Checked in pixels before conversion; an absent radius gives a zero-radius circle.
        if (r < 0) luaL_error(L, "%sradius must not be negative", kWhere);
        circle.m_radius = kavoz_b2d_to_m(L, r, s, "%sradius", kWhere);
        def.shape = &circle;
        break;
    }
    case 1: {
        // All four points default to the origin, so an edge given neither vertex1 nor vertex2
        // fails the distance check below.
        b2Vec2 v0(0, 0), v1(0, 0), v2(0, 0), v3(0, 0);
        point_field(L, sh, "vertex1", s, &v1);
        point_field(L, sh, "vertex2", s, &v2);
        bool has0 = point_field(L, sh, "vertex0", s, &v0);
        bool has3 = point_field(L, sh, "vertex3", s, &v3);
        if (b2DistanceSquared(v1, v2) <= b2_linearSlop * b2_linearSlop)
            luaL_error(L, "%svertex1 and vertex2 are too close", kWhere);
        // Collision on one side only needs both neighbours.
        if (has0 && has3)
            edge.SetOneSided(v0, v1, v2, v3);
        else
            edge.SetTwoSided(v1, v2);
        // A lone neighbour is still stored, but the edge stays two-sided.
        if (has0) edge.m_vertex0 = v0;
        if (has3) edge.m_vertex3 = v3;
        def.shape = &edge;
        break;
    }
    case 2: {
        float hx = 0, hy = 0, angle = 0;
        bool hasx = kavoz_b2d_field_num(L, sh, "hx", &hx, kWhere);
        bool hasy = kavoz_b2d_field_num(L, sh, "hy", &hy, kWhere);
        // A box needs both half-widths; with either one missing the shape is read as a list of
        // vertices.
        if (hasx && hasy) {
            b2Vec2 center(0, 0);
            point_field(L, sh, "center", s, &center);
            // The angle is not scaled; only lengths go through the pixel conversion.
            kavoz_b2d_field_num(L, sh, "angle", &angle, kWhere);
            hx = kavoz_b2d_to_m(L, hx, s, "%shx", kWhere);
            hy = kavoz_b2d_to_m(L, hy, s, "%shy", kWhere);
            // The test is negated so that NaN half-widths fail as well; e.g. hx = hy = 0.5 m gives
            // an area of 1, which passes.
            if (!(hx > 0 && hy > 0 && 4 * hx * hy > b2_epsilon)) luaL_error(L, "%shx and hy give no area", kWhere);
            polygon.SetAsBox(hx, hy, center, angle);
        } else {
            lua_getfield(L, sh, "vertices");
            bool none = lua_isnil(L, -1);
            lua_pop(L, 1);
            if (none) luaL_error(L, "PolygonShape has unknown args");
            // Between 3 and b2_maxPolygonVertices points.
            int n = convert_points(L, sh, "vertices", &pts, 3, b2_maxPolygonVertices, s);
            // Points that are all in line get this message before the hull test runs, and the hull
            // test guards polygon.Set below.
            if (!spans_area(pts)) luaL_error(L, "%svertices do not span an area", kWhere);
            if (!hull_closes(pts)) luaL_error(L, "%svertices are too nearly in line to form a polygon", kWhere);
            polygon.Set(pts.data(), n);
        }
        def.shape = &polygon;
        break;
    }
    case 3: {
        bool loop = false;
        kavoz_b2d_field_bool(L, sh, "loop", &loop);
        lua_getfield(L, sh, "vertex");
        // A nil or empty vertex list is refused here; any other non-table reaches convert_points
        // and fails there.
        bool none = lua_isnil(L, -1) || (lua_istable(L, -1) && lua_rawlen(L, -1) < 1);
        lua_pop(L, 1);
        if (none) luaL_error(L, "ChainShape has unknown args");
        // Any count is accepted here, since check_chain enforces the minimum for each kind.
        int n = convert_points(L, sh, "vertex", &pts, 0, -1, s);
        check_chain(L, pts, loop);
        if (loop) {
            chain.CreateLoop(pts.data(), n);
        } else {
            // Ghost neighbours continue the first and last segments.
            b2Vec2 prev = pts[0] + (pts[0] - pts[1]);
            // check_chain ensured n >= 2; e.g. points (0,0), (1,0) get the ghosts (-1,0) and
            // (2,0).
            b2Vec2 next = pts[n - 1] + (pts[n - 1] - pts[n - 2]);
            chain.CreateChain(pts.data(), n, prev, next);
        }
        def.shape = &chain;
        break;
    }
    // luaL_error does not return, so def.shape is always set after the switch.
    default: luaL_error(L, "unknown shape type %d", static_cast<int>(type));
    }
    // Reading the definition may have run the cart's code (metamethods,
    // finalizers), which may have destroyed the body or freed its world.
    b = static_cast<b2Body *>(kavoz_b2d_check(L, 1, KAVOZ_B2D_BODY, &w));
    // Done on the world just looked up again, not on the one read at entry.
    kavoz_b2d_check_unlocked(L, w);
    b2Fixture *f = b->CreateFixture(&def);
    if (!f) luaL_error(L, "the fixture could not be made");
    // The serial stored in the fixture's user data ties later handles to this entry of the live
    // table.
    f->GetUserData().serial = kavoz_b2d_track(f, w);
    kavoz_b2d_push_fixture(L, w, f);
    return 1;
}

namespace {

int push_num(lua_State *L, float v)
{
    lua_pushnumber(L, v);
    return 1;
}

int f_getType(lua_State *L)
{
    // Box2D's shape type, numbered as createFixture's `type`.
    lua_pushinteger(L, fixture(L, nullptr)->GetType());
    return 1;
}

KAVOZ_B2D_RELATED(f_getBody, b2Fixture, fixture, kavoz_b2d_push_body, self->GetBody())

int f_getBodyUD(lua_State *L) { return kavoz_b2d_return_ref(L, fixture(L, nullptr)->GetBody()->GetUserData().ref); }

void set_filter(lua_State *L, kavoz_b2d_world *w, b2Fixture *f, const b2Filter &filter)
{
    kavoz_b2d_check_unlocked(L, w);
    // A changed epoch makes contact handles check on their next use that their contact is still in
    // the world's contact list.
    w->epoch++;
    f->SetFilterData(filter);
}

int f_setFilterData(lua_State *L)
{
    kavoz_b2d_world *w;
    b2Fixture *f = fixture(L, &w);
    // Starts from the current filter, so an omitted or nil argument keeps its value; e.g.
    // setFilterData(nil, 4) changes only maskBits.
    b2Filter filter = f->GetFilterData();
    if (!lua_isnoneornil(L, 2)) filter.categoryBits = static_cast<uint16>(luaL_checkinteger(L, 2));
    if (!lua_isnoneornil(L, 3)) filter.maskBits = static_cast<uint16>(luaL_checkinteger(L, 3));
    if (!lua_isnoneornil(L, 4)) filter.groupIndex = static_cast<int16>(luaL_checkinteger(L, 4));
    set_filter(L, w, f, filter);
    return 0;
}

// Changes one field of the fixture's filter to argument 2.
template <class Field> int set_filter_field(lua_State *L, Field b2Filter::*field)
{
    kavoz_b2d_world *w;
    b2Fixture *f = fixture(L, &w);
    b2Filter filter = f->GetFilterData();
    filter.*field = static_cast<Field>(luaL_checkinteger(L, 2));
    set_filter(L, w, f, filter);
    return 0;
}

int f_setFilterCategory(lua_State *L) { return set_filter_field(L, &b2Filter::categoryBits); }

int f_setFilterMask(lua_State *L) { return set_filter_field(L, &b2Filter::maskBits); }

int f_setFilterGroup(lua_State *L) { return set_filter_field(L, &b2Filter::groupIndex); }

int f_getFilterData(lua_State *L)
{
    // Returned in the same order that setFilterData takes them.
    const b2Filter &filter = fixture(L, nullptr)->GetFilterData();
    lua_pushinteger(L, filter.categoryBits);
    lua_pushinteger(L, filter.maskBits);
    lua_pushinteger(L, filter.groupIndex);
    return 3;
}

int f_getFilterGroup(lua_State *L)
{
    lua_pushinteger(L, fixture(L, nullptr)->GetFilterData().groupIndex);
    return 1;
}

KAVOZ_B2D_RELATED(f_getNext, b2Fixture, fixture, kavoz_b2d_push_fixture, self->GetNext())

int f_getNextUD(lua_State *L)
{
    b2Fixture *next = fixture(L, nullptr)->GetNext();
    // Without a next fixture nothing is returned, not even nil.
    return next ? kavoz_b2d_return_ref(L, next->GetUserData().ref) : 0;
}

int f_getUserData(lua_State *L) { return kavoz_b2d_return_ref(L, fixture(L, nullptr)->GetUserData().ref); }

int f_setUserData(lua_State *L)
{
    b2Fixture *f = fixture(L, nullptr);
    // Argument 2 goes into the same ref slot that getUserData reads.
    kavoz_b2d_set_ref(L, 2, &f->GetUserData().ref);
    return 0;
}

int f_testPoint(lua_State *L)
{
    kavoz_b2d_world *w;
    b2Fixture *f = fixture(L, &w);
    // The point is given in pixels and converted with the world's scale before Box2D tests it.
    b2Vec2 p(kavoz_b2d_arg_m(L, 2, w->scale), kavoz_b2d_arg_m(L, 3, w->scale));
    lua_pushboolean(L, f->TestPoint(p));
    return 1;
}

int f_getMassData(lua_State *L)
{
    kavoz_b2d_world *w;
    b2Fixture *f = fixture(L, &w);
    b2MassData md;
    f->GetMassData(&md);
    lua_pushnumber(L, md.mass);
    // Only the centre is scaled back to pixels; mass and inertia are returned as Box2D computes
    // them.
    lua_pushnumber(L, md.center.x * w->scale);
    lua_pushnumber(L, md.center.y * w->scale);
    lua_pushnumber(L, md.I);
    return 4;
}

int f_getMass(lua_State *L)
{
    b2MassData md;
    fixture(L, nullptr)->GetMassData(&md);
    return push_num(L, md.mass);
}

int f_setDensity(lua_State *L)
{
    b2Fixture *f = fixture(L, nullptr);
    float d = kavoz_b2d_num0(L, 2);
    // luaL_argerror does not return, so a negative density is never stored.
    if (d < 0) luaL_argerror(L, 2, "density must not be negative");
    // The body's mass is not recomputed here; Box2D does that only in ResetMassData.
    f->SetDensity(d);
    return 0;
}

int f_getDensity(lua_State *L) { return push_num(L, fixture(L, nullptr)->GetDensity()); }

int f_setFriction(lua_State *L)
{
    b2Fixture *f = fixture(L, nullptr);
    f->SetFriction(kavoz_b2d_num0(L, 2));
    return 0;
}

int f_getFriction(lua_State *L) { return push_num(L, fixture(L, nullptr)->GetFriction()); }

int f_setRestitution(lua_State *L)
{
    b2Fixture *f = fixture(L, nullptr);
    f->SetRestitution(kavoz_b2d_num0(L, 2));
    return 0;
}

int f_getRestitution(lua_State *L) { return push_num(L, fixture(L, nullptr)->GetRestitution()); }

int f_getAABB(lua_State *L)
{
    kavoz_b2d_world *w;
    b2Fixture *f = fixture(L, &w);
    // The child defaults to 0 and must lie below the box count; e.g. an open chain of four points
    // has boxes 0 to 2, and a fixture on a disabled body has none.
    lua_Integer child = luaL_optinteger(L, 2, 0);
    if (child < 0 || child >= kavoz_b2d_proxy_count(f))
        luaL_error(L, "child index %d is not one of the fixture's %d boxes", static_cast<int>(child),
                   static_cast<int>(kavoz_b2d_proxy_count(f)));
    // Box2D keeps the box in metres, so each bound is multiplied by the scale.
    const b2AABB &box = f->GetAABB(static_cast<int32>(child));
    float s = w->scale;
    lua_pushnumber(L, box.lowerBound.x * s);
    lua_pushnumber(L, box.lowerBound.y * s);
    lua_pushnumber(L, box.upperBound.x * s);
    lua_pushnumber(L, box.upperBound.y * s);
    return 4;
}

int f_setSensor(lua_State *L)
{
    b2Fixture *f = fixture(L, nullptr);
    f->SetSensor(kavoz_b2d_flag(L, 2));
    return 0;
}

int f_isSensor(lua_State *L)
{
    lua_pushboolean(L, fixture(L, nullptr)->IsSensor());
    return 1;
}

} // namespace

// The list ends with the null entry that stops loops over luaL_Reg arrays.
const luaL_Reg kavoz_b2d_fixture_methods[] = {
    {"getType", f_getType},
    {"getBody", f_getBody},
    {"getBodyUD", f_getBodyUD},
    {"setFilterData", f_setFilterData},
    {"setFilterCategory", f_setFilterCategory},
    {"setFilterMask", f_setFilterMask},
    {"setFilterGroup", f_setFilterGroup},
    {"getFilterData", f_getFilterData},
    {"getFilterGroup", f_getFilterGroup},
    {"getNext", f_getNext},
    {"getNextUD", f_getNextUD},
    {"getUserData", f_getUserData},
    {"setUserData", f_setUserData},
    {"testPoint", f_testPoint},
    {"getMassData", f_getMassData},
    {"getMass", f_getMass},
    {"setDensity", f_setDensity},
    {"getDensity", f_getDensity},
    {"setFriction", f_setFriction},
    {"getFriction", f_getFriction},
    {"setRestitution", f_setRestitution},
    {"getRestitution", f_getRestitution},
    {"getAABB", f_getAABB},
    {"setSensor", f_setSensor},
    {"isSensor", f_isSensor},
    {nullptr, nullptr},
};
