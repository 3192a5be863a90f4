// Input and time bindings: buttons with their repeat settings, the pointer,
// touch regions, the cart clock and the host's calendar.
#include <stdlib.h>
#include <string.h>
#include <time.h>

#include "display/ram.h"
#include "script/api/api.h"
#include "script/binding.h"
#include "vm/host.h"
#include "vm/vm.h"

using namespace XLUA;

// ---------------------------------------------------------------------------
// Buttons

static int button(lua_State *L, uint8_t bits)
{
    // With no arguments the whole 8-bit mask is returned.
    if (lua_gettop(L) == 0) {
        lua_pushinteger(L, bits);
        return 1;
    }
    // The index is masked to 0..31, but only 0..7 can be true: 9 reads false and 33 reads as
    // button 1.
    lua_Integer i = kavoz_lua_int(L, 1) & 31;
    // Only player 0 reads buttons; a player argument whose low byte is 0, such as 256, also counts
    // as player 0.
    bool player0 = lua_isnoneornil(L, 2) || (kavoz_lua_int(L, 2) & 0xff) == 0;
    lua_pushboolean(L, player0 && i < 8 && ((bits >> i) & 1));
    return 1;
}

int kavoz_lua_btn(lua_State *L)
{
    kavoz_vm *vm = kavoz_lua_vm(L);
    // btn reads the held mask and btnp the pressed mask; both read 0 without a VM.
    return button(L, vm ? vm->input.held : 0);
}

int kavoz_lua_btnp(lua_State *L)
{
    kavoz_vm *vm = kavoz_lua_vm(L);
    return button(L, vm ? vm->input.pressed : 0);
}

int kavoz_lua_btnpcfg(lua_State *L)
{
    kavoz_vm *vm = kavoz_lua_vm(L);
    if (!vm || !vm->ram) return 0;
    kavoz_hwstate *hw = vm->ram->hwstate;
    // The old values are saved first so they can be returned; an absent argument keeps its old
    // setting.
    uint8_t delay = hw->btnp_delay, interval = hw->btnp_interval;
    // New values keep only their low 8 bits.
    uint8_t newDelay = static_cast<uint8_t>(kavoz_lua_optint(L, 1, delay));
    uint8_t newInterval = static_cast<uint8_t>(kavoz_lua_optint(L, 2, interval));
    hw->btnp_delay = newDelay;
    hw->btnp_interval = newInterval;
    lua_pushinteger(L, delay);
    lua_pushinteger(L, interval);
    return 2;
}

int kavoz_lua_inputcfg(lua_State *L)
{
    kavoz_vm *vm = kavoz_lua_vm(L);
    if (!vm || !vm->ram) return 0;
    kavoz_drawstate *ds = vm->ram->drawstate;
    uint8_t mode = ds->input_mode;
    // As with btnpcfg, the mode before the change is returned.
    ds->input_mode = static_cast<uint8_t>(kavoz_lua_optint(L, 1, mode));
    lua_pushinteger(L, mode);
    return 1;
}

// ---------------------------------------------------------------------------
// Pointer and touch regions

int kavoz_lua_touch(lua_State *L)
{
    kavoz_vm *vm = kavoz_lua_vm(L);
    if (!vm) return 0;
    const kavoz_input &in = vm->input;
    lua_pushinteger(L, in.x);
    lua_pushinteger(L, in.y);
    lua_pushinteger(L, in.mouseButtons);
    lua_pushinteger(L, in.touchId);
    lua_pushinteger(L, in.touchValue);
    // The wheel is pushed as an unsigned byte, so -1 reads 255.
    lua_pushinteger(L, static_cast<uint8_t>(in.wheel));
    return 6;
}

static int16_t table_i16(lua_State *L, int t, lua_Integer k)
{
    // The read is raw, so metamethods are never called; the value keeps 16 bits.
    lua_rawgeti(L, t, k);
    int16_t v = static_cast<int16_t>(kavoz_lua_int(L, -1));
    lua_pop(L, 1);
    return v;
}

int kavoz_lua_touchdef(lua_State *L)
{
    kavoz_vm *vm = kavoz_lua_vm(L);
    if (!vm) return 0;
    // With fewer than six arguments every region is cleared instead of one being set.
    if (lua_gettop(L) < 6) {
        kavoz_vm_hotrect_clear(vm);
    } else {
        kavoz_hotrect r;
        // Zeroing first leaves every field that is not set below defined.
        memset(&r, 0, sizeof r);
        r.id = static_cast<uint16_t>(kavoz_lua_int(L, 1));
        r.user = static_cast<uint16_t>(kavoz_lua_int(L, 2));
        // The value defaults to 1.
        r.value = static_cast<uint16_t>(kavoz_lua_optint(L, 7, 1));
        if (lua_istable(L, 3)) {
            lua_Unsigned len = lua_rawlen(L, 3);
            // A table of any other length leaves the region's kind and shape zeroed.
            if (len >= 6 && len <= 2 * KAVOZ_HOTRECT_MAX_POINTS) {
                r.kind = KAVOZ_HOTRECT_POLY;
                // The point count is half the length, rounded down.
                r.poly.count = static_cast<int32_t>(len / 2);
                for (lua_Unsigned k = 0; 2 * k < len && k < KAVOZ_HOTRECT_MAX_POINTS; k++) {
                    r.poly.xs[k] = table_i16(L, 3, static_cast<lua_Integer>(2 * k + 1));
                    r.poly.ys[k] = table_i16(L, 3, static_cast<lua_Integer>(2 * k + 2));
                }
            }
        } else {
            r.kind = KAVOZ_HOTRECT_RECT;
            r.rect.left = static_cast<int16_t>(kavoz_lua_int(L, 3));
            r.rect.top = static_cast<int16_t>(kavoz_lua_int(L, 4));
            r.rect.right = static_cast<int16_t>(kavoz_lua_int(L, 5));
            r.rect.bottom = static_cast<int16_t>(kavoz_lua_int(L, 6));
        }
        kavoz_vm_hotrect_set(vm, &r);
    }
    // The region count after the change is returned in both cases.
    lua_pushinteger(L, static_cast<lua_Integer>(vm->hotRegions.count));
    return 1;
}

// ---------------------------------------------------------------------------
// Time

int kavoz_lua_time(lua_State *L)
{
    kavoz_vm *vm = kavoz_lua_vm(L);
    // When there is no VM or the target fps is not positive, 30 is used: 90 frames at 30 give 3.0
    // seconds.
    float fps = vm && vm->targetFps > 0 ? static_cast<float>(vm->targetFps) : 30.0f;
    lua_pushnumber(L, vm ? static_cast<float>(vm->frameCount) / fps : 0.0f);
    return 1;
}

static int64_t host_utc(lua_State *L)
{
    kavoz_vm *vm = kavoz_lua_vm(L);
    return vm && vm->host ? vm->host->utcSec : 0;
}

int kavoz_lua_utcsec(lua_State *L)
{
    // The time is cut to 32 bits and read as unsigned, so the result is always between 0 and 2^32
    // - 1.
    lua_pushinteger(L, static_cast<lua_Integer>(static_cast<uint32_t>(host_utc(L))));
    return 1;
}

static void set_field(lua_State *L, const char *key, int value)
{
    lua_pushinteger(L, value);
    lua_setfield(L, -2, key);
}

// The conversions the C library defines: single letters, then the E and O
// modified forms (two characters each).
static const char *const kSingleConversions = "aAbBcCdDeFgGhHIjmMnprRStTuUVwWxXyYzZ%";
static const char *const kModifiedConversions[] = {"Ec", "EC", "Ex", "EX", "Ey", "EY", "Od", "Oe", "OH", "OI",
                                                   "Om", "OM", "OS", "Ou", "OU", "OV", "Ow", "OW", "Oy"};

// Length of the conversion that starts at `s` (after the '%'), 0 when it is
// not one the C library defines.
static size_t conversion_length(const char *s, size_t left)
{
    // The check for '\0' is needed because strchr also finds the string's terminator.
    if (left >= 1 && s[0] != '\0' && strchr(kSingleConversions, s[0])) return 1;
    if (left >= 2)
        for (const char *m : kModifiedConversions)
            if (s[0] == m[0] && s[1] == m[1]) return 2;
    return 0;
}

int kavoz_lua_utcdate(lua_State *L)
{
    size_t flen = 0;
    const char *fmt = luaL_optlstring(L, 1, "%c", &flen);
    int64_t now = host_utc(L);
    // A second argument, when given, must be an integer time; otherwise the host clock is used.
    time_t t = static_cast<time_t>(lua_isnoneornil(L, 2) ? static_cast<lua_Integer>(now) : luaL_checkinteger(L, 2));
    const char *end = fmt + flen;
    bool utc = false;
    // A leading '!' selects UTC through gmtime_r; otherwise localtime_r is used.
    if (fmt < end && *fmt == '!') {
        utc = true;
        fmt++;
    }
    struct tm tmv;
    struct tm *stm = utc ? gmtime_r(&t, &tmv) : localtime_r(&t, &tmv);
    if (!stm) {
        lua_pushnil(L);
        return 1;
    }
    // "*t" returns a table in place of text; month, wday and yday are made 1-based, and year is
    // tm_year plus 1900.
    if (static_cast<size_t>(end - fmt) == 2 && fmt[0] == '*' && fmt[1] == 't') {
        lua_createtable(L, 0, 9);
        set_field(L, "sec", stm->tm_sec);
        set_field(L, "min", stm->tm_min);
        set_field(L, "hour", stm->tm_hour);
        set_field(L, "day", stm->tm_mday);
        set_field(L, "month", stm->tm_mon + 1);
        set_field(L, "year", stm->tm_year + 1900);
        set_field(L, "wday", stm->tm_wday + 1);
        set_field(L, "yday", stm->tm_yday + 1);
        // isdst is set only when the C library knows it, that is when tm_isdst is 0 or more.
        if (stm->tm_isdst >= 0) {
            lua_pushboolean(L, stm->tm_isdst);
            lua_setfield(L, -2, "isdst");
        }
        return 1;
    }
    luaL_Buffer b;
    luaL_buffinit(L, &b);
    while (fmt < end) {
        if (*fmt != '%' || fmt + 1 >= end) {
            // Plain characters, and a '%' that ends the format, are copied.
            luaL_addchar(&b, *fmt++);
            continue;
        }
        fmt++;
        size_t n = conversion_length(fmt, static_cast<size_t>(end - fmt));
        if (n == 0) {
            // Conversions the C library leaves undefined never reach it.
            char bad[3] = {fmt[0], fmt + 1 < end ? fmt[1] : '\0', '\0'};
            return luaL_argerror(L, 1, lua_pushfstring(L, "invalid conversion specifier '%%%s'", bad));
        }
        // Each conversion is formatted on its own, so strftime only ever sees a specifier it
        // defines.
        char spec[4] = {'%', fmt[0], n == 2 ? fmt[1] : '\0', '\0'};
        char out[200];
        // strftime returns 0 when a result does not fit in 200 bytes, and then nothing is added
        // for that conversion.
        size_t len = strftime(out, sizeof out, spec, stm);
        luaL_addlstring(&b, out, len);
        fmt += n;
    }
    luaL_pushresult(&b);
    return 1;
}
