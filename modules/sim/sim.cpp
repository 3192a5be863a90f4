/*
 * Lua globals over the process-wide emulator core. sim_start picks the registered core whose route
 * matches the ROM name with the highest priority, loads it, reads the ROM, calls init and checks
 * the core's pixel format against the canvas depth before starting the pacing; sim_run then runs
 * the paced frames each console frame and sim_draw blits or scales the core's frame onto the
 * canvas. The other globals set input options, mute, pause and reset, report state and manage the
 * registry. A registry guard per Lua state stops the VM's core when the state closes;
 * kavoz_sim_usemod installs it and registers the globals.
 */
#include "sim/sim.h"

#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <string>
#include <vector>

#include "base/io.h"
#include "base/log.h"
#include "display/bitmap.h"
#include "display/ram.h"
#include "display/sprite.h"
#include "display/zoomrot.h"
#include "script/binding.h"
#include "sim/context.h"
#include "sim/host.h"
#include "sim/pacing.h"
#include "vm/vm.h"

using namespace XLUA;

namespace {

// The usual Lua failure pair: nil and the message, two results.
int fail(lua_State *L, const std::string &message)
{
    lua_pushnil(L);
    lua_pushstring(L, message.c_str());
    return 2;
}

std::string format(const char *fmt, ...) __attribute__((format(printf, 1, 2)));
// Messages longer than the 512-byte buffer are cut off by vsnprintf.
std::string format(const char *fmt, ...)
{
    char buf[512];
    va_list ap;
    va_start(ap, fmt);
    vsnprintf(buf, sizeof buf, fmt, ap);
    va_end(ap);
    return buf;
}

// A pad argument: 0 or 1, anything else 0.
int pad_arg(lua_State *L, int idx)
{
    lua_Integer p = kavoz_lua_intdef(L, idx, 0);
    return p == 1 ? 1 : 0;
}

// 0 when there is no VM, RAM or definition, which sim_start refuses as a canvas below 8 bpp.
int canvas_bpp(kavoz_vm *vm) { return vm && vm->ram && vm->ram->def ? vm->ram->def->bpp : 0; }

// Both the run flag and a core table are needed; a stopped record can keep neither.
bool running(const simshim_t *s) { return s && s->running && s->core; }

// The registry record whose loaded core table is the running one, found by pointer; null when
// nothing runs.
simshim_eng *running_record(simshim_t *s)
{
    for (uint64_t i = 0; running(s) && i < s->engines.count; i++) {
        auto *e = static_cast<simshim_eng *>(kavoz_array_get(&s->engines, i));
        if (e->loaded && e->core == s->core) return e;
    }
    return nullptr;
}

// Builds the table {name, version, routes = {{ext, prio}, ...}, caps, file, loaded}; routes is a
// 1-based array in the record's order.
void push_eng(lua_State *L, const simshim_eng *e)
{
    lua_createtable(L, 0, 6);
    lua_pushstring(L, e->name);
    lua_setfield(L, -2, "name");
    lua_pushstring(L, e->version);
    lua_setfield(L, -2, "version");
    lua_newtable(L);
    int n = 0;
    for (const kavoz_sim_route *r = e->routes; r && r->ext; r++) {
        lua_createtable(L, 0, 2);
        lua_pushstring(L, r->ext);
        lua_setfield(L, -2, "ext");
        lua_pushinteger(L, r->priority);
        lua_setfield(L, -2, "prio");
        lua_rawseti(L, -2, ++n);
    }
    lua_setfield(L, -2, "routes");
    lua_pushinteger(L, static_cast<lua_Integer>(e->caps));
    lua_setfield(L, -2, "caps");
    lua_pushstring(L, e->file);
    lua_setfield(L, -2, "file");
    lua_pushboolean(L, e->loaded);
    lua_setfield(L, -2, "loaded");
}

void push_list(lua_State *L, const std::vector<simshim_eng *> &list)
{
    lua_createtable(L, static_cast<int>(list.size()), 0);
    int n = 0;
    for (const simshim_eng *e : list) {
        push_eng(L, e);
        lua_rawseti(L, -2, ++n);
    }
}

// Copies the registry's pointers into a vector so callers can loop with range-for.
std::vector<simshim_eng *> all_engines(simshim_t *s)
{
    std::vector<simshim_eng *> out;
    for (uint64_t i = 0; i < s->engines.count; i++)
        out.push_back(static_cast<simshim_eng *>(kavoz_array_get(&s->engines, i)));
    return out;
}

// The first route of `e` whose extension satisfies `match`, or null.
template <typename Match> const kavoz_sim_route *route_of(const simshim_eng *e, Match match)
{
    for (const kavoz_sim_route *r = e->routes; r && r->ext; r++)
        if (match(r->ext)) return r;
    return nullptr;
}

// ---- ROM ----

// Holds the ROM descriptor and frees a decompressed copy.
struct Rom {
    kavoz_sim_rom desc{};
    void *owned = nullptr;
    ~Rom() { free(owned); }
};

// The announced size of a gzip file (its last four bytes), or false.
bool gz_size(const char *name, const char *path, uint64_t *size)
{
    // Whence 2 is seeking from the end: the gzip trailer's last four bytes hold the uncompressed
    // size, little-endian, modulo 2^32.
    kavoz_io *io = kavoz_io_open(name, path, "rb");
    if (!io) return false;
    uint8_t t[4] = {0, 0, 0, 0};
    bool ok = io->ops->IsOK(io) && io->ops->Seek(io, -4, 2) != KAVOZ_IO_ERR && io->ops->Read(io, t, 1, 4) == 4;
    io->ops->Close(io);
    kavoz_free(io);
    *size = t[0] | t[1] << 8 | t[2] << 16 | uint64_t(t[3]) << 24;
    return ok;
}

// Fills the ROM from the file `name` of the cart directory; an error text on failure.
bool rom_from_file(kavoz_vm *vm, const char *name, Rom *rom, std::string *err)
{
    // The ROM stays in the cart directory like every other file a cart names.
    if (!simshim_file_name_ok(name)) {
        *err = format("bad rom name '%s'", name);
        kavoz_Info("[sim] start fail: bad rom name '%s'", name);
        return false;
    }
    std::string path = kavoz_vm_cart_path(vm, name);
    // The announced size is checked before inflating, so a file that claims more than the limit is
    // refused without decompressing it; the inflated copy is owned by the Rom and handed over as
    // bytes.
    if (kavoz_io_is_gz(name, path.c_str())) {
        uint64_t announced = 0;
        const char *why = nullptr;
        if (!gz_size(name, path.c_str(), &announced))
            why = "unreadable";
        else if (announced > KAVOZ_SIM_ROM_GZ_MAX)
            why = "larger than 64 MiB";
        size_t size = 0;
        if (!why && !(rom->owned = kavoz_io_readfile_gz(name, path.c_str(), &size))) why = "bad gzip data";
        if (why) {
            *err = format("rom decompress failed: %s", why);
            kavoz_Info("[sim] start fail: rom decompress failed: '%s'", why);
            return false;
        }
        rom->desc.data = rom->owned;
        rom->desc.size = size;
        rom->desc.owned = 1;
        return true;
    }
    // A plain file is handed by name, for the core to open itself; its size stays 0 when the file
    // cannot be opened or sized, and that is still a success.
    rom->desc.path = name;
    if (kavoz_io *io = kavoz_io_open(name, path.c_str(), "rb")) {
        if (io->ops->IsOK(io)) {
            uint32_t n = io->ops->Size(io);
            if (n != KAVOZ_IO_ERR) rom->desc.size = n;
        }
        io->ops->Close(io);
        kavoz_free(io);
    }
    return true;
}

// ---- the globals ----

int sim_start(lua_State *L)
{
    kavoz_vm *vm = kavoz_lua_vm(L);
    simshim_t *s = simshim_get();
    if (!s) return fail(L, "out of memory");
    // Any running core is stopped first, so a failed start leaves no core running.
    simshim_stop(s);
    size_t len = 0;
    const char *name = luaL_checklstring(L, 1, &len);
    // A string holding a NUL is taken for ROM bytes passed in the wrong argument.
    if (strlen(name) != len) {
        kavoz_Info("[sim] start fail: arg1 contains NUL (rom data goes in arg2)");
        return fail(L, "arg1 must be a filename (rom data goes in arg2)");
    }
    simshim_scan(vm);
    simshim_eng *best = nullptr;
    int32_t bestPrio = 0;
    // The strictly higher priority wins, so on a tie the earlier record in the registry stays;
    // example: A claims ".nes" at 10 and B at 20, B is chosen. The first match is taken whatever
    // its priority, even a negative one.
    for (simshim_eng *e : all_engines(s)) {
        const kavoz_sim_route *r = route_of(e, [&](const char *ext) { return simshim_ends_with(name, ext); });
        if (r && (!best || r->priority > bestPrio)) {
            best = e;
            bestPrio = r->priority;
        }
    }
    if (!best) {
        kavoz_Info("[sim] start fail: no engine for '%s'", name);
        return fail(L, format("no engine for '%s'", name));
    }
    if (!best->loaded) {
        const char *err = nullptr;
        if (!simshim_eng_load(vm, best->file, &err)) {
            kavoz_Info("[sim] start fail: engine load fail (%s)", err ? err : "-");
            return fail(L, format("engine load fail (%s)", err ? err : "-"));
        }
    }
    const kavoz_sim_core *core = best->core;
    int bpp = canvas_bpp(vm);
    // Checked before the ROM is read; the core's own format is checked against the depth again
    // after init.
    if (bpp < 8) {
        kavoz_Info("[sim] start fail: 4bpp canvas");
        return fail(L, "4bpp canvas unsupported, use 8/16/32bpp spec");
    }
    s->out.canvas_bpp = bpp;

    Rom rom;
    // Bytes from a Lua string are borrowed (owned stays 0) and stay valid while the argument is on
    // the stack, which covers init.
    if (!lua_isnoneornil(L, 2)) {
        if (lua_type(L, 2) != LUA_TSTRING) {
            kavoz_Info("[sim] start fail: arg2 must be rom data string");
            return fail(L, "arg2 must be rom data (#blob)");
        }
        size_t n = 0;
        rom.desc.data = lua_tolstring(L, 2, &n);
        rom.desc.size = n;
    } else {
        std::string err;
        if (!rom_from_file(vm, name, &rom, &err)) return fail(L, err);
    }

    // Forced input is cleared to live for the new core, and the record names the VM, core and ROM
    // size before init is called.
    simshim_ctx_fill(s);
    s->forced[0] = s->forced[1] = -1;
    s->vm = vm;
    s->core = core;
    s->out.rom_size = rom.desc.size;
    s->romSize = rom.desc.size;
    const char *coreName = core->info->name;
    int rc = core->init(&s->ctx, &rom.desc, &s->out);
    // The ROM bytes were good during init only.
    free(rom.owned);
    rom.owned = nullptr;
    // A failed init gets no deinit; only the record is cleared.
    if (rc != 0) {
        simshim_stop(s);
        kavoz_Info("[sim] start fail: core '%s' init failed: %d", coreName, rc);
        return fail(L, format("core init failed: %d", rc));
    }
    int fmt = s->out.format;
    // PAL8 needs an 8 bpp canvas and RGB565 16 bpp; example: an RGB565 core on an 8 bpp canvas
    // fails here.
    int need = fmt == KAVOZ_SIM_FMT_PAL8 ? 8 : fmt == KAVOZ_SIM_FMT_RGB565 ? 16 : 0;
    if (need == 0 || bpp < need) {
        // init succeeded: the core holds what it set up until deinit
        core->deinit(&s->ctx);
        simshim_stop(s);
        if (need == 0) {
            kavoz_Info("[sim] start fail: unknown core fmt %d", fmt);
            return fail(L, format("unknown core fmt %d", fmt));
        }
        kavoz_Info("[sim] start fail: %dbpp canvas too low for core fmt %s (need >=%dbpp)", bpp, simshim_fmt_name(fmt),
                   need);
        return fail(
            L, format("%dbpp canvas unsupported for core fmt %s (need >=%dbpp)", bpp, simshim_fmt_name(fmt), need));
    }
    // Pacing uses the rate and divider init wrote into out, or those a previous core left there.
    s->running = 1;
    s->paused = 0;
    s->frames = 0;
    simshim_pace_start(&s->pace, vm->host, s->out.fps_milli, s->out.render_every);
    // Mute persists across starts, so a new core is told at once.
    if (s->muted && core->control) core->control(&s->ctx, KAVOZ_SIM_CTRL_MUTE, 1);
    kavoz_Info("[sim] core '%s' started: rom %u bytes, frame %dx%d %s, canvas %dbpp, audio out %dHz", coreName,
               static_cast<unsigned>(s->romSize), s->out.width, s->out.height, simshim_fmt_name(fmt), bpp,
               KAVOZ_SIM_AUDIO_RATE);
    // The initial palette is used only for PAL8 frames and only when init gave one.
    if (fmt == KAVOZ_SIM_FMT_PAL8 && s->out.palette) simshim_apply_palette(s, s->out.palette, 256);
    lua_pushboolean(L, 1);
    return 1;
}

int sim_run(lua_State *L)
{
    simshim_t *s = simshim_peek();
    // Nothing runs while stopped or paused, and the pacing state does not advance.
    if (!running(s) || s->paused) {
        lua_pushinteger(L, 0);
        lua_pushboolean(L, 0);
        return 2;
    }
    kavoz_host *host = s->vm ? s->vm->host : nullptr;
    int count;
    bool render = true;
    // An explicit count, clamped to 1 .. 4, skips the planner: the frames are always drawn and the
    // render phase is not advanced.
    if (!lua_isnoneornil(L, 1)) {
        lua_Integer n = luaL_checkinteger(L, 1);
        count = static_cast<int>(std::clamp<lua_Integer>(n, 1, 4));
    } else {
        count = simshim_pace_plan(&s->pace, host, &render);
    }
    uint64_t start = simshim_clock_now(host);
    // A core more than a frame ahead waits for this console frame.
    if (count == 0) render = false;
    if (count > 0) s->core->run(&s->ctx, count, render ? 1 : 0);
    // The total after the run is what ran compares against its window start.
    s->frames += static_cast<uint32_t>(count);
    simshim_pace_ran(&s->pace, count, start, s->frames);
    // The adapted time covers the core's whole run call, only for drawn runs.
    if (render) simshim_pace_adapt(&s->pace, start, simshim_clock_now(host));
    lua_pushinteger(L, count);
    lua_pushboolean(L, render ? 1 : 0);
    return 2;
}

int sim_draw(lua_State *L)
{
    simshim_t *s = simshim_peek();
    kavoz_vm *vm = kavoz_lua_vm(L);
    // Without a frame pointer or a get_frame there is nothing to draw.
    if (!running(s) || !vm || !vm->ram || (!s->out.frame && !s->core->get_frame)) return 0;
    // The size last reported by get_frame wins over the size init gave.
    int64_t dw = s->lastWidth > 0 ? s->lastWidth : s->out.width;
    int64_t dh = s->lastHeight > 0 ? s->lastHeight : s->out.height;
    if (!lua_isnoneornil(L, 3)) {
        // A frame of no known width cannot be scaled: nothing is drawn.
        if (dw <= 0) return 0;
        int64_t w = std::max<int64_t>(kavoz_lua_int(L, 3), 1);
        // The aspect is kept: a 256x240 frame drawn at width 512 gets height 240 * 512 / 256 =
        // 480.
        dh = dh * w / dw;
        dw = w;
    }
    const kavoz_ramdef *def = vm->ram->def;
    // A missing position centres the frame: 256 wide on a 320-wide canvas gives x = 32.
    int64_t x = lua_isnoneornil(L, 1) ? (def->width - dw) / 2 : kavoz_lua_int(L, 1);
    int64_t y = lua_isnoneornil(L, 2) ? (def->height - dh) / 2 : kavoz_lua_int(L, 2);

    int fw = s->out.width, fh = s->out.height, pitch = s->out.pitch, fmt = s->out.format;
    const void *pixels = s->out.frame;
    // get_frame's values replace init's, and its null result draws nothing.
    if (s->core->get_frame) pixels = s->core->get_frame(&s->ctx, &fw, &fh, &pitch, &fmt);
    if (!pixels) return 0;
    if (fw > 0 && fh > 0) {
        s->lastWidth = fw;
        s->lastHeight = fh;
    }
    int bpp = fmt == KAVOZ_SIM_FMT_RGB565 ? 16 : fmt == KAVOZ_SIM_FMT_PAL8 ? 8 : 0;
    // Only a frame a bitmap view can describe is drawn.
    if (!bpp || fw <= 0 || fh <= 0 || fw > 0xFFFF || fh > 0xFFFF || pitch > 0xFFFF ||
        pitch < static_cast<int64_t>(fw) * bpp / 8)
        return 0;
    auto clamp32 = [](int64_t v) { return static_cast<int32_t>(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX)); };
    kavoz_bitmap view{};
    view.data = static_cast<uint8_t *>(const_cast<void *>(pixels));
    view.pitch = static_cast<uint16_t>(pitch);
    view.width = static_cast<uint16_t>(fw);
    view.height = static_cast<uint16_t>(fh);
    view.bpp = static_cast<uint8_t>(bpp);
    view.flags = KAVOZ_BITMAP_OPAQUE;
    // PAL8 frames are coloured through the record's palettes, both kept for the canvas depths.
    if (bpp == 8) {
        view.pal565 = s->pal565;
        view.pal8888 = s->pal8888;
    }
    // Equal sizes blit directly; any other size goes through the zoom.
    if (dw == fw && dh == fh)
        kavoz_disp_blit(vm->ram, clamp32(x), clamp32(y), 0, &view);
    else
        kavoz_disp_zoomspr(vm->ram, &view, clamp32(x), clamp32(y), clamp32(dw), clamp32(dh), 0);
    return 0;
}

int sim_ctrl(lua_State *L)
{
    simshim_t *s = simshim_peek();
    if (!running(s)) return 0;
    int pad = pad_arg(L, 2);
    // Any integer is stored as the forced value of that pad; the result is what the core's input
    // read returns now.
    if (!lua_isnoneornil(L, 1)) s->forced[pad] = static_cast<int32_t>(kavoz_lua_int(L, 1));
    lua_pushinteger(L, static_cast<lua_Integer>(simshim_input_read(s, pad)));
    return 1;
}

int sim_input(lua_State *L)
{
    // Works without a running core; modes are kept in the record and clamped to 0 .. 3.
    simshim_t *s = simshim_get();
    if (!s) return 0;
    int pad = pad_arg(L, 2);
    if (!lua_isnoneornil(L, 1))
        s->inputMode[pad] = static_cast<int32_t>(std::clamp<lua_Integer>(kavoz_lua_int(L, 1), 0, 3));
    lua_pushinteger(L, s->inputMode[pad]);
    return 1;
}

int sim_pad_opt(lua_State *L)
{
    const char *opt = luaL_checkstring(L, 1);
    simshim_t *s = simshim_get();
    if (!s) return 0;
    int pad = pad_arg(L, 3);
    bool set = !lua_isnoneornil(L, 2);
    if (strcmp(opt, "swapab") == 0 || strcmp(opt, "swapxy") == 0) {
        // The fifth character tells the two apart: 'a' in "swapab" selects bit 1 (A/B), 'x' in
        // "swapxy" bit 2 (X/Y).
        uint8_t bit = opt[4] == 'a' ? 1 : 2;
        if (set) s->swap[pad] = static_cast<uint8_t>(lua_toboolean(L, 2) ? s->swap[pad] | bit : s->swap[pad] & ~bit);
        lua_pushboolean(L, (s->swap[pad] & bit) != 0);
    } else if (strcmp(opt, "stick") == 0) {
        if (set) s->stick[pad] = lua_toboolean(L, 2) ? 1 : 0;
        lua_pushboolean(L, s->stick[pad]);
    } else if (strcmp(opt, "stickth") == 0) {
        // The stick threshold is clamped to 1 .. 32767.
        if (set) s->stickThreshold[pad] = static_cast<int32_t>(std::clamp<lua_Integer>(kavoz_lua_int(L, 2), 1, 32767));
        lua_pushinteger(L, s->stickThreshold[pad]);
    } else {
        return fail(L, format("unknown opt '%s'", opt));
    }
    return 1;
}

int sim_mute(lua_State *L)
{
    simshim_t *s = simshim_get();
    if (!s) return 0;
    // No argument only reads; a nil argument unmutes. The core is told only when the value changes
    // and a core runs.
    if (!lua_isnone(L, 1)) {
        uint8_t on = lua_toboolean(L, 1) ? 1 : 0;
        bool changed = on != s->muted;
        s->muted = on;
        if (changed && running(s) && s->core->control) s->core->control(&s->ctx, KAVOZ_SIM_CTRL_MUTE, on);
    }
    lua_pushboolean(L, s->muted);
    return 1;
}

int sim_pause(lua_State *L)
{
    simshim_t *s = simshim_peek();
    // Without an argument the core is unpaused.
    if (running(s)) s->paused = lua_toboolean(L, 1) ? 1 : 0;
    return 0;
}

int sim_reset(lua_State *L)
{
    simshim_t *s = simshim_peek();
    // A true argument asks for a hard reset, anything else a soft one.
    if (running(s)) s->core->reset(&s->ctx, lua_toboolean(L, 1) ? 1 : 0);
    return 0;
}

int sim_stop(lua_State *)
{
    simshim_stop(simshim_peek());
    return 0;
}

int sim_info(lua_State *L)
{
    simshim_t *s = simshim_peek();
    if (!running(s)) {
        lua_pushnil(L);
        return 1;
    }
    // get_frame is asked first so width and height report the current frame size.
    if (s->core->get_frame) {
        int w = 0, h = 0, pitch = 0, fmt = 0;
        s->core->get_frame(&s->ctx, &w, &h, &pitch, &fmt);
        if (w > 0 && h > 0) {
            s->lastWidth = w;
            s->lastHeight = h;
        }
    }
    lua_createtable(L, 0, 12);
    lua_pushstring(L, s->core->info->name);
    lua_setfield(L, -2, "core");
    lua_pushstring(L, s->core->info->version);
    lua_setfield(L, -2, "version");
    // The ROM size is capped at INT32_MAX for Lua.
    lua_pushinteger(L, static_cast<lua_Integer>(std::min<uint64_t>(s->romSize, INT32_MAX)));
    lua_setfield(L, -2, "rom_size");
    lua_pushinteger(L, s->lastWidth > 0 ? s->lastWidth : s->out.width);
    lua_setfield(L, -2, "width");
    lua_pushinteger(L, s->lastHeight > 0 ? s->lastHeight : s->out.height);
    lua_setfield(L, -2, "height");
    lua_pushstring(L, simshim_fmt_name(s->out.format));
    lua_setfield(L, -2, "fmt");
    lua_pushinteger(L, static_cast<lua_Integer>(s->frames));
    lua_setfield(L, -2, "frames");
    lua_pushboolean(L, s->paused);
    lua_setfield(L, -2, "paused");
    lua_pushboolean(L, s->muted);
    lua_setfield(L, -2, "muted");
    lua_pushinteger(L, s->pace.nominal);
    lua_setfield(L, -2, "nominal_fps");
    lua_pushinteger(L, s->pace.divider);
    lua_setfield(L, -2, "render_every");
    lua_pushinteger(L, static_cast<lua_Integer>(s->pace.measured));
    lua_setfield(L, -2, "logic_fps");
    return 1;
}

int sim_eng_list(lua_State *L)
{
    simshim_t *s = simshim_get();
    if (!s) return 0;
    // The scan runs once per process; sim_eng_rescan forces a fresh one.
    simshim_scan(kavoz_lua_vm(L));
    push_list(L, all_engines(s));
    return 1;
}

int sim_eng_rescan(lua_State *L)
{
    simshim_t *s = simshim_get();
    if (!s) return 0;
    simshim_rescan(kavoz_lua_vm(L));
    push_list(L, all_engines(s));
    return 1;
}

int sim_eng_load(lua_State *L)
{
    const char *file = luaL_checkstring(L, 1);
    if (!simshim_get()) return fail(L, "out of memory");
    const char *err = nullptr;
    simshim_eng *e = simshim_eng_load(kavoz_lua_vm(L), file, &err);
    if (!e) return fail(L, err ? err : "load failed");
    push_eng(L, e);
    return 1;
}

void unload(simshim_eng *e)
{
    simshim_eng_unload(e);
    // The record stays registered with its info, so it can be listed and loaded again.
    kavoz_Info("[sim] eng '%s' unloaded (%s, info kept)", e->name, e->file);
}

int sim_eng_unload(lua_State *L)
{
    simshim_t *s = simshim_get();
    if (!s) return 0;
    // The running core's library is never unloaded; it has to be stopped first.
    simshim_eng *runningEng = running_record(s);
    if (!lua_isnoneornil(L, 1)) {
        simshim_eng *e = simshim_eng_find_name(luaL_checkstring(L, 1));
        if (!e) return fail(L, "engine not found");
        if (!e->loaded) return fail(L, "not loaded");
        if (e == runningEng) return fail(L, "engine is running (sim_stop first)");
        unload(e);
        lua_pushboolean(L, 1);
        return 1;
    }
    // Without a name every loaded library but the running one is unloaded; none unloaded is a
    // failure.
    int n = 0;
    for (simshim_eng *e : all_engines(s)) {
        if (!e->loaded) continue;
        if (e == runningEng) {
            kavoz_Info("[sim] eng unload: '%s' running, skipped", e->name);
            continue;
        }
        unload(e);
        n++;
    }
    if (n == 0) return fail(L, "nothing unloaded");
    lua_pushboolean(L, 1);
    return 1;
}

int sim_eng_for_ext(lua_State *L)
{
    const char *ext = luaL_checkstring(L, 1);
    simshim_t *s = simshim_get();
    if (!s) return 0;
    simshim_scan(kavoz_lua_vm(L));
    struct Hit {
        simshim_eng *e;
        int32_t prio;
    };
    std::vector<Hit> hits;
    for (simshim_eng *e : all_engines(s)) {
        const kavoz_sim_route *r =
            route_of(e, [&](const char *x) { return strlen(x) == strlen(ext) && simshim_ends_with(x, ext); });
        if (r) hits.push_back({e, r->priority});
    }
    // Highest priority first; the stable sort keeps registry order on ties.
    std::stable_sort(hits.begin(), hits.end(), [](const Hit &a, const Hit &b) { return a.prio > b.prio; });
    std::vector<simshim_eng *> list;
    for (const Hit &h : hits) list.push_back(h.e);
    push_list(L, list);
    return 1;
}

const luaL_Reg kFuncs[] = {
    {"sim_start", sim_start},
    {"sim_run", sim_run},
    {"sim_draw", sim_draw},
    {"sim_ctrl", sim_ctrl},
    {"sim_input", sim_input},
    {"sim_pad_opt", sim_pad_opt},
    {"sim_mute", sim_mute},
    {"sim_pause", sim_pause},
    {"sim_reset", sim_reset},
    {"sim_stop", sim_stop},
    {"sim_info", sim_info},
    {"sim_eng_list", sim_eng_list},
    {"sim_eng_rescan", sim_eng_rescan},
    {"sim_eng_load", sim_eng_load},
    {"sim_eng_unload", sim_eng_unload},
    {"sim_eng_for_ext", sim_eng_for_ext},
    {nullptr, nullptr},
};

// A value in the state's registry whose collection (when the state closes)
// stops a core this VM runs.
const char kGuardKey[] = "kavoz.sim.guard";

// The userdata holds the VM pointer; forgetting the VM stops a core it runs.
int guard_gc(lua_State *L)
{
    kavoz_vm **vm = static_cast<kavoz_vm **>(lua_touserdata(L, 1));
    if (vm && *vm) simshim_forget_vm(*vm);
    return 0;
}

// One guard per Lua state: an existing key is left as it is. Kept in the registry, the userdata is
// collected only when the state closes.
void set_guard(kavoz_vm *vm, lua_State *L)
{
    if (lua_getfield(L, LUA_REGISTRYINDEX, kGuardKey) != LUA_TNIL) {
        lua_pop(L, 1);
        return;
    }
    lua_pop(L, 1);
    auto **slot = static_cast<kavoz_vm **>(kavoz_lua_newhandle(L, sizeof(kavoz_vm *), 0));
    *slot = vm;
    lua_createtable(L, 0, 1);
    lua_pushcfunction(L, guard_gc);
    lua_setfield(L, -2, "__gc");
    lua_setmetatable(L, -2);
    lua_setfield(L, LUA_REGISTRYINDEX, kGuardKey);
}

} // namespace

bool kavoz_sim_usemod(kavoz_vm *vm, lua_State *L)
{
    // Fails without a VM or when the process-wide record cannot be made.
    if (!vm || !simshim_get()) return false;
    set_guard(vm, L);
    for (const luaL_Reg *r = kFuncs; r->name; r++) registerLuaFunction(vm, r->func, r->name);
    return true;
}
