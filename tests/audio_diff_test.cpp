// Synthesiser against its straightforward per-sample form: a long random run
// of sound effects, music, RAM pokes and state pokes is played twice, once
// through the plain model below (every value recomputed at every sample, as
// the synthesiser's formulas read) and once through the synthesiser, and
// every sample and every channel's state must agree bit for bit.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <random>
#include <vector>

#include "sound/synth.h"
#include "support/noise_model.h"

namespace {

// Test RAM layout: 256 bytes of music patterns at 0, then 64 sound-effect records of 68 bytes
// (4352 bytes) from 256, then a 32-byte hardware block at 4608, making 4640 bytes in all.
constexpr uint32_t kMusicOff = 0;
constexpr uint32_t kSfxOff = 256;
constexpr uint32_t kHwOff = 256 + 4352;
constexpr uint32_t kRamSize = kHwOff + 32;

// ---- the plain per-sample model ----

namespace plain {

// Shared by every plain call and recreated at the start of each run, so both runs start the noise
// from the same state.
NoiseModel noise; // the waveform from its rule, not from the synthesiser

// Records sit back to back, KAVOZ_AUDIO_SFX_SIZE bytes each.
const uint8_t *record(const uint8_t *sfx, int n) { return sfx + KAVOZ_AUDIO_SFX_SIZE * n; }
// A speed of 0 plays as 1.
unsigned speed(const uint8_t *rec) { return rec[KAVOZ_AUDIO_SFX_SPEED] ? rec[KAVOZ_AUDIO_SFX_SPEED] : 1; }
// Notes are 16-bit little-endian words: bits 0-5 hold the pitch, 6-8 the wave, 9-11 the volume in
// sevenths and 12-14 the effect.
unsigned word(const uint8_t *rec, int i) { return rec[2 * i] | (rec[2 * i + 1] << 8); }
int pitch(unsigned w) { return static_cast<int>(w & 63); }
int wave(unsigned w) { return static_cast<int>((w >> 6) & 7); }
float volume(unsigned w) { return static_cast<float>((w >> 9) & 7) / 7.0f; }
int effect(unsigned w) { return static_cast<int>((w >> 12) & 7); }
// Equal temperament with pitch 33 at 440 Hz: pitch 45 gives 880 and pitch 21 gives 220.
float freq(int p) { return 440.0f * powf(2.0f, static_cast<float>(p - 33) / 12.0f); }
// Note rate at 16000 samples a second: speed 16 gives 16000 / (16 * 133.33333), about 7.5 notes a
// second, and speed 1 about 120.
float notes_per_second(unsigned s) { return 16000.0f / (static_cast<float>(s) * 133.33333f); }

float wave_value(int w, float phase)
{
    // Only the fractional part of the phase shapes waves 0 to 5; waves 6 and 7 also read the whole
    // phase.
    float t = fmodf(phase, 1.0f);
    switch (w) {
    // A triangle from 0.5 at t = 0 down to -0.5 at t = 0.5 and back up.
    case 0: return (fabsf(4.0f * t - 2.0f) - 1.0f) * 0.5f;
    case 1: {
        const float rise = 0.9f, fall = 1.0f - rise;
        // Rises for 90% of the cycle and falls in the last 10%.
        if (t < rise) return (2.0f * t / rise - 1.0f) * 0.5f;
        return (2.0f * (1.0f - t) / fall - 1.0f) * 0.5f;
    }
    // A sawtooth from 0 to about 0.33 in the first half, then from about -0.33 back to 0.
    case 2: return t < 0.5f ? t * 0.653f : (t - 1.0f) * 0.653f;
    case 3: return t < 0.5f ? 0.25f : -0.25f;
    case 4: return t < 1.0f / 3.0f ? 0.25f : -0.25f;
    case 5:
        // Two bumps of different heights: 1/3 at t = 0.25 and 1/9 at t = 0.75.
        if (t < 0.5f) return (3.0f - fabsf(24.0f * t - 6.0f)) / 9.0f;
        return (1.0f - fabsf(16.0f * t - 12.0f)) / 9.0f;
    case 6: return noise(phase);
    default: {
        // k moves 128 times slower than the phase and shifts a second triangle against the first.
        float k = fmodf(phase * 0.0078125f, 1.0f);
        float u = fmodf(fabsf(2.0f * k - 1.0f) * 0.5f + t, 1.0f);
        return (fabsf(4.0f * u - 2.0f) - fabsf(8.0f * t - 4.0f)) / 6.0f;
    }
    }
}

void music_step(kavoz_audio_state *st, const uint8_t *music, const uint8_t *sfx)
{
    // On each sample the pattern position advances by one sample's share of notes, and the volume
    // moves by volume_change per second divided by 16000, clamped to 0..1. The negated comparison
    // also turns NaN into 0.
    st->position += notes_per_second(st->speed) / 16000.0f;
    float v = st->volume + st->volume_change / 16000.0f;
    if (!(v > 0.0f)) v = 0.0f;
    if (v >= 1.0f) v = 1.0f;
    st->volume = v;
    // A fade-out that reaches 0 silences every music channel and ends the music, before any
    // pattern change is considered.
    if (st->volume_change < 0.0f && v <= 0.0f) {
        for (auto &ch : st->ch)
            if (ch.music) ch.sfx = -1;
        st->pattern = -1;
        return;
    }
    if (st->position < static_cast<float>(st->pattern_length)) return;
    int p = st->pattern;
    const uint8_t *pat = music + 4 * p;
    int next;
    // The top bit of byte 2 stops the music after this pattern, which is then not counted as
    // played. The top bit of byte 1 jumps back to the nearest pattern at or before this one whose
    // byte 0 has its top bit set, or to 0 when none does. Otherwise play goes on with the next
    // pattern.
    if (pat[2] & 0x80) {
        next = -1;
    } else {
        st->patterns_played++;
        if (pat[1] & 0x80) {
            next = 0;
            for (int q = p; q >= 0; q--) {
                if (music[4 * q] & 0x80) {
                    next = q;
                    break;
                }
            }
        } else {
            next = p + 1;
        }
    }
    // The synthesiser's own pattern setter is used, so both models start patterns the same way.
    kavoz_audio_set_music_pattern(st, music, sfx, next);
}

int16_t sample(const kavoz_audio_io *io, int c)
{
    kavoz_audio_state *st = io->state;
    // Music advances only during the master channel's sample, so once per output sample when the
    // master is in the mask.
    if (c == st->master && st->pattern >= 0) music_step(st, io->music, io->sfx);
    kavoz_audio_channel &ch = st->ch[c];
    // The unsigned cast turns -1 and every other negative index into a value of at least 64, so a
    // channel not playing a record gives 0.
    if (static_cast<uint16_t>(ch.sfx) >= 64) return 0;

    const uint8_t *rec = record(io->sfx, ch.sfx);
    unsigned s = speed(rec);
    float h = notes_per_second(s);
    float old = ch.pos;
    float np = old + h / 16000.0f;
    unsigned ls = rec[KAVOZ_AUDIO_SFX_LOOP_START], le = rec[KAVOZ_AUDIO_SFX_LOOP_END];
    // Looping needs a start below the end and a channel that may loop, and the wrap is done in
    // double: start 8, end 16 and a new position of 16.2 give 8.2.
    if (ls < le && np >= static_cast<float>(ls) && ch.may_loop)
        np = static_cast<float>(static_cast<double>(ls) +
                                fmod(static_cast<double>(np) - ls, static_cast<double>(le - ls)));

    // The sound comes from the note at the old position; the new position is only stored at the
    // end.
    int note = static_cast<int>(floorf(old));
    unsigned w = word(rec, note);
    float V = volume(w);
    int out = 0;
    // A silent note produces 0 and leaves the phase where it is.
    if (V != 0.0f) {
        int e = effect(w);
        float frac = fmodf(old, 1.0f);
        float F;
        switch (e) {
        case 1: {
            F = freq(pitch(w));
            float fprev = freq(ch.prev_pitch);
            // Slide: the pitch, and the volume when the previous note was audible, move linearly
            // from the previous note's values to this note's over the course of the note.
            F = (F - fprev) * frac + fprev;
            if (ch.prev_vol > 0.0f) V = (V - ch.prev_vol) * frac + ch.prev_vol;
            break;
        }
        case 2: {
            F = freq(pitch(w));
            float u = fmodf(old * 7.5f / h, 1.0f);
            // Vibrato swings by part of a semitone (1.0594631 is the twelfth root of 2), following
            // a triangle in u.
            F += (1.0594631f * F - F) * (fabsf(u - 0.5f) - 0.25f);
            break;
        }
        case 3: F = freq(pitch(w)) * (1.0f - frac); break;
        case 4:
            F = freq(pitch(w));
            V = V * frac;
            break;
        case 5:
            F = freq(pitch(w));
            V = V * (1.0f - frac);
            break;
        case 6:
        case 7: {
            // Arpeggio over the aligned group of four notes that holds this note. At speed 16 with
            // effect 6, r = 16 / 4 = 4 and h = 7.5, so k = old * 4 and the chosen note changes
            // every quarter of a note.
            int r = (s < 9 ? 32 : 16) / (e == 6 ? 4 : 8);
            int k = static_cast<int>(old * static_cast<float>(r) * 7.5f / h);
            note = (k & 3) | (note & ~3);
            F = freq(pitch(word(rec, note)));
            break;
        }
        default: F = freq(pitch(w)); break;
        }
        float D = wave_value(wave(w), ch.phase);
        // Music channels are also scaled by the music volume.
        if (ch.music) V *= st->volume;
        out = static_cast<int>(D * V * 32767.99f);
        // Distortion quantises by integer division: 10000 / 4096 = 2, and 2 * 4681 gives 9362.
        // Each bit of the hardware byte selects one channel.
        if (io->hwstate && (io->hwstate[KAVOZ_AUDIO_HW_DISTORTION] & (1u << c))) out = out / 4096 * 4681;
        ch.phase += F / 16000.0f;
    }
    ch.pos = np;
    // Passing note 32 ends the record. Otherwise, when the new position lies on a different note
    // from the one used this sample, that note's pitch and volume become the previous ones for a
    // later slide.
    if (np >= 32.0f) {
        ch.sfx = -1;
    } else if (static_cast<int>(floorf(np)) != note) {
        unsigned pw = word(rec, note);
        ch.prev_pitch = static_cast<int8_t>(pitch(pw));
        ch.prev_vol = volume(pw);
    }
    return static_cast<int16_t>(out);
}

void fill(const kavoz_audio_io *io, int16_t *buf, int32_t n, uint32_t mask)
{
    // Channels are summed in order 0 to 3 for each output sample, and the order matters because
    // the master's call also advances the music. The sum is clamped to the 16-bit range.
    for (int32_t i = 0; i < n; i++) {
        int32_t sum = 0;
        for (int c = 0; c < 4; c++)
            if (mask & (1u << c)) sum += sample(io, c);
        buf[i] = static_cast<int16_t>(sum < -32768 ? -32768 : sum > 32767 ? 32767 : sum);
    }
}

} // namespace plain

// ---- the random run ----

enum class Op { Fill, Samples, Sfx, Music, Pattern, PokeRam, PokeNote, PokeState };

struct Event {
    Op op;
    int a, b, c, d;
};

uint16_t random_note(std::mt19937 &rng)
{
    unsigned w = rng();
    // A third of the notes silent, so volume-0 notes and volume changes are common.
    if (rng() % 3 == 0) w &= ~(7u << 9);
    return static_cast<uint16_t>(w);
}

void random_ram(std::mt19937 &rng, std::vector<uint8_t> &ram)
{
    for (int n = 0; n < 64; n++) {
        // 68-byte records: bytes 0-63 hold the 32 notes and bytes 64-67 get random settings.
        uint8_t *rec = ram.data() + kSfxOff + 68 * n;
        for (int i = 0; i < 32; i++) {
            uint16_t w = random_note(rng);
            // Every other record without noise notes: long stretches where
            // only one channel, or none, plays noise.
            if (n % 2 && ((w >> 6) & 7) == 6) w ^= 1u << 6;
            rec[2 * i] = w & 0xFF;
            rec[2 * i + 1] = w >> 8;
        }
        rec[64] = rng() & 0xFF;
        int kind = rng() % 8;
        // This byte is 0 one time in eight, 1 to 10 five times in eight, and any byte otherwise.
        rec[65] = kind == 0 ? 0 : kind < 6 ? 1 + rng() % 10 : rng() % 256; // mostly fast effects
        // Bytes 66 and 67 are 0 a third of the time and otherwise below 40, so values past the 32
        // notes also occur.
        rec[66] = rng() % 3 == 0 ? 0 : rng() % 40;
        rec[67] = rng() % 3 == 0 ? 0 : rng() % 40;
    }
    // The whole music area and the distortion byte are random as well.
    for (int i = 0; i < 256; i++) ram[kMusicOff + i] = rng() & 0xFF;
    ram[kHwOff + KAVOZ_AUDIO_HW_DISTORTION] = rng() & 0xFF;
}

std::vector<Event> random_events(std::mt19937 &rng, int count)
{
    std::vector<Event> ev;
    for (int i = 0; i < count; i++) {
        Event e{};
        // Shares: 30% fills, 10% single-channel sample runs, 22% sound effects, 8% music, 2%
        // direct pattern changes, 10% RAM pokes, 12% note rewrites and 6% channel-state pokes.
        unsigned k = rng() % 100;
        if (k < 30) {
            // Fill lengths are 1 to 600. A quarter of fills use a random mask of 0 to 63, which
            // includes bits above channel 3; the rest use the marker 1000, meaning the channels
            // the synthesiser reports as having data.
            e = {Op::Fill, 1 + int(rng() % 600), int(rng() % 4 == 0 ? rng() % 64 : 1000), 0, 0};
        } else if (k < 40) {
            e = {Op::Samples, int(rng() % 4), 1 + int(rng() % 300), 0, 0};
        } else if (k < 62) {
            // Arguments reach below and above the valid ranges (record -3..66, channel -3..3,
            // offset -8..41), so out-of-range calls also go through both models.
            e = {Op::Sfx, int(rng() % 70) - 3, int(rng() % 7) - 3, int(rng() % 50) - 8, 0};
        } else if (k < 70) {
            int fades[] = {0, 0, -5, 1, 30, 250, 1000};
            // The fade values include 0 twice, a negative value, and both short and long fades.
            e = {Op::Music, int(rng() % 68) - 2, fades[rng() % 7], int(rng() % 40) - 8, 0};
        } else if (k < 72) {
            e = {Op::Pattern, int(rng() % 68) - 2, 0, 0, 0};
        } else if (k < 82) {
            // Pokes any byte of the music, effect or hardware areas, including notes that are
            // playing right now.
            e = {Op::PokeRam, int(rng() % (kHwOff + 32)), int(rng() & 0xFF), 0, 0};
        } else if (k < 94) {
            e = {Op::PokeNote, int(rng() % 4), int(random_note(rng)), 0, 0};
        } else {
            // A channel-state poke: e.b chooses the field and e.c supplies the raw value.
            e = {Op::PokeState, int(rng() % 4), int(rng() % 5), int(rng()), 0};
        }
        ev.push_back(e);
    }
    return ev;
}

struct World {
    std::vector<uint8_t> ram;
    kavoz_audio_state st{};
    kavoz_audio_io io{};
};

// Packs the state into 24 words per event: 4 for the music fields and 5 for each of the 4
// channels. Floats are compared by bit pattern, so 0 and -0 count as different.
void trace_state(const kavoz_audio_state &st, std::vector<uint32_t> &out)
{
    auto bits = [](float f) {
        uint32_t u;
        memcpy(&u, &f, 4);
        return u;
    };
    out.push_back(uint32_t(st.pattern) << 16 | uint16_t(st.patterns_played));
    out.push_back(uint32_t(uint8_t(st.master)) << 16 | st.speed << 8 | st.pattern_length);
    out.push_back(bits(st.volume));
    out.push_back(bits(st.position));
    for (const auto &ch : st.ch) {
        out.push_back(uint32_t(uint16_t(ch.sfx)) << 16 | ch.may_loop << 8 | ch.music);
        out.push_back(bits(ch.pos));
        out.push_back(bits(ch.phase));
        out.push_back(uint32_t(uint8_t(ch.prev_pitch)));
        out.push_back(bits(ch.prev_vol));
    }
}

// Plays the events; `use_plain` picks the model. Returns every sample
// produced, and fills `trace` with the state after every event.
std::vector<int16_t> play(const std::vector<uint8_t> &ram0, const std::vector<Event> &events, bool use_plain,
                          std::vector<uint32_t> &trace)
{
    // Each run starts from a fresh copy of the same RAM and a reset state.
    World w;
    w.ram = ram0;
    kavoz_audio_resetAudioState(&w.st);
    w.io = kavoz_audio_io_make(&w.st, w.ram.data(), kMusicOff, kSfxOff, kHwOff);
    uint8_t *music = w.ram.data() + kMusicOff;
    uint8_t *sfx = w.ram.data() + kSfxOff;
    // Both noise sources and the C library's random seed are reset, so the two runs begin
    // identically whichever model runs first.
    plain::noise = NoiseModel();
    kavoz_audio_noise_reset();
    srand(20240613);

    std::vector<int16_t> out;
    std::vector<int16_t> buf;
    for (const Event &e : events) {
        switch (e.op) {
        case Op::Fill: {
            // The mask is taken when the event runs, after earlier events have changed which
            // channels play.
            uint32_t mask = e.b == 1000 ? kavoz_audio_hasAudioData(&w.io) : uint32_t(e.b);
            buf.assign(e.a, 0);
            // The plain model takes a sample count, and the synthesiser's call is given e.a * 2
            // for the same e.a samples.
            if (use_plain)
                plain::fill(&w.io, buf.data(), e.a, mask);
            else
                kavoz_audio_FillMonoAudioBuffer(&w.io, buf.data(), 0, e.a * 2, mask);
            out.insert(out.end(), buf.begin(), buf.end());
            break;
        }
        case Op::Samples:
            for (int i = 0; i < e.b; i++)
                out.push_back(use_plain ? plain::sample(&w.io, e.a) : getSampleForChannel(&w.io, e.a));
            break;
        case Op::Sfx: kavoz_audio_sfx(&w.st, e.a, e.b, e.c); break;
        case Op::Music: kavoz_audio_music(&w.st, music, sfx, e.a, int16_t(e.b), int16_t(e.c)); break;
        case Op::Pattern: kavoz_audio_set_music_pattern(&w.st, music, sfx, e.a); break;
        case Op::PokeRam: w.ram[e.a] = uint8_t(e.b); break;
        case Op::PokeNote: {
            // Rewrite the note a channel is playing right now (or the next).
            const kavoz_audio_channel &ch = w.st.ch[e.a];
            // Channels not playing a record are skipped.
            if (ch.sfx < 0 || ch.sfx >= 64) break;
            // The low bit of the new word chooses the current note or the next one, clamped to
            // note 31.
            int i = int(ch.pos) + (e.b & 1);
            if (i > 31) i = 31;
            sfx[68 * ch.sfx + 2 * i] = e.b & 0xFF;
            sfx[68 * ch.sfx + 2 * i + 1] = e.b >> 8;
            break;
        }
        case Op::PokeState: {
            kavoz_audio_channel &ch = w.st.ch[e.a];
            unsigned r = unsigned(e.c);
            switch (e.b) {
            case 0: ch.pos = float(r % 32000) / 1000.0f; break;
            // Near 2^24 the phase's float spacing is larger than one sample's step, so adding F /
            // 16000 can leave it unchanged, and both models must round alike there.
            case 1: ch.phase = float(r % 20000000) + float(r % 7) / 8.0f; break; // up to past 2^24
            case 2: ch.prev_pitch = int8_t(r % 64); break;
            case 3: ch.prev_vol = float(r % 8) / 7.0f; break;
            default: ch.may_loop = uint8_t(r & 1); break;
            }
            break;
        }
        }
        // The state is traced after every event, including events that produce no samples.
        trace_state(w.st, trace);
    }
    return out;
}

TEST(AudioDiff, LongRandomRunMatchesThePlainModel)
{
    // A fixed seed gives the same RAM and events on every run.
    std::mt19937 rng(0x5EED1u);
    std::vector<uint8_t> ram(kRamSize, 0);
    random_ram(rng, ram);
    std::vector<Event> events = random_events(rng, 6000);

    std::vector<uint32_t> trace_plain, trace_fast;
    std::vector<int16_t> want = play(ram, events, true, trace_plain);
    std::vector<int16_t> got = play(ram, events, false, trace_fast);

    // 16000 samples a second for 30 seconds.
    ASSERT_GT(want.size(), 16000u * 30); // over half a minute of sound
    size_t nonzero = 0;
    for (int16_t v : want) nonzero += v != 0;
    // At least a quarter of the samples must be nonzero, so silence cannot pass as agreement.
    EXPECT_GT(nonzero, want.size() / 4);

    ASSERT_EQ(got.size(), want.size());
    // ASSERT stops at the first differing sample and names its index.
    for (size_t i = 0; i < got.size(); i++) ASSERT_EQ(got[i], want[i]) << "sample " << i;
    ASSERT_EQ(trace_fast.size(), trace_plain.size());
    // Position i is word i % 24 of the state after event i / 24.
    for (size_t i = 0; i < trace_fast.size(); i++)
        ASSERT_EQ(trace_fast[i], trace_plain[i]) << "state word " << i % 24 << " after event " << i / 24;
}

} // namespace
