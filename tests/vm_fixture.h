// A VM on the fake host with a temporary cart directory.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <fstream>
#include <memory>
#include <string>

#include "console/bios_carts.h"
#include "console/startup.h"
#include "console/vm_run.h"
#include "host/wiring.h"
#include "script/runtime.h"
#include "support/fake_host.h"
#include "support/temp_dir.h"
#include "vm/host.h"
#include "vm/vm.h"

// A BIOS cart that keeps what it saw for the test to read.
static const char kTestBios[] = R"(
seen = __getbioserror()
function _init() seen_init = __getbioserror() end
function _update() bios_frames = (bios_frames or 0) + 1 end
function _draw() end
)";

struct VmFixture : ::testing::Test {
    FakeHost fh;
    std::unique_ptr<TempDir> root;
    std::string dir; // the cart directory, inside root
    kavoz_vm *vm = nullptr;

    void SetUp() override
    {
        kavoz_wiring_install(); // the modules, as the program adds them
        kavoz_vm_fps_overlay_reset();
        root = std::make_unique<TempDir>("kavoz_vm");
        dir = root->dir + "work/";
        ASSERT_EQ(system(("mkdir -p " + dir).c_str()), 0);
        kavoz_str_replace(&fh.cartDir, dir.c_str());
        kavoz_str_replace(&fh.saveDir, dir.c_str());
        write("__play_bios.lua", kavoz_PLAYBIOSLUASTR);
        write("__Kavoz-BIOS.lua", kavoz_BIOSLUASTR);
        write("testbios.lua", kTestBios);
        newVm("testbios.lua");
    }

    void TearDown() override
    {
        // Process-wide switches a test may have turned: back to their start
        // here, so one failed assertion cannot leak into the next test.
        kavoz_g_dbgShowFps = 0;
        kavoz_vm_fps_overlay_reset();
        endVm();
        root.reset();
    }

    void newVm(const char *biosCart)
    {
        endVm();
        vm = static_cast<kavoz_vm *>(calloc(1, sizeof(kavoz_vm)));
        kavoz_vm_Init(vm, fh.host(), nullptr, nullptr, biosCart, "start.lua");
        vm->uiStat = KAVOZ_UI_MAIN;
    }

    void endVm()
    {
        if (!vm) return;
        kavoz_vm_end(vm);
        free(vm);
        vm = nullptr;
    }

    void write(const std::string &name, const std::string &text)
    {
        std::ofstream f(dir + name, std::ios::binary);
        f << text;
    }

    // Loads a cart by name with fallback, as the front end does.
    void load(const std::string &name) { kavoz_vm_LoadCartFile(vm, name.c_str(), true); }

    // tostring(expr) evaluated in the cart's state ("<no state>" without one).
    std::string eval(const std::string &expr)
    {
        if (!vm->L) return "<no state>";
        using namespace XLUA;
        lua_State *L = vm->L;
        std::string code = "return tostring(" + expr + ")";
        if (luaL_loadstring(L, code.c_str()) != LUA_OK || lua_pcall(L, 0, 1, 0) != LUA_OK) {
            std::string err = "error: " + std::string(lua_tostring(L, -1));
            lua_pop(L, 1);
            return err;
        }
        std::string r = lua_tostring(L, -1);
        lua_pop(L, 1);
        return r;
    }

    std::string lastError() const { return vm->lastError ? vm->lastError : ""; }
};
