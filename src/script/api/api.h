// The script functions of the API table, the table that registers them
// (with the BIOS helpers) as globals, and the opener of the extension
// globals (math helpers, fonts and whatever modules start-up added).
#pragma once

#include "script/binding.h"

struct kavoz_vm;
struct kavoz_ram;

// Registers the API table and the BIOS helpers as globals of the VM's state.
void kavoz_lua_initLuaAPI(kavoz_vm *vm);

// Points {x1, y1, x2, y2, ...} of the table at idx as integers, at most
// maxPoints; an odd length reads the last y as 0. The point count, or -1
// when the value is no table.
int kavoz_lua_table_points(XLUA::lua_State *L, int idx, size_t maxPoints, int16_t *xs, int16_t *ys);
// The argument forms of `line` read from position `first` on: nothing
// (forget the line end), c, x1 y1 [c] from the stored line end, or
// x0 y0 x1 y1 [c]; `draw` draws one segment.
typedef void (*kavoz_lua_line_fn)(kavoz_ram *ram, void *user, int32_t x0, int32_t y0, int32_t x1, int32_t y1,
                                  uint32_t colour);
int kavoz_lua_line_args(XLUA::lua_State *L, int first, kavoz_lua_line_fn draw, void *user);

// Drawing.
int kavoz_lua_cls(XLUA::lua_State *L);
int kavoz_lua_pset(XLUA::lua_State *L);
int kavoz_lua_pget(XLUA::lua_State *L);
int kavoz_lua_color(XLUA::lua_State *L);
int kavoz_lua_line(XLUA::lua_State *L);
int kavoz_lua_lines(XLUA::lua_State *L);
int kavoz_lua_wline(XLUA::lua_State *L);
int kavoz_lua_bezier(XLUA::lua_State *L);
int kavoz_lua_polygonfill(XLUA::lua_State *L);
int kavoz_lua_trifill(XLUA::lua_State *L);
int kavoz_lua_arc(XLUA::lua_State *L);
int kavoz_lua_oval(XLUA::lua_State *L);
int kavoz_lua_ovalfill(XLUA::lua_State *L);
int kavoz_lua_tline(XLUA::lua_State *L);
int kavoz_lua_tspr(XLUA::lua_State *L);
int kavoz_lua_rectcls(XLUA::lua_State *L);
int kavoz_lua_rect(XLUA::lua_State *L);
int kavoz_lua_rectfill(XLUA::lua_State *L);
int kavoz_lua_circ(XLUA::lua_State *L);
int kavoz_lua_circfill(XLUA::lua_State *L);
int kavoz_lua_qrcode(XLUA::lua_State *L);
int kavoz_lua_flip(XLUA::lua_State *L);

// Sprites, map and pixel blocks.
int kavoz_lua_spr(XLUA::lua_State *L);
int kavoz_lua_sspr(XLUA::lua_State *L);
int kavoz_lua_blit(XLUA::lua_State *L);
int kavoz_lua_rotspr(XLUA::lua_State *L);
int kavoz_lua_fget(XLUA::lua_State *L);
int kavoz_lua_fset(XLUA::lua_State *L);
int kavoz_lua_sget(XLUA::lua_State *L);
int kavoz_lua_sset(XLUA::lua_State *L);
int kavoz_lua_map(XLUA::lua_State *L);
int kavoz_lua_mget(XLUA::lua_State *L);
int kavoz_lua_mset(XLUA::lua_State *L);

// Drawing state and palettes.
int kavoz_lua_cursor(XLUA::lua_State *L);
int kavoz_lua_camera(XLUA::lua_State *L);
int kavoz_lua_clip(XLUA::lua_State *L);
int kavoz_lua_fillp(XLUA::lua_State *L);
int kavoz_lua_pal(XLUA::lua_State *L);
int kavoz_lua_palt(XLUA::lua_State *L);
int kavoz_lua_palrgb(XLUA::lua_State *L);
int kavoz_lua_getcolor(XLUA::lua_State *L);
// Text and fonts.
int kavoz_lua_print(XLUA::lua_State *L);
int kavoz_lua_drawTxt_h(XLUA::lua_State *L);
int kavoz_lua_gb2312_to_utf8(XLUA::lua_State *L);
// The font module: metatable LUAXFONT_MT and the globals font_add,
// font_close and font_shrink of the VM.
void kavoz_lua_open_font(kavoz_vm *vm);

// Input and time.
int kavoz_lua_btn(XLUA::lua_State *L);
int kavoz_lua_btnp(XLUA::lua_State *L);
int kavoz_lua_btnpcfg(XLUA::lua_State *L);
int kavoz_lua_inputcfg(XLUA::lua_State *L);
int kavoz_lua_touch(XLUA::lua_State *L);
int kavoz_lua_touchdef(XLUA::lua_State *L);
int kavoz_lua_time(XLUA::lua_State *L);
int kavoz_lua_utcsec(XLUA::lua_State *L);
int kavoz_lua_utcdate(XLUA::lua_State *L);

// Sound and microphone.
int kavoz_lua_sfx(XLUA::lua_State *L);
int kavoz_lua_music(XLUA::lua_State *L);
int kavoz_lua_wave(XLUA::lua_State *L);
int kavoz_lua_micpoll(XLUA::lua_State *L);
// The microphone callback handed to the host's pollMicBuffer; `user` is the
// Lua state of a running micpoll. Pushes what the kind yields.
int micdata2lua(void *user, int kind, int codec, void *data, int count);

// Status.
int kavoz_lua_stat(XLUA::lua_State *L);
int kavoz_lua_statctl(XLUA::lua_State *L);

// Gamepads: the functions of usemod "pad" and "padmag", in registration
// order, each list ending in a null entry.
extern const XLUA::luaL_Reg kavoz_lua_pad_funcs[];
extern const XLUA::luaL_Reg kavoz_lua_padmag_funcs[];
void pad_push_dev(XLUA::lua_State *L, const struct kavoz_pad_dev_t *dev);

// Services.
int kavoz_lua_svcget(XLUA::lua_State *L);
int kavoz_lua_svcadd(XLUA::lua_State *L);
int kavoz_lua_svcset(XLUA::lua_State *L);
int kavoz_lua_svcreq(XLUA::lua_State *L);
int kavoz_lua_svcmon(XLUA::lua_State *L);
int kavoz_lua_toidle(XLUA::lua_State *L);
int kavoz_lua_tofg(XLUA::lua_State *L);

// Cart control and BIOS helpers.
int kavoz_lua_printh(XLUA::lua_State *L);
int kavoz_lua_run(XLUA::lua_State *L);
int kavoz_lua_load(XLUA::lua_State *L);
int kavoz_lua_reset(XLUA::lua_State *L);
int kavoz_lua_listcarts(XLUA::lua_State *L);
int kavoz_lua_getparams(XLUA::lua_State *L);
int kavoz_lua_getbioserror(XLUA::lua_State *L);
int kavoz_lua_loadprevcart(XLUA::lua_State *L);
int kavoz_lua_loadbioscart(XLUA::lua_State *L);
int kavoz_lua_loadsettingscart(XLUA::lua_State *L);
int kavoz_lua_togglepausemenu(XLUA::lua_State *L);
int kavoz_lua_resetcart(XLUA::lua_State *L);

// Modules.
int kavoz_lua_usemod(XLUA::lua_State *L);
// Globals of the extension libraries, set before the API table.
void kavoz_lua_open_extensions(XLUA::lua_State *L);
