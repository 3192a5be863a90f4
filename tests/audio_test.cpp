// Synthesiser: waveforms, note effects, timing, loops, sfx and music control,
// mixing. Expected samples come from a reference model written out from the
// synthesiser's formulas, plus hand-computed anchors.
#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "sound/synth.h"
#include "support/noise_model.h"

namespace {

// RAM layout: 64 four-byte music patterns (256 bytes), then 64 effect records of 68 bytes (4352
// bytes), then the hardware bytes.
constexpr uint32_t kMusicOff = 0;
constexpr uint32_t kSfxOff = 256;
constexpr uint32_t kHwOff = 256 + 4352;

// Each Synth resets the audio state and the shared noise state, so tests do not leak state into
// each other.
struct Synth {
    std::vector<uint8_t> ram = std::vector<uint8_t>(kHwOff + 32, 0);
    kavoz_audio_state st{};
    kavoz_audio_io io{};

    Synth()
    {
        kavoz_audio_resetAudioState(&st);
        io = kavoz_audio_io_make(&st, ram.data(), kMusicOff, kSfxOff, kHwOff);
        kavoz_audio_noise_reset();
    }
    // Record n sits 68 bytes in: 32 two-byte notes, then speed at byte 65, loop start at 66 and
    // loop end at 67.
    uint8_t *rec(int n) { return ram.data() + kSfxOff + 68 * n; }
    uint8_t *music() { return ram.data() + kMusicOff; }
    const uint8_t *sfxs() { return ram.data() + kSfxOff; }
    void note(int n, int i, int pitch, int wave, int vol, int effect)
    {
        // Note word bits: pitch 0-5, wave 6-8, volume 9-11, effect 12-14. For example, pitch 33,
        // wave 3, volume 7 and effect 0 give 33 + 192 + 3584 = 0x0EE1, stored little-endian as
        // 0xE1, 0x0E.
        unsigned w = pitch | (wave << 6) | (vol << 9) | (effect << 12);
        rec(n)[2 * i] = w & 0xFF;
        rec(n)[2 * i + 1] = w >> 8;
    }
    void fill(int n, int pitch, int wave, int vol, int effect)
    {
        for (int i = 0; i < 32; i++) note(n, i, pitch, wave, vol, effect);
    }
    void header(int n, int speed, int ls, int le)
    {
        rec(n)[65] = speed;
        rec(n)[66] = ls;
        rec(n)[67] = le;
    }
    void pattern(int p, int b0, int b1, int b2, int b3)
    {
        // The low 6 bits of each byte pick an effect, 0x40 marks the channel silent, and bit 7
        // carries a flag: byte 0 loop start, byte 1 loop end, byte 2 stop, as the LoopFlags test
        // uses them.
        uint8_t *m = music() + 4 * p;
        m[0] = b0, m[1] = b1, m[2] = b2, m[3] = b3;
    }
    int16_t sample(int c) { return getSampleForChannel(&io, c); }
    void sfx(int n, int c, int o = 0) { kavoz_audio_sfx(&st, n, c, o); }
    void play_music(int n, int16_t fade = 0, int16_t mask = 0)
    {
        kavoz_audio_music(&st, music(), sfxs(), n, fade, mask);
    }
    // Runs channel c until it goes idle; returns the samples it produced.
    std::vector<int16_t> run(int c, size_t limit = 200000)
    {
        std::vector<int16_t> out;
        while (st.ch[c].sfx >= 0 && out.size() < limit) out.push_back(sample(c));
        return out;
    }
};

// ---- reference model, written from the formulas ----

float ref_freq(int pitch) { return 440.0f * powf(2.0f, float(pitch - 33) / 12.0f); }

using RefNoise = NoiseModel;

float ref_wave(int w, float phase, RefNoise &noise)
{
    // Waveforms 0-5 and 7 use only the fractional phase t; noise (6) gets the whole phase.
    float t = fmodf(phase, 1.0f);
    switch (w) {
    case 0: return (std::fabs(4 * t - 2) - 1) * 0.5f;
    case 1: {
        const float fall = 1.0f - 0.9f; // 0.10000002, not the literal's float
        return t < 0.9f ? (2 * t / 0.9f - 1) * 0.5f : (2 * (1 - t) / fall - 1) * 0.5f;
    }
    case 2: return t < 0.5f ? t * 0.653f : (t - 1) * 0.653f;
    case 3: return t < 0.5f ? 0.25f : -0.25f;
    case 4: return t < 1.0f / 3 ? 0.25f : -0.25f;
    case 5: return t < 0.5f ? (3 - std::fabs(24 * t - 6)) / 9 : (1 - std::fabs(16 * t - 12)) / 9;
    case 6: return noise(phase);
    default: {
        float k = fmodf(phase * 0.0078125f, 1.0f);
        float u = fmodf(std::fabs(2 * k - 1) * 0.5f + t, 1.0f);
        return (std::fabs(4 * u - 2) - std::fabs(8 * t - 4)) / 6;
    }
    }
}

// One channel playing an effect started by sfx (no music), until it ends.
std::vector<int16_t> reference(const uint8_t *rec, float start, bool distort = false, size_t limit = 200000)
{
    // Notes are read little-endian, as note() stores them.
    auto word = [&](int i) { return unsigned(rec[2 * i] | rec[2 * i + 1] << 8); };
    int s = rec[65] ? rec[65] : 1;
    int ls = rec[66], le = rec[67];
    // h is notes per second: at speed 1 it is 16000 / 133.33333 = 120, so the position advances by
    // 1/133.33 per sample.
    float h = 16000.0f / (float(s) * 133.33333f);
    float pos = start, phase = 0, pvol = 0;
    int ppitch = 24;
    RefNoise noise;
    std::vector<int16_t> out;
    while (out.size() < limit) {
        float np = pos + h / 16000.0f;
        // With a loop (ls < le) the next position is wrapped back into [ls, le). For example, with
        // ls 8 and le 16, 16.2 becomes 8.2, while 9.0 stays 9.0.
        if (ls < le && np >= ls) np = float(ls + std::fmod(double(np) - ls, double(le - ls)));
        int note = int(pos);
        unsigned w = word(note);
        // A volume of 0 outputs 0 and leaves the phase where it was.
        float V = float((w >> 9) & 7) / 7.0f;
        int smp = 0;
        if (V != 0) {
            float frac = fmodf(pos, 1.0f);
            int eff = (w >> 12) & 7;
            float F = ref_freq(w & 63);
            // Slide blends linearly over the note from the previous note's frequency, and from its
            // volume only when that volume was above 0.
            if (eff == 1) {
                float fp = ref_freq(ppitch);
                F = (F - fp) * frac + fp;
                if (pvol > 0) V = (V - pvol) * frac + pvol;
            } else if (eff == 2) {
                // Vibrato shifts the frequency by up to plus or minus a quarter of a semitone
                // step, since fabs(u - 0.5) - 0.25 stays within [-0.25, 0.25].
                float u = fmodf(pos * 7.5f / h, 1.0f);
                F += (1.0594631f * F - F) * (std::fabs(u - 0.5f) - 0.25f);
            } else if (eff == 3) {
                F = F * (1 - frac);
            } else if (eff == 4) {
                V = V * frac;
            } else if (eff == 5) {
                V = V * (1 - frac);
            } else if (eff >= 6) {
                // Arpeggio steps r times per note through the four notes of its aligned group. r
                // is 32 or 16 depending on speed, divided by 4 for effect 6 or by 8 for effect 7;
                // for example, speed 8 with effect 6 gives r = 8.
                int r = (s < 9 ? 32 : 16) / (eff == 6 ? 4 : 8);
                int k = int(pos * float(r) * 7.5f / h);
                note = (k & 3) | (int(pos) & ~3);
                F = ref_freq(word(note) & 63);
            }
            // Scaling by 32767.99 and truncating maps plus or minus 1 onto the int16 range.
            smp = int(ref_wave((w >> 6) & 7, phase, noise) * V * 32767.99f);
            // Integer division truncates toward zero, so distorted samples are multiples of 4681
            // within the int16 range.
            if (distort) smp = smp / 4096 * 4681;
            // The phase advances after the sample, so the first sample of a note is taken at phase
            // 0.
            phase += F / 16000.0f;
        }
        out.push_back(int16_t(smp));
        pos = np;
        // The sample that carries the position to 32 is still emitted before stopping.
        if (np >= 32) break;
        // When a new note begins, the note just left becomes the previous pitch and volume that
        // the slide effect starts from.
        if (int(np) != note) {
            ppitch = word(note) & 63;
            pvol = float((word(note) >> 9) & 7) / 7.0f;
        }
    }
    return out;
}

// Samples a position needs to go from `from` to `notes` notes at speed s.
int samples_to_reach(int s, float notes, float from = 0.0f)
{
    // Repeats the float additions the model makes, so counts agree exactly rather than
    // approximately with s * 133.33 samples per note.
    float p = from;
    int n = 0;
    while (p < notes) {
        p += 16000.0f / (float(s) * 133.33333f) / 16000.0f;
        n++;
    }
    return n;
}

// ---- state and arguments ----

TEST(AudioState, ResetSilencesEverything)
{
    Synth s;
    // These fields are dirtied so the reset has to restore them.
    s.st.ch[2].sfx = 5;
    s.st.pattern = 3;
    s.st.channel_mask = 1;
    kavoz_audio_resetAudioState(&s.st);
    EXPECT_EQ(s.st.pattern, -1);
    EXPECT_EQ(s.st.master, -1);
    EXPECT_EQ(s.st.channel_mask, 15);
    EXPECT_EQ(s.st.patterns_played, 0);
    for (const auto &ch : s.st.ch) {
        EXPECT_EQ(ch.sfx, -1);
        EXPECT_EQ(ch.may_loop, 1);
        EXPECT_EQ(ch.music, 0);
        EXPECT_EQ(ch.prev_pitch, 0);
    }
    // With every channel idle the mask is still 1, and a sample is 0.
    EXPECT_EQ(kavoz_audio_hasAudioData(&s.io), 1u);
    EXPECT_EQ(s.sample(0), 0);
}

TEST(AudioSfx, StartsWithItsSettings)
{
    Synth s;
    // Non-default values that starting an effect must overwrite.
    s.st.ch[1].may_loop = 0;
    s.st.ch[1].music = 1;
    s.st.ch[1].phase = 3.5f;
    s.sfx(9, 1, 7);
    const auto &ch = s.st.ch[1];
    EXPECT_EQ(ch.sfx, 9);
    EXPECT_EQ(ch.pos, 7.0f);
    EXPECT_EQ(ch.phase, 0.0f);
    EXPECT_EQ(ch.may_loop, 1);
    EXPECT_EQ(ch.music, 0);
    // 24 is the pitch a slide starts from on a fresh effect, as ppitch in the model.
    EXPECT_EQ(ch.prev_pitch, 24);
    EXPECT_EQ(ch.prev_vol, 0.0f);
}

TEST(AudioSfx, ArgumentRules)
{
    struct Case {
        int n, c, o;
        int expect[4]; // sfx per channel after the call, channels start 3, 4, -1, 6
    };
    const Case cases[] = {
        {7, 2, 40, {3, 4, -1, 6}},  // offset above 31
        {7, 2, 31, {3, 4, 7, 6}},   // offset 31 is allowed
        {7, 2, -5, {3, 4, 7, 6}},   // negative offset starts at 0
        {64, 2, 0, {3, 4, -1, 6}},  // effect out of range
        {-3, 0, 0, {3, 4, -1, 6}},  // effect out of range
        {7, 4, 0, {3, 4, -1, 6}},   // channel out of range
        {7, -3, 0, {3, 4, -1, 6}},  // channel out of range
        {-1, 1, 0, {3, -1, -1, 6}}, // stop channel 1
        {-1, -1, 0, {3, 4, -1, 6}}, // stop with no channel: nothing
        {4, -2, 0, {3, -1, -1, 6}}, // stop every channel playing 4
        {9, -2, 0, {3, 4, -1, 6}},  // nobody plays 9
        {4, 3, 0, {3, -1, -1, 4}},  // 4 moves from channel 1 to channel 3
        {8, -1, 0, {3, 4, 8, 6}},   // first idle channel
        {4, -1, 0, {3, 4, -1, 6}},  // channel 1 already plays 4: restarted there
    };
    for (const auto &k : cases) {
        Synth s;
        // Baseline: channels 0, 1 and 3 play effects 3, 4 and 6 and channel 2 is idle. Channel 1's
        // position is moved to 5 so that a restart shows as a reset to 0.
        s.sfx(3, 0);
        s.sfx(4, 1);
        s.sfx(6, 3);
        s.st.ch[1].pos = 5.0f;
        s.sfx(k.n, k.c, k.o);
        for (int c = 0; c < 4; c++)
            EXPECT_EQ(s.st.ch[c].sfx, k.expect[c]) << "sfx(" << k.n << "," << k.c << "," << k.o << ") channel " << c;
        if (k.n == 4 && k.c == -1) EXPECT_EQ(s.st.ch[1].pos, 0.0f);
        if (k.o == -5) EXPECT_EQ(s.st.ch[2].pos, 0.0f);
        if (k.o == 31) EXPECT_EQ(s.st.ch[2].pos, 31.0f);
    }
}

TEST(AudioSfx, ReleaseClearsMayLoopOnlyForAChannel)
{
    Synth s;
    s.sfx(1, 0);
    s.sfx(1, 1);
    // Releasing with no channel given changes nothing; only a channel number clears may_loop.
    s.sfx(-2, -1);
    EXPECT_EQ(s.st.ch[1].may_loop, 1);
    s.sfx(-2, 1);
    EXPECT_EQ(s.st.ch[1].may_loop, 0);
    EXPECT_EQ(s.st.ch[1].sfx, 1);
}

TEST(AudioSfx, StealsTheChannelWithTheLowestEffect)
{
    struct Case {
        int busy[4];
        int stolen;
    };
    const Case cases[] = {
        {{10, 3, 7, 12}, 1},
        {{10, 7, 3, 3}, 2}, // first of equals
        {{0, 1, 2, 3}, 0},
        {{63, 62, 61, 60}, 3},
    };
    for (const auto &k : cases) {
        Synth s;
        // All four channels are busy, so the request for any channel must steal one.
        for (int c = 0; c < 4; c++) s.sfx(k.busy[c], c);
        s.sfx(20, -1);
        for (int c = 0; c < 4; c++) EXPECT_EQ(s.st.ch[c].sfx, c == k.stolen ? 20 : k.busy[c]);
    }
}

// ---- waveforms ----

TEST(AudioWave, FirstSampleAnchors)
{
    // Phase 0, pitch 33 (440 Hz), volume 5/7.
    const int expected[8] = {11702, -11702, 0, 5851, 5851, -7801, 0, -15603};
    // Noise (6) is left out because its first value depends on random state; expected[6] is not
    // used.
    for (int w : {0, 1, 2, 3, 4, 5, 7}) {
        Synth s;
        s.fill(0, 33, w, 5, 0);
        s.sfx(0, 0);
        EXPECT_EQ(s.sample(0), expected[w]) << "wave " << w;
    }
    Synth s;
    s.fill(0, 33, 3, 7, 0);
    s.sfx(0, 0);
    // Full volume reaches the int16 square amplitude bound.
    EXPECT_EQ(s.sample(0), 8191); // trunc(0.25 * 32767.99)
}

TEST(AudioWave, SquareAt880HzFlipsEveryNineSamples)
{
    Synth s;
    // Pitch 45 is an octave above 33, giving 880 Hz, which advances the phase by 0.055 per sample.
    s.fill(0, 45, 3, 7, 0);
    s.header(0, 1, 0, 0);
    s.sfx(0, 0);
    std::vector<int16_t> v;
    for (int i = 0; i < 400; i++) v.push_back(s.sample(0));
    // The phase accumulates without being wrapped: 400 * 0.055 = 22.
    EXPECT_NEAR(s.st.ch[0].phase, 400 * 880.0f / 16000.0f, 1e-3);
    int flips = 0;
    for (size_t i = 1; i < v.size(); i++) {
        EXPECT_TRUE(v[i] == 8191 || v[i] == -8191);
        flips += v[i] != v[i - 1];
    }
    // Edges fall at phases 0.5, 1.0, ..., 21.5, which makes 43; the edge at 22.0 would land on
    // sample 400, outside the window.
    EXPECT_EQ(flips, 43); // 22 cycles in 400 samples, two edges each
}

TEST(AudioWave, EveryWaveformMatchesTheFormulas)
{
    for (int w = 0; w < 8; w++) {
        for (int pitch : {0, 21, 33, 50, 63}) {
            Synth s;
            s.fill(0, pitch, w, 6, 0);
            s.header(0, 2, 0, 0);
            // Seeding rand identically before the synth run and the model run keeps the noise
            // waveform's values equal in both.
            srand(1234);
            s.sfx(0, 0);
            auto got = s.run(0);
            srand(1234);
            auto want = reference(s.rec(0), 0.0f);
            // Matching lengths first checks the note timing before any sample values are compared.
            ASSERT_EQ(got.size(), want.size());
            for (size_t i = 0; i < got.size(); i++)
                ASSERT_EQ(got[i], want[i]) << "wave " << w << " pitch " << pitch << " sample " << i;
        }
    }
}

TEST(AudioWave, NoiseStateIsSharedByChannels)
{
    Synth s;
    s.fill(0, 40, 6, 7, 0);
    s.fill(1, 20, 6, 7, 0);
    s.sfx(0, 0);
    s.sfx(1, 1);
    for (int i = 0; i < 10; i++) {
        for (int c = 0; c < 2; c++) {
            // Every channel's sample writes that channel's current phase into the one shared noise
            // state.
            float phase = s.st.ch[c].phase;
            s.sample(c);
            EXPECT_EQ(kavoz_audio_noise_state()->phase, phase);
        }
    }
}

TEST(AudioWave, NoiseRecoversFromADegenerateStep)
{
    // A channel at phase 0 right after the noise sat at one step further on
    // gives the filter a zero divisor; the output stays a plain sample and the
    // shared state stays finite.
    Synth s;
    s.fill(0, 33, 6, 7, 0);
    s.sfx(0, 0);
    for (unsigned seed : {1u, 2u, 3u}) {
        srand(seed);
        kavoz_audio_noise_state()->phase = 0.15556349f;
        s.st.ch[0].phase = 0.0f;
        s.st.ch[0].pos = 0.0f;
        int16_t v = s.sample(0);
        // 6553 is trunc(0.2 * 32767.99) at full volume.
        EXPECT_LE(std::abs(v), 6553);
        EXPECT_TRUE(std::isfinite(kavoz_audio_noise_state()->current));
        for (int i = 0; i < 100; i++) EXPECT_LE(std::abs(s.sample(0)), 6553);
        EXPECT_TRUE(std::isfinite(kavoz_audio_noise_state()->current));
        // At least one of three samples is nonzero, so the noise has not collapsed into silence.
        EXPECT_NE(s.sample(0) | s.sample(0) | s.sample(0), 0);
    }
}

TEST(AudioWave, DistortionGivesMultiplesOf4681)
{
    Synth s;
    s.fill(0, 30, 0, 7, 0);
    s.fill(1, 30, 0, 7, 0);
    // Hardware byte 2 holds one distortion bit per channel; 0x2 selects channel 1.
    s.ram[kHwOff + 2] = 0x2; // channel 1 only
    s.sfx(0, 0);
    s.sfx(1, 1);
    bool plain_seen = false;
    for (int i = 0; i < 2000; i++) {
        int16_t a = s.sample(0), b = s.sample(1);
        EXPECT_EQ(b % 4681, 0);
        // Both channels play the same triangle, so the distorted sample is exactly the plain one
        // quantised.
        EXPECT_EQ(b, a / 4096 * 4681);
        plain_seen |= a % 4681 != 0;
    }
    EXPECT_TRUE(plain_seen);
    auto want = reference(s.rec(1), 0.0f, true);
    // A fresh synth, because s has already advanced channel 1.
    Synth t;
    t.fill(1, 30, 0, 7, 0);
    t.ram[kHwOff + 2] = 0x2;
    t.sfx(1, 1);
    EXPECT_EQ(t.run(1), want);
}

// ---- effects ----

TEST(AudioEffect, EveryEffectMatchesTheFormulas)
{
    for (int eff = 0; eff < 8; eff++) {
        for (int speed : {1, 5, 9, 16}) {
            Synth s;
            // Notes vary in pitch, wave (0-5, no noise) and volume (1-7). Starting at note 2
            // exercises a start offset and a slide from the initial previous pitch.
            for (int i = 0; i < 32; i++) s.note(0, i, (i * 7) % 64, i % 6, 1 + i % 7, eff);
            // A silent note takes the path where the phase is not advanced.
            s.note(0, 5, 12, 2, 0, eff); // one silent note
            s.header(0, speed, 0, 0);
            s.sfx(0, 0, 2);
            auto got = s.run(0);
            auto want = reference(s.rec(0), 2.0f);
            ASSERT_EQ(got.size(), want.size()) << "effect " << eff << " speed " << speed;
            for (size_t i = 0; i < got.size(); i++)
                ASSERT_EQ(got[i], want[i]) << "effect " << eff << " speed " << speed << " sample " << i;
        }
    }
}

TEST(AudioEffect, FadeInStartsSilentAndFadeOutEndsSilent)
{
    Synth s;
    s.fill(0, 33, 3, 7, 4);
    s.sfx(0, 0);
    std::vector<int16_t> in;
    for (int i = 0; i < 134; i++) in.push_back(s.sample(0));
    // Fade-in multiplies by frac: 0 at the first sample, and at sample 13 frac is about 0.0975,
    // which gives roughly 799.
    EXPECT_EQ(in[0], 0);                // frac 0
    EXPECT_GT(std::abs(in[133]), 8100); // nearly full at the end of the note
    EXPECT_LT(std::abs(in[13]), 1000);

    Synth t;
    t.fill(0, 33, 3, 7, 5);
    t.sfx(0, 0);
    std::vector<int16_t> out;
    for (int i = 0; i < 134; i++) out.push_back(t.sample(0));
    // Fade-out starts at full volume, and at sample 133 frac is near 1.
    EXPECT_EQ(out[0], 8191);
    EXPECT_LT(std::abs(out[133]), 100);
}

TEST(AudioEffect, DropSlowsThePhaseToAStop)
{
    Synth s;
    s.fill(0, 45, 0, 7, 3);
    s.sfx(0, 0);
    float last_step = 1;
    for (int i = 0; i < 133; i++) {
        float before = s.st.ch[0].phase;
        s.sample(0);
        float step = s.st.ch[0].phase - before;
        // Each phase step is no larger than the previous one as the frequency falls toward 0.
        EXPECT_LE(step, last_step);
        last_step = step;
    }
    // By the last sample frac is about 0.99, leaving under 2% of the 880 Hz step.
    EXPECT_LT(last_step, 880.0f / 16000.0f * 0.02f);
}

TEST(AudioEffect, SlideStartsFromThePreviousNote)
{
    Synth s;
    s.note(0, 0, 45, 0, 7, 0);
    // Note 1 slides to pitch 21 at volume 3 from note 0 (pitch 45, full volume).
    s.note(0, 1, 21, 0, 3, 1);
    s.sfx(0, 0);
    // 134 samples carry the position to about 1.005, just into note 1.
    for (int i = 0; i < 134; i++) s.sample(0);
    EXPECT_EQ(s.st.ch[0].prev_pitch, 45);
    EXPECT_FLOAT_EQ(s.st.ch[0].prev_vol, 1.0f);
    // At frac 0 of the sliding note the frequency is the previous one.
    float before = s.st.ch[0].phase;
    s.sample(0);
    // frac of sample 134's position, about 0.005: the slide has barely started.
    float frac = fmodf(134 * (16000.0f / 133.33333f / 16000.0f), 1.0f);
    EXPECT_GT(frac, 0.0f);
    EXPECT_NEAR((s.st.ch[0].phase - before) * 16000.0f, (ref_freq(21) - 880.0f) * frac + 880.0f, 0.05f);
}

TEST(AudioEffect, ArpeggioCyclesTheGroupOfFour)
{
    // Notes 4..7 of distinct pitches; note 5 carries the arpeggio.
    Synth s;
    const int pitches[4] = {33, 37, 40, 45};
    for (int i = 0; i < 4; i++) s.note(0, 4 + i, pitches[i], 3, 7, 6);
    s.header(0, 8, 0, 0);
    s.sfx(0, 0, 5);
    // At speed 8, h = 15 notes per second, so one note lasts about 1067 samples.
    float h = 16000.0f / (8 * 133.33333f);
    std::vector<int> seen;
    for (int i = 0; i < 1067; i++) { // the whole of note 5
        float pos = s.st.ch[0].pos;
        float before = s.st.ch[0].phase;
        s.sample(0);
        if (int(pos) != 5) break;
        // The same step index as the model's arpeggio, with r = 8 at speed 8.
        int k = int(pos * 8 * 7.5f / h);
        float f = (s.st.ch[0].phase - before) * 16000.0f;
        EXPECT_NEAR(f, ref_freq(pitches[k & 3]), 0.5f) << i;
        if (seen.empty() || seen.back() != (k & 3)) seen.push_back(k & 3);
    }
    // Speed 8: r = 8 at 15 notes per second, four steps per note (the first
    // one cut short: 5 * 60 / h falls just below 20).
    EXPECT_EQ(seen, (std::vector<int>{3, 0, 1, 2, 3}));
}

TEST(AudioEffect, VibratoStaysWithinASemitone)
{
    Synth s;
    s.fill(0, 33, 0, 7, 2);
    // At speed 16 one note lasts about 2133 samples, covering one vibrato cycle.
    s.header(0, 16, 0, 0);
    s.sfx(0, 0);
    float lo = 1e9f, hi = 0;
    for (int i = 0; i < 2200; i++) { // one note: one vibrato cycle
        float before = s.st.ch[0].phase;
        s.sample(0);
        float f = (s.st.ch[0].phase - before) * 16000.0f;
        lo = std::min(lo, f);
        hi = std::max(hi, f);
    }
    // The extremes are 440 plus or minus 440 * 0.0594631 * 0.25, about 6.54 Hz.
    EXPECT_NEAR(lo, 440.0f - 440.0f * 0.0594631f * 0.25f, 0.3f);
    EXPECT_NEAR(hi, 440.0f + 440.0f * 0.0594631f * 0.25f, 0.3f);
}

// ---- timing and loops ----

TEST(AudioTiming, SpeedOneAndZeroPlay133SamplesPerNote)
{
    for (int speed : {0, 1}) {
        Synth s;
        // Odd notes stay zeroed, so they are silent and mark where each note ends.
        for (int i = 0; i < 32; i += 2) s.note(0, i, 33, 3, 7, 0);
        s.header(0, speed, 0, 0);
        s.sfx(0, 0);
        auto v = s.run(0);
        // Speed 0 plays with the same timing as speed 1.
        EXPECT_EQ(int(v.size()), samples_to_reach(1, 32.0f));
        EXPECT_NEAR(double(v.size()), 32 * 133.33, 2.0);
        int first_silent = 0;
        while (v[first_silent] != 0) first_silent++;
        // Sample 133 sits at position 0.9975, still on note 0; sample 134 reaches 1.005.
        EXPECT_EQ(first_silent, 134); // samples 0..133 fall on note 0
    }
}

TEST(AudioTiming, DurationScalesWithSpeed)
{
    for (int speed : {2, 7, 30, 255}) {
        Synth s;
        s.fill(0, 33, 0, 7, 0);
        s.header(0, speed, 0, 0);
        // Starting at 31 plays just one note, about speed * 133.333 samples long.
        s.sfx(0, 0, 31);
        auto v = s.run(0);
        EXPECT_EQ(int(v.size()), samples_to_reach(speed, 32.0f, 31.0f)) << speed;
        EXPECT_NEAR(double(v.size()), speed * 133.333, speed * 133.333 * 0.05);
        EXPECT_EQ(s.st.ch[0].sfx, -1);
    }
}

TEST(AudioLoop, LoopsUntilReleasedThenRunsToTheEnd)
{
    Synth s;
    for (int i = 0; i < 32; i++) s.note(0, i, i + 10, 0, 7, 0);
    // Speed 1 with a loop from note 8 to note 16; a fresh sfx has may_loop set, so the loop holds.
    s.header(0, 1, 8, 16);
    s.sfx(0, 2);
    for (int i = 0; i < 32 * 134 * 3; i++) {
        s.sample(2);
        ASSERT_EQ(s.st.ch[2].sfx, 0);
        ASSERT_LT(s.st.ch[2].pos, 16.0f);
    }
    EXPECT_GE(s.st.ch[2].pos, 8.0f);
    // Releasing clears may_loop, so the channel plays on past 16 to the end.
    s.sfx(-2, 2);
    float from = s.st.ch[2].pos;
    auto rest = s.run(2);
    // The rest takes about 133.333 samples for each note between the release position and 32.
    EXPECT_NEAR(double(rest.size()), (32 - from) * 133.333, 3.0);
    EXPECT_EQ(s.st.ch[2].sfx, -1);
}

TEST(AudioLoop, LoopedStreamMatchesTheFormulas)
{
    Synth s;
    for (int i = 0; i < 32; i++) s.note(0, i, 20 + i, i % 8, 4 + i % 4, i % 8);
    // Speed 3 with a loop from 5 to 9, over every wave (noise included) and every effect.
    s.header(0, 3, 5, 9);
    s.sfx(0, 1);
    srand(77);
    std::vector<int16_t> got;
    for (int i = 0; i < 20000; i++) got.push_back(s.sample(1));
    srand(77);
    EXPECT_EQ(got, reference(s.rec(0), 0.0f, false, 20000));
}

TEST(AudioLoop, LoopStartNotBelowLoopEndDoesNotLoop)
{
    Synth s;
    s.fill(0, 33, 0, 7, 0);
    // Loop start 16 is not below loop end 8, so the whole record plays once.
    s.header(0, 1, 16, 8);
    s.sfx(0, 0);
    EXPECT_EQ(int(s.run(0).size()), samples_to_reach(1, 32.0f));
}

// ---- music ----

TEST(AudioMusic, ChoosesTheMasterChannel)
{
    struct Fx {
        int speed, ls, le;
    };
    struct Case {
        Fx fx[4];
        int silent; // bit mask of channels marked silent
        int master, speed, length;
    };
    const Case cases[] = {
        {{{1, 0, 8}, {2, 0, 0}, {1, 0, 4}, {1, 2, 6}}, 0, 1, 2, 32},   // non-looping beats looping
        {{{4, 0, 0}, {2, 0, 0}, {3, 0, 0}, {2, 0, 0}}, 0, 1, 2, 32},   // shortest, first of equals
        {{{3, 0, 8}, {1, 0, 8}, {2, 0, 8}, {1, 4, 8}}, 0, 1, 1, 32},   // all loop: shortest
        {{{2, 8, 0}, {1, 0, 0}, {5, 0, 0}, {1, 0, 4}}, 0, 0, 2, 8},    // loop start as length
        {{{0, 0, 0}, {0, 0, 0}, {1, 0, 0}, {1, 0, 0}}, 1, 1, 1, 32},   // speed 0 counts as 1
        {{{2, 0, 0}, {1, 0, 8}, {1, 0, 8}, {1, 0, 8}}, 0, 0, 2, 32},   // looping ones not considered
        {{{1, 0, 8}, {4, 0, 0}, {1, 0, 8}, {3, 0, 0}}, 0, 3, 3, 32},   // then a shorter plain one
        {{{1, 0, 0}, {1, 0, 0}, {1, 0, 0}, {1, 0, 0}}, 15, -1, 0, 32}, // all silent: no master
    };
    for (const auto &k : cases) {
        Synth s;
        int b[4];
        for (int c = 0; c < 4; c++) {
            s.header(10 + c, k.fx[c].speed, k.fx[c].ls, k.fx[c].le);
            // 0x40 marks a channel silent in the pattern.
            b[c] = (10 + c) | ((k.silent >> c) & 1 ? 0x40 : 0);
        }
        s.pattern(3, b[0], b[1], b[2], b[3]);
        s.play_music(3);
        EXPECT_EQ(s.st.pattern, 3);
        EXPECT_EQ(s.st.master, k.master);
        EXPECT_EQ(s.st.speed, k.speed);
        EXPECT_EQ(s.st.pattern_length, k.length);
        for (int c = 0; c < 4; c++) {
            if ((k.silent >> c) & 1) {
                EXPECT_EQ(s.st.ch[c].sfx, -1);
                continue;
            }
            EXPECT_EQ(s.st.ch[c].sfx, 10 + c);
            EXPECT_EQ(s.st.ch[c].music, 1);
            // Only the master channel has looping disabled.
            EXPECT_EQ(s.st.ch[c].may_loop, c == k.master ? 0 : 1);
            EXPECT_EQ(s.st.ch[c].prev_pitch, 24);
        }
    }
}

TEST(AudioMusic, ArgumentsAndVolume)
{
    Synth s;
    // Pattern numbers outside 0..63 other than -1 leave music stopped.
    s.play_music(64);
    EXPECT_EQ(s.st.pattern, -1);
    s.play_music(-2);
    EXPECT_EQ(s.st.pattern, -1);
    // Only the low four bits of the mask are kept (0x36 gives 6); a fade of 0 starts at full
    // volume.
    s.play_music(2, 0, 0x36);
    EXPECT_EQ(s.st.pattern, 2);
    EXPECT_EQ(s.st.channel_mask, 6);
    EXPECT_EQ(s.st.volume, 1.0f);
    EXPECT_EQ(s.st.volume_change, 0.0f);
    s.st.patterns_played = 9;
    // A fade of 250 starts at volume 0 and rises 1000 / 250 = 4 per second. A mask of 0 selects
    // all four channels, and the pattern count is reset.
    s.play_music(0, 250, 0);
    EXPECT_EQ(s.st.patterns_played, 0);
    EXPECT_EQ(s.st.channel_mask, 15);
    EXPECT_EQ(s.st.volume, 0.0f);
    EXPECT_EQ(s.st.volume_change, 4.0f);
    // A negative fade acts like no fade.
    s.play_music(0, -5, 0);
    EXPECT_EQ(s.st.volume, 1.0f);
    EXPECT_EQ(s.st.volume_change, 0.0f);
}

TEST(AudioMusic, ChannelsOutsideTheMaskKeepPlaying)
{
    Synth s;
    s.sfx(20, 1);
    s.sfx(21, 3);
    s.pattern(0, 1, 2, 3, 0x40 | 4);
    // Mask 9 covers channels 0 and 3. Channel 3 is silent in the pattern, so its effect 21 stops,
    // while channel 1, outside the mask, keeps effect 20.
    s.play_music(0, 0, 0x9); // channels 0 and 3
    EXPECT_EQ(s.st.ch[0].sfx, 1);
    EXPECT_EQ(s.st.ch[1].sfx, 20);
    EXPECT_EQ(s.st.ch[1].music, 0);
    EXPECT_EQ(s.st.ch[2].sfx, -1);
    EXPECT_EQ(s.st.ch[3].sfx, -1); // silent in the pattern
}

TEST(AudioMusic, FadeInHoldsAtOneAfter15998Samples)
{
    Synth s;
    s.fill(0, 33, 0, 7, 0);
    s.play_music(0, 1000, 0);
    ASSERT_EQ(s.st.master, 0);
    EXPECT_EQ(s.st.volume_change, 1.0f);
    for (int i = 1; i <= 15998; i++) {
        s.sample(0);
        // A fade of 1000 adds 1 / 16000 per sample; float accumulation reaches 1 after 15998
        // samples, where the volume is held.
        if (i == 1) EXPECT_EQ(s.st.volume, 1.0f / 16000.0f);
        if (i == 15997) EXPECT_LT(s.st.volume, 1.0f);
    }
    EXPECT_EQ(s.st.volume, 1.0f);
    s.sample(0);
    EXPECT_EQ(s.st.volume, 1.0f);
}

TEST(AudioMusic, MusicVolumeScalesMusicChannelsOnly)
{
    Synth s;
    s.fill(0, 33, 3, 7, 0);
    s.fill(5, 33, 3, 7, 0);
    s.pattern(0, 0, 0x40, 0x40, 0x40);
    s.play_music(0, 0, 1);
    s.sfx(5, 1);
    s.st.volume = 0.5f;
    // Music channels are scaled by the music volume: 0.25 * 0.5 * 32767.99 truncates to 4095,
    // while the sfx channel stays at 8191.
    EXPECT_EQ(s.sample(0), int(0.25f * (1.0f * 0.5f) * 32767.99f));
    EXPECT_EQ(s.sample(1), 8191);
}

TEST(AudioMusic, StopAtOnceAndFadeOut)
{
    {
        Synth s;
        s.fill(0, 33, 0, 7, 0);
        s.play_music(0);
        s.sfx(9, 3, 0);
        s.pattern(0, 0, 0, 0, 0);
        s.sample(0);
        // A fade of 0 sets the rate to -FLT_MAX, so the next sample stops music at once; channel
        // 3, started by sfx after the music, plays on.
        s.play_music(-1, 0, 0);
        EXPECT_EQ(s.st.volume_change, -FLT_MAX);
        s.sample(0);
        EXPECT_EQ(s.st.pattern, -1);
        for (int c = 0; c < 3; c++) EXPECT_EQ(s.st.ch[c].sfx, -1);
        EXPECT_EQ(s.st.ch[3].sfx, 9); // started by sfx: plays on
    }
    {
        Synth s;
        s.fill(0, 33, 0, 7, 0);
        s.play_music(0);
        s.st.volume = 0.5f;
        s.play_music(-1, 500, 0);
        // A fade of 500 falls at 1 per second, so from volume 0.5 it takes about 8000 samples.
        EXPECT_EQ(s.st.volume_change, -1.0f);
        float v = 0.5f;
        int n = 0;
        while (s.st.pattern >= 0 && n < 20000) {
            s.sample(0);
            v = std::max(0.0f, v + -1.0f / 16000.0f);
            n++;
        }
        EXPECT_EQ(v, 0.0f);
        EXPECT_NEAR(n, 8000, 2);
    }
}

TEST(AudioMusic, FadeOutBeforeAFadeInBeganStops)
{
    Synth s;
    s.fill(0, 33, 0, 7, 0);
    s.play_music(0, 1000, 0);
    // Fading out while the fade-in has not yet raised the volume stops music on the next sample.
    s.play_music(-1, 500, 0); // volume still 0
    s.sample(0);
    EXPECT_EQ(s.st.pattern, -1);
    EXPECT_EQ(s.st.ch[0].sfx, -1);
}

// Plays the master channel until the pattern changes; returns the samples.
int play_pattern(Synth &s)
{
    // Runs until the pattern number or the played count changes; the cap prevents a hang if
    // neither happens.
    int p = s.st.pattern, played = s.st.patterns_played, n = 0;
    while (s.st.pattern == p && s.st.patterns_played == played && n < 1000000) {
        s.sample(s.st.master);
        n++;
    }
    return n;
}

TEST(AudioMusic, AdvancesAfterThePatternLength)
{
    Synth s;
    s.header(1, 2, 0, 0);
    // Loop start 3 with loop end 0 makes the effect count as 3 notes long.
    s.header(2, 1, 3, 0); // three notes long
    s.pattern(0, 1, 1, 0x40, 0x40);
    s.pattern(1, 2, 0x40, 0x40, 0x40);
    // Channel 2 carries the stop flag and effect 2; the test checks only that it becomes master.
    s.pattern(2, 0x40, 0x40, 0x80 | 2, 0x40);
    s.play_music(0);
    // 32 notes at speed 2 end pattern 0.
    EXPECT_EQ(play_pattern(s), samples_to_reach(2, 32.0f));
    EXPECT_EQ(s.st.pattern, 1);
    EXPECT_EQ(s.st.patterns_played, 1);
    EXPECT_EQ(s.st.ch[0].sfx, 2);
    EXPECT_EQ(s.st.ch[1].sfx, -1);
    EXPECT_EQ(play_pattern(s), samples_to_reach(1, 3.0f));
    EXPECT_EQ(s.st.pattern, 2);
    EXPECT_EQ(s.st.master, 2);
    EXPECT_EQ(s.st.patterns_played, 2);
}

TEST(AudioMusic, StopFlagSilencesAllFourChannels)
{
    Synth s;
    s.header(1, 1, 2, 0);
    // The stop flag is on channel 2. With mask 7, channel 3 is outside the music, yet its long sfx
    // 30 is also silenced when the pattern ends.
    s.pattern(0, 1, 1, 0x80 | 1, 0x40);
    s.play_music(0, 0, 7);
    s.sfx(30, 3);
    s.header(30, 255, 0, 0);
    int n = play_pattern(s);
    EXPECT_EQ(n, samples_to_reach(1, 2.0f));
    EXPECT_EQ(s.st.pattern, -1);
    // A stop does not count as a pattern played.
    EXPECT_EQ(s.st.patterns_played, 0);
    for (int c = 0; c < 4; c++) EXPECT_EQ(s.st.ch[c].sfx, -1);
}

TEST(AudioMusic, LoopFlags)
{
    struct Case {
        int flags[6][3]; // per pattern: loop start, loop end, stop
        int start;
        int expect[8];
    };
    const Case cases[] = {
        // Loop end with no loop start before it: back to pattern 0.
        {{{0, 0, 0}, {0, 1, 0}, {0, 0, 0}, {0, 0, 0}, {0, 0, 0}, {0, 0, 0}}, 0, {1, 0, 1, 0, 1, 0, 1, 0}},
        // Loop start at 1, loop end at 3.
        {{{0, 0, 0}, {1, 0, 0}, {0, 0, 0}, {0, 1, 0}, {0, 0, 0}, {0, 0, 0}}, 0, {1, 2, 3, 1, 2, 3, 1, 2}},
        // Nearest loop start at or before: pattern 2 itself.
        {{{1, 0, 0}, {0, 0, 0}, {1, 1, 0}, {0, 0, 0}, {0, 0, 0}, {0, 0, 0}}, 0, {1, 2, 2, 2, 2, 2, 2, 2}},
        // Stop wins over loop end.
        {{{1, 0, 0}, {0, 1, 1}, {0, 0, 0}, {0, 0, 0}, {0, 0, 0}, {0, 0, 0}}, 0, {1, -1, -1, -1, -1, -1, -1, -1}},
    };
    for (const auto &k : cases) {
        Synth s;
        // A one-note effect keeps each pattern short; flags go in bit 7 of bytes 0..2.
        s.header(1, 1, 1, 0); // one note long
        for (int p = 0; p < 6; p++)
            s.pattern(p, 1 | k.flags[p][0] << 7, 1 | k.flags[p][1] << 7, 1 | k.flags[p][2] << 7, 1);
        s.play_music(k.start);
        for (int i = 0; i < 8; i++) {
            if (s.st.pattern < 0) {
                EXPECT_EQ(k.expect[i], -1);
                continue;
            }
            play_pattern(s);
            EXPECT_EQ(s.st.pattern, k.expect[i]) << "step " << i;
        }
        // Eight patterns counted whenever playback never stopped.
        if (k.expect[7] >= 0) EXPECT_EQ(s.st.patterns_played, 8);
    }
}

TEST(AudioMusic, PatternAfter63Stops)
{
    Synth s;
    s.header(1, 1, 1, 0);
    // There is no pattern after 63, so finishing it stops everything after one pattern played.
    s.pattern(63, 1, 1, 1, 1);
    s.play_music(63);
    play_pattern(s);
    EXPECT_EQ(s.st.pattern, -1);
    EXPECT_EQ(s.st.patterns_played, 1);
    for (int c = 0; c < 4; c++) EXPECT_EQ(s.st.ch[c].sfx, -1);
}

TEST(AudioMusic, SetPatternOutOfRangeStopsEverything)
{
    Synth s;
    s.sfx(5, 2);
    s.play_music(0);
    // Setting pattern -1 stops all channels, including channel 2's sfx.
    kavoz_audio_set_music_pattern(&s.st, s.music(), s.sfxs(), -1);
    EXPECT_EQ(s.st.pattern, -1);
    for (int c = 0; c < 4; c++) EXPECT_EQ(s.st.ch[c].sfx, -1);
}

// ---- mixing ----

struct FakeQueue {
    std::vector<int16_t> q;
    size_t rd = 0;
    // Supplies queued PCM through the count and read callbacks; a null destination drops the
    // samples.
    static uint32_t count(void *p)
    {
        auto *f = static_cast<FakeQueue *>(p);
        return uint32_t(f->q.size() - f->rd);
    }
    static uint32_t read(void *p, int16_t *dst, uint32_t n)
    {
        auto *f = static_cast<FakeQueue *>(p);
        uint32_t m = std::min<uint32_t>(n, count(p));
        if (dst) std::memcpy(dst, f->q.data() + f->rd, m * 2);
        f->rd += m;
        return m;
    }
};

TEST(AudioMix, HasAudioDataMask)
{
    Synth s;
    // The mask is 1 when idle, adds 4 for sfx on channel 2, becomes 0xF once music runs with all
    // channels silent, and adds 0x20 when PCM is queued.
    EXPECT_EQ(kavoz_audio_hasAudioData(&s.io), 1u);
    s.sfx(3, 2);
    EXPECT_EQ(kavoz_audio_hasAudioData(&s.io), 1u | 4u);
    s.sfx(-1, 2);
    s.pattern(0, 0x40, 0x40, 0x40, 0x40);
    s.play_music(0);
    EXPECT_EQ(kavoz_audio_hasAudioData(&s.io), 0xFu);
    FakeQueue fq;
    fq.q = {1, 2};
    s.io.pcm = &fq;
    s.io.pcm_count = FakeQueue::count;
    s.io.pcm_read = FakeQueue::read;
    EXPECT_EQ(kavoz_audio_hasAudioData(&s.io), 0x2Fu);
}

TEST(AudioMix, SumsMaskedChannelsAndQueuedPcmWithClamping)
{
    Synth s;
    // All four squares run in phase at plus or minus 8191, so three of them sum to plus or minus
    // 24573 before the PCM is added.
    for (int c = 0; c < 4; c++) s.fill(c, 33, 3, 7, 0), s.sfx(c, c); // squares: +-8191
    FakeQueue fq;
    // 300 PCM samples, fewer than the buffer, so later samples sum the channels only.
    for (int i = 0; i < 300; i++) fq.q.push_back(int16_t(i % 2 ? 30000 : -30000));
    s.io.pcm = &fq;
    s.io.pcm_count = FakeQueue::count;
    s.io.pcm_read = FakeQueue::read;

    Synth ref;
    for (int c = 0; c < 4; c++) ref.fill(c, 33, 3, 7, 0), ref.sfx(c, c);

    std::vector<int16_t> buf(600, 0x5555);
    // 1067 is a byte length: 533 whole samples are written and buf[533] stays untouched.
    kavoz_audio_FillMonoAudioBuffer(&s.io, buf.data(), 0, 1067, 0xB); // channels 0, 1, 3
    for (int i = 0; i < 533; i++) {
        int sum = 0;
        for (int c = 0; c < 4; c++) {
            int16_t v = ref.sample(c);
            if (c != 2) sum += v;
        }
        if (i < 300) sum += i % 2 ? 30000 : -30000;
        // Sums are clamped to the int16 range, for example 24573 + 30000.
        sum = std::max(-32768, std::min(32767, sum));
        ASSERT_EQ(buf[i], sum) << i;
    }
    EXPECT_EQ(buf[533], 0x5555);
    EXPECT_EQ(FakeQueue::count(&fq), 0u);
    // A channel outside the mask does not advance.
    EXPECT_EQ(s.st.ch[2].pos, 0.0f); // unmasked channel did not advance
}

TEST(AudioMix, BadBuffersAreLeftAlone)
{
    Synth s;
    s.fill(0, 33, 3, 7, 0);
    s.sfx(0, 0);
    int16_t one[2] = {7, 7};
    // A null buffer, a length under one sample and a negative length all write nothing and do not
    // advance the channel.
    kavoz_audio_FillMonoAudioBuffer(&s.io, nullptr, 0, 1066, 1);
    kavoz_audio_FillMonoAudioBuffer(&s.io, one, 0, 1, 1);
    kavoz_audio_FillMonoAudioBuffer(&s.io, one, 0, -4, 1);
    EXPECT_EQ(one[0], 7);
    EXPECT_EQ(s.st.ch[0].pos, 0.0f);
    // 3 bytes hold one sample, so only one[0] is written.
    kavoz_audio_FillMonoAudioBuffer(&s.io, one, 0, 3, 1);
    EXPECT_EQ(one[0], 8191);
    EXPECT_EQ(one[1], 7);
}

TEST(AudioMix, MusicAdvancesThroughTheMixer)
{
    Synth s;
    // A one-note effect; pattern 2 sets the stop flag on channel 2 while that channel is silent.
    s.header(1, 1, 1, 0);
    s.pattern(0, 0x40, 0x40, 1, 0x40);
    s.pattern(1, 0x40, 0x40, 0x40, 1);
    s.pattern(2, 0x40, 0x40, 0x80 | 0x40, 1);
    s.play_music(0);
    std::vector<int16_t> buf(533);
    // Each call writes 533 samples, more than one note at speed 1, so it finishes a pattern; two
    // patterns are counted before the stop.
    for (int i = 0; i < 3 && s.st.pattern >= 0; i++)
        kavoz_audio_FillMonoAudioBuffer(&s.io, buf.data(), 0, 1066, kavoz_audio_hasAudioData(&s.io));
    EXPECT_EQ(s.st.pattern, -1);
    EXPECT_EQ(s.st.patterns_played, 2);
}

} // namespace
