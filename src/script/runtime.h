// Script runtime: the per-cart Lua state, the globals carts see, running
// chunks and calling cart callbacks with error capture.
#pragma once

#include <stddef.h>

#include <string>

#include "base/listing.h" // kavoz_dbg_print_src, for the runtime's users
#include "xlua.h"

struct kavoz_vm;
struct kavoz_buffer;
struct kavoz_cart_lines;

// Where a chunk came from, for its messages: they name `file` in place of the
// chunk ("game.kvz:12:"), with the chunk's lines turned into the file's
// through `lines` (null: the chunk's own line numbers).
struct kavoz_lua_chunk_origin {
    const char *file;
    const kavoz_cart_lines *lines;
};

// Makes a fresh Lua state for the VM (closing any previous one) with the
// libraries and every API global registered. False when no state can be made.
bool kavoz_lua_InitLua(kavoz_vm *vm);
// Ends the debugger's record, closes the state, clears the VM's pointer.
void kavoz_lua_CloseLua(kavoz_vm *vm);
// Runs a chunk: text, or a precompiled chunk only when `precompiled` is set
// (a ROM's code; Lua does not check precompiled chunks, so nothing a cart can
// write may take that way). With an origin, this chunk's messages (of this
// load and of later calls) name the cart file. On failure `*errorText` (when
// given) takes the message, the message is logged once and the chunk is
// listed with its line numbers.
bool kavoz_lua_DoString(kavoz_vm *vm, const char *text, size_t length, char **errorText, const char *chunkName,
                        bool precompiled = false, const kavoz_lua_chunk_origin *origin = nullptr);
// Calls global `name` without arguments when it is a function (true when it is
// not one). On failure `*errorText` takes the message, which is logged once.
bool kavoz_lua_CallFun(kavoz_vm *vm, const char *name, char **errorText);
// The same with arguments (n, s1, s2).
bool kavoz_lua_CallFun_uss(kavoz_vm *vm, const char *name, char **errorText, int n, const char *s1, const char *s2);
bool kavoz_lua_hasFun(kavoz_vm *vm, const char *name);
// Compiles `text` (text only) in a scratch state and appends its binary chunk to `buffer`.
// On a compile error *error (when given) takes Lua's message; nothing is
// logged (a cart's load reports its own errors).
bool kavoz_lua_dump_code(kavoz_buffer *buffer, const char *text, size_t length, bool strip,
                         std::string *error = nullptr);
// The program's way to stop a cart that never returns: every new state calls
// `ended` every 1000 instructions, and raises an error in the cart once it
// answers true. Null (the default) installs no check.
typedef bool (*kavoz_lua_end_check)(void);
void kavoz_lua_set_end_check(kavoz_lua_end_check ended);
// The message of that error.
extern const char kavoz_lua_end_message[];

// A state has one hook; the runtime keeps it and shares it between the end
// check above and a debugger. A debugger sets its function with the events
// it wants (mask 0 removes it); the end check keeps running meanwhile.
void kavoz_lua_set_debug_hook(XLUA::lua_State *L, XLUA::lua_Hook hook, int mask, int count);
// True when a debugger hook is set on the state.
bool kavoz_lua_debug_hook_set(XLUA::lua_State *L);

// Publishes the RAM offsets, colour names and screen facts as globals.
void kavoz_lua_InitRamPos(kavoz_vm *vm);
