// Four-channel sound-effect and music synthesiser. Every sample is computed
// in single precision; the order of the float operations below is part of the
// sound and must not be rearranged. What only changes with a note or a speed
// (powf, the speed divisions) is kept per channel in `kavoz_audio_memo` and
// recomputed when its input differs, which gives the same bits as computing
// it at every sample.
#include "kavoz_audio.h"

#include <cfloat>
#include <cmath>
#include <cstdlib>

namespace {

// One noise filter is shared by every channel and kept across calls, so each noise sample depends
// on the previous one from any channel; kavoz_audio_noise_reset clears it.
kavoz_audio_noise g_noise = {0.0f, 0.0f, 0.0f};

// Together with the rate this sets note length: a note lasts speed * 133.33333 samples.
constexpr float kTicksPerNote = 133.33333f; // samples per note at speed 1

inline bool channel_idle(const kavoz_audio_channel &ch) {
    // A negative sfx, -1 included, becomes 32768 or more through the cast, so stopped channels
    // fall under the same comparison as numbers past the count.
    return static_cast<uint16_t>(ch.sfx) >= KAVOZ_AUDIO_SFX_COUNT;
}

inline void channel_stop(kavoz_audio_channel &ch) { ch.sfx = -1; }

inline void channel_start(kavoz_audio_channel &ch, int n, float pos, uint8_t may_loop, uint8_t music) {
    ch.sfx = static_cast<int16_t>(n);
    ch.pos = pos;
    ch.phase = 0.0f;
    ch.may_loop = may_loop;
    ch.music = music;
    // The previous-note values seed the slide effect for the first note; with prev_vol 0 the first
    // slide glides pitch only.
    ch.prev_pitch = 24;
    ch.prev_vol = 0.0f;
}

// Records are fixed-size and packed, so record n starts n * KAVOZ_AUDIO_SFX_SIZE bytes in; n is
// not range-checked here.
inline const uint8_t *sfx_record(const uint8_t *sfx, int n) { return sfx + KAVOZ_AUDIO_SFX_SIZE * n; }

inline unsigned sfx_speed(const uint8_t *rec) {
    unsigned s = rec[KAVOZ_AUDIO_SFX_SPEED];
    // A stored speed of 0 plays as 1, so the speed is never 0 as a divisor.
    return s ? s : 1;
}

// Each note is a little-endian 16-bit word: pitch in bits 0-5, wave in 6-8, volume in 9-11 and
// effect in 12-14. For example, pitch 33, wave 3, volume 5 and effect 1 pack to 6881.
inline unsigned note_word(const uint8_t *rec, int i) { return rec[2 * i] | (rec[2 * i + 1] << 8); }
inline int note_pitch(unsigned w) { return static_cast<int>(w & 63); }
inline int note_wave(unsigned w) { return static_cast<int>((w >> 6) & 7); }
// Volume bits 0 to 7 map to 0 to 1 in sevenths.
inline float note_volume(unsigned w) { return static_cast<float>((w >> 9) & 7) / 7.0f; }
inline int note_effect(unsigned w) { return static_cast<int>((w >> 12) & 7); }

// This is equal temperament with pitch 33 at 440 Hz; pitch 45, one octave up, gives 880 Hz.
inline float pitch_freq(int pitch) { return 440.0f * powf(2.0f, static_cast<float>(pitch - 33) / 12.0f); }

// Notes per second at speed s (already 1 for a stored 0).
inline float notes_per_second(unsigned s) {
    // For example, speed 2 gives half the notes per second of speed 1.
    return static_cast<float>(KAVOZ_AUDIO_RATE) / (static_cast<float>(s) * kTicksPerNote);
}

// fmodf(x, 1) and floorf for the non-negative values the synthesiser works
// with. Below 2^23 the integer part converts exactly and x minus it is exact,
// so the results equal the library's bit for bit (signed zeros included);
// anything else takes the library call.
inline float frac1(float x) {
    // The int32_t cast truncates toward zero, which equals floor for the non-negative x allowed
    // here.
    if (x >= 0.0f && x < 8388608.0f) return x - static_cast<float>(static_cast<int32_t>(x));
    return fmodf(x, 1.0f);
}

inline int floor_int(float x) {
    if (x >= 0.0f && x < 8388608.0f) return static_cast<int32_t>(x);
    return static_cast<int>(floorf(x));
}

// The frequency of the previous pitch.
inline float memo_prev_freq(kavoz_audio_memo &m, int pitch) {
    int16_t k = static_cast<int16_t>(pitch + 256);
    // This is kept apart from m.freq because a slide needs both the previous and the current
    // frequency in the same sample.
    if (m.prev_key != k) {
        m.prev_key = k;
        m.prev_freq = pitch_freq(pitch);
    }
    return m.prev_freq;
}

// Makes m.freq and m.freq_step those of `pitch`.
inline void memo_freq(kavoz_audio_memo &m, int pitch) {
    int16_t k = static_cast<int16_t>(pitch + 256);
    if (m.pitch_key != k) {
        m.pitch_key = k;
        m.freq = pitch_freq(pitch);
        // freq_step is the phase advance per sample, in cycles.
        m.freq_step = m.freq / static_cast<float>(KAVOZ_AUDIO_RATE);
    }
}

// The volume of note word w (its volume bits are not 0).
inline float memo_volume(kavoz_audio_memo &m, unsigned w) {
    unsigned bits = (w >> 9) & 7;
    // Keys are stored as value + 1, so a key of 0 matches no volume and the value is then
    // computed.
    if (m.volume_key != bits + 1) {
        m.volume_key = static_cast<uint8_t>(bits + 1);
        m.volume = note_volume(w);
    }
    return m.volume;
}

inline void memo_speed(kavoz_audio_memo &m, unsigned s) {
    // As with volume, the key is s + 1; step is the position advance per sample, in notes.
    if (m.speed_key != s + 1) {
        m.speed_key = static_cast<uint16_t>(s + 1);
        m.h = notes_per_second(s);
        m.step = m.h / static_cast<float>(KAVOZ_AUDIO_RATE);
    }
}

float noise_wave(float phase) {
    kavoz_audio_noise &n = g_noise;
    // g is the phase advanced since the previous noise sample from any channel, over a fixed step;
    // a larger g lets more of the new random value into the weighted average.
    float g = (phase - n.phase) / 0.15556349f;
    n.previous = n.current;
    // rand() times 2^-31, doubled and shifted down by 1, lies in [-1, 1) for rand values below
    // 2^31.
    float r = static_cast<float>(rand()) * 4.656612873077393e-10f * 2.0f - 1.0f;
    n.current = (r * g + n.current) / (g + 1.0f);
    // Two channels whose phases sit exactly one step apart give g = -1; the
    // filter would then hold inf or NaN for every later noise sample of the
    // process. Start it afresh instead.
    if (!std::isfinite(n.current)) {
        n.current = 0.0f;
        n.previous = 0.0f;
    }
    n.phase = phase;
    // The output sums the last two filter values and is then clamped to ±0.2.
    float x = (1.75f - g) * (n.current + n.previous) * 4.0f / 3.0f;
    float d = 0.2f * x;
    if (!(d >= -0.2f)) d = -0.2f; // also catches NaN
    if (d > 0.2f) d = 0.2f;
    return d;
}

inline float wave_value(int wave, float phase) {
    // Only the fractional part of the phase shapes the periodic waves; the noise and phaser waves
    // also use the whole phase.
    float t = frac1(phase);
    switch (wave) {
    case 0: // triangle
        return (fabsf(4.0f * t - 2.0f) - 1.0f) * 0.5f;
    case 1: { // tilted saw
        constexpr float kRise = 0.9f;
        constexpr float kFall = 1.0f - kRise; // 0.10000002
        // The wave rises over the first 90% of the cycle and falls over the rest.
        if (t < kRise) return (2.0f * t / kRise - 1.0f) * 0.5f;
        return (2.0f * (1.0f - t) / kFall - 1.0f) * 0.5f;
    }
    case 2: // saw
        return t < 0.5f ? t * 0.653f : (t - 1.0f) * 0.653f;
    case 3: // square
        return t < 0.5f ? 0.25f : -0.25f;
    case 4: // pulse
        // The wave is high for one third of the cycle and low for the other two thirds.
        return t < 1.0f / 3.0f ? 0.25f : -0.25f;
    case 5: // organ
        // The wave has two bumps per cycle, peaking at 3/9 in the first half and 1/9 in the
        // second, with both troughs at -3/9.
        if (t < 0.5f) return (3.0f - fabsf(24.0f * t - 6.0f)) / 9.0f;
        return (1.0f - fabsf(16.0f * t - 12.0f)) / 9.0f;
    case 6:
        return noise_wave(phase);
    default: { // phaser
        // k goes round once every 128 cycles of the phase and shifts a second triangle against the
        // first.
        float k = frac1(phase * 0.0078125f);
        float u = frac1(fabsf(2.0f * k - 1.0f) * 0.5f + t);
        return (fabsf(4.0f * u - 2.0f) - fabsf(8.0f * t - 4.0f)) / 6.0f;
    }
    }
}

// One sample's worth of music: pattern position, fade, pattern advance.
void music_step(kavoz_audio_state *st, const uint8_t *music, const uint8_t *sfx) {
    // The per-sample music step is cached per speed, with the same + 1 key as the channel memos.
    if (st->music_speed_key != st->speed + 1u) {
        st->music_speed_key = static_cast<uint16_t>(st->speed + 1u);
        st->music_step = notes_per_second(st->speed) / static_cast<float>(KAVOZ_AUDIO_RATE);
    }
    st->position += st->music_step;

    // volume_change is per second, so dividing it by the rate gives the per-sample change; the
    // result is held in [0, 1], and NaN reads as 0.
    float v = st->volume + st->volume_change / static_cast<float>(KAVOZ_AUDIO_RATE);
    if (!(v > 0.0f)) v = 0.0f;
    if (v >= 1.0f) v = 1.0f;
    st->volume = v;
    // A finished fade-out stops only the music's channels; sound effects on other channels keep
    // playing.
    if (st->volume_change < 0.0f && v <= 0.0f) {
        for (auto &ch : st->ch)
            if (ch.music) channel_stop(ch);
        st->pattern = -1;
        return;
    }

    // The pattern advances only once position reaches the master's length in notes.
    if (st->position < static_cast<float>(st->pattern_length)) return;
    int p = st->pattern;
    const uint8_t *pat = music + KAVOZ_AUDIO_MUSIC_SIZE * p;
    int next;
    // Bit 7 of a pattern's byte 2 ends the music after it. Bit 7 of byte 1 jumps back to the
    // nearest pattern at or before this one whose byte 0 has bit 7 set, or to 0 if there is none.
    // Otherwise the next pattern plays.
    if (pat[2] & 0x80) {
        next = -1;
    } else {
        // patterns_played counts only patterns that lead on to another.
        st->patterns_played++;
        if (pat[1] & 0x80) {
            next = 0;
            for (int q = p; q >= 0; q--) {
                if (music[KAVOZ_AUDIO_MUSIC_SIZE * q] & 0x80) {
                    next = q;
                    break;
                }
            }
        } else {
            // Past the last pattern, set_music_pattern sees an out-of-range number and stops the
            // music.
            next = p + 1;
        }
    }
    kavoz_audio_set_music_pattern(st, music, sfx, next);
}

} // namespace

kavoz_audio_io kavoz_audio_io_make(kavoz_audio_state *state, const uint8_t *ram, uint32_t music_off,
                                   uint32_t sfx_off, uint32_t hwstate_off) {
    // The io is zero-initialised, so the PCM hooks stay null until the caller fills them.
    kavoz_audio_io io{};
    io.state = state;
    io.music = ram + music_off;
    io.sfx = ram + sfx_off;
    io.hwstate = ram + hwstate_off;
    return io;
}

void kavoz_audio_resetAudioState(kavoz_audio_state *st) {
    st->patterns_played = 0;
    st->pattern = -1;
    st->master = -1;
    st->channel_mask = 15;
    st->speed = 0;
    st->volume = 0.0f;
    st->volume_change = 0.0f;
    st->position = 0.0f;
    st->pattern_length = 0;
    for (auto &ch : st->ch) {
        ch.sfx = -1;
        ch.pos = 0.0f;
        ch.phase = 0.0f;
        ch.may_loop = 1;
        ch.music = 0;
        ch.prev_pitch = 0;
        ch.prev_vol = 0.0f;
    }
    // Each memo is replaced by a fresh one, dropping the values memoised for the old state.
    for (auto &m : st->memo) m = kavoz_audio_memo{};
    st->music_speed_key = 0;
    st->music_step = 0.0f;
}

void kavoz_audio_sfx(kavoz_audio_state *st, int n, int channel, int offset) {
    // Anything out of range is ignored: n outside -2 to 63, channel outside -2 to 3, or an offset
    // above 31.
    if (offset > 31 || n < -2 || n > 63 || channel < -2 || channel > 3) return;

    // Channel -2 stops sound n on every channel that is playing it.
    if (channel == -2) {
        for (auto &ch : st->ch)
            if (ch.sfx == n) channel_stop(ch);
        return;
    }
    // n = -1 stops one channel; with channel -1 it does nothing.
    if (n == -1) {
        if (channel >= 0) channel_stop(st->ch[channel]);
        return;
    }
    if (n == -2) {
        // Clearing may_loop lets the sound run past its loop end and finish.
        if (channel >= 0) st->ch[channel].may_loop = 0;
        return;
    }

    // The automatic choice is the first channel that is idle or already playing n; failing that,
    // the channel playing the lowest-numbered sound.
    if (channel == -1) {
        for (int c = 0; c < KAVOZ_AUDIO_CHANNELS; c++) {
            if (channel_idle(st->ch[c]) || st->ch[c].sfx == n) {
                channel = c;
                break;
            }
        }
        if (channel == -1) {
            channel = 0;
            for (int c = 1; c < KAVOZ_AUDIO_CHANNELS; c++)
                if (st->ch[c].sfx < st->ch[channel].sfx) channel = c;
        }
    }
    // Any other channel playing n is stopped first, so a sound plays on at most one channel.
    for (auto &ch : st->ch)
        if (ch.sfx == n) channel_stop(ch);
    // offset is in notes; a negative offset starts at 0.
    channel_start(st->ch[channel], n, static_cast<float>(offset < 0 ? 0 : offset), 1, 0);
}

void kavoz_audio_music(kavoz_audio_state *st, const uint8_t *music, const uint8_t *sfx, int n, int16_t fade_ms,
                       int16_t channel_mask) {
    if (n < -1 || n > 63) return;
    if (n >= 0) {
        st->patterns_played = 0;
        // A mask of 0 means all four channels.
        st->channel_mask = channel_mask ? static_cast<uint8_t>(channel_mask & 15) : 15;
        st->volume = 1.0f;
        st->volume_change = 0.0f;
        if (fade_ms > 0) {
            st->volume = 0.0f;
            // For example, fade_ms = 500 gives 2 per second, reaching full volume in half a
            // second.
            st->volume_change = 1000.0f / static_cast<float>(fade_ms);
        }
        kavoz_audio_set_music_pattern(st, music, sfx, n);
        return;
    }
    // A fade from silence (a fade-in that has not begun) would never reach
    // its end, leaving silent music playing: stop at the next sample instead.
    if (fade_ms > 0 && st->volume > 0.0f)
        st->volume_change = -(1000.0f / static_cast<float>(fade_ms)) * st->volume;
    else
        st->volume_change = -FLT_MAX;
}

void kavoz_audio_set_music_pattern(kavoz_audio_state *st, const uint8_t *music, const uint8_t *sfx, int n) {
    st->position = 0.0f;
    // An out-of-range pattern stops every channel, sound effects included.
    if (n < 0 || n >= KAVOZ_AUDIO_MUSIC_COUNT) {
        st->pattern = -1;
        for (auto &ch : st->ch) channel_stop(ch);
        return;
    }
    st->pattern = static_cast<int16_t>(n);

    uint8_t b[KAVOZ_AUDIO_CHANNELS];
    // Bit 7 of each byte is a flag, so only the low 7 bits are kept; bit 6 marks a channel with no
    // sound in this pattern.
    for (int c = 0; c < KAVOZ_AUDIO_CHANNELS; c++) b[c] = music[KAVOZ_AUDIO_MUSIC_SIZE * n + c] & 0x7F;

    int master = -1;
    bool master_loops = false;
    unsigned master_dur = 0;
    unsigned master_len = 32;
    unsigned master_speed = 0;
    // The master is the channel whose sound times the pattern. A non-looping sound beats a looping
    // one; between sounds of the same kind the shortest len * speed wins, with ties going to the
    // lower channel. If there is no candidate, the master is -1 and the length is 32 notes.
    for (int c = 0; c < KAVOZ_AUDIO_CHANNELS; c++) {
        if (b[c] & 0x40) continue;
        const uint8_t *rec = sfx_record(sfx, b[c]);
        unsigned ls = rec[KAVOZ_AUDIO_SFX_LOOP_START], le = rec[KAVOZ_AUDIO_SFX_LOOP_END];
        bool loops = ls < le;
        bool have_plain = master >= 0 && !master_loops;
        if (loops && have_plain) continue;
        // A sound with loop end 0 and a non-zero loop start is that many notes long; for example,
        // start 16 and end 0 give 16 notes, and every other sound gives 32.
        unsigned len = (le == 0 && ls != 0) ? ls : 32;
        unsigned spd = sfx_speed(rec);
        unsigned dur = len * spd;
        if (master < 0 || (!loops && !have_plain) || dur < master_dur) {
            master = c;
            master_loops = loops;
            master_dur = dur;
            master_len = len;
            master_speed = spd;
        }
    }
    st->master = static_cast<int8_t>(master);
    st->speed = static_cast<uint8_t>(master_speed);
    st->pattern_length = static_cast<uint8_t>(master_len);

    for (int c = 0; c < KAVOZ_AUDIO_CHANNELS; c++) {
        // Channels outside the mask are left as they are, including any sound effect on them.
        if (!(st->channel_mask & (1u << c))) continue;
        if (b[c] & 0x40)
            channel_stop(st->ch[c]);
        else
            channel_start(st->ch[c], b[c], 0.0f, c == master ? 0 : 1, 1);
    }
}

uint32_t kavoz_audio_hasAudioData(const kavoz_audio_io *io) {
    const kavoz_audio_state *st = io->state;
    // Bit 0 is always set. An active pattern adds bits 1 to 3, and PCM adds KAVOZ_AUDIO_MIX_PCM
    // only while samples are queued.
    uint32_t mask = 1;
    for (int c = 0; c < KAVOZ_AUDIO_CHANNELS; c++)
        if (!channel_idle(st->ch[c])) mask |= 1u << c;
    if (st->pattern >= 0) mask |= 0x0E;
    if (io->pcm && io->pcm_count && io->pcm_count(io->pcm) > 0) mask |= KAVOZ_AUDIO_MIX_PCM;
    return mask;
}

namespace {

// One sample of channel c (0..3); `distortion` is the hardware block's
// distortion mask.
inline int16_t channel_sample(const kavoz_audio_io *io, int c, unsigned distortion) {
    kavoz_audio_state *st = io->state;
    // Music time advances inside the master channel's sample, so it moves only while that channel
    // is sampled.
    if (c == st->master && st->pattern >= 0) music_step(st, io->music, io->sfx);

    kavoz_audio_channel &ch = st->ch[c];
    if (channel_idle(ch)) return 0;
    kavoz_audio_memo &m = st->memo[c];

    const uint8_t *rec = sfx_record(io->sfx, ch.sfx);
    unsigned s = sfx_speed(rec);
    memo_speed(m, s);
    float old = ch.pos;
    float np = old + m.step;
    // For example, a loop from 8 to 16 with np = 16.2 gives 8 + fmod(8.2, 8) = 8.2. The wrap is
    // done in double and needs may_loop, which the music master never has.
    unsigned ls = rec[KAVOZ_AUDIO_SFX_LOOP_START], le = rec[KAVOZ_AUDIO_SFX_LOOP_END];
    // Below the loop end, ls + fmod(np - ls, le - ls) is np itself.
    if (ls < le && np >= static_cast<float>(le) && ch.may_loop)
        np = static_cast<float>(static_cast<double>(ls) +
                                fmod(static_cast<double>(np) - ls, static_cast<double>(le - ls)));

    // The note sounded in this sample comes from the position before the advance.
    int note = floor_int(old);
    unsigned w = note_word(rec, note);
    int sample = 0;

    // A silent note leaves the sample at 0 and the phase unchanged, but the position still
    // advances.
    if (w & (7u << 9)) { // volume not 0
        float V = memo_volume(m, w);
        float frac = frac1(old);
        float phase_step;
        switch (note_effect(w)) {
        case 1: { // slide from the previous note
            memo_freq(m, note_pitch(w));
            float fprev = memo_prev_freq(m, ch.prev_pitch);
            // Pitch glides linearly from the previous note's frequency across the note, frac being
            // the position within it; volume glides too when the previous note was audible.
            float F = (m.freq - fprev) * frac + fprev;
            if (ch.prev_vol > 0.0f) V = (V - ch.prev_vol) * frac + ch.prev_vol;
            phase_step = F / static_cast<float>(KAVOZ_AUDIO_RATE);
            break;
        }
        case 2: { // vibrato, 7.5 cycles per second, a semitone wide
            memo_freq(m, note_pitch(w));
            float F = m.freq;
            // old / m.h is the time in seconds, so u is the vibrato's phase at 7.5 cycles per
            // second.
            float u = frac1(old * 7.5f / m.h);
            // 1.0594631 is the semitone ratio, and the offset ranges over plus or minus a quarter
            // of that semitone's span.
            F += (1.0594631f * F - F) * (fabsf(u - 0.5f) - 0.25f);
            phase_step = F / static_cast<float>(KAVOZ_AUDIO_RATE);
            break;
        }
        case 3: // drop
            memo_freq(m, note_pitch(w));
            // The frequency falls linearly to 0 across the note.
            phase_step = m.freq * (1.0f - frac) / static_cast<float>(KAVOZ_AUDIO_RATE);
            break;
        case 4: // fade in
            memo_freq(m, note_pitch(w));
            V = V * frac;
            phase_step = m.freq_step;
            break;
        case 5: // fade out
            memo_freq(m, note_pitch(w));
            V = V * (1.0f - frac);
            phase_step = m.freq_step;
            break;
        case 6:
        case 7: { // arpeggio over the current group of four notes
            // r is 8 or 4 for speeds below 9 and 4 or 2 otherwise, depending on the effect. k
            // counts arpeggio steps at r * 7.5 per second; for example, note 5 cycles through
            // notes 4 to 7 of its group.
            int r = (s < 9 ? 32 : 16) / (note_effect(w) == 6 ? 4 : 8);
            int k = static_cast<int>(old * static_cast<float>(r) * 7.5f / m.h);
            note = (k & 3) | (note & ~3);
            memo_freq(m, note_pitch(note_word(rec, note)));
            phase_step = m.freq_step;
            break;
        }
        default:
            memo_freq(m, note_pitch(w));
            phase_step = m.freq_step;
            break;
        }

        // The wave comes from the original note word, even during an arpeggio.
        float D = wave_value(note_wave(w), ch.phase);
        // Music channels also follow the music's fade volume.
        if (ch.music) V *= st->volume;
        sample = static_cast<int>(D * V * 32767.99f);
        // Distortion keeps only whole multiples of 4096 and rescales them; for example, 10000
        // becomes 2 * 4681 = 9362.
        if (distortion & (1u << c)) sample = sample / 4096 * 4681;
        // The phase advances after the sample is taken, so a channel's first sample is at phase 0.
        ch.phase += phase_step;
    }

    ch.pos = np;
    // The sound ends after note 31. Otherwise, on crossing into a new note, the note just played
    // (the arpeggio's, if any) becomes the previous note for the next slide.
    if (np >= 32.0f) {
        channel_stop(ch);
    } else if (floor_int(np) != note) {
        unsigned pw = note_word(rec, note);
        ch.prev_pitch = static_cast<int8_t>(note_pitch(pw));
        ch.prev_vol = note_volume(pw);
    }
    return static_cast<int16_t>(sample);
}

inline unsigned distortion_mask(const kavoz_audio_io *io) {
    // Without a hardware block there is no distortion.
    return io->hwstate ? io->hwstate[KAVOZ_AUDIO_HW_DISTORTION] : 0u;
}

} // namespace

int16_t getSampleForChannel(const kavoz_audio_io *io, int c) {
    // Out-of-range channels give silence.
    if (c < 0 || c >= KAVOZ_AUDIO_CHANNELS) return 0;
    return channel_sample(io, c, distortion_mask(io));
}

void kavoz_audio_FillMonoAudioBuffer(const kavoz_audio_io *io, int16_t *buf, int unused, int32_t bytes,
                                     uint32_t mask) {
    (void)unused;
    if (!buf || bytes < 2) return;
    // An odd trailing byte is left untouched.
    int32_t n = bytes / 2;
    bool pcm = io->pcm && io->pcm_count && io->pcm_read;
    int16_t queued[256];
    int32_t have = 0, used = 0;
    for (int32_t i = 0; i < n; i++) {
        int32_t sum = 0;
        for (int c = 0; c < KAVOZ_AUDIO_CHANNELS; c++)
            if (mask & (1u << c)) sum += channel_sample(io, c, distortion_mask(io));
        if (pcm) {
            // The queue is only touched on this thread, so taking a block
            // ahead is the same as taking one sample per output sample.
            if (used == have) {
                // At most 256 queued samples are read, and never more than this buffer still
                // needs, so nothing is taken from the queue on behalf of later buffers.
                uint32_t want = static_cast<uint32_t>(n - i);
                if (want > 256) want = 256;
                have = static_cast<int32_t>(io->pcm_read(io->pcm, queued, want));
                used = 0;
                // A read that returns nothing ends PCM mixing for the rest of this buffer.
                if (have <= 0) {
                    have = 0;
                    pcm = false;
                }
            }
            if (used < have) sum += queued[used++];
        }
        // The four channels plus PCM can exceed 16 bits, so the sum is clamped.
        if (sum < -32768) sum = -32768;
        if (sum > 32767) sum = 32767;
        buf[i] = static_cast<int16_t>(sum);
    }
}

// This exposes the shared noise filter that every channel's noise wave updates.
kavoz_audio_noise *kavoz_audio_noise_state() { return &g_noise; }

void kavoz_audio_noise_reset() { g_noise = {0.0f, 0.0f, 0.0f}; }
