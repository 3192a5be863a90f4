#pragma once
// The host operation table: the contract between the VM core and whatever
// shows its frames, plays its sound, reads its input and stores its cart data.
//
// A host object begins with a pointer to its table of 23 operations; the data
// after it is read directly by the core and the script API. The order of the
// slots is fixed: other hosts supply their own table of the same shape.

#include <cstddef>
#include <cstdint>

#include "base/containers.h"
#include "vm/input.h"

struct kavoz_host;
struct kavoz_vm;
struct kavoz_ram;

// Record filled by the scan operations once per frame.
struct kavoz_host_input {
    uint8_t pressed;  // button bits that went down this frame
    uint8_t held;     // button bits that are down
    uint16_t touchId; // the host writes 0; the core fills it
    uint16_t touchValue;
    int16_t x, y;         // pointer in VM screen pixels
    uint8_t mouseButtons; // bit 0 left, 1 middle, 2 right
    int8_t wheel;
    uint8_t key;         // key typed this frame, 0 for none
    const char *keyText; // text typed this frame, or none
    kavoz_pad_rec pads[2];
};
// Hosts clear "the first 24 bytes" of the record: everything before the pads.
static_assert(offsetof(kavoz_host_input, pads) == 24, "host input layout");

// Microphone callback handed to pollMicBuffer: (user, kind, argument, data, count) -> int.
typedef int (*kavoz_mic_cb)(void *user, int kind, int arg, void *data, int count);

// The microphone's last spectrum, handed to the KAVOZ_MIC_SPECTRUM callback.
struct kavoz_mic_spectrum {
    int32_t peakBin;   // 1 .. 63, the first bin with the largest magnitude; 0 when all are 0
    int32_t peakValue; // that magnitude
    int32_t mean;      // mean magnitude of bins 1 .. 63
    int16_t mag[128];  // bin 0's magnitude, then twice the magnitude of bins 1 .. 127
};

// pollMicBuffer kinds.
enum { KAVOZ_MIC_RESET = 1, KAVOZ_MIC_COUNT = 2, KAVOZ_MIC_SAMPLES = 3, KAVOZ_MIC_SPECTRUM = 4 };

// The 23 operations, in slot order.
struct kavoz_host_ops {
    void (*Init)(kavoz_host *host);                                                       // 0
    void (*Setup)(kavoz_host *host);                                                      // 1
    void (*Cleanup)(kavoz_host *host);                                                    // 2
    int (*Poll)(kavoz_host *host, kavoz_vm *vm);                                          // 3 (may be empty)
    uint64_t (*GetPerfCount)(kavoz_host *host);                                           // 4
    uint64_t (*GetPerfFreq)(kavoz_host *host);                                            // 5
    bool (*AddCartList)(kavoz_host *host, const char *name);                              // 6
    int (*GetCartList)(kavoz_host *host, kavoz_array *list);                              // 7
    int (*GetCartData)(kavoz_host *host, const char *key, void *buffer, int bytes);       // 8
    bool (*SaveCartData)(kavoz_host *host, const char *key, const void *data, int bytes); // 9
    void (*setTargetFps)(kavoz_host *host, int fps);                                      // 10
    void (*updateStep)(kavoz_host *host);                                                 // 11
    void (*scanInputSys)(kavoz_host_input *record, kavoz_host *host, kavoz_vm *vm);       // 12 (vm may be null)
    void (*scanInput)(kavoz_host_input *record, kavoz_host *host, kavoz_vm *vm);          // 13
    bool (*needAudioBuff)(kavoz_host *host);                                              // 14
    int16_t *(*getAudioBufferPointer)(kavoz_host *host, int *bytes);                      // 15
    void (*playAudioBuffer)(kavoz_host *host, int bytes);                                 // 16
    void *(*buildHostPal)(kavoz_host *host, const uint32_t *colours, int count);          // 17 (freed with free)
    void (*setHostPal)(kavoz_host *host, void *pal, int index, uint32_t colour);          // 18
    void (*drawFrame)(kavoz_host *host, kavoz_ram *ram, const uint8_t *pixels, const uint8_t *remap, void *pal, int dx,
                      int dy, int sx, int sy, int width, int height); // 19
    int (*drawTxt)(kavoz_host *host, kavoz_vm *vm, const char *text, int len, int x, int y, uint32_t colour, int flags,
                   int size, const char *font);               // 20 (may be empty)
    int (*cmdFrame)(kavoz_host *host, kavoz_vm *vm, int cmd); // 21
    // 22 (may be empty). The callback may raise a Lua error, which in this
    // build unwinds as a C++ exception: hold the microphone lock only with
    // scoped guards so that the error releases it. The desktop host does not
    // hold it while the callback runs at all (the callback gets a copy), so a
    // callback may poll again.
    int (*pollMicBuffer)(kavoz_host *host, int kind, int count, int arg, kavoz_mic_cb cb, void *user);
};

#define KAVOZ_HOST_SLOT(name, n)                                                                                       \
    static_assert(offsetof(kavoz_host_ops, name) == (n) * sizeof(void *), "host slot " #name)
KAVOZ_HOST_SLOT(Init, 0);
KAVOZ_HOST_SLOT(Setup, 1);
KAVOZ_HOST_SLOT(Cleanup, 2);
KAVOZ_HOST_SLOT(Poll, 3);
KAVOZ_HOST_SLOT(GetPerfCount, 4);
KAVOZ_HOST_SLOT(GetPerfFreq, 5);
KAVOZ_HOST_SLOT(AddCartList, 6);
KAVOZ_HOST_SLOT(GetCartList, 7);
KAVOZ_HOST_SLOT(GetCartData, 8);
KAVOZ_HOST_SLOT(SaveCartData, 9);
KAVOZ_HOST_SLOT(setTargetFps, 10);
KAVOZ_HOST_SLOT(updateStep, 11);
KAVOZ_HOST_SLOT(scanInputSys, 12);
KAVOZ_HOST_SLOT(scanInput, 13);
KAVOZ_HOST_SLOT(needAudioBuff, 14);
KAVOZ_HOST_SLOT(getAudioBufferPointer, 15);
KAVOZ_HOST_SLOT(playAudioBuffer, 16);
KAVOZ_HOST_SLOT(buildHostPal, 17);
KAVOZ_HOST_SLOT(setHostPal, 18);
KAVOZ_HOST_SLOT(drawFrame, 19);
KAVOZ_HOST_SLOT(drawTxt, 20);
KAVOZ_HOST_SLOT(cmdFrame, 21);
KAVOZ_HOST_SLOT(pollMicBuffer, 22);
#undef KAVOZ_HOST_SLOT
static_assert(sizeof(kavoz_host_ops) == 23 * sizeof(void *), "23 host slots");

// Local time as updateStep keeps it.
struct kavoz_host_tm {
    int32_t sec, min, hour;
    int32_t mday; // 1 .. 31
    int32_t mon;  // 1 .. 12
    int32_t year; // four digits
    int32_t wday; // 1 .. 7, Sunday is 1
    int32_t yday; // 1 .. 366
    int32_t isdst;
};

// Key state of one scan operation.
struct kavoz_host_keys {
    uint8_t pressed;
    uint8_t held;
    uint8_t counters[8];
};

#define KAVOZ_HOST_PAL_SIZE 256

struct kavoz_host {
    const kavoz_host_ops *ops;

    // Frame timing in GetPerfCount units (front end -> overlay, fps, status).
    uint64_t prevFrameStart;
    uint64_t prevFrameEnd;
    uint64_t frameStart;
    uint64_t frameEnd;

    // Clock, kept current by updateStep.
    int64_t utcMs;           // seconds * 1000 + microseconds / 1000
    int64_t utcSec;          // seconds since 1970
    int64_t utcUsec;         // microseconds within the second
    kavoz_host_tm localTime; // refreshed once per new second

    // Default display geometry for "X-" specs with zero fields.
    int16_t dispWidth;
    int16_t dispHeight;
    int16_t dispBpp;

    char *cartDir;        // carts and resources (heap text)
    char *saveDir;        // saved cart data and configuration files (heap text)
    kavoz_array cartList; // extra cart names (heap texts), listed before the directory's carts

    uint32_t palette[KAVOZ_HOST_PAL_SIZE]; // ARGB default palette

    kavoz_host_keys sysKeys;  // scanInputSys state
    kavoz_host_keys cartKeys; // scanInput state
    kavoz_pad_rec pads[2];    // read by scanInputSys, copied by scanInput
};
static_assert(offsetof(kavoz_host, ops) == 0, "the operation table comes first");

// Clock fields from a UTC time; the local time only when the second changed
// (or `force`).
void kavoz_host_clock_update(kavoz_host *host, int64_t sec, int64_t usec, bool force);

// Frame timing around one frame: begin rotates the counts, reads GetPerfCount
// and runs updateStep; end reads GetPerfCount.
void kavoz_host_frame_begin(kavoz_host *host);
void kavoz_host_frame_end(kavoz_host *host);
// Frames per second from the last two frame starts; target + 1 when they are equal.
int kavoz_host_fps(kavoz_host *host, int targetFps);
// Load of the previous frame as a fraction (0 when the two starts are equal).
float kavoz_host_load(const kavoz_host *host);

// The host's default ARGB palette (16 console colours, the extended colours
// at 128, the console colours again at 240) and read access to it.
void kavoz_host_setUpPaletteColors(kavoz_host *host);
const uint32_t *kavoz_host_GetPaletteColors(const kavoz_host *host);
