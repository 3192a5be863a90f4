// The console VM: life cycle, cart loading, queued cart changes, the frame
// step, service events, foreground flags, UI states and the pause menu.
#include "vm/vm.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <string>

#include "text/bitfont.h"
#include "cart/cart.h"
#include "vm/debug_hooks.h"
#include "vm/host.h"
#include "base/log.h"
#include "script/runtime.h"
#include "script/prelude.h"
#include "display/ram.h"
#include "svc/registry.h"
#include "vm/text.h"

uint8_t kavoz_g_dbgShowFps = 0;

static_assert(sizeof(kavoz_cart_header) == sizeof(((kavoz_vm *)nullptr)->cartHeader), "cart header copy");

// ---------------------------------------------------------------------------
// Small helpers

const char *kavoz_get_uistat_name(uint32_t state)
{
    static const char *const names[] = {"PAUSE", "MAIN", "IDLE", "CFG"};
    if (state < 4)
        return names[state];
    if (state == KAVOZ_UI_CLOSE)
        return "CLOSE";
    return "UNKONW";
}

// UI state -> (update callback, draw callback); states above 3 have none.
static const char *const s_p_ui_statfun[4][2] = {
    {"__kavoz_menu_update", "__kavoz_menu_draw"},
    {"_update", "_draw"},
    {"_idle_update", "_idle_draw"},
    {"_cfg_update", "_cfg_draw"},
};

void kavoz_vm_settext(char **field, const char *text)
{
    char *copy = text ? strdup(text) : nullptr;
    free(*field);
    *field = copy;
}

static void free_text(void *p)
{
    free(p);
}

static const char *cart_dir(const kavoz_vm *vm)
{
    return vm->host ? vm->host->cartDir : nullptr;
}

static uint32_t default_pen(uint8_t bpp)
{
    if (bpp == 32)
        return 0xffc2c3c7u;
    if (bpp == 16)
        return 0xc618u;
    return 6;
}

// ---------------------------------------------------------------------------
// Life of a VM

int kavoz_vm_Init(kavoz_vm *vm, kavoz_host *host, void *bios, kavoz_svc *registry, const char *biosCart,
                  const char *startCart)
{
    kavoz_array_init(&vm->cartList, free_text, 5);
    kavoz_array_init(&vm->hotRegions, free_text, 0);
    memset(&vm->subscriptions, 0, sizeof vm->subscriptions);
    vm->subscriptions.dtor = kavoz_svc_mon_free;
    kavoz_vm_settext(&vm->biosCart, biosCart);
    kavoz_vm_settext(&vm->startCart, startCart);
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
    vm->sysFont = kavoz_font_sel(0, nullptr);
    vm->gbFont = kavoz_font_sel_gb2312(0, nullptr);
    vm->fontManager = nullptr;
    kavoz_pcm_state_init(&vm->pcm);
    return 0;
}

void kavoz_vm_end(kavoz_vm *vm)
{
    kavoz_vm_CloseCart(vm);
    if (vm->ram && vm->ram != vm->ownedRam) {
        kavoz_ram_dyn_free_fastram();
        vm->ram = vm->ownedRam;
    }
    kavoz_ram_dyn_free(vm->ownedRam);
    vm->ownedRam = vm->ram = nullptr;
    char **texts[] = {&vm->prevCart,   &vm->queuedCart, &vm->biosCart,  &vm->startCart,
                      &vm->lastError,  &vm->cartDataId, &vm->loadParam, &vm->currentFile,
                      &vm->loadBreadcrumb};
    for (char **t : texts)
        kavoz_vm_settext(t, nullptr);
    free(vm->hostPal);
    vm->hostPal = nullptr;
    kavoz_array_clr(&vm->cartList);
    free(vm->cartList.items);
    vm->cartList.items = nullptr;
    kavoz_array_clr(&vm->hotRegions);
    free(vm->hotRegions.items);
    vm->hotRegions.items = nullptr;
    kavoz_hashmap_deinit_(&vm->subscriptions);
}

void kavoz_vm_CloseCart(kavoz_vm *vm)
{
    if (vm->cart) {
        kavoz_Info("deleting cart");
        kavoz_cart_delete(vm->cart);
        vm->cart = nullptr;
    }
    kavoz_lua_CloseLua(vm);
    memset(vm->cartHeader, 0, sizeof vm->cartHeader);
    kavoz_Info("resetting state");
    vm->biosRunning = 0;
    vm->targetFps = 30;
    vm->frameCount = 0;
    kavoz_vm_clrstat(vm);
}

void kavoz_vm_clrstat(kavoz_vm *vm)
{
    kavoz_pcm_state_clear(&vm->pcm);
    kavoz_vm_font_free(vm);
    kavoz_array_clr(&vm->cartList);
    kavoz_array_clr(&vm->hotRegions);
    kavoz_hashmap_deinit_(&vm->subscriptions);
    vm->subscriptions.dtor = kavoz_svc_mon_free;
    kavoz_vm_shrink(vm, true);
}

void kavoz_vm_shrink(kavoz_vm *vm, bool all)
{
    kavoz_lua_shrink(vm);
    kavoz_vm_font_shrink(vm, all);
}

void kavoz_vm_FreeCart(kavoz_vm *vm)
{
    if (!vm->cart)
        return;
    kavoz_Info("free cart");
    kavoz_cart_delete(vm->cart);
    vm->cart = nullptr;
}

// ---------------------------------------------------------------------------
// Loading

static bool ensure_ram(kavoz_vm *vm, const kavoz_ramdef *def)
{
    if (def && (!vm->ram || !kavoz_vm_ramdef_is_equal(vm->ram->def, def))) {
        kavoz_ram *ram = kavoz_ram_dyn_alloc(def);
        if (!ram)
            return false;
        if (vm->ram && vm->ram != vm->ownedRam)
            kavoz_ram_dyn_free_fastram();
        kavoz_ram_dyn_free(vm->ownedRam);
        vm->ownedRam = vm->ram = ram;
    }
    if (!vm->ram) {
        kavoz_ram *ram = kavoz_ram_dyn_alloc(kavoz_ramdef_find_geom("kavoz-4", nullptr));
        if (!ram)
            return false;
        vm->ownedRam = vm->ram = ram;
    }
    return true;
}

bool kavoz_vm_loadCart(kavoz_vm *vm, kavoz_cart *cart)
{
    if (vm->cart && vm->cart != cart) {
        kavoz_Info("deleting cart");
        kavoz_cart_delete(vm->cart);
    }
    vm->cart = cart;
    if (cart) {
        kavoz_vm_settext(&vm->currentFile, cart->name);
        memcpy(vm->cartHeader, &cart->header, sizeof vm->cartHeader);
    }
    vm->changePending = 0;
    vm->frameCount = 0;
    if (vm->cartDataId && vm->cartDataId[0])
        kavoz_vm_settext(&vm->cartDataId, nullptr);

    if (!cart) {
        kavoz_vm_settext(&vm->lastError, "No cart to load. Aborting cart load");
        return false;
    }
    if (cart->err || (cart->errtxt && cart->errtxt[0])) {
        kavoz_vm_settext(&vm->lastError, cart->errtxt ? cart->errtxt : "EIE");
        return false;
    }
    if (!cart->lua_code || cart->lua_len == 0) {
        if (!vm->lastError || !vm->lastError[0])
            kavoz_vm_settext(&vm->lastError, "No Lua to load. Aborting cart load");
        return false;
    }
    if (!ensure_ram(vm, cart->ramdef))
        return false;
    kavoz_ram *ram = vm->ram;

    kavoz_vm_reset(vm);
    ram->hwstate->rng_state[0] = 0x6ba94a83u;
    ram->hwstate->rng_state[1] = 0xf28f1f8fu;
    kavoz_audio_resetAudioState(&vm->audio);
    memset(ram->gfx, 0, ram->def->rom_size);
    kavoz_vm_reload(vm, 0, 0, static_cast<int32_t>(ram->def->rom_size), cart);

    free(vm->hostPal);
    vm->hostPal = nullptr;
    if (cart->pal_size && cart->pal) {
        int count = static_cast<int>((cart->pal_size / 4) & 0xffff);
        if (vm->host)
            vm->hostPal = vm->host->ops->buildHostPal(vm->host, cart->pal, count);
        kavoz_ram_dyn_set_pal(ram, cart->pal, count);
    } else {
        kavoz_ram_dyn_set_pal(ram, nullptr, 0);
    }

    vm->inputSettle = 15;
    kavoz_vm_update_buttons(vm);

    if (!kavoz_lua_InitLua(vm)) {
        kavoz_Error("!!! InitLua error");
        return false;
    }
    if (!kavoz_lua_DoString(vm, kavoz_GlobalLuaFunctions, strlen(kavoz_GlobalLuaFunctions), &vm->lastError, "GLF"))
        return false;
    kavoz_lua_InitRamPos(vm);
    kavoz_dbg_new(vm);

    if (cart->svc_code && cart->svc_len) {
        if (!kavoz_lua_DoString(vm, cart->svc_code, cart->svc_len, &vm->lastError, "__svc__"))
            return false;
        if (!kavoz_lua_CallFun(vm, "_initsvc", &vm->lastError)) {
            kavoz_vm_QueueCartChange(vm, vm->biosCart);
            return false;
        }
        vm->hasSvcCode = 1;
    } else {
        vm->hasSvcCode = 0;
    }
    if (!kavoz_lua_DoString(vm, cart->lua_code, cart->lua_len, &vm->lastError, "__lua__"))
        return false;
    if (!kavoz_lua_CallFun(vm, "_init", &vm->lastError)) {
        kavoz_vm_QueueCartChange(vm, vm->biosCart);
        return false;
    }
    vm->drawMask = 0;
    for (uint32_t s = 0; s < 4; s++)
        if (kavoz_lua_hasFun(vm, s_p_ui_statfun[s][1]))
            vm->drawMask |= 1u << s;
    vm->targetFps = 30;
    kavoz_vm_settext(&vm->lastError, nullptr);
    return true;
}

// Loads a cart by name; `fromCart` marks a name that a running cart chose,
// which must stay inside the cart directory.
static void load_cart_file(kavoz_vm *vm, const char *name, bool fallback, bool fromCart)
{
    std::string n = name ? name : "";
    if (name && vm->biosCart && n == vm->biosCart) {
        kavoz_vm_LoadBiosCart(vm);
        return;
    }
    kavoz_vm_CloseCart(vm);
    kavoz_cart *cart = nullptr;
    if (!n.empty())
        cart = fromCart ? kavoz_cart_load_checked(vm, n.c_str(), cart_dir(vm))
                        : kavoz_cart_load(vm, n.c_str(), cart_dir(vm));
    if (!kavoz_vm_loadCart(vm, cart) && fallback) {
        kavoz_vm_CloseCart(vm);
        kavoz_vm_LoadBiosCart(vm);
    }
    kavoz_vm_FreeCart(vm);
}

void kavoz_vm_LoadCartFile(kavoz_vm *vm, const char *name, bool fallback)
{
    load_cart_file(vm, name, fallback, false);
}

void kavoz_vm_LoadBiosCart(kavoz_vm *vm)
{
    kavoz_vm_CloseCart(vm);
    kavoz_cart *cart = nullptr;
    if (vm->biosCart && vm->biosCart[0])
        cart = kavoz_cart_load(vm, vm->biosCart, cart_dir(vm));
    kavoz_vm_settext(&vm->loadParam, vm->startCart);
    if (!kavoz_vm_loadCart(vm, cart)) {
        kavoz_Error("LoadBiosCart Err:%s", vm->lastError ? vm->lastError : "");
        kavoz_vm_CloseCart(vm);
    }
    kavoz_vm_FreeCart(vm);
    vm->biosRunning = 1;
}

void kavoz_vm_QueueCartChange(kavoz_vm *vm, const char *name)
{
    kavoz_vm_settext(&vm->queuedCart, name);
    vm->changePending = 1;
    vm->pauseMenuShown = 0;
    vm->queuedFromCart = 0;
}

void kavoz_vm_load(kavoz_vm *vm, const char *name, const char *breadcrumb, const char *param)
{
    kavoz_vm_settext(&vm->loadParam, param);
    kavoz_vm_settext(&vm->loadBreadcrumb, breadcrumb);
    kavoz_vm_QueueCartChange(vm, name);
    vm->queuedFromCart = 1;
}

void kavoz_vm_run(kavoz_vm *vm)
{
    vm->runRequest = 0;
    if (vm->cart) {
        kavoz_vm_loadCart(vm, vm->cart);
        kavoz_vm_FreeCart(vm);
        return;
    }
    kavoz_vm_LoadCartFile(vm, vm->currentFile, true);
}

void kavoz_vm_reset(kavoz_vm *vm)
{
    if (!vm->ram)
        return;
    kavoz_disp_reset(vm->ram);
    kavoz_vm_shrink(vm, true);
}

void kavoz_vm_reload(kavoz_vm *vm, int32_t dest, int32_t src, int32_t length, const kavoz_cart *cart)
{
    if (!cart || !cart->rom || !cart->ramdef || !vm->ram)
        return;
    int64_t L = vm->ram->length;
    int64_t R = cart->ramdef->rom_size;
    if (length <= 0 || dest < 0 || src < 0 || dest > L || src > R || static_cast<int64_t>(dest) + length > L) {
        kavoz_Error("error vm reload:dest(0x%x),src(0x%x),len(%d),lim(%d)", dest, src, length, static_cast<int>(L));
        return;
    }
    int64_t n = length < R - src ? length : R - src;
    if (n > 0)
        memcpy(vm->ram->gfx + dest, cart->rom + src, static_cast<size_t>(n));
}

void kavoz_vm_reload_file(kavoz_vm *vm, int32_t dest, int32_t src, int32_t length, const char *path)
{
    if (!vm->ram)
        return;
    std::string file = path && path[0] ? path : kavoz_vm_CurrentCartFilename(vm);
    int64_t L = vm->ram->length;
    if (length <= 0 || dest < 0 || src < 0 || dest > L || static_cast<int64_t>(dest) + length > L) {
        kavoz_Error("error vm reload file:file(%s),dest(0x%x),src(0x%x),len(%d)", file.c_str(), dest, src, length);
        return;
    }
    kavoz_cart *cart = kavoz_cart_load_checked(vm, file.c_str(), cart_dir(vm));
    if (!cart)
        return;
    if (!cart->err)
        kavoz_vm_reload(vm, dest, src, length, cart);
    kavoz_cart_delete(cart);
}

// ---------------------------------------------------------------------------
// Per frame

static void present(kavoz_vm *vm)
{
    kavoz_ram *ram = vm->ram;
    if (!ram || !(vm->fgFlags & KAVOZ_FG_PRESENT) || !vm->host)
        return;
    const uint8_t *pixels = ram->hwstate->draw_target ? ram->screen : ram->gfx;
    vm->host->ops->drawFrame(vm->host, ram, pixels, ram->drawstate->screen_pal, vm->hostPal, 0, 0, 0, 0,
                             ram->def->width, ram->def->height);
}

// Frame-rate overlay counters (process-wide).
static uint32_t s_fps_frames = 0;
static uint64_t s_fps_window_start = 0;
static int32_t s_fps_value = 0;
static int32_t s_fps_load = 0;

void kavoz_vm_fps_overlay_text(kavoz_vm *vm, char out[32])
{
    kavoz_host *host = vm->host;
    uint64_t start = host ? host->frameStart : 0;
    uint32_t n = s_fps_frames++;
    if (n == 0) {
        s_fps_window_start = start;
    } else if (n >= 15) {
        uint64_t freq = host ? host->ops->GetPerfFreq(host) : 0;
        if (freq != 0 && start != s_fps_window_start)
            s_fps_value = static_cast<int32_t>(freq * n / (start - s_fps_window_start));
        uint64_t span = host ? start - host->prevFrameStart : 0;
        s_fps_load = span ? static_cast<int32_t>((host->prevFrameEnd - host->prevFrameStart) * 100 / span) : 0;
        s_fps_frames = 0;
    }
    snprintf(out, 32, "%02d %02d%%", s_fps_value, s_fps_load);
}

void kavoz_vm_fps_overlay_reset(void)
{
    s_fps_frames = 0;
    s_fps_window_start = 0;
    s_fps_value = 0;
    s_fps_load = 0;
}

int kavoz_vm_UpdateAndDraw(kavoz_vm *vm)
{
    kavoz_vm_update_buttons(vm);
    vm->frameCount++;
    if (vm->runRequest)
        kavoz_vm_run(vm);
    if (vm->changePending) {
        if (!vm->biosRunning)
            kavoz_vm_settext(&vm->prevCart, kavoz_vm_CurrentCartFilename(vm));
        std::string name = vm->queuedCart ? vm->queuedCart : "";
        bool fromCart = vm->queuedFromCart != 0;
        load_cart_file(vm, vm->queuedCart ? name.c_str() : nullptr, true, fromCart);
    }
    int result = 0;
    if (vm->pauseMenuShown) {
        kavoz_lua_CallFun(vm, s_p_ui_statfun[KAVOZ_UI_PAUSE][0], nullptr);
        kavoz_lua_CallFun(vm, s_p_ui_statfun[KAVOZ_UI_PAUSE][1], nullptr);
    } else if (vm->uiStat < 4 && (vm->drawMask & (1u << vm->uiStat))) {
        for (int k = 0; k < 2; k++) {
            if (!kavoz_lua_CallFun(vm, s_p_ui_statfun[vm->uiStat][k], &vm->lastError)) {
                kavoz_vm_QueueCartChange(vm, vm->biosCart);
                result = -1;
            }
            if (vm->uiStat >= 4)
                break;
        }
    }
    if (kavoz_g_dbgShowFps && vm->ram) {
        char text[32];
        kavoz_vm_fps_overlay_text(vm, text);
        kavoz_vm_draw_fps_overlay(vm, text);
    }
    return result;
}

int kavoz_vm_GameStep(kavoz_vm *vm)
{
    kavoz_dbg_frame_begin(vm);
    int result = kavoz_vm_UpdateAndDraw(vm);
    present(vm);
    kavoz_host *host = vm->host;
    kavoz_ram *ram = vm->ram;
    if (!vm->pauseMenuShown && (vm->fgFlags & KAVOZ_FG_SOUND) && host && ram && host->ops->needAudioBuff(host)) {
        kavoz_audio_io io = kavoz_audio_io_make(vm);
        uint32_t mask = kavoz_audio_hasAudioData(&io);
        if (mask) {
            int bytes = 0;
            int16_t *buf = host->ops->getAudioBufferPointer(host, &bytes);
            if (buf && bytes > 0) {
                kavoz_audio_FillMonoAudioBuffer(&io, buf, 0, bytes, mask);
                host->ops->playAudioBuffer(host, bytes);
            }
        }
    }
    kavoz_dbg_frame_end(vm);
    return result;
}

int kavoz_vm_UpdateDraw(kavoz_vm *vm)
{
    present(vm);
    return 0;
}

void kavoz_vm_flip(kavoz_vm *vm)
{
    kavoz_vm_UpdateDraw(vm);
    if (vm->host && vm->host->ops->Poll)
        vm->host->ops->Poll(vm->host, vm);
}

int kavoz_vm_SvcStep(kavoz_vm *vm)
{
    if (!vm->hasSvcCode)
        return 0;
    if (!kavoz_lua_CallFun(vm, "_updatesvc", &vm->lastError)) {
        kavoz_vm_QueueCartChange(vm, vm->biosCart);
        return -1;
    }
    return 0;
}

bool kavoz_vm_SvcInd(kavoz_vm *vm, const kavoz_svc_event *event)
{
    if (!event)
        return false;
    auto *list = static_cast<kavoz_array *>(kavoz_hashmap_get_(&vm->subscriptions, event->name));
    if (!list)
        return false;
    bool call = event->path[0] == 0;
    for (uint64_t i = 0; !call && i < list->count; i++)
        call = kavoz_svc_path_match(static_cast<const char *>(list->items[i]), event->path);
    if (!call)
        return false;
    return kavoz_lua_CallFun_uss(vm, "_svcind", &vm->lastError, static_cast<int>(event->id), event->name,
                                 event->path);
}

bool kavoz_vm_SvcMon(kavoz_vm *vm, const char *name, const char *path)
{
    if (!name)
        return false;
    auto *list = static_cast<kavoz_array *>(kavoz_hashmap_get_(&vm->subscriptions, name));
    if (!list) {
        kavoz_array fresh;
        memset(&fresh, 0, sizeof fresh);
        if (!kavoz_array_init(&fresh, free_text, 1))
            return false;
        list = static_cast<kavoz_array *>(kavoz_hashmap_set_(&vm->subscriptions, name, &fresh, sizeof fresh));
        if (!list) {
            kavoz_array_clr(&fresh);
            free(fresh.items);
            return false;
        }
    }
    for (uint64_t i = 0; i < list->count; i++) {
        const char *entry = static_cast<const char *>(list->items[i]);
        if ((!entry && !path) || (entry && path && strcmp(entry, path) == 0))
            return true;
    }
    char *copy = nullptr;
    if (path && !(copy = strdup(path)))
        return false;
    if (!kavoz_array_add(list, copy)) {
        free(copy);
        return false;
    }
    return true;
}

// ---------------------------------------------------------------------------
// Foreground flags and UI state

uint32_t kavoz_vm_SetFG(kavoz_vm *vm, uint32_t flags)
{
    uint32_t old = vm->fgFlags;
    vm->fgFlags = flags;
    if ((old ^ flags) & KAVOZ_FG_INPUT) {
        vm->inputSettle = 15;
        kavoz_vm_update_buttons(vm);
        if (!(flags & KAVOZ_FG_INPUT))
            kavoz_vm_update_buttons(vm);
    }
    return vm->fgFlags;
}

uint32_t kavoz_vm_AddFG(kavoz_vm *vm, uint32_t flags)
{
    uint32_t old = vm->fgFlags;
    vm->fgFlags |= flags;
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
    if (!(vm->fgFlags & KAVOZ_FG_INPUT))
        kavoz_vm_update_buttons(vm);
    return vm->fgFlags;
}

bool kavoz_vm_setUIStat(kavoz_vm *vm, uint32_t state)
{
    if (state == vm->uiStat)
        return true;
    vm->uiStat = state;
    kavoz_vm_shrink(vm, false);
    return kavoz_lua_CallFun_uss(vm, "_setstat", &vm->lastError, static_cast<int>(state),
                                 kavoz_get_uistat_name(state), "");
}

void kavoz_vm_togglePauseMenu(kavoz_vm *vm, bool show)
{
    kavoz_input_SetState(&vm->input, 0, 0, 0, 0);
    kavoz_ram *ram = vm->ram;
    if (ram && ram->drawstate->menu_toggle_guard) {
        ram->drawstate->menu_toggle_guard = 0;
        return;
    }
    vm->pauseMenuShown = show ? 1 : 0;
    if (!ram)
        return;
    kavoz_drawstate *ds = ram->drawstate;
    if (show) {
        vm->savedDrawState = *ds;
        kavoz_disp_pal_0(ram);
        kavoz_disp_fillp(ram, 0);
        kavoz_disp_clip(ram, 0, 0, ram->def->width, ram->def->height, false);
        ds->camera_x = 0;
        ds->camera_y = 0;
        ds->pen = default_pen(ram->def->bpp);
    } else {
        *ds = vm->savedDrawState;
    }
}

// ---------------------------------------------------------------------------
// Queries and small operations

const char *kavoz_vm_GetBiosError(const kavoz_vm *vm)
{
    return vm->lastError;
}

const char *kavoz_vm_CurrentCartFilename(const kavoz_vm *vm)
{
    if (vm->cart && vm->cart->name)
        return vm->cart->name;
    if (vm->currentFile)
        return vm->currentFile;
    return "";
}

kavoz_array *kavoz_vm_GetCartList(kavoz_vm *vm)
{
    kavoz_array_clr(&vm->cartList);
    if (vm->host)
        vm->host->ops->GetCartList(vm->host, &vm->cartList);
    return &vm->cartList;
}

void kavoz_vm_SetCartList(kavoz_vm *vm, const kavoz_array *list)
{
    kavoz_array_clr(&vm->cartList);
    for (uint64_t i = 0; list && i < list->count; i++) {
        const char *s = static_cast<const char *>(list->items[i]);
        char *copy = s ? strdup(s) : nullptr;
        if (!kavoz_array_add(&vm->cartList, copy))
            free(copy);
    }
}

void kavoz_vm_setTargetFps(kavoz_vm *vm, int32_t fps)
{
    vm->targetFps = fps;
}

int32_t kavoz_vm_getFps(const kavoz_vm *vm)
{
    kavoz_host *host = vm->host;
    if (!host || host->frameStart == host->prevFrameStart)
        return vm->targetFps + 1;
    return static_cast<int32_t>(host->ops->GetPerfFreq(host) / (host->frameStart - host->prevFrameStart));
}

void kavoz_vm_extcmd(kavoz_vm *) {}
