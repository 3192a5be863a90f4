// The VM: load order, error routing to the BIOS cart, frame step, pause
// menu, subscriptions, UI states and the cart-name rules.
#include <stdio.h>

#include <string>
#include <vector>

#include "cart_fixture.h"
#include "display/ram.h"
#include "svc/registry.h"
#include "vm/debug_hooks.h"
#include "vm/palette.h"
#include "vm_fixture.h"

namespace {

using VmTest = VmFixture;

// One load runs the service section before the Lua section, each chunk before its init callback.
// The step calls then add the frame callbacks. The service chunk already sees __vm_width as 240
// and add as a function, so the VM globals exist before any cart code runs.
TEST_F(VmTest, LoadRunsChunksAndCallbacksInOrder)
{
    write("order.kvz", R"(kavoz-4
name order
__svc__
rec = {}
rec[#rec+1] = "svc:" .. tostring(__vm_width) .. ":" .. type(add)
function _initsvc() rec[#rec+1] = "initsvc" end
function _updatesvc() rec[#rec+1] = "updatesvc" end
__lua__
rec[#rec+1] = "lua"
function _init() rec[#rec+1] = "init" end
function _update() rec[#rec+1] = "update" end
function _draw() rec[#rec+1] = "draw" end
function _idle_draw() end
)");
    load("order.kvz");
    ASSERT_EQ(lastError(), "");
    EXPECT_EQ(vm->biosRunning, 0);
    EXPECT_EQ(vm->hasSvcCode, 1);
    EXPECT_EQ(vm->drawMask, 0x7u); // PAUSE (prelude menu), MAIN, IDLE
    EXPECT_EQ(vm->targetFps, 30);
    EXPECT_STREQ(vm->currentFile, "order.kvz");
    // The name line of the header is read back as a NUL-terminated string starting 32 bytes into
    // cartHeader.
    EXPECT_EQ(std::string(reinterpret_cast<const char *>(vm->cartHeader + 32)), "order");
    EXPECT_EQ(kavoz_vm_GameStep(vm), 0);
    EXPECT_EQ(kavoz_vm_SvcStep(vm), 0);
    // GameStep adds update and draw, and SvcStep adds updatesvc. _idle_draw is defined but never
    // runs, because the UI state stays MAIN.
    EXPECT_EQ(eval("table.concat(rec, ',')"), "svc:240:function,initsvc,lua,init,update,draw,updatesvc");
    // One GameStep hands the host exactly one frame, as wide as the 240-pixel layout of a kavoz-4
    // cart.
    EXPECT_EQ(fh.frames.size(), 1u);
    EXPECT_EQ(fh.frames.back().width, 240);
    EXPECT_EQ(vm->frameCount, 1u);
}

// A headerless .lua cart gets a 240-wide, 4-bpp RAM only when no layout exists yet. After the
// kavoz-16 cart, loading it again reuses that same RAM pointer and does not rebuild a default one.
TEST_F(VmTest, PlainLuaCartGetsDefaultLayoutThenKeepsTheCurrentOne)
{
    write("plain.lua", "function _draw() end");
    write("wide.kvz", "kavoz-16\n__lua__\nfunction _draw() end\n");
    load("plain.lua");
    ASSERT_NE(vm->ram, nullptr);
    EXPECT_EQ(vm->ram->def->width, 240);
    EXPECT_EQ(vm->ram->def->bpp, 4);
    load("wide.kvz");
    kavoz_ram *wide = vm->ram;
    EXPECT_EQ(wide->def->bpp, 16);
    load("plain.lua");
    EXPECT_EQ(vm->ram, wide);
    // The global red holds the 16-bpp value 63488, so the Lua constants follow the kept layout and
    // not the plain cart's default.
    EXPECT_EQ(eval("red"), "63488");
}

// Where a script error happens decides where it goes: a load or a frame
// sends the VM to the BIOS cart with the message; a service event keeps the
// cart running with the message recorded; the pause menu only logs it.
enum class Where { Load, Frame, SvcStep, SvcInd, Menu };

// One error case: what names the test instance and labels failure messages, file is the name the
// code is written under, message must appear in the error, and absent, when set, must not.
struct RoutingCase {
    const char *what;
    const char *file;
    const char *code;
    Where where;
    const char *message;
    const char *absent; // text the error must not hold, or null
};

class ErrorRouting : public VmFixture, public ::testing::WithParamInterface<RoutingCase> {};

// The test loads the cart, triggers the failure at the chosen step, then checks where the error
// went. Load, Frame and SvcStep end at the common BIOS checks at the bottom. SvcInd and Menu
// return early, with the cart still running.
TEST_P(ErrorRouting, ReachesTheBiosCartWhichReadsTheError)
{
    const RoutingCase &c = GetParam();
    write(c.file, c.code);
    carttest::LogCapture log;
    load(c.file);
    // For every step after the load, the cart must first load cleanly, so that the error comes
    // from the step under test.
    if (c.where != Where::Load) ASSERT_EQ(vm->biosRunning, 0) << lastError();
    switch (c.where) {
    case Where::Load: break;
    case Where::Frame:
    case Where::SvcStep:
        if (c.where == Where::Frame) {
            // A failing _update makes the frame return -1, yet _draw still runs in that frame.
            EXPECT_EQ(kavoz_vm_GameStep(vm), -1);
            EXPECT_EQ(eval("drawn"), "true"); // _draw still ran
        } else {
            EXPECT_EQ(kavoz_vm_GameStep(vm), 0);
            EXPECT_EQ(kavoz_vm_SvcStep(vm), -1);
        }
        // The switch is deferred: the failure only queues the BIOS name given to newVm and marks a
        // change pending. The next GameStep does the load and records the failed cart as prevCart.
        EXPECT_EQ(vm->changePending, 1);
        EXPECT_STREQ(vm->queuedCart, "testbios.lua");
        EXPECT_NE(lastError().find(c.message), std::string::npos) << lastError();
        EXPECT_EQ(kavoz_vm_GameStep(vm), 0); // this frame loads the BIOS cart
        EXPECT_STREQ(vm->prevCart, c.file);
        break;
    case Where::SvcInd:
    case Where::Menu: {
        if (c.where == Where::SvcInd) {
            // A subscription with a null path takes every path of the "http" service. SvcInd then
            // returns false because _svcind raised, and the message is kept in lastError.
            ASSERT_TRUE(kavoz_vm_SvcMon(vm, "http", nullptr));
            kavoz_svc_event ev;
            kavoz_svc_event_init(&ev, 1, "http", "a");
            EXPECT_FALSE(kavoz_vm_SvcInd(vm, &ev));
            EXPECT_NE(lastError().find(c.message), std::string::npos) << lastError();
        } else {
            // With the pause menu shown, GameStep runs __kavoz_menu_update. Its error is only
            // logged: the frame still returns 0 and lastError stays empty.
            kavoz_vm_togglePauseMenu(vm, true);
            EXPECT_EQ(kavoz_vm_GameStep(vm), 0);
            EXPECT_EQ(lastError(), "");
            kavoz_vm_togglePauseMenu(vm, false);
        }
        EXPECT_TRUE(log.has(c.message)) << c.what;
        // The cart runs on.
        EXPECT_EQ(vm->changePending, 0) << c.what;
        EXPECT_EQ(kavoz_vm_GameStep(vm), 0);
        EXPECT_EQ(kavoz_vm_SvcStep(vm), 0);
        EXPECT_EQ(vm->biosRunning, 0) << c.what;
        EXPECT_EQ(eval("drawn"), "true");
        return;
    }
    }
    // Both reads of __getbioserror see the message: the one in the BIOS chunk (seen) and the one
    // in its _init (seen_init).
    ASSERT_EQ(vm->biosRunning, 1) << c.what;
    EXPECT_NE(eval("seen").find(c.message), std::string::npos) << c.what << ": " << eval("seen");
    if (c.absent) EXPECT_EQ(eval("seen").find(c.absent), std::string::npos) << c.what << ": " << eval("seen");
    EXPECT_NE(eval("seen_init").find(c.message), std::string::npos) << c.what;
    EXPECT_EQ(vm->lastError, nullptr) << c.what; // cleared after the BIOS's _init
    EXPECT_EQ(kavoz_vm_GameStep(vm), 0);
}

// Template for a kavoz-4 cart with a service section. The %s takes that section's code, and _draw
// sets drawn for the checks that the cart ran on.
const char kSvcCart[] = "kavoz-4\n__svc__\n%s\n__lua__\nfunction _draw() drawn = true end\n";

std::string svc_cart(const char *svc)
{
    // Each fragment passed here is far shorter than 256 bytes. Longer text would be cut short by
    // snprintf.
    char buf[256];
    snprintf(buf, sizeof buf, kSvcCart, svc);
    return buf;
}

// These are namespace-scope strings that live for the whole run, so the c_str pointers stored in
// the RoutingCase values below stay valid.
const std::string kSvcChunk = svc_cart("error('boom')");
const std::string kInitSvc = svc_cart("function _initsvc() error('boom') end");
const std::string kUpdateSvc = svc_cart("function _initsvc() end function _updatesvc() error('boom') end");

// Each instance is named by its what field. The syntax case expects the chunk name and line prefix
// "bad.lua:1:" that Lua puts on compile errors. firsterror includes two files that are never
// written.
INSTANTIATE_TEST_SUITE_P(
    Vm, ErrorRouting,
    ::testing::Values(
        RoutingCase{"chunk", "bad.lua", "error('boom')", Where::Load, "boom", nullptr},
        RoutingCase{"syntax", "bad.lua", "x = = boom", Where::Load, "bad.lua:1:", nullptr},
        RoutingCase{"init", "bad.lua", "function _init() error('boom') end", Where::Load, "boom", nullptr},
        RoutingCase{"update", "bad.lua",
                    "function _update() error('boom') end\n"
                    "function _draw() drawn = true end",
                    Where::Frame, "boom", nullptr},
        RoutingCase{"svcchunk", "bad.kvz", kSvcChunk.c_str(), Where::Load, "boom", nullptr},
        RoutingCase{"initsvc", "bad.kvz", kInitSvc.c_str(), Where::Load, "boom", nullptr},
        RoutingCase{"updatesvc", "bad.kvz", kUpdateSvc.c_str(), Where::SvcStep, "boom", nullptr},
        RoutingCase{"svcind", "bad.lua",
                    "function _svcind() error('boom') end\n"
                    "function _draw() drawn = true end",
                    Where::SvcInd, "boom", nullptr},
        RoutingCase{"menu", "bad.lua",
                    "function _draw() drawn = true end\n"
                    "function __kavoz_menu_update() error('boom') end",
                    Where::Menu, "boom", nullptr},
        // Two broken includes: the cart keeps the first error it met.
        RoutingCase{"firsterror", "bad.kvz", "kavoz-4\n__lua__\n#include first.lua\n#include second.lua\n", Where::Load,
                    "first.lua", "second.lua"}),
    [](const ::testing::TestParamInfo<RoutingCase> &i) { return std::string(i.param.what); });

// Without _draw the VM never calls _update, so n stays 0. frameCount still advances once for each
// of the five steps.
TEST_F(VmTest, UpdateWithoutDrawIsNeverCalled)
{
    write("nodraw.lua", "n = 0 function _update() n = n + 1 end");
    load("nodraw.lua");
    for (int i = 0; i < 5; i++) EXPECT_EQ(kavoz_vm_GameStep(vm), 0);
    EXPECT_EQ(eval("n"), "0");
    EXPECT_EQ(vm->frameCount, 5u);
}

// Showing the pause menu swaps in a fresh draw state: pen 6, no camera or fill pattern, clip x1 at
// the 240-pixel width, and draw_pal[3] back to 3. Hiding the menu restores the saved copy byte for
// byte.
TEST_F(VmTest, PauseToggleSavesAndRestoresTheDrawState)
{
    write("p.lua", "function _draw() end");
    load("p.lua");
    kavoz_drawstate *ds = vm->ram->drawstate;
    ds->pen = 3;
    ds->camera_x = 5;
    ds->camera_y = -7;
    ds->fill_pattern = 0x5a5a;
    ds->clip_x1 = 10;
    ds->draw_pal[3] = 9;
    kavoz_drawstate before = *ds;

    kavoz_vm_togglePauseMenu(vm, true);
    EXPECT_EQ(vm->pauseMenuShown, 1);
    EXPECT_EQ(ds->pen, 6u);
    EXPECT_EQ(ds->camera_x, 0);
    EXPECT_EQ(ds->camera_y, 0);
    EXPECT_EQ(ds->fill_pattern, 0);
    EXPECT_EQ(ds->clip_x1, 240);
    EXPECT_EQ(ds->draw_pal[3], 3);
    EXPECT_EQ(kavoz_vm_GameStep(vm), 0); // menu callbacks run, never fail the frame

    kavoz_vm_togglePauseMenu(vm, false);
    EXPECT_EQ(vm->pauseMenuShown, 0);
    // A memcmp over the whole struct catches any field the restore misses, not only the six that
    // were set.
    EXPECT_EQ(memcmp(ds, &before, sizeof before), 0);

    // A cart may swallow one toggle.
    ds->menu_toggle_guard = 1;
    // A set menu_toggle_guard consumes this toggle. The menu stays hidden, the guard drops to 0,
    // and the cart's pen 3 is untouched.
    kavoz_vm_togglePauseMenu(vm, true);
    EXPECT_EQ(vm->pauseMenuShown, 0);
    EXPECT_EQ(ds->menu_toggle_guard, 0);
    EXPECT_EQ(ds->pen, 3u);
}

// The prelude menu state differs from the shown pause menu. When uiStat is KAVOZ_UI_PAUSE, a
// failing __kavoz_menu_update fails the frame and queues the BIOS cart.
TEST_F(VmTest, PreludeMenuStateCallbacksFailToTheBios)
{
    write("p.lua", "function _draw() end\nfunction __kavoz_menu_update() error('menu boom') end");
    load("p.lua");
    vm->uiStat = KAVOZ_UI_PAUSE;
    EXPECT_EQ(kavoz_vm_GameStep(vm), -1);
    EXPECT_STREQ(vm->queuedCart, "testbios.lua");
}

// A subscription path matches an event path that is equal to it or extends it at a dot. "A.B.C" is
// delivered, but "A.BC" and the shorter "A" are not. An empty event path is delivered, and another
// service's event is not. Subscribing twice still returns true, and a null service name is
// refused.
TEST_F(VmTest, SubscriptionsMatchPathPrefixesAtDots)
{
    write("s.lua", R"(
got = {}
function _svcind(id, name, path) got[#got+1] = id .. ":" .. name .. ":" .. path end
function _draw() end)");
    load("s.lua");
    ASSERT_TRUE(kavoz_vm_SvcMon(vm, "http", "A.B"));
    ASSERT_TRUE(kavoz_vm_SvcMon(vm, "http", "A.B")); // not added twice
    EXPECT_FALSE(kavoz_vm_SvcMon(vm, nullptr, "A"));
    const struct {
        const char *name, *path;
        bool delivered;
    } cases[] = {
        {"http", "A.B", true}, {"http", "A.B.C", true}, {"http", "A.BC", false},
        {"http", "A", false},  {"http", "", true},      {"wifilist", "A.B", false},
    };
    std::string want;
    uint32_t id = 1;
    for (const auto &c : cases) {
        kavoz_svc_event ev;
        kavoz_svc_event_init(&ev, id, c.name, c.path);
        EXPECT_EQ(kavoz_vm_SvcInd(vm, &ev), c.delivered) << c.name << " " << c.path;
        // Expected ids follow the table order: cases 1, 2 and 5 are delivered, giving
        // "1:http:A.B,2:http:A.B.C,5:http:".
        if (c.delivered) want += (want.empty() ? "" : ",") + std::to_string(id) + ":" + c.name + ":" + c.path;
        id++;
    }
    EXPECT_EQ(eval("table.concat(got, ',')"), want);
    // subscriptions maps a service name to an array of paths. The duplicate "A.B" left one entry.
    auto *list = static_cast<kavoz_array *>(kavoz_hashmap_get_(&vm->subscriptions, "http"));
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->count, 1u);
    // A null event is reported as not delivered, without a crash.
    EXPECT_FALSE(kavoz_vm_SvcInd(vm, nullptr));

    // A subscription with no path receives every path; subscriptions end with the cart.
    ASSERT_TRUE(kavoz_vm_SvcMon(vm, "wifilist", nullptr));
    kavoz_svc_event ev;
    kavoz_svc_event_init(&ev, 9, "wifilist", "x.y");
    EXPECT_TRUE(kavoz_vm_SvcInd(vm, &ev));
    // Loading a cart, even the same one, drops every subscription, so the wifilist event that was
    // just delivered no longer is.
    load("s.lua");
    EXPECT_FALSE(kavoz_vm_SvcInd(vm, &ev));
}

// States 0 to 3 and 255 have names. Every other value, here 4 and 254, maps to the fallback string
// exactly as the code spells it.
TEST_F(VmTest, UiStateNamesAndSetstat)
{
    const struct {
        uint32_t state;
        const char *name;
    } names[] = {{0, "PAUSE"}, {1, "MAIN"}, {2, "IDLE"}, {3, "CFG"}, {4, "UNKONW"}, {255, "CLOSE"}, {254, "UNKONW"}};
    for (const auto &n : names) EXPECT_STREQ(kavoz_get_uistat_name(n.state), n.name);

    write("u.lua", R"(
calls = {}
function _setstat(s, name, x) calls[#calls+1] = s .. name .. "[" .. x .. "]" end
function _idle_update() idle = (idle or 0) + 1 end
function _idle_draw() end
function _draw() end)");
    load("u.lua");
    // _setstat runs only on a real change of state and gets the number, the name and an empty
    // third argument, hence "2IDLE[]". Repeating IDLE still returns true but adds no call.
    EXPECT_TRUE(kavoz_vm_setUIStat(vm, KAVOZ_UI_IDLE));
    EXPECT_TRUE(kavoz_vm_setUIStat(vm, KAVOZ_UI_IDLE)); // unchanged: no call
    EXPECT_TRUE(kavoz_vm_setUIStat(vm, KAVOZ_UI_CLOSE));
    EXPECT_EQ(eval("table.concat(calls, ',')"), "2IDLE[],255CLOSE[]");
    kavoz_vm_setUIStat(vm, KAVOZ_UI_IDLE);
    // In IDLE, each GameStep runs _idle_update, so two steps give 2. In CLOSE the next step runs
    // no cart callback and idle stays 2.
    kavoz_vm_GameStep(vm);
    kavoz_vm_GameStep(vm);
    EXPECT_EQ(eval("idle"), "2");
    kavoz_vm_setUIStat(vm, KAVOZ_UI_CLOSE);
    EXPECT_EQ(kavoz_vm_GameStep(vm), 0); // no callbacks in CLOSE
    EXPECT_EQ(eval("idle"), "2");

    // A failing _setstat makes setUIStat return false and records the error, but it queues no BIOS
    // switch.
    write("bad.lua", "function _setstat() error('stat boom') end function _draw() end");
    load("bad.lua");
    EXPECT_FALSE(kavoz_vm_setUIStat(vm, KAVOZ_UI_MAIN));
    EXPECT_NE(lastError().find("stat boom"), std::string::npos);
    EXPECT_EQ(vm->changePending, 0); // the cart runs on
}

TEST_F(VmTest, ForegroundFlags)
{
    vm->fgFlags = 1;
    // ClrFG returns the flags left after clearing: 1 with bits 2 and 4 cleared stays 1.
    EXPECT_EQ(kavoz_vm_ClrFG(vm, 6), 1u);
    vm->fgFlags = KAVOZ_FG_ALL;
    write("f.lua", "function _draw() end");
    load("f.lua");
    // With inputSettle zeroed, the first read takes the host's buttons at once instead of waiting
    // out the settle period after the load.
    vm->inputSettle = 0;
    fh.input.held = 1;
    fh.input.pressed = 1;
    kavoz_vm_update_buttons(vm);
    EXPECT_EQ(vm->input.held, 1);
    kavoz_vm_ClrFG(vm, KAVOZ_FG_INPUT); // input off: cleared at once
    EXPECT_EQ(vm->input.held, 0);
    kavoz_vm_AddFG(vm, KAVOZ_FG_INPUT); // that read and the next 14 give released input
    for (int i = 0; i < 14; i++) {
        kavoz_vm_update_buttons(vm);
        EXPECT_EQ(vm->input.held, 0) << i;
    }
    // The fifteenth read after AddFG is the first to pass the held button through.
    kavoz_vm_update_buttons(vm);
    EXPECT_EQ(vm->input.held, 1);
}

// A null or empty name never reaches the file system. Without fallback it leaves no Lua state and
// sets the fixed message. With fallback the BIOS cart loads and reads that same message.
TEST_F(VmTest, NullOrEmptyCartNameFailsCleanly)
{
    for (const char *name : {static_cast<const char *>(nullptr), ""}) {
        kavoz_vm_LoadCartFile(vm, name, false);
        EXPECT_EQ(vm->L, nullptr);
        EXPECT_EQ(lastError(), "No cart to load. Aborting cart load");
        kavoz_vm_LoadCartFile(vm, name, true);
        EXPECT_EQ(vm->biosRunning, 1);
        EXPECT_EQ(eval("seen"), "No cart to load. Aborting cart load");
    }
    // A queued change to no name at all goes the same way.
    kavoz_vm_QueueCartChange(vm, nullptr);
    // A queued change to a null name fails on the next frame and falls back to the BIOS cart.
    EXPECT_EQ(kavoz_vm_GameStep(vm), 0);
    EXPECT_EQ(vm->biosRunning, 1);
}

// Names that a cart passes to load() are checked, and the test cart sits one level above the cart
// directory. Each refused name goes to the BIOS cart with "bad cart name", and the outside cart's
// _init never runs. The last forms climb out through a subdirectory or name the root itself.
TEST_F(VmTest, CartChosenNamesStayInsideTheCartDirectory)
{
    // A cart one level above the cart directory that would record its run.
    write("../outside.lua", "function _init() ran_outside = true end function _draw() end");
    write("inner.lua", "function _init() inner = true end function _draw() end");
    const char *bad[] = {"../outside.lua", "/etc/passwd", "sub/../../outside.lua", "..", "/"};
    for (const char *name : bad) {
        std::string code = std::string("function _update() load(\"") + name + "\") end function _draw() end";
        write("asker.lua", code);
        load("asker.lua");
        ASSERT_EQ(vm->biosRunning, 0);
        kavoz_vm_GameStep(vm); // queues the change
        kavoz_vm_GameStep(vm); // refuses it and falls back to the BIOS
        EXPECT_EQ(vm->biosRunning, 1) << name;
        EXPECT_NE(eval("seen").find("bad cart name"), std::string::npos) << name << ": " << eval("seen");
        EXPECT_EQ(eval("ran_outside"), "nil");
    }
    // Relative names inside the directory load; the command line may name any file.
    write("asker.lua", "function _update() load(\"inner.lua\", \"crumb\", \"p1\") end function _draw() end");
    load("asker.lua");
    kavoz_vm_GameStep(vm);
    kavoz_vm_GameStep(vm);
    EXPECT_EQ(vm->biosRunning, 0);
    EXPECT_EQ(eval("inner"), "true");
    EXPECT_EQ(eval("__getparams(true)"), "p1");
    EXPECT_EQ(eval("__getparams()"), "nil");
    // kavoz_vm_LoadCartFile is not held to the cart directory, so the outside cart runs.
    kavoz_vm_LoadCartFile(vm, "../outside.lua", true);
    EXPECT_EQ(eval("ran_outside"), "true");
}

// relaunch.lua serves as the BIOS cart here. game.lua fails on its first _update, and the second
// step loads the BIOS. loadParam still holds "start.lua", the name given to kavoz_vm_Init.
TEST_F(VmTest, BiosReloadsThePreviousCart)
{
    write("game.lua", "function _update() error('boom') end function _draw() end");
    write("relaunch.lua", "function _update() if btn(4) then __loadprevcart() end end function _draw() end");
    newVm("relaunch.lua");
    load("game.lua");
    kavoz_vm_GameStep(vm);
    kavoz_vm_GameStep(vm);
    ASSERT_EQ(vm->biosRunning, 1);
    EXPECT_STREQ(vm->loadParam, "start.lua");
    // Button 4 is held with the settle period skipped, so the BIOS's btn(4) is true on its next
    // _update and __loadprevcart queues prevCart.
    fh.input.held = 1 << 4;
    vm->inputSettle = 0;
    kavoz_vm_GameStep(vm); // BIOS queues the previous cart
    kavoz_vm_GameStep(vm); // and it loads
    EXPECT_EQ(vm->biosRunning, 0);
    EXPECT_STREQ(vm->currentFile, "game.lua");
}

// Queueing the BIOS name loads the BIOS both from a cart and from the BIOS itself. Only the first
// switch sets prevCart, so a.lua is still there for __loadprevcart.
TEST_F(VmTest, QueuedChangeToTheBiosNameAlwaysLoadsTheBios)
{
    write("a.lua", "function _draw() end");
    load("a.lua");
    kavoz_vm_QueueCartChange(vm, "testbios.lua");
    kavoz_vm_GameStep(vm);
    EXPECT_EQ(vm->biosRunning, 1);
    EXPECT_STREQ(vm->prevCart, "a.lua");
    kavoz_vm_QueueCartChange(vm, "testbios.lua");
    kavoz_vm_GameStep(vm);
    EXPECT_EQ(vm->biosRunning, 1);
    EXPECT_STREQ(vm->prevCart, "a.lua"); // changes from the BIOS keep the previous cart
}

// With the BIOS file missing, its load leaves no Lua state and keeps changePending at 1. Each
// later frame retries the load and returns -1 while no state exists.
TEST_F(VmTest, FailedBiosLoadRetriesEveryFrame)
{
    newVm("missing_bios.lua");
    write("bad.lua", "function _update() error('boom') end function _draw() end");
    load("bad.lua");
    kavoz_vm_GameStep(vm);
    EXPECT_EQ(kavoz_vm_GameStep(vm), -1); // BIOS load failed, no state: callbacks fail
    EXPECT_EQ(vm->L, nullptr);
    EXPECT_EQ(vm->changePending, 1);
    EXPECT_EQ(kavoz_vm_GameStep(vm), -1);
}

// run() only sets runRequest when count reaches 2. The next step reloads r.lua from scratch, so
// count restarts at 0 and that step's _update leaves it at 1.
TEST_F(VmTest, RunReloadsTheCurrentCart)
{
    write("r.lua",
          "count = 0 function _update() count = count + 1 if count == 2 then run() end end function _draw() end");
    load("r.lua");
    kavoz_vm_GameStep(vm);
    kavoz_vm_GameStep(vm);
    EXPECT_EQ(vm->runRequest, 1);
    kavoz_vm_GameStep(vm);
    EXPECT_EQ(eval("count"), "1");
    EXPECT_EQ(vm->runRequest, 0);
}

TEST_F(VmTest, FrameRateOverlayShowsZerosUntilFifteenFrames)
{
    write("f.lua", "function _draw() end");
    load("f.lua");
    char text[32];
    // Frames start every 20000 ticks of a 1 MHz clock (50 per second) and
    // each is busy for 5000 of them (25 %).
    const uint64_t period = 20000, busy = 5000;
    // perfCounts holds 32 timer readings, a start and an end reading for each of 16 frames. At the
    // sixteenth frame the rate is 1000000 / 20000 = 50 and the busy share is 5000 * 100 / 20000 =
    // 25.
    fh.perfFreq = 1000000;
    fh.perfCounts.clear();
    for (uint64_t i = 0; i < 16; i++) {
        fh.perfCounts.push_back(1000000 + i * period);
        fh.perfCounts.push_back(1000000 + i * period + busy);
    }
    for (int i = 0; i < 15; i++) {
        kavoz_host_frame_begin(fh.host());
        kavoz_vm_fps_overlay_text(vm, text);
        kavoz_host_frame_end(fh.host());
        EXPECT_STREQ(text, "00 00%") << i;
    }
    kavoz_host_frame_begin(fh.host());
    kavoz_vm_fps_overlay_text(vm, text);
    char want[32];
    snprintf(want, sizeof want, "%02d %02d%%", (int)(fh.perfFreq / period), (int)(busy * 100 / period));
    EXPECT_STREQ(text, want); // "50 25%"
}

// With audioWanted set to 1, two frames produce a single buffer, and it holds 533 samples.
TEST_F(VmTest, SoundIsMixedOnlyWhenTheHostWantsIt)
{
    write("s.lua", "function _draw() end");
    load("s.lua");
    fh.audioWanted = 1;
    kavoz_vm_GameStep(vm);
    kavoz_vm_GameStep(vm);
    EXPECT_EQ(fh.audio.size(), 1u);
    EXPECT_EQ(fh.audio[0].size(), 533u);
}

// What each frame hands the host: the draw target's pixels, the screen
// palette as the remap, the VM's host palette; nothing when presenting is
// off. Sound is mixed only with the sound flag on and no pause menu.
TEST_F(VmTest, EachFrameHandsTheHostTargetRemapAndPalette)
{
    write("h.lua", "function _draw() end");
    load("h.lua");
    ASSERT_NE(vm->ram, nullptr);
    kavoz_ram *ram = vm->ram;
    // Reversing screen_pal (0 becomes 255, 1 becomes 254, and so on) makes any mix-up between it
    // and an identity remap show at once.
    for (int i = 0; i < 256; i++) ram->drawstate->screen_pal[i] = static_cast<uint8_t>(255 - i);
    std::vector<uint8_t> remap(256);
    for (int i = 0; i < 256; i++) remap[i] = static_cast<uint8_t>(255 - i);
    const struct {
        uint8_t draw_target;
        const uint8_t *pixels;
    } targets[] = {{1, ram->screen}, {0, ram->gfx}};
    for (const auto &t : targets) {
        ram->hwstate->draw_target = t.draw_target;
        fh.frames.clear();
        ASSERT_EQ(kavoz_vm_GameStep(vm), 0);
        ASSERT_EQ(fh.frames.size(), 1u);
        const FakeHost::Frame &f = fh.frames.back();
        EXPECT_EQ(f.pixels, t.pixels) << int(t.draw_target);
        EXPECT_EQ(f.ram, ram);
        EXPECT_EQ(f.remap, remap);
        EXPECT_EQ(f.pal, vm->hostPal);
        EXPECT_EQ(f.width, ram->def->width);
        EXPECT_EQ(f.height, ram->def->height);
    }
    ram->hwstate->draw_target = 1;
    // A colour the cart sets reaches the host palette handed with the frame.
    kavoz_vm_palrgb(vm, 5, 0x12, 0x34, 0x56, 0xff);
    ASSERT_NE(vm->hostPal, nullptr);
    fh.frames.clear();
    ASSERT_EQ(kavoz_vm_GameStep(vm), 0);
    ASSERT_EQ(fh.frames.size(), 1u);
    EXPECT_EQ(fh.frames.back().pal, vm->hostPal);
    ASSERT_EQ(fh.frames.back().palette.size(), static_cast<size_t>(KAVOZ_HOST_PAL_SIZE));
    EXPECT_EQ(fh.frames.back().palette[5], 0xff123456u);

    // With the present flag cleared the frame still runs and returns 0, but no frame reaches the
    // host.
    kavoz_vm_ClrFG(vm, KAVOZ_FG_PRESENT);
    fh.frames.clear();
    EXPECT_EQ(kavoz_vm_GameStep(vm), 0);
    EXPECT_EQ(fh.frames.size(), 0u);
    kavoz_vm_AddFG(vm, KAVOZ_FG_PRESENT);

    const struct {
        bool sound, menu;
        size_t buffers;
    } sound[] = {{true, false, 1}, {false, false, 0}, {true, true, 0}};
    for (const auto &c : sound) {
        if (c.sound)
            kavoz_vm_AddFG(vm, KAVOZ_FG_SOUND);
        else
            kavoz_vm_ClrFG(vm, KAVOZ_FG_SOUND);
        kavoz_vm_togglePauseMenu(vm, c.menu);
        fh.audio.clear();
        fh.audioWanted = -1;
        EXPECT_EQ(kavoz_vm_GameStep(vm), 0);
        EXPECT_EQ(fh.audio.size(), c.buffers) << "sound " << c.sound << " menu " << c.menu;
        kavoz_vm_togglePauseMenu(vm, false);
    }
}

} // namespace

// A debugger's hooks see every load, chunk, frame and input read of the VM,
// in that order; removing them leaves the VM running undisturbed.
namespace {
// The hooks are capture-free lambdas, so they can convert to plain function pointers. That is why
// they record into this namespace-scope vector. Their order fills the hook struct's fields in
// turn: new, close, file, begin, end, input.
std::vector<std::string> g_hookCalls;
const kavoz_dbg_hooks kRecordingHooks = {
    [](kavoz_vm *) { g_hookCalls.push_back("new"); },
    [](kavoz_vm *) { g_hookCalls.push_back("close"); },
    [](kavoz_vm *, const char *, size_t, const char *name) { g_hookCalls.push_back(std::string("file:") + name); },
    [](kavoz_vm *) { g_hookCalls.push_back("begin"); },
    [](kavoz_vm *) { g_hookCalls.push_back("end"); },
    [](kavoz_vm *) { g_hookCalls.push_back("input"); },
};
} // namespace

TEST_F(VmTest, DebuggerHooksFollowLoadAndFrame)
{
    write("h.kvz", "kavoz-4\n__svc__\nfunction _initsvc() end\n__lua__\nfunction _draw() end\n");
    g_hookCalls.clear();
    kavoz_dbg_set_hooks(&kRecordingHooks);
    load("h.kvz");
    kavoz_vm_GameStep(vm);
    // The first file chunk reported, named "GLF", comes before the state is created. Then come the
    // cart's two sections, then the frame's begin and end. No input read appears while input is
    // still settling after the load.
    EXPECT_EQ(g_hookCalls,
              (std::vector<std::string>{"file:GLF", "new", "file:__svc__", "file:__lua__", "begin", "end"}));
    // Once input settles after the load, every frame reads it.
    for (int i = 0; i < 20; i++) kavoz_vm_GameStep(vm);
    // After twenty frames the input read falls between begin and end of the last frame, so it is
    // second to last.
    EXPECT_EQ(g_hookCalls[g_hookCalls.size() - 2], "input");
    g_hookCalls.clear();
    kavoz_vm_CloseCart(vm);
    EXPECT_EQ(g_hookCalls, std::vector<std::string>{"close"});

    // Passing null removes the hooks. A full load and frame then record nothing and still succeed.
    kavoz_dbg_set_hooks(nullptr);
    g_hookCalls.clear();
    load("h.kvz");
    kavoz_vm_GameStep(vm);
    EXPECT_TRUE(g_hookCalls.empty());
    EXPECT_EQ(lastError(), "");
}

// The program's end check reaches a cart that never returns: the cart gets
// an error (and goes to the BIOS cart), the check is asked while it loops.
namespace {
int g_endChecks = 0;
// Counts each time the end check is asked and asks for the end on the third call.
bool end_after_a_few() { return ++g_endChecks >= 3; }
} // namespace

TEST_F(VmTest, EndCheckStopsACartThatNeverReturns)
{
    // The end check is process-wide and stays installed until it is reset to null, so each test
    // here resets it before it finishes.
    write("loop.lua", "function _update() while true do end end function _draw() end");
    g_endChecks = 0;
    kavoz_lua_set_end_check(end_after_a_few);
    load("loop.lua");
    ASSERT_EQ(lastError(), "");
    {
        // An asked-for end is no cart error: one INFO line, no ERROR line.
        carttest::LogCapture log;
        // The third check stops the endless _update, and the frame returns -1. The stop is logged
        // as INFO, and lastError still carries kavoz_lua_end_message.
        EXPECT_EQ(kavoz_vm_GameStep(vm), -1);
        int errors = 0;
        for (const std::string &l : carttest::LogCapture::lines()) errors += l.find("ERROR") != std::string::npos;
        EXPECT_EQ(errors, 0);
        EXPECT_TRUE(log.has("INFO: Kavoz: cart stopped: the program is ending"));
    }
    kavoz_lua_set_end_check(nullptr);
    EXPECT_EQ(g_endChecks, 3);
    EXPECT_NE(lastError().find(kavoz_lua_end_message), std::string::npos) << lastError();
}

// The same for a cart whose code loops while it loads.
TEST_F(VmTest, EndCheckStopsALoadThatNeverEnds)
{
    write("loop.lua", "while true do end");
    g_endChecks = 0;
    kavoz_lua_set_end_check(end_after_a_few);
    carttest::LogCapture log;
    load("loop.lua");
    kavoz_lua_set_end_check(nullptr);
    EXPECT_EQ(g_endChecks, 3);
    // A stop during the load is also logged as INFO, not as a load execution error.
    EXPECT_FALSE(log.has("cart load Lua exec code error"));
    EXPECT_TRUE(log.has("INFO: Kavoz: cart stopped: the program is ending"));
}

// A debugger's hook and the end check share the state's one hook: stepping
// line by line keeps the end check running, and removing the debugger's hook
// keeps the end check.
namespace {
int g_lineEvents = 0;
// Counts only line events, so a hook installed with other masks would not change the total.
void count_lines(XLUA::lua_State *, XLUA::lua_Debug *ar)
{
    if (ar->event == LUA_HOOKLINE) g_lineEvents++;
}
} // namespace

TEST_F(VmTest, DebuggerHookAndEndCheckShareTheHook)
{
    write("loop.lua", "function _update() while true do end end function _draw() end");
    g_endChecks = 0;
    kavoz_lua_set_end_check(end_after_a_few);
    load("loop.lua");
    ASSERT_EQ(lastError(), "");
    g_lineEvents = 0;
    // A line hook installed by a debugger still lets the end check run: the loop yields line
    // events and the check is asked exactly three times.
    kavoz_lua_set_debug_hook(vm->L, count_lines, LUA_MASKLINE, 0);
    EXPECT_TRUE(kavoz_lua_debug_hook_set(vm->L));
    EXPECT_EQ(kavoz_vm_GameStep(vm), -1);
    EXPECT_GT(g_lineEvents, 0);
    EXPECT_EQ(g_endChecks, 3);

    load("loop.lua");
    kavoz_lua_set_debug_hook(vm->L, count_lines, LUA_MASKLINE, 0);
    // Removing the debugger's hook reports no hook set, yet the next frame's loop is still ended
    // by the third check, with no line events counted.
    kavoz_lua_set_debug_hook(vm->L, nullptr, 0, 0);
    EXPECT_FALSE(kavoz_lua_debug_hook_set(vm->L));
    g_endChecks = 0;
    g_lineEvents = 0;
    EXPECT_EQ(kavoz_vm_GameStep(vm), -1);
    kavoz_lua_set_end_check(nullptr);
    EXPECT_EQ(g_lineEvents, 0);
    EXPECT_EQ(g_endChecks, 3);
}
