// Writing ROM files: a cart's ROM replaces the target whole, only when
// every byte made it.
#include "cart/rom_file.h"

#include <string>

#include "base/io.h"
#include "base/log.h"
#include "cart/cart.h"
#include "cart/cart_internal.h"
#include "cart/rom.h"

// ---------------------------------------------------------------- files

static bool string_write(void *ctx, const void *data, size_t n)
{
    ((std::string *)ctx)->append((const char *)data, n);
    // Appending to a string cannot come up short, so this sink always reports success; a false
    // result from kavoz_rom_write_cart then never comes from this sink.
    return true;
}

bool kavoz_rom_write_file(const char *path, const std::string &bytes)
{
    if (kavoz_io_replace_file(path, bytes.data(), bytes.size())) return true;
    kavoz_Error("!!!ROM GEN FAIL, can't write %s!!!", path);
    return false;
}

bool kavoz_cart_export_keep(const kavoz_cart *cart, const char *path, bool compile, std::string *image)
{
    if (!cart || !path || !*path) return false;
    kavoz_Info("!!!ROM GEN %s!!!", path);
    // A cart without ramdef has no known layout, and kavoz_rom_write_cart needs one.
    if (!cart->ramdef) return false;
    std::string bytes;
    kavoz_rom_sink sink = {string_write, &bytes};
    // The whole ROM is built in memory first, so the file at path is replaced only once every
    // chunk was produced.
    if (!kavoz_rom_write_cart(cart, &sink, compile)) return false;
    if (!kavoz_rom_write_file(path, bytes)) return false;
    // The caller's image receives the bytes only after the file write succeeded; on any failure it
    // is left untouched.
    if (image) *image = std::move(bytes);
    return true;
}

bool kavoz_cart_export(const kavoz_cart *cart, const char *path, bool compile)
{
    return kavoz_cart_export_keep(cart, path, compile, nullptr);
}
