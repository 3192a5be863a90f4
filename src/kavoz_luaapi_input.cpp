// Input and time bindings: buttons and the cart clock.
#include "kavoz_core.h"
#include "kavoz_luaapi_cxx.h"
#include "kavoz_luaapi_funcs.h"

using namespace XLUA;

static int button(lua_State *L, uint8_t bits)
{
    // With no arguments the whole bit mask comes back as an integer.
    if (lua_gettop(L) == 0) {
        lua_pushinteger(L, bits);
        return 1;
    }
    // The index wraps modulo 32, yet only 0 to 7 can be true: 33 reads as button 1, 9 always gives
    // false.
    lua_Integer i = kavoz_lua_int(L, 1) & 31;
    // Only player 0 has buttons: absent, nil or any number whose low byte is 0, so 256 counts as
    // player 0.
    bool player0 = lua_isnoneornil(L, 2) || (kavoz_lua_int(L, 2) & 0xff) == 0;
    lua_pushboolean(L, player0 && i < 8 && ((bits >> i) & 1));
    return 1;
}

int kavoz_lua_btn(lua_State *L)
{
    kavoz_vm *vm = kavoz_lua_vm(L);
    return button(L, vm ? vm->input.held : 0);
}

int kavoz_lua_btnp(lua_State *L)
{
    kavoz_vm *vm = kavoz_lua_vm(L);
    return button(L, vm ? vm->input.pressed : 0);
}

int kavoz_lua_time(lua_State *L)
{
    kavoz_vm *vm = kavoz_lua_vm(L);
    // Seconds are frames over the target rate, 30 fps when it is unset; 90 frames at 30 fps give
    // 3.0.
    float fps = vm && vm->targetFps > 0 ? static_cast<float>(vm->targetFps) : 30.0f;
    lua_pushnumber(L, vm ? static_cast<float>(vm->frameCount) / fps : 0.0f);
    return 1;
}
