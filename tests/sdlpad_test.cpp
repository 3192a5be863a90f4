// The SDL pad slots and driver table, driven with SDL's virtual joysticks
// (no video, no real devices needed).
#include <gtest/gtest.h>

#include <SDL.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "host/sdl/pad.h"
#include "vm/input.h"

namespace {

struct SdlPad : ::testing::Test {
    int attached[4] = {-1, -1, -1, -1};

    static void SetUpTestSuite()
    {
        setenv("SDL_VIDEODRIVER", "dummy", 0);
        setenv("SDL_JOYSTICK_HIDAPI", "0", 1); // only the virtual devices of the test
    }

    void SetUp() override
    {
        testing::internal::CaptureStdout();
        ASSERT_TRUE(kavoz_sdlpad_setup());
        std::string out = testing::internal::GetCapturedStdout();
        EXPECT_NE(out.find("pad driver: sdl"), std::string::npos) << out;
        EXPECT_EQ(kavoz_pad_get_driver(), &s_sdl_driver);
        // The slots and counts below assume only the test's virtual devices.
        const int real = SDL_NumJoysticks();
        if (real > 0) GTEST_SKIP() << real << " real pad(s) plugged in; the pad tests need none";
    }

    void TearDown() override
    {
        kavoz_sdlpad_cleanup();
        EXPECT_EQ(kavoz_pad_get_driver(), nullptr);
    }

    // Attaches a virtual device; returns its SDL device index.
    int attach(SDL_JoystickType type, int axes, int buttons, int hats)
    {
        int index = SDL_JoystickAttachVirtual(type, axes, buttons, hats);
        EXPECT_GE(index, 0) << SDL_GetError();
        return index;
    }

    // Opens a device index for the test's own writes to a virtual device.
    SDL_Joystick *handle(int index)
    {
        SDL_Joystick *j = SDL_JoystickOpen(index);
        EXPECT_NE(j, nullptr) << SDL_GetError();
        return j;
    }

    std::string reconcile()
    {
        testing::internal::CaptureStdout();
        sdlpad_reconcile();
        return testing::internal::GetCapturedStdout();
    }

    kavoz_pad_rec read(int slot)
    {
        SDL_JoystickUpdate();
        SDL_GameControllerUpdate();
        kavoz_pad_rec pads[2];
        kavoz_sdlpad_read(pads);
        return pads[slot];
    }
};

} // namespace

TEST_F(SdlPad, DriverTableWithoutDevices)
{
    const kavoz_pad_driver &d = s_sdl_driver;
    EXPECT_STREQ(d.name, "sdl");
    EXPECT_EQ(d.bonds, nullptr);
    EXPECT_EQ(d.unpair, nullptr);
    EXPECT_EQ(d.forget, nullptr);
    EXPECT_TRUE(kavoz_pad_scan(5));
    EXPECT_EQ(kavoz_pad_scan_state(), 2);
    EXPECT_TRUE(kavoz_pad_auto());
    EXPECT_EQ(kavoz_pad_found_count(), 0);
    EXPECT_STREQ(kavoz_pad_status_str(), "sdl:0 attached/0 slots");
    kavoz_pad_dev_t dev;
    EXPECT_FALSE(kavoz_pad_info(0, &dev));
    EXPECT_FALSE(kavoz_pad_disconnect(1));
    EXPECT_STREQ(kavoz_pad_lasterr(), "该槽没有已连接的手柄");
    EXPECT_FALSE(kavoz_pad_disconnect(2));
    EXPECT_FALSE(kavoz_pad_connect(0, 0));
    EXPECT_STREQ(kavoz_pad_lasterr(), "下标越界(或设备已拔出)");
    EXPECT_FALSE(kavoz_pad_connect(0, 2)); // no such slot
    kavoz_pad_rec pads[2];
    memset(pads, 0xAA, sizeof pads);
    kavoz_sdlpad_read(pads);
    EXPECT_EQ(pads[0].connected, 0);
    EXPECT_EQ(pads[1].buttons, 0u);
}

TEST_F(SdlPad, ControllerFillsSlotAndReadsButtonsAxesAndTriggers)
{
    int index = attach(SDL_JOYSTICK_TYPE_GAMECONTROLLER, SDL_CONTROLLER_AXIS_MAX, SDL_CONTROLLER_BUTTON_MAX, 0);
    if (!SDL_IsGameController(index)) {
        SDL_JoystickDetachVirtual(index);
        GTEST_SKIP() << "SDL gives virtual controllers no mapping here";
    }
    std::string log = reconcile();
    EXPECT_NE(log.find("pad0: "), std::string::npos) << log;
    EXPECT_EQ(log.find("(raw)"), std::string::npos) << log;
    SDL_Joystick *j = handle(index);
    SDL_JoystickSetVirtualButton(j, SDL_CONTROLLER_BUTTON_A, 1);
    SDL_JoystickSetVirtualButton(j, SDL_CONTROLLER_BUTTON_GUIDE, 1);
    SDL_JoystickSetVirtualButton(j, SDL_CONTROLLER_BUTTON_DPAD_LEFT, 1);
    SDL_JoystickSetVirtualAxis(j, SDL_CONTROLLER_AXIS_LEFTX, 20000);
    SDL_JoystickSetVirtualAxis(j, SDL_CONTROLLER_AXIS_LEFTY, 5000); // inside the dead zone
    SDL_JoystickSetVirtualAxis(j, SDL_CONTROLLER_AXIS_TRIGGERRIGHT, 30000);
    kavoz_pad_rec p = read(0);
    EXPECT_EQ(p.connected, 1);
    EXPECT_EQ(p.buttons, KAVOZ_PAD_A | KAVOZ_PAD_MENU | KAVOZ_PAD_LEFT | KAVOZ_PAD_R2);
    EXPECT_EQ(p.lx, 20000);
    EXPECT_EQ(p.ly, 0);
    kavoz_pad_dev_t dev;
    ASSERT_TRUE(kavoz_pad_info(0, &dev));
    EXPECT_NE(dev.name[0], 0);
    EXPECT_EQ(dev.addr[0], (uint8_t)SDL_JoystickInstanceID(j));
    EXPECT_EQ(dev.addr[2], 0);
    EXPECT_STREQ(kavoz_pad_status_str(), "sdl:1 attached/1 slots");
    SDL_JoystickClose(j);
    SDL_JoystickDetachVirtual(index);
}

TEST_F(SdlPad, RawJoystickSlotsFoundConnectAndDetach)
{
    // Three raw joysticks: two fill the slots, the third is found but free.
    int a = attach(SDL_JOYSTICK_TYPE_UNKNOWN, 4, 14, 1);
    int b = attach(SDL_JOYSTICK_TYPE_UNKNOWN, 2, 4, 0);
    std::string log = reconcile();
    EXPECT_NE(log.find("pad0: "), std::string::npos) << log;
    EXPECT_NE(log.find("pad1: "), std::string::npos) << log;
    EXPECT_NE(log.find(" (raw)"), std::string::npos) << log;
    int c = attach(SDL_JOYSTICK_TYPE_UNKNOWN, 4, 2, 0);
    EXPECT_EQ(reconcile(), ""); // no free slot
    EXPECT_EQ(kavoz_pad_found_count(), 1);
    kavoz_pad_dev_t found[2];
    ASSERT_EQ(kavoz_pad_found(found, 2), 1);
    SDL_JoystickID idc = SDL_JoystickGetDeviceInstanceID(c);
    int32_t addr;
    memcpy(&addr, found[0].addr, 4);
    EXPECT_EQ(addr, idc);
    EXPECT_EQ(found[0].addr[4], 0);
    EXPECT_STREQ(kavoz_pad_status_str(), "sdl:3 attached/2 slots");

    SDL_Joystick *ja = handle(a);
    SDL_JoystickSetVirtualButton(ja, 8, 1);  // MENU
    SDL_JoystickSetVirtualButton(ja, 13, 1); // beyond the mapped buttons
    SDL_JoystickSetVirtualHat(ja, 0, SDL_HAT_RIGHTUP);
    SDL_JoystickSetVirtualAxis(ja, 3, -9000);
    kavoz_pad_rec p = read(0);
    EXPECT_EQ(p.buttons, KAVOZ_PAD_MENU | KAVOZ_PAD_UP | KAVOZ_PAD_RIGHT);
    EXPECT_EQ(p.ry, -9000);
    SDL_JoystickClose(ja);

    // Connect the free device into slot 1 in place of the second joystick.
    EXPECT_FALSE(kavoz_pad_connect(1, 1));
    EXPECT_STREQ(kavoz_pad_lasterr(), "下标越界(或设备已拔出)");
    ASSERT_TRUE(kavoz_pad_connect(0, 1));
    kavoz_pad_dev_t dev;
    ASSERT_TRUE(kavoz_pad_info(1, &dev));
    EXPECT_EQ(dev.addr[0], (uint8_t)idc);
    EXPECT_EQ(kavoz_pad_found_count(), 1); // the second joystick is free now

    // Slot 0's device unplugged: logged and freed at the next reconcile,
    // then the free joystick moves in.
    SDL_JoystickDetachVirtual(a);
    log = reconcile();
    EXPECT_NE(log.find("pad0 detached"), std::string::npos) << log;
    EXPECT_NE(log.find("pad0: "), std::string::npos) << log;
    EXPECT_EQ(kavoz_pad_found_count(), 0);

    EXPECT_TRUE(kavoz_pad_disconnect(1));
    EXPECT_FALSE(kavoz_pad_info(1, &dev));
    kavoz_pad_rec pads[2];
    kavoz_sdlpad_read(pads);
    EXPECT_EQ(pads[1].connected, 0);
    EXPECT_EQ(pads[0].connected, 1);
    // Indexes shift as devices detach: detach from the highest.
    int n = SDL_NumJoysticks();
    for (int i = n - 1; i >= 0; i--) SDL_JoystickDetachVirtual(i);
    (void)b;
}
