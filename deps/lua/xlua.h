// Lua's C interface for project code: the headers are included inside
// namespace XLUA, where the library itself was compiled.
#pragma once
#include <limits.h>
#include <stdarg.h>
#include <stddef.h>
#include <stdint.h>
#include <stdio.h>

namespace XLUA {
#include "lua.h"
#include "lualib.h"
#include "lauxlib.h"
}  // namespace XLUA
