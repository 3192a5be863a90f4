// Opening the vector graphics module.
#include "vg/vg.h"

#include "vg/canvas.h"
#include "vg/engine.h"
#include "vg/font.h"
#include "vg/paint.h"
#include "vg/shapes.h"

using namespace XLUA;

namespace {

// Name and C function for each global the module sets; luaopen_kavoz_thorvg walks this table in
// order.
const luaL_Reg kVgGlobals[] = {
    {"vg_new", kavoz_vg_new},
    {"vg_rect", kavoz_vg_rect},
    {"vg_circle", kavoz_vg_circle},
    {"vg_ellipse", kavoz_vg_ellipse},
    {"vg_line", kavoz_vg_line},
    {"vg_poly", kavoz_vg_poly},
    {"vg_path", kavoz_vg_path},
    {"vg_text", kavoz_vg_text},
    {"vg_scene", kavoz_vg_scene},
    {"vg_load_picture", kavoz_vg_load_picture},
    {"vg_load_picture_data", kavoz_vg_load_picture_data},
    {"vg_load_anim", kavoz_vg_load_anim},
    {"vg_load_picture_raw", kavoz_vg_load_picture_raw},
    {"vg_load_picture_img", kavoz_vg_load_picture_img},
    {"vg_font_load", kavoz_vg_font_load},
    {"vg_font_load_data", kavoz_vg_font_load_data},
};

} // namespace

int luaopen_kavoz_thorvg(kavoz_vm *vm, lua_State *L)
{
    // The engine and all three metatables are set up before any global is set.
    kavoz_thorvg_init();
    kavoz_vg_canvas_metatable(L);
    kavoz_vg_paint_metatable(L);
    kavoz_vg_font_metatable(L);
    for (const luaL_Reg &r : kVgGlobals) {
        // For each entry the VM pointer is pushed, kavoz_vg_push_weighed is given r.func, and
        // lua_setglobal stores the value left on top under r.name.
        lua_pushlightuserdata(L, vm);
        kavoz_vg_push_weighed(L, r.func);
        lua_setglobal(L, r.name);
    }
    return 0;
}

bool kavoz_vg_usemod(kavoz_vm *vm, lua_State *L)
{
    // The stack top is saved and restored, so the caller's stack ends as it began whatever the
    // opener leaves on it.
    int top = lua_gettop(L);
    luaopen_kavoz_thorvg(vm, L);
    lua_settop(L, top);
    return true;
}
