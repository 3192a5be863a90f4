#pragma once
// The bounding boxes of an outline's segments that the cut's sweep keeps
// (outline_crossings.cpp): those begun in the rows above that reach the row
// being looked at, asked which of them meet a segment's box.

#include <stdint.h>

#include <algorithm>
#include <vector>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace tvg {

// The bounding boxes of segments, side by side (four compared at a time),
// those that end above the row looked at taken out at each new row: the
// plain search, kept for tests.
class PlainBoxes {
public:
    // Room for n boxes; none yet. Past the last box, up to four that meet
    // nothing round the arrays off to whole groups of four.
    void clear(size_t n)
    {
        for (auto *v : {&xlo, &xhi, &ylo, &yhi}) v->resize(n + 4);
        seg.resize(n + 4);
        count = 0;
        lowest = INT32_MAX;
        pad();
    }
    size_t size() const { return count; }
    void add(int32_t x0, int32_t x1, int32_t y0, int32_t y1, int s)
    {
        xlo[count] = x0, xhi[count] = x1, ylo[count] = y0, yhi[count] = y1, seg[count] = s;
        ++count;
        lowest = std::min(lowest, y1);
        // (the three after it meet nothing already)
        padOne(count + 3);
    }
    // Keeps the boxes whose bottom is at or below y, in order.
    void keep(int32_t y)
    {
        if (lowest >= y) return;
        // (through locals: stores to the arrays would otherwise reload
        // `lowest` every box, and no branch on whether a box stays)
        int32_t *x0 = xlo.data(), *x1 = xhi.data(), *y0 = ylo.data(), *y1 = yhi.data();
        int *s = seg.data();
        // (those before the first that leaves stay where they are)
        size_t first = 0;
        int32_t low = INT32_MAX;
        for (; y1[first] >= y; ++first) low = std::min(low, y1[first]);
        size_t kept = first;
        for (size_t k = first; k < count; ++k) {
            const int32_t bottom = y1[k];
            x0[kept] = x0[k], x1[kept] = x1[k], y0[kept] = y0[k], y1[kept] = bottom, s[kept] = s[k];
            const bool stays = bottom >= y;
            kept += stays;
            low = std::min(low, stays ? bottom : INT32_MAX);
        }
        lowest = low;
        count = kept;
        pad();
    }
    // Lists in `hits` (room for size() + 4) the segment of every box that
    // meets the one given, in order, but for the segments `skip` and
    // `skip2`; returns how many.
    size_t meeting(int32_t x0, int32_t x1, int32_t y0, int32_t y1, int skip, int skip2, int *hits) const
    {
        // (through locals: nothing is called in the loop, so they stay in
        // registers)
        const int32_t *xl = xlo.data(), *xh = xhi.data(), *yl = ylo.data(), *yh = yhi.data();
        const int *s = seg.data();
        size_t h = 0;
#ifdef __SSE2__
        const __m128i vx0 = _mm_set1_epi32(x0), vx1 = _mm_set1_epi32(x1), vy0 = _mm_set1_epi32(y0),
                      vy1 = _mm_set1_epi32(y1), vs = _mm_set1_epi32(skip), vs2 = _mm_set1_epi32(skip2);
        for (size_t k = 0; k < count; k += 4) {
            // apart: above, below, left of or right of it, or skipped
            const __m128i segs = _mm_loadu_si128((const __m128i *)&s[k]);
            const __m128i apart =
                _mm_or_si128(_mm_or_si128(_mm_or_si128(_mm_cmplt_epi32(_mm_loadu_si128((const __m128i *)&yh[k]), vy0),
                                                       _mm_cmpgt_epi32(_mm_loadu_si128((const __m128i *)&yl[k]), vy1)),
                                          _mm_or_si128(_mm_cmplt_epi32(_mm_loadu_si128((const __m128i *)&xh[k]), vx0),
                                                       _mm_cmpgt_epi32(_mm_loadu_si128((const __m128i *)&xl[k]), vx1))),
                             _mm_or_si128(_mm_cmpeq_epi32(segs, vs), _mm_cmpeq_epi32(segs, vs2)));
            const unsigned bits = ~(unsigned)_mm_movemask_ps(_mm_castsi128_ps(apart)) & 15;
            if (bits) {
                // (each of the four written, counted where it meets: no
                // branch on which)
                hits[h] = s[k], h += bits & 1;
                hits[h] = s[k + 1], h += (bits >> 1) & 1;
                hits[h] = s[k + 2], h += (bits >> 2) & 1;
                hits[h] = s[k + 3], h += bits >> 3;
            }
        }
#else
        for (size_t k = 0; k < count; ++k)
            if (!(yh[k] < y0 || yl[k] > y1 || xh[k] < x0 || xl[k] > x1 || s[k] == skip || s[k] == skip2))
                hits[h++] = s[k];
#endif
        return h;
    }

private:
    void pad()
    {
        for (size_t k = count; k < count + 4; ++k) padOne(k);
    }
    void padOne(size_t k) { xlo[k] = INT32_MAX, xhi[k] = INT32_MIN, ylo[k] = 0, yhi[k] = 0; }
    std::vector<int32_t> xlo, xhi, ylo, yhi;
    std::vector<int> seg;
    size_t count = 0;
    int32_t lowest = INT32_MAX; // the highest row every box reaches
};

// A box on a coarse grid of 16 bits: the exact one with its sides floored,
// so boxes apart on it are apart exactly (the other way round not always:
// what meets there is checked again exactly).
struct CoarseBox {
    int16_t x0, x1, y0, y1;
};

// The boxes of segments that may meet those still to come, on the coarse
// grid, sixteen compared at a time, each with a tag: the low 16 bits of its
// segment, which tell the segment where there are no more segments than
// that. Boxes that end above the row being looked at are taken out only
// once there are many of them; they meet nothing from that row down.
// size() is what is left without them, as if each were taken out at the
// first row it does not reach.
class Boxes {
public:
    // Room for n boxes ending in rows below `rows`; none yet. (Past the
    // last box, sixteen that meet nothing round the arrays off to whole
    // groups of sixteen.)
    void clear(size_t n, size_t rows)
    {
        // (grown only: what lies past the boxes added is never read)
        if (seg.size() < n + 24) {
            for (auto *v : {&xlo, &xhi, &ylo, &yhi, &tag}) v->resize(n + 24);
            seg.resize(n + 24);
            last.resize(n + 24);
        }
        ends.assign(rows, 0);
        count = live = 0;
        passed = 0;
        pad();
    }
    size_t size() const { return live; }
    // The box of segment s, tagged t, whose last row is `end`.
    void add(CoarseBox b, int16_t t, int s, int end)
    {
        xlo[count] = b.x0, xhi[count] = b.x1, ylo[count] = b.y0, yhi[count] = b.y1, tag[count] = t;
        seg[count] = s, last[count] = end;
        // (the fifteen after it meet nothing already)
        xhi[count + 16] = INT16_MIN;
        ++count;
        ++live;
        ++ends[(size_t)end];
    }
    // Goes on to row `row`: the boxes that end above it leave (from size()
    // at once, from the arrays when they are a good share of them).
    void keep(size_t row)
    {
        for (; passed < row; ++passed) live -= ends[passed];
        if ((live + 15) / 16 == (count + 15) / 16) return;
        int16_t *x0 = xlo.data(), *x1 = xhi.data(), *y0 = ylo.data(), *y1 = yhi.data(), *t = tag.data();
        int *s = seg.data(), *e = last.data();
        const int r = (int)row;
        // (one leaves at least: those before the first that does stay put)
        size_t first = 0;
        while (e[first] >= r) ++first;
        size_t kept = first;
        for (size_t k = first; k < count; ++k) {
            const int end = e[k];
            x0[kept] = x0[k], x1[kept] = x1[k], y0[kept] = y0[k], y1[kept] = y1[k], t[kept] = t[k];
            s[kept] = s[k], e[kept] = end;
            kept += end >= r;
        }
        count = kept;
        pad();
    }
    // Lists in `hits` (room for the boxes added) the segment of every
    // box that may meet b, in order, but for those tagged skip or skip2;
    // returns how many.
    size_t meeting(CoarseBox b, int16_t skip, int16_t skip2, int *hits) const
    {
        const int16_t *xl = xlo.data(), *xh = xhi.data(), *yl = ylo.data(), *yh = yhi.data(), *t = tag.data();
        const int *s = seg.data();
        size_t h = 0;
#ifdef __SSE2__
        const __m128i v = _mm_loadl_epi64((const __m128i *)&b);
        const __m128i vx0 = _mm_shuffle_epi32(_mm_shufflelo_epi16(v, 0x00), 0),
                      vx1 = _mm_shuffle_epi32(_mm_shufflelo_epi16(v, 0x55), 0),
                      vy0 = _mm_shuffle_epi32(_mm_shufflelo_epi16(v, 0xaa), 0),
                      vy1 = _mm_shuffle_epi32(_mm_shufflelo_epi16(v, 0xff), 0), vs = _mm_set1_epi16(skip),
                      vs2 = _mm_set1_epi16(skip2);
        const auto group = [&](size_t k) {
            // apart: above, below, left of or right of it, or skipped
            const __m128i tags = _mm_loadu_si128((const __m128i *)&t[k]);
            const __m128i apart =
                _mm_or_si128(_mm_or_si128(_mm_or_si128(_mm_cmplt_epi16(_mm_loadu_si128((const __m128i *)&yh[k]), vy0),
                                                       _mm_cmpgt_epi16(_mm_loadu_si128((const __m128i *)&yl[k]), vy1)),
                                          _mm_or_si128(_mm_cmplt_epi16(_mm_loadu_si128((const __m128i *)&xh[k]), vx0),
                                                       _mm_cmpgt_epi16(_mm_loadu_si128((const __m128i *)&xl[k]), vx1))),
                             _mm_or_si128(_mm_cmpeq_epi16(tags, vs), _mm_cmpeq_epi16(tags, vs2)));
            return ~(unsigned)_mm_movemask_epi8(_mm_packs_epi16(apart, apart)) & 255;
        };
        const auto list = [&](size_t k, unsigned bits) {
            for (; bits; bits &= bits - 1) hits[h++] = s[k + (size_t)__builtin_ctz(bits)];
        };
        // (sixteen at a time: one branch for two groups, the second left
        // out where the boxes end in the first)
        for (size_t k = 0; k < count; k += 16) {
            unsigned bits = group(k);
            if (k + 8 < count) bits |= group(k + 8) << 8;
            if (bits) list(k, bits);
        }
#else
        for (size_t k = 0; k < count; ++k)
            if (!(yh[k] < b.y0 || yl[k] > b.y1 || xh[k] < b.x0 || xl[k] > b.x1 || t[k] == skip || t[k] == skip2))
                hits[h++] = s[k];
#endif
        return h;
    }

private:
    // (left of every box: the coarse grid starts at 0)
    void pad()
    {
        for (size_t k = count; k < count + 16; ++k) xhi[k] = INT16_MIN;
    }
    std::vector<int16_t> xlo, xhi, ylo, yhi, tag;
    std::vector<int> seg, last; // of each box: its segment, its last row
    std::vector<int> ends;      // of each row: how many boxes end in it
    size_t count = 0, live = 0; // boxes in the arrays; those of them that reach the row
    size_t passed = 0;          // the rows above the one looked at
};

} // namespace tvg
