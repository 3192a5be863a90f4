// Writing ROM files: a cart's ROM written whole to a temporary file that
// replaces the target only when every byte made it.
#include "cart/rom_file.h"

#include <stdio.h>
#include <unistd.h>

#include <string>

#include "base/log.h"
#include "cart/cart.h"
#include "cart/cart_internal.h"
#include "cart/rom.h"

// ---------------------------------------------------------------- files

static bool file_write(void *ctx, const void *data, size_t n) { return n == 0 || fwrite(data, 1, n, (FILE *)ctx) == n; }

static bool string_write(void *ctx, const void *data, size_t n)
{
    ((std::string *)ctx)->append((const char *)data, n);
    return true;
}

bool kavoz_rom_write_file(const char *path, const std::string &bytes)
{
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

bool kavoz_cart_export_keep(const kavoz_cart *cart, const char *path, bool compile, std::string *image)
{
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

bool kavoz_cart_export(const kavoz_cart *cart, const char *path, bool compile)
{
    return kavoz_cart_export_keep(cart, path, compile, nullptr);
}
