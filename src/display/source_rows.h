// Reading the source rows of a copy that may draw into its own source (the
// screen onto the screen, the sheet into the sheet). Every copy acts as if
// its source were read whole before the first write. A copy whose rows read
// and rows written share no byte reads the source in place; otherwise the
// plan picks the cheapest safe way:
//  - the source moved up or down by a whole number of rows (no mirror): the
//    destination rows go in the order that writes a row only after the rows
//    that read it (from the bottom up when the source lies above);
//  - the source in the very rows it writes: each row through a row-sized
//    temporary, read just before the row is written;
//  - anything else (mirrored rows, stretched rows, other row layouts): the
//    rows read are copied aside first.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace kavoz_pixels {

// Scratch bytes for reads put aside: one buffer per thread, kept between
// copies (a copy as large as the screen each frame would otherwise map and
// unmap it every time). Its size is bounded by the largest region a copy can
// read, the screen or the sheet.
uint8_t *aside_bytes(size_t n);

// Whether [a, a + an) and [b, b + bn) share a byte.
inline bool bytes_meet(const uint8_t *a, size_t an, const uint8_t *b, size_t bn)
{
    const uintptr_t pa = reinterpret_cast<uintptr_t>(a), pb = reinterpret_cast<uintptr_t>(b);
    return an != 0 && bn != 0 && pa < pb + bn && pb < pa + an;
}

// Source rows 0, 1, ... of a copy, `pitch` bytes apart from `base`, each
// read `bytes` long (from its first byte).
class SourceRows {
public:
    SourceRows(const uint8_t *base, size_t pitch, size_t bytes) : base_(base), pitch_(pitch), bytes_(bytes) {}

    // The copy writes destination rows [y0, y1), `pitch` bytes apart from
    // `dst`, `dst_bytes` long from their first byte, and reads source rows
    // [lo, hi). `shift` is the source row of destination row y minus y when
    // that is the same for every row (no mirror, no stretch); `shifted` says
    // whether it is.
    void plan(const uint8_t *dst, size_t dst_pitch, size_t dst_bytes, int64_t y0, int64_t y1, int64_t lo, int64_t hi,
              bool shifted, int64_t shift)
    {
        if (lo >= hi || y0 >= y1) return;
        const uint8_t *first_read = base_ + static_cast<size_t>(lo) * pitch_;
        const size_t read = static_cast<size_t>(hi - lo - 1) * pitch_ + bytes_;
        const uint8_t *first_written = dst + static_cast<size_t>(y0) * dst_pitch;
        const size_t written = static_cast<size_t>(y1 - y0 - 1) * dst_pitch + dst_bytes;
        if (!bytes_meet(first_read, read, first_written, written)) return;
        // Rows of the same layout: source row y + shift is buffer row
        // y + shift + rows_in of the destination, `in` bytes into that row.
        const intptr_t off = reinterpret_cast<intptr_t>(base_) - reinterpret_cast<intptr_t>(dst);
        const intptr_t p = static_cast<intptr_t>(dst_pitch);
        const intptr_t rows_in = off >= 0 ? off / p : -((-off + p - 1) / p), in = off - rows_in * p;
        if (shifted && pitch_ == dst_pitch && static_cast<size_t>(in) + bytes_ <= dst_pitch && dst_bytes <= dst_pitch) {
            const int64_t moved = shift + rows_in; // buffer rows from a destination row to the row it reads
            if (moved < 0)
                bottom_up_ = true;
            else if (moved == 0)
                via_row_ = true;
            return;
        }
        // Put aside: rows lo to hi - 1 are read from the copy.
        uint8_t *copy = aside_bytes(read);
        memcpy(copy, first_read, read);
        base_ = copy;
        first_ = lo;
    }

    // Whether destination rows must go from the last up.
    bool bottom_up() const { return bottom_up_; }

    // Source row i, read before any byte of it is written.
    const uint8_t *row(int64_t i) const
    {
        const uint8_t *r = base_ + static_cast<size_t>(i - first_) * pitch_;
        if (!via_row_) return r;
        uint8_t *t = aside_bytes(bytes_);
        memcpy(t, r, bytes_);
        return t;
    }

private:
    const uint8_t *base_;
    size_t pitch_, bytes_;
    int64_t first_ = 0;
    bool bottom_up_ = false, via_row_ = false;
};

// Runs f(y) for y in [y0, y1), from the top down or from the bottom up.
template <class Fn> inline void for_rows(int64_t y0, int64_t y1, bool bottom_up, Fn f)
{
    if (bottom_up)
        for (int64_t y = y1 - 1; y >= y0; --y) f(y);
    else
        for (int64_t y = y0; y < y1; ++y) f(y);
}

} // namespace kavoz_pixels
