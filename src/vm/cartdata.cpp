// Saved cart data: opening a cart-data id and writing the region back.
#include "vm/cartdata.h"

#include <stdio.h>
#include <string.h>

#include "base/io.h"
#include "display/ram.h"
#include "vm/host.h"
#include "vm/vm.h"

bool kavoz_vm_cartdata_id_ok(const char *id, size_t length)
{
    // A zero byte inside the first length bytes makes strlen shorter than length, so "ab\0c" with
    // length 4 fails here.
    if (!id || length > KAVOZ_CARTDATA_ID_MAX || strlen(id) != length) return false;
    // The host builds "save directory + id + .rec": keep the file in that
    // directory, under a name a cart may write.
    char file[KAVOZ_CARTDATA_ID_MAX + 8];
    // Sized for a 64-byte id plus ".rec" and its terminator (69 bytes), so the name checked is
    // never cut short.
    snprintf(file, sizeof file, "%s.rec", id);
    return !strchr(id, '/') && !strchr(id, '\\') && !strstr(id, "..") && kavoz_io_cart_may_write(file);
}

// Always false, so callers return it right after queuing the BIOS cart.
static bool refuse(kavoz_vm *vm, const char *error)
{
    kavoz_vm_QueueCartChange(vm, vm->biosCart);
    kavoz_str_replace(&vm->lastError, error);
    return false;
}

bool kavoz_vm_cartdata(kavoz_vm *vm, const char *id, size_t length)
{
    if (!vm) return false;
    if (id && length == 0) length = strlen(id);
    // Reopening the same id passes and reads the save again; only a different id after a nonempty
    // one is refused.
    if (vm->cartDataId && vm->cartDataId[0] && id &&
        (strlen(vm->cartDataId) != length || memcmp(vm->cartDataId, id, length) != 0))
        return refuse(vm, "carddata EIE");
    if (!kavoz_vm_cartdata_id_ok(id, length)) return refuse(vm, "carddata key bad");
    // The id is kept before the host and RAM are checked, so a later flush writes under it even if
    // this read fails.
    kavoz_str_replace(&vm->cartDataId, id);
    kavoz_host *host = vm->host;
    kavoz_ram *ram = vm->ram;
    if (!host || !ram || !host->ops->GetCartData) return false;
    // A zero or negative count from the host gives false, though the id stays kept.
    int n = host->ops->GetCartData(host, id, ram->cartdata, static_cast<int>(ram->def->cartdata_size));
    return n > 0;
}

bool kavoz_vm_cartdata_flush(kavoz_vm *vm)
{
    if (!vm || !vm->cartDataId || !vm->cartDataId[0]) return false;
    kavoz_host *host = vm->host;
    kavoz_ram *ram = vm->ram;
    if (!host || !ram || !host->ops->SaveCartData) return false;
    return host->ops->SaveCartData(host, vm->cartDataId, ram->cartdata, static_cast<int>(ram->def->cartdata_size));
}
