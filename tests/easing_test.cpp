// Easing curves: values at a few points, the constants and the script calls.
#include <gtest/gtest.h>

#include <string>

#include "mathlib_fixture.h"

namespace {

const char *kNames[] = {
    "AnimLinear",          "AnimEaseIn",         "AnimEaseOut",          "AnimEaseInOut",     "AnimEaseInCubic",
    "AnimEaseOutCubic",    "AnimEaseInOutCubic", "AnimEaseInQuart",      "AnimEaseOutQuart",  "AnimEaseInOutQuart",
    "AnimEaseInQuint",     "AnimEaseOutQuint",   "AnimEaseInOutQuint",   "AnimEaseInSine",    "AnimEaseOutSine",
    "AnimEaseInOutSine",   "AnimEaseInExpo",     "AnimEaseOutExpo",      "AnimEaseInOutExpo", "AnimEaseInCirc",
    "AnimEaseOutCirc",     "AnimEaseInOutCirc",  "AnimEaseInBack",       "AnimEaseOutBack",   "AnimEaseInOutBack",
    "AnimEaseInElastic",   "AnimEaseOutElastic", "AnimEaseInOutElastic", "AnimEaseInBounce",  "AnimEaseOutBounce",
    "AnimEaseInOutBounce",
};

// f(0.5) of each curve, by id - 1.
const double kAtHalf[] = {
    0.5, 0.25,       0.75,       0.5, 0.125,    0.875,    0.5, 0.0625,     0.9375,     0.5, 0.03125,    0.96875,
    0.5, 0.29289322, 0.70710678, 0.5, 0.03125,  0.96875,  0.5, 0.13397460, 0.86602540, 0.5, -0.0876975, 1.0876975,
    0.5, -0.015625,  1.015625,   0.5, 0.234375, 0.765625, 0.5,
};

// All curves must start at 0 and end at 1, and the middle value differs by curve: ease-in gives
// 0.5 × 0.5 = 0.25 and ease-in-cubic gives 0.125.
TEST(Easing, ValuesAtEndsAndMiddle)
{
    for (int id = 1; id <= 31; id++) {
        EXPECT_NEAR(kavoz_easing_effect(id, 0), 0, 1e-6) << kNames[id - 1];
        EXPECT_NEAR(kavoz_easing_effect(id, 1), 1, 1e-6) << kNames[id - 1];
        EXPECT_NEAR(kavoz_easing_effect(id, 0.5f), kAtHalf[id - 1], 1e-6) << kNames[id - 1];
    }
}

// Covers points away from the middle, an unclamped t (ease-in at 2 gives 4), and unknown ids 0, 32
// and -5, which return t unchanged, just as linear does.
TEST(Easing, MorePoints)
{
    const struct {
        int id;
        float t;
        double want;
    } cases[] = {
        {KAVOZ_ANIM_EASE_IN_OUT, 0.25f, 0.125},
        {KAVOZ_ANIM_EASE_IN_OUT_CUBIC, 0.75f, 0.9375},
        {KAVOZ_ANIM_EASE_IN_OUT_QUART, 0.25f, 0.03125},
        {KAVOZ_ANIM_EASE_OUT_BOUNCE, 0.2f, 0.3025},
        {KAVOZ_ANIM_EASE_OUT_BOUNCE, 0.9f, 0.988125},
        {KAVOZ_ANIM_EASE_IN_OUT_BACK, 0.25f, -0.0996818},
        {KAVOZ_ANIM_EASE_IN_OUT_ELASTIC, 0.25f, 0.0119694},
        {KAVOZ_ANIM_EASE_IN_OUT_EXPO, 0.25f, 0.015625},
        {KAVOZ_ANIM_EASE_IN_OUT_SINE, 0.25f, 0.14644661},
        // t is not clamped
        {KAVOZ_ANIM_EASE_IN, 2.0f, 4.0},
        {KAVOZ_ANIM_LINEAR, -1.0f, -1.0},
        {0, 0.3f, 0.3},
        {32, 0.3f, 0.3},
        {-5, 7.0f, 7.0},
    };
    // The cases have no names, so a failure prints the id and t instead.
    for (const auto &c : cases) EXPECT_NEAR(kavoz_easing_effect(c.id, c.t), c.want, 1e-6) << c.id << " " << c.t;
}

// Uses exact equality, not a tolerance: these curves must give exactly 0 and 1 at the ends.
TEST(Easing, ExpoAndElasticAreExactAtTheEnds)
{
    for (int id : {KAVOZ_ANIM_EASE_IN_EXPO, KAVOZ_ANIM_EASE_OUT_EXPO, KAVOZ_ANIM_EASE_IN_OUT_EXPO,
                   KAVOZ_ANIM_EASE_IN_ELASTIC, KAVOZ_ANIM_EASE_OUT_ELASTIC, KAVOZ_ANIM_EASE_IN_OUT_ELASTIC}) {
        EXPECT_EQ(kavoz_easing_effect(id, 0.0f), 0.0f) << id;
        EXPECT_EQ(kavoz_easing_effect(id, 1.0f), 1.0f) << id;
    }
}

// anim_calc computes from + (to - from) × effect(elapsed / duration), e.g. 0 + 100 × easeIn(2 / 4)
// = 25; results carry an "i" or "f" type tag.
TEST(Easing, ScriptFunctionsAndConstants)
{
    MathlibLua lua;
    for (int id = 1; id <= 31; id++) EXPECT_EQ(lua.d(kNames[id - 1]), "i" + std::to_string(id)) << kNames[id - 1];
    // Script arguments are coerced: the string '0.5' counts as 0.5, id 2.9 acts as 2 (ease-in),
    // and nil with nil gives 0.
    expect_cases(
        lua, {
                 {"anim_calc(AnimLinear, 10, 20, 2, 1)", "f15"},
                 {"anim_calc(AnimEaseIn, 0, 100, 4, 2)", "f25"},
                 {"anim_effect(AnimEaseOutBounce, 1)", "f1"},
                 {"anim_effect(99, 0.3) == 0.3", "true"},
                 {"anim_effect(AnimEaseInBack, 0.5) < -0.0876 and anim_effect(AnimEaseInBack, 0.5) > -0.0878", "true"},
                 {"anim_effect(AnimEaseIn, '0.5')", "f0.25"},
                 {"anim_effect(2.9, 0.5)", "f0.25"},
                 {"anim_effect(nil, nil)", "f0"},
             });
}

} // namespace
