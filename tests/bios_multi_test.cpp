// Multi-VM front end: the app list and the "bios" requests, selection,
// slides, the long press, idle mode and the application magazine, closing
// apps, service events and turns, and the entry points over a host kit.
#include <string>
#include <vector>

#include "console/bios_multi.h"
#include "console/bios_request.h"
#include "console/multi_entry.h"
#include "support/engine_seams.h"
#include "svc/registry.h"
#include "vm_fixture.h"

namespace {

// A cart that names itself and records its UI states and frames.
std::string cart(const std::string &who, const std::string &extra = "")
{
    return "who = '" + who +
           "' st = '' ups = 0 got = 0\n"
           "function _setstat(s) st = st .. s end\n"
           "function _update() ups = ups + 1 end\n"
           "function _draw() end\n"
           "function _svcind() got = got + 1 end\n" +
           extra + "\n";
}

// A text cart with service code that counts its service steps.
std::string svc_cart(const std::string &who)
{
    return "kavoz-4\n__svc__\nsvcs = 0\nfunction _initsvc() end\nfunction _updatesvc() svcs = svcs + 1 end\n"
           "__lua__\n" +
           cart(who, "function _init() svcmon('http', 'A') end");
}

struct MultiFront : VmFixture {
    kavoz_svc reg{};
    kavoz_bios_x bios{};

    void SetUp() override
    {
        VmFixture::SetUp();
        kavoz_svc_init(&reg, 16);
        start();
        for (const char *n : {"a", "b", "c", "splash", "menu"}) write(std::string(n) + ".lua", cart(n));
    }
    void TearDown() override
    {
        kavoz_bios_x_end(&bios);
        kavoz_svc_deinit(&reg);
        VmFixture::TearDown();
    }

    void start()
    {
        kavoz_bios_x_init(&bios, fh.host(), &reg);
        kavoz_bios_x_install_inf(&bios, &reg);
        kavoz_bios_x_set_splash(&bios, "testbios.lua", "splash.lua");
        kavoz_bios_x_set_setting(&bios, "testbios.lua", "menu.lua");
    }
    void restart()
    {
        kavoz_bios_x_end(&bios);
        start();
    }
    int req(const std::string &text) { return kavoz_svc_DoReq(&reg, "bios", text.c_str(), (int)text.size()); }
    int frame()
    {
        kavoz_host_frame_begin(fh.host());
        int r = kavoz_bios_x_step(&bios);
        kavoz_bios_x_svc_step(&bios);
        kavoz_host_frame_end(fh.host());
        return r;
    }
    void setMs(int64_t ms)
    {
        fh.clockSec = 1700000000 + ms / 1000;
        fh.clockUsec = (ms % 1000) * 1000;
    }
    kavoz_bios_x_app *app(int i) { return kavoz_bios_x_app_at(&bios, i); }
    kavoz_bios_x_app *named(const char *n) { return kavoz_bios_x_find_name(&bios, n); }
    std::string fgName() { return bios.fg ? bios.fg->name : "-"; }
    // "name:id" of every app in order.
    std::string apps()
    {
        std::string s;
        for (int i = 0; app(i); i++) s += (i ? "," : "") + std::string(app(i)->name) + ":" + std::to_string(app(i)->id);
        return s;
    }
    std::string evalIn(kavoz_bios_x_app *a, const std::string &e)
    {
        kavoz_vm *saved = vm;
        vm = a->vm;
        std::string r = eval(e);
        vm = saved;
        return r;
    }
    void load3()
    {
        for (const char *n : {"a", "b", "c"}) ASSERT_EQ(req(std::string("load:") + n + ".lua"), 0);
    }
};

TEST_F(MultiFront, BiosRequests)
{
    write("a.lua", cart("a", "only_a = true"));
    const struct {
        const char *req;
        int want;
        const char *apps; // after the request
    } steps[] = {
        {"load:a.lua:3", 0, "a.lua:3"},
        {"load:c.lua", 0, "a.lua:3,c.lua:0"},
        {"load:b.lua:3", 0, "b.lua:3,c.lua:0"}, // in place
        {"load:nil:3", -1, "c.lua:0"},
        {"load:nil:9", -1, "c.lua:0"},
        {"load", -1, "c.lua:0"},
        {"jump:nosuch.lua", -1, "c.lua:0"},
        {"expect:nosuch.lua", -1, "c.lua:0"},
        {"xx", -1, "c.lua:0"},
        {"hello:1:2", 0, "c.lua:0"},
        {"", 0, "c.lua:0"},
        {":::", 0, "c.lua:0"},
    };
    kavoz_vm *vm3 = nullptr;
    for (const auto &s : steps) {
        EXPECT_EQ(req(s.req), s.want) << s.req;
        EXPECT_EQ(apps(), s.apps) << s.req;
        if (std::string(s.req) == "load:a.lua:3") vm3 = app(0)->vm;
        if (std::string(s.req) == "load:b.lua:3") {
            // The same record, started afresh: nothing of cart a is left.
            EXPECT_EQ(app(0)->vm, vm3);
            EXPECT_EQ(evalIn(app(0), "who"), "b");
            EXPECT_EQ(evalIn(app(0), "only_a"), "nil");
            EXPECT_EQ(evalIn(app(0), "st"), "2"); // _setstat ran once: IDLE
            EXPECT_EQ(app(0)->vm->uiStat, KAVOZ_UI_IDLE);
        }
    }
}

TEST_F(MultiFront, ForegroundRequestFromTheCart)
{
    // Each step: the app whose cart calls tofg, the call, then the app in
    // front, the mode, the caller's flags and the slide offset.
    const struct {
        int caller;
        const char *call;
        int fg;
        int32_t mode;
        uint32_t flags;
        int32_t slide;
    } steps[] = {
        {1, "tofg()", 1, KAVOZ_BIOS_X_ACTIVE, KAVOZ_FG_ALL, 0},
        {2, "tofg(0, true)", 2, KAVOZ_BIOS_X_ACTIVE, KAVOZ_FG_ALL & ~KAVOZ_FG_PRESENT, KAVOZ_BIOS_X_SLIDE},
        {0, "tofg(3, nil)", 0, KAVOZ_BIOS_X_ACTIVE, KAVOZ_FG_ALL, 0},
    };
    load3();
    frame();
    ASSERT_EQ(bios.fg, app(0));
    for (const auto &s : steps) {
        SCOPED_TRACE(s.call);
        kavoz_bios_x_app *was = bios.fg;
        bios.slideOffset = 0;
        EXPECT_EQ(evalIn(app(s.caller), s.call), "true");
        EXPECT_EQ(bios.fg, app(s.fg));
        EXPECT_EQ(bios.uiMode, s.mode);
        EXPECT_EQ(app(s.caller)->vm->uiStat, KAVOZ_UI_MAIN);
        EXPECT_EQ(app(s.caller)->vm->fgFlags, s.flags);
        EXPECT_EQ(bios.slideOffset, s.slide);
        if (was != bios.fg) EXPECT_EQ(was->vm->fgFlags, 0u);
    }
    // The app in front that went idle asks back: active again, the long press reset.
    EXPECT_EQ(evalIn(app(0), "(toidle())"), "nil");
    ASSERT_EQ(bios.uiMode, KAVOZ_BIOS_X_IDLE);
    ASSERT_EQ(app(0)->vm->uiStat, KAVOZ_UI_IDLE);
    bios.pressCount = 5;
    EXPECT_EQ(evalIn(app(0), "tofg()"), "true");
    EXPECT_EQ(bios.uiMode, KAVOZ_BIOS_X_ACTIVE);
    EXPECT_EQ(app(0)->vm->uiStat, KAVOZ_UI_MAIN);
    EXPECT_EQ(app(0)->vm->fgFlags, KAVOZ_FG_ALL);
    EXPECT_EQ(bios.pressCount, 0);
    // A VM that is no app of this front end is refused and changes nothing.
    EXPECT_FALSE(kavoz_bios_x_ReqFG(&bios, vm, 0, false));
    EXPECT_EQ(bios.fg, app(0));
}

TEST_F(MultiFront, CartNamesFromRequestsStayInTheCartDirectory)
{
    write("../a.lua", cart("outside"));   // there, but outside the cart directory
    EXPECT_EQ(req("load:../a.lua:7"), 0); // an app results: the BIOS cart shows why
    ASSERT_NE(named("../a.lua"), nullptr);
    EXPECT_EQ(named("../a.lua")->vm->biosRunning, 1);
    EXPECT_EQ(evalIn(named("../a.lua"), "who"), "nil");
}

TEST_F(MultiFront, ExpectMakesThatAppTheNextChosen)
{
    load3();
    EXPECT_EQ(req("expect:c.lua"), 0);
    EXPECT_EQ(frame(), 0);
    EXPECT_EQ(fgName(), "c.lua");
    EXPECT_EQ(bios.preferred, nullptr);
    EXPECT_EQ(bios.uiMode, KAVOZ_BIOS_X_ACTIVE);
    EXPECT_EQ(bios.fg->vm->uiStat, KAVOZ_UI_MAIN);
    EXPECT_EQ(bios.fg->vm->fgFlags, KAVOZ_FG_ALL);
    EXPECT_EQ(evalIn(bios.fg, "ups"), "1"); // stepped in that frame
}

TEST_F(MultiFront, PreferenceGoesWithItsApp)
{
    ASSERT_EQ(req("load:a.lua:1"), 0);
    ASSERT_EQ(req("load:b.lua:2"), 0);
    EXPECT_EQ(req("expect:b.lua"), 0);
    EXPECT_EQ(req("load:nil:2"), -1);
    EXPECT_EQ(bios.preferred, nullptr);
    frame();
    EXPECT_EQ(fgName(), "a.lua");
}

TEST_F(MultiFront, SlidesBetweenAppsWhileIdle)
{
    const struct {
        uint8_t button;
        int from, to, sign;
    } cases[] = {{1 << KAVOZ_BTN_RIGHT, 2, 0, 1}, {1 << KAVOZ_BTN_LEFT, 0, 2, -1}, {1 << KAVOZ_BTN_RIGHT, 0, 1, 1}};
    load3();
    frame();
    for (const auto &c : cases) {
        ASSERT_TRUE(kavoz_bios_x_setfgvm(&bios, c.from, KAVOZ_UI_IDLE, false));
        ASSERT_EQ(bios.uiMode, KAVOZ_BIOS_X_IDLE);
        fh.sysInput.pressed = c.button;
        frame();
        fh.sysInput.pressed = 0;
        EXPECT_EQ(bios.fg, app(c.to));
        EXPECT_EQ(bios.slideTarget, c.to);
        EXPECT_EQ(bios.fg->vm->fgFlags, 0u);
        for (int k = 1; k <= 15; k++) {
            fh.frames.clear();
            frame();
            ASSERT_EQ(fh.frames.size(), 1u) << k;
            EXPECT_EQ(fh.frames[0].dx, c.sign * (480 - 32 * k)) << k;
            EXPECT_EQ(fh.frames[0].width, 240);
        }
        EXPECT_EQ(bios.slideTarget, c.to);
        fh.frames.clear();
        frame(); // the slide ends: present only, as the mode is idle
        EXPECT_EQ(bios.slideTarget, -1);
        EXPECT_EQ(bios.fg->vm->fgFlags, KAVOZ_FG_PRESENT);
        ASSERT_EQ(fh.frames.size(), 1u);
        EXPECT_EQ(fh.frames[0].dx, 0);
    }
}

TEST_F(MultiFront, JumpSlidesTheAppInAndMakesItActive)
{
    load3();
    frame();
    EXPECT_EQ(req("jump:b.lua"), 0);
    EXPECT_EQ(bios.fg, app(1));
    EXPECT_EQ(bios.slideOffset, 480);
    EXPECT_EQ(app(0)->vm->fgFlags, 0u);
    EXPECT_EQ(app(1)->vm->fgFlags, KAVOZ_FG_ALL & ~KAVOZ_FG_PRESENT);
    for (int k = 0; k < 16; k++) frame();
    EXPECT_EQ(app(1)->vm->fgFlags, KAVOZ_FG_ALL);
    EXPECT_EQ(app(1)->vm->uiStat, KAVOZ_UI_MAIN);
}

TEST_F(MultiFront, ChangingAnAppsCartBringsItForward)
{
    const struct {
        uint32_t state;
        int32_t mode;
        uint32_t flags;
    } cases[] = {{KAVOZ_UI_MAIN, KAVOZ_BIOS_X_ACTIVE, KAVOZ_FG_ALL}, {KAVOZ_UI_IDLE, KAVOZ_BIOS_X_IDLE, 0}};
    for (const auto &c : cases) {
        restart();
        ASSERT_EQ(req("load:a.lua"), 0);
        ASSERT_EQ(req("load:b.lua"), 0);
        frame();
        ASSERT_EQ(fgName(), "a.lua");
        EXPECT_EQ(kavoz_bios_x_chgcart(&bios, 1, "c.lua", c.state), app(1));
        EXPECT_EQ(kavoz_bios_x_chgcart(&bios, 2, "c.lua", c.state), nullptr);
        EXPECT_EQ(apps(), "a.lua:0,c.lua:0");
        EXPECT_EQ(evalIn(app(1), "who"), "c");
        EXPECT_EQ(bios.fg, app(1));
        EXPECT_EQ(bios.uiMode, c.mode);
        EXPECT_EQ(app(1)->vm->uiStat, c.state);
        EXPECT_EQ(app(1)->vm->fgFlags, c.flags);
        EXPECT_EQ(app(0)->vm->fgFlags, 0u);
    }
}

TEST_F(MultiFront, LongPressOfXFiresOncePerPress)
{
    // Held for 2.5 s: the press fires after 60 frames or 2001 ms, whichever
    // comes first; CENTER a few frames later brings the app back while X is
    // still held, which must not fire again.
    const struct {
        int msPerFrame, fireFrame;
    } cases[] = {{33, 60}, {100, 22}, {250, 10}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.msPerFrame);
        restart();
        ASSERT_EQ(req("load:a.lua"), 0);
        setMs(0);
        frame();
        ASSERT_EQ(bios.uiMode, KAVOZ_BIOS_X_ACTIVE);
        ASSERT_EQ(evalIn(app(0), "st"), "21");
        int fired = 0;
        for (int f = 1; f * c.msPerFrame <= 2500 || f <= c.fireFrame + 4; f++) {
            setMs(int64_t(f) * c.msPerFrame);
            fh.sysInput.held = 1 << KAVOZ_BTN_X;
            if (f == c.fireFrame + 3) fh.sysInput.held |= 1 << KAVOZ_BTN_CENTER;
            frame();
            if (!fired && evalIn(app(0), "st") == "212") fired = f;
        }
        fh.sysInput.held = 0;
        EXPECT_EQ(fired, c.fireFrame);
        EXPECT_EQ(evalIn(app(0), "st"), "2121");
        EXPECT_EQ(bios.uiMode, KAVOZ_BIOS_X_ACTIVE);
        frame();
        EXPECT_EQ(bios.pressCount, 0);
    }
}

TEST_F(MultiFront, IdleHandsTheForegroundToTheMagazine)
{
    write("mag.lua", cart("mag", "function _init() toidle('setidlemag') end"));
    ASSERT_EQ(req("load:a.lua"), 0);
    ASSERT_EQ(req("load:mag.lua"), 0);
    frame();
    ASSERT_EQ(fgName(), "a.lua");
    EXPECT_EQ(named("mag.lua")->vm->mode & 1u, 1u);
    // The cart goes idle by itself while active: the magazine takes over.
    kavoz_vm_setUIStat(app(0)->vm, KAVOZ_UI_IDLE);
    frame();
    EXPECT_EQ(fgName(), "mag.lua");
    EXPECT_EQ(bios.uiMode, KAVOZ_BIOS_X_ACTIVE);
    EXPECT_EQ(named("mag.lua")->vm->uiStat, KAVOZ_UI_MAIN);
    EXPECT_EQ(named("mag.lua")->vm->fgFlags, KAVOZ_FG_ALL);
    EXPECT_EQ(named("a.lua")->vm->fgFlags, 0u);
}

TEST_F(MultiFront, MagazineMarkIsSetAndCleared)
{
    const struct {
        uint32_t mode;
        const char *text;
        uint32_t want;
    } cases[] = {{0, "setidlemag", 1}, {1, "setidlemag", 1}, {1, "clridlemag", 0}, {0, "clridlemag", 0}};
    ASSERT_EQ(req("load:a.lua"), 0);
    for (const auto &c : cases) {
        app(0)->vm->mode = c.mode;
        kavoz_bios_x_EnterIdle(&bios, app(0)->vm, c.text);
        EXPECT_EQ(app(0)->vm->mode, c.want) << c.text << " from " << c.mode;
    }
    EXPECT_EQ(bios.fg, nullptr); // no foreground app was made
}

TEST_F(MultiFront, ClosedForegroundIsReplacedInTheSameFrame)
{
    const struct {
        bool other;
        const char *next;
    } cases[] = {{true, "b.lua"}, {false, "splash.lua"}};
    for (const auto &c : cases) {
        restart();
        ASSERT_EQ(req("load:a.lua"), 0);
        if (c.other) ASSERT_EQ(req("load:b.lua"), 0);
        frame();
        ASSERT_EQ(fgName(), "a.lua");
        kavoz_bios_x_EnterIdle(&bios, nullptr, "close");
        EXPECT_EQ(bios.fg->vm->uiStat, KAVOZ_UI_CLOSE);
        EXPECT_EQ(frame(), 0);
        EXPECT_EQ(apps(), std::string(c.next) + ":0");
        EXPECT_EQ(fgName(), c.next);
        EXPECT_EQ(bios.fg->vm->uiStat, KAVOZ_UI_MAIN);
        EXPECT_EQ(evalIn(bios.fg, "ups"), "1");
    }
}

TEST_F(MultiFront, NoAppAndNoSplashAnswersMinusOne)
{
    kavoz_bios_x_set_splash(&bios, "testbios.lua", "");
    EXPECT_EQ(frame(), -1);
    EXPECT_EQ(bios.fg, nullptr);
}

TEST_F(MultiFront, ServiceStepsTakeTurnsAndEventsReachServiceApps)
{
    write("s1.kvz", svc_cart("s1"));
    write("s2.kvz", svc_cart("s2"));
    write("p.lua", cart("p", "function _init() svcmon('http', 'A') end"));
    write("q.lua", cart("q", "function _init() svcmon('http', 'A') end"));
    for (const char *n : {"q.lua", "s1.kvz", "p.lua", "s2.kvz"}) ASSERT_EQ(req(std::string("load:") + n), 0);
    std::string seen; // which app's service step ran, frame by frame
    for (int k = 0; k < 5; k++) {
        seen += seen.empty() ? "" : ",";
        std::string before = evalIn(named("s1.kvz"), "svcs") + evalIn(named("s2.kvz"), "svcs");
        frame();
        std::string after = evalIn(named("s1.kvz"), "svcs") + evalIn(named("s2.kvz"), "svcs");
        seen += after[0] != before[0] ? "s1" : after[1] != before[1] ? "s2" : "--";
    }
    EXPECT_EQ(seen, "s1,s2,s1,s2,s1");
    // The foreground app (q) always gets events; background apps only with service code.
    ASSERT_EQ(fgName(), "q.lua");
    kavoz_svc_event ev;
    kavoz_svc_event_init(&ev, 1, "http", "A.x");
    kavoz_svc_push_event(&reg, &ev);
    frame();
    const struct {
        const char *name, *got;
    } got[] = {{"q.lua", "1"}, {"s1.kvz", "1"}, {"p.lua", "0"}, {"s2.kvz", "1"}};
    for (const auto &g : got) EXPECT_EQ(evalIn(named(g.name), "got"), g.got) << g.name;
}

TEST_F(MultiFront, CartsCannotEndTheVmTheyRunIn)
{
    // App 3 asks to replace or remove itself from its own code; a cart that
    // loads itself from _init stops after a few nested loads.
    write("self.lua", cart("self", "function _update() r1 = svcreq('bios', 'load:nil:3') "
                                   "r2 = svcreq('bios', 'load:a.lua:3') end"));
    write("loop.lua", cart("loop", "function _init() svcreq('bios', 'load:loop.lua') end"));
    ASSERT_EQ(req("load:self.lua:3"), 0);
    frame();
    EXPECT_EQ(apps(), "self.lua:3");
    EXPECT_EQ(evalIn(app(0), "tostring(r1) .. tostring(r2)"), "nilnil");
    EXPECT_EQ(req("load:loop.lua"), 0);
    EXPECT_EQ(bios.apps.count, 5u); // self, the outer load and three nested ones
    // A cart that asks for an app while the front end ends adds nothing.
    write("gc.lua", cart("gc", "keep = setmetatable({}, {__gc = function() svcreq('bios', 'load:a.lua') end})"));
    ASSERT_EQ(req("load:gc.lua"), 0);
    kavoz_bios_x_end(&bios);
    EXPECT_EQ(bios.apps.count, 0u);
    start();
}

// Each app is a whole VM, which no cart's memory ceiling counts: a cart that
// asks for app after app gets them only up to the limit, while a reload in
// place and a removal still work there.
TEST_F(MultiFront, AppsStopAtTheLimit)
{
    write("many.lua", cart("many", "function _update() for i = 1, 40 do "
                                   "r = svcreq('bios', 'load:a.lua:' .. i) end end"));
    ASSERT_EQ(req("load:many.lua"), 0);
    frame();
    ASSERT_EQ(bios.apps.count, static_cast<uint64_t>(KAVOZ_BIOS_X_MAX_APPS));
    EXPECT_EQ(evalIn(named("many.lua"), "tostring(r)"), "nil");
    EXPECT_EQ(req("load:b.lua"), -1);
    EXPECT_EQ(req("load:b.lua:3"), 0); // in place
    EXPECT_EQ(app(3)->id, 3);
    EXPECT_STREQ(app(3)->name, "b.lua");
    EXPECT_EQ(req("load:nil:3"), -1); // removed
    EXPECT_EQ(bios.apps.count, static_cast<uint64_t>(KAVOZ_BIOS_X_MAX_APPS - 1));
    EXPECT_EQ(req("load:c.lua"), 0);
    EXPECT_EQ(bios.apps.count, static_cast<uint64_t>(KAVOZ_BIOS_X_MAX_APPS));
}

TEST_F(MultiFront, SettingsAppComesForwardAndTheCallerIsPreferred)
{
    ASSERT_EQ(req("load:a.lua"), 0);
    frame();
    kavoz_vm *caller = bios.fg->vm;
    EXPECT_EQ(kavoz_bios_x_LoadSetting(&bios, caller, nullptr), 1);
    EXPECT_EQ(fgName(), "menu.lua");
    EXPECT_EQ(bios.preferred, caller);
    EXPECT_EQ(bios.slideOffset, 480);
    EXPECT_EQ(kavoz_bios_x_LoadSetting(&bios, caller, nullptr), 1);
    EXPECT_EQ(apps(), "a.lua:0,menu.lua:0"); // the same settings app again
    kavoz_bios_x_EnterIdle(&bios, nullptr, "close");
    frame();
    EXPECT_EQ(fgName(), "a.lua");
}

TEST_F(MultiFront, LoadingAndEndingAppsRepeatedly)
{
    // Run under the sanitizers: any VM, cart or text left behind is a leak.
    write("big.kvz", "kavoz-16\n__lua__\n" + cart("big"));
    write("bad.lua", "function _init() error('boom') end");
    for (int i = 0; i < 8; i++) {
        EXPECT_EQ(req("load:a.lua:1"), 0);
        EXPECT_EQ(req("load:big.kvz:1"), 0);
        EXPECT_EQ(req("load:bad.lua:2"), 0);
        EXPECT_EQ(req("load:big.kvz"), 0);
        EXPECT_EQ(req("expect:big.kvz"), 0);
        frame();
        kavoz_bios_x_EnterIdle(&bios, nullptr, "close");
        frame();
        EXPECT_EQ(req("load:nil:1"), -1);
        EXPECT_EQ(req("load:nil:2"), -1);
    }
    EXPECT_EQ(apps(), "big.kvz:0");
}

// ---- entry points over a host kit ----

FakeHost *g_kitHost = nullptr;
int g_stops = 0;
std::vector<std::string> g_installs;

const kavoz_main_kit kKit = {
    sizeof(FakeHost),    [] { return static_cast<kavoz_host *>(g_kitHost); },
    [](kavoz_host *) {}, [](kavoz_svc *, kavoz_host *h) { g_installs.push_back(FakeHost::of(h)->calls.back()); },
    [] { g_stops++; },
};

TEST_F(MultiFront, EntryPointsOverAHostKit)
{
    EngineSeams seams(false); // the start-up installs the engine's seams
    FakeHost host;
    g_kitHost = &host;
    g_stops = 0;
    g_installs.clear();
    ASSERT_EQ(main_kavoz_init(&kKit), 0);
    kavoz_bios_x *front = main_kavoz_get_bios();
    ASSERT_NE(front, nullptr);
    EXPECT_EQ(main_kavoz_init(&kKit), 0); // once until the end
    EXPECT_EQ(main_kavoz_get_bios(), front);
    EXPECT_EQ(main_kavoz_get_host(), &host);
    EXPECT_EQ(host.count("Init"), 1);
    EXPECT_EQ(host.count("Setup"), 1);
    EXPECT_EQ(g_installs, std::vector<std::string>{"Setup"}); // services after the host is set up
    EXPECT_STREQ(front->splashCart.str, "play_splash.kvz");
    EXPECT_STREQ(front->settingCart.str, "play_menu.kvz");
    kavoz_svc *svc = mutil_kavoz_get_svc();
    std::string ver;
    kavoz_svc_get(
        svc, "$ver.name", 0,
        [](void *arg, const char *, const kavoz_var *v, const kavoz_svc_var *) {
            if (v && v->type == KAVOZ_VAR_STRING) *static_cast<std::string *>(arg) = v->s.str;
            return 0;
        },
        &ver);
    EXPECT_EQ(ver, "KavoDECK");
    // No app yet: the splash app (missing here, so the BIOS cart from memory) comes up.
    kavoz_str_replace(&host.cartDir, dir.c_str());
    EXPECT_EQ(main_kavoz_step(), 0);
    ASSERT_NE(front->fg, nullptr);
    EXPECT_STREQ(front->fg->name, "play_splash.kvz");
    EXPECT_EQ(front->fg->vm->biosRunning, 1);
    EXPECT_EQ(kavoz_svc_DoReq(svc, "bios", "load:a.lua:5", 12), 0);
    EXPECT_EQ(front->apps.count, 2u);
    EXPECT_EQ(main_kavoz_end(), 0);
    EXPECT_EQ(g_stops, 1);
    EXPECT_EQ(host.count("Cleanup"), 1);
    EXPECT_EQ(main_kavoz_get_bios(), nullptr);
    EXPECT_EQ(main_kavoz_step(), 0);
    // Out of memory for the host: -1 and nothing kept.
    g_kitHost = nullptr;
    EXPECT_EQ(main_kavoz_init(&kKit), -1);
    EXPECT_EQ(mutil_kavoz_get_svc(), nullptr);
}

} // namespace
