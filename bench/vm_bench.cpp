// One frame step of an empty cart on the fake host.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <fstream>
#include <string>

#include "../tests/support/fake_host.h"
#include "console/vm_run.h"
#include "vm/host.h"
#include "vm/vm.h"

// mkdtemp replaces the six Xs and creates the directory, so each run gets its own cart directory.
static void BM_VmFrameStepEmptyCart(benchmark::State &state)
{
    char tmpl[] = "/tmp/kavoz_bench_XXXXXX";
    if (!mkdtemp(tmpl)) {
        state.SkipWithError("no temp dir");
        return;
    }
    std::string dir = std::string(tmpl) + "/";
    // The temporary stream is closed at the end of this statement, so the file is complete before
    // the cart is loaded from it.
    std::ofstream(dir + "empty.lua") << "function _update() end function _draw() end";
    FakeHost fh;
    fh.soundOpen = false;
    kavoz_str_replace(&fh.cartDir, dir.c_str());
    // Zeroed memory goes to kavoz_vm_Init and is freed only after kavoz_vm_end.
    auto *vm = static_cast<kavoz_vm *>(calloc(1, sizeof(kavoz_vm)));
    kavoz_vm_Init(vm, fh.host(), nullptr, nullptr, "__play_bios.lua", "empty.lua");
    kavoz_vm_LoadCartFile(vm, "empty.lua", false);
    vm->uiStat = KAVOZ_UI_MAIN;
    for (auto _ : state) {
        benchmark::DoNotOptimize(kavoz_vm_GameStep(vm));
        // The fake host records calls and frames; clearing them every 4096 calls keeps memory from
        // growing over long runs.
        if (fh.calls.size() > 4096) {
            fh.calls.clear();
            fh.frames.clear();
        }
    }
    kavoz_vm_end(vm);
    free(vm);
    (void)system(("rm -rf " + dir).c_str());
}
BENCHMARK(BM_VmFrameStepEmptyCart);
