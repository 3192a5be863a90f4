// The emulator-core host: the process-wide record of the running core and
// the registry of core libraries found in the cart directory ("sim_*.so"),
// with probing, loading and unloading. One core runs at a time in the whole
// process; the registry is shared by every VM.
//
// Only plain library names are ever opened: "sim_" + anything + ".so", no
// folder part, no "..", always inside the host's cart directory.
#pragma once

#include <stdint.h>

#include <string>

#include "base/containers.h"
#include "sim/pacing.h"
#include "sim/plugin.h"

struct kavoz_vm;

enum {
    SIMSHIM_MAX_LOADED = 8,
    SIMSHIM_PADS = 2,
    SIMSHIM_RESAMPLE_BUF = 256,
};

// One registry record.
struct simshim_eng {
    char *name;
    char *version;
    kavoz_sim_route *routes; // copies, ended by {null, 0}
    uint32_t caps;
    char *file; // library file name (plain, in the cart directory)
    uint8_t loaded;
    const kavoz_sim_core *core; // null while not loaded
    void *lib;                  // dlopen handle, null while not loaded
};

struct simshim_t {
    kavoz_vm *vm;               // VM of the running core (null when none)
    const kavoz_sim_core *core; // running core table (null when none)
    kavoz_sim_ctx ctx;
    kavoz_sim_out out;
    int32_t lastWidth, lastHeight; // last frame seen (0: use `out`)
    uint16_t pal565[256];
    uint32_t pal8888[256];
    int32_t forced[SIMSHIM_PADS]; // -1: live input
    int32_t inputMode[SIMSHIM_PADS];
    uint8_t swap[SIMSHIM_PADS]; // bit 0 A/B, bit 1 X/Y
    uint8_t stick[SIMSHIM_PADS];
    int32_t stickThreshold[SIMSHIM_PADS];
    uint8_t muted;
    int32_t srcRate; // resampler's source rate, -1 none
    double srcPos;   // double: long runs of calls keep their phase
    int16_t srcLast;
    int16_t resampled[SIMSHIM_RESAMPLE_BUF];
    uint8_t running;
    uint8_t paused;
    uint32_t frames; // since start
    simshim_pace pace;
    uint64_t romSize;
    kavoz_array engines; // simshim_eng *
    uint8_t scanned;
};

// The process-wide record, made on first use (null when out of memory).
simshim_t *simshim_get(void);
// The record if it exists, without making it.
simshim_t *simshim_peek(void);
// Stops any core, closes every library and frees the record and registry
// (for tests and embedders; the program keeps it to the end).
void simshim_release(void);

// Stops the running core: deinit when running, clears the run state and the
// resampler; registry, input options, mute and palettes stay.
void simshim_stop(simshim_t *s);
// Called when `vm` is going away: a core it runs is stopped and the record
// forgets the VM.
void simshim_forget_vm(kavoz_vm *vm);

// Registry.
void simshim_scan(kavoz_vm *vm); // once per process (until a rescan)
void simshim_rescan(kavoz_vm *vm);
const kavoz_sim_core *simshim_eng_open(const char *path, bool loaded, void **lib, const char **err);
simshim_eng *simshim_eng_load(kavoz_vm *vm, const char *name, const char **err);
simshim_eng *simshim_eng_find_file(const char *file);
simshim_eng *simshim_eng_find_name(const char *name);
simshim_eng *simshim_eng_new(const kavoz_sim_info *info, const char *file);
void simshim_eng_free(simshim_eng *e);
// Closes a loaded record's library (the record stays registered).
void simshim_eng_unload(simshim_eng *e);
int simshim_loaded_count(void);

// True for a plain core library name: "sim_" + anything + ".so" (suffix in
// any case), no '/', '\\' or "..", no control bytes, at most 255 bytes.
bool simshim_plain_lib_name(const char *name);
// The library's path: cart directory + name, or "./" + name without one.
std::string simshim_eng_path_new(kavoz_vm *vm, const char *name);
bool simshim_ends_with(const char *text, const char *suffix);
// The cart directory of `vm` ("" when there is none).
const char *simshim_cart_dir(kavoz_vm *vm);
// True for a name a core or cart may use for a file in the cart directory:
// not empty, not absolute, no "..".
bool simshim_file_name_ok(const char *name);

const char *simshim_fmt_name(int32_t format);
