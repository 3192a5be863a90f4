// Bounded fuzzing of the text-cart parser and the ROM reader: random bytes and
// mutations of valid inputs, fixed seeds.
#include <gtest/gtest.h>
#include <string.h>

#include <random>

#include "cart/cart.h"
#include "cart/rom.h"
#include "cart/sections.h"
#include "cart_fixture.h"

using namespace carttest;

namespace {

// Applies 1 to 8 random edits to a copy and returns it. Each edit is a flip, a cut, an insert, a
// duplicated slice or a boundary byte, and each one copes with a string too short for it.
std::string mutate(std::string s, std::mt19937 &rng)
{
    int edits = 1 + (int)(rng() % 8);
    for (int i = 0; i < edits; i++) {
        switch (rng() % 5) {
        case 0: // flip a byte
            if (!s.empty()) s[rng() % s.size()] = (char)(rng() & 0xff);
            break;
        case 1: // cut
            // The new length is below the old one and may be 0.
            if (!s.empty()) s.resize(rng() % s.size());
            break;
        case 2: { // insert random bytes
            // Inserts land before an existing byte; they go at the end only when the string is
            // empty.
            size_t at = s.empty() ? 0 : rng() % s.size();
            std::string ins(1 + rng() % 8, '\0');
            for (auto &c : ins) c = (char)(rng() & 0xff);
            s.insert(at, ins);
            break;
        }
        case 3: { // duplicate a slice
            if (s.size() < 2) break;
            // The slice starts inside the string and may be empty, and its copy is inserted at a
            // random place.
            size_t a = rng() % s.size(), n = rng() % (s.size() - a);
            s.insert(rng() % s.size(), s.substr(a, n));
            break;
        }
        default: // set a byte to a boundary value
            if (!s.empty()) {
                // Line ends, the section and directive characters, and the bytes around the sign
                // bit.
                static const char vals[] = {0, 1, 2, '\n', '\r', '_', '#', ':', (char)0x7f, (char)0x80, (char)0xff};
                s[rng() % s.size()] = vals[rng() % sizeof vals];
            }
        }
    }
    return s;
}

// The #blob and #include lines name files that each test writes into its workspace before parsing,
// so the unmutated seed loads cleanly.
const char *kSeedCart = "kavoz-PICO8\nversion 3\nname fuzz\nstyle x\nauthor y\ndesc z\n"
                        "__lua__\nx = 1\n#blob :z:0: blob.bin\n#blob blob.bin\n#include inc.lua\n"
                        "__svc__\ns = 2\n__gfx__\n0123456789abcdef\n__pal__\n#ff0000 #80ff0000 #12\n"
                        "__map__\n0102\n__gff__\n80\n__sfx__\n"
                        "0110000800000000000000000000000000000000000000000000000000000000000000000000000000000000"
                        "00000000000000000000000000000000000000000000000000000000000000000000000000000000\n"
                        "__music__\n03 01020304\n__sfxd__\n00\n__musicd__\n00\n";

// A code section's line map: runs in order from line 1, every line placed on
// a line of the file.
void check_lines(const kavoz_cart_lines &lines, const char *code, uint32_t len, uint32_t fileLines)
{
    if (!code) return;
    kavoz_line_counter c;
    c.advance(code, len);
    for (uint32_t i = 0; i < lines.count; i++) {
        ASSERT_LE(lines.runs[i].chunk_line, c.line);
        if (i == 0) ASSERT_EQ(lines.runs[i].chunk_line, 1u);
        if (i > 0) ASSERT_GT(lines.runs[i].chunk_line, lines.runs[i - 1].chunk_line);
    }
    // Every code line must map to a real line of the input file. The loop is skipped when there
    // are no runs.
    for (uint32_t l = 1; lines.count && l <= c.line; l++) {
        uint32_t at = kavoz_cart_file_line(&lines, l);
        ASSERT_GE(at, 1u) << l;
        ASSERT_LE(at, fileLines) << l;
    }
}

} // namespace

TEST(CartFuzz, TextParser)
{
    Workspace ws;
    ws.write("blob.bin", "0123456789");
    ws.write("inc.lua", "y = 2\n");
    std::mt19937 rng(12345);
    const std::string seed = kSeedCart;
    const char *specs[] = {"kavoz-PICO8", "kavoz-4P", "X-32x16_8", "X-0x8_1", "X-128x128_4", "X-16x16_32", "X-801x1_4"};
    LogCapture quiet;
    for (int it = 0; it < 2000; it++) {
        std::string input;
        // One input in four is random bytes, and half of those get a spec line in front. The rest
        // are mutations of the seed, and every third of those has its first 11 bytes, the length
        // of "kavoz-PICO8", replaced by a spec.
        if (it % 4 == 0) {
            input.resize(rng() % 512);
            for (auto &c : input) c = (char)(rng() & 0xff);
            if (it % 8 == 0) input = std::string(specs[rng() % 7]) + "\n" + input;
        } else {
            input = mutate(seed, rng);
            if (it % 3 == 0) input.replace(0, 11, specs[rng() % 7]);
        }
        // The parser fills a zeroed cart. dir lets #include and #blob find the workspace files.
        kavoz_cart *cart = (kavoz_cart *)calloc(1, sizeof(kavoz_cart));
        cart->dir = strdup(ws.dir.c_str());
        kavoz_cart_parse_text(nullptr, cart, input.data(), input.size());
        // Header strings stay terminated, lengths match their texts.
        ASSERT_LT(strlen(cart->header.specid), 15u);
        ASSERT_LT(strlen(cart->header.style), 16u);
        ASSERT_LT(strlen(cart->header.name), 32u);
        ASSERT_LT(strlen(cart->header.desc), 128u);
        // The code length must match its text, so no NUL byte may be hidden inside it.
        if (cart->lua_code) ASSERT_EQ(strlen(cart->lua_code), cart->lua_len);
        // The line count of the whole input is the upper bound for mapped file lines.
        kavoz_line_counter file;
        file.advance(input.data(), input.size());
        check_lines(cart->lua_lines, cart->lua_code, cart->lua_len, file.line);
        check_lines(cart->svc_lines, cart->svc_code, cart->svc_len, file.line);
        ASSERT_LE(cart->pal_size, 1024u);
        // Clearing the captured lines keeps them from piling up over the iterations.
        LogCapture::lines().clear();
        // Writing a ROM is tried only on some cleanly parsed carts, and it must succeed exactly
        // when neither code section starts with the 0x1B byte.
        if (cart->ramdef && !cart->err && it % 16 == 1) {
            std::string out;
            kavoz_rom_sink sink = {sink_write, &out};
            // Precompiled code only ever comes from a ROM.
            const bool precompiled = (cart->lua_len && cart->lua_code[0] == '\x1b') ||
                                     (cart->svc_code && cart->svc_code[0] == '\x1b');
            ASSERT_EQ(kavoz_rom_write_cart(cart, &sink, false), !precompiled);
        }
        kavoz_cart_delete(cart);
    }
}

TEST(CartFuzz, Decoders)
{
    std::mt19937 rng(777);
    std::vector<uint8_t> buf(64 * 68);
    uint32_t pal[256];
    for (int it = 0; it < 2000; it++) {
        std::string s(rng() % 400, '\0');
        // Two picks in three come from hex digits and separators, so the decoders get past the
        // first character. The rest are raw bytes.
        for (auto &c : s) c = (char)(rng() % 3 ? "0123456789abcdefABCDEF#\n\r "[rng() % 27] : rng() & 0xff);
        uint32_t cap = (uint32_t)(rng() % 65);
        // Whatever the text, no decoder may report more entries than the capacity it was given.
        ASSERT_LE(kavoz_util_str_2_pal(s.data(), s.size(), pal, cap > 256 ? 256 : cap), cap);
        ASSERT_LE(kavoz_util_str_2_spr(s.data(), s.size(), buf.data(), cap), cap);
        ASSERT_LE(kavoz_util_str_2_data(s.data(), s.size(), buf.data(), cap), cap);
        ASSERT_LE(kavoz_util_str_2_sfx(s.data(), s.size(), buf.data(), cap), cap);
        ASSERT_LE(kavoz_util_str_2_music(s.data(), s.size(), buf.data(), cap), cap);
    }
}

TEST(CartFuzz, RomReader)
{
    // A valid ROM from the seed cart.
    std::string valid;
    {
        // Loading the seed cart also writes seed.kvz.rom next to it. The block keeps only those
        // bytes before the workspace is removed.
        Workspace ws;
        ws.write("blob.bin", "0123456789");
        ws.write("inc.lua", "y = 2\n");
        ws.write("seed.kvz", kSeedCart);
        CartPtr c(kavoz_cart_load(nullptr, "seed.kvz", ws.dir.c_str()));
        ASSERT_EQ(c->err, 0) << c->errtxt;
        valid = ws.read("seed.kvz.rom");
        ASSERT_GT(valid.size(), 300u);
    }
    std::mt19937 rng(4242);
    LogCapture quiet;
    for (int it = 0; it < 2000; it++) {
        LogCapture::lines().clear();
        std::string input;
        // Every fifth input keeps the first 256 bytes and adds random bytes. Odd iterations mutate
        // only what follows the first 256 bytes, and the rest mutate the whole ROM.
        if (it % 5 == 0) {
            input = valid.substr(0, 256);
            std::string tail(rng() % 300, '\0');
            for (auto &c : tail) c = (char)(rng() & 0xff);
            input += tail;
        } else if (it % 2) {
            // Mutate only the chunk area, keeping the header readable.
            input = valid.substr(0, 256) + mutate(valid.substr(256), rng);
        } else {
            input = mutate(valid, rng);
        }
        kavoz_cart *cart = (kavoz_cart *)calloc(1, sizeof(kavoz_cart));
        StrSource src(input);
        bool ok = kavoz_rom_read(nullptr, cart, &src.src, input.size());
        ASSERT_LT(strlen(cart->header.specid), 15u);
        ASSERT_LT(strlen(cart->header.desc), 128u);
        // Code must stay within KAVOZ_ROM_DATA_CAP, and an input of 256 bytes or fewer must leave
        // the code empty.
        if (cart->lua_code) ASSERT_LE(cart->lua_len, input.size() > 256 ? KAVOZ_ROM_DATA_CAP : 0u);
        // A successful read must leave the cart holding its ROM.
        if (ok) ASSERT_NE(cart->rom, nullptr);
        kavoz_cart_delete(cart);
    }
}
