// Debugger hooks: no debugger is attached in this build, so every hook is
// a no-op and the VM runs undisturbed.
#include "vm/debug_hooks.h"

void kavoz_dbg_new(kavoz_vm *) {}
void kavoz_dbg_close(kavoz_vm *) {}
void kavoz_dbg_add_file(kavoz_vm *, const char *, size_t, const char *) {}
void kavoz_dbg_frame_begin(kavoz_vm *) {}
void kavoz_dbg_frame_end(kavoz_vm *) {}
void kavoz_dbg_input_update(kavoz_vm *) {}
void kavoz_dbg_wait_start(int) {}
