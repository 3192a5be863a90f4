#pragma once
// Host palette objects of a 16-bit display: 256 RGB565 entries made from the
// VM's ARGB colours with the shared ARGB -> RGB565 rule.

#include <cstdint>

#define KAVOZ_HOST_PAL_ENTRIES 256

// A new heap array of 256 RGB565 entries (free with free): the first
// min(count, 256) from `colours`, the rest from `fallback` (the host's default
// colours; zero when none). None when out of memory.
uint16_t *kavoz_host_pal_build(const uint32_t *colours, int count, const uint32_t *fallback);

// Entry `index` (modulo 256) becomes the conversion of `colour`.
void kavoz_host_pal_set(uint16_t *pal, int index, uint32_t colour);

// Converts 256 ARGB colours into `out`.
void kavoz_host_pal_map(const uint32_t *colours, uint16_t *out);
