// Four-channel sound-effect and music synthesiser. Every sample is computed
// in single precision; the order of the float operations below is part of the
// sound and must not be rearranged. What only changes with a note or a speed
// (powf, the speed divisions) is kept per channel in `kavoz_audio_memo` and
// recomputed when its input differs, which gives the same bits as computing
// it at every sample.
#include "sound/synth.h"

#include <cfloat>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace {

kavoz_audio_noise g_noise = {0.0f, 0.0f, 0.0f};

constexpr float kTicksPerNote = 133.33333f; // samples per note at speed 1

inline bool channel_idle(const kavoz_audio_channel &ch)
{
    return static_cast<uint16_t>(ch.sfx) >= KAVOZ_AUDIO_SFX_COUNT;
}

inline void channel_stop(kavoz_audio_channel &ch) { ch.sfx = -1; }

inline void channel_start(kavoz_audio_channel &ch, int n, float pos, uint8_t may_loop, uint8_t music)
{
    ch.sfx = static_cast<int16_t>(n);
    ch.pos = pos;
    ch.phase = 0.0f;
    ch.may_loop = may_loop;
    ch.music = music;
    ch.prev_pitch = 24;
    ch.prev_vol = 0.0f;
}

inline const uint8_t *sfx_record(const uint8_t *sfx, int n) { return sfx + KAVOZ_AUDIO_SFX_SIZE * n; }

inline unsigned sfx_speed(const uint8_t *rec)
{
    unsigned s = rec[KAVOZ_AUDIO_SFX_SPEED];
    return s ? s : 1;
}

inline unsigned note_word(const uint8_t *rec, int i) { return rec[2 * i] | (rec[2 * i + 1] << 8); }
inline int note_pitch(unsigned w) { return static_cast<int>(w & 63); }
inline int note_wave(unsigned w) { return static_cast<int>((w >> 6) & 7); }
inline float note_volume(unsigned w) { return static_cast<float>((w >> 9) & 7) / 7.0f; }
inline int note_effect(unsigned w) { return static_cast<int>((w >> 12) & 7); }

inline float pitch_freq(int pitch) { return 440.0f * powf(2.0f, static_cast<float>(pitch - 33) / 12.0f); }

// Notes per second at speed s (already 1 for a stored 0).
inline float notes_per_second(unsigned s)
{
    return static_cast<float>(KAVOZ_AUDIO_RATE) / (static_cast<float>(s) * kTicksPerNote);
}

// True for +0 and the positive floats below 2^23 (one compare of the bits;
// -0, negatives, larger values, infinities and NaN give false).
inline bool plain_float(float x)
{
    uint32_t b;
    memcpy(&b, &x, sizeof b);
    return b < 0x4B000000u;
}

// fmodf(x, 1) and floorf for the non-negative values the synthesiser works
// with. Below 2^23 the integer part converts exactly and x minus it is exact,
// so the results equal the library's bit for bit; anything else takes the
// library call.
inline float frac1(float x)
{
    if (plain_float(x)) return x - static_cast<float>(static_cast<int32_t>(x));
    return fmodf(x, 1.0f);
}

inline int floor_int(float x)
{
    if (plain_float(x)) return static_cast<int32_t>(x);
    return static_cast<int>(floorf(x));
}

// The frequency of the previous pitch.
inline float memo_prev_freq(kavoz_audio_memo &m, int pitch)
{
    int16_t k = static_cast<int16_t>(pitch + 256);
    if (m.prev_key != k) {
        m.prev_key = k;
        m.prev_freq = pitch_freq(pitch);
    }
    return m.prev_freq;
}

// Makes m.freq and m.freq_step those of `pitch`.
inline void memo_freq(kavoz_audio_memo &m, int pitch)
{
    int16_t k = static_cast<int16_t>(pitch + 256);
    if (m.pitch_key != k) {
        m.pitch_key = k;
        m.freq = pitch_freq(pitch);
        m.freq_step = m.freq / static_cast<float>(KAVOZ_AUDIO_RATE);
    }
}

// The volume of note word w (its volume bits are not 0).
inline float memo_volume(kavoz_audio_memo &m, unsigned w)
{
    unsigned bits = (w >> 9) & 7;
    if (m.volume_key != bits + 1) {
        m.volume_key = static_cast<uint8_t>(bits + 1);
        m.volume = note_volume(w);
    }
    return m.volume;
}

inline void memo_speed(kavoz_audio_memo &m, unsigned s)
{
    if (m.speed_key != s + 1) {
        m.speed_key = static_cast<uint16_t>(s + 1);
        m.h = notes_per_second(s);
        m.step = m.h / static_cast<float>(KAVOZ_AUDIO_RATE);
    }
}

float noise_wave(float phase)
{
    kavoz_audio_noise &n = g_noise;
    float g = (phase - n.phase) / 0.15556349f;
    n.previous = n.current;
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
    float x = (1.75f - g) * (n.current + n.previous) * 4.0f / 3.0f;
    float d = 0.2f * x;
    if (!(d >= -0.2f)) d = -0.2f; // also catches NaN
    if (d > 0.2f) d = 0.2f;
    return d;
}

inline float wave_value(int wave, float phase)
{
    float t = frac1(phase);
    switch (wave) {
    case 0: // triangle
        return (fabsf(4.0f * t - 2.0f) - 1.0f) * 0.5f;
    case 1: { // tilted saw
        constexpr float kRise = 0.9f;
        constexpr float kFall = 1.0f - kRise; // 0.10000002
        if (t < kRise) return (2.0f * t / kRise - 1.0f) * 0.5f;
        return (2.0f * (1.0f - t) / kFall - 1.0f) * 0.5f;
    }
    case 2: // saw
        return t < 0.5f ? t * 0.653f : (t - 1.0f) * 0.653f;
    case 3: // square
        return t < 0.5f ? 0.25f : -0.25f;
    case 4: // pulse
        return t < 1.0f / 3.0f ? 0.25f : -0.25f;
    case 5: // organ
        if (t < 0.5f) return (3.0f - fabsf(24.0f * t - 6.0f)) / 9.0f;
        return (1.0f - fabsf(16.0f * t - 12.0f)) / 9.0f;
    case 6: return noise_wave(phase);
    default: { // phaser
        float k = frac1(phase * 0.0078125f);
        float u = frac1(fabsf(2.0f * k - 1.0f) * 0.5f + t);
        return (fabsf(4.0f * u - 2.0f) - fabsf(8.0f * t - 4.0f)) / 6.0f;
    }
    }
}

// Advances a pattern position and music volume by one sample. Returns true
// when that is all the sample does; false when the music fades out or the
// pattern ends at it, which `music_step` then carries out.
inline bool music_quiet_step(kavoz_audio_state *st, float &position, float &volume)
{
    if (st->music_speed_key != st->speed + 1u) {
        st->music_speed_key = static_cast<uint16_t>(st->speed + 1u);
        st->music_step = notes_per_second(st->speed) / static_cast<float>(KAVOZ_AUDIO_RATE);
    }
    position += st->music_step;
    float v = volume + st->volume_change / static_cast<float>(KAVOZ_AUDIO_RATE);
    if (!(v > 0.0f)) v = 0.0f;
    if (v >= 1.0f) v = 1.0f;
    volume = v;
    if (st->volume_change < 0.0f && v <= 0.0f) return false;
    return position < static_cast<float>(st->pattern_length);
}

// One sample's worth of music: pattern position, fade, pattern advance.
void music_step(kavoz_audio_state *st, const uint8_t *music, const uint8_t *sfx)
{
    bool quiet = music_quiet_step(st, st->position, st->volume);
    if (quiet) return;
    if (st->volume_change < 0.0f && st->volume <= 0.0f) {
        for (auto &ch : st->ch)
            if (ch.music) channel_stop(ch);
        st->pattern = -1;
        return;
    }

    int p = st->pattern;
    const uint8_t *pat = music + KAVOZ_AUDIO_MUSIC_SIZE * p;
    int next;
    if (pat[2] & 0x80) {
        next = -1;
    } else {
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
            next = p + 1;
        }
    }
    kavoz_audio_set_music_pattern(st, music, sfx, next);
}

} // namespace

kavoz_audio_io kavoz_audio_io_make(kavoz_audio_state *state, const uint8_t *ram, uint32_t music_off, uint32_t sfx_off,
                                   uint32_t hwstate_off)
{
    kavoz_audio_io io{};
    io.state = state;
    io.music = ram + music_off;
    io.sfx = ram + sfx_off;
    io.hwstate = ram + hwstate_off;
    return io;
}

void kavoz_audio_resetAudioState(kavoz_audio_state *st)
{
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
    for (auto &m : st->memo) m = kavoz_audio_memo{};
    st->music_speed_key = 0;
    st->music_step = 0.0f;
}

void kavoz_audio_sfx(kavoz_audio_state *st, int n, int channel, int offset)
{
    if (offset > 31 || n < -2 || n > 63 || channel < -2 || channel > 3) return;

    if (channel == -2) {
        for (auto &ch : st->ch)
            if (ch.sfx == n) channel_stop(ch);
        return;
    }
    if (n == -1) {
        if (channel >= 0) channel_stop(st->ch[channel]);
        return;
    }
    if (n == -2) {
        if (channel >= 0) st->ch[channel].may_loop = 0;
        return;
    }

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
    for (auto &ch : st->ch)
        if (ch.sfx == n) channel_stop(ch);
    channel_start(st->ch[channel], n, static_cast<float>(offset < 0 ? 0 : offset), 1, 0);
}

void kavoz_audio_music(kavoz_audio_state *st, const uint8_t *music, const uint8_t *sfx, int n, int16_t fade_ms,
                       int16_t channel_mask)
{
    if (n < -1 || n > 63) return;
    if (n >= 0) {
        st->patterns_played = 0;
        st->channel_mask = channel_mask ? static_cast<uint8_t>(channel_mask & 15) : 15;
        st->volume = 1.0f;
        st->volume_change = 0.0f;
        if (fade_ms > 0) {
            st->volume = 0.0f;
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

void kavoz_audio_set_music_pattern(kavoz_audio_state *st, const uint8_t *music, const uint8_t *sfx, int n)
{
    st->position = 0.0f;
    if (n < 0 || n >= KAVOZ_AUDIO_MUSIC_COUNT) {
        st->pattern = -1;
        for (auto &ch : st->ch) channel_stop(ch);
        return;
    }
    st->pattern = static_cast<int16_t>(n);

    uint8_t b[KAVOZ_AUDIO_CHANNELS];
    for (int c = 0; c < KAVOZ_AUDIO_CHANNELS; c++) b[c] = music[KAVOZ_AUDIO_MUSIC_SIZE * n + c] & 0x7F;

    int master = -1;
    bool master_loops = false;
    unsigned master_dur = 0;
    unsigned master_len = 32;
    unsigned master_speed = 0;
    for (int c = 0; c < KAVOZ_AUDIO_CHANNELS; c++) {
        if (b[c] & 0x40) continue;
        const uint8_t *rec = sfx_record(sfx, b[c]);
        unsigned ls = rec[KAVOZ_AUDIO_SFX_LOOP_START], le = rec[KAVOZ_AUDIO_SFX_LOOP_END];
        bool loops = ls < le;
        bool have_plain = master >= 0 && !master_loops;
        if (loops && have_plain) continue;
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
        if (!(st->channel_mask & (1u << c))) continue;
        if (b[c] & 0x40)
            channel_stop(st->ch[c]);
        else
            channel_start(st->ch[c], b[c], 0.0f, c == master ? 0 : 1, 1);
    }
}

uint32_t kavoz_audio_hasAudioData(const kavoz_audio_io *io)
{
    const kavoz_audio_state *st = io->state;
    uint32_t mask = 1;
    for (int c = 0; c < KAVOZ_AUDIO_CHANNELS; c++)
        if (!channel_idle(st->ch[c])) mask |= 1u << c;
    if (st->pattern >= 0) mask |= 0x0E;
    if (io->pcm && io->pcm_count && io->pcm_count(io->pcm) > 0) mask |= KAVOZ_AUDIO_MIX_PCM;
    return mask;
}

namespace {

// Runs channel c from sample `from` after the music steps, adding its
// samples to out[]: freely up to `free_end`, then on up to `end` for as long
// as it plays no noise note. Returns the sample it stopped at (`end` once it
// is idle). `distortion` is the hardware block's distortion mask, vol[k] the
// music volume that applies to sample k of this channel; nothing else may
// change the channel meanwhile. Works a note at a time: what stays the same
// for the samples of one note is read once, then its samples are computed
// with the same operations, in the same order, as one at a time.
int run_channel(const kavoz_audio_io *io, int c, unsigned distortion, const float *vol, int32_t *out, int from,
                int free_end, int end)
{
    kavoz_audio_state *st = io->state;
    kavoz_audio_channel &ch = st->ch[c];
    kavoz_audio_memo &m = st->memo[c];
    const bool distort = distortion & (1u << c);
    int k = from;
    while (k < end) {
        if (channel_idle(ch)) return end;
        const uint8_t *rec = sfx_record(io->sfx, ch.sfx);
        const unsigned s = sfx_speed(rec);
        memo_speed(m, s);
        const float step = m.step, h = m.h;
        const unsigned ls = rec[KAVOZ_AUDIO_SFX_LOOP_START], le = rec[KAVOZ_AUDIO_SFX_LOOP_END];
        const bool wraps = ls < le && ch.may_loop;
        // Below the loop end, ls + fmod(np - ls, le - ls) is np itself.
        const float wrap_at = static_cast<float>(le);

        float pos = ch.pos, phase = ch.phase;
        const int note0 = floor_int(pos);
        const float note0f = static_cast<float>(note0);
        const bool plain_pos = plain_float(pos); // frac = pos - note0 exactly
        const unsigned w = note_word(rec, note0);
        const bool sounding = (w & (7u << 9)) != 0;
        const int effect = note_effect(w), wave = note_wave(w);
        float V0 = 0.0f, fprev = 0.0f;
        if (sounding) {
            V0 = memo_volume(m, w);
            if (effect < 6) memo_freq(m, note_pitch(w));
            if (effect == 1) fprev = memo_prev_freq(m, ch.prev_pitch);
        }
        const float prev_vol = ch.prev_vol;
        const bool music = ch.music != 0;
        const int arp_rate = (s < 9 ? 32 : 16) / (effect == 6 ? 4 : 8);
        // Noise samples must come in the order of the one-at-a-time mixer.
        const bool noise = sounding && wave == 6;
        if (noise && k >= free_end) return k;
        const int note_end = noise ? free_end : end;

        bool next_note = false;
        while (k < note_end) {
            const float old = pos;
            float np = old + step;
            if (wraps && np >= wrap_at)
                np = static_cast<float>(static_cast<double>(ls) +
                                        fmod(static_cast<double>(np) - ls, static_cast<double>(le - ls)));
            int note = note0;
            if (sounding) {
                float V = V0;
                const float frac = plain_pos ? old - note0f : frac1(old);
                float phase_step;
                switch (effect) {
                case 1: { // slide from the previous note
                    float F = (m.freq - fprev) * frac + fprev;
                    if (prev_vol > 0.0f) V = (V - prev_vol) * frac + prev_vol;
                    phase_step = F / static_cast<float>(KAVOZ_AUDIO_RATE);
                    break;
                }
                case 2: { // vibrato, 7.5 cycles per second, a semitone wide
                    float F = m.freq;
                    float u = frac1(old * 7.5f / h);
                    F += (1.0594631f * F - F) * (fabsf(u - 0.5f) - 0.25f);
                    phase_step = F / static_cast<float>(KAVOZ_AUDIO_RATE);
                    break;
                }
                case 3: // drop
                    phase_step = m.freq * (1.0f - frac) / static_cast<float>(KAVOZ_AUDIO_RATE);
                    break;
                case 4: // fade in
                    V = V * frac;
                    phase_step = m.freq_step;
                    break;
                case 5: // fade out
                    V = V * (1.0f - frac);
                    phase_step = m.freq_step;
                    break;
                case 6:
                case 7: { // arpeggio over the current group of four notes
                    int q = static_cast<int>(old * static_cast<float>(arp_rate) * 7.5f / h);
                    note = (q & 3) | (note0 & ~3);
                    memo_freq(m, note_pitch(note_word(rec, note)));
                    phase_step = m.freq_step;
                    break;
                }
                default: phase_step = m.freq_step; break;
                }
                float D = wave_value(wave, phase);
                if (music) V *= vol[k];
                int sample = static_cast<int>(D * V * 32767.99f);
                if (distort) sample = sample / 4096 * 4681;
                out[k] += static_cast<int16_t>(sample);
                phase += phase_step;
            }
            k++;
            pos = np;
            if (np >= 32.0f) {
                channel_stop(ch);
                break;
            }
            const int nf = floor_int(np);
            if (nf != note) {
                unsigned pw = note_word(rec, note);
                ch.prev_pitch = static_cast<int8_t>(note_pitch(pw));
                ch.prev_vol = note_volume(pw);
            }
            if (nf != note0) {
                next_note = true;
                break;
            }
        }
        ch.pos = pos;
        ch.phase = phase;
        if (!next_note) return channel_idle(ch) ? end : k;
    }
    return k;
}

inline unsigned distortion_mask(const kavoz_audio_io *io)
{
    return io->hwstate ? io->hwstate[KAVOZ_AUDIO_HW_DISTORTION] : 0u;
}

// The whole sample of channel c, music step included.
inline int16_t channel_sample(const kavoz_audio_io *io, int c, unsigned distortion)
{
    kavoz_audio_state *st = io->state;
    if (c == st->master && st->pattern >= 0) music_step(st, io->music, io->sfx);
    int32_t out = 0;
    run_channel(io, c, distortion, &st->volume, &out, 0, 1, 1);
    return static_cast<int16_t>(out);
}

constexpr int kBlock = 512; // samples mixed per pass

// Mixes a block of len samples into acc, for the channels in `mask`. The
// samples are cut into runs at every sample where the music changes pattern
// or stops; inside a run the music only moves on and changes its volume, so
// its volume per sample is worked out first, and the channels are run one
// after the other, many samples at a time. Only noise samples touch state
// shared between channels (the noise memory and the C library's generator),
// so they alone must come in the one-at-a-time order (sample by sample,
// channels in order): the channel furthest behind runs, freely up to where
// the others stand and beyond that until its next noise note. The samples
// that end runs go one at a time, all channels in order.
void mix_block(const kavoz_audio_io *io, int32_t *acc, int len, uint32_t mask, unsigned distortion)
{
    kavoz_audio_state *st = io->state;
    // vol[j]: music volume before the step of sample j; vol[j + 1] after it.
    float vol[kBlock + 1];
    int i = 0;
    while (i < len) {
        int master = st->master;
        bool steps = st->pattern >= 0 && master >= 0 && (mask & (1u << master));
        int end = len;
        vol[i] = st->volume;
        if (steps) {
            float position = st->position, volume = st->volume;
            for (int j = i; j < len; j++) {
                float p = position, v = volume;
                if (!music_quiet_step(st, p, v)) {
                    end = j;
                    break;
                }
                position = p;
                volume = v;
                vol[j + 1] = v;
            }
            st->position = position;
            st->volume = volume;
        } else {
            for (int j = i; j < len; j++) vol[j + 1] = vol[i];
        }

        int cur[KAVOZ_AUDIO_CHANNELS];
        for (int c = 0; c < KAVOZ_AUDIO_CHANNELS; c++) cur[c] = (mask & (1u << c)) ? i : end;
        for (;;) {
            int c = -1;
            for (int d = 0; d < KAVOZ_AUDIO_CHANNELS; d++)
                if (cur[d] < end && (c < 0 || cur[d] < cur[c])) c = d;
            if (c < 0) break;
            int free_end = end;
            for (int d = 0; d < KAVOZ_AUDIO_CHANNELS; d++) {
                if (d == c || cur[d] >= end) continue;
                int b = cur[d] + (d > c ? 1 : 0);
                if (b < free_end) free_end = b;
            }
            // The master's step comes before its own sample and the samples
            // of later channels; earlier channels see the volume before it.
            const float *v = (steps && c >= master) ? vol + 1 : vol;
            cur[c] = run_channel(io, c, distortion, v, acc, cur[c], free_end, end);
        }
        if (end < len) { // the music changes at this sample
            for (int c = 0; c < KAVOZ_AUDIO_CHANNELS; c++)
                if (mask & (1u << c)) acc[end] += channel_sample(io, c, distortion);
            end++;
        }
        i = end;
    }
}

} // namespace

int16_t getSampleForChannel(const kavoz_audio_io *io, int c)
{
    if (c < 0 || c >= KAVOZ_AUDIO_CHANNELS) return 0;
    return channel_sample(io, c, distortion_mask(io));
}

void kavoz_audio_FillMonoAudioBuffer(const kavoz_audio_io *io, int16_t *buf, int unused, int32_t bytes, uint32_t mask)
{
    (void)unused;
    if (!buf || bytes < 2) return;
    int32_t n = bytes / 2;
    unsigned distortion = distortion_mask(io);
    bool pcm = io->pcm && io->pcm_count && io->pcm_read;
    int16_t queued[256];
    int32_t have = 0, used = 0;
    int32_t acc[kBlock];
    for (int32_t b = 0; b < n; b += kBlock) {
        int len = static_cast<int>(n - b < kBlock ? n - b : kBlock);
        for (int j = 0; j < len; j++) acc[j] = 0;
        mix_block(io, acc, len, mask, distortion);
        for (int j = 0; j < len; j++) {
            int32_t i = b + j, sum = acc[j];
            if (pcm) {
                // The queue is only touched on this thread, so taking a block
                // ahead is the same as taking one sample per output sample.
                if (used == have) {
                    uint32_t want = static_cast<uint32_t>(n - i);
                    if (want > 256) want = 256;
                    have = static_cast<int32_t>(io->pcm_read(io->pcm, queued, want));
                    used = 0;
                    if (have <= 0) {
                        have = 0;
                        pcm = false;
                    }
                }
                if (used < have) sum += queued[used++];
            }
            if (sum < -32768) sum = -32768;
            if (sum > 32767) sum = 32767;
            buf[i] = static_cast<int16_t>(sum);
        }
    }
}

kavoz_audio_noise *kavoz_audio_noise_state() { return &g_noise; }

void kavoz_audio_noise_reset() { g_noise = {0.0f, 0.0f, 0.0f}; }
