/*
 * Implements the tagged value the registry stores: nil, int, float, bool, owned strings, maps and
 * arrays, where maps and arrays own their children and kavoz_var_free releases a whole tree.
 * Storing into a map or array takes over the stored value's heap parts by bitwise copy and frees
 * what it replaces, so the caller must not free a value once stored; kavoz_var_copy makes a deep
 * copy when both sides must live on. Arrays keep a length slot at index 0 ahead of their elements.
 * kavoz_var_heap_bytes and kavoz_var_map_entry_bytes give the estimates the registry checks
 * against its limits.
 */
#include "svc/var.h"

#include <cstdlib>
#include <cstring>
#include <map>
#include <new>
#include <string>

// Ordered by key, so kavoz_var_map_foreach visits keys in sorted order.
struct kavoz_var_map {
    std::map<std::string, kavoz_var> items;
};

// ---- values ----

void kavoz_var_nil(kavoz_var *v) { memset(v, 0, sizeof(*v)); }

// Each constructor starts from kavoz_var_nil, so union bytes the type does not use are zero.
void kavoz_var_int(kavoz_var *v, int32_t i)
{
    kavoz_var_nil(v);
    v->type = KAVOZ_VAR_INT;
    v->i = i;
}

void kavoz_var_float(kavoz_var *v, float f)
{
    kavoz_var_nil(v);
    v->type = KAVOZ_VAR_FLOAT;
    v->f = f;
}

void kavoz_var_bool(kavoz_var *v, bool b)
{
    kavoz_var_nil(v);
    v->type = KAVOZ_VAR_BOOL;
    v->b = b ? 1 : 0;
}

// Always owns a NUL-terminated heap copy. Length 0 with text takes strlen, so ("abc", 0) stores 3
// characters in 4 bytes; a given length may include zero bytes; null text with length 0 stores an
// empty string, and null text with a length fails.
bool kavoz_var_string(kavoz_var *v, const char *text, size_t len)
{
    kavoz_var_nil(v);
    if (len == 0 && text) len = strlen(text);
    if (len > 0 && !text) return false;
    char *s = (char *)malloc(len + 1);
    if (!s) return false;
    if (len) memcpy(s, text, len);
    s[len] = 0;
    v->type = KAVOZ_VAR_STRING;
    v->s.len = len;
    v->s.str = s;
    return true;
}

bool kavoz_var_new_map(kavoz_var *v)
{
    kavoz_var_nil(v);
    kavoz_var_map *m = kavoz_var_map_new();
    if (!m) return false;
    v->type = KAVOZ_VAR_MAP;
    v->m = m;
    return true;
}

// On failure the record is reset to nil so kavoz_var_free has nothing to release.
bool kavoz_var_new_array(kavoz_var *v, int32_t count)
{
    kavoz_var_nil(v);
    v->type = KAVOZ_VAR_ARRAY;
    if (!kavoz_var_array_init(&v->a, count)) {
        kavoz_var_nil(v);
        return false;
    }
    return true;
}

// Releases only what the type owns and leaves nil behind, so freeing the same record again does
// nothing.
void kavoz_var_free(kavoz_var *v)
{
    if (!v) return;
    switch (v->type) {
    case KAVOZ_VAR_STRING: free(v->s.str); break;
    case KAVOZ_VAR_MAP: kavoz_var_map_delete(v->m); break;
    case KAVOZ_VAR_ARRAY: kavoz_var_array_clr(&v->a); break;
    default: break;
    }
    kavoz_var_nil(v);
}

// Estimates one std::map node; real sizes depend on the library, but the registry uses this same
// figure when adding and when subtracting, so the count stays consistent. Key "ssid" adds 5 bytes
// for its characters and terminator.
size_t kavoz_var_map_entry_bytes(size_t keyLength, size_t valueBytes)
{
    // A tree node: links and colour, the key object and its characters, the record.
    return 4 * sizeof(void *) + sizeof(std::string) + keyLength + 1 + sizeof(kavoz_var) + valueBytes;
}

// Sums recursively: a string counts len + 1, a map its own record plus one node estimate per
// entry, an array count + 1 slots plus its elements, where slot 0 holds only an int.
size_t kavoz_var_heap_bytes(const kavoz_var *v)
{
    if (!v) return 0;
    switch (v->type) {
    case KAVOZ_VAR_STRING: return v->s.str ? v->s.len + 1 : 0;
    case KAVOZ_VAR_MAP: {
        if (!v->m) return 0;
        size_t n = sizeof(kavoz_var_map);
        for (const auto &kv : v->m->items)
            n += kavoz_var_map_entry_bytes(kv.first.size(), kavoz_var_heap_bytes(&kv.second));
        return n;
    }
    case KAVOZ_VAR_ARRAY: {
        if (!v->a.items) return 0;
        size_t n = (static_cast<size_t>(v->a.count) + 1) * sizeof(kavoz_var);
        for (int32_t i = 1; i <= v->a.count; i++) n += kavoz_var_heap_bytes(&v->a.items[i]);
        return n;
    }
    default: return 0;
    }
}

void kavoz_svc_var_free(kavoz_svc_var *sv)
{
    if (sv) kavoz_var_free(&sv->value);
}

namespace {
struct copy_ctx {
    kavoz_var_map *dst;
    bool ok;
};
} // namespace

// Deep-copies into `dst`, overwriting it without freeing. A null source gives nil, an empty or
// unallocated string a new empty string, and scalars are copied bitwise; on any failure the
// partial copy is freed and `dst` is left nil.
bool kavoz_var_copy(kavoz_var *dst, const kavoz_var *src)
{
    kavoz_var_nil(dst);
    if (!src) return true;
    switch (src->type) {
    case KAVOZ_VAR_STRING:
        if (!src->s.str || src->s.len == 0) return kavoz_var_string(dst, "", 0);
        return kavoz_var_string(dst, src->s.str, src->s.len);
    case KAVOZ_VAR_MAP: {
        if (!kavoz_var_new_map(dst)) return false;
        copy_ctx ctx{dst->m, true};
        // The lambda has no captures, so it converts to the plain function pointer foreach
        // expects; the context carries the target map and the failure flag, and returning false
        // stops the walk.
        kavoz_var_map_foreach(
            src->m,
            [](void *arg, const char *key, kavoz_var *value) {
                copy_ctx *c = (copy_ctx *)arg;
                kavoz_var tmp;
                if (!kavoz_var_copy(&tmp, value)) {
                    c->ok = false;
                    return false;
                }
                if (!kavoz_var_map_set(c->dst, key, &tmp)) {
                    kavoz_var_free(&tmp);
                    c->ok = false;
                    return false;
                }
                return true;
            },
            &ctx);
        if (!ctx.ok) kavoz_var_free(dst);
        return ctx.ok;
    }
    case KAVOZ_VAR_ARRAY: {
        if (!kavoz_var_new_array(dst, src->a.count)) return false;
        for (int32_t i = 0; i < src->a.count; i++) {
            if (!kavoz_var_copy(&dst->a.items[i + 1], &src->a.items[i + 1])) {
                kavoz_var_free(dst);
                return false;
            }
        }
        return true;
    }
    default: *dst = *src; return true;
    }
}

// Compares by value, recursively: maps by size and then each key's value, arrays element by
// element. Two nulls are equal; floats use ==, so NaN never equals itself and 0.0 equals -0.0.
bool kavoz_var_equal(const kavoz_var *a, const kavoz_var *b)
{
    if (!a || !b) return a == b;
    if (a->type != b->type) return false;
    switch (a->type) {
    case KAVOZ_VAR_NIL: return true;
    case KAVOZ_VAR_FLOAT: return a->f == b->f;
    case KAVOZ_VAR_BOOL: return a->b == b->b;
    case KAVOZ_VAR_INT: return a->i == b->i;
    case KAVOZ_VAR_STRING: return a->s.len == b->s.len && (a->s.len == 0 || memcmp(a->s.str, b->s.str, a->s.len) == 0);
    case KAVOZ_VAR_MAP: {
        if (a->m->items.size() != b->m->items.size()) return false;
        for (const auto &kv : a->m->items) {
            auto it = b->m->items.find(kv.first);
            if (it == b->m->items.end() || !kavoz_var_equal(&kv.second, &it->second)) return false;
        }
        return true;
    }
    case KAVOZ_VAR_ARRAY:
        if (a->a.count != b->a.count) return false;
        for (int32_t i = 1; i <= a->a.count; i++)
            if (!kavoz_var_equal(&a->a.items[i], &b->a.items[i])) return false;
        return true;
    default: return false;
    }
}

// ---- maps ----

kavoz_var_map *kavoz_var_map_new(void) { return new (std::nothrow) kavoz_var_map(); }

// Frees every child tree before the map itself.
void kavoz_var_map_delete(kavoz_var_map *m)
{
    if (!m) return;
    for (auto &kv : m->items) kavoz_var_free(&kv.second);
    delete m;
}

kavoz_var *kavoz_var_map_get(const kavoz_var_map *m, const char *key)
{
    if (!m || !key) return nullptr;
    auto it = m->items.find(key);
    return it == m->items.end() ? nullptr : const_cast<kavoz_var *>(&it->second);
}

// Stores a bitwise copy of *value after freeing any value already under the key, and returns the
// stored slot. On allocation failure it returns null having taken nothing, so the caller still
// owns *value.
kavoz_var *kavoz_var_map_set(kavoz_var_map *m, const char *key, const kavoz_var *value)
{
    if (!m || !key || !value) return nullptr;
    kavoz_var copy = *value;
    try {
        auto it = m->items.find(key);
        if (it != m->items.end()) {
            kavoz_var_free(&it->second);
            it->second = copy;
            return &it->second;
        }
        auto res = m->items.emplace(std::string(key), copy);
        return &res.first->second;
    } catch (const std::bad_alloc &) {
        return nullptr;
    }
}

bool kavoz_var_map_remove(kavoz_var_map *m, const char *key)
{
    if (!m || !key) return false;
    auto it = m->items.find(key);
    if (it == m->items.end()) return false;
    kavoz_var_free(&it->second);
    m->items.erase(it);
    return true;
}

size_t kavoz_var_map_size(const kavoz_var_map *m) { return m ? m->items.size() : 0; }

// Stops as soon as fn returns false; values are handed out mutable even through a const map.
void kavoz_var_map_foreach(const kavoz_var_map *m, bool (*fn)(void *arg, const char *key, kavoz_var *value), void *arg)
{
    if (!m || !fn) return;
    for (auto &kv : const_cast<kavoz_var_map *>(m)->items)
        if (!fn(arg, kv.first.c_str(), &kv.second)) return;
}

// ---- arrays ----

// Reallocates the storage to exactly count + 1 slots; new slots are nil.
static bool array_storage(kavoz_var_array *a, int32_t count)
{
    if (count < 0 || count > KAVOZ_VAR_ARRAY_MAX) return false;
    // With no storage yet `old` is -1, so slot 0 is initialised as well.
    int32_t old = a->items ? a->count : -1;
    size_t slots = (size_t)count + 1;
    kavoz_var *items = (kavoz_var *)realloc(a->items, slots * sizeof(kavoz_var));
    if (!items) return false;
    for (int32_t i = old + 1; i <= count; i++) kavoz_var_nil(&items[i]);
    a->items = items;
    a->count = count;
    kavoz_var_int(&items[0], count);
    return true;
}

bool kavoz_var_array_init(kavoz_var_array *a, int32_t count)
{
    a->count = 0;
    a->items = nullptr;
    // A negative count becomes an empty array that still has its length slot.
    return array_storage(a, count < 0 ? 0 : count);
}

// Returns false for the current length when storage exists, so callers handle that case
// themselves; the same length without storage only allocates. Elements past the new length are
// freed before the block changes.
bool kavoz_var_array_resize(kavoz_var_array *a, int32_t count)
{
    if (!a || count < 0 || count > KAVOZ_VAR_ARRAY_MAX || (count == a->count && a->items)) return false;
    if (count == a->count) // no storage yet: only the length view is missing
        return array_storage(a, count);
    for (int32_t i = count + 1; i <= a->count; i++) kavoz_var_free(&a->items[i]);
    if (count < a->count && a->items) {
        // Shrinking keeps the old storage if the smaller block cannot be had.
        kavoz_var *items = (kavoz_var *)realloc(a->items, ((size_t)count + 1) * sizeof(kavoz_var));
        if (items) a->items = items;
        a->count = count;
        kavoz_var_int(&a->items[0], count);
        return true;
    }
    return array_storage(a, count);
}

// `index` is 0-based and maps to slot index + 1; out of range or no storage gives null.
kavoz_var *kavoz_var_array_get(const kavoz_var_array *a, int32_t index)
{
    if (!a || !a->items || index < 0 || index >= a->count) return nullptr;
    return &a->items[index + 1];
}

// Takes over *value's heap parts and frees the old element; an out-of-range index fails without
// taking anything.
bool kavoz_var_array_set(kavoz_var_array *a, int32_t index, const kavoz_var *value)
{
    kavoz_var *slot = kavoz_var_array_get(a, index);
    if (!slot || !value) return false;
    kavoz_var copy = *value;
    kavoz_var_free(slot);
    *slot = copy;
    return true;
}

// Grows by one and stores at the new last position: count 2 becomes 3 and the value lands at index
// 2, slot 3.
bool kavoz_var_array_add(kavoz_var_array *a, const kavoz_var *value)
{
    if (!a || !value || !kavoz_var_array_resize(a, a->count + 1)) return false;
    return kavoz_var_array_set(a, a->count - 1, value);
}

void kavoz_var_array_clr(kavoz_var_array *a)
{
    if (!a) return;
    if (a->items) {
        for (int32_t i = 1; i <= a->count; i++) kavoz_var_free(&a->items[i]);
        free(a->items);
    }
    a->items = nullptr;
    a->count = 0;
}

// Inserts at the front. A non-negative maximum first cuts a longer array to that length. An empty
// array gains one element; otherwise the last element is freed and the rest move up one slot, so
// the length stays: [a, b, c] pushed with d becomes [d, a, b].
bool kavoz_var_array_push(kavoz_var_array *a, const kavoz_var *value, int32_t maximum)
{
    if (!a || !value) return false;
    if (maximum >= 0 && a->count > maximum) kavoz_var_array_resize(a, maximum);
    if (a->count == 0) return kavoz_var_array_add(a, value);
    kavoz_var copy = *value;
    kavoz_var_free(&a->items[a->count]);
    memmove(&a->items[2], &a->items[1], (size_t)(a->count - 1) * sizeof(kavoz_var));
    a->items[1] = copy;
    return true;
}

// Returns slot 0, allocating storage first when the array has none; null only for a null array or
// a failed allocation.
kavoz_var *kavoz_var_array_lenview(kavoz_var_array *a)
{
    if (!a) return nullptr;
    if (!a->items && !array_storage(a, a->count < 0 ? 0 : a->count)) return nullptr;
    return &a->items[0];
}
