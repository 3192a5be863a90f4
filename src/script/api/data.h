// Data helpers for carts: zlib compression with every stream parameter
// (`compress`, `decompress`), MD5 and SHA-1 digests (`md5sum`,
// `md5sumhexa`, `sha1sum`, `sha1sumhexa`) and Base64 (`b64encode`,
// `b64decode`). They do not use the VM; the runtime registers them with the
// API globals.
#pragma once

#include <stddef.h>

#include "xlua.h"

// Largest text `decompress` produces; a stream that would give more fails
// like any other bad stream.
constexpr size_t KAVOZ_DECOMPRESS_MAX = 16u << 20;

// The functions above, ending with a null entry.
extern const XLUA::luaL_Reg kavoz_luaapi_data[];
