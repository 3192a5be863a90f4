// Script runtime: Lua state set-up, global registration, chunk execution
// and callback calls with error capture, RAM globals and module search.
#include "script/runtime.h"

#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <map>
#include <new>
#include <string>
#include <vector>

#include "base/log.h"
#include "cart/cart.h"
#include "display/ram.h"
#include "script/api/api.h"
#include "script/api/data.h"
#include "script/api/files.h"
#include "script/api/mem.h"
#include "script/binding.h"
#include "script/module_search.h"
#include "script/prelude.h"
#include "script/sandbox.h"
#include "vm/debug_hooks.h"
#include "vm/host.h"
#include "vm/vm.h"

using namespace XLUA;

// ---------------------------------------------------------------------------
// Where chunks came from

namespace {

// Per state: chunk name -> the cart file its messages name and its line map.
// Kept beside the state rather than in it, where a cart could reach it; only
// the main thread runs carts.
struct ChunkOrigin {
    std::string file;
    std::vector<kavoz_cart_line_run> runs;
};
typedef std::map<std::string, ChunkOrigin> ChunkOrigins;
std::map<const lua_State *, ChunkOrigins> s_origins;

const ChunkOrigins *origins_of(lua_State *L)
{
    auto it = s_origins.find(L);
    return it == s_origins.end() ? nullptr : &it->second;
}

// Records the origin of chunk `name` (when memory runs out, the messages
// keep the chunk's name).
void remember_origin(lua_State *L, const char *name, const kavoz_lua_chunk_origin *origin)
{
    if (!name || !origin) return;
    try {
        ChunkOrigin &c = s_origins[L][name];
        c.file = origin->file ? origin->file : name;
        c.runs.clear();
        if (origin->lines && origin->lines->runs)
            c.runs.assign(origin->lines->runs, origin->lines->runs + origin->lines->count);
    } catch (const std::bad_alloc &) {
        s_origins.erase(L);
    }
}

uint32_t file_line(const ChunkOrigin &c, uint32_t line)
{
    if (c.runs.empty()) return line;
    kavoz_cart_lines lines = {const_cast<kavoz_cart_line_run *>(c.runs.data()), static_cast<uint32_t>(c.runs.size())};
    uint32_t at = kavoz_cart_file_line(&lines, line);
    return at ? at : line;
}

// Finds the next place "[string "NAME"]:LINE" from `from` on; true with its
// span, the name and the line.
bool next_place(const std::string &m, size_t from, size_t *at, size_t *end, std::string *name, uint32_t *line)
{
    static const char open[] = "[string \"";
    for (size_t p = m.find(open, from); p != std::string::npos; p = m.find(open, p + 1)) {
        size_t n = p + sizeof open - 1;
        size_t q = m.find("\"]:", n);
        if (q == std::string::npos) return false;
        size_t d = q + 3, e = d;
        while (e < m.size() && e - d < 9 && m[e] >= '0' && m[e] <= '9') e++;
        if (e == d) continue;
        *at = p;
        *end = e;
        *name = m.substr(n, q - n);
        *line = static_cast<uint32_t>(strtoul(m.c_str() + d, nullptr, 10));
        return true;
    }
    return false;
}

// How Lua's messages name a place (runtime errors, syntax errors, `error`
// and argument errors): a chunk of known origin as the cart file and its
// line, the prelude as "prelude:LINE", so a message a cart catches names the
// place the log would. Chunk names themselves stay (the debugger's
// breakpoints use them).
int where_of(lua_State *L, const char *source, size_t srclen, int line, char *buff, size_t size)
{
    if (!source || line <= 0) return 0;
    const std::string name(source, srclen);
    if (name == KAVOZ_PRELUDE_CHUNK) return snprintf(buff, size, "%s:%d", KAVOZ_PRELUDE_SHOWN, line) > 0;
    const ChunkOrigins *o = origins_of(L);
    if (!o && lua_checkstack(L, 1)) { // a coroutine: its state's main thread holds the origins
        lua_rawgeti(L, LUA_REGISTRYINDEX, LUA_RIDX_MAINTHREAD);
        lua_State *main = lua_tothread(L, -1);
        lua_pop(L, 1);
        o = main ? origins_of(main) : nullptr;
    }
    if (!o) return 0;
    const auto it = o->find(name);
    if (it == o->end()) return 0;
    return snprintf(buff, size, "%s:%u", it->second.file.c_str(), file_line(it->second, static_cast<uint32_t>(line))) >
           0;
}

int where_hook(lua_State *L, const char *source, size_t srclen, int line, char *buff, size_t size)
{
    try {
        return where_of(L, source, srclen, line, buff, size);
    } catch (...) { // no room for the name: Lua's own form
        return 0;
    }
}

} // namespace

// The message with each place in a chunk of known origin written as the
// cart file and its line ("game.kvz:12"), and places in the built-in
// prelude as "prelude:LINE".
static std::string cart_message(lua_State *L, const char *msg)
{
    std::string m = msg ? msg : "";
    const ChunkOrigins *o = origins_of(L);
    std::string out, name;
    size_t from = 0, at = 0, end = 0;
    uint32_t line = 0;
    while (next_place(m, from, &at, &end, &name, &line)) {
        const auto it = o ? o->find(name) : ChunkOrigins::const_iterator();
        const bool known = o && it != o->end();
        const bool prelude = !known && name == KAVOZ_PRELUDE_CHUNK;
        out.append(m, from, (known || prelude ? at : end) - from);
        if (known) out += it->second.file + ":" + std::to_string(file_line(it->second, line));
        if (prelude) out += std::string(KAVOZ_PRELUDE_SHOWN) + ":" + std::to_string(line);
        from = end;
    }
    out.append(m, from, std::string::npos);
    return out;
}

// ---------------------------------------------------------------------------
// Small helpers

static const char *raw_message(lua_State *L)
{
    const char *msg = lua_isstring(L, -1) ? lua_tostring(L, -1) : nullptr;
    return msg ? msg : "";
}

// Copies the message on top of the stack, written for the cart's author, into
// *errorText (a message that is neither a string nor a number clears it) and
// returns it.
static std::string take_error(lua_State *L, char **errorText)
{
    const bool any = lua_isstring(L, -1) != 0;
    std::string msg = cart_message(L, raw_message(L));
    if (errorText) kavoz_str_replace(errorText, any ? msg.c_str() : nullptr);
    return msg;
}

// Message handler: the message with a traceback from level 1. The caller
// logs it.
static int traceback(lua_State *L)
{
    const char *msg = lua_tostring(L, 1);
    if (msg == nullptr) {
        if (lua_isnoneornil(L, 1)) return 1;
        if (luaL_callmeta(L, 1, "__tostring") && lua_type(L, -1) == LUA_TSTRING) return 1;
        msg = lua_pushliteral(L, "(no error message)");
    }
    luaL_traceback(L, L, msg, 1);
    return 1;
}

static int docall(lua_State *L, int nargs, int nresults = 0)
{
    int base = lua_gettop(L) - nargs;
    lua_pushcfunction(L, traceback);
    lua_insert(L, base);
    int status = lua_pcall(L, nargs, nresults, base);
    lua_remove(L, base);
    return status;
}

// A cart reaches this function too (debug.getinfo from its __index): it
// takes a name as any Lua function would.
static int lookup_global(lua_State *L)
{
    lua_getglobal(L, luaL_checkstring(L, 1));
    return 1;
}

// Pushes the global `name`, or the error its lookup raised (a cart may give
// its globals a metatable whose __index runs its code): the lookup runs
// protected, as the cart's own code does.
static int get_global(lua_State *L, const char *name)
{
    lua_pushcfunction(L, lookup_global);
    lua_pushstring(L, name);
    return docall(L, 1, 1);
}

// ---------------------------------------------------------------------------
// Chunks and callbacks

static bool program_ending();

// Logs the failure of a chunk or callback: a cart error, or (when the
// program was asked to end and stopped the cart for it) one line saying so,
// since an asked-for end is no fault of the cart. True for a cart error.
static bool log_failure(const char *prefix, const std::string &msg)
{
    if (program_ending()) {
        kavoz_Info("cart stopped: %s", kavoz_lua_end_message);
        return false;
    }
    kavoz_Error("%s%s", prefix, msg.c_str());
    return true;
}

bool kavoz_lua_DoString(kavoz_vm *vm, const char *text, size_t length, char **errorText, const char *chunkName,
                        bool precompiled, const kavoz_lua_chunk_origin *origin)
{
    if (!vm || !text || !vm->L) return false;
    lua_State *L = vm->L;
    kavoz_dbg_add_file(vm, text, length, chunkName);
    int top = lua_gettop(L);
    remember_origin(L, chunkName, origin);
    int status = luaL_loadbufferx(L, text, length, chunkName, precompiled ? "bt" : "t");
    if (status == LUA_OK) status = docall(L, 0);
    if (status != LUA_OK) {
        // The whole chunk with its line numbers; a precompiled chunk has no
        // lines to show.
        if (log_failure("cart load Lua exec code error: ", take_error(L, errorText)) &&
            !kavoz_listing_is_binary(text, length))
            kavoz_dbg_print_src(text, length, 80, true);
        lua_settop(L, top);
        return false;
    }
    lua_settop(L, top);
    return true;
}

static bool call_global(kavoz_vm *vm, const char *name, char **errorText, bool withArgs, int n, const char *s1,
                        const char *s2)
{
    if (!vm || !name || !vm->L) return false;
    lua_State *L = vm->L;
    int top = lua_gettop(L);
    if (get_global(L, name) != LUA_OK) {
        log_failure("", take_error(L, errorText));
        lua_settop(L, top);
        return false;
    }
    if (lua_type(L, -1) != LUA_TFUNCTION) {
        lua_settop(L, top);
        return true;
    }
    int nargs = 0;
    if (withArgs) {
        lua_pushinteger(L, n);
        lua_pushstring(L, s1 ? s1 : "");
        lua_pushstring(L, s2 ? s2 : "");
        nargs = 3;
    }
    int status = docall(L, nargs);
    if (status != LUA_OK) {
        log_failure("", take_error(L, errorText));
        lua_settop(L, top);
        return false;
    }
    lua_settop(L, top);
    return true;
}

bool kavoz_lua_CallFun(kavoz_vm *vm, const char *name, char **errorText)
{
    return call_global(vm, name, errorText, false, 0, nullptr, nullptr);
}

bool kavoz_lua_CallFun_uss(kavoz_vm *vm, const char *name, char **errorText, int n, const char *s1, const char *s2)
{
    return call_global(vm, name, errorText, true, n, s1, s2);
}

bool kavoz_lua_hasFun(kavoz_vm *vm, const char *name)
{
    if (!vm || !vm->L || !name) return false;
    bool found = get_global(vm->L, name) == LUA_OK && lua_type(vm->L, -1) == LUA_TFUNCTION;
    lua_pop(vm->L, 1);
    return found;
}

// ---------------------------------------------------------------------------
// Compiling for ROMs

static int dump_writer(lua_State *, const void *p, size_t sz, void *ud)
{
    return kavoz_buffer_add(static_cast<kavoz_buffer *>(ud), p, sz) == 0 ? 0 : 1;
}

bool kavoz_lua_dump_code(kavoz_buffer *buffer, const char *text, size_t length, bool strip, std::string *error)
{
    if (!buffer || !text) return false;
    // The ROM builder's state has no ceiling: the allocator without a record.
    lua_State *L = lua_newstate(kavoz_lua_alloc, nullptr);
    if (!L) return false;
    bool ok = false;
    if (luaL_loadbufferx(L, text, length, nullptr, "t") != LUA_OK) {
        if (error) *error = raw_message(L);
    } else {
        ok = lua_dump(L, dump_writer, buffer, strip ? 1 : 0) == 0;
    }
    lua_close(L);
    return ok;
}

// ---------------------------------------------------------------------------
// State set-up

// Runs inside a protected call so that an allocation failure during the
// set-up is an error status rather than a panic.
static int init_state(lua_State *L)
{
    kavoz_vm *vm = static_cast<kavoz_vm *>(lua_touserdata(L, 1));
    static const luaL_Reg libs[] = {
        {LUA_GNAME, luaopen_base},       {LUA_LOADLIBNAME, luaopen_package}, {LUA_COLIBNAME, luaopen_coroutine},
        {LUA_TABLIBNAME, luaopen_table}, {LUA_STRLIBNAME, luaopen_string},   {LUA_MATHLIBNAME, luaopen_math},
        {LUA_UTF8LIBNAME, luaopen_utf8},
    };
    for (const luaL_Reg &lib : libs) {
        luaL_requiref(L, lib.name, lib.func, 1);
        lua_pop(L, 1);
    }
    kavoz_lua_open_cart_debug(L);
    // Carts load text only: Lua does not check precompiled chunks, and a
    // doctored one writes where it likes. `loads` compiles by itself, and
    // the base library's `load` is kept nowhere (`load` changes carts).
    lua_pushcfunction(L, kavoz_lua_loads);
    lua_setglobal(L, "loads");
    lua_pushnil(L);
    lua_setglobal(L, "load");

    kavoz_lua_set_state_vm(L, vm);
    kavoz_lua_open_extensions(L);
    kavoz_lua_open_font(vm);

    kavoz_lua_initLuaAPI(vm);
    kavoz_lua_install_module_search(L, vm->host ? vm->host->cartDir : nullptr);
    return 0;
}

// ---------------------------------------------------------------------------
// Ending a cart that never returns

const char kavoz_lua_end_message[] = "the program is ending";
static kavoz_lua_end_check s_endCheck = nullptr;

// Set once the check answered true and a cart was stopped for it: the
// program is on its way out, and what fails from then on is no cart's fault.
static bool s_ending = false;

void kavoz_lua_set_end_check(kavoz_lua_end_check ended)
{
    s_endCheck = ended;
    s_ending = false;
}

static bool program_ending() { return s_ending; }

// The debugger's wishes live in the state's extra space (which new threads
// copy from their main thread): its event mask and instruction count.
struct DebugHookWish {
    int32_t mask;
    int32_t count;
};
static_assert(sizeof(DebugHookWish) <= LUA_EXTRASPACE, "the wish fits the extra space");
static lua_Hook s_debugHook = nullptr;

static DebugHookWish *wish_of(lua_State *L) { return static_cast<DebugHookWish *>(lua_getextraspace(L)); }

static void shared_hook(lua_State *L, lua_Debug *ar)
{
    if (ar->event == LUA_HOOKCOUNT && s_endCheck && s_endCheck()) {
        s_ending = true;
        luaL_error(L, "%s", kavoz_lua_end_message);
    }
    int event = ar->event == LUA_HOOKTAILCALL ? LUA_HOOKCALL : ar->event;
    if (s_debugHook && (wish_of(L)->mask & (1 << event))) s_debugHook(L, ar);
}

// Sets the state's hook to what the end check and the debugger want together.
static void apply_hook(lua_State *L)
{
    const DebugHookWish *w = wish_of(L);
    int mask = w->mask, count = w->count;
    if (s_endCheck) {
        mask |= LUA_MASKCOUNT;
        count = (w->mask & LUA_MASKCOUNT) && count > 0 && count < 1000 ? count : 1000;
    }
    if (mask)
        lua_sethook(L, shared_hook, mask, count);
    else
        lua_sethook(L, nullptr, 0, 0);
}

void kavoz_lua_set_debug_hook(lua_State *L, lua_Hook hook, int mask, int count)
{
    if (!L) return;
    if (hook) s_debugHook = hook;
    DebugHookWish *w = wish_of(L);
    w->mask = hook ? mask : 0;
    w->count = hook ? count : 0;
    apply_hook(L);
}

bool kavoz_lua_debug_hook_set(lua_State *L) { return L && wish_of(L)->mask != 0; }

bool kavoz_lua_InitLua(kavoz_vm *vm)
{
    if (!vm) return false;
    kavoz_lua_CloseLua(vm);
    // The state's allocator counts its memory against the ceiling.
    kavoz_lua_mem *mem = kavoz_lua_mem_new();
    lua_State *L = mem ? lua_newstate(kavoz_lua_alloc, mem) : nullptr;
    if (!L) {
        kavoz_lua_mem_delete(mem);
        return false;
    }
    lua_gc(L, LUA_GCGEN, 0, 0);
    lua_setwheref(where_hook);
    *wish_of(L) = DebugHookWish{0, 0};
    apply_hook(L);
    vm->L = L;
    lua_pushcfunction(L, init_state);
    lua_pushlightuserdata(L, vm);
    if (lua_pcall(L, 1, 0, 0) != LUA_OK) {
        kavoz_Error("%s", raw_message(L));
        kavoz_lua_CloseLua(vm);
        return false;
    }
    return true;
}

void kavoz_lua_CloseLua(kavoz_vm *vm)
{
    if (!vm || !vm->L) return;
    kavoz_dbg_close(vm);
    void *mem = nullptr;
    lua_Alloc alloc = lua_getallocf(vm->L, &mem);
    s_origins.erase(vm->L);
    kavoz_lua_mark_closing(vm->L);
    lua_close(vm->L);
    vm->L = nullptr;
    if (alloc == kavoz_lua_alloc) kavoz_lua_mem_delete(static_cast<kavoz_lua_mem *>(mem));
}

// ---------------------------------------------------------------------------
// RAM and screen globals

static void set_int(lua_State *L, const char *name, lua_Integer v)
{
    lua_pushinteger(L, v);
    lua_setglobal(L, name);
}

static const char *const colour_names[16] = {
    "black", "dark_blue", "dark_purple", "dark_green", "brown", "dark_gray", "light_gray", "white",
    "red",   "orange",    "yellow",      "green",      "blue",  "indigo",    "pink",       "peach",
};

void kavoz_lua_InitRamPos(kavoz_vm *vm)
{
    if (!vm || !vm->L || !vm->ram) return;
    lua_State *L = vm->L;
    kavoz_ram *ram = vm->ram;
    const kavoz_ramdef *def = ram->def;
    struct {
        const char *log, *global;
        uint32_t off;
    } regions[] = {
        {"sprites", "__vm_GFX", 0},
        {"map", "__vm_MAP", def->offsets[KAVOZ_REGION_MAP]},
        {"flags", "__vm_FLAGS", def->offsets[KAVOZ_REGION_FLAGS]},
        {"songs", "__vm_MUSIC", def->offsets[KAVOZ_REGION_MUSIC]},
        {"sfx", "__vm_SFX", def->offsets[KAVOZ_REGION_SFX]},
        {"userdata", "__vm_USERDATA", def->offsets[KAVOZ_REGION_USERDATA]},
        {"cartdata", "__vm_CARTDATA", def->offsets[KAVOZ_REGION_CARTDATA]},
        {"drawState", "__vm_DRAWSTAT", kavoz_ram_offset(ram, ram->drawstate)},
        {"hwState", "__vm_HWSTAT", kavoz_ram_offset(ram, ram->hwstate)},
        {"vram", "__vm_VRAM", kavoz_ram_offset(ram, ram->screen)},
    };
    for (const auto &r : regions) kavoz_Info("%10s:%05X", r.log, r.off);

    switch (def->bpp) {
    case 1:
        set_int(L, "black", 0);
        set_int(L, "white", 1);
        break;
    case 4:
    case 8:
        for (int i = 0; i < 16; i++) set_int(L, colour_names[i], (def->bpp == 8 ? 240 : 0) + i);
        break;
    case 16:
        for (int i = 0; i < 16; i++) set_int(L, colour_names[i], kavoz_spec_default_pal_565[i]);
        break;
    case 32:
        for (int i = 0; i < 16; i++) set_int(L, colour_names[i], static_cast<int32_t>(kavoz_spec_default_pal_argb[i]));
        break;
    default: break;
    }
    for (const auto &r : regions) set_int(L, r.global, r.off);
    set_int(L, "__vm_width", def->width);
    set_int(L, "__vm_height", def->height);
    set_int(L, "__vm_bpp", def->bpp);
    lua_pushboolean(L, 1);
    lua_setglobal(L, "__vm_auto_gen_rom");
    set_int(L, "__vm_speed_lvl", 10);
    set_int(L, "__vm_scr_width", vm->host ? vm->host->dispWidth : 0);
    set_int(L, "__vm_scr_height", vm->host ? vm->host->dispHeight : 0);
}
