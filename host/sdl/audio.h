#pragma once
// Sound output and microphone through SDL: the output device in queue mode
// (16000 Hz, signed 16-bit, mono, 533-sample buffers) and the capture device
// whose callback fills the microphone ring and spectrum.

#include <cstdint>

#include "vm/host.h"

// Initialises SDL audio ("AUDIO_DRV:%s\n"), opens and starts the output
// device and then the microphone. Without an output device
// ("Failed to open audio: %s") the host runs silent and without microphone.
void kavoz_sdlaudio_setup();

// Closes the microphone, the output device and SDL audio; "close audio".
void kavoz_sdlaudio_cleanup();

// The host operations.
bool kavoz_sdlaudio_need();
int16_t *kavoz_sdlaudio_buffer(int *bytes);
void kavoz_sdlaudio_play(int bytes);
int kavoz_sdlaudio_poll_mic(int kind, int count, int arg, kavoz_mic_cb cb, void *user);

// Opens and starts the capture device when none is open ("Failed to open mic: %s").
void audioSetupMic();

// Bytes waiting in the output device's queue (0 without a device).
uint32_t kavoz_sdlaudio_queued();
