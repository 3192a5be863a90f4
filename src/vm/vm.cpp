// The console VM without Lua: set-up, queued cart changes, reloading ROM
// data, presenting frames, the frame-rate overlay, subscriptions,
// foreground flags, the pause menu's draw state and queries.
#include "vm/vm.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <string>

#include "base/log.h"
#include "cart/cart.h"
#include "display/ram.h"
#include "svc/registry.h"
#include "text/bitfont.h"
#include "vm/host.h"
#include "vm/text.h"

// Starts at 0, so the overlay is off until something sets it; being process-wide it applies to
// every VM at once.
uint8_t kavoz_g_dbgShowFps = 0;

// The VM keeps its own 256-byte cartHeader array, and this check stops the build if the header
// type's size differs, so the two can be copied as whole blocks.
static_assert(sizeof(kavoz_cart_header) == sizeof(((kavoz_vm *)nullptr)->cartHeader), "cart header copy");

// ---------------------------------------------------------------------------
// Small helpers

const char *kavoz_get_uistat_name(uint32_t state)
{
    // Indexed by the KAVOZ_UI_* value, so PAUSE 0 through CFG 3 map directly; CLOSE is 255 and is
    // checked on its own, and every other value gets the fallback text.
    static const char *const names[] = {"PAUSE", "MAIN", "IDLE", "CFG"};
    if (state < 4) return names[state];
    if (state == KAVOZ_UI_CLOSE) return "CLOSE";
    return "UNKONW";
}

// Gives the VM's arrays a release function for their heap text items.
static void free_text(void *p) { free(p); }

const char *kavoz_vm_cart_dir(const kavoz_vm *vm) { return vm->host ? vm->host->cartDir : nullptr; }

// Joins the host's cart directory and a name: dir "carts" with "a.p8" gives "carts/a.p8", and
// "carts/" gives the same without a doubled slash. No VM or no host gives just "a.p8", and a null
// name gives "carts/".
std::string kavoz_vm_cart_path(const kavoz_vm *vm, const char *name)
{
    const char *dir = vm ? kavoz_vm_cart_dir(vm) : nullptr;
    std::string path = dir ? dir : "";
    if (!path.empty() && path.back() != '/') path += '/';
    return path + (name ? name : "");
}

// ---------------------------------------------------------------------------
// Life of a VM

int kavoz_vm_Init(kavoz_vm *vm, kavoz_host *host, void *bios, kavoz_svc *registry, const char *biosCart,
                  const char *startCart)
{
    // Both arrays release their items with free_text, so anything added to them must come from
    // malloc or strdup.
    kavoz_array_init(&vm->cartList, free_text, 5);
    kavoz_array_init(&vm->hotRegions, free_text, 0);
    // The map is zeroed before its destructor is set, so each event's path list is freed with
    // kavoz_svc_mon_free when the map drops it.
    memset(&vm->subscriptions, 0, sizeof vm->subscriptions);
    vm->subscriptions.dtor = kavoz_svc_mon_free;
    kavoz_str_replace(&vm->biosCart, biosCart);
    kavoz_str_replace(&vm->startCart, startCart);
    // 30 frames per second is the rate until a cart sets another. inputSettle starts at 15, so the
    // first 15 input reads give released input, and every foreground flag starts on.
    vm->targetFps = 30;
    vm->frameCount = 0;
    vm->inputSettle = 15;
    vm->fgFlags = KAVOZ_FG_ALL;
    vm->host = host;
    vm->bios = bios;
    vm->registry = registry;
    kavoz_audio_resetAudioState(&vm->audio);
    memset(&vm->savedDrawState, 0, sizeof vm->savedDrawState);
    kavoz_input_Init(&vm->input);
    // Both bitmap fonts are picked with the first selection, and the font manager starts absent.
    vm->sysFont = kavoz_font_sel(0, nullptr);
    vm->gbFont = kavoz_font_sel_gb2312(0, nullptr);
    vm->fontManager = nullptr;
    kavoz_pcm_state_init(&vm->pcm);
    return 0;
}

void kavoz_vm_FreeCart(kavoz_vm *vm)
{
    // With no cart this does nothing, so it may be called more than once.
    if (!vm->cart) return;
    kavoz_Info("free cart");
    kavoz_cart_delete(vm->cart);
    vm->cart = nullptr;
}

// ---------------------------------------------------------------------------
// Loading

void kavoz_vm_QueueCartChange(kavoz_vm *vm, const char *name)
{
    // Only records the request; the change itself happens where changePending is read. Hiding the
    // pause menu and clearing queuedFromCart here means a plain queue counts as not chosen by a
    // cart.
    kavoz_str_replace(&vm->queuedCart, name);
    vm->changePending = 1;
    vm->pauseMenuShown = 0;
    vm->queuedFromCart = 0;
}

void kavoz_vm_load(kavoz_vm *vm, const char *name, const char *breadcrumb, const char *param)
{
    kavoz_str_replace(&vm->loadParam, param);
    kavoz_str_replace(&vm->loadBreadcrumb, breadcrumb);
    // The flag is set after the queue call because that call clears it; swapping the two lines
    // would lose the cart-directory restriction for this load.
    kavoz_vm_QueueCartChange(vm, name);
    vm->queuedFromCart = 1;
}

// Counts each kept text with its terminator: param "ab" and no breadcrumb give 3.
size_t kavoz_vm_load_kept(const kavoz_vm *vm)
{
    size_t n = 0;
    for (const char *s : {vm->loadParam, vm->loadBreadcrumb})
        if (s) n += strlen(s) + 1;
    return n;
}

void kavoz_vm_reload(kavoz_vm *vm, int32_t dest, int32_t src, int32_t length, const kavoz_cart *cart)
{
    if (!cart || !cart->rom || !cart->ramdef || !vm->ram) return;
    int64_t L = vm->ram->length;
    int64_t R = cart->ramdef->rom_size;
    // dest and dest + length must fit in RAM, and src may be at most the ROM size. The sum is
    // taken in 64 bits, so a large dest plus length cannot wrap past the check.
    if (length <= 0 || dest < 0 || src < 0 || dest > L || src > R || static_cast<int64_t>(dest) + length > L) {
        kavoz_Error("error vm reload:dest(0x%x),src(0x%x),len(%d),lim(%d)", dest, src, length, static_cast<int>(L));
        return;
    }
    // The copy is cut at the end of the ROM: with a ROM of 0x8000 bytes, src 0x7F80 and length
    // 0x100, only 0x80 bytes are copied. A src equal to the ROM size copies nothing, and RAM past
    // the copied part keeps its bytes.
    int64_t n = length < R - src ? length : R - src;
    if (n > 0) memcpy(vm->ram->gfx + dest, cart->rom + src, static_cast<size_t>(n));
}

void kavoz_vm_reload_file(kavoz_vm *vm, int32_t dest, int32_t src, int32_t length, const char *path)
{
    if (!vm->ram) return;
    // A null or empty path means the cart that is running now.
    std::string file = path && path[0] ? path : kavoz_vm_CurrentCartFilename(vm);
    int64_t L = vm->ram->length;
    // Only the RAM side is checked here; the source range against the ROM is checked by
    // kavoz_vm_reload once the file is loaded.
    if (length <= 0 || dest < 0 || src < 0 || dest > L || static_cast<int64_t>(dest) + length > L) {
        kavoz_Error("error vm reload file:file(%s),dest(0x%x),src(0x%x),len(%d)", file.c_str(), dest, src, length);
        return;
    }
    // A name the cart gave stays inside the cart directory; the current cart's
    // own name is the one it was loaded by.
    kavoz_cart *cart = path && path[0] ? kavoz_cart_load_checked(vm, file.c_str(), kavoz_vm_cart_dir(vm))
                                       : kavoz_cart_load(vm, file.c_str(), kavoz_vm_cart_dir(vm));
    if (!cart) return;
    // A cart that loaded with an error is deleted without copying anything. The temporary cart
    // never replaces vm->cart.
    if (!cart->err) kavoz_vm_reload(vm, dest, src, length, cart);
    kavoz_cart_delete(cart);
}

// ---------------------------------------------------------------------------
// Per frame

void kavoz_vm_present(kavoz_vm *vm)
{
    kavoz_ram *ram = vm->ram;
    // Presenting is skipped when there is no RAM block or no host, or when the present flag has
    // been cleared.
    if (!ram || !(vm->fgFlags & KAVOZ_FG_PRESENT) || !vm->host) return;
    const uint8_t *pixels = kavoz_disp_target(ram);
    // The whole screen is sent from 0,0 at the RAM definition's width and height, together with
    // the screen palette and the host's own palette.
    vm->host->ops->drawFrame(vm->host, ram, pixels, ram->drawstate->screen_pal, vm->hostPal, 0, 0, 0, 0,
                             ram->def->width, ram->def->height);
}

// Frame-rate overlay counters (process-wide).
static uint32_t s_fps_frames = 0;
// Start of the current measuring window, in host ticks.
static uint64_t s_fps_window_start = 0;
// The last computed frames per second and busy percentage, shown until the next window closes.
static int32_t s_fps_value = 0;
static int32_t s_fps_load = 0;

void kavoz_vm_fps_overlay_text(kavoz_vm *vm, char out[32])
{
    kavoz_host *host = vm->host;
    uint64_t start = host ? host->frameStart : 0;
    // The first call opens a window and the 16th call (n = 15) closes it. With a perf frequency of
    // 1,000,000 and 500,000 ticks elapsed, 15 * 1,000,000 / 500,000 gives 30. The counter is then
    // zeroed, so the next call opens a fresh window.
    uint32_t n = s_fps_frames++;
    if (n == 0) {
        s_fps_window_start = start;
    } else if (n >= 15) {
        uint64_t freq = host ? host->ops->GetPerfFreq(host) : 0;
        // No new figure is made when the frequency is unknown or no time has passed, which avoids
        // a division by zero; the old value stays shown.
        if (freq != 0 && start != s_fps_window_start)
            s_fps_value = static_cast<int32_t>(freq * n / (start - s_fps_window_start));
        uint64_t span = host ? start - host->prevFrameStart : 0;
        // Load is the previous frame's busy time as a percentage of the time between frame starts:
        // 20,000 busy ticks out of 33,333 gives 60. span is 0 without a host, so host is only read
        // when there is one.
        s_fps_load = span ? static_cast<int32_t>((host->prevFrameEnd - host->prevFrameStart) * 100 / span) : 0;
        s_fps_frames = 0;
    }
    snprintf(out, 32, "%02d %02d%%", s_fps_value, s_fps_load);
}

void kavoz_vm_fps_overlay_reset(void)
{
    // Zeroes every counter, so the overlay shows 00 00% until the next window closes.
    s_fps_frames = 0;
    s_fps_window_start = 0;
    s_fps_value = 0;
    s_fps_load = 0;
}

// Always returns 0.
int kavoz_vm_UpdateDraw(kavoz_vm *vm)
{
    kavoz_vm_present(vm);
    return 0;
}

void kavoz_vm_flip(kavoz_vm *vm)
{
    kavoz_vm_UpdateDraw(vm);
    // A host need not have Poll. The frame is presented before the host is polled.
    if (vm->host && vm->host->ops->Poll) vm->host->ops->Poll(vm->host, vm);
}

// True when `list` holds `path` (the same text, or both none).
static bool mon_holds(const kavoz_array *list, const char *path)
{
    // A null list holds nothing. Null entries match only a null path, so a subscription without a
    // path is its own entry.
    for (uint64_t i = 0; list && i < list->count; i++) {
        const char *entry = static_cast<const char *>(list->items[i]);
        if ((!entry && !path) || (entry && path && strcmp(entry, path) == 0)) return true;
    }
    return false;
}

bool kavoz_vm_SvcMonHas(kavoz_vm *vm, const char *name, const char *path)
{
    // A null VM or name is never subscribed.
    return vm && name && mon_holds(static_cast<kavoz_array *>(kavoz_hashmap_get_(&vm->subscriptions, name)), path);
}

bool kavoz_vm_SvcMon(kavoz_vm *vm, const char *name, const char *path)
{
    if (!name) return false;
    // The list for an event is made the first time that event is subscribed.
    auto *list = static_cast<kavoz_array *>(kavoz_hashmap_get_(&vm->subscriptions, name));
    if (!list) {
        kavoz_array fresh;
        memset(&fresh, 0, sizeof fresh);
        if (!kavoz_array_init(&fresh, free_text, 1)) return false;
        // The map returns where it keeps the list, and from then on the map's destructor releases
        // it. If storing fails, the local list's items and storage are released here instead.
        list = static_cast<kavoz_array *>(kavoz_hashmap_set_(&vm->subscriptions, name, &fresh, sizeof fresh));
        if (!list) {
            kavoz_array_clr(&fresh);
            free(fresh.items);
            return false;
        }
    }
    // Subscribing twice to the same name and path keeps one entry and still returns true.
    if (mon_holds(list, path)) return true;
    char *copy = nullptr;
    // A null path is stored as a null entry; only a failed copy of a real path returns false.
    if (path && !(copy = strdup(path))) return false;
    if (!kavoz_array_add(list, copy)) {
        free(copy);
        return false;
    }
    return true;
}

// ---------------------------------------------------------------------------
// Foreground flags and UI state

void kavoz_vm_fast_ram_set(kavoz_vm *vm, bool on)
{
    // Turning on only acts while the VM uses its own block, so a second call makes no second copy.
    // Turning off frees the fast copy only when one is in use, then returns to the owned block.
    if (!vm) return;
    if (on) {
        if (vm->ram && vm->ram == vm->ownedRam) {
            kavoz_ram *fast = kavoz_ram_dyn_sure_fastram(vm, vm->ownedRam);
            if (fast) vm->ram = fast;
        }
    } else if (vm->ram != vm->ownedRam) {
        kavoz_ram_dyn_free_fastram();
        vm->ram = vm->ownedRam;
    }
}

uint32_t kavoz_vm_SetFG(kavoz_vm *vm, uint32_t flags)
{
    uint32_t old = vm->fgFlags;
    vm->fgFlags = flags;
    // Only a change of the input bit resets the settle count and refreshes the buttons; the other
    // bits switch without side effects.
    if ((old ^ flags) & KAVOZ_FG_INPUT) {
        vm->inputSettle = 15;
        kavoz_vm_update_buttons(vm);
        if (!(flags & KAVOZ_FG_INPUT)) kavoz_vm_update_buttons(vm);
    }
    return vm->fgFlags;
}

uint32_t kavoz_vm_AddFG(kavoz_vm *vm, uint32_t flags)
{
    uint32_t old = vm->fgFlags;
    vm->fgFlags |= flags;
    // Adding the input bit while it was off restarts the 15-read settle count.
    if (!(old & KAVOZ_FG_INPUT) && (flags & KAVOZ_FG_INPUT)) {
        vm->inputSettle = 15;
        kavoz_vm_update_buttons(vm);
    } else if (!(old & KAVOZ_FG_INPUT) && !(flags & KAVOZ_FG_INPUT)) {
        kavoz_vm_update_buttons(vm);
    }
    return vm->fgFlags;
}

uint32_t kavoz_vm_ClrFG(kavoz_vm *vm, uint32_t flags)
{
    vm->fgFlags &= ~flags;
    // The buttons are refreshed whenever input ends up off, whether or not this call cleared it.
    if (!(vm->fgFlags & KAVOZ_FG_INPUT)) kavoz_vm_update_buttons(vm);
    return vm->fgFlags;
}

void kavoz_vm_togglePauseMenu(kavoz_vm *vm, bool show)
{
    // Input is cleared first, so the press that opened or closed the menu does not reach the cart.
    kavoz_input_SetState(&vm->input, 0, 0, 0, 0);
    kavoz_ram *ram = vm->ram;
    // A set guard uses up this one toggle: the guard is cleared, and neither the shown flag nor
    // the draw state changes.
    if (ram && ram->drawstate->menu_toggle_guard) {
        ram->drawstate->menu_toggle_guard = 0;
        return;
    }
    // The shown flag changes even with no RAM block, but then there is no draw state to save or
    // restore.
    vm->pauseMenuShown = show ? 1 : 0;
    if (!ram) return;
    kavoz_drawstate *ds = ram->drawstate;
    if (show) {
        // The cart's draw state is copied whole before the menu resets palette, fill pattern,
        // full-screen clip, camera and pen, and hiding copies it back. Calls should alternate show
        // and hide, since a second show would save the menu's own state.
        vm->savedDrawState = *ds;
        kavoz_disp_pal_0(ram);
        kavoz_disp_fillp(ram, 0);
        kavoz_disp_clip(ram, 0, 0, ram->def->width, ram->def->height, false);
        ds->camera_x = 0;
        ds->camera_y = 0;
        ds->pen = kavoz_disp_default_pen(ram->def->bpp);
    } else {
        *ds = vm->savedDrawState;
    }
}

// ---------------------------------------------------------------------------
// Queries and small operations

const char *kavoz_vm_GetBiosError(const kavoz_vm *vm) { return vm->lastError; }

const char *kavoz_vm_CurrentCartFilename(const kavoz_vm *vm)
{
    // A cart being loaded takes precedence over the current file name. The result is never null:
    // it is "" when neither is known.
    if (vm->cart && vm->cart->name) return vm->cart->name;
    if (vm->currentFile) return vm->currentFile;
    return "";
}

kavoz_array *kavoz_vm_GetCartList(kavoz_vm *vm)
{
    // The list is refilled from the host on every call and comes back empty without a host. The
    // returned array belongs to the VM.
    kavoz_array_clr(&vm->cartList);
    if (vm->host) vm->host->ops->GetCartList(vm->host, &vm->cartList);
    return &vm->cartList;
}

void kavoz_vm_SetCartList(kavoz_vm *vm, const kavoz_array *list)
{
    kavoz_array_clr(&vm->cartList);
    // Each entry is copied and null entries stay null. An entry whose add fails is freed and
    // skipped.
    for (uint64_t i = 0; list && i < list->count; i++) {
        const char *s = static_cast<const char *>(list->items[i]);
        char *copy = s ? strdup(s) : nullptr;
        if (!kavoz_array_add(&vm->cartList, copy)) free(copy);
    }
}

void kavoz_vm_setTargetFps(kavoz_vm *vm, int32_t fps) { vm->targetFps = fps; }

int32_t kavoz_vm_getFps(const kavoz_vm *vm)
{
    kavoz_host *host = vm->host;
    // Without a host, or with two equal frame starts, returns targetFps + 1 instead of dividing by
    // zero.
    if (!host || host->frameStart == host->prevFrameStart) return vm->targetFps + 1;
    // Frames per second from a single frame interval: a frequency of 1,000,000 over 33,333 ticks
    // gives 30.
    return static_cast<int32_t>(host->ops->GetPerfFreq(host) / (host->frameStart - host->prevFrameStart));
}

// Does nothing.
void kavoz_vm_extcmd(kavoz_vm *) {}
