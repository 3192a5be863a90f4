// The API table: every global function carts see, registered in a fixed
// order, and the helpers meant for the BIOS carts.
#include <string.h>

#include "script/api/api.h"
#include "script/api/data.h"
#include "script/api/files.h"
#include "script/api/mem.h"

using namespace XLUA;

// Carts cannot run other files as code.
static int unknown_dofile(lua_State *L) { return luaL_error(L, "unknown method: \"dofile\"\n"); }

// Registered under "loadfile" in BiosItems, so the global of that name raises this error instead
// of loading anything.
static int unknown_loadfile(lua_State *L) { return luaL_error(L, "unknown method: \"loadfile\"\n"); }

// Globals of the API table, in registration order. Entries without an
// implementation yet are placeholders.

static const luaL_Reg ApiItems[] = {
    // drawing and text
    {"gb2312_to_utf8", kavoz_lua_gb2312_to_utf8},
    {"print", kavoz_lua_print},
    {"cls", kavoz_lua_cls},
    {"pset", kavoz_lua_pset},
    {"pget", kavoz_lua_pget},
    {"color", kavoz_lua_color},
    {"line", kavoz_lua_line},
    {"lines", kavoz_lua_lines},
    {"wline", kavoz_lua_wline},
    {"bezier", kavoz_lua_bezier},
    {"tline", kavoz_lua_tline},
    {"polygonfill", kavoz_lua_polygonfill},
    {"trifill", kavoz_lua_trifill},
    {"rectcls", kavoz_lua_rectcls},
    {"rectfill", kavoz_lua_rectfill},
    {"rect", kavoz_lua_rect},
    {"arc", kavoz_lua_arc},
    {"qrcode", kavoz_lua_qrcode},
    {"circ", kavoz_lua_circ},
    {"circfill", kavoz_lua_circfill},
    {"oval", kavoz_lua_oval},
    {"ovalfill", kavoz_lua_ovalfill},
    // sprites, map, palettes
    {"cursor", kavoz_lua_cursor},
    {"spr", kavoz_lua_spr},
    {"sspr", kavoz_lua_sspr},
    {"blit", kavoz_lua_blit},
    {"rotspr", kavoz_lua_rotspr},
    {"tspr", kavoz_lua_tspr},
    {"fget", kavoz_lua_fget},
    {"fset", kavoz_lua_fset},
    {"sget", kavoz_lua_sget},
    {"sset", kavoz_lua_sset},
    {"camera", kavoz_lua_camera},
    {"clip", kavoz_lua_clip},
    {"pal", kavoz_lua_pal},
    {"palt", kavoz_lua_palt},
    {"map", kavoz_lua_map},
    {"mget", kavoz_lua_mget},
    {"mset", kavoz_lua_mset},
    {"fillp", kavoz_lua_fillp},
    {"palrgb", kavoz_lua_palrgb},
    {"getcolor", kavoz_lua_getcolor},
    {"flip", kavoz_lua_flip},
    // input, time, sound
    {"btn", kavoz_lua_btn},
    {"btnp", kavoz_lua_btnp},
    {"btnpcfg", kavoz_lua_btnpcfg},
    {"inputcfg", kavoz_lua_inputcfg},
    {"touch", kavoz_lua_touch},
    {"touchdef", kavoz_lua_touchdef},
    {"time", kavoz_lua_time},
    {"utcsec", kavoz_lua_utcsec},
    {"utcdate", kavoz_lua_utcdate},
    {"t", kavoz_lua_time},
    {"sfx", kavoz_lua_sfx},
    {"music", kavoz_lua_music},
    {"wave", kavoz_lua_wave},
    // memory
    {"peek", kavoz_lua_peek},
    {"poke", kavoz_lua_poke},
    {"peek2", kavoz_lua_peek2},
    {"poke2", kavoz_lua_poke2},
    {"peek4", kavoz_lua_peek4},
    {"poke4", kavoz_lua_poke4},
    {"memcpy", kavoz_lua_memcpy},
    {"memset", kavoz_lua_memset},
    // status
    {"stat", kavoz_lua_stat},
    {"statctl", kavoz_lua_statctl},
    // services
    {"svcget", kavoz_lua_svcget},
    {"svcadd", kavoz_lua_svcadd},
    {"svcset", kavoz_lua_svcset},
    {"svcreq", kavoz_lua_svcreq},
    {"svcmon", kavoz_lua_svcmon},
    {"toidle", kavoz_lua_toidle},
    {"tofg", kavoz_lua_tofg},
    // host text
    {"drawTxt_h", kavoz_lua_drawTxt_h},
    // cart control
    {"printh", kavoz_lua_printh},
    {"run", kavoz_lua_run},
    {"reload", kavoz_lua_reload},
    {"load", kavoz_lua_load},
    {"reset", kavoz_lua_reset},
    {"cartdata", kavoz_lua_cartdata},
    {"dget", kavoz_lua_dget},
    {"dset", kavoz_lua_dset},
    {"dflush", kavoz_lua_dflush},
    {"rnd", kavoz_lua_rnd},
    {"srand", kavoz_lua_srand},
};
// Checked at compile time: adding or removing an ApiItems entry breaks the build until this count
// changes. Entries are counted, not distinct functions, so "time" and "t" count twice.
static_assert(sizeof(ApiItems) / sizeof(ApiItems[0]) == 85, "the API table has 85 entries");

// Helpers for the BIOS carts, registered after ApiItems as ordinary globals. Any entry whose name
// also appears in kavoz_luaapi_data is registered with that table's function instead of the one
// listed here. That includes the noop entries, which otherwise return nothing.
static const luaL_Reg BiosItems[] = {
    {"__cartinfo", kavoz_lua_cartinfo},
    {"__listcarts", kavoz_lua_listcarts},
    {"__getparams", kavoz_lua_getparams},
    {"__getbioserror", kavoz_lua_getbioserror},
    {"__loadprevcart", kavoz_lua_loadprevcart},
    {"__loadbioscart", kavoz_lua_loadbioscart},
    {"__loadsettingscart", kavoz_lua_loadsettingscart},
    {"__togglepausemenu", kavoz_lua_togglepausemenu},
    {"__resetcart", kavoz_lua_resetcart},
    {"__resread", kavoz_lua_resread},
    {"__reslist", kavoz_lua_reslist},
    {"__cfgread", kavoz_lua_cfgread},
    {"__cfgwrite", kavoz_lua_cfgwrite},
    {"__cfgdel", kavoz_lua_cfgdel},
    {"dofile", unknown_dofile},
    {"loadfile", unknown_loadfile},
    {"compress", noop},
    {"decompress", noop},
    {"md5sum", noop},
    {"md5sumhexa", noop},
    {"b64encode", noop},
    {"b64decode", noop},
    {"sha1sum", noop},
    {"sha1sumhexa", noop},
    {"usemod", kavoz_lua_usemod},
};

// Every entry becomes a global closure with the VM as upvalue 1. ApiItems go first, then
// BiosItems, so a later entry with a name already set overwrites that global. Lua's own dofile and
// loadfile, if already opened, are overwritten the same way.
void kavoz_lua_initLuaAPI(kavoz_vm *vm)
{
    for (const luaL_Reg &r : ApiItems) registerLuaFunction(vm, r.func, r.name);
    // kavoz_luaapi_data is scanned linearly up to an entry whose name is null. The scan does not
    // stop at a match, so if a name repeats there, the last match wins.
    for (const luaL_Reg &r : BiosItems) {
        lua_CFunction fn = r.func;
        // Data helpers are plain functions from their own table.
        for (const luaL_Reg *d = kavoz_luaapi_data; d->name; d++)
            if (strcmp(d->name, r.name) == 0) fn = d->func;
        // A function taken from the data table gets the VM as upvalue 1 too.
        registerLuaFunction(vm, fn, r.name);
    }
}
