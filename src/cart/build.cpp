// The ROM build mode: load a cart and write its ROM, without running it.
#include "cart/build.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>

#include <string>

#include "base/listing.h"
#include "base/log.h"
#include "cart/cart.h"
#include "cart/cart_internal.h"
#include "cart/rom.h"
#include "cart/rom_file.h"

// ---------------------------------------------------------------- ROM build mode

// The line of a Lua compile message ("[string \"...\"]:12: ..."), 0 when none;
// *rest takes the text after the place.
static int message_line(const std::string &msg, std::string *rest)
{
    *rest = msg;
    size_t close = msg.find("]:");
    size_t at = close == std::string::npos ? msg.find(':') : close + 1;
    if (at == std::string::npos) return 0;
    int line = atoi(msg.c_str() + at + 1);
    size_t colon = msg.find(": ", at + 1);
    if (line > 0 && colon != std::string::npos) *rest = msg.substr(colon + 2);
    return line;
}

// Why a cart has no ROM; *failed (when given) takes the code that did not
// compile, or stays null.
static std::string failure_reason(const kavoz_cart *cart, const char **failed, uint32_t *failedLen)
{
    if (!cart || !cart->ramdef) return "the cart names no display spec, so it has no ROM form";
    if (cart->header.version > KAVOZ_ROM_MAX_VERSION)
        return "the cart's version " + std::to_string(cart->header.version) + " is above " +
               std::to_string(KAVOZ_ROM_MAX_VERSION) + ", the highest a ROM holds";
    const struct {
        const char *code;
        uint32_t len;
        const char *section;
        const kavoz_cart_lines *lines;
    } chunks[] = {{cart->lua_code, cart->lua_len, "__lua__", &cart->lua_lines},
                  {cart->svc_code, cart->svc_len, "__svc__", &cart->svc_lines}};
    for (const auto &c : chunks) {
        if (!c.code || !c.len) continue;
        if (c.code[0] == '\x1b' && !(cart->flags & KAVOZ_CART_FLAG_ROM_CODE))
            return std::string("the code in ") + c.section + " is precompiled: a ROM is built from text";
        std::string bin, error, what;
        if (kavoz_rom_compile(c.code, c.len, &bin, &error)) continue;
        if (failed) *failed = c.code, *failedLen = c.len;
        int line = message_line(error, &what);
        uint32_t fileLine = line > 0 ? kavoz_cart_file_line(c.lines, (uint32_t)line) : 0;
        char text[160];
        if (fileLine)
            snprintf(text, sizeof text, "compile error in %s at line %d (%s:%u)", c.section, line,
                     cart->name ? cart->name : "", fileLine);
        else if (line > 0)
            snprintf(text, sizeof text, "compile error in %s at line %d", c.section, line);
        else
            snprintf(text, sizeof text, "compile error in %s", c.section);
        return what.empty() ? std::string(text) : std::string(text) + ": " + what;
    }
    return "the ROM file could not be written";
}

// True when `out` is the very file (by any path or link) the cart was read
// from, when that is not a ROM, or one its directives read: writing there
// would put the ROM in the place of a source it was built from. A ROM is
// read whole before it is written again, so rebuilding one in place loses
// nothing.
static bool overwrites_source(const kavoz_cart *cart, const std::string &out)
{
    struct stat dst;
    if (stat(out.c_str(), &dst) != 0) return false;
    // (nor a file its directives read: "#include" and the like)
    for (uint32_t i = 0; i < cart->read_count; i++)
        if (cart->read_files[i].dev == (uint64_t)dst.st_dev && cart->read_files[i].ino == (uint64_t)dst.st_ino)
            return true;
    const char *name = cart->name ? cart->name : "";
    size_t n = strlen(name);
    if (n >= 4 && strcmp(name + n - 4, ".rom") == 0) return false;
    struct stat src;
    return cart->path && stat(cart->path, &src) == 0 && src.st_dev == dst.st_dev && src.st_ino == dst.st_ino;
}

std::string kavoz_build_failure_reason(const kavoz_cart *cart) { return failure_reason(cart, nullptr, nullptr); }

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
    if (overwrites_source(cart, path)) {
        kavoz_Error("gen rom(%s) fail.", path.c_str());
        kavoz_Error("gen rom(%s): the output is a file the cart is made of, which the ROM would replace", path.c_str());
        kavoz_cart_delete(cart);
        return -1;
    }
    bool ok;
    if (compile && !image.empty()) {
        kavoz_Info("!!!ROM GEN %s!!!", path.c_str());
        ok = kavoz_rom_write_file(path.c_str(), image);
    } else {
        ok = kavoz_cart_export(cart, path.c_str(), compile != 0);
    }
    if (!ok) {
        kavoz_Error("gen rom(%s) fail.", path.c_str());
        const char *failed = nullptr;
        uint32_t failedLen = 0;
        kavoz_Error("gen rom(%s): %s", path.c_str(), failure_reason(cart, &failed, &failedLen).c_str());
        // The code that does not compile, with its line numbers.
        if (failed) kavoz_dbg_print_src(failed, failedLen, 80, true);
    }
    kavoz_cart_delete(cart);
    return ok ? 0 : -1;
}
