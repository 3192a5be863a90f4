/*
 * Implements the fixed-capacity sample FIFO with read, write and count indexes over one array;
 * copying in or out takes at most two memcpy calls, split at the wrap. A writer that needs one
 * free block, such as the Opus decoder, gets it from ensure_contiguous, which can move the data to
 * the end of the array with rebase_wr; commit_write then advances the indexes. A reader that needs
 * one run uses readcb_once, which can move the data to the start with rebase. Both rotations work
 * in place through three reversals.
 */
#include "sound/ring.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace {

// i + n reduced into [0, cap); i < cap and n <= cap.
uint32_t wrap_add(uint32_t i, uint32_t n, uint32_t cap)
{
    uint32_t r = i + n;
    // Assumes i + n stays below twice cap, so one subtraction is enough.
    return r >= cap ? r - cap : r;
}

void reverse(int16_t *a, uint32_t lo, uint32_t hi) { std::reverse(a + lo, a + hi); }

// Rotates the whole array left by k (element k moves to index 0).
void rotate_left(kavoz_audio_ring *r, uint32_t k)
{
    // Uses three reversals: with capacity 5 and k 2, [a b c d e] becomes [b a c d e], then [b a e
    // d c], then [c d e a b].
    if (k == 0 || k >= r->capacity) return;
    reverse(r->samples, 0, k);
    reverse(r->samples, k, r->capacity);
    reverse(r->samples, 0, r->capacity);
}

// Free samples in one block starting at the write index.
uint32_t contiguous_free(const kavoz_audio_ring *r)
{
    if (r->count >= r->capacity) return 0;
    // With write at or past read, the free block runs from write to the array end; an empty ring
    // (write == read, count 0) also falls here.
    if (r->write >= r->read) return r->capacity - r->write; // data before write (or empty)
    return r->read - r->write;
}

} // namespace

kavoz_audio_ring *kavoz_audio_ring_new(kavoz_audio_ring *ring, uint32_t n)
{
    bool made = false;
    if (!ring) {
        ring = static_cast<kavoz_audio_ring *>(calloc(1, sizeof(kavoz_audio_ring)));
        if (!ring) return nullptr;
        made = true;
    } else {
        kavoz_audio_ring_free(ring, true);
    }
    // A size of 0 still allocates one element, so a null result means a real allocation failure,
    // while capacity stays 0.
    ring->samples = static_cast<int16_t *>(calloc(n ? n : 1, sizeof(int16_t)));
    if (!ring->samples) {
        if (made) free(ring);
        return nullptr;
    }
    ring->capacity = n;
    return ring;
}

void kavoz_audio_ring_free(kavoz_audio_ring *ring, bool keep)
{
    if (!ring) return;
    free(ring->samples);
    ring->samples = nullptr;
    ring->read = ring->write = ring->count = ring->capacity = 0;
    if (!keep) free(ring);
}

uint32_t kavoz_audio_ring_space(const kavoz_audio_ring *ring)
{
    if (!ring || !ring->samples || ring->count > ring->capacity) return 0;
    return ring->capacity - ring->count;
}

int32_t kavoz_audio_ring_write(kavoz_audio_ring *ring, const int16_t *samples, uint32_t n)
{
    if (!ring || n > kavoz_audio_ring_space(ring) || n > INT32_MAX) return -1;
    if (n == 0) return 0;
    uint32_t first = std::min(n, ring->capacity - ring->write);
    memcpy(ring->samples + ring->write, samples, first * sizeof(int16_t));
    // Copies the wrapped remainder to the array start; this is zero bytes when nothing wraps.
    memcpy(ring->samples, samples + first, (n - first) * sizeof(int16_t));
    ring->write = wrap_add(ring->write, n, ring->capacity);
    ring->count += n;
    return static_cast<int32_t>(n);
}

uint32_t kavoz_audio_ring_read(kavoz_audio_ring *ring, int16_t *dst, uint32_t n)
{
    if (!ring || !ring->samples) return 0;
    uint32_t m = std::min(ring->count, n);
    if (m == 0) return 0;
    if (dst) {
        uint32_t first = std::min(m, ring->capacity - ring->read);
        memcpy(dst, ring->samples + ring->read, first * sizeof(int16_t));
        memcpy(dst + first, ring->samples, (m - first) * sizeof(int16_t));
    }
    ring->read = wrap_add(ring->read, m, ring->capacity);
    ring->count -= m;
    return m;
}

void kavoz_audio_ring_rebase(kavoz_audio_ring *ring)
{
    if (!ring || !ring->samples || ring->count == 0 || ring->read == 0) return;
    rotate_left(ring, ring->read);
    ring->read = 0;
    ring->write = ring->count >= ring->capacity ? 0 : ring->count;
}

void kavoz_audio_ring_rebase_wr(kavoz_audio_ring *ring)
{
    if (!ring) return;
    if (ring->count == 0 || !ring->samples) {
        ring->read = ring->write = 0;
        return;
    }
    // For capacity 10, read 7 and count 5 (samples at 7, 8, 9, 0, 1): to = 5 and k = 2, so after
    // the rotation the data sit at 5..9 with read 5, write 0 and 0..4 free.
    uint32_t to = ring->capacity - ring->count; // where the oldest sample must go
    // Rotating left by (read - to) mod capacity moves index read to index to.
    uint32_t k = ring->read >= to ? ring->read - to : ring->read + ring->capacity - to;
    rotate_left(ring, k);
    ring->read = to;
    ring->write = 0;
}

int16_t *kavoz_audio_ring_ensure_contiguous(kavoz_audio_ring *ring, uint32_t n)
{
    if (!ring || !ring->samples || kavoz_audio_ring_space(ring) < n) return nullptr;
    // Rotates only when the free block at write is too short, so the common case copies nothing.
    if (contiguous_free(ring) < n) kavoz_audio_ring_rebase_wr(ring);
    return ring->samples + ring->write;
}

void kavoz_audio_ring_commit_write(kavoz_audio_ring *ring, uint32_t n)
{
    if (!ring || !ring->samples) return;
    n = std::min(n, contiguous_free(ring));
    if (n == 0) return;
    ring->write = wrap_add(ring->write, n, ring->capacity);
    ring->count += n;
}

uint32_t kavoz_audio_ring_readcb_once(kavoz_audio_ring *ring, uint32_t n, kavoz_audio_ring_cb cb, void *user)
{
    if (!ring || !ring->samples || !cb) return 0;
    uint32_t m = std::min(ring->count, n);
    if (m == 0) return 0;
    // Only data that wrap are rotated; otherwise the m samples already lie in one run from read.
    if (ring->read + ring->count > ring->capacity) kavoz_audio_ring_rebase(ring);
    // A callback result of 0 or less leaves read and count unchanged, so the same samples can be
    // offered again.
    if (cb(user, ring->samples + ring->read, m) <= 0) return 0;
    ring->read = wrap_add(ring->read, m, ring->capacity);
    ring->count -= m;
    return m;
}
