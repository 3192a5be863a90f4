// The program's wiring: the modules a cart's Lua state gets and the sheet
// decoder of text carts, as the program and every VM test install them.
#include <gtest/gtest.h>

#include "cart/cart.h"
#include "host/wiring.h"
#include "img/still.h"
#include "script/binding.h"
#include "vm_fixture.h"

TEST(Wiring, AddsTheUsemodModulesAndTheSheetDecoder)
{
    // Takes out whatever decoder is installed, so the last check can see which one the install put
    // in and then hand the earlier one back for later tests.
    kavoz_cart_png_decoder before = kavoz_cart_set_png_decoder(nullptr);
    kavoz_wiring_install();
    // Each name must resolve to a registered module; the unknown name shows that lookup gives
    // null, not a fallback.
    for (const char *name : {"net", "b2d", "sim", "vg"}) EXPECT_NE(kavoz_lua_find_usemod(name), nullptr) << name;
    EXPECT_EQ(kavoz_lua_find_usemod("nosuch"), nullptr);
    EXPECT_EQ(kavoz_cart_set_png_decoder(before), &kavoz_img_decode_sheet);
}

using WiredVm = VmFixture;

TEST_F(WiredVm, ACartSeesEveryModuleOfTheProgram)
{
    // A cart with an empty draw function is enough to create the Lua state that eval runs in.
    write("start.lua", "function _draw() end\n");
    load("start.lua");
    ASSERT_EQ(lastError(), "");
    const struct {
        const char *expr;
        const char *want;
    } rows[] = {
        {"type(cjson) .. type(cjson.encode) .. type(cjson_safe)", "tablefunctiontable"},
        {"type(anim_calc) .. type(anim_effect) .. AnimLinear", "functionfunction1"},
        {"type(img_load) .. type(img_gif_next)", "functionfunction"},
        {"type(rlottie_load) .. type(rlottie_draw)", "functionfunction"},
        {"usemod('net')", "true"},
        {"usemod('b2d')", "true"},
        {"usemod('vg')", "true"},
        {"usemod('sim')", "true"},
        {"select('#', usemod('nosuch'))", "0"},
    };
    // Rows joining type() results test several globals in one eval; the last row counts usemod's
    // results, so an unknown module returns no value at all, not nil or false.
    for (const auto &r : rows) EXPECT_EQ(eval(r.expr), r.want) << r.expr;
}
