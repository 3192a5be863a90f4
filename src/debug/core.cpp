// The debugger core: records per VM, the hook table the VM calls, the Lua
// hook, the command loop, breakpoint and step checks and the stopped loop.
#include <limits.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

#include "base/log.h"
#include "base/net_guard.h"
#include "debug/debugger.h"
#include "script/runtime.h"
#include "vm/debug_hooks.h"
#include "vm/vm.h"

using namespace XLUA;

kavoz_dbg_stat *s_dbg_target = nullptr;
std::map<const void *, kavoz_dbg_stat *> g_dbg_all;
static bool (*s_quitRequested)() = nullptr;

static void hook_handler(lua_State *L, lua_Debug *ar);

kavoz_dbg_stat *kavoz_dbg_stat_of(kavoz_vm *vm) { return vm ? static_cast<kavoz_dbg_stat *>(vm->dbg) : nullptr; }

// Every thread of one Lua state shares its main thread: that is the key.
static const void *main_thread(lua_State *L)
{
    lua_rawgeti(L, LUA_REGISTRYINDEX, LUA_RIDX_MAINTHREAD);
    const void *key = lua_tothread(L, -1);
    lua_pop(L, 1);
    return key;
}

void kavoz_dbg_ctl_L(lua_State *L, int mode)
{
    if (!L) return;
    if (mode == KAVOZ_XDBG_LINE)
        kavoz_lua_set_debug_hook(L, hook_handler, LUA_MASKLINE, 0);
    else if (mode == KAVOZ_XDBG_NONE)
        kavoz_lua_set_debug_hook(L, nullptr, 0, 0);
    else
        kavoz_lua_set_debug_hook(L, hook_handler, LUA_MASKCOUNT, 1000);
}

void kavoz_dbg_ctl(kavoz_vm *vm, int mode)
{
    kavoz_dbg_stat *stat = kavoz_dbg_stat_of(vm);
    if (!stat) return;
    stat->mode = mode;
    kavoz_dbg_ctl_L(vm->L, mode);
}

void kavoz_dbg_cmd_pause(kavoz_dbg_stat *stat)
{
    // A running cart has no stop to step over: it stops at the next line it
    // runs, however deep in calls that line is.
    if (stat->stopFile.empty()) stat->stopDepth = INT_MAX;
    stat->mode = KAVOZ_XDBG_LINE;
    if (stat->vm) kavoz_dbg_ctl_L(stat->vm->L, KAVOZ_XDBG_LINE);
    stat->paused = 1;
    stat->next = 1;
}

// ---------------------------------------------------------------------------
// Hook table

static void dbg_new(kavoz_vm *vm)
{
    if (!vm || !vm->L) return;
    kavoz_dbg_listen();
    if (vm->dbg) return; // already attached to this Lua state
    auto *stat = new kavoz_dbg_stat();
    stat->vm = vm;
    vm->dbg = stat;
    g_dbg_all[main_thread(vm->L)] = stat;
    // The count hook from the start: it is the one the runtime's end check
    // keeps anyway, so it costs nothing more, and a client that connects while
    // the cart is stuck in a loop (in any coroutine made since) can pause it.
    stat->mode = KAVOZ_XDBG_COUNT;
    kavoz_dbg_ctl_L(vm->L, KAVOZ_XDBG_COUNT);
    if (kavoz_dbg_wait_start_flag()) kavoz_dbg_cmd_pause(stat);
}

static void dbg_close(kavoz_vm *vm)
{
    kavoz_dbg_stat *stat = kavoz_dbg_stat_of(vm);
    if (!stat) return;
    if (s_dbg_target == stat) s_dbg_target = nullptr;
    for (auto it = g_dbg_all.begin(); it != g_dbg_all.end();) {
        if (it->second == stat)
            it = g_dbg_all.erase(it);
        else
            ++it;
    }
    if (vm->L) kavoz_lua_set_debug_hook(vm->L, nullptr, 0, 0);
    delete stat;
    vm->dbg = nullptr;
}

static void dbg_add_file(kavoz_vm *vm, const char *text, size_t length, const char *name)
{
    kavoz_dbg_stat *stat = kavoz_dbg_stat_of(vm);
    if (!stat || !name) return;
    kavoz_dbg_file f;
    if (!text || (length >= 5 && memcmp(text, "\x1bLua\x54", 5) == 0)) {
        f.name = name;
        f.lines.push_back("--nosrc");
    } else {
        f = kavoz_dbg_file(name, text, length, 0);
    }
    stat->files[name] = f;
}

// Runs every waiting command line; -1 when there is no client and the
// program does not wait for one.
static int loop_msg(lua_State *L, kavoz_dbg_stat *stat)
{
    if (s_dbg_target && s_dbg_target != stat) return 0;
    s_dbg_target = stat;
    kavoz_dbg_msg_poll(false);
    if (!kavoz_dbg_wait_start_flag() && !kavoz_dbg_ever_connected()) return -1;
    // Lines are taken one at a time and executed to their end (frame closed)
    // before the next is read.
    std::string line;
    while (true) {
        kavoz_dbg_msg_poll(true);
        if (!kavoz_dbg_take_line(&line)) return 0;
        kavoz_Info("xdbg:%s", line.c_str());
        kavoz_dbg_exec_line(L, stat, line);
    }
}

static void frame_call(kavoz_vm *vm)
{
    kavoz_dbg_stat *stat = kavoz_dbg_stat_of(vm);
    if (!stat || !vm->L) return;
    loop_msg(vm->L, stat);
    if (!kavoz_lua_debug_hook_set(vm->L)) kavoz_dbg_ctl_L(vm->L, stat->mode);
}

static void input_update(kavoz_vm *vm)
{
    kavoz_dbg_stat *stat = kavoz_dbg_stat_of(vm);
    if (!stat) return;
    if (!s_dbg_target) s_dbg_target = stat;
    if (s_dbg_target == stat) kavoz_dbg_input_apply(stat);
}

static const kavoz_dbg_hooks s_hooks = {dbg_new, dbg_close, dbg_add_file, frame_call, frame_call, input_update};

void kavoz_debugger_install(bool (*quitRequested)())
{
    s_quitRequested = quitRequested;
    kavoz_dbg_set_hooks(&s_hooks);
    // Carts' connections keep away from the debugger's port from now on.
    kavoz_net_guard_set_port(KAVOZ_DBG_PORT);
}

// ---------------------------------------------------------------------------
// The Lua hook

// Arms thread L for `mode` unless it is armed so already: setting a hook
// again restarts its instruction count, and a line hook re-armed at every
// line would then starve the count events the program's end check runs on.
static void rearm(lua_State *L, int mode)
{
    int mask = lua_gethookmask(L);
    bool armed = kavoz_lua_debug_hook_set(L);
    if (mode == KAVOZ_XDBG_NONE   ? !armed
        : mode == KAVOZ_XDBG_LINE ? armed && (mask & LUA_MASKLINE)
                                  : armed && !(mask & LUA_MASKLINE) && (mask & LUA_MASKCOUNT))
        return;
    kavoz_dbg_ctl_L(L, mode);
}

static void hook_handler(lua_State *L, lua_Debug *)
{
    // Code that a command runs (the debugger's own chunks, `r` code, conditions)
    // never stops: that would nest a stop inside the command's reply.
    if (kavoz_dbg_in_command()) return;
    auto it = g_dbg_all.find(main_thread(L));
    if (it == g_dbg_all.end()) return;
    kavoz_dbg_stat *stat = it->second;
    if (loop_msg(L, stat) == 0) {
        // Nothing to look for while the cart runs without breakpoints.
        if (stat->paused || !stat->breakpoints.empty()) kavoz_dbg_loop_bp(L, stat);
        // A stop may have ended in a quit, which unhooks the state.
        if (g_dbg_all.count(main_thread(L))) rearm(L, stat->mode);
    } else {
        // No client yet: the count hook stays, so the one that connects is served.
        stat->mode = KAVOZ_XDBG_COUNT;
        rearm(L, KAVOZ_XDBG_COUNT);
        if (stat->vm && stat->vm->L && stat->vm->L != L) rearm(stat->vm->L, KAVOZ_XDBG_COUNT);
    }
}

// Number of active levels, found with a logarithmic number of probes.
static int stack_depth(lua_State *L)
{
    lua_Debug ar;
    int have = 0, probe = 1;
    while (lua_getstack(L, probe, &ar)) {
        have = probe;
        if (probe > (1 << 29)) break;
        probe *= 2;
    }
    int lo = have, hi = probe; // level lo exists, level hi does not
    while (hi - lo > 1) {
        int mid = lo + (hi - lo) / 2;
        if (lua_getstack(L, mid, &ar))
            lo = mid;
        else
            hi = mid;
    }
    return hi - 1;
}

// Evaluates a breakpoint's condition; true means the breakpoint hits.
static bool condition_holds(lua_State *L, kavoz_dbg_stat *stat, const kavoz_dbg_breakpoint &bp)
{
    kavoz_dbg_own_code busy(L);
    int top = lua_gettop(L);
    bool hit = false;
    kavoz_dbg_get_global(L, bp.conditionFunction.c_str());
    if (lua_isfunction(L, -1)) {
        bool all = true;
        for (const auto &v : bp.variables)
            if (!find_and_push_val(L, stat, v.c_str(), 0)) {
                all = false;
                break;
            }
        if (all) {
            lua_pcall(L, (int)bp.variables.size(), 1, 0);
            int t = lua_type(L, -1);
            if (t == LUA_TSTRING || t == LUA_TNUMBER) {
                kavoz_dbg_msg_send("breakpoint if val return str ", -1);
                kavoz_dbg_msg_send(lua_tostring(L, -1), -1);
                hit = true;
            } else if (t == LUA_TBOOLEAN) {
                hit = lua_toboolean(L, -1);
                kavoz_Info("b if return %s %d", bp.condition.c_str(), hit ? 1 : 0);
            } else {
                kavoz_dbg_msg_send("breakpoint if val type is ", -1);
                kavoz_dbg_msg_send(lua_typename(L, t), -1);
                hit = true;
            }
        }
    }
    lua_settop(L, top);
    return hit;
}

static bool quitting() { return s_quitRequested && s_quitRequested(); }

void kavoz_dbg_loop_bp(lua_State *L, kavoz_dbg_stat *stat)
{
    lua_Debug ar;
    if (!lua_getstack(L, 0, &ar) || !lua_getinfo(L, "Sln", &ar)) return;
    const kavoz_dbg_breakpoint *hitBp = nullptr;
    for (auto &bp : stat->breakpoints) {
        if (!bp.enabled || bp.line != ar.currentline || bp.file != ar.source) continue;
        if (!bp.conditionFunction.empty() && !condition_holds(L, stat, bp)) break;
        bp.hits++;
        stat->paused = 1;
        stat->next = stat->stepIn = stat->finish = 0;
        hitBp = &bp;
        break;
    }
    int depth = stack_depth(L);
    if (strcmp(ar.what, "C") == 0) return;
    const char *name = ar.name ? ar.name : "?";
    if (hitBp)
        kavoz_dbg_msg_sendf(126, "Breakpoint %d, %s at %s:%d\n", hitBp->number, name, hitBp->file.c_str(), hitBp->line);
    if (stat->paused != 1) return;
    bool samePos = stat->stopFile == ar.source && stat->stopLine == ar.currentline;
    if (stat->next) {
        if (depth > stat->stopDepth || samePos) return;
    } else if (stat->stepIn) {
        if (samePos) return;
    } else if (stat->finish) {
        if (depth >= stat->stopDepth) return;
    }

    // The stop report.
    kavoz_dbg_msg_send_begin("@");
    kavoz_dbg_msg_sendf(126, "%s at %s:%d", name, ar.source, ar.currentline);
    std::string code;
    get_file_code(stat, ar.source, ar.currentline, &code);
    kavoz_dbg_msg_sendf(126, "\n%04d>%s", ar.currentline, code.c_str());
    stat->stopFile = ar.source;
    stat->stopLine = ar.currentline;
    stat->stopFunction = name;
    stat->stopDepth = depth;
    stat->next = stat->stepIn = stat->finish = 0;
    kavoz_dbg_msg_send_end("@");

    // The stopped loop: the window stays live while commands are served.
    while (true) {
        if (quitting()) {
            // The program is ending: let the cart run on to the main loop.
            stat->paused = 0;
            stat->mode = KAVOZ_XDBG_NONE;
            return;
        }
        if (stat->vm) kavoz_vm_flip(stat->vm);
        // A stopped VM serves commands even when another one was the target.
        if (s_dbg_target != stat) s_dbg_target = stat;
        if (loop_msg(L, stat) < 0) {
            kavoz_Info("kavoz_dbg_loop_msg fail");
            kavoz_dbg_ctl_L(L, KAVOZ_XDBG_COUNT);
            return;
        }
        if (!stat->paused || stat->next || stat->stepIn || stat->finish) return;
        usleep(100);
    }
}
