#pragma once
// Shared by the cart and ROM modules only.

#include <stdint.h>
#include <stdio.h>

#include <string>

#include "kavoz_log.h"

struct kavoz_cart;

// Reads a whole file (in-memory files included) into `out`. Returns 0 on
// success, -1 when it cannot be opened, -2 when it cannot be read whole or is
// larger than KAVOZ_ROM_DATA_CAP.
int kavoz_cart_read_file(const char *name, const char *path, std::string *out);

static inline uint32_t kavoz_rd_be32(const uint8_t *p) {
    return (uint32_t)p[0] << 24 | (uint32_t)p[1] << 16 | (uint32_t)p[2] << 8 | p[3];
}
static inline void kavoz_wr_be32(uint8_t *p, uint32_t v) {
    p[0] = (uint8_t)(v >> 24);
    p[1] = (uint8_t)(v >> 16);
    p[2] = (uint8_t)(v >> 8);
    p[3] = (uint8_t)v;
}
