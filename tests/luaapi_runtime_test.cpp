// Script runtime: globals, prelude utilities, callbacks with error capture,
// RAM globals, module search rules and the built-in BIOS carts.
#include <stdio.h>
#include <unistd.h>

#include <fstream>
#include <string>
#include <vector>

#include "base/containers.h"
#include "cart/rom.h"
#include "console/bios_single.h"
#include "display/ram.h"
#include "script/binding.h"
#include "support/stdout_capture.h"
#include "vm_fixture.h"

namespace {

using LuaRuntime = VmFixture;

TEST_F(LuaRuntime, PreludeSequenceFunctions)
{
    write("p.lua", "function _draw() end");
    load("p.lua");
    ASSERT_EQ(lastError(), "");
    const struct {
        const char *expr, *want;
    } cases[] = {
        // all: survives deleting the current element; skips holes; nil and {} yield nothing
        {"(function() local t, s = {1,2,3,4}, '' for v in all(t) do s = s .. v if v == 2 then del(t, 2) end end "
         "return s end)()",
         "1234"},
        {"(function() local n = 0 for v in all(nil) do n = n + 1 end for v in all({}) do n = n + 1 end return n "
         "end)()",
         "0"},
        {"(function() local t, s = {1,nil,3}, '' for v in all(t) do s = s .. v end return s end)()", "13"},
        {"(function() local s = 0 foreach({1,2,3}, function(v) s = s + v end) return s end)()", "6"},
        {"count({1,2,nil,4})", "3"},
        {"count({})", "0"},
        {"(function() local t = {1,2} local r = add(t, 3) return r .. ':' .. table.concat(t, ',') end)()", "3:1,2,3"},
        {"(function() local t = {1,2} add(t, 9, 1) return table.concat(t, ',') end)()", "9,1,2"},
        {"(function() local t = {1,2} add(t, 9, 1.7) return table.concat(t, ',') end)()", "9,1,2"},
        {"(function() local t = {1,2} add(t, 9, 99) return table.concat(t, ',') end)()", "1,2,9"},
        {"(function() local t = {1,2} add(t, 9, -5) return table.concat(t, ',') end)()", "9,1,2"},
        {"select('#', add(nil, 1))", "0"},
        {"(function() local t = {1,2,3,2} local r = del(t, 2) return r .. ':' .. table.concat(t, ',') end)()",
         "2:1,3,2"},
        {"(function() local t = {1,2,3} local r = del(t, 7) return tostring(r) .. ':' .. table.concat(t, ',') "
         "end)()",
         "nil:1,2,3"},
        {"(function() local t = {1,2,3} local r = deli(t) return r .. ':' .. table.concat(t, ',') end)()", "3:1,2"},
        {"(function() local t = {1,2,3} local r = deli(t, 1) return r .. ':' .. table.concat(t, ',') end)()", "1:2,3"},
        {"(function() local t = {1,2,3} local r = deli(t, 10) return r .. ':' .. table.concat(t, ',') end)()", "3:1,2"},
        {"select('#', deli({}))", "0"},
        {"yield == coroutine.yield and cocreate == coroutine.create and sub == string.sub and unpack == "
         "table.unpack",
         "true"},
    };
    for (const auto &c : cases) EXPECT_EQ(eval(c.expr), c.want) << c.expr;
}

TEST_F(LuaRuntime, GlobalsOfTheState)
{
    write("g.lua", "function _draw() end");
    load("g.lua");
    const struct {
        const char *expr, *want;
    } cases[] = {
        {"type(io)", "nil"},
        {"type(os)", "nil"},
        {"type(loads)", "function"},
        {"load == loads", "false"},
        {"type(cjson.encode)", "function"},
        {"mid(1, 5, 3) == 3 and flr(2.5) == 2", "true"},
        {"type(anim_calc) .. ',' .. type(md5sumhexa)", "function,function"},
        {"pcall(dofile, 'x')", "false"},
        {"select(2, pcall(loadfile, 'x'))", "unknown method: \"loadfile\"\n"},
        {"__vm_width .. 'x' .. __vm_height .. 'x' .. __vm_bpp", "240x240x4"},
        {"__vm_VRAM", "85712"},
        {"__vm_DRAWSTAT .. ',' .. __vm_HWSTAT .. ',' .. __vm_MAP", "85056,85680,37440"},
        {"red .. ',' .. peach", "8,15"},
        {"__vm_auto_gen_rom", "true"},
        {"__vm_scr_width", "480"},
        {"select('#', usemod('nothing'))", "0"},
        {"select('#', usemod(5))", "0"},
        {"usemod('pad') and PAD.MENU", "65536"},
        {"usemod('net')", "true"},
        {"usemod('vg')", "true"},
        {"usemod('sim') and type(sim_start)", "function"},
        {"btn()", "0"},
        {"btn(4)", "false"},
        {"time()", "0.0"},
    };
    for (const auto &c : cases) EXPECT_EQ(eval(c.expr), c.want) << c.expr;
}

TEST_F(LuaRuntime, ColourNamesFollowTheDepth)
{
    const struct {
        const char *spec, *red;
    } cases[] = {
        {"kavoz-4", "8"}, {"X-64x64_8", "248"}, {"kavoz-16", "63488"}, {"kavoz-32C", "-65536"}, {"X-64x64_1", "nil"}};
    for (const auto &c : cases) {
        write("c.kvz", std::string(c.spec) + "\n__lua__\nfunction _draw() end\n");
        load("c.kvz");
        ASSERT_EQ(lastError(), "") << c.spec;
        EXPECT_EQ(eval("red"), c.red) << c.spec;
    }
    EXPECT_EQ(eval("white"), "1");
}

// A ROM holds its code precompiled without line information; the debug
// library still answers about lines there (with none), as it does for the
// text cart the ROM was built from.
TEST_F(LuaRuntime, DebugLinesInRomCode)
{
    write("d.kvz", "kavoz-4\n__lua__\n"
                   "function f(a)\n  return a\nend\n"
                   "here = debug.getinfo(1, 'l').currentline\n"
                   "function lines(fn) local t = {} for l in pairs(debug.getinfo(fn, 'L').activelines) do "
                   "t[#t + 1] = l end table.sort(t) return table.concat(t, ',') end\n"
                   "mainlines = lines(debug.getinfo(1, 'f').func)\n"
                   "function _draw() end\n");
    const struct {
        const char *cart, *here, *flines, *mainlines;
    } cases[] = {
        // the main code runs on every line but 2; f's closure is made at its "end"
        {"d.kvz", "4", "2,3", "1,3,4,5,6,7"},
        {"d.kvz.rom", "-1", "", ""},
    };
    struct Restore {
        kavoz_rom_code_compiler fn;
        ~Restore() { kavoz_rom_set_code_compiler(fn); }
    } keep{kavoz_rom_set_code_compiler(kavoz_startup_compile_lua)}; // ROMs hold compiled code
    for (const auto &c : cases) {
        load(c.cart);
        ASSERT_EQ(lastError(), "") << c.cart;
        EXPECT_EQ(eval("here"), c.here) << c.cart;
        EXPECT_EQ(eval("lines(f)"), c.flines) << c.cart;
        EXPECT_EQ(eval("mainlines"), c.mainlines) << c.cart;
    }
}

TEST_F(LuaRuntime, CallbacksRecordErrorsAndAbsentOnesSucceed)
{
    write("e.lua", "function f() error('bad thing') end function g(n, a, b) r = n .. a .. b end "
                   "function h() error(setmetatable({}, {__tostring = function() return 'custom' end})) end "
                   "function k() error({}) end");
    load("e.lua");
    char *err = nullptr;
    EXPECT_TRUE(kavoz_lua_CallFun(vm, "missing", &err));
    EXPECT_EQ(err, nullptr);
    EXPECT_FALSE(kavoz_lua_CallFun(vm, "f", &err));
    ASSERT_NE(err, nullptr);
    EXPECT_NE(std::string(err).find("bad thing"), std::string::npos);
    EXPECT_NE(std::string(err).find("stack traceback"), std::string::npos);
    EXPECT_TRUE(kavoz_lua_CallFun_uss(vm, "g", &err, 7, "a", "b"));
    EXPECT_EQ(eval("r"), "7ab");
    EXPECT_FALSE(kavoz_lua_CallFun(vm, "h", &err));
    EXPECT_STREQ(err, "custom");
    EXPECT_FALSE(kavoz_lua_CallFun(vm, "k", &err));
    EXPECT_NE(std::string(err).find("(no error message)"), std::string::npos);
    EXPECT_FALSE(kavoz_lua_CallFun(vm, nullptr, &err));
    free(err);
    EXPECT_TRUE(kavoz_lua_hasFun(vm, "f"));
    EXPECT_FALSE(kavoz_lua_hasFun(vm, "r"));
}

// The program looks its callbacks up by name, and a cart may give its
// globals a metatable whose __index raises: that is the cart's failure, as
// an error inside the callback would be, never the program's.
TEST_F(LuaRuntime, CallbackLookupsThroughRaisingMetamethodsFail)
{
    write("m.lua", "function _init() end function _draw() end function f() end "
                   "setmetatable(_G, {__index = function(_, k) error('no global ' .. k) end})");
    load("m.lua");
    char *err = nullptr;
    EXPECT_FALSE(kavoz_lua_CallFun(vm, "missing", &err));
    ASSERT_NE(err, nullptr);
    EXPECT_NE(std::string(err).find("no global missing"), std::string::npos) << err;
    EXPECT_TRUE(kavoz_lua_CallFun(vm, "f", &err));
    EXPECT_FALSE(kavoz_lua_CallFun_uss(vm, "missing2", &err, 1, "a", "b"));
    EXPECT_NE(std::string(err).find("no global missing2"), std::string::npos) << err;
    free(err);
    EXPECT_FALSE(kavoz_lua_hasFun(vm, "missing"));
    EXPECT_TRUE(kavoz_lua_hasFun(vm, "f"));
    EXPECT_EQ(eval("1 + 1"), "2"); // the state goes on
    // A cart whose own load meets it fails its load, with that error.
    write("n.lua", "function _draw() end "
                   "setmetatable(_G, {__index = function(_, k) error('no global ' .. k) end})");
    load("n.lua");
    EXPECT_NE(eval("seen").find("no global _init"), std::string::npos) << eval("seen");
    // The function that looks callbacks up, as the metamethod's caller,
    // takes names only.
    write("c.lua", "function _draw() end setmetatable(_G, {__index = function(_, k) "
                   "if not rawget(_G, 'CAUGHT') then local i = debug.getinfo(2, 'f') CAUGHT = i and i.func end end})");
    load("c.lua");
    ASSERT_EQ(eval("type(CAUGHT)"), "function");
    EXPECT_EQ(eval("pcall(CAUGHT, cjson.null)"), "false");
    EXPECT_EQ(eval("pcall(CAUGHT, img_loadscr('SCR', 0, 0, 8, 8))"), "false");
}

// A cart's `loads` compiles text only, whatever mode it asks for; the rest
// of Lua's load (chunk name, environment) is unchanged.
TEST_F(LuaRuntime, LoadsTakesTextChunksOnly)
{
    write("l.lua", "bin = string.dump(function() return 1 end) function _draw() end");
    load("l.lua");
    ASSERT_NE(vm->L, nullptr) << lastError();
    const struct {
        const char *expr, *want;
    } cases[] = {
        {"select(2, loads(bin, 'd', 'b'))", "attempt to load a binary chunk (mode is 't')"},
        {"select(2, loads(bin, 'd', 'bt'))", "attempt to load a binary chunk (mode is 't')"},
        {"select(2, loads(bin))", "attempt to load a binary chunk (mode is 't')"},
        {"loads('return 7', 'c', 'b')()", "7"},
        {"loads('return x', 'c', 'b', {x = 5})()", "5"},
        {"loads('return type(print)')()", "function"},
        {"type(loads('error(1)', '=named', 'b'))", "function"},
        {"select(2, pcall(loads('error(\\'e\\')', '=named')))", "named:1: e"},
    };
    for (const auto &c : cases) EXPECT_EQ(eval(c.expr), c.want) << c.expr;
}

TEST_F(LuaRuntime, DumpCodeCompilesForRoms)
{
    kavoz_buffer buf;
    memset(&buf, 0, sizeof buf);
    const char ok[] = "x = 1 function f() return x end";
    ASSERT_TRUE(kavoz_lua_dump_code(&buf, ok, strlen(ok), true));
    ASSERT_GT(buf.length, 4u);
    EXPECT_EQ(memcmp(buf.data, "\x1bLua", 4), 0);
    kavoz_buffer_free(&buf, 1);
    memset(&buf, 0, sizeof buf);
    const char bad[] = "x = = 1";
    EXPECT_FALSE(kavoz_lua_dump_code(&buf, bad, strlen(bad), true));
    kavoz_buffer_free(&buf, 1);
}

TEST_F(LuaRuntime, PrintSrcNumbersAndCutsLines)
{
    // CR LF and LF CR end one line each, as Lua counts them; a CR alone or
    // an LF alone ends one too.
    EXPECT_EQ(stdout_of([] { kavoz_dbg_print_src("abcdef\nxy\r\nz\n\rw\r\rv", 18, 4, true); }),
              "0001: abcd\n0002: xy\r\n0003: z\n\r\n0004: w\r\n0005: \r\n0006: v\n");
}

TEST_F(LuaRuntime, RequireLoadsModulesFromTheCartDirectory)
{
    write("mymod.lua", "return {answer = 42}");
    write("r.lua", "function _draw() end");
    load("r.lua");
    EXPECT_EQ(eval("require('mymod').answer"), "42");
}

// The path of a shared library mapped into this process (the C library
// when there is one), or "" when none is found.
std::string loaded_library()
{
    std::ifstream maps("/proc/self/maps");
    std::string line, any;
    while (std::getline(maps, line)) {
        size_t at = line.find('/');
        if (at == std::string::npos || line.find(".so", at) == std::string::npos) continue;
        std::string path = line.substr(at);
        if (path.find('\'') != std::string::npos || access(path.c_str(), R_OK) != 0) continue;
        if (path.find("/libc.so") != std::string::npos) return path;
        if (any.empty()) any = path;
    }
    return any;
}

TEST_F(LuaRuntime, RequireRefusesFilesOutsideTheModuleDirectories)
{
    write("../secret.lua", "return 'outside'");
    write("r.lua", "function _draw() end");
    load("r.lua");
    // A cart that points the search path at other directories.
    std::string parent = dir + "../?.lua";
    std::string res =
        eval("select(2, pcall(function() package.path = '" + parent + ";/etc/?' return require('secret') end))");
    EXPECT_NE(res.find("outside the module directories"), std::string::npos) << res;
    res = eval("select(2, pcall(require, 'passwd'))");
    EXPECT_NE(res.find("outside the module directories"), std::string::npos) << res;
    EXPECT_EQ(res.find("root:"), std::string::npos) << res;
    // Module names with ".." cannot climb out either.
    EXPECT_EQ(eval("(pcall(require, '..secret'))"), "false");
    // Carts load no native library at all: not even a C library this
    // process has loaded, so the file surely exists and would open.
    const std::string lib = loaded_library();
    if (lib.empty()) GTEST_SKIP() << "no shared library in /proc/self/maps to try package.loadlib with";
    EXPECT_EQ(eval("select('#', package.loadlib('" + lib + "', '*'))"), "3");
    EXPECT_EQ(eval("package.loadlib('" + lib + "', '*')"), "nil");
    EXPECT_EQ(eval("select(2, package.loadlib('" + lib + "', '*'))"), "'" + lib + "': carts load no native code");
}

// Whether a file outside the module directories exists shows neither in
// require's message nor in package.searchpath's answer.
TEST_F(LuaRuntime, ModuleSearchTellsNothingOfFilesOutside)
{
    write("../secret.lua", "return 'outside'");
    write("mymod.lua", "return 1");
    write("r.lua", "function _draw() end");
    load("r.lua");
    // The answers for an existing file and a missing one, the same but for
    // the name; "passwd" exists under /etc, "nosuch" nowhere.
    const std::string same = "a:gsub(x, 'X') == b:gsub(y, 'X') and a or a .. ' / ' .. b";
    const std::string viaRequire = eval("(function() package.path = '" + dir + "../?.lua;/etc/?' " +
                                        "local x, y = 'secret', 'nosuch' local _, a = pcall(require, x) " +
                                        "local _, b = pcall(require, y) return " + same + " end)()");
    EXPECT_NE(viaRequire.find("outside the module directories"), std::string::npos) << viaRequire;
    EXPECT_EQ(viaRequire.find("no file"), std::string::npos) << viaRequire;
    EXPECT_EQ(viaRequire.find(" / "), std::string::npos) << viaRequire;
    for (const char *pair : {"'secret', 'nosuch', '../?.lua'", "'passwd', 'nosuch', '/etc/?'"}) {
        const std::string answer =
            eval("(function(x, y, t) t = t:sub(1, 1) == '/' and t or '" + dir + "' .. t " +
                 "local f, a = package.searchpath(x, t) local g, b = package.searchpath(y, t) " +
                 "return tostring(f) .. tostring(g) .. ': ' .. (" + same + ") end)(" + pair + ")");
        EXPECT_EQ(answer.substr(0, 8), "nilnil: ") << answer;
        EXPECT_NE(answer.find("outside the module directories"), std::string::npos) << answer;
        EXPECT_EQ(answer.find(" / "), std::string::npos) << answer;
    }
    // Inside the cart's directory it answers as Lua's would.
    EXPECT_EQ(eval("package.searchpath('mymod', '" + dir + "?.lua') == '" + dir + "mymod.lua'"), "true");
    EXPECT_EQ(eval("select(2, package.searchpath('none', '" + dir + "?.lua'))"), "no file '" + dir + "none.lua'");
}

TEST_F(LuaRuntime, RequireReportsCompileErrorsWithoutTheirText)
{
    write("broken.lua", "local a = 1\nSECRET_TOKEN_XYZ = = 3\n");
    write("r.lua", "function _draw() end");
    load("r.lua");
    std::string res = eval("select(2, pcall(require, 'broken'))");
    EXPECT_NE(res.find("syntax error at line 2"), std::string::npos) << res;
    EXPECT_EQ(res.find("SECRET_TOKEN"), std::string::npos) << res;
    EXPECT_EQ(res.find("near"), std::string::npos) << res;
    // Precompiled chunks are not loaded as modules.
    kavoz_buffer buf;
    memset(&buf, 0, sizeof buf);
    ASSERT_TRUE(kavoz_lua_dump_code(&buf, "return 1", 8, true));
    write("binmod.lua", std::string(reinterpret_cast<char *>(buf.data), buf.length));
    kavoz_buffer_free(&buf, 1);
    res = eval("select(2, pcall(require, 'binmod'))");
    EXPECT_NE(res.find("not a Lua source file"), std::string::npos) << res;
}

// The built-in BIOS carts run frames without errors at every depth and on
// small screens, with and without an error to show.
TEST_F(LuaRuntime, BiosCartsRunAtEveryDepth)
{
    const char *specs[] = {"kavoz-PICO8", "kavoz-4", "X-96x64_1", "X-200x100_8", "kavoz-16", "kavoz-32C"};
    for (const char *bios : {"__play_bios.lua", "__Kavoz-BIOS.lua"}) {
        for (const char *spec : specs) {
            newVm(bios);
            fh.cartFiles = {"games/one.lua", "two.kvz"};
            write("bad.kvz", std::string(spec) + "\n__lua__\nfunction _init() error('boom') end\n");
            load("bad.kvz");
            ASSERT_EQ(vm->biosRunning, 1) << bios << " " << spec;
            ASSERT_NE(vm->L, nullptr) << bios << " " << spec;
            EXPECT_EQ(lastError(), "") << bios << " " << spec;
            vm->inputSettle = 0;
            for (int i = 0; i < 40; i++) {
                fh.input.pressed = (i % 7 == 3) ? (1 << 6) : 0; // RIGHT now and then
                ASSERT_EQ(kavoz_vm_GameStep(vm), 0) << bios << " " << spec << " frame " << i << ": " << lastError();
            }
            EXPECT_EQ(vm->changePending, 0) << bios << " " << spec;
            // The pause menu draws over the BIOS at this depth too.
            kavoz_vm_togglePauseMenu(vm, true);
            fh.input.pressed = 1 << 3;
            for (int i = 0; i < 3; i++) EXPECT_EQ(kavoz_vm_GameStep(vm), 0);
            EXPECT_EQ(eval("__vm_menu_draw"), "true");
            kavoz_vm_togglePauseMenu(vm, false);
        }
    }
}

TEST_F(LuaRuntime, PlayBiosShowsLoadAppErrorWithoutPreviousCart)
{
    newVm("__play_bios.lua");
    kavoz_vm_LoadBiosCart(vm);
    ASSERT_EQ(vm->biosRunning, 1);
    vm->inputSettle = 0;
    // The BIOS's print is watched to see what it shows.
    ASSERT_EQ(eval("(function() shown = {} print = function(s) shown[#shown + 1] = tostring(s) end return 1 end)()"),
              "1");
    fh.input.held = 1 << 4;
    EXPECT_EQ(kavoz_vm_GameStep(vm), 0);
    EXPECT_EQ(vm->changePending, 0);
    EXPECT_EQ(eval("table.concat(shown, '|')"), "  Kavoz|>EIE: load app");
}

TEST_F(LuaRuntime, CartBrowserStartsTheSelectedCart)
{
    newVm("__Kavoz-BIOS.lua");
    write("two.lua", "function _init() two = true end function _draw() end");
    fh.cartFiles = {"one.lua", "two.lua"};
    kavoz_vm_LoadBiosCart(vm);
    ASSERT_EQ(vm->biosRunning, 1);
    vm->inputSettle = 0;
    for (uint8_t pressed : {uint8_t(1 << 6), uint8_t(1 << 3), uint8_t(1 << 4)}) {
        fh.input.pressed = pressed;
        kavoz_vm_GameStep(vm);
    }
    fh.input.pressed = 0;
    kavoz_vm_GameStep(vm);
    EXPECT_EQ(vm->biosRunning, 0);
    EXPECT_EQ(eval("two"), "true");
}

} // namespace

// Modules that start-up adds: an extension opens in every new state, a
// `usemod` module opens when a cart names it and answers for itself.
namespace {
int g_usemodCalls = 0;
}

TEST_F(LuaRuntime, AddedModulesOpenThroughTheirTables)
{
    auto ext = [](XLUA::lua_State *L) {
        XLUA::lua_pushinteger(L, 42);
        XLUA::lua_setglobal(L, "added_ext");
    };
    auto mod = [](kavoz_vm *, XLUA::lua_State *L) {
        g_usemodCalls++;
        XLUA::lua_pushinteger(L, 7);
        XLUA::lua_setglobal(L, "added_mod");
        return true;
    };
    auto refused = [](kavoz_vm *, XLUA::lua_State *) { return false; };
    ASSERT_TRUE(kavoz_lua_add_extension(ext));
    ASSERT_TRUE(kavoz_lua_add_extension(ext)); // once only
    ASSERT_TRUE(kavoz_lua_add_usemod("testmod", mod));
    ASSERT_TRUE(kavoz_lua_add_usemod("testmod_off", refused));
    EXPECT_FALSE(kavoz_lua_add_usemod(nullptr, mod));
    EXPECT_FALSE(kavoz_lua_add_extension(nullptr));
    write("m.lua", "function _draw() end");
    load("m.lua");
    ASSERT_EQ(lastError(), "");
    EXPECT_EQ(eval("added_ext"), "42");
    EXPECT_EQ(eval("added_mod"), "nil");
    EXPECT_EQ(eval("usemod('testmod')"), "true");
    EXPECT_EQ(eval("added_mod"), "7");
    EXPECT_EQ(g_usemodCalls, 1);
    EXPECT_EQ(eval("usemod('testmod_off')"), "false");
    EXPECT_EQ(eval("type(cjson) .. ',' .. type(anim_calc)"), "table,function");
}
