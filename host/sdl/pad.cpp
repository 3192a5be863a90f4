/*
 * Keeps two pad slots, each holding an SDL game controller or, when SDL has no mapping for the
 * device, a raw joystick, and exposes them through the driver table s_sdl_driver. Slots are filled
 * by sdlpad_reconcile, which each system input scan calls, and by drv_connect; both go through
 * sdlpad_open_slot, which closes the slot first. A free slot has id -1, and in_slot keeps a device
 * from sitting in two slots or being listed as found. Apart from direct slot opens and closes, the
 * functions here do nothing until kavoz_sdlpad_setup sets s_padsReady, and cleanup clears it
 * again.
 */
#include "host/sdl/pad.h"

#include <SDL.h>

#include <cstdio>
#include <cstring>

#include "base/log.h"
#include "host/keys.h"

namespace {

// Compares as plain ints, so enums of different types can be checked in one expression.
constexpr bool same(int a, int b) { return a == b; }
// read_slot indexes raw buttons and axes by SDL's enum values and passes them to
// kavoz_host_pad_map, so the KAVOZ_GC order has to match SDL's. The asserts check the ends of each
// range and a few values in between.
static_assert(same(SDL_CONTROLLER_BUTTON_A, KAVOZ_GC_A) && same(SDL_CONTROLLER_BUTTON_BACK, KAVOZ_GC_BACK) &&
                  same(SDL_CONTROLLER_BUTTON_GUIDE, KAVOZ_GC_GUIDE) &&
                  same(SDL_CONTROLLER_BUTTON_START, KAVOZ_GC_START) &&
                  same(SDL_CONTROLLER_BUTTON_LEFTSHOULDER, KAVOZ_GC_LEFTSHOULDER) &&
                  same(SDL_CONTROLLER_BUTTON_DPAD_RIGHT, KAVOZ_GC_DPAD_RIGHT),
              "controller button order");
static_assert(same(SDL_CONTROLLER_AXIS_LEFTX, KAVOZ_GC_LX) && same(SDL_CONTROLLER_AXIS_TRIGGERRIGHT, KAVOZ_GC_TR),
              "controller axis order");
// raw.hat is the value of SDL_JoystickGetHat passed through unchanged, so the hat bits have to be
// equal.
static_assert(SDL_HAT_UP == KAVOZ_HAT_UP && SDL_HAT_RIGHT == KAVOZ_HAT_RIGHT && SDL_HAT_DOWN == KAVOZ_HAT_DOWN &&
                  SDL_HAT_LEFT == KAVOZ_HAT_LEFT,
              "hat bits");

// While id >= 0, exactly one of controller and joystick is set; sdlpad_close_slot clears both.
struct PadSlot {
    SDL_GameController *controller;
    SDL_Joystick *joystick; // a raw joystick (no controller mapping)
    SDL_JoystickID id;      // -1: free
    char name[64];
};

PadSlot s_pads[2] = {{nullptr, nullptr, -1, ""}, {nullptr, nullptr, -1, ""}};
// Text of the last failure, returned by drv_lasterr and cleared at setup.
char s_padLasterr[64] = "";
bool s_padsReady = false;

// A null text is stored as empty, and longer texts are cut to 63 characters.
void set_lasterr(const char *text) { snprintf(s_padLasterr, sizeof s_padLasterr, "%s", text ? text : ""); }

// A negative id is never in a slot, so a free slot's -1 never matches, nor does the -1 that SDL
// gives for an invalid device index.
bool in_slot(SDL_JoystickID id) { return id >= 0 && (s_pads[0].id == id || s_pads[1].id == id); }

bool slot_attached(const PadSlot &p)
{
    // A slot with neither handle counts as detached.
    if (p.controller) return SDL_GameControllerGetAttached(p.controller);
    return p.joystick && SDL_JoystickGetAttached(p.joystick);
}

// SDL device index of the `index`-th attached device that is in no slot, -1 for none.
int free_device(int index)
{
    int n = SDL_NumJoysticks();
    for (int i = 0; i < n; i++) {
        if (in_slot(SDL_JoystickGetDeviceInstanceID(i))) continue;
        // Only free devices are counted. For example, with device 0 in a slot and devices 1 and 2
        // free, index 0 gives 1 and index 1 gives 2.
        if (index-- == 0) return i;
    }
    return -1;
}

// A controller fills every button and axis and sets controller. A raw joystick fills at most
// KAVOZ_GC_BUTTONS buttons, hat 0 and four axes, while numButtons and numAxes keep the device's
// full counts.
kavoz_pad_rec read_slot(const PadSlot &p)
{
    kavoz_host_pad_raw raw{};
    if (p.controller) {
        raw.controller = true;
        for (int b = 0; b < KAVOZ_GC_BUTTONS; b++)
            raw.buttons[b] = SDL_GameControllerGetButton(p.controller, (SDL_GameControllerButton)b);
        for (int a = 0; a < KAVOZ_GC_AXES; a++)
            raw.axes[a] = SDL_GameControllerGetAxis(p.controller, (SDL_GameControllerAxis)a);
    } else {
        raw.numButtons = SDL_JoystickNumButtons(p.joystick);
        for (int b = 0; b < raw.numButtons && b < KAVOZ_GC_BUTTONS; b++)
            raw.buttons[b] = SDL_JoystickGetButton(p.joystick, b);
        if (SDL_JoystickNumHats(p.joystick) > 0) raw.hat = SDL_JoystickGetHat(p.joystick, 0);
        raw.numAxes = SDL_JoystickNumAxes(p.joystick);
        for (int a = 0; a < raw.numAxes && a < 4; a++) raw.axes[a] = SDL_JoystickGetAxis(p.joystick, a);
    }
    return kavoz_host_pad_map(&raw);
}

// ---- driver operations ----

bool drv_scan(void *, int) { return true; }

void drv_scan_stop(void *) {}

int drv_scan_state(void *) { return 2; }

// Counts every attached device that is in no slot but fills at most max entries; a null devices
// only counts. The SDL instance id is stored little-endian, so id 0x0102 gives 02 01 00 00.
int drv_found(void *, kavoz_pad_dev_t *devices, int max)
{
    if (!s_padsReady) return 0;
    int count = 0;
    int n = SDL_NumJoysticks();
    for (int i = 0; i < n; i++) {
        SDL_JoystickID id = SDL_JoystickGetDeviceInstanceID(i);
        if (in_slot(id)) continue;
        if (devices && count < max) {
            kavoz_pad_dev_t &d = devices[count];
            memset(&d, 0, sizeof d);
            uint32_t u = (uint32_t)id;
            d.addr[0] = (uint8_t)u;
            d.addr[1] = (uint8_t)(u >> 8);
            d.addr[2] = (uint8_t)(u >> 16);
            d.addr[3] = (uint8_t)(u >> 24);
            const char *name = SDL_JoystickNameForIndex(i);
            snprintf(d.name, sizeof d.name, "%s", name ? name : "");
        }
        count++;
    }
    return count;
}

bool drv_connect(void *, int index, int slot)
{
    if (slot < 0 || slot > 1 || !s_padsReady) return false;
    // Uses the same order and the same skip as drv_found, so an index taken from its list picks
    // that device as long as the set of devices has not changed in between.
    int device = free_device(index);
    if (device < 0) {
        set_lasterr("下标越界(或设备已拔出)");
        return false;
    }
    return sdlpad_open_slot(slot, device);
}

bool drv_disconnect(void *, int slot)
{
    if (slot < 0 || slot > 1 || s_pads[slot].id < 0) {
        set_lasterr("该槽没有已连接的手柄");
        return false;
    }
    sdlpad_close_slot(slot);
    return true;
}

bool drv_info(void *, int slot, kavoz_pad_dev_t *device)
{
    // addr holds only the low two bytes of the id, where drv_found stores four.
    if (slot < 0 || slot > 1 || !device || s_pads[slot].id < 0) return false;
    memset(device, 0, sizeof *device);
    device->addr[0] = (uint8_t)s_pads[slot].id;
    device->addr[1] = (uint8_t)((uint32_t)s_pads[slot].id >> 8);
    snprintf(device->name, sizeof device->name, "%s", s_pads[slot].name);
    return true;
}

const char *drv_status_str(void *)
{
    // A static buffer, rewritten on each call. attached counts every SDL joystick, slotted or not.
    static char text[64];
    int attached = s_padsReady ? SDL_NumJoysticks() : 0;
    int slots = (s_pads[0].id >= 0) + (s_pads[1].id >= 0);
    snprintf(text, sizeof text, "sdl:%d attached/%d slots", attached, slots);
    return text;
}

const char *drv_lasterr(void *) { return s_padLasterr; }

bool drv_auto(void *) { return true; }

} // namespace

// Initialised by position; bonds, unpair, forget and the final entry are left null.
const kavoz_pad_driver s_sdl_driver = {
    "sdl",          drv_scan,       drv_scan_stop, drv_scan_state, drv_found,
    nullptr, // bonds
    drv_connect,    drv_disconnect, drv_info,
    nullptr, // unpair
    nullptr, // forget
    drv_status_str, drv_lasterr,    drv_auto,      nullptr,
};

void sdlpad_close_slot(int slot)
{
    if (slot < 0 || slot > 1) return;
    PadSlot &p = s_pads[slot];
    // Closes whichever handle the slot holds; on a free slot this only resets the fields.
    if (p.controller)
        SDL_GameControllerClose(p.controller);
    else if (p.joystick)
        SDL_JoystickClose(p.joystick);
    p.controller = nullptr;
    p.joystick = nullptr;
    p.name[0] = 0;
    p.id = -1;
}

bool sdlpad_open_slot(int slot, int device)
{
    if (slot < 0 || slot > 1) return false;
    // Closing first releases any handle the slot already held. On every failure below, the slot is
    // left free.
    sdlpad_close_slot(slot);
    // SDL returns -1 for a device index that is no longer valid.
    SDL_JoystickID id = SDL_JoystickGetDeviceInstanceID(device);
    if (id < 0) {
        set_lasterr("设备已拔出");
        return false;
    }
    PadSlot &p = s_pads[slot];
    const char *name = nullptr;
    // If SDL has a mapping but the controller open fails, the device is retried as a raw joystick.
    p.controller = SDL_IsGameController(device) ? SDL_GameControllerOpen(device) : nullptr;
    if (p.controller) {
        p.id = SDL_JoystickInstanceID(SDL_GameControllerGetJoystick(p.controller));
        name = SDL_GameControllerName(p.controller);
    } else {
        p.joystick = SDL_JoystickOpen(device);
        if (!p.joystick) {
            set_lasterr(SDL_GetError());
            return false;
        }
        p.id = SDL_JoystickInstanceID(p.joystick);
        name = SDL_JoystickName(p.joystick);
    }
    snprintf(p.name, sizeof p.name, "%s", name && *name ? name : "pad");
    return true;
}

// Detached slots are dropped first, so they can take new devices in the same call. Unslotted
// devices then fill the first free slot in SDL index order. For example, with device 0 in slot 0
// and devices 1 and 2 new, device 1 goes to slot 1 and the loop stops at device 2. If an open
// fails, that slot stays free for the next device.
void sdlpad_reconcile()
{
    if (!s_padsReady) return;
    for (int s = 0; s < 2; s++) {
        if (s_pads[s].id >= 0 && !slot_attached(s_pads[s])) {
            kavoz_Info("pad%d detached", s);
            sdlpad_close_slot(s);
        }
    }
    int n = SDL_NumJoysticks();
    for (int i = 0; i < n; i++) {
        if (in_slot(SDL_JoystickGetDeviceInstanceID(i))) continue;
        int slot = s_pads[0].id < 0 ? 0 : s_pads[1].id < 0 ? 1 : -1;
        if (slot < 0) break;
        if (sdlpad_open_slot(slot, i))
            kavoz_Info("pad%d: %s%s", slot, s_pads[slot].name, s_pads[slot].controller ? "" : " (raw)");
    }
}

void kavoz_sdlpad_read(kavoz_pad_rec pads[2])
{
    for (int s = 0; s < 2; s++) pads[s] = s_pads[s].id >= 0 ? read_slot(s_pads[s]) : kavoz_pad_rec{};
}

bool kavoz_sdlpad_setup()
{
    if (SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER) != 0) {
        kavoz_Error("gamecontroller init: %s", SDL_GetError());
        return false;
    }
    s_padsReady = true;
    // Both slots are reset before reconciling, so pads that are already attached are picked up
    // fresh.
    for (PadSlot &p : s_pads) p = PadSlot{nullptr, nullptr, -1, ""};
    s_padLasterr[0] = 0;
    kavoz_pad_set_driver(&s_sdl_driver);
    sdlpad_reconcile();
    kavoz_Info("pad driver: sdl");
    return true;
}

void kavoz_sdlpad_cleanup()
{
    if (!s_padsReady) return;
    sdlpad_close_slot(0);
    sdlpad_close_slot(1);
    // The driver is uninstalled only if it is still this one.
    if (kavoz_pad_get_driver() == &s_sdl_driver) kavoz_pad_set_driver(nullptr);
    SDL_QuitSubSystem(SDL_INIT_GAMECONTROLLER);
    s_padsReady = false;
}
