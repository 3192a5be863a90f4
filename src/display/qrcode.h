// QR codes drawn with the pen through the display spec's h_line operation.
#pragma once

#include <cstddef>
#include <cstdint>

struct kavoz_ram;

// Largest payload: one byte-mode segment at version 40, level medium.
constexpr size_t KAVOZ_QRCODE_MAX_DATA = 3918;

// Stores `colour` as the pen, encodes `bytes` (error correction medium,
// versions 1-40, automatic mask, level boosted) and draws it in a
// size x size square at camera-relative (x, y) when it fits the clip
// rectangle. Returns the modules per side, or 0 when the data is too long or
// cannot be encoded.
int32_t kavoz_disp_qrcode(kavoz_ram *ram, const uint8_t *bytes, size_t length, uint32_t colour, int32_t size, int32_t x,
                          int32_t y);
