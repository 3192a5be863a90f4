// The built-in Lua prelude every cart runs first (chunk "GLF").
#pragma once

// Utility functions, coroutine aliases and the pause menu.
extern const char kavoz_GlobalLuaFunctions[];
