// Console-button keys, scan counters, pad mapping and pointer mapping of the
// desktop host, driven with plain scancode arrays and pad records.
#include <gtest/gtest.h>

#include <vector>

#include "host/keys.h"

namespace {

// Holds a 512-entry scancode state with every key up. down marks one key and returns the same
// object so presses chain, and buttons passes the array and its length to kavoz_host_keys_down
// along with the pad bits and the system and assys flags.
struct Keys {
    std::vector<uint8_t> state = std::vector<uint8_t>(512, 0);
    Keys &down(int sc)
    {
        state[sc] = 1;
        return *this;
    }
    uint8_t buttons(uint32_t pad, bool system, bool assys) const
    {
        return kavoz_host_keys_down(state.data(), (int)state.size(), pad, system, assys);
    }
};

// Gives the one-byte mask for a button index, for example bit(3) is 0x08. Only indexes 0 to 7 give
// a nonzero mask once cast to uint8_t.
constexpr uint8_t bit(int b) { return (uint8_t)(1u << b); }

} // namespace

// With no pad bits and assys false, each mapped scancode on its own must give exactly its button
// bit, and the system flag must not change that result.
TEST(HostKeys, EachKeyPressesItsButton)
{
    const struct {
        int sc;
        int button;
    } cases[] = {
        {KAVOZ_SC_Q, KAVOZ_BTN_X},         {KAVOZ_SC_W, KAVOZ_BTN_Y},          {KAVOZ_SC_A, KAVOZ_BTN_A},
        {KAVOZ_SC_S, KAVOZ_BTN_B},         {KAVOZ_SC_SPACE, KAVOZ_BTN_CENTER}, {KAVOZ_SC_LEFT, KAVOZ_BTN_LEFT},
        {KAVOZ_SC_RIGHT, KAVOZ_BTN_RIGHT}, {KAVOZ_SC_P, KAVOZ_BTN_SYS},
    };
    for (const auto &c : cases) {
        Keys k;
        k.down(c.sc);
        EXPECT_EQ(k.buttons(0, true, false), bit(c.button)) << c.sc;
        EXPECT_EQ(k.buttons(0, false, false), bit(c.button)) << c.sc;
    }
    Keys other;
    other.down(5).down(100); // B and an unrelated key press nothing
    EXPECT_EQ(other.buttons(0, true, true), 0);
}

// The length argument bounds the lookup: with 30 entries the Q entry is read, and any scancode at
// or past 30 counts as up. A null array of length 0 adds no key bits, so only the pad's A bit
// comes through.
TEST(HostKeys, ShortKeyArrayAndNoneReadAsUp)
{
    uint8_t few[30] = {};
    few[KAVOZ_SC_Q] = 1;
    EXPECT_EQ(kavoz_host_keys_down(few, 30, 0, false, false), bit(KAVOZ_BTN_X)); // Space (44) beyond the array
    EXPECT_EQ(kavoz_host_keys_down(nullptr, 0, KAVOZ_PAD_A, true, false), bit(KAVOZ_BTN_A));
}

// The system column must hold with assys false or true. The cart column is the result with system
// false and assys true, and with both flags false pads add nothing. X with L2 maps to no console
// button in any mode.
TEST(HostKeys, PadBitsBySystemAndCartScan)
{
    const struct {
        uint32_t pad;
        uint8_t system; // system scan: always
        uint8_t cart;   // cart scan while pads act as console buttons
    } cases[] = {
        {KAVOZ_PAD_UP, bit(KAVOZ_BTN_X), bit(KAVOZ_BTN_X)},
        {KAVOZ_PAD_DOWN, bit(KAVOZ_BTN_Y), bit(KAVOZ_BTN_Y)},
        {KAVOZ_PAD_A, bit(KAVOZ_BTN_A), bit(KAVOZ_BTN_A)},
        {KAVOZ_PAD_B, bit(KAVOZ_BTN_B), bit(KAVOZ_BTN_B)},
        {KAVOZ_PAD_START, bit(KAVOZ_BTN_CENTER), bit(KAVOZ_BTN_CENTER)},
        {KAVOZ_PAD_LEFT, bit(KAVOZ_BTN_LEFT), bit(KAVOZ_BTN_LEFT)},
        {KAVOZ_PAD_RIGHT, bit(KAVOZ_BTN_RIGHT), bit(KAVOZ_BTN_RIGHT)},
        {KAVOZ_PAD_MENU, bit(KAVOZ_BTN_SYS), bit(KAVOZ_BTN_SYS)},
        {KAVOZ_PAD_SELECT, 0, bit(KAVOZ_BTN_SYS)}, // SELECT opens the menu only for the cart scan
        {KAVOZ_PAD_X | KAVOZ_PAD_L2, 0, 0},
    };
    Keys none;
    for (const auto &c : cases) {
        EXPECT_EQ(none.buttons(c.pad, true, false), c.system) << std::hex << c.pad;
        EXPECT_EQ(none.buttons(c.pad, true, true), c.system) << std::hex << c.pad;
        EXPECT_EQ(none.buttons(c.pad, false, true), c.cart) << std::hex << c.pad;
        EXPECT_EQ(none.buttons(c.pad, false, false), 0) << std::hex << c.pad; // pads not console buttons
    }
}

// While centre is held for 300 frames, held equals the input and pressed is set only on the first
// frame. The counter rises once per frame and stays at 255 instead of wrapping: frame 254 reads
// 254, and frames 255 to 300 read 255.
TEST(HostKeys, PressedOnlyInFirstFrameCounterStopsAt255)
{
    kavoz_host_keys k{};
    const uint8_t centre = bit(KAVOZ_BTN_CENTER);
    for (int frame = 1; frame <= 300; frame++) {
        kavoz_host_keys_step(&k, centre);
        EXPECT_EQ(k.held, centre);
        EXPECT_EQ(k.pressed, frame == 1 ? centre : 0) << frame;
        EXPECT_EQ(k.counters[KAVOZ_BTN_CENTER], frame < 255 ? frame : 255);
    }
    // A release clears held, pressed and the counter, so the next step with centre down counts as
    // a first-frame press again.
    kavoz_host_keys_step(&k, 0);
    EXPECT_EQ(k.held, 0);
    EXPECT_EQ(k.pressed, 0);
    EXPECT_EQ(k.counters[KAVOZ_BTN_CENTER], 0);
    kavoz_host_keys_step(&k, centre); // a new press after release
    EXPECT_EQ(k.pressed, centre);
}

// The press edge and the count are kept per bit. Bit 0, down for two steps, counts 2 and is not
// pressed on the second step; bit 7, new on that step, counts 1 and is the only pressed bit.
TEST(HostKeys, ButtonsCountIndependently)
{
    kavoz_host_keys k{};
    kavoz_host_keys_step(&k, bit(0));
    kavoz_host_keys_step(&k, bit(0) | bit(7));
    EXPECT_EQ(k.pressed, bit(7));
    EXPECT_EQ(k.held, bit(0) | bit(7));
    EXPECT_EQ(k.counters[0], 2);
    EXPECT_EQ(k.counters[7], 1);
}

// On the controller path, button index b must map to expect[b] and mark the record connected.
// Triggers become L2 and R2 bits only when strictly above 8192, so 8192 gives nothing and 8193
// gives R2.
TEST(HostPadMap, ControllerButtonsAndTriggers)
{
    const uint32_t expect[KAVOZ_GC_BUTTONS] = {
        KAVOZ_PAD_A,    KAVOZ_PAD_B,     KAVOZ_PAD_X,    KAVOZ_PAD_Y,    KAVOZ_PAD_SELECT,
        KAVOZ_PAD_MENU, KAVOZ_PAD_START, KAVOZ_PAD_L3,   KAVOZ_PAD_R3,   KAVOZ_PAD_L,
        KAVOZ_PAD_R,    KAVOZ_PAD_UP,    KAVOZ_PAD_DOWN, KAVOZ_PAD_LEFT, KAVOZ_PAD_RIGHT,
    };
    for (int b = 0; b < KAVOZ_GC_BUTTONS; b++) {
        kavoz_host_pad_raw raw{};
        raw.controller = true;
        raw.buttons[b] = 1;
        kavoz_pad_rec p = kavoz_host_pad_map(&raw);
        EXPECT_EQ(p.buttons, expect[b]) << b;
        EXPECT_EQ(p.connected, 1);
    }
    kavoz_host_pad_raw raw{};
    raw.controller = true;
    raw.axes[KAVOZ_GC_TL] = 8192; // not above the threshold
    raw.axes[KAVOZ_GC_TR] = 8193;
    EXPECT_EQ(kavoz_host_pad_map(&raw).buttons, KAVOZ_PAD_R2);
    raw.axes[KAVOZ_GC_TL] = 32767;
    EXPECT_EQ(kavoz_host_pad_map(&raw).buttons, KAVOZ_PAD_L2 | KAVOZ_PAD_R2);
}

// Without the controller flag, the first 13 raw buttons map in their own order, which differs from
// the controller table. Indexes 13 and 14 map to nothing, and set entries at or beyond numButtons
// are ignored. Each hat bit becomes the matching D-pad bit, so diagonals give two bits.
TEST(HostPadMap, RawJoystickButtonsAndHat)
{
    const uint32_t expect[13] = {
        KAVOZ_PAD_A,     KAVOZ_PAD_B,    KAVOZ_PAD_X,  KAVOZ_PAD_Y,  KAVOZ_PAD_L,  KAVOZ_PAD_R,  KAVOZ_PAD_SELECT,
        KAVOZ_PAD_START, KAVOZ_PAD_MENU, KAVOZ_PAD_L3, KAVOZ_PAD_R3, KAVOZ_PAD_L2, KAVOZ_PAD_R2,
    };
    for (int b = 0; b < 13; b++) {
        kavoz_host_pad_raw raw{};
        raw.numButtons = 15;
        raw.buttons[b] = 1;
        EXPECT_EQ(kavoz_host_pad_map(&raw).buttons, expect[b]) << b;
    }
    kavoz_host_pad_raw raw{};
    raw.numButtons = 15;
    raw.buttons[13] = raw.buttons[14] = 1; // beyond the 13 mapped buttons
    EXPECT_EQ(kavoz_host_pad_map(&raw).buttons, 0u);
    raw = kavoz_host_pad_raw{};
    raw.numButtons = 2;
    raw.buttons[2] = 1; // not a button this joystick has
    EXPECT_EQ(kavoz_host_pad_map(&raw).buttons, 0u);
    raw.hat = KAVOZ_HAT_UP | KAVOZ_HAT_LEFT;
    EXPECT_EQ(kavoz_host_pad_map(&raw).buttons, KAVOZ_PAD_UP | KAVOZ_PAD_LEFT);
    raw.hat = KAVOZ_HAT_DOWN | KAVOZ_HAT_RIGHT;
    EXPECT_EQ(kavoz_host_pad_map(&raw).buttons, KAVOZ_PAD_DOWN | KAVOZ_PAD_RIGHT);
}

// Stick values with magnitude up to 8000 read as 0. From 8001 they pass through unchanged, not
// rescaled, down to -32768, and all four controller stick axes follow this rule.
TEST(HostPadMap, SticksDeadZoneAndAxisCount)
{
    const struct {
        int16_t in, out;
    } cases[] = {{0, 0}, {8000, 0}, {-8000, 0}, {8001, 8001}, {-8001, -8001}, {32767, 32767}, {-32768, -32768}};
    for (const auto &c : cases) {
        kavoz_host_pad_raw raw{};
        raw.controller = true;
        raw.axes[KAVOZ_GC_LX] = raw.axes[KAVOZ_GC_LY] = raw.axes[KAVOZ_GC_RX] = raw.axes[KAVOZ_GC_RY] = c.in;
        kavoz_pad_rec p = kavoz_host_pad_map(&raw);
        EXPECT_EQ(p.lx, c.out);
        EXPECT_EQ(p.ly, c.out);
        EXPECT_EQ(p.rx, c.out);
        EXPECT_EQ(p.ry, c.out);
    }
    kavoz_host_pad_raw raw{};
    raw.numAxes = 3; // a joystick without a second stick has no sticks at all
    raw.axes[0] = raw.axes[1] = raw.axes[2] = 20000;
    kavoz_pad_rec p = kavoz_host_pad_map(&raw);
    EXPECT_EQ(p.lx, 0);
    // Once a fourth axis exists the sticks appear: axis 0 gives lx and axis 3 gives ry, both
    // outside the dead zone and unchanged.
    raw.numAxes = 4;
    raw.axes[3] = -20000;
    p = kavoz_host_pad_map(&raw);
    EXPECT_EQ(p.lx, 20000);
    EXPECT_EQ(p.ry, -20000);
}

// In the 4 bpp 240 by 240 cases the frame starts 120 window pixels in, so 359 reads 239 and 10
// reads -110; points outside the frame are not clamped. In the doubled 128 case each frame pixel
// spans two window pixels, so 255 reads 255/2 = 127 and row 239 reads 239/2 + 8 = 127.
TEST(HostPointer, MapsWindowPixelsOntoTheShownFrame)
{
    const struct {
        int wx, wy, w, h, bpp;
        int16_t x, y;
    } cases[] = {
        {0, 0, 480, 480, 16, 0, 0},        {479, 479, 480, 480, 16, 479, 479},
        {120, 120, 240, 240, 4, 0, 0},                                        // centred 1:1: top-left of the frame
        {359, 359, 240, 240, 4, 239, 239}, {10, 10, 240, 240, 4, -110, -110}, // over the border
        {0, 0, 800, 480, 16, 160, 0},                                         // middle 480 columns shown
        {479, 0, 800, 480, 16, 639, 0},    {0, 0, 480, 800, 16, 0, 160},
        {0, 0, 128, 128, 4, 0, 8},                                            // doubled, first 8 rows hidden
        {255, 239, 128, 128, 4, 127, 127}, {300, 300, 128, 128, 8, 124, 124}, // 8 bpp: centred, not doubled
    };
    for (const auto &c : cases) {
        int16_t x = -1, y = -1;
        kavoz_host_pointer_to_vm(c.wx, c.wy, c.w, c.h, c.bpp, &x, &y);
        EXPECT_EQ(x, c.x) << c.wx << "," << c.wy << " " << c.w << "x" << c.h;
        EXPECT_EQ(y, c.y) << c.wx << "," << c.wy << " " << c.w << "x" << c.h;
    }
    int16_t x, y;
    // Results far outside the int16_t range saturate at 32767 and -32768 instead of wrapping.
    kavoz_host_pointer_to_vm(100000, -100000, 240, 240, 4, &x, &y);
    EXPECT_EQ(x, 32767);
    EXPECT_EQ(y, -32768);
}
