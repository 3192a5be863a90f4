#pragma once
// Sound output of the desktop host: the format of the queued buffers and
// when the frame step should fill another one.
//
// The frame step fills at most one 533-sample buffer per frame (16000 Hz at
// 30 frames per second), and only while the host asks for one. The host asks
// while less than KAVOZ_AUDIO_OUT_QUEUE_LIMIT bytes wait in the device's
// queue, so a buffer never waits behind more than two others: the sound
// stays within about 100 ms of the frame that made it even when frames come
// a little faster than the device plays them.

#include <cstdint>

enum {
    KAVOZ_AUDIO_OUT_RATE = 16000,
    KAVOZ_AUDIO_OUT_SAMPLES = 533,
    KAVOZ_AUDIO_OUT_BYTES = KAVOZ_AUDIO_OUT_SAMPLES * 2,     // signed 16-bit mono
    KAVOZ_AUDIO_OUT_QUEUE_LIMIT = 2 * KAVOZ_AUDIO_OUT_BYTES, // 2132 bytes, 67 ms
};

// True when the frame step should queue another buffer.
bool kavoz_audio_out_need(uint32_t queuedBytes);

// Milliseconds of sound in `bytes` of queued output.
double kavoz_audio_out_ms(uint32_t bytes);
