/*
 * Implements the host operation table on SDL. Init sets both directories and clears the key
 * states, setup zeroes the shared canvas, hands it to the window and starts audio, pads and the
 * palette map, and cleanup closes pads, audio and canvas in the reverse order. In each frame the
 * system scan reconciles and reads the pads into host->pads, and the cart scan copies them from
 * there, so sdl_scanInputSys has to run before sdl_scanInput. Drawing writes into kavozbuf only
 * while s_canvasReady is set, and each draw marks the window dirty so a later window poll presents
 * it.
 */
#include "host/sdl/host_sdl.h"

#include <SDL.h>
#include <sys/time.h>

#include <cstdlib>
#include <cstring>

#include "base/log.h"
#include "display/ram.h"
#include "host/canvas.h"
#include "host/end_watch.h"
#include "host/keys.h"
#include "host/palette.h"
#include "host/sdl/audio.h"
#include "host/sdl/pad.h"
#include "host/sdl/window.h"
#include "host/store.h"
#include "host/text.h"
#include "vm/vm.h"

// The SDL keyboard state array is indexed by scancode and handed unchanged to
// kavoz_host_keys_down, so the console-button scancode constants must equal SDL's; a mismatch
// stops the build here.
static_assert((int)SDL_SCANCODE_Q == KAVOZ_SC_Q && (int)SDL_SCANCODE_W == KAVOZ_SC_W &&
                  (int)SDL_SCANCODE_A == KAVOZ_SC_A && (int)SDL_SCANCODE_S == KAVOZ_SC_S &&
                  (int)SDL_SCANCODE_SPACE == KAVOZ_SC_SPACE && (int)SDL_SCANCODE_LEFT == KAVOZ_SC_LEFT &&
                  (int)SDL_SCANCODE_RIGHT == KAVOZ_SC_RIGHT && (int)SDL_SCANCODE_P == KAVOZ_SC_P,
              "console-button scancodes");

namespace {

// Until the process entry sets the workspace.
const char k_defaultDir[] = "./";

// How long an end asked inside a frame waits for the frame to return.
constexpr uint32_t QUIT_IN_FRAME_MS = 500;

// The one canvas, RGB565 row after row. The window reads it directly rather than from a copy, and
// it has static storage, so it outlives every frame.
uint16_t kavozbuf[KAVOZ_CANVAS_W * KAVOZ_CANVAS_H];
// Set only between setup and cleanup; outside that span sdl_drawFrame draws nothing.
bool s_canvasReady = false;
// Filled at setup from host->palette and used by sdl_drawFrame whenever the cart passes no palette
// of its own.
uint16_t s_mapped16BitColors[KAVOZ_HOST_PAL_ENTRIES];

void sdl_Init(kavoz_host *host)
{
    // Both directories start at k_defaultDir. Both key states start zeroed, so the first key step
    // sees nothing held.
    kavoz_str_replace(&host->cartDir, k_defaultDir);
    kavoz_str_replace(&host->saveDir, k_defaultDir);
    host->sysKeys = kavoz_host_keys{};
    host->cartKeys = kavoz_host_keys{};
}

void sdl_Setup(kavoz_host *host)
{
    memset(kavozbuf, 0, sizeof kavozbuf);
    s_canvasReady = true;
    kavoz_window_set_canvas(kavozbuf);
    // Neither the audio result nor the pad result is checked, so the host keeps running without
    // sound or pads when either fails to start.
    kavoz_sdlaudio_setup();
    kavoz_sdlpad_setup();
    kavoz_host_pal_map(host->palette, s_mapped16BitColors);
}

void sdl_Cleanup(kavoz_host *host)
{
    kavoz_sdlpad_cleanup();
    kavoz_sdlaudio_cleanup();
    // The canvas is detached before it is marked unready, so the window shows black rather than a
    // canvas that is no longer drawn.
    kavoz_window_set_canvas(nullptr);
    s_canvasReady = false;
    kavoz_array_clr(&host->cartList);
    kavoz_str_replace(&host->cartDir, nullptr);
    kavoz_str_replace(&host->saveDir, nullptr);
}

// Polled from inside a frame (a cart's flip). An end asked there is left to
// the main loop, which sees it once the frame returns; a cart that keeps
// flipping that long is ended here, with sound, microphone and pads closed.
int sdl_Poll(kavoz_host *host, kavoz_vm *)
{
    // kavoz_window_poll also handles events and presents, so a cart that flips in a long loop
    // keeps the window alive. For example, if the end is first seen at tick 1000, a poll at 1400
    // (waiting 400) returns 0, and a poll at 1501 (waiting 501) ends the program.
    if (kavoz_window_poll() && kavoz_window_quit_waiting() > QUIT_IN_FRAME_MS) {
        kavoz_end_watch_orderly();
        kavoz_Info("quit inside a frame...");
        // Cleanup closes pads and sound before the window and SDL go down, and exit(0) never
        // returns into the frame.
        sdl_Cleanup(host);
        kavoz_window_close();
        kavoz_end_watch_done();
        exit(0);
    }
    return 0;
}

uint64_t sdl_GetPerfCount(kavoz_host *) { return SDL_GetPerformanceCounter(); }

uint64_t sdl_GetPerfFreq(kavoz_host *) { return SDL_GetPerformanceFrequency(); }

bool sdl_AddCartList(kavoz_host *host, const char *name) { return kavoz_host_store_add_cart(host, name); }

int sdl_GetCartList(kavoz_host *host, kavoz_array *list) { return kavoz_host_store_cart_list(host, list); }

int sdl_GetCartData(kavoz_host *host, const char *key, void *buffer, int bytes)
{
    return kavoz_host_store_read(host->saveDir, key, buffer, bytes);
}

bool sdl_SaveCartData(kavoz_host *host, const char *key, const void *data, int bytes)
{
    return kavoz_host_store_write(host->saveDir, key, data, bytes);
}

// Ignored: this host keeps no target rate of its own.
void sdl_setTargetFps(kavoz_host *, int) {}

void sdl_updateStep(kavoz_host *host)
{
    struct timeval tv;
    // Wall-clock seconds and microseconds since the epoch feed the shared clock update.
    gettimeofday(&tv, nullptr);
    kavoz_host_clock_update(host, tv.tv_sec, tv.tv_usec, false);
}

// Mouse buttons and the pointer: window pixels, or VM screen pixels when a
// VM with a screen is given.
void read_pointer(kavoz_host_input *record, kavoz_vm *vm)
{
    int mx = 0, my = 0;
    SDL_GetMouseState(&mx, &my);
    record->mouseButtons = kavoz_window_mouse_buttons();
    // Coordinates are converted only for a VM whose RAM has a screen definition; otherwise window
    // pixels pass through, cast to int16_t.
    if (vm && vm->ram && vm->ram->def) {
        const kavoz_ramdef *def = vm->ram->def;
        kavoz_host_pointer_to_vm(mx, my, def->width, def->height, def->bpp, &record->x, &record->y);
    } else {
        record->x = (int16_t)mx;
        record->y = (int16_t)my;
    }
    // The mouse gives no touch, so both touch fields are always zero.
    record->touchId = 0;
    record->touchValue = 0;
}

uint8_t keys_down(const kavoz_host *host, bool system)
{
    int n = 0;
    const uint8_t *keys = SDL_GetKeyboardState(&n);
    // The first pad's buttons come from host->pads, so they are the ones read by the last system
    // scan.
    return kavoz_host_keys_down(keys, n, host->pads[0].buttons, system, kavoz_pad_assys());
}

// System keys and pads, read first in every frame.
void sdl_scanInputSys(kavoz_host_input *record, kavoz_host *host, kavoz_vm *vm)
{
    host->sysKeys.pressed = host->sysKeys.held = 0;
    // A zeroed record, so the fields this scan never sets (pads, wheel) stay zero.
    kavoz_host_input rec{};
    // Reconciling first puts hot-plugged pads into their slots before they are read.
    sdlpad_reconcile();
    kavoz_sdlpad_read(host->pads);
    kavoz_host_keys_step(&host->sysKeys, keys_down(host, true));
    rec.pressed = host->sysKeys.pressed;
    rec.held = host->sysKeys.held;
    read_pointer(&rec, vm);
    // With a null record the scan still updates the system key state and the pads.
    if (record) *record = rec;
}

// Cart keys (pads count as console buttons only while asked to), pointer,
// wheel and the pads read by the system scan.
void sdl_scanInput(kavoz_host_input *record, kavoz_host *host, kavoz_vm *vm)
{
    host->cartKeys.pressed = host->cartKeys.held = 0;
    kavoz_host_input rec{};
    // No pad is read here; the copy is what sdl_scanInputSys left in host->pads.
    memcpy(rec.pads, host->pads, sizeof rec.pads);
    kavoz_host_keys_step(&host->cartKeys, keys_down(host, false));
    rec.pressed = host->cartKeys.pressed;
    rec.held = host->cartKeys.held;
    read_pointer(&rec, vm);
    // Taking the wheel resets the window's accumulator, so wheel steps reach the cart record only.
    // The value is already limited to -128..127, which fits int8_t.
    rec.wheel = (int8_t)kavoz_window_take_wheel();
    if (record) *record = rec;
}

bool sdl_needAudioBuff(kavoz_host *) { return kavoz_sdlaudio_need(); }

int16_t *sdl_getAudioBufferPointer(kavoz_host *, int *bytes) { return kavoz_sdlaudio_buffer(bytes); }

void sdl_playAudioBuffer(kavoz_host *, int bytes) { kavoz_sdlaudio_play(bytes); }

void *sdl_buildHostPal(kavoz_host *host, const uint32_t *colours, int count)
{
    return kavoz_host_pal_build(colours, count, host->palette);
}

void sdl_setHostPal(kavoz_host *, void *pal, int index, uint32_t colour)
{
    kavoz_host_pal_set((uint16_t *)pal, index, colour);
}

void sdl_drawFrame(kavoz_host *, kavoz_ram *ram, const uint8_t *pixels, const uint8_t *remap, void *pal, int dx, int dy,
                   int sx, int sy, int width, int height)
{
    if (!s_canvasReady) return;
    // A non-null pal is the uint16_t table that sdl_buildHostPal returned.
    const uint16_t *colours = pal ? (const uint16_t *)pal : s_mapped16BitColors;
    kavoz_frame_draw(kavozbuf, ram, pixels, remap, colours, dx, dy, sx, sy, width, height);
    kavoz_window_invalidate();
}

int sdl_cmdFrame(kavoz_host *, kavoz_vm *, int cmd)
{
    // Only command 0 exists: it clears the canvas. Any other command returns -1.
    if (cmd != 0) return -1;
    memset(kavozbuf, 0, sizeof kavozbuf);
    // The canvas is cleared even before setup, but the window is invalidated only while the canvas
    // is ready.
    if (s_canvasReady) kavoz_window_invalidate();
    return 0;
}

// Host text in the VM's screen with the TrueType fonts.
int sdl_drawTxt(kavoz_host *, kavoz_vm *vm, const char *text, int len, int x, int y, uint32_t colour, int flags,
                int size, const char *font)
{
    return kavoz_host_draw_text(vm, text, len, x, y, colour, flags, size, font);
}

int sdl_pollMicBuffer(kavoz_host *, int kind, int count, int arg, kavoz_mic_cb cb, void *user)
{
    return kavoz_sdlaudio_poll_mic(kind, count, arg, cb, user);
}

} // namespace

// The table is initialised by position, so the entries must follow the field order of
// kavoz_host_ops.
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
    host->dispWidth = 480;
    host->dispHeight = 480;
    host->dispBpp = 16;
    // Entries are released with free, which matches the strdup copies that store.cpp adds.
    kavoz_array_init(&host->cartList, free, 5);
}

// Returns the same buffer the window shows, valid for the whole program.
const uint16_t *kavoz_host_sdl_canvas() { return kavozbuf; }
