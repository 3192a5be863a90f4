#include "base/listing.h"

#include <stdio.h>
#include <string.h>

void kavoz_dbg_print_src(const char *text, size_t length, int width, bool numbered)
{
    if (!text) return;
    size_t pos = 0;
    int lineNo = 0;
    while (pos < length) {
        size_t end = pos;
        while (end < length && text[end] != '\n' && text[end] != '\r') end++;
        if (end < length) end++; // the line's end character belongs to it
        size_t n = end - pos;
        if (width >= 1 && n > static_cast<size_t>(width)) n = static_cast<size_t>(width);
        lineNo++;
        if (numbered) printf("%04d: ", lineNo);
        fwrite(text + pos, 1, n, stdout);
        if (n == 0 || text[pos + n - 1] != '\n') fputc('\n', stdout);
        pos = end;
    }
    fflush(stdout);
}

bool kavoz_listing_is_binary(const char *text, size_t length) { return text && length > 0 && text[0] == '\x1b'; }
