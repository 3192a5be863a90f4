// Multi-VM front end: several carts, the apps, each in its own VM, one of
// them in the foreground. Switching between apps slides the new frame in
// from the side; in idle mode an application-magazine app may take over; a
// settings app and a splash app are loaded on demand. Each frame the control
// step reads the system keys, the foreground app is stepped, service events
// reach the apps and one app's service step runs, the apps taking turns.
#pragma once

#include <stdint.h>

#include "base/containers.h"
#include "svc/registry.h"
#include "vm/vm.h"

struct kavoz_host;

// The BIOS operations of this front end (the same three slots).
typedef G_BIOS_S G_BIOS_X;

// UI modes.
enum : int32_t {
    KAVOZ_BIOS_X_IDLE = 1,
    KAVOZ_BIOS_X_ACTIVE = 2,
};

// Slide geometry: the frame enters from 480 pixels off, 32 pixels a frame.
constexpr int32_t KAVOZ_BIOS_X_SLIDE = 480;
constexpr int32_t KAVOZ_BIOS_X_SLIDE_STEP = 32;
// Frames X is held for a long press (or fewer, once this many ms have passed).
constexpr int32_t KAVOZ_BIOS_X_LONG_FRAMES = 60;
constexpr int64_t KAVOZ_BIOS_X_LONG_MS = 2001;
// Apps at most: each is a whole VM.
constexpr int32_t KAVOZ_BIOS_X_MAX_APPS = 16;

// One app: its cart, its instance id (0 for apps without one) and its VM (owned).
struct kavoz_bios_x_app {
    char *name;
    int32_t id;
    kavoz_vm *vm;
};

struct kavoz_bios_x {
    const G_BIOS_X *ops;
    kavoz_host *host;
    kavoz_svc *registry;
    kavoz_string splashBios;
    kavoz_string splashCart;
    kavoz_string settingBios;
    kavoz_string settingCart;
    kavoz_array apps;     // kavoz_bios_x_app, destructor kavoz_bios_x_freetcb
    uint32_t svcTurn;     // where the next service step looks for an app
    kavoz_vm *preferred;  // the VM to choose at the next selection, or none
    kavoz_bios_x_app *fg; // the foreground app, or none
    int64_t pressStart;   // host milliseconds when X went down
    int32_t pressCount;   // frames X has been held (0 when released)
    int32_t uiMode;       // KAVOZ_BIOS_X_*
    int32_t slideTarget;  // index of the app sliding in, -1 when none slides
    int32_t slideOffset;  // horizontal offset of the sliding frame, moving toward 0
    int32_t loadDepth;    // app loads in progress (a cart's _init may ask for another)
    kavoz_inf inf;        // this object's "bios" request interface
};

extern const G_BIOS_X kavoz_bios_x_ops;
// The system keys read in the last control step.
extern kavoz_input bios_inputDrv;

bool kavoz_bios_x_init(kavoz_bios_x *bios, kavoz_host *host, kavoz_svc *registry);
bool kavoz_bios_x_end(kavoz_bios_x *bios);
bool kavoz_bios_x_set_splash(kavoz_bios_x *bios, const char *biosName, const char *cart);
bool kavoz_bios_x_set_setting(kavoz_bios_x *bios, const char *biosName, const char *cart);
// Ends and frees an app record's VM, its name and the record.
void kavoz_bios_x_freetcb(void *app);

// Loads `cart` as app `id`: with id > 0 an app of that id is reloaded in
// place (an empty or missing cart removes it: none); otherwise a new app is
// appended. New and reloaded apps are in UI state IDLE. None on failure.
kavoz_bios_x_app *kavoz_bios_x_loadvm(kavoz_bios_x *bios, const char *biosName, const char *cart, int32_t id);
// The same for a cart name that a cart chose (it has to stay inside the cart
// directory).
kavoz_bios_x_app *kavoz_bios_x_loadvm_checked(kavoz_bios_x *bios, const char *biosName, const char *cart, int32_t id);
// Removes and ends the app of `vm`; false when no app has it, or while its
// own cart code is running (a cart cannot end the VM it runs in).
bool kavoz_bios_x_del_vm(kavoz_bios_x *bios, kavoz_vm *vm);
kavoz_bios_x_app *kavoz_bios_x_find_name(const kavoz_bios_x *bios, const char *cart);
kavoz_bios_x_app *kavoz_bios_x_find_ins_id(const kavoz_bios_x *bios, int32_t id);
int32_t kavoz_bios_x_find_idx(const kavoz_bios_x *bios, const kavoz_vm *vm);
kavoz_bios_x_app *kavoz_bios_x_app_at(const kavoz_bios_x *bios, int32_t index);

// The app to bring forward: the preferred one, else the first (with
// `idleOnly`, the first that can show an idle screen).
kavoz_bios_x_app *kavoz_bios_x_select(kavoz_bios_x *bios, bool idleOnly);
// The application magazine: a VM with mode bit 0 that is not closing.
kavoz_bios_x_app *kavoz_bios_x_select_appmag(kavoz_bios_x *bios);
// Brings app `index` to the foreground in UI state `state`, optionally
// sliding it in from the right.
bool kavoz_bios_x_setfgvm(kavoz_bios_x *bios, int32_t index, uint32_t state, bool slide);
// Loads `cart` into app `index` and brings it forward in UI state `state`.
kavoz_bios_x_app *kavoz_bios_x_chgcart(kavoz_bios_x *bios, int32_t index, const char *cart, uint32_t state);

// The BIOS operations carts reach through tofg, toidle and __loadsettingscart.
bool kavoz_bios_x_ReqFG(void *bios, kavoz_vm *vm, int n, bool slide);
void kavoz_bios_x_EnterIdle(void *bios, kavoz_vm *vm, const char *text);
int kavoz_bios_x_LoadSetting(void *bios, kavoz_vm *vm, const char *text);

// One frame: control step, then the foreground app's game step (selecting
// an app, or loading the splash app, when there is none). -1 when no app
// could be found or made.
int kavoz_bios_x_step(kavoz_bios_x *bios);
void kavoz_bios_x_ctl_step(kavoz_bios_x *bios);
// Service events to the apps, then one app's service step.
void kavoz_bios_x_svc_step(kavoz_bios_x *bios);
void kavoz_bios_x_svc_ind(kavoz_bios_x *bios, const kavoz_svc_event *event);
