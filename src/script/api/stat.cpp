// Status bindings: `stat` answers questions about the engine, the host and
// the synthesiser; `statctl` reads and tunes drawing, input and Opus settings
// by four-character keys.
#include <math.h>
#include <string.h>

#include "display/ram.h"
#include "script/api/api.h"
#include "script/binding.h"
#include "vm/host.h"
#include "vm/vm.h"

using namespace XLUA;

// ---------------------------------------------------------------------------
// stat

static uint64_t perf_freq(kavoz_host *host)
{
    // A host without a GetPerfFreq operation is treated like one that reports 0, so it also ends
    // up with a frequency of 1.
    uint64_t f = host->ops->GetPerfFreq ? host->ops->GetPerfFreq(host) : 0;
    return f ? f : 1; // a host that reports 0 would divide by zero
}

// A host without a GetPerfCount operation reads as a count of 0, so the timing answers below then
// report 0.
static uint64_t perf_count(kavoz_host *host) { return host->ops->GetPerfCount ? host->ops->GetPerfCount(host) : 0; }

static bool channel_idle(const kavoz_audio_channel &ch)
{
    // Casting to uint16_t before the comparison makes a negative sfx wrap to a large value, so it
    // also reads as idle.
    return static_cast<uint16_t>(ch.sfx) >= KAVOZ_AUDIO_SFX_COUNT;
}

// Answers of the host's clock and counters; false when n is not one of them.
static bool stat_host(lua_State *L, kavoz_vm *vm, int n, int *results)
{
    // Without a host, each answer here still pushes its values, with every value as zero.
    kavoz_host *host = vm->host;
    *results = 1;
    switch (n) {
    case 1: lua_pushnumber(L, host ? kavoz_host_load(host) : 0.0f); return true;
    case 7: lua_pushnumber(L, host ? static_cast<float>(kavoz_vm_getFps(vm)) : 0.0f); return true;
    case 12: {
        if (!host) {
            lua_pushinteger(L, 0);
            return true;
        }
        // Milliseconds since the counter's origin. With a frequency of 10,000,000 and a count of
        // 25,000,000, perMs is 10,000 and the answer is 2,500. A frequency below 1000 gives perMs
        // 0, so the count is divided by 1.
        uint64_t perMs = perf_freq(host) / 1000;
        lua_pushinteger(L, static_cast<lua_Integer>(perf_count(host) / (perMs ? perMs : 1)));
        return true;
    }
    case 89: {
        if (!host) {
            lua_pushinteger(L, 0);
            lua_pushnumber(L, 0.0f);
            *results = 2;
            return true;
        }
        // Two results: whole seconds, then the fraction of a second. With a count of 25,000,000
        // and a frequency of 10,000,000, these are 2 and 0.5.
        uint64_t count = perf_count(host), freq = perf_freq(host);
        lua_pushinteger(L, static_cast<lua_Integer>(count / freq));
        lua_pushnumber(L, static_cast<float>(static_cast<double>(count % freq) / static_cast<double>(freq)));
        *results = 2;
        return true;
    }
    // Length of the previous frame in seconds, from the two frame start stamps measured in counter
    // ticks.
    case 97:
        lua_pushnumber(L, host ? static_cast<float>(static_cast<double>(host->frameStart - host->prevFrameStart) /
                                                    static_cast<double>(perf_freq(host)))
                               : 0.0f);
        return true;
    default: break;
    }
    // 90 to 96 index the local time fields in order, so 93 gives the hour and 96 the weekday.
    if (n >= 90 && n <= 96) {
        const kavoz_host_tm *tm = host ? &host->localTime : nullptr;
        int32_t v = 0;
        if (tm) {
            const int32_t fields[] = {tm->year, tm->mon, tm->mday, tm->hour, tm->min, tm->sec, tm->wday};
            v = fields[n - 90];
        }
        lua_pushinteger(L, v);
        return true;
    }
    return false;
}

// Answers of the synthesiser; false when n is not one of them.
static bool stat_audio(lua_State *L, const kavoz_audio_state &a, int n)
{
    int m = n >= 46 ? n - 30 : n; // 46 to 56 mirror 16 to 26
    // After mirroring, 48 becomes 18 and reads channel 2's sfx. An idle channel reports -1 instead
    // of its stale index.
    if (m >= 16 && m <= 19) {
        const kavoz_audio_channel &ch = a.ch[m - 16];
        lua_pushnumber(L, channel_idle(ch) ? -1.0f : static_cast<float>(ch.sfx));
        return true;
    }
    if (m >= 20 && m <= 23) {
        const kavoz_audio_channel &ch = a.ch[m - 20];
        // The channel's position is truncated toward zero, so 3.9 reads as 3.
        lua_pushnumber(L, channel_idle(ch) ? -1.0f : truncf(ch.pos));
        return true;
    }
    switch (m) {
    // Any negative pattern is reported as -1.
    case 24: lua_pushinteger(L, a.pattern < 0 ? -1 : a.pattern); return true;
    case 25: lua_pushinteger(L, a.patterns_played); return true;
    case 26: {
        float ticks = static_cast<float>(a.speed) * a.position;
        // The range check comes before the cast because converting an out-of-range float to
        // int32_t is undefined. The int16_t cast then keeps only the low 16 bits as a signed
        // value, so 40000 ticks read as -25536.
        int32_t t = (ticks > -2147483648.0f && ticks < 2147483648.0f) ? static_cast<int32_t>(ticks) : 0;
        lua_pushinteger(L, static_cast<int16_t>(t));
        return true;
    }
    default: return false;
    }
}

int kavoz_lua_stat(lua_State *L)
{
    kavoz_vm *vm = kavoz_lua_vm(L);
    lua_Integer n = kavoz_lua_int(L, 1);
    // No VM, or an index outside 0 to 122, answers 0.
    if (!vm || n < 0 || n > 122) {
        lua_pushinteger(L, 0);
        return 1;
    }
    int k = static_cast<int>(n);
    int results = 1;
    // The audio ranges are tried before the host ones. The host answers may push two values, which
    // is why their count is returned.
    if ((k >= 46 && k <= 56) || (k >= 16 && k <= 26)) {
        if (stat_audio(L, vm->audio, k)) return 1;
    }
    if (stat_host(L, vm, k, &results)) return results;
    const kavoz_input &in = vm->input;
    switch (k) {
    case 0:
        // In KiB, what counts toward the state's memory ceiling: Lua's own
        // memory and what its images, canvases and pictures hold outside it.
        lua_gc(L, LUA_GCCOLLECT, 0);
        // Collecting first keeps garbage out of the figure. When the state reports no tracked
        // usage, Lua's own count is used: KiB plus the leftover bytes divided by 1024.
        if (size_t used = kavoz_lua_mem_used(L))
            lua_pushnumber(L, static_cast<float>(static_cast<double>(used) / 1024.0));
        else
            lua_pushnumber(L, static_cast<float>(lua_gc(L, LUA_GCCOUNT, 0)) +
                                  static_cast<float>(lua_gc(L, LUA_GCCOUNTB, 0)) / 1024.0f);
        break;
    // Each of the following indices answers with a fixed value, regardless of engine state.
    case 2: lua_pushnumber(L, 0.5f); break;
    case 4: lua_pushliteral(L, ""); break;
    case 5: lua_pushnumber(L, 14.0f); break;
    case 6: lua_pushstring(L, vm->loadParam ? vm->loadParam : ""); break;
    case 8: lua_pushnumber(L, static_cast<float>(vm->targetFps)); break;
    case 28:
    case 120:
    case 121:
    case 122: lua_pushboolean(L, 0); break;
    case 29: lua_pushnumber(L, 0.0f); break;
    // True whenever the low byte of the key code is non-zero.
    case 30: lua_pushboolean(L, (in.key & 0xff) != 0); break;
    case 31: lua_pushstring(L, in.keyText ? in.keyText : ""); break;
    case 32: lua_pushnumber(L, in.x); break;
    case 33: lua_pushnumber(L, in.y); break;
    case 34: lua_pushnumber(L, in.mouseButtons); break;
    case 100: lua_pushstring(L, vm->loadBreadcrumb ? vm->loadBreadcrumb : ""); break;
    case 108: lua_pushnumber(L, 32.0f); break;
    // Every other index in range answers 0.
    default: lua_pushinteger(L, 0); break;
    }
    return 1;
}

// ---------------------------------------------------------------------------
// statctl

namespace {

// One statctl call's view of its arguments. Each handler pushes the old value, and writes the new
// one only when set is true.
struct Ctl {
    kavoz_vm *vm;
    lua_State *L;
    bool set; // a second argument was given

    // Argument 2 is read afresh as an integer at each call.
    lua_Integer value() const { return kavoz_lua_int(L, 2); }

    // A byte field of RAM: returns the old value, stores the low 8 bits.
    int byte(uint8_t &field) const
    {
        // The old value is pushed even when writing. A value of 0x1FF stores 0xFF.
        uint8_t old = field;
        if (set) field = static_cast<uint8_t>(value());
        lua_pushinteger(L, old);
        return 1;
    }
};

// At 8 bpp the value packs two bytes: 0x0F3C sets color_mask to 0x3C and read_mask8 to 0x0F. At
// other depths only color_mask is read and written.
int ctl_colm(const Ctl &c, kavoz_ram *ram)
{
    kavoz_hwstate *hw = ram->hwstate;
    if (ram->def->bpp == 8) {
        uint16_t old = static_cast<uint16_t>(hw->color_mask | (hw->read_mask8 << 8));
        if (c.set) {
            uint16_t v = static_cast<uint16_t>(c.value());
            hw->color_mask = static_cast<uint8_t>(v);
            hw->read_mask8 = static_cast<uint8_t>(v >> 8);
        }
        lua_pushinteger(c.L, old);
        return 1;
    }
    return c.byte(hw->color_mask);
}

// Codes 1 and 2 map to 2049 and 2051, and anything else maps to 2048. The inverse below reads an
// unknown stored value as code 0.
uint16_t app_code_to_value(lua_Integer code) { return code == 1 ? 2049 : code == 2 ? 2051 : 2048; }

int app_value_to_code(uint16_t app) { return app == 2049 ? 1 : app == 2051 ? 2 : 0; }

// Opus settings; false when the key is not one of them.
bool ctl_opus(const Ctl &c, const char *key, int *results)
{
    // Both configurations are fetched up front, even when the key turns out not to be an Opus key.
    kavoz_opus_cfg &enc = *kavoz_vm_opus_cfg(c.vm, true);
    kavoz_opus_cfg &dec = *kavoz_vm_opus_cfg(c.vm, false);
    lua_State *L = c.L;
    *results = 1;
    if (!memcmp(key, "oers", 4) || !memcmp(key, "odrs", 4)) {
        // The second key letter picks the configuration: 'e' selects the encoder and 'd' the
        // decoder.
        kavoz_opus_cfg &cfg = key[1] == 'e' ? enc : dec;
        lua_pushinteger(L, cfg.sample_rate);
        if (c.set) {
            lua_Integer v = c.value();
            // A negative value restores 16000. Other values are truncated to 16 bits, so 70000 is
            // stored as 4464.
            cfg.sample_rate = v < 0 ? 16000 : static_cast<uint16_t>(v);
        }
        return true;
    }
    if (!memcmp(key, "oedm", 4) || !memcmp(key, "oddm", 4)) {
        kavoz_opus_cfg &cfg = key[1] == 'e' ? enc : dec;
        // Read back as int8_t, so stored values from 128 to 255 read as negative.
        lua_pushinteger(L, static_cast<int8_t>(cfg.frame_ms));
        if (c.set) {
            lua_Integer v = c.value();
            cfg.frame_ms = v < 0 ? 60 : static_cast<uint8_t>(v);
        }
        return true;
    }
    if (!memcmp(key, "oecp", 4)) {
        lua_pushinteger(L, static_cast<int8_t>(enc.complexity));
        if (c.set) {
            lua_Integer v = c.value();
            enc.complexity = v < 0 ? 6 : static_cast<uint8_t>(v);
        }
        return true;
    }
    if (!memcmp(key, "oeap", 4)) {
        lua_pushinteger(L, app_value_to_code(enc.application));
        if (c.set) enc.application = app_code_to_value(c.value());
        return true;
    }
    if (!memcmp(key, "oebt", 4)) {
        lua_pushinteger(L, enc.bitrate);
        if (c.set) {
            lua_Integer v = c.value();
            // A negative bitrate is stored as 0.
            enc.bitrate = v < 0 ? 0 : static_cast<int32_t>(v);
        }
        return true;
    }
    if (!memcmp(key, "orst", 4)) {
        // Only 0 or 1 is passed through to kavoz_vm_opus_drop; anything else, or no argument,
        // passes -1. The answer is always true.
        int which = c.set ? static_cast<int>(c.value()) : -1;
        kavoz_vm_opus_drop(c.vm, which == 0 || which == 1 ? which : -1);
        lua_pushboolean(L, 1);
        return true;
    }
    return false;
}

} // namespace

int kavoz_lua_statctl(lua_State *L)
{
    kavoz_vm *vm = kavoz_lua_vm(L);
    size_t len = 0;
    // The key must be a string at least 4 bytes long. Only its first 4 bytes are compared, so
    // "dfpsX" matches "dfps".
    const char *key = lua_type(L, 1) == LUA_TSTRING ? lua_tolstring(L, 1, &len) : nullptr;
    if (!vm || !key || len < 4) {
        lua_pushinteger(L, 0);
        return 1;
    }
    // An explicit nil as the second argument still counts as a write; only an absent argument is a
    // read.
    Ctl c{vm, L, !lua_isnone(L, 2)};
    int results = 1;
    // The Opus keys and "dfps" work without RAM; all the keys after them need it.
    if (ctl_opus(c, key, &results)) return results;
    if (!memcmp(key, "dfps", 4)) {
        bool old = kavoz_g_dbgShowFps != 0;
        if (c.set) kavoz_g_dbgShowFps = lua_toboolean(L, 2) ? 1 : 0;
        lua_pushboolean(L, old);
        return 1;
    }
    kavoz_ram *ram = vm->ram;
    if (!ram) {
        lua_pushinteger(L, 0);
        return 1;
    }
    kavoz_drawstate *ds = ram->drawstate;
    kavoz_hwstate *hw = ram->hwstate;
    if (!memcmp(key, "altc", 4)) {
        uint32_t old = ds->alt_color;
        if (c.set) ds->alt_color = static_cast<uint32_t>(c.value());
        // The 32-bit colour is returned as signed, so 0xFFFFFFFF reads as -1.
        lua_pushinteger(L, static_cast<lua_Integer>(static_cast<int32_t>(old)));
        return 1;
    }
    // Each of these keys names one byte of draw or hardware state, and all of them share
    // Ctl::byte.
    struct ByteKey {
        const char *key;
        uint8_t *field;
    } const bytes[] = {
        {"nedf", &hw->control_byte}, {"tlmx", &ds->tline_off_x},  {"tlmy", &ds->tline_off_y},
        {"tlmw", &ds->tline_wrap_w}, {"tlmh", &ds->tline_wrap_h}, {"sprm", &hw->sprite_source},
        {"scrm", &hw->draw_target},  {"mapw", &hw->map_width},
    };
    for (const ByteKey &b : bytes)
        if (!memcmp(key, b.key, 4)) return c.byte(*b.field);
    if (!memcmp(key, "colm", 4)) return ctl_colm(c, ram);
    // An unknown key answers 0 and changes nothing.
    lua_pushinteger(L, 0);
    return 1;
}
