// Easing curves for animation: 31 curves (linear plus the quad, cubic,
// quart, quint, sine, expo, circ, back, elastic and bounce families, each in
// "in", "out" and "in-out" form), as plain functions and as the script
// functions `anim_effect` and `anim_calc` with the `Anim*` constants.
#pragma once

#include "xlua.h"

enum kavoz_easing_id {
    KAVOZ_ANIM_LINEAR = 1,
    KAVOZ_ANIM_EASE_IN,
    KAVOZ_ANIM_EASE_OUT,
    KAVOZ_ANIM_EASE_IN_OUT,
    KAVOZ_ANIM_EASE_IN_CUBIC,
    KAVOZ_ANIM_EASE_OUT_CUBIC,
    KAVOZ_ANIM_EASE_IN_OUT_CUBIC,
    KAVOZ_ANIM_EASE_IN_QUART,
    KAVOZ_ANIM_EASE_OUT_QUART,
    KAVOZ_ANIM_EASE_IN_OUT_QUART,
    KAVOZ_ANIM_EASE_IN_QUINT,
    KAVOZ_ANIM_EASE_OUT_QUINT,
    KAVOZ_ANIM_EASE_IN_OUT_QUINT,
    KAVOZ_ANIM_EASE_IN_SINE,
    KAVOZ_ANIM_EASE_OUT_SINE,
    KAVOZ_ANIM_EASE_IN_OUT_SINE,
    KAVOZ_ANIM_EASE_IN_EXPO,
    KAVOZ_ANIM_EASE_OUT_EXPO,
    KAVOZ_ANIM_EASE_IN_OUT_EXPO,
    KAVOZ_ANIM_EASE_IN_CIRC,
    KAVOZ_ANIM_EASE_OUT_CIRC,
    KAVOZ_ANIM_EASE_IN_OUT_CIRC,
    KAVOZ_ANIM_EASE_IN_BACK,
    KAVOZ_ANIM_EASE_OUT_BACK,
    KAVOZ_ANIM_EASE_IN_OUT_BACK,
    KAVOZ_ANIM_EASE_IN_ELASTIC,
    KAVOZ_ANIM_EASE_OUT_ELASTIC,
    KAVOZ_ANIM_EASE_IN_OUT_ELASTIC,
    KAVOZ_ANIM_EASE_IN_BOUNCE,
    KAVOZ_ANIM_EASE_OUT_BOUNCE,
    KAVOZ_ANIM_EASE_IN_OUT_BOUNCE,
};

// f_id(t); t is not clamped. Ids without a curve (linear included) give t.
float kavoz_easing_effect(int id, float t);

// from + (to - from) * f_id(t / duration).
float kavoz_easing_calc(int id, float from, float to, float duration, float t);

// Sets the globals `anim_effect`, `anim_calc` and `AnimLinear` ...
// `AnimEaseInOutBounce` in a Lua state. Returns 0.
int luaopen_kavoz_easing(XLUA::lua_State *L);
