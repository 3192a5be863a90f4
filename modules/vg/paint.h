// The paint userdata (metatable LUAXVG_PAINT_MT): a shape, text, scene,
// picture or Lottie animation of the engine, with the 98 methods carts call
// on it. The methods live in one file per group (common, shape, gradient,
// text, scene and effects, picture and animation, accessor); this header
// gives them what they share.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "vg/engine.h"

#define LUAXVG_PAINT_MT "LUAXVG_PAINT_MT"

struct kavoz_vg_paint {
    Tvg_Paint paint;         // holds one engine reference; null when the engine could not make it
    Tvg_Animation animation; // a Lottie animation (vg_load_anim), owned; else null
    float total;             // total frames of the animation
    float current;           // the frame last asked for
    float last_set;          // the frame last handed to the engine; -1 forces the next one
    int32_t data_ref;        // registry reference pinning a string the engine reads in place, -1 none
    size_t held;             // bytes counted toward the state's memory (kavoz_vg_reweigh)
    size_t extra;            // what the engine keeps for it that its kind does not tell: a picture's
                             // pixels or document, the children of a scene
};

// What a paint counts toward its Lua state's memory: a share for the engine's
// record, its `extra`, and what its content holds (the points and commands
// of a shape's path, its dashes and gradient stops, a scene's effects, a
// text's characters).
// Every constructor and method weighs the paints it is given or returns
// afterwards; a paint that grew past the ceiling loses its engine paint
// (as a paint the engine could not make) and "not enough memory" is raised.
constexpr size_t KAVOZ_VG_PAINT_BYTES = 1024;
// What each effect of a scene counts (the engine's record, with room to grow).
constexpr size_t KAVOZ_VG_EFFECT_BYTES = 128;
size_t kavoz_vg_weight(const kavoz_vg_paint *p);
void kavoz_vg_reweigh(XLUA::lua_State *L, kavoz_vg_paint *p);
// Bytes a document (SVG, Lottie JSON) of `len` bytes counts once loaded: the
// engine's copy and the tree it parses from it.
constexpr size_t KAVOZ_VG_DOCUMENT_FACTOR = 4;
// Registers `fn` (with upvalue 1 `upvalue` pushed below it, nil for none) as
// a closure that weighs its paint receiver and paint results after it ran;
// leaves the closure on the stack.
void kavoz_vg_push_weighed(XLUA::lua_State *L, XLUA::lua_CFunction fn);

// A metatable `name`, shown to carts as `shown`, with __gc = gc and __index
// = a table of `methods` built in list order (a later entry of the same name
// replaces an earlier one); weighed methods re-weigh the paints they touch.
void kavoz_vg_metatable(XLUA::lua_State *L, const char *name, const char *shown, XLUA::lua_CFunction gc,
                        const XLUA::luaL_Reg *methods, bool weighed = false);

// Creates LUAXVG_PAINT_MT with its 98 methods.
void kavoz_vg_paint_metatable(XLUA::lua_State *L);

// A new paint userdata with every field at its initial value (no paint).
kavoz_vg_paint *kavoz_vg_push_paint(XLUA::lua_State *L);
// Pushes a paint userdata holding `paint` with a reference of its own (the
// engine's count goes up), or nil for a null paint.
void kavoz_vg_push_ref(XLUA::lua_State *L, Tvg_Paint paint);
// The paint userdata at idx (Lua's argument error otherwise).
kavoz_vg_paint *kavoz_vg_check_paint(XLUA::lua_State *L, int idx);

// The engine type of a paint (TVG_TYPE_UNDEF when there is none).
Tvg_Type kavoz_vg_type(Tvg_Paint paint);
// The receiver's paint when it is of `type`; else null with the result a
// call on it would give in `why` (invalid argument: no paint or another
// kind, so no engine call is ever handed a paint of the wrong kind).
Tvg_Paint kavoz_vg_kind(kavoz_vg_paint *p, Tvg_Type type, Tvg_Result *why);

// An engine call on a paint that may be missing: the engine's answer for a
// missing paint (invalid argument) without asking it.
#define PAINT_CALL(paint, expr) ((paint) ? (expr) : TVG_RESULT_INVALID_ARGUMENT)
// An engine call on the receiver's paint of one kind (`kind` from
// kavoz_vg_kind, `why` its result when there is none).
#define KIND_CALL(kind, why, expr) ((kind) ? (expr) : (why))

// Results of a method: the receiver (argument 1) for chaining, or nothing.
int kavoz_vg_self(XLUA::lua_State *L);

// A matrix from a table at idx (6 to 9 entries) or from up to nine numbers
// from idx on, missing entries from the identity; false for a table with
// fewer than 6 entries.
bool kavoz_vg_read_matrix(XLUA::lua_State *L, int idx, Tvg_Matrix *m);
void kavoz_vg_push_matrix(XLUA::lua_State *L, const Tvg_Matrix &m);

// Sets the colour stops of `grad` from the flat table at idx: offset, r, g,
// b, a per stop.
void kavoz_vg_fill_stops(XLUA::lua_State *L, int idx, Tvg_Gradient grad);

// Drops the userdata's reference, deletes its animation, unpins its data.
int kavoz_vg_paint_gc(XLUA::lua_State *L);
