// Sample ring: a fixed-capacity FIFO of signed 16-bit samples.
//
// The VM queues cart PCM in one (the mixer takes one sample per output
// sample); the desktop host keeps the microphone's newest samples in another.
// A ring never allocates after creation: decoders write straight into it,
// and a reader that needs one contiguous run gets it by rotating the data in
// place.
//
// Invariants: count <= capacity; the queued samples start at `read` and wrap
// at the capacity; `write` == (read + count) mod capacity.
#pragma once

#include <cstdint>

struct kavoz_audio_ring {
    uint32_t read;     // index of the oldest queued sample
    uint32_t write;    // index where the next sample goes
    uint32_t count;    // queued samples
    uint32_t capacity; // samples in `samples`
    int16_t *samples;  // capacity entries
};

// A ring of n samples, empty. With an existing ring its old sample array is
// freed and a new one allocated. Null on allocation failure (an existing ring
// is then left empty with no array).
kavoz_audio_ring *kavoz_audio_ring_new(kavoz_audio_ring *ring, uint32_t n);

// Frees the sample array and clears the indexes; frees the ring itself
// unless keep. Null is accepted.
void kavoz_audio_ring_free(kavoz_audio_ring *ring, bool keep);

// Free samples (capacity - count); 0 for null.
uint32_t kavoz_audio_ring_space(const kavoz_audio_ring *ring);

// Copies all n samples in (wrapping) and returns n; -1 when fewer than n are
// free (nothing is written).
int32_t kavoz_audio_ring_write(kavoz_audio_ring *ring, const int16_t *samples, uint32_t n);

// Moves min(count, n) samples out into dst (null dst drops them); returns
// that number.
uint32_t kavoz_audio_ring_read(kavoz_audio_ring *ring, int16_t *dst, uint32_t n);

// Rotates the array in place so that the queued samples start at index 0
// (read = 0, write = count). Nothing happens to an empty ring or one whose
// read index is already 0.
void kavoz_audio_ring_rebase(kavoz_audio_ring *ring);

// Moves the queued samples to the end of the array (read = capacity - count,
// write = 0) so that all free space is one block at the start. An empty ring
// gets read = write = 0.
void kavoz_audio_ring_rebase_wr(kavoz_audio_ring *ring);

// A pointer to n free samples in one block at the write index, rotating the
// data with kavoz_audio_ring_rebase_wr when the free space wraps. Null when
// fewer than n samples are free or the ring has no array.
int16_t *kavoz_audio_ring_ensure_contiguous(kavoz_audio_ring *ring, uint32_t n);

// After writing n samples at the pointer from ensure_contiguous: write += n
// (0 when it reaches the capacity), count += n. n is limited to the free
// block at the write index, so a wrong n cannot break the invariants.
void kavoz_audio_ring_commit_write(kavoz_audio_ring *ring, uint32_t n);

// Hands the oldest m = min(count, n) samples as one contiguous run to cb
// (rotating first when they wrap). When cb returns more than 0 the m samples
// are consumed and m is returned; otherwise nothing is consumed and the
// result is 0 (also for m = 0, where cb is not called).
typedef int (*kavoz_audio_ring_cb)(void *user, int16_t *samples, uint32_t n);
uint32_t kavoz_audio_ring_readcb_once(kavoz_audio_ring *ring, uint32_t n, kavoz_audio_ring_cb cb, void *user);
