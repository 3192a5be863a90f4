// GIF decoding: header and colour tables, extension blocks, variable-length
// LZW into the index canvas, and composition into the output image.
#include "img/gif.h"

#include <stdlib.h>
#include <string.h>

#include "base/log.h"

namespace {

// Where input comes from: MODE_FILE reads through the handle's file ops, MODE_MEM from the buffer
// the caller passed.
enum { MODE_FILE = 0, MODE_MEM = 1 };

// ---- input -------------------------------------------------------------

size_t f_gif_read(kzgif_gif *g, void *buf, size_t n)
{
    // Memory reads stop at the end of the buffer; callers detect the end of input by getting fewer
    // bytes than they asked for.
    if (g->mode == MODE_MEM) {
        uint32_t left = g->mem_len - g->mem_pos;
        if (n > left) n = left;
        memcpy(buf, g->mem + g->mem_pos, n);
        g->mem_pos += (uint32_t)n;
        return n;
    }
    return g->fd.ops->Read(&g->fd, buf, 1, n);
}

bool read_all(kzgif_gif *g, void *buf, size_t n) { return f_gif_read(g, buf, n) == n; }

// -1 tells the end of input apart from byte values 0-255.
int read_byte(kzgif_gif *g)
{
    uint8_t b;
    return f_gif_read(g, &b, 1) == 1 ? b : -1;
}

// GIF stores 16-bit fields little-endian.
bool read_u16(kzgif_gif *g, uint16_t *v)
{
    uint8_t b[2];
    if (!read_all(g, b, 2)) return false;
    *v = (uint16_t)(b[0] | b[1] << 8);
    return true;
}

// In file mode the position comes from seeking by 0 from origin 1.
uint32_t tell(kzgif_gif *g) { return g->mode == MODE_MEM ? g->mem_pos : g->fd.ops->Seek(&g->fd, 0, 1); }

void seek_to(kzgif_gif *g, uint32_t pos)
{
    // Memory positions are clamped to the buffer length.
    if (g->mode == MODE_MEM)
        g->mem_pos = pos <= g->mem_len ? pos : g->mem_len;
    else
        g->fd.ops->Seek(&g->fd, (int32_t)pos, 0);
}

// Skips data sub-blocks up to and including the empty one; false at the end of input.
bool discard_sub_blocks(kzgif_gif *g)
{
    // A sub-block length is one byte, so 255 bytes hold the largest sub-block.
    uint8_t buf[255];
    for (;;) {
        int n = read_byte(g);
        if (n < 0) return false;
        if (n == 0) return true;
        if (!read_all(g, buf, (size_t)n)) return false;
    }
}

// ---- palettes ------------------------------------------------------------

void adj_gifpal(kzgif_palette *pal, const uint8_t *rgb, int count)
{
    // Precomputes RGB565 and opaque 0xAARRGGBB forms of each entry. For example, (255, 128, 0)
    // becomes 0xFC00 and 0xFFFF8000. Entries past count stay zero from the memset.
    memset(pal, 0, sizeof *pal);
    pal->count = count;
    memcpy(pal->rgb, rgb, (size_t)count * 3);
    for (int i = 0; i < count; i++) {
        uint32_t r = rgb[i * 3], gr = rgb[i * 3 + 1], b = rgb[i * 3 + 2];
        pal->c565[i] = (uint16_t)((r >> 3) << 11 | (gr >> 2) << 5 | b >> 3);
        pal->c8888[i] = 0xFF000000u | r << 16 | gr << 8 | b;
    }
}

bool read_table(kzgif_gif *g, kzgif_palette *pal, int count)
{
    uint8_t rgb[256 * 3];
    // count is 2^(n+1) for a 3-bit n, so at most 256 entries, which fits rgb.
    if (!read_all(g, rgb, (size_t)count * 3)) return false;
    adj_gifpal(pal, rgb, count);
    return true;
}

// ---- output pixels ---------------------------------------------------------

void put_pixel(const kzgif_gif *g, uint8_t *dst, uint32_t x, uint32_t y, uint8_t index)
{
    // 1 bpp uses bit x&7 of byte x/8 (least significant bit first); 4 bpp puts even x in the low
    // nibble. Indices are masked to the depth.
    uint8_t *row = dst + (size_t)y * g->pitch;
    switch (g->bpp) {
    case 1: {
        uint8_t bit = (uint8_t)(1u << (x & 7));
        row[x >> 3] = (uint8_t)((index & 1) ? row[x >> 3] | bit : row[x >> 3] & ~bit);
        break;
    }
    case 4: {
        uint8_t &b = row[x >> 1];
        b = (x & 1) ? (uint8_t)((b & 0x0F) | (index & 15) << 4) : (uint8_t)((b & 0xF0) | (index & 15));
        break;
    }
    case 8: row[x] = index; break;
    case 16: ((uint16_t *)row)[x] = g->palette->c565[index]; break;
    default: ((uint32_t *)row)[x] = g->palette->c8888[index]; break;
    }
}

// The frame rectangle clipped to the logical screen.
void clipped_rect(const kzgif_gif *g, uint32_t *x0, uint32_t *y0, uint32_t *x1, uint32_t *y1)
{
    *x0 = g->fx < g->width ? g->fx : g->width;
    *y0 = g->fy < g->height ? g->fy : g->height;
    // The sums are formed in 32 bits, so a frame such as fx = 60000, fw = 10000 clips instead of
    // wrapping in 16 bits.
    uint32_t xe = (uint32_t)g->fx + g->fw, ye = (uint32_t)g->fy + g->fh;
    *x1 = xe < g->width ? xe : g->width;
    *y1 = ye < g->height ? ye : g->height;
}

void render_frame_rect(kzgif_gif *g, uint8_t *dst)
{
    uint32_t x0, y0, x1, y1;
    clipped_rect(g, &x0, &y0, &x1, &y1);
    // Pixels equal to the transparency index are skipped, leaving whatever the destination already
    // held.
    bool transparent = g->gce.transparency;
    uint8_t key = g->gce.tindex;
    for (uint32_t y = y0; y < y1; y++) {
        // The canvas stores one index byte per pixel, so its stride is the screen width, not the
        // pitch.
        const uint8_t *src = g->canvas + (size_t)y * g->width;
        uint8_t *row = dst + (size_t)y * g->pitch;
        switch (g->bpp) {
        case 8:
            for (uint32_t x = x0; x < x1; x++)
                if (!transparent || src[x] != key) row[x] = src[x];
            break;
        case 16: {
            uint16_t *out = (uint16_t *)row;
            for (uint32_t x = x0; x < x1; x++)
                if (!transparent || src[x] != key) out[x] = g->palette->c565[src[x]];
            break;
        }
        case 32: {
            uint32_t *out = (uint32_t *)row;
            for (uint32_t x = x0; x < x1; x++)
                if (!transparent || src[x] != key) out[x] = g->palette->c8888[src[x]];
            break;
        }
        default:
            for (uint32_t x = x0; x < x1; x++)
                if (!transparent || src[x] != key) put_pixel(g, dst, x, y, src[x]);
            break;
        }
    }
}

// Disposal 2: the frame's pixels go back to the background (0 at 1, 4 and
// 8 bpp; transparent black or the background colour at 16 and 32 bpp).
void clear_frame_rect(kzgif_gif *g)
{
    uint32_t x0, y0, x1, y1;
    clipped_rect(g, &x0, &y0, &x1, &y1);
    // With transparency on, the rectangle clears to 0 (transparent black); otherwise it clears to
    // the global background entry converted through the current palette.
    uint32_t c565 = g->gce.transparency ? 0 : g->palette->c565[g->bgindex];
    uint32_t c8888 = g->gce.transparency ? 0 : g->palette->c8888[g->bgindex];
    for (uint32_t y = y0; y < y1; y++) {
        uint8_t *row = g->frame + (size_t)y * g->pitch;
        switch (g->bpp) {
        // At 8 bpp the cleared value is always index 0, whatever bgindex is.
        case 8: memset(row + x0, 0, x1 - x0); break;
        case 16:
            for (uint32_t x = x0; x < x1; x++) ((uint16_t *)row)[x] = (uint16_t)c565;
            break;
        case 32:
            for (uint32_t x = x0; x < x1; x++) ((uint32_t *)row)[x] = c8888;
            break;
        default:
            for (uint32_t x = x0; x < x1; x++) put_pixel(g, g->frame, x, y, 0);
            break;
        }
    }
}

// ---- LZW -----------------------------------------------------------------

constexpr int kMaxCodes = 4096;

// One dictionary string: its length, the code of the string without its last byte (0xFFFF for
// single-byte roots), and that last byte.
struct lzw_entry {
    uint16_t length;
    uint16_t prefix;
    uint8_t suffix;
};

// Codes read across the data sub-blocks of one frame.
struct code_reader {
    kzgif_gif *g = nullptr;
    uint8_t block[255] = {};
    int block_len = 0, block_pos = 0;
    // Bit accumulator, filled least significant bit first as GIF packs codes.
    uint32_t bits = 0;
    int nbits = 0;
    bool ended = false; // the empty sub-block (or the end of input) was reached
    bool eof = false;   // the input ended inside the data

    int next_byte()
    {
        if (block_pos == block_len) {
            if (ended) return -1;
            int n = read_byte(g);
            // A zero length is the data terminator and marks ended only; a read failure also sets
            // eof.
            if (n <= 0) {
                ended = true;
                eof = n < 0;
                return -1;
            }
            if (!read_all(g, block, (size_t)n)) {
                ended = eof = true;
                return -1;
            }
            block_len = n;
            block_pos = 0;
        }
        return block[block_pos++];
    }
    // One code of `size` bits; -1 when the data ends.
    int get_key(int size)
    {
        // Example with size 3 and the byte 0xB5 (10110101): the first code is 101 = 5 and the next
        // is 110 = 6. With sizes up to 12, nbits stays under 20.
        while (nbits < size) {
            int b = next_byte();
            if (b < 0) return -1;
            bits |= (uint32_t)b << nbits;
            nbits += 8;
        }
        int code = (int)(bits & ((1u << size) - 1));
        bits >>= size;
        nbits -= size;
        return code;
    }
};

// Where decoded pixels go: frame rows in file order (interlaced or not),
// clipped to the logical screen.
struct pixel_sink {
    kzgif_gif *g = nullptr;
    uint32_t fw = 0, fh = 0;
    bool interlaced = false;
    // col and row are positions in the frame; pass is the interlace pass; written counts pixels
    // taken, up to total.
    uint32_t col = 0, row = 0, pass = 0, written = 0, total = 0;
    uint8_t *line = nullptr; // canvas row of the current frame row, null when clipped
    uint32_t visible = 0;    // columns of the row inside the screen

    void start_row()
    {
        uint32_t y = (uint32_t)g->fy + row;
        // line is null when the row lies below the screen or the frame starts right of it; its
        // pixels are still counted but not stored.
        line = y < g->height && g->fx < g->width ? g->canvas + (size_t)y * g->width + g->fx : nullptr;
        visible = line ? ((uint32_t)(g->width - g->fx) < fw ? (uint32_t)(g->width - g->fx) : fw) : 0;
    }
    void next_row()
    {
        col = 0;
        if (!interlaced) {
            row++;
        } else {
            // The four interlace passes start at rows 0, 4, 2 and 1 with steps 8, 8, 4 and 2. For
            // fh = 5 the row order is 0, 4, 2, 1, 3.
            static const uint8_t start[4] = {0, 4, 2, 1}, step[4] = {8, 8, 4, 2};
            row += step[pass];
            while (row >= fh && pass < 3) {
                pass++;
                row = start[pass];
            }
        }
        // Past the last row of pass 3, row stays at or beyond fh and no canvas row is chosen.
        if (row < fh) start_row();
    }
    // Takes up to n pixels of a string; the number taken.
    uint32_t put(const uint8_t *px, uint32_t n)
    {
        // Input past total is refused, and the caller learns this from the returned count.
        if (n > total - written) n = total - written;
        written += n;
        uint32_t taken = n;
        while (n) {
            uint32_t run = fw - col < n ? fw - col : n;
            // Only the visible part of the run is copied; columns off the screen still advance
            // col.
            if (line && col < visible) memcpy(line + col, px, (visible - col < run ? visible - col : run));
            col += run;
            px += run;
            n -= run;
            if (col == fw) next_row();
        }
        return taken;
    }
    bool full() const { return written >= total; }
};

// How many of the frame's pixels, in the order its data gives them, need
// decoding: up to its last pixel on the screen (none for a frame wholly off
// it), and never more than four screens, however large the frame claims to
// be. The codes after that are skipped unread.
uint64_t pixels_to_decode(const kzgif_gif *g, bool interlaced)
{
    uint32_t fw = g->fw, fh = g->fh;
    if (g->fx >= g->width || g->fy >= g->height || fw == 0 || fh == 0) return 0;
    uint32_t cols = g->width - g->fx < fw ? g->width - g->fx : fw;
    uint32_t rows = g->height - g->fy < fh ? g->height - g->fy : fh;
    // The place of the last on-screen row among the rows in data order.
    uint64_t order = rows - 1;
    if (interlaced) {
        static const uint32_t start[4] = {0, 4, 2, 1}, step[4] = {8, 8, 4, 2};
        uint64_t before = 0;
        for (int pass = 0; pass < 4; pass++) {
            // order is the data index of the last visible row in its pass, and before counts the
            // rows of the earlier passes. For fh = 5 and rows = 3 (visible rows 0, 1, 2) the data
            // order is 0, 4, 2, 1, 3, and order ends at 3 (row 1).
            if (start[pass] < rows) order = before + (rows - 1 - start[pass]) / step[pass];
            if (start[pass] < fh) before += (fh - 1 - start[pass]) / step[pass] + 1;
        }
    }
    // The full rows that come before the last visible row, plus that row's visible columns.
    uint64_t need = order * fw + cols;
    uint64_t most = (uint64_t)4 * g->width * g->height;
    return need < most ? need : most;
}

// Decodes the frame's LZW data into the canvas. 1 done, -1 malformed data.
int decode_lzw(kzgif_gif *g, bool interlaced)
{
    // Sizes 1 to 11 keep the clear and end codes, plus the first code width, within 12 bits.
    int min_size = read_byte(g);
    if (min_size < 1 || min_size > 11) return -1;
    // static thread_local keeps the 4096-entry table off the stack and gives each thread its own
    // copy.
    static thread_local lzw_entry table[kMaxCodes];
    g->decoded = 0;
    uint8_t str[kMaxCodes];
    const int clear = 1 << min_size, eoi = clear + 1;
    // Roots are one-byte strings with no prefix.
    for (int i = 0; i < clear; i++) table[i] = {1, 0xFFFF, (uint8_t)i};

    pixel_sink sink;
    sink.g = g;
    sink.fw = g->fw;
    sink.fh = g->fh;
    sink.interlaced = interlaced;
    // A total of 0 makes the sink full at once, so no code is read and discard_sub_blocks skips
    // the whole data.
    sink.total = (uint32_t)pixels_to_decode(g, interlaced);
    if (sink.total) sink.start_row();
    code_reader in;
    in.g = g;

    // The first free code sits after the clear and end codes; prev < 0 means no string has been
    // output since the last clear.
    int size = min_size + 1, next = clear + 2, prev = -1;
    int result = 1;
    while (!sink.full()) {
        int code = in.get_key(size);
        if (code < 0) break;
        if (code == clear) {
            size = min_size + 1;
            next = clear + 2;
            prev = -1;
            continue;
        }
        if (code == eoi) break;
        int first;
        // The first code after a clear must be a root, because there is nothing yet to extend.
        if (prev < 0) {
            if (code >= clear) {
                result = -1;
                break;
            }
            first = code;
        } else if (code < next) {
            int c = code;
            while (table[c].prefix != 0xFFFF) c = table[c].prefix;
            first = table[c].suffix;
        } else if (code == next && next < kMaxCodes) {
            int c = prev;
            while (table[c].prefix != 0xFFFF) c = table[c].prefix;
            first = table[c].suffix;
        } else {
            result = -1; // a code beyond the table
            break;
        }
        // Each code after the first adds prev plus first. Once 4096 entries exist, the table
        // freezes and codes stay 12 bits.
        if (prev >= 0 && next < kMaxCodes) {
            table[next] = {(uint16_t)(table[prev].length + 1), (uint16_t)prev, (uint8_t)first};
            // Widens when the entry just added is 2^size - 1. For example, with min_size 2, adding
            // entry 7 raises size from 3 to 4 before code 8 can appear.
            if (next == (1 << size) - 1 && size < 12) size++;
            next++;
        }
        // The string is written backwards from its last pixel.
        int len = table[code].length;
        int c = code;
        // Walking prefixes yields the bytes last to first, so the string is filled from its end.
        for (int i = len - 1; i >= 0; i--) {
            str[i] = table[c].suffix;
            c = table[c].prefix;
        }
        // Only the pixels the sink accepted are counted in g->decoded.
        g->decoded += sink.put(str, (uint32_t)len);
        prev = code;
    }
    // A stop before the terminator (sink full or end code) skips the remaining sub-blocks, so the
    // next block starts in the right place.
    if (!in.ended && !discard_sub_blocks(g)) return -1;
    // Input that ended inside the data fails even if pixels were decoded.
    return in.eof ? -1 : result;
}

// ---- blocks ----------------------------------------------------------------

bool read_extension(kzgif_gif *g)
{
    int label = read_byte(g);
    if (label < 0) return false;
    uint8_t block[255];
    switch (label) {
    // Graphic control: its fields stay in g->gce and apply to every later frame until another such
    // block replaces them.
    case 0xF9: {
        int n = read_byte(g);
        if (n < 0 || !read_all(g, block, (size_t)n)) return false;
        if (n >= 4) {
            g->gce.disposal = (uint8_t)((block[0] >> 2) & 3);
            g->gce.input = (uint8_t)((block[0] >> 1) & 1);
            g->gce.transparency = (uint8_t)(block[0] & 1);
            g->gce.delay = (uint16_t)(block[1] | block[2] << 8);
            g->gce.tindex = block[3];
        }
        // n == 0 means the first sub-block was already the terminator.
        return n == 0 || discard_sub_blocks(g);
    }
    case 0x01:
    case 0xFE:
    case 0xFF: {
        kzgif_ext_cb cb = label == 0x01 ? g->plain_text : label == 0xFE ? g->comment : g->application;
        int n = read_byte(g);
        if (n < 0 || !read_all(g, block, (size_t)n)) return false;
        if (n == 0) return true;
        // Loop count: bytes 1-2 of the sub-block after the 11-byte header, little-endian; only the
        // first one seen is kept.
        if (label == 0xFF && n == 11 && memcmp(block, "NETSCAPE", 8) == 0) {
            int m = read_byte(g);
            if (m < 0 || !read_all(g, block, (size_t)m)) return false;
            if (m >= 3 && !g->loop_read) {
                g->loop_count = (uint16_t)(block[1] | block[2] << 8);
                g->loop_read = 1;
            }
            return m == 0 || discard_sub_blocks(g);
        }
        // The callback gets only the first sub-block; the rest are skipped.
        if (cb) cb(g, block, n);
        return discard_sub_blocks(g);
    }
    // Unknown labels are logged and their sub-blocks skipped, so decoding continues.
    default: kavoz_log_error(kavoz_log_default(), "unknown extension: %02X\n", label); return discard_sub_blocks(g);
    }
}

// Reads the descriptor (x, y, w, h, then packed flags: 0x80 local table, 0x40 interlace), decodes
// the data into the canvas, and composes it into g->frame.
int read_image(kzgif_gif *g)
{
    uint16_t v[4];
    for (uint16_t &x : v)
        if (!read_u16(g, &x)) return -1;
    g->fx = v[0];
    g->fy = v[1];
    g->fw = v[2];
    g->fh = v[3];
    int packed = read_byte(g);
    if (packed < 0) return -1;
    if (packed & 0x80) {
        // The low three bits n give 2^(n+1) entries; n = 7 gives 256.
        if (!read_table(g, &g->lpal, 1 << ((packed & 7) + 1))) return -1;
        g->palette = &g->lpal;
    } else {
        g->palette = &g->gpal;
    }
    if (decode_lzw(g, (packed & 0x40) != 0) < 0) return -1;
    size_t frame_bytes = (size_t)g->pitch * g->height;
    // A frame of disposal 3 is shown, then the picture under it comes back.
    if (g->restore) memcpy(g->frame, g->saved, frame_bytes);
    g->restore = 0;
    // The disposal in effect selects how this frame is composed. Mode 2 clears its rectangle
    // first, mode 3 saves the picture to restore on the next frame, and any other value draws over
    // the picture.
    switch (g->gce.disposal) {
    case 2:
        clear_frame_rect(g);
        render_frame_rect(g, g->frame);
        break;
    case 3:
        // The save buffer is allocated on first use, kept for the handle's life, and freed by
        // kzgif_close_gif.
        if (!g->saved) g->saved = (uint8_t *)malloc(frame_bytes);
        if (!g->saved) return -1;
        memcpy(g->saved, g->frame, frame_bytes);
        g->restore = 1;
        render_frame_rect(g, g->frame);
        break;
    default: render_frame_rect(g, g->frame); break;
    }
    return 1;
}

void fill_background(kzgif_gif *g)
{
    size_t pixels = (size_t)g->width * g->height;
    // The canvas is already zeroed, so only a non-zero index needs filling.
    if (g->bgindex) memset(g->canvas, g->bgindex, pixels);
    const uint8_t *c = g->gpal.rgb + g->bgindex * 3;
    // The frame is zero-filled already, so black needs no fill; 1 and 4 bpp are never filled.
    if (!(c[0] | c[1] | c[2])) return;
    switch (g->bpp) {
    case 8: memset(g->frame, g->bgindex, pixels); break;
    case 16:
        for (size_t i = 0; i < pixels; i++) ((uint16_t *)g->frame)[i] = g->gpal.c565[g->bgindex];
        break;
    case 32:
        for (size_t i = 0; i < pixels; i++) ((uint32_t *)g->frame)[i] = g->gpal.c8888[g->bgindex];
        break;
    default: break; // already zero
    }
}

// Takes ownership of head. On failure it closes the file, frees head and returns null; on success
// it may return a moved pointer.
kzgif_gif *gif_open(kzgif_gif *head)
{
    auto fail = [&](const char *msg) -> kzgif_gif * {
        if (msg) kavoz_log_error(kavoz_log_default(), "%s", msg);
        if (head->mode == MODE_FILE) head->fd.ops->Close(&head->fd);
        free(head);
        return nullptr;
    };
    uint8_t sig[6];
    if (!read_all(head, sig, 6) || memcmp(sig, "GIF", 3) != 0) return fail("invalid signature\n");
    if (memcmp(sig + 3, "89a", 3) != 0 && memcmp(sig + 3, "87a", 3) != 0) return fail("invalid version\n");
    uint8_t lsd[7];
    if (!read_all(head, lsd, 7)) return fail(nullptr);
    head->width = (uint16_t)(lsd[0] | lsd[1] << 8);
    head->height = (uint16_t)(lsd[2] | lsd[3] << 8);
    uint64_t pixels = (uint64_t)head->width * head->height;
    // Empty screens and screens over KZGIF_MAX_PIXELS are refused before anything is allocated.
    if (pixels == 0 || pixels > KZGIF_MAX_PIXELS) return fail(nullptr);
    head->pitch = kzgif_pitch(head->width, head->bpp);
    uint64_t frame_bytes = (uint64_t)head->pitch * head->height;
    // One block holds the handle, then the frame (pitch × height), then the one-byte-per-pixel
    // canvas. For example, 100 × 50 at 4 bpp gives a 50-byte pitch, a 2500-byte frame and a
    // 5000-byte canvas.
    kzgif_gif *g = (kzgif_gif *)realloc(head, sizeof *head + frame_bytes + pixels);
    if (!g) return fail(nullptr);
    g->frame = (uint8_t *)(g + 1);
    g->canvas = g->frame + frame_bytes;
    memset(g->frame, 0, frame_bytes + pixels);
    uint8_t packed = lsd[4];
    g->bgindex = lsd[5];
    if (packed & 0x80) {
        g->depth = (uint16_t)(((packed >> 4) & 7) + 1);
        if (!read_table(g, &g->gpal, 1 << ((packed & 7) + 1))) {
            // realloc may have moved the block, so fail must free g, not the old head.
            head = g;
            return fail(nullptr);
        }
    } else {
        // Without a global table the file is still accepted; gpal stays zero and the background is
        // black.
        kavoz_log_error(kavoz_log_default(), "no global color table\n");
    }
    g->palette = &g->gpal;
    fill_background(g);
    // The position after the header and tables, where kzgif_rewind returns.
    g->anim_start = tell(g);
    return g;
}

kzgif_gif *new_handle(int bpp)
{
    if (bpp != 1 && bpp != 4 && bpp != 8 && bpp != 16 && bpp != 32) return nullptr;
    kzgif_gif *g = (kzgif_gif *)calloc(1, sizeof(kzgif_gif));
    if (g) g->bpp = (uint8_t)bpp;
    return g;
}

} // namespace

// Bits rounded up to whole bytes; width 10 gives 2 bytes at 1 bpp and 5 at 4 bpp.
uint32_t kzgif_pitch(uint32_t width, int bpp) { return (uint32_t)(((uint64_t)width * bpp + 7) / 8); }

kzgif_gif *kzgif_open_gif_file(const char *path, int bpp)
{
    if (!path) return nullptr;
    kzgif_gif *g = new_handle(bpp);
    if (!g) return nullptr;
    g->mode = MODE_FILE;
    kavoz_io_fs_Init(&g->fd);
    if (!kavoz_io_fs_Open(&g->fd, path, "rb")) {
        free(g);
        return nullptr;
    }
    return gif_open(g);
}

kzgif_gif *kzgif_open_gif_data(const void *data, size_t len, int bpp)
{
    // The pointer is stored, not copied, so data must outlive the handle; lengths past 32 bits are
    // refused.
    if (!data || len > UINT32_MAX) return nullptr;
    kzgif_gif *g = new_handle(bpp);
    if (!g) return nullptr;
    g->mode = MODE_MEM;
    g->mem = (const uint8_t *)data;
    g->mem_len = (uint32_t)len;
    return gif_open(g);
}

// Reads blocks until an image: 1 after composing a frame, 0 at the trailer (and on every later
// call until kzgif_rewind), -1 on bad or truncated input.
int kzgif_get_frame(kzgif_gif *g)
{
    if (!g) return -1;
    if (g->ended) return 0;
    for (;;) {
        int c = read_byte(g);
        switch (c) {
        case ',': return read_image(g);
        case '!':
            if (!read_extension(g)) return -1;
            break;
        case ';': g->ended = 1; return 0;
        default: return -1;
        }
    }
}

// buffer must have the same pitch and height as the handle's frame.
void kzgif_render_frame(kzgif_gif *g, uint8_t *buffer)
{
    if (g && buffer) render_frame_rect(g, buffer);
}

// Only the read position and the ended flag reset; frame, canvas, the pending restore and gce keep
// their state, so later frames compose over the last picture.
void kzgif_rewind(kzgif_gif *g)
{
    if (!g) return;
    seek_to(g, g->anim_start);
    g->ended = 0;
}

void kzgif_close_gif(kzgif_gif *g)
{
    if (!g) return;
    if (g->mode == MODE_FILE) g->fd.ops->Close(&g->fd);
    free(g->saved);
    free(g);
}

// Counts image descriptors by walking block lengths without decoding anything; the outputs are
// written only once the header checks pass.
bool kzgif_scan(const void *data, size_t len, uint16_t *width, uint16_t *height, uint32_t *frames)
{
    const uint8_t *p = (const uint8_t *)data, *end = p + len;
    // 13 bytes cover the 6-byte signature and the 7-byte screen descriptor.
    if (!data || len < 13 || memcmp(p, "GIF", 3) != 0) return false;
    *width = (uint16_t)(p[6] | p[7] << 8);
    *height = (uint16_t)(p[8] | p[9] << 8);
    uint8_t packed = p[10];
    p += 13;
    if (packed & 0x80) {
        // Table bytes are 3 × 2^(n+1); n = 7 gives 768.
        size_t t = 3u << ((packed & 7) + 1);
        if ((size_t)(end - p) < t) return false;
        p += t;
    }
    *frames = 0;
    auto skip_blocks = [&]() {
        while (p < end) {
            uint8_t n = *p++;
            if (n == 0) return true;
            if ((size_t)(end - p) < n) return false;
            p += n;
        }
        return false;
    };
    while (p < end) {
        uint8_t c = *p++;
        if (c == ';') return true;
        if (c == '!') {
            if (p >= end) return false;
            // Skips the extension label, then its sub-blocks.
            p++;
            if (!skip_blocks()) return false;
        } else if (c == ',') {
            // A descriptor is 9 bytes, plus at least the minimum-code-size byte.
            if (end - p < 10) return false;
            uint8_t ipacked = p[8];
            p += 9;
            if (ipacked & 0x80) {
                size_t t = 3u << ((ipacked & 7) + 1);
                // The extra byte is the minimum code size that follows the local table.
                if ((size_t)(end - p) < t + 1) return false;
                p += t;
            }
            p++; // minimum code size
            if (!skip_blocks()) return false;
            (*frames)++;
        } else {
            return false;
        }
    }
    return *frames > 0; // a missing trailer is tolerated
}
