// Engine start-up: the Lua compiler of ROMs, the "#blob" encoders and the
// glyph lookup, and ROMs built with them that load and run.
#include <gtest/gtest.h>
#include <stdint.h>
#include <zlib.h>

#include <fstream>
#include <map>
#include <sstream>
#include <string>

#include "cart/build.h"
#include "cart/cart.h"
#include "cart/rom.h"
#include "console/startup.h"
#include "display/ram.h"
#include "support/engine_seams.h"
#include "support/rom_chunks.h"
#include "text/font_draw.h"
#include "text/glyph.h"
#include "text/truetype.h"
#include "vm_fixture.h"

namespace {

// Lua 5.4 binary chunk header of this build: signature, version 5.4, format
// 0, the conversion check bytes, then 4-byte instructions, integers and floats.
const std::string kLuaHeader("\x1bLua\x54\x00\x19\x93\r\n\x1a\n\x04\x04\x04", 15);

std::string slurp(const std::string &path)
{
    std::ifstream f(path, std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

bool exists(const std::string &path) { return access(path.c_str(), F_OK) == 0; }

// Chunk type -> payload (inflated) of a ROM file.
std::map<int, std::string> chunks(const std::string &rom)
{
    std::map<int, std::string> out;
    for (const RomChunk &c : rom_chunks(rom)) {
        bool ok = false;
        std::string plain = rom_chunk_plain(c, &ok);
        if (!ok) break;
        out[c.type] = plain;
    }
    return out;
}

} // namespace

// With strip set, the compiler appends its chunk to what the output string already holds, so the
// "pre" prefix must survive and the Lua header must start at offset 3.
TEST(EngineCompile, LuaCodeBecomesABinaryChunk)
{
    const std::string src = "local greeting = 'hello there'\nfunction f(a, b) return a + b, greeting end\n";
    std::string stripped = "pre";
    ASSERT_TRUE(kavoz_startup_compile_lua(src.data(), src.size(), true, &stripped));
    EXPECT_EQ(stripped.substr(0, 3), "pre"); // appended
    EXPECT_EQ(stripped.substr(3, kLuaHeader.size()), kLuaHeader);

    std::string full;
    ASSERT_TRUE(kavoz_startup_compile_lua(src.data(), src.size(), false, &full));
    EXPECT_EQ(full.substr(0, kLuaHeader.size()), kLuaHeader);
    // The 3 bytes of prefix are taken off before comparing, so this checks only that stripping
    // makes the chunk itself shorter.
    EXPECT_LT(stripped.size() - 3, full.size());                // no line or local information
    EXPECT_NE(stripped.find("hello there"), std::string::npos); // constants stay
    EXPECT_EQ(stripped.find("greeting"), std::string::npos);    // local names go
    EXPECT_NE(full.find("greeting"), std::string::npos);
}

TEST(EngineCompile, CodeThatDoesNotCompileLeavesTheOutputAlone)
{
    std::string out = "keep";
    const char bad[] = "function f( return end";
    // sizeof counts the closing NUL, so one is taken off to pass only the source bytes.
    EXPECT_FALSE(kavoz_startup_compile_lua(bad, sizeof bad - 1, true, &out));
    EXPECT_EQ(out, "keep");
    // Null source and null output both fail.
    EXPECT_FALSE(kavoz_startup_compile_lua(nullptr, 0, true, &out));
    EXPECT_FALSE(kavoz_startup_compile_lua("x = 1", 5, true, nullptr));
}

TEST(EngineInit, InstallsTheSeams)
{
    EngineSeams seams;
    kavoz_startup_init();
    EXPECT_EQ(kavoz_disp_get_ttf_lookup(), &kavoz_font_ttf_lookup);
    ASSERT_NE(kavoz_font_manager(), nullptr);
    size_t n = 0;
    EXPECT_NE(kavoz_font_filetbl_get("default", &n), nullptr);
    EXPECT_GT(n, 0u);
    // Setting a compiler returns the one that was installed before, which is how the test reads
    // it; it is put back at once so later tests still build ROMs with it.
    kavoz_rom_code_compiler installed = kavoz_rom_set_code_compiler(nullptr);
    EXPECT_EQ(installed, &kavoz_startup_compile_lua);
    kavoz_rom_set_code_compiler(installed);
}

TEST(EngineInit, TheGlyphLookupFindsGlyphsAndFallsBackToDefault)
{
    EngineSeams seams;
    kavoz_disp_ttf_glyph g{};
    // A 16-pixel lookup of 'A' in a named font must give a glyph whose ascent fits within that
    // size.
    ASSERT_TRUE(kavoz_font_ttf_lookup(nullptr, "mascii", 16, 'A', &g));
    EXPECT_GT(g.width, 0);
    EXPECT_NE(g.bitmap, nullptr);
    EXPECT_GT(g.ascent, 0);
    EXPECT_LE(g.ascent, 16);
    // An unknown font name draws with "default", which also has CJK glyphs.
    kavoz_disp_ttf_glyph cjk{};
    EXPECT_TRUE(kavoz_font_ttf_lookup(nullptr, "no such font", 16, 0x4E2D, &cjk));
    EXPECT_GT(cjk.width, 0);
    // A size of 0 and a null output record are both refused.
    EXPECT_FALSE(kavoz_font_ttf_lookup(nullptr, "mascii", 0, 'A', &g));
    EXPECT_FALSE(kavoz_font_ttf_lookup(nullptr, "mascii", 16, 'A', nullptr));
}

// ROMs built with the engine's compiler, loaded and run by a VM.
struct EngineRom : VmFixture {
    EngineSeams seams;
};

TEST_F(EngineRom, TextCartBuildsAPrecompiledRomThatLoadsAndRuns)
{
    // A text cart with code and one row of graphics; "12345678" gives eight 4-bit pixels in row 0.
    write("game.kvz", "kavoz-4\nname game\n__lua__\n"
                      "function _init() answer = 6 * 7 end\n"
                      "function _draw() cls(3) pset(1, 2, 9) end\n"
                      "__gfx__\n12345678\n");
    ASSERT_EQ(kavoz_build_rom("game.kvz", dir.c_str(), (dir + "out.rom").c_str(), 1), 0);
    const std::string rom = slurp(dir + "out.rom");
    ASSERT_GT(rom.size(), KAVOZ_ROM_HEADER_SIZE);
    // The ROM opens with the cart's 8-byte format tag, NUL included.
    EXPECT_EQ(rom.substr(0, 8), std::string("kavoz-4\0", 8));
    auto c = chunks(rom);
    ASSERT_TRUE(c.count(KAVOZ_ROM_CHUNK_LUA));
    EXPECT_EQ(c[KAVOZ_ROM_CHUNK_LUA].substr(0, kLuaHeader.size()), kLuaHeader);
    // The source text is absent because only the compiled chunk is stored.
    EXPECT_EQ(c[KAVOZ_ROM_CHUNK_LUA].find("6 * 7"), std::string::npos);
    // No __svc__ section was written, so no SVC chunk is built.
    EXPECT_EQ(c.count(KAVOZ_ROM_CHUNK_SVC), 0u);
    ASSERT_TRUE(c.count(KAVOZ_ROM_CHUNK_GFX));
    // Pixels 0 and 1 of "12" pack into one byte as 0x21: pixel 0 (value 1) in the low nibble,
    // pixel 1 (value 2) in the high one.
    EXPECT_EQ(static_cast<uint8_t>(c[KAVOZ_ROM_CHUNK_GFX][0]), 0x21); // left pixel in the low nibble

    // The text cart's own load wrote the same ROM beside it.
    EXPECT_EQ(slurp(dir + "game.kvz.rom"), rom);

    ASSERT_EQ(system(("mv " + dir + "out.rom " + dir + "built.rom").c_str()), 0);
    load("built.rom");
    ASSERT_EQ(vm->biosRunning, 0) << lastError();
    EXPECT_EQ(eval("answer"), "42");
    EXPECT_EQ(kavoz_vm_UpdateAndDraw(vm), 0) << lastError();
    // _draw ran cls(3), so an untouched pixel such as (0,0) is 3, while pset made (1,2) 9.
    EXPECT_EQ(vm->ram->def->ops.getPixel(vm->ram, 0, 0, vm->ram->screen), 3u);
    EXPECT_EQ(vm->ram->def->ops.getPixel(vm->ram, 1, 2, vm->ram->screen), 9u);
    // Pixel (1,0) of the graphics is the "2" of the cart's first row.
    EXPECT_EQ(vm->ram->def->ops.getPixel(vm->ram, 1, 0, vm->ram->gfx), 2u);
}

TEST_F(EngineRom, CodeThatDoesNotCompileBuildsNoRom)
{
    // Two different syntax errors, each of which must stop the build.
    for (const char *code : {"function _init( end\n", "x = = 1\n"}) {
        write("bad.kvz", std::string("kavoz-4\n__lua__\n") + code + "__gfx__\n11\n");
        // Even with no output path given, a failed build returns -1 and the checks below find no
        // ROM and no .tmp file left.
        EXPECT_EQ(kavoz_build_rom("bad.kvz", dir.c_str(), nullptr, 1), -1) << code;
        EXPECT_EQ(kavoz_build_rom("bad.kvz", dir.c_str(), (dir + "out.rom").c_str(), 1), -1) << code;
        EXPECT_FALSE(exists(dir + "bad.kvz.rom"));
        EXPECT_FALSE(exists(dir + "bad.kvz.rom.tmp"));
        EXPECT_FALSE(exists(dir + "out.rom"));
        EXPECT_FALSE(exists(dir + "out.rom.tmp"));
    }
    // Broken service code fails the build the same way.
    write("badsvc.kvz", "kavoz-4\n__lua__\nx = 1\n__svc__\nfunction _initsvc( end\n");
    EXPECT_EQ(kavoz_build_rom("badsvc.kvz", dir.c_str(), nullptr, 1), -1);
    EXPECT_FALSE(exists(dir + "badsvc.kvz.rom"));
}

TEST_F(EngineRom, BlobLinesAreEncodedWithTheInstalledCodecs)
{
    std::string pcm;
    // 32 samples cycling through -4000, -3000 … 3000, written low byte first, so the raw file is
    // 64 bytes.
    for (int i = 0; i < 32; i++) {
        int16_t s = static_cast<int16_t>((i % 8) * 1000 - 4000);
        pcm.push_back(static_cast<char>(s & 0xFF));
        pcm.push_back(static_cast<char>((s >> 8) & 0xFF));
    }
    write("snd.raw", pcm);
    write("blob.kvz", "kavoz-4\n__lua__\nraw =\n#blob snd.raw\n\nadpcm =\n#blob :e:1: snd.raw\n\n"
                      "alaw =\n#blob :g:1: snd.raw\n\nfunction _draw() end\n");
    // The cart is loaded on its own first so that an encoding error shows in err and errtxt before
    // the VM runs it.
    kavoz_cart *cart = kavoz_cart_load(nullptr, "blob.kvz", dir.c_str());
    ASSERT_NE(cart, nullptr);
    EXPECT_EQ(cart->err, 0) << (cart->errtxt ? cart->errtxt : "");
    kavoz_cart_delete(cart);
    load("blob.kvz");
    ASSERT_EQ(vm->biosRunning, 0) << lastError();
    EXPECT_EQ(eval("#raw"), "64");
    // 32 samples at 4 bits make 16 bytes, and at 8 bits 32 bytes, against 64 for the raw 16-bit
    // samples.
    EXPECT_EQ(eval("#adpcm"), "16"); // 4 bits per sample
    EXPECT_EQ(eval("#alaw"), "32");  // 8 bits per sample
}
