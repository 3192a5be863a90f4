// The emulator-core module (`usemod("sim")`): sixteen globals that let a
// cart play a ROM on a core library of its directory: sim_start, sim_run,
// sim_draw, sim_ctrl, sim_input, sim_pad_opt, sim_mute, sim_pause,
// sim_reset, sim_stop, sim_info and the registry functions sim_eng_list,
// sim_eng_rescan, sim_eng_load, sim_eng_unload and sim_eng_for_ext.
//
// A core keeps running across frames of the cart that started it; when that
// cart's Lua state closes (another cart, the BIOS, the VM's end) the core is
// stopped with it.
#pragma once

#include "xlua.h"

struct kavoz_vm;

// The `usemod` entry: makes the process-wide host state once (false when it
// cannot be allocated) and registers the globals in the cart's state.
bool kavoz_sim_usemod(kavoz_vm *vm, XLUA::lua_State *L);

// Largest decompressed size of a gzip ROM.
enum : unsigned { KAVOZ_SIM_ROM_GZ_MAX = 64u << 20 };
