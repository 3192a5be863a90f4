#pragma once
// ROM files (.rom): the 256-byte cart header followed by typed chunks, each
// stored plain or zlib-compressed. Numbers in the format are big-endian except
// inside the palette.

#include <stddef.h>
#include <stdint.h>

#include <string>

#include "cart/cart.h"

struct kavoz_vm;
struct kavoz_io;

// The 8-byte header in front of every chunk.
struct kavoz_rom_chunk {
    uint8_t type;
    uint8_t zlib;        // 0 stored, 1 compressed
    uint8_t reserved[2]; // must be 0
    uint8_t length[4];   // payload length, big-endian
};
static_assert(sizeof(kavoz_rom_chunk) == 8, "chunk header is 8 bytes");

enum kavoz_rom_chunk_type : uint8_t {
    KAVOZ_ROM_CHUNK_END = 0,
    KAVOZ_ROM_CHUNK_PAL = 2,
    KAVOZ_ROM_CHUNK_GFX = 3,
    KAVOZ_ROM_CHUNK_MAP = 4,
    KAVOZ_ROM_CHUNK_FLAGS = 5,
    KAVOZ_ROM_CHUNK_MUSIC = 6,
    KAVOZ_ROM_CHUNK_SFX = 7,
    KAVOZ_ROM_CHUNK_LUA = 8,
    KAVOZ_ROM_CHUNK_SVC = 9,
};

#define KAVOZ_ROM_HEADER_SIZE 256u
#define KAVOZ_ROM_CHUNK_HEADER_SIZE 8u
// Payloads above this size are offered to zlib.
#define KAVOZ_ROM_COMPRESS_THRESHOLD 128u
// Newest header version this reader accepts.
#define KAVOZ_ROM_MAX_VERSION 14


// Byte sink and source the ROM code writes to and reads from.
struct kavoz_rom_sink {
    bool (*write)(void *ctx, const void *data, size_t n); // true when all n bytes were written
    void *ctx;
};
struct kavoz_rom_source {
    size_t (*read)(void *ctx, void *buf, size_t n); // bytes read, fewer at the end
    void *ctx;
};

// Compiles Lua source into a binary chunk appended to `out`; false on a
// compile error, with `out` unchanged and the compiler's message in *error
// (when given). The script runtime installs its compiler here; until then the
// source text itself is stored as the code chunk (Lua's loader takes both).
typedef bool (*kavoz_rom_code_compiler)(const char *text, size_t len, bool strip, std::string *out, std::string *error);
// Installs a compiler (null restores the default) and returns the previous one.
kavoz_rom_code_compiler kavoz_rom_set_code_compiler(kavoz_rom_code_compiler fn);

// Compiles with the installed compiler (stripped); see kavoz_rom_code_compiler.
bool kavoz_rom_compile(const char *text, size_t len, std::string *out, std::string *error);

// Terminates every text field of a header read from outside within its bytes.
void kavoz_rom_header_sanitize(kavoz_cart_header *h);

// Writes one chunk: payloads above 128 bytes are stored compressed (level 9)
// when the zlib stream fits in the payload's own size. False when a write failed.
bool kavoz_rom_write_chunk(const kavoz_rom_sink *sink, uint8_t type, const void *data, uint32_t size);
// Writes the header and every chunk of a cart whose layout is known. False when
// any write failed or, with compile, when the Lua or service code does not compile.
bool kavoz_rom_write_cart(const kavoz_cart *cart, const kavoz_rom_sink *sink, bool compile);

// Reads chunks into a cart whose layout and ROM image are set, until a type-0
// chunk or the end of `remaining` bytes. False on a malformed or truncated chunk.
bool kavoz_rom_read_chunks(kavoz_cart *cart, const kavoz_rom_source *src, uint64_t remaining);
// Reads a whole ROM (header, spec lookup, ROM image, chunks) of `size` bytes.
bool kavoz_rom_read(kavoz_vm *vm, kavoz_cart *cart, const kavoz_rom_source *src, uint64_t size);

// Writes one chunk to an open stream.
bool kavoz_cart_save_chunk(kavoz_io *io, uint8_t type, const void *data, uint32_t size);
// Reads a ROM of `size` bytes from an open stream into the cart.
bool kavoz_cart_load_rom(kavoz_vm *vm, kavoz_cart *cart, kavoz_io *io, uint64_t size);
