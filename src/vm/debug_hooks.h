// Debugger hooks called by the VM core and the script runtime.
// Until the remote debugger is built these hooks do nothing.
#pragma once
#include <stddef.h>

struct kavoz_vm;

void kavoz_dbg_new(kavoz_vm *vm);
void kavoz_dbg_close(kavoz_vm *vm);
void kavoz_dbg_add_file(kavoz_vm *vm, const char *text, size_t length, const char *name);
void kavoz_dbg_frame_begin(kavoz_vm *vm);
void kavoz_dbg_frame_end(kavoz_vm *vm);
void kavoz_dbg_input_update(kavoz_vm *vm);
void kavoz_dbg_wait_start(int flag);
