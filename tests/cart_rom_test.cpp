// Text cart -> ROM file -> loaded cart, and the ROM build mode.
#include <gtest/gtest.h>
#include <string.h>

#include "base/io.h"
#include "cart/build.h"
#include "cart/cart.h"
#include "cart/rom.h"
#include "cart_fixture.h"
#include "support/hook_guard.h"
#include "support/rom_chunks.h"

using namespace carttest;

namespace {

// Builds one text sfx line: the head, then the note repeated 32 times, then a newline. An
// 8-character head and a 5-character note give 8 + 32 * 5 = 168 characters. The sfx decoder takes
// a line of that length and skips one of 167.
std::string sfx_line(const std::string &head, const std::string &note)
{
    std::string s = head;
    for (int i = 0; i < 32; i++) s += note;
    return s + "\n";
}

// A PICO-8 layout cart using every section.
std::string full_cart()
{
    // The header lines are followed by every section. __lua__ appears twice so the round trip can
    // show that the second piece ("x = 1") is appended after the first. The palette line holds
    // three colours.
    std::string t = "kavoz-PICO8\n"
                    "version 7\n"
                    "style retro\n"
                    "name Full Cart\n"
                    "author me\n"
                    "desc every section\n"
                    "__lua__\n"
                    "function _draw() cls(1) end\n"
                    "__svc__\n"
                    "function _initsvc() end\n"
                    "__gfx__\n"
                    "0123456789abcdef\n"
                    "__pal__\n"
                    "#ff0000 #80ff0000\n#12\n"
                    "__map__\n"
                    "0102 0304\n"
                    "__gff__\n"
                    "80 01\n"
                    "__sfx__\n";
    // Fills one sfx record. The head "01100008" lands in bytes 64..67 of record 0, and each
    // "0c153" note packs into a little-endian 16-bit word.
    t += sfx_line("01100008", "0c153");
    t += "__music__\n"
         "03 01020304\n"
         "__lua__\n"
         "x = 1\n";
    return t;
}

// Walks the ROM with rom_chunks and returns (type, zlib flag) pairs in file order. Checking that
// end equals rom.size() proves the walk used up every byte, so a short or extra chunk fails here
// instead of yielding a plausible list.
std::vector<std::pair<int, int>> chunk_list(const std::string &rom)
{
    std::vector<std::pair<int, int>> out; // type, zlib flag
    size_t end = 0;
    for (const RomChunk &c : rom_chunks(rom, &end)) out.emplace_back(c.type, c.zlib ? 1 : 0);
    EXPECT_EQ(end, rom.size());
    return out;
}

// Points at the sprite sheet inside the cart's rom buffer, at the offset the loader stored in the
// layout.
const uint8_t *gfx_of(const CartPtr &c) { return c->rom + c->layout.off[KAVOZ_ROM_REGION_GFX]; }

// Compiler hook that returns false for any input, so any build asked to compile the Lua fails at
// that step.
bool failing_compiler(const char *, size_t, bool, std::string *, std::string *) { return false; }

} // namespace

TEST(CartRom, FullTextCartRoundTrip)
{
    Workspace ws;
    ws.write("full.kvz", full_cart());
    // Loading a text cart from the workspace also writes the ROM beside it, which the second half
    // of this test reads back.
    CartPtr cart(kavoz_cart_load(nullptr, "full.kvz", ws.dir.c_str()));
    ASSERT_EQ(cart->err, 0) << cart->errtxt;
    // A non-null ramdef shows that the PICO8 spec id was recognised; an unknown id leaves it null
    // and drops the data sections.
    ASSERT_NE(cart->ramdef, nullptr);
    const kavoz_rom_layout &l = cart->layout;
    EXPECT_STREQ(cart->header.specid, "kavoz-PICO8");
    EXPECT_EQ(cart->header.version, 7);
    EXPECT_STREQ(cart->header.style, "retro");
    EXPECT_STREQ(cart->header.name, "Full Cart");
    EXPECT_STREQ(cart->header.author, "me");
    EXPECT_STREQ(cart->header.desc, "every section");
    // The two __lua__ pieces are joined in file order, each keeping its own newlines.
    EXPECT_EQ(std::string(cart->lua_code), "function _draw() cls(1) end\nx = 1\n");
    EXPECT_EQ(std::string(cart->svc_code), "function _initsvc() end\n");
    // Palette: three colours.
    ASSERT_EQ(cart->pal_size, 12u);
    // "#ff0000" has three digit pairs, so alpha ff is put in front. "#80ff0000" has four pairs and
    // is taken as written. "#12" has one pair and becomes 0xff000012.
    EXPECT_EQ(cart->pal[0], 0xffff0000u);
    EXPECT_EQ(cart->pal[1], 0x80ff0000u);
    EXPECT_EQ(cart->pal[2], 0xff000012u);
    // 4-bpp sheet: the first digit is the left pixel (low nibble).
    const uint8_t gfx[] = {0x10, 0x32, 0x54, 0x76, 0x98, 0xba, 0xdc, 0xfe};
    // For 4 bpp, "0123456789abcdef" is read in pairs with the first digit in the low nibble: "01"
    // gives 0x10, "23" gives 0x32, and so on up to 0xfe. Byte 8 stays zero because only 16 digits
    // were given.
    EXPECT_EQ(memcmp(gfx_of(cart), gfx, 8), 0);
    EXPECT_EQ(gfx_of(cart)[8], 0);
    // Map cells low byte first; flags; music flag bits into bit 7.
    const uint8_t *map = cart->rom + l.off[KAVOZ_ROM_REGION_MAP];
    // The map line "0102 0304" holds two cells, each stored low byte first: 01 then 02, 03 then
    // 04.
    EXPECT_EQ(map[0], 1);
    EXPECT_EQ(map[1], 2);
    EXPECT_EQ(map[3], 4);
    // The flags line "80 01" is stored as plain bytes 0x80 and 0x01.
    EXPECT_EQ(cart->rom[l.off[KAVOZ_ROM_REGION_FLAGS]], 0x80);
    EXPECT_EQ(cart->rom[l.off[KAVOZ_ROM_REGION_FLAGS] + 1], 0x01);
    // In "03 01020304" the flag 03 has bits 0 and 1 set. They go into bit 7 of the first two
    // channel bytes (0x01 → 0x81, 0x02 → 0x82), and the other two bytes stay 0x03 and 0x04.
    const uint8_t music[] = {0x81, 0x82, 0x03, 0x04};
    EXPECT_EQ(memcmp(cart->rom + l.off[KAVOZ_ROM_REGION_MUSIC], music, 4), 0);
    const uint8_t *sfx = cart->rom + l.off[KAVOZ_ROM_REGION_SFX];
    // The head "01100008" is stored raw at bytes 64..67 of the record.
    EXPECT_EQ(sfx[64], 0x01);
    EXPECT_EQ(sfx[65], 0x10);
    EXPECT_EQ(sfx[67], 0x08);
    // The note "0c153" packs as pitch 0x0c in bits 0-5, waveform 1 at bit 6, volume 5 at bit 9 and
    // effect 3 at bit 12.
    EXPECT_EQ(sfx[0] | sfx[1] << 8, 0x0c | 1 << 6 | 5 << 9 | 3 << 12);
    // Offset 68 + 65 is the speed byte of the next record. The decoder presets it to 16 and no
    // text line overwrites it.
    EXPECT_EQ(sfx[68 + 65], 16); // untouched records keep speed 16

    // The ROM beside the cart.
    ASSERT_TRUE(ws.exists("full.kvz.rom"));
    // No .tmp file is left behind once the ROM is in place.
    EXPECT_FALSE(ws.exists("full.kvz.rom.tmp"));
    std::string rom = ws.read("full.kvz.rom");
    // The ROM opens with the 256-byte header struct copied byte for byte.
    EXPECT_EQ(memcmp(rom.data(), &cart->header, 256), 0);
    // The spec id is NUL-padded in the header, so its first 12 bytes are the 11 characters plus a
    // terminator.
    EXPECT_EQ(rom.substr(0, 12), std::string("kavoz-PICO8\0", 12));
    auto chunks = chunk_list(rom);
    // Chunk types 2 through 9 appear in ascending order. Types 2, 8 and 9 are stored uncompressed
    // and the rest compressed with zlib.
    const std::vector<std::pair<int, int>> want = {{2, 0}, {3, 1}, {4, 1}, {5, 1}, {6, 1}, {7, 1}, {8, 0}, {9, 0}};
    EXPECT_EQ(chunks, want);

    // Loading the ROM gives the same cart.
    CartPtr back(kavoz_cart_load(nullptr, "full.kvz.rom", ws.dir.c_str()));
    ASSERT_EQ(back->err, 0) << back->errtxt;
    EXPECT_EQ(memcmp(&back->header, &cart->header, 256), 0);
    ASSERT_EQ(back->pal_size, cart->pal_size);
    EXPECT_EQ(memcmp(back->pal, cart->pal, cart->pal_size), 0);
    // The compared length comes from the layout, so every region of the data image is checked and
    // not just the regions the text set.
    EXPECT_EQ(memcmp(back->rom, cart->rom, kavoz_rom_layout_size(&l)), 0);
    EXPECT_STREQ(back->lua_code, cart->lua_code);
    EXPECT_EQ(back->lua_len, cart->lua_len);
    EXPECT_STREQ(back->svc_code, cart->svc_code);
    // Loading a .rom does not write another ROM beside it.
    EXPECT_FALSE(ws.exists("full.kvz.rom.rom"));
}

TEST(CartRom, RawSfxAndMusicAndDeepSheets)
{
    Workspace ws;
    // "kavoz-16" selects a 16-bpp layout. __sfxd__ and __musicd__ take raw hex bytes across lines
    // instead of the decoded sfx and music formats.
    ws.write("raw.kvz", "kavoz-16\n__sfxd__\n0102\n03\n__musicd__\nff 00\n__gfx__\n0123\n");
    CartPtr c(kavoz_cart_load(nullptr, "raw.kvz", ws.dir.c_str()));
    ASSERT_EQ(c->err, 0);
    const kavoz_rom_layout &l = c->layout;
    EXPECT_EQ(l.bpp, 16);
    const uint8_t *sfx = c->rom + l.off[KAVOZ_ROM_REGION_SFX];
    EXPECT_EQ(sfx[0], 1);
    EXPECT_EQ(sfx[1], 2);
    EXPECT_EQ(sfx[2], 3);
    // The raw path writes only the given bytes, so the speed byte is left at 0, unlike the 16 the
    // decoded path presets.
    EXPECT_EQ(sfx[65], 0); // raw data: no speed preset
    EXPECT_EQ(c->rom[l.off[KAVOZ_ROM_REGION_MUSIC]], 0xff);
    // Deeper sheets are plain bytes, high nibble first.
    EXPECT_EQ(gfx_of(c)[0], 0x01);
    EXPECT_EQ(gfx_of(c)[1], 0x23);
}

namespace {
// File-scope record of what fake_png was handed, written by the hook and read by
// PngReplacesSheetText after the load.
std::string s_png_seen;
bool s_png_premul;
uint32_t s_png_rows, s_png_pitch;
// PNG decoder hook that stores its inputs and fills only the first row (pitch bytes) of the
// destination with 0x5a. The test can then see that the decoder's output, not the hex text,
// reached the sheet.
bool fake_png(const uint8_t *data, uint32_t len, uint8_t bpp, bool premul, uint8_t *dst, uint32_t pitch, uint32_t rows)
{
    s_png_seen.assign((const char *)data, len);
    s_png_premul = premul;
    s_png_rows = rows;
    s_png_pitch = pitch;
    memset(dst, 0x5a, pitch);
    return true;
}
} // namespace

TEST(CartRom, PngReplacesSheetText)
{
    Workspace ws;
    ws.write("sheet.png", std::string("\x89PNG fake", 9));
    // The gfx section has hex text before and after a #png line, plus a second __gfx__ piece. The
    // decoder receives only the 9 image bytes, and its output ends up in the sheet.
    ws.write("png.kvz", "kavoz-4\n__gfx__\nffff\n#png sheet.png\n1234\n__gfx__\n5678\n");
    // The decoder hook is global, so it is set just for this load and cleared straight after, so
    // that later loads run without it.
    kavoz_cart_set_png_decoder(fake_png);
    CartPtr c(kavoz_cart_load(nullptr, "png.kvz", ws.dir.c_str()));
    kavoz_cart_set_png_decoder(nullptr);
    ASSERT_EQ(c->err, 0);
    EXPECT_EQ(c->png_size, 9u);
    EXPECT_EQ(s_png_seen, std::string("\x89PNG fake", 9)); // only the image: text before and after dropped
    EXPECT_TRUE(s_png_premul);
    // The decoder gets the pitch and row count the loader worked out for this sheet, along with
    // premultiplied alpha.
    EXPECT_EQ(s_png_pitch, 120u);
    EXPECT_EQ(s_png_rows, 312u);
    EXPECT_EQ(gfx_of(c)[0], 0x5a);
    // Without a decoder the sheet stays zero and the cart still loads.
    CartPtr z(kavoz_cart_load(nullptr, "png.kvz", ws.dir.c_str()));
    EXPECT_EQ(z->err, 0);
    EXPECT_EQ(gfx_of(z)[0], 0);
}

TEST(CartRom, XSpecWithZeroWidthHasNoSheetChunks)
{
    Workspace ws;
    // A zero width in the X- spec sets the no-graphics flag. The ROM then carries only chunk types
    // 6, 7 and 8, even though a __gfx__ section is present.
    ws.write("x.kvz", "X-0x480_16\n__lua__\nx=1\n__gfx__\n00\n__sfx__\n");
    CartPtr c(kavoz_cart_load(nullptr, "x.kvz", ws.dir.c_str()));
    ASSERT_EQ(c->err, 0);
    ASSERT_NE(c->ramdef, nullptr);
    EXPECT_EQ(c->layout.bpp, 16);
    auto chunks = chunk_list(ws.read("x.kvz.rom"));
    const std::vector<std::pair<int, int>> want = {{6, 1}, {7, 1}, {8, 0}};
    EXPECT_EQ(chunks, want);
}

TEST(CartRom, RomOnlyWrittenInsideWorkspace)
{
    Workspace ws;
    // The sub directory exists so the base dir can sit one level below the cart.
    mkdir(ws.path("sub").c_str(), 0755);
    ws.write("up.kvz", "kavoz-PICO8\n__lua__\nx=1\n");
    // A name reaching out of the workspace loads but leaves no ROM there.
    CartPtr c(kavoz_cart_load(nullptr, "../up.kvz", ws.path("sub/").c_str()));
    EXPECT_EQ(c->err, 0);
    EXPECT_FALSE(ws.exists("up.kvz.rom"));
    EXPECT_FALSE(ws.exists("sub/../up.kvz.rom"));
    // From the cart's own workspace it is written.
    CartPtr d(kavoz_cart_load(nullptr, "up.kvz", ws.dir.c_str()));
    // The same cart, named without "..", gets its ROM written.
    EXPECT_TRUE(ws.exists("up.kvz.rom"));
}

TEST(CartRom, BrokenRomFilesFail)
{
    Workspace ws;
    ws.write("good.kvz", full_cart());
    CartPtr good(kavoz_cart_load(nullptr, "good.kvz", ws.dir.c_str()));
    // The valid ROM is the base from which each broken case below is made by truncating or
    // altering a copy.
    std::string rom = ws.read("good.kvz.rom");
    const struct {
        const char *what;
        std::string bytes;
        const char *err;
    } cases[] = {
        {"truncated", rom.substr(0, rom.size() - 3), "rom err"},
        {"reserved byte",
         [&] {
             std::string r = rom;
             // Changes the byte 3 past the 256-byte header, inside the first chunk's header, from
             // its valid value to 1.
             r[256 + 3] = 1;
             return r;
         }(),
         "rom err"},
        {"zlib flag",
         [&] {
             std::string r = rom;
             // Sets the byte just after the header to 5, outside the 0/1 values chunk_list reports
             // for the zlib flag.
             r[256 + 1] = 5;
             return r;
         }(),
         "rom err"},
        {"version",
         [&] {
             std::string r = rom;
             // Byte 15 of the header is the version byte. 15 is above the 14 a ROM may hold, which
             // gives its own error text.
             r[15] = 15;
             return r;
         }(),
         "EVMM:UNSUPPORT spec ver:15>14"},
        {"264 bytes", rom.substr(0, 264), "rom err"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        ws.write("bad.rom", c.bytes);
        CartPtr cart(kavoz_cart_load(nullptr, "bad.rom", ws.dir.c_str()));
        // Each broken file must give err 1 and exactly the expected text, not just any failure.
        EXPECT_EQ(cart->err, 1);
        EXPECT_STREQ(cart->errtxt, c.err);
    }
}

TEST(CartRom, BuildMode)
{
    CodeCompilerGuard keep;
    Workspace ws;
    ws.write("game.kvz", full_cart());
    ws.write("plain.lua", "print(1)");
    ws.write("broken.kvz", "kavoz-PICO8\n__lua__\n#include nothere.lua\n");
    // Beside the cart, and into a given path.
    EXPECT_EQ(kavoz_build_rom("game.kvz", ws.dir.c_str(), nullptr, 1), 0);
    EXPECT_TRUE(ws.exists("game.kvz.rom"));
    EXPECT_EQ(kavoz_build_rom("game.kvz", ws.dir.c_str(), ws.path("out.rom").c_str(), 1), 0);
    // Both outputs are byte-identical, so the output path does not change the content.
    EXPECT_EQ(ws.read("out.rom"), ws.read("game.kvz.rom"));
    // A plain Lua file has no spec; a cart with an error; a missing cart.
    {
        LogCapture log;
        // A plain Lua file has no spec line and so no data to put in a ROM. The build returns -1
        // and logs the output path.
        EXPECT_EQ(kavoz_build_rom("plain.lua", ws.dir.c_str(), ws.path("p.rom").c_str(), 1), -1);
        EXPECT_TRUE(log.has("gen rom(" + ws.path("p.rom") + ") fail."));
    }
    {
        LogCapture log;
        EXPECT_EQ(kavoz_build_rom("broken.kvz", ws.dir.c_str(), ws.path("b.rom").c_str(), 1), -1);
        // An unresolved #include fails the load; the log gives the cart path and the include error
        // with the full path of the missing file.
        EXPECT_TRUE(log.has("load " + ws.dir + "broken.kvz EIE:ENE:" + ws.path("nothere.lua")));
    }
    EXPECT_EQ(kavoz_build_rom("nothing.kvz", ws.dir.c_str(), ws.path("n.rom").c_str(), 1), -1);
    // None of the failed builds left an output file.
    EXPECT_FALSE(ws.exists("p.rom"));
    EXPECT_FALSE(ws.exists("b.rom"));
    EXPECT_FALSE(ws.exists("n.rom"));
    // Lua that does not compile: the build fails and leaves no ROM.
    kavoz_rom_code_compiler old = kavoz_rom_set_code_compiler(failing_compiler);
    EXPECT_EQ(kavoz_build_rom("game.kvz", ws.dir.c_str(), ws.path("c.rom").c_str(), 1), -1);
    // Stored as source it still builds.
    EXPECT_EQ(kavoz_build_rom("game.kvz", ws.dir.c_str(), ws.path("s.rom").c_str(), 0), 0);
    // Puts the previous compiler back before the checks, so any later build uses it again.
    kavoz_rom_set_code_compiler(old);
    EXPECT_FALSE(ws.exists("c.rom"));
    // A failed compile leaves neither the output nor its .tmp file.
    EXPECT_FALSE(ws.exists("c.rom.tmp"));
    EXPECT_TRUE(ws.exists("s.rom"));
}

TEST(CartRom, BuildModeNeverWritesOverTheCartItBuilds)
{
    CodeCompilerGuard keep;
    Workspace ws;
    const std::string source = full_cart();
    ws.write("game.kvz", source);
    ASSERT_EQ(mkdir(ws.path("sub").c_str(), 0755), 0);
    ASSERT_EQ(symlink(ws.path("game.kvz").c_str(), ws.path("link.kvz").c_str()), 0);
    // The text cart itself, by its own path, through "..", and through a link to it.
    for (const std::string &out : {ws.path("game.kvz"), ws.dir + "sub/../game.kvz", ws.path("link.kvz")}) {
        SCOPED_TRACE(out);
        LogCapture log;
        EXPECT_EQ(kavoz_build_rom("game.kvz", ws.dir.c_str(), out.c_str(), 1), -1);
        EXPECT_EQ(ws.read("game.kvz"), source);
        EXPECT_TRUE(log.has("gen rom(" + out + ") fail."));
    }
    // Nor a file its lines read.
    const std::string code = "return 1", blob = "\x01\x02";
    ws.write("lib.lua", code);
    ws.write("data.bin", blob);
    // inc.kvz reads lib.lua through #include and data.bin through #blob. Both are inputs, so using
    // either as the output must be refused.
    ws.write("inc.kvz", "kavoz-PICO8\n__lua__\n#include lib.lua\nlocal d =\n#blob data.bin\nfunction _draw() end\n");
    for (const char *file : {"lib.lua", "data.bin"}) {
        SCOPED_TRACE(file);
        LogCapture log;
        EXPECT_EQ(kavoz_build_rom("inc.kvz", ws.dir.c_str(), ws.path(file).c_str(), 1), -1);
        EXPECT_EQ(ws.read("lib.lua"), code);
        EXPECT_EQ(ws.read("data.bin"), blob);
        EXPECT_TRUE(log.has(std::string("gen rom(") + ws.path(file) + ") fail."));
    }
    // The same cart into a fresh file succeeds, so the failures above came from the output path
    // alone.
    EXPECT_EQ(kavoz_build_rom("inc.kvz", ws.dir.c_str(), ws.path("inc.rom").c_str(), 1), 0);
    // A ROM rebuilt into its own file is read whole first: that is allowed.
    const std::string rom = ws.read("game.kvz.rom");
    ASSERT_GT(rom.size(), 256u);
    // A ROM rebuilt into its own file comes out byte-identical to what was there before.
    EXPECT_EQ(kavoz_build_rom("game.kvz.rom", ws.dir.c_str(), ws.path("game.kvz.rom").c_str(), 1), 0);
    EXPECT_EQ(ws.read("game.kvz.rom"), rom);
}

TEST(CartRom, NoRomIsWrittenWithAVersionThatNoRomMayHave)
{
    CodeCompilerGuard keep;
    Workspace ws;
    // The header's version byte of a ROM is at most 14; a text cart's takes any 8-bit number.
    for (int version : {14, 15, 255}) {
        SCOPED_TRACE(version);
        const std::string name = "v" + std::to_string(version) + ".kvz";
        ws.write(name, "kavoz-PICO8\nversion " + std::to_string(version) + "\n__lua__\nfunction _draw() end\n");
        LogCapture log;
        CartPtr text(kavoz_cart_load(nullptr, name.c_str(), ws.dir.c_str()));
        EXPECT_EQ(text->err, 0); // the text cart itself runs
        const bool fits = version <= 14;
        // The ROM beside the cart is written only when the version fits.
        EXPECT_EQ(ws.exists(name + ".rom"), fits);
        EXPECT_EQ(kavoz_build_rom(name.c_str(), ws.dir.c_str(), ws.path("out.rom").c_str(), 1), fits ? 0 : -1);
        EXPECT_EQ(ws.exists("out.rom"), fits);
        if (fits) {
            CartPtr back(kavoz_cart_load(nullptr, "out.rom", ws.dir.c_str()));
            EXPECT_EQ(back->err, 0);
            // The version byte survives the ROM round trip unchanged.
            EXPECT_EQ(back->header.version, version);
        } else {
            // An unfitting version gets a specific log line naming the version and the limit of
            // 14.
            EXPECT_TRUE(log.has("gen rom(" + ws.path("out.rom") + "): the cart's version " + std::to_string(version) +
                                " is above 14, the highest a ROM holds"));
        }
        // Removing out.rom lets the next version's existence check start from nothing.
        unlink(ws.path("out.rom").c_str());
    }
}

TEST(CartRom, InMemoryCartsAndStreams)
{
    // A cart registered as an in-memory file loads without any file on disk.
    static const char kCart[] = "kavoz-PICO8\n__lua__\nmem = 1\n";
    // Registers the cart text as an in-memory file under this name. The length leaves out the
    // array's terminating NUL.
    ASSERT_TRUE(kavoz_io_hooktbl_add("__cart_test_mem.kvz", 1, kCart, sizeof kCart - 1));
    Workspace ws;
    // A workspace dir is given, but no file with this name exists on disk.
    CartPtr c(kavoz_cart_load(nullptr, "__cart_test_mem.kvz", ws.dir.c_str()));
    ASSERT_EQ(c->err, 0) << c->errtxt;
    EXPECT_STREQ(c->lua_code, "mem = 1\n");

    // Chunks written to a growing memory stream read back through the stream reader.
    size_t cap = 16;
    // 16 bytes is far smaller than the 256-byte header. OpenEx is called with growth allowed up to
    // 1 << 20 bytes, so the first write already has to enlarge the buffer.
    uint8_t *buf = (uint8_t *)malloc(cap);
    kavoz_io io;
    kavoz_io_mem_Init(&io);
    ASSERT_TRUE(kavoz_io_mem_OpenEx(&io, buf, cap, true, 1 << 20));
    // The header goes first, matching the ROM layout of header then chunks that
    // kavoz_cart_load_rom expects.
    ASSERT_EQ(io.ops->Write(&io, &c->header, 1, 256), 256u);
    ASSERT_TRUE(kavoz_cart_save_chunk(&io, KAVOZ_ROM_CHUNK_LUA, "y = 2", 5));
    std::string big(500, 'z');
    // A 500-byte chunk makes the stream grow again past what the header write needed.
    ASSERT_TRUE(kavoz_cart_save_chunk(&io, KAVOZ_ROM_CHUNK_SVC, big.data(), (uint32_t)big.size()));
    // The stream's current size is passed as the total length for the reader to consume.
    uint32_t size = io.ops->Size(&io);
    // A zeroed cart receives the loaded fields and is released with kavoz_cart_delete.
    kavoz_cart *back = (kavoz_cart *)calloc(1, sizeof(kavoz_cart));
    EXPECT_TRUE(kavoz_cart_load_rom(nullptr, back, &io, size));
    EXPECT_STREQ(back->lua_code, "y = 2");
    EXPECT_EQ(std::string(back->svc_code), big);
    kavoz_cart_delete(back);
    // Growth may have moved the buffer, so its current start is taken from the stream before
    // Close; the test frees it after Close.
    buf = io.mem.start;
    io.ops->Close(&io);
    free(buf);
    // A closed stream or a missing cart record is refused.
    EXPECT_FALSE(kavoz_cart_load_rom(nullptr, nullptr, &io, 1000));
    // A null stream is refused before anything is written.
    EXPECT_FALSE(kavoz_cart_save_chunk(nullptr, 8, "x", 1));
}
