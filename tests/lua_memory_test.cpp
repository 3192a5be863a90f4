// The memory of a cart's Lua state: the ceiling its allocator keeps, the
// image and canvas pixels counted toward it, and the collector paced by
// them.
#include <gtest/gtest.h>

#include <string>

#include "luaapi_script_fixture.h"
#include "script/binding.h"
#include "support/image_fixtures.h"

namespace {

struct LuaMemory : ScriptFixture {
    void TearDown() override
    {
        kavoz_lua_set_mem_ceiling(0);
        ScriptFixture::TearDown();
    }
    // Makes the cart's state again, with the ceiling in effect.
    void reload(size_t ceiling)
    {
        kavoz_lua_set_mem_ceiling(ceiling);
        load("cart.lua");
        ASSERT_NE(vm->L, nullptr) << lastError();
    }
};

// A GIF of 35 bytes whose screen is `side` pixels square (one 1x1 frame).
const char *gif_of(int side)
{
    static std::string code;
    char lsd[64];
    snprintf(lsd, sizeof lsd, "\\%d\\%d\\%d\\%d", side & 255, side >> 8, side & 255, side >> 8);
    code = "gif = 'GIF89a" + std::string(lsd) +
           "\\128\\0\\0\\0\\0\\0\\255\\255\\255,\\0\\0\\0\\0\\1\\0\\1\\0\\0\\2\\2D\\1\\0;' assert(#gif == 35)";
    return code.c_str();
}

} // namespace

TEST_F(LuaMemory, CeilingEndsTheCartNotTheProgram)
{
    kavoz_lua_set_mem_ceiling(static_cast<size_t>(24) << 20);
    write("big.lua", "function _update() hoard = hoard or {} for i = 1, 100000 do hoard[#hoard + 1] = {i} end end "
                     "function _draw() end");
    load("big.lua");
    ASSERT_NE(vm->L, nullptr) << lastError();
    ASSERT_EQ(vm->biosRunning, 0);
    for (int i = 0; i < 40 && vm->biosRunning == 0; i++) kavoz_vm_GameStep(vm);
    EXPECT_EQ(vm->biosRunning, 1);
    // the BIOS cart read the error that sent the VM to it
    EXPECT_NE(eval("seen_init").find("not enough memory"), std::string::npos)
        << eval("seen_init") << "/" << lastError();
    // the BIOS runs on in a fresh state
    for (int i = 0; i < 3; i++) EXPECT_EQ(kavoz_vm_GameStep(vm), 0);
    EXPECT_EQ(eval("1 + 1"), "2");
    EXPECT_LE(kavoz_lua_mem_used(vm->L), static_cast<size_t>(24) << 20);
}

// Images a cart drops go back to the collector by their size: loading a
// 1024x1024 GIF stream (5 MiB) fifty times leaves only a few alive.
TEST_F(LuaMemory, DroppedImagesAreCollectedBySize)
{
    ASSERT_EQ(lua(gif_of(1024)), "");
    EXPECT_EQ(lua("live = setmetatable({}, {__mode = 'k'}) local most = 0 "
                  "for i = 1, 50 do local im = img_gif_load(gif, 32) assert(im) live[im] = true "
                  "local n = 0 for _ in pairs(live) do n = n + 1 end most = math.max(most, n) end return most <= 12"),
              "true");
    EXPECT_LT(kavoz_lua_mem_used(vm->L), static_cast<size_t>(100) << 20);
    ASSERT_EQ(lua("live = nil collectgarbage()"), "");
    EXPECT_LT(kavoz_lua_mem_used(vm->L), static_cast<size_t>(8) << 20);
}

// Images a cart keeps count toward the ceiling: past it they are refused
// (nil), and the program keeps running. Canvases count their pixels too.
TEST_F(LuaMemory, KeptPixelsCountTowardTheCeiling)
{
    reload(static_cast<size_t>(64) << 20);
    ASSERT_EQ(lua(gif_of(1024)), "");
    EXPECT_EQ(lua("keep = {} local n = 0 for i = 1, 40 do local im = img_gif_load(gif, 32) if not im then break end "
                  "keep[i] = im n = i end return n > 3, n < 13"),
              "true,true");
    EXPECT_LE(kavoz_lua_mem_used(vm->L), static_cast<size_t>(64) << 20);
    ASSERT_EQ(lua("keep = nil collectgarbage()"), "");
    size_t before = kavoz_lua_mem_used(vm->L);
    ASSERT_EQ(lua("usemod('vg') cv = vg_new(1024, 1024)"), "");
    EXPECT_GE(kavoz_lua_mem_used(vm->L), before + (static_cast<size_t>(4) << 20));
    ASSERT_EQ(lua("cv = nil collectgarbage()"), "");
    EXPECT_LT(kavoz_lua_mem_used(vm->L), before + (static_cast<size_t>(1) << 20));
}

// stat(0) reports in KiB what counts toward the ceiling: Lua's own memory
// and the pixels the state holds outside Lua.
TEST_F(LuaMemory, StatZeroCountsHeldPixels)
{
    ASSERT_EQ(lua("usemod('vg')"), "");
    const double before = std::stod(lua("return stat(0)"));
    EXPECT_NEAR(before * 1024, static_cast<double>(kavoz_lua_mem_used(vm->L)), 4096.0);
    ASSERT_EQ(lua("cv = vg_new(1024, 1024)"), "");
    const double with = std::stod(lua("return stat(0)"));
    EXPECT_GE(with - before, 4096.0); // 1024 x 1024 x 4 bytes
    EXPECT_NEAR(with * 1024, static_cast<double>(kavoz_lua_mem_used(vm->L)), 4096.0);
    ASSERT_EQ(lua("cv = nil"), "");
    EXPECT_LT(std::stod(lua("return stat(0)")) - before, 64.0); // stat(0) collects first
}

// Raster pictures count the pixels the vector engine keeps for them (4 bytes
// a pixel of their natural size); vector pictures count nothing here.
TEST_F(LuaMemory, RasterPicturesCountTheirPixels)
{
    std::string png = png_bytes(512, 256, 4, std::vector<uint8_t>(512 * 256 * 4, 200));
    write("p.png", png);
    write("v.svg",
          "<svg xmlns='http://www.w3.org/2000/svg' width='512' height='256'><rect width='9' height='9'/></svg>");
    XLUA::lua_pushlstring(vm->L, png.data(), png.size());
    XLUA::lua_setglobal(vm->L, "pngdata");
    ASSERT_EQ(lua("usemod('vg')"), "");
    const struct {
        const char *load;
        size_t bytes;
    } cases[] = {
        {"vg_load_picture('p.png')", 512 * 256 * 4},
        {"vg_load_picture('p.png', 64, 32)", 512 * 256 * 4},
        {"vg_load_picture('v.svg')", 0},
        {"vg_load_picture_data(pngdata)", 512 * 256 * 4},
        {"vg_load_picture_data(pngdata, 'png', 8, 8)", 512 * 256 * 4},
    };
    for (const auto &c : cases) {
        ASSERT_EQ(lua("collectgarbage()"), "");
        size_t before = kavoz_lua_mem_used(vm->L);
        ASSERT_EQ(lua(std::string("pic = assert(") + c.load + ")"), "") << c.load;
        size_t grew = kavoz_lua_mem_used(vm->L) - before;
        EXPECT_GE(grew, c.bytes) << c.load;
        EXPECT_LT(grew, c.bytes + 65536) << c.load;
        ASSERT_EQ(lua("pic = nil collectgarbage()"), "");
        EXPECT_LT(kavoz_lua_mem_used(vm->L), before + 65536) << c.load;
    }
}
