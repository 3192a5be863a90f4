// The callbacks a running core reaches through its host context: memory,
// log lines, sound (converted to the console's 16000 Hz and queued on the
// VM's PCM queue), input, palette updates and files in the cart directory.
#pragma once

#include <stdint.h>

#include "sim/host.h"

// Fills the context's version, capabilities, host pointer and callbacks.
void simshim_ctx_fill(simshim_t *s);

// The pad's input word as the core reads it (forced word, console buttons,
// gamepad, stick); 0 for a pad other than 0 or 1.
uint32_t simshim_input_read(simshim_t *s, int pad);

// Sets the first min(count, 256) palette entries (RGB565 and ARGB tables; on
// an 8-bpp canvas also the VM's palette).
void simshim_apply_palette(simshim_t *s, const uint8_t (*colours)[3], int count);

// Forgets the resampler's source rate, position and last sample.
void simshim_resampler_reset(simshim_t *s);
