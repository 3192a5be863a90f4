#pragma once
// Stream I/O: one stream type with a file variant and a memory variant behind
// the same six operations; the process-wide table of named in-memory files;
// the file-name safety check; whole-file reading with gzip; a registry of
// mapped files with reference counts; thin zlib wrappers.

#include <stddef.h>
#include <stdint.h>
#include <stdio.h>

#include <string>

#include "base/containers.h"

#define KAVOZ_IO_ERR 0xFFFFFFFFu // Size and Seek failure (-1)

typedef struct kavoz_io kavoz_io;

typedef struct kavoz_io_ops {
    void (*Close)(kavoz_io *io);
    bool (*IsOK)(kavoz_io *io);
    uint32_t (*Size)(kavoz_io *io);
    uint32_t (*Seek)(kavoz_io *io, int32_t offset, int whence); // 0 start, 1 current, 2 end
    size_t (*Read)(kavoz_io *io, void *buf, size_t size, size_t count);
    size_t (*Write)(kavoz_io *io, const void *data, size_t size, size_t count);
} kavoz_io_ops;

struct kavoz_io {
    const kavoz_io_ops *ops;
    union {
        struct {
            FILE *fp; // null when closed
        } fs;
        struct {
            uint8_t writable;
            uint64_t maxsize; // 0: never grow
            uint8_t *start, *pos, *end;
        } mem;
    };
};

extern const kavoz_io_ops kavoz_io_inf_fs;
extern const kavoz_io_ops kavoz_io_inf_mem;

// In-memory file table
#define KAVOZ_FILE_HOOK_RDONLY 0x1u
#define KAVOZ_FILE_HOOK_REDIRECT 0x2u

typedef struct kavoz_file_hook {
    uint32_t flags;
    int32_t priority; // > 0: wins over a file of the same path; <= 0: fallback
    void *data;       // bytes, or for a redirect a heap copy of the target path
    uint64_t length;  // 0 for a redirect
} kavoz_file_hook;

extern kavoz_hashmap g_kavoz_fshooktbl;

bool kavoz_io_checkfilename(const char *path, const char *suffix);
// True for a name ending in ".rom" (any case). A ROM may hold precompiled Lua,
// which runs unchecked, so no file a cart writes may have such a name.
bool kavoz_io_is_rom_name(const char *name);
// True for a name the emulator module's core scan loads as native code: it
// begins with "sim_" (that case only) and ends with ".so" (any case).
bool kavoz_io_is_core_lib_name(const char *name);
// The one rule for every file a cart causes to be written (request
// downloads, emulator cores' files, configuration files, cart data): the
// name, relative to a workspace folder, must stay inside it (not empty, not
// absolute, no ".." part; writers may ask more, as kavoz_io_checkfilename
// does) and its last part must be no name a loader of the
// program takes as code (a ROM, an emulator core library). Null when the
// name may be written, else why not ("is outside the workspace", "names a
// ROM", "names an emulator core library").
const char *kavoz_io_cart_write_refusal(const char *name);
bool kavoz_io_cart_may_write(const char *name);
// Where a file written under `name` in the workspace folder `root` lands:
// that name, or the file the symbolic links there finally name, which must
// lie inside `root` as the disk resolves it (a folder on the way may be a
// link); a link that leads to no file makes none. False when it lies
// elsewhere; else *target is the path to write.
bool kavoz_io_workspace_target(const char *root, const char *name, std::string *target);
// Where a file a cart causes to be written under `name` in the workspace
// folder `root` lands, as kavoz_io_workspace_target finds it; the rule above
// holds for both names. False when the file may not be written; else
// *target is the path to write.
bool kavoz_io_cart_write_target(const char *root, const char *name, std::string *target);
// kavoz_io_replace_file of that file, for a save a cart causes.
bool kavoz_io_replace_cart_file(const char *root, const char *name, const void *data, size_t size);
void kavoz_io_hooktbl_init(void);
bool kavoz_io_hooktbl_add(const char *name, int32_t priority, const void *data, uint64_t length);
bool kavoz_io_hooktbl_add_file(const char *name, int32_t priority, const char *path, uint32_t extra_flags);
const void *kavoz_io_hooktbl_get(const char *name, uint64_t *length);

// Streams. kavoz_io_open gives a heap stream: Close it and kavoz_free it.
kavoz_io *kavoz_io_open(const char *name, const char *path, const char *mode);
void kavoz_io_fs_Init(kavoz_io *io);
bool kavoz_io_fs_Open(kavoz_io *io, const char *path, const char *mode);
void kavoz_io_mem_Init(kavoz_io *io);
bool kavoz_io_mem_OpenEx(kavoz_io *io, void *data, uint64_t length, bool writable, uint64_t maxsize);

// Opens `path` as fopen does ("r", "w" or "a", with "b" or "+" after it),
// refusing anything but a regular file (a folder, a FIFO, a device) and
// never waiting to do so: a FIFO with no writer does not hold the caller up.
FILE *kavoz_io_fopen_regular(const char *path, const char *mode);

// Replaces the file at `path` whole with `size` bytes: they go to a new
// file beside it, which is flushed to the disk and then renamed over `path`.
// Whatever goes wrong (a full disk, a file past the size limit, an end
// before the rename), `path` keeps its old content; false on failure, and
// the new file is gone. The new file takes the permissions of the one it
// replaces (a hard link to the old one keeps the old bytes). A symbolic link
// stays: the file it names is replaced, or made when it is not there yet.
//
// The new file is named ".kvz-<h>.<pid>-<n>.tmp", h the 16 hex digits of the
// 64-bit FNV-1a hash of the file's name, so its length does not depend on the
// name's. A save removes the new files of processes that are gone left for
// its own name (in this form, or ".<name>.<pid>-<n>.tmp" as older versions
// named them): what a process killed part-way through a save left behind.
bool kavoz_io_replace_file(const char *path, const void *data, size_t size);
// The process is ending by force: removes the new files of the saves in
// progress on every thread (each of those saves then fails, the file before
// it whole), and every save from now on fails without making a file.
// Async-signal-safe; takes no lock.
void kavoz_io_replace_abandon(void);
// For tests: called with the temporary file's descriptor before each write
// and once more (with size 0) before the rename; false fails the save there.
typedef bool (*kavoz_io_replace_probe)(int fd, size_t size);
void kavoz_io_set_replace_probe(kavoz_io_replace_probe probe);

bool kavoz_io_is_gz(const char *name, const char *path);
void *kavoz_io_readfile_gz(const char *name, const char *path, size_t *size);

// Mapped files
#define KAVOZ_IOMAP_WRITE 0x2
#define KAVOZ_IOMAP_PRIVATE 0x8
#define KAVOZ_IOMAP_NOFALLBACK 0x8000

typedef struct kavoz_iomap_entry {
    void *addr;
    size_t length;
    uint8_t heap; // 1: read into a heap buffer; 0: a real mapping
    uint8_t writable;
    uint32_t refcount;
    char *name; // may be null
} kavoz_iomap_entry;

void *kavoz_io_mmap(const char *name, const char *path, size_t *length, int mode);
void kavoz_io_munmap(void *addr);
bool kavoz_iomap_reg(void *addr, size_t length, bool heap, bool writable, const char *name);
void *kavoz_iomap_share(const char *name, bool writable, size_t *length);
void *kavoz_iomap_memw(const char *name, const void *data, size_t length, int mode);
void *kavoz_io_map_path(const char *path, size_t *length, int mode);

// zlib wrappers (zlib's result codes)
typedef struct kavoz_zlib_inf kavoz_zlib_inf;
int kavoz_zlib_compress2(uint8_t *dst, unsigned long *dstlen, const uint8_t *src, unsigned long srclen, int level);
int kavoz_zlib_uncompress(uint8_t *dst, unsigned long *dstlen, const uint8_t *src, unsigned long srclen);
kavoz_zlib_inf *kavoz_zlib_inf_new(void);
// 1 end of stream, 0 more input or output needed, -1 error
int kavoz_zlib_inf_step(kavoz_zlib_inf *inf, const uint8_t **in, size_t *inlen, uint8_t **out, size_t *outlen);
void kavoz_zlib_inf_free(kavoz_zlib_inf *inf);

char *kavoz_strdup(const char *s);
void kavoz_free(void *p);
