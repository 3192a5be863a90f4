// Easing curves (the easings.net formulas) in single precision.
#include "easing/easing.h"

#include <math.h>

using namespace XLUA;

namespace {

constexpr float kPi = 3.14159265f;
constexpr float kBackC1 = 1.70158f;
constexpr float kBackC3 = 2.70158f;      // c1 + 1
constexpr float kBackC2 = 2.5949094f;    // c1 * 1.525
constexpr float kElasticC4 = 2.0943952f; // 2 pi / 3
constexpr float kElasticC5 = 1.3962635f; // 2 pi / 4.5

// Small integer powers by repeated multiplication, so the polynomial curves avoid powf.
float pow2(float x) { return x * x; }
float pow3(float x) { return x * x * x; }
float pow4(float x) { return pow2(x) * pow2(x); }
float pow5(float x) { return pow4(x) * x; }

float linear(float x) { return x; }

float in_quad(float x) { return pow2(x); }
float out_quad(float x) { return 1 - pow2(1 - x); }
// Below the midpoint the in-curve is squeezed into [0, 0.5]; above it the mirrored out-curve fills
// [0.5, 1]. For example, x = 0.75 gives -2x + 2 = 0.5, and 1 - 0.25 / 2 = 0.875.
float in_out_quad(float x) { return x < 0.5f ? 2 * pow2(x) : 1 - pow2(-2 * x + 2) / 2; }

float in_cubic(float x) { return pow3(x); }
float out_cubic(float x) { return 1 - pow3(1 - x); }
float in_out_cubic(float x) { return x < 0.5f ? 4 * pow3(x) : 1 - pow3(-2 * x + 2) / 2; }

float in_quart(float x) { return pow4(x); }
float out_quart(float x) { return 1 - pow4(1 - x); }
float in_out_quart(float x) { return x < 0.5f ? 8 * pow4(x) : 1 - pow4(-2 * x + 2) / 2; }

float in_quint(float x) { return pow5(x); }
float out_quint(float x) { return 1 - pow5(1 - x); }
float in_out_quint(float x) { return x < 0.5f ? 16 * pow5(x) : 1 - pow5(-2 * x + 2) / 2; }

float in_sine(float x) { return 1 - cosf(x * kPi / 2); }
float out_sine(float x) { return sinf(x * kPi / 2); }
float in_out_sine(float x) { return -(cosf(kPi * x) - 1) / 2; }

// x == 0 is special-cased because powf(2, -10) is about 0.001, not 0, so the curve would otherwise
// not start exactly at 0; out_expo does the same at x == 1.
float in_expo(float x) { return x == 0 ? 0 : powf(2, 10 * x - 10); }
float out_expo(float x) { return x == 1 ? 1 : 1 - powf(2, -10 * x); }
// Both ends are pinned to exactly 0 and 1 for the same reason as in_expo, since 2^-10 / 2 is not
// 0.
float in_out_expo(float x)
{
    if (x == 0) return 0;
    if (x == 1) return 1;
    return x < 0.5f ? powf(2, 20 * x - 10) / 2 : (2 - powf(2, -20 * x + 10)) / 2;
}

float in_circ(float x) { return 1 - sqrtf(1 - pow2(x)); }
float out_circ(float x) { return sqrtf(1 - pow2(x - 1)); }
float in_out_circ(float x)
{
    return x < 0.5f ? (1 - sqrtf(1 - pow2(2 * x))) / 2 : (sqrtf(1 - pow2(-2 * x + 2)) + 1) / 2;
}

// Dips below 0 before rising and ends at exactly 2.70158 - 1.70158 = 1. For example, x = 0.5 gives
// 0.3377 - 0.4254 ≈ -0.0877.
float in_back(float x) { return kBackC3 * pow3(x) - kBackC1 * pow2(x); }
float out_back(float x) { return 1 + kBackC3 * pow3(x - 1) + kBackC1 * pow2(x - 1); }
float in_out_back(float x)
{
    return x < 0.5f ? (pow2(2 * x) * ((kBackC2 + 1) * 2 * x - kBackC2)) / 2
                    : (pow2(2 * x - 2) * ((kBackC2 + 1) * (x * 2 - 2) + kBackC2) + 2) / 2;
}

// The ends are returned exactly, because the formula only approximates 0 and 1 there in float
// (2^-10 times a sine at x = 0, and a sine of a rounded pi/2 at x = 1).
float in_elastic(float x)
{
    if (x == 0) return 0;
    if (x == 1) return 1;
    return -powf(2, 10 * x - 10) * sinf((x * 10 - 10.75f) * kElasticC4);
}
float out_elastic(float x)
{
    if (x == 0) return 0;
    if (x == 1) return 1;
    return powf(2, -10 * x) * sinf((x * 10 - 0.75f) * kElasticC4) + 1;
}
float in_out_elastic(float x)
{
    if (x == 0) return 0;
    if (x == 1) return 1;
    return x < 0.5f ? -(powf(2, 20 * x - 10) * sinf((20 * x - 11.125f) * kElasticC5)) / 2
                    : (powf(2, -20 * x + 10) * sinf((20 * x - 11.125f) * kElasticC5)) / 2 + 1;
}

// Four parabolic arcs with n1 = 7.5625 = 2.75², so the first arc reaches 1 at x = 1/2.75. Each
// later arc is centred in its segment and lifted. For example, x = 0.5 falls in the second
// segment: 0.5 - 0.5455 = -0.0455, and 7.5625 × 0.00207 + 0.75 = 0.765625.
float out_bounce(float x)
{
    const float n1 = 7.5625f, d1 = 2.75f;
    if (x < 1 / d1) return n1 * x * x;
    if (x < 2 / d1) {
        x -= 1.5f / d1;
        return n1 * x * x + 0.75f;
    }
    if (x < 2.5f / d1) {
        x -= 2.25f / d1;
        return n1 * x * x + 0.9375f;
    }
    x -= 2.625f / d1;
    return n1 * x * x + 0.984375f;
}
// Mirrors out_bounce in both axes, so the bounces come at the start.
float in_bounce(float x) { return 1 - out_bounce(1 - x); }
// Each half runs a bounce at double speed; the first half mirrors in_bounce into [0, 0.5], and the
// second half shifts out_bounce into [0.5, 1].
float in_out_bounce(float x) { return x < 0.5f ? (1 - out_bounce(1 - 2 * x)) / 2 : (1 + out_bounce(2 * x - 1)) / 2; }

using curve_fn = float (*)(float);

// Indexed by id; entry 0 is unused.
const curve_fn kCurves[] = {
    linear,      linear,      in_quad,      out_quad,    in_out_quad,    in_cubic,     out_cubic,   in_out_cubic,
    in_quart,    out_quart,   in_out_quart, in_quint,    out_quint,      in_out_quint, in_sine,     out_sine,
    in_out_sine, in_expo,     out_expo,     in_out_expo, in_circ,        out_circ,     in_out_circ, in_back,
    out_back,    in_out_back, in_elastic,   out_elastic, in_out_elastic, in_bounce,    out_bounce,  in_out_bounce,
};
// Ties the table length to the enum, so an id without a curve (or the reverse) fails to compile;
// the order of entries is not checked.
static_assert(sizeof kCurves / sizeof kCurves[0] == KAVOZ_ANIM_EASE_IN_OUT_BOUNCE + 1, "one curve per id");

// The script global name for each id, installed by luaopen_kavoz_easing.
const struct {
    const char *name;
    int id;
} kConstants[] = {
    {"AnimLinear", KAVOZ_ANIM_LINEAR},
    {"AnimEaseIn", KAVOZ_ANIM_EASE_IN},
    {"AnimEaseOut", KAVOZ_ANIM_EASE_OUT},
    {"AnimEaseInOut", KAVOZ_ANIM_EASE_IN_OUT},
    {"AnimEaseInCubic", KAVOZ_ANIM_EASE_IN_CUBIC},
    {"AnimEaseOutCubic", KAVOZ_ANIM_EASE_OUT_CUBIC},
    {"AnimEaseInOutCubic", KAVOZ_ANIM_EASE_IN_OUT_CUBIC},
    {"AnimEaseInQuart", KAVOZ_ANIM_EASE_IN_QUART},
    {"AnimEaseOutQuart", KAVOZ_ANIM_EASE_OUT_QUART},
    {"AnimEaseInOutQuart", KAVOZ_ANIM_EASE_IN_OUT_QUART},
    {"AnimEaseInQuint", KAVOZ_ANIM_EASE_IN_QUINT},
    {"AnimEaseOutQuint", KAVOZ_ANIM_EASE_OUT_QUINT},
    {"AnimEaseInOutQuint", KAVOZ_ANIM_EASE_IN_OUT_QUINT},
    {"AnimEaseInSine", KAVOZ_ANIM_EASE_IN_SINE},
    {"AnimEaseOutSine", KAVOZ_ANIM_EASE_OUT_SINE},
    {"AnimEaseInOutSine", KAVOZ_ANIM_EASE_IN_OUT_SINE},
    {"AnimEaseInExpo", KAVOZ_ANIM_EASE_IN_EXPO},
    {"AnimEaseOutExpo", KAVOZ_ANIM_EASE_OUT_EXPO},
    {"AnimEaseInOutExpo", KAVOZ_ANIM_EASE_IN_OUT_EXPO},
    {"AnimEaseInCirc", KAVOZ_ANIM_EASE_IN_CIRC},
    {"AnimEaseOutCirc", KAVOZ_ANIM_EASE_OUT_CIRC},
    {"AnimEaseInOutCirc", KAVOZ_ANIM_EASE_IN_OUT_CIRC},
    {"AnimEaseInBack", KAVOZ_ANIM_EASE_IN_BACK},
    {"AnimEaseOutBack", KAVOZ_ANIM_EASE_OUT_BACK},
    {"AnimEaseInOutBack", KAVOZ_ANIM_EASE_IN_OUT_BACK},
    {"AnimEaseInElastic", KAVOZ_ANIM_EASE_IN_ELASTIC},
    {"AnimEaseOutElastic", KAVOZ_ANIM_EASE_OUT_ELASTIC},
    {"AnimEaseInOutElastic", KAVOZ_ANIM_EASE_IN_OUT_ELASTIC},
    {"AnimEaseInBounce", KAVOZ_ANIM_EASE_IN_BOUNCE},
    {"AnimEaseOutBounce", KAVOZ_ANIM_EASE_OUT_BOUNCE},
    {"AnimEaseInOutBounce", KAVOZ_ANIM_EASE_IN_OUT_BOUNCE},
};

// A non-numeric argument reads as 0 through lua_tointegerx/lua_tonumberx, and so does a
// non-integral id such as 2.5; id 0 then returns t unchanged.
int l_anim_effect(lua_State *L)
{
    lua_pushnumber(L, kavoz_easing_effect((int)lua_tointegerx(L, 1, nullptr), lua_tonumberx(L, 2, nullptr)));
    return 1;
}

// All five arguments convert as in anim_effect and are narrowed to float before the curve runs.
int l_anim_calc(lua_State *L)
{
    lua_pushnumber(L, kavoz_easing_calc((int)lua_tointegerx(L, 1, nullptr), lua_tonumberx(L, 2, nullptr),
                                        lua_tonumberx(L, 3, nullptr), lua_tonumberx(L, 4, nullptr),
                                        lua_tonumberx(L, 5, nullptr)));
    return 1;
}

} // namespace

// Ids below EASE_IN (LINEAR and 0 included) or above EASE_IN_OUT_BOUNCE return t, so kCurves[0]
// and kCurves[1] are never called from here.
float kavoz_easing_effect(int id, float t)
{
    if (id < KAVOZ_ANIM_EASE_IN || id > KAVOZ_ANIM_EASE_IN_OUT_BOUNCE) return t;
    return kCurves[id](t);
}

// Example with EASE_IN (quad), from 10, to 30, duration 2, t 1: t/duration = 0.5, the curve gives
// 0.25, and the result is 10 + 20 × 0.25 = 15. A duration of 0 hands the curve the float quotient
// t/0 unchanged.
float kavoz_easing_calc(int id, float from, float to, float duration, float t)
{
    return from + (to - from) * kavoz_easing_effect(id, t / duration);
}

// Writes plain globals instead of a module table. Each lua_setglobal pops its pushed integer, so
// the stack ends as it began and 0 results are returned.
int luaopen_kavoz_easing(lua_State *L)
{
    lua_register(L, "anim_effect", l_anim_effect);
    lua_register(L, "anim_calc", l_anim_calc);
    for (const auto &c : kConstants) {
        lua_pushinteger(L, c.id);
        lua_setglobal(L, c.name);
    }
    return 0;
}
