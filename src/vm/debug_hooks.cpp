/*
 * Forwards each VM event to whatever debugger hook table is installed, checking both the table and
 * the slot for null before calling. The table pointer and the wait-start flag are file-wide state
 * with no locking, written by the setters and read by the forwarders.
 */
#include "vm/debug_hooks.h"

static const kavoz_dbg_hooks *s_hooks = nullptr;
// Only stored and returned here; no hook call reads or changes it.
static int s_waitStart = 0;

void kavoz_dbg_set_hooks(const kavoz_dbg_hooks *hooks) { s_hooks = hooks; }

void kavoz_dbg_new(kavoz_vm *vm)
{
    if (s_hooks && s_hooks->vmNew) s_hooks->vmNew(vm);
}

void kavoz_dbg_close(kavoz_vm *vm)
{
    if (s_hooks && s_hooks->close) s_hooks->close(vm);
}

void kavoz_dbg_add_file(kavoz_vm *vm, const char *text, size_t length, const char *name)
{
    if (s_hooks && s_hooks->addFile) s_hooks->addFile(vm, text, length, name);
}

void kavoz_dbg_frame_begin(kavoz_vm *vm)
{
    if (s_hooks && s_hooks->frameBegin) s_hooks->frameBegin(vm);
}

void kavoz_dbg_frame_end(kavoz_vm *vm)
{
    if (s_hooks && s_hooks->frameEnd) s_hooks->frameEnd(vm);
}

void kavoz_dbg_input_update(kavoz_vm *vm)
{
    if (s_hooks && s_hooks->inputUpdate) s_hooks->inputUpdate(vm);
}

void kavoz_dbg_wait_start(int flag) { s_waitStart = flag; }

int kavoz_dbg_wait_start_flag(void) { return s_waitStart; }
