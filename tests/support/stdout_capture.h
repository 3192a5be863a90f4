// What a piece of code writes to standard output, for tests.
#pragma once

#include <stdio.h>
#include <stdlib.h>

#include <functional>
#include <string>

inline std::string stdout_of(const std::function<void()> &run)
{
    fflush(stdout);
    char *out = nullptr;
    size_t len = 0;
    FILE *mem = open_memstream(&out, &len);
    FILE *saved = stdout;
    stdout = mem;
    run();
    stdout = saved;
    fclose(mem);
    std::string s(out ? out : "", len);
    free(out);
    return s;
}
