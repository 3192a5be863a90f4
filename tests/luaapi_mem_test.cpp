// Script memory functions, random numbers and saved cart data.
#include <stdint.h>

#include <string>
#include <vector>

#include "display/ram.h"
#include "luaapi_script_fixture.h"
#include "script/api/mem.h"

namespace {

// Every test in this fixture gets the global L, computed inside the script, so cases can address
// the first byte past RAM and the bytes just before it.
struct LuaMem : ScriptFixture {
    void SetUp() override
    {
        ScriptFixture::SetUp();
        // L: length of the addressable RAM.
        ASSERT_EQ(lua("L = __vm_VRAM + __vm_height * (__vm_width * __vm_bpp // 8) return L"),
                  std::to_string(vm->ram->length));
    }
};

// A count of 0 or below returns nothing, and reads outside RAM give 0. Values are stored modulo
// 256, so 257 becomes 1 and -1 becomes 255, and addresses are truncated, so 256.9 is 0x100. A
// missing or table value writes 0. poke2 and poke4 store little-endian: poke2 of 0x12345 keeps
// 0x2345 as bytes 69 and 35, and leaves the third byte alone. peek2 and peek4 return signed
// values.
TEST_F(LuaMem, PeekAndPokeWidthsSignAndWrap)
{
    run_cases(*this, {
                         {"return select('#', peek(0x100, 0))", "0"},
                         {"return select('#', peek(0x100, -3))", "0"},
                         {"poke(0x100, 1, 2, 3) return peek(0x100, 3)", "1,2,3"},
                         {"return peek(-1)", "0"},
                         {"return peek(L), peek(L - 1, 2)", "0,0,0"},
                         {"poke(0x100, 9) poke(0x100) return peek(0x100)", "0"},
                         {"poke(0x100, 257, 2) return peek(0x100, 2)", "1,2"},
                         {"poke(0x100, -1) return peek(0x100)", "255"},
                         {"poke(256.9, 7) return peek(0x100), peek(0x100.ff)", "7,7"},
                         {"poke(0x100, 9) poke(0x100, {}) return peek(0x100)", "0"},
                         {"poke(L, 5) poke(-1, 5) return peek(L), peek(0)", "0,0"},
                         {"poke2(0x100, -1) return peek2(0x100), peek(0x100, 2)", "-1,255,255"},
                         {"poke(0x102, 7) poke2(0x100, 0x12345) return peek(0x100, 3)", "69,35,7"},
                         {"poke2(0x100, 1, 2) return peek2(0x100), peek2(0x102)", "1,2"},
                         {"poke2(0x100, 5) poke2(0x100) return peek2(0x100)", "0"},
                         {"poke4(0x100, 258) return peek(0x100, 2)", "2,1"},
                         {"poke4(0x100, -2) return peek4(0x100)", "-2"},
                         {"poke4(0x100, 0x7fffffff) return peek4(0x100)", "2147483647"},
                         {"poke4(0x100, 1, 2) return peek4(0x100), peek4(0x104)", "1,2"},
                         {"poke4(0x100, 5) poke4(0x100) return peek4(0x100)", "0"},
                         // peek2/peek4 wrap past the end of RAM to its start.
                         {"poke(L - 1, 0x34) poke(0, 0x12) return peek2(L - 1)", "4660"},
                         {"poke(L - 1, 0xff) poke(0, 0xff, 0xff, 0xff) return peek4(L - 1)", "-1"},
                         // Writes that would cross the end are dropped whole.
                         {"poke(L - 3, 0, 0, 0) poke4(L - 3, -1) poke2(L - 1, -1) return peek(L - 3, 3)", "0,0,0"},
                         {"poke4(L - 4, -1) return peek(L - 4, 4)", "255,255,255,255"},
                         {"poke2(L - 2, 0x0102) return peek(L - 2, 2)", "2,1"},
                         // Optional count: nil is 1, a non-number is Lua's argument error.
                         {"poke(0x100, 4) return peek(0x100, nil)", "4"},
                         {"return (pcall(peek, 0, 'x'))", "false"},
                     });
}

TEST_F(LuaMem, NegativeAddressesWrapAsUnsignedValues)
{
    // -1 is 0xffffffff: its byte comes from 0xffffffff modulo L, the next from 0.
    uint32_t m = 0xffffffffu % vm->ram->length;
    std::string at = std::to_string(m);
    // peek2(-1) takes its low byte 0x11 from that position and its high byte 0x22 from address 0,
    // giving 0x2211; peek4 continues with bytes 1 and 2.
    EXPECT_EQ(lua("poke(" + at + ", 0x11) poke(0, 0x22, 0x33, 0x44) return peek2(-1), peek4(-1)"),
              std::to_string(0x2211) + "," + std::to_string(0x44332211));
}

TEST_F(LuaMem, PeekCountIsCappedToWhatTheStackHolds)
{
    // Counts larger than this constant, up to 1e9, are cut down to it, while smaller counts such
    // as 300 return every byte asked for.
    std::string cap = std::to_string(KAVOZ_PEEK_MAX_COUNT);
    run_cases(*this,
              {
                  {"return select('#', peek(0, 1e9))", cap.c_str()},
                  {"return select('#', peek(0, 0x7fffffff))", cap.c_str()},
                  {"return select('#', peek(0, 300))", "300"},
                  // Deep in a recursion the values still fit or are refused, never overflow.
                  {"local function f(n) if n == 0 then return select('#', peek(0, 1e9)) end return (f(n - 1)) end "
                   "return f(150)",
                   cap.c_str()},
                  // A table built from them sees every value.
                  {"poke(5, 77) local t = {peek(0, 1e9)} return #t, t[6]", (cap + ",77").c_str()},
              });
}

// Overlapping copies behave like memmove in both directions: copying forward gives 1,1,2,3 and
// copying backward gives 2,3,4,4. A copy or fill that would cross the end of RAM, or that has a
// negative length, changes nothing. memset keeps its value modulo 256, so 0x1ff fills 255 and -2
// fills 254.
TEST_F(LuaMem, MemcpyAndMemset)
{
    run_cases(
        *this,
        {
            {"poke(0x100, 1, 2, 3, 4) memcpy(0x101, 0x100, 3) return peek(0x100, 4)", "1,1,2,3"},
            {"poke(0x100, 1, 2, 3, 4) memcpy(0x100, 0x101, 3) return peek(0x100, 4)", "2,3,4,4"},
            {"poke(0x100, 1) memcpy(0x100, L - 1, 2) return peek(0x100)", "1"},
            {"poke(0x100, 1) memcpy(0x100, -1, 2) memcpy(-1, 0x100, 2) memcpy(0x100, 0, -5) return peek(0x100)", "1"},
            {"poke(0x103, 9) memset(0x100, 0x1ff, 3) return peek(0x100, 4)", "255,255,255,9"},
            {"poke(0x100, 1) memset(0x100, 5, 0) memset(0x100, 5, -1) memset(L - 1, 5, 2) return peek(0x100), "
             "peek(L - 1)",
             "1,0"},
            {"memset(L - 2, -2, 2) return peek(L - 2, 2)", "254,254"},
        });
}

// The generator as the VM defines it, to check the script results against.
struct RefRng {
    // These are the state values before any srand, which the script's first draws must follow.
    uint32_t s0 = 0x6ba94a83u, s1 = 0xf28f1f8fu;
    // Rotating a 32-bit value by 16 bits swaps its two halves.
    static uint32_t rotl16(uint32_t v) { return (v << 16) | (v >> 16); }
    void seed(uint32_t seed)
    {
        // A seed of 0 is replaced, so srand(0) and srand(0xdeadbeef) produce the same sequence, as
        // a later case checks.
        if (seed == 0) seed = 0xdeadbeefu;
        uint32_t t = seed ^ 0xbead29bau;
        for (int i = 0; i < 32; i++) {
            t = rotl16(t) + seed;
            seed += t;
        }
        s0 = seed;
        s1 = t;
    }
    // The state advances before the limit is looked at, so a zero limit still consumes a step. The
    // limit becomes a 16.16 integer n and the result is s1 modulo n over 65536, which lies in [0,
    // x); rnd(1.0) gives multiples of 1/65536 below 1. A limit under 1/65536 truncates n to 0 and
    // returns 0.
    float rnd(float x)
    {
        s1 = rotl16(s1) + s0;
        s0 = s0 + s1;
        int32_t n = static_cast<int32_t>(x * 65536.0f);
        return n == 0 ? 0.0f : static_cast<float>(s1 % static_cast<uint32_t>(n)) / 65536.0f;
    }
};

TEST_F(LuaMem, RndFollowsTheGeneratorFromTheCartLoadState)
{
    RefRng ref;
    std::string want;
    // Each draw is scaled back to its 16.16 integer, so the script and the reference compare as
    // exact text rather than as rounded floats.
    for (int i = 0; i < 5; i++) want += (i ? "," : "") + std::to_string(static_cast<int>(ref.rnd(1.0f) * 65536.0f));
    EXPECT_EQ(lua("local o = {} for i = 1, 5 do o[i] = math.tointeger(rnd() * 65536) end return "
                  "table.concat(o, ',')"),
              want);
    ref.seed(42);
    float r = ref.rnd(10.0f);
    // This checks that srand(42) restarts the script's generator exactly where the reference's
    // seed(42) does.
    EXPECT_EQ(lua("srand(42) return rnd(10) * 65536 == " + std::to_string(static_cast<int>(r * 65536.0f))), "true");
}

// Seeds are truncated toward zero, so 2.9 acts as 2 and -1.5 as -1, and a non-number seed acts as
// 0. A table argument returns one of its elements, or nil when it is empty. That choice uses the
// raw length and elements, which is why the __len and __index metamethods give nil here.
TEST_F(LuaMem, RndAndSrandCases)
{
    run_cases(
        *this,
        {
            {"srand(5) local a, b = rnd(), rnd(100) srand(5) return a == rnd() and b == rnd(100)", "true"},
            {"srand(5) local a = rnd(100) srand(6) return a ~= rnd(100)", "true"},
            {"srand(0) local a = rnd(100) srand(0xdeadbeef) return a == rnd(100)", "true"},
            {"srand(2.9) local a = rnd(100) srand(2) return a == rnd(100)", "true"},
            {"srand(-1.5) local a = rnd(100) srand(-1) return a == rnd(100)", "true"},
            {"srand('x') local a = rnd(100) srand(0) return a == rnd(100)", "true"},
            {"for i = 1, 2000 do local r = rnd() if r < 0 or r >= 1 then return r end end return 'ok'", "ok"},
            {"for i = 1, 2000 do local r = rnd(-5) if r ~= 0 and r < 0 then return r end end return 'ok'", "ok"},
            {"return math.type(rnd()), math.type(rnd(3))", "float,float"},
            {"return rnd({}), rnd({7})", "nil,7"},
            {"local seen = {} for i = 1, 300 do seen[rnd({'a', 'b', 'c'})] = true end "
             "local n = 0 for _ in pairs(seen) do n = n + 1 end return seen.a and seen.b and seen.c and n",
             "3"},
            // rnd(0) and rnd of a tiny number give 0 and still advance the generator.
            {"srand(1) local z = rnd(0) local b = rnd(1) srand(1) rnd(5) return z, b == rnd(1)", "0.0,true"},
            {"return rnd(1 / 131072), rnd('x')", "0.0,0.0"},
            // Metamethods are not consulted for the table form.
            {"local t = setmetatable({}, {__index = function() return 'meta' end, __len = function() return 3 end}) "
             "return rnd(t)",
             "nil"},
        });
}

// Each value becomes four bytes, least significant first, matching how peek4 reads RAM; for
// example, -2 becomes fe ff ff ff.
std::vector<uint8_t> words(std::initializer_list<int32_t> w)
{
    std::vector<uint8_t> out;
    for (int32_t v : w)
        for (int i = 0; i < 4; i++) out.push_back(static_cast<uint8_t>(static_cast<uint32_t>(v) >> (8 * i)));
    return out;
}

// Slots wrap modulo 256, so 256 reads slot 0 and -1 reads slot 255. dget truncates a fractional
// index, so 1.9 reads slot 1, and a non-number index reads slot 0. Values outside the 32-bit
// range, such as 2^31, and strings are stored as 0. Slot 6 sits 24 bytes into the cart data
// region, at four bytes a slot.
TEST_F(LuaMem, CartDataOpensReadsAndSlotsWrap)
{
    fh.cartData["game1"] = words({7, -2, 0, 99});
    run_cases(*this, {
                         {"return cartdata('game1'), dget(0), dget(1), dget(3)", "true,7,-2,99"},
                         {"return cartdata('game1')", "true"},
                         {"return dget(256), dget(-0.5), dget(1.9), dget(-1) == dget(255)", "7,7,-2,true"},
                         {"dset(-0.5, 11) return dget(255), dget(0)", "11,7"},
                         {"dset(257, -5) return dget(1)", "-5"},
                         {"dset(4, 2^31) dset(5, 'x') return dget(4), dget(5)", "0,0"},
                         {"dset(6, 0x7fffffff) return dget(6), peek4(__vm_CARTDATA + 24)", "2147483647,2147483647"},
                         {"return dget('x'), dget(0 / 0)", "7,7"},
                     });
    // Opening the same id twice, reading and writing raise no error, mark no change and save
    // nothing without dflush.
    EXPECT_EQ(lastError(), "");
    EXPECT_EQ(vm->changePending, 0);
    EXPECT_EQ(fh.count("SaveCartData"), 0);
}

// Without an opened id, dset and dget still work on the region, but the host is neither read nor
// written, even with dflush or the flush flag.
TEST_F(LuaMem, CartDataWithoutSavedDataOrIdStoresButSavesNothing)
{
    run_cases(*this, {
                         {"return cartdata(nil), cartdata({}), cartdata()", "false,false,false"},
                         {"dset(3, 42, true) dflush() return dget(3)", "42"},
                     });
    EXPECT_EQ(fh.count("SaveCartData"), 0);
    EXPECT_EQ(fh.count("GetCartData"), 0);
    EXPECT_EQ(vm->changePending, 0);
    EXPECT_EQ(lua("return cartdata('fresh'), dget(3)"), "false,42"); // nothing saved: the region keeps its bytes
    EXPECT_EQ(lua("return cartdata(12)"), "false");                  // the same cart, another id
    // The id 'fresh' was still taken although it returned false, so asking for a second id fails
    // with this message.
    EXPECT_EQ(lastError(), "carddata EIE");
}

TEST_F(LuaMem, CartDataPersistsThroughDflushIntoANewVm)
{
    EXPECT_EQ(lua("return cartdata('hiscore')"), "false");
    EXPECT_EQ(lua("dset(0, 1234) dset(255, -9) dflush()"), "");
    ASSERT_EQ(fh.cartData.count("hiscore"), 1u);
    EXPECT_EQ(fh.cartData["hiscore"].size(), KAVOZ_CARTDATA_SIZE);
    EXPECT_EQ(lua("dset(1, 5, true)"), ""); // dset with flush saves at once
    // One save comes from dflush and one from dset's flush flag.
    EXPECT_EQ(fh.count("SaveCartData"), 2);

    // A new VM starts with a zeroed region, so the saved values show only after cartdata reopens
    // the id.
    newVm("testbios.lua");
    load("cart.lua");
    ASSERT_NE(vm->L, nullptr);
    EXPECT_EQ(lua("return dget(0)"), "0");
    EXPECT_EQ(lua("return cartdata('hiscore'), dget(0), dget(1), dget(255)"), "true,1234,5,-9");
    // A number id is read as its text.
    fh.cartData["77"] = words({3});
    newVm("testbios.lua");
    load("cart.lua");
    EXPECT_EQ(lua("return cartdata(77), dget(0)"), "true,3");
    // A failing host save does not disturb the cart.
    fh.saveFails = true;
    EXPECT_EQ(lua("dset(0, 1) dflush() return dget(0)"), "1");
}

// Each case reloads the cart and then tries a second id. A different second id, an id over 64
// characters, or one with path separators, backslashes, NUL or '..' fails; the 64-character id is
// valid and only returns false. A failure queues the BIOS, and the BIOS's global 'seen' then holds
// the message.
TEST_F(LuaMem, ConflictingOrBadCartDataIdsReturnToTheBios)
{
    std::string id64(64, 'k'), id65(65, 'k');
    struct {
        std::string first, second, error;
    } cases[] = {
        {"a", "b", "carddata EIE"},
        {"", id65, "carddata key bad"},
        {"", id64, ""},
        {"", "../escape", "carddata key bad"},
        {"", "..", "carddata key bad"},
        {"", "sub/name", "carddata key bad"},
        {"", "/tmp/abs", "carddata key bad"},
        {"", "back\\\\slash", "carddata key bad"},
        {"", "nul\\0byte", "carddata key bad"},
        {"", "dots..inside", "carddata key bad"},
    };
    for (const auto &c : cases) {
        load("cart.lua");
        ASSERT_EQ(vm->biosRunning, 0);
        // The read count shows that a rejected id never reaches the host, and only a valid first
        // id causes one read.
        int reads = fh.count("GetCartData");
        if (!c.first.empty()) EXPECT_EQ(lua("return cartdata('" + c.first + "')"), "false");
        std::string got = lua("return cartdata('" + c.second + "')");
        if (c.error.empty()) {
            EXPECT_EQ(got, "false") << c.second;
            EXPECT_EQ(vm->changePending, 0) << c.second;
            continue;
        }
        EXPECT_EQ(got, "false") << c.second;
        EXPECT_EQ(lastError(), c.error) << c.second;
        EXPECT_EQ(fh.count("GetCartData"), reads + (c.first.empty() ? 0 : 1)) << c.second;
        EXPECT_STREQ(vm->queuedCart, "testbios.lua");
        // The queued BIOS starts only on the next game step, not during the failing call.
        kavoz_vm_GameStep(vm);
        EXPECT_EQ(vm->biosRunning, 1) << c.second;
        EXPECT_EQ(eval("seen"), c.error) << c.second;
    }
}

// Sheet bytes of a 4-bit cart from its "__gfx__" digits: two
// pixels a byte, the left one in the low nibble.
std::string sheet_bytes(const std::string &digits, size_t first, size_t count)
{
    std::string out;
    for (size_t i = first; i < first + count; ++i) {
        // Each byte takes two digits, the first in the low nibble: "12" gives 1 | 2 << 4, which is
        // 33.
        int left = std::stoi(digits.substr(2 * i, 1), nullptr, 16);
        int right = std::stoi(digits.substr(2 * i + 1, 1), nullptr, 16);
        out += (i > first ? "," : "") + std::to_string(left | right << 4);
    }
    return out;
}

// reload() restores the whole ROM, and reload(dst, src, len) copies part of it. The destination
// wraps at 0x10000, so 0x10200 lands at 0x200. An empty name means the current cart, and a length
// of 0 or below copies nothing.
TEST_F(LuaMem, ReloadCopiesRomBytesOfTheCurrentOrANamedCart)
{
    write("r.kvz", "kavoz-4\n__lua__\nfunction _draw() end\n__gfx__\n12345678\n");
    write("other.kvz", "kavoz-4\n__lua__\nfunction _draw() end\n__gfx__\n87654321\n");
    load("r.kvz");
    ASSERT_NE(vm->L, nullptr) << lastError();
    const std::string rom = sheet_bytes("12345678", 0, 4);   // 33,67,101,135
    const std::string other = sheet_bytes("87654321", 0, 2); // 120,86
    const std::string two = sheet_bytes("12345678", 0, 2) + ",0,0";
    const std::string mixed = other + "," + sheet_bytes("12345678", 2, 2);
    run_cases(*this, {
                         {"return peek(0, 4)", rom.c_str()},
                         {"memset(0, 0, 4) reload() return peek(0, 4)", rom.c_str()},
                         {"memset(0, 0, 4) reload(0, 0, 2) return peek(0, 4)", two.c_str()},
                         {"reload(0x200, 0, 4) return peek(0x200, 4)", rom.c_str()},
                         {"reload(0x200 + 0x10000, 0, 4, '') return peek(0x200, 4)", rom.c_str()},
                         {"memset(0x300, 9, 4) reload(0x300, 0, 0) reload(0x300, 0, -0x10000) return peek(0x300)", "9"},
                         {"reload(0x400, 0, 2, 'other.kvz') return peek(0x400, 2)", other.c_str()},
                         // The named cart's bytes come from its file, not from RAM.
                         {"reload(0x500, 0, 4) reload(0x500, 0, 2, 'other.kvz') return peek(0x500, 4)", mixed.c_str()},
                     });
}

TEST_F(LuaMem, ReloadAndLoadRefuseNamesOutsideTheWorkspace)
{
    // A text cart above the cart directory with its own sheet; loading it
    // would also write its ROM beside it.
    write("../evil.kvz", "kavoz-4\n__lua__\nfunction _draw() end\n__gfx__\nffffffff\n");
    write("r.kvz", "kavoz-4\n__lua__\nfunction _draw() end\n__gfx__\n12345678\n");
    load("r.kvz");
    ASSERT_NE(vm->L, nullptr);
    std::string rom = lua("return peek(0, 4)");
    std::string outside = dir + "../evil.kvz";
    // Each name reaches outside the cart directory: a plain '../', one that climbs through a
    // subdirectory, and an absolute path.
    for (const std::string &name : {std::string("../evil.kvz"), std::string("sub/../../evil.kvz"), outside}) {
        EXPECT_EQ(lua("reload(0, 0, 4, '" + name + "') return peek(0, 4)"), rom) << name;
        // Beyond refusing the bytes, no ROM file may be written beside the outside cart.
        EXPECT_NE(access((dir + "../evil.kvz.rom").c_str(), F_OK), 0) << name;
        lua("load('" + name + "')");
        kavoz_vm_GameStep(vm);
        EXPECT_EQ(vm->biosRunning, 1) << name;
        EXPECT_NE(eval("seen").find("bad cart name"), std::string::npos) << eval("seen");
        EXPECT_NE(access((dir + "../evil.kvz.rom").c_str(), F_OK), 0) << name;
        // The good cart is reloaded because the refused load left the BIOS running.
        load("r.kvz");
    }
    // A cart in a subdirectory loads by its relative name and keeps its ROM there.
    ASSERT_EQ(system(("mkdir -p " + dir + "sub").c_str()), 0);
    write("sub/in.kvz", "kavoz-4\n__lua__\nfunction _draw() end\n");
    lua("load('sub/in.kvz')");
    kavoz_vm_GameStep(vm);
    // A name that goes down into a subdirectory and stays inside the workspace is accepted, and
    // its ROM is written next to it.
    EXPECT_EQ(vm->biosRunning, 0) << lastError();
    EXPECT_EQ(access((dir + "sub/in.kvz.rom").c_str(), F_OK), 0);
}

} // namespace
