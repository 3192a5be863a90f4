/*
 * Fills a table of host operations that each append their name to `calls`, then either record
 * their arguments into FakeHost fields or answer from fields a test scripted. The constructor
 * copies that table into the object's own `table` and points `ops` at it, so slots can be cleared
 * per host. Each operation gets its FakeHost back by downcasting the `kavoz_host` pointer it is
 * given. The microphone operation holds `micMutex` while it runs, and `micLockFree` reports
 * whether that lock was released.
 */
#include "fake_host.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace {

// Valid only because these operations reach the core solely through a FakeHost's `ops`, so every
// `kavoz_host` passed in is a FakeHost.
FakeHost *F(kavoz_host *h) { return FakeHost::of(h); }

void fh_Init(kavoz_host *h)
{
    F(h)->calls.push_back("Init");
    kavoz_str_replace(&h->cartDir, ".");
    kavoz_str_replace(&h->saveDir, ".");
    memset(&h->sysKeys, 0, sizeof(h->sysKeys));
    memset(&h->cartKeys, 0, sizeof(h->cartKeys));
}

void fh_Setup(kavoz_host *h) { F(h)->calls.push_back("Setup"); }

void fh_Cleanup(kavoz_host *h)
{
    F(h)->calls.push_back("Cleanup");
    kavoz_str_replace(&h->cartDir, nullptr);
    kavoz_str_replace(&h->saveDir, nullptr);
}

int fh_Poll(kavoz_host *h, kavoz_vm *)
{
    F(h)->calls.push_back("Poll");
    F(h)->polls++;
    return 0;
}

// Scripted counts come first; e.g. perfCounts {100, 500} with perfStep 33333 gives 100, 500, then
// 33833.
uint64_t fh_GetPerfCount(kavoz_host *h)
{
    FakeHost *f = F(h);
    f->calls.push_back("GetPerfCount");
    if (!f->perfCounts.empty()) {
        f->perfNow = f->perfCounts.front();
        f->perfCounts.pop_front();
    } else {
        f->perfNow += f->perfStep;
    }
    return f->perfNow;
}

uint64_t fh_GetPerfFreq(kavoz_host *h)
{
    F(h)->calls.push_back("GetPerfFreq");
    return F(h)->perfFreq;
}

// A null name clears the extra names; otherwise `cartList` takes the copy and frees it later, so
// the copy is freed here only when the add fails.
bool fh_AddCartList(kavoz_host *h, const char *name)
{
    F(h)->calls.push_back("AddCartList");
    if (!name) {
        kavoz_array_clr(&h->cartList);
        return true;
    }
    char *copy = strdup(name);
    if (!copy || !kavoz_array_add(&h->cartList, copy)) {
        free(copy);
        return false;
    }
    return true;
}

// The extra names, then the scripted directory listing.
int fh_GetCartList(kavoz_host *h, kavoz_array *list)
{
    FakeHost *f = F(h);
    f->calls.push_back("GetCartList");
    if (!list) return 0;
    // The extra names come before `cartFiles`; a name that fails to copy or add is dropped, and
    // the result is 0 in every case.
    std::vector<std::string> names;
    for (uint64_t i = 0; i < h->cartList.count; i++) names.push_back((const char *)kavoz_array_get(&h->cartList, i));
    names.insert(names.end(), f->cartFiles.begin(), f->cartFiles.end());
    for (const auto &n : names) {
        char *copy = strdup(n.c_str());
        if (!copy || !kavoz_array_add(list, copy)) free(copy);
    }
    return 0;
}

int fh_GetCartData(kavoz_host *h, const char *key, void *buffer, int bytes)
{
    FakeHost *f = F(h);
    f->calls.push_back("GetCartData");
    auto it = key ? f->cartData.find(key) : f->cartData.end();
    if (it == f->cartData.end()) return -1;
    // Rounds down to whole 4-byte words: 10 stored bytes with a 16-byte buffer gives 8; a zero or
    // negative `bytes` gives 0 and copies nothing.
    int n = (int)std::min<size_t>(it->second.size(), bytes > 0 ? (size_t)bytes : 0) & ~3;
    if (n > 0) memcpy(buffer, it->second.data(), (size_t)n);
    return n;
}

bool fh_SaveCartData(kavoz_host *h, const char *key, const void *data, int bytes)
{
    FakeHost *f = F(h);
    f->calls.push_back("SaveCartData");
    if (f->saveFails || !key || bytes < 0) return false;
    const uint8_t *p = (const uint8_t *)data;
    f->cartData[key].assign(p, p + bytes);
    return true;
}

void fh_setTargetFps(kavoz_host *h, int fps)
{
    F(h)->calls.push_back("setTargetFps");
    F(h)->targetFps.push_back(fps);
}

void fh_updateStep(kavoz_host *h)
{
    FakeHost *f = F(h);
    f->calls.push_back("updateStep");
    kavoz_host_clock_update(h, f->clockSec, f->clockUsec, false);
}

void take_input(FakeHost *f, std::deque<kavoz_host_input> &queue, const kavoz_host_input &fallback,
                kavoz_host_input *record)
{
    // A null record leaves the queue untouched, so no scripted input is used up.
    if (!record) return;
    if (!queue.empty()) {
        *record = queue.front();
        queue.pop_front();
    } else {
        *record = fallback;
    }
    // The host's `pads` replace the record's pads only when neither of its two pads is connected.
    if (!record->pads[0].connected && !record->pads[1].connected) memcpy(record->pads, f->pads, sizeof(record->pads));
}

void fh_scanInputSys(kavoz_host_input *record, kavoz_host *h, kavoz_vm *)
{
    FakeHost *f = F(h);
    f->calls.push_back("scanInputSys");
    take_input(f, f->sysInputQueue, f->sysInput, record);
}

void fh_scanInput(kavoz_host_input *record, kavoz_host *h, kavoz_vm *)
{
    FakeHost *f = F(h);
    f->calls.push_back("scanInput");
    take_input(f, f->inputQueue, f->input, record);
}

bool fh_needAudioBuff(kavoz_host *h)
{
    FakeHost *f = F(h);
    f->calls.push_back("needAudioBuff");
    // Only a positive count is decremented, so -1 stays unlimited; audioWanted 2 answers true,
    // true, then false.
    if (!f->soundOpen || f->audioWanted == 0) return false;
    if (f->audioWanted > 0) f->audioWanted--;
    return true;
}

int16_t *fh_getAudioBufferPointer(kavoz_host *h, int *bytes)
{
    FakeHost *f = F(h);
    f->calls.push_back("getAudioBufferPointer");
    if (!f->soundOpen) {
        if (bytes) *bytes = 0;
        return nullptr;
    }
    if (bytes) *bytes = (int)(f->audioBuffer.size() * sizeof(int16_t));
    return f->audioBuffer.data();
}

void fh_playAudioBuffer(kavoz_host *h, int bytes)
{
    FakeHost *f = F(h);
    f->calls.push_back("playAudioBuffer");
    // Turns bytes into 16-bit samples, capped at the buffer: 2000 bytes with the 533-sample buffer
    // records 533 samples.
    size_t n = std::min(f->audioBuffer.size(), bytes > 0 ? (size_t)bytes / 2 : 0);
    f->audio.emplace_back(f->audioBuffer.begin(), f->audioBuffer.begin() + (long)n);
}

void *fh_buildHostPal(kavoz_host *h, const uint32_t *colours, int count)
{
    FakeHost *f = F(h);
    f->calls.push_back("buildHostPal");
    // With no colours the fallback `palette` (a grey ramp) is recorded; the returned palette keeps
    // zeros past the first n entries.
    int n = std::clamp(count, 0, KAVOZ_HOST_PAL_SIZE);
    f->palettesBuilt.emplace_back(colours ? colours : f->palette, (colours ? colours : f->palette) + n);
    // The palette object: 256 ARGB entries, the given colours first.
    uint32_t *pal = (uint32_t *)calloc(KAVOZ_HOST_PAL_SIZE, sizeof(uint32_t));
    if (pal && colours && n) memcpy(pal, colours, (size_t)n * sizeof(uint32_t));
    return pal;
}

void fh_setHostPal(kavoz_host *h, void *pal, int index, uint32_t colour)
{
    FakeHost *f = F(h);
    f->calls.push_back("setHostPal");
    f->palettesSet.push_back({pal, index, colour});
    // Masking to 0..255 keeps the write inside the 256 entries `buildHostPal` allocates.
    if (pal) ((uint32_t *)pal)[index & 0xFF] = colour;
}

void fh_drawFrame(kavoz_host *h, kavoz_ram *ram, const uint8_t *pixels, const uint8_t *remap, void *pal, int dx, int dy,
                  int sx, int sy, int width, int height)
{
    FakeHost *f = F(h);
    f->calls.push_back("drawFrame");
    // `pixels` is stored as a pointer and not copied, which is why `onDrawFrame` is offered for
    // looking at them during the call.
    FakeHost::Frame fr{ram, pixels, {}, pal, {}, dx, dy, sx, sy, width, height};
    if (remap) fr.remap.assign(remap, remap + 256);
    // Copies 256 entries from `pal`, so a non-null `pal` here has to be at least that large, as
    // the ones `buildHostPal` returns are.
    if (pal) fr.palette.assign((uint32_t *)pal, (uint32_t *)pal + KAVOZ_HOST_PAL_SIZE);
    f->frames.push_back(fr);
    if (f->onDrawFrame) f->onDrawFrame(f->frames.back());
}

int fh_drawTxt(kavoz_host *h, kavoz_vm *vm, const char *text, int len, int x, int y, uint32_t colour, int flags,
               int size, const char *font)
{
    FakeHost *f = F(h);
    f->calls.push_back("drawTxt");
    // A `len` of zero or less means the text runs to its terminator; "HI" at x 10 with advance 8
    // answers 26.
    std::string s = text ? std::string(text, len > 0 ? (size_t)len : strlen(text)) : std::string();
    f->texts.push_back({vm, s, x, y, colour, flags, size, font ? font : ""});
    return x + (int)s.size() * f->textAdvance;
}

int fh_cmdFrame(kavoz_host *h, kavoz_vm *, int cmd)
{
    FakeHost *f = F(h);
    f->calls.push_back("cmdFrame");
    f->frameCmds.push_back(cmd);
    return f->cmdFrameResult(cmd);
}

int fh_pollMicBuffer(kavoz_host *h, int kind, int count, int arg, kavoz_mic_cb cb, void *user)
{
    FakeHost *f = F(h);
    f->calls.push_back("pollMicBuffer");
    if (!f->micOpen) return -1;
    // Held until return, including during the callback, whatever path the switch takes.
    std::lock_guard<std::mutex> lock(f->micMutex);
    switch (kind) {
    case KAVOZ_MIC_RESET: f->micSamples.clear(); return 0;
    case KAVOZ_MIC_COUNT: return (int)f->micSamples.size();
    case KAVOZ_MIC_SAMPLES: {
        // Takes at least 533 samples whenever that many are held: with count 100 and 1000 samples
        // it passes 533, keeps 467 and answers 1 if the callback returned a positive value.
        size_t n = std::min(f->micSamples.size(), (size_t)std::max(count, 533));
        std::vector<int16_t> run(f->micSamples.begin(), f->micSamples.begin() + (long)n);
        f->micSamples.erase(f->micSamples.begin(), f->micSamples.begin() + (long)n);
        int r = cb ? cb(user, KAVOZ_MIC_SAMPLES, arg, run.data(), (int)(n * sizeof(int16_t))) : 0;
        return (!f->micSamples.empty() && r > 0) ? 1 : 0;
    }
    case KAVOZ_MIC_SPECTRUM:
        // The size is capped at 128, and the answer is 1 even with no callback.
        if (cb) cb(user, KAVOZ_MIC_SPECTRUM, arg, &f->spectrum, std::min(count, 128));
        return 1;
    default: return -1;
    }
}

// Positional initialisation, so the order has to match the field order of `kavoz_host_ops`.
const kavoz_host_ops k_fakeOps = {
    fh_Init,
    fh_Setup,
    fh_Cleanup,
    fh_Poll,
    fh_GetPerfCount,
    fh_GetPerfFreq,
    fh_AddCartList,
    fh_GetCartList,
    fh_GetCartData,
    fh_SaveCartData,
    fh_setTargetFps,
    fh_updateStep,
    fh_scanInputSys,
    fh_scanInput,
    fh_needAudioBuff,
    fh_getAudioBufferPointer,
    fh_playAudioBuffer,
    fh_buildHostPal,
    fh_setHostPal,
    fh_drawFrame,
    fh_drawTxt,
    fh_cmdFrame,
    fh_pollMicBuffer,
};

} // namespace

FakeHost::FakeHost()
{
    *static_cast<kavoz_host *>(this) = kavoz_host{};
    table = k_fakeOps;
    ops = &table;
    dispWidth = 480;
    dispHeight = 480;
    dispBpp = 16;
    // Opaque grey ramp: entry 0x80 becomes 0xFF808080.
    for (int i = 0; i < KAVOZ_HOST_PAL_SIZE; i++) palette[i] = 0xFF000000u | (uint32_t)(i * 0x010101);
    kavoz_str_replace(&cartDir, ".");
    kavoz_str_replace(&saveDir, ".");
    // The list owns its strings and releases them with `free`, matching the `strdup` copies made
    // in AddCartList.
    kavoz_array_init(&cartList, free, 5);
}

FakeHost::~FakeHost()
{
    kavoz_array_clr(&cartList);
    kavoz_str_replace(&cartDir, nullptr);
    kavoz_str_replace(&saveDir, nullptr);
}

int FakeHost::count(const std::string &op) const { return (int)std::count(calls.begin(), calls.end(), op); }

void FakeHost::queueInput(uint8_t pressed, uint8_t held, int16_t x, int16_t y)
{
    kavoz_host_input r{};
    r.pressed = pressed;
    r.held = held;
    r.x = x;
    r.y = y;
    inputQueue.push_back(r);
}

bool FakeHost::micLockFree()
{
    // Succeeds only when no one holds the lock, and releases it again at once, leaving the mutex
    // as it was found.
    if (!micMutex.try_lock()) return false;
    micMutex.unlock();
    return true;
}
