/* A small emulator core for the tests, built as several libraries with
 * compile switches:
 *
 *   SIM_NAME, SIM_EXT, SIM_PRIO   name and its one route (default "tcore", ".tst", 5)
 *   SIM_ABI                       the ABI it claims
 *   SIM_ROUTES                    number of routes (the first is SIM_EXT)
 *   SIM_NAME_FROM_FILE            its name is its library's file name
 *   SIM_NO_ENTRY                  exports no kavoz_sim_entry
 *   SIM_UNRESOLVED                calls a function no library defines
 *   SIM_INIT_FAIL                 init returns 7
 *   SIM_BAD_FMT                   describes pixel format 5
 *   SIM_PLAIN                     no get_frame and no control: the host reads
 *                                 the frame from the output description
 *   SIM_KEEP_OUT                  init fills nothing of the output description
 *
 * The ROM is a line of "key=value" words: w, h (frame size, at most 512),
 * fmt (0 pal8, 1 rgb565), rate and n (each run pushes n samples at that
 * rate), pal (each run updates that many palette colours), fps, div.
 * Each rendered run writes pixel (x, y) = (x + 3y + pad 0 input) | 0x80
 * (pal8) or | 0x8000 (rgb565).
 */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "sim/plugin.h"
#include "sim_core/test_core.h"

#ifndef SIM_NAME
#define SIM_NAME "tcore"
#endif
#ifndef SIM_EXT
#define SIM_EXT ".tst"
#endif
#ifndef SIM_PRIO
#define SIM_PRIO 5
#endif
#ifndef SIM_ABI
#define SIM_ABI KAVOZ_SIM_ABI
#endif
#ifndef SIM_ROUTES
#define SIM_ROUTES 1
#endif

#define MAX_SIDE 512

static struct sim_test_stats stats;
static int width, height, format, rate, samples_per_run, pal_count;
static uint8_t frame[MAX_SIDE * MAX_SIDE * 2];
static int16_t samples[4096];
static uint8_t colours[1024][3];
static uint8_t initial_palette[256][3];

__attribute__((visibility("default"))) const struct sim_test_stats *sim_test_stats(void) { return &stats; }

#ifdef SIM_UNRESOLVED
int kavoz_test_no_such_function(void);
#endif

static int value_of(const char *text, const char *key, int def)
{
    char pat[16];
    snprintf(pat, sizeof pat, "%s=", key);
    for (const char *p = text; (p = strstr(p, pat)) != NULL; p++)
        if (p == text || p[-1] == ' ') return atoi(p + strlen(pat));
    return def;
}

static void draw(int input)
{
    for (int y = 0; y < height; y++)
        for (int x = 0; x < width; x++) {
            int v = x + 3 * y + input;
            if (format == KAVOZ_SIM_FMT_RGB565) {
                uint16_t w = (uint16_t)(v | 0x8000);
                memcpy(frame + (size_t)y * width * 2 + (size_t)x * 2, &w, 2);
            } else {
                frame[(size_t)y * width + x] = (uint8_t)(v | 0x80);
            }
        }
}

static int core_init(kavoz_sim_ctx *ctx, const kavoz_sim_rom *rom, kavoz_sim_out *out)
{
#ifdef SIM_UNRESOLVED
    if (kavoz_test_no_such_function()) return 1;
#endif
    char text[64] = {0};
    stats.inits++;
    stats.rom_size = rom->size;
    if (rom->data) {
        size_t n = rom->size < sizeof text - 1 ? (size_t)rom->size : sizeof text - 1;
        memcpy(text, rom->data, n);
        stats.rom_from = 2;
    } else if (rom->path) {
        kavoz_sim_file *f = ctx->file_open(ctx, rom->path, KAVOZ_SIM_FILE_READ);
        if (!f) return 2;
        unsigned long size = ctx->file_size(ctx, f);
        ctx->file_read(ctx, f, text, sizeof text - 1);
        ctx->file_close(ctx, f);
        if (size != rom->size) return 3;
        stats.rom_from = 1;
    }
    memcpy(stats.rom_head, text, sizeof text);
    width = value_of(text, "w", 256);
    height = value_of(text, "h", 240);
    if (width > MAX_SIDE) width = MAX_SIDE;
    if (height > MAX_SIDE) height = MAX_SIDE;
    format = value_of(text, "fmt", 0);
    rate = value_of(text, "rate", 0);
    samples_per_run = value_of(text, "n", 0);
    if (samples_per_run > 4096) samples_per_run = 4096;
    pal_count = value_of(text, "pal", 0);
    if (pal_count > 1024) pal_count = 1024;
    for (int i = 0; i < 256; i++) {
        initial_palette[i][0] = (uint8_t)i;
        initial_palette[i][1] = (uint8_t)(255 - i);
        initial_palette[i][2] = (uint8_t)(i / 2);
    }
    ctx->log(ctx, "init %dx%d fmt %d", width, height, format);
    memset(frame, 0, sizeof frame);
#ifdef SIM_KEEP_OUT
    (void)out;
    return 0;
#endif
#ifdef SIM_BAD_FMT
    out->format = 5;
#else
    out->format = format;
#endif
    out->width = width;
    out->height = height;
    out->pitch = format == KAVOZ_SIM_FMT_RGB565 ? width * 2 : width;
    out->frame = frame;
    out->palette = (const uint8_t(*)[3])initial_palette;
    out->fps_milli = value_of(text, "fps", 0);
    out->render_every = value_of(text, "div", 1);
#ifdef SIM_INIT_FAIL
    return 7;
#else
    return 0;
#endif
}

static void core_run(kavoz_sim_ctx *ctx, int frames, int render)
{
    stats.runs++;
    stats.frames += frames;
    stats.last_render = render;
    stats.last_input[0] = ctx->input_read(ctx, 0);
    stats.last_input[1] = ctx->input_read(ctx, 1);
    if (render) {
        stats.rendered_runs++;
        draw((int)stats.last_input[0]);
    }
    if (rate > 0 && samples_per_run > 0) {
        for (int i = 0; i < samples_per_run; i++) samples[i] = (int16_t)(i * 10);
        ctx->audio_push(ctx, samples, samples_per_run, rate);
    }
    if (pal_count > 0) {
        for (int i = 0; i < pal_count; i++) {
            colours[i][0] = (uint8_t)i;
            colours[i][1] = (uint8_t)(i < 256 ? 2 : 1);
            colours[i][2] = 3;
        }
        ctx->palette_update(ctx, (const uint8_t(*)[3])colours, pal_count);
    }
}

static void core_reset(kavoz_sim_ctx *ctx, int hard)
{
    (void)ctx;
    stats.resets++;
    stats.last_hard = hard;
}

static void core_deinit(kavoz_sim_ctx *ctx)
{
    (void)ctx;
    stats.deinits++;
}

#ifndef SIM_PLAIN
static const void *core_get_frame(kavoz_sim_ctx *ctx, int *w, int *h, int *pitch, int *fmt)
{
    (void)ctx;
    *w = width;
    *h = height;
    *fmt = format;
    *pitch = format == KAVOZ_SIM_FMT_RGB565 ? width * 2 : width;
    return frame;
}

static void core_control(kavoz_sim_ctx *ctx, int what, int value)
{
    (void)ctx;
    stats.controls++;
    stats.last_what = what;
    stats.last_value = value;
}
#endif

static kavoz_sim_route routes[SIM_ROUTES + 1];
static kavoz_sim_info info;
static kavoz_sim_core core;
static char ext_names[SIM_ROUTES][16];
static char file_name[256];

#ifdef SIM_NO_ENTRY
__attribute__((visibility("default"))) const kavoz_sim_core *kavoz_sim_entry_elsewhere(void)
#else
__attribute__((visibility("default"))) const kavoz_sim_core *kavoz_sim_entry(void)
#endif
{
    routes[0].ext = SIM_EXT;
    routes[0].priority = SIM_PRIO;
    for (int i = 1; i < SIM_ROUTES; i++) {
        snprintf(ext_names[i], sizeof ext_names[i], ".r%d", i);
        routes[i].ext = ext_names[i];
        routes[i].priority = 1;
    }
    info.abi = SIM_ABI;
    info.name = SIM_NAME;
#ifdef SIM_NAME_FROM_FILE
    Dl_info where;
    if (dladdr((void *)&core_init, &where) && where.dli_fname) {
        const char *slash = strrchr(where.dli_fname, '/');
        snprintf(file_name, sizeof file_name, "%s", slash ? slash + 1 : where.dli_fname);
        info.name = file_name;
    }
#else
    (void)file_name;
#endif
    info.version = "1.0";
    info.routes = routes;
    info.caps = 0x5;
    core.info = &info;
    core.init = core_init;
    core.run = core_run;
    core.reset = core_reset;
    core.deinit = core_deinit;
#ifndef SIM_PLAIN
    core.get_frame = core_get_frame;
    core.control = core_control;
#endif
    return &core;
}
