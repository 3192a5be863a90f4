#pragma once
// Desktop host input, as pure functions: which keyboard keys and pad buttons
// press the console buttons, the per-scan button counters, the mapping of a
// game controller or raw joystick onto a pad record, and the window pointer's
// position on the VM screen.
//
// Key state arrives as an array indexed by scancode (USB HID usage numbers,
// the numbering SDL's scancodes use), so the functions can be driven from
// SDL_GetKeyboardState or from a test's own array.

#include <cstdint>

#include "vm/host.h"

// Scancodes of the console-button keys.
enum {
    KAVOZ_SC_A = 4,
    KAVOZ_SC_P = 19,
    KAVOZ_SC_Q = 20,
    KAVOZ_SC_S = 22,
    KAVOZ_SC_W = 26,
    KAVOZ_SC_SPACE = 44,
    KAVOZ_SC_RIGHT = 79,
    KAVOZ_SC_LEFT = 80,
};

// The key of each console button, bit 0 (X) to bit 7 (SYS).
extern const int KAVOZ_HOST_BUTTON_KEYS[8];

// Which console buttons are down: a button is down while its key is down
// (keys[scancode] non-zero; scancodes at or beyond numKeys read as up) or its
// pad bit is set in padButtons. Pad bits count only when `padsAsButtons`.
// The system scan (`system`) takes MENU as SYS; the cart scan SELECT or MENU.
uint8_t kavoz_host_keys_down(const uint8_t *keys, int numKeys, uint32_t padButtons, bool system, bool padsAsButtons);

// One scan: pressed and held are rebuilt from `down`. A button that is down
// counts its counter up (stopping at 255) and is held; it is also pressed in
// the scan where its counter was 0. A button that is up has its counter 0.
void kavoz_host_keys_step(kavoz_host_keys *keys, uint8_t down);

// Game-controller buttons in SDL's order.
enum {
    KAVOZ_GC_A,
    KAVOZ_GC_B,
    KAVOZ_GC_X,
    KAVOZ_GC_Y,
    KAVOZ_GC_BACK,
    KAVOZ_GC_GUIDE,
    KAVOZ_GC_START,
    KAVOZ_GC_LEFTSTICK,
    KAVOZ_GC_RIGHTSTICK,
    KAVOZ_GC_LEFTSHOULDER,
    KAVOZ_GC_RIGHTSHOULDER,
    KAVOZ_GC_DPAD_UP,
    KAVOZ_GC_DPAD_DOWN,
    KAVOZ_GC_DPAD_LEFT,
    KAVOZ_GC_DPAD_RIGHT,
    KAVOZ_GC_BUTTONS
};
// Game-controller axes in SDL's order (the first four are also a raw joystick's sticks).
enum { KAVOZ_GC_LX, KAVOZ_GC_LY, KAVOZ_GC_RX, KAVOZ_GC_RY, KAVOZ_GC_TL, KAVOZ_GC_TR, KAVOZ_GC_AXES };
// Hat bits (SDL's values).
enum { KAVOZ_HAT_UP = 1, KAVOZ_HAT_RIGHT = 2, KAVOZ_HAT_DOWN = 4, KAVOZ_HAT_LEFT = 8 };

// Raw state of one pad as the device reports it.
struct kavoz_host_pad_raw {
    bool controller;                   // a game controller; otherwise a raw joystick
    uint8_t buttons[KAVOZ_GC_BUTTONS]; // controller: by KAVOZ_GC_*; joystick: buttons 0 ..
    int numButtons;                    // joystick buttons (only the first 13 are read)
    uint8_t hat;                       // joystick: the first hat's bits
    int16_t axes[KAVOZ_GC_AXES];       // controller: by KAVOZ_GC_*; joystick: axes 0 ..
    int numAxes;                       // joystick axes (sticks need 4)
};

// A trigger above this sets L2 or R2.
constexpr int KAVOZ_HOST_TRIGGER_ON = 8192;
// Stick values from -8000 to 8000 read as 0.
constexpr int KAVOZ_HOST_STICK_DEAD = 8000;

// The pad record of a pad in use.
kavoz_pad_rec kavoz_host_pad_map(const kavoz_host_pad_raw *raw);

// The window pointer (window pixels) on the VM screen of the given layout,
// the inverse of where the frame is shown: a frame shown 1:1 centred in the
// 480 x 480 window is offset by its placement, a 128-pixel-wide 4-bpp frame
// shown doubled in the top-left corner is halved (and its hidden first 8 rows
// added). The result may lie outside the screen when the pointer is over the
// border around a smaller frame; it is clamped to 16 bits.
void kavoz_host_pointer_to_vm(int winX, int winY, int width, int height, int bpp, int16_t *x, int16_t *y);
