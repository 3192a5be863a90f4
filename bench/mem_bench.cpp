// peek and poke throughput from Lua: a cart loop of 1024 calls per iteration.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <fstream>
#include <string>

#include "../tests/support/fake_host.h"
#include "console/vm_run.h"
#include "vm/host.h"
#include "vm/vm.h"
#include "xlua.h"

namespace {

// Owns one VM running a cart written into a fresh temporary directory; open must return true
// before call is used, and the destructor cleans up whatever open got as far as.
struct BenchVm {
    FakeHost fh;
    std::string dir;
    kavoz_vm *vm = nullptr;

    bool open()
    {
        char tmpl[] = "/tmp/kavoz_membench_XXXXXX";
        if (!mkdtemp(tmpl)) return false;
        dir = std::string(tmpl) + "/";
        // The temporary stream is closed at the end of this statement, so the cart file is
        // complete on disk before the VM loads it.
        std::ofstream(dir + "m.lua")
            << "function _draw() end\n"
               "function pokes(n) for i = 0, n - 1 do poke(0x100 + i, i) end end\n"
               "function peeks(n) local s = 0 for i = 0, n - 1 do s = s + peek(0x100 + i) end return s end\n"
               "function poke4s(n) for i = 0, n - 1 do poke4(0x100 + i * 4, i) end end\n"
               "function peek4s(n) local s = 0 for i = 0, n - 1 do s = s + peek4(0x100 + i * 4) end return s end\n"
               "function peekn(n) return select('#', peek(0x100, n)) end\n";
        fh.soundOpen = false;
        kavoz_str_replace(&fh.cartDir, dir.c_str());
        vm = static_cast<kavoz_vm *>(calloc(1, sizeof(kavoz_vm)));
        kavoz_vm_Init(vm, fh.host(), nullptr, nullptr, "__play_bios.lua", "m.lua");
        kavoz_vm_LoadCartFile(vm, "m.lua", false);
        // Success is judged only by the VM having a Lua state after loading.
        return vm->L != nullptr;
    }

    ~BenchVm()
    {
        // This runs even when open failed after allocating, and dir stays empty when mkdtemp
        // failed, so no removal runs then.
        if (vm) {
            kavoz_vm_end(vm);
            free(vm);
        }
        if (!dir.empty()) (void)system(("rm -rf " + dir).c_str());
    }

    void call(const char *fn, int n)
    {
        using namespace XLUA;
        lua_getglobal(vm->L, fn);
        lua_pushinteger(vm->L, n);
        lua_call(vm->L, 1, 1);
        // Each wrapper returns one value; popping it keeps the stack from growing over iterations.
        lua_pop(vm->L, 1);
    }
};

void run(benchmark::State &state, const char *fn, int n)
{
    BenchVm b;
    if (!b.open()) {
        state.SkipWithError("cart did not load");
        return;
    }
    for (auto _ : state) b.call(fn, n);
    // For peekn, items counts values returned, not calls: 1024 per single call.
    state.SetItemsProcessed(state.iterations() * n);
}

void BM_LuaPoke(benchmark::State &state) { run(state, "pokes", 1024); }
void BM_LuaPeek(benchmark::State &state) { run(state, "peeks", 1024); }
void BM_LuaPoke4(benchmark::State &state) { run(state, "poke4s", 1024); }
void BM_LuaPeek4(benchmark::State &state) { run(state, "peek4s", 1024); }
// One call returning 1024 values.
void BM_LuaPeekMany(benchmark::State &state) { run(state, "peekn", 1024); }

} // namespace

BENCHMARK(BM_LuaPoke);
BENCHMARK(BM_LuaPeek);
BENCHMARK(BM_LuaPoke4);
BENCHMARK(BM_LuaPeek4);
BENCHMARK(BM_LuaPeekMany);
