// The cost of the debugger's count hook on running Lua code: the same loop
// in a state without hooks, with the hook armed and no client (the usual
// case), and with the listener open as in the program.
#include <benchmark/benchmark.h>

#include "debug/debugger.h"

using namespace XLUA;

namespace {

const char *const kLoop = "local s = 0\n"
                          "for i = 1, 2000000 do s = s + (i % 7) * 3 - (i // 5) end\n"
                          "return s";

void run_loop(benchmark::State &state, int armed, bool listener)
{
    lua_State *L = luaL_newstate();
    luaL_requiref(L, LUA_GNAME, luaopen_base, 1);
    lua_pop(L, 1);
    kavoz_dbg_stat stat;
    if (listener) kavoz_dbg_listen();
    if (armed) {
        lua_rawgeti(L, LUA_REGISTRYINDEX, LUA_RIDX_MAINTHREAD);
        g_dbg_all[lua_tothread(L, -1)] = &stat;
        lua_pop(L, 1);
    }
    for (auto _ : state) {
        if (armed) {
            stat.mode = KAVOZ_XDBG_COUNT;
            kavoz_dbg_ctl_L(L, KAVOZ_XDBG_COUNT);
        }
        if (luaL_loadstring(L, kLoop) != LUA_OK || lua_pcall(L, 0, 1, 0) != LUA_OK) state.SkipWithError("lua");
        benchmark::DoNotOptimize(lua_tointeger(L, -1));
        lua_pop(L, 1);
    }
    g_dbg_all.clear();
    s_dbg_target = nullptr;
    lua_close(L);
}

void empty_hook(lua_State *, lua_Debug *) {}

// Lua's own price of any count hook: once a hook is set, every instruction
// takes the interpreter's slow path, whatever the hook does.
void BM_DebuggerLoopEmptyLuaHook(benchmark::State &state)
{
    lua_State *L = luaL_newstate();
    lua_sethook(L, empty_hook, LUA_MASKCOUNT, 1000);
    for (auto _ : state) {
        if (luaL_loadstring(L, kLoop) != LUA_OK || lua_pcall(L, 0, 1, 0) != LUA_OK) state.SkipWithError("lua");
        benchmark::DoNotOptimize(lua_tointeger(L, -1));
        lua_pop(L, 1);
    }
    lua_close(L);
}

void BM_DebuggerLoopPlain(benchmark::State &state) { run_loop(state, 0, false); }
void BM_DebuggerLoopCountHook(benchmark::State &state) { run_loop(state, 1, false); }
void BM_DebuggerLoopCountHookListening(benchmark::State &state) { run_loop(state, 1, true); }

BENCHMARK(BM_DebuggerLoopPlain)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DebuggerLoopEmptyLuaHook)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DebuggerLoopCountHook)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DebuggerLoopCountHookListening)->Unit(benchmark::kMillisecond);

// Cutting what a client sent into command lines: a read-ahead's worth
// (256 KiB, as the transport reads it, 4 KiB at a time) of short lines, all
// taken. The cost should grow with the bytes, not with their square.
void BM_DebuggerLineBufferShortLines(benchmark::State &state)
{
    const std::string chunk = [] {
        std::string s;
        while (s.size() < 4096) s += "bt\n";
        return s.substr(0, 4095) + "\n";
    }();
    std::string line;
    size_t lines = 0;
    for (auto _ : state) {
        kavoz_dbg_linebuf buf(64 * 1024);
        for (int i = 0; i < 64; i++) buf.feed(chunk.data(), chunk.size());
        while (buf.take(&line)) lines++;
    }
    benchmark::DoNotOptimize(lines);
    state.SetBytesProcessed((int64_t)state.iterations() * 64 * 4096);
}
BENCHMARK(BM_DebuggerLineBufferShortLines)->Unit(benchmark::kMillisecond);

} // namespace
