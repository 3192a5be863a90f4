// ROM format: chunk framing, writing and reading, failure cases.
#include <gtest/gtest.h>
#include <string.h>
#include <zlib.h>

#include <random>

#include "cart/cart.h"
#include "cart/rom.h"
#include "cart/rom_file.h"
#include "cart_fixture.h"
#include "support/hook_guard.h"
#include "support/rom_chunks.h"

using namespace carttest;

namespace {

// The 128x128x4 layout.
void use_pico8(kavoz_cart *cart)
{
    ASSERT_TRUE(kavoz_cart_set_spec(nullptr, cart, "kavoz-PICO8"));
    ASSERT_EQ(cart->layout.off[KAVOZ_ROM_REGION_MAP], 0x4000u);
    ASSERT_EQ(kavoz_rom_layout_size(&cart->layout), 0x7600u);
}

kavoz_cart *new_cart() { return (kavoz_cart *)calloc(1, sizeof(kavoz_cart)); }

std::string compressible(size_t n)
{
    std::string s;
    while (s.size() < n) s += "function _draw() cls() end\n";
    return s.substr(0, n);
}

std::string random_bytes(size_t n, uint32_t seed)
{
    std::mt19937 rng(seed);
    std::string s(n, '\0');
    for (auto &c : s) c = (char)(rng() & 0xff);
    return s;
}

std::string inflate(const std::string &z, size_t n)
{
    std::string out(n, '\0');
    uLongf len = n;
    EXPECT_EQ(uncompress((Bytef *)&out[0], &len, (const Bytef *)z.data(), z.size()), Z_OK);
    out.resize(len);
    return out;
}

bool failing_compiler(const char *, size_t, bool, std::string *, std::string *) { return false; }
bool tagging_compiler(const char *text, size_t len, bool strip, std::string *out, std::string *)
{
    *out += strip ? "BIN:" : "DBG:";
    out->append(text, len);
    return true;
}

} // namespace

TEST(RomChunk, FramingTable)
{
    const struct {
        size_t size;
        bool random;
        bool want_zlib;
    } cases[] = {
        {0, false, false},  {1, false, false},  {100, false, false}, {128, false, false},
        {129, false, true}, {200, false, true}, {200, true, false},  {5000, false, true},
    };
    for (uint8_t type = KAVOZ_ROM_CHUNK_PAL; type <= KAVOZ_ROM_CHUNK_SVC; type++) {
        for (const auto &c : cases) {
            SCOPED_TRACE(testing::Message() << "type " << (int)type << " size " << c.size << " random " << c.random);
            std::string data = c.random ? random_bytes(c.size, 7) : compressible(c.size);
            std::string out;
            kavoz_rom_sink sink = {sink_write, &out};
            LogCapture log;
            ASSERT_TRUE(kavoz_rom_write_chunk(&sink, type, data.data(), (uint32_t)data.size()));
            ASSERT_GE(out.size(), 8u);
            EXPECT_EQ((uint8_t)out[0], type);
            EXPECT_EQ((uint8_t)out[1], c.want_zlib ? 1 : 0);
            EXPECT_EQ(out[2], 0);
            EXPECT_EQ(out[3], 0);
            uint32_t len = be32(out, 4);
            ASSERT_EQ(out.size(), 8u + len);
            if (c.want_zlib) {
                EXPECT_EQ(be32(out, 8), c.size);
                EXPECT_LT(len - 4, c.size);
                EXPECT_EQ(inflate(out.substr(12), c.size), data);
            } else {
                EXPECT_EQ(len, c.size);
                EXPECT_EQ(out.substr(8), data);
            }
            // Only payloads over the threshold that did not fit log the skip.
            bool skip = c.size > 128 && !c.want_zlib;
            EXPECT_EQ(log.has("!!!ROM GEN skip compress[" + std::to_string(c.size) + "]!!!"), skip);
        }
    }
}

TEST(RomWrite, CartRoundTripBytes)
{
    CodeCompilerGuard keep;
    for (bool compile : {false, true}) {
        SCOPED_TRACE(compile);
        CartPtr cart(new_cart());
        use_pico8(cart.get());
        strcpy(cart->header.specid, "kavoz-PICO8");
        cart->header.version = 3;
        strcpy(cart->header.name, "Round trip");
        cart->header.reserved[5] = 0xAB;
        cart->pal = (uint32_t *)calloc(3, 4);
        cart->pal[0] = 0xff000000u;
        cart->pal[1] = 0x80ff0000u;
        cart->pal[2] = 0x12345678u;
        cart->pal_size = 12;
        cart->rom = (uint8_t *)calloc(1, 0x7600);
        std::string noise = random_bytes(0x7600, 3);
        memcpy(cart->rom, noise.data(), 0x4000); // sheet does not compress
        cart->rom[0x6000] = 7;                   // flags compress
        cart->lua_code = strdup("print('hi')");
        cart->lua_len = 11;
        cart->svc_code = strdup(compressible(300).c_str());
        cart->svc_len = 300;

        kavoz_rom_set_code_compiler(tagging_compiler);
        std::string out;
        kavoz_rom_sink sink = {sink_write, &out};
        ASSERT_TRUE(kavoz_rom_write_cart(cart.get(), &sink, compile));
        kavoz_rom_set_code_compiler(nullptr);

        // Header bytes as stored.
        ASSERT_GT(out.size(), 256u);
        EXPECT_EQ(memcmp(out.data(), &cart->header, 256), 0);
        EXPECT_EQ((uint8_t)out[15], 3);
        EXPECT_EQ((uint8_t)out[224 + 5], 0xAB);
        // Chunk sequence: palette, five regions, Lua, service code; no end chunk.
        std::vector<int> types;
        size_t end = 0;
        for (const RomChunk &c : rom_chunks(out, &end)) types.push_back(c.type);
        EXPECT_EQ(end, out.size());
        EXPECT_EQ(types, (std::vector<int>{2, 3, 4, 5, 6, 7, 8, 9}));
        // Palette little-endian ARGB, stored plain (12 bytes).
        EXPECT_EQ(out.substr(256, 8), chunk(2, 0, "").substr(0, 4) + std::string("\0\0\0\x0c", 4));
        EXPECT_EQ((uint8_t)out[264 + 4], 0x00);
        EXPECT_EQ((uint8_t)out[264 + 7], 0x80);

        CartPtr back(new_cart());
        StrSource src(out);
        ASSERT_TRUE(kavoz_rom_read(nullptr, back.get(), &src.src, out.size()));
        EXPECT_EQ(memcmp(&back->header, &cart->header, 256), 0);
        ASSERT_EQ(back->pal_size, 12u);
        EXPECT_EQ(back->pal[1], 0x80ff0000u);
        EXPECT_EQ(back->pal[2], 0x12345678u);
        EXPECT_EQ(memcmp(back->rom, cart->rom, 0x7600), 0);
        std::string lua = compile ? "BIN:print('hi')" : "print('hi')";
        EXPECT_EQ(std::string(back->lua_code, back->lua_len), lua);
        EXPECT_EQ(std::string(back->svc_code, back->svc_len), (compile ? "BIN:" : "") + compressible(300));
    }
}

TEST(RomWrite, LargeChunksMatchTheChunkWriter)
{
    CodeCompilerGuard keep;
    // A 480 x 480 16-bpp layout: the sheet is large enough to be compressed
    // beside the code; the bytes must equal chunk-by-chunk writing.
    for (bool compile : {false, true}) {
        SCOPED_TRACE(compile);
        CartPtr cart(new_cart());
        ASSERT_TRUE(kavoz_cart_set_spec(nullptr, cart.get(), "kavoz-16C"));
        const uint32_t size = kavoz_rom_layout_size(&cart->layout);
        cart->rom = (uint8_t *)calloc(1, size);
        std::string noise = random_bytes(size, 11);
        for (uint32_t i = 0; i < size; i++) cart->rom[i] = (uint8_t)(i / 7 % 13 + (noise[i] & 3));
        cart->lua_code = strdup(compressible(200000).c_str());
        cart->lua_len = 200000;
        kavoz_rom_set_code_compiler(tagging_compiler);
        std::string out;
        kavoz_rom_sink sink = {sink_write, &out};
        ASSERT_TRUE(kavoz_rom_write_cart(cart.get(), &sink, compile));

        std::string want((const char *)&cart->header, 256);
        kavoz_rom_sink expect = {sink_write, &want};
        for (int r = KAVOZ_ROM_REGION_GFX; r < KAVOZ_ROM_REGION_USER; r++)
            ASSERT_TRUE(kavoz_rom_write_chunk(&expect, (uint8_t)(KAVOZ_ROM_CHUNK_GFX + r),
                                              cart->rom + cart->layout.off[r],
                                              kavoz_rom_region_size(&cart->layout, r)));
        const size_t data_end = want.size();
        std::string code = (compile ? "BIN:" : "") + compressible(200000);
        ASSERT_TRUE(kavoz_rom_write_chunk(&expect, KAVOZ_ROM_CHUNK_LUA, code.data(), (uint32_t)code.size()));
        EXPECT_TRUE(out == want);

        // Code that does not compile: the data chunks are written, then the failure.
        kavoz_rom_set_code_compiler(failing_compiler);
        out.clear();
        EXPECT_EQ(kavoz_rom_write_cart(cart.get(), &sink, true), false);
        kavoz_rom_set_code_compiler(nullptr);
        EXPECT_TRUE(out == want.substr(0, data_end));
    }
}

TEST(RomWrite, NoGfxFlagSkipsSheetMapAndFlags)
{
    CartPtr cart(new_cart());
    use_pico8(cart.get());
    cart->rom = (uint8_t *)calloc(1, 0x7600);
    cart->flags |= KAVOZ_CART_FLAG_NOGFX;
    std::string out;
    kavoz_rom_sink sink = {sink_write, &out};
    ASSERT_TRUE(kavoz_rom_write_cart(cart.get(), &sink, false));
    std::vector<int> types;
    for (const RomChunk &c : rom_chunks(out)) types.push_back(c.type);
    EXPECT_EQ(types, (std::vector<int>{6, 7}));
}

TEST(RomWrite, ExportIsAllOrNothing)
{
    CodeCompilerGuard keep;
    Workspace ws;
    CartPtr cart(new_cart());
    use_pico8(cart.get());
    cart->lua_code = strdup("x = = 1");
    cart->lua_len = 7;
    // A cart whose code does not compile leaves no ROM and no temporary file.
    kavoz_rom_set_code_compiler(failing_compiler);
    {
        LogCapture log;
        EXPECT_FALSE(kavoz_cart_export(cart.get(), ws.path("a.rom").c_str(), true));
        EXPECT_TRUE(log.has("!!!ROM GEN FAIL!!!"));
    }
    kavoz_rom_set_code_compiler(nullptr);
    EXPECT_FALSE(ws.exists("a.rom"));
    EXPECT_FALSE(ws.exists("a.rom.tmp"));
    // Without compiling the source is stored and the ROM appears.
    EXPECT_TRUE(kavoz_cart_export(cart.get(), ws.path("a.rom").c_str(), false));
    EXPECT_TRUE(ws.exists("a.rom"));
    EXPECT_FALSE(ws.exists("a.rom.tmp"));
    // A failing rebuild keeps the earlier ROM intact.
    std::string before = ws.read("a.rom");
    kavoz_rom_set_code_compiler(failing_compiler);
    EXPECT_FALSE(kavoz_cart_export(cart.get(), ws.path("a.rom").c_str(), true));
    kavoz_rom_set_code_compiler(nullptr);
    EXPECT_EQ(ws.read("a.rom"), before);
    // An unwritable place fails cleanly.
    EXPECT_FALSE(kavoz_cart_export(cart.get(), ws.path("missing/dir/a.rom").c_str(), false));
    // No spec: nothing written.
    cart->ramdef = nullptr;
    EXPECT_FALSE(kavoz_cart_export(cart.get(), ws.path("b.rom").c_str(), false));
    EXPECT_FALSE(ws.exists("b.rom"));
}

// --- reading

namespace {

struct ReadResult {
    bool ok;
    std::string log;
};

// Reads chunks after a PICO-8 header into a fresh cart.
ReadResult read_chunks(const std::string &chunks, kavoz_cart **keep = nullptr)
{
    kavoz_cart *cart = new_cart();
    use_pico8(cart);
    cart->rom = (uint8_t *)calloc(1, 0x7600);
    LogCapture log;
    StrSource src(chunks);
    bool ok = kavoz_rom_read_chunks(cart, &src.src, chunks.size());
    std::string all;
    for (const auto &l : LogCapture::lines()) all += l;
    if (keep)
        *keep = cart;
    else
        kavoz_cart_delete(cart);
    return {ok, all};
}

std::string zchunk(uint8_t type, const std::string &data, uint32_t claimed)
{
    std::string z(compressBound(data.size()), '\0');
    uLongf n = z.size();
    compress2((Bytef *)&z[0], &n, (const Bytef *)data.data(), data.size(), 9);
    z.resize(n);
    std::string raw = {(char)(claimed >> 24), (char)(claimed >> 16), (char)(claimed >> 8), (char)claimed};
    return chunk(type, 1, raw + z);
}

} // namespace

TEST(RomRead, RejectsMalformedChunks)
{
    const struct {
        const char *what;
        std::string bytes;
        const char *log;
    } cases[] = {
        {"reserved 00 01", chunk(8, 0, "x", 0, 1), "chunk unuse valid, but not support."},
        {"reserved 01 00", chunk(8, 0, "x", 1, 0), "chunk unuse valid, but not support."},
        {"zlib flag 2", chunk(8, 2, "x"), "chunk zlib(2) valid, but not support."},
        {"truncated payload", chunk(8, 0, "hello").substr(0, 10), "beyond the file"},
        {"length beyond file", chunk(8, 0, "hi") + std::string("\x08\0\0\0\x7f\xff\xff\xff", 8), "beyond the file"},
        {"compressed under 4 bytes", chunk(8, 1, "abc"), "too short"},
        {"uncompressed length over cap", zchunk(8, "abc", 0xfffffff0u), "too large"},
        {"uncompressed length beyond zlib's ratio", zchunk(8, "abc", 1000000), "too large"},
        {"bad zlib stream", chunk(8, 1, std::string("\0\0\0\x10garbagegarbage", 18)), "zlib error"},
        {"stream longer than claimed", zchunk(8, compressible(300), 100), "zlib error"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        ReadResult r = read_chunks(c.bytes);
        EXPECT_FALSE(r.ok);
        EXPECT_NE(r.log.find(c.log), std::string::npos) << r.log;
    }
}

TEST(RomRead, ChunkContents)
{
    kavoz_cart *cart = nullptr;
    std::string bytes = chunk(12, 0, "skip me") + chunk(3, 0, "\x11\x22") + zchunk(7, std::string(4352, '\x05'), 4352) +
                        chunk(8, 0, "") + chunk(9, 0, std::string("svc\0", 4)) + chunk(2, 0, "\1\2\3\4") +
                        chunk(2, 0, "\5\6\7\x8\x9\xa\xb\xc") + chunk(0, 0, "") + chunk(8, 0, "after end");
    ReadResult r = read_chunks(bytes, &cart);
    CartPtr hold(cart);
    EXPECT_TRUE(r.ok);
    EXPECT_NE(r.log.find("UNSUPPORT chunk type:12"), std::string::npos);
    // A short sheet chunk fills only its length.
    EXPECT_EQ(cart->rom[0], 0x11);
    EXPECT_EQ(cart->rom[1], 0x22);
    EXPECT_EQ(cart->rom[2], 0);
    EXPECT_EQ(cart->rom[0x6500], 5);
    EXPECT_EQ(cart->rom[0x6500 + 4351], 5);
    // Zero-length code is an empty string; a trailing NUL is not counted.
    ASSERT_NE(cart->lua_code, nullptr);
    EXPECT_EQ(cart->lua_len, 0u);
    EXPECT_STREQ(cart->lua_code, "");
    EXPECT_EQ(cart->svc_len, 3u);
    EXPECT_STREQ(cart->svc_code, "svc");
    // The later palette replaces the earlier one; reading stops at type 0.
    EXPECT_EQ(cart->pal_size, 8u);
    EXPECT_EQ(cart->pal[1], 0x0c0b0a09u);
}

TEST(RomRead, OversizedRegionChunkIsCut)
{
    kavoz_cart *cart = nullptr;
    ReadResult r = read_chunks(chunk(6, 0, std::string(300, '\x09')), &cart);
    CartPtr hold(cart);
    EXPECT_TRUE(r.ok);
    EXPECT_EQ(cart->rom[0x6400 + 255], 9);
    EXPECT_EQ(cart->rom[0x6500], 0); // sfx untouched
}

TEST(RomRead, HeaderChecks)
{
    std::string hdr(256, '\0');
    memcpy(&hdr[0], "kavoz-PICO8", 11);
    const struct {
        const char *what;
        std::string bytes;
        bool ok;
        const char *err;
    } cases[] = {
        {"264 bytes", hdr + chunk(0, 0, ""), false, nullptr},
        {"version 14",
         [&] {
             std::string h = hdr;
             h[15] = 14;
             return h + chunk(8, 0, "x=1");
         }(),
         true, nullptr},
        {"version 15",
         [&] {
             std::string h = hdr;
             h[15] = 15;
             return h + chunk(8, 0, "x=1");
         }(),
         false, "EVMM:UNSUPPORT spec ver:15>14"},
        {"unknown spec",
         [&] {
             std::string h = hdr;
             memcpy(&h[0], "kavoz-NOPE", 11);
             return h + chunk(8, 0, "x=1");
         }(),
         false, "ENS:UNSUPPORT specid(kavoz-NOPE)"},
        {"spec id without NUL",
         [&] {
             std::string h = hdr;
             memset(&h[0], 'Z', 15);
             return h + chunk(8, 0, "x=1");
         }(),
         false, "ENS:UNSUPPORT specid(ZZZZZZZZZZZZZZ)"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        CartPtr cart(new_cart());
        StrSource src(c.bytes);
        EXPECT_EQ(kavoz_rom_read(nullptr, cart.get(), &src.src, c.bytes.size()), c.ok);
        if (c.err)
            EXPECT_STREQ(cart->errtxt, c.err);
        else
            EXPECT_EQ(cart->errtxt, nullptr);
    }
}

TEST(RomRead, HeaderFieldsAreTerminated)
{
    std::string hdr(256, 'A');
    memcpy(&hdr[0], "kavoz-PICO8", 12);
    hdr[15] = 1;
    std::string bytes = hdr + chunk(8, 0, "x=1");
    CartPtr cart(new_cart());
    StrSource src(bytes);
    ASSERT_TRUE(kavoz_rom_read(nullptr, cart.get(), &src.src, bytes.size()));
    EXPECT_EQ(strlen(cart->header.style), 15u);
    EXPECT_EQ(strlen(cart->header.name), 31u);
    EXPECT_EQ(strlen(cart->header.author), 31u);
    EXPECT_EQ(strlen(cart->header.desc), 127u);
}
