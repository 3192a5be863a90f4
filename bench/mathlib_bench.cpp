// Cost of the math helpers called from Lua, against an empty Lua function
// called the same way in the same run. Each benchmark iteration runs a Lua
// loop of a million calls; the per-call counter is nanoseconds per call.
#include <benchmark/benchmark.h>

#include <string>

#include "script/api/math.h"
#include "xlua.h"

using namespace XLUA;

namespace {

constexpr int kCalls = 1000000;

void run_calls(benchmark::State &state, const char *call)
{
    lua_State *L = luaL_newstate();
    luaL_requiref(L, LUA_GNAME, luaopen_base, 1);
    lua_pop(L, 1);
    luaopen_kavoz_math(L);
    lua_pop(L, 1);
    std::string code = "function empty(a, b) end\n"
                       "return function(n)\n"
                       "  local x, y = 0.3, -0.7\n"
                       "  for i = 1, n do local r = " +
                       std::string(call) +
                       " end\n"
                       "end\n";
    if (luaL_dostring(L, code.c_str()) != LUA_OK) {
        state.SkipWithError(lua_tostring(L, -1));
        lua_close(L);
        return;
    }
    for (auto _ : state) {
        lua_pushvalue(L, -1);
        lua_pushinteger(L, kCalls);
        lua_call(L, 1, 0);
    }
    state.counters["ns_per_call"] = benchmark::Counter((double)state.iterations() * kCalls,
                                                       benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    lua_close(L);
}

void BM_LuaEmptyCall(benchmark::State &state) { run_calls(state, "empty(x)"); }
void BM_LuaEmptyCall2(benchmark::State &state) { run_calls(state, "empty(x, y)"); }
void BM_LuaSin(benchmark::State &state) { run_calls(state, "sin(x)"); }
void BM_LuaCos(benchmark::State &state) { run_calls(state, "cos(x)"); }
void BM_LuaAtan2(benchmark::State &state) { run_calls(state, "atan2(x, y)"); }
void BM_LuaFlr(benchmark::State &state) { run_calls(state, "flr(y)"); }

} // namespace

BENCHMARK(BM_LuaEmptyCall)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LuaEmptyCall2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LuaSin)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LuaCos)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LuaAtan2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LuaFlr)->Unit(benchmark::kMillisecond);
