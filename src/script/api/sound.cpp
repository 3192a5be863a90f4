// Sound bindings: sound effects and music through the synthesiser, the
// cart's own PCM through the VM's queue, and the microphone.
#include <limits.h>
#include <string.h>

#include "display/ram.h"
#include "script/api/api.h"
#include "script/binding.h"
#include "vm/host.h"
#include "vm/vm.h"

using namespace XLUA;

// A number argument truncated toward zero (non-numbers 0; values beyond the
// int range saturate instead of overflowing).
static int trunc_arg(lua_State *L, int idx, int absent)
{
    if (lua_isnone(L, idx)) return absent;
    lua_Number v = lua_tonumber(L, idx);
    if (!(v == v)) return 0;
    if (v >= static_cast<lua_Number>(INT_MAX)) return INT_MAX;
    if (v <= static_cast<lua_Number>(INT_MIN)) return INT_MIN;
    return static_cast<int>(v);
}

int kavoz_lua_sfx(lua_State *L)
{
    kavoz_vm *vm = kavoz_lua_vm(L);
    if (!vm) return 0;
    int n = trunc_arg(L, 1, 0);
    int channel = trunc_arg(L, 2, -1);
    int offset = trunc_arg(L, 3, 0);
    kavoz_audio_sfx(&vm->audio, n, channel, offset);
    return 0;
}

int kavoz_lua_music(lua_State *L)
{
    kavoz_vm *vm = kavoz_lua_vm(L);
    if (!vm || !vm->ram) return 0;
    int n = trunc_arg(L, 1, 0);
    int fade = trunc_arg(L, 2, 0);
    int mask = trunc_arg(L, 3, 0);
    kavoz_audio_music(&vm->audio, vm->ram->music, vm->ram->sfx, n, static_cast<int16_t>(fade),
                      static_cast<int16_t>(mask));
    return 0;
}

int kavoz_lua_wave(lua_State *L)
{
    kavoz_vm *vm = kavoz_lua_vm(L);
    if (!vm) return 0;
    uint32_t consumed = 0;
    if (lua_isstring(L, 1)) {
        size_t len = 0;
        const char *data = lua_tolstring(L, 1, &len);
        lua_Integer first = kavoz_lua_optint(L, 2, 1);
        lua_Integer last = kavoz_lua_optint(L, 3, static_cast<lua_Integer>(len));
        lua_Integer type = kavoz_lua_optint(L, 4, 0);
        lua_Integer rate = kavoz_lua_optint(L, 5, 0);
        lua_Integer bits = kavoz_lua_optint(L, 6, 0);
        if (last > static_cast<lua_Integer>(len)) last = static_cast<lua_Integer>(len);
        if (first < 1 || last < first) {
            lua_pushinteger(L, 0);
            lua_pushinteger(L, 0);
            return 2;
        }
        uint32_t count = static_cast<uint32_t>(last - first + 1);
        int32_t r = kavoz_vm_wave(vm, reinterpret_cast<const uint8_t *>(data) + (first - 1), count, rate, bits, type,
                                  &consumed);
        lua_pushinteger(L, r);
        lua_pushinteger(L, static_cast<lua_Integer>(consumed));
        return 2;
    }
    lua_pushinteger(L, kavoz_vm_wave(vm, nullptr, 0, 0, 0, 0, &consumed));
    lua_pushinteger(L, 0);
    return 2;
}

// ---------------------------------------------------------------------------
// Microphone

// Runs while the host holds its microphone lock, inside micpoll's call (so
// the VM is micpoll's upvalue). It only encodes and pushes values; the host
// releases its lock with a scoped guard should a push raise an error.
int micdata2lua(void *user, int kind, int codec, void *data, int count)
{
    lua_State *L = static_cast<lua_State *>(user);
    kavoz_vm *vm = L ? kavoz_lua_vm(L) : nullptr;
    if (!vm) return 0;
    switch (kind) {
    case KAVOZ_MIC_RESET: kavoz_vm_opus_encoder_reset(vm); return 0;
    case KAVOZ_MIC_SAMPLES: {
        if (!data || count <= 0) return 0;
        const uint8_t *out = nullptr;
        uint32_t n = kavoz_vm_mic_encode(vm, codec, static_cast<uint8_t *>(data), static_cast<uint32_t>(count), &out);
        if (n == 0 || !out) return 0;
        lua_pushlstring(L, reinterpret_cast<const char *>(out), n);
        return static_cast<int>(n);
    }
    case KAVOZ_MIC_SPECTRUM: {
        if (!data) return 0;
        const kavoz_mic_spectrum *sp = static_cast<const kavoz_mic_spectrum *>(data);
        lua_pushinteger(L, sp->mean);
        lua_pushinteger(L, sp->peakBin);
        lua_pushinteger(L, sp->peakValue);
        if (count == 1) {
            lua_pushinteger(L, sp->mag[0]);
        } else if (count > 1) {
            int n = count < 128 ? count : 128;
            lua_createtable(L, n, 0);
            for (int i = 0; i < n; i++) {
                lua_pushinteger(L, sp->mag[i]);
                lua_rawseti(L, -2, i + 1);
            }
        }
        return 0;
    }
    default: return 0;
    }
}

int kavoz_lua_micpoll(lua_State *L)
{
    kavoz_vm *vm = kavoz_lua_vm(L);
    kavoz_host *host = vm ? vm->host : nullptr;
    if (!host || !host->ops->pollMicBuffer) return 0;
    int mode = static_cast<int>(kavoz_lua_optint(L, 1, 3));
    int count = static_cast<int>(kavoz_lua_optint(L, 2, 16000));
    int codec = static_cast<int>(kavoz_lua_optint(L, 3, 0));
    if (codec == 3) {
        // At most two frames' worth of samples for the encoder.
        const kavoz_opus_cfg *cfg = kavoz_vm_opus_cfg(vm, true);
        int f = cfg->frame_ms * cfg->sample_rate;
        if (f >= 1000 && count >= f / 1000 * 2) count = f / 1000 * 2;
    }
    if (mode == KAVOZ_MIC_COUNT) {
        lua_pushinteger(L, host->ops->pollMicBuffer(host, mode, count, codec, micdata2lua, L));
        return 1;
    }
    // Room for everything the callback pushes, made before the host locks.
    luaL_checkstack(L, 8, "micpoll");
    int top = lua_gettop(L);
    host->ops->pollMicBuffer(host, mode, count, codec, micdata2lua, L);
    return lua_gettop(L) - top;
}
