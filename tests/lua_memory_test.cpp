// The memory of a cart's Lua state: the ceiling its allocator keeps, the
// image and canvas pixels counted toward it, and the collector paced by
// them.
#include <gtest/gtest.h>

#include <ctype.h>
#include <stdlib.h>
#include <string.h>

#include <string>

#include "cart_fixture.h"
#include "script/api/svc.h"
#include "script/binding.h"
#include "support/image_fixtures.h"
#include "support/vector_fixtures.h"
#include "svc/registry.h"
#include "text/truetype.h"
#include "truetype_fixture.h"
#include "vg/paint.h"
#include "vg_fixture.h"

namespace {

struct LuaMemory : VgFixture {
    void TearDown() override
    {
        kavoz_lua_set_mem_ceiling(0);
        VgFixture::TearDown();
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
    {
        // The refusal is logged: either the decode (eight bytes a pixel while
        // it runs, two more for the GIF's index planes) finds no room, or the
        // pixels kept after it do (the GIF's screen and its index canvas).
        carttest::LogCapture log;
        EXPECT_EQ(lua("return img_gif_load(gif, 32)"), "");
        const size_t pixels = (size_t)1024 * 1024;
        const size_t kept = pixels * 4 + pixels;
        const size_t decode = pixels * (4 + 4) + 2 * pixels;
        EXPECT_TRUE(log.has("img: " + std::to_string(kept) + " bytes of pixels refused: the cart's memory is full") ||
                    log.has("img_gif_load: failed: decoding takes " + std::to_string(decode) +
                            " bytes and the cart's memory is full"));
    }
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
// a pixel of their natural size); a vector picture counts its document,
// here a few hundred bytes.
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
        // what the decode holds while it runs is given back
        {"img_load(pngdata, 32)", 512 * 256 * 4},
        {"img_load(pngdata, 32)", 512 * 256 * 4},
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

namespace {

// What `least` below counts: bytes, or the bytes of the font file FD, of
// the font files f0.ttf to f7.ttf or of the animation J.
enum StoreUnit { kBytes, kFontFiles, kFileFonts, kLottieDocs };

// A store a cart can make grow: Lua code that sets it up (globals S, FD and
// J are given), a function make(i) that makes one more item of it, and the
// least each item must count.
struct GrowingStore {
    const char *what, *setup, *make;
    size_t least;
    bool givesBack = true; // what the cart drops is given back (a subscription stays while the cart runs)
    StoreUnit unit = kBytes;
};

constexpr size_t kSmallCeiling = static_cast<size_t>(16) << 20;

// Keeps what make(i) makes until it fails or is refused (nil); returns the
// number kept and why it stopped.
const char *const kKeepMaking = "keep = {} local n, why = 0, 'never stopped' "
                                "for i = 1, LIMIT do local ok, v = pcall(make, i) "
                                "if not ok then why = tostring(v) break end "
                                "if v == nil then why = 'refused' break end keep[i] = v n = i end "
                                "return n .. ' ' .. why";

const GrowingStore kGrowingStores[] = {
    {"vector texts", "", "function make() return vg_text(S, 0, 0, 'default', 10) end", 256 << 10},
    // every glyph laid out holds a closed outline: three points at least
    {"laid-out vector texts", "vf = vg_font_load('ascii') T = string.rep('H', 20000)",
     "function make() local t = vg_text(T, 0, 0, 'ascii', 10) t:line_count() return t end", 20000 * 3 * 8},
    {"fonts", "", "function make(i) return font_add('f' .. i, 12, FD) end", 1, true, kFontFiles},
    {"vector fonts", "", "function make(i) return vg_font_load_data('f' .. i, FD) end", 1, true, kFontFiles},
    {"physics", "w = b2d.newWorld(0, 10)",
     "function make(i) for k = 1, 100 do local b = w:createBody({type = 2, position = {x = k, y = i}}) "
     "b:createFixture({density = 1, shape = {type = 0, radius = 1}}) end return true end",
     100 * 128},
    {"SVG pictures",
     "local d = {'M0 0'} for k = 1, 20000 do d[#d + 1] = 'L' .. k .. ' ' .. (k % 7) end "
     "SVG = \"<svg xmlns='http://www.w3.org/2000/svg' width='64' height='64'><path d='\" .. "
     "table.concat(d, ' ') .. \"'/></svg>\"",
     "function make() return vg_load_picture_data(SVG, 'svg') end", 20000 * 6},
    // the pixels a renderer draws a picture into, one region each
    {"pictures' pixels",
     "cv = vg_new(512, 512) SVG = \"<svg xmlns='http://www.w3.org/2000/svg' width='512' height='512'>"
     "<rect width='512' height='512'/></svg>\"",
     "function make() local p = vg_load_picture_data(SVG, 'svg') cv:add(p) cv:draw() return p end", 512 * 512 * 4},
    // and the second region a picture drawn anew holds beside the one it shows
    {"pictures' pixels drawn anew",
     "cv = vg_new(512, 512) SVG = \"<svg xmlns='http://www.w3.org/2000/svg' width='512' height='512'>"
     "<rect width='512' height='512'/></svg>\"",
     "function make() local p = vg_load_picture_data(SVG, 'svg') cv:add(p) cv:draw() p:rotate(1) cv:draw() return p end",
     2 * 512 * 512 * 4},
    {"paths", "P = {} for k = 1, 20000 do P[k] = k % 97 end", "function make() return vg_poly(P) end", 10000 * 8},
    {"gradient stops", "G = {} for k = 0, 40000 * 5 - 1 do G[k + 1] = k % 5 == 0 and (k / 5) / 40000 or 255 end",
     "function make() return vg_rect(0, 0, 4, 4):gradient_linear(0, 0, 4, 4, G) end", 40000 * 8},
    {"dashes", "D = {} for k = 1, 200000 do D[k] = 1 + k % 3 end",
     "function make() return vg_rect(0, 0, 4, 4):stroke_dash(D) end", 200000 * 4},
    {"scenes", "",
     "function make() local s = vg_scene() for k = 1, 1000 do s:scene_add(vg_rect(k, 0, 1, 1)) end return s end",
     1000 * KAVOZ_VG_PAINT_BYTES},
    // (a canvas of its own for each, so that each outline is drawn once)
    {"stroke outlines", "Z = {} for k = 0, 399 do Z[2 * k + 1] = k % 2 * 60 Z[2 * k + 2] = k * 0.15 end",
     "function make() local c = vg_new(8, 8) c:add(vg_poly(Z):stroke(255, 255, 255, 40):stroke_join(1)) c:draw() "
     "return c end",
     400 * 2 * 32 * 8},
    // what a paint grows after a canvas or scene took it stays counted
    // once its own handle is gone, while they hold it
    {"dashes of shapes a canvas holds", "cv = vg_new(4, 4) D = {} for k = 1, 200000 do D[k] = 1 + k % 3 end",
     "function make() local p = vg_rect(0, 0, 4, 4) cv:add(p) p:stroke_dash(D) return true end", 200000 * 4},
    {"dashes of shapes a scene holds", "cv = vg_scene() D = {} for k = 1, 200000 do D[k] = 1 + k % 3 end",
     "function make() local p = vg_rect(0, 0, 4, 4) cv:scene_add(p) p:stroke_dash(D) return true end", 200000 * 4},
    {"scene effects", "",
     "function make() local s = vg_scene() for k = 1, 1000 do s:effect_fill(1, 2, 3, 4) end return s end", 1000 * 64},
    {"canvases", "cv = vg_new(4, 4)",
     "function make() for k = 1, 1000 do cv:add(vg_rect(k, 0, 1, 1)) end return true end", 1000 * KAVOZ_VG_PAINT_BYTES},
    {"animations", "", "function make() return vg_load_anim('a', J) end", 4, true, kLottieDocs},
    {"Lottie players", "",
     "function make() local p = rlottie_load('a', J, 8, 8) if select(4, rlottie_info(p)) == 8 then return p end end", 4,
     true, kLottieDocs},
    {"service subscriptions", "P = string.rep('p', 4096)", "function make(i) return svcmon('http', i .. P) end", 4096,
     false},
    {"fonts from files", "", "function make(i) return vg_font_load('f' .. (i % 8) .. '.ttf') end", 1, true, kFileFonts},
    {"sockets", "usemod('net') srv = net_bind('127.0.0.1', 0) port = srv:info('socket').port",
     "function make() return net_connect('127.0.0.1', port) end", 4096},
    {"datagram buffers", "usemod('net')",
     "function make() local u = net_bind('udp', '127.0.0.1', 0) if u:recvfrom(65536) ~= nil then return u end end",
     65536},
};

// Each store counts what it keeps toward the ceiling while it lives: a
// cart that keeps making items is stopped ("not enough memory" or a refused
// call) after at most the ceiling's worth of them, and what it drops is
// given back. One test a store, so that the stores are filled side by side.
struct LuaMemoryStore : LuaMemory, ::testing::WithParamInterface<GrowingStore> {};

} // namespace

TEST_P(LuaMemoryStore, CountsTowardTheCeiling)
{
    const GrowingStore &st = GetParam();
    size_t fontLen = 0;
    const uint8_t *font = kavoz_font_filetbl_get("ascii", &fontLen);
    ASSERT_NE(font, nullptr);
    std::string lottie = vecfix::lottie_busy(40);
    // Font files well past what each font counts besides its file: a file
    // whose size went uncounted would let far more of them in.
    const size_t fileFontLen = static_cast<size_t>(2) << 20;
    ASSERT_LT(fontLen, fileFontLen);
    const size_t unit = st.unit == kFontFiles    ? fontLen
                        : st.unit == kFileFonts  ? fileFontLen
                        : st.unit == kLottieDocs ? lottie.size()
                                                 : 1;
    const size_t least = st.least * unit;
    for (int i = 0; i < 8; i++)
        write("f" + std::to_string(i) + ".ttf",
              std::string(reinterpret_cast<const char *>(font), fontLen) + std::string(fileFontLen - fontLen, '\0'));
    reload(kSmallCeiling);
    ASSERT_EQ(lua("return usemod('vg'), usemod('b2d')"), "true,true");
    setBytes("S", std::string(256 << 10, 'x'));
    setBytes("FD", std::string(reinterpret_cast<const char *>(font), fontLen));
    setBytes("J", lottie);
    ASSERT_EQ(lua(st.setup), "");
    ASSERT_EQ(lua(st.make), "");
    ASSERT_EQ(lua("collectgarbage()"), "");
    size_t before = kavoz_lua_mem_used(vm->L);
    size_t most = kSmallCeiling / least;
    ASSERT_EQ(lua("LIMIT = " + std::to_string(3 * most + 10)), "");
    std::string out = lua(kKeepMaking);
    ASSERT_TRUE(!out.empty() && isdigit((unsigned char)out[0])) << out;
    size_t made = strtoul(out.c_str(), nullptr, 10);
    EXPECT_LE(made, most) << out;
    EXPECT_TRUE(out.find("not enough memory") != std::string::npos || out.find("refused") != std::string::npos) << out;
    EXPECT_LE(kavoz_lua_mem_used(vm->L), kSmallCeiling);
    ASSERT_EQ(lua("keep = nil w = nil cv = nil vf = nil collectgarbage() collectgarbage()"), "");
    if (st.givesBack) EXPECT_LT(kavoz_lua_mem_used(vm->L), before + (static_cast<size_t>(256) << 10));
}

namespace {

// "laid-out vector texts" -> "laid_out_vector_texts"
std::string store_name(const ::testing::TestParamInfo<GrowingStore> &info)
{
    std::string name = info.param.what;
    for (char &c : name)
        if (!isalnum((unsigned char)c)) c = '_';
    return name;
}

} // namespace

INSTANTIATE_TEST_SUITE_P(EveryGrowingStore, LuaMemoryStore, ::testing::ValuesIn(kGrowingStores), store_name);

// A dropped Lottie player gives its pixels back: many 4 MiB players made
// and dropped one after the other all fit under a 64 MiB ceiling.
TEST_F(LuaMemory, DroppedLottiePlayersGiveTheirPixelsBack)
{
    reload(static_cast<size_t>(64) << 20);
    ASSERT_EQ(lua("return usemod('vg')"), "true");
    setBytes("J", vecfix::lottie_square());
    ASSERT_EQ(lua("collectgarbage()"), "");
    size_t before = kavoz_lua_mem_used(vm->L);
    EXPECT_EQ(lua("for i = 1, 40 do local p = rlottie_load('k', J, 1024, 1024) "
                  "if select(4, rlottie_info(p)) ~= 1024 then return 'refused at ' .. i end end return 'all made'"),
              "all made");
    ASSERT_EQ(lua("collectgarbage() collectgarbage()"), "");
    EXPECT_LT(kavoz_lua_mem_used(vm->L), before + 65536);
}

// The vector module reads lists (dashes, gradient stops, polygon points)
// raw, by their own length: a __len that claims millions of entries costs
// nothing but what the table holds.
TEST_F(LuaMemory, ListsAreReadByTheirOwnLength)
{
    reload(kSmallCeiling);
    ASSERT_EQ(lua("return usemod('vg')"), "true");
    ASSERT_EQ(lua("LIE = setmetatable({}, {__len = function() return 1 << 24 end}) return #LIE"), "16777216");
    const char *calls[] = {
        "return pcall(function() return vg_rect(0, 0, 4, 4):stroke_dash(LIE) ~= nil end)",
        "return pcall(function() return vg_rect(0, 0, 4, 4):gradient_linear(0, 0, 4, 4, LIE) ~= nil end)",
        "return pcall(function() return vg_poly(LIE) == nil end)",
    };
    for (const char *c : calls) EXPECT_EQ(lua(c), "true,true") << c;
}

// What carts store in the service registry outlives their Lua state, so it
// has a cap of its own: past it a store is refused, and freeing room lets
// stores in again.
TEST_F(LuaMemory, ServiceValuesHaveACap)
{
    kavoz_svc reg{};
    kavoz_svc_init(&reg, 16);
    vm->registry = &reg;
    setBytes("S", std::string(1 << 20, 'x'));
    // Each 1 MiB value takes a little more than 1 MiB of the cap.
    const std::string fit = std::to_string(KAVOZ_SVC_CART_BYTES / (1 << 20) - 1);
    const ScriptCase cases[] = {
        {"return svcadd('web', 0, {})", "true"},
        {"local n = 0 for i = 1, 64 do if not svcset('web', 'k' .. i, S) then break end n = i end return n",
         fit.c_str()},
        {"return svcset('web', 'more', S) == nil", "true"},
        {"return svcset('web', 'k1', S)", "true"},              // a value of the same size in place of another
        {"return svcadd('web2', 0, {big = S}) == nil", "true"}, // a whole service too
        {"return svcset('web', 'k1', 'small'), svcset('web', 'more', S)", "true,true"},
        {"return svcadd('web', 0, {})", "true"},
        {"return svcset('web', 'k1', S)", "true"},
    };
    for (const ScriptCase &c : cases) EXPECT_EQ(lua(c.code), c.want) << c.code;
    EXPECT_LE(kavoz_svc_bytes(&reg), KAVOZ_SVC_CART_BYTES);
    EXPECT_GE(kavoz_svc_bytes(&reg), static_cast<size_t>(1) << 20);
    vm->registry = nullptr;
    kavoz_svc_deinit(&reg);
}

// A value is copied into the registry whole: a string or table the cart
// names in many places is copied for each of them. The copy may take no
// more than the cart's own memory may, whatever the cart holds.
TEST_F(LuaMemory, ServiceValueCopiesAreWeighedAsTheyAreMade)
{
    reload(kSmallCeiling);
    kavoz_svc reg{};
    kavoz_svc_init(&reg, 16);
    vm->registry = &reg;
    setBytes("S", std::string(1 << 20, 'x'));
    const ScriptCase cases[] = {
        // 64 names of one 1 MiB string: 64 MiB to copy, four times the ceiling.
        {"local t = {__ia = true} for i = 1, 64 do t[i] = S end "
         "local ok, e = pcall(svcadd, 'many', 0, t) return ok, e",
         "false,service value too large"},
        {"local t = {} for i = 1, 64 do t['k' .. i] = S end "
         "local ok, e = pcall(svcadd, 'many', 0, {inner = t}) return ok, e",
         "false,service value too large"},
        // What fits is kept as before.
        {"return svcadd('one', 0, {S, S, __ia = true})", "true"},
    };
    for (const ScriptCase &c : cases) EXPECT_EQ(lua(c.code), c.want) << c.code;
    vm->registry = nullptr;
    kavoz_svc_deinit(&reg);
}

// Arrays keep the cap too: slots made by a longer "n" and values stored at
// indices count, and a store past the cap is refused.
TEST_F(LuaMemory, ServiceArraysKeepTheCap)
{
    kavoz_svc reg{};
    kavoz_svc_init(&reg, 16);
    vm->registry = &reg;
    setBytes("S", std::string(1 << 20, 'x'));
    // A table marked __ia is an array. 2^20 slots of a value each are more than
    // 16 MiB; a quarter of them fit.
    const size_t slot = sizeof(kavoz_var);
    const ScriptCase cases[] = {
        {"return svcadd('a', 0, {l = {__ia = true, 1, 2}})", "true"},
        {"return svcset('a.l', 'n', 1 << 20) == nil", slot * (1 << 20) > KAVOZ_SVC_CART_BYTES ? "true" : "false"},
        {"return svcset('a.l', 'n', 1 << 18)", "true"},
        {"local n = 0 for i = 1, 64 do if not svcset('a.l', i, S) then break end n = i end return n", nullptr},
        {"return svcset('a.l', (1 << 18) + 1, S) == nil", "true"},
    };
    for (const ScriptCase &c : cases) {
        std::string got = lua(c.code);
        if (c.want) {
            EXPECT_EQ(got, c.want) << c.code;
            continue;
        }
        // what the slots leave of the cap, in 1 MiB values
        const size_t room = (KAVOZ_SVC_CART_BYTES - slot * (1 << 18)) >> 20;
        EXPECT_GE(std::stoul(got), room - 1) << c.code;
        EXPECT_LE(std::stoul(got), room) << c.code;
    }
    EXPECT_LE(kavoz_svc_bytes(&reg), KAVOZ_SVC_CART_BYTES);
    EXPECT_GE(kavoz_svc_bytes(&reg), KAVOZ_SVC_CART_BYTES - (static_cast<size_t>(2) << 20));
    vm->registry = nullptr;
    kavoz_svc_deinit(&reg);
}

// The buffers the JSON modules build their texts and strings in count
// toward the ceiling while they are built: a text that does not fit beside
// what the cart holds is refused with a memory error instead of growing the
// program, a refused call gives back all it took, and a text that fits is
// made afterwards.
TEST_F(LuaMemory, JsonBuffersCountTowardTheCeiling)
{
    // Ten 1 MiB strings make a 10 MiB text, which with its buffer does not
    // fit under 16 MiB; a 6 MiB string decodes from a 6 MiB text through a
    // buffer of its size.
    const char *const rows[] = {
        "return pcall(cjson.encode, T)",
        "cjson.encode_keep_buffer(false) return pcall(cjson.encode, T)",
        "return cjson_safe.encode(T)",
        "return pcall(cjson.decode, J)",
        "return cjson_safe.decode(J)",
        // refused again and again, each time by the ceiling
        "local why for i = 1, 20 do local ok, e = pcall(cjson.encode, T) if ok then return 'made' end why = e end "
        "return false, why",
    };
    for (const char *row : rows) {
        SCOPED_TRACE(row);
        reload(kSmallCeiling);
        setBytes("S", std::string(1 << 20, 'x'));
        if (strchr(row, 'J')) setBytes("J", "[\"" + std::string(6 << 20, 'y') + "\"]");
        ASSERT_EQ(lua("T = {} for i = 1, 10 do T[i] = S end collectgarbage()"), "");
        size_t before = kavoz_lua_mem_used(vm->L);
        std::string out = lua(row);
        EXPECT_TRUE(out.rfind("false,", 0) == 0 || out.rfind("nil,", 0) == 0 || out.rfind("error:", 0) == 0)
            << out.substr(0, 80);
        EXPECT_TRUE(out.find("Out of memory") != std::string::npos ||
                    out.find("not enough memory") != std::string::npos ||
                    out.find("Memory allocation error in CJSON protected call") != std::string::npos)
            << out.substr(0, 80);
        EXPECT_LE(kavoz_lua_mem_used(vm->L), kSmallCeiling);
        ASSERT_EQ(lua("collectgarbage()"), "");
        EXPECT_LT(kavoz_lua_mem_used(vm->L), before + (static_cast<size_t>(256) << 10));
        EXPECT_EQ(lua("return #cjson.encode({S, S}), #cjson.decode('[\"' .. S .. '\"]')[1]"),
                  std::to_string(2 * (1 << 20) + 2 * 2 + 3) + "," + std::to_string(1 << 20));
    }
}

namespace {

// The process's resident memory, and its peak since the last reset, in KiB.
size_t status_kib(const char *field)
{
    FILE *f = fopen("/proc/self/status", "r");
    if (!f) return 0;
    char line[256];
    size_t kib = 0, n = strlen(field);
    while (fgets(line, sizeof line, f))
        if (strncmp(line, field, n) == 0) kib = strtoul(line + n + 1, nullptr, 10);
    fclose(f);
    return kib;
}

void reset_peak()
{
    FILE *f = fopen("/proc/self/clear_refs", "w");
    if (f) {
        fputs("5", f);
        fclose(f);
    }
}

} // namespace

// Calls that build a string in C before handing it to Lua weigh it against
// the ceiling first: one that does not fit is refused ("not enough memory",
// or nothing from the file readers) before its buffer is made, so the program
// does not grow by it.
TEST_F(LuaMemory, StringBuffersAreWeighedBeforeTheyAreMade)
{
    const size_t ceiling = static_cast<size_t>(32) << 20;
    write("big.bin", std::string(48 << 20, 'r'));
    const struct {
        const char *code, *want;
    } rows[] = {
        // 20 MiB of bytes make 26.7 MiB of text
        {"return pcall(b64encode, S20)", "not enough memory"},
        // 28 MiB of text make 21 MiB of bytes
        {"return pcall(b64decode, A28)", "not enough memory"},
        // 20 MiB of GB2312 pairs make 30 MiB of UTF-8
        {"return pcall(gb2312_to_utf8, G20)", "not enough memory"},
        {"return __resread('big.bin')", ""},
        {"return __resread('big.bin', 1, 40 << 20)", ""},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.code);
        reload(ceiling);
        if (strstr(row.code, "S20")) setBytes("S20", std::string(20 << 20, 's'));
        if (strstr(row.code, "A28")) setBytes("A28", std::string(28 << 20, 'A'));
        if (strstr(row.code, "G20")) {
            std::string pairs(20 << 20, '\xB0');
            for (size_t i = 1; i < pairs.size(); i += 2) pairs[i] = '\xA1';
            setBytes("G20", pairs);
        }
        ASSERT_EQ(lua("collectgarbage()"), "");
        reset_peak();
        const size_t before = status_kib("VmRSS:");
        std::string out = lua(row.code);
        const size_t grew = status_kib("VmHWM:") - before;
        if (*row.want)
            EXPECT_NE(out.find(row.want), std::string::npos) << out.substr(0, 80);
        else
            EXPECT_EQ(out, "") << out.substr(0, 80);
        EXPECT_LT(grew, static_cast<size_t>(8) << 10) << "KiB";
        EXPECT_LE(kavoz_lua_mem_used(vm->L), ceiling);
        ASSERT_EQ(lua("S20 = nil A28 = nil G20 = nil collectgarbage()"), "");
    }
    // What fits is made as before.
    EXPECT_EQ(lua("return #b64encode(string.rep('x', 3 << 20)), #b64decode(string.rep('A', 4 << 20)), "
                  "#__resread('big.bin', 1, 4 << 20)"),
              std::to_string(4 << 20) + "," + std::to_string(3 << 20) + "," + std::to_string(4 << 20));
    EXPECT_EQ(lua("return #gb2312_to_utf8(string.rep('\\176\\161', 2 << 20))"), std::to_string(6 << 20));
}

// A text's glyph outlines are weighed before they are laid out: in a font
// whose glyph is 32,000 points (the zig-zag font's 'C'), 400 of them would
// take some 110 MiB, more than the ceiling; the text is refused with "not
// enough memory" and the program does not grow by them.
TEST_F(LuaMemory, TextLayoutsAreWeighedBeforeTheyAreMade)
{
    const size_t ceiling = static_cast<size_t>(32) << 20;
    reload(ceiling);
    ASSERT_EQ(lua("return usemod('vg')"), "true");
    tt_test::Bytes zz = tt_test::build_font(tt_test::zigzag_spec(8));
    setBytes("ZZ", std::string(zz.begin(), zz.end()));
    ASSERT_EQ(lua("zf = vg_font_load_data('zz', ZZ) return type(zf)"), "userdata");
    // what fits is laid out as before
    ASSERT_EQ(lua("return vg_text('CSC', 0, 0, 'zz', 10):line_count()"), "1");
    ASSERT_EQ(lua("collectgarbage()"), "");
    reset_peak();
    const size_t before = status_kib("VmRSS:");
    std::string out =
        lua("return pcall(function() return vg_text(string.rep('C', 400), 0, 0, 'zz', 10):line_count() end)");
    const size_t grew = status_kib("VmHWM:") - before;
    EXPECT_NE(out.find("not enough memory"), std::string::npos) << out.substr(0, 80);
    EXPECT_LT(grew, static_cast<size_t>(8) << 10) << "KiB";
    EXPECT_LE(kavoz_lua_mem_used(vm->L), ceiling);
    // the same text set on a paint that was made smaller
    out = lua("local t = vg_text('S', 0, 0, 'zz', 10) "
              "return pcall(function() return t:set_text(string.rep('C', 400)):line_count() end)");
    EXPECT_NE(out.find("not enough memory"), std::string::npos) << out.substr(0, 80);
}

// The patterns of __reslist are matched where they stand in the cart's
// string: a long list of them makes no copies the ceiling would not see.
TEST_F(LuaMemory, ReslistPatternsAreNotCopied)
{
    reload(static_cast<size_t>(64) << 20);
    write("a1.png", "x");
    write("b2.gif", "x");
    // 2 Mi pieces in 4 MiB of text; the last one matches.
    ASSERT_EQ(lua("P = string.rep('z|', 2 << 20) .. '*.gif' collectgarbage()"), "");
    reset_peak();
    const size_t before = status_kib("VmRSS:");
    EXPECT_EQ(lua("local t = __reslist(P) return #t, t[1].name"), "1,b2.gif");
    const size_t grew = status_kib("VmHWM:") - before;
    EXPECT_LT(grew, static_cast<size_t>(8) << 10) << "KiB";
}

// The parameter and breadcrumb that `load` keeps for the next cart count
// toward the ceiling of the cart that gave them, then of the cart that gets
// them, until it takes the parameter away.
TEST_F(LuaMemory, LoadParametersCountTowardTheCeiling)
{
    const size_t ceiling = static_cast<size_t>(64) << 20, mib = static_cast<size_t>(1) << 20;
    reload(ceiling);
    ASSERT_EQ(lua("S = string.rep('p', 24 << 20) collectgarbage()"), "");
    // Two more copies of S do not fit beside it: refused, and nothing is kept.
    reset_peak();
    size_t before = status_kib("VmRSS:");
    std::string out = lua("return pcall(load, 'cart.lua', S, S)");
    EXPECT_NE(out.find("not enough memory"), std::string::npos) << out;
    EXPECT_LT(status_kib("VmHWM:") - before, static_cast<size_t>(8) << 10) << "KiB";
    EXPECT_EQ(vm->changePending, 0);
    // One copy fits, and counts while this cart runs.
    const size_t used = kavoz_lua_mem_used(vm->L);
    EXPECT_EQ(lua("load('cart.lua', 'b', S) load('cart.lua', '', S)"), "");
    EXPECT_GE(kavoz_lua_mem_used(vm->L), used + (24 << 20));
    EXPECT_LT(kavoz_lua_mem_used(vm->L), used + (25 << 20)); // the first call's copy is gone
    kavoz_vm_GameStep(vm);
    ASSERT_NE(vm->L, nullptr) << lastError();
    ASSERT_EQ(vm->biosRunning, 0) << lastError();
    // The next cart holds it until it takes it.
    EXPECT_GE(kavoz_lua_mem_used(vm->L), static_cast<size_t>(24) << 20);
    EXPECT_EQ(lua("return #__getparams(true)"), std::to_string(24 << 20));
    ASSERT_EQ(lua("collectgarbage()"), "");
    EXPECT_LT(kavoz_lua_mem_used(vm->L), 8 * mib);
}

// A finalizer that calls load while load makes room for its copies leaves
// every byte counted: the copies that stay and the pixels held beside them.
TEST_F(LuaMemory, LoadFromAFinalizerKeepsTheCountWhole)
{
    const size_t mib = static_cast<size_t>(1) << 20;
    reload(160 * mib);
    ASSERT_EQ(lua("usemod('vg') cv = vg_new(2048, 2048)"), ""); // 16 MiB of pixels
    ASSERT_EQ(lua("load('cart.lua', '', string.rep('b', 20 << 20)) collectgarbage()"), "");
    // Garbage whose finalizer loads; the next load's 40 MiB make a collection due.
    ASSERT_EQ(lua("T = string.rep('t', 40 << 20) setmetatable({}, {__gc = function() load('cart.lua', '', 'x') end}) "
                  "load('cart.lua', '', T) T = nil collectgarbage()"),
              "");
    EXPECT_EQ(std::string(vm->loadParam ? vm->loadParam : "").size(), 40 * mib);
    EXPECT_GE(kavoz_lua_mem_used(vm->L), 56 * mib); // the canvas and the copy
    EXPECT_LT(kavoz_lua_mem_used(vm->L), 60 * mib);
}

// A raster picture is weighed by the size its header gives before it is
// decoded: one that does not fit is refused without the program growing by
// its pixels, and pictures the cart dropped make room for the next.
TEST_F(LuaMemory, RasterPicturesAreWeighedBeforeTheyAreDecoded)
{
    reload(kSmallCeiling);
    const int side = 2560; // 25 MiB of pixels
    std::string big = png_bytes(side, side, 4, std::vector<uint8_t>((size_t)side * side * 4, 90));
    std::string mid = png_bytes(1536, 1536, 4, std::vector<uint8_t>((size_t)1536 * 1536 * 4, 90));
    write("big.png", big);
    setBytes("BIG", big);
    setBytes("MID", mid);
    ASSERT_EQ(lua("return usemod('vg')"), "true");
    const char *const rows[] = {"vg_load_picture('big.png')", "vg_load_picture_data(BIG)",
                                "vg_load_picture_data(BIG, 'png', 8, 8)"};
    for (const char *row : rows) {
        SCOPED_TRACE(row);
        carttest::LogCapture log;
        ASSERT_EQ(lua("collectgarbage()"), "");
        reset_peak();
        const size_t before = status_kib("VmRSS:");
        EXPECT_EQ(lua(std::string("return ") + row + " == nil"), "true");
        EXPECT_LT(status_kib("VmHWM:") - before, static_cast<size_t>(8) << 10) << "KiB";
        EXPECT_TRUE(log.has("picture: " + std::to_string((size_t)side * side * 4) +
                            " bytes of pixels refused: the cart's memory is full"));
    }
    // 9 MiB pictures made and dropped one after the other
    EXPECT_EQ(lua("for i = 1, 8 do if not vg_load_picture_data(MID) then return 'refused at ' .. i end end "
                  "return 'all made'"),
              "all made");
}

// img_loadwebp weighs what a decode will take (the source picture and the
// scaled output) before it runs, as img_load does: a small file scaled to
// 64 MiB of pixels is refused without the program growing by them.
TEST_F(LuaMemory, WebpScaledPastTheCeilingIsRefusedBeforeDecoding)
{
    reload(kSmallCeiling);
    setBytes("W", webp_bytes(64, 64, std::vector<uint8_t>((size_t)64 * 64 * 4, 90), false));
    carttest::LogCapture log;
    ASSERT_EQ(lua("collectgarbage()"), "");
    reset_peak();
    const size_t before = status_kib("VmRSS:");
    EXPECT_EQ(lua("return img_loadwebp(W, 32, 1, 2, 0, 0, 0, 0, 4096, 4096) == nil"), "true");
    EXPECT_LT(status_kib("VmHWM:") - before, static_cast<size_t>(8) << 10) << "KiB";
    EXPECT_TRUE(log.has("img_loadwebp: failed: decoding takes"));
    EXPECT_LE(kavoz_lua_mem_used(vm->L), kSmallCeiling);
    // one that fits still loads
    EXPECT_EQ(lua("local i = img_loadwebp(W, 32, 1, 2, 0, 0, 0, 0, 128, 96) return img_info(i)"), "128,96,32,5");
}
