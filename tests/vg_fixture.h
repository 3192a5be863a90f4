// A cart with the vector module open, and ways to read what it drew: the
// VM's screen pixels and the pixels of a canvas or Lottie player held in a
// global.
#pragma once

#include <cstring>
#include <string>

#include "display/bitmap.h"
#include "display/ram.h"
#include "luaapi_script_fixture.h"
#include "text/truetype.h"

struct VgFixture : ScriptFixture {
    // The built-in font table, which vg_font_load reads too.
    void SetUp() override
    {
        kavoz_font_init();
        ScriptFixture::SetUp();
    }

    void loadSpec(const std::string &spec)
    {
        write("s.kvz", spec + "\n__lua__\nfunction _draw() end\n");
        load("s.kvz");
        ASSERT_EQ(vm->biosRunning, 0) << lastError();
        ASSERT_EQ(lua("return usemod('vg')"), "true");
    }

    void setBytes(const char *name, const std::string &bytes)
    {
        XLUA::lua_pushlstring(vm->L, bytes.data(), bytes.size());
        XLUA::lua_setglobal(vm->L, name);
    }

    // The userdata in global `name` (null when it is none).
    template <typename T> T *global(const char *name)
    {
        XLUA::lua_getglobal(vm->L, name);
        T *p = static_cast<T *>(XLUA::lua_touserdata(vm->L, -1));
        XLUA::lua_pop(vm->L, 1);
        return p;
    }

    // ARGB of a pixel of a 32-bpp screen.
    uint32_t screen(int x, int y) const
    {
        const kavoz_ram *ram = vm->ram;
        uint32_t v;
        memcpy(&v, ram->screen + (size_t)y * ram->def->pitch + (size_t)x * 4, 4);
        return v;
    }

    // ARGB of a pixel of a drawable's 32-bpp bitmap (VM pointer, then the bitmap).
    uint32_t pixel(const char *drawable, int x, int y)
    {
        struct prefix {
            kavoz_vm *vm;
            kavoz_bitmap bitmap;
        };
        prefix *d = global<prefix>(drawable);
        if (!d || !d->bitmap.data || x >= d->bitmap.width || y >= d->bitmap.height) return 0xDEADBEEF;
        uint32_t v;
        memcpy(&v, d->bitmap.data + (size_t)y * d->bitmap.pitch + (size_t)x * 4, 4);
        return v;
    }
};
