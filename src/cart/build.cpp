// Writing ROM files: a cart's ROM written whole to a temporary file that
// replaces the target, and the ROM build mode.
#include "cart/rom.h"

#include <stdio.h>
#include <unistd.h>

#include <string>

#include "base/log.h"
#include "cart/cart.h"
#include "cart/cart_internal.h"

// ---------------------------------------------------------------- files

static bool file_write(void *ctx, const void *data, size_t n) {
    return n == 0 || fwrite(data, 1, n, (FILE *)ctx) == n;
}

static bool string_write(void *ctx, const void *data, size_t n) {
    ((std::string *)ctx)->append((const char *)data, n);
    return true;
}

bool kavoz_rom_write_file(const char *path, const std::string &bytes) {
    std::string tmp = std::string(path) + ".tmp";
    FILE *f = fopen(tmp.c_str(), "wb");
    if (!f) {
        kavoz_Error("!!!ROM GEN FAIL, can't open %s!!!", path);
        return false;
    }
    kavoz_rom_sink sink = {file_write, f};
    bool ok = sink.write(sink.ctx, bytes.data(), bytes.size());
    ok = (fflush(f) == 0) && ok;
    ok = (fclose(f) == 0) && ok;
    if (ok && rename(tmp.c_str(), path) != 0) {
        kavoz_Error("!!!ROM GEN FAIL, can't write %s!!!", path);
        ok = false;
    }
    if (!ok) unlink(tmp.c_str());
    return ok;
}

bool kavoz_cart_export_keep(const kavoz_cart *cart, const char *path, bool compile, std::string *image) {
    if (!cart || !path || !*path) return false;
    kavoz_Info("!!!ROM GEN %s!!!", path);
    if (!cart->ramdef) return false;
    std::string bytes;
    kavoz_rom_sink sink = {string_write, &bytes};
    if (!kavoz_rom_write_cart(cart, &sink, compile)) return false;
    if (!kavoz_rom_write_file(path, bytes)) return false;
    if (image) *image = std::move(bytes);
    return true;
}

bool kavoz_cart_export(const kavoz_cart *cart, const char *path, bool compile) {
    return kavoz_cart_export_keep(cart, path, compile, nullptr);
}

// ---------------------------------------------------------------- ROM build mode

int kavoz_build_rom(const char *name, const char *dir, const char *out, int compile) {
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

