// Script input, time, status, sound, microphone and gamepad functions,
// driven through the fake host.
#include <stdlib.h>

#include <string>
#include <vector>

#include "display/ram.h"
#include "script/api/api.h"
#include "vm_fixture.h"

namespace {

struct LuaInput : VmFixture {
    // Loads a cart with a draw callback and the given extra code; input reads
    // give the host's input from the next frame on.
    void cart(const std::string &code = "")
    {
        // The empty _draw comes first so the extra code can add _update or other globals; a cart
        // that defines _draw again replaces it, because Lua keeps the later assignment.
        write("c.lua", "function _draw() end\n" + code);
        load("c.lua");
        ASSERT_EQ(lastError(), "");
        ASSERT_NE(vm->L, nullptr);
        vm->inputSettle = 0;
    }

    void run(const std::string &code)
    {
        using namespace XLUA;
        // On failure the message that luaL_dostring leaves on the stack top is printed with the
        // assertion, so a broken snippet shows its Lua error.
        ASSERT_EQ(luaL_dostring(vm->L, code.c_str()), LUA_OK) << lua_tostring(vm->L, -1);
    }

    // Each call runs one VM frame; the tests queue one host input entry per frame before stepping.
    void frame() { kavoz_vm_GameStep(vm); }
};

// ---------------------------------------------------------------------------
// Buttons

TEST_F(LuaInput, BtnpAutoRepeatFollowsTheHardwareBlockSettings)
{
    // _update tests btnp(0) before it increments frame_no, so the log holds the 1-based frame of
    // the hold on which btnp fired.
    cart("log = {} function _update() if btnp(0) then log[#log + 1] = tostring(frame_no) end "
         "frame_no = (frame_no or 0) + 1 end");
    // Starting at 1 makes the first frame of the hold log as "1".
    run("frame_no = 1");
    // The first frame reports button 0 as both newly pressed and held. Later frames report it held
    // only, so the remaining btnp hits come from auto-repeat alone.
    auto held_for = [&](int frames) {
        fh.queueInput(1, 1);
        for (int i = 1; i < frames; i++) fh.queueInput(0, 1);
        for (int i = 0; i < frames; i++) frame();
        fh.queueInput(0, 0);
        frame(); // release: counters back to 0
    };
    held_for(30);
    EXPECT_EQ(eval("table.concat(log, ',')"), "1,15,16,20,24,28"); // defaults 15 and 4

    // Delay 3, interval 2 over 8 frames: the press fires on frame 1, a repeat on frame 3 (the
    // delay) and on frame 4, then every 2 frames on frames 6 and 8. The defaults give the same
    // shape: 15, 16, 20, 24, 28.
    run("log = {} frame_no = 1 btnpcfg(3, 2)");
    held_for(8);
    EXPECT_EQ(eval("table.concat(log, ',')"), "1,3,4,6,8");

    // With a delay of 255 nothing fires after the press, even across 30 held frames.
    run("log = {} frame_no = 1 btnpcfg(255)");
    held_for(30);
    EXPECT_EQ(eval("table.concat(log, ',')"), "1"); // 255: no auto-repeat
}

TEST_F(LuaInput, BtnAndBtnpReadTheirBytes)
{
    cart();
    // The first byte is the newly pressed mask and the second is the held mask. Held 0x85 minus
    // bit 7 gives 0x05, so btn() is 5; pressed 0x04 gives btnp() of 4.
    fh.queueInput(0x04, 0x85); // SYS (bit 7) held but not pressed this frame: dropped
    frame();
    const struct {
        const char *expr, *want;
    } cases[] = {
        {"btn()", "5"},       {"btnp()", "4"},        {"btn(0)", "true"},      {"btn(2)", "true"},
        {"btn(1)", "false"},  {"btn(2, 1)", "false"}, {"btn(2, 256)", "true"}, {"btn(34)", "true"},
        {"btn(7)", "false"},  {"btn(8)", "false"},    {"btnp(2)", "true"},     {"btnp(0)", "false"},
        {"btn('2')", "true"}, {"btn(2.7)", "true"},   {"btn({})", "true"}, // a table reads as 0
    };
    // btn(2, 256) behaves like btn(2, 0) while btn(2, 1) does not. The string '2' and the float
    // 2.7 both read as button 2.
    for (const auto &c : cases) EXPECT_EQ(eval(c.expr), c.want) << c.expr;
}

TEST_F(LuaInput, BtnpcfgAndInputcfgStoreLowBytesAndReturnPreviousValues)
{
    cart();
    // The fields are set directly so that btnpcfg's returned previous values are known: delay 15,
    // interval 4.
    kavoz_hwstate *hw = vm->ram->hwstate;
    hw->btnp_delay = 15;
    hw->btnp_interval = 4;
    EXPECT_EQ(eval("select('#', btnpcfg())"), "2");
    // 300 keeps only its low byte, 300 - 256 = 44. The call still returns the old pair 15,4, and
    // the interval is left alone.
    EXPECT_EQ(eval("(function() local a, b = btnpcfg(300) return a .. ',' .. b end)()"), "15,4");
    EXPECT_EQ(hw->btnp_delay, 44);
    EXPECT_EQ(hw->btnp_interval, 4);
    // A nil first argument leaves the delay at 44 and changes only the interval, to 7.
    EXPECT_EQ(eval("(function() local a, b = btnpcfg(nil, 7) return a .. ',' .. b end)()"), "44,4");
    EXPECT_EQ(hw->btnp_interval, 7);
    EXPECT_EQ(eval("btnpcfg('x')").rfind("error:", 0), 0u); // optional integers raise for non-numbers

    // 257 is stored as 1, its low byte, and the previous mode 0 is returned; the next line checks
    // the stored value in the draw state.
    EXPECT_EQ(eval("inputcfg(257)"), "0");
    EXPECT_EQ(vm->ram->drawstate->input_mode, 1);
    EXPECT_EQ(eval("inputcfg()"), "1");
}

// The same host input is reported on two frames, once in mode 0 and once in mode 1, to show which
// fields each mode passes through.
TEST_F(LuaInput, PointerAndKeysInMouseModeAndTouchMode)
{
    cart();
    kavoz_host_input r{};
    r.x = 12;
    r.y = -3;
    r.mouseButtons = 5;
    r.wheel = -1;
    r.touchId = 9;
    r.touchValue = 8;
    r.key = 'a';
    r.keyText = "a";
    fh.inputQueue.push_back(r);
    // Pushed twice because each frame consumes one queued entry.
    fh.inputQueue.push_back(r);
    frame(); // touch mode: no regions, no keys
    // In touch mode the fourth and fifth values come from touch regions, and none are defined, so
    // the host's id 9 and value 8 are replaced by 0,0.
    EXPECT_EQ(eval("table.concat({touch()}, ',')"), "12,-3,5,0,0,255");
    EXPECT_EQ(eval("stat(30)"), "false");
    EXPECT_EQ(eval("stat(31)"), "");
    run("inputcfg(1)");
    frame(); // mouse and keyboard mode: the host's values
    EXPECT_EQ(eval("table.concat({touch()}, ',')"), "12,-3,5,9,8,255");
    EXPECT_EQ(eval("stat(30)"), "true");
    EXPECT_EQ(eval("stat(31)"), "a");
    // Pointer x, y and buttons come back as floats through stat 32 to 34.
    EXPECT_EQ(eval("stat(32) .. ',' .. stat(33) .. ',' .. stat(34)"), "12.0,-3.0,5.0");
}

// ---------------------------------------------------------------------------
// Touch regions

TEST_F(LuaInput, TouchdefRegions)
{
    cart();
    // Queues a pointer at (x, y) with no buttons, steps one frame and returns the touched region's
    // id and value as "id:value".
    auto touch_at = [&](int16_t x, int16_t y) {
        fh.queueInput(0, 0, x, y);
        frame();
        return eval("(function() local x, y, b, id, v = touch() return id .. ':' .. v end)()");
    };
    // The return value is the number of regions now defined. The value argument is omitted here,
    // and the region reports value 1.
    EXPECT_EQ(eval("touchdef(5, 0, 0, 0, 10, 10)"), "1"); // rectangle, value 1
    EXPECT_EQ(touch_at(0, 0), "5:1");
    EXPECT_EQ(touch_at(9, 9), "5:1");
    EXPECT_EQ(touch_at(10, 5), "0:0");                       // right and bottom are exclusive
    EXPECT_EQ(eval("touchdef(5, 0, 0, 0, 20, 20, 1)"), "1"); // same id and value: replaced
    EXPECT_EQ(touch_at(15, 15), "5:1");
    EXPECT_EQ(eval("touchdef(6, 0, 0, 0, 30, 30, 4)"), "2"); // overlapping, later in the list
    EXPECT_EQ(touch_at(5, 5), "5:1");                        // the earlier region wins
    EXPECT_EQ(touch_at(25, 25), "6:4");
    // A table of coordinates followed by too few arguments removes id 5 instead of adding a
    // triangle, so the count drops to 0.
    EXPECT_EQ(eval("touchdef(5, 0, {0, 0, 10, 0, 0, 10})"), "0"); // fewer than 6 arguments: cleared
    EXPECT_EQ(touch_at(5, 5), "0:0");
    EXPECT_EQ(eval("touchdef(5, 0, {0, 0, 10, 0, 0, 10}, 0, 0, 0, 2)"), "1"); // triangle, value 2
    EXPECT_EQ(touch_at(2, 2), "5:2");
    EXPECT_EQ(touch_at(8, 8), "0:0");
    // 5 or 17 numbers: a region that never matches.
    EXPECT_EQ(eval("touchdef(7, 0, {0, 0, 50, 0, 0}, 0, 0, 0)"), "2");
    EXPECT_EQ(eval("touchdef(8, 0, {0,0,50,0,50,50,0,50,0,0,0,0,0,0,0,0,0}, 0, 0, 0)"), "3");
    EXPECT_EQ(touch_at(20, 1), "0:0");
    // Eight points (16 numbers): an octagon-ish square is used whole.
    EXPECT_EQ(eval("touchdef(9, 0, {40,40, 60,40, 70,50, 70,60, 60,70, 40,70, 30,60, 30,50}, 0, 0, 0, 3)"), "4");
    EXPECT_EQ(touch_at(50, 55), "9:3");
    EXPECT_EQ(touch_at(31, 69), "0:0");
    // The second word is stored.
    run("touchdef(10, 77, 0, 0, 1, 1)");
    // The newest region is last in hotRegions, so its stored second argument can be read back
    // directly.
    const kavoz_hotrect *last = static_cast<const kavoz_hotrect *>(vm->hotRegions.items[vm->hotRegions.count - 1]);
    EXPECT_EQ(last->user, 77);
    EXPECT_EQ(eval("touchdef()"), "0");
}

// ---------------------------------------------------------------------------
// Time

TEST_F(LuaInput, TimeAndDates)
{
    cart();
    // 45 frames give 1.5 seconds, which matches 30 frames per second.
    vm->frameCount = 45;
    EXPECT_EQ(eval("time()"), "1.5");
    EXPECT_EQ(eval("t()"), "1.5");
    // Sets the fake host's clock to a fixed epoch second, so utcsec and dateless utcdate calls
    // give known results.
    kavoz_host_clock_update(fh.host(), 1700000000, 0, true);
    EXPECT_EQ(eval("utcsec()"), "1700000000");
    const struct {
        const char *expr, *want;
    } cases[] = {
        {"utcdate('!%Y-%m-%d', 0)", "1970-01-01"},
        {"utcdate('!*t', 0).month", "1"},
        {"utcdate('!*t', 0).year", "1970"},
        {"utcdate('!*t', 0).wday", "5"}, // a Thursday
        {"utcdate('!*t', 0).yday", "1"},
        {"utcdate('!*t', 86400 * 59).day", "1"}, // 1 March 1970
        {"utcdate('!%Y%', 0)", "1970%"},         // a lone '%' at the end stays
        {"utcdate('!%%%H', 3600)", "%01"},
        {"utcdate('!%Ey %Od', 0)", "70 01"}, // modified conversions
        {"utcdate('!%Y')", "2023"},          // the host's clock
        {"utcdate(12)", "12"},               // a number is a format
        {"type(utcdate('*t', 0).isdst)", "boolean"},
    };
    for (const auto &c : cases) EXPECT_EQ(eval(c.expr), c.want) << c.expr;
    // Conversions the C library does not define are refused, as Lua's os.date does.
    for (const char *bad : {"utcdate('%Q', 0)", "utcdate('!%E', 0)", "utcdate('%Ez', 0)", "utcdate('%O', 0)",
                            "utcdate('%\\0', 0)", "utcdate({})", "utcdate('%Y', 'x')"})
        EXPECT_EQ(eval(bad).rfind("error:", 0), 0u) << bad;
    // The refused specifier is named in the error text.
    EXPECT_NE(eval("utcdate('%Q', 0)").find("invalid conversion specifier '%Q'"), std::string::npos);
}

// ---------------------------------------------------------------------------
// stat and statctl

TEST_F(LuaInput, StatTable)
{
    // Passing a _draw replaces the one cart() prepends, which leaves the cart otherwise empty.
    cart("function _draw() end");
    // With a 1,000,000-per-second counter, the previous frame took 10,000 counts (10 ms), and the
    // current frame starts 40,000 counts (40 ms) after the previous one began.
    fh.perfFreq = 1000000;
    fh.prevFrameStart = 1000000;
    fh.prevFrameEnd = 1010000;
    fh.frameStart = 1040000;
    kavoz_host_clock_update(fh.host(), 1700000000, 0, true);
    // Reloads with a path, a crumbs string and a parameter; stat(100) and stat(6) read back the
    // last two.
    kavoz_vm_load(vm, "x.lua", "crumbs", "param");
    // Channel fields are written directly after the load, so the stat reads see these values and
    // not whatever the reload left behind.
    kavoz_audio_state &a = vm->audio;
    a.ch[0].sfx = -1;
    a.ch[1].sfx = 7;
    // The position 5.7 is reported by stat(21) and stat(51) as 5.0.
    a.ch[1].pos = 5.7f;
    a.ch[2].sfx = 64; // 64 and above are idle
    a.pattern = 3;
    a.patterns_played = 2;
    a.speed = 16;
    a.position = 2.5f;
    // The queued count is returned by the next GetPerfCount. stat(12) gives 2500, that is
    // 2,500,000 counts at 1,000,000 per second, in milliseconds.
    fh.perfCounts = {2500000}; // the next GetPerfCount
    const struct {
        const char *expr, *want;
    } cases[] = {
        {"stat(1)", "0.25"},     {"stat(2)", "0.5"},
        {"stat(3)", "0"},        {"math.type(stat(3))", "integer"},
        {"stat(4)", ""},         {"stat(5)", "14.0"},
        {"stat(6)", "param"},    {"stat(7)", "25.0"},
        {"stat(8)", "30.0"},     {"stat(12)", "2500"},
        {"stat(16)", "-1.0"},    {"stat(17)", "7.0"},
        {"stat(18)", "-1.0"},    {"stat(47)", "7.0"},
        {"stat(20)", "-1.0"},    {"stat(21)", "5.0"},
        {"stat(51)", "5.0"},     {"stat(24)", "3"},
        {"stat(54)", "3"},       {"stat(25)", "2"},
        {"stat(26)", "40"},      {"stat(27)", "0"},
        {"stat(28)", "false"},   {"stat(29)", "0.0"},
        {"stat(90)", "2023"},    {"stat(96) >= 1 and stat(96) <= 7", "true"},
        {"stat(97)", "0.04"},    {"stat(100)", "crumbs"},
        {"stat(108)", "32.0"},   {"stat(120)", "false"},
        {"stat(122)", "false"},  {"stat(123)", "0"},
        {"stat(200)", "0"},      {"stat(-1)", "0"},
        {"stat(0) > 0", "true"}, {"stat('x') > 0", "true"}, // a non-number reads as 0
    };
    for (const auto &c : cases) EXPECT_EQ(eval(c.expr), c.want) << c.expr;
    fh.perfCounts = {3250000};
    // 3,250,000 counts is 3.25 seconds, returned as whole seconds 3 and fraction 0.25.
    EXPECT_EQ(eval("(function() local s, f = stat(89) return s .. ',' .. f end)()"), "3,0.25");
    a.pattern = -1;
    EXPECT_EQ(eval("stat(24)"), "-1");
}

TEST_F(LuaInput, StatctlTable)
{
    cart();
    kavoz_ram *ram = vm->ram;
    kavoz_drawstate *ds = ram->drawstate;
    kavoz_hwstate *hw = ram->hwstate;
    // As a signed 32-bit value 0xFF102030 is 4279246896 - 4294967296 = -15720400, which is what
    // statctl returns for altc.
    ds->alt_color = 0xFF102030u;
    ds->tline_off_x = 200;
    hw->map_width = 128;
    hw->color_mask = 0x0F;
    // The global starts cleared so the dfps cases return false, then true. The last write sets it
    // false, which the check after the loop expects.
    kavoz_g_dbgShowFps = 0;
    const struct {
        const char *expr, *want;
    } cases[] = {
        {"statctl('altc')", "-15720400"}, // returns without changing
        {"statctl('altc', 5)", "-15720400"},
        {"statctl('altc')", "5"},
        {"statctl('al')", "0"},
        {"statctl('zzzz', 3)", "0"},
        {"statctl(1234)", "0"},
        {"statctl('tlmx')", "200"},
        {"statctl('tlmx', 300)", "200"},
        {"statctl('tlmxyz')", "44"}, // the first four characters count
        {"statctl('mapw', 64)", "128"},
        {"statctl('colm', 0x1F3)", "15"}, // not 8 bpp: the mask byte alone
        {"statctl('colm')", "243"},
        {"statctl('nedf', 2)", "0"},
        {"statctl('sprm', 0x60)", "0"},
        {"statctl('scrm')", "96"},
        {"statctl('dfps', 1)", "false"},
        {"statctl('dfps', false)", "true"},
        {"statctl('oers', -1)", "16000"},
        {"statctl('oers', 8000)", "16000"},
        {"statctl('oers')", "8000"},
        {"statctl('odrs', 48000)", "16000"},
        {"statctl('oedm', 200)", "60"},
        {"statctl('oedm', -3)", "-56"}, // stored as a byte, returned signed
        {"statctl('oedm')", "60"},
        {"statctl('oddm', 20)", "60"},
        {"statctl('oecp', -1)", "6"},
        {"statctl('oecp', 10)", "6"},
        {"statctl('oeap', 1)", "0"},
        {"statctl('oeap', 2)", "1"},
        {"statctl('oeap', 9)", "2"},
        {"statctl('oeap')", "0"},
        {"statctl('oebt', -5)", "0"},
        {"statctl('oebt', 24000)", "0"},
        {"statctl('oebt')", "24000"},
        {"statctl('orst')", "true"},
        {"statctl('orst', 0)", "true"},
    };
    // Each statctl call returns the value held before its write, so the cases must run in this
    // order: each expected value depends on the calls above it.
    for (const auto &c : cases) EXPECT_EQ(eval(c.expr), c.want) << c.expr;
    EXPECT_EQ(hw->map_width, 64);
    // The nedf write reached the hardware control byte.
    EXPECT_EQ(hw->control_byte, 2);
    EXPECT_EQ(kavoz_g_dbgShowFps, 0);
    // true selects the encoder settings and false the decoder settings. They hold the oe* and od*
    // writes separately: 8000 Hz versus 48000 Hz.
    const kavoz_opus_cfg *enc = kavoz_vm_opus_cfg(vm, true);
    const kavoz_opus_cfg *dec = kavoz_vm_opus_cfg(vm, false);
    EXPECT_EQ(enc->sample_rate, 8000);
    EXPECT_EQ(dec->sample_rate, 48000);
    EXPECT_EQ(dec->frame_ms, 20);
    EXPECT_EQ(enc->complexity, 10);
    // 2048 comes from the oeap 0 read at the end of the cases. 2048 and 2049 are Opus's VOIP and
    // AUDIO application constants.
    EXPECT_EQ(enc->application, 2048);
    EXPECT_EQ(enc->bitrate, 24000);
}

TEST_F(LuaInput, StatctlColourMaskOn8Bpp)
{
    // The header selects an 8 bpp definition, which the assertion below checks before the mask
    // split is tested.
    write("c8.kvz", "X-64x64_8\n__lua__\nfunction _draw() end\n");
    load("c8.kvz");
    ASSERT_EQ(lastError(), "");
    ASSERT_EQ(vm->ram->def->bpp, 8);
    kavoz_hwstate *hw = vm->ram->hwstate;
    hw->color_mask = 0xFF;
    hw->read_mask8 = 0x0F;
    // On 8 bpp, colm packs read_mask8 above color_mask: the old value is 0x0F << 8 | 0xFF =
    // 0x0FFF. Writing 0x12345 stores its low byte 0x45 and the next byte 0x23; the 0x1 above is
    // dropped.
    EXPECT_EQ(eval("statctl('colm', 0x12345)"), std::to_string(0x0FFF));
    EXPECT_EQ(hw->color_mask, 0x45);
    EXPECT_EQ(hw->read_mask8, 0x23);
}

// ---------------------------------------------------------------------------
// Sound effects and music

// Effect n: every note pitch 33, triangle, full volume, speed 1.
static void tone(kavoz_vm *vm, int n)
{
    // Each effect is a fixed-size record of 16-bit note words, and the speed byte sits at a fixed
    // offset in the same record.
    uint8_t *rec = vm->ram->sfx + KAVOZ_AUDIO_SFX_SIZE * n;
    for (int i = 0; i < KAVOZ_AUDIO_SFX_NOTES; i++) {
        // Pitch occupies the low 6 bits, the waveform the next 3 and the volume the next 3, so
        // this is 33 + 7 * 512 = 3617. The word is stored low byte first.
        uint16_t w = 33 | (0 << 6) | (7 << 9);
        rec[2 * i] = w & 0xff;
        rec[2 * i + 1] = w >> 8;
    }
    rec[KAVOZ_AUDIO_SFX_SPEED] = 1;
}

// True as soon as any sample is nonzero; an empty buffer counts as silent.
static bool has_sound(const std::vector<int16_t> &buf)
{
    for (int16_t s : buf)
        if (s != 0) return true;
    return false;
}

TEST_F(LuaInput, SfxAndMusicReachTheSynthesiser)
{
    cart();
    tone(vm, 3);
    frame();
    ASSERT_FALSE(fh.audio.empty());
    // Before any sfx call the frame still hands audio to the host, but every sample is zero.
    EXPECT_FALSE(has_sound(fh.audio.back())); // silent VM
    run("sfx(3.9)");                          // truncated: effect 3, channel chosen automatically
    EXPECT_EQ(eval("stat(16)"), "3.0");
    frame();
    EXPECT_TRUE(has_sound(fh.audio.back()));
    run("sfx(-1, 0)");
    EXPECT_EQ(eval("stat(16)"), "-1.0");
    // Channel 2 stays idle, so stat(18) still reads -1.
    run("sfx(3, 2, 40)"); // offset above 31: nothing
    EXPECT_EQ(eval("stat(18)"), "-1.0");
    run("sfx(3, 2, 4)");
    // stat(22) reports the channel's note offset, which starts at the requested 4.
    EXPECT_EQ(eval("stat(18) .. ',' .. stat(22)"), "3.0,4.0");
    run("sfx(-1, 2)");

    // Pattern 0 plays effect 3 on channel 0, the others silent.
    uint8_t *pat = vm->ram->music;
    // The first byte of pattern 0 names effect 3 for channel 0; 0x40, at or above 64, leaves the
    // other channels idle.
    pat[0] = 3;
    pat[1] = pat[2] = pat[3] = 0x40;
    // With no argument music starts at pattern 0, and effect 3 appears on channel 0 at once.
    run("music()");
    EXPECT_EQ(eval("stat(24)"), "0");
    EXPECT_EQ(eval("stat(16)"), "3.0");
    frame();
    EXPECT_TRUE(has_sound(fh.audio.back()));
    run("music(-1)");
    frame();
    EXPECT_EQ(eval("stat(24)"), "-1");
    EXPECT_EQ(eval("stat(16)"), "-1.0");
}

// ---------------------------------------------------------------------------
// Cart PCM

static std::string pair(const std::string &call)
{
    // Wraps a call so both results are joined as "a,b". If the call returns fewer than two values,
    // the concatenation raises and eval yields its error text.
    return "(function() local a, b = " + call + " return a .. ',' .. b end)()";
}

TEST_F(LuaInput, WaveQueueAccounting)
{
    cart();
    // A fresh cart has no PCM queue until wave('I') creates one.
    ASSERT_EQ(vm->pcm.ring, nullptr);
    const struct {
        const char *call, *want;
    } cases[] = {
        {"wave()", "0,0"}, // no queue yet: no free space
        {"wave('L')", "0,0"},
        {"wave('I')", "160000,0"}, // creates the 80000-sample queue
        {"wave()", "160000,0"},
        {"wave('L')", "0,0"},
        {"wave(string.rep('\\1\\0', 100))", "200,200"}, // raw: 100 samples
        {"wave('L')", "200,0"},
        {"wave()", "159800,0"},
        {"wave(string.rep('\\1\\0', 100), 0)", "0,0"},          // first below 1
        {"wave(string.rep('\\1\\0', 100), 5, 4)", "0,0"},       // empty range
        {"wave(string.rep('\\1\\0', 100), 1, 7)", "6,6"},       // bytes 1..7: three whole samples
        {"wave(string.rep('\\1\\0', 100), 199, 500)", "2,2"},   // last clipped to the length
        {"wave(string.rep('\\0', 10), 1, 10, 0, 8000)", "0,0"}, // only 16000 Hz
        {"wave(string.rep('\\0', 10), 1, 10, 0, 0, 8)", "0,0"}, // only 16 bits
        {"wave(string.rep('\\213', 10), 1, 10, 2)", "10,10"},   // A-law: a sample per byte
        {"wave(string.rep('\\0', 10), 1, 10, 1)", "20,10"},     // ADPCM: two samples per byte
        {"wave(string.rep('\\0', 10), 1, 10, 9)", "0,0"},       // unknown type
        {"wave('L')", "268,0"},                                 // 100 + 3 + 1 + 10 + 20 samples
        {"wave('x')", "0,0"},
        {"wave('R')", "160000,0"},
        {"wave('L')", "0,0"},
        {"wave(string.rep('\\0', 200000))", "160000,160000"}, // only what fits is taken
        {"wave()", "0,0"},
        {"wave(12)", "0,0"}, // a number is its text: two bytes, one sample that does not fit
        {"wave('D')", "0,0"},
        {"wave('L')", "0,0"},
    };
    // wave() reports free bytes and wave('L') reports queued bytes, two per sample. The
    // 80000-sample queue starts with 160000 free, and 134 queued samples read as 268.
    for (const auto &c : cases) EXPECT_EQ(eval(pair(c.call)), c.want) << c.call;
    // After wave('D') the queue is gone again.
    EXPECT_EQ(vm->pcm.ring, nullptr);
    // A second argument that is not a number raises.
    EXPECT_EQ(eval("wave('x', 'y')").rfind("error:", 0), 0u);
}

TEST_F(LuaInput, QueuedPcmIsMixedByTheFrameStepAndFreedWithTheCart)
{
    cart();
    // Bytes 0xe8, 0x03 form the little-endian sample 1000, so 600 samples of value 1000 are
    // queued.
    run("local s = '' for i = 1, 600 do s = s .. string.char(0xe8, 0x03) end wave(s)"); // 600 x 1000
    fh.audio.clear();
    frame();
    ASSERT_EQ(fh.audio.size(), 1u);
    // One frame mixes 533 samples. That leaves 600 - 533 = 67 samples, or 134 bytes, in the queue.
    ASSERT_EQ(fh.audio[0].size(), 533u);
    EXPECT_EQ(fh.audio[0][0], 1000);
    EXPECT_EQ(fh.audio[0][532], 1000);
    EXPECT_EQ(eval(pair("wave('L')")), "134,0"); // 67 samples left
    frame();
    // The second frame plays the 67 remaining samples (indices 0 to 66), and silence follows from
    // index 67.
    EXPECT_EQ(fh.audio[1][66], 1000);
    EXPECT_EQ(fh.audio[1][67], 0);
    EXPECT_EQ(eval(pair("wave('L')")), "0,0");
    ASSERT_NE(vm->pcm.ring, nullptr);
    load("c.lua"); // a cart load clears the state
    EXPECT_EQ(vm->pcm.ring, nullptr);
}

// ---------------------------------------------------------------------------
// Microphone

TEST_F(LuaInput, MicpollEncodesRecordedSamples)
{
    cart("usemod('mic')");
    std::vector<int16_t> rec(700);
    for (size_t i = 0; i < rec.size(); i++) rec[i] = static_cast<int16_t>(i);
    // Each micpoll takes samples from the fake host's buffer, so it is refilled before every poll
    // whose length matters.
    fh.micSamples = rec;
    // Raw: up to max(count, 533) samples as their bytes.
    EXPECT_EQ(eval("#micpoll(3, 100)"), "1066");
    EXPECT_EQ(eval("(function() local s = micpoll(3, 100) return s:byte(1) .. ',' .. s:byte(2) end)()"), "21,2");
    fh.micSamples = rec;
    // 533 samples packed two to a byte give 266 bytes, plus one for the odd sample: 267.
    EXPECT_EQ(eval("#micpoll(3, 533, 1)"), "267"); // ADPCM: two samples per byte, the odd one alone
    fh.micSamples = rec;
    EXPECT_EQ(eval("#micpoll(3, 533, 2)"), "533"); // A-law: a byte per sample
    fh.micSamples = rec;
    EXPECT_EQ(eval("select('#', micpoll(3, 533, 7))"), "0"); // unknown codec: nothing
    fh.micSamples.clear();
    // With nothing recorded, micpoll returns no values at all rather than an empty string.
    EXPECT_EQ(eval("select('#', micpoll(3))"), "0");
}

TEST_F(LuaInput, MicpollOpusUsesTheEncodingSettings)
{
    cart("usemod('mic')");
    std::vector<int16_t> tone(16000);
    // A square wave of plus and minus 8000 that switches every 20 samples.
    for (size_t i = 0; i < tone.size(); i++) tone[i] = static_cast<int16_t>(8000 * ((i / 20) % 2 ? 1 : -1));
    fh.micSamples = tone;
    // The Opus encoder is created on the first Opus poll, not when the cart loads.
    ASSERT_EQ(vm->pcm.opus_enc, nullptr);
    // 60 ms at 16000 Hz: count limited to two frames (1920 samples): one
    // whole frame fits the scratch buffer.
    std::string n = eval("(function() local s = micpoll(3, 16000, 3) return s and #s or 0 end)()");
    EXPECT_GT(std::stoi(n), 2);
    ASSERT_NE(vm->pcm.opus_enc, nullptr);
    EXPECT_EQ(vm->pcm.opus_enc->cfg.application, 2048);
    // 60 ms at 16000 Hz is 960 samples, so two frames take 1920 samples from the host.
    EXPECT_EQ(fh.micSamples.size(), 16000u - 1920u);
    // The application reaches the encoder only after "orst".
    run("statctl('oeap', 1)");
    // Changing oeap alone does not alter an encoder that already exists.
    EXPECT_EQ(vm->pcm.opus_enc->cfg.application, 2048);
    run("statctl('orst', 0)");
    // orst drops the encoder, and the next Opus poll builds a new one from the current settings:
    // application index 1 gives 2049.
    EXPECT_EQ(vm->pcm.opus_enc, nullptr);
    run("micpoll(3, 16000, 3)");
    ASSERT_NE(vm->pcm.opus_enc, nullptr);
    EXPECT_EQ(vm->pcm.opus_enc->cfg.application, 2049);
    run("micpoll(1)"); // resets the encoder, empties the host's queue
    EXPECT_TRUE(fh.micSamples.empty());
}

TEST_F(LuaInput, MicpollModes)
{
    cart("usemod('mic')");
    // 700 samples of constant value 100; the spectrum fields are fixed so the mode 4 results are
    // predictable.
    fh.micSamples.assign(700, 100);
    fh.spectrum.peakBin = 16;
    fh.spectrum.peakValue = 900;
    fh.spectrum.mean = 40;
    for (int i = 0; i < 128; i++) fh.spectrum.mag[i] = static_cast<int16_t>(i * 2 + 1);
    EXPECT_EQ(eval("micpoll(2)"), "700");
    EXPECT_EQ(eval("table.concat({micpoll(4, 1)}, ',')"), "40,16,900,1");
    EXPECT_EQ(eval("select('#', micpoll(4, 200))"), "4");
    // A count of 200 is capped at the 128 magnitudes. t[1] is mag[0] = 1 and t[128] is mag[127] =
    // 127 * 2 + 1 = 255.
    EXPECT_EQ(eval("(function() local a, b, c, t = micpoll(4, 200) return a .. ',' .. b .. ',' .. c .. ':' .. #t "
                   ".. ':' .. t[1] .. ',' .. t[128] end)()"),
              "40,16,900:128:1,255");
    EXPECT_EQ(eval("(function() local t = select(4, micpoll(4, 3)) return #t end)()"), "3");
    EXPECT_EQ(eval("select('#', micpoll(1))"), "0");
    // micpoll(1) emptied the host's queue, so the available count reads 0.
    EXPECT_EQ(eval("micpoll(2)"), "0");
    // With the host's pollMicBuffer slot removed, mode 2 returns nothing instead of a count.
    fh.clearSlot(&kavoz_host_ops::pollMicBuffer);
    EXPECT_EQ(eval("select('#', micpoll(2))"), "0");
}

// A Lua error raised while the host holds its microphone lock (here: no
// memory for the spectrum table) leaves the lock released.
static bool g_failAlloc = false;
// Follows Lua's allocator protocol: a zero size frees. While failing is switched on, any request
// that grows a block fails (a new block counts as growing from 0), while shrinks still go through
// realloc.
static void *failing_alloc(void *, void *ptr, size_t osize, size_t nsize)
{
    if (nsize == 0) {
        free(ptr);
        return nullptr;
    }
    if (g_failAlloc && nsize > (ptr ? osize : 0)) return nullptr;
    return realloc(ptr, nsize);
}

TEST_F(LuaInput, ErrorInsideTheMicrophoneCallbackReleasesTheHostLock)
{
    using namespace XLUA;
    cart("usemod('mic') function spectrum() return micpoll(4, 200) end");
    lua_State *L = vm->L;
    void *ud = nullptr;
    // The old allocator and its userdata are saved so they can be restored at the end. The
    // fixture's state keeps living after this test's failure.
    lua_Alloc old = lua_getallocf(L, &ud);
    lua_setallocf(L, failing_alloc, nullptr);
    run("spectrum()"); // warm: call frames exist
    // The poll count taken before the failing call shows that exactly one more host poll happened
    // during it.
    int polls = fh.count("pollMicBuffer");
    lua_getglobal(L, "spectrum");
    g_failAlloc = true;
    // With no message handler, the refused allocation surfaces as LUA_ERRMEM from pcall.
    int status = lua_pcall(L, 0, 0, 0);
    g_failAlloc = false;
    EXPECT_EQ(status, LUA_ERRMEM);
    // Removes the error object that pcall left on the stack.
    lua_pop(L, 1);
    lua_setallocf(L, old, ud);
    EXPECT_EQ(fh.count("pollMicBuffer"), polls + 1); // the error came from inside the host's call
    EXPECT_TRUE(fh.micLockFree());
    // With the normal allocator back, the same function returns all four values, so the failed
    // call left nothing stuck.
    EXPECT_EQ(eval("select('#', spectrum())"), "4");
}

// ---------------------------------------------------------------------------
// Gamepads

TEST_F(LuaInput, PadStateFunctions)
{
    cart();
    // The pad functions are not globals until the module is loaded.
    EXPECT_EQ(eval("pad_state"), "nil"); // only after usemod
    EXPECT_EQ(eval("usemod('pad')"), "true");
    // MENU is bit 16 (65536), L3 bit 14 (16384) and A bit 0 (1).
    EXPECT_EQ(eval("PAD.MENU .. ',' .. PAD.L3 .. ',' .. PAD.A"), "65536,16384,1");
    kavoz_host_input r{};
    // Pad 1 holds A and L2 with four stick values and a connected flag. pad_state(1) reads 1 +
    // 4096 = 4097, so L2 is bit 12.
    r.pads[1] = {KAVOZ_PAD_A | KAVOZ_PAD_L2, -100, 200, 3, -4, 1};
    fh.inputQueue.push_back(r);
    frame();
    const struct {
        const char *expr, *want;
    } cases[] = {
        {"pad_state()", "0"},
        {"pad_state(1)", "4097"},
        {"pad_state(2)", "0"},
        {"pad_btn(PAD.A, 1)", "true"},
        {"pad_btn(PAD.B, 1)", "false"},
        {"pad_btn(0, 1)", "false"},
        {"pad_btn(PAD.A)", "false"},
        {"table.concat({pad_stick(1)}, ',')", "-100,200,3,-4"},
        {"table.concat({pad_stick(5)}, ',')", "0,0,0,0"},
        {"pad_conn(1)", "true"},
        {"pad_conn()", "false"},
        {"pad_assys()", "false"},
        {"pad_assys(1)", "true"},
        {"pad_assys(nil)", "true"},
        {"pad_assys(false)", "false"},
    };
    // The pad index defaults to 0, which has nothing set. An index with no pad, such as 5, reads
    // as zeros, and a mask of 0 matches no button.
    for (const auto &c : cases) EXPECT_EQ(eval(c.expr), c.want) << c.expr;
    EXPECT_EQ(eval("pad_btn()").rfind("error:", 0), 0u);
    EXPECT_EQ(eval("pad_state('x')").rfind("error:", 0), 0u);
}

// Records what the fake driver reports and the last connect request it received.
struct FakeDriver {
    int found = 2;
    int lastConnectIndex = -1, lastConnectSlot = -1;
};
// A global, because the driver callbacks reach it only through the user pointer. The test resets
// it before installing the driver.
static FakeDriver g_drv;

// Fills at most min(max, found) entries, each with a distinct last address byte and an rssi of -40
// - i, but always returns found.
static int drv_list(void *user, kavoz_pad_dev_t *devs, int max)
{
    FakeDriver *d = static_cast<FakeDriver *>(user);
    for (int i = 0; devs && i < max && i < d->found; i++) {
        const uint8_t addr[6] = {0xAB, 0x01, 0x02, 0x03, 0x04, static_cast<uint8_t>(i)};
        memcpy(devs[i].addr, addr, 6);
        // The 'x' filling leaves no terminator; the test expects the name to come back as 64
        // characters.
        memset(devs[i].name, 'x', sizeof devs[i].name); // not terminated
        devs[i].rssi = static_cast<int8_t>(-40 - i);
    }
    return d->found; // may claim more than fits
}
static bool drv_connect(void *user, int index, int slot)
{
    FakeDriver *d = static_cast<FakeDriver *>(user);
    d->lastConnectIndex = index;
    d->lastConnectSlot = slot;
    return true;
}
// Only slot 0 has a device, so pad_info(1) gets false from here and returns nil.
static bool drv_info(void *, int slot, kavoz_pad_dev_t *dev)
{
    if (slot != 0) return false;
    strcpy(dev->name, "pad0");
    return true;
}
static const char *drv_status(void *) { return "fake:2"; }

TEST_F(LuaInput, PadDriverFunctions)
{
    cart("usemod('padmag')");
    // With no driver installed, every driver function returns its empty or false result instead of
    // raising.
    kavoz_pad_set_driver(nullptr);
    const struct {
        const char *expr, *want;
    } without[] = {
        {"pad_scan(5)", "false"},
        {"pad_scanstate()", "0"},
        {"#pad_found()", "0"},
        {"#pad_bonds()", "0"},
        {"pad_connect(0)", "false"},
        {"pad_disconnect()", "false"},
        {"pad_info()", "nil"},
        {"pad_unpair(0)", "false"},
        {"pad_status()", ""},
        {"pad_lasterr()", ""},
        {"pad_auto()", "false"},
        {"select('#', pad_forget())", "0"},
        {"select('#', pad_scanstop())", "0"},
    };
    for (const auto &c : without) EXPECT_EQ(eval(c.expr), c.want) << c.expr;

    // Zero-initialised, so callbacks not set here, such as disconnect and unpair, stay null.
    kavoz_pad_driver drv{};
    drv.name = "fake";
    drv.found = drv_list;
    drv.bonds = drv_list;
    drv.connect = drv_connect;
    drv.info = drv_info;
    drv.status_str = drv_status;
    drv.user = &g_drv;
    g_drv = FakeDriver{};
    kavoz_pad_set_driver(&drv);
    EXPECT_EQ(eval("#pad_found()"), "2");
    // The address bytes come back as lowercase hex pairs joined by colons; the second entry ends
    // in 01.
    EXPECT_EQ(eval("pad_found()[2].addr"), "ab:01:02:03:04:01");
    EXPECT_EQ(eval("pad_found()[2].rssi"), "-41");
    EXPECT_EQ(eval("#pad_found()[1].name"), "64");
    g_drv.found = 20; // more than the 8 it was given room for
    // The layer gives the driver room for 8 entries and lists only those 8, even though the driver
    // claims 20.
    EXPECT_EQ(eval("#pad_bonds()"), "8");
    EXPECT_EQ(eval("pad_connect(3, 1)"), "true");
    EXPECT_EQ(g_drv.lastConnectIndex, 3);
    EXPECT_EQ(g_drv.lastConnectSlot, 1);
    // The index -1 is refused before the request reaches the driver.
    EXPECT_EQ(eval("pad_connect(-1)"), "false"); // refused by the layer
    EXPECT_EQ(eval("pad_connect()").rfind("error:", 0), 0u);
    EXPECT_EQ(eval("pad_unpair()").rfind("error:", 0), 0u);
    EXPECT_EQ(eval("pad_info().name"), "pad0");
    EXPECT_EQ(eval("pad_info(1)"), "nil");
    EXPECT_EQ(eval("pad_status()"), "fake:2");
    // Uninstalls the driver because drv lives on this test's stack and would dangle once the test
    // returns.
    kavoz_pad_set_driver(nullptr);
}

} // namespace
