#pragma once
// Reading a ROM file the way its format lays it out, for tests that check
// what was written: a 256-byte header, then chunks of type (1 byte), zlib
// flag (1 byte), two reserved bytes, payload length (4 bytes, big-endian)
// and the payload. A zlib payload starts with its plain length (4 bytes,
// big-endian) followed by the zlib stream.

#include <zlib.h>

#include <cstdint>
#include <string>
#include <vector>

struct RomChunk {
    int type;
    bool zlib;
    std::string payload; // as stored
};

inline uint32_t rom_be32(const std::string &s, size_t at)
{
    const unsigned char *p = reinterpret_cast<const unsigned char *>(s.data()) + at;
    return static_cast<uint32_t>(p[0]) << 24 | static_cast<uint32_t>(p[1]) << 16 | static_cast<uint32_t>(p[2]) << 8 |
           p[3];
}

// The chunks in file order. *end (when given) gets the offset where reading
// stopped: the file size when the last chunk ends exactly there.
inline std::vector<RomChunk> rom_chunks(const std::string &rom, size_t *end = nullptr)
{
    std::vector<RomChunk> out;
    size_t at = 256;
    while (at + 8 <= rom.size()) {
        const uint32_t n = rom_be32(rom, at + 4);
        if (n > rom.size() - at - 8) break;
        out.push_back({static_cast<uint8_t>(rom[at]), rom[at + 1] != 0, rom.substr(at + 8, n)});
        at += 8 + n;
    }
    if (end) *end = at;
    return out;
}

// A chunk's plain payload; `ok` false when its zlib data does not inflate.
inline std::string rom_chunk_plain(const RomChunk &c, bool *ok = nullptr)
{
    if (ok) *ok = true;
    if (!c.zlib) return c.payload;
    if (c.payload.size() < 4) {
        if (ok) *ok = false;
        return {};
    }
    uLongf len = rom_be32(c.payload, 0);
    std::string plain(len, '\0');
    if (uncompress(reinterpret_cast<Bytef *>(&plain[0]), &len, reinterpret_cast<const Bytef *>(c.payload.data() + 4),
                   c.payload.size() - 4) != Z_OK) {
        if (ok) *ok = false;
        return {};
    }
    plain.resize(len);
    return plain;
}
