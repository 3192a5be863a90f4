// The VM's side of text: the character-drawing context built from a VM, the
// VM's TrueType font manager and cart fonts, the TrueType glyph lookup that
// character drawing uses, and the frame-rate overlay's digits.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "text/glyph.h"

struct kavoz_vm;
struct kavoz_font_manager_t;

// The drawing context of a VM: its RAM block, its system and GB2312 bitmap
// fonts, its own font manager (none: the global one) and kavoz_vm_flip for
// print's frame waits.
kavoz_textvm kavoz_vm_textvm(kavoz_vm *vm);
// Takes the bitmap fonts that printing selected back into the VM.
void kavoz_vm_textvm_keep(kavoz_vm *vm, const kavoz_textvm *text);
// kavoz_disp_print_xyc on the VM (context made and the fonts kept); x
// without RAM.
int32_t kavoz_vm_print(kavoz_vm *vm, const char *text, int32_t length, int32_t x, int32_t y, uint32_t colour,
                       uint32_t flags, int32_t size, const char *fontName);

// The VM's font manager, made on first use: 8-bit coverage glyphs when the
// display spec has more than 8 bits per pixel, 1-bit glyphs otherwise.
// None when it cannot be made.
kavoz_font_manager_t *kavoz_vm_sure_font_manager(kavoz_vm *vm);
// Loads a cart font from `length` bytes of `data` under `name` (its first 31
// characters, as fonts keep them; the same for unloading) with a glyph
// cache of `capacity` entries and an optional fallback font name. False for
// a missing name or data, without a manager, when a font of that name (at
// any size) is loaded already, or when the data are no usable font.
bool kavoz_vm_font_add(kavoz_vm *vm, const char *name, int32_t size, const uint8_t *data, size_t length,
                       uint32_t capacity, const char *fallback);
// Unloads the font (name, size) from the VM's manager; false for a missing
// name or manager.
bool kavoz_vm_font_del(kavoz_vm *vm, const char *name, int32_t size);
// Empties the glyph caches of the VM's manager and, with `all`, of the
// global manager.
void kavoz_vm_font_shrink(kavoz_vm *vm, bool all);
// Destroys the VM's manager and its fonts.
void kavoz_vm_font_free(kavoz_vm *vm);

// Draws the frame-rate overlay text with the 8 x 8 system font on a solid
// background so that it lands at screen position (4, 4).
void kavoz_vm_draw_fps_overlay(kavoz_vm *vm, const char *text);
