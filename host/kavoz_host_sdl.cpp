/*
 * Fills the host operations table for the desktop SDL window. The display is a 16-bit canvas of
 * KAVOZ_CANVAS_W by KAVOZ_CANVAS_H pixels that is shared with the window. Clocks come from the
 * wall clock and SDL's performance counter; cart lists and save data go to the store helpers, and
 * palettes and text go to their own modules. kavoz_host_sdl_init resets the host and points it at
 * the table. Then Init sets the directories and clears the keys, Setup clears the canvas, hands it
 * to the window and maps the host palette, and Cleanup detaches the canvas and releases the list
 * and directories. Key scans, sound and microphone report nothing.
 */
#include "kavoz_host_sdl.h"

#include <SDL.h>
#include <sys/time.h>

#include <cstdlib>
#include <cstring>

#include "kavoz_frame_place.h"
#include "kavoz_host_pal.h"
#include "kavoz_host_store.h"
#include "kavoz_host_text.h"
#include "kavoz_log.h"
#include "kavoz_window.h"

namespace {

// Until the process entry sets the workspace.
const char k_defaultDir[] = "./";

// RGB565 pixels. drawFrame writes them only between Setup and Cleanup, while s_canvasReady is
// true.
uint16_t kavozbuf[KAVOZ_CANVAS_W * KAVOZ_CANVAS_H];
bool s_canvasReady = false;
// The default RGB565 palette, used by drawFrame when no palette object is passed. Setup builds it
// from host->palette, so those colours must already be set before Setup; main sets them just
// before.
uint16_t s_mapped16BitColors[KAVOZ_HOST_PAL_ENTRIES];

void sdl_Init(kavoz_host *host)
{
    kavoz_host_set_dir(&host->cartDir, k_defaultDir);
    kavoz_host_set_dir(&host->saveDir, k_defaultDir);
    host->sysKeys = kavoz_host_keys{};
    host->cartKeys = kavoz_host_keys{};
}

void sdl_Setup(kavoz_host *host)
{
    memset(kavozbuf, 0, sizeof kavozbuf);
    s_canvasReady = true;
    kavoz_window_set_canvas(kavozbuf);
    // Converts the host's 256 ARGB colours once, so drawing a frame needs no per-pixel colour
    // conversion.
    kavoz_host_pal_map(host->palette, s_mapped16BitColors);
}

void sdl_Cleanup(kavoz_host *host)
{
    kavoz_window_set_canvas(nullptr);
    s_canvasReady = false;
    kavoz_array_clr(&host->cartList);
    kavoz_host_set_dir(&host->cartDir, nullptr);
    kavoz_host_set_dir(&host->saveDir, nullptr);
}

int sdl_Poll(kavoz_host *, kavoz_vm *)
{
    kavoz_window_poll();
    return 0;
}

uint64_t sdl_GetPerfCount(kavoz_host *)
{
    return SDL_GetPerformanceCounter();
}

uint64_t sdl_GetPerfFreq(kavoz_host *)
{
    return SDL_GetPerformanceFrequency();
}

bool sdl_AddCartList(kavoz_host *host, const char *name)
{
    return kavoz_host_store_add_cart(host, name);
}

int sdl_GetCartList(kavoz_host *host, kavoz_array *list)
{
    return kavoz_host_store_cart_list(host, list);
}

int sdl_GetCartData(kavoz_host *host, const char *key, void *buffer, int bytes)
{
    return kavoz_host_store_read(host->saveDir, key, buffer, bytes);
}

bool sdl_SaveCartData(kavoz_host *host, const char *key, const void *data, int bytes)
{
    return kavoz_host_store_write(host->saveDir, key, data, bytes);
}

void sdl_setTargetFps(kavoz_host *, int) {}

void sdl_updateStep(kavoz_host *host)
{
    struct timeval tv;
    gettimeofday(&tv, nullptr);
    // Seconds and microseconds of the wall clock feed the host clock.
    kavoz_host_clock_update(host, tv.tv_sec, tv.tv_usec, false);
}

// Keys, mouse and pads are not read yet: every scan reports nothing pressed.
void sdl_scanInputSys(kavoz_host_input *record, kavoz_host *host, kavoz_vm *)
{
    // Both key sets are zeroed on every scan; a non-null record is zero-filled as well.
    host->sysKeys.pressed = host->sysKeys.held = 0;
    if (record)
        *record = kavoz_host_input{};
}

void sdl_scanInput(kavoz_host_input *record, kavoz_host *host, kavoz_vm *)
{
    host->cartKeys.pressed = host->cartKeys.held = 0;
    if (!record)
        return;
    // Zeroes only the bytes that come before the pads member, then copies the host's pad records.
    // Any member after pads keeps whatever the caller left there.
    memset(record, 0, offsetof(kavoz_host_input, pads));
    memcpy(record->pads, host->pads, sizeof record->pads);
}

// No sound device yet.
bool sdl_needAudioBuff(kavoz_host *)
{
    return false;
}

int16_t *sdl_getAudioBufferPointer(kavoz_host *, int *bytes)
{
    if (bytes)
        *bytes = 0;
    return nullptr;
}

void sdl_playAudioBuffer(kavoz_host *, int) {}

void *sdl_buildHostPal(kavoz_host *host, const uint32_t *colours, int count)
{
    return kavoz_host_pal_build(colours, count, host->palette);
}

void sdl_setHostPal(kavoz_host *, void *pal, int index, uint32_t colour)
{
    kavoz_host_pal_set((uint16_t *)pal, index, colour);
}

void sdl_drawFrame(kavoz_host *, kavoz_ram *ram, const uint8_t *pixels, const uint8_t *remap, void *pal, int dx,
                   int dy, int sx, int sy, int width, int height)
{
    if (!s_canvasReady)
        return;
    // A null palette object falls back to the default mapping built in Setup.
    const uint16_t *colours = pal ? (const uint16_t *)pal : s_mapped16BitColors;
    kavoz_frame_draw(kavozbuf, ram, pixels, remap, colours, dx, dy, sx, sy, width, height);
    kavoz_window_invalidate();
}

int sdl_cmdFrame(kavoz_host *, kavoz_vm *, int cmd)
{
    // Only command 0 (clear) is handled; any other command returns -1. The canvas is cleared even
    // before Setup, but the window is told to redraw only once the canvas is ready.
    if (cmd != 0)
        return -1;
    memset(kavozbuf, 0, sizeof kavozbuf);
    if (s_canvasReady)
        kavoz_window_invalidate();
    return 0;
}

// Host text in the VM's screen with the TrueType fonts.
int sdl_drawTxt(kavoz_host *, kavoz_vm *vm, const char *text, int len, int x, int y, uint32_t colour, int flags,
                int size, const char *font)
{
    return kavoz_host_draw_text(vm, text, len, x, y, colour, flags, size, font);
}

// No microphone yet.
int sdl_pollMicBuffer(kavoz_host *, int, int, int, kavoz_mic_cb, void *)
{
    return -1;
}

} // namespace

const kavoz_host_ops G_HOST_SDL = {
    sdl_Init,
    sdl_Setup,
    sdl_Cleanup,
    sdl_Poll,
    sdl_GetPerfCount,
    sdl_GetPerfFreq,
    sdl_AddCartList,
    sdl_GetCartList,
    sdl_GetCartData,
    sdl_SaveCartData,
    sdl_setTargetFps,
    sdl_updateStep,
    sdl_scanInputSys,
    sdl_scanInput,
    sdl_needAudioBuff,
    sdl_getAudioBufferPointer,
    sdl_playAudioBuffer,
    sdl_buildHostPal,
    sdl_setHostPal,
    sdl_drawFrame,
    sdl_drawTxt,
    sdl_cmdFrame,
    sdl_pollMicBuffer,
};

void kavoz_host_sdl_init(kavoz_host *host)
{
    *host = kavoz_host{};
    host->ops = &G_HOST_SDL;
    // Advertises a 480 by 480, 16 bits-per-pixel display. Cart list entries are freed with free.
    host->dispWidth = 480;
    host->dispHeight = 480;
    host->dispBpp = 16;
    kavoz_array_init(&host->cartList, free, 5);
}

const uint16_t *kavoz_host_sdl_canvas()
{
    // Read-only access to the canvas for code outside this table.
    return kavozbuf;
}
