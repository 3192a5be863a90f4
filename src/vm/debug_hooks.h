// The points where the VM, the script runtime and the console hand control
// to a debugger. A debugger installs its hooks once; until one does, every
// call below does nothing and the VM runs undisturbed.
#pragma once
#include <stddef.h>

struct kavoz_vm;

struct kavoz_dbg_hooks {
    void (*vmNew)(kavoz_vm *vm); // a cart was loaded into the VM
    void (*close)(kavoz_vm *vm); // the VM's Lua state is about to close
    void (*addFile)(kavoz_vm *vm, const char *text, size_t length, const char *name); // a chunk is about to run
    void (*frameBegin)(kavoz_vm *vm);                                                 // around every game step
    void (*frameEnd)(kavoz_vm *vm);
    void (*inputUpdate)(kavoz_vm *vm); // while the VM reads its input
};

// Installs the debugger's hooks (null removes them); the table must outlive
// its use. Slots left null do nothing.
void kavoz_dbg_set_hooks(const kavoz_dbg_hooks *hooks);

void kavoz_dbg_new(kavoz_vm *vm);
void kavoz_dbg_close(kavoz_vm *vm);
void kavoz_dbg_add_file(kavoz_vm *vm, const char *text, size_t length, const char *name);
void kavoz_dbg_frame_begin(kavoz_vm *vm);
void kavoz_dbg_frame_end(kavoz_vm *vm);
void kavoz_dbg_input_update(kavoz_vm *vm);

// The program's "stop every cart at its first line" switch (-x); a debugger
// reads it when it attaches.
void kavoz_dbg_wait_start(int flag);
int kavoz_dbg_wait_start_flag(void);
