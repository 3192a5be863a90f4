// The ROM build mode: load a cart and write its ROM, without running it.
#include "cart/build.h"

#include <string>

#include "base/log.h"
#include "cart/cart.h"
#include "cart/cart_internal.h"
#include "cart/rom_file.h"

// ---------------------------------------------------------------- ROM build mode

int kavoz_build_rom(const char *name, const char *dir, const char *out, int compile)
{
    // Loading a text cart writes its compiled ROM beside it; that image is
    // the one to write again when the build compiles too.
    std::string image;
    kavoz_cart *cart = kavoz_cart_load_keep(nullptr, name, dir, &image);
    if (!cart) return -1;
    if (cart->err && cart->errtxt && cart->errtxt[0]) {
        kavoz_Error("load %s%s EIE:%s", dir ? dir : "", name ? name : "", cart->errtxt);
        kavoz_cart_delete(cart);
        return -1;
    }
    std::string path = out && *out ? std::string(out) : std::string(cart->path ? cart->path : "") + ".rom";
    bool ok;
    if (compile && !image.empty()) {
        kavoz_Info("!!!ROM GEN %s!!!", path.c_str());
        ok = kavoz_rom_write_file(path.c_str(), image);
    } else {
        ok = kavoz_cart_export(cart, path.c_str(), compile != 0);
    }
    if (!ok) kavoz_Error("gen rom(%s) fail.", path.c_str());
    kavoz_cart_delete(cart);
    return ok ? 0 : -1;
}
