// The console VM: one instance with its cart, RAM block, Lua state, UI
// state, input, subscriptions and sound, and what acts on it without Lua:
// queued cart changes, presenting frames, foreground flags, the pause menu's
// draw state, subscriptions and queries.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <string>

#include "base/containers.h"
#include "display/draw.h"
#include "sound/pcm.h"
#include "sound/synth.h"
#include "vm/input.h"

namespace XLUA {
struct lua_State;
}

struct kavoz_ram;
struct kavoz_ramdef;
struct kavoz_host;
struct kavoz_svc;
struct kavoz_svc_event;
struct kavoz_cart;
struct kavoz_font_manager_t;
struct kavoz_font_desc;

// UI states.
enum : uint32_t {
    KAVOZ_UI_PAUSE = 0,
    KAVOZ_UI_MAIN = 1,
    KAVOZ_UI_IDLE = 2,
    KAVOZ_UI_CFG = 3,
    KAVOZ_UI_CLOSE = 255,
};

// Foreground flags.
enum : uint32_t {
    KAVOZ_FG_PRESENT = 1,
    KAVOZ_FG_INPUT = 2,
    KAVOZ_FG_SOUND = 4,
    KAVOZ_FG_ALL = 7,
};

struct kavoz_vm;

// Operations of the front end that owns a VM; the front-end object begins
// with a pointer to this table.
struct G_BIOS_S {
    bool (*ReqFG)(void *bios, kavoz_vm *vm, int n, bool flag);
    void (*EnterIdle)(void *bios, kavoz_vm *vm, const char *text);
    int (*LoadSetting)(void *bios, kavoz_vm *vm, const char *text);
};

struct kavoz_vm {
    uint32_t mode;       // bit 0: application magazine VM
    int32_t hasSvcCode;  // service code ran and _initsvc succeeded
    uint32_t fgFlags;    // KAVOZ_FG_*
    uint32_t drawMask;   // bit s: the cart defines the draw callback of UI state s
    int32_t inputSettle; // input reads that still give released input
    uint32_t uiStat;     // KAVOZ_UI_*
    uint8_t biosRunning; // the BIOS cart is the loaded cart
    int32_t targetFps;
    uint32_t frameCount;
    uint8_t runRequest;
    uint8_t changePending;
    uint8_t pauseMenuShown;
    uint8_t queuedFromCart; // the queued name was chosen by a cart: keep it in the cart directory
    char *prevCart;
    char *queuedCart;
    char *biosCart;
    char *startCart;
    char *lastError;
    char *cartDataId;
    char *loadParam;
    kavoz_array cartList; // texts
    XLUA::lua_State *L;
    void *dbg;           // owned by the debugger
    kavoz_ram *ram;      // block in use (the fast copy while one is active)
    kavoz_ram *ownedRam; // block the VM allocated
    kavoz_host *host;
    void *bios; // front end; its first field is a G_BIOS_S pointer
    kavoz_svc *registry;
    kavoz_cart *cart; // during a load only
    char *currentFile;
    uint8_t cartHeader[256];
    kavoz_array hotRegions; // kavoz_hotrect
    kavoz_input input;
    kavoz_hashmap subscriptions; // event name -> kavoz_array of path texts
    kavoz_audio_state audio;
    kavoz_drawstate savedDrawState;
    const kavoz_font_desc *sysFont; // bitmap font selected by printing
    const kavoz_font_desc *gbFont;  // GB2312 bitmap font, or none
    void *hostPal;                  // from the host's buildHostPal, freed with free()
    kavoz_font_manager_t *fontManager;
    kavoz_pcm_state pcm;  // PCM queue, Opus codecs and their settings
    char *loadBreadcrumb; // breadcrumb given to `load` with the load parameter
    size_t loadHeld;      // bytes of the two above counted toward the running cart's Lua memory
};

// Process-wide flag: draw the frame-rate overlay every frame.
extern uint8_t kavoz_g_dbgShowFps;

// Name of a UI state: "PAUSE", "MAIN", "IDLE", "CFG", "CLOSE" or "UNKONW".
const char *kavoz_get_uistat_name(uint32_t state);


// Life of a VM (the console's vm_run ends it, loads carts into it and steps it).
int kavoz_vm_Init(kavoz_vm *vm, kavoz_host *host, void *bios, kavoz_svc *registry, const char *biosCart,
                  const char *startCart);
void kavoz_vm_FreeCart(kavoz_vm *vm);
// The host's cart directory (null without a host).
const char *kavoz_vm_cart_dir(const kavoz_vm *vm);
// A file name inside the cart directory: the directory, a '/' unless it ends
// in one, then the name (the name alone without a directory). The name is
// not checked here.
std::string kavoz_vm_cart_path(const kavoz_vm *vm, const char *name);

// Queued cart changes and reloading ROM data.
void kavoz_vm_QueueCartChange(kavoz_vm *vm, const char *name);
void kavoz_vm_load(kavoz_vm *vm, const char *name, const char *breadcrumb, const char *param);
// Bytes the VM keeps of the load parameter and breadcrumb (with their ends).
size_t kavoz_vm_load_kept(const kavoz_vm *vm);
void kavoz_vm_reload(kavoz_vm *vm, int32_t dest, int32_t src, int32_t length, const kavoz_cart *cart);
void kavoz_vm_reload_file(kavoz_vm *vm, int32_t dest, int32_t src, int32_t length, const char *path);

// Per frame.
// Presents the current draw target through the host (when the VM presents).
void kavoz_vm_present(kavoz_vm *vm);
int kavoz_vm_UpdateDraw(kavoz_vm *vm);
void kavoz_vm_flip(kavoz_vm *vm);
bool kavoz_vm_SvcMon(kavoz_vm *vm, const char *name, const char *path);
// True when the VM is already subscribed to `name` for that very path.
bool kavoz_vm_SvcMonHas(kavoz_vm *vm, const char *name, const char *path);
void kavoz_vm_update_buttons(kavoz_vm *vm);
// Touch regions: removes every region; adds a copy of `region`, or replaces
// the region with the same id and value in place (false when out of memory).
void kavoz_vm_hotrect_clear(kavoz_vm *vm);
bool kavoz_vm_hotrect_set(kavoz_vm *vm, const kavoz_hotrect *region);
// Frame-rate overlay figures ("%02d %02d%%"), advanced once per call.
void kavoz_vm_fps_overlay_text(kavoz_vm *vm, char out[32]);
void kavoz_vm_fps_overlay_reset(void);

// Foreground flags and UI state.
// Moves the VM's RAM block to the host's fast memory (on) or back to the
// block it owns (off). Without fast memory the block stays where it is.
void kavoz_vm_fast_ram_set(kavoz_vm *vm, bool on);
uint32_t kavoz_vm_SetFG(kavoz_vm *vm, uint32_t flags);
uint32_t kavoz_vm_AddFG(kavoz_vm *vm, uint32_t flags);
uint32_t kavoz_vm_ClrFG(kavoz_vm *vm, uint32_t flags);
void kavoz_vm_togglePauseMenu(kavoz_vm *vm, bool show);

// Queries and small operations.
const char *kavoz_vm_GetBiosError(const kavoz_vm *vm);
const char *kavoz_vm_CurrentCartFilename(const kavoz_vm *vm);
kavoz_array *kavoz_vm_GetCartList(kavoz_vm *vm);
void kavoz_vm_SetCartList(kavoz_vm *vm, const kavoz_array *list);
void kavoz_vm_setTargetFps(kavoz_vm *vm, int32_t fps);
int32_t kavoz_vm_getFps(const kavoz_vm *vm);
void kavoz_vm_extcmd(kavoz_vm *vm);

// Sound: the synthesiser's view of the VM (its RAM regions, hardware block
// and PCM queue), and dropping the Opus codecs so that the next use creates
// them from the current settings (which 0 the encoder, 1 the decoder, any
// other value both).
kavoz_audio_io kavoz_audio_io_make(kavoz_vm *vm);
void kavoz_vm_opus_drop(kavoz_vm *vm, int which);
// Creates the PCM ring of `samples` samples when there is none; returns it
// (null when it cannot be made).
kavoz_audio_ring *kavoz_vm_sure_audio_ring(kavoz_vm *vm, uint32_t samples);
// The VM's Opus settings for encoding (microphone) or decoding (`wave`).
kavoz_opus_cfg *kavoz_vm_opus_cfg(kavoz_vm *vm, bool encoder);
// The PCM queue command interface for the VM (`wave`): a null `data` asks
// for the free bytes; one byte is a queue command; otherwise queues `len`
// bytes of `type` data. *consumed gets the bytes taken.
int32_t kavoz_vm_wave(kavoz_vm *vm, const uint8_t *data, uint32_t len, int32_t rate, int32_t bits, int32_t type,
                      uint32_t *consumed);
// Encodes microphone samples in place by codec (0 raw, 1 IMA ADPCM, 2 A-law,
// 3 Opus with the VM's encoder); *out points at the encoded bytes. Returns
// their number, 0 when nothing was produced.
uint32_t kavoz_vm_mic_encode(kavoz_vm *vm, int codec, uint8_t *samples, uint32_t bytes, const uint8_t **out);
// Resets the VM's Opus encoder when it has one.
void kavoz_vm_opus_encoder_reset(kavoz_vm *vm);
