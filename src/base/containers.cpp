/*
 * Implements the string-keyed hash map, the pointer array, the byte buffer, the counted string,
 * and the string, polygon and clock helpers declared in the header, all on plain malloc'd memory.
 * A map node is one allocation holding the node header, the NUL-terminated key padded to 8 bytes,
 * and the value bytes. Because of this, the value pointer handed back stays valid until that key
 * is removed or the map is torn down, even across bucket growth. Array slots past count are kept
 * null by resize and del. Buffer calls that change the length through add, drain, inc or rollback
 * report it to the record's callback via notify.
 */
#include "base/containers.h"

#include <stdlib.h>
#include <string.h>
#include <time.h>

#include "base/log.h"

// ===========================================================================
// Hash map

namespace {

// Room for the key and its NUL inside a node, rounded up to a multiple of 8. A 5-character key
// takes (5+1+7) & ~7 = 8 bytes and an 8-character key takes 16.
inline size_t key_span(size_t keylen)
{ // key + NUL, padded to 8
    return (keylen + 1 + 7) & ~static_cast<size_t>(7);
}

// The key characters begin right after the node header, in the same allocation.
inline char *node_key(kavoz_hashmap_node *n) { return reinterpret_cast<char *>(n + 1); }

// Builds one node in a single allocation. A null value zero-fills vsize bytes. Returns null when
// the sizes would overflow or malloc fails.
kavoz_hashmap_node *node_new(const char *key, const void *value, size_t vsize)
{
    size_t klen = strlen(key);
    // Rejects sizes whose sum with the header, the key and up to 8 bytes of padding could wrap
    // size_t.
    if (klen > SIZE_MAX / 2 || vsize > SIZE_MAX / 2 - sizeof(kavoz_hashmap_node) - klen - 8) return nullptr;
    size_t ks = key_span(klen);
    auto *n = static_cast<kavoz_hashmap_node *>(malloc(sizeof(kavoz_hashmap_node) + ks + vsize));
    if (!n) return nullptr;
    n->hash = kavoz_hashmap_hash(key);
    n->next = nullptr;
    memcpy(node_key(n), key, klen + 1);
    n->value = node_key(n) + ks;
    if (vsize) {
        if (value)
            memcpy(n->value, value, vsize);
        else
            memset(n->value, 0, vsize);
    }
    return n;
}

// nbuckets is a power of two, so masking picks the bucket: hash 43 with 8 buckets lands in 43 & 7
// = 3. It must not be called while the map has 0 buckets.
inline uint32_t bucket_of(const kavoz_hashmap *m, uint32_t hash) { return hash & (m->nbuckets - 1); }

// Pushes the node at the head of its bucket chain, so each chain runs newest first.
void add_node(kavoz_hashmap *m, kavoz_hashmap_node *n)
{
    uint32_t b = bucket_of(m, n->hash);
    n->next = m->buckets[b];
    m->buckets[b] = n;
}

// Doubles the bucket count (0 becomes 1, 4 becomes 8) and relinks every node by its stored hash,
// so no key is hashed again. Nodes are not reallocated, so value pointers held by callers stay
// valid. It returns false with the map untouched when the count would pass UINT32_MAX or calloc
// fails.
bool grow(kavoz_hashmap *m)
{
    if (m->nbuckets > UINT32_MAX / 2) return false;
    uint32_t nb = m->nbuckets ? m->nbuckets * 2 : 1;
    auto **nbk = static_cast<kavoz_hashmap_node **>(calloc(nb, sizeof(kavoz_hashmap_node *)));
    if (!nbk) return false;
    // gather every node into one chain, then put them into the new buckets
    kavoz_hashmap_node *all = nullptr;
    for (uint32_t i = 0; i < m->nbuckets; i++) {
        kavoz_hashmap_node *n = m->buckets[i];
        while (n) {
            kavoz_hashmap_node *next = n->next;
            n->next = all;
            all = n;
            n = next;
        }
    }
    free(m->buckets);
    m->buckets = nbk;
    m->nbuckets = nb;
    while (all) {
        kavoz_hashmap_node *next = all->next;
        add_node(m, all);
        all = next;
    }
    return true;
}

} // namespace

// Starts at 5381, then for each byte multiplies by 33 and xors the byte in. Bytes are
// sign-extended first, so a byte such as 0xE9 is mixed in as 0xFFFFFFE9 and flips the upper bits.
// The key "a" gives (5381*33) ^ 97 = 177573 ^ 97 = 177604.
uint32_t kavoz_hashmap_hash(const char *key)
{
    uint32_t h = 5381;
    for (const char *p = key; *p; p++)
        h = (h * 33u) ^ static_cast<uint32_t>(static_cast<int32_t>(static_cast<signed char>(*p)));
    return h;
}

// Returns the address of the link pointing at the matching node (a bucket head or a previous
// node's next), so remove can unlink without a second walk. Returns null for a null map or key, a
// map with no buckets, or a miss.
kavoz_hashmap_node **kavoz_hashmap_getref(kavoz_hashmap *m, const char *key)
{
    if (!m || !key || m->nbuckets == 0) return nullptr;
    uint32_t h = kavoz_hashmap_hash(key);
    kavoz_hashmap_node **ref = &m->buckets[bucket_of(m, h)];
    while (*ref) {
        // Comparing the stored hash first skips most string compares.
        if ((*ref)->hash == h && strcmp(node_key(*ref), key) == 0) return ref;
        ref = &(*ref)->next;
    }
    return nullptr;
}

// Pointer to the stored value bytes, or null when the key is absent.
void *kavoz_hashmap_get_(kavoz_hashmap *m, const char *key)
{
    kavoz_hashmap_node **ref = kavoz_hashmap_getref(m, key);
    return ref ? (*ref)->value : nullptr;
}

// Stores vsize bytes copied from value (zeros when value is null) under a copy of key, and returns
// the stored bytes' address. For an existing key, the destructor first runs on the old value and
// the new bytes overwrite it in place, so the node and key keep their address.
void *kavoz_hashmap_set_(kavoz_hashmap *m, const char *key, const void *value, size_t vsize)
{
    if (!m || !key) return nullptr;
    kavoz_hashmap_node **ref = kavoz_hashmap_getref(m, key);
    if (ref) {
        if (m->dtor) m->dtor((*ref)->value);
        if (vsize) {
            if (value)
                memcpy((*ref)->value, value, vsize);
            else
                memset((*ref)->value, 0, vsize);
        }
        return (*ref)->value;
    }
    kavoz_hashmap_node *n = node_new(key, value, vsize);
    if (!n) return nullptr;
    // Keeps the node count at or below the bucket count. In a zeroed map, the first insert grows 0
    // buckets to 1, the second 1 to 2, and the third 2 to 4.
    if (m->nnodes >= m->nbuckets && !grow(m)) {
        // When growth fails the new node is dropped, and the destructor still runs on its fresh
        // copy of the value.
        if (m->dtor) m->dtor(n->value);
        free(n);
        return nullptr;
    }
    add_node(m, n);
    m->nnodes++;
    return n->value;
}

// Unlinks through the reference from getref, runs the destructor on the value, and frees the node
// together with its key and value. A missing key does nothing.
void kavoz_hashmap_remove_(kavoz_hashmap *m, const char *key)
{
    kavoz_hashmap_node **ref = kavoz_hashmap_getref(m, key);
    if (!ref) return;
    kavoz_hashmap_node *n = *ref;
    *ref = n->next;
    if (m->dtor) m->dtor(n->value);
    free(n);
    m->nnodes--;
}

uint32_t kavoz_hashmap_size_(const kavoz_hashmap *m) { return m ? m->nnodes : 0; }

bool kavoz_hashmap_isempty_(const kavoz_hashmap *m) { return !m || m->nnodes == 0; }

// Frees every node and the bucket table, running the destructor on each value. The map is left
// empty and usable again, with dtor kept.
void kavoz_hashmap_deinit_(kavoz_hashmap *m)
{
    if (!m) return;
    for (uint32_t i = 0; i < m->nbuckets; i++) {
        kavoz_hashmap_node *n = m->buckets[i];
        while (n) {
            kavoz_hashmap_node *next = n->next;
            if (m->dtor) m->dtor(n->value);
            free(n);
            n = next;
        }
    }
    free(m->buckets);
    m->buckets = nullptr;
    m->nbuckets = 0;
    m->nnodes = 0;
}

// Start state for next: the all-ones bucket index becomes 0 on the first step.
kavoz_hashmap_iter_t kavoz_hashmap_iter_(void)
{
    kavoz_hashmap_iter_t it;
    it.bucketidx = UINT32_MAX;
    it.node = nullptr;
    return it;
}

// Returns keys chain by chain in bucket order, then null once every bucket is passed, and keeps
// returning null on later calls. The iterator holds the node of the key it last returned.
const char *kavoz_hashmap_next_(kavoz_hashmap *m, kavoz_hashmap_iter_t *iter)
{
    if (!m || !iter) return nullptr;
    // Continue along the current chain before moving to the next bucket.
    if (iter->node) {
        iter->node = iter->node->next;
        if (iter->node) return node_key(iter->node);
    }
    for (;;) {
        iter->bucketidx++; // wraps from all ones to 0 on the first call
        if (iter->bucketidx >= m->nbuckets) {
            iter->bucketidx = m->nbuckets; // stay at the end
            iter->node = nullptr;
            return nullptr;
        }
        iter->node = m->buckets[iter->bucketidx];
        if (iter->node) return node_key(iter->node);
    }
}

// ===========================================================================
// Pointer array

namespace {

// Sets capacity to exactly n slots; n of 0 frees the block. On failure, the old block and capacity
// are kept.
bool items_realloc(kavoz_array *a, uint64_t n)
{
    if (n == 0) {
        free(a->items);
        a->items = nullptr;
        a->capacity = 0;
        return true;
    }
    if (n > SIZE_MAX / sizeof(void *)) return false;
    void **p = static_cast<void **>(realloc(a->items, static_cast<size_t>(n) * sizeof(void *)));
    if (!p) return false;
    a->items = p;
    a->capacity = n;
    return true;
}

} // namespace

// Sets up an empty array with the given destructor and, for a non-zero capacity, that many zeroed
// slots. Returns false for a null a, an overflowing size or a failed calloc; in the last two cases
// the record is left empty.
bool kavoz_array_init(kavoz_array *a, kavoz_array_dtor_t dtor, uint64_t capacity)
{
    if (!a) return false;
    a->dtor = dtor;
    a->capacity = 0;
    a->count = 0;
    a->items = nullptr;
    if (capacity == 0) return true;
    if (capacity > SIZE_MAX / sizeof(void *)) return false;
    a->items = static_cast<void **>(calloc(static_cast<size_t>(capacity), sizeof(void *)));
    if (!a->items) return false;
    a->capacity = capacity;
    return true;
}

// Changes count. A null array or a count equal to the current one returns false. Shrinking runs
// the destructor on the dropped non-null slots and nulls them; growing fills the new slots with
// null. Growth asks for exactly count slots, so appending reallocates each time capacity is
// reached.
bool kavoz_array_resize(kavoz_array *a, uint64_t count)
{
    if (!a || count == a->count) return false;
    if (count < a->count) {
        for (uint64_t i = count; i < a->count; i++) {
            if (a->items[i]) {
                if (a->dtor) a->dtor(a->items[i]);
                a->items[i] = nullptr;
            }
        }
        a->count = count;
        // The block is trimmed when more than 16 slots would stay spare. Capacity 40 shrunk to
        // count 20 is reallocated to 20 slots, while capacity 30 shrunk to 20 is kept; a count of
        // 0 frees the block.
        if (a->capacity - count > 16) items_realloc(a, count); // keeps the old block on failure
        return true;
    }
    if (a->capacity < count && !items_realloc(a, count)) return false;
    for (uint64_t i = a->count; i < count; i++) a->items[i] = nullptr;
    a->count = count;
    return true;
}

// Appends one slot through resize and fills it. The UINT64_MAX check keeps count + 1 from wrapping
// to 0.
bool kavoz_array_add(kavoz_array *a, void *element)
{
    if (!a || a->count == UINT64_MAX || !kavoz_array_resize(a, a->count + 1)) return false;
    a->items[a->count - 1] = element;
    return true;
}

void *kavoz_array_get(const kavoz_array *a, uint64_t index)
{
    if (!a || index >= a->count) return nullptr;
    return a->items[index];
}

// Replaces a slot below count, first running the destructor on the old element if it is non-null.
bool kavoz_array_set(kavoz_array *a, uint64_t index, void *element)
{
    if (!a || index >= a->count) return false;
    if (a->items[index] && a->dtor) a->dtor(a->items[index]);
    a->items[index] = element;
    return true;
}

// Removes a slot and closes the gap. With count 5, deleting index 1 moves the 3 pointers at
// indices 2 to 4 down one place.
bool kavoz_array_del(kavoz_array *a, uint64_t index)
{
    if (!a || index >= a->count) return false;
    if (a->items[index] && a->dtor) a->dtor(a->items[index]);
    memmove(&a->items[index], &a->items[index + 1], (a->count - index - 1) * sizeof(void *));
    a->count--;
    // Nulls the slot vacated at the end, so slots past count stay null.
    a->items[a->count] = nullptr;
    return true;
}

// Destroys every non-null element and frees the block, leaving count and capacity at 0 with the
// destructor kept.
void kavoz_array_clr(kavoz_array *a)
{
    if (!a) return;
    // take the items out first, so a destructor that looks at the array sees it empty
    void **items = a->items;
    uint64_t count = a->count;
    a->items = nullptr;
    a->count = 0;
    a->capacity = 0;
    for (uint64_t i = 0; i < count; i++)
        if (items[i] && a->dtor) a->dtor(items[i]);
    free(items);
}

// Linear search that calls cmp(element, key) on every slot in order, null ones included. Returns
// the first index where cmp gives 0, or -1.
int64_t kavoz_array_find_idx(const kavoz_array *a, const void *key, kavoz_array_cmp_t cmp)
{
    if (!a || !cmp) return -1;
    for (uint64_t i = 0; i < a->count; i++)
        if (cmp(a->items[i], key) == 0) return static_cast<int64_t>(i);
    return -1;
}

// Same search, returning the element itself. The result is null both on a miss and when the
// matching slot holds null.
void *kavoz_array_find(const kavoz_array *a, const void *key, kavoz_array_cmp_t cmp)
{
    int64_t i = kavoz_array_find_idx(a, key, cmp);
    return i < 0 ? nullptr : a->items[i];
}

// ===========================================================================
// Byte buffer

namespace {

// The callback fires only when the length actually changed.
inline void notify(kavoz_buffer *b, uint64_t oldlen)
{
    if (b->cb && oldlen != b->length) b->cb(b, oldlen, b->length, b->cbarg);
}

} // namespace

// Given a caller record, zeroes it in place; otherwise returns a zeroed heap record, or null when
// calloc fails. A zeroed record is an empty buffer with no callback.
kavoz_buffer *kavoz_buffer_new(kavoz_buffer *buf)
{
    if (!buf) return static_cast<kavoz_buffer *>(calloc(1, sizeof(kavoz_buffer)));
    memset(buf, 0, sizeof(*buf));
    return buf;
}

// Frees the storage. A non-zero keep_record zeroes the record for reuse, callback included.
// Otherwise the record itself is freed, so it must be a heap record.
void kavoz_buffer_free(kavoz_buffer *buf, int keep_record)
{
    if (!buf) return;
    free(buf->alloc);
    if (keep_record)
        memset(buf, 0, sizeof(*buf));
    else
        free(buf);
}

// Moves the held bytes back to the allocation start, so all spare room sits at the end. Length is
// unchanged and no callback fires.
void kavoz_buffer_align(kavoz_buffer *buf)
{
    if (!buf || buf->misalign == 0) return;
    if (buf->length) memmove(buf->alloc, buf->data, buf->length);
    buf->data = buf->alloc;
    buf->misalign = 0;
}

// Makes room for extra bytes after the held data, returning 0 or -1. If the space already after
// the data is enough, nothing changes. Otherwise, if the drained room before the data is at least
// extra, sliding the data down suffices, because misalign + length <= capacity then gives length +
// extra <= capacity. Failing that, capacity doubles from at least 256 until length + extra fits: a
// need of 600 goes 256, 512, 1024. Pointers into the data may move whenever this does more than
// return early.
int kavoz_buffer_expand(kavoz_buffer *buf, uint64_t extra)
{
    if (!buf) return -1;
    // Overflow guard for misalign + length + extra, checked before the sum is formed.
    if (extra > UINT64_MAX - buf->length || buf->length + extra > UINT64_MAX - buf->misalign) return -1;
    if (buf->misalign + buf->length + extra <= buf->capacity) return 0;
    // Example: capacity 256, misalign 200, length 40, extra 30. The total 270 exceeds 256, but 200
    // >= 30, so aligning leaves 216 bytes free.
    if (buf->misalign >= extra) {
        kavoz_buffer_align(buf);
        return 0;
    }
    uint64_t need = buf->length + extra;
    uint64_t cap = buf->capacity < 256 ? 256 : buf->capacity;
    while (cap < need) {
        if (cap > UINT64_MAX / 2) return -1;
        cap *= 2;
    }
    if (cap > SIZE_MAX) return -1;
    // Aligning before realloc means realloc only has to keep bytes from the allocation start.
    kavoz_buffer_align(buf);
    auto *p = static_cast<uint8_t *>(realloc(buf->alloc, static_cast<size_t>(cap)));
    if (!p) return -1;
    buf->alloc = buf->data = p;
    buf->capacity = cap;
    return 0;
}

// Appends len bytes, or zeros when data is null. A zero length returns 0 without touching storage
// or the callback.
int kavoz_buffer_add(kavoz_buffer *buf, const void *data, uint64_t len)
{
    if (!buf) return -1;
    if (len == 0) return 0;
    if (kavoz_buffer_expand(buf, len) < 0) return -1;
    uint8_t *dst = buf->data + buf->length;
    if (data)
        memcpy(dst, data, len);
    else
        memset(dst, 0, len);
    uint64_t old = buf->length;
    buf->length += len;
    notify(buf, old);
    return 0;
}

// Drops count bytes from the front by advancing data, so nothing is copied. Draining everything
// resets to the allocation start, so the room is reused without an align.
void kavoz_buffer_drain(kavoz_buffer *buf, uint64_t count)
{
    if (!buf) return;
    uint64_t old = buf->length;
    if (count >= buf->length) {
        buf->length = 0;
        buf->data = buf->alloc;
        buf->misalign = 0;
    } else {
        buf->data += count;
        buf->misalign += count;
        buf->length -= count;
    }
    notify(buf, old);
}

// Copies up to count bytes into dst (skipped when dst is null) and drains them. Returns the number
// taken, which is less than count when the buffer holds fewer.
uint64_t kavoz_buffer_remove(kavoz_buffer *buf, void *dst, uint64_t count)
{
    if (!buf) return 0;
    uint64_t n = count < buf->length ? count : buf->length;
    if (n && dst) memcpy(dst, buf->data, n);
    kavoz_buffer_drain(buf, n);
    return n;
}

// Takes one line ending at CR or LF and returns it as a new NUL-terminated heap string without the
// terminator, with its length in outlen. A CR LF or LF CR pair counts as one terminator, but two
// equal characters do not. So "ab\r\ncd" yields "ab" and leaves "cd", while "ab\n\ncd" yields "ab"
// and leaves "\ncd". Without a terminator in the buffer, nothing is taken and null is returned.
char *kavoz_buffer_readline(kavoz_buffer *buf, uint64_t *outlen)
{
    if (outlen) *outlen = 0;
    if (!buf || buf->length == 0) return nullptr;
    uint64_t i = 0;
    while (i < buf->length && buf->data[i] != '\r' && buf->data[i] != '\n') i++;
    if (i == buf->length) return nullptr;
    uint64_t term = 1;
    uint8_t t = buf->data[i];
    if (i + 1 < buf->length) {
        uint8_t u = buf->data[i + 1];
        if ((u == '\r' || u == '\n') && u != t) term = 2;
    }
    char *line = static_cast<char *>(malloc(i + 1));
    // On allocation failure the line's bytes are drained but its terminator stays, and null is
    // returned just as for no line.
    if (!line) {
        kavoz_Error("%s: out of memory", "kavoz_buffer_readline");
        kavoz_buffer_drain(buf, i);
        return nullptr;
    }
    memcpy(line, buf->data, i);
    line[i] = 0;
    kavoz_buffer_drain(buf, i + term);
    if (outlen) *outlen = i;
    return line;
}

// Moves all of src to the end of dst, leaving src empty. When dst holds nothing, the two storage
// blocks are swapped instead of copied. Callbacks stay with their records, and since swap does not
// notify, both are called here with the old and new lengths.
int kavoz_buffer_add_buffer(kavoz_buffer *dst, kavoz_buffer *src)
{
    if (!dst || !src) return -1;
    if (dst->length) {
        if (kavoz_buffer_add(dst, src->data, src->length) < 0) return -1;
        kavoz_buffer_drain(src, src->length);
        return 0;
    }
    uint64_t srclen = src->length;
    kavoz_buffer_swap(dst, src);
    if (src->cb) src->cb(src, srclen, 0, src->cbarg);
    if (dst->cb) dst->cb(dst, 0, dst->length, dst->cbarg);
    return 0;
}

// Hands the storage block to the caller, with the held bytes moved to its start and their count in
// outlen. The record is zeroed, including its callback, and the caller then frees the block. A
// buffer that never allocated returns null.
char *kavoz_buffer_to_string(kavoz_buffer *buf, uint64_t *outlen)
{
    if (!buf) {
        if (outlen) *outlen = 0;
        return nullptr;
    }
    kavoz_buffer_align(buf);
    char *s = reinterpret_cast<char *>(buf->alloc);
    if (outlen) *outlen = buf->length;
    memset(buf, 0, sizeof(*buf));
    return s;
}

// Swaps only the storage fields; cb and cbarg stay put, so each record keeps its callback. No
// callback fires.
void kavoz_buffer_swap(kavoz_buffer *a, kavoz_buffer *b)
{
    if (!a || !b) return;
    kavoz_buffer t = *a;
    a->data = b->data;
    a->alloc = b->alloc;
    a->misalign = b->misalign;
    a->capacity = b->capacity;
    a->length = b->length;
    b->data = t.data;
    b->alloc = t.alloc;
    b->misalign = t.misalign;
    b->capacity = t.capacity;
    b->length = t.length;
}

// Commits count bytes the caller wrote straight into the spare room after the data, for instance
// after expand. It fails unless misalign + length + count <= capacity, tested in a form that
// cannot wrap.
int kavoz_buffer_inc(kavoz_buffer *buf, uint64_t count)
{
    if (!buf) return -1;
    if (count > buf->capacity || buf->misalign + buf->length > buf->capacity - count) return -1;
    uint64_t old = buf->length;
    buf->length += count;
    notify(buf, old);
    return 0;
}

// Resets data to the allocation start and sets length, clamped to capacity, over whatever bytes
// lie there. Bytes drained from the front count as held again, as long as no align or growth has
// moved them.
void kavoz_buffer_rollback(kavoz_buffer *buf, uint64_t length)
{
    if (!buf) return;
    uint64_t old = buf->length;
    buf->data = buf->alloc;
    buf->misalign = 0;
    buf->length = length < buf->capacity ? length : buf->capacity;
    notify(buf, old);
}

// Pointer to the first occurrence of the byte sequence within the held data, found via memmem.
// Returns null for an empty pattern or one longer than the data. The pointer is only good until a
// call moves or reallocates the data.
uint8_t *kavoz_buffer_find(const kavoz_buffer *buf, const void *bytes, uint64_t len)
{
    if (!buf || !bytes || len == 0 || len > buf->length) return nullptr;
    return static_cast<uint8_t *>(memmem(buf->data, buf->length, bytes, len));
}

// Installs the change callback, replacing any earlier one; a null cb turns reporting off.
void kavoz_buffer_setcb(kavoz_buffer *buf, kavoz_buffer_cb_t cb, void *arg)
{
    if (!buf) return;
    buf->cb = cb;
    buf->cbarg = arg;
}

// ===========================================================================
// Counted string

kavoz_string *kavoz_string_new(kavoz_string *s, const char *text, uint64_t len)
{
    // A len of 0 with text measures the whole text. Null text with len 0 gives an empty string.
    if (text && len == 0) len = strlen(text);
    if (!text && len) return nullptr;
    // Keeps len + 1 from wrapping size_t.
    if (len >= SIZE_MAX) return nullptr;
    char *p = static_cast<char *>(malloc(static_cast<size_t>(len) + 1));
    if (!p) return nullptr;
    if (len) memcpy(p, text, len);
    p[len] = 0;
    // A given s is filled as is, so any text it held is not freed here; otherwise a heap record is
    // made.
    kavoz_string *rec = s ? s : static_cast<kavoz_string *>(malloc(sizeof(kavoz_string)));
    if (!rec) {
        free(p);
        return nullptr;
    }
    rec->len = len;
    rec->str = p;
    return rec;
}

kavoz_string *kavoz_string_set(kavoz_string *s, const char *text, uint64_t len)
{
    if (!s) return nullptr;
    if (text && len == 0) len = strlen(text);
    if (!text && len) return nullptr;
    // For the same length, the text is overwritten in place; memmove allows text that overlaps the
    // old characters.
    if (s->str && len == s->len) {
        if (len) memmove(s->str, text, len);
        s->str[len] = 0;
        return s;
    }
    // copy first: the new text may lie inside the old characters
    kavoz_string fresh;
    if (!kavoz_string_new(&fresh, text, len)) return nullptr;
    free(s->str);
    *s = fresh;
    return s;
}

// Frees the text and clears the record. A keep_record of zero also frees the record, which must
// then be a heap one.
void kavoz_string_free(kavoz_string *s, int keep_record)
{
    if (!s) return;
    free(s->str);
    s->str = nullptr;
    s->len = 0;
    if (!keep_record) free(s);
}

// ===========================================================================
// Strings

char *kavoz_str_add2(const char *a, size_t alen, const char *b, size_t blen, const char *c, size_t clen)
{
    // Joins up to three parts into one new heap string. With a = "ab" (length 0), b null and c =
    // "xyz" (length 2), the result is "abxy".
    const char *parts[3] = {a, b, c};
    size_t lens[3] = {alen, blen, clen};
    size_t total = 0;
    for (int i = 0; i < 3; i++) {
        if (!parts[i])
            lens[i] = 0;
        else if (lens[i] == 0)
            lens[i] = strlen(parts[i]);
        // Stops before total + 1 could wrap size_t.
        if (lens[i] > SIZE_MAX - 1 - total) return nullptr;
        total += lens[i];
    }
    char *out = static_cast<char *>(malloc(total + 1));
    if (!out) return nullptr;
    size_t pos = 0;
    for (int i = 0; i < 3; i++) {
        if (lens[i]) memcpy(out + pos, parts[i], lens[i]);
        pos += lens[i];
    }
    out[pos] = 0;
    return out;
}

char *kavoz_str_add(const char *a, size_t alen, const char *b, size_t blen)
{
    return kavoz_str_add2(a, alen, b, blen, nullptr, 0);
}

// Joins like kavoz_str_add and always frees a, even when the join fails and null is returned, so
// the caller's old pointer must not be used afterwards.
char *kavoz_str_add_free(char *a, size_t alen, const char *b, size_t blen)
{
    char *r = kavoz_str_add2(a, alen, b, blen, nullptr, 0);
    free(a);
    return r;
}

bool kavoz_str_replace(char **field, const char *text)
{
    if (!field) return false;
    char *copy = nullptr;
    if (text && !(copy = strdup(text))) return false;
    free(*field);
    *field = copy;
    return true;
}

// An empty prefix matches any string; a prefix longer than s never matches.
bool kavoz_str_start_with(const char *s, const char *prefix)
{
    if (!s || !prefix) return false;
    size_t sl = strlen(s), pl = strlen(prefix);
    return pl <= sl && memcmp(s, prefix, pl) == 0;
}

// An empty suffix matches any string; a suffix longer than s never matches.
bool kavoz_str_end_with(const char *s, const char *suffix)
{
    if (!s || !suffix) return false;
    size_t sl = strlen(s), xl = strlen(suffix);
    return xl <= sl && memcmp(s + sl - xl, suffix, xl) == 0;
}

// Matches the whole text, with '*' standing for any run of characters (empty included) and '?' for
// exactly one. Only the latest star is backtracked to: on a mismatch, that star is retried
// covering one more text character. For "a*c" against "abbc", the star first covers nothing, fails
// on 'b', and widens until 'c' meets 'c'.
bool kavoz_str_wild_match(const char *pattern, const char *text)
{
    if (!pattern || !text) return false;
    const char *p = pattern, *t = text;
    const char *star = nullptr, *resume = nullptr;
    while (*t) {
        if (*p == '*') {
            star = ++p;
            resume = t;
        } else if (*p && (*p == '?' || *p == *t)) {
            p++;
            t++;
        } else if (star) {
            p = star;
            t = ++resume;
        } else {
            return false;
        }
    }
    while (*p == '*') p++;
    // Once the text runs out, stars left in the pattern match nothing, so "ab*" matches "ab".
    return *p == 0;
}

// ===========================================================================
// Geometry and time

bool kavoz_poly_check_pt_in(int16_t x, int16_t y, const int16_t *xs, const int16_t *ys, int count)
{
    // Even-odd test counting edges that cross a ray running toward greater x from (x, y). An edge
    // counts only when exactly one end has a y greater than y. This also guarantees ys[j] - ys[i]
    // is non-zero for the division. For the square (0,0),(10,0),(10,10),(0,10) and point (5,5),
    // only the two vertical edges straddle, and only the one at x=10 lies right of 5, so the point
    // is inside.
    if (count <= 0 || !xs || !ys) return false;
    bool in = false;
    for (int i = 0, j = count - 1; i < count; j = i++) {
        if ((ys[i] > y) == (ys[j] > y)) continue;
        // 64-bit: the product of two 16-bit spans does not fit 32 bits
        int64_t cross = xs[i] + static_cast<int64_t>(y - ys[i]) * (xs[j] - xs[i]) / (ys[j] - ys[i]);
        // A vertical edge at or right of x also counts as a crossing.
        if ((xs[i] >= x && xs[i] == xs[j]) || cross > x) in = !in;
    }
    return in;
}

// Microseconds from the monotonic clock, unaffected by wall-clock changes, so only differences
// between readings are meaningful.
uint64_t kavoz_time_us(void)
{
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<uint64_t>(ts.tv_sec) * 1000000u + static_cast<uint64_t>(ts.tv_nsec) / 1000u;
}

uint64_t kavoz_time_ms(void) { return kavoz_time_us() / 1000u; }
