// Screenshots: the target VM's picture, read straight from VM RAM in its own
// pixel format, as an uncompressed 24-bit BMP with the MD5 of its pixels.
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>

#include "base/digest.h"
#include "base/io.h"
#include "debug/debugger.h"
#include "display/draw.h"
#include "display/ram.h"
#include "vm/vm.h"

// Converts the VM picture into `pixels` as bottom-up 24-bit blue-green-red rows padded to four
// bytes, the pixel body of a BMP. Size and depth are written before the depth check, so they hold
// the definition's values even when false comes back.
bool kavoz_dbg_shot_pixels(kavoz_vm *vm, std::vector<uint8_t> *pixels, int *w, int *h, int *bpp)
{
    kavoz_ram *ram = vm ? vm->ram : nullptr;
    const kavoz_ramdef *def = ram ? ram->def : nullptr;
    if (!def) return false;
    *w = def->width, *h = def->height, *bpp = def->bpp;
    int b = def->bpp;
    if (b != 1 && b != 2 && b != 4 && b != 8 && b != 16 && b != 32) return false;
    // The gfx buffer is read only when a hardware state exists and its draw target is 0; in every
    // other case, a null hwstate included, the screen buffer is read.
    const uint8_t *src = ram->hwstate && ram->hwstate->draw_target == 0 ? ram->gfx : ram->screen;
    if (!src) return false;
    // Width 5 gives 15 bytes of colour, rounded up to 16.
    size_t row = ((size_t)def->width * 3 + 3) & ~(size_t)3;
    pixels->assign(row * def->height, 0);
    size_t pitch = def->pitch;
    for (int y = 0; y < def->height; y++) {
        const uint8_t *line = src + (size_t)y * pitch;
        // Source row 0 lands in the last output row, since a BMP with positive height lists rows
        // from the bottom up.
        uint8_t *out = pixels->data() + (size_t)(def->height - 1 - y) * row;
        for (int x = 0; x < def->width; x++, out += 3) {
            uint8_t r, g, bl;
            if (b <= 8) {
                int per = 8 / b;
                // Pixels of 8 bits or fewer share a byte from the low bits up: at 4 bpp, x = 3
                // reads byte 1 shifted right by 4 and masked with 15; the index then goes through
                // the screen palette to an ARGB colour.
                unsigned v = (line[x / per] >> ((x % per) * b)) & ((1u << b) - 1);
                uint32_t argb = ram->pal[ram->drawstate->screen_pal[v]];
                bl = argb & 0xff, g = (argb >> 8) & 0xff, r = (argb >> 16) & 0xff;
            } else if (b == 16) {
                unsigned v = line[2 * x] | (line[2 * x + 1] << 8);
                // Each channel is widened so its top code maps to 255: red 31 gives (31*263+7)>>5
                // = 255, green 63 gives (63*1036+12)>>8 = 255, and 0 stays 0.
                r = (uint8_t)(((v >> 11) * 263 + 7) >> 5);
                g = (uint8_t)((((v >> 5) & 0x3f) * 1036 + 12) >> 8);
                bl = (uint8_t)(((v & 0x1f) * 263 + 7) >> 5);
            } else {
                const uint8_t *p = line + 4 * (size_t)x;
                bl = p[0], g = p[1], r = p[2];
            }
            out[0] = bl, out[1] = g, out[2] = r;
        }
    }
    return true;
}

static void put32(uint8_t *p, uint32_t v)
{
    for (int i = 0; i < 4; i++) p[i] = (uint8_t)(v >> (8 * i));
}

void kavoz_dbg_cmd_shot(kavoz_dbg_stat *stat, const std::string &line)
{
    kavoz_vm *vm = stat->vm;
    if (!vm || !vm->ram || !vm->ram->def) return kavoz_dbg_msg_send("shot: no vm display\n", -1);
    std::string path;
    // The path is whatever follows the first blank at or after index 4, leading blanks skipped:
    // "shot  a.bmp" gives "a.bmp"; a bare "shot" gets a name built from the frame count.
    size_t blank = line.size() > 4 ? line.find_first_of(" \t", 4) : std::string::npos;
    if (blank != std::string::npos) {
        size_t start = line.find_first_not_of(" \t", blank);
        if (start != std::string::npos) path = line.substr(start);
    }
    if (path.empty()) path = "kavoz_shot_" + std::to_string(vm->frameCount) + ".bmp";

    std::vector<uint8_t> pixels;
    int w = 0, h = 0, bpp = 0;
    bool ok = kavoz_dbg_shot_pixels(vm, &pixels, &w, &h, &bpp);
    if (ok) {
        // A 14-byte file header plus a 40-byte info header; one plane and 24 bits per pixel are
        // set, and every field not written stays 0 from the initializer.
        uint8_t head[54] = {'B', 'M'};
        put32(head + 2, 54 + (uint32_t)pixels.size());
        put32(head + 10, 54);
        put32(head + 14, 40);
        put32(head + 18, (uint32_t)w);
        put32(head + 22, (uint32_t)h);
        head[26] = 1, head[28] = 24;
        put32(head + 34, (uint32_t)pixels.size());
        std::vector<uint8_t> file(head, head + sizeof head);
        file.insert(file.end(), pixels.begin(), pixels.end());
        struct stat st;
        if (::stat(path.c_str(), &st) == 0 && S_ISCHR(st.st_mode)) {
            // A device such as /dev/null takes the bytes as they are (a shot
            // only for its digest); a pipe is never waited on.
            FILE *f = fopen(path.c_str(), "wb");
            ok = f && fwrite(file.data(), 1, file.size(), f) == file.size();
            if (f && fclose(f) != 0) ok = false;
        } else {
            // A file is replaced whole or left as it was.
            ok = kavoz_io_replace_file(path.c_str(), file.data(), file.size());
        }
    }
    if (!ok) return kavoz_dbg_msg_send("shot: write fail(bad bpp or path)\n", -1);
    uint8_t digest[16];
    // The digest covers the pixel rows with their padding, not the header, so the same picture
    // gives the same digest whatever the path.
    kavoz_md5(pixels.data(), pixels.size(), digest);
    char hex[33];
    for (int i = 0; i < 16; i++) snprintf(hex + 2 * i, 3, "%02x", digest[i]);
    kavoz_dbg_msg_sendf(255, "shot: %s %dx%d bpp=%d md5=%s frame=%d\n", path.c_str(), w, h, bpp, hex,
                        (int)vm->frameCount);
}
