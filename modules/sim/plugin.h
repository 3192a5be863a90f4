/* The emulator-core plug-in interface: what a core library compiles against.
 *
 * A core is a shared library named "sim_" + anything + ".so", placed in the
 * cart's directory. It exports one C function, `kavoz_sim_entry`, which
 * returns its core table. The host calls the table's functions and hands
 * every call the host context, whose callbacks give the core memory, logging,
 * sound, input, palette updates and files (names inside the cart's
 * directory only). Everything runs on the host's main thread; a core must
 * not call back from threads of its own.
 *
 * Plain C, usable from C and C++; the records below have a fixed layout
 * (offsets given for 64-bit platforms).
 */
#ifndef KAVOZ_SIM_PLUGIN_H
#define KAVOZ_SIM_PLUGIN_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define KAVOZ_SIM_ABI 0x10001u     /* kavoz_sim_info.abi and kavoz_sim_ctx.abi */
#define KAVOZ_SIM_HOST_CAPS 0x3fu  /* kavoz_sim_ctx.caps */
#define KAVOZ_SIM_MAX_ROUTES 16    /* route entries before the end marker */
#define KAVOZ_SIM_AUDIO_RATE 16000 /* what the host plays: mono, signed 16-bit */
#define KAVOZ_SIM_ENTRY_SYMBOL "kavoz_sim_entry"

/* Pixel formats of kavoz_sim_out.format and get_frame. */
enum {
    KAVOZ_SIM_FMT_PAL8 = 0,   /* one palette index per byte */
    KAVOZ_SIM_FMT_RGB565 = 1, /* one 16-bit word per pixel */
};

/* control(what, value) */
enum {
    KAVOZ_SIM_CTRL_MUTE = 1, /* value 1 muted, 0 sound on */
};

/* file_open modes: 1 write ("wb"), 2 update ("r+b"), anything else read ("rb"). */
enum {
    KAVOZ_SIM_FILE_READ = 0,
    KAVOZ_SIM_FILE_WRITE = 1,
    KAVOZ_SIM_FILE_UPDATE = 2,
};

typedef struct kavoz_sim_ctx kavoz_sim_ctx;
typedef struct kavoz_sim_file kavoz_sim_file; /* opaque */

/* One file-name ending the core plays, e.g. {".nes", 10}. */
typedef struct kavoz_sim_route {
    const char *ext;  /* with its dot, matched without regard to case; null ends the list */
    int32_t priority; /* the highest priority among the cores that claim a ROM wins */
    uint32_t reserved;
} kavoz_sim_route;

/* The core's self-description. */
typedef struct kavoz_sim_info {
    uint32_t abi; /* KAVOZ_SIM_ABI */
    uint32_t reserved;
    const char *name;              /* non-empty, unique among the cores of a directory */
    const char *version;           /* not null */
    const kavoz_sim_route *routes; /* at most KAVOZ_SIM_MAX_ROUTES, then {NULL, 0} */
    uint32_t caps;                 /* reported to carts unchanged */
} kavoz_sim_info;

/* The ROM handed to init: a name to open with file_open, or bytes. */
typedef struct kavoz_sim_rom {
    const char *path; /* the ROM's name in the cart directory, or null */
    const void *data; /* the ROM bytes, or null; valid only during init */
    uint64_t size;    /* bytes of data (the file size when only path is set) */
    uint32_t owned;   /* 1: a copy the host frees after init; 0: borrowed */
    uint32_t reserved;
} kavoz_sim_rom;

/* What init describes. Fields a core leaves alone keep the values of the
 * previous core, except frame and palette, which are null after every stop;
 * rom_size and canvas_bpp are written by the host. */
typedef struct kavoz_sim_out {
    int32_t width;
    int32_t height;
    int32_t format; /* KAVOZ_SIM_FMT_* */
    uint32_t reserved0;
    const void *frame; /* the frame, used when the core has no get_frame */
    int32_t pitch;     /* bytes per frame row */
    uint32_t reserved1;
    const uint8_t (*palette)[3]; /* initial 256 r, g, b entries (pal8) */
    int32_t fps_milli;           /* nominal frame rate x 1000; 0 or less: 60000 */
    int32_t render_every;        /* draw every n-th run call, 1 .. 3 */
    uint64_t rom_size;
    int32_t canvas_bpp; /* bits per pixel of the console's screen */
    uint32_t reserved2;
} kavoz_sim_out;

/* The core table. */
typedef struct kavoz_sim_core {
    const kavoz_sim_info *info;
    int (*init)(kavoz_sim_ctx *ctx, const kavoz_sim_rom *rom, kavoz_sim_out *out); /* 0 on success */
    void (*run)(kavoz_sim_ctx *ctx, int frames, int render);
    void (*reset)(kavoz_sim_ctx *ctx, int hard);
    void (*deinit)(kavoz_sim_ctx *ctx);
    void *reserved0; /* never called */
    void *reserved1; /* never called */
    /* optional: the current frame, or null when there is none */
    const void *(*get_frame)(kavoz_sim_ctx *ctx, int *width, int *height, int *pitch, int *format);
    /* optional */
    void (*control)(kavoz_sim_ctx *ctx, int what, int value);
} kavoz_sim_core;

/* The host context. */
struct kavoz_sim_ctx {
    uint32_t abi;  /* KAVOZ_SIM_ABI */
    uint32_t caps; /* KAVOZ_SIM_HOST_CAPS */
    void *host;    /* opaque */
    void *(*alloc)(kavoz_sim_ctx *ctx, size_t size, int flags);
    void (*free)(kavoz_sim_ctx *ctx, void *memory);
    void (*log)(kavoz_sim_ctx *ctx, const char *format, ...);
    /* mono samples at any rate; the host converts them to 16000 Hz */
    void (*audio_push)(kavoz_sim_ctx *ctx, const int16_t *samples, int count, int rate);
    /* pad 0 or 1: button bits as the console's PAD table names them */
    uint32_t (*input_read)(kavoz_sim_ctx *ctx, int pad);
    void (*palette_update)(kavoz_sim_ctx *ctx, const uint8_t (*colours)[3], int count);
    kavoz_sim_file *(*file_open)(kavoz_sim_ctx *ctx, const char *name, int mode);
    long (*file_seek)(kavoz_sim_ctx *ctx, kavoz_sim_file *file, long offset, int whence);
    unsigned long (*file_read)(kavoz_sim_ctx *ctx, kavoz_sim_file *file, void *buffer, unsigned long bytes);
    unsigned long (*file_write)(kavoz_sim_ctx *ctx, kavoz_sim_file *file, const void *data, unsigned long bytes);
    unsigned long (*file_size)(kavoz_sim_ctx *ctx, kavoz_sim_file *file);
    long (*file_truncate)(kavoz_sim_ctx *ctx, kavoz_sim_file *file, long length); /* -1: not supported */
    void (*file_close)(kavoz_sim_ctx *ctx, kavoz_sim_file *file);
    /* the whole file for reading, or null; *size gets its length. A shared
     * writable map (mode 2 without 8) is refused for the names file_open
     * refuses to write. */
    const void *(*file_map)(kavoz_sim_ctx *ctx, const char *name, unsigned long *size, int mode);
    void (*file_unmap)(kavoz_sim_ctx *ctx, const void *address);
};

/* The one symbol a core exports. */
typedef const kavoz_sim_core *(*kavoz_sim_entry_fn)(void);
const kavoz_sim_core *kavoz_sim_entry(void);

#if UINTPTR_MAX == 0xFFFFFFFFFFFFFFFFu
#ifdef __cplusplus
#define KAVOZ_SIM_LAYOUT(cond, what) static_assert(cond, what)
#else
#define KAVOZ_SIM_LAYOUT(cond, what) _Static_assert(cond, what)
#endif
KAVOZ_SIM_LAYOUT(sizeof(kavoz_sim_route) == 16, "route entry");
KAVOZ_SIM_LAYOUT(offsetof(kavoz_sim_info, name) == 8 && offsetof(kavoz_sim_info, caps) == 32, "info");
KAVOZ_SIM_LAYOUT(sizeof(kavoz_sim_rom) == 32 && offsetof(kavoz_sim_rom, owned) == 24, "rom descriptor");
KAVOZ_SIM_LAYOUT(offsetof(kavoz_sim_out, frame) == 16 && offsetof(kavoz_sim_out, pitch) == 24, "output frame");
KAVOZ_SIM_LAYOUT(offsetof(kavoz_sim_out, palette) == 32 && offsetof(kavoz_sim_out, render_every) == 44, "output");
KAVOZ_SIM_LAYOUT(offsetof(kavoz_sim_out, rom_size) == 48 && offsetof(kavoz_sim_out, canvas_bpp) == 56, "output");
KAVOZ_SIM_LAYOUT(sizeof(kavoz_sim_core) == 72 && offsetof(kavoz_sim_core, control) == 64, "core table");
KAVOZ_SIM_LAYOUT(offsetof(kavoz_sim_ctx, alloc) == 16 && offsetof(kavoz_sim_ctx, audio_push) == 40, "context");
KAVOZ_SIM_LAYOUT(offsetof(kavoz_sim_ctx, file_open) == 64 && offsetof(kavoz_sim_ctx, file_unmap) == 128, "context");
#undef KAVOZ_SIM_LAYOUT
#endif

#ifdef __cplusplus
}
#endif

#endif /* KAVOZ_SIM_PLUGIN_H */
