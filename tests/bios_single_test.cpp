// Single-VM front end: system keys, pause menu, closing and replacing the
// VM, service events and the "bios" request interface.
#include <string>

#include "console/bios_single.h"
#include "support/engine_seams.h"
#include "svc/registry.h"
#include "text/font_draw.h"
#include "text/truetype.h"
#include "vm_fixture.h"

namespace {

struct FrontEnd : VmFixture {
    kavoz_svc reg{};
    kavoz_bios_s *front = nullptr;

    void SetUp() override
    {
        VmFixture::SetUp();
        kavoz_svc_init(&reg, 16);
    }
    void TearDown() override
    {
        if (front) {
            kavoz_bios_s_end(front);
            free(front);
        }
        kavoz_svc_deinit(&reg);
        VmFixture::TearDown();
    }
    void start(const char *cart)
    {
        front = single_kavoz_new(fh.host(), &reg, "testbios.lua", cart, nullptr, nullptr, "param");
        ASSERT_NE(front, nullptr);
        single_kavoz_active(front, true, true);
    }
    std::string evalFront(const std::string &e)
    {
        kavoz_vm *saved = vm;
        vm = front->vm;
        std::string r = eval(e);
        vm = saved;
        return r;
    }
};

TEST_F(FrontEnd, SysKeyTogglesThePauseMenuOncePerPress)
{
    write("g.lua", "function _draw() end");
    start("g.lua");
    ASSERT_EQ(front->vm->biosRunning, 0);
    EXPECT_EQ(front->vm->uiStat, KAVOZ_UI_MAIN);
    EXPECT_EQ(front->vm->fgFlags, KAVOZ_FG_ALL);
    fh.sysInput.pressed = 0x80;
    fh.sysInput.held = 0x80;
    single_kavoz_step(front);
    EXPECT_EQ(front->vm->pauseMenuShown, 1);
    fh.sysInput.pressed = 0; // still held: no second toggle
    single_kavoz_step(front);
    EXPECT_EQ(front->vm->pauseMenuShown, 1);
    fh.sysInput.pressed = 0x80;
    single_kavoz_step(front);
    EXPECT_EQ(front->vm->pauseMenuShown, 0);
}

TEST_F(FrontEnd, CenterBringsAnIdleVmBackToMain)
{
    write("g.lua", "function _draw() end function _update() if t() < 0.05 then toidle('idle') end end");
    start("g.lua");
    single_kavoz_step(front);
    EXPECT_EQ(front->vm->uiStat, KAVOZ_UI_IDLE);
    EXPECT_EQ(front->vm->fgFlags, KAVOZ_FG_PRESENT);
    fh.sysInput.held = 1 << 4;
    single_kavoz_step(front);
    EXPECT_EQ(front->vm->uiStat, KAVOZ_UI_MAIN);
    EXPECT_EQ(front->vm->fgFlags, KAVOZ_FG_ALL);
}

TEST_F(FrontEnd, ClosedVmIsReplacedByTheBios)
{
    write("g.lua", "function _draw() end function _update() toidle('close') end");
    start("g.lua");
    EXPECT_EQ(front->vm->biosRunning, 0);
    single_kavoz_step(front);
    EXPECT_EQ(front->vm->uiStat, KAVOZ_UI_CLOSE);
    single_kavoz_step(front);
    // (the BIOS's VM may take the closed one's place in memory: what runs
    // in it tells them apart)
    EXPECT_EQ(front->vm->biosRunning, 1);
    EXPECT_EQ(front->vm->uiStat, KAVOZ_UI_MAIN);
}

TEST_F(FrontEnd, StartCartErrorShowsInTheBios)
{
    write("g.lua", "function _init() error('start boom') end");
    start("g.lua");
    EXPECT_EQ(front->vm->biosRunning, 1);
    EXPECT_NE(evalFront("seen").find("start boom"), std::string::npos);
    EXPECT_STREQ(front->vm->loadParam, "g.lua");
}

TEST_F(FrontEnd, InactiveFrontEndDoesNotStepButDeliversEvents)
{
    write("g.lua", "n = 0 got = 0 function _draw() n = n + 1 end function _svcind() got = got + 1 end "
                   "function _init() svcmon('http', 'A') end");
    front = single_kavoz_new(fh.host(), &reg, "testbios.lua", "g.lua", nullptr, nullptr, nullptr);
    kavoz_svc_event ev;
    kavoz_svc_event_init(&ev, 1, "http", "A.x");
    kavoz_svc_push_event(&reg, &ev);
    single_kavoz_step(front);
    EXPECT_EQ(evalFront("n"), "0");
    EXPECT_EQ(evalFront("got"), "1");
    single_kavoz_active(front, true, true);
    single_kavoz_step(front);
    EXPECT_EQ(evalFront("n"), "1");
}

TEST_F(FrontEnd, BiosRequestInterface)
{
    const struct {
        const char *req;
        int want;
    } cases[] = {{"load:x", -1}, {"xx", -1}, {"xx:1:2", -1}, {"ping", 0}, {"", 0}, {":::", 0}, {"loadx", 0}};
    for (const auto &c : cases)
        EXPECT_EQ(kavoz_inf_single_DoReq(nullptr, nullptr, c.req, static_cast<int>(strlen(c.req))), c.want) << c.req;
}

TEST_F(FrontEnd, InitOnceRegistersTheBiosCartsAndServices)
{
    EngineSeams seams(false); // the start-up installs the engine's seams
    EXPECT_EQ(single_kavoz_init(), 0);
    EXPECT_EQ(single_kavoz_init(), 0);
    // Fonts: the global manager and the TrueType lookup of character drawing.
    EXPECT_NE(kavoz_font_manager(), nullptr);
    EXPECT_EQ(kavoz_disp_get_ttf_lookup(), &kavoz_font_ttf_lookup);
    EXPECT_EQ(kavoz_svc_DoReq(single_kavoz_get_svc(), "bios", "load:a", 6), -1);
    EXPECT_EQ(kavoz_svc_DoReq(single_kavoz_get_svc(), "bios", "other", 5), 0);
    // The default BIOS cart is served from memory.
    unlink((dir + "__play_bios.lua").c_str());
    newVm("__play_bios.lua");
    kavoz_vm_LoadBiosCart(vm);
    EXPECT_EQ(vm->biosRunning, 1);
    EXPECT_NE(vm->L, nullptr);
    EXPECT_EQ(kavoz_vm_GameStep(vm), 0);
}

TEST_F(FrontEnd, ForegroundRequestFromTheCart)
{
    // The cart goes idle, then asks for the foreground with tofg(): granted
    // only while the front end is active, and only for its own VM.
    const struct {
        bool active;
        const char *want;
        uint32_t stat, flags;
    } cases[] = {
        {true, "true", KAVOZ_UI_MAIN, KAVOZ_FG_ALL},
        {false, "false", KAVOZ_UI_IDLE, 0},
    };
    write("g.lua", "function _draw() end");
    for (const auto &c : cases) {
        SCOPED_TRACE(c.active);
        if (front) {
            kavoz_bios_s_end(front);
            free(front);
        }
        start("g.lua");
        if (!c.active) single_kavoz_active(front, false, false);
        ASSERT_EQ(evalFront("(toidle('idle'))"), "nil");
        ASSERT_EQ(front->vm->uiStat, KAVOZ_UI_IDLE);
        ASSERT_EQ(front->vm->fgFlags & (KAVOZ_FG_INPUT | KAVOZ_FG_SOUND), 0u);
        EXPECT_EQ(evalFront("tofg()"), c.want);
        EXPECT_EQ(front->vm->uiStat, c.stat);
        EXPECT_EQ(front->vm->fgFlags, c.flags);
    }
    // Another VM is refused and leaves the front end's VM alone; a VM that
    // belongs to no front end gets false from tofg.
    single_kavoz_active(front, true, false);
    evalFront("(toidle('idle'))");
    EXPECT_FALSE(kavoz_bios_s_ReqFG(front, vm, 0, false));
    EXPECT_EQ(front->vm->uiStat, KAVOZ_UI_IDLE);
    EXPECT_TRUE(kavoz_bios_s_ReqFG(front, nullptr, 0, false));
    EXPECT_EQ(front->vm->uiStat, KAVOZ_UI_MAIN);
    load("g.lua");
    ASSERT_EQ(vm->bios, nullptr);
    EXPECT_EQ(eval("tofg()"), "false");
}

} // namespace
