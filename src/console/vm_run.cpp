// Running carts in a VM: life cycle, loading with BIOS fallback, the frame
// and service steps and UI state changes.
#include "console/vm_run.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <string>

#include "base/log.h"
#include "cart/cart.h"
#include "display/ram.h"
#include "script/binding.h"
#include "script/prelude.h"
#include "script/runtime.h"
#include "svc/registry.h"
#include "vm/debug_hooks.h"
#include "vm/host.h"
#include "vm/text.h"
#include "vm/vm.h"

// UI state -> (update callback, draw callback); states above 3 have none.
static const char *const s_p_ui_statfun[4][2] = {
    {"__kavoz_menu_update", "__kavoz_menu_draw"},
    {"_update", "_draw"},
    {"_idle_update", "_idle_draw"},
    {"_cfg_update", "_cfg_draw"},
};


// Unlike kavoz_vm_CloseCart, this also releases the RAM and the VM's strings, palette and lists.
// Only the kavoz_vm struct itself is left for the caller to free.
void kavoz_vm_end(kavoz_vm *vm)
{
    kavoz_vm_CloseCart(vm);
    // When ram points to fast RAM rather than ownedRam, the fast RAM is released first, and then
    // the owned block.
    if (vm->ram && vm->ram != vm->ownedRam) {
        kavoz_ram_dyn_free_fastram();
        vm->ram = vm->ownedRam;
    }
    kavoz_ram_dyn_free(vm->ownedRam);
    vm->ownedRam = vm->ram = nullptr;
    char **texts[] = {&vm->prevCart,   &vm->queuedCart, &vm->biosCart,    &vm->startCart,     &vm->lastError,
                      &vm->cartDataId, &vm->loadParam,  &vm->currentFile, &vm->loadBreadcrumb};
    for (char **t : texts) kavoz_str_replace(t, nullptr);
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
    // Each close returns the VM to 30 frames per second, frame 0 and not running the BIOS.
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
    // The destructor is set again after the deinit, for the entries the map takes from now on.
    vm->subscriptions.dtor = kavoz_svc_mon_free;
    kavoz_vm_shrink(vm, true);
}


static bool ensure_ram(kavoz_vm *vm, const kavoz_ramdef *def)
{
    // RAM is reallocated only when the cart's definition differs from the current one. The new
    // block is allocated before the old is freed, so a failed allocation keeps the old RAM.
    if (def && (!vm->ram || !kavoz_vm_ramdef_is_equal(vm->ram->def, def))) {
        kavoz_ram *ram = kavoz_ram_dyn_alloc(def);
        if (!ram) return false;
        if (vm->ram && vm->ram != vm->ownedRam) kavoz_ram_dyn_free_fastram();
        kavoz_ram_dyn_free(vm->ownedRam);
        vm->ownedRam = vm->ram = ram;
    }
    // A cart without a definition keeps the current RAM, or gets the "kavoz-4" geometry if there
    // is none.
    if (!vm->ram) {
        kavoz_ram *ram = kavoz_ram_dyn_alloc(kavoz_ramdef_find_geom("kavoz-4", nullptr));
        if (!ram) return false;
        vm->ownedRam = vm->ram = ram;
    }
    return true;
}


bool kavoz_vm_loadCart(kavoz_vm *vm, kavoz_cart *cart)
{
    // Passing the already-loaded cart keeps it; a different cart deletes the old one first.
    if (vm->cart && vm->cart != cart) {
        kavoz_Info("deleting cart");
        kavoz_cart_delete(vm->cart);
    }
    vm->cart = cart;
    if (cart) {
        kavoz_str_replace(&vm->currentFile, cart->name);
        memcpy(vm->cartHeader, &cart->header, sizeof vm->cartHeader);
    }
    vm->changePending = 0;
    vm->frameCount = 0;
    if (vm->cartDataId && vm->cartDataId[0]) kavoz_str_replace(&vm->cartDataId, nullptr);

    if (!cart) {
        kavoz_str_replace(&vm->lastError, "No cart to load. Aborting cart load");
        return false;
    }
    if (cart->err || (cart->errtxt && cart->errtxt[0])) {
        kavoz_str_replace(&vm->lastError, cart->errtxt ? cart->errtxt : "EIE");
        return false;
    }
    if (!cart->lua_code || cart->lua_len == 0) {
        // An earlier error message is kept in preference to this generic one.
        if (!vm->lastError || !vm->lastError[0])
            kavoz_str_replace(&vm->lastError, "No Lua to load. Aborting cart load");
        return false;
    }
    if (!ensure_ram(vm, cart->ramdef)) return false;
    kavoz_ram *ram = vm->ram;

    kavoz_vm_reset(vm);
    // A fixed seed gives every cart load the same random sequence.
    ram->hwstate->rng_state[0] = 0x6ba94a83u;
    ram->hwstate->rng_state[1] = 0xf28f1f8fu;
    kavoz_audio_resetAudioState(&vm->audio);
    // The ROM area is cleared before the cart's data is copied into it.
    memset(ram->gfx, 0, ram->def->rom_size);
    kavoz_vm_reload(vm, 0, 0, static_cast<int32_t>(ram->def->rom_size), cart);

    free(vm->hostPal);
    vm->hostPal = nullptr;
    if (cart->pal_size && cart->pal) {
        // Four bytes per palette entry, kept to 16 bits: a pal_size of 64 gives 16 entries, while
        // 262144 bytes gives 65536, masked to 0.
        int count = static_cast<int>((cart->pal_size / 4) & 0xffff);
        if (vm->host) vm->hostPal = vm->host->ops->buildHostPal(vm->host, cart->pal, count);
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
    // What the last cart left for this one counts toward this cart's memory;
    // what does not fit is dropped.
    vm->loadHeld = kavoz_vm_load_kept(vm);
    if (!kavoz_lua_mem_hold(vm->L, vm->loadHeld)) {
        kavoz_str_replace(&vm->loadParam, nullptr);
        kavoz_str_replace(&vm->loadBreadcrumb, nullptr);
        vm->loadHeld = 0;
    }
    // The prelude functions are defined before any cart code runs.
    if (!kavoz_lua_DoString(vm, kavoz_GlobalLuaFunctions, strlen(kavoz_GlobalLuaFunctions), &vm->lastError, KAVOZ_PRELUDE_CHUNK))
        return false;
    kavoz_lua_InitRamPos(vm);
    kavoz_dbg_new(vm);

    // Only a ROM's code may be precompiled: a ROM is trusted like a program,
    // while plain Lua files and text carts may come from anyone.
    const bool precompiled = (cart->flags & KAVOZ_CART_FLAG_ROM_CODE) != 0;
    // Messages name the cart file: a text cart's lines are the file's, a
    // ROM's are its section's own.
    const std::string file = cart->name ? cart->name : "?";
    const std::string luaFile = precompiled ? file + ":__lua__" : file;
    const std::string svcFile = precompiled ? file + ":__svc__" : file;
    const kavoz_lua_chunk_origin luaOrigin = {luaFile.c_str(), &cart->lua_lines};
    const kavoz_lua_chunk_origin svcOrigin = {svcFile.c_str(), &cart->svc_lines};
    // Service code and _initsvc run before the main code. A failing _initsvc queues the BIOS cart
    // and aborts the load.
    if (cart->svc_code && cart->svc_len) {
        if (!kavoz_lua_DoString(vm, cart->svc_code, cart->svc_len, &vm->lastError, "__svc__", precompiled,
                                &svcOrigin))
            return false;
        if (!kavoz_lua_CallFun(vm, "_initsvc", &vm->lastError)) {
            kavoz_vm_QueueCartChange(vm, vm->biosCart);
            return false;
        }
        vm->hasSvcCode = 1;
    } else {
        vm->hasSvcCode = 0;
    }
    if (!kavoz_lua_DoString(vm, cart->lua_code, cart->lua_len, &vm->lastError, "__lua__", precompiled, &luaOrigin))
        return false;
    if (!kavoz_lua_CallFun(vm, "_init", &vm->lastError)) {
        kavoz_vm_QueueCartChange(vm, vm->biosCart);
        return false;
    }
    vm->drawMask = 0;
    // Bit s is set when state s has a draw callback. A cart with _draw and _idle_draw gets bits 1
    // and 2, so drawMask is 6.
    for (uint32_t s = 0; s < 4; s++)
        if (kavoz_lua_hasFun(vm, s_p_ui_statfun[s][1])) vm->drawMask |= 1u << s;
    vm->targetFps = 30;
    kavoz_str_replace(&vm->lastError, nullptr);
    return true;
}


// Loads a cart by name; `fromCart` marks a name that a running cart chose,
// which must stay inside the cart directory.
static void load_cart_file(kavoz_vm *vm, const char *name, bool fallback, bool fromCart)
{
    std::string n = name ? name : "";
    // Naming the BIOS cart always goes through kavoz_vm_LoadBiosCart, even when the name came from
    // a cart.
    if (name && vm->biosCart && n == vm->biosCart) {
        kavoz_vm_LoadBiosCart(vm);
        return;
    }
    kavoz_vm_CloseCart(vm);
    kavoz_cart *cart = nullptr;
    // An empty or null name leaves cart null, which makes kavoz_vm_loadCart fail and, with
    // fallback on, loads the BIOS cart.
    if (!n.empty())
        cart = fromCart ? kavoz_cart_load_checked(vm, n.c_str(), kavoz_vm_cart_dir(vm))
                        : kavoz_cart_load(vm, n.c_str(), kavoz_vm_cart_dir(vm));
    if (!kavoz_vm_loadCart(vm, cart) && fallback) {
        kavoz_vm_CloseCart(vm);
        kavoz_vm_LoadBiosCart(vm);
    }
    kavoz_vm_FreeCart(vm);
}


void kavoz_vm_LoadCartFile(kavoz_vm *vm, const char *name, bool fallback) { load_cart_file(vm, name, fallback, false); }


void kavoz_vm_LoadCartFileChecked(kavoz_vm *vm, const char *name, bool fallback)
{
    load_cart_file(vm, name, fallback, true);
}


void kavoz_vm_LoadBiosCart(kavoz_vm *vm)
{
    kavoz_vm_CloseCart(vm);
    kavoz_cart *cart = nullptr;
    if (vm->biosCart && vm->biosCart[0]) cart = kavoz_cart_load(vm, vm->biosCart, kavoz_vm_cart_dir(vm));
    // The BIOS receives the start cart's name as its load parameter.
    kavoz_str_replace(&vm->loadParam, vm->startCart);
    if (!kavoz_vm_loadCart(vm, cart)) {
        kavoz_Error("LoadBiosCart Err:%s", vm->lastError ? vm->lastError : "");
        kavoz_vm_CloseCart(vm);
    }
    kavoz_vm_FreeCart(vm);
    // Set even when the BIOS cart failed to load.
    vm->biosRunning = 1;
}


void kavoz_vm_run(kavoz_vm *vm)
{
    vm->runRequest = 0;
    // A cart still held is loaded again as it is; otherwise the current file is reloaded by name.
    if (vm->cart) {
        kavoz_vm_loadCart(vm, vm->cart);
        kavoz_vm_FreeCart(vm);
        return;
    }
    kavoz_vm_LoadCartFile(vm, vm->currentFile, true);
}


int kavoz_vm_UpdateAndDraw(kavoz_vm *vm)
{
    kavoz_vm_update_buttons(vm);
    vm->frameCount++;
    if (vm->runRequest) kavoz_vm_run(vm);
    if (vm->changePending) {
        // The cart being left is recorded as prevCart only when it is not the BIOS.
        if (!vm->biosRunning) kavoz_str_replace(&vm->prevCart, kavoz_vm_CurrentCartFilename(vm));
        std::string name = vm->queuedCart ? vm->queuedCart : "";
        bool fromCart = vm->queuedFromCart != 0;
        // A null queuedCart gives a null name, which falls back to the BIOS cart.
        load_cart_file(vm, vm->queuedCart ? name.c_str() : nullptr, true, fromCart);
    }
    int result = 0;
    // The pause menu takes the state-0 callbacks without checking drawMask, and their errors are
    // not recorded.
    if (vm->pauseMenuShown) {
        kavoz_lua_CallFun(vm, s_p_ui_statfun[KAVOZ_UI_PAUSE][0], nullptr);
        kavoz_lua_CallFun(vm, s_p_ui_statfun[KAVOZ_UI_PAUSE][1], nullptr);
    } else if (vm->uiStat < 4 && (vm->drawMask & (1u << vm->uiStat))) {
        for (int k = 0; k < 2; k++) {
            // A failing callback queues the BIOS cart and marks the frame -1, and the loop still
            // continues to the draw.
            if (!kavoz_lua_CallFun(vm, s_p_ui_statfun[vm->uiStat][k], &vm->lastError)) {
                kavoz_vm_QueueCartChange(vm, vm->biosCart);
                result = -1;
            }
            // The draw uses uiStat as it stands after the update. An update that moves to another
            // state below 4 therefore changes which draw runs, and a state of 4 or more stops the
            // loop before it indexes past the table.
            if (vm->uiStat >= 4) break;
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
    kavoz_vm_present(vm);
    kavoz_host *host = vm->host;
    kavoz_ram *ram = vm->ram;
    // Audio is mixed only when no pause menu is shown, the VM holds the sound flag, and the host
    // asks for a buffer.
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


int kavoz_vm_SvcStep(kavoz_vm *vm)
{
    if (!vm->hasSvcCode) return 0;
    if (!kavoz_lua_CallFun(vm, "_updatesvc", &vm->lastError)) {
        kavoz_vm_QueueCartChange(vm, vm->biosCart);
        return -1;
    }
    return 0;
}


bool kavoz_vm_SvcInd(kavoz_vm *vm, const kavoz_svc_event *event)
{
    if (!event) return false;
    auto *list = static_cast<kavoz_array *>(kavoz_hashmap_get_(&vm->subscriptions, event->name));
    if (!list) return false;
    // An event with an empty path always reaches _svcind. Otherwise one of the paths subscribed
    // under the event's name must match it.
    bool call = event->path[0] == 0;
    for (uint64_t i = 0; !call && i < list->count; i++)
        call = kavoz_svc_path_match(static_cast<const char *>(list->items[i]), event->path);
    if (!call) return false;
    return kavoz_lua_CallFun_uss(vm, "_svcind", &vm->lastError, static_cast<int>(event->id), event->name, event->path);
}


bool kavoz_vm_setUIStat(kavoz_vm *vm, uint32_t state)
{
    // Setting the same state again returns true without calling _setstat or shrinking.
    if (state == vm->uiStat) return true;
    vm->uiStat = state;
    kavoz_vm_shrink(vm, false);
    return kavoz_lua_CallFun_uss(vm, "_setstat", &vm->lastError, static_cast<int>(state), kavoz_get_uistat_name(state),
                                 "");
}
