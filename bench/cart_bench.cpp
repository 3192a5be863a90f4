// A large text cart with every section full (about 128 KiB of Lua, the whole
// sprite sheet, map, flags, 64 sfx, 64 music patterns, 256 palette colours):
// loading it (which also writes its ROM beside it), building its ROM, and
// the pieces of that work on their own.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <cstdio>
#include <fstream>
#include <string>

#include "base/log.h"
#include "cart/build.h"
#include "cart/cart.h"
#include "cart/rom.h"
#include "cart/rom_file.h"
#include "display/ram.h"
#include "host/wiring.h"

namespace {

// Section data are written as pairs of these lowercase hex digits.
const char kHex[] = "0123456789abcdef";

// Appends the low 8 bits of v as two digits, high nibble first: 0x1A5 gives "a5".
void hex_byte(std::string &s, unsigned v)
{
    s += kHex[(v >> 4) & 15];
    s += kHex[v & 15];
}

// Sprite-like sheet bytes: each 8 x 8 tile draws a few shapes in four
// colours of its own, with some noise, so the data compress as real
// sprite sheets do (neither constant nor random).
std::string gfx_section(const kavoz_ramdef *d)
{
    std::string s;
    // Bytes per pixel, at least 1: 16 bpp gives 2, 32 bpp gives 4, and 4 bpp gives 1 with two
    // pixels packed in it.
    const unsigned bytes_pp = d->bpp / 8 ? d->bpp / 8 : 1;
    uint32_t seed = 7;
    for (unsigned y = 0; y < d->sheet_height; ++y) {
        for (unsigned x = 0; x < d->pitch; x += bytes_pp) {
            // Pixel index of this byte; at 4 bpp a byte covers pixels 2x and 2x+1, so x = 5 stands
            // for pixel 10.
            const unsigned px = d->bpp >= 8 ? x / bytes_pp : x * 2;
            const unsigned tile = (y / 8) * d->tiles_across + px / 8;
            const unsigned tx = px % 8, ty = y % 8;
            // Hashing the tile number and keeping two bits picks one of four pattern rules, so
            // neighbouring tiles tend to differ.
            unsigned shape = (tile * 2654435761u >> 13) & 3;
            // Each rule gives a colour slot from 0 to 3 from the pixel's place in its tile:
            // diagonal ramp, small disc round (3, 3), XOR pattern, or columns over a split.
            unsigned c = shape == 0   ? (tx + ty) / 4
                         : shape == 1 ? ((tx - 3) * (tx - 3) + (ty - 3) * (ty - 3) < 9)
                         : shape == 2 ? (tx ^ ty) & 3
                                      : (ty > 4) * 2 + (tx & 1);
            // One LCG step per pixel; when bits 16 to 20 are all zero, about one pixel in 32, the
            // slot is replaced from bits 21 and 22 as noise.
            seed = seed * 1103515245u + 12345u;
            if (((seed >> 16) & 31) == 0) c = (seed >> 21) & 3;
            // A 24-bit colour from tile and slot, so each tile has four colours of its own.
            const uint32_t colour = (tile * 40503u + c * 9973u) & 0xFFFFFFu;
            if (d->bpp >= 8) {
                // Writes bytes_pp bytes of the colour, low byte first; the fourth byte, present
                // only at 32 bpp, is always 0xFF.
                for (unsigned b = 0; b < bytes_pp; ++b) hex_byte(s, (b == 3 ? 0xFF : colour >> (8 * b)) & 0xFF);
            } else { // two 4-bit pixels in one byte
                // Each hex digit is one 4-bit pixel, the slot offset by the tile number and
                // wrapped to 16.
                s += kHex[(tile + c) & 15];
                s += kHex[(tile + c + 1) & 15];
            }
        }
        s += '\n';
    }
    return s;
}

std::string map_section(const kavoz_ramdef *d)
{
    std::string s;
    for (unsigned r = 0; r < d->map_height; ++r) {
        for (unsigned c = 0; c < d->map_width; ++c) {
            // Two-byte tile numbers, high byte first, wrapped into tile_count: row 5, column 7
            // gives 1 * 37 + 2 + 0 = 39, written "0027" when tile_count exceeds 39.
            unsigned t = ((r / 4) * 37 + c / 3 + (r * c) % 5) % d->tile_count;
            hex_byte(s, t >> 8);
            hex_byte(s, t);
        }
        s += '\n';
    }
    return s;
}

std::string gff_section(const kavoz_ramdef *d)
{
    std::string s;
    // One flag byte per tile, capped at 1024; (i * 7) & 0x13 keeps only bits 0, 1 and 4, and a
    // line break follows every 128 bytes.
    unsigned n = d->tile_count < 1024 ? d->tile_count : 1024;
    for (unsigned i = 0; i < n; ++i) {
        hex_byte(s, (i * 7) & 0x13);
        if (i % 128 == 127) s += '\n';
    }
    return s + "\n";
}

// 64 lines, each four header bytes then 32 notes of five digits (a byte from 0 to 63 and three
// single digits), 168 characters a line.
std::string sfx_section()
{
    std::string s;
    for (int r = 0; r < 64; ++r) {
        hex_byte(s, 1);
        hex_byte(s, 16 + r % 8);
        hex_byte(s, 0);
        hex_byte(s, 32);
        for (int n = 0; n < 32; ++n) {
            hex_byte(s, (24 + r + n * 3) % 64);
            s += kHex[(r + n) % 8];
            s += kHex[5 + n % 3];
            s += kHex[n % 6];
        }
        s += '\n';
    }
    return s;
}

std::string music_section()
{
    std::string s;
    char line[32];
    for (int p = 0; p < 64; ++p) {
        // One pattern a line: p = 17 gives "01 11124141".
        std::snprintf(line, sizeof line, "%02x %02x%02x%02x%02x\n", p % 16, p, (p + 1) % 64, 0x40 + p % 8, 0x41);
        s += line;
    }
    return s;
}

std::string pal_section()
{
    std::string s;
    char col[16];
    for (int i = 0; i < 256; ++i) {
        // 256 colours as #rrggbb, 16 to a line: i = 2 gives 2 * 0x10305 = 0x2060a, written
        // "#02060a".
        std::snprintf(col, sizeof col, "#%06x", (i * 0x10305u) & 0xFFFFFF);
        s += col;
        if (i % 16 == 15) s += '\n';
    }
    return s;
}

// About 128 KiB of game-like code: many small functions with tables,
// loops and string work.
std::string lua_section()
{
    std::string s = "local actors = {}\n"
                    "function _init() for i = 1, 64 do actors[i] = {x = i * 7 % 480, y = i * 13 % 480, s = i} end end\n"
                    "function _update() for _, a in ipairs(actors) do a.x = (a.x + 1) % 480 end end\n"
                    "function _draw() cls(0) for _, a in ipairs(actors) do spr(a.s, a.x, a.y) end end\n";
    char buf[1024];
    // Appends numbered functions until the text reaches 128 KiB, so the last one takes it slightly
    // past; numbers from i keep every function distinct.
    for (int i = 0; s.size() < 128 * 1024; ++i) {
        std::snprintf(buf, sizeof buf,
                      "function enemy_%d_think(self, dt)\n"
                      "  local t = self.t or 0\n"
                      "  self.t = t + dt\n"
                      "  if self.hp <= 0 then return \"dead_%d\" end\n"
                      "  local dx, dy = player.x - self.x, player.y - self.y\n"
                      "  local d = math.sqrt(dx * dx + dy * dy)\n"
                      "  if d < %d then self.state = \"chase\" elseif d > %d then self.state = \"idle\" end\n"
                      "  for k = 1, #self.path do local p = self.path[k]; p.w = (p.w or 0) + k * %d end\n"
                      "  return self.state .. \":\" .. tostring(%d)\n"
                      "end\n",
                      i, i, 40 + i % 60, 120 + i % 90, i % 7 + 1, i);
        s += buf;
    }
    return s;
}

// Owns a fresh temporary directory holding one text cart for the given spec; the destructor
// deletes the directory with all written into it.
struct CartFiles {
    std::string dir;
    std::string name = "big.kvz";
    size_t bytes = 0;
    explicit CartFiles(const char *spec)
    {
        kavoz_log_setLogFn([](void *, kavoz_logger *, const char *, int len) { return len; });
        kavoz_spec_log_hook = [](const char *) {};
        kavoz_wiring_init();
        char tmpl[] = "/tmp/kavoz_bench_cart_XXXXXX";
        dir = std::string(mkdtemp(tmpl)) + "/";
        const kavoz_ramdef *d = kavoz_ramdef_find_geom(spec, nullptr);
        std::string text = std::string(spec) +
                           "\nversion 1\nstyle bench\nname big cart\nauthor bench\ndesc every section full\n"
                           "__lua__\n" +
                           lua_section() + "__gfx__\n" + gfx_section(d) + "__map__\n" + map_section(d) + "__gff__\n" +
                           gff_section(d) + "__sfx__\n" + sfx_section() + "__music__\n" + music_section() +
                           "__pal__\n" + pal_section();
        bytes = text.size();
        std::ofstream(dir + name, std::ios::binary) << text;
    }
    ~CartFiles() { (void)system(("rm -rf " + dir).c_str()); }
};

// On a null cart or one with err set, skips with the cart's error text or a fixed message, deletes
// it and answers false so the caller stops.
bool loaded_ok(benchmark::State &st, kavoz_cart *c)
{
    if (!c || c->err) {
        st.SkipWithError(c && c->errtxt ? c->errtxt : "cart did not load");
        kavoz_cart_delete(c);
        return false;
    }
    return true;
}

// kavoz_cart_load: read, parse, decode, and write the ROM beside the cart.
void BM_CartLoad(benchmark::State &st, const char *spec)
{
    CartFiles f(spec);
    for (auto _ : st) {
        // Each iteration loads from the file afresh, so the timing covers file reading and the ROM
        // written beside it as well.
        kavoz_cart *c = kavoz_cart_load(nullptr, f.name.c_str(), f.dir.c_str());
        if (!loaded_ok(st, c)) break;
        kavoz_cart_delete(c);
    }
    st.SetBytesProcessed(st.iterations() * static_cast<int64_t>(f.bytes));
}

// The ROM build mode: load (with its ROM beside the cart) and write the ROM.
void BM_BuildRom(benchmark::State &st, const char *spec)
{
    CartFiles f(spec);
    const std::string out = f.dir + "out.rom";
    for (auto _ : st)
        if (kavoz_build_rom(f.name.c_str(), f.dir.c_str(), out.c_str(), 1) != 0) {
            st.SkipWithError("build failed");
            break;
        }
    st.SetBytesProcessed(st.iterations() * static_cast<int64_t>(f.bytes));
}

// Parsing and decoding the text only (no file, no ROM).
void BM_CartParse(benchmark::State &st, const char *spec)
{
    CartFiles f(spec);
    // Read once outside the timed loop, so no file work is measured.
    std::ifstream in(f.dir + f.name, std::ios::binary);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    for (auto _ : st) {
        // A zeroed cart each iteration, freed after parsing; DoNotOptimize on its rom keeps the
        // parse from being discarded.
        kavoz_cart *c = static_cast<kavoz_cart *>(calloc(1, sizeof(kavoz_cart)));
        kavoz_cart_parse_text(nullptr, c, text.data(), text.size());
        benchmark::DoNotOptimize(c->rom);
        kavoz_cart_delete(c);
    }
    st.SetBytesProcessed(st.iterations() * static_cast<int64_t>(text.size()));
}

// Writing the ROM of a loaded cart (compiled code, compressed chunks).
void BM_CartExport(benchmark::State &st, const char *spec)
{
    CartFiles f(spec);
    // Loaded once before timing; each iteration writes out.rom again from the same cart.
    kavoz_cart *c = kavoz_cart_load(nullptr, f.name.c_str(), f.dir.c_str());
    if (!loaded_ok(st, c)) return;
    const std::string out = f.dir + "out.rom";
    for (auto _ : st)
        if (!kavoz_cart_export(c, out.c_str(), true)) {
            st.SkipWithError("export failed");
            break;
        }
    kavoz_cart_delete(c);
}

// Loading the ROM that the text cart wrote.
void BM_RomLoad(benchmark::State &st, const char *spec)
{
    CartFiles f(spec);
    // Loading the text cart once writes big.kvz.rom beside it; the loaded cart itself is
    // discarded.
    kavoz_cart_delete(kavoz_cart_load(nullptr, f.name.c_str(), f.dir.c_str()));
    const std::string rom = f.name + ".rom";
    for (auto _ : st) {
        kavoz_cart *c = kavoz_cart_load(nullptr, rom.c_str(), f.dir.c_str());
        if (!loaded_ok(st, c)) break;
        kavoz_cart_delete(c);
    }
}

void register_all()
{
    static const char *const specs[] = {"kavoz-16C", "kavoz-4C", "kavoz-32L"};
    struct Fn {
        const char *name;
        void (*fn)(benchmark::State &, const char *);
    };
    static const Fn fns[] = {{"BM_CartLoad", BM_CartLoad},
                             {"BM_BuildRom", BM_BuildRom},
                             {"BM_CartParse", BM_CartParse},
                             {"BM_CartExport", BM_CartExport},
                             {"BM_RomLoad", BM_RomLoad}};
    // Registers five functions for three specs, 15 benchmarks named like "BM_CartParse/kavoz-4C",
    // each given its spec as the extra argument.
    for (const Fn &fn : fns)
        for (const char *spec : specs)
            benchmark::RegisterBenchmark((std::string(fn.name) + "/" + spec).c_str(), fn.fn, spec)
                ->Unit(benchmark::kMillisecond);
}

// The comma expression runs register_all during static initialisation, before the benchmark runner
// starts, and gives an int to store.
const int registered = (register_all(), 0);

} // namespace
