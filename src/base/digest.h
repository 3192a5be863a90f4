#pragma once
// One-shot digests (MD5, SHA-1) and Base64 with the standard alphabet.

#include <stddef.h>
#include <stdint.h>

// Heap text, NUL-terminated; *outlen gets the character count (0 and null on
// allocation failure).
char *kavoz_util_b64_encode(const void *data, size_t len, size_t *outlen);
// Heap bytes (not NUL-terminated) or null with *outlen = all ones when the
// text is refused. Trailing '=' are ignored.
uint8_t *kavoz_util_b64_decode(const char *text, size_t len, size_t *outlen);

void kavoz_util_sha1(const void *data, size_t len, uint8_t digest[20]);
void kavoz_md5(const void *data, size_t len, uint8_t digest[16]);
