// The ROM build mode: load a cart and write its ROM, without running it.
#include "cart/build.h"

#include <stdio.h>
#include <stdlib.h>

#include <string>

#include "base/log.h"
#include "cart/cart.h"
#include "cart/cart_internal.h"
#include "cart/rom.h"
#include "cart/rom_file.h"

// ---------------------------------------------------------------- ROM build mode

// The line of a Lua compile message ("[string \"...\"]:12: ..."), 0 when none.
static int message_line(const std::string &msg)
{
    size_t close = msg.find("]:");
    size_t at = close == std::string::npos ? msg.find(':') : close + 1;
    if (at == std::string::npos) return 0;
    return atoi(msg.c_str() + at + 1);
}

std::string kavoz_build_failure_reason(const kavoz_cart *cart)
{
    if (!cart || !cart->ramdef) return "the cart names no display spec, so it has no ROM form";
    const struct {
        const char *code;
        uint32_t len;
        const char *section;
    } chunks[] = {{cart->lua_code, cart->lua_len, "__lua__"}, {cart->svc_code, cart->svc_len, "__svc__"}};
    for (const auto &c : chunks) {
        if (!c.code || !c.len) continue;
        std::string bin, error;
        if (kavoz_rom_compile(c.code, c.len, &bin, &error)) continue;
        int line = message_line(error);
        char text[96];
        if (line > 0)
            snprintf(text, sizeof text, "compile error in %s at line %d", c.section, line);
        else
            snprintf(text, sizeof text, "compile error in %s", c.section);
        return text;
    }
    return "the ROM file could not be written";
}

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
    if (!ok) {
        kavoz_Error("gen rom(%s) fail.", path.c_str());
        kavoz_Error("gen rom(%s): %s", path.c_str(), kavoz_build_failure_reason(cart).c_str());
    }
    kavoz_cart_delete(cart);
    return ok ? 0 : -1;
}
