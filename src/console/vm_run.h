// Running carts in a VM: its end, loading a cart (Lua state, prelude,
// service code, main code) with fallback to the BIOS cart, the game step
// with queued cart changes and the UI state callbacks, the service step,
// service events and UI state changes.
#pragma once

#include <stdint.h>

struct kavoz_vm;
struct kavoz_cart;
struct kavoz_svc_event;

// Closes the cart and frees everything the VM holds (kavoz_vm_Init's pair).
void kavoz_vm_end(kavoz_vm *vm);
// Closes the cart and its Lua state and clears the per-cart state.
void kavoz_vm_CloseCart(kavoz_vm *vm);
void kavoz_vm_clrstat(kavoz_vm *vm);

// Loads `cart` (or, without one, fails with its error) into the VM.
bool kavoz_vm_loadCart(kavoz_vm *vm, kavoz_cart *cart);
// Loads the named cart, falling back to the BIOS cart when asked.
void kavoz_vm_LoadCartFile(kavoz_vm *vm, const char *name, bool fallback);
// The same for a name a cart chose: it has to stay inside the cart directory.
void kavoz_vm_LoadCartFileChecked(kavoz_vm *vm, const char *name, bool fallback);
void kavoz_vm_LoadBiosCart(kavoz_vm *vm);
// Restarts the current cart.
void kavoz_vm_run(kavoz_vm *vm);

// One game step: buttons, a queued change, the callbacks of the pause menu
// or the current UI state, the frame-rate overlay, presenting and sound.
int kavoz_vm_GameStep(kavoz_vm *vm);
int kavoz_vm_UpdateAndDraw(kavoz_vm *vm);
// The cart's `_updatesvc` (with service code only).
int kavoz_vm_SvcStep(kavoz_vm *vm);
// Delivers a service event to `_svcind` when a subscription selects it.
bool kavoz_vm_SvcInd(kavoz_vm *vm, const kavoz_svc_event *event);
// Changes the UI state and tells the cart through `_setstat`.
bool kavoz_vm_setUIStat(kavoz_vm *vm, uint32_t state);
