/*
 * Drives SDL audio: a queued mono 16-bit output device fed from one buffer, and a capture device
 * whose callback feeds the shared microphone ring. Setup allocates the buffer and the ring, starts
 * the audio subsystem, then opens output and after it the microphone. Cleanup reverses this,
 * closing the capture device before its ring is freed. The entries check the device handles, so
 * after a failed setup they return empty results.
 */
#include "host/sdl/audio.h"

#include <SDL.h>

#include <cstdlib>

#include "base/log.h"
#include "host/audio_out.h"
#include "host/mic.h"

namespace {

SDL_AudioDeviceID s_outDev = 0;
SDL_AudioDeviceID s_micDev = 0;
int16_t *s_outBuf = nullptr; // one 533-sample output buffer
bool s_soundReady = false;
bool s_audioInit = false;
kavoz_mic s_mic; // the ring, the spectrum and the host's microphone lock

// The same format serves output and capture; with a null callback the output device is fed by
// SDL_QueueAudio.
SDL_AudioSpec wanted_spec(SDL_AudioCallback callback)
{
    SDL_AudioSpec spec;
    SDL_zero(spec);
    spec.freq = KAVOZ_AUDIO_OUT_RATE;
    spec.format = AUDIO_S16LSB;
    spec.channels = 1;
    spec.samples = KAVOZ_AUDIO_OUT_SAMPLES;
    spec.callback = callback;
    return spec;
}

void _micAudioCallback(void *, Uint8 *stream, int len)
{
    // len is in bytes, so halving it gives the count of 16-bit samples.
    if (len > 0) kavoz_mic_feed(&s_mic, reinterpret_cast<const int16_t *>(stream), (uint32_t)len / 2);
}

} // namespace

void audioSetupMic()
{
    // An already open microphone is kept. On failure the handle stays 0, and microphone polls then
    // return -1.
    if (s_micDev) return;
    SDL_AudioSpec want = wanted_spec(_micAudioCallback), have;
    s_micDev = SDL_OpenAudioDevice(nullptr, 1, &want, &have, 0);
    if (!s_micDev) {
        kavoz_Error("Failed to open mic: %s", SDL_GetError());
        return;
    }
    SDL_PauseAudioDevice(s_micDev, 0);
}

void kavoz_sdlaudio_setup()
{
    // The buffer and the ring are allocated before the subsystem starts, so they exist even when
    // audio fails; cleanup frees them either way.
    s_outBuf = static_cast<int16_t *>(calloc(KAVOZ_AUDIO_OUT_SAMPLES, sizeof(int16_t)));
    kavoz_mic_init(&s_mic);
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
        kavoz_Error("Failed to open audio: %s", SDL_GetError());
        return;
    }
    s_audioInit = true;
    const char *drv = SDL_GetCurrentAudioDriver();
    kavoz_Info("AUDIO_DRV:%s\n", drv ? drv : "");
    SDL_AudioSpec want = wanted_spec(nullptr), have;
    s_outDev = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
    if (!s_outDev) {
        kavoz_Error("Failed to open audio: %s", SDL_GetError());
        return;
    }
    // A different format is only logged; the data is still queued in the requested format.
    if (have.freq != want.freq || have.format != want.format || have.channels != want.channels)
        kavoz_Info("We didn't get requested audio format.");
    SDL_PauseAudioDevice(s_outDev, 0);
    audioSetupMic();
    s_soundReady = true;
}

void kavoz_sdlaudio_cleanup()
{
    // The capture device is closed before kavoz_mic_free, so no callback can write into a freed
    // ring.
    s_soundReady = false;
    if (s_micDev) {
        SDL_PauseAudioDevice(s_micDev, 1);
        SDL_CloseAudioDevice(s_micDev); // waits for a running callback
        s_micDev = 0;
    }
    if (s_outDev) {
        SDL_CloseAudioDevice(s_outDev);
        s_outDev = 0;
    }
    if (s_audioInit) {
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        s_audioInit = false;
    }
    free(s_outBuf);
    s_outBuf = nullptr;
    kavoz_mic_free(&s_mic);
    kavoz_Info("close audio");
}

uint32_t kavoz_sdlaudio_queued() { return s_outDev ? SDL_GetQueuedAudioSize(s_outDev) : 0; }

// Whether to refill is decided from the bytes SDL still has queued.
bool kavoz_sdlaudio_need() { return s_outDev && kavoz_audio_out_need(SDL_GetQueuedAudioSize(s_outDev)); }

int16_t *kavoz_sdlaudio_buffer(int *bytes)
{
    if (bytes) *bytes = s_outBuf ? KAVOZ_AUDIO_OUT_BYTES : 0;
    return s_outBuf;
}

void kavoz_sdlaudio_play(int)
{
    if (!s_outDev) return;
    // Queues the whole buffer each time; the size argument is not read.
    if (SDL_QueueAudio(s_outDev, s_outBuf, s_outBuf ? KAVOZ_AUDIO_OUT_BYTES : 0) != 0)
        kavoz_Error("SDL_QueueAudio:%s", SDL_GetError());
}

int kavoz_sdlaudio_poll_mic(int kind, int count, int arg, kavoz_mic_cb cb, void *user)
{
    // Without a capture device the result is -1, even though the ring exists.
    if (!s_micDev) return -1;
    return kavoz_mic_poll(&s_mic, kind, count, arg, cb, user);
}
