// Saved cart data: a cart opens one cart-data id whose file the host reads
// into (and writes from) the cart-data region of VM RAM.
#pragma once

#include <stddef.h>

struct kavoz_vm;

#define KAVOZ_CARTDATA_ID_MAX 64

// True for an id that can name a save file inside the save directory: at most
// KAVOZ_CARTDATA_ID_MAX bytes, no zero byte inside its `length` bytes, no
// path separator and no "..".
bool kavoz_vm_cartdata_id_ok(const char *id, size_t length);

// Opens the cart data under `id` (`length` 0: the length of `id`). A second,
// different id queues the BIOS cart with "carddata EIE"; a missing, too long
// or unsafe id queues it with "carddata key bad". Otherwise the id is kept
// and the host's GetCartData reads the saved bytes into the cart-data region;
// true when it read any.
bool kavoz_vm_cartdata(kavoz_vm *vm, const char *id, size_t length);

// Writes the whole cart-data region under the VM's id through the host's
// SaveCartData. False without an id, a host or RAM, or when the host fails.
bool kavoz_vm_cartdata_flush(kavoz_vm *vm);
