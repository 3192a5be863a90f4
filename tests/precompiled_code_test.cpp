// Precompiled Lua runs only from a ROM's code chunks: plain Lua files, text
// carts and files a cart wrote are compiled as text, whatever they hold.
#include <gtest/gtest.h>

#include <unistd.h>

#include <fstream>
#include <functional>
#include <iterator>
#include <string>

#include "base/io.h"
#include "cart/build.h"
#include "cart_fixture.h"
#include "console/startup.h"
#include "support/engine_seams.h"
#include "support/rom_chunks.h"
#include "vm_fixture.h"

namespace {

struct PrecompiledCode : VmFixture {
    EngineSeams seams;

    // What the program's own compiler makes of `text` (debug information kept).
    static std::string compiled(const std::string &text)
    {
        std::string bin;
        EXPECT_TRUE(kavoz_startup_compile_lua(text.data(), text.size(), false, &bin));
        EXPECT_EQ(bin.substr(0, 4), "\x1bLua");
        return bin;
    }

    bool exists(const std::string &name) { return access((dir + name).c_str(), F_OK) == 0; }
};

// Sets ran_binary in whatever state runs it.
const char kPayload[] = "ran_binary = true function _draw() end";
const char kRefused[] = "attempt to load a binary chunk (mode is 't')";

struct Door {
    const char *what;
    std::function<void(PrecompiledCode &)> setUp; // writes the files
    const char *start;                            // the cart loaded first
    const char *leftBehind;                       // a file that must not exist afterwards, or null
};

TEST_F(PrecompiledCode, NoDoorButARomLetsPrecompiledCodeIn)
{
    const std::string bin = compiled(kPayload);
    const Door doors[] = {
        {"a plain Lua file holding a precompiled chunk", [&](PrecompiledCode &t) { t.write("bin.lua", bin); },
         "bin.lua", nullptr},
        {"a .cfg file a cart wrote, then loaded",
         [&](PrecompiledCode &t) {
             t.write("writer.lua", std::string("n = 0\n"
                                               "function _update()\n"
                                               "  n = n + 1\n"
                                               "  if n == 1 then\n"
                                               "    local f = loads(\"") +
                                       kPayload +
                                       "\")\n"
                                       "    __cfgwrite(\"x.cfg\", string.dump(f))\n"
                                       "    load(\"x.cfg\")\n"
                                       "  end\n"
                                       "end\n"
                                       "function _draw() end\n");
         },
         "writer.lua", nullptr},
        {"a text cart whose __lua__ section is precompiled",
         [&](PrecompiledCode &t) { t.write("bin.kvz", "kavoz-4\n__lua__\n" + bin); }, "bin.kvz", "bin.kvz.rom"},
        {"a text cart whose __svc__ section is precompiled",
         [&](PrecompiledCode &t) {
             t.write("svc.kvz", "kavoz-4\n__lua__\nfunction _draw() end\n__svc__\n" +
                                    compiled("ran_binary = true function _initsvc() end"));
         },
         "svc.kvz", "svc.kvz.rom"},
    };
    for (const Door &d : doors) {
        SCOPED_TRACE(d.what);
        newVm("testbios.lua");
        d.setUp(*this);
        load(d.start);
        for (int i = 0; i < 3 && !vm->biosRunning; i++) kavoz_vm_GameStep(vm);
        EXPECT_EQ(vm->biosRunning, 1);
        EXPECT_EQ(eval("ran_binary"), "nil");
        EXPECT_NE(eval("seen").find(kRefused), std::string::npos) << eval("seen");
        if (d.leftBehind) EXPECT_FALSE(exists(d.leftBehind));
    }
    // The .cfg really was written: the door was tried, not missed.
    EXPECT_TRUE(exists("x.cfg"));
}

TEST_F(PrecompiledCode, ARomBuiltByTheProgramStillRunsPrecompiledCode)
{
    write("game.kvz", "kavoz-4\n__lua__\nfunction _init() answer = 6 * 7 end\nfunction _draw() end\n"
                      "__svc__\nfunction _initsvc() svc_ran = true end\n");
    ASSERT_EQ(kavoz_build_rom("game.kvz", dir.c_str(), (dir + "built.rom").c_str(), 1), 0);
    std::string rom;
    {
        std::ifstream f(dir + "built.rom", std::ios::binary);
        rom.assign(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
    }
    int precompiled = 0;
    for (const RomChunk &c : rom_chunks(rom)) {
        bool ok = false;
        std::string plain = rom_chunk_plain(c, &ok);
        if (ok && (c.type == KAVOZ_ROM_CHUNK_LUA || c.type == KAVOZ_ROM_CHUNK_SVC) && plain.compare(0, 4, "\x1bLua") == 0)
            precompiled++;
    }
    EXPECT_EQ(precompiled, 2);
    load("built.rom");
    ASSERT_EQ(vm->biosRunning, 0) << lastError();
    EXPECT_EQ(eval("answer"), "42");
    EXPECT_EQ(eval("svc_ran"), "true");

    // Built again from the ROM itself, its precompiled code passes through.
    ASSERT_EQ(kavoz_build_rom("built.rom", dir.c_str(), (dir + "again.rom").c_str(), 1), 0);
    load("again.rom");
    ASSERT_EQ(vm->biosRunning, 0) << lastError();
    EXPECT_EQ(eval("answer"), "42");
}

TEST_F(PrecompiledCode, TheRomBuilderTakesTextOnly)
{
    const std::string bin = compiled(kPayload);
    // Compiling for a ROM refuses a precompiled chunk: it would pass unchecked.
    std::string out, error;
    EXPECT_FALSE(kavoz_startup_compile_lua(bin.data(), bin.size(), true, &out, &error));
    EXPECT_EQ(error, kRefused);
    EXPECT_TRUE(out.empty());
    // Without a compiler the ROM keeps source text, never a precompiled chunk.
    kavoz_rom_set_code_compiler(nullptr);
    write("src.kvz", "kavoz-4\n__lua__\n" + bin);
    carttest::LogCapture log;
    EXPECT_EQ(kavoz_build_rom("src.kvz", dir.c_str(), (dir + "src.rom").c_str(), 1), -1);
    EXPECT_EQ(kavoz_build_rom("src.kvz", dir.c_str(), (dir + "src.rom").c_str(), 0), -1);
    EXPECT_FALSE(exists("src.rom"));
    EXPECT_FALSE(exists("src.kvz.rom"));
    EXPECT_TRUE(log.has("gen rom(" + dir + "src.rom): the code in __lua__ is precompiled: a ROM is built from text"));
}

// A cart's file writes never make a ROM.
TEST_F(PrecompiledCode, ACartWritesNoRom)
{
    write("w.lua", "function _draw() end");
    load("w.lua");
    ASSERT_EQ(vm->biosRunning, 0) << lastError();
    for (const char *name : {"x.rom", "x.ROM", "x.rom.cfg.rom"}) {
        EXPECT_EQ(eval(std::string("(__cfgwrite('") + name + "', 'kavoz-4'))"), "nil") << name;
        EXPECT_FALSE(exists(name)) << name;
    }
    // The name check the HTTP interface and emulator cores use.
    const struct {
        const char *name;
        bool rom;
    } names[] = {{"x.rom", true}, {"X.Rom", true}, {".rom", true}, {"a/b.ROM", true}, {"x.rom.txt", false},
                 {"xrom", false},  {"rom", false},  {"x.ro", false}, {"", false}};
    for (const auto &n : names) EXPECT_EQ(kavoz_io_is_rom_name(n.name), n.rom) << n.name;
    EXPECT_FALSE(kavoz_io_is_rom_name(nullptr));
}

} // namespace
