// Handles: the small userdata through which carts hold physics objects, and
// the table of live objects that lets every handle find out whether its
// object (and the object's world) still exists before it is touched.
#pragma once

#include <stdint.h>

#include "xlua.h"

struct kavoz_b2d_world;

enum kavoz_b2d_type {
    KAVOZ_B2D_WORLD = 1,
    KAVOZ_B2D_BODY = 2,
    KAVOZ_B2D_FIXTURE = 3,
    KAVOZ_B2D_JOINT = 4,
    KAVOZ_B2D_JOINTEDGE = 5,
    KAVOZ_B2D_CONTACT = 6,
    KAVOZ_B2D_CONTACTEDGE = 7,
    KAVOZ_B2D_RAYCAST = 8,
};

extern const char *const KAVOZ_B2D_META_WORLD;
extern const char *const KAVOZ_B2D_META_BODY;
extern const char *const KAVOZ_B2D_META_FIXTURE;
extern const char *const KAVOZ_B2D_META_JOINT;
extern const char *const KAVOZ_B2D_META_JOINTEDGE;
extern const char *const KAVOZ_B2D_META_CONTACT;
extern const char *const KAVOZ_B2D_META_CONTACTEDGE;
extern const char *const KAVOZ_B2D_META_RAYCAST;

// The userdata of every handle. `type` and `object` become 0 and null when
// the object was destroyed through this handle. `serial` names the object in
// the live table (for edges: the joint, or 0 for contact edges); `world` is
// the serial of the world. Contacts have no serial: they are looked up in
// their world's contact list unless the world has not changed (`epoch`)
// since the handle was made. `aux` is the contact of a contact edge.
struct kavoz_b2d_handle {
    int32_t type;
    void *object;
    uint8_t owned;
    uint64_t serial;
    uint64_t world;
    uint64_t epoch;
    void *aux;
};

// A new serial number (never 0) for an object entering the live table.
uint64_t kavoz_b2d_track(void *object, kavoz_b2d_world *world);
void kavoz_b2d_untrack(uint64_t serial);
// The object and world of a live serial; false when it is gone.
bool kavoz_b2d_lookup(uint64_t serial, void **object, kavoz_b2d_world **world);

// Pushes a new handle (nil when `object` is null). `world` may be null only
// for a world handle, whose serial is `serial`. Making the handle may run
// the collector and with it the cart's finalizers, which may destroy any
// object or free a world nothing refers to: a method that goes on using
// Box2D objects after a push checks its handle again first.
void kavoz_b2d_push(XLUA::lua_State *L, int32_t type, void *object, uint64_t serial, kavoz_b2d_world *world,
                    uint8_t owned = 0, void *aux = nullptr);

// The handle at `idx`, checked: Lua's argument error for another value, the
// bad-flag error for another type or a destroyed object, an error for a
// world that ran out of memory. Returns the object; `world` receives its
// world.
void *kavoz_b2d_check(XLUA::lua_State *L, int idx, int32_t type, kavoz_b2d_world **world);
// The same, with nil or no value giving null.
void *kavoz_b2d_opt(XLUA::lua_State *L, int idx, int32_t type, kavoz_b2d_world **world);
// Checks like kavoz_b2d_opt and clears the handle (type 0, null object).
void *kavoz_b2d_clear(XLUA::lua_State *L, int idx, int32_t type, kavoz_b2d_world **world);

// Metatable name of a handle type.
const char *kavoz_b2d_meta(int32_t type);
// The name cart authors know a handle type by ("body", "joint"), shown by
// tostring and in errors.
const char *kavoz_b2d_shown(int32_t type);
// The handle userdata of that type at idx, else Lua's argument error naming
// the type.
void *kavoz_b2d_checkudata(XLUA::lua_State *L, int idx, int32_t type);
// Creates (or fetches) the named metatable with `__index` itself and the
// methods; leaves it on the stack.
// Every method runs guarded: memory running out inside Box2D (the cart's
// ceiling or the machine's) leaves the world of the handle read last
// unusable and raises "not enough memory for the physics world".
void kavoz_b2d_createmeta(XLUA::lua_State *L, const char *name, const XLUA::luaL_Reg *methods);
