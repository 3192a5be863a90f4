// The VM's input read, once per frame: host buttons with auto-repeat,
// pointer and keyboard or touch regions, then the debugger's injected input.
#include <stdlib.h>
#include <string.h>

#include "base/containers.h"
#include "display/ram.h"
#include "vm/debug_hooks.h"
#include "vm/host.h"
#include "vm/vm.h"

static void clear_input(kavoz_input *in)
{
    // A zero delay here would select the default, but with held at 0 every repeat counter is
    // reset, so nothing repeats.
    kavoz_input_SetState(in, 0, 0, 0, 0);
    kavoz_input_SetMouse(in, 0, 0, 0, 0, 0, 0);
    kavoz_input_SetKeyboard(in, 0, "");
    kavoz_pad_rec pads[2];
    memset(pads, 0, sizeof pads);
    kavoz_input_SetPad(in, pads, 2);
}

void kavoz_vm_update_buttons(kavoz_vm *vm)
{
    kavoz_input *in = &vm->input;
    // While inputSettle counts down, each frame gets cleared input and the host is not scanned.
    if (vm->inputSettle > 0) {
        vm->inputSettle--;
        clear_input(in);
        return;
    }
    if (!vm->ram || !(vm->fgFlags & KAVOZ_FG_INPUT) || !vm->host) {
        clear_input(in);
        return;
    }
    kavoz_host_input rec;
    // The record is zeroed first, so any field the scan does not set reads as 0 or null; this is
    // why keyText is checked below.
    memset(&rec, 0, sizeof rec);
    vm->host->ops->scanInput(&rec, vm->host, vm);
    const kavoz_hwstate *hw = vm->ram->hwstate;
    kavoz_input_SetState(in, rec.pressed, rec.held, hw->btnp_delay, hw->btnp_interval);
    kavoz_input_SetPad(in, rec.pads, 2);
    // When bit 0 of input_mode is set, the host's touch id and keyboard pass through. Otherwise
    // the first region in list order that contains the pointer sets touchId and value, and the
    // keyboard reads as empty.
    if (vm->ram->drawstate->input_mode & 1) {
        kavoz_input_SetMouse(in, rec.x, rec.y, rec.mouseButtons, rec.wheel, rec.touchId, rec.touchValue);
        kavoz_input_SetKeyboard(in, rec.key, rec.keyText ? rec.keyText : "");
    } else {
        uint16_t id = 0, value = 0;
        for (uint64_t i = 0; i < vm->hotRegions.count; i++) {
            const kavoz_hotrect *r = static_cast<const kavoz_hotrect *>(vm->hotRegions.items[i]);
            if (kavoz_hotrect_check_pt_in(rec.x, rec.y, r)) {
                id = r->id;
                value = r->value;
                break;
            }
        }
        kavoz_input_SetMouse(in, rec.x, rec.y, rec.mouseButtons, rec.wheel, id, value);
        kavoz_input_SetKeyboard(in, 0, "");
    }
    // The debugger hook runs last, after every field has been set from the host.
    kavoz_dbg_input_update(vm);
}

void kavoz_vm_hotrect_clear(kavoz_vm *vm) { kavoz_array_clr(&vm->hotRegions); }

bool kavoz_vm_hotrect_set(kavoz_vm *vm, const kavoz_hotrect *region)
{
    if (!region) return false;
    for (uint64_t i = 0; i < vm->hotRegions.count; i++) {
        kavoz_hotrect *r = static_cast<kavoz_hotrect *>(vm->hotRegions.items[i]);
        // A region with the same id and value is replaced in place and keeps its place in the
        // hit-test order. Otherwise a heap copy is appended, and that copy is freed again if
        // appending fails.
        if (r && r->id == region->id && r->value == region->value) {
            *r = *region;
            return true;
        }
    }
    kavoz_hotrect *copy = static_cast<kavoz_hotrect *>(malloc(sizeof *copy));
    if (!copy) return false;
    *copy = *region;
    if (!kavoz_array_add(&vm->hotRegions, copy)) {
        free(copy);
        return false;
    }
    return true;
}
