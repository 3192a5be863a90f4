// Text bindings: print, host text, GB2312 conversion and cart fonts.
#include <string.h>

#include "base/containers.h"
#include "base/log.h"
#include "base/textcode.h"
#include "display/ram.h"
#include "script/api/api.h"
#include "script/binding.h"
#include "text/truetype.h"
#include "vm/host.h"
#include "vm/text.h"
#include "vm/vm.h"

using namespace XLUA;

// ---------------------------------------------------------------------------
// print and drawTxt_h

// The text of argument 1: strings and numbers as tostring gives them,
// booleans "true"/"false", functions "[function]", nil "[nil]", anything
// else empty. Stays valid while argument 1 is on the stack.
static const char *text_arg(lua_State *L, size_t *len)
{
    switch (lua_type(L, 1)) {
    case LUA_TSTRING:
    case LUA_TNUMBER: return lua_tolstring(L, 1, len);
    case LUA_TBOOLEAN: *len = lua_toboolean(L, 1) ? 4 : 5; return lua_toboolean(L, 1) ? "true" : "false";
    case LUA_TFUNCTION: *len = 10; return "[function]";
    case LUA_TNIL: *len = 5; return "[nil]";
    default: *len = 0; return "";
    }
}

struct TextArgs {
    int32_t x, y;
    uint32_t colour, flags;
    int32_t size;
    char fontBuf[33];
    const char *font;
};

// x, y, c, flags, size (optional integers) and font (optional string) from
// position 2 on, with the draw state's values as defaults.
static void read_text_args(lua_State *L, kavoz_ram *ram, bool hostFont, TextArgs *a)
{
    const kavoz_drawstate *d = ram->drawstate;
    a->x = kavoz_lua_optint(L, 2, d->cursor_x);
    a->y = kavoz_lua_optint(L, 3, d->cursor_y);
    a->colour = static_cast<uint32_t>(kavoz_lua_optint(L, 4, static_cast<int32_t>(d->pen)));
    a->flags = static_cast<uint32_t>(kavoz_lua_optint(L, 5, static_cast<int32_t>(d->print_flags)));
    a->size = kavoz_lua_optint(L, 6, d->text_size);
    if (hostFont)
        kavoz_disp_host_font_name(ram, a->fontBuf);
    else
        kavoz_disp_font_name(ram, a->fontBuf);
    a->font = luaL_optstring(L, 7, a->fontBuf);
}

int kavoz_lua_print(lua_State *L)
{
    kavoz_vm *vm = kavoz_lua_vm(L);
    int n = lua_gettop(L);
    if (!vm || !vm->ram || n == 0) return 0;
    kavoz_ram *ram = vm->ram;
    size_t len = 0;
    const char *text = text_arg(L, &len);
    TextArgs a;
    if (n == 2) {
        const kavoz_drawstate *d = ram->drawstate;
        a.colour = static_cast<uint32_t>(kavoz_lua_optint(L, 2, static_cast<int32_t>(d->pen)));
        a.x = d->cursor_x;
        a.y = d->cursor_y;
        a.flags = d->print_flags;
        a.size = d->text_size;
        kavoz_disp_font_name(ram, a.fontBuf);
        a.font = a.fontBuf;
    } else {
        read_text_args(L, ram, false, &a);
    }
    int32_t r = kavoz_vm_print(vm, text, static_cast<int32_t>(len > INT32_MAX ? INT32_MAX : len), a.x, a.y, a.colour,
                               a.flags, a.size, a.font);
    lua_pushinteger(L, r);
    return 1;
}

int kavoz_lua_drawTxt_h(lua_State *L)
{
    kavoz_vm *vm = kavoz_lua_vm(L);
    if (!vm || !vm->ram || lua_gettop(L) == 0) return 0;
    size_t len = 0;
    const char *text = text_arg(L, &len);
    int32_t length = static_cast<int32_t>(len > INT32_MAX ? INT32_MAX : len);
    TextArgs a;
    read_text_args(L, vm->ram, true, &a);
    kavoz_host *host = vm->host;
    int32_t r;
    if (host && host->ops && host->ops->drawTxt)
        r = host->ops->drawTxt(host, vm, text, length, a.x, a.y, a.colour, static_cast<int>(a.flags), a.size, a.font);
    else
        r = kavoz_vm_print(vm, text, length, a.x, a.y, a.colour, a.flags, a.size, a.font);
    lua_pushinteger(L, r);
    return 1;
}

// ---------------------------------------------------------------------------
// gb2312_to_utf8

namespace {
struct ScopedBuffer {
    kavoz_buffer b;
    ScopedBuffer() { kavoz_buffer_new(&b); }
    ~ScopedBuffer() { kavoz_buffer_free(&b, 1); }
};
} // namespace

int kavoz_lua_gb2312_to_utf8(lua_State *L)
{
    size_t len = 0;
    const char *s = lua_type(L, 1) == LUA_TSTRING ? lua_tolstring(L, 1, &len) : "";
    // The buffer and the string made of it both count: weighed before either
    // is made. Two bytes make at most three, a lone last byte three.
    const size_t most = len / 2 * 3 + len % 2 * 3;
    kavoz_lua_held held(L, most);
    if (!held.ok()) return luaL_error(L, "not enough memory");
    ScopedBuffer out;
    if (most > 0 && kavoz_buffer_expand(&out.b, most) < 0) return luaL_error(L, "not enough memory");
    GB2312ToUTF_8(&out.b, reinterpret_cast<const uint8_t *>(s),
                  static_cast<int32_t>(len > INT32_MAX ? INT32_MAX : len));
    lua_pushlstring(L, reinterpret_cast<const char *>(out.b.data), static_cast<size_t>(out.b.length));
    return 1;
}

// ---------------------------------------------------------------------------
// Font handles

static const char kFontMeta[] = "LUAXFONT_MT";

// A cart font: the VM, registry references pinning the font data and the
// name (-1 once released), the size key, the pinned name's bytes (none
// once closed) and the bytes it counts toward the cart's memory.
struct kavoz_lua_font {
    kavoz_vm *vm;
    int dataRef;
    int nameRef;
    uint16_t size;
    const char *name;
    size_t held;
};

// What a loaded font keeps beside the data it was given: the font record,
// its parsed tables, the glyph cache's index and the most its glyphs' bitmaps
// may take.
static constexpr size_t kFontOverhead = (static_cast<size_t>(64) << 10) + KAVOZ_GLYPH_CACHE_BYTES;

static void font_release(lua_State *L, kavoz_lua_font *f)
{
    kavoz_lua_mem_release(L, f->held);
    f->held = 0;
    if (f->name && f->vm) kavoz_vm_font_del(f->vm, f->name, f->size);
    if (f->dataRef >= 0) luaL_unref(L, LUA_REGISTRYINDEX, f->dataRef);
    f->dataRef = -1;
    if (f->nameRef >= 0) luaL_unref(L, LUA_REGISTRYINDEX, f->nameRef);
    f->nameRef = -1;
    f->name = nullptr;
}

static int font_gc(lua_State *L)
{
    font_release(L, static_cast<kavoz_lua_font *>(kavoz_lua_checkudata(L, 1, kFontMeta, "font")));
    return 0;
}

static int font_add(lua_State *L)
{
    kavoz_vm *vm = kavoz_lua_vm(L);
    size_t dataLen = 0;
    luaL_checkstring(L, 1);
    uint16_t size = static_cast<uint16_t>(kavoz_lua_optint(L, 2, 0));
    const char *data = luaL_checklstring(L, 3, &dataLen);
    lua_Integer cache = kavoz_lua_optint(L, 4, 256);
    if (cache < 1 || cache > 256) cache = 256;
    const char *fallback = lua_type(L, 5) == LUA_TSTRING ? lua_tostring(L, 5) : nullptr;
    if (!vm) return 0;

    // The handle comes first, so that nothing is loaded that it cannot own.
    kavoz_lua_font *f = static_cast<kavoz_lua_font *>(kavoz_lua_newhandle(L, sizeof(kavoz_lua_font), 0));
    f->vm = vm;
    f->dataRef = f->nameRef = -1;
    f->size = size;
    f->name = nullptr;
    f->held = 0;
    luaL_setmetatable(L, kFontMeta);
    // The loader keeps its own copy of the data: the font counts it while it lives.
    if (!kavoz_lua_mem_hold(L, dataLen + kFontOverhead)) {
        kavoz_Info("font_add: %zu bytes refused: the cart's memory is full", dataLen);
        return 0;
    }
    f->held = dataLen + kFontOverhead;
    lua_pushvalue(L, 3);
    f->dataRef = luaL_ref(L, LUA_REGISTRYINDEX);
    lua_pushvalue(L, 1);
    f->nameRef = luaL_ref(L, LUA_REGISTRYINDEX);
    const char *name = lua_tostring(L, 1);
    if (!kavoz_vm_font_add(vm, name, size, reinterpret_cast<const uint8_t *>(data), dataLen,
                           static_cast<uint32_t>(cache), fallback)) {
        font_release(L, f);
        return 0;
    }
    f->name = name;
    return 1;
}

static int font_close(lua_State *L)
{
    font_release(L, static_cast<kavoz_lua_font *>(kavoz_lua_checkudata(L, 1, kFontMeta, "font")));
    return 0;
}

static int font_shrink(lua_State *L)
{
    kavoz_vm *vm = kavoz_lua_vm(L);
    if (vm) kavoz_vm_shrink(vm, lua_toboolean(L, 1));
    return 0;
}

void kavoz_lua_open_font(kavoz_vm *vm)
{
    lua_State *L = vm->L;
    kavoz_lua_newmeta(L, kFontMeta, "font");
    lua_pushcfunction(L, font_gc);
    lua_setfield(L, -2, "__gc");
    lua_pop(L, 1);
    registerLuaFunction(vm, font_add, "font_add");
    registerLuaFunction(vm, font_close, "font_close");
    registerLuaFunction(vm, font_shrink, "font_shrink");
}
