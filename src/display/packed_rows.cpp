#include "display/packed_rows.h"

#include <cstddef>

namespace kavoz_pixels {

namespace {

typedef uint8_t bytes16 __attribute__((vector_size(16)));
typedef uint8_t bytes32 __attribute__((vector_size(32)));

// n bytes of v at p, as whole vectors: a library call costs more than the
// stores of the short runs of a rectangle's row. The last store overlaps the
// one before it instead of finishing byte by byte.
inline void store_run(uint8_t *p, size_t n, uint8_t v)
{
    if (n >= 32) {
        const bytes32 w = bytes32{} + v;
        for (size_t i = 0; i + 32 < n; i += 32) memcpy(p + i, &w, 32);
        memcpy(p + n - 32, &w, 32);
    } else if (n >= 16) {
        const bytes16 w = bytes16{} + v;
        memcpy(p, &w, 16);
        memcpy(p + n - 16, &w, 16);
    } else if (n >= 8) {
        const uint64_t w = v * 0x0101010101010101ull;
        memcpy(p, &w, 8);
        memcpy(p + n - 8, &w, 8);
    } else if (n) {
        store_le(p, v * 0x0101010101010101ull, static_cast<unsigned>(n));
    }
}

// Rows that are nearly whole (G bytes between the runs of two rows): one
// run over many rows, and the bytes between them (the edge bytes among
// them) put back after, filled where their masks say.
template <unsigned G> inline void near_whole_rows(uint8_t *row, size_t pitch, int64_t rows, const ByteRows &f)
{
    const uint8_t v = f.v, m0 = f.m0, m1 = f.m1;
    const size_t n = f.run_bytes;
    uint64_t keep = ~0ull;                                              // bits of a gap word that stay as they were
    if (G && m1) keep &= ~static_cast<uint64_t>(m1);                    // first gap byte: e1 of the row above
    if (G && m0) keep &= ~(static_cast<uint64_t>(m0) << (8 * (G - 1))); // last: e0 of the row below
    const uint64_t fill = (v * 0x0101010101010101ull) & ~keep;
    if (m0) row[f.e0] = static_cast<uint8_t>((row[f.e0] & ~m0) | (v & m0));
    constexpr int64_t kBatch = 256; // a screen's rows in a few runs
    uint64_t saved[kBatch];
    for (int64_t y = 0; y < rows; y += kBatch) {
        const int64_t k = rows - y < kBatch ? rows - y : kBatch;
        uint8_t *first = row + static_cast<size_t>(y) * pitch + f.run;
        // the gaps after each row of the batch, but for the last row of all
        const int64_t gaps = y + k < rows ? k : k - 1;
        if (G)
            for (int64_t i = 0; i < gaps; ++i) saved[i] = load_le(first + i * pitch + n, G);
        memset(first, v, static_cast<size_t>(k - 1) * pitch + n);
        if (G)
            for (int64_t i = 0; i < gaps; ++i) store_le(first + i * pitch + n, (saved[i] & keep) | fill, G);
    }
    uint8_t *last = row + static_cast<size_t>(rows - 1) * pitch;
    if (m1) last[f.e1] = static_cast<uint8_t>((last[f.e1] & ~m1) | (v & m1));
}

// Nearly whole rows of 40 bytes and more (1 to 8 bytes between the runs of
// two rows) are filled as one stream of aligned 64-byte stores, as memset
// would, in batches. Each 8-byte window that ends where a row's run starts
// holds the bytes between two runs: the windows a batch stores over are read
// into registers before it and written back after it with their kept bits
// (the rest of a window lies in a run and takes v). A batch stores up to the
// first window of the next one but may stop inside its own last window,
// which the next batch reads again: put back whole, a window holds its final
// bytes, so reading and putting it back once more changes nothing.
typedef uint8_t bytes64 __attribute__((vector_size(64)));
typedef uint64_t words2 __attribute__((vector_size(16))); // a window in a vector register (the low word)
constexpr size_t kLine = 64;
constexpr int64_t kBatchRows = 8;
constexpr size_t kGappedPitch = 40;

inline uint64_t load8(const uint8_t *p)
{
    uint64_t v;
    memcpy(&v, p, 8);
    return v;
}

inline void store8(uint8_t *p, uint64_t v) { memcpy(p, &v, 8); }

inline uint8_t *line_below(uint8_t *p) { return p - reinterpret_cast<uintptr_t>(p) % kLine; }

__attribute__((always_inline)) inline void gapped_rows(uint8_t *row, size_t pitch, int64_t rows, const ByteRows &f)
{
    const uint8_t v = f.v, m0 = f.m0, m1 = f.m1;
    const size_t n = f.run_bytes, gap = pitch - n;
    // The gap is the top `gap` bytes of a window.
    uint64_t keep = gap == 8 ? ~0ull : ~0ull << (8 * (8 - gap));
    if (m1) keep &= ~(static_cast<uint64_t>(m1) << (8 * (8 - gap))); // e1 of the row above
    if (m0) keep &= ~(static_cast<uint64_t>(m0) << 56);              // e0 of the row below
    const uint64_t fill = (v * 0x0101010101010101ull) & ~keep;
    const words2 keep2 = words2{} + keep, fill2 = words2{} + fill;
    if (m0) row[f.e0] = static_cast<uint8_t>((row[f.e0] & ~m0) | (v & m0));

    // Window k (0 to rows - 2) ends where the run of row k + 1 starts.
    uint8_t *const start = row + f.run;
    uint8_t *const end = start + static_cast<size_t>(rows - 1) * pitch + n;
    uint8_t *win = start + pitch - 8;
    const bytes64 w = bytes64{} + v;
    // The bytes up to the first whole line, reaching window 0 at most.
    const uint64_t first = load8(win);
    memcpy(start, &w, kLine);
    store8(win, (first & keep) | fill);
    uint8_t *q = line_below(start + kLine - 1);
    // A batch: windows k to k + kBatchRows, lines up to the window after
    // (at least one line: a batch spans more than 64 bytes).
    const int64_t batches = (rows - 2) / kBatchRows;
    if (batches > 0) {
        uint8_t *const stop = win + batches * kBatchRows * pitch;
        do {
            words2 saved[kBatchRows + 1];
            for (int64_t i = 0; i <= kBatchRows; ++i) saved[i] = words2{load8(win + i * pitch), 0};
            uint8_t *const q_end = line_below(win + (kBatchRows + 1) * pitch);
            do {
                memcpy(q, &w, kLine);
                q += kLine;
            } while (q < q_end);
            for (int64_t i = 0; i <= kBatchRows; ++i) store8(win + i * pitch, ((saved[i] & keep2) | fill2)[0]);
            win += kBatchRows * pitch;
        } while (win != stop);
    }
    // The rest: windows from win to the last (1 to kBatchRows of them), the
    // lines and the bytes after the last line, which reach the last window
    // at most.
    uint64_t saved[kBatchRows];
    const int64_t count = static_cast<int64_t>((end - n - (win + 8)) / pitch) + 1;
    for (int64_t i = 0; i < count; ++i) saved[i] = load8(win + i * pitch);
    for (uint8_t *const lines_end = line_below(end); q < lines_end; q += kLine) memcpy(q, &w, kLine);
    memcpy(end - kLine, &w, kLine);
    for (int64_t i = 0; i < count; ++i) store8(win + i * pitch, (saved[i] & keep) | fill);

    uint8_t *last_row = row + static_cast<size_t>(rows - 1) * pitch;
    if (m1) last_row[f.e1] = static_cast<uint8_t>((last_row[f.e1] & ~m1) | (v & m1));
}

} // namespace

// Compiled for wide vectors too, chosen once per call by the processor;
// not under ThreadSanitizer, which cannot run the chooser: the loader calls
// it before the sanitizer has started.
#if defined(__SANITIZE_THREAD__)
#define KAVOZ_WIDE_CLONES
#else
#define KAVOZ_WIDE_CLONES __attribute__((target_clones("arch=x86-64-v4", "avx2", "default")))
#endif
KAVOZ_WIDE_CLONES void fill_byte_rows(uint8_t *row, size_t pitch, int64_t rows, const ByteRows &f)
{
    const uint8_t v = f.v, m0 = f.m0, m1 = f.m1;
    const size_t e0 = f.e0, e1 = f.e1, run = f.run, n = f.run_bytes;
    const size_t gap = pitch - n; // bytes between the runs of two rows
    if (rows > 1 && n > 0 && pitch >= n && gap <= 8) {
        if (gap > 0 && pitch >= kGappedPitch) {
            gapped_rows(row, pitch, rows, f);
            return;
        }
        switch (gap) {
        case 0: near_whole_rows<0>(row, pitch, rows, f); return;
        case 1: near_whole_rows<1>(row, pitch, rows, f); return;
        case 2: near_whole_rows<2>(row, pitch, rows, f); return;
        case 3: near_whole_rows<3>(row, pitch, rows, f); return;
        case 4: near_whole_rows<4>(row, pitch, rows, f); return;
        case 5: near_whole_rows<5>(row, pitch, rows, f); return;
        case 6: near_whole_rows<6>(row, pitch, rows, f); return;
        case 7: near_whole_rows<7>(row, pitch, rows, f); return;
        default: near_whole_rows<8>(row, pitch, rows, f); return;
        }
    }
    if (n >= 256) { // long runs: the library's stores are faster still
        for (int64_t y = 0; y < rows; ++y, row += pitch) {
            if (m0) row[e0] = static_cast<uint8_t>((row[e0] & ~m0) | (v & m0));
            memset(row + run, v, n);
            if (m1) row[e1] = static_cast<uint8_t>((row[e1] & ~m1) | (v & m1));
        }
        return;
    }
    for (int64_t y = 0; y < rows; ++y, row += pitch) {
        if (m0) row[e0] = static_cast<uint8_t>((row[e0] & ~m0) | (v & m0));
        store_run(row + run, n, v);
        if (m1) row[e1] = static_cast<uint8_t>((row[e1] & ~m1) | (v & m1));
    }
}

} // namespace kavoz_pixels
