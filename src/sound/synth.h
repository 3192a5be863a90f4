// Four-channel sound-effect and music synthesiser.
//
// Sound effects and music patterns live in VM RAM: the sfx region holds 64
// records of 68 bytes (32 little-endian note words, editor byte, speed, loop
// start, loop end), the music region 64 patterns of 4 bytes. The synthesiser
// reads them while it mixes, one signed 16-bit mono sample at a time at
// 16000 Hz, so carts may poke the sound data while it plays.
//
// The per-VM state is the plain record `kavoz_audio_state`, owned by the VM.
// The mixing entries reach the VM's RAM regions, hardware block and PCM queue
// through a `kavoz_audio_io` view, which the VM builds from its RAM block.
#pragma once

#include <cstdint>

enum {
    KAVOZ_AUDIO_CHANNELS = 4,
    KAVOZ_AUDIO_RATE = 16000,
    KAVOZ_AUDIO_SFX_COUNT = 64,
    KAVOZ_AUDIO_SFX_SIZE = 68,
    KAVOZ_AUDIO_SFX_NOTES = 32,
    KAVOZ_AUDIO_MUSIC_COUNT = 64,
    KAVOZ_AUDIO_MUSIC_SIZE = 4,
    // Byte offsets inside one sfx record.
    KAVOZ_AUDIO_SFX_EDITOR = 64,
    KAVOZ_AUDIO_SFX_SPEED = 65,
    KAVOZ_AUDIO_SFX_LOOP_START = 66,
    KAVOZ_AUDIO_SFX_LOOP_END = 67,
    // Distortion mask: byte of the hardware block, bit n for channel n.
    KAVOZ_AUDIO_HW_DISTORTION = 2,
    // Bit of the mixing mask that marks queued cart PCM.
    KAVOZ_AUDIO_MIX_PCM = 0x20,
};

struct kavoz_audio_channel {
    int16_t sfx;       // sound effect; -1 idle (64 and above also play nothing)
    float pos;         // note position, notes from the start, fractional
    float phase;       // oscillator phase in cycles, never reduced
    uint8_t may_loop;  // 0 once released: the effect runs on to its end
    uint8_t music;     // started by music, follows the music volume
    int8_t prev_pitch; // pitch of the note before the current one
    float prev_vol;    // its volume, 0 to 1
};

// Values the mixer derives from a channel's sound data, kept between samples
// so that powf and the speed divisions run only when their inputs change.
// Every entry holds the input it was computed from, offset so that 0 means
// empty: a zeroed record is valid, and a poked note or speed is seen at the
// next sample.
struct kavoz_audio_memo {
    int16_t pitch_key;  // pitch + 256 that `freq` and `freq_step` belong to
    int16_t prev_key;   // previous pitch + 256 that `prev_freq` belongs to
    uint16_t speed_key; // effect speed + 1 that `h` and `step` belong to
    uint8_t volume_key; // volume bits + 1 that `volume` belongs to
    float freq;         // 440 * 2^((pitch - 33) / 12)
    float freq_step;    // freq / 16000: phase step of an unbent note
    float prev_freq;
    float h;      // notes per second
    float step;   // notes per sample, h / 16000
    float volume; // volume bits / 7
};

struct kavoz_audio_state {
    int16_t patterns_played;
    int16_t pattern;        // current pattern, -1 no music
    int8_t master;          // channel that drives the music, -1 none
    uint8_t channel_mask;   // bit i: channel i belongs to the music
    uint8_t speed;          // speed of the master effect
    float volume;           // music volume, 0 to 1
    float volume_change;    // per second
    float position;         // position in the pattern in notes
    uint8_t pattern_length; // in notes
    kavoz_audio_channel ch[KAVOZ_AUDIO_CHANNELS];
    // Mixer-private: derived values per channel, then for the music's speed.
    kavoz_audio_memo memo[KAVOZ_AUDIO_CHANNELS];
    uint16_t music_speed_key; // music speed + 1 that `music_step` belongs to
    float music_step;         // pattern notes per sample
};

// The noise waveform's memory, shared by every channel of every VM.
struct kavoz_audio_noise {
    float phase;    // phase at the last noise sample
    float current;  // current filtered value
    float previous; // previous filtered value
};

// What the mixer needs from its VM. `hwstate` may be null (no distortion);
// `pcm_count`/`pcm_read` may be null (no PCM queue). `pcm_read` moves up to n
// queued samples into dst (null dst drops them) and returns how many it moved.
struct kavoz_audio_io {
    kavoz_audio_state *state;
    const uint8_t *music;   // music region, 64 x 4 bytes
    const uint8_t *sfx;     // sfx region, 64 x 68 bytes
    const uint8_t *hwstate; // hardware block, 32 bytes
    void *pcm;
    uint32_t (*pcm_count)(void *pcm);
    uint32_t (*pcm_read)(void *pcm, int16_t *dst, uint32_t n);
};

// A view over VM RAM: `ram` is the first addressable byte, the offsets are the
// music, sfx and hardware-block offsets of the cart's layout. No PCM queue.
kavoz_audio_io kavoz_audio_io_make(kavoz_audio_state *state, const uint8_t *ram, uint32_t music_off, uint32_t sfx_off,
                                   uint32_t hwstate_off);

// All channels idle, music stopped.
void kavoz_audio_resetAudioState(kavoz_audio_state *st);

// sfx(n, channel, offset): n 0..63 starts effect n (channel -1 picks one),
// n = -1 stops channel c, n = -2 releases the loop of channel c, channel -2
// stops every channel playing n. Out-of-range arguments are ignored.
void kavoz_audio_sfx(kavoz_audio_state *st, int n, int channel, int offset);

// music(n, fade_ms, channel_mask): n 0..63 starts at pattern n (fading in over
// fade_ms when positive), n = -1 fades out over fade_ms or stops at once.
void kavoz_audio_music(kavoz_audio_state *st, const uint8_t *music, const uint8_t *sfx, int n, int16_t fade_ms,
                       int16_t channel_mask);

// Makes pattern n current and starts its channels; n outside 0..63 stops the
// music and silences all four channels.
void kavoz_audio_set_music_pattern(kavoz_audio_state *st, const uint8_t *music, const uint8_t *sfx, int n);

// The mixing mask: bit 0 always, bit i for a playing channel i, bits 1 to 3
// while music plays, KAVOZ_AUDIO_MIX_PCM while PCM is queued. Never 0.
uint32_t kavoz_audio_hasAudioData(const kavoz_audio_io *io);

// Fills bytes / 2 samples of buf; `unused` is not read.
void kavoz_audio_FillMonoAudioBuffer(const kavoz_audio_io *io, int16_t *buf, int unused, int32_t bytes, uint32_t mask);

// The next sample of channel c (0..3), advancing it and, on the master
// channel, the music.
int16_t getSampleForChannel(const kavoz_audio_io *io, int c);

// The process-wide noise memory (mixing runs on one thread only).
kavoz_audio_noise *kavoz_audio_noise_state();
void kavoz_audio_noise_reset();
