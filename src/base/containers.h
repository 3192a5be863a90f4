#pragma once
// Plain containers used across the engine: a string-keyed hash map storing
// values by copy, a growable pointer array with an element destructor, a
// growable byte buffer with a change callback, a counted string, string
// joining and matching helpers, a point-in-polygon test and monotonic time.
// None of them lock; owners guard containers shared between threads.

#include <stddef.h>
#include <stdint.h>

// ---------------------------------------------------------------------------
// Hash map (a zeroed record is an empty map)

typedef void (*kavoz_hashmap_dtor_t)(void *value);

typedef struct kavoz_hashmap_node {
    uint32_t hash;
    void *value;                     // points into this node, behind the key
    struct kavoz_hashmap_node *next; // next node of the same bucket
    // key characters with NUL, padded to a multiple of 8, then the value bytes
} kavoz_hashmap_node;

typedef struct kavoz_hashmap {
    kavoz_hashmap_node **buckets;
    uint32_t nbuckets; // a power of two, or 0
    uint32_t nnodes;
    kavoz_hashmap_dtor_t dtor; // called with a pointer to a stored value; may be null
} kavoz_hashmap;

typedef struct kavoz_hashmap_iter_t {
    uint32_t bucketidx;
    kavoz_hashmap_node *node;
} kavoz_hashmap_iter_t;

void *kavoz_hashmap_get_(kavoz_hashmap *m, const char *key);
kavoz_hashmap_node **kavoz_hashmap_getref(kavoz_hashmap *m, const char *key);
void *kavoz_hashmap_set_(kavoz_hashmap *m, const char *key, const void *value, size_t vsize);
void kavoz_hashmap_remove_(kavoz_hashmap *m, const char *key);
uint32_t kavoz_hashmap_size_(const kavoz_hashmap *m);
bool kavoz_hashmap_isempty_(const kavoz_hashmap *m);
void kavoz_hashmap_deinit_(kavoz_hashmap *m);
kavoz_hashmap_iter_t kavoz_hashmap_iter_(void);
const char *kavoz_hashmap_next_(kavoz_hashmap *m, kavoz_hashmap_iter_t *iter);
uint32_t kavoz_hashmap_hash(const char *key);

// ---------------------------------------------------------------------------
// Pointer array

typedef void (*kavoz_array_dtor_t)(void *element);
typedef int (*kavoz_array_cmp_t)(const void *element, const void *key);

typedef struct kavoz_array {
    kavoz_array_dtor_t dtor; // may be null
    uint64_t capacity;
    uint64_t count;
    void **items; // slots between count and capacity are null
} kavoz_array;

bool kavoz_array_init(kavoz_array *a, kavoz_array_dtor_t dtor, uint64_t capacity);
bool kavoz_array_resize(kavoz_array *a, uint64_t count);
bool kavoz_array_add(kavoz_array *a, void *element);
void *kavoz_array_get(const kavoz_array *a, uint64_t index);
bool kavoz_array_set(kavoz_array *a, uint64_t index, void *element);
bool kavoz_array_del(kavoz_array *a, uint64_t index);
void kavoz_array_clr(kavoz_array *a);
int64_t kavoz_array_find_idx(const kavoz_array *a, const void *key, kavoz_array_cmp_t cmp);
void *kavoz_array_find(const kavoz_array *a, const void *key, kavoz_array_cmp_t cmp);

// ---------------------------------------------------------------------------
// Byte buffer

struct kavoz_buffer;
typedef void (*kavoz_buffer_cb_t)(struct kavoz_buffer *buf, uint64_t oldlen, uint64_t newlen, void *arg);

typedef struct kavoz_buffer {
    uint8_t *data;     // current data start
    uint8_t *alloc;    // allocation start
    uint64_t misalign; // data - alloc
    uint64_t capacity; // bytes allocated
    uint64_t length;   // bytes held
    kavoz_buffer_cb_t cb;
    void *cbarg;
} kavoz_buffer;

kavoz_buffer *kavoz_buffer_new(kavoz_buffer *buf);
void kavoz_buffer_free(kavoz_buffer *buf, int keep_record);
int kavoz_buffer_add(kavoz_buffer *buf, const void *data, uint64_t len);
int kavoz_buffer_expand(kavoz_buffer *buf, uint64_t extra);
void kavoz_buffer_drain(kavoz_buffer *buf, uint64_t count);
uint64_t kavoz_buffer_remove(kavoz_buffer *buf, void *dst, uint64_t count);
char *kavoz_buffer_readline(kavoz_buffer *buf, uint64_t *outlen);
int kavoz_buffer_add_buffer(kavoz_buffer *dst, kavoz_buffer *src);
char *kavoz_buffer_to_string(kavoz_buffer *buf, uint64_t *outlen);
void kavoz_buffer_align(kavoz_buffer *buf);
void kavoz_buffer_swap(kavoz_buffer *a, kavoz_buffer *b);
int kavoz_buffer_inc(kavoz_buffer *buf, uint64_t count);
void kavoz_buffer_rollback(kavoz_buffer *buf, uint64_t length);
uint8_t *kavoz_buffer_find(const kavoz_buffer *buf, const void *bytes, uint64_t len);
void kavoz_buffer_setcb(kavoz_buffer *buf, kavoz_buffer_cb_t cb, void *arg);

// ---------------------------------------------------------------------------
// Counted string

typedef struct kavoz_string {
    uint64_t len;
    char *str; // len + 1 bytes, NUL-terminated
} kavoz_string;

kavoz_string *kavoz_string_new(kavoz_string *s, const char *text, uint64_t len);
kavoz_string *kavoz_string_set(kavoz_string *s, const char *text, uint64_t len);
void kavoz_string_free(kavoz_string *s, int keep_record);

// ---------------------------------------------------------------------------
// Strings (a null string counts as empty; a length of 0 means strlen)

char *kavoz_str_add(const char *a, size_t alen, const char *b, size_t blen);
char *kavoz_str_add_free(char *a, size_t alen, const char *b, size_t blen);
char *kavoz_str_add2(const char *a, size_t alen, const char *b, size_t blen, const char *c, size_t clen);
// Replaces the heap text in *field by a copy of `text` (null for null),
// copying first so `text` may point into the old text. False, with *field
// unchanged, when the copy cannot be made.
bool kavoz_str_replace(char **field, const char *text);
bool kavoz_str_start_with(const char *s, const char *prefix);
bool kavoz_str_end_with(const char *s, const char *suffix);
bool kavoz_str_wild_match(const char *pattern, const char *text);

// ---------------------------------------------------------------------------
// Geometry and time

bool kavoz_poly_check_pt_in(int16_t x, int16_t y, const int16_t *xs, const int16_t *ys, int count);
uint64_t kavoz_time_us(void);
uint64_t kavoz_time_ms(void);
