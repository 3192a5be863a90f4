// A VM on the fake host with a scratch cart directory, for benchmarks that
// step whole frames of a cart.
#pragma once

#include <stdlib.h>

#include <fstream>
#include <string>

#include "../tests/support/fake_host.h"
#include "base/log.h"
#include "console/bios_carts.h"
#include "console/vm_run.h"
#include "host/wiring.h"
#include "script/runtime.h"
#include "vm/host.h"
#include "vm/vm.h"
#include "xlua.h"

struct BenchVm {
    FakeHost fh;
    std::string dir;
    kavoz_vm *vm = nullptr;

    BenchVm()
    {
        kavoz_log_setLogFn([](void *, kavoz_logger *, const char *, int len) { return len; });
        kavoz_wiring_init();
        char tmpl[] = "/tmp/kavoz_bench_vm_XXXXXX";
        if (mkdtemp(tmpl)) dir = std::string(tmpl) + "/";
        fh.soundOpen = false;
        kavoz_str_replace(&fh.cartDir, dir.c_str());
        kavoz_str_replace(&fh.saveDir, dir.c_str());
        write("__play_bios.lua", kavoz_PLAYBIOSLUASTR);
        vm = static_cast<kavoz_vm *>(calloc(1, sizeof(kavoz_vm)));
        kavoz_vm_Init(vm, fh.host(), nullptr, nullptr, "__play_bios.lua", "cart.lua");
    }
    ~BenchVm()
    {
        kavoz_vm_end(vm);
        free(vm);
        if (!dir.empty()) (void)system(("rm -rf " + dir).c_str());
    }
    BenchVm(const BenchVm &) = delete;
    BenchVm &operator=(const BenchVm &) = delete;

    void write(const std::string &name, const std::string &text) const
    {
        std::ofstream(dir + name, std::ios::binary) << text;
    }

    // Writes and loads a cart; false (with the reason in vm->lastError) when
    // the VM ended up in its BIOS cart instead.
    bool load(const std::string &name, const std::string &text)
    {
        write(name, text);
        kavoz_vm_LoadCartFile(vm, name.c_str(), false);
        vm->uiStat = KAVOZ_UI_MAIN;
        return vm->L != nullptr && !vm->biosRunning;
    }

    // Runs Lua statements in the cart's state; false on an error.
    bool run(const std::string &code)
    {
        using namespace XLUA;
        if (!vm->L) return false;
        if (luaL_dostring(vm->L, code.c_str()) != LUA_OK) {
            lua_pop(vm->L, 1);
            return false;
        }
        return true;
    }

    // One frame; the fake host's recordings are dropped now and then so
    // they do not grow through a long run.
    int step()
    {
        int r = kavoz_vm_GameStep(vm);
        if (fh.calls.size() > 4096) {
            fh.calls.clear();
            fh.frames.clear();
        }
        return r;
    }

    const char *error() const { return vm->lastError ? vm->lastError : "cart did not load"; }
};
