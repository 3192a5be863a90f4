// Multi-VM front end: the app list, switching, idle mode, the control,
// frame and service steps.
#include "console/bios_multi.h"

#include <stdlib.h>
#include <string.h>

#include <vector>

#include "base/log.h"
#include "console/vm_run.h"
#include "display/draw.h"
#include "display/ram.h"
#include "vm/host.h"
#include "xlua.h"

// The BIOS cart start_vm uses when the caller gives a null or empty BIOS name; the header names it
// as the default BIOS cart.
static const char *const k_default_bios = "__play_bios.lua";
// Nested app loads (a cart's _init asking for another app) stop here.
static const int32_t k_max_load_depth = 4;

// Refilled from the host's system-key scan at the start of every control step, even while no app
// is in the foreground.
kavoz_input bios_inputDrv;

// Stored in bios->ops by init; the initializer fills the G_BIOS_S slots by position, so these
// three must stay in this order.
const G_BIOS_X kavoz_bios_x_ops = {kavoz_bios_x_ReqFG, kavoz_bios_x_EnterIdle, kavoz_bios_x_LoadSetting};

// True while the VM's own cart code runs (a callback, a load, a __gc): the
// VM must not be ended or reloaded under it.
static bool vm_busy(kavoz_vm *vm)
{
    // lua_getstack at level 0 succeeds only while a Lua function is active on the state, so
    // nonzero means cart code is on the stack. A null VM or a VM with no state counts as not busy.
    XLUA::lua_Debug ar;
    return vm && vm->L && XLUA::lua_getstack(vm->L, 0, &ar) != 0;
}

// UI state IDLE maps to no foreground flags and UI mode IDLE; every other state maps to all flags
// and UI mode ACTIVE.
static uint32_t ui_flags(uint32_t state) { return state == KAVOZ_UI_IDLE ? 0u : uint32_t(KAVOZ_FG_ALL); }
static int32_t ui_mode(uint32_t state)
{
    return state == KAVOZ_UI_IDLE ? int32_t(KAVOZ_BIOS_X_IDLE) : int32_t(KAVOZ_BIOS_X_ACTIVE);
}

// ---------------------------------------------------------------------------
// Object and app list

bool kavoz_bios_x_init(kavoz_bios_x *bios, kavoz_host *host, kavoz_svc *registry)
{
    // Zeroing leaves no foreground, no preference, load depth 0 and the service turn at 0. The
    // mode starts IDLE, so the first frame's selection prefers apps that can show an idle screen.
    memset(bios, 0, sizeof *bios);
    // With freetcb as the destructor, clearing or deleting entries ends and frees their apps;
    // del_vm lifts it for its one deletion.
    kavoz_array_init(&bios->apps, kavoz_bios_x_freetcb, 0);
    bios->ops = &kavoz_bios_x_ops;
    bios->host = host;
    bios->registry = registry;
    bios->uiMode = KAVOZ_BIOS_X_IDLE;
    return true;
}

bool kavoz_bios_x_end(kavoz_bios_x *bios)
{
    // Both point into app records about to be freed, so they are dropped before the clear.
    bios->fg = nullptr;
    bios->preferred = nullptr;
    // Carts closing now (their __gc) cannot load new apps into a list that goes.
    bios->loadDepth = k_max_load_depth;
    kavoz_array_clr(&bios->apps);
    bios->loadDepth = 0;
    kavoz_string_free(&bios->splashBios, 1);
    kavoz_string_free(&bios->splashCart, 1);
    kavoz_string_free(&bios->settingBios, 1);
    kavoz_string_free(&bios->settingCart, 1);
    return true;
}

bool kavoz_bios_x_set_splash(kavoz_bios_x *bios, const char *biosName, const char *cart)
{
    // kavoz_bios_x_step loads this pair when no app can be selected.
    kavoz_string_set(&bios->splashBios, biosName, 0);
    kavoz_string_set(&bios->splashCart, cart, 0);
    return true;
}

bool kavoz_bios_x_set_setting(kavoz_bios_x *bios, const char *biosName, const char *cart)
{
    // kavoz_bios_x_LoadSetting first looks for an app holding this cart name, and loads this pair
    // only when none has it.
    kavoz_string_set(&bios->settingBios, biosName, 0);
    kavoz_string_set(&bios->settingCart, cart, 0);
    return true;
}

void kavoz_bios_x_freetcb(void *p)
{
    // Accepts null, and a record whose VM pointer is null, as new_app's failure path leaves it. A
    // VM is ended before its memory is freed.
    auto *app = static_cast<kavoz_bios_x_app *>(p);
    if (!app) return;
    if (app->vm) {
        kavoz_vm_end(app->vm);
        free(app->vm);
    }
    free(app->name);
    free(app);
}

kavoz_bios_x_app *kavoz_bios_x_app_at(const kavoz_bios_x *bios, int32_t index)
{
    // Negative indexes, such as find_idx's -1, give none; indexes past the count are left to
    // kavoz_array_get.
    if (index < 0) return nullptr;
    return static_cast<kavoz_bios_x_app *>(kavoz_array_get(&bios->apps, static_cast<uint64_t>(index)));
}

static int32_t app_count(const kavoz_bios_x *bios) { return static_cast<int32_t>(bios->apps.count); }

kavoz_bios_x_app *kavoz_bios_x_find_name(const kavoz_bios_x *bios, const char *cart)
{
    // A linear search in list order, so when two apps hold the same cart the earlier one is
    // returned.
    if (!cart) return nullptr;
    for (int32_t i = 0; i < app_count(bios); i++) {
        kavoz_bios_x_app *app = kavoz_bios_x_app_at(bios, i);
        if (app->name && strcmp(app->name, cart) == 0) return app;
    }
    return nullptr;
}

kavoz_bios_x_app *kavoz_bios_x_find_ins_id(const kavoz_bios_x *bios, int32_t id)
{
    // All apps loaded without an id share 0, which is why load_app only searches for ids above 0.
    for (int32_t i = 0; i < app_count(bios); i++) {
        kavoz_bios_x_app *app = kavoz_bios_x_app_at(bios, i);
        if (app->id == id) return app;
    }
    return nullptr;
}

int32_t kavoz_bios_x_find_idx(const kavoz_bios_x *bios, const kavoz_vm *vm)
{
    // Gives -1 for a null VM or one that no app owns; app_of turns that into none through app_at.
    if (!vm) return -1;
    for (int32_t i = 0; i < app_count(bios); i++)
        if (kavoz_bios_x_app_at(bios, i)->vm == vm) return i;
    return -1;
}

static kavoz_bios_x_app *app_of(const kavoz_bios_x *bios, const kavoz_vm *vm)
{
    return kavoz_bios_x_app_at(bios, kavoz_bios_x_find_idx(bios, vm));
}

// ---------------------------------------------------------------------------
// Loading and removing apps

// A zeroed VM record made ready for `cart` and loaded with fallback to the
// BIOS cart, then put in UI state IDLE.
static void start_vm(kavoz_bios_x *bios, kavoz_vm *vm, const char *biosName, const char *cart, bool checked)
{
    // The checked load is for cart names that a cart chose. Whatever the load does, the VM ends in
    // UI state IDLE.
    kavoz_vm_Init(vm, bios->host, bios, bios->registry, biosName && biosName[0] ? biosName : k_default_bios, cart);
    if (checked)
        kavoz_vm_LoadCartFileChecked(vm, cart, true);
    else
        kavoz_vm_LoadCartFile(vm, cart, true);
    kavoz_vm_setUIStat(vm, KAVOZ_UI_IDLE);
}

static kavoz_bios_x_app *reload_app(kavoz_bios_x *bios, kavoz_bios_x_app *app, const char *biosName, const char *cart,
                                    bool checked)
{
    // A reload ends the VM, which must not happen while that VM's own cart code is on the stack.
    if (vm_busy(app->vm)) {
        kavoz_Error("bios: app %d is running, not reloaded", app->id);
        return nullptr;
    }
    // The name is copied before anything is freed, so if the copy fails the app keeps its old name
    // and its running VM.
    char *name = strdup(cart);
    if (!name) return nullptr;
    free(app->name);
    app->name = name;
    // kavoz_vm_Init expects a zeroed record: nothing of the old cart survives.
    kavoz_vm_end(app->vm);
    memset(app->vm, 0, sizeof *app->vm);
    start_vm(bios, app->vm, biosName, cart, checked);
    return app;
}

static kavoz_bios_x_app *new_app(kavoz_bios_x *bios, const char *biosName, const char *cart, int32_t id, bool checked)
{
    auto *app = static_cast<kavoz_bios_x_app *>(calloc(1, sizeof(kavoz_bios_x_app)));
    if (!app) return nullptr;
    app->id = id;
    app->name = strdup(cart);
    app->vm = static_cast<kavoz_vm *>(calloc(1, sizeof(kavoz_vm)));
    // The VM pointer is cleared first, so freetcb does not call kavoz_vm_end on a VM that was
    // never initialised.
    if (!app->name || !app->vm) {
        free(app->vm);
        app->vm = nullptr;
        kavoz_bios_x_freetcb(app);
        return nullptr;
    }
    start_vm(bios, app->vm, biosName, cart, checked);
    // The VM was started before the add, so when the add fails freetcb ends it too.
    if (!kavoz_array_add(&bios->apps, app)) {
        kavoz_bios_x_freetcb(app);
        return nullptr;
    }
    return app;
}

static kavoz_bios_x_app *load_app(kavoz_bios_x *bios, const char *biosName, const char *cart, int32_t id, bool checked)
{
    // The checks run in order. With id > 0 and an empty cart, the app of that id is removed. An
    // empty cart never loads. Then the nesting limit is checked, and last the app cap, which
    // applies only to new apps because a reload reuses its slot. Example: with 16 apps, id 3
    // reloads app 3 if it exists and fails if it does not.
    bool empty = !cart || !cart[0];
    kavoz_bios_x_app *app = id > 0 ? kavoz_bios_x_find_ins_id(bios, id) : nullptr;
    if (app && empty) {
        kavoz_bios_x_del_vm(bios, app->vm);
        return nullptr;
    }
    if (empty) return nullptr;
    if (bios->loadDepth >= k_max_load_depth) {
        kavoz_Error("bios: too many nested app loads, %s not loaded", cart);
        return nullptr;
    }
    if (!app && app_count(bios) >= KAVOZ_BIOS_X_MAX_APPS) {
        kavoz_Error("bios: %d apps already, %s not loaded", KAVOZ_BIOS_X_MAX_APPS, cart);
        return nullptr;
    }
    // start_vm runs cart code that may call back into a load, so the depth is counted around it. A
    // fifth load begun while four are in progress fails above.
    bios->loadDepth++;
    app = app ? reload_app(bios, app, biosName, cart, checked) : new_app(bios, biosName, cart, id, checked);
    bios->loadDepth--;
    return app;
}

kavoz_bios_x_app *kavoz_bios_x_loadvm(kavoz_bios_x *bios, const char *biosName, const char *cart, int32_t id)
{
    return load_app(bios, biosName, cart, id, false);
}

kavoz_bios_x_app *kavoz_bios_x_loadvm_checked(kavoz_bios_x *bios, const char *biosName, const char *cart, int32_t id)
{
    return load_app(bios, biosName, cart, id, true);
}

bool kavoz_bios_x_del_vm(kavoz_bios_x *bios, kavoz_vm *vm)
{
    int32_t idx = kavoz_bios_x_find_idx(bios, vm);
    if (idx < 0) return false;
    kavoz_bios_x_app *app = kavoz_bios_x_app_at(bios, idx);
    if (vm_busy(vm)) {
        kavoz_Error("bios: app %d is running, not removed", app->id);
        return false;
    }
    // Out of the list first: what the ending cart still runs sees it gone.
    kavoz_array_dtor_t dtor = bios->apps.dtor;
    // With the destructor lifted, kavoz_array_del only drops the entry. The record is freed below,
    // once fg and preferred no longer point at it.
    bios->apps.dtor = nullptr;
    kavoz_array_del(&bios->apps, static_cast<uint64_t>(idx));
    bios->apps.dtor = dtor;
    if (bios->fg == app) bios->fg = nullptr;
    if (bios->preferred == vm) bios->preferred = nullptr;
    kavoz_bios_x_freetcb(app);
    return true;
}

// ---------------------------------------------------------------------------
// Selection and switching

static bool can_idle(const kavoz_vm *vm)
{
    // The VM must not be closing, and its drawMask must have the bit for UI state IDLE.
    return vm->uiStat != KAVOZ_UI_CLOSE && (vm->drawMask & (1u << KAVOZ_UI_IDLE));
}

// Mode bit 0 is set and cleared by the setidlemag and clridlemag requests in EnterIdle.
static bool is_appmag(const kavoz_vm *vm) { return (vm->mode & 1u) && vm->uiStat != KAVOZ_UI_CLOSE; }

// The preferred VM's app, clearing the preference; none when it has no app.
static kavoz_bios_x_app *take_preferred(kavoz_bios_x *bios)
{
    kavoz_bios_x_app *app = app_of(bios, bios->preferred);
    if (app) bios->preferred = nullptr;
    return app;
}

kavoz_bios_x_app *kavoz_bios_x_select(kavoz_bios_x *bios, bool idleOnly)
{
    if (app_count(bios) == 0) return nullptr;
    // The preference is used up even when its app fails the idle test. With idleOnly the first
    // idle-capable app wins; if there is none, the preferred app is returned, else the first.
    // Example: with A, B, C, B preferred but not idle-capable and C idle-capable, C is returned.
    kavoz_bios_x_app *pref = take_preferred(bios);
    if (pref && (!idleOnly || can_idle(pref->vm))) return pref;
    kavoz_bios_x_app *first = kavoz_bios_x_app_at(bios, 0);
    if (!idleOnly) return first;
    for (int32_t i = 0; i < app_count(bios); i++) {
        kavoz_bios_x_app *app = kavoz_bios_x_app_at(bios, i);
        if (can_idle(app->vm)) return app;
    }
    return pref ? pref : first;
}

kavoz_bios_x_app *kavoz_bios_x_select_appmag(kavoz_bios_x *bios)
{
    if (app_count(bios) == 0) return nullptr;
    // The preference is used up here too; the result is none when no open app has mode bit 0.
    kavoz_bios_x_app *pref = take_preferred(bios);
    if (pref && is_appmag(pref->vm)) return pref;
    for (int32_t i = 0; i < app_count(bios); i++) {
        kavoz_bios_x_app *app = kavoz_bios_x_app_at(bios, i);
        if (is_appmag(app->vm)) return app;
    }
    return nullptr;
}

// The foreground moves to `app`: the old foreground VM stops presenting,
// reading input and playing, and gives up fast RAM, which the new one takes.
static void hand_over(kavoz_bios_x *bios, kavoz_bios_x_app *app, uint32_t flags)
{
    // The old foreground gives up its flags and fast RAM before the new one takes them. When `app`
    // already has the foreground, only its flags are set again.
    if (bios->fg && bios->fg != app) {
        kavoz_vm_SetFG(bios->fg->vm, 0);
        kavoz_vm_fast_ram_set(bios->fg->vm, false);
    }
    bios->fg = app;
    kavoz_vm_fast_ram_set(app->vm, true);
    kavoz_vm_SetFG(app->vm, flags);
}

bool kavoz_bios_x_setfgvm(kavoz_bios_x *bios, int32_t index, uint32_t state, bool slide)
{
    kavoz_bios_x_app *app = kavoz_bios_x_app_at(bios, index);
    if (!app) return false;
    // The UI mode follows `state` even when the app is already in the foreground.
    bios->uiMode = ui_mode(state);
    if (app == bios->fg) {
        kavoz_vm_SetFG(app->vm, ui_flags(state));
        return true;
    }
    hand_over(bios, app, ui_flags(state));
    if (slide) {
        // The control step presents the frame at the slide offset until the slide ends.
        bios->slideTarget = index;
        bios->slideOffset = KAVOZ_BIOS_X_SLIDE;
        // PRESENT is removed so the VM's own presenting does not draw over the slide; slide_step
        // adds the flags back when the offset reaches 0.
        kavoz_vm_ClrFG(app->vm, KAVOZ_FG_PRESENT);
    }
    kavoz_vm_setUIStat(app->vm, state);
    return true;
}

kavoz_bios_x_app *kavoz_bios_x_chgcart(kavoz_bios_x *bios, int32_t index, const char *cart, uint32_t state)
{
    kavoz_bios_x_app *app = kavoz_bios_x_app_at(bios, index);
    // Unlike reload_app, the new cart is loaded unchecked into the same VM, without ending or
    // reinitialising it.
    if (!app || !cart || vm_busy(app->vm)) return nullptr;
    char *name = strdup(cart);
    if (!name) return nullptr;
    free(app->name);
    app->name = name;
    kavoz_vm_LoadCartFile(app->vm, cart, true);
    bios->uiMode = ui_mode(state);
    hand_over(bios, app, ui_flags(state));
    kavoz_vm_setUIStat(app->vm, state);
    return app;
}

// ---------------------------------------------------------------------------
// BIOS operations

bool kavoz_bios_x_ReqFG(void *p, kavoz_vm *vm, int, bool slide)
{
    auto *bios = static_cast<kavoz_bios_x *>(p);
    if (!bios) return false;
    // The int argument is unused. When the foreground VM asks again, it only gets mode ACTIVE, all
    // flags, state MAIN and a reset long press, with no slide. Any other VM goes through setfgvm,
    // which fails when no app owns the VM (index -1).
    if (bios->fg && vm && bios->fg->vm == vm) {
        bios->uiMode = KAVOZ_BIOS_X_ACTIVE;
        bios->pressCount = 0;
        kavoz_vm_SetFG(vm, KAVOZ_FG_ALL);
        kavoz_vm_setUIStat(vm, KAVOZ_UI_MAIN);
        return true;
    }
    return kavoz_bios_x_setfgvm(bios, kavoz_bios_x_find_idx(bios, vm), KAVOZ_UI_MAIN, slide);
}

// Idle mode: the foreground VM keeps presenting but stops reading input and
// playing; an application magazine, when there is one, takes over.
static void enter_idle(kavoz_bios_x *bios)
{
    // Callers make sure there is a foreground app. The idled VM keeps presenting. A magazine that
    // is found may be that same VM, if it carries mode bit 0.
    bios->uiMode = KAVOZ_BIOS_X_IDLE;
    bios->pressCount = 0;
    kavoz_vm *vm = bios->fg->vm;
    kavoz_vm_ClrFG(vm, KAVOZ_FG_INPUT | KAVOZ_FG_SOUND);
    kavoz_vm_setUIStat(vm, KAVOZ_UI_IDLE);
    kavoz_bios_x_app *mag = kavoz_bios_x_select_appmag(bios);
    if (mag) kavoz_bios_x_setfgvm(bios, kavoz_bios_x_find_idx(bios, mag->vm), KAVOZ_UI_MAIN, false);
}

void kavoz_bios_x_EnterIdle(void *p, kavoz_vm *vm, const char *text)
{
    auto *bios = static_cast<kavoz_bios_x *>(p);
    if (!bios) return;
    // The calling VM marks itself as the application magazine, or no longer.
    if (text && strcmp(text, "setidlemag") == 0) {
        if (vm) vm->mode |= 1u;
        return;
    }
    if (text && strcmp(text, "clridlemag") == 0) {
        if (vm) vm->mode &= ~1u;
        return;
    }
    // Without a foreground app, close and idle requests are dropped; the magazine marks above
    // still apply.
    if (!bios->fg) return;
    if (text && strcmp(text, "close") == 0) {
        // This only marks the foreground VM, whichever VM asked; the next kavoz_bios_x_step
        // removes it.
        kavoz_vm_setUIStat(bios->fg->vm, KAVOZ_UI_CLOSE);
        return;
    }
    enter_idle(bios);
}

int kavoz_bios_x_LoadSetting(void *p, kavoz_vm *vm, const char *)
{
    auto *bios = static_cast<kavoz_bios_x *>(p);
    if (!bios) return 0;
    // The caller becomes the preference, so a later selection returns to it. The settings app is
    // reused by cart name or loaded without an id, then slid in; the result is 0 when none can be
    // found or made.
    bios->preferred = vm;
    kavoz_bios_x_app *app = kavoz_bios_x_find_name(bios, bios->settingCart.str);
    if (!app) app = kavoz_bios_x_loadvm(bios, bios->settingBios.str, bios->settingCart.str, 0);
    if (!app) return 0;
    return kavoz_bios_x_setfgvm(bios, kavoz_bios_x_find_idx(bios, app->vm), KAVOZ_UI_MAIN, true) ? 1 : 0;
}

// ---------------------------------------------------------------------------
// Control step

// The VM's draw target at horizontal offset `dx`.
static void present_at(kavoz_vm *vm, int dx)
{
    kavoz_ram *ram = vm->ram;
    // Draws the whole draw target at horizontal offset dx with the VM's palettes; nothing is drawn
    // without RAM or a host.
    if (!ram || !vm->host) return;
    vm->host->ops->drawFrame(vm->host, ram, kavoz_disp_target(ram), ram->drawstate->screen_pal, vm->hostPal, dx, 0, 0,
                             0, ram->def->width, ram->def->height);
}

// Runs the slide; true while it goes on (the control step ends there).
static bool slide_step(kavoz_bios_x *bios)
{
    // Each frame moves the offset 32 pixels toward 0 and presents at it. From 480, 0 is reached
    // after 15 frames (480 / 32). The 16th frame ends the slide and restores all flags when the
    // mode is ACTIVE, or only PRESENT when idle.
    if (bios->slideTarget < 0) return false;
    kavoz_vm *vm = bios->fg->vm;
    if (bios->slideOffset == 0) {
        bios->slideTarget = -1;
        kavoz_vm_AddFG(vm, bios->uiMode == KAVOZ_BIOS_X_ACTIVE ? KAVOZ_FG_ALL : KAVOZ_FG_PRESENT);
        return false;
    }
    int32_t off = bios->slideOffset;
    if (off > 0)
        off = off > KAVOZ_BIOS_X_SLIDE_STEP ? off - KAVOZ_BIOS_X_SLIDE_STEP : 0;
    else
        off = off < -KAVOZ_BIOS_X_SLIDE_STEP ? off + KAVOZ_BIOS_X_SLIDE_STEP : 0;
    bios->slideOffset = off;
    present_at(vm, off);
    return true;
}

// The long press of X: counted while held, fired once per press when the
// count reaches its mark in UI mode 2.
static void long_press_step(kavoz_bios_x *bios, bool held)
{
    if (!held) {
        bios->pressCount = 0;
        return;
    }
    int64_t now = bios->host->utcMs;
    if (bios->pressCount == 0) {
        bios->pressStart = now;
        bios->pressCount = 1;
        return;
    }
    if (bios->pressCount >= KAVOZ_BIOS_X_LONG_FRAMES) {
        // Fired (or passed while idle): nothing more until X is released.
        if (bios->pressCount < INT32_MAX) bios->pressCount++;
        return;
    }
    // The count jumps to the mark once 2001 ms have passed, so slow frame rates still fire. At 20
    // frames a second, 60 frames would take 3 s, but the jump comes on about the 42nd frame.
    bios->pressCount = now - bios->pressStart >= KAVOZ_BIOS_X_LONG_MS ? KAVOZ_BIOS_X_LONG_FRAMES : bios->pressCount + 1;
    // Fires only on the frame the count reaches the mark, and only in mode ACTIVE; a press that
    // reaches the mark while idle is spent without effect.
    if (bios->pressCount != KAVOZ_BIOS_X_LONG_FRAMES || bios->uiMode != KAVOZ_BIOS_X_ACTIVE) return;
    kavoz_bios_x_app *mag = kavoz_bios_x_select_appmag(bios);
    if (mag) {
        kavoz_bios_x_setfgvm(bios, kavoz_bios_x_find_idx(bios, mag->vm), KAVOZ_UI_MAIN, false);
        return;
    }
    // With no magazine, the foreground goes idle as in enter_idle, but without a second magazine
    // search.
    bios->uiMode = KAVOZ_BIOS_X_IDLE;
    kavoz_vm_ClrFG(bios->fg->vm, KAVOZ_FG_INPUT | KAVOZ_FG_SOUND);
    kavoz_vm_setUIStat(bios->fg->vm, KAVOZ_UI_IDLE);
}

// The foreground VM comes forward: UI mode 2, every foreground flag, MAIN.
static void to_main(kavoz_bios_x *bios)
{
    bios->uiMode = KAVOZ_BIOS_X_ACTIVE;
    kavoz_vm_AddFG(bios->fg->vm, KAVOZ_FG_ALL);
    kavoz_vm_setUIStat(bios->fg->vm, KAVOZ_UI_MAIN);
}

// LEFT or RIGHT while idle: the previous or next app slides in.
static void switch_step(kavoz_bios_x *bios, int dir)
{
    int32_t n = app_count(bios);
    int32_t idx = kavoz_bios_x_find_idx(bios, bios->fg->vm);
    if (n == 0 || idx < 0) return;
    // The index wraps: with 3 apps and the foreground at 0, LEFT gives (0 - 1 + 3) % 3 = 2. With
    // one app, nothing happens. LEFT slides in from -480, RIGHT from +480.
    int32_t next = (idx + dir + n) % n;
    kavoz_bios_x_app *app = kavoz_bios_x_app_at(bios, next);
    if (app == bios->fg) return;
    bios->slideTarget = next;
    bios->slideOffset = dir < 0 ? -KAVOZ_BIOS_X_SLIDE : KAVOZ_BIOS_X_SLIDE;
    // With flags 0 the new VM neither presents nor reads input nor plays; slide_step gives it
    // PRESENT when the slide ends, since the mode stays IDLE.
    hand_over(bios, app, 0);
}

void kavoz_bios_x_ctl_step(kavoz_bios_x *bios)
{
    kavoz_host_input rec;
    memset(&rec, 0, sizeof rec);
    if (!bios->host) return;
    bios->host->ops->scanInputSys(&rec, bios->host, nullptr);
    kavoz_input_SetState(&bios_inputDrv, rec.pressed, rec.held, 255, 0);
    // A running slide takes the whole step: no long press, SYS or switching until it ends.
    if (!bios->fg || slide_step(bios)) return;
    const uint8_t held = bios_inputDrv.held, pressed = bios_inputDrv.pressed;

    long_press_step(bios, held & (1u << KAVOZ_BTN_X));
    // Cart code ran above (_setstat): it may have changed the foreground.
    if (!bios->fg) return;
    // SYS is tested as held. Toggling the pause menu may run cart code, hence the check after
    // to_main.
    if (held & (1u << KAVOZ_BTN_SYS)) {
        kavoz_vm_togglePauseMenu(bios->fg->vm, !bios->fg->vm->pauseMenuShown);
        to_main(bios);
        if (!bios->fg) return;
    }
    // CENTER, LEFT and RIGHT act only in idle mode. LEFT and RIGHT are tested as pressed, so each
    // press switches once, and CENTER wins over them.
    if (bios->uiMode != KAVOZ_BIOS_X_IDLE) return;
    if (held & (1u << KAVOZ_BTN_CENTER))
        to_main(bios);
    else if (pressed & (1u << KAVOZ_BTN_LEFT))
        switch_step(bios, -1);
    else if (pressed & (1u << KAVOZ_BTN_RIGHT))
        switch_step(bios, 1);
}

// ---------------------------------------------------------------------------
// Frame and service steps

int kavoz_bios_x_step(kavoz_bios_x *bios)
{
    kavoz_bios_x_ctl_step(bios);
    if (bios->fg) {
        kavoz_vm *vm = bios->fg->vm;
        // A VM that set itself IDLE while the mode is ACTIVE starts idle mode. A VM marked CLOSE
        // is removed, unless its own code is running; then it stays and keeps stepping.
        if (vm->uiStat == KAVOZ_UI_IDLE && bios->uiMode != KAVOZ_BIOS_X_IDLE)
            kavoz_bios_x_EnterIdle(bios, vm, nullptr);
        else if (vm->uiStat == KAVOZ_UI_CLOSE)
            kavoz_bios_x_del_vm(bios, vm);
        if (bios->fg) {
            kavoz_vm_GameStep(bios->fg->vm);
            return 0;
        }
    }
    // With no foreground app, idle mode prefers apps that can show an idle screen. When there is
    // no app at all the splash pair is loaded, and -1 is returned only if that load fails.
    kavoz_bios_x_app *app = kavoz_bios_x_select(bios, bios->uiMode == KAVOZ_BIOS_X_IDLE);
    if (!app) app = kavoz_bios_x_loadvm(bios, bios->splashBios.str, bios->splashCart.str, 0);
    if (!app) return -1;
    // No app holds the foreground, so there is nothing for hand_over to take away.
    bios->fg = app;
    kavoz_vm_fast_ram_set(app->vm, true);
    to_main(bios);
    if (bios->fg) kavoz_vm_GameStep(bios->fg->vm);
    return 0;
}

void kavoz_bios_x_svc_ind(kavoz_bios_x *bios, const kavoz_svc_event *event)
{
    kavoz_Info("send svc ind %u, %s, %s", event->id, event->name, event->path);
    // A cart's _svcind may add or remove apps: deliver to the apps of now,
    // skipping any that are gone by their turn.
    std::vector<kavoz_vm *> vms;
    for (int32_t i = 0; i < app_count(bios); i++) vms.push_back(kavoz_bios_x_app_at(bios, i)->vm);
    for (kavoz_vm *vm : vms) {
        kavoz_bios_x_app *app = app_of(bios, vm);
        // An app gets the event when its VM has service code, or when it is the foreground app at
        // that moment.
        if (app && (vm->hasSvcCode || app == bios->fg)) kavoz_vm_SvcInd(vm, event);
    }
}

void kavoz_bios_x_svc_step(kavoz_bios_x *bios)
{
    // Every pending event is delivered before the service step runs.
    kavoz_svc_event ev;
    while (kavoz_svc_get_event(bios->registry, &ev)) kavoz_bios_x_svc_ind(bios, &ev);
    uint32_t n = static_cast<uint32_t>(app_count(bios));
    if (n == 0) return;
    for (uint32_t k = 0; k < n; k++) {
        // Round robin: the search starts at svcTurn modulo the count, and the first app with
        // service code runs one step while the turn moves past it. Example: 4 apps, svcTurn 6,
        // code only in apps 2 and 3. App 2 runs and the turn becomes 3; next app 3 runs and it
        // becomes 4; then 4 % 4 = 0 leads back to app 2.
        uint32_t i = (bios->svcTurn + k) % n;
        kavoz_bios_x_app *app = kavoz_bios_x_app_at(bios, static_cast<int32_t>(i));
        if (app->vm->hasSvcCode) {
            bios->svcTurn = i + 1;
            kavoz_vm_SvcStep(app->vm);
            return;
        }
    }
    // When no app has service code the turn moves a full lap, which leaves svcTurn modulo the
    // count unchanged.
    bios->svcTurn += n;
}
