// lua-cjson in one C++ translation unit inside namespace XLUA, built against
// the project's Lua. Its C system headers come first, outside the namespace;
// Lua's headers come through xlua.h, so cjson's own includes of them are
// no-ops inside the namespace. Lua errors raised here unwind as exceptions.
#include <assert.h>
#include <limits.h>
#include <math.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>

#include "xlua.h"

namespace XLUA {
#include "strbuf.c"
#include "fpconv.c"
#include "lua_cjson.c"
}  // namespace XLUA
