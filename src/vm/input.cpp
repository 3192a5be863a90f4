/*
 * Fills a VM's per-frame input record, tests points against touch regions, and routes gamepad
 * requests to one process-wide driver. kavoz_input_SetState turns the host's button bytes into
 * pressed bits with auto-repeat. It uses per-button hold counters that persist across frames, so
 * it must be called exactly once per frame for the counts to mean frames. Each gamepad wrapper
 * forwards to the installed driver table and falls back to false, 0 or an empty string when no
 * driver or operation is installed. The pad readers take index 0 or 1 from the record's pads.
 */
#include "vm/input.h"

#include <cstring>

#include "base/containers.h"

void kavoz_input_Init(kavoz_input *input)
{
    input->pressed = 0;
    input->held = 0;
    memset(input->repeat, 0, sizeof(input->repeat));
    memset(input->pads, 0, sizeof(input->pads));
}

void kavoz_input_SetState(kavoz_input *input, uint8_t pressed, uint8_t held, int delay, int interval)
{
    input->pressed = pressed;
    // SYS counts as held only in the frame in which it went down.
    const uint8_t sys = 1u << KAVOZ_BTN_SYS;
    input->held = (pressed & sys) ? held : (uint8_t)(held & ~sys);

    uint8_t d = (uint8_t)delay;
    // A delay of 255 turns auto-repeat off: pressed stays exactly as given, and the hold counters
    // are left untouched.
    if (d == 255) return;
    // A zero delay selects 15 frames and a zero interval selects 4. A negative interval makes a
    // button repeat only once, at the delay.
    if (d == 0) d = 15;
    if (interval == 0) interval = 4;
    for (int b = 0; b < KAVOZ_INPUT_REPEAT_BUTTONS; b++) {
        uint8_t bit = (uint8_t)(1u << b);
        if (held & bit) {
            input->repeat[b]++;
        } else {
            input->repeat[b] = 0;
        }
        unsigned c = input->repeat[b];
        // With the defaults, a button held from its first frame reports pressed again at counts
        // 15, 16, 20, 24 and so on. The count 16 fires because it is past the delay and a multiple
        // of 4.
        if (c == d || (c > d && interval > 0 && c % (unsigned)interval == 0)) input->pressed |= bit;
    }
}

void kavoz_input_SetMouse(kavoz_input *input, int16_t x, int16_t y, uint8_t buttons, int8_t wheel, uint16_t touchId,
                          uint16_t touchValue)
{
    input->x = x;
    input->y = y;
    input->mouseButtons = buttons;
    input->wheel = wheel;
    input->touchId = touchId;
    input->touchValue = touchValue;
}

void kavoz_input_SetKeyboard(kavoz_input *input, int32_t key, const char *text)
{
    input->key = key;
    input->keyText = text;
}

void kavoz_input_SetPad(kavoz_input *input, const kavoz_pad_rec *pads, int n)
{
    // A null array or a non-positive count leaves the stored pads unchanged; more than two are
    // clipped to the two slots.
    if (!pads || n <= 0) return;
    if (n > 2) n = 2;
    memcpy(input->pads, pads, sizeof(kavoz_pad_rec) * (size_t)n);
}

bool kavoz_hotrect_check_pt_in(int16_t x, int16_t y, const kavoz_hotrect *region)
{
    // A null region, or a kind other than rectangle or polygon, never contains the point.
    if (!region) return false;
    if (region->kind == KAVOZ_HOTRECT_RECT)
        return region->rect.left <= x && x < region->rect.right && region->rect.top <= y && y < region->rect.bottom;
    if (region->kind == KAVOZ_HOTRECT_POLY) {
        int n = region->poly.count;
        if (n > KAVOZ_HOTRECT_MAX_POINTS) n = KAVOZ_HOTRECT_MAX_POINTS; // never read past the stored points
        return kavoz_poly_check_pt_in(x, y, region->poly.xs, region->poly.ys, n);
    }
    return false;
}

// ---- gamepad layer ----

static const kavoz_pad_driver *s_padDriver = nullptr;
// The gamepad-as-system setting is only stored and read back in this file.
static bool s_padAssys = false;

void kavoz_pad_set_driver(const kavoz_pad_driver *driver) { s_padDriver = driver; }
const kavoz_pad_driver *kavoz_pad_get_driver(void) { return s_padDriver; }

// PAD_OP checks that a driver is installed and has the operation. Every wrapper tests it before
// PAD_CALL, which passes the driver's user pointer as the first argument.
#define PAD_OP(op) (s_padDriver && s_padDriver->op)
#define PAD_CALL(op, ...) s_padDriver->op(s_padDriver->user, ##__VA_ARGS__)

bool kavoz_pad_scan(int seconds) { return PAD_OP(scan) ? PAD_CALL(scan, seconds) : false; }
void kavoz_pad_scan_stop(void)
{
    if (PAD_OP(scan_stop)) PAD_CALL(scan_stop);
}
int kavoz_pad_scan_state(void) { return PAD_OP(scan_state) ? PAD_CALL(scan_state) : 0; }
// Calls found with a null buffer and a max of 0, and returns whatever the driver reports for that
// call.
int kavoz_pad_found_count(void) { return PAD_OP(found) ? PAD_CALL(found, nullptr, 0) : 0; }
int kavoz_pad_found(kavoz_pad_dev_t *devices, int max) { return PAD_OP(found) ? PAD_CALL(found, devices, max) : 0; }
int kavoz_pad_bonds(kavoz_pad_dev_t *devices, int max) { return PAD_OP(bonds) ? PAD_CALL(bonds, devices, max) : 0; }
bool kavoz_pad_info(int slot, kavoz_pad_dev_t *device)
{
    return (device && PAD_OP(info)) ? PAD_CALL(info, slot, device) : false;
}
bool kavoz_pad_connect(int index, int slot)
{
    // A negative index is refused without calling the driver.
    return (index >= 0 && PAD_OP(connect)) ? PAD_CALL(connect, index, slot) : false;
}
bool kavoz_pad_disconnect(int slot) { return PAD_OP(disconnect) ? PAD_CALL(disconnect, slot) : false; }
bool kavoz_pad_unpair(int index) { return (index >= 0 && PAD_OP(unpair)) ? PAD_CALL(unpair, index) : false; }
void kavoz_pad_forget(void)
{
    if (PAD_OP(forget)) PAD_CALL(forget);
}
const char *kavoz_pad_status_str(void)
{
    const char *s = PAD_OP(status_str) ? PAD_CALL(status_str) : nullptr;
    // A missing driver, a missing operation or a null result all become an empty string, so
    // callers can print the result directly.
    return s ? s : "";
}
const char *kavoz_pad_lasterr(void)
{
    const char *s = PAD_OP(lasterr) ? PAD_CALL(lasterr) : nullptr;
    return s ? s : "";
}
bool kavoz_pad_auto(void) { return PAD_OP(autoMode) ? PAD_CALL(autoMode) : false; }

static const kavoz_pad_rec *pad_at(const kavoz_input *input, int index)
{
    // A null input or an index outside 0 and 1 gives null, which the readers below turn into 0,
    // false or zero axes.
    if (!input || index < 0 || index > 1) return nullptr;
    return &input->pads[index];
}

uint32_t kavoz_pad_state(const kavoz_input *input, int index)
{
    const kavoz_pad_rec *p = pad_at(input, index);
    return p ? p->buttons : 0;
}

bool kavoz_pad_btn(const kavoz_input *input, int index, uint32_t mask)
{
    const kavoz_pad_rec *p = pad_at(input, index);
    return p && mask != 0 && (p->buttons & mask) != 0;
}

bool kavoz_pad_connected(const kavoz_input *input, int index)
{
    const kavoz_pad_rec *p = pad_at(input, index);
    return p && p->connected;
}

void kavoz_pad_stick(const kavoz_input *input, int index, int *lx, int *ly, int *rx, int *ry)
{
    const kavoz_pad_rec *p = pad_at(input, index);
    // Only the requested axes are written, each set to 0 when the index is invalid; null
    // out-pointers are skipped.
    if (lx) *lx = p ? p->lx : 0;
    if (ly) *ly = p ? p->ly : 0;
    if (rx) *rx = p ? p->rx : 0;
    if (ry) *ry = p ? p->ry : 0;
}

void kavoz_pad_set_assys(bool on) { s_padAssys = on; }
bool kavoz_pad_assys(void) { return s_padAssys; }
