/*
 * Decides when to queue more sound and how long queued bytes play.
 */
#include "host/audio_out.h"

bool kavoz_audio_out_need(uint32_t queuedBytes) { return queuedBytes < KAVOZ_AUDIO_OUT_QUEUE_LIMIT; }

double kavoz_audio_out_ms(uint32_t bytes) { return bytes * 1000.0 / (2.0 * KAVOZ_AUDIO_OUT_RATE); }
