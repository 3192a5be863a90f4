// The VM's side of text: drawing context, cart fonts, the TrueType glyph
// lookup and the frame-rate overlay's digits.
#include "vm/text.h"

#include <string.h>

#include "display/ram.h"
#include "text/bitfont.h"
#include "text/print.h"
#include "text/truetype.h"
#include "vm/vm.h"

// Adapts kavoz_vm_flip to the untyped signature of the context's flip slot; the context's vm field
// carries the VM back to it.
static void flip_vm(void *vm) { kavoz_vm_flip(static_cast<kavoz_vm *>(vm)); }

kavoz_textvm kavoz_vm_textvm(kavoz_vm *vm)
{
    kavoz_textvm t{};
    t.ram = vm->ram;
    t.sysFont = vm->sysFont;
    t.gbFont = vm->gbFont;
    t.fontManager = vm->fontManager;
    t.flip = flip_vm;
    t.vm = vm;
    return t;
}

void kavoz_vm_textvm_keep(kavoz_vm *vm, const kavoz_textvm *text)
{
    // Printing may switch bitmap fonts in its copy of the context, so those two pointers are
    // copied back; ram and the manager are not.
    vm->sysFont = text->sysFont;
    vm->gbFont = text->gbFont;
}

int32_t kavoz_vm_print(kavoz_vm *vm, const char *text, int32_t length, int32_t x, int32_t y, uint32_t colour,
                       uint32_t flags, int32_t size, const char *fontName)
{
    // Without RAM nothing is drawn, and the starting x is returned.
    if (!vm->ram) return x;
    kavoz_textvm t = kavoz_vm_textvm(vm);
    int32_t r = kavoz_disp_print_xyc(&t, text, length, x, y, colour, flags, size, fontName);
    kavoz_vm_textvm_keep(vm, &t);
    return r;
}

// ---------------------------------------------------------------------------
// Cart fonts

// A font keeps the first 31 characters of its name: a longer name is looked
// up, refused as loaded already and unloaded by those.
static const char *font_key(const char *name, char (&key)[KAVOZ_FONT_NAME_MAX])
{
    // Copies at most KAVOZ_FONT_NAME_MAX - 1 characters and terminates the key, so names that
    // share that prefix map to the same key.
    size_t n = strnlen(name, KAVOZ_FONT_NAME_MAX - 1);
    memcpy(key, name, n);
    key[n] = 0;
    return key;
}

kavoz_font_manager_t *kavoz_vm_sure_font_manager(kavoz_vm *vm)
{
    if (!vm->fontManager) {
        // Uses the coverage loader above 8 bpp, and the monochrome loader at 8 bpp or below or
        // when there is no RAM.
        bool coverage = vm->ram && vm->ram->def->bpp > 8;
        vm->fontManager = kavoz_font_manager_create(coverage ? kavoz_font_loader_stb() : kavoz_font_loader_stb_mono());
    }
    return vm->fontManager;
}

bool kavoz_vm_font_add(kavoz_vm *vm, const char *name, int32_t size, const uint8_t *data, size_t length,
                       uint32_t capacity, const char *fallback)
{
    if (!name || !data) return false;
    char key[KAVOZ_FONT_NAME_MAX];
    name = font_key(name, key);
    kavoz_font_manager_t *m = kavoz_vm_sure_font_manager(vm);
    // A key that the manager's lookup already finds at this size is refused before any font data
    // is parsed.
    if (!m || kavoz_font_manager_lookup(m, name, size)) return false;
    kavoz_font_t *font = kavoz_font_loader_load(m->loader, name, data, length, capacity, fallback);
    if (!font) return false;
    // A font the manager will not take is destroyed here, because nothing else holds it.
    if (!kavoz_font_manager_add_font(m, font)) {
        kavoz_font_destroy(font);
        return false;
    }
    return true;
}

bool kavoz_vm_font_del(kavoz_vm *vm, const char *name, int32_t size)
{
    // Succeeds only when the unload reports KAVOZ_FONT_OK.
    if (!name || !vm->fontManager) return false;
    char key[KAVOZ_FONT_NAME_MAX];
    return kavoz_font_manager_unload_font(vm->fontManager, font_key(name, key), size) == KAVOZ_FONT_OK;
}

void kavoz_vm_font_shrink(kavoz_vm *vm, bool all)
{
    // A limit of 0 asks each manager to shrink its glyph cache to nothing.
    if (vm->fontManager) kavoz_font_manager_shrink_cache(vm->fontManager, 0);
    if (all && kavoz_font_manager()) kavoz_font_manager_shrink_cache(kavoz_font_manager(), 0);
}

void kavoz_vm_font_free(kavoz_vm *vm)
{
    if (vm->fontManager) kavoz_font_manager_destroy(vm->fontManager);
    // Clearing the pointer makes the next kavoz_vm_sure_font_manager call create a fresh manager.
    vm->fontManager = nullptr;
}

// ---------------------------------------------------------------------------
// TrueType lookup

// ---------------------------------------------------------------------------
// Frame-rate overlay

void kavoz_vm_draw_fps_overlay(kavoz_vm *vm, const char *text)
{
    kavoz_ram *ram = vm->ram;
    const kavoz_font_desc *font = kavoz_font_sel(8, nullptr);
    if (!ram || !font || !text) return;
    // Colours follow the spec's depth. At 8 bpp they are palette indices 251 on 240, at 16 and 32
    // bpp they are packed colours on background 0, and at other depths they are 11 on 0.
    uint32_t fg = 11, bg = 0;
    switch (ram->def->bpp) {
    case 8:
        fg = 251;
        bg = 240;
        break;
    case 16: fg = 0x0726; break;
    case 32: fg = 0xff00e436u; break;
    default: break;
    }
    kavoz_textvm t = kavoz_vm_textvm(vm);
    // Text starts 4 pixels right of and below the camera position.
    int32_t x = ram->drawstate->camera_x + 4;
    int32_t y = ram->drawstate->camera_y + 4;
    for (const char *p = text; *p; p++) {
        kavoz_disp_drawCharacterFromFont(&t, font, static_cast<uint8_t>(*p), x, y, fg, bg,
                                         KAVOZ_GLYPH_ATTR | KAVOZ_GLYPH_SOLID);
        // Each character advances x by the font's width, and nothing wraps, so long text runs past
        // the right edge.
        x += static_cast<int32_t>(font->width);
    }
}
