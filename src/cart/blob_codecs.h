// "#blob" encoders of text carts: 'e' IMA ADPCM, 'g' G.711 A-law and 'o'
// Opus (automatic bitrate, 16000 Hz, voice, mono, 60 ms frames, complexity
// 10, VBR), in the cart loader's codec shape.
#pragma once

#include "cart/cart.h"
#include "sound/opus.h"

extern const kavoz_cart_blob_codec kavoz_pcm_blob_adpcm;
extern const kavoz_cart_blob_codec kavoz_pcm_blob_alaw;
extern const kavoz_cart_blob_codec kavoz_pcm_blob_opus;

// The Opus settings of "#blob" data.
kavoz_opus_cfg kavoz_pcm_blob_opus_cfg();

// Installs the three encoders into the cart loader (VM start-up).
void kavoz_pcm_install_blob_codecs();
