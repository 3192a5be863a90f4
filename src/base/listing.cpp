/*
 * Splits a chunk into lines the way Lua counts them and prints each one, optionally numbered and
 * cut to a width, then flushes standard output.
 */
#include "base/listing.h"

#include <stdio.h>
#include <string.h>

size_t kavoz_line_end(const char *text, size_t length, size_t pos)
{
    size_t end = pos;
    while (end < length && text[end] != '\n' && text[end] != '\r') end++;
    if (end == length) return end;
    const char c = text[end++];
    // A second end character joins the first only when it differs, so CR LF or LF CR is one end
    // but LF LF ends two lines; for "a" CR LF "b" from 0 this returns 3.
    if (end < length && (text[end] == '\n' || text[end] == '\r') && text[end] != c) end++;
    return end;
}

void kavoz_dbg_print_src(const char *text, size_t length, int width, bool numbered)
{
    if (!text) return;
    size_t pos = 0;
    int lineNo = 0;
    while (pos < length) {
        const size_t end = kavoz_line_end(text, length, pos); // its end belongs to it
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
