/*
 * Ties cart Lua states to their VM and counts their memory. API functions are C closures holding
 * the VM as light userdata in upvalue 1, which kavoz_lua_vm reads back; extensions can find it
 * under a registry key instead. One kavoz_lua_mem record per state, reached through lua_getallocf,
 * is shared by the allocator and the hold, release and take functions. It weighs Lua's bytes plus
 * bytes kept outside Lua against one ceiling and runs full collections when a request would not
 * fit or enough held bytes have been taken. Optional modules sit in fixed-size process-wide tables
 * filled at start-up.
 */
#include "script/binding.h"

#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <atomic>
#include <new>

#include "display/draw.h"
#include "vm/text.h"
#include "vm/vm.h"

using namespace XLUA;

// Null when upvalue 1 is not userdata, for example in a function not registered through
// registerLuaFunction.
kavoz_vm *kavoz_lua_vm(lua_State *L) { return static_cast<kavoz_vm *>(lua_touserdata(L, lua_upvalueindex(1))); }

kavoz_ram *kavoz_lua_ram(lua_State *L)
{
    kavoz_vm *vm = kavoz_lua_vm(L);
    return vm ? vm->ram : nullptr;
}

static const char kStateVmKey[] = "kavoz.vm";

void kavoz_lua_set_state_vm(lua_State *L, kavoz_vm *vm)
{
    lua_pushlightuserdata(L, vm);
    lua_setfield(L, LUA_REGISTRYINDEX, kStateVmKey);
}

// Null when nothing was set; the stack is left as it was.
kavoz_vm *kavoz_lua_state_vm(lua_State *L)
{
    lua_getfield(L, LUA_REGISTRYINDEX, kStateVmKey);
    kavoz_vm *vm = static_cast<kavoz_vm *>(lua_touserdata(L, -1));
    lua_pop(L, 1);
    return vm;
}

void registerLuaFunction(kavoz_vm *vm, lua_CFunction fn, const char *name)
{
    lua_State *L = vm->L;
    lua_pushlightuserdata(L, vm);
    lua_pushcclosure(L, fn, 1);
    lua_setglobal(L, name);
}

int noop(lua_State *) { return 0; }

int noopreturns(lua_State *L)
{
    lua_pushinteger(L, 0);
    return 1;
}

// ---------------------------------------------------------------------------
// Argument reading

lua_Integer kavoz_lua_int(lua_State *L, int idx)
{
    // A value lua_tointegerx cannot convert gives 0, never an error.
    int isnum = 0;
    lua_Integer v = lua_tointegerx(L, idx, &isnum);
    return isnum ? v : 0;
}

lua_Integer kavoz_lua_optint(lua_State *L, int idx, lua_Integer def) { return luaL_optinteger(L, idx, def); }

lua_Integer kavoz_lua_intdef(lua_State *L, int idx, lua_Integer def)
{
    // Only absent or nil gives def. Any other unconvertible value gives 0 rather than def.
    return lua_isnoneornil(L, idx) ? def : kavoz_lua_int(L, idx);
}

float kavoz_lua_num(lua_State *L, int idx)
{
    int isnum = 0;
    lua_Number v = lua_tonumberx(L, idx, &isnum);
    // Narrowed to float, so large integers round, for example 16777217 to 16777216.
    return isnum ? static_cast<float>(v) : 0.0f;
}

int32_t kavoz_lua_fix16(lua_State *L, int idx)
{
    // For example, 1.5 gives 98304 and -0.5 gives -32768.
    double v = static_cast<double>(kavoz_lua_num(L, idx)) * 65536.0;
    // Every comparison with NaN is false, so NaN lands here. v != v then tells NaN (0) apart from
    // values at or below -2^31 (INT32_MIN).
    if (!(v > -2147483648.0)) // also NaN
        return v != v ? 0 : INT32_MIN;
    // 32768.0 gives exactly 2^31, which saturates to INT32_MAX.
    if (v >= 2147483647.0) return INT32_MAX;
    return static_cast<int32_t>(v); // truncated toward zero
}

// ---------------------------------------------------------------------------
// VM operations that reach the Lua state

void kavoz_lua_shrink(kavoz_vm *vm)
{
    if (vm && vm->L) lua_gc(vm->L, LUA_GCCOLLECT, 0);
}

void kavoz_vm_shrink(kavoz_vm *vm, bool all)
{
    kavoz_lua_shrink(vm);
    // Lua is collected first, so font handles finalized here have already deleted their fonts when
    // the glyph cache shrinks.
    kavoz_vm_font_shrink(vm, all);
}

void kavoz_vm_reset(kavoz_vm *vm)
{
    // Without RAM, nothing is reset and nothing is shrunk.
    if (!vm->ram) return;
    kavoz_disp_reset(vm->ram);
    kavoz_vm_shrink(vm, true);
}

// ---------------------------------------------------------------------------
// Optional modules

enum { MAX_EXTENSIONS = 16, MAX_USEMODS = 16 };

static kavoz_lua_extension_fn s_extensions[MAX_EXTENSIONS];
static int s_extensionCount = 0;

// Names are kept as the caller's pointers, not copied, so each name must outlive the table.
static struct {
    const char *name;
    kavoz_lua_usemod_fn open;
} s_usemods[MAX_USEMODS];
static int s_usemodCount = 0;

bool kavoz_lua_add_extension(kavoz_lua_extension_fn open)
{
    // Null is refused. The same function added again returns true without a second entry; a full
    // table returns false.
    if (!open) return false;
    for (int i = 0; i < s_extensionCount; i++)
        if (s_extensions[i] == open) return true;
    if (s_extensionCount == MAX_EXTENSIONS) return false;
    s_extensions[s_extensionCount++] = open;
    return true;
}

bool kavoz_lua_add_usemod(const char *name, kavoz_lua_usemod_fn open)
{
    if (!name || !open) return false;
    // Matched by name: the first function added under a name is kept, and a later one under that
    // name is ignored but still reported as true.
    if (kavoz_lua_find_usemod(name)) return true;
    if (s_usemodCount == MAX_USEMODS) return false;
    s_usemods[s_usemodCount].name = name;
    s_usemods[s_usemodCount].open = open;
    s_usemodCount++;
    return true;
}

void kavoz_lua_open_added_extensions(lua_State *L)
{
    for (int i = 0; i < s_extensionCount; i++) s_extensions[i](L);
}

kavoz_lua_usemod_fn kavoz_lua_find_usemod(const char *name)
{
    for (int i = 0; name && i < s_usemodCount; i++)
        if (strcmp(s_usemods[i].name, name) == 0) return s_usemods[i].open;
    return nullptr;
}

// ---------------------------------------------------------------------------
// Memory of a cart's Lua state

struct kavoz_lua_mem {
    // Copied from s_memCeiling when the record is made, so later changes to the setting leave
    // existing states alone.
    size_t ceiling;
    size_t lua = 0;          // bytes Lua holds
    size_t held = 0;         // bytes modules hold for it
    size_t sinceCollect = 0; // held bytes taken since the last full collection
    // The held count right after the last collection that make_room ran.
    size_t heldAtCollect = 0;
    bool closing = false; // the state is being closed
};

static std::atomic<size_t> s_memCeiling{KAVOZ_LUA_MEM_CEILING_DEFAULT};
static constexpr size_t kCollectEvery = static_cast<size_t>(32) << 20;

void kavoz_lua_set_mem_ceiling(size_t bytes) { s_memCeiling = bytes ? bytes : KAVOZ_LUA_MEM_CEILING_DEFAULT; }

size_t kavoz_lua_mem_ceiling(void) { return s_memCeiling; }

kavoz_lua_mem *kavoz_lua_mem_new(void)
{
    kavoz_lua_mem *m = new (std::nothrow) kavoz_lua_mem;
    if (m) m->ceiling = s_memCeiling;
    return m;
}

void kavoz_lua_mem_delete(kavoz_lua_mem *mem) { delete mem; }

void *kavoz_lua_alloc(void *ud, void *ptr, size_t osize, size_t nsize)
{
    auto *m = static_cast<kavoz_lua_mem *>(ud);
    size_t old = ptr ? osize : 0; // without a block, osize tells its kind
    if (nsize == 0) {
        free(ptr);
        // Capped so the count never wraps below zero.
        if (m) m->lua -= old < m->lua ? old : m->lua;
        return nullptr;
    }
    // Only growth can be refused: Lua counts on shrinking to work.
    if (m && nsize > old && m->lua + m->held + (nsize - old) > m->ceiling) return nullptr;
    void *p = realloc(ptr, nsize);
    // Adjusted only when realloc succeeds; on failure, the old block and the count stay as they
    // were. For example, growing from 64 to 128 bytes adds 64.
    if (p && m) m->lua = m->lua - (old < m->lua ? old : m->lua) + nsize;
    return p;
}

static kavoz_lua_mem *mem_of(lua_State *L)
{
    void *ud = nullptr;
    // Only states using kavoz_lua_alloc have a record. Every other state gets null, and the memory
    // functions count nothing for it.
    return L && lua_getallocf(L, &ud) == kavoz_lua_alloc ? static_cast<kavoz_lua_mem *>(ud) : nullptr;
}

static void count_held(kavoz_lua_mem *m, size_t bytes)
{
    // Releases never lower sinceCollect; only a collection in make_room resets it.
    m->held += bytes;
    m->sinceCollect += bytes;
}

// With a 512 MiB ceiling, 500 MiB for Lua and 10 MiB held, 2 MiB fits exactly and 3 MiB does not.
static bool fits(const kavoz_lua_mem *m, size_t bytes) { return m->lua + m->held + bytes <= m->ceiling; }

// Runs a full collection when `bytes` more would not fit or the collector
// is due; whether they fit then.
static bool make_room(lua_State *L, kavoz_lua_mem *m, size_t bytes)
{
    // Pacing: if 100 MiB was held after the last collection, the next one is due once 100 MiB more
    // has been taken. With 8 MiB held, the 32 MiB floor applies instead.
    if (!fits(m, bytes) || m->sinceCollect + bytes > std::max(kCollectEvery, m->heldAtCollect)) {
        // Values the cart dropped may still hold what is asked for.
        lua_gc(L, LUA_GCCOLLECT);
        m->sinceCollect = 0;
        m->heldAtCollect = m->held;
    }
    return fits(m, bytes);
}

bool kavoz_lua_mem_hold(lua_State *L, size_t bytes)
{
    kavoz_lua_mem *m = mem_of(L);
    if (!m) return true;
    if (!make_room(L, m, bytes)) return false;
    count_held(m, bytes);
    return true;
}

void kavoz_lua_mem_room(lua_State *L, size_t bytes)
{
    kavoz_lua_mem *m = mem_of(L);
    if (m) make_room(L, m, bytes);
}

void kavoz_lua_mem_release(lua_State *L, size_t bytes)
{
    kavoz_lua_mem *m = mem_of(L);
    if (m) m->held -= bytes < m->held ? bytes : m->held;
}

void *kavoz_lua_mem_calloc(lua_State *L, size_t bytes)
{
    if (!kavoz_lua_mem_hold(L, bytes)) return nullptr;
    void *p = calloc(1, bytes);
    // If calloc fails, the hold is given back, so a null result leaves nothing counted.
    if (!p) kavoz_lua_mem_release(L, bytes);
    return p;
}

void kavoz_lua_mem_free(lua_State *L, void *p, size_t bytes)
{
    if (!p) return;
    free(p);
    kavoz_lua_mem_release(L, bytes);
}

void kavoz_lua_mark_closing(lua_State *L)
{
    if (kavoz_lua_mem *m = mem_of(L)) m->closing = true;
}

void kavoz_lua_check_open(lua_State *L)
{
    const kavoz_lua_mem *m = mem_of(L);
    // luaL_error does not return, so a closing state stops the caller here.
    if (m && m->closing) luaL_error(L, "nothing new is made while the cart closes");
}

void *kavoz_lua_newhandle(lua_State *L, size_t size, int nuv)
{
    // Checked before the userdata is made, so nothing needing a finalizer is created while the
    // state closes.
    kavoz_lua_check_open(L);
    return lua_newuserdatauv(L, size, nuv);
}

size_t kavoz_lua_mem_used(lua_State *L)
{
    kavoz_lua_mem *m = mem_of(L);
    return m ? m->lua + m->held : 0;
}

bool kavoz_lua_mem_take(lua_State *L, size_t bytes)
{
    kavoz_lua_mem *m = mem_of(L);
    if (!m) return true;
    // Unlike kavoz_lua_mem_hold, this never runs a collection; it only checks the ceiling as
    // things stand.
    if (!fits(m, bytes)) return false;
    count_held(m, bytes);
    return true;
}

bool kavoz_lua_newmeta(lua_State *L, const char *key, const char *shown)
{
    // luaL_newmetatable leaves the existing table on the stack when the key is taken, so false
    // still leaves a table there, with __name and __metatable untouched.
    if (!luaL_newmetatable(L, key)) return false;
    lua_pushstring(L, shown);
    lua_setfield(L, -2, "__name");
    // getmetatable answers the kind's name, and setmetatable refuses: the
    // metatable is how the C code knows its userdata.
    lua_pushstring(L, shown);
    lua_setfield(L, -2, "__metatable");
    return true;
}

void *kavoz_lua_checkudata(lua_State *L, int idx, const char *key, const char *shown)
{
    // Null for a non-userdata or a userdata with another metatable. luaL_typeerror does not
    // return, so callers only ever see a match.
    void *p = luaL_testudata(L, idx, key);
    if (!p) luaL_typeerror(L, idx, shown);
    return p;
}
