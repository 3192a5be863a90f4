#include "console/startup.h"

#include <string.h>

#include "b2d/b2d.h"
#include "base/containers.h"
#include "cart/blob_codecs.h"
#include "cart/cart.h"
#include "cart/rom.h"
#include "cjson/cjson.h"
#include "easing/easing.h"
#include "img/image.h"
#include "img/still.h"
#include "net/net.h"
#include "script/binding.h"
#include "script/runtime.h"
#include "sim/sim.h"
#include "text/font_draw.h"
#include "text/glyph.h"
#include "text/truetype.h"
#include "vg/vg.h"

bool kavoz_startup_compile_lua(const char *text, size_t len, bool strip, std::string *out, std::string *error)
{
    if (!text || !out) return false;
    kavoz_buffer buf;
    memset(&buf, 0, sizeof buf);
    bool ok = kavoz_lua_dump_code(&buf, text, len, strip, error);
    if (ok) out->append(reinterpret_cast<const char *>(buf.data), static_cast<size_t>(buf.length));
    kavoz_buffer_free(&buf, 1);
    return ok;
}

static void open_json(XLUA::lua_State *L) { kavoz_cjson_open(L); }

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

void kavoz_startup_modules(void)
{
    kavoz_lua_add_extension(open_json);
    kavoz_lua_add_extension(open_easing);
    kavoz_lua_add_extension(open_img);
    kavoz_lua_add_extension(open_lottie);
    kavoz_lua_add_usemod("net", kavoz_net_usemod);
    kavoz_lua_add_usemod("b2d", kavoz_b2d_usemod);
    kavoz_lua_add_usemod("sim", kavoz_sim_usemod);
    kavoz_lua_add_usemod("vg", kavoz_vg_usemod);
}

void kavoz_startup_init(void)
{
    kavoz_startup_modules();
    kavoz_font_init();
    kavoz_disp_set_ttf_lookup(kavoz_font_ttf_lookup);
    kavoz_rom_set_code_compiler(kavoz_startup_compile_lua);
    kavoz_pcm_install_blob_codecs();
    kavoz_cart_set_png_decoder(kavoz_img_decode_sheet);
}
