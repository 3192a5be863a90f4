// Single-VM front end and the built-in BIOS carts as in-memory files.
#include "console/bios_single.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <string>

#include "base/log.h"
#include "console/front_setup.h"
#include "console/startup.h"
#include "console/vm_run.h"
#include "svc/common.h"
#include "svc/registry.h"
#include "text/truetype.h"
#include "vm/host.h"

static const char *const k_default_bios = "__play_bios.lua";

// The process-wide registry filled by single_kavoz_init and returned by single_kavoz_get_svc.
static kavoz_svc base_svc;
kavoz_input bios_s_inputDrv;
// Set before any set-up step runs; a second single_kavoz_init call sees it and returns at once.
static uint8_t s_has_inited = 0;

// Callback table each VM of this front end reaches through bios->ops, in the order ReqFG,
// EnterIdle, LoadSetting.
const G_BIOS_S kavoz_bios_s_ops = {kavoz_bios_s_ReqFG, kavoz_bios_s_EnterIdle, kavoz_bios_s_LoadSetting};

static const kavoz_inf_ops kavoz_inf_single_inf = {kavoz_inf_single_DoReq};
static kavoz_inf s_bios_inf = {&kavoz_inf_single_inf, "bios"};

int32_t kavoz_inf_single_DoReq(kavoz_inf *, kavoz_svc *, const char *req, int len)
{
    kavoz_front_req r;
    if (!kavoz_front_split_req(req, len, &r)) return 0;
    // Only "load" and "xx" are refused; any other parsed command, and any text that does not
    // parse, gives 0.
    if (strcmp(r.cmd, "load") == 0 || strcmp(r.cmd, "xx") == 0) return -1;
    return 0;
}

void kavoz_install_inf_bios_s(kavoz_svc *registry) { kavoz_svc_add_inf(registry, &s_bios_inf); }

int single_kavoz_init(void)
{
    if (s_has_inited) return 0;
    s_has_inited = 1;
    kavoz_log_init("Kavoz", nullptr);
    kavoz_Info("init");
    kavoz_startup_init();
    kavoz_svc_init(&base_svc, 16);
    kavoz_install_inf_common(&base_svc);
    kavoz_install_inf_bios_s(&base_svc);
    kavoz_front_add_version(&base_svc);
    // The BIOS carts go in last because kavoz_front_install_bios_carts empties the in-memory file
    // table before adding them.
    kavoz_front_install_bios_carts();
    return 0;
}

kavoz_svc *single_kavoz_get_svc(void) { return &base_svc; }

static void set_pair(kavoz_string *a, kavoz_string *b, const char *x, const char *y)
{
    kavoz_string_set(a, x, 0);
    kavoz_string_set(b, y, 0);
}

bool kavoz_bios_s_init(kavoz_bios_s *bios, kavoz_host *host, kavoz_svc *registry)
{
    // Zeroing leaves vm null and the strings empty, which free_vm, the step functions and
    // kavoz_bios_s_end all test for or expect.
    memset(bios, 0, sizeof *bios);
    bios->ops = &kavoz_bios_s_ops;
    bios->host = host;
    bios->registry = registry;
    // A new front end starts inactive: kavoz_bios_s_loadvm then clears the VM's foreground flags,
    // and ctl_step skips stepping until kavoz_bios_s_set_ui_active(true).
    bios->uiMode = KAVOZ_BIOS_UI_INACTIVE;
    bios->uiActive = 0;
    if (host) host->ops->updateStep(host);
    return true;
}

static void free_vm(kavoz_bios_s *bios)
{
    if (!bios->vm) return;
    kavoz_vm_end(bios->vm);
    free(bios->vm);
    // Clearing the pointer makes a second call a no-op.
    bios->vm = nullptr;
}

bool kavoz_bios_s_end(kavoz_bios_s *bios)
{
    free_vm(bios);
    kavoz_string_free(&bios->splashBios, 1);
    kavoz_string_free(&bios->splashCart, 1);
    kavoz_string_free(&bios->settingBios, 1);
    kavoz_string_free(&bios->settingCart, 1);
    return true;
}

bool kavoz_bios_s_set_splash(kavoz_bios_s *bios, const char *biosName, const char *cart)
{
    set_pair(&bios->splashBios, &bios->splashCart, biosName, cart);
    return true;
}

bool kavoz_bios_s_set_setting(kavoz_bios_s *bios, const char *biosName, const char *cart)
{
    set_pair(&bios->settingBios, &bios->settingCart, biosName, cart);
    return true;
}

kavoz_vm *kavoz_bios_s_loadvm(kavoz_bios_s *bios, const char *biosName, const char *startCart, const char *param)
{
    // At most one VM exists at a time. If calloc then fails, the old VM is already gone and
    // bios->vm stays null.
    free_vm(bios);
    kavoz_vm *vm = static_cast<kavoz_vm *>(calloc(1, sizeof(kavoz_vm)));
    if (!vm) return nullptr;
    bios->vm = vm;
    // A null or empty biosName falls back to "__play_bios.lua".
    kavoz_vm_Init(vm, bios->host, bios, bios->registry, biosName && biosName[0] ? biosName : k_default_bios, startCart);
    // The load parameter is stored before the cart loads, so the cart can read it during its own
    // start-up.
    kavoz_str_replace(&vm->loadParam, param);
    // With fallback on, a start cart that fails to load is replaced by the BIOS cart. A null
    // startCart gives no cart at all, so it also ends in the BIOS cart.
    kavoz_vm_LoadCartFile(vm, startCart, true);
    kavoz_vm_setUIStat(vm, KAVOZ_UI_MAIN);
    // The new VM's foreground flags follow the front end's current UI mode.
    if (bios->uiMode == KAVOZ_BIOS_UI_ACTIVE)
        kavoz_vm_SetFG(vm, KAVOZ_FG_ALL);
    else
        kavoz_vm_ClrFG(vm, KAVOZ_FG_ALL);
    return vm;
}

kavoz_bios_s *single_kavoz_new(kavoz_host *host, kavoz_svc *registry, const char *biosCart, const char *startCart,
                               const char *splash, const char *setting, const char *param)
{
    kavoz_bios_s *bios = static_cast<kavoz_bios_s *>(calloc(1, sizeof(kavoz_bios_s)));
    if (!bios) return nullptr;
    kavoz_bios_s_init(bios, host, registry);
    const char *name = biosCart ? biosCart : k_default_bios;
    if (splash) kavoz_bios_s_set_splash(bios, name, splash);
    if (setting) kavoz_bios_s_set_setting(bios, name, setting);
    // The result is not checked: the front end is returned even when the VM allocation failed,
    // with vm left null.
    kavoz_bios_s_loadvm(bios, name, startCart, param);
    return bios;
}

bool kavoz_bios_s_set_ui_active(kavoz_bios_s *bios, bool active, bool toMain)
{
    // An unchanged state returns at once and leaves the VM untouched, so toMain has no effect. For
    // example, a second set_ui_active(true) returns true without moving the VM to the main state.
    if ((active ? 1 : 0) == bios->uiActive) return bios->uiActive != 0;
    bios->uiActive = active ? 1 : 0;
    if (active) {
        bios->uiMode = KAVOZ_BIOS_UI_ACTIVE;
        if (bios->vm) {
            if (toMain) kavoz_vm_setUIStat(bios->vm, KAVOZ_UI_MAIN);
            // A VM in the idle state gets only KAVOZ_FG_PRESENT; in any other state it gets every
            // foreground flag.
            kavoz_vm_AddFG(bios->vm, bios->vm->uiStat == KAVOZ_UI_IDLE ? KAVOZ_FG_PRESENT : KAVOZ_FG_ALL);
        }
        return true;
    }
    bios->uiMode = KAVOZ_BIOS_UI_INACTIVE;
    if (bios->vm) {
        kavoz_vm_setUIStat(bios->vm, KAVOZ_UI_IDLE);
        kavoz_vm_ClrFG(bios->vm, KAVOZ_FG_ALL);
    }
    return false;
}

bool kavoz_bios_s_get_ui_active(const kavoz_bios_s *bios) { return bios && bios->uiActive; }

bool kavoz_bios_s_ReqFG(void *p, kavoz_vm *vm, int, bool)
{
    kavoz_bios_s *bios = static_cast<kavoz_bios_s *>(p);
    // A null vm stands for the current VM. A request from a different VM, or one made while the UI
    // is inactive, is refused with false.
    if (!bios || !bios->vm || (vm && vm != bios->vm) || bios->uiMode != KAVOZ_BIOS_UI_ACTIVE) return false;
    kavoz_vm_setUIStat(bios->vm, KAVOZ_UI_MAIN);
    kavoz_vm_SetFG(bios->vm, KAVOZ_FG_ALL);
    return true;
}

void kavoz_bios_s_EnterIdle(void *p, kavoz_vm *vm, const char *text)
{
    kavoz_bios_s *bios = static_cast<kavoz_bios_s *>(p);
    if (!bios || !bios->vm || (vm && vm != bios->vm)) return;
    // "close" only marks the VM; kavoz_bios_s_step replaces it on its next stepped frame.
    if (text && strcmp(text, "close") == 0) {
        kavoz_vm_setUIStat(bios->vm, KAVOZ_UI_CLOSE);
        return;
    }
    kavoz_vm_setUIStat(bios->vm, KAVOZ_UI_IDLE);
    // Entering idle clears only the input and sound flags, so any other foreground flags stay set.
    kavoz_vm_ClrFG(bios->vm, KAVOZ_FG_INPUT | KAVOZ_FG_SOUND);
}

int kavoz_bios_s_LoadSetting(void *, kavoz_vm *, const char *) { return 0; }

bool kavoz_bios_s_svc_ind(kavoz_bios_s *bios, const kavoz_svc_event *event)
{
    if (!bios->vm) return false;
    kavoz_Info("send svc ind %u, %s, %s", event->id, event->name, event->path);
    return kavoz_vm_SvcInd(bios->vm, event);
}

// Reads the system keys; false when the VM is not stepped this frame.
static bool ctl_step(kavoz_bios_s *bios)
{
    if (!bios->vm || bios->uiMode == KAVOZ_BIOS_UI_INACTIVE) return false;
    kavoz_host_input rec;
    memset(&rec, 0, sizeof rec);
    bios->host->ops->scanInputSys(&rec, bios->host, bios->vm);
    // pressed and held come from the host's scan; bios_s_inputDrv keeps them for kavoz_bios_s_step
    // to test below.
    kavoz_input_SetState(&bios_s_inputDrv, rec.pressed, rec.held, 255, 0);
    kavoz_input_SetMouse(&bios_s_inputDrv, rec.x, rec.y, rec.mouseButtons, rec.wheel, rec.touchId, rec.touchValue);
    return true;
}

void kavoz_bios_s_step(kavoz_bios_s *bios)
{
    if (!ctl_step(bios)) return;
    kavoz_vm *vm = bios->vm;
    uint8_t held = bios_s_inputDrv.held;
    // On every stepped frame with the system key's bit set in held, the pause menu flips and the
    // VM is brought fully forward in the main state.
    if (held & (1u << KAVOZ_BTN_SYS)) {
        kavoz_vm_togglePauseMenu(vm, !vm->pauseMenuShown);
        kavoz_vm_AddFG(vm, KAVOZ_FG_ALL);
        kavoz_vm_setUIStat(vm, KAVOZ_UI_MAIN);
    }
    // The center key only matters outside the main state, where it brings the VM back to main.
    if (vm->uiStat != KAVOZ_UI_MAIN && (held & (1u << KAVOZ_BTN_CENTER))) {
        kavoz_vm_AddFG(vm, KAVOZ_FG_ALL);
        kavoz_vm_setUIStat(vm, KAVOZ_UI_MAIN);
    }
    // A closed VM is replaced by a new one built from the splash pair. With no splash set, that
    // means "__play_bios.lua" and a null start cart, which loads the BIOS cart through the
    // fallback.
    if (vm->uiStat == KAVOZ_UI_CLOSE) {
        const char *biosName = bios->splashBios.str ? bios->splashBios.str : k_default_bios;
        std::string name = biosName;
        std::string cart = bios->splashCart.str ? bios->splashCart.str : "";
        vm = kavoz_bios_s_loadvm(bios, name.c_str(), cart.empty() ? nullptr : cart.c_str(), nullptr);
        // If allocation failed, bios->vm is null and ctl_step skips every later frame.
        if (!vm) return;
        kavoz_vm_AddFG(vm, KAVOZ_FG_ALL);
        kavoz_vm_setUIStat(vm, KAVOZ_UI_MAIN);
    }
    kavoz_vm_GameStep(vm);
}

void kavoz_bios_s_svc_step(kavoz_bios_s *bios)
{
    kavoz_svc_event ev;
    while (kavoz_svc_get_event(bios->registry, &ev)) kavoz_bios_s_svc_ind(bios, &ev);
    if (bios->vm && bios->vm->hasSvcCode) kavoz_vm_SvcStep(bios->vm);
}

int single_kavoz_step(kavoz_bios_s *front)
{
    if (!front) return 0;
    kavoz_host *host = front->host;
    // The previous frame's counts are kept before the new start is read, so both frames' times
    // stay available.
    host->prevFrameStart = host->frameStart;
    host->prevFrameEnd = host->frameEnd;
    host->frameStart = host->ops->GetPerfCount(host);
    host->ops->updateStep(host);
    kavoz_bios_s_step(front);
    kavoz_bios_s_svc_step(front);
    host->frameEnd = host->ops->GetPerfCount(host);
    return 0;
}

int single_kavoz_active(kavoz_bios_s *front, bool active, bool toMain)
{
    if (!front) return 0;
    return kavoz_bios_s_set_ui_active(front, active, toMain) ? 1 : 0;
}

int single_kavoz_del(kavoz_bios_s *front)
{
    kavoz_Info("single_kavoz_del %p", static_cast<void *>(front));
    if (!front) return 0;
    // The VM and the strings are released before the host's Cleanup. The host object itself is not
    // freed here; only the front end is.
    kavoz_bios_s_end(front);
    if (front->host) front->host->ops->Cleanup(front->host);
    free(front);
    return 0;
}
