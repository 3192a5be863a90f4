/*
 * Pure input mapping for the desktop host, with no state beyond constant tables. It turns keys and
 * pad bits into an 8-bit console button mask, and per-button counters turn that mask into pressed
 * and held sets. It also maps a game controller or raw joystick onto a pad record through two
 * lookup tables, and a window pointer onto VM coordinates. Each scan, a caller passes the result
 * of kavoz_host_keys_down to kavoz_host_keys_step.
 */
#include "host/keys.h"

#include "host/canvas.h"

// Index b is console bit b: Q presses bit 0 (X) and P presses bit 7 (SYS).
const int KAVOZ_HOST_BUTTON_KEYS[8] = {
    KAVOZ_SC_Q, KAVOZ_SC_W, KAVOZ_SC_A, KAVOZ_SC_S, KAVOZ_SC_SPACE, KAVOZ_SC_LEFT, KAVOZ_SC_RIGHT, KAVOZ_SC_P,
};

namespace {

// The pad bits that press console buttons X .. RIGHT; SYS is chosen by scan.
const uint32_t k_buttonPadBits[7] = {
    KAVOZ_PAD_UP, KAVOZ_PAD_DOWN, KAVOZ_PAD_A, KAVOZ_PAD_B, KAVOZ_PAD_START, KAVOZ_PAD_LEFT, KAVOZ_PAD_RIGHT,
};

// Controller buttons in KAVOZ_GC_* order.
const uint32_t k_controllerBits[KAVOZ_GC_BUTTONS] = {
    KAVOZ_PAD_A,    KAVOZ_PAD_B,     KAVOZ_PAD_X,    KAVOZ_PAD_Y,    KAVOZ_PAD_SELECT,
    KAVOZ_PAD_MENU, KAVOZ_PAD_START, KAVOZ_PAD_L3,   KAVOZ_PAD_R3,   KAVOZ_PAD_L,
    KAVOZ_PAD_R,    KAVOZ_PAD_UP,    KAVOZ_PAD_DOWN, KAVOZ_PAD_LEFT, KAVOZ_PAD_RIGHT,
};

// Raw joystick buttons 0 .. 12.
const uint32_t k_joystickBits[13] = {
    KAVOZ_PAD_A,     KAVOZ_PAD_B,    KAVOZ_PAD_X,  KAVOZ_PAD_Y,  KAVOZ_PAD_L,  KAVOZ_PAD_R,  KAVOZ_PAD_SELECT,
    KAVOZ_PAD_START, KAVOZ_PAD_MENU, KAVOZ_PAD_L3, KAVOZ_PAD_R3, KAVOZ_PAD_L2, KAVOZ_PAD_R2,
};

// The dead zone reads 8000 and -8000 as 0 but passes 8001 through unchanged.
int16_t stick(int16_t v) { return (v >= -KAVOZ_HOST_STICK_DEAD && v <= KAVOZ_HOST_STICK_DEAD) ? 0 : v; }

// Saturates instead of wrapping: 40000 becomes 32767 and -40000 becomes -32768.
int16_t clamp16(int v) { return (int16_t)(v < -32768 ? -32768 : v > 32767 ? 32767 : v); }

} // namespace

uint8_t kavoz_host_keys_down(const uint8_t *keys, int numKeys, uint32_t padButtons, bool system, bool padsAsButtons)
{
    // When neither flag is set, pad bits are ignored and only keys count.
    uint32_t pad = (system || padsAsButtons) ? padButtons : 0;
    // Bit 7 takes the scan-dependent SYS bits. A cart scan with only KAVOZ_PAD_SELECT set reports
    // bit 7, while a system scan with the same pad does not.
    uint32_t sysBits = system ? KAVOZ_PAD_MENU : (KAVOZ_PAD_SELECT | KAVOZ_PAD_MENU);
    uint8_t down = 0;
    for (int b = 0; b < 8; b++) {
        int sc = KAVOZ_HOST_BUTTON_KEYS[b];
        // Null keys, or a scancode at or past numKeys, read as up. For example, numKeys 50 leaves
        // LEFT (80) and RIGHT (79) unreadable.
        bool key = keys && sc < numKeys && keys[sc];
        bool padDown = (pad & (b < 7 ? k_buttonPadBits[b] : sysBits)) != 0;
        if (key || padDown) down |= (uint8_t)(1u << b);
    }
    return down;
}

void kavoz_host_keys_step(kavoz_host_keys *keys, uint8_t down)
{
    keys->pressed = 0;
    keys->held = 0;
    for (int b = 0; b < 8; b++) {
        uint8_t bit = (uint8_t)(1u << b);
        if (!(down & bit)) {
            keys->counters[b] = 0;
            continue;
        }
        // A zero counter means the button was up in the previous scan. Stopping at 255 means a
        // long hold never wraps back to 0 and reports pressed again.
        if (keys->counters[b] == 0) keys->pressed |= bit;
        if (keys->counters[b] < 255) keys->counters[b]++;
        keys->held |= bit;
    }
}

kavoz_pad_rec kavoz_host_pad_map(const kavoz_host_pad_raw *raw)
{
    kavoz_pad_rec pad{};
    // A null raw still yields a connected pad, with no buttons and centred sticks.
    pad.connected = 1;
    if (!raw) return pad;
    if (raw->controller) {
        for (int i = 0; i < KAVOZ_GC_BUTTONS; i++)
            if (raw->buttons[i]) pad.buttons |= k_controllerBits[i];
        if (raw->axes[KAVOZ_GC_TL] > KAVOZ_HOST_TRIGGER_ON) pad.buttons |= KAVOZ_PAD_L2;
        if (raw->axes[KAVOZ_GC_TR] > KAVOZ_HOST_TRIGGER_ON) pad.buttons |= KAVOZ_PAD_R2;
    } else {
        // Caps the read at 13 buttons, the size of the joystick table; the buttons array holds 15,
        // so the reads stay inside it.
        int n = raw->numButtons < 13 ? raw->numButtons : 13;
        for (int i = 0; i < n; i++)
            if (raw->buttons[i]) pad.buttons |= k_joystickBits[i];
        if (raw->hat & KAVOZ_HAT_UP) pad.buttons |= KAVOZ_PAD_UP;
        if (raw->hat & KAVOZ_HAT_DOWN) pad.buttons |= KAVOZ_PAD_DOWN;
        if (raw->hat & KAVOZ_HAT_LEFT) pad.buttons |= KAVOZ_PAD_LEFT;
        if (raw->hat & KAVOZ_HAT_RIGHT) pad.buttons |= KAVOZ_PAD_RIGHT;
    }
    // A joystick with fewer than four axes keeps both sticks at 0. Otherwise axes 0 to 3 are read
    // as LX, LY, RX and RY.
    if (raw->controller || raw->numAxes >= 4) {
        pad.lx = stick(raw->axes[KAVOZ_GC_LX]);
        pad.ly = stick(raw->axes[KAVOZ_GC_LY]);
        pad.rx = stick(raw->axes[KAVOZ_GC_RX]);
        pad.ry = stick(raw->axes[KAVOZ_GC_RY]);
    }
    return pad;
}

void kavoz_host_pointer_to_vm(int winX, int winY, int width, int height, int bpp, int16_t *x, int16_t *y)
{
    int vx, vy;
    // For example, pointer (100, 60) maps to (50, 38).
    if (width == 128 && bpp == 4) {
        // Shown at twice its size from source row 8 on.
        vx = winX / 2;
        vy = winY / 2 + 8;
    } else {
        // Source pixel (0, 0) lands at the centring offset (negative for
        // frames larger than the canvas, whose middle is shown).
        vx = winX - (KAVOZ_CANVAS_W - width) / 2;
        vy = winY - (KAVOZ_CANVAS_H - height) / 2;
    }
    if (x) *x = clamp16(vx);
    if (y) *y = clamp16(vy);
}
