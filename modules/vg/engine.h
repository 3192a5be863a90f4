// What every part of the vector module shares: starting the engine once per
// process, logging failed engine calls, the guard that keeps an accessor
// walk's paint tree unchanged, and the drawable prefix of the canvas and the
// Lottie player (the image draw functions accept both).
#pragma once

#include <stdint.h>

#include <string>

#include "display/bitmap.h"
#include "vector/tvg.h"
#include "xlua.h"

struct kavoz_vm;

// Starts the engine with its two worker threads the first time (one log
// line); later calls do nothing. kavoz_thorvg_term stops a started engine.
void kavoz_thorvg_init(void);
void kavoz_thorvg_term(void);

// The word logged for an engine result ("invalid argument", "not supported").
const char *kavoz_vg_result_word(Tvg_Result result);
// What a failed picture load logs: the loader's reason when it gave one (a
// refusal, "not an SVG: " and the parser's message), else the result's word.
const char *kavoz_vg_load_failure(Tvg_Result result);

// Logs "<label> failed: <result word> (L:<line>)" for a failed engine call
// and answers whether it succeeded.
bool kavoz_vg_ok(Tvg_Result result, const char *label, int line);
#define VG_OK(call, label) kavoz_vg_ok((call), (label), __LINE__)

// While an accessor walk runs (its Lua callback may call back into the
// module), operations that would change a paint tree or rebuild an
// animation's paints are refused: they report this result instead.
bool kavoz_vg_walking(void);
void kavoz_vg_walk_enter(void);
void kavoz_vg_walk_leave(void);
// TVG_RESULT_INSUFFICIENT_CONDITION while walking, else success.
Tvg_Result kavoz_vg_tree_lock(void);

// The width x height x 4 byte buffer of a canvas or player: sizes that do
// not fit the bitmap (16-bit width and height, 16-bit pitch, 32-bit size)
// or the pixel limit are refused (false) instead of being cut down.
bool kavoz_vg_buffer_size(int64_t w, int64_t h, uint32_t *bytes);

// A frame or count truncated toward zero into a script integer (saturated;
// NaN gives 0).
XLUA::lua_Integer kavoz_vg_trunc(float v);

// Pushes the table of an animation's n markers, each {name, begin, end}
// (frames truncated); a marker that cannot be read is logged with
// fail_fmt (index, result word) and gives an empty name and 0, 0.
void kavoz_vg_push_markers(XLUA::lua_State *L, Tvg_Animation animation, uint32_t n, const char *fail_fmt);

// Loads a Lottie text into the animation's picture (as `mime`, then by its
// content) with the image assets held to the room left under L's memory
// ceiling, and counts what they take toward it. The bytes held go to *held;
// false (nothing held) when the load fails or the ceiling refuses them.
bool kavoz_vg_load_lottie(XLUA::lua_State *L, Tvg_Animation animation, const char *json, size_t len, bool copy,
                          size_t *held);

// The path of a cart-supplied file name inside the cart directory; false
// when the name fails the file-name check (or is empty).
bool kavoz_vg_cart_path(kavoz_vm *vm, const char *name, std::string *out);

// Reads the integer at idx as an unsigned 8-bit channel (low byte).
uint8_t kavoz_vg_byte(XLUA::lua_State *L, int idx);
