#pragma once
// Tagged service values: the tree the service registry holds.
//
// A kavoz_var is a plain record copied by value; its heap parts (string
// characters, map, array storage) belong to whoever holds the record and are
// released with kavoz_var_free. Storing a value into a map, an array or the
// registry hands its heap parts over to the container.

#include <cstddef>
#include <cstdint>

#include "base/containers.h"

enum kavoz_var_type : int32_t {
    KAVOZ_VAR_NIL = 0,
    KAVOZ_VAR_FLOAT = 1,
    KAVOZ_VAR_BOOL = 2,
    KAVOZ_VAR_INT = 3,
    KAVOZ_VAR_STRING = 4,
    KAVOZ_VAR_MAP = 5,
    KAVOZ_VAR_ARRAY = 6,
};

// Largest element count an array value may reach. Stores that would grow an
// array past it fail instead of asking for unbounded memory.
#define KAVOZ_VAR_ARRAY_MAX (1 << 20)

struct kavoz_var;
struct kavoz_var_map; // string-keyed map of kavoz_var, values at fixed addresses

// Array part. The element storage holds count + 1 records: slot 0 is the
// length view (an integer value equal to count, which the path component "n"
// resolves to), slots 1..count the elements. Storage is null only for an
// array that never held anything.
struct kavoz_var_array {
    int32_t count;
    kavoz_var *items;
};

struct kavoz_var {
    int32_t type; // kavoz_var_type
    union {
        float f;
        uint8_t b;
        int32_t i;
        kavoz_string s; // embedded zero bytes are kept
        kavoz_var_map *m;
        kavoz_var_array a;
    };
};

// A top-level service entry.
struct kavoz_svc_var {
    int32_t change; // change number the entry was added with
    int32_t second; // 0 for every entry the system creates
    kavoz_var value;
};

// ---- values ----
void kavoz_var_free(kavoz_var *v); // releases heap parts; the record becomes nil
void kavoz_svc_var_free(kavoz_svc_var *sv);
void kavoz_var_nil(kavoz_var *v); // plain set, no freeing
void kavoz_var_int(kavoz_var *v, int32_t i);
void kavoz_var_float(kavoz_var *v, float f);
void kavoz_var_bool(kavoz_var *v, bool b);
// A copy of `len` bytes of `text` (len 0 takes strlen of a non-null text). False when out of memory.
bool kavoz_var_string(kavoz_var *v, const char *text, size_t len);
bool kavoz_var_new_map(kavoz_var *v); // an empty map
bool kavoz_var_new_array(kavoz_var *v, int32_t count);
// Deep copy of src into dst (dst is overwritten, not freed). False when out of memory (dst nil).
bool kavoz_var_copy(kavoz_var *dst, const kavoz_var *src);
// Heap bytes a value owns (string characters, map nodes with their keys,
// array storage, and all that its elements own in turn); the record itself
// is not counted.
size_t kavoz_var_heap_bytes(const kavoz_var *v);
// Heap bytes of one map entry under a key of `keyLength` characters whose
// value owns `valueBytes`.
size_t kavoz_var_map_entry_bytes(size_t keyLength, size_t valueBytes);
// Structural equality (float compare by value, maps by key set).
bool kavoz_var_equal(const kavoz_var *a, const kavoz_var *b);

// ---- maps (value of type KAVOZ_VAR_MAP) ----
kavoz_var_map *kavoz_var_map_new(void);
void kavoz_var_map_delete(kavoz_var_map *m); // frees every value, then the map
kavoz_var *kavoz_var_map_get(const kavoz_var_map *m, const char *key);
// Stores `value` by copy under `key`, destroying an older value; the map takes
// the value's heap parts. Null on failure, and the caller keeps the value.
kavoz_var *kavoz_var_map_set(kavoz_var_map *m, const char *key, const kavoz_var *value);
bool kavoz_var_map_remove(kavoz_var_map *m, const char *key);
size_t kavoz_var_map_size(const kavoz_var_map *m);
// Calls fn for each key in key order until it returns false. The map must not change meanwhile.
void kavoz_var_map_foreach(const kavoz_var_map *m, bool (*fn)(void *arg, const char *key, kavoz_var *value), void *arg);

// ---- arrays (array part of a value of type KAVOZ_VAR_ARRAY) ----
bool kavoz_var_array_init(kavoz_var_array *a, int32_t count);            // count nil elements
bool kavoz_var_array_resize(kavoz_var_array *a, int32_t count);          // equal count: false
kavoz_var *kavoz_var_array_get(const kavoz_var_array *a, int32_t index); // 0-based, null outside
bool kavoz_var_array_set(kavoz_var_array *a, int32_t index, const kavoz_var *value);
bool kavoz_var_array_add(kavoz_var_array *a, const kavoz_var *value);
void kavoz_var_array_clr(kavoz_var_array *a);
// Newest-first ring of at most `maximum` values (see the registry docs).
bool kavoz_var_array_push(kavoz_var_array *a, const kavoz_var *value, int32_t maximum);
// The length view: an integer value equal to the count (null when out of memory).
kavoz_var *kavoz_var_array_lenview(kavoz_var_array *a);
