// The ROM chunk codec: the header, typed chunks stored plain or
// zlib-compressed, read back into a cart.
#include "cart/rom.h"

#include <errno.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>
#include <zlib.h>

#include <memory>
#include <new>
#include <system_error>
#include <thread>
#include <vector>

#include "base/io.h"
#include "cart/cart.h"
#include "cart/cart_internal.h"

// ---------------------------------------------------------------- code compiler

static bool store_source(const char *text, size_t len, bool strip, std::string *out, std::string *)
{
    // The default compiler appends the text unchanged and never fails, so without an installed
    // compiler the code chunks hold source text. strip and the error string are not used.
    out->append(text, len);
    return true;
}

// This is the single installed compiler, used both by kavoz_rom_compile and by encode_code.
static kavoz_rom_code_compiler s_compiler = store_source;

kavoz_rom_code_compiler kavoz_rom_set_code_compiler(kavoz_rom_code_compiler fn)
{
    kavoz_rom_code_compiler old = s_compiler;
    // Passing null restores store_source. The previous compiler is returned so a caller can put it
    // back.
    s_compiler = fn ? fn : store_source;
    return old;
}

bool kavoz_rom_compile(const char *text, size_t len, std::string *out, std::string *error)
{
    // Always asks for stripped output. The error text, if any, is whatever the installed compiler
    // writes.
    return s_compiler(text, len, true, out, error);
}

// ---------------------------------------------------------------- header

void kavoz_rom_header_sanitize(kavoz_cart_header *h)
{
    // The last byte of each text field is forced to NUL, so fields read from a file can be used as
    // C strings. version and reserved are left as read.
    h->specid[sizeof h->specid - 1] = 0;
    h->style[sizeof h->style - 1] = 0;
    h->name[sizeof h->name - 1] = 0;
    h->author[sizeof h->author - 1] = 0;
    h->desc[sizeof h->desc - 1] = 0;
}

// ---------------------------------------------------------------- writing

namespace {

// One chunk, header and payload, ready to be written.
struct ChunkBytes {
    // The chunk header followed by its payload, written to the sink as one block.
    std::string bytes;
    uint32_t skipped = 0; // payload size when compression did not fit (logged on writing)
    bool ok = true;       // false: the code did not compile (or memory ran out)
};

void encode_chunk(ChunkBytes *out, uint8_t type, const void *data, uint32_t size)
{
    // The chunk header starts out plain, with zero reserved bytes and zero length.
    kavoz_rom_chunk ch = {type, 0, {0, 0}, {0, 0, 0, 0}};
    out->bytes.clear();
    // Payloads at or below KAVOZ_ROM_COMPRESS_THRESHOLD are always stored plain.
    if (size > KAVOZ_ROM_COMPRESS_THRESHOLD) {
        // no zeroing: zlib writes what it reports
        std::unique_ptr<uint8_t[]> z(new (std::nothrow) uint8_t[size]);
        unsigned long zlen = size;
        if (z && kavoz_zlib_compress2(z.get(), &zlen, (const uint8_t *)data, size, 9) == Z_OK) {
            uint8_t raw[4];
            ch.zlib = 1;
            // The length counts a 4-byte uncompressed-size prefix plus the compressed bytes. For
            // example, 10000 bytes that compress to 3000 give a length of 3004 and a payload of
            // be32(10000) followed by the 3000 bytes. The reader checks for this prefix.
            kavoz_wr_be32(ch.length, (uint32_t)zlen + 4);
            kavoz_wr_be32(raw, size);
            out->bytes.reserve(sizeof ch + 4 + zlen);
            out->bytes.append((const char *)&ch, sizeof ch);
            out->bytes.append((const char *)raw, 4);
            out->bytes.append((const char *)z.get(), zlen);
            return;
        }
        out->skipped = size;
    }
    // Plain chunks carry the payload size itself as their length.
    kavoz_wr_be32(ch.length, size);
    out->bytes.reserve(sizeof ch + size);
    out->bytes.append((const char *)&ch, sizeof ch);
    if (size) out->bytes.append((const char *)data, size);
}

bool write_encoded(const kavoz_rom_sink *sink, const ChunkBytes &c)
{
    // The log notes each chunk that was meant to be compressed but was stored plain.
    if (c.skipped) kavoz_Info("!!!ROM GEN skip compress[%d]!!!", (int)c.skipped);
    return sink->write(sink->ctx, c.bytes.data(), c.bytes.size());
}

// Payloads from this size on are compressed on a thread of their own while
// the caller goes on (level 9 takes some milliseconds for a large sheet).
constexpr uint32_t kParallelCompressSize = 64u << 10;

// Encodes one chunk now or, when large, on a worker thread; wait() gives the result.
struct ChunkJob {
    ChunkBytes result;
    std::thread worker;
    void start(uint8_t type, const void *data, uint32_t size)
    {
        // The worker thread captures this and data. The ChunkJob must therefore stay in place, and
        // data must stay alive until wait() returns.
        if (size >= kParallelCompressSize) {
            try {
                worker = std::thread([this, type, data, size] {
                    try {
                        encode_chunk(&result, type, data, size);
                    } catch (const std::bad_alloc &) {
                        result.bytes.clear();
                        result.ok = false;
                    }
                });
                return;
            } catch (const std::system_error &) {
                // no thread to be had: encode here
            }
        }
        encode_chunk(&result, type, data, size);
    }
    ChunkBytes &wait()
    {
        // The joinable check lets wait() be called more than once, and on jobs that never started
        // a thread.
        if (worker.joinable()) worker.join();
        return result;
    }
    // Joining here means an early return in kavoz_rom_write_cart never destroys a running,
    // joinable thread, which would call std::terminate.
    ~ChunkJob() { wait(); }
};

// Lua's mark at the start of a precompiled chunk.
bool is_precompiled(const char *code, uint32_t len) { return len && code[0] == '\x1b'; }

// Code that a ROM gave may be precompiled and is written as it is; any other
// code is text, and precompiled bytes there fail the chunk: only the program
// itself turns text into a precompiled chunk.
void encode_code(ChunkJob *job, uint8_t type, const char *code, uint32_t len, bool compile, bool fromRom,
                 std::string *bin)
{
    // Precompiled code that came from a ROM is copied through as it is, even when compile is set.
    if (is_precompiled(code, len)) {
        if (fromRom) return job->start(type, code, len);
        kavoz_Error("chunk(%d) holds precompiled code outside a ROM", type);
        job->result.ok = false;
        return;
    }
    // Without compile, text code is stored as text.
    if (!compile) return job->start(type, code, len);
    // The compiler receives no error string here. Output over KAVOZ_ROM_DATA_CAP also fails,
    // because its size is stored in 32 bits and a reader rejects it.
    if (!s_compiler(code, len, true, bin, nullptr) || bin->size() > KAVOZ_ROM_DATA_CAP) {
        job->result.ok = false;
        return;
    }
    // The job may read bin on another thread, so bin belongs to the caller and must outlive the
    // job.
    job->start(type, bin->data(), (uint32_t)bin->size());
}

} // namespace

bool kavoz_rom_write_chunk(const kavoz_rom_sink *sink, uint8_t type, const void *data, uint32_t size)
{
    // A null pointer with a nonzero size is rejected. An empty chunk with null data is allowed.
    if (!sink || !sink->write || (!data && size)) return false;
    ChunkBytes c;
    encode_chunk(&c, type, data, size);
    return write_encoded(sink, c);
}

bool kavoz_rom_write_cart(const kavoz_cart *cart, const kavoz_rom_sink *sink, bool compile)
{
    if (!cart || !cart->ramdef || !sink || !sink->write) return false;
    // A text cart's version takes any 8-bit number; a ROM above the highest
    // version would never load again.
    if (cart->header.version > KAVOZ_ROM_MAX_VERSION) {
        kavoz_Error("!!!ROM GEN FAIL, version %d>%d!!!", cart->header.version, KAVOZ_ROM_MAX_VERSION);
        return false;
    }
    // Every chunk is encoded first (large ones compressed on worker threads
    // while the code compiles here), then all are written in their order.
    std::string lua_bin, svc_bin; // compiled code: outlives the jobs that compress it
    // The bins are declared before the jobs, so the jobs are destroyed (and joined) first, while
    // the compiled bytes they may still be reading are still alive.
    ChunkJob pal, regions[KAVOZ_ROM_REGION_USER], lua, svc;
    bool has_region[KAVOZ_ROM_REGION_USER] = {};
    if (cart->rom) {
        for (int r = KAVOZ_ROM_REGION_GFX; r < KAVOZ_ROM_REGION_USER; r++) {
            // NOGFX carts skip only the gfx, map and flags regions. Music and sfx are still
            // written.
            if (r <= KAVOZ_ROM_REGION_FLAGS && (cart->flags & KAVOZ_CART_FLAG_NOGFX)) continue;
            has_region[r] = true;
            // The chunk type is KAVOZ_ROM_CHUNK_GFX plus the region index, and the reader undoes
            // this with ch.type - KAVOZ_ROM_CHUNK_GFX. The chunk numbers must therefore follow
            // region order.
            regions[r].start((uint8_t)(KAVOZ_ROM_CHUNK_GFX + r), cart->rom + cart->layout.off[r],
                             kavoz_rom_region_size(&cart->layout, r));
        }
    }
    const bool has_pal = cart->pal_size && cart->pal;
    if (has_pal) pal.start(KAVOZ_ROM_CHUNK_PAL, cart->pal, cart->pal_size);
    // Lua code must have a nonzero length and a non-NUL first byte. Service code is tested only by
    // its first byte.
    const bool has_lua = cart->lua_code && cart->lua_len && cart->lua_code[0];
    const bool has_svc = cart->svc_code && cart->svc_code[0];
    const bool fromRom = (cart->flags & KAVOZ_CART_FLAG_ROM_CODE) != 0;
    if (has_lua) encode_code(&lua, KAVOZ_ROM_CHUNK_LUA, cart->lua_code, cart->lua_len, compile, fromRom, &lua_bin);
    // the service code is compiled only when the Lua code was
    if (has_svc && lua.result.ok)
        encode_code(&svc, KAVOZ_ROM_CHUNK_SVC, cart->svc_code, cart->svc_len, compile, fromRom, &svc_bin);

    // The 256-byte header goes first, exactly as it is in memory. Then come the palette, the
    // regions in index order, and the code. No end chunk is written: readers stop when the data
    // runs out.
    if (!sink->write(sink->ctx, &cart->header, sizeof cart->header)) return false;
    if (has_pal && !write_encoded(sink, pal.wait())) return false;
    for (int r = KAVOZ_ROM_REGION_GFX; r < KAVOZ_ROM_REGION_USER; r++)
        if (has_region[r] && !write_encoded(sink, regions[r].wait())) return false;
    // The code chunks are checked only here, after the header, palette and regions have already
    // gone to the sink.
    for (ChunkJob *code : {has_lua ? &lua : nullptr, has_svc ? &svc : nullptr}) {
        if (!code) continue;
        ChunkBytes &c = code->wait();
        if (!c.ok) {
            kavoz_Error("!!!ROM GEN FAIL!!!");
            return false;
        }
        if (!write_encoded(sink, c)) return false;
    }
    return true;
}

// ---------------------------------------------------------------- reading

static bool read_exact(const kavoz_rom_source *src, void *buf, size_t n)
{
    // Zero-length reads succeed without calling the source.
    return n == 0 || src->read(src->ctx, buf, n) == n;
}

static char *code_from(const uint8_t *data, size_t len, uint32_t *out_len)
{
    // A single trailing NUL is dropped. The returned code is always NUL-terminated, and its length
    // excludes the terminator.
    if (len && data[len - 1] == 0) len--;
    char *s = (char *)malloc(len + 1);
    if (!s) return nullptr;
    if (len) memcpy(s, data, len);
    s[len] = 0;
    *out_len = (uint32_t)len;
    return s;
}

bool kavoz_rom_read_chunks(kavoz_cart *cart, const kavoz_rom_source *src, uint64_t remaining)
{
    if (!cart || !src || !src->read) return false;
    std::vector<uint8_t> payload, plain;
    for (;;) {
        kavoz_rom_chunk ch;
        // Running out of bytes at a chunk boundary, or a short header read, ends reading
        // successfully, just like an END chunk.
        if (remaining < sizeof ch || !read_exact(src, &ch, sizeof ch)) return true;
        remaining -= sizeof ch;
        if (ch.type == KAVOZ_ROM_CHUNK_END) return true;
        // Any nonzero reserved byte, or a zlib flag other than 0 or 1, rejects the whole ROM.
        if (ch.reserved[0] || ch.reserved[1]) {
            kavoz_Error("chunk unuse valid, but not support.");
            return false;
        }
        if (ch.zlib > 1) {
            kavoz_Error("chunk zlib(%d) valid, but not support.", ch.zlib);
            return false;
        }
        uint32_t len = kavoz_rd_be32(ch.length);
        // The length is checked against both the bytes left and the cap before anything is
        // allocated.
        if (len > remaining || len > KAVOZ_ROM_DATA_CAP) {
            kavoz_Error("chunk(%d) length %u beyond the file", ch.type, len);
            return false;
        }
        payload.resize(len);
        if (!read_exact(src, payload.data(), len)) {
            kavoz_Error("chunk(%d) truncated", ch.type);
            return false;
        }
        remaining -= len;
        const uint8_t *data = payload.data();
        size_t dlen = len;
        if (ch.zlib) {
            if (len < 4) {
                kavoz_Error("chunk(%d) compressed payload too short", ch.type);
                return false;
            }
            uint32_t usize = kavoz_rd_be32(payload.data());
            // zlib cannot expand data more than about 1032 times.
            uint64_t most = (uint64_t)(len - 4) * 1032 + 64;
            if (usize > KAVOZ_ROM_DATA_CAP || usize > most) {
                kavoz_Error("chunk(%d) uncompressed length %u too large", ch.type, usize);
                return false;
            }
            // The buffer holds at least one byte so data() is usable even for an empty payload.
            plain.resize(usize ? usize : 1);
            unsigned long got = usize;
            // A declared size of 0 skips decompression and gives an empty payload. got becomes the
            // length actually produced, and that is the length used below.
            if (usize) {
                int zr = kavoz_zlib_uncompress(plain.data(), &got, payload.data() + 4, len - 4);
                if (zr != Z_OK) {
                    kavoz_Error("chunk(%d) zlib error %d", ch.type, zr);
                    return false;
                }
            }
            data = plain.data();
            dlen = got;
        }
        switch (ch.type) {
        case KAVOZ_ROM_CHUNK_PAL: {
            // The palette is replaced whole. Its size is taken as given, not checked against
            // 4-byte colours.
            uint32_t *pal = (uint32_t *)malloc(dlen ? dlen : 1);
            if (!pal) return false;
            if (dlen) memcpy(pal, data, dlen);
            free(cart->pal);
            cart->pal = pal;
            cart->pal_size = (uint32_t)dlen;
            break;
        }
        case KAVOZ_ROM_CHUNK_GFX:
        case KAVOZ_ROM_CHUNK_MAP:
        case KAVOZ_ROM_CHUNK_FLAGS:
        case KAVOZ_ROM_CHUNK_MUSIC:
        case KAVOZ_ROM_CHUNK_SFX: {
            // Without a ROM buffer, region chunks are ignored. Data longer than its region is cut
            // to fit, and shorter data leaves the rest of the region as it was (zero after
            // kavoz_rom_read).
            if (!cart->rom) break;
            int r = ch.type - KAVOZ_ROM_CHUNK_GFX;
            size_t n = kavoz_rom_region_size(&cart->layout, r);
            if (n > dlen) n = dlen;
            if (n) memcpy(cart->rom + cart->layout.off[r], data, n);
            break;
        }
        case KAVOZ_ROM_CHUNK_LUA:
        case KAVOZ_ROM_CHUNK_SVC: {
            bool lua = ch.type == KAVOZ_ROM_CHUNK_LUA;
            uint32_t n = 0;
            // The code replaces any earlier chunk of the same kind. The ROM_CODE flag lets a later
            // export pass precompiled code through.
            char *code = code_from(data, dlen, &n);
            if (!code) return false;
            char *&dst = lua ? cart->lua_code : cart->svc_code;
            free(dst);
            dst = code;
            (lua ? cart->lua_len : cart->svc_len) = n;
            cart->flags |= KAVOZ_CART_FLAG_ROM_CODE;
            break;
        }
        // An unknown type is logged and skipped. Its payload has already been read, so the loop
        // goes on with the next chunk.
        default: kavoz_Error("UNSUPPORT chunk type:%d", ch.type); break;
        }
    }
}

bool kavoz_rom_read(kavoz_vm *vm, kavoz_cart *cart, const kavoz_rom_source *src, uint64_t size)
{
    // The file must be larger than a header plus one chunk header.
    if (!cart || !src || !src->read || size <= KAVOZ_ROM_HEADER_SIZE + KAVOZ_ROM_CHUNK_HEADER_SIZE) return false;
    if (!read_exact(src, &cart->header, sizeof cart->header)) return false;
    // The fields are sanitized before specid is used as a string for the spec lookup and the error
    // text.
    kavoz_rom_header_sanitize(&cart->header);
    if (cart->header.version > KAVOZ_ROM_MAX_VERSION) {
        kavoz_cart_set_error(cart, "EVMM:UNSUPPORT spec ver:%d>%d", cart->header.version, KAVOZ_ROM_MAX_VERSION);
        return false;
    }
    if (!kavoz_cart_set_spec(vm, cart, cart->header.specid)) {
        cart->header.specid[14] = 0;
        kavoz_cart_set_error(cart, "ENS:UNSUPPORT specid(%s)", cart->header.specid);
        return false;
    }
    uint32_t rom_size = kavoz_rom_layout_size(&cart->layout);
    free(cart->rom);
    // The ROM buffer is zeroed, so any region with no chunk reads as zero.
    cart->rom = (uint8_t *)calloc(1, rom_size ? rom_size : 1);
    if (!cart->rom) {
        kavoz_cart_set_error(cart, "EOMM");
        return false;
    }
    // The chunk reader is bounded by the bytes that follow the header.
    return kavoz_rom_read_chunks(cart, src, size - KAVOZ_ROM_HEADER_SIZE);
}

// ---------------------------------------------------------------- streams

static bool io_write(void *ctx, const void *data, size_t n)
{
    kavoz_io *io = (kavoz_io *)ctx;
    // A zero-length write counts as success without touching the stream.
    return n == 0 || io->ops->Write(io, data, 1, n) == n;
}

static size_t io_read(void *ctx, void *buf, size_t n)
{
    kavoz_io *io = (kavoz_io *)ctx;
    return n ? io->ops->Read(io, buf, 1, n) : 0;
}

bool kavoz_cart_save_chunk(kavoz_io *io, uint8_t type, const void *data, uint32_t size)
{
    if (!io || !io->ops) return false;
    // This wraps the stream as a sink so the same chunk encoder serves both files and other
    // targets.
    kavoz_rom_sink sink = {io_write, io};
    return kavoz_rom_write_chunk(&sink, type, data, size);
}

bool kavoz_cart_load_rom(kavoz_vm *vm, kavoz_cart *cart, kavoz_io *io, uint64_t size)
{
    if (!io || !io->ops || !cart || !io->ops->IsOK(io)) return false;
    // The header is read from offset 0, so the stream is rewound even if it has been read before.
    if (io->ops->Seek(io, 0, 0) != 0) return false;
    kavoz_rom_source src = {io_read, io};
    return kavoz_rom_read(vm, cart, &src, size);
}
