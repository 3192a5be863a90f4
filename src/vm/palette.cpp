// Palette colours set by a running cart.
#include "vm/palette.h"

#include "display/ram.h"
#include "vm/host.h"
#include "vm/vm.h"

uint32_t kavoz_vm_palrgb(kavoz_vm *vm, int32_t index, int32_t r, int32_t g, int32_t b, int32_t a)
{
    kavoz_host *host = vm->host;
    if (host != nullptr && host->ops != nullptr && index >= 0 && index <= 255) {
        const kavoz_host_ops *ops = host->ops;
        // The host palette object is built lazily from the 256 default colours on the first call
        // able to build it, then kept in vm->hostPal.
        if (vm->hostPal == nullptr && ops->buildHostPal != nullptr)
            vm->hostPal = ops->buildHostPal(host, kavoz_host_GetPaletteColors(host), KAVOZ_HOST_PAL_SIZE);
        if (vm->hostPal != nullptr && ops->setHostPal != nullptr) {
            // Each channel is masked to 8 bits; for example, r = 300 becomes 44.
            const uint32_t argb = (static_cast<uint32_t>(a & 0xFF) << 24) | (static_cast<uint32_t>(r & 0xFF) << 16) |
                                  (static_cast<uint32_t>(g & 0xFF) << 8) | static_cast<uint32_t>(b & 0xFF);
            ops->setHostPal(host, vm->hostPal, index, argb);
        }
    }
    // Without RAM the index itself is returned, even after the host palette entry was set.
    if (vm->ram == nullptr) return static_cast<uint32_t>(index);
    return kavoz_ram_palrgb(vm->ram, index, r, g, b, a);
}
