// The engine's Lua (32-bit numbers, C++ exceptions, dialect patches) against
// Debian's stock interpreter /usr/bin/lua5.4 on the same small scripts.
// Each stock run is a subprocess `lua5.4 -e <script>` that times itself with
// os.clock() and writes the figure to a pipe, so its process start-up stays
// out. Both sides report the script's CPU time (manual time), so the ratio
// engine/stock is read off the two "Time" columns.
#include <benchmark/benchmark.h>

#include <spawn.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "xlua.h"

using namespace XLUA;

extern char **environ;

namespace {

const char *const kStockLua = "/usr/bin/lua5.4";

struct Script {
    const char *name, *code;
};

// Every script runs unchanged in both interpreters; result values differ
// (32-bit against 64-bit numbers) but the work does not.
const Script kScripts[] = {
    {"fib", "local function fib(n) if n < 2 then return n end return fib(n-1) + fib(n-2) end\n"
            "local r = fib(27)"},
    {"numeric_loop", "local s, f = 0, 0.0\n"
                     "for i = 1, 4000000 do s = s + (i % 7) * 3 - (i // 5); f = f + i * 0.5 end"},
    {"table_insert_read", "local t = {}\n"
                          "for i = 1, 600000 do t[#t + 1] = i end\n"
                          "local h = {}\n"
                          "for i = 1, 200000 do h['k' .. (i % 5000)] = i end\n"
                          "local s = 0\n"
                          "for r = 1, 3 do for i = 1, #t do s = s + t[i] end end\n"
                          "for k, v in pairs(h) do s = s + v end"},
    {"string_concat", "local parts = {}\n"
                      "for i = 1, 150000 do parts[#parts + 1] = 'x' .. i end\n"
                      "local s = table.concat(parts, ',')\n"
                      "local acc = ''\n"
                      "for i = 1, 8000 do acc = acc .. 'ab' end\n"
                      "local n = 0 for w in s:gmatch('[^,]+') do n = n + #w end"},
};

void open_libs(lua_State *L)
{
    const luaL_Reg libs[] = {{LUA_GNAME, luaopen_base},
                             {LUA_TABLIBNAME, luaopen_table},
                             {LUA_STRLIBNAME, luaopen_string},
                             {LUA_MATHLIBNAME, luaopen_math}};
    for (const auto &lib : libs) {
        luaL_requiref(L, lib.name, lib.func, 1);
        lua_pop(L, 1);
    }
}

double thread_cpu_seconds()
{
    timespec ts;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return ts.tv_sec + ts.tv_nsec * 1e-9;
}

void BM_EngineLua(benchmark::State &state, const char *code)
{
    for (auto _ : state) {
        lua_State *L = luaL_newstate();
        open_libs(L);
        double t0 = thread_cpu_seconds();
        int rc = luaL_dostring(L, code);
        double t1 = thread_cpu_seconds();
        if (rc != LUA_OK) {
            state.SkipWithError(lua_tostring(L, -1));
            lua_close(L);
            break;
        }
        lua_close(L);
        state.SetIterationTime(t1 - t0);
    }
}

// Runs the script in a stock interpreter; answers its CPU seconds, or -1.
double run_stock(const std::string &code)
{
    int fds[2];
    if (pipe(fds) != 0) return -1;
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, fds[1], 1);
    posix_spawn_file_actions_addclose(&fa, fds[0]);
    std::string timed = "local __t0 = os.clock()\n" + code + "\nio.write(string.format('%.9f', os.clock() - __t0))";
    char *argv[] = {const_cast<char *>(kStockLua), const_cast<char *>("-e"), const_cast<char *>(timed.c_str()),
                    nullptr};
    pid_t pid;
    int rc = posix_spawn(&pid, kStockLua, &fa, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&fa);
    close(fds[1]);
    if (rc != 0) {
        close(fds[0]);
        return -1;
    }
    std::string out;
    char buf[256];
    ssize_t n;
    while ((n = read(fds[0], buf, sizeof buf)) > 0) out.append(buf, (size_t)n);
    close(fds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0 || out.empty()) return -1;
    return std::strtod(out.c_str(), nullptr);
}

void BM_StockLua(benchmark::State &state, const char *code)
{
    if (access(kStockLua, X_OK) != 0) {
        state.SkipWithError("/usr/bin/lua5.4 is not installed");
        return;
    }
    for (auto _ : state) {
        double secs = run_stock(code);
        if (secs < 0) {
            state.SkipWithError("stock Lua failed");
            break;
        }
        state.SetIterationTime(secs);
    }
}

int register_all()
{
    for (const auto &s : kScripts) {
        benchmark::RegisterBenchmark((std::string("BM_EngineLua/") + s.name).c_str(), BM_EngineLua, s.code)
            ->Unit(benchmark::kMillisecond)
            ->UseManualTime();
        benchmark::RegisterBenchmark((std::string("BM_StockLua/") + s.name).c_str(), BM_StockLua, s.code)
            ->Unit(benchmark::kMillisecond)
            ->UseManualTime();
    }
    return 0;
}

const int registered = register_all();

} // namespace
