// Fixtures: `createFixture` with its shapes, and the fixture methods.
#include <math.h>
#include <string.h>

#include <vector>

#include "b2d/world.h"
#include "script/binding.h"

using namespace XLUA;

namespace {

// Reads the list at idx: n points, n in [lo, hi], each a table whose
// elements 1 and 2 are the coordinates (pixels, divided by the scale).
int convert_points(lua_State *L, int idx, std::vector<b2Vec2> *out, int lo, int hi, float scale)
{
    luaL_checktype(L, idx, LUA_TTABLE);
    lua_Integer n = static_cast<lua_Integer>(lua_rawlen(L, idx));
    if (n < lo || n > hi) luaL_error(L, "vec count %d must in[%d,%d]", static_cast<int>(n), lo, hi);
    out->resize(static_cast<size_t>(n));
    for (lua_Integer i = 1; i <= n; i++) {
        lua_rawgeti(L, idx, i);
        if (!lua_istable(L, -1)) luaL_error(L, "point %d of the list is not a table", static_cast<int>(i));
        int p = lua_gettop(L);
        float xy[2] = {0, 0};
        for (int k = 0; k < 2; k++) {
            lua_rawgeti(L, p, k + 1);
            if (!lua_isnil(L, -1)) {
                int isnum = 0;
                lua_Number v = lua_tonumberx(L, -1, &isnum);
                if (!isnum || !(fabs(v) <= 1e30))
                    luaL_error(L, "point %d of the list has a bad coordinate", static_cast<int>(i));
                xy[k] = static_cast<float>(v);
            }
            lua_pop(L, 1);
        }
        (*out)[static_cast<size_t>(i - 1)] = b2Vec2(xy[0] / scale, xy[1] / scale);
        lua_pop(L, 1);
    }
    return static_cast<int>(n);
}

// A point field {x, y} by elements 1 and 2, divided by the scale.
bool point_field(lua_State *L, int t, const char *name, float scale, b2Vec2 *out)
{
    bool present = lua_getfield(L, t, name) != LUA_TNIL;
    if (present) {
        if (!lua_istable(L, -1)) luaL_error(L, "field '%s' must be a point table", name);
        int p = lua_gettop(L);
        float xy[2] = {0, 0};
        for (int k = 0; k < 2; k++) {
            lua_rawgeti(L, p, k + 1);
            if (!lua_isnil(L, -1)) {
                int isnum = 0;
                lua_Number v = lua_tonumberx(L, -1, &isnum);
                if (!isnum || !(fabs(v) <= 1e30)) luaL_error(L, "field '%s' has a bad coordinate", name);
                xy[k] = static_cast<float>(v);
            }
            lua_pop(L, 1);
        }
        *out = b2Vec2(xy[0] / scale, xy[1] / scale);
    }
    lua_pop(L, 1);
    return present;
}

// Whether the points, welded as Box2D welds them, span an area.
bool spans_area(const std::vector<b2Vec2> &pts)
{
    std::vector<b2Vec2> ps;
    for (const b2Vec2 &v : pts) {
        bool unique = true;
        for (const b2Vec2 &u : ps)
            if (b2DistanceSquared(v, u) < (0.5f * b2_linearSlop) * (0.5f * b2_linearSlop)) unique = false;
        if (unique) ps.push_back(v);
    }
    for (size_t i = 0; i < ps.size(); i++)
        for (size_t j = i + 1; j < ps.size(); j++)
            for (size_t k = j + 1; k < ps.size(); k++)
                if (fabsf(b2Cross(ps[j] - ps[i], ps[k] - ps[i])) > 4 * b2_epsilon) return true;
    return false;
}

void check_chain(lua_State *L, const std::vector<b2Vec2> &v, bool loop)
{
    size_t need = loop ? 3 : 2;
    if (v.size() < need)
        luaL_error(L, "a %s needs at least %d points", loop ? "loop" : "chain", static_cast<int>(need));
    size_t edges = loop ? v.size() : v.size() - 1;
    for (size_t i = 0; i < edges; i++)
        if (b2DistanceSquared(v[i], v[(i + 1) % v.size()]) <= b2_linearSlop * b2_linearSlop)
            luaL_error(L, "chain points %d and %d are too close", static_cast<int>(i + 1),
                       static_cast<int>((i + 1) % v.size() + 1));
}

b2Fixture *fixture(lua_State *L, kavoz_b2d_world **w)
{
    return static_cast<b2Fixture *>(kavoz_b2d_check(L, 1, KAVOZ_B2D_FIXTURE, w));
}

} // namespace

int kavoz_b2d_create_fixture(lua_State *L)
{
    kavoz_b2d_world *w;
    auto *b = static_cast<b2Body *>(kavoz_b2d_check(L, 1, KAVOZ_B2D_BODY, &w));
    if (!lua_istable(L, 2)) {
        lua_pushnil(L);
        return 1;
    }
    float s = w->scale;
    b2FixtureDef def;
    kavoz_b2d_field_num(L, 2, "friction", &def.friction);
    kavoz_b2d_field_num(L, 2, "restitution", &def.restitution);
    kavoz_b2d_field_num(L, 2, "density", &def.density);
    if (def.density < 0) luaL_error(L, "density must not be negative");
    kavoz_b2d_field_bool(L, 2, "isSensor", &def.isSensor);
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

    if (lua_getfield(L, 2, "shape") != LUA_TTABLE) luaL_error(L, "unknown shape type %d", -1);
    int sh = lua_gettop(L);
    lua_getfield(L, sh, "type");
    if (lua_isnil(L, -1)) luaL_error(L, "unknown shape type %d", -1);
    lua_Integer type = kavoz_lua_int(L, -1);
    lua_pop(L, 1);

    b2CircleShape circle;
    b2EdgeShape edge;
    b2PolygonShape polygon;
    b2ChainShape chain;
    std::vector<b2Vec2> pts;
    switch (type) {
    case 0: {
        point_field(L, sh, "p", s, &circle.m_p);
        float r = 0;
        kavoz_b2d_field_num(L, sh, "radius", &r);
        if (r < 0) luaL_error(L, "circle radius must not be negative");
        circle.m_radius = r / s;
        def.shape = &circle;
        break;
    }
    case 1: {
        b2Vec2 v0(0, 0), v1(0, 0), v2(0, 0), v3(0, 0);
        point_field(L, sh, "vertex1", s, &v1);
        point_field(L, sh, "vertex2", s, &v2);
        bool has0 = point_field(L, sh, "vertex0", s, &v0);
        bool has3 = point_field(L, sh, "vertex3", s, &v3);
        if (b2DistanceSquared(v1, v2) <= b2_linearSlop * b2_linearSlop) luaL_error(L, "edge ends are too close");
        // Collision on one side only needs both neighbours.
        if (has0 && has3)
            edge.SetOneSided(v0, v1, v2, v3);
        else
            edge.SetTwoSided(v1, v2);
        if (has0) edge.m_vertex0 = v0;
        if (has3) edge.m_vertex3 = v3;
        def.shape = &edge;
        break;
    }
    case 2: {
        float hx = 0, hy = 0, angle = 0;
        bool hasx = kavoz_b2d_field_num(L, sh, "hx", &hx);
        bool hasy = kavoz_b2d_field_num(L, sh, "hy", &hy);
        if (hasx && hasy) {
            b2Vec2 center(0, 0);
            point_field(L, sh, "center", s, &center);
            kavoz_b2d_field_num(L, sh, "angle", &angle);
            hx /= s;
            hy /= s;
            if (!(hx > 0 && hy > 0 && 4 * hx * hy > b2_epsilon)) luaL_error(L, "box has no area");
            polygon.SetAsBox(hx, hy, center, angle);
        } else {
            if (lua_getfield(L, sh, "vertices") == LUA_TNIL) luaL_error(L, "PolygonShape has unknown args");
            int n = convert_points(L, lua_gettop(L), &pts, 3, b2_maxPolygonVertices, s);
            lua_pop(L, 1);
            if (!spans_area(pts)) luaL_error(L, "polygon points do not span an area");
            polygon.Set(pts.data(), n);
        }
        def.shape = &polygon;
        break;
    }
    case 3: {
        bool loop = false;
        kavoz_b2d_field_bool(L, sh, "loop", &loop);
        if (lua_getfield(L, sh, "vertex") == LUA_TNIL) luaL_error(L, "ChainShape has unknown args");
        luaL_checktype(L, -1, LUA_TTABLE);
        int n = static_cast<int>(lua_rawlen(L, -1));
        if (n < 1) luaL_error(L, "ChainShape has unknown args");
        convert_points(L, lua_gettop(L), &pts, 0, n, s);
        lua_pop(L, 1);
        check_chain(L, pts, loop);
        if (loop) {
            chain.CreateLoop(pts.data(), n);
        } else {
            // Ghost neighbours continue the first and last segments.
            b2Vec2 prev = pts[0] + (pts[0] - pts[1]);
            b2Vec2 next = pts[n - 1] + (pts[n - 1] - pts[n - 2]);
            chain.CreateChain(pts.data(), n, prev, next);
        }
        def.shape = &chain;
        break;
    }
    default: luaL_error(L, "unknown shape type %d", static_cast<int>(type));
    }
    kavoz_b2d_check_unlocked(L, w);
    b2Fixture *f = b->CreateFixture(&def);
    if (!f) luaL_error(L, "the fixture could not be made");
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
    lua_pushinteger(L, fixture(L, nullptr)->GetType());
    return 1;
}

KAVOZ_B2D_RELATED(f_getBody, b2Fixture, fixture, kavoz_b2d_push_body, self->GetBody())

int f_getBodyUD(lua_State *L) { return kavoz_b2d_return_ref(L, fixture(L, nullptr)->GetBody()->GetUserData().ref); }

void set_filter(lua_State *L, kavoz_b2d_world *w, b2Fixture *f, const b2Filter &filter)
{
    kavoz_b2d_check_unlocked(L, w);
    w->epoch++;
    f->SetFilterData(filter);
}

int f_setFilterData(lua_State *L)
{
    kavoz_b2d_world *w;
    b2Fixture *f = fixture(L, &w);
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
    return next ? kavoz_b2d_return_ref(L, next->GetUserData().ref) : 0;
}

int f_getUserData(lua_State *L) { return kavoz_b2d_return_ref(L, fixture(L, nullptr)->GetUserData().ref); }

int f_setUserData(lua_State *L)
{
    b2Fixture *f = fixture(L, nullptr);
    kavoz_b2d_set_ref(L, 2, &f->GetUserData().ref);
    return 0;
}

int f_testPoint(lua_State *L)
{
    kavoz_b2d_world *w;
    b2Fixture *f = fixture(L, &w);
    b2Vec2 p(kavoz_b2d_num(L, 2) / w->scale, kavoz_b2d_num(L, 3) / w->scale);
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
    if (d < 0) luaL_argerror(L, 2, "density must not be negative");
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
    lua_Integer child = luaL_optinteger(L, 2, 0);
    if (child < 0 || child >= kavoz_b2d_proxy_count(f))
        luaL_error(L, "child index %d is not one of the fixture's %d boxes", static_cast<int>(child),
                   static_cast<int>(kavoz_b2d_proxy_count(f)));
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
