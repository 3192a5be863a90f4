// Handles and the live table.
#include "b2d/handles.h"

#include <string.h>

#include <mutex>
#include <unordered_map>

#include "b2d/world.h"
#include "script/binding.h"

using namespace XLUA;

const char *const KAVOZ_B2D_META_WORLD = "JB2DWORLD";
const char *const KAVOZ_B2D_META_BODY = "JB2DBODY";
const char *const KAVOZ_B2D_META_FIXTURE = "JB2DFIXTURE";
const char *const KAVOZ_B2D_META_JOINT = "JB2DJOINT";
const char *const KAVOZ_B2D_META_JOINTEDGE = "JB2DJOINTEDGE";
const char *const KAVOZ_B2D_META_CONTACT = "JB2DCONTACT";
const char *const KAVOZ_B2D_META_CONTACTEDGE = "JB2DCONTACTEDGE";
const char *const KAVOZ_B2D_META_RAYCAST = "RAYCASTCALLBACK";

namespace {

struct live_entry {
    void *object;
    kavoz_b2d_world *world;
};

// Carts of several VMs may run on several threads.
std::mutex g_live_lock;
std::unordered_map<uint64_t, live_entry> g_live;
uint64_t g_next_serial = 1;

// A handle whose object was destroyed (through this handle, another one or
// with its world): its metatable name, the type expected and the type the
// handle holds (0 once cleared).
[[noreturn]] void bad_flag(lua_State *L, int32_t type, int32_t stored)
{
    luaL_error(L, "attempt to use a bad flag ud %s(%d:%d)", kavoz_b2d_meta(type), (int)type, (int)stored);
    abort(); // not reached: luaL_error throws
}

// The world whose handle was read last on this thread.
thread_local kavoz_b2d_world *t_current = nullptr;

// Runs the method in upvalue 1; memory running out inside Box2D midway
// leaves the world half changed, so it is given up.
int guarded_method(lua_State *L)
{
    auto fn = reinterpret_cast<lua_CFunction>(lua_touserdata(L, lua_upvalueindex(1)));
    t_current = nullptr;
    try {
        return fn(L);
    } catch (const b2OutOfMemory &) {
        if (t_current) t_current->dead = true;
    }
    return luaL_error(L, "not enough memory for the physics world");
}

// The type whose metatable is registered under `key` (the ray-cast callback
// for an unknown key).
int32_t type_of_meta(const char *key)
{
    for (int32_t t = KAVOZ_B2D_WORLD; t < KAVOZ_B2D_RAYCAST; t++)
        if (strcmp(kavoz_b2d_meta(t), key) == 0) return t;
    return KAVOZ_B2D_RAYCAST;
}

bool contact_in_world(kavoz_b2d_world *w, void *contact)
{
    for (b2Contact *c = w->world.GetContactList(); c; c = c->GetNext())
        if (c == contact) return true;
    return false;
}

void *resolve(lua_State *L, int idx, int32_t type, kavoz_b2d_world **world, bool clear)
{
    auto *h = static_cast<kavoz_b2d_handle *>(kavoz_b2d_checkudata(L, idx, type));
    if (h->type != type) bad_flag(L, type, h->type);
    void *object = nullptr;
    kavoz_b2d_world *w = nullptr;
    bool alive = kavoz_b2d_lookup(h->world, &object, &w);
    if (alive && h->serial && h->serial != h->world) {
        void *o = nullptr;
        kavoz_b2d_world *ow = nullptr;
        alive = kavoz_b2d_lookup(h->serial, &o, &ow) && ow == w;
        if (alive && (type == KAVOZ_B2D_BODY || type == KAVOZ_B2D_FIXTURE || type == KAVOZ_B2D_JOINT))
            alive = o == h->object;
    }
    if (alive) {
        b2_memOwner = w->L; // what Box2D allocates next counts toward this cart
        t_current = w;
    }
    if (alive && w->dead) luaL_error(L, "the physics world ran out of memory and cannot be used any more");
    if (alive && (type == KAVOZ_B2D_CONTACT || type == KAVOZ_B2D_CONTACTEDGE)) {
        void *contact = type == KAVOZ_B2D_CONTACT ? h->object : h->aux;
        if (h->epoch != w->epoch) {
            alive = contact_in_world(w, contact);
            if (alive) h->epoch = w->epoch;
        }
    }
    if (!alive) {
        // The object went through another handle or with its world.
        h->type = 0;
        h->object = nullptr;
        bad_flag(L, type, 0);
    }
    object = h->object;
    if (clear) {
        h->type = 0;
        h->object = nullptr;
    }
    if (world) *world = w;
    return object;
}

} // namespace

uint64_t kavoz_b2d_track(void *object, kavoz_b2d_world *world)
{
    std::lock_guard<std::mutex> lock(g_live_lock);
    uint64_t serial = g_next_serial++;
    g_live[serial] = live_entry{object, world};
    return serial;
}

void kavoz_b2d_untrack(uint64_t serial)
{
    if (!serial) return;
    std::lock_guard<std::mutex> lock(g_live_lock);
    g_live.erase(serial);
}

bool kavoz_b2d_lookup(uint64_t serial, void **object, kavoz_b2d_world **world)
{
    std::lock_guard<std::mutex> lock(g_live_lock);
    auto it = g_live.find(serial);
    if (it == g_live.end()) return false;
    *object = it->second.object;
    *world = it->second.world;
    return true;
}

const char *kavoz_b2d_meta(int32_t type)
{
    switch (type) {
    case KAVOZ_B2D_WORLD: return KAVOZ_B2D_META_WORLD;
    case KAVOZ_B2D_BODY: return KAVOZ_B2D_META_BODY;
    case KAVOZ_B2D_FIXTURE: return KAVOZ_B2D_META_FIXTURE;
    case KAVOZ_B2D_JOINT: return KAVOZ_B2D_META_JOINT;
    case KAVOZ_B2D_JOINTEDGE: return KAVOZ_B2D_META_JOINTEDGE;
    case KAVOZ_B2D_CONTACT: return KAVOZ_B2D_META_CONTACT;
    case KAVOZ_B2D_CONTACTEDGE: return KAVOZ_B2D_META_CONTACTEDGE;
    default: return KAVOZ_B2D_META_RAYCAST;
    }
}

const char *kavoz_b2d_shown(int32_t type)
{
    switch (type) {
    case KAVOZ_B2D_WORLD: return "world";
    case KAVOZ_B2D_BODY: return "body";
    case KAVOZ_B2D_FIXTURE: return "fixture";
    case KAVOZ_B2D_JOINT: return "joint";
    case KAVOZ_B2D_JOINTEDGE: return "joint edge";
    case KAVOZ_B2D_CONTACT: return "contact";
    case KAVOZ_B2D_CONTACTEDGE: return "contact edge";
    default: return "ray-cast callback";
    }
}

void *kavoz_b2d_checkudata(lua_State *L, int idx, int32_t type)
{
    return kavoz_lua_checkudata(L, idx, kavoz_b2d_meta(type), kavoz_b2d_shown(type));
}

void kavoz_b2d_push(lua_State *L, int32_t type, void *object, uint64_t serial, kavoz_b2d_world *world, uint8_t owned,
                    void *aux)
{
    if (!object) {
        lua_pushnil(L);
        return;
    }
    // The allocation may run the collector, whose finalizers may free the
    // world: it is read before.
    const uint64_t wserial = world ? world->serial : serial;
    const uint64_t epoch = world ? world->epoch : 0;
    auto *h = static_cast<kavoz_b2d_handle *>(lua_newuserdatauv(L, sizeof(kavoz_b2d_handle), 1));
    h->type = type;
    h->object = object;
    h->owned = owned;
    h->serial = serial;
    h->world = wserial;
    h->epoch = epoch;
    h->aux = aux;
    const char *name = kavoz_b2d_meta(type);
    if (luaL_getmetatable(L, name) == LUA_TNIL) {
        lua_pop(L, 1);
        kavoz_lua_newmeta(L, name, kavoz_b2d_shown(type));
    }
    lua_setmetatable(L, -2);
}

void *kavoz_b2d_check(lua_State *L, int idx, int32_t type, kavoz_b2d_world **world)
{
    return resolve(L, idx, type, world, false);
}

void *kavoz_b2d_opt(lua_State *L, int idx, int32_t type, kavoz_b2d_world **world)
{
    if (lua_isnoneornil(L, idx)) {
        if (world) *world = nullptr;
        return nullptr;
    }
    return resolve(L, idx, type, world, false);
}

void *kavoz_b2d_clear(lua_State *L, int idx, int32_t type, kavoz_b2d_world **world)
{
    if (lua_isnoneornil(L, idx)) {
        if (world) *world = nullptr;
        return nullptr;
    }
    return resolve(L, idx, type, world, true);
}

void kavoz_b2d_createmeta(lua_State *L, const char *name, const luaL_Reg *methods)
{
    kavoz_lua_newmeta(L, name, kavoz_b2d_shown(type_of_meta(name)));
    // Methods live in a table of their own: through `__index` a handle
    // shows its methods, never the metatable (nor `__gc`).
    lua_newtable(L);
    for (const luaL_Reg *r = methods; r->name; r++) {
        lua_pushlightuserdata(L, reinterpret_cast<void *>(r->func));
        lua_pushcclosure(L, guarded_method, 1);
        const bool meta = r->name[0] == '_' && r->name[1] == '_';
        lua_setfield(L, meta ? -3 : -2, r->name);
    }
    lua_setfield(L, -2, "__index");
}
