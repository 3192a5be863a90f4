// Build tool: writes the first font of a TrueType collection (.ttc) as a
// standalone TrueType file, so that every embedded font is a plain sfnt file.
// Usage: ttc_first_font IN.ttc OUT.ttf
#include <stdint.h>
#include <stdio.h>
#include <string.h>

#include <fstream>
#include <iterator>
#include <vector>

// Big-endian, the byte order of every sfnt field.
static uint32_t rd32(const std::vector<uint8_t> &d, size_t at)
{
    return uint32_t(d[at]) << 24 | uint32_t(d[at + 1]) << 16 | uint32_t(d[at + 2]) << 8 | d[at + 3];
}
static uint16_t rd16(const std::vector<uint8_t> &d, size_t at) { return uint16_t(d[at] << 8 | d[at + 1]); }
static void wr32(std::vector<uint8_t> &d, size_t at, uint32_t v)
{
    for (int i = 0; i < 4; i++) d[at + i] = uint8_t(v >> (24 - 8 * i));
}

int main(int argc, char **argv)
{
    if (argc != 3) {
        fprintf(stderr, "usage: %s IN.ttc OUT.ttf\n", argv[0]);
        return 2;
    }
    std::ifstream in(argv[1], std::ios::binary);
    std::vector<uint8_t> d((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The header is "ttcf", a version, a font count, then one offset per font, so byte 12 holds
    // the first font's offset.
    if (d.size() < 16 || memcmp(d.data(), "ttcf", 4) != 0) {
        fprintf(stderr, "%s: not a TrueType collection\n", argv[1]);
        return 1;
    }
    size_t start = rd32(d, 12);
    if (start + 12 > d.size()) return 1;
    // The directory is a 12-byte header with the table count at byte 4, plus 16 bytes per table:
    // 10 tables give 172 bytes.
    uint16_t n = rd16(d, start + 4);
    size_t dirlen = 12 + 16u * n;
    if (start + dirlen > d.size()) return 1;
    std::vector<uint8_t> out(d.begin() + start, d.begin() + start + dirlen);
    for (uint16_t i = 0; i < n; i++) {
        size_t e = 12 + 16u * i;
        // Offsets in a collection count from the start of the file; the sum is taken in 64 bits so
        // it cannot wrap past the check.
        uint32_t off = rd32(out, e + 8), len = rd32(out, e + 12);
        if (uint64_t(off) + len > d.size()) {
            fprintf(stderr, "%s: table %u outside the file\n", argv[1], i);
            return 1;
        }
        // Each table is appended at its new offset and padded to 4 bytes so that the next one
        // starts aligned.
        wr32(out, e + 8, uint32_t(out.size()));
        out.insert(out.end(), d.begin() + off, d.begin() + off + len);
        while (out.size() % 4) out.push_back(0);
    }
    std::ofstream o(argv[2], std::ios::binary);
    o.write(reinterpret_cast<const char *>(out.data()), std::streamsize(out.size()));
    // Fails when the output could not be opened or written.
    return o ? 0 : 1;
}
