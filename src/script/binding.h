// What every script binding builds on: the VM and RAM of a script function,
// argument readers, registering globals, the VM operations that reach its
// Lua state, and the tables through which start-up adds optional modules.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "xlua.h"

struct kavoz_vm;
struct kavoz_ram;

// The VM of a script function (upvalue 1), and its RAM (null without a VM).
kavoz_vm *kavoz_lua_vm(XLUA::lua_State *L);
kavoz_ram *kavoz_lua_ram(XLUA::lua_State *L);

// The VM that owns a Lua state, for extensions that register closures with it
// (null before the runtime set it).
void kavoz_lua_set_state_vm(XLUA::lua_State *L, kavoz_vm *vm);
kavoz_vm *kavoz_lua_state_vm(XLUA::lua_State *L);

// Sets global `name` to a closure of `fn` with the VM as upvalue 1.
void registerLuaFunction(kavoz_vm *vm, XLUA::lua_CFunction fn, const char *name);
// Placeholders for API entries without an implementation.
int noop(XLUA::lua_State *L);
int noopreturns(XLUA::lua_State *L);

// Argument reading shared by the bindings: a plain integer (floats floored,
// numeric strings converted, anything else 0) and an optional integer
// (default when absent or nil, Lua's argument error for a non-number).
XLUA::lua_Integer kavoz_lua_int(XLUA::lua_State *L, int idx);
XLUA::lua_Integer kavoz_lua_optint(XLUA::lua_State *L, int idx, XLUA::lua_Integer def);
// A plain integer with a default when absent or nil (no error).
XLUA::lua_Integer kavoz_lua_intdef(XLUA::lua_State *L, int idx, XLUA::lua_Integer def);
// A number (non-numbers 0.0) and a number in 16.16 fixed point (truncated
// toward zero, saturated to 32 bits).
float kavoz_lua_num(XLUA::lua_State *L, int idx);
int32_t kavoz_lua_fix16(XLUA::lua_State *L, int idx);

// A full garbage collection of the VM's Lua state (when it has one).
void kavoz_lua_shrink(kavoz_vm *vm);
// Frees what the VM can give back: Lua garbage and cached glyphs (all of
// them, or only the unused ones).
void kavoz_vm_shrink(kavoz_vm *vm, bool all);
// Resets the screen, draw state and hardware block, then shrinks.
void kavoz_vm_reset(kavoz_vm *vm);

// Optional modules. Start-up adds them before the first Lua state is made:
// an extension opens its globals in every new state; a `usemod` module opens
// when a cart asks for it by name and returns whether it could.
typedef void (*kavoz_lua_extension_fn)(XLUA::lua_State *L);
typedef bool (*kavoz_lua_usemod_fn)(kavoz_vm *vm, XLUA::lua_State *L);
// Each is added once (adding it again does nothing); false when the table is full.
bool kavoz_lua_add_extension(kavoz_lua_extension_fn open);
bool kavoz_lua_add_usemod(const char *name, kavoz_lua_usemod_fn open);
// Runs every extension in the order added.
void kavoz_lua_open_added_extensions(XLUA::lua_State *L);
// The module added under `name`, or null.
kavoz_lua_usemod_fn kavoz_lua_find_usemod(const char *name);

// Memory of a cart's Lua state. The state counts the bytes it holds, Lua's
// own and those modules keep outside Lua for its values (the pixels of
// images, canvases and players), against a ceiling: an allocation past it
// fails, which Lua reports as "not enough memory". The ceiling is a
// process-wide setting of the host that each state takes when it is made.
constexpr size_t KAVOZ_LUA_MEM_CEILING_DEFAULT = static_cast<size_t>(512) << 20;
// 0 restores the default.
void kavoz_lua_set_mem_ceiling(size_t bytes);
size_t kavoz_lua_mem_ceiling(void);

// The allocator of cart states and the record it counts in (the runtime
// makes one per state and frees it after closing the state).
struct kavoz_lua_mem;
kavoz_lua_mem *kavoz_lua_mem_new(void);
void kavoz_lua_mem_delete(kavoz_lua_mem *mem);
void *kavoz_lua_alloc(void *ud, void *ptr, size_t osize, size_t nsize);

// Bytes a module keeps outside Lua for a value of L's state. They count
// toward the ceiling and pace the collector: once as many bytes again as
// were held after the last full collection (at least 32 MiB) have been
// taken, a full collection runs, so values a cart drops give their bytes
// back soon. False when the ceiling refuses them even after a full
// collection (nothing is counted then). States made otherwise count nothing
// and always answer true.
bool kavoz_lua_mem_hold(XLUA::lua_State *L, size_t bytes);
// Gives back bytes taken with kavoz_lua_mem_hold.
void kavoz_lua_mem_release(XLUA::lua_State *L, size_t bytes);
// Zeroed memory taken with kavoz_lua_mem_hold (null when refused or out of
// memory), and its release.
void *kavoz_lua_mem_calloc(XLUA::lua_State *L, size_t bytes);
void kavoz_lua_mem_free(XLUA::lua_State *L, void *p, size_t bytes);
// Bytes held with kavoz_lua_mem_hold for as long as a scope runs (a Lua
// error unwinds as an exception through it): the C buffer a call builds a
// string in before it hands it to Lua. ok() is false when they were refused.
class kavoz_lua_held {
public:
    kavoz_lua_held(XLUA::lua_State *L, size_t bytes)
        : L_(L), bytes_(kavoz_lua_mem_hold(L, bytes) ? bytes : 0), ok_(bytes_ == bytes)
    {
    }
    ~kavoz_lua_held() { kavoz_lua_mem_release(L_, bytes_); }
    kavoz_lua_held(const kavoz_lua_held &) = delete;
    kavoz_lua_held &operator=(const kavoz_lua_held &) = delete;
    bool ok() const { return ok_; }

private:
    XLUA::lua_State *L_;
    size_t bytes_;
    bool ok_;
};
// Bytes the state counts now (Lua's and those held); 0 for other states.
size_t kavoz_lua_mem_used(XLUA::lua_State *L);
// Before work that will take memory where no collection may run: a full
// collection when `bytes` more would not fit or the collector is due.
void kavoz_lua_mem_room(XLUA::lua_State *L, size_t bytes);
// Counts bytes a library takes on its own where no collection may run (the
// collector's finalizers could reach the library midway): false, and
// nothing counted, when they do not fit under the ceiling as things stand.
bool kavoz_lua_mem_take(XLUA::lua_State *L, size_t bytes);

// A cart's state closes: its finalizers (the cart's own __gc among them)
// run, and Lua finalizes nothing made from then on, so a module value made
// then would keep what its __gc frees (pixels, a descriptor, a world) for
// the rest of the process. The runtime marks the state before closing it;
// from then on kavoz_lua_check_open raises "nothing new is made while the
// cart closes", and kavoz_lua_newhandle (lua_newuserdatauv for a module
// value whose __gc frees what it holds) with it.
void kavoz_lua_mark_closing(XLUA::lua_State *L);
void kavoz_lua_check_open(XLUA::lua_State *L);
void *kavoz_lua_newhandle(XLUA::lua_State *L, size_t size, int nuv);

// Module userdata keep their metatables in the registry under fixed internal
// keys; cart authors see each kind by the name the reference gives it
// ("image", "paint", "body"), in tostring and in Lua's argument errors.
// getmetatable answers that name (`__metatable`), never the table.
// kavoz_lua_newmeta is luaL_newmetatable showing `shown` (the table is left
// on the stack; true when it was made now).
bool kavoz_lua_newmeta(XLUA::lua_State *L, const char *key, const char *shown);
// The userdata at idx with the metatable under `key`, else Lua's argument
// error "<shown> expected, got ...".
void *kavoz_lua_checkudata(XLUA::lua_State *L, int idx, const char *key, const char *shown);
