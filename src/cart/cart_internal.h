#pragma once
// Shared by the cart and ROM modules only.

#include <stdint.h>
#include <stdio.h>

#include <string>

#include "base/log.h"

struct kavoz_cart;
struct kavoz_vm;

// Reads a whole file (in-memory files included) into `out`. Returns 0 on
// success, -1 when it cannot be opened, -2 when it cannot be read whole or is
// larger than KAVOZ_ROM_DATA_CAP, -3 when it is larger than `most` (looked at
// before it is read).
int kavoz_cart_read_file(const char *name, const char *path, std::string *out, size_t most = SIZE_MAX);

// kavoz_cart_load that also hands back the ROM image it wrote beside a text
// cart (compiled); `image` stays empty when none was written.
kavoz_cart *kavoz_cart_load_keep(kavoz_vm *vm, const char *name, const char *dir, std::string *image);
// kavoz_cart_export that also hands back the bytes written (on success only).
bool kavoz_cart_export_keep(const kavoz_cart *cart, const char *path, bool compile, std::string *image);
// Writes `bytes` to a temporary file beside `path` that then replaces it;
// nothing is left behind on failure.
bool kavoz_rom_write_file(const char *path, const std::string &bytes);

static inline uint32_t kavoz_rd_be32(const uint8_t *p)
{
    return (uint32_t)p[0] << 24 | (uint32_t)p[1] << 16 | (uint32_t)p[2] << 8 | p[3];
}
static inline void kavoz_wr_be32(uint8_t *p, uint32_t v)
{
    p[0] = (uint8_t)(v >> 24);
    p[1] = (uint8_t)(v >> 16);
    p[2] = (uint8_t)(v >> 8);
    p[3] = (uint8_t)v;
}
