// The built-in Lua prelude every cart runs first.
#pragma once

// Utility functions, coroutine aliases and the pause menu.
extern const char kavoz_GlobalLuaFunctions[];

// The prelude's chunk name (what the debugger lists), and the name messages
// give it for cart authors.
#define KAVOZ_PRELUDE_CHUNK "GLF"
#define KAVOZ_PRELUDE_SHOWN "prelude"
