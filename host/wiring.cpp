/*
 * Registers the optional script modules and the PNG sheet decoder with the engine, and runs the
 * engine start-up after them.
 */
#include "host/wiring.h"

#include "b2d/b2d.h"
#include "cart/cart.h"
#include "cjson/cjson.h"
#include "console/startup.h"
#include "easing/easing.h"
#include "img/image.h"
#include "img/still.h"
#include "net/net.h"
#include "script/binding.h"
#include "sim/sim.h"
#include "vg/vg.h"

static void open_json(XLUA::lua_State *L) { kavoz_cjson_open(L); }

// luaopen_kavoz_easing may leave values on the stack, so the stack top is restored afterwards.
// open_img and open_lottie do the same.
static void open_easing(XLUA::lua_State *L)
{
    int top = XLUA::lua_gettop(L);
    luaopen_kavoz_easing(L);
    XLUA::lua_settop(L, top);
}

static void open_img(XLUA::lua_State *L)
{
    int top = XLUA::lua_gettop(L);
    luaopen_kavoz_img(L);
    XLUA::lua_settop(L, top);
}

static void open_lottie(XLUA::lua_State *L)
{
    int top = XLUA::lua_gettop(L);
    luaopen_kavoz_rlottie_compact(L);
    XLUA::lua_settop(L, top);
}

// The four extensions run for every cart state. The usemod entries are only opened when a cart
// asks for them by name.
void kavoz_wiring_install(void)
{
    kavoz_lua_add_extension(open_json);
    kavoz_lua_add_extension(open_easing);
    kavoz_lua_add_extension(open_img);
    kavoz_lua_add_extension(open_lottie);
    kavoz_lua_add_usemod("net", kavoz_net_usemod);
    kavoz_lua_add_usemod("b2d", kavoz_b2d_usemod);
    kavoz_lua_add_usemod("sim", kavoz_sim_usemod);
    kavoz_lua_add_usemod("vg", kavoz_vg_usemod);
    kavoz_cart_set_png_decoder(kavoz_img_decode_sheet);
}

void kavoz_wiring_init(void)
{
    // The wiring is installed before kavoz_startup_init, so the modules and decoder are in place
    // when start-up runs.
    kavoz_wiring_install();
    kavoz_startup_init();
}
