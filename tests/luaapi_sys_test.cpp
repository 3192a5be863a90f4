// Cart control and BIOS helpers seen from a cart: load, run, reset, printh,
// load parameters, the previous cart, the pause menu, the settings cart and
// the cart list.
#include <string>
#include <vector>

#include "display/ram.h"
#include "luaapi_script_fixture.h"

namespace {

using LuaSys = ScriptFixture;

// Each case is a load call made from inside a running cart, with the parameter text it should hand
// over; a null param means no change is queued at all.
TEST_F(LuaSys, LoadQueuesTheChangeForTheNextFrame)
{
    // b.lua sets b_ran in _init, so the test can tell that the loaded cart really started.
    write("b.lua", "function _init() b_ran = true end function _draw() end");
    struct {
        const char *call, *param;
        bool queued;
    } cases[] = {
        {"load('b.lua', 'crumb', 'p1')", "p1", true},
        {"load('b.lua')", "", true},
        {"load('b.lua', 5, 6)", "", true},
        {"load(5)", nullptr, false},
        {"load()", nullptr, false},
    };
    for (const auto &c : cases) {
        load("cart.lua");
        // The `asked` guard makes the load call run in the first _update only; without it every
        // later frame would queue the change again.
        write("a.lua", std::string("function _update() if not asked then asked = true ") + c.call +
                           " end end function _draw() end");
        load("a.lua");
        // After one step the cart is still a.lua; load only queues, so changePending is 1 for
        // load('b.lua') and 0 for load(5) or load().
        kavoz_vm_GameStep(vm); // the cart asks
        EXPECT_STREQ(vm->currentFile, "a.lua") << c.call;
        EXPECT_EQ(vm->changePending, c.queued ? 1 : 0) << c.call;
        EXPECT_EQ(eval("asked"), "true");
        kavoz_vm_GameStep(vm); // the change happens here
        if (!c.queued) {
            EXPECT_STREQ(vm->currentFile, "a.lua") << c.call;
            continue;
        }
        EXPECT_STREQ(vm->currentFile, "b.lua") << c.call;
        EXPECT_EQ(eval("b_ran"), "true");
        // __getparams(true) gives the third load argument; a non-string one such as 6 gives "".
        // Without true it gives nil in every case checked.
        EXPECT_EQ(eval("__getparams(true)"), c.param) << c.call;
        EXPECT_EQ(eval("__getparams()"), "nil");
    }
}

// Arguments are joined with tabs and ended by a newline; __tostring is used, and an embedded zero
// byte is kept, so 'a\0b' writes the 4 bytes a, 0, b, newline.
TEST_F(LuaSys, PrinthWritesTabSeparatedTextsToStandardOutput)
{
    struct {
        const char *args;
        std::string out;
    } cases[] = {
        {"", "\n"},
        {"1, 'a', nil, true, 2.5", "1\ta\tnil\ttrue\t2.5\n"},
        {"setmetatable({}, {__tostring = function() return 'T' end}), 'x'", "T\tx\n"},
        {"'a\\0b'", std::string("a\0b\n", 4)},
    };
    for (const auto &c : cases) {
        testing::internal::CaptureStdout();
        std::string r = lua(std::string("printh(") + c.args + ")");
        std::string out = testing::internal::GetCapturedStdout();
        // printh returns no values, so the result text is empty.
        EXPECT_EQ(r, "");
        EXPECT_EQ(out, c.out) << c.args;
    }
    testing::internal::CaptureStdout();
    lua("printh(setmetatable({}, {__name = 'Thing'}))");
    // A table with only __name prints as its name followed by ": ", checked here as a prefix.
    EXPECT_EQ(testing::internal::GetCapturedStdout().rfind("Thing: ", 0), 0u);
}

TEST_F(LuaSys, RunRestartsAndResetClearsTheScreen)
{
    write("r.lua", "starts = (starts or 0) + 1 function _update() end function _draw() end");
    load("r.lua");
    EXPECT_EQ(lua("return starts"), "1");
    lua("run()");
    // run() only raises runRequest; the next step clears it and starts a fresh Lua state, where
    // starts begins from nil and counts to 1 again.
    EXPECT_EQ(vm->runRequest, 1);
    kavoz_vm_GameStep(vm);
    EXPECT_EQ(vm->runRequest, 0);
    EXPECT_EQ(lua("return starts"), "1"); // a fresh state ran the cart once more
    EXPECT_NE(vm->L, nullptr);
    EXPECT_EQ(
        lua("poke(__vm_VRAM, 0xff) poke(__vm_DRAWSTAT, 9) reset() return peek(__vm_VRAM), peek(__vm_HWSTAT + 21)"),
        "0,96");
}

// Without a previous cart __loadprevcart returns nothing. __resetcart queues the current cart, and
// __loadbioscart replaces the queued name before the step.
TEST_F(LuaSys, PreviousBiosAndCurrentCartChanges)
{
    EXPECT_EQ(lua("return select('#', __loadprevcart())"), "0");
    EXPECT_EQ(vm->changePending, 0);
    lua("__resetcart()");
    EXPECT_EQ(vm->changePending, 1);
    EXPECT_STREQ(vm->queuedCart, "cart.lua");
    lua("__loadbioscart()");
    EXPECT_STREQ(vm->queuedCart, "testbios.lua");
    kavoz_vm_GameStep(vm);
    ASSERT_EQ(vm->biosRunning, 1);
    EXPECT_STREQ(vm->prevCart, "cart.lua");
    EXPECT_EQ(lua("return __getbioserror()"), "");
    EXPECT_EQ(lua("return __loadprevcart()"), "true");
    EXPECT_STREQ(vm->queuedCart, "cart.lua");
    kavoz_vm_GameStep(vm);
    EXPECT_EQ(vm->biosRunning, 0);
    EXPECT_STREQ(vm->currentFile, "cart.lua");
}

TEST_F(LuaSys, PauseMenuToggleAndItsGuard)
{
    struct {
        const char *call;
        int before, after;
    } cases[] = {
        {"__togglepausemenu()", 0, 1},  {"__togglepausemenu()", 1, 0},      {"__togglepausemenu(true)", 0, 1},
        {"__togglepausemenu(1)", 1, 1}, {"__togglepausemenu(false)", 1, 0}, {"__togglepausemenu(nil)", 0, 0},
    };
    for (const auto &c : cases) {
        ASSERT_EQ(vm->pauseMenuShown, c.before) << c.call;
        lua(c.call);
        EXPECT_EQ(vm->pauseMenuShown, c.after) << c.call;
    }
    // A cart that sets the guard swallows one request whole: the menu stays as it was.
    vm->ram->drawstate->menu_toggle_guard = 1;
    lua("__togglepausemenu()");
    EXPECT_EQ(vm->pauseMenuShown, 0);
    // The guard is cleared by the request it swallows, so only one request is lost.
    EXPECT_EQ(vm->ram->drawstate->menu_toggle_guard, 0);
    lua("__togglepausemenu()");
    EXPECT_EQ(vm->pauseMenuShown, 1);
}

struct FakeBios {
    const G_BIOS_S *ops;
    std::vector<std::string> settings;
};

int fake_load_setting(void *bios, kavoz_vm *, const char *text)
{
    static_cast<FakeBios *>(bios)->settings.push_back(text ? text : "<none>");
    return 0;
}

TEST_F(LuaSys, SettingsCartAndCartList)
{
    lua("__loadsettingscart('x')"); // no BIOS object: nothing
    // Only the third op is filled; the first two are null.
    static const G_BIOS_S ops = {nullptr, nullptr, fake_load_setting};
    FakeBios bios{&ops, {}};
    vm->bios = &bios;
    // The number 5 arrives as "5"; no argument and a table both arrive as null.
    lua("__loadsettingscart('wifi') __loadsettingscart(5) __loadsettingscart() __loadsettingscart({})");
    // vm->bios is cleared before the local bios object goes out of scope.
    vm->bios = nullptr;
    EXPECT_EQ(bios.settings, (std::vector<std::string>{"wifi", "5", "<none>", "<none>"}));

    // The empty name is left out of the list; 'fullpath' gives the same names here, and two
    // arguments return no values.
    fh.cartFiles = {"a.kvz", "", "b.rom"};
    EXPECT_EQ(lua("return table.concat(__listcarts(), ',')"), "a.kvz,b.rom");
    EXPECT_EQ(lua("return table.concat(__listcarts('fullpath'), ',')"), "a.kvz,b.rom");
    EXPECT_EQ(lua("return select('#', __listcarts('fullpath', 'x'))"), "0");
}

} // namespace
