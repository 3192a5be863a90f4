/*
 * Prints a byte string into the VM screen, drawing bytes from 16 upward (except 0 to 15, which are
 * handled as controls) as glyphs and treating the low bytes as console control codes with digit or
 * hexadecimal arguments. kavoz_disp_print_xyc records the pen, cursor, flags, size and font name
 * in the draw state and picks fonts whose height matches the size, falling back to size-derived
 * cell metrics. It then walks the text once, keeping the pen position, home point, cell size,
 * attribute mode and wrap margin in locals. The final position goes back into the draw state's
 * cursor. The digit and hexadecimal helpers are shared with other printing code.
 */
#include "text/print.h"

#include <algorithm>
#include <cstring>

#include "base/textcode.h"
#include "display/draw.h"
#include "display/ram.h"
#include "text/truetype.h"

namespace {

// Widths and heights doubled by the wide and tall commands stop here
// instead of overflowing.
constexpr int64_t kMaxCell = 1 << 16;

// Case-insensitive hexadecimal digit, e.g. 'B' -> 11; any other byte gives 0, so a malformed
// one-off pattern draws blank bits instead of failing.
int32_t hex_value(uint8_t c)
{
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return 0;
}

// Colour argument digit at 16 and 32 bpp: "0"-"9", "a"-"f"; others 0.
int32_t palette_digit(uint8_t c)
{
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return 0;
}

// Saturates instead of wrapping: a pen position of 3,000,000,000 becomes INT32_MAX before it
// reaches the drawing calls.
int32_t clamp32(int64_t v)
{
    return static_cast<int32_t>(std::min<int64_t>(std::max<int64_t>(v, INT32_MIN), INT32_MAX));
}

// A cell of 8 doubled three times gives 16, 32 and then 64; a cell that would pass 65536 stays at
// 65536.
int64_t doubled(int64_t v) { return std::min<int64_t>(v * 2, kMaxCell); }

// Copies at most 31 bytes of the name and zero-fills the rest of the field, so the stored name
// always ends inside it; a null name clears it.
void store_font_name(kavoz_drawstate *d, const char *name)
{
    char cur[33];
    std::memcpy(cur, d->font_name, 32);
    cur[32] = 0;
    if (name == nullptr) {
        d->font_name[0] = 0;
        return;
    }
    // Returns without writing when the stored name already equals the first 31 bytes of `name`,
    // e.g. stored "mono" and name "mono"; a name of 32 or more bytes matches when its first 31
    // bytes match.
    if (std::strncmp(cur, name, 31) == 0 && (std::strlen(name) > 31 || cur[std::strlen(name)] == 0)) return;
    size_t n = strnlen(name, 31);
    std::memcpy(d->font_name, name, n);
    std::memset(d->font_name + n, 0, sizeof d->font_name - n);
}

} // namespace

// Bytes from 'a' upward map to 10 and beyond ('g' -> 16, 'v' -> 31); bytes between '9' and 'a',
// including capitals, give 0.
int32_t p0CharToNum(uint8_t c)
{
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a') return c - 87;
    return 0;
}

int32_t pow2(int32_t i)
{
    if (i < 0 || i > 8) return 0;
    return i == 8 ? 255 : 1 << i;
}

// Only whole pairs are converted, so an odd count ignores the last character; "3c" gives the byte
// 0x3C.
void oneOffCharToBytes(const char *hex, int32_t count, uint8_t *bytes)
{
    if (hex == nullptr || bytes == nullptr) return;
    for (int32_t i = 0; i + 1 < count; i += 2)
        bytes[i / 2] = static_cast<uint8_t>(hex_value(static_cast<uint8_t>(hex[i])) << 4 |
                                            hex_value(static_cast<uint8_t>(hex[i + 1])));
}

int32_t kavoz_disp_print_xyc(kavoz_textvm *vm, const char *text, int32_t length, int32_t x0, int32_t y0,
                             uint32_t colour, uint32_t flags, int32_t size, const char *fontName)
{
    // Without a VM or its RAM the draw state is untouched and x comes back unchanged.
    if (vm == nullptr || vm->ram == nullptr) return x0;
    // One budget of rasteriser work for the glyphs this call renders.
    kavoz_font_work_run glyph_work;
    kavoz_ram *ram = vm->ram;
    kavoz_drawstate *d = ram->drawstate;
    const uint8_t bpp = ram->def->bpp;

    // Written before the empty-text check, so these are stored even when nothing is printed.
    d->pen = colour;
    d->cursor_x = static_cast<uint16_t>(x0);
    d->cursor_y = static_cast<uint16_t>(y0);
    d->print_flags = flags;
    d->text_size = static_cast<uint16_t>(size);
    store_font_name(d, fontName);

    vm->sysFont = kavoz_font_sel(size, fontName);
    // A font whose height is not the requested size is dropped, so the fallback cell metrics below
    // apply.
    if (vm->sysFont != nullptr && static_cast<int64_t>(vm->sysFont->height) != size) vm->sysFont = nullptr;
    vm->gbFont = kavoz_font_sel_gb2312(size, fontName);
    if (vm->gbFont != nullptr && static_cast<int64_t>(vm->gbFont->height) != size) vm->gbFont = nullptr;

    const kavoz_font_desc *sys = vm->sysFont;
    const kavoz_font_desc *gb = vm->gbFont;
    const bool small = size == 0 || size == 1;
    // Signed throughout: a negative size gives negative cells, not ones of
    // four billion pixels (the font's unsigned fields would make the sizes
    // unsigned).
    const int64_t sz = size;
    // Without a matching font, size 24 gives a 12 x 24 cell and 26-pixel lines; sizes 0 and 1 give
    // 8 x 16 and 18.
    const int64_t font_w = sys ? int64_t{sys->width} : small ? 8 : sz / 2;
    const int64_t font_h = sys ? int64_t{sys->height} : small ? 16 : sz;
    const int64_t line_h = sys ? int64_t{sys->line_height} : small ? 18 : sz + 2;
    // A double-byte character without a GB2312 font takes the cell that
    // TrueType draws it in (16 for sizes 0 and 1).
    const int64_t gb_w = gb ? int64_t{gb->width} : small ? 16 : sz;
    const int64_t gb_h = gb ? int64_t{gb->height} : small ? 16 : sz;

    // Empty text prints nothing but still moves the cursor, down one line height unless the
    // cursor-x flag is set.
    if (text == nullptr || length <= 0) {
        if (flags & KAVOZ_PRINT_CURSOR_X)
            d->cursor_x = static_cast<uint16_t>(x0);
        else
            d->cursor_y = static_cast<uint16_t>(y0 + line_h);
        return x0;
    }

    const uint8_t *s = reinterpret_cast<const uint8_t *>(text);
    const bool bottom = flags & KAVOZ_PRINT_BOTTOM;
    // Bits 8-15 as a signed byte: flags 0xFE00 give a spacing of -2 pixels.
    const int64_t spacing = static_cast<int8_t>((flags >> 8) & 0xFF);
    int64_t x = x0, y = y0, hx = x0, hy = y0;
    uint32_t bg = 0;
    const uint8_t defaults = ram->hwstate->print_defaults;
    // The stored defaults become the starting mode only when their bit 0 is set; every attribute
    // command also sets bit 0, so 0 means plain text.
    uint32_t mode = (defaults & 1) ? defaults : 0;
    // Current cell size, changed by the wide, tall, double, 'x' and 'y' commands; oneoff_h stays
    // -1 until 'y' sets a height for one-off glyphs.
    int64_t cw = font_w, ch = font_h;
    int64_t oneoff_h = -1;
    // Height of the tallest one-off glyph on the current line; 0 means the line advances by
    // line_h.
    int64_t tallest = 0;
    int64_t margin = -1; // none
    int64_t tab = 4;
    int64_t wait = 0;

    // At 16 and 32 bpp the digit indexes the 16-entry palette; at other depths the digit value
    // itself is the colour.
    auto colour_arg = [&](uint8_t c) -> uint32_t {
        if (bpp == 16 || bpp == 32) return ram->pal[palette_digit(c)];
        return static_cast<uint32_t>(p0CharToNum(c));
    };
    // Waits by flipping the screen `frames` times; nothing happens without a flip callback.
    auto present = [&](int64_t frames) {
        if (vm->flip == nullptr) return;
        for (int64_t f = 0; f < frames; ++f) vm->flip(vm->vm);
    };
    auto line_advance = [&]() {
        y += tallest > 0 ? tallest : line_h;
        tallest = 0;
    };
    // Draws an 8 x 8 glyph from eight row bytes; a wide mode (bits 0 and 2) adds 8 more pixels of
    // advance.
    auto one_off = [&](const uint8_t bits[8]) {
        const int32_t extra = kavoz_disp_drawCharacterFromBytes(vm, bits, 8, 8, clamp32(x), clamp32(bottom ? y - 8 : y),
                                                                colour, bg, mode);
        x += 8 + spacing + extra + (((mode & 5) == 5) ? 8 : 0);
        tallest = std::max<int64_t>(tallest, oneoff_h > 0 ? oneoff_h : 8);
    };

    const int64_t n = length;
    int64_t i = 0;
    // Bytes after the current one that the control code needs.
    auto have = [&](int64_t k) { return i + k < n; };
    // Each code that takes arguments first checks with have(k) that they lie before `length`; if
    // they don't, printing ends at that code.
    for (; i < n; ++i) {
        const uint8_t b = s[i];
        bool stop = false;
        switch (b) {
        // Repeat: a digit count, then the byte to draw that many times, with no frame wait between
        // copies.
        case 1: {
            if (!have(2)) {
                stop = true;
                break;
            }
            const int32_t count = p0CharToNum(s[i + 1]);
            const uint8_t c = s[i + 2];
            i += 2;
            for (int32_t k = 0; k < count; ++k) {
                const int32_t extra =
                    kavoz_disp_drawCharacter(vm, c, clamp32(x), clamp32(bottom ? y - ch : y), colour, bg, mode);
                x += spacing + cw + extra;
            }
            break;
        }
        case 2:
            if (!have(1)) {
                stop = true;
                break;
            }
            bg = colour_arg(s[++i]);
            break;
        case 3:
            if (!have(1)) {
                stop = true;
                break;
            }
            // Relative moves are the digit minus 16: '0' moves -16, 'g' moves 0, 'v' moves +15.
            x += p0CharToNum(s[++i]) - 16;
            break;
        case 4:
            if (!have(1)) {
                stop = true;
                break;
            }
            y += p0CharToNum(s[++i]) - 16;
            break;
        case 5:
            if (!have(2)) {
                stop = true;
                break;
            }
            x += p0CharToNum(s[i + 1]) - 16;
            y += p0CharToNum(s[i + 2]) - 16;
            i += 2;
            break;
        case 6: {
            if (!have(1)) {
                stop = true;
                break;
            }
            const uint8_t cmd = s[++i];
            switch (cmd) {
            case '#': mode |= 0x11; break;
            case '-': {
                if (!have(1)) {
                    stop = true;
                    break;
                }
                const uint8_t what = s[++i];
                // The argument is consumed even when no attribute is on, so the following byte is
                // not taken as text.
                if (mode == 0) break;
                if (what == 'w' || what == 'p') {
                    mode &= ~4u;
                    cw = font_w;
                }
                if (what == 't' || what == 'p') {
                    mode &= ~8u;
                    ch = font_h;
                }
                if (what == '=') mode &= ~0x40u;
                if (what == 'b') mode &= ~2u;
                if (what == 'i') mode &= ~0x20u;
                break;
            }
            case '.': {
                if (!have(8)) {
                    stop = true;
                    break;
                }
                // The eight bytes after '.' are the raw rows of the glyph.
                one_off(s + i + 1);
                i += 8;
                break;
            }
            case ':': {
                if (!have(16)) {
                    stop = true;
                    break;
                }
                uint8_t bits[8];
                // The sixteen characters after ':' are hexadecimal, two per row.
                oneOffCharToBytes(text + i + 1, 16, bits);
                one_off(bits);
                i += 16;
                break;
            }
            case '1':
            case '2':
            case '3':
            case '4':
            case '5':
            case '6':
            case '7':
            case '8':
            // '1' to '9' wait 1, 2, 4, ..., 128 and 255 frames.
            case '9': present(pow2(cmd - '1')); break;
            case '=': mode |= 0x41; break;
            case 'b': mode |= 0x03; break;
            case 'c':
                if (!have(1)) {
                    stop = true;
                    break;
                }
                kavoz_disp_cls(ram, colour_arg(s[++i]));
                break;
            case 'd':
                if (!have(1)) {
                    stop = true;
                    break;
                }
                wait = p0CharToNum(s[++i]);
                break;
            case 'g':
                x = hx;
                y = hy;
                break;
            case 'h':
                hx = x;
                hy = y;
                break;
            case 'i': mode |= 0x21; break;
            case 'j':
                if (!have(2)) {
                    stop = true;
                    break;
                }
                // Jumps to a character column and line: 'j', '3', '2' gives x = 3 * cw and y = 2 *
                // line_h, relative to the screen, not to the home point.
                x = p0CharToNum(s[i + 1]) * cw;
                y = p0CharToNum(s[i + 2]) * line_h;
                i += 2;
                break;
            case 'p':
                cw = doubled(cw);
                ch = doubled(ch);
                mode |= 0x0D;
                break;
            case 'r':
                if (!have(1)) {
                    stop = true;
                    break;
                }
                // Wrap margin in base font columns, so later wide or tall modes do not move it.
                margin = p0CharToNum(s[++i]) * font_w;
                break;
            case 's':
                if (!have(1)) {
                    stop = true;
                    break;
                }
                tab = p0CharToNum(s[++i]);
                break;
            case 't':
                ch = doubled(ch);
                mode |= 0x09;
                break;
            case 'w':
                cw = doubled(cw);
                mode |= 0x05;
                break;
            case 'x':
                if (!have(1)) {
                    stop = true;
                    break;
                }
                cw = p0CharToNum(s[++i]);
                break;
            case 'y':
                if (!have(1)) {
                    stop = true;
                    break;
                }
                ch = p0CharToNum(s[++i]);
                // Also sets the height one-off glyphs count for in the line advance.
                oneoff_h = ch;
                break;
            default: break;
            }
            break;
        }
        case 8: x -= cw; break;
        case 9: {
            const int64_t stop_w = tab * cw;
            if (stop_w > 0) {
                // The remainder is kept non-negative so a negative x also reaches the next stop:
                // with stops 32 apart, x = -3 goes to 0 and x = 10 goes to 32.
                const int64_t r = ((x % stop_w) + stop_w) % stop_w;
                if (r) x += stop_w - r;
            }
            break;
        }
        // Newline goes back to the home x, not to the starting x0, since 'h' can move the home
        // point.
        case 10:
            x = hx;
            line_advance();
            break;
        case 12:
            if (!have(1)) {
                stop = true;
                break;
            }
            colour = colour_arg(s[++i]);
            d->pen = colour;
            break;
        case 13: x = hx; break;
        case 0:
        case 7:
        case 11:
        case 14:
        case 15: break;
        default:
            // Bytes 16-191 are drawn as one character each, including stray UTF-8 continuation
            // bytes; 192 and above start a UTF-8 sequence.
            if (b < 192) {
                const int32_t extra =
                    kavoz_disp_drawCharacter(vm, b, clamp32(x), clamp32(bottom ? y - ch : y), colour, bg, mode);
                present(wait);
                x += spacing + cw + extra;
            } else {
                int32_t pos = static_cast<int32_t>(i);
                const uint32_t code = kavoz_utf8_getnext(s, length, &pos);
                // The decoder leaves pos after the sequence; i is set one before it because the
                // loop increments i.
                i = pos - 1;
                const int32_t extra =
                    kavoz_disp_drawCharacter(vm, code, clamp32(x), clamp32(bottom ? y - gb_h : y), colour, bg, mode);
                present(wait);
                // Double-byte cells use the GB2312 width, doubled in wide mode.
                x += spacing + (((mode & 5) == 5) ? 2 * gb_w : gb_w) + extra;
            }
            break;
        }
        if (stop) break;
        // After any byte that leaves the pen at or past the margin, the pen wraps to the home x on
        // the next line.
        if (margin >= 0 && x >= margin) {
            x = hx;
            line_advance();
        }
    }

    // The cursor ends below the last line, counting a tall one-off line by its tallest glyph.
    if (flags & KAVOZ_PRINT_CURSOR_X)
        d->cursor_x = static_cast<uint16_t>(clamp32(x));
    else
        d->cursor_y = static_cast<uint16_t>(clamp32(y + (tallest > 0 ? tallest : line_h)));
    return clamp32(x);
}
