// Which names a cart may cause to be written: one rule (kavoz_io_cart_may_write)
// for every writer a cart drives, which refuses names outside the workspace
// and every name a loader of the program takes as code: ROMs and the
// emulator core libraries the core scan loads. (The HTTP interface's rows
// are in http_test.cpp and its end-to-end run, which needs a server.)
#include <gtest/gtest.h>
#include <string.h>
#include <unistd.h>

#include <fstream>
#include <functional>
#include <iterator>
#include <string>

#include "base/io.h"
#include "sim_fixture.h"
#include "sim/host.h"
#include "sim/plugin.h"

namespace {

struct CartWrites : SimFixture {
    bool exists(const std::string &path) { return access(path.c_str(), F_OK) == 0; }
    std::string bytes(const std::string &name)
    {
        std::ifstream f(dir + name, std::ios::binary);
        return std::string((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    }
};

// Names no cart may have written: ROMs and core libraries in any case of
// their endings, also below a folder, and names that leave the workspace.
const char *const kForbidden[] = {"x.rom",    "X.Rom",        "sub/y.ROM", "sim_x.so",       "sim_x.SO",
                                  "sim_y.So", "sub/sim_z.so", "../up.cfg", "a/../../up2.cfg"};

} // namespace

TEST_F(CartWrites, OneRuleDecidesEveryName)
{
    const struct {
        const char *name;
        const char *why; // null: may be written
    } cases[] = {
        {"save.cfg", nullptr},
        {"sub/save.cfg", nullptr},
        {"x.rom.txt", nullptr},
        {"SIM_x.so", nullptr}, // the scan's prefix is case-sensitive
        {"sim_x.so.part", nullptr},
        {"simx.so", nullptr},
        {"a..b", nullptr}, // no ".." part
        {"x.rom", "names a ROM"},
        {"X.ROM", "names a ROM"},
        {"sub/y.Rom", "names a ROM"},
        {"sim_x.so", "names an emulator core library"},
        {"sim_x.SO", "names an emulator core library"},
        {"sim_.so", "names an emulator core library"},
        {"a\\sim_x.so", "names an emulator core library"},
        {"../x.cfg", "is outside the workspace"},
        {"a/../../x.cfg", "is outside the workspace"},
        {"a/..", "is outside the workspace"},
        {"/etc/x.cfg", "is outside the workspace"},
        {"\\x.cfg", "is outside the workspace"},
        {"", "is outside the workspace"},
    };
    for (const auto &c : cases) {
        const char *why = kavoz_io_cart_write_refusal(c.name);
        EXPECT_STREQ(why, c.why) << c.name;
        EXPECT_EQ(kavoz_io_cart_may_write(c.name), c.why == nullptr) << c.name;
    }
    EXPECT_STREQ(kavoz_io_cart_write_refusal(nullptr), "is outside the workspace");
    // Every name the core scan would load is one a cart may not write.
    for (const char *name : {"sim_a.so", "sim_a.SO", "sim_b.sO", "sim_.so", "sim_x.so.so", "SIM_a.so", "sim_a.sox"})
        if (simshim_plain_lib_name(name)) EXPECT_FALSE(kavoz_io_cart_may_write(name)) << name;
    EXPECT_TRUE(simshim_plain_lib_name("sim_a.SO"));
    EXPECT_FALSE(simshim_plain_lib_name("SIM_a.so"));
}

// Each writer a cart drives, with each forbidden name, writes nothing.
TEST_F(CartWrites, NoWriterWritesAForbiddenName)
{
    write("w.kvz", "X-64x64_8\n__lua__\nusemod('sim')\nfunction _draw() end\n");
    const struct {
        const char *what;
        std::function<void(CartWrites &, const std::string &)> writeAs;
    } writers[] = {
        {"__cfgwrite", [](CartWrites &t, const std::string &n) { t.lua("__cfgwrite('" + n + "', 'kavoz-4')"); }},
        {"a core's new file",
         [](CartWrites &, const std::string &n) {
             kavoz_sim_ctx *c = &simshim_get()->ctx;
             if (kavoz_sim_file *f = c->file_open(c, n.c_str(), KAVOZ_SIM_FILE_WRITE)) {
                 c->file_write(c, f, "kavoz-4", 7);
                 c->file_close(c, f);
             }
         }},
        {"a core's update",
         [](CartWrites &, const std::string &n) {
             kavoz_sim_ctx *c = &simshim_get()->ctx;
             if (kavoz_sim_file *f = c->file_open(c, n.c_str(), KAVOZ_SIM_FILE_UPDATE)) {
                 c->file_write(c, f, "kavoz-4", 7);
                 c->file_close(c, f);
             }
         }},
        {"a core's shared writable map",
         [](CartWrites &, const std::string &n) {
             kavoz_sim_ctx *c = &simshim_get()->ctx;
             unsigned long size = 0;
             if (const void *p = c->file_map(c, n.c_str(), &size, KAVOZ_IOMAP_WRITE)) {
                 memcpy(const_cast<void *>(p), "new", size < 3 ? size : 3);
                 c->file_unmap(c, p);
             }
         }},
        {"cart data",
         [](CartWrites &t, const std::string &n) { t.lua("cartdata('" + n + "') dset(0, 1, true) dflush()"); }},
    };
    for (const auto &w : writers) {
        for (const char *name : kForbidden) {
            SCOPED_TRACE(std::string(w.what) + " " + name);
            // an existing file keeps its bytes too (an update may not touch it)
            const bool plain = std::string(name).find('/') == std::string::npos;
            if (plain) write(name, "old");
            load("w.kvz");
            ASSERT_NE(vm->L, nullptr) << lastError();
            simshim_get()->vm = vm;
            w.writeAs(*this, name);
            if (plain) {
                EXPECT_EQ(bytes(name), "old");
                ASSERT_EQ(unlink((dir + name).c_str()), 0);
            } else {
                EXPECT_FALSE(exists(dir + name));
            }
            EXPECT_FALSE(exists(dir + "../up.cfg"));
            EXPECT_FALSE(exists(dir + "../up2.cfg"));
            EXPECT_FALSE(exists(dir + "../up.cfg.rec"));
        }
    }
}
