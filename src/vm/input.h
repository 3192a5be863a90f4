#pragma once
// Per-VM input record, touch regions and the process-wide gamepad layer.

#include <cstdint>

// Console buttons: bit numbers of the pressed and held bytes.
enum {
    KAVOZ_BTN_X = 0,
    KAVOZ_BTN_Y = 1,
    KAVOZ_BTN_A = 2,
    KAVOZ_BTN_B = 3,
    KAVOZ_BTN_CENTER = 4,
    KAVOZ_BTN_LEFT = 5,
    KAVOZ_BTN_RIGHT = 6,
    KAVOZ_BTN_SYS = 7,
};

// Gamepad button bits (the script table PAD).
enum : uint32_t {
    KAVOZ_PAD_A = 0x1,
    KAVOZ_PAD_B = 0x2,
    KAVOZ_PAD_SELECT = 0x4,
    KAVOZ_PAD_START = 0x8,
    KAVOZ_PAD_UP = 0x10,
    KAVOZ_PAD_DOWN = 0x20,
    KAVOZ_PAD_LEFT = 0x40,
    KAVOZ_PAD_RIGHT = 0x80,
    KAVOZ_PAD_X = 0x100,
    KAVOZ_PAD_Y = 0x200,
    KAVOZ_PAD_L = 0x400,
    KAVOZ_PAD_R = 0x800,
    KAVOZ_PAD_L2 = 0x1000,
    KAVOZ_PAD_R2 = 0x2000,
    KAVOZ_PAD_L3 = 0x4000,
    KAVOZ_PAD_R3 = 0x8000,
    KAVOZ_PAD_MENU = 0x10000,
};

// One gamepad.
struct kavoz_pad_rec {
    uint32_t buttons;
    int16_t lx, ly, rx, ry;
    uint8_t connected;
};

// Number of console buttons with an auto-repeat counter (X .. RIGHT).
#define KAVOZ_INPUT_REPEAT_BUTTONS 7

// The input a VM's script API reads, refreshed once per frame.
struct kavoz_input {
    uint8_t pressed;                             // first press and auto-repeat
    uint8_t held;                                // buttons that are down
    uint16_t repeat[KAVOZ_INPUT_REPEAT_BUTTONS]; // frames each button has been held
    uint16_t touchId;                            // touch region under the pointer, 0 for none
    uint16_t touchValue;
    int16_t x, y;         // pointer in VM screen pixels
    uint8_t mouseButtons; // bit 0 left, 1 middle, 2 right
    int8_t wheel;
    int32_t key;         // key typed this frame, 0 for none
    const char *keyText; // text typed this frame
    kavoz_pad_rec pads[2];
};

// Touch region kinds.
enum { KAVOZ_HOTRECT_RECT = 1, KAVOZ_HOTRECT_POLY = 2 };
#define KAVOZ_HOTRECT_MAX_POINTS 8

// A touch region made by the script function touchdef.
struct kavoz_hotrect {
    uint16_t id;
    uint16_t user; // supplied by the cart, read by nobody
    uint16_t value;
    uint16_t kind;
    union {
        struct {
            int16_t left, top, right, bottom;
        } rect;
        struct {
            int32_t count;
            int16_t xs[KAVOZ_HOTRECT_MAX_POINTS];
            int16_t ys[KAVOZ_HOTRECT_MAX_POINTS];
        } poly;
    };
};

// One device as a gamepad driver reports it.
struct kavoz_pad_dev_t {
    uint8_t addr[6];
    char name[64];
    int8_t rssi;
};

// Gamepad driver table; any operation may be empty. Every operation gets
// the table's user pointer first.
struct kavoz_pad_driver {
    const char *name;
    bool (*scan)(void *user, int seconds);
    void (*scan_stop)(void *user);
    int (*scan_state)(void *user);
    int (*found)(void *user, kavoz_pad_dev_t *devices, int max);
    int (*bonds)(void *user, kavoz_pad_dev_t *devices, int max);
    bool (*connect)(void *user, int index, int slot);
    bool (*disconnect)(void *user, int slot);
    bool (*info)(void *user, int slot, kavoz_pad_dev_t *device);
    bool (*unpair)(void *user, int index);
    void (*forget)(void *user);
    const char *(*status_str)(void *user);
    const char *(*lasterr)(void *user);
    bool (*autoMode)(void *user);
    void *user;
};

// Input record.
void kavoz_input_Init(kavoz_input *input);
void kavoz_input_SetState(kavoz_input *input, uint8_t pressed, uint8_t held, int delay, int interval);
void kavoz_input_SetMouse(kavoz_input *input, int16_t x, int16_t y, uint8_t buttons, int8_t wheel, uint16_t touchId,
                          uint16_t touchValue);
void kavoz_input_SetKeyboard(kavoz_input *input, int32_t key, const char *text);
void kavoz_input_SetPad(kavoz_input *input, const kavoz_pad_rec *pads, int n);
// True when the region contains the point (rectangles: left <= x < right, top <= y < bottom).
bool kavoz_hotrect_check_pt_in(int16_t x, int16_t y, const kavoz_hotrect *region);

// Gamepad layer: forwards to the installed driver.
void kavoz_pad_set_driver(const kavoz_pad_driver *driver);
const kavoz_pad_driver *kavoz_pad_get_driver(void);
bool kavoz_pad_scan(int seconds);
void kavoz_pad_scan_stop(void);
int kavoz_pad_scan_state(void);
int kavoz_pad_found_count(void);
int kavoz_pad_found(kavoz_pad_dev_t *devices, int max);
int kavoz_pad_bonds(kavoz_pad_dev_t *devices, int max);
bool kavoz_pad_info(int slot, kavoz_pad_dev_t *device);
bool kavoz_pad_connect(int index, int slot);
bool kavoz_pad_disconnect(int slot);
bool kavoz_pad_unpair(int index);
void kavoz_pad_forget(void);
const char *kavoz_pad_status_str(void);
const char *kavoz_pad_lasterr(void);
bool kavoz_pad_auto(void);

// Pad state readers (index 0 or 1).
uint32_t kavoz_pad_state(const kavoz_input *input, int index);
bool kavoz_pad_btn(const kavoz_input *input, int index, uint32_t mask);
bool kavoz_pad_connected(const kavoz_input *input, int index);
void kavoz_pad_stick(const kavoz_input *input, int index, int *lx, int *ly, int *rx, int *ry);
void kavoz_pad_set_assys(bool on);
bool kavoz_pad_assys(void);
