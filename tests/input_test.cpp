// Input record auto-repeat and the gamepad layer.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "vm/input.h"

namespace {
// Frames (1-based) in which button 0 counts as pressed while held from frame 1.
std::vector<int> pressedFrames(int delay, int interval, int frames)
{
    // Each call starts from a fresh record, so runs with different delay and interval values do
    // not affect one another.
    kavoz_input in{};
    kavoz_input_Init(&in);
    std::vector<int> out;
    for (int f = 1; f <= frames; f++) {
        // Bit 0 is reported as newly pressed only on frame 1 and as held on every frame, so any
        // later pressed bit comes from auto-repeat alone.
        uint8_t first = f == 1 ? 1 : 0;
        kavoz_input_SetState(&in, first, 1, delay, interval);
        if (in.pressed & 1) out.push_back(f);
    }
    return out;
}
} // namespace

TEST(Input, AutoRepeat)
{
    // Expected pattern: frame 1, then frames delay and delay+1, then every interval frames after
    // that; with 15 and 4 this gives 15, 16, 20, 24 and 28 within 30 frames.
    EXPECT_EQ(pressedFrames(15, 4, 30), (std::vector<int>{1, 15, 16, 20, 24, 28}));
    EXPECT_EQ(pressedFrames(0, 0, 30), (std::vector<int>{1, 15, 16, 20, 24, 28})); // 0 means 15 and 4
    EXPECT_EQ(pressedFrames(255, 4, 30), (std::vector<int>{1}));                   // no auto-repeat
    // Same pattern with delay 3 and interval 2: frame 1, then 3 and 4, then 6 and 8.
    EXPECT_EQ(pressedFrames(3, 2, 8), (std::vector<int>{1, 3, 4, 6, 8}));
}

TEST(Input, ReleaseResetsCounterAndSysOnlyInItsFirstFrame)
{
    kavoz_input in{};
    // Frame one presses and holds bit 0 and the next frame only holds it; repeat[0] is expected to
    // count both frames as 2.
    kavoz_input_SetState(&in, 0x01, 0x01, 15, 4);
    kavoz_input_SetState(&in, 0, 0x01, 15, 4);
    EXPECT_EQ(in.repeat[0], 2);
    // Releasing the button, with both masks empty, returns its counter to 0.
    kavoz_input_SetState(&in, 0, 0, 15, 4);
    EXPECT_EQ(in.repeat[0], 0);

    // Bit 0x80 is expected in held only on the frame it is newly pressed; on the next frame it is
    // still held but cleared from held.
    kavoz_input_SetState(&in, 0x80, 0x80, 15, 4);
    EXPECT_EQ(in.held & 0x80, 0x80);
    kavoz_input_SetState(&in, 0, 0x80, 15, 4);
    EXPECT_EQ(in.held & 0x80, 0);
}

TEST(Input, PadReaders)
{
    kavoz_input in{};
    // Each record gives buttons, four stick values and a connected flag; pad 0 is connected with
    // sticks 1 to 4, and pad 1 has only a button and is disconnected.
    kavoz_pad_rec pads[2] = {{KAVOZ_PAD_A | KAVOZ_PAD_UP, 1, 2, 3, 4, 1}, {KAVOZ_PAD_MENU, 0, 0, 0, 0, 0}};
    kavoz_input_SetPad(&in, pads, 5); // at most two
    EXPECT_EQ(kavoz_pad_state(&in, 0), KAVOZ_PAD_A | KAVOZ_PAD_UP);
    // The mask matches if any of its bits is set: UP is set and B is not; an empty mask never
    // matches.
    EXPECT_TRUE(kavoz_pad_btn(&in, 0, KAVOZ_PAD_UP | KAVOZ_PAD_B));
    EXPECT_FALSE(kavoz_pad_btn(&in, 0, 0));
    EXPECT_TRUE(kavoz_pad_connected(&in, 0));
    EXPECT_FALSE(kavoz_pad_connected(&in, 1));
    // An index past the stored pads and a null record both read as no buttons.
    EXPECT_EQ(kavoz_pad_state(&in, 2), 0u);
    EXPECT_EQ(kavoz_pad_state(nullptr, 0), 0u);
    int lx = -1, ry = -1;
    // Null output pointers are skipped; lx and ry receive the first and fourth stick values.
    kavoz_pad_stick(&in, 0, &lx, nullptr, nullptr, &ry);
    EXPECT_EQ(lx, 1);
    EXPECT_EQ(ry, 4);
    // An out-of-range pad still writes its outputs, zeroing lx.
    kavoz_pad_stick(&in, 5, &lx, nullptr, nullptr, &ry);
    EXPECT_EQ(lx, 0);
}

namespace {
struct DriverLog {
    std::vector<std::string> calls;
};
bool drv_connect(void *user, int index, int slot)
{
    ((DriverLog *)user)->calls.push_back("connect " + std::to_string(index) + " " + std::to_string(slot));
    return true;
}
const char *drv_status(void *user)
{
    ((DriverLog *)user)->calls.push_back("status");
    return "ok";
}
} // namespace

TEST(Input, PadDriverLayer)
{
    // With no driver installed, status and last-error read as empty strings and scanning finds
    // nothing.
    kavoz_pad_set_driver(nullptr);
    EXPECT_STREQ(kavoz_pad_status_str(), "");
    EXPECT_STREQ(kavoz_pad_lasterr(), "");
    EXPECT_FALSE(kavoz_pad_scan(5));
    EXPECT_EQ(kavoz_pad_found_count(), 0);

    DriverLog log;
    kavoz_pad_driver drv{};
    drv.name = "test";
    drv.connect = drv_connect;
    drv.status_str = drv_status;
    drv.user = &log;
    kavoz_pad_set_driver(&drv);
    EXPECT_TRUE(kavoz_pad_connect(2, 1));
    EXPECT_FALSE(kavoz_pad_connect(-1, 0)); // never reaches the driver
    EXPECT_STREQ(kavoz_pad_status_str(), "ok");
    EXPECT_STREQ(kavoz_pad_lasterr(), ""); // empty operation
    // The driver leaves info unset, so the call fails; the log shows that only the connect and
    // status callbacks ran, in that order.
    EXPECT_FALSE(kavoz_pad_info(0, nullptr));
    EXPECT_EQ(log.calls, (std::vector<std::string>{"connect 2 1", "status"}));
    // The driver points at objects on this stack, so it is cleared before they go out of scope;
    // the assys flag is likewise restored below.
    kavoz_pad_set_driver(nullptr);

    EXPECT_FALSE(kavoz_pad_assys());
    kavoz_pad_set_assys(true);
    EXPECT_TRUE(kavoz_pad_assys());
    kavoz_pad_set_assys(false);
}

TEST(Input, TouchRegions)
{
    kavoz_hotrect r{};
    r.kind = KAVOZ_HOTRECT_RECT;
    // Point 20 on either axis falls outside while (10, 10) is inside, so the rectangle's far edges
    // are exclusive.
    r.rect = {10, 10, 20, 20};
    EXPECT_TRUE(kavoz_hotrect_check_pt_in(10, 10, &r));
    EXPECT_FALSE(kavoz_hotrect_check_pt_in(20, 15, &r));
    EXPECT_FALSE(kavoz_hotrect_check_pt_in(15, 20, &r));
    EXPECT_FALSE(kavoz_hotrect_check_pt_in(0, 0, nullptr));

    kavoz_hotrect p{};
    p.kind = KAVOZ_HOTRECT_POLY;
    p.poly.count = 3;
    // Triangle (0,0), (10,0), (0,10): (2,2) lies inside, and (9,9) lies beyond the edge where x +
    // y = 10.
    const int16_t xs[] = {0, 10, 0}, ys[] = {0, 0, 10};
    memcpy(p.poly.xs, xs, sizeof(xs));
    memcpy(p.poly.ys, ys, sizeof(ys));
    EXPECT_TRUE(kavoz_hotrect_check_pt_in(2, 2, &p));
    EXPECT_FALSE(kavoz_hotrect_check_pt_in(9, 9, &p));
    p.poly.count = 1000; // a bad count reads only the stored points: the triangle and five more (0, 0)
    EXPECT_TRUE(kavoz_hotrect_check_pt_in(2, 2, &p));
    EXPECT_FALSE(kavoz_hotrect_check_pt_in(9, 9, &p));
    // An unknown kind matches no point.
    p.kind = 7;
    EXPECT_FALSE(kavoz_hotrect_check_pt_in(2, 2, &p));
}
