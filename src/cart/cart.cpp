// Cart records: errors, names, freeing, and the display spec a cart names.
#include "cart/cart.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "base/containers.h"
#include "base/log.h"
#include "display/ram.h"

// ---------------------------------------------------------------- records and errors

void kavoz_cart_set_error(kavoz_cart *cart, const char *fmt, ...)
{
    // The buffer holds KAVOZ_CART_ERR_MAX characters plus the terminator, so vsnprintf cuts longer
    // messages at 511 characters.
    char buf[KAVOZ_CART_ERR_MAX + 1];
    va_list ap;
    va_start(ap, fmt);
    vsnprintf(buf, sizeof buf, fmt, ap);
    va_end(ap);
    kavoz_Error("%s", buf);
    // The message is logged before this check, so it is logged even with a null cart or when an
    // error is already set. Only the first error's text is kept in errtxt.
    if (!cart || cart->err) return;
    cart->err = 1;
    kavoz_str_replace(&cart->errtxt, buf);
}

void kavoz_cart_delete(kavoz_cart *cart)
{
    // A null cart is ignored. Every owned buffer is freed, including the line-run arrays and
    // read_files. ramdef is not freed here.
    if (!cart) return;
    free(cart->pal);
    free(cart->rom);
    free(cart->errtxt);
    free(cart->name);
    free(cart->dir);
    free(cart->path);
    free(cart->svc_code);
    free(cart->lua_code);
    free(cart->lua_lines.runs);
    free(cart->svc_lines.runs);
    free(cart->read_files);
    free(cart);
}

uint32_t kavoz_cart_file_line(const kavoz_cart_lines *lines, uint32_t chunk_line)
{
    if (!lines || !lines->runs || !lines->count || chunk_line == 0) return 0;
    // The last run that starts at or before the line.
    uint32_t lo = 0, hi = lines->count;
    // This binary search assumes runs are sorted by increasing chunk_line. It ends with lo at the
    // last run that starts at or before chunk_line, or at 0 when none does.
    while (hi - lo > 1) {
        uint32_t mid = lo + (hi - lo) / 2;
        if (lines->runs[mid].chunk_line <= chunk_line)
            lo = mid;
        else
            hi = mid;
    }
    const kavoz_cart_line_run &r = lines->runs[lo];
    // This is reached only when even the first run starts after the requested line.
    if (r.chunk_line > chunk_line) return 0;
    return r.directive ? r.file_line : r.file_line + (chunk_line - r.chunk_line);
}

bool kavoz_cart_name_is_safe(const char *name)
{
    // Empty names and names rooted at either kind of slash are rejected outright.
    if (!name || !*name || name[0] == '/' || name[0] == '\\') return false;
    const char *p = name;
    while (*p) {
        // Each component runs up to the next '/' or '\\'. Only a component that is exactly ".."
        // fails: "a/../b" is rejected, while "a/..b" and "..x" pass.
        size_t n = strcspn(p, "/\\");
        if (n == 2 && p[0] == '.' && p[1] == '.') return false;
        p += n;
        // This steps over the separator. Doubled separators give empty components, and those pass.
        if (*p) p++;
    }
    return true;
}

// ---------------------------------------------------------------- layout and spec lookup

uint32_t kavoz_rom_region_size(const kavoz_rom_layout *l, int region)
{
    // Only GFX through SFX have a following offset to subtract from. USER is the last of the six
    // offsets and would read past the array.
    if (region < KAVOZ_ROM_REGION_GFX || region >= KAVOZ_ROM_REGION_USER) return 0;
    uint32_t a = l->off[region], b = l->off[region + 1];
    // Equal or reversed offsets give 0 rather than a wrapped-around size.
    return b > a ? b - a : 0;
}


bool kavoz_rom_layout_of(const kavoz_ramdef *def, kavoz_rom_layout *out)
{
    if (!def || !out) return false;
    memset(out, 0, sizeof *out);
    // All six offsets are copied, including the USER one, which is the end of the ROM.
    for (int i = 0; i <= KAVOZ_ROM_REGION_USER; i++) out->off[i] = def->offsets[i];
    // The last offset must equal the spec's rom_size and the offsets must never decrease. On
    // failure, out keeps the copied offsets, but the caller leaves ramdef null.
    if (out->off[KAVOZ_ROM_REGION_USER] != def->rom_size) return false;
    for (int i = 0; i < KAVOZ_ROM_REGION_USER; i++)
        if (out->off[i] > out->off[i + 1]) return false;
    out->tile_count = def->tile_count;
    out->map_w = def->map_width;
    out->map_h = def->map_height;
    out->sheet_h = def->sheet_height;
    out->pitch = def->pitch;
    out->bpp = def->bpp;
    return true;
}

bool kavoz_cart_set_spec(kavoz_vm *vm, kavoz_cart *cart, const char *specid)
{
    // Both are cleared first, so any failure below leaves the cart without a spec.
    cart->ramdef = nullptr;
    memset(&cart->layout, 0, sizeof cart->layout);
    // The desktop host's default geometry equals the built-in one, so no host
    // is consulted for "X-" ids with zero fields.
    (void)vm;
    const kavoz_ramdef *def = specid ? kavoz_ramdef_find_geom(specid, nullptr) : nullptr;
    if (!def || !kavoz_rom_layout_of(def, &cart->layout)) return false;
    // ramdef is set only after the layout has been built, which keeps "layout valid when ramdef is
    // set".
    cart->ramdef = def;
    return true;
}
