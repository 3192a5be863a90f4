/*
 * Implements the host side of a core's context. simshim_ctx_fill stores the shim as ctx->host and
 * installs the callbacks, and each callback turns that pointer back into the shim. Sound at
 * another rate is linearly resampled, with the fractional position and last sample kept in the
 * shim across pushes. Input combines console buttons, gamepad and stick per pad, and palette
 * updates fill two colour tables. File callbacks resolve names in the cart directory and apply the
 * cart write rules before opening or mapping, and the handle a core gets is the kavoz_io pointer
 * itself.
 */
#include "sim/context.h"

#include <math.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <string>

#include "base/io.h"
#include "base/log.h"
#include "display/ram.h"
#include "sound/pcm.h"
#include "vm/input.h"
#include "vm/palette.h"
#include "vm/vm.h"

namespace {

// A null context gives a null shim, which the callbacks that use it treat as nothing to do.
simshim_t *shim_of(kavoz_sim_ctx *ctx) { return ctx ? static_cast<simshim_t *>(ctx->host) : nullptr; }

kavoz_io *io_of(kavoz_sim_file *f) { return reinterpret_cast<kavoz_io *>(f); }

// ---- memory and log ----

void *cb_alloc(kavoz_sim_ctx *, size_t size, int) { return malloc(size); }

void cb_free(kavoz_sim_ctx *, void *memory)
{
    if (memory) free(memory);
}

void cb_log(kavoz_sim_ctx *, const char *format, ...)
{
    if (!format) return;
    // vsnprintf cuts a longer message to 254 characters.
    char line[255];
    va_list ap;
    va_start(ap, format);
    vsnprintf(line, sizeof line, format, ap);
    va_end(ap);
    kavoz_Info("[sim] %s", line);
}

// ---- sound ----

void queue(kavoz_vm *vm, const int16_t *samples, int count)
{
    // Each sample is two bytes, and consumed is not looked at afterwards.
    uint32_t consumed = 0;
    kavoz_vm_wave(vm, reinterpret_cast<const uint8_t *>(samples), static_cast<uint32_t>(count) * 2, KAVOZ_PCM_RATE, 16,
                  KAVOZ_PCM_RAW, &consumed);
}

void cb_audio_push(kavoz_sim_ctx *ctx, const int16_t *samples, int count, int rate)
{
    simshim_t *s = shim_of(ctx);
    if (!s || !samples || count <= 0 || rate <= 0 || !s->vm) return;
    // Forgetting the rate makes the first push after unmuting restart the resampler at position 0.
    if (s->muted) {
        s->srcRate = -1;
        return;
    }
    if (rate == KAVOZ_PCM_RATE) {
        queue(s->vm, samples, count);
        s->srcRate = -1;
        return;
    }
    // A rate change restarts interpolation; otherwise pos carries over the fraction left from the
    // previous push.
    if (rate != s->srcRate) {
        s->srcRate = rate;
        s->srcPos = 0;
        s->srcLast = 0;
    }
    // step is the number of source samples per output sample: a rate of twice KAVOZ_PCM_RATE gives
    // 2 (every other sample), and half of it gives 0.5 (two outputs per input).
    const double step = static_cast<double>(rate) / KAVOZ_PCM_RATE;
    // More than the queue can ever hold is not worked out (a very low rate
    // would otherwise spin for long): the position jumps to where those
    // outputs would have taken it.
    long budget = KAVOZ_PCM_RING_SAMPLES;
    int n = 0;
    double pos = s->srcPos;
    while (pos + 1 < count) {
        if (budget-- <= 0) {
            // Example: count 1000, pos 10 and step 0.5 leave ceil(989 / 0.5) = 1978 outputs, so
            // pos jumps by 989 to 999, exactly where the loop would have stopped.
            pos += ceil((count - 1 - pos) / step) * step;
            break;
        }
        double fl = floor(pos);
        int i = static_cast<int>(fl);
        double f = pos - fl;
        // pos may start between -1 and 0, carried over from the last push; the left sample is then
        // that push's last one.
        int s0 = i < 0 ? s->srcLast : samples[i];
        int s1 = samples[i + 1];
        // The result lies between two 16-bit samples, so the cast stays in range.
        s->resampled[n++] = static_cast<int16_t>(s0 + (s1 - s0) * f);
        // A full buffer is queued mid-loop, so any number of outputs fits the fixed buffer.
        if (n == SIMSHIM_RESAMPLE_BUF) {
            queue(s->vm, s->resampled, n);
            n = 0;
        }
        pos += step;
    }
    if (n > 0) queue(s->vm, s->resampled, n);
    s->srcLast = samples[count - 1];
    // The loop ends with pos at count - 1 or more, so the carried position is at least -1.
    // Example: ending at 99.5 of 100 samples carries -0.5, and the next push's first output lies
    // halfway between srcLast and its sample 0.
    s->srcPos = pos - count;
}

// ---- input and palette ----

uint32_t cb_input_read(kavoz_sim_ctx *ctx, int pad)
{
    simshim_t *s = shim_of(ctx);
    return s ? simshim_input_read(s, pad) : 0;
}

void cb_palette_update(kavoz_sim_ctx *ctx, const uint8_t (*colours)[3], int count)
{
    simshim_t *s = shim_of(ctx);
    // Palette updates only reach the tables while a core is running with 8-bit palette output.
    if (s && s->running && s->core && s->out.format == KAVOZ_SIM_FMT_PAL8) simshim_apply_palette(s, colours, count);
}

// ---- files: names stay inside the cart directory ----

// The path of a core's file name, or false (logged) for a name that would
// leave the cart directory.
bool file_path(simshim_t *s, const char *name, std::string *path)
{
    // Names that start with a slash or backslash, and names the cart file check refuses, never
    // become a path.
    if (!simshim_file_name_ok(name)) {
        kavoz_Info("[sim] core file name refused: '%s'", name);
        return false;
    }
    *path = kavoz_vm_cart_path(s ? s->vm : nullptr, name);
    return true;
}

// The file a core's write of `name` lands in: through a symbolic link only
// one a cart may write in the cart directory (false, logged, otherwise).
bool write_target(simshim_t *s, const char *name, std::string *path)
{
    // Without a VM the directory is the empty string, and the cart rule decides what that allows.
    const char *dir = s && s->vm ? kavoz_vm_cart_dir(s->vm) : nullptr;
    if (kavoz_io_cart_write_target(dir ? dir : "", name, path)) return true;
    kavoz_Info("[sim] core may not write '%s': it leads to no file a cart may write", name);
    return false;
}

kavoz_sim_file *cb_file_open(kavoz_sim_ctx *ctx, const char *name, int mode)
{
    std::string path;
    if (!name || !name[0] || !file_path(shim_of(ctx), name, &path)) return nullptr;
    const bool writes = mode == KAVOZ_SIM_FILE_WRITE || mode == KAVOZ_SIM_FILE_UPDATE;
    // A cart picks what a core opens: a core writes only what a cart may.
    if (const char *why = writes ? kavoz_io_cart_write_refusal(name) : nullptr) {
        kavoz_Info("[sim] core may not write '%s': it %s", name, why);
        return nullptr;
    }
    if (writes && !write_target(shim_of(ctx), name, &path)) return nullptr;
    // In fopen terms, write creates or truncates, update needs an existing file for reading and
    // writing, and any other mode reads.
    const char *m = mode == KAVOZ_SIM_FILE_WRITE ? "wb" : mode == KAVOZ_SIM_FILE_UPDATE ? "r+b" : "rb";
    kavoz_io *io = kavoz_io_open(name, path.c_str(), m);
    // A handle that opened but reports not OK is closed and freed, so the core only ever sees null
    // for a failed open.
    if (io && !io->ops->IsOK(io)) {
        io->ops->Close(io);
        kavoz_free(io);
        io = nullptr;
    }
    return reinterpret_cast<kavoz_sim_file *>(io);
}

long cb_file_seek(kavoz_sim_ctx *, kavoz_sim_file *file, long offset, int whence)
{
    kavoz_io *io = io_of(file);
    // Seeks take a 32-bit offset, so a long outside that range fails with -1 instead of being cut
    // down.
    if (!io || offset < INT32_MIN || offset > INT32_MAX) return -1;
    uint32_t r = io->ops->Seek(io, static_cast<int32_t>(offset), whence);
    return r == KAVOZ_IO_ERR ? -1 : static_cast<long>(r);
}

unsigned long cb_file_read(kavoz_sim_ctx *, kavoz_sim_file *file, void *buffer, unsigned long bytes)
{
    kavoz_io *io = io_of(file);
    // Asks for bytes items of size 1; a null handle or buffer gives 0.
    return io && buffer ? io->ops->Read(io, buffer, 1, bytes) : 0;
}

unsigned long cb_file_write(kavoz_sim_ctx *, kavoz_sim_file *file, const void *data, unsigned long bytes)
{
    kavoz_io *io = io_of(file);
    return io && data ? io->ops->Write(io, data, 1, bytes) : 0;
}

unsigned long cb_file_size(kavoz_sim_ctx *, kavoz_sim_file *file)
{
    kavoz_io *io = io_of(file);
    return io ? io->ops->Size(io) : 0;
}

// Truncation is never supported: every call answers -1.
long cb_file_truncate(kavoz_sim_ctx *, kavoz_sim_file *, long) { return -1; }

void cb_file_close(kavoz_sim_ctx *, kavoz_sim_file *file)
{
    kavoz_io *io = io_of(file);
    if (!io) return;
    io->ops->Close(io);
    // The handle is freed here, so it is invalid after the close.
    kavoz_free(io);
}

const void *cb_file_map(kavoz_sim_ctx *ctx, const char *name, unsigned long *size, int mode)
{
    // size is zeroed first, so every refusal or failure reports 0 bytes.
    if (size) *size = 0;
    std::string path;
    if (!name || !name[0] || !file_path(shim_of(ctx), name, &path)) return nullptr;
    // A shared writable mapping writes the file: the same names as file_open's writes.
    const bool writes = (mode & KAVOZ_IOMAP_WRITE) && !(mode & KAVOZ_IOMAP_PRIVATE);
    if (const char *why = writes ? kavoz_io_cart_write_refusal(name) : nullptr) {
        kavoz_Info("[sim] core may not map '%s' for writing: it %s", name, why);
        return nullptr;
    }
    if (writes && !write_target(shim_of(ctx), name, &path)) return nullptr;
    size_t length = 0;
    void *p = kavoz_io_mmap(name, path.c_str(), &length, mode);
    if (p && size) *size = length;
    return p;
}

void cb_file_unmap(kavoz_sim_ctx *, const void *address) { kavoz_io_munmap(const_cast<void *>(address)); }

} // namespace

void simshim_ctx_fill(simshim_t *s)
{
    kavoz_sim_ctx &c = s->ctx;
    c.abi = KAVOZ_SIM_ABI;
    c.caps = KAVOZ_SIM_HOST_CAPS;
    // host is what shim_of reads back in every callback.
    c.host = s;
    c.alloc = cb_alloc;
    c.free = cb_free;
    c.log = cb_log;
    c.audio_push = cb_audio_push;
    c.input_read = cb_input_read;
    c.palette_update = cb_palette_update;
    c.file_open = cb_file_open;
    c.file_seek = cb_file_seek;
    c.file_read = cb_file_read;
    c.file_write = cb_file_write;
    c.file_size = cb_file_size;
    c.file_truncate = cb_file_truncate;
    c.file_close = cb_file_close;
    c.file_map = cb_file_map;
    c.file_unmap = cb_file_unmap;
}

void simshim_resampler_reset(simshim_t *s)
{
    // -1 never equals a pushed rate (rates of 0 or less are rejected), so the next push at another
    // rate restarts at position 0.
    s->srcRate = -1;
    s->srcPos = 0;
    s->srcLast = 0;
}

uint32_t simshim_input_read(simshim_t *s, int pad)
{
    if (pad < 0 || pad >= SIMSHIM_PADS) return 0;
    // A forced word (anything but -1) replaces every other source of input for that pad.
    if (s->forced[pad] != -1) return static_cast<uint32_t>(s->forced[pad]);
    uint32_t bits = 0;
    kavoz_vm *vm = s->vm;
    if (!vm) return 0;
    // inputMode bit 0 adds the console's eight held buttons (pad 0 only), and bit 1 adds the
    // gamepad; bit b of input.held becomes map[b], so bit 2 becomes A.
    if (pad == 0 && (s->inputMode[0] & 1)) {
        static const uint32_t map[8] = {KAVOZ_PAD_UP,    KAVOZ_PAD_DOWN, KAVOZ_PAD_A,     KAVOZ_PAD_B,
                                        KAVOZ_PAD_START, KAVOZ_PAD_LEFT, KAVOZ_PAD_RIGHT, KAVOZ_PAD_SELECT};
        for (int b = 0; b < 8; b++)
            if (vm->input.held & (1u << b)) bits |= map[b];
    }
    if (s->inputMode[pad] & 2) {
        uint32_t p = kavoz_pad_state(&vm->input, pad);
        const uint32_t pairs[2][2] = {{KAVOZ_PAD_A, KAVOZ_PAD_B}, {KAVOZ_PAD_X, KAVOZ_PAD_Y}};
        for (int k = 0; k < 2; k++) {
            // swap bit 0 exchanges A and B, and bit 1 exchanges X and Y: with A held and bit 0
            // set, the core reads B.
            if (!(s->swap[pad] & (1u << k))) continue;
            uint32_t one = pairs[k][0], other = pairs[k][1];
            uint32_t had = p & (one | other);
            p &= ~(one | other);
            if (had & one) p |= other;
            if (had & other) p |= one;
        }
        bits |= p;
    }
    if (s->stick[pad]) {
        int lx = 0, ly = 0;
        kavoz_pad_stick(&vm->input, pad, &lx, &ly, nullptr, nullptr);
        // The threshold is at least 1, so a centred stick presses no direction; with 8192, lx =
        // -9000 adds LEFT.
        int t = s->stickThreshold[pad] > 1 ? s->stickThreshold[pad] : 1;
        if (lx <= -t) bits |= KAVOZ_PAD_LEFT;
        if (lx >= t) bits |= KAVOZ_PAD_RIGHT;
        if (ly <= -t) bits |= KAVOZ_PAD_UP;
        if (ly >= t) bits |= KAVOZ_PAD_DOWN;
    }
    return bits;
}

void simshim_apply_palette(simshim_t *s, const uint8_t (*colours)[3], int count)
{
    if (!colours || count <= 0) return;
    int n = count < 256 ? count : 256;
    bool vm8 = s->vm && s->vm->ram && s->vm->ram->def && s->vm->ram->def->bpp == 8;
    for (int i = 0; i < n; i++) {
        uint32_t r = colours[i][0], g = colours[i][1], b = colours[i][2];
        // RGB565 keeps the top 5, 6 and 5 bits: r 255, g 128, b 64 gives 0xF800 | 0x0400 | 0x0008
        // = 0xFC08.
        s->pal565[i] = static_cast<uint16_t>(((r << 8) & 0xF800) | ((g / 4) << 5) | (b >> 3));
        s->pal8888[i] = 0xFF000000u | r << 16 | g << 8 | b;
        // Only an 8-bpp canvas also gets the colours in the VM's palette, with alpha 255.
        if (vm8)
            kavoz_vm_palrgb(s->vm, i, static_cast<int32_t>(r), static_cast<int32_t>(g), static_cast<int32_t>(b), 255);
    }
}
