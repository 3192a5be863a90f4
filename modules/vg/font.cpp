// Outline fonts. A font file is looked up once, inside the cart directory,
// and unloaded by that same path; a font of the built-in table or given as
// data is unloaded by its name. The engine keeps its own copy of data
// fonts, so a text paint can go on using one after its userdata is gone.
#include "vg/font.h"

#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>

#include <string>

#include "base/log.h"
#include "script/binding.h"
#include "text/truetype.h"
#include "vg/engine.h"
#include "vg/paint.h"

using namespace XLUA;

namespace {

// What the engine keeps for a face beside the font data itself: the face,
// and the glyph outlines it keeps (at most 256 KiB).
constexpr size_t kFontOverhead = static_cast<size_t>(64 + 256) << 10;

kavoz_vg_font *check_font(lua_State *L)
{
    return static_cast<kavoz_vg_font *>(kavoz_lua_checkudata(L, 1, LUAXVG_FONT_MT, "font"));
}

// The name the engine gives a font file: the file name without directory and extension.
std::string face_of(const std::string &path)
{
    size_t slash = path.find_last_of('/');
    std::string file = slash == std::string::npos ? path : path.substr(slash + 1);
    size_t dot = file.find_last_of('.');
    return dot == std::string::npos ? file : file.substr(0, dot);
}

// Pins the string at idx as the font's name.
void pin_name(lua_State *L, kavoz_vg_font *f, int idx)
{
    f->name = lua_tostring(L, idx);
    lua_pushvalue(L, idx);
    f->name_ref = luaL_ref(L, LUA_REGISTRYINDEX);
}

int font_gc(lua_State *L)
{
    kavoz_vg_font *f = check_font(L);
    if (f->data_ref >= 0) luaL_unref(L, LUA_REGISTRYINDEX, f->data_ref);
    f->data_ref = -1;
    if (f->name_ref >= 0) {
        if (f->path)
            VG_OK(tvg_font_unload(f->path), "font_unload gc");
        else if (f->face)
            tvg_font_load_data(f->face, nullptr, 0, "", false); // drops the font of that name
        luaL_unref(L, LUA_REGISTRYINDEX, f->name_ref);
        f->name_ref = -1;
        f->name = nullptr;
    }
    free(f->path);
    free(f->face);
    f->path = f->face = nullptr;
    kavoz_lua_mem_release(L, f->held);
    f->held = 0;
    return 0;
}

int font_name(lua_State *L)
{
    kavoz_vg_font *f = check_font(L);
    lua_pushstring(L, f->name ? f->name : "");
    return 1;
}

const luaL_Reg VGFONT_methods[] = {
    {"close", font_gc},
    {"name", font_name},
    {nullptr, nullptr},
};

} // namespace

void kavoz_vg_font_metatable(lua_State *L) { kavoz_vg_metatable(L, LUAXVG_FONT_MT, "font", font_gc, VGFONT_methods); }

kavoz_vg_font *kavoz_vg_push_font(lua_State *L)
{
    kavoz_vg_font *f = static_cast<kavoz_vg_font *>(kavoz_lua_newhandle(L, sizeof(kavoz_vg_font), 0));
    memset(f, 0, sizeof *f);
    f->name_ref = -1;
    f->data_ref = -1;
    luaL_setmetatable(L, LUAXVG_FONT_MT);
    return f;
}

const char *kavoz_vg_font_key(lua_State *L, int idx)
{
    if (lua_type(L, idx) == LUA_TUSERDATA) {
        kavoz_vg_font *f = static_cast<kavoz_vg_font *>(kavoz_lua_checkudata(L, idx, LUAXVG_FONT_MT, "font"));
        return f->face;
    }
    if (lua_type(L, idx) == LUA_TSTRING || lua_type(L, idx) == LUA_TNUMBER) return lua_tostring(L, idx);
    return nullptr;
}

int kavoz_vg_font_load(lua_State *L)
{
    kavoz_vm *vm = kavoz_lua_vm(L);
    const char *name = luaL_checkstring(L, 1);
    std::string path;
    if (!kavoz_vg_cart_path(vm, name, &path)) return 0;
    size_t size = 0;
    const uint8_t *builtin = kavoz_font_filetbl_get(name, &size);
    Tvg_Result r = TVG_RESULT_INVALID_ARGUMENT;
    std::string face;
    if (builtin && size > 0 && size <= UINT32_MAX) {
        // The table lives as long as the process: the engine reads it in place.
        face = name;
        r = tvg_font_load_data(name, reinterpret_cast<const char *>(builtin), (uint32_t)size, "", false);
        path.clear();
    }
    // The handle comes first, so that nothing is loaded that it cannot own;
    // a font file counts what the engine reads of it before it is read.
    kavoz_vg_font *f = kavoz_vg_push_font(L);
    if (!path.empty()) {
        struct stat st;
        size_t held = kFontOverhead + (stat(path.c_str(), &st) == 0 && st.st_size > 0 ? (size_t)st.st_size : 0);
        if (!kavoz_lua_mem_hold(L, held)) {
            kavoz_Info("font_load: %s refused: the cart's memory is full", name);
            lua_pushnil(L);
            return 1;
        }
        f->held = held;
        face = face_of(path);
        r = tvg_font_load(path.c_str());
    }
    if (r != TVG_RESULT_SUCCESS) {
        kavoz_lua_mem_release(L, f->held);
        f->held = 0;
        kavoz_Info("font_load failed: %s path=%s", kavoz_vg_result_word(r), name);
        lua_pushnil(L);
        return 1;
    }
    f->face = strdup(face.c_str());
    f->path = path.empty() ? nullptr : strdup(path.c_str());
    pin_name(L, f, 1);
    return 1;
}

int kavoz_vg_font_load_data(lua_State *L)
{
    const char *name = luaL_checkstring(L, 1);
    size_t len = 0;
    const char *data = luaL_checklstring(L, 2, &len);
    const char *mime = luaL_optstring(L, 3, "");
    // The engine keeps a copy of the data and the face it parses from it.
    // The handle comes first, so that nothing is loaded that it cannot own.
    kavoz_vg_font *f = kavoz_vg_push_font(L);
    size_t held = len + kFontOverhead;
    if (!kavoz_lua_mem_hold(L, held)) {
        kavoz_Info("font_load_data: %zu bytes refused: the cart's memory is full", len);
        lua_pushnil(L);
        return 1;
    }
    f->held = held;
    Tvg_Result r =
        len <= UINT32_MAX ? tvg_font_load_data(name, data, (uint32_t)len, mime, true) : TVG_RESULT_INVALID_ARGUMENT;
    if (r != TVG_RESULT_SUCCESS) {
        kavoz_lua_mem_release(L, held);
        f->held = 0;
        kavoz_Info("font_load_data failed: %s name=%s", kavoz_vg_result_word(r), name);
        lua_pushnil(L);
        return 1;
    }
    f->face = strdup(name);
    pin_name(L, f, 1);
    return 1;
}
