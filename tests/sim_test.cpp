// Emulator cores: the library scan and its refusals, the host callbacks
// (sound resampling, input, palette, files), and the sim_* globals with the
// project's own test core (tests/sim_core) copied into the cart directory.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <unistd.h>
#include <zlib.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "base/io.h"
#include "display/ram.h"
#include "sim/context.h"
#include "sim/host.h"
#include "sim/plugin.h"
#include "sim_core/test_core.h"
#include "sim_fixture.h"
#include "sound/ring.h"

namespace {

// Tests reach the host through the sim module of a loaded cart. The helpers copy built test cores
// into the cart directory `dir`, load a cart that opens the module, probe a resident core's
// counters, read screen pixels and drain the PCM ring. SimFixture releases the host before and
// after each test, so the counters a test reads come only from its own starts and runs.
struct Sim : SimFixture {
    // Copies test core `lib` (a build of tests/sim_core) into the cart directory as `as`.
    void core(const std::string &lib, const std::string &as)
    {
        // The prefix is joined to the library name with no separator added, so it must carry its
        // own trailing one.
        std::ifstream in(std::string(KAVOZ_SIM_CORES) + lib + ".so", std::ios::binary);
        // An ASSERT inside a void helper returns from the helper only; the test itself goes on and
        // fails later on the missing library.
        ASSERT_TRUE(in) << lib;
        {
            // a new file, never rewritten in place: a loaded library stays intact
            std::ofstream out(dir + as + ".part", std::ios::binary);
            // The inner block closes the stream before the rename below, so the whole library is
            // flushed under the temporary name first.
            out << in.rdbuf();
        }
        // Renaming replaces the directory entry in one step. A core the host already mapped under
        // the old name keeps its old file, and the scan never sees a half-written one.
        ASSERT_EQ(rename((dir + as + ".part").c_str(), (dir + as).c_str()), 0);
    }

    // Reads a whole file into a string. A missing file gives an empty string rather than an error.
    std::string slurp(const std::string &path)
    {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }

    // A cart of display spec `spec` that opened the module.
    void cart(const std::string &spec)
    {
        // The display spec line picks the canvas depth, which sim_start checks against the core's
        // pixel format.
        write("sim.kvz", spec + "\n__lua__\nusemod('sim')\nfunction _draw() end\n");
        load("sim.kvz");
        // A null Lua state or a running BIOS means the cart itself did not load; lastError carries
        // the reason.
        ASSERT_NE(vm->L, nullptr) << lastError();
        ASSERT_EQ(vm->biosRunning, 0) << lastError();
    }

    // What the core loaded from `as` has recorded (null when it is not loaded).
    const sim_test_stats *stats(const std::string &as)
    {
        // RTLD_NOLOAD returns a handle only when the library is already resident, so this probe
        // never loads a core itself; it returns null after the host unloads one.
        void *h = dlopen((dir + as).c_str(), RTLD_NOW | RTLD_NOLOAD);
        if (!h) return nullptr;
        auto fn = reinterpret_cast<sim_test_stats_fn>(dlsym(h, "sim_test_stats"));
        // This releases only the reference the probe just took. The returned pointer stays valid
        // only while the host keeps the library open.
        dlclose(h); // the host still holds it
        return fn ? fn() : nullptr;
    }

    // The raw stored value at the canvas depth: a 16 bpp canvas gives the rgb565 word itself.
    uint32_t px(int x, int y) { return vm->ram->def->ops.getPixel(vm->ram, x, y, vm->ram->screen); }

    // Bounding box of the screen's non-zero pixels: "x0,y0,x1,y1" (inclusive) or "none".
    std::string drawn()
    {
        // The start values make an empty box, so x1 < 0 afterwards means no non-zero pixel was
        // found.
        int x0 = 1 << 30, y0 = 1 << 30, x1 = -1, y1 = -1;
        for (int y = 0; y < vm->ram->def->height; y++)
            for (int x = 0; x < vm->ram->def->width; x++)
                if (px(x, y)) {
                    x0 = std::min(x0, x), y0 = std::min(y0, y), x1 = std::max(x1, x), y1 = std::max(y1, y);
                }
        if (x1 < 0) return "none";
        return std::to_string(x0) + "," + std::to_string(y0) + "," + std::to_string(x1) + "," + std::to_string(y1);
    }

    // Samples waiting in the VM's PCM queue (taken out).
    std::vector<int16_t> queued()
    {
        // Reading removes the samples, so each call returns only what arrived since the previous
        // one. A VM without a ring gives an empty vector.
        kavoz_audio_ring *ring = vm->pcm.ring;
        std::vector<int16_t> out(ring ? ring->count : 0);
        if (ring) kavoz_audio_ring_read(ring, out.data(), static_cast<uint32_t>(out.size()));
        return out;
    }
};

// The resampler worked out here: linear interpolation from `rate` to 16000 Hz,
// position and last sample carried from call to call.
struct Resampler {
    // -1 matches no real rate, so the first push always starts from a fresh position and last
    // sample.
    int rate = -1;
    // Fractional input position measured from the first sample of the current call. A negative
    // value lies between the previous call's last sample and this call's first.
    double pos = 0;
    int last = 0;
    std::vector<int16_t> push(const std::vector<int16_t> &in, int r)
    {
        std::vector<int16_t> out;
        // A new rate drops the carried position and sample, so no output blends two rates.
        if (r != rate) rate = r, pos = 0, last = 0;
        // Input samples consumed per output sample. At 32000 Hz the step is 2, so 512 inputs give
        // outputs at positions 0, 2, …, 510: 256 samples.
        const double step = r / 16000.0;
        const int n = static_cast<int>(in.size());
        // The loop stops while in[i + 1] still exists. At 8000 Hz (step 0.5) 100 inputs give
        // positions 0 to 98.5: 198 outputs.
        for (; pos + 1 < n; pos += step) {
            int i = static_cast<int>(std::floor(pos));
            double f = pos - i;
            // i is -1 only when pos is negative; the carried last sample of the previous call then
            // stands in for in[-1].
            int s0 = i < 0 ? last : in[i];
            out.push_back(static_cast<int16_t>(s0 + (in[i + 1] - s0) * f));
        }
        last = in.back();
        // Rebases the position for the next call. At 11025 Hz (step 0.6890625) four inputs give 5
        // outputs and end at 3.4453125, so the next call starts at -0.5546875.
        pos -= n;
        return out;
    }
};

// The test feeds the same converted values to the host and to the reference, so comparisons hold
// whatever the conversion does near the int16 limits.
std::vector<int16_t> ramp(int n, int from = 0, int by = 10)
{
    std::vector<int16_t> v(n);
    for (int i = 0; i < n; i++) v[i] = static_cast<int16_t>(from + i * by);
    return v;
}

// Window bits 31 (15 plus 16) make zlib write a gzip header and trailer rather than a raw zlib
// stream.
std::string gzip(const std::string &data)
{
    z_stream z{};
    EXPECT_EQ(deflateInit2(&z, 9, Z_DEFLATED, 31, 8, Z_DEFAULT_STRATEGY), Z_OK);
    // The slack lets a single deflate call with Z_FINISH complete for the short texts used here;
    // the check below requires Z_STREAM_END.
    std::string out(data.size() + 64, '\0');
    z.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(data.data()));
    z.avail_in = static_cast<uInt>(data.size());
    z.next_out = reinterpret_cast<Bytef *>(&out[0]);
    z.avail_out = static_cast<uInt>(out.size());
    EXPECT_EQ(deflate(&z, Z_FINISH), Z_STREAM_END);
    // Trims the buffer to the bytes deflate actually wrote.
    out.resize(z.total_out);
    deflateEnd(&z);
    return out;
}

// One word per registered engine, "file:name:loaded", in the order sim_eng_list returns them.
const char kList[] = "local t = {} for _, e in ipairs(sim_eng_list()) do "
                     "t[#t + 1] = e.file .. ':' .. e.name .. ':' .. tostring(e.loaded) end return table.concat(t, ' ')";

} // namespace

// The sim_* globals exist only after usemod('sim'). With no core started, sim_info gives nil and
// sim_run gives 0 frames and nothing drawn.
TEST_F(Sim, ModuleOpensOnRequest)
{
    run_cases(*this, {
                         {"return type(sim_start)", "nil"},
                         {"return usemod('sim'), type(sim_start), type(sim_eng_for_ext)", "true,function,function"},
                         {"return sim_info(), sim_run()", "nil,0,false"},
                         {"return sim_eng_list()[1]", "nil"},
                     });
}

// The test core builds name themselves by build: "high" is thigh with route .TST at priority 10,
// "plain" is tplain, "good" is tcore at the default priority 5.
TEST_F(Sim, ScanTakesSimLibrariesInNameOrder)
{
    core("plain", "sim_b.so");
    core("high", "sim_a.so");
    core("good", "SIM_c.so");   // the prefix is case-sensitive
    core("good", "sim_d.SO");   // the suffix is not
    core("good", "xsim_e.so");  // not a core name
    core("good", "sim_f.so.1"); // neither
    cart("X-64x64_8");
    // sim_eng_for_ext matches extensions case-insensitively and lists thigh before tcore by
    // priority. An extension without its leading dot matches nothing.
    run_cases(*this,
              {
                  {kList, "sim_a.so:thigh:false sim_b.so:tplain:false sim_d.SO:tcore:false"},
                  {"local e = sim_eng_list()[1] return e.version, e.caps, #e.routes, e.routes[1].ext, "
                   "e.routes[1].prio",
                   "1.0,5,1,.TST,10"},
                  {"local t = {} for _, e in ipairs(sim_eng_for_ext('.tst')) do t[#t + 1] = e.name end "
                   "return table.concat(t, ' ')",
                   "thigh tcore"},
                  {"return #sim_eng_for_ext('.pln'), #sim_eng_for_ext('pln'), #sim_eng_for_ext('.zzz')", "1,0,0"},
              });
    // Found only once per process: a new library shows after a rescan.
    core("routes16", "sim_g.so");
    // The list still shows the three engines of the first scan; only the rescan finds sim_g.so.
    EXPECT_EQ(lua("return #sim_eng_list(), #sim_eng_rescan()"), "3,4");
}

// Each flawed build is skipped by the scan, and loading it by name reports why. The 16-route build
// is accepted while the 17-route one is refused.
TEST_F(Sim, RefusedLibraries)
{
    const struct {
        const char *lib, *file, *want;
    } cases[] = {
        {"abi", "sim_abi.so", "invalid engine (abi mismatch)"},
        {"routes17", "sim_r17.so", "invalid engine (abi mismatch)"},
        {"noname", "sim_noname.so", "invalid engine (abi mismatch)"},
        {"noentry", "sim_noentry.so", "export kavoz_sim_entry not found"},
        {"unresolved", "sim_unres.so", "module open failed"},
        {"good", "sim_dup.so", "engine name already registered"},
        {"routes16", "sim_r16.so", "t16"},
    };
    core("good", "sim_a.so");
    // All libraries are copied before the cart loads, so the single scan sees every one of them.
    for (const auto &c : cases) core(c.lib, c.file);
    write("sim_text.so", "not a library");
    cart("X-64x64_8");
    // The scan registers the good ones only; the first of two equal names wins.
    EXPECT_EQ(lua(kList), "sim_a.so:tcore:false sim_r16.so:t16:false");
    for (const auto &c : cases)
        EXPECT_EQ(lua(std::string("local e, err = sim_eng_load('") + c.file + "') return e and e.name or err"), c.want)
            << c.file;
    // A file that is not a shared library fails at open, just like one with an unresolved symbol.
    EXPECT_EQ(lua("return select(2, sim_eng_load('sim_text.so'))"), "module open failed");
    // A number is accepted as its text, so the call returns normally with an error result instead
    // of raising.
    EXPECT_EQ(lua("return pcall(sim_eng_load, 5) and 'ok' or 'error'"), "ok"); // numbers read as text
    // A table cannot be read as text, so the call raises a Lua error.
    EXPECT_EQ(lua("return (pcall(sim_eng_load, {}))"), "false");
}

// Only a bare sim_*.so name opens. Directory parts, dot forms, other suffixes, system libraries,
// trailing slashes, backslashes and the empty name are all refused.
TEST_F(Sim, OnlyPlainLibraryNamesOfTheCartDirectoryOpen)
{
    core("good", "sim_a.so");
    ASSERT_EQ(system(("mkdir -p " + dir + "sub").c_str()), 0);
    core("good", "sub/sim_a.so");
    cart("X-64x64_8");
    // Even an absolute path that does lead into the cart directory is refused: the name itself
    // must be bare.
    const std::string in_dir = dir + "sim_a.so";
    const char *names[] = {"../work/sim_a.so", "sub/sim_a.so", "./sim_a.so", "sim_a.txt", "libc.so.6",
                           "sim_..so",         "sim_a.so/",    "",           "sim_\\a.so"};
    for (const char *n : names)
        EXPECT_EQ(lua(std::string("return select(2, sim_eng_load('") + n + "'))"),
                  "bad engine file name (sim_*.so in the cart directory)")
            << n;
    EXPECT_EQ(lua("return select(2, sim_eng_load('" + in_dir + "'))"),
              "bad engine file name (sim_*.so in the cart directory)");
    EXPECT_EQ(lua("return sim_eng_load('sim_a.so').name"), "tcore");
    // The suffix test ignores case, but a control byte inside the name is refused.
    EXPECT_TRUE(simshim_plain_lib_name("sim_x.SO"));
    EXPECT_FALSE(simshim_plain_lib_name("sim_x\001.so"));
}

// With no cart directory a core opens from the working directory by a path
// ("./name"), never by its bare name, which would search the system's
// library path instead.
TEST_F(Sim, EmptyCartDirectoryOpensCoresByPath)
{
    // The copied core must sit in the working directory once the cart directory is emptied.
    core("good", "sim_cwd.so");
    cart("X-64x64_8");
    char here[4096];
    ASSERT_NE(getcwd(here, sizeof here), nullptr);
    // Moving into the cart directory makes "./sim_cwd.so" resolve to the copied core.
    ASSERT_EQ(chdir(dir.c_str()), 0);
    kavoz_str_replace(&fh.cartDir, "");
    std::string path = simshim_eng_path_new(vm, "sim_cwd.so");
    std::string got = lua("local e, err = sim_eng_load('sim_cwd.so') return e and e.name or err");
    // The cart directory and the working directory are restored before any check, so later code
    // sees them unchanged.
    kavoz_str_replace(&fh.cartDir, dir.c_str());
    ASSERT_EQ(chdir(here), 0);
    EXPECT_EQ(path, "./sim_cwd.so");
    EXPECT_EQ(got, "tcore");
}

// The "byfile" build names itself after its file, giving nine distinct engines; only eight may be
// resident at once.
TEST_F(Sim, NinthLoadIsRefused)
{
    for (int i = 1; i <= 9; i++) core("byfile", "sim_n" + std::to_string(i) + ".so");
    cart("X-64x64_8");
    EXPECT_EQ(lua("local r = {} for i = 1, 9 do local e, err = sim_eng_load('sim_n' .. i .. '.so') "
                  "r[i] = e and e.name or err end return r[1], r[8], r[9]"),
              "sim_n1.so,sim_n8.so,too many resident engines");
    // Unloading one resident engine frees a slot for the ninth.
    EXPECT_EQ(lua("return sim_eng_unload('sim_n1.so'), sim_eng_load('sim_n9.so').loaded"), "true,true");
    // After the first call with no name nothing is left to unload, so the second reports that.
    EXPECT_EQ(lua("return sim_eng_unload(), sim_eng_unload()"), "true,nil,nothing unloaded");
    // An unknown name and a known but unloaded one give different errors; sim_n2.so was unloaded
    // by the previous call.
    EXPECT_EQ(lua("return select(2, sim_eng_unload('nope')), select(2, sim_eng_unload('sim_n2.so'))"),
              "engine not found,not loaded");
}

// Each case loads a fresh cart, so the previous case's core is stopped before the next start.
TEST_F(Sim, StartChoosesByExtensionAndChecksTheCanvas)
{
    core("good", "sim_good.so");
    core("high", "sim_high.so");
    core("plain", "sim_plain.so");
    core("initfail", "sim_fail.so");
    core("badfmt", "sim_badfmt.so");
    const struct {
        const char *spec, *code, *want;
    } cases[] = {
        {"X-64x64_8", "return sim_start('game.TsT', 'w=8 h=8'), sim_info().core", "true,thigh"},
        {"X-64x64_8", "return sim_start('game.zzz', '')", "nil,no engine for 'game.zzz'"},
        {"X-64x64_8", "return sim_start('game.pln', 5)", "nil,arg2 must be rom data (#blob)"},
        {"X-64x64_8", "return sim_start('game\\0.tst', '')", "nil,arg1 must be a filename (rom data goes in arg2)"},
        {"X-64x64_4", "return sim_start('game.tst', '')", "nil,4bpp canvas unsupported, use 8/16/32bpp spec"},
        {"X-64x64_16", "return sim_start('game.pln', 'fmt=1'), sim_info().fmt", "true,rgb565"},
        {"X-64x64_8", "return sim_start('game.pln', 'fmt=0'), sim_info().nominal_fps", "true,60000"},
        {"X-64x64_8",
         "return sim_start('game.pln', 'fps=50000 div=7'), sim_info().nominal_fps, "
         "sim_info().render_every",
         "true,50000,3"},
        {"X-64x64_8", "return (pcall(sim_start))", "false"},
    };
    for (const auto &c : cases) {
        cart(c.spec);
        EXPECT_EQ(lua(c.code), c.want) << c.spec << " " << c.code;
    }
    // Init failure leaves no core and is not deinitialised; a refused format
    // after a good init is.
    const struct {
        const char *file, *rom, *want;
        int deinits;
    } refusals[] = {
        {"sim_fail.so", "x.ifl", "nil,core init failed: 7", 0},
        {"sim_badfmt.so", "x.bfm", "nil,unknown core fmt 5", 1},
        {"sim_plain.so", "x.pln", "nil,8bpp canvas unsupported for core fmt rgb565 (need >=16bpp)", 1},
    };
    cart("X-64x64_8");
    for (const auto &r : refusals) {
        // The library is null here when no earlier case loaded it, so its deinit count starts from
        // zero.
        const sim_test_stats *before = stats(r.file); // loaded by an earlier case, or not yet
        int deinits = before ? before->deinits : 0;
        EXPECT_EQ(lua(std::string("return sim_start('") + r.rom + "', 'fmt=1')"), r.want);
        ASSERT_NE(stats(r.file), nullptr) << r.file;
        // A core whose init failed is not deinitialised; one refused after a successful init is,
        // exactly once.
        EXPECT_EQ(stats(r.file)->deinits - deinits, r.deinits) << r.file;
        EXPECT_EQ(lua("return sim_info()"), "nil");
        // After any refusal the host stays detached from the VM and sim_info reports no core.
        EXPECT_EQ(simshim_peek()->vm, nullptr);
    }
}

TEST_F(Sim, RomFromTheCartDirectory)
{
    core("good", "sim_good.so");
    cart("X-64x64_8");
    // Read by the core through the host's file callbacks (rom_from 1); its size is its 8 bytes of
    // text.
    write("plain.tst", "w=16 h=8");
    // The host inflates gzip ROMs itself and hands the core the bytes in memory (rom_from 2, 16
    // bytes).
    write("packed.tst", gzip("w=12 h=10 packed"));
    // gzip magic with a trailer announcing 100 MiB: refused before inflating
    write("huge.tst", std::string("\x1f\x8b\x08\0\0\0\0\0\0\3", 10) + std::string(16, 'x') + "\0\0\0\0" +
                          std::string("\0\0\x40\x06", 4));
    // Its trailer announces a size within the limit, so the corrupt deflate body is what fails.
    write("broken.tst", std::string("\x1f\x8b\x08\0\0\0\0\0\0\3", 10) + std::string(16, 'x') + "\0\0\0\0" +
                            std::string("\x20\0\0\0", 4));
    EXPECT_EQ(lua("return sim_start('plain.tst'), sim_info().width, sim_info().rom_size"), "true,16,8");
    EXPECT_EQ(stats("sim_good.so")->rom_from, 1);
    // An explicit nil second argument acts like no ROM data, so the file is read.
    EXPECT_EQ(lua("return sim_start('packed.tst', nil), sim_info().width, sim_info().rom_size"), "true,12,16");
    EXPECT_EQ(stats("sim_good.so")->rom_from, 2);
    EXPECT_STREQ(stats("sim_good.so")->rom_head, "w=12 h=10 packed");
    const std::vector<std::pair<std::string, std::string>> refusals = {
        {"return sim_start('huge.tst')", "nil,rom decompress failed: larger than 64 MiB"},
        {"return sim_start('broken.tst')", "nil,rom decompress failed: bad gzip data"},
        {"return sim_start('../work/plain.tst')", "nil,bad rom name '../work/plain.tst'"},
        {"return sim_start('" + dir + "plain.tst')", "nil,bad rom name '" + dir + "plain.tst'"},
        {"return sim_start('missing.tst')", "nil,core init failed: 2"},
    };
    // missing.tst passes the name checks but the core's file_open fails, and its init returns 2.
    for (const auto &c : refusals) EXPECT_EQ(lua(c.first), c.second) << c.first;
    // Named ROM data never touches the file system.
    EXPECT_EQ(lua("return sim_start('../../x.tst', 'w=4 h=4'), sim_info().rom_size"), "true,7");
    // A cart directory given without its closing '/' still names files inside it.
    kavoz_str_replace(&fh.cartDir, dir.substr(0, dir.size() - 1).c_str());
    // The cart directory here lacks its closing separator, and files are still looked up inside
    // it.
    EXPECT_EQ(lua("return sim_start('plain.tst'), sim_info().width"), "true,16");
}

TEST_F(Sim, CoreFilesStayInTheCartDirectory)
{
    cart("X-64x64_8");
    // The VM is attached to the host directly, with no core started, just to call the context
    // callbacks.
    simshim_t *s = simshim_get();
    s->vm = vm;
    kavoz_sim_ctx *c = &s->ctx;
    write("save.dat", "abcdef");
    // Empty, parent-relative, absolute and directory-bearing names are all refused, for both
    // opening and mapping.
    for (const char *bad : {"", "../work/save.dat", "/etc/passwd", "sub/../save.dat"}) {
        EXPECT_EQ(c->file_open(c, bad, 0), nullptr) << bad;
        unsigned long size = 99;
        EXPECT_EQ(c->file_map(c, bad, &size, 0), nullptr) << bad;
        // A failed map zeroes the size it was given, overwriting the 99.
        EXPECT_EQ(size, 0u);
    }
    // Update mode keeps the existing bytes, so writing "XY" at offset 2 gives "abXYef".
    kavoz_sim_file *f = c->file_open(c, "save.dat", KAVOZ_SIM_FILE_UPDATE); // r+b: keeps the rest
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(c->file_size(c, f), 6u);
    EXPECT_EQ(c->file_seek(c, f, 2, SEEK_SET), 2);
    EXPECT_EQ(c->file_write(c, f, "XY", 2), 2u);
    // Truncation reports -1 here, and the file keeps all six bytes, as the map below shows.
    EXPECT_EQ(c->file_truncate(c, f, 1), -1);
    c->file_close(c, f);
    unsigned long size = 0;
    const void *p = c->file_map(c, "save.dat", &size, 0);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(std::string(static_cast<const char *>(p), size), "abXYef");
    c->file_unmap(c, p);
    // a shared writable map of a file a cart may write changes the file
    void *w = const_cast<void *>(c->file_map(c, "save.dat", &size, KAVOZ_IOMAP_WRITE));
    ASSERT_NE(w, nullptr);
    memcpy(w, "Q", 1);
    c->file_unmap(c, w);
    p = c->file_map(c, "save.dat", &size, 0);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(std::string(static_cast<const char *>(p), size), "QbXYef");
    c->file_unmap(c, p);
    EXPECT_EQ(c->file_open(c, "nothere.dat", 0), nullptr);
    f = c->file_open(c, "new.dat", KAVOZ_SIM_FILE_WRITE);
    ASSERT_NE(f, nullptr);
    c->file_close(c, f);
    // Closing a null file handle is accepted and does nothing.
    c->file_close(c, nullptr);
    EXPECT_EQ(access((dir + "new.dat").c_str(), F_OK), 0);
    // Through a symbolic link a core writes only a file a cart may write in
    // the cart directory: not outside it, not a ROM, no file made through a
    // link that leads nowhere.
    write("../outside.dat", "old");
    write("x.rom", "old");
    // Three links to refuse: one leading out of the cart directory, one to a ROM file, and one to
    // a file that does not exist.
    for (const auto &l : {std::make_pair("out.dat", "../outside.dat"), std::make_pair("rom.dat", "x.rom"),
                          std::make_pair("dangling.dat", "made.dat")}) {
        ASSERT_EQ(symlink(l.second, (dir + l.first).c_str()), 0) << l.first;
        for (int mode : {KAVOZ_SIM_FILE_WRITE, KAVOZ_SIM_FILE_UPDATE})
            EXPECT_EQ(c->file_open(c, l.first, mode), nullptr) << l.first << " " << mode;
        EXPECT_EQ(c->file_map(c, l.first, &size, KAVOZ_IOMAP_WRITE), nullptr) << l.first;
    }
    // The dangling link did not create its target through any write-mode open or map.
    EXPECT_EQ(access((dir + "made.dat").c_str(), F_OK), -1);
    EXPECT_EQ(slurp(dir + "../outside.dat"), "old");
    EXPECT_EQ(slurp(dir + "x.rom"), "old");
    void *m = c->alloc(c, 16, 0);
    c->free(c, m);
    // Freeing null is accepted, as with free().
    c->free(c, nullptr);
}

// Each case pushes a continuing ramp in the given call sizes. 16000 Hz passes through untouched;
// other rates must match the reference Resampler sample for sample.
TEST_F(Sim, SoundIsResampledTo16kHz)
{
    cart("X-64x64_8");
    simshim_t *s = simshim_get();
    s->vm = vm;
    kavoz_sim_ctx *c = &s->ctx;
    const struct {
        int rate;
        // A want of 0 fixes no count; only equality with the reference is checked.
        std::vector<int> counts; // samples of each call
        size_t want;             // samples queued in all
    } cases[] = {
        {32000, {512}, 256},    {16000, {100, 7}, 107},
        {8000, {100}, 198},     {11025, {4, 300, 441}, 0}, // worked out below
        {44100, {735, 735}, 0},
    };
    for (const auto &k : cases) {
        // Resetting and draining together make each case start from an empty queue and a fresh
        // position.
        simshim_resampler_reset(s);
        queued();
        Resampler ref;
        std::vector<int16_t> want, got;
        int from = 0;
        for (int n : k.counts) {
            std::vector<int16_t> in = ramp(n, from, 37);
            from += 37 * n;
            c->audio_push(c, in.data(), n, k.rate);
            std::vector<int16_t> part = k.rate == 16000 ? in : ref.push(in, k.rate);
            want.insert(want.end(), part.begin(), part.end());
        }
        got = queued();
        if (k.want) EXPECT_EQ(got.size(), k.want) << k.rate;
        EXPECT_EQ(got, want) << k.rate;
    }
    // Carried across calls: the first output of a call can lie between the
    // previous call's last sample and the new first one.
    simshim_resampler_reset(s);
    queued();
    std::vector<int16_t> a = {0, 1000, 2000, 3000}, b = {4000, 5000, 6000};
    c->audio_push(c, a.data(), 4, 11025);
    EXPECT_EQ(queued().size(), 5u);
    // After four samples at 11025 Hz the carried position is -0.5546875, so the next output lies
    // before the new call's first sample.
    EXPECT_LT(s->srcPos, 0);
    c->audio_push(c, b.data(), 3, 11025);
    // floor(-0.5546875) is -1, giving f = 0.4453125 between the carried 3000 and the new 4000.
    EXPECT_EQ(queued().front(), 3445); // 3000 + 1000 x 0.4453125
    // Muted: dropped, the rate forgotten; nothing for bad counts or rates.
    s->muted = 1;
    // A muted push also forgets the rate, so the first push after unmuting starts fresh.
    c->audio_push(c, a.data(), 4, 11025);
    EXPECT_EQ(s->srcRate, -1);
    s->muted = 0;
    // Zero or negative counts and a zero rate queue nothing.
    c->audio_push(c, a.data(), 0, 11025);
    c->audio_push(c, a.data(), 4, 0);
    c->audio_push(c, a.data(), -4, 16000);
    EXPECT_EQ(queued().size(), 0u);
    // A very low rate fills at most the queue and keeps its place.
    std::vector<int16_t> many(20000, 5);
    // At 1 Hz each input sample would yield 16000 outputs. The host stops at the ring's capacity,
    // yet the position still ends within one sample before the next call's input.
    c->audio_push(c, many.data(), 20000, 1);
    EXPECT_EQ(queued().size(), static_cast<size_t>(KAVOZ_PCM_RING_SAMPLES));
    EXPECT_GE(s->srcPos, -1.0);
    EXPECT_LT(s->srcPos, 0.0);
}

TEST_F(Sim, InputModes)
{
    cart("X-64x64_8");
    simshim_t *s = simshim_get();
    s->vm = vm;
    // Console button bits of vm->input.held, mapped here onto pad bits.
    const uint8_t X = 1 << KAVOZ_BTN_X, A = 1 << KAVOZ_BTN_A, CENTER = 1 << KAVOZ_BTN_CENTER, SYS = 1 << KAVOZ_BTN_SYS;
    const struct {
        int pad, mode;
        uint8_t held, swap, stick;
        uint32_t padButtons;
        int lx, ly;
        int32_t forced;
        uint32_t want;
    } cases[] = {
        {0, 3, uint8_t(X | A | CENTER | SYS), 0, 0, 0, 0, 0, -1,
         KAVOZ_PAD_UP | KAVOZ_PAD_A | KAVOZ_PAD_START | KAVOZ_PAD_SELECT},
        {0, 1, A, 0, 0, KAVOZ_PAD_B, 0, 0, -1, KAVOZ_PAD_A}, // gamepad off
        {0, 2, A, 0, 0, KAVOZ_PAD_B, 0, 0, -1, KAVOZ_PAD_B}, // buttons off
        {1, 3, A, 0, 0, KAVOZ_PAD_X, 0, 0, -1, KAVOZ_PAD_X}, // console buttons feed pad 0 only
        {1, 2, 0, 1, 0, KAVOZ_PAD_A | KAVOZ_PAD_L, 0, 0, -1, KAVOZ_PAD_B | KAVOZ_PAD_L},
        {0, 2, 0, 3, 0, KAVOZ_PAD_B | KAVOZ_PAD_Y, 0, 0, -1, KAVOZ_PAD_A | KAVOZ_PAD_X},
        {0, 2, 0, 0, 1, 0, -9000, 9000, -1, KAVOZ_PAD_LEFT | KAVOZ_PAD_DOWN},
        {0, 2, 0, 0, 1, 0, 8000, -8192, -1, KAVOZ_PAD_UP},
        {0, 0, 0, 0, 0, 0, 0, 0, -1, 0},
        {1, 3, 0, 0, 0, KAVOZ_PAD_A, 0, 0, 0x10, KAVOZ_PAD_UP}, // forced word wins
    };
    for (const auto &c : cases) {
        s->inputMode[c.pad] = c.mode;
        s->swap[c.pad] = c.swap;
        s->stick[c.pad] = c.stick;
        s->forced[c.pad] = c.forced;
        vm->input.held = c.held;
        vm->input.pads[c.pad].buttons = c.padButtons;
        vm->input.pads[c.pad].connected = 1;
        vm->input.pads[c.pad].lx = static_cast<int16_t>(c.lx);
        vm->input.pads[c.pad].ly = static_cast<int16_t>(c.ly);
        EXPECT_EQ(s->ctx.input_read(&s->ctx, c.pad), c.want) << "pad " << c.pad << " mode " << c.mode;
        // Cleared after each case so the next case's pad is not overridden by this forced word.
        s->forced[c.pad] = -1;
    }
    // Pads outside 0..1 read as no buttons.
    EXPECT_EQ(s->ctx.input_read(&s->ctx, 2), 0u);
    EXPECT_EQ(s->ctx.input_read(&s->ctx, -1), 0u);
}

TEST_F(Sim, InputOptionsFromScripts)
{
    core("good", "sim_good.so");
    cart("X-64x64_8");
    // Out-of-range modes and stick thresholds come back clamped (stickth 0 to 1, 99999 to 32767).
    // sim_ctrl gives nothing until a core is running.
    run_cases(
        *this,
        {
            {"return sim_input(), sim_input(nil, 1), sim_input(7), sim_input(-2, 1), sim_input(nil, 5)", "3,2,3,0,3"},
            {"return sim_pad_opt('stickth', 0), sim_pad_opt('stickth', 99999, 1), sim_pad_opt('stickth')", "1,32767,1"},
            {"return sim_pad_opt('swapab', true), sim_pad_opt('swapxy'), sim_pad_opt('swapab', false)",
             "true,false,false"},
            {"return sim_pad_opt('stick', 1), sim_pad_opt('stick', nil), sim_pad_opt('stick', false)",
             "true,true,false"},
            {"return sim_pad_opt('turbo', 1)", "nil,unknown opt 'turbo'"},
            {"return (pcall(sim_pad_opt, nil))", "false"},
            {"return sim_ctrl(0x10, 1)", ""}, // no core: no result
            {"sim_input(3) sim_input(2, 1) return sim_start('g.tst', 'w=8 h=8'), sim_ctrl(0x10, 1)", "true,16"},
        });
    vm->input.held = 1 << KAVOZ_BTN_B;
    // Running once makes the core read both pads. Pad 1 carries the forced word 0x10 set above.
    EXPECT_EQ(lua("sim_run(1) return sim_ctrl(), sim_ctrl(nil, 1)"), "2,16");
    // 0x10 is the forced word, which reads as UP on pad 1, as in InputModes.
    EXPECT_EQ(stats("sim_good.so")->last_input[1], static_cast<uint32_t>(KAVOZ_PAD_UP));
    // -1 clears the forced word. Pad 1 is in mode 2 with no pad buttons, so it reads 0.
    EXPECT_EQ(lua("sim_ctrl(-1, 1) sim_run(1) return sim_ctrl(nil, 1)"), "0");
    // Pad 0 gets the held console B key.
    EXPECT_EQ(stats("sim_good.so")->last_input[0], static_cast<uint32_t>(KAVOZ_PAD_B));
}

TEST_F(Sim, PaletteOf300ColoursSets256)
{
    core("good", "sim_good.so");
    cart("X-64x64_8");
    EXPECT_EQ(lua("return sim_start('g.tst', 'w=8 h=8 pal=300')"), "true");
    simshim_t *s = simshim_peek();
    // The initial palette of the core: entry i = (i, 255 - i, i / 2).
    EXPECT_EQ(s->pal8888[128], 0xFF807F40u);
    // The same colour in rgb565 is 16 << 11 | 31 << 5 | 8 = 0x83E8.
    EXPECT_EQ(s->pal565[128], 0x83E8);
    // The run pushes 300 colours, (i, 2, 3) for the first 256. Every entry checked below still
    // holds green 2, so entries past 255 changed nothing.
    EXPECT_EQ(lua("return sim_run(1)"), "1,true");
    int bad = 0;
    for (uint32_t i = 0; i < 256; i++) {
        bad += s->pal8888[i] != (0xFF000000u | i << 16 | 2 << 8 | 3);
        bad += s->pal565[i] != (((i << 8) & 0xF800) | (0 << 5) | 0);
        bad += (vm->ram->pal[i] & 0xFFFFFF) != (i << 16 | 2 << 8 | 3);
    }
    EXPECT_EQ(bad, 0);
    uint32_t before = s->pal8888[5];
    // A null colour table and a zero count both leave the palette unchanged.
    s->ctx.palette_update(&s->ctx, nullptr, 5);
    s->ctx.palette_update(&s->ctx, reinterpret_cast<const uint8_t(*)[3]>("\1\1\1"), 0);
    EXPECT_EQ(s->pal8888[5], before);
}

TEST_F(Sim, RunFollowsTheClock)
{
    core("good", "sim_good.so");
    cart("X-64x64_8");
    // A 1 MHz counter: 16667 counts is one 60 Hz frame.
    fh.perfFreq = 1000000;
    fh.perfStep = 0;
    // Queues the counter values the host reads next, in order.
    auto clock = [&](std::initializer_list<uint64_t> counts) {
        fh.perfCounts.clear();
        fh.perfCounts.insert(fh.perfCounts.end(), counts);
    };
    // The first value becomes the timing base, the second the start of the measuring window.
    clock({1000000, 1000000}); // base, measuring window
    ASSERT_EQ(lua("return sim_start('g.tst', 'w=8 h=8 div=2')"), "true");
    const struct {
        std::initializer_list<uint64_t> counts; // now, [fresh base,] run start, [run end]
        const char *code, *want;
    } steps[] = {
        {{1016667, 1016667, 1017667}, "return sim_run()", "2,true"}, // on time, re-anchored
        {{1050000, 1050000}, "return sim_run()", "2,false"},         // divider 2
        {{1110000, 1110000, 1111000}, "return sim_run()", "3,true"}, // 1.6 frames late
        {{1127000, 1127000}, "return sim_run()", "2,false"},
        {{1130000, 1130000}, "return sim_run()", "1,true"},  // ahead
        {{1130500, 1130600}, "return sim_run(9)", "4,true"}, // forced count, always drawn
        {{1130600, 1130700}, "return sim_run(0)", "1,true"},
        {{3000000, 3000000, 3000000, 3001000}, "return sim_run()", "2,false"}, // after a long pause: fresh base
    };
    for (const auto &st : steps) {
        clock(st.counts);
        EXPECT_EQ(lua(st.code), st.want) << st.code << " at " << *st.counts.begin();
    }
    // 17 frames from 1.000 s to the run starting at 3.000 s: 8.5 frames a second.
    EXPECT_EQ(lua("return sim_info().frames, sim_info().logic_fps"), "17,8500");
    EXPECT_EQ(stats("sim_good.so")->frames, 17);
    // A non-number argument raises a Lua error.
    EXPECT_EQ(lua("return (pcall(sim_run, 'x'))"), "false");
    // While paused, a run does nothing even with an explicit count.
    EXPECT_EQ(lua("sim_pause(true) return sim_run(2)"), "0,false");
    EXPECT_EQ(lua("sim_pause() return sim_info().paused"), "false");
}

// Over 10 s of console frames a core runs at its own rate, whatever it is,
// and never strays more than a few frames from it on the way.
TEST_F(Sim, RunKeepsTheCoreRate)
{
    core("good", "sim_good.so");
    cart("X-64x64_8");
    // tick is one 30 Hz console frame of a 3 MHz counter; 300 ticks are 10 s.
    const uint64_t freq = 3000000, tick = freq / 30; // one console frame
    fh.perfFreq = freq;
    fh.perfStep = 0;
    // The reading queue is emptied, and only perfNow moves below.
    fh.perfCounts.clear();
    for (int rate : {30, 50, 60}) {
        fh.perfNow = 7 * freq;
        const uint64_t t0 = fh.perfNow;
        std::string opts = "w=8 h=8 fps=" + std::to_string(rate * 1000);
        ASSERT_EQ(lua("return sim_start('g.tst', '" + opts + "')"), "true");
        long total = 0, worst = 0;
        for (int i = 0; i < 300; i++) {
            fh.perfNow = t0 + i * tick;
            total += std::stol(lua("return (sim_run())"));
            // frames due by the end of this console frame
            long due = static_cast<long>((i + 1) * rate / 30);
            worst = std::max(worst, std::labs(total - due));
        }
        // Over 10 s the total may miss rate × 10 by at most 2 frames.
        EXPECT_LE(std::labs(total - 10 * rate), 2) << rate << " Hz ran " << total;
        EXPECT_LE(worst, 3) << rate << " Hz";
        EXPECT_EQ(lua("return sim_info().frames"), std::to_string(total));
        EXPECT_EQ(lua("sim_stop()"), "");
    }
}

TEST_F(Sim, RenderDividerFollowsRenderTime)
{
    core("good", "sim_good.so");
    cart("X-64x64_8");
    fh.perfStep = 0;
    ASSERT_EQ(lua("return sim_start('g.tst', 'w=8 h=8')"), "true");
    const struct {
        uint64_t took;
        int runs;
        const char *want;
    } cases[] = {
        {40000, 2, "1"}, {40000, 1, "2"}, {34834, 3, "3"}, {40000, 3, "3"}, // at most 3
        {20000, 5, "3"}, {16666, 7, "3"}, {16666, 1, "2"}, {1000, 8, "1"},  {1000, 8, "1"},
    };
    for (const auto &c : cases) {
        for (int i = 0; i < c.runs; i++) {
            // Each run reads a start and an end count `took` apart, so its render appears to last
            // that long.
            fh.perfCounts.assign({5000000, 5000000 + c.took});
            lua("sim_run(1)");
        }
        // The divider moves only after repeated slow or fast renders, never above 3: 40000 twice
        // leaves 1, a third time gives 2.
        EXPECT_EQ(lua("return sim_info().render_every"), c.want) << c.took << " x" << c.runs;
    }
}

TEST_F(Sim, DrawCentresAndScales)
{
    core("good", "sim_good.so");
    core("plain", "sim_plain.so");
    // A 480x480 canvas at 16 bpp, so rgb565 frames are drawn as stored.
    cart("X-480x480_16");
    const struct {
        const char *start, *draw, *want;
    } cases[] = {
        {"sim_start('g.tst', 'w=256 h=240 fmt=1')", "sim_draw()", "112,120,367,359"},
        {"sim_start('g.tst', 'w=256 h=240 fmt=1')", "sim_draw(0, 0, 480)", "0,0,479,449"},
        {"sim_start('g.tst', 'w=256 h=240 fmt=1')", "sim_draw(10, 20)", "10,20,265,259"},
        {"sim_start('g.tst', 'w=256 h=240 fmt=1')", "sim_draw(nil, nil, 128)", "176,180,303,299"},
        {"sim_start('g.tst', 'w=256 h=240 fmt=1')", "sim_draw(-100, -100, -5)", "none"}, // 1 x 0
        {"sim_start('g.pln', 'w=100 h=50 fmt=0')", "sim_draw()", "190,215,289,264"},
        {"sim_start('g.tst', 'w=0 h=0 fmt=1')", "sim_draw(0, 0, 100)", "none"}, // no frame size: nothing
        {"sim_start('g.tst', 'w=0 h=0 fmt=1')", "sim_draw()", "none"},
        {"sim_stop()", "sim_draw()", "none"},
    };
    for (const auto &c : cases) {
        // Clearing after the run leaves only sim_draw's pixels. Every core pixel carries the 0x80
        // or 0x8000 bit, so drawn() sees the full frame.
        lua(std::string(c.start) + " sim_run(1) cls(0)");
        lua(c.draw);
        EXPECT_EQ(drawn(), c.want) << c.start << " " << c.draw;
    }
    // Pixels as the core wrote them: rgb565 unchanged, pal8 through the core's palette.
    lua("sim_start('g.tst', 'w=256 h=240 fmt=1') sim_run(1) cls(0) sim_draw()");
    EXPECT_EQ(px(112, 120), 0x8000u);
    // Core pixel (5, 2) holds 5 + 3 × 2 with input 0, plus the 0x8000 bit.
    EXPECT_EQ(px(112 + 5, 120 + 2), 0x8000u | 11);
    lua("sim_start('g.pln', 'w=100 h=50 fmt=0') sim_run(1) cls(0) sim_draw(0, 0)");
    // Pal8 pixel (0, 0) is index 0x80, drawn through the core's initial palette entry 128.
    EXPECT_EQ(px(0, 0), 0x83E8u); // index 0x80: (128, 127, 64)
    EXPECT_EQ(lua("return sim_info().width, sim_info().height"), "100,50");
}

TEST_F(Sim, ControlsAndLifecycle)
{
    core("good", "sim_good.so");
    cart("X-64x64_8");
    run_cases(*this, {
                         {"return sim_mute(true), sim_mute()", "true,true"},
                         {"return sim_start('g.tst', 'w=8 h=8 rate=32000 n=512'), sim_info().muted", "true,true"},
                     });
    const sim_test_stats *st = stats("sim_good.so");
    ASSERT_NE(st, nullptr);
    // Muting before the start is passed to the core as one control with value 1.
    EXPECT_EQ(st->controls, 1); // muted at start
    EXPECT_EQ(st->last_value, 1);
    EXPECT_EQ(lua("sim_run(1)"), "");
    EXPECT_EQ(queued().size(), 0u); // muted: dropped
    EXPECT_EQ(lua("return sim_mute(false)"), "false");
    EXPECT_EQ(st->controls, 2);
    EXPECT_EQ(st->last_value, 0);
    lua("sim_run(1)");
    // Unmuted, 512 samples at 32000 Hz resample to 256.
    EXPECT_EQ(queued().size(), 256u);
    // A running engine cannot be unloaded, with or without a name, and a rescan keeps its loaded
    // flag.
    run_cases(*this, {
                         {"sim_reset(true) sim_reset() return sim_info().core", "tcore"},
                         {"return select(2, sim_eng_unload('tcore'))", "engine is running (sim_stop first)"},
                         {"return select(2, sim_eng_unload())", "nothing unloaded"},
                         {"return #sim_eng_rescan(), sim_eng_list()[1].loaded", "1,true"},
                     });
    EXPECT_EQ(st->resets, 2);
    // The second reset had no argument, so the last one was not hard.
    EXPECT_EQ(st->last_hard, 0);
    EXPECT_EQ(st->deinits, 0);
    // A new start stops the running core first.
    EXPECT_EQ(lua("return sim_start('g.tst', 'w=8 h=8')"), "true");
    // Starting again deinitialises the running core before initialising it anew.
    EXPECT_EQ(st->deinits, 1);
    EXPECT_EQ(st->inits, 2);
    // A second sim_stop does nothing; unloading then closes the library.
    EXPECT_EQ(lua("sim_stop() sim_stop() return sim_info(), sim_eng_unload('tcore')"), "nil,true");
    // st must not be read past this point: its memory went with the closed library.
    EXPECT_EQ(stats("sim_good.so"), nullptr); // the library is closed
    EXPECT_EQ(lua("return sim_eng_list()[1].loaded"), "false");
}

TEST_F(Sim, LeavingTheCartStopsItsCore)
{
    core("good", "sim_good.so");
    cart("X-64x64_8");
    ASSERT_EQ(lua("return sim_start('g.tst', 'w=8 h=8')"), "true");
    const sim_test_stats *st = stats("sim_good.so");
    ASSERT_EQ(simshim_peek()->vm, vm);
    write("next.lua", "function _draw() end");
    load("next.lua");
    // Loading another file deinitialises the core and detaches the host from the VM.
    EXPECT_EQ(st->deinits, 1);
    EXPECT_EQ(simshim_peek()->vm, nullptr);
    EXPECT_EQ(simshim_peek()->running, 0);
    // The registry and options outlive the cart.
    EXPECT_EQ(lua("usemod('sim') return sim_eng_list()[1].loaded, sim_info()"), "true,nil");
}

// A core that fills in nothing at init runs with the sizes the last core
// left, never with its frame or its palette: those were that core's memory,
// gone with its library.
TEST_F(Sim, NoFrameOrPaletteOfAnEarlierCoreIsUsed)
{
    core("good", "sim_good.so");
    core("keepout", "sim_keep.so");
    cart("X-64x64_8");
    // The good core sets an 8x8 pal8 frame, which the host keeps as its last sizes.
    EXPECT_EQ(lua("return sim_start('g.tst', 'w=8 h=8'), sim_run(1)"), "true,1,true");
    EXPECT_EQ(lua("sim_stop() return sim_eng_unload('tcore')"), "true");
    // With the library closed, its frame buffer and palette no longer exist.
    ASSERT_EQ(stats("sim_good.so"), nullptr); // the library is closed
    // The core filled nothing, so the host reuses the old width and format.
    EXPECT_EQ(lua("return sim_start('k.kep', 'x'), sim_info().width, sim_info().fmt"), "true,8,pal8");
    lua("sim_run(1) cls(0) sim_draw()");
    // Without a frame from this core, drawing leaves the screen blank.
    EXPECT_EQ(drawn(), "none");
}
