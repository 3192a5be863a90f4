/*
 * Keeps the process-wide shim record and its registry of engine libraries. simshim_get creates the
 * record on first use with the input, stick and resampler defaults and fills its context;
 * simshim_release stops any core, closes every loaded library and frees it all. A scan probes each
 * plain core library in the cart directory once: it copies the name, version and routes into a
 * registry record, then closes the library again. simshim_eng_load then opens a library for good,
 * keeping its handle and core table in the record until it is unloaded. The records live in the
 * engines array, with eng_dtor as its element destructor.
 */
#include "sim/host.h"

#include <dirent.h>
#include <dlfcn.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <string>
#include <vector>

#include "base/io.h"
#include "base/log.h"
#include "sim/context.h"
#include "vm/vm.h"

namespace {

// Null until simshim_get; most functions here read it instead of taking the record.
simshim_t *g_shim = nullptr;

// Frees the record's strings and routes, then the record itself; it closes no library.
void eng_dtor(void *p)
{
    simshim_eng *e = static_cast<simshim_eng *>(p);
    simshim_eng_free(e);
    free(e);
}

simshim_eng *eng_at(simshim_t *s, uint64_t i) { return static_cast<simshim_eng *>(kavoz_array_get(&s->engines, i)); }

const char *loader_error(const char *fallback)
{
    const char *e = dlerror();
    return e ? e : fallback;
}

bool route_count_ok(const kavoz_sim_route *routes)
{
    // Looks at indices 0 to KAVOZ_SIM_MAX_ROUTES inclusive, so a list passes only with at most
    // KAVOZ_SIM_MAX_ROUTES routes before its null-ext terminator.
    for (int i = 0; i <= KAVOZ_SIM_MAX_ROUTES; i++)
        if (!routes[i].ext) return true;
    return false;
}

} // namespace

// ---------------------------------------------------------------------------
// The record

simshim_t *simshim_peek(void) { return g_shim; }

simshim_t *simshim_get(void)
{
    if (g_shim) return g_shim;
    simshim_t *s = static_cast<simshim_t *>(calloc(1, sizeof(simshim_t)));
    if (!s) {
        kavoz_Info("[sim] open fail: out of memory (%u bytes)", static_cast<unsigned>(sizeof(simshim_t)));
        return nullptr;
    }
    if (!kavoz_array_init(&s->engines, eng_dtor, 8)) {
        free(s);
        kavoz_Info("[sim] open fail: out of memory (%u bytes)", static_cast<unsigned>(sizeof(simshim_t)));
        return nullptr;
    }
    // Pad 0 takes console buttons and gamepad (inputMode bits 0 and 1), and pad 1 takes the
    // gamepad only. forced -1 means no forced word.
    s->inputMode[0] = 3;
    s->inputMode[1] = 2;
    for (int p = 0; p < SIMSHIM_PADS; p++) {
        s->stickThreshold[p] = 8192;
        s->forced[p] = -1;
    }
    s->srcRate = -1;
    simshim_ctx_fill(s);
    g_shim = s;
    return s;
}

void simshim_release(void)
{
    simshim_t *s = g_shim;
    if (!s) return;
    // Stopping first lets the core's deinit run while its library is still open.
    simshim_stop(s);
    for (uint64_t i = 0; i < s->engines.count; i++) simshim_eng_unload(eng_at(s, i));
    kavoz_array_clr(&s->engines);
    g_shim = nullptr;
    free(s);
}

void simshim_stop(simshim_t *s)
{
    if (!s) return;
    // deinit runs only for a running core; one that is stopped or was never started is just
    // forgotten.
    if (s->core && s->running && s->core->deinit) s->core->deinit(&s->ctx);
    s->core = nullptr;
    s->running = s->paused = 0;
    s->frames = 0;
    s->lastWidth = s->lastHeight = 0;
    // The sizes and format stay for the next core; the frame and palette
    // were the stopped core's memory, which its deinit or an unload frees.
    s->out.frame = nullptr;
    s->out.palette = nullptr;
    simshim_resampler_reset(s);
    // Nothing runs for the VM any more: keep no pointer to it, it may go.
    s->vm = nullptr;
}

void simshim_forget_vm(kavoz_vm *vm)
{
    simshim_t *s = g_shim;
    // Only the end of the VM the shim is bound to stops the core.
    if (s && vm && s->vm == vm) {
        kavoz_Info("[sim] core stopped: its cart has ended");
        simshim_stop(s);
    }
}

// ---------------------------------------------------------------------------
// Names and paths

bool simshim_ends_with(const char *text, const char *suffix)
{
    if (!text || !suffix) return false;
    size_t n = strlen(text), m = strlen(suffix);
    if (m > n) return false;
    for (size_t i = 0; i < m; i++) {
        unsigned char a = static_cast<unsigned char>(text[n - m + i]), b = static_cast<unsigned char>(suffix[i]);
        // ASCII letters are folded to lower case, so "SIM_A.SO" ends with ".so".
        if (a >= 'A' && a <= 'Z') a = static_cast<unsigned char>(a + 32);
        if (b >= 'A' && b <= 'Z') b = static_cast<unsigned char>(b + 32);
        if (a != b) return false;
    }
    return true;
}

bool simshim_plain_lib_name(const char *name)
{
    // The name rule is the one that keeps carts from writing such files.
    if (!kavoz_io_is_core_lib_name(name)) return false;
    size_t n = strlen(name);
    // Beyond the shared core-library rule, this refuses names over 255 bytes, any "..", control
    // bytes, DEL and both kinds of slash, so the name can only be a file directly in the
    // directory.
    if (n > 255 || strstr(name, "..")) return false;
    for (size_t i = 0; i < n; i++) {
        unsigned char c = static_cast<unsigned char>(name[i]);
        if (c < 0x20 || c == 0x7f || c == '/' || c == '\\') return false;
    }
    return true;
}

bool simshim_file_name_ok(const char *name)
{
    return name && name[0] && name[0] != '/' && name[0] != '\\' && kavoz_io_checkfilename(name, nullptr);
}

const char *simshim_cart_dir(kavoz_vm *vm)
{
    const char *dir = vm ? kavoz_vm_cart_dir(vm) : nullptr;
    // The empty string stands for no cart directory; the result is never null.
    return dir ? dir : "";
}

std::string simshim_eng_path_new(kavoz_vm *vm, const char *name)
{
    // Never a bare name: the library search path must not be consulted.
    if (!*simshim_cart_dir(vm)) return std::string("./") + name;
    return kavoz_vm_cart_path(vm, name);
}

const char *simshim_fmt_name(int32_t format)
{
    return format == KAVOZ_SIM_FMT_PAL8 ? "pal8" : format == KAVOZ_SIM_FMT_RGB565 ? "rgb565" : "?";
}

// ---------------------------------------------------------------------------
// Registry records

simshim_eng *simshim_eng_find_file(const char *file)
{
    simshim_t *s = g_shim;
    if (!s || !file) return nullptr;
    for (uint64_t i = 0; i < s->engines.count; i++) {
        simshim_eng *e = eng_at(s, i);
        // Linear scans; the first record with that file (or name) wins.
        if (e->file && strcmp(e->file, file) == 0) return e;
    }
    return nullptr;
}

simshim_eng *simshim_eng_find_name(const char *name)
{
    simshim_t *s = g_shim;
    if (!s || !name) return nullptr;
    for (uint64_t i = 0; i < s->engines.count; i++) {
        simshim_eng *e = eng_at(s, i);
        if (e->name && strcmp(e->name, name) == 0) return e;
    }
    return nullptr;
}

void simshim_eng_free(simshim_eng *e)
{
    if (!e) return;
    free(e->name);
    free(e->version);
    if (e->routes)
        for (kavoz_sim_route *r = e->routes; r->ext; r++) free(const_cast<char *>(r->ext));
    free(e->routes);
    free(e->file);
    memset(e, 0, sizeof *e);
}

simshim_eng *simshim_eng_new(const kavoz_sim_info *info, const char *file)
{
    simshim_t *s = g_shim;
    if (!s || !info || !file) return nullptr;
    simshim_eng *e = static_cast<simshim_eng *>(calloc(1, sizeof(simshim_eng)));
    if (!e) return nullptr;
    int n = 0;
    while (info->routes && info->routes[n].ext && n < KAVOZ_SIM_MAX_ROUTES) n++;
    // One extra zeroed entry gives the copy its null-ext terminator.
    e->routes = static_cast<kavoz_sim_route *>(calloc(static_cast<size_t>(n) + 1, sizeof(kavoz_sim_route)));
    e->name = strdup(info->name ? info->name : "");
    e->version = strdup(info->version ? info->version : "");
    e->file = strdup(file);
    bool ok = e->routes && e->name && e->version && e->file;
    for (int i = 0; ok && i < n; i++) {
        e->routes[i].ext = strdup(info->routes[i].ext);
        e->routes[i].priority = info->routes[i].priority;
        // A failed strdup stops the copy; the entries after it are still zeroed, so the free walk
        // stops there.
        ok = e->routes[i].ext != nullptr;
    }
    e->caps = info->caps;
    // Once added, the record belongs to the array; on failure eng_dtor frees the partial copy.
    if (!ok || !kavoz_array_add(&s->engines, e)) {
        eng_dtor(e);
        return nullptr;
    }
    return e;
}

void simshim_eng_unload(simshim_eng *e)
{
    // The registry record stays; only the library and core pointer go, so a later load can reuse
    // the record.
    if (!e || !e->loaded) return;
    if (e->lib) dlclose(e->lib);
    e->lib = nullptr;
    e->core = nullptr;
    e->loaded = 0;
}

int simshim_loaded_count(void)
{
    simshim_t *s = g_shim;
    int n = 0;
    for (uint64_t i = 0; s && i < s->engines.count; i++) n += eng_at(s, i)->loaded ? 1 : 0;
    return n;
}

// ---------------------------------------------------------------------------
// Opening, scanning, loading

const kavoz_sim_core *simshim_eng_open(const char *path, bool loaded, void **lib, const char **err)
{
    *lib = nullptr;
    // Clears any earlier loader error so loader_error reports this call's.
    dlerror();
    // RTLD_NOW resolves every symbol at open, so a missing one fails here and not mid-run;
    // RTLD_LOCAL keeps the library's symbols out of the global namespace.
    void *h = dlopen(path, RTLD_NOW | RTLD_LOCAL);
    if (!h) {
        *err = "module open failed";
        kavoz_Info("[sim] eng dlopen %s fail: %s", path, loader_error("unknown"));
        return nullptr;
    }
    void *sym = dlsym(h, KAVOZ_SIM_ENTRY_SYMBOL);
    if (!sym) {
        *err = "export kavoz_sim_entry not found";
        kavoz_Info("[sim] eng %s: 'kavoz_sim_entry' not found (%s)", path, loader_error("-"));
        dlclose(h);
        return nullptr;
    }
    kavoz_sim_entry_fn entry = reinterpret_cast<kavoz_sim_entry_fn>(sym);
    // The core table and its info belong to the library, so they stay usable only while h is open;
    // on success the caller holds h and must dlclose it.
    const kavoz_sim_core *core = entry();
    const kavoz_sim_info *info = core ? core->info : nullptr;
    if (!info || info->abi != KAVOZ_SIM_ABI || !info->name || !info->name[0] || !info->version || !info->routes ||
        !route_count_ok(info->routes)) {
        *err = "invalid engine (abi mismatch)";
        kavoz_Info("[sim] eng %s: invalid abi=0x%x expect 0x%x", path, info ? info->abi : 0u, KAVOZ_SIM_ABI);
        dlclose(h);
        return nullptr;
    }
    // The four calls every start makes must be there.
    if (!core->init || !core->run || !core->reset || !core->deinit) {
        *err = "invalid engine (core function missing)";
        kavoz_Info("[sim] eng %s: init, run, reset or deinit missing", path);
        dlclose(h);
        return nullptr;
    }
    kavoz_Info("[sim] eng '%s' [%s] %s %s", info->name, info->version, loaded ? "loaded from" : "probed", path);
    *lib = h;
    return core;
}

void simshim_scan(kavoz_vm *vm)
{
    simshim_t *s = g_shim;
    // scanned makes the scan run once, until simshim_rescan clears it.
    if (!s || s->scanned) return;
    s->scanned = 1;
    const char *cd = simshim_cart_dir(vm);
    std::string dir = cd[0] ? cd : ".";
    DIR *d = opendir(dir.c_str());
    if (!d) {
        kavoz_Info("[sim] eng scan: opendir(%s) fail", dir.c_str());
        return;
    }
    std::vector<std::string> names;
    while (dirent *ent = readdir(d))
        if (simshim_plain_lib_name(ent->d_name)) names.push_back(ent->d_name);
    closedir(d);
    // Sorting makes the result independent of directory order: of two libraries with the same
    // engine name, the alphabetically first is kept.
    std::sort(names.begin(), names.end());
    for (const std::string &name : names) {
        // A registered file, loaded or not, is not probed again.
        if (simshim_eng_find_file(name.c_str())) continue;
        std::string path = simshim_eng_path_new(vm, name.c_str());
        void *lib = nullptr;
        const char *err = nullptr;
        const kavoz_sim_core *core = simshim_eng_open(path.c_str(), false, &lib, &err);
        if (!core) continue;
        bool stop = false;
        if (simshim_eng_find_name(core->info->name)) {
            kavoz_Info("[sim] eng scan: '%s' dup name '%s', skipped", name.c_str(), core->info->name);
        } else if (!simshim_eng_new(core->info, name.c_str())) {
            kavoz_Info("[sim] eng scan: oom for '%s'", name.c_str());
            stop = true;
        }
        // The probe always closes the library; registration kept copies of what it needs.
        dlclose(lib);
        if (stop) break;
    }
}

void simshim_rescan(kavoz_vm *vm)
{
    simshim_t *s = g_shim;
    if (!s) return;
    // Walks backwards so a deletion leaves the indices still to visit in place; loaded engines
    // keep their records.
    for (uint64_t i = s->engines.count; i-- > 0;)
        if (!eng_at(s, i)->loaded) kavoz_array_del(&s->engines, i);
    s->scanned = 0;
    simshim_scan(vm);
}

simshim_eng *simshim_eng_load(kavoz_vm *vm, const char *name, const char **err)
{
    simshim_t *s = g_shim;
    *err = nullptr;
    if (!s) {
        *err = "out of memory";
        return nullptr;
    }
    // Only a plain core library of the cart directory: never a path that
    // would make the program load any other library of the machine.
    if (!simshim_plain_lib_name(name)) {
        *err = "bad engine file name (sim_*.so in the cart directory)";
        kavoz_Info("[sim] eng load: refused file name '%s'", name ? name : "");
        return nullptr;
    }
    // Scanning first registers the directory, so a clashing engine name is caught below.
    simshim_scan(vm);
    simshim_eng *known = simshim_eng_find_file(name);
    if (known && known->loaded) return known;
    std::string path = simshim_eng_path_new(vm, name);
    void *lib = nullptr;
    const kavoz_sim_core *core = simshim_eng_open(path.c_str(), true, &lib, err);
    if (!core) return nullptr;
    simshim_eng *same = simshim_eng_find_name(core->info->name);
    // Another file registered under the same engine name is refused; the file's own record is not
    // a clash.
    if (same && same != known) {
        *err = "engine name already registered";
        kavoz_Info("[sim] eng load: '%s' already registered (%s)", core->info->name, same->file);
        dlclose(lib);
        return nullptr;
    }
    // Only loaded records count toward the cap; probed ones do not.
    if (simshim_loaded_count() >= SIMSHIM_MAX_LOADED) {
        *err = "too many resident engines";
        kavoz_Info("[sim] eng load: too many resident engines (max %d)", SIMSHIM_MAX_LOADED);
        dlclose(lib);
        return nullptr;
    }
    // A scanned record is reused as is; a file with no record gets a new one from the core's info.
    simshim_eng *e = known ? known : simshim_eng_new(core->info, name);
    if (!e) {
        *err = "out of memory";
        kavoz_Info("[sim] eng load: oom");
        dlclose(lib);
        return nullptr;
    }
    // From here the record holds the open library until simshim_eng_unload or simshim_release.
    e->loaded = 1;
    e->core = core;
    e->lib = lib;
    return e;
}
