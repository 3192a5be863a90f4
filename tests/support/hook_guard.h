#pragma once
// Process-wide hooks a test replaces: the guard keeps the one in place when
// it is made and puts it back when it goes, also after a failed assertion
// has left the test early.
//
//   CodeCompilerGuard keep;                       // first line of the test
//   kavoz_rom_set_code_compiler(failing_compiler);
//   ASSERT_...                                    // the hook comes back anyway

#include "cart/rom.h"

struct CodeCompilerGuard {
    kavoz_rom_code_compiler saved;
    CodeCompilerGuard() : saved(kavoz_rom_set_code_compiler(nullptr)) { kavoz_rom_set_code_compiler(saved); }
    ~CodeCompilerGuard() { kavoz_rom_set_code_compiler(saved); }
    CodeCompilerGuard(const CodeCompilerGuard &) = delete;
    CodeCompilerGuard &operator=(const CodeCompilerGuard &) = delete;
};
