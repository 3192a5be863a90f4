/*
 * Keeps the registry's state behind one pointer: a non-recursive lock with its owning thread, the
 * service trees keyed by top-level name, the request interfaces keyed by name, a running heap-byte
 * estimate, and a fixed event ring with its own lock. Public calls split a dotted path into a
 * stack buffer first, then take the main lock through kavoz_svc_guard and run the matching _l_
 * routine. Reads walk maps by key and arrays by 1-based index, with "n" naming an array's length.
 * Writes create missing maps along the way and check each change against a byte limit before
 * making it. When both locks are held, the main lock is taken first.
 */
#include "svc/registry.h"

#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <mutex>
#include <new>
#include <string>
#include <thread>
#include <vector>

#include "base/log.h"

// Allocated by kavoz_svc_init and deleted by kavoz_svc_deinit; while the registry's pointer is
// null, every call that takes the registry returns its failure value.
struct kavoz_svc_state {
    std::mutex mu;
    // Thread holding `mu`; lets a nested call from the same thread fail
    // instead of deadlocking on the non-recursive lock.
    std::atomic<std::thread::id> owner{};

    // Top-level name to service entry; the entries own their value trees, which kavoz_svc_clr
    // frees.
    std::map<std::string, kavoz_svc_var> services;
    // Only pointers are kept, so clearing this map never frees an interface record.
    std::map<std::string, kavoz_inf *> infs;
    size_t bytes = 0; // heap bytes of the stored values, as kavoz_svc_add and kavoz_svc_set left them

    // Event queue: fixed ring of 128-byte records with its own lock; never blocks.
    std::mutex qmu;
    // Sized once by kavoz_svc_init; an empty ring makes every push fail, so the modulo by its size
    // is never taken by zero.
    std::vector<kavoz_svc_event> ring;
    // `head` is the slot of the oldest queued event and `held` the number queued from there,
    // wrapping at the ring's size.
    size_t head = 0;
    size_t held = 0;
};

// ---- lifecycle and lock ----

void kavoz_svc_init(kavoz_svc *registry, int eventCount)
{
    if (!registry) return;
    // Initialising twice releases the previous state first, so earlier values, interfaces and
    // queued events are gone.
    if (registry->st) kavoz_svc_deinit(registry);
    kavoz_svc_state *st = new (std::nothrow) kavoz_svc_state();
    if (!st) return;
    // A failed ring allocation still yields a working registry, only without an event queue; a
    // count of 0 or less does the same.
    if (eventCount > 0) {
        try {
            st->ring.resize((size_t)eventCount);
        } catch (const std::bad_alloc &) {
            st->ring.clear();
        }
    }
    registry->st = st;
}

// Returns whether this call now holds the lock. A thread that already holds it gets false at once,
// so a nested guarded call fails instead of hanging.
bool kavoz_svc_lock(kavoz_svc *registry)
{
    if (!registry || !registry->st) return false;
    kavoz_svc_state *st = registry->st;
    if (st->owner.load() == std::this_thread::get_id()) return false; // already held by this thread
    // std::mutex::lock reports errors as exceptions; any of them becomes false here.
    try {
        st->mu.lock();
    } catch (...) {
        return false;
    }
    st->owner.store(std::this_thread::get_id());
    return true;
}

// Does nothing unless the calling thread holds the lock; the owner is cleared before unlocking so
// the next holder never finds a stale id.
void kavoz_svc_unlock(kavoz_svc *registry)
{
    if (!registry || !registry->st) return;
    kavoz_svc_state *st = registry->st;
    if (st->owner.load() != std::this_thread::get_id()) return; // not ours to release
    st->owner.store(std::thread::id());
    st->mu.unlock();
}

// Both locks are held here, main first, the same order as kavoz_svc_push_event. The ring is
// released, not just emptied, so after a clear every push fails until kavoz_svc_init runs again.
void kavoz_svc_clr(kavoz_svc *registry)
{
    kavoz_svc_guard guard(registry);
    if (!guard.held()) return;
    kavoz_svc_state *st = registry->st;
    for (auto &kv : st->services) kavoz_svc_var_free(&kv.second);
    st->services.clear();
    st->bytes = 0;
    st->infs.clear();
    std::lock_guard<std::mutex> q(st->qmu);
    st->ring.clear();
    st->ring.shrink_to_fit();
    st->head = st->held = 0;
}

// The state is deleted only after kavoz_svc_clr has released the lock, so no guard of this thread
// still refers to it.
void kavoz_svc_deinit(kavoz_svc *registry)
{
    if (!registry || !registry->st) return;
    kavoz_svc_clr(registry);
    delete registry->st;
    registry->st = nullptr;
}

// ---- paths ----

int kavoz_svc_split_path(const char *path, size_t length, char *scratch, size_t scratchSize, char **components,
                         int capacity)
{
    // Capacity below 3 could not hold one component, the end marker and the slot the component
    // limit below keeps free.
    if (!path || !scratch || !components || capacity < 3) return 0;
    if (length == 0) length = strnlen(path, KAVOZ_SVC_PATH_MAX);
    // Both limits leave room for the terminator written at scratch[length].
    if (length == 0 || length >= KAVOZ_SVC_PATH_MAX || length >= scratchSize) return 0;
    if (memchr(path, 0, length)) return 0;
    memcpy(scratch, path, length);
    // Only one trailing dot is dropped: "a." gives ["a"], "a.." ends in an empty component and
    // fails, and "." becomes empty and fails.
    if (scratch[length - 1] == '.') length--; // a trailing dot is ignored
    scratch[length] = 0;
    if (length == 0) return 0;

    int n = 0;
    char *p = scratch;
    // Each dot is overwritten with a terminator so the components point into scratch;
    // "sys.wifi.ssid" gives ["sys", "wifi", "ssid", null] and returns 3, while "sys..ssid" meets
    // an empty component and returns 0.
    for (;;) {
        char *dot = strchr(p, '.');
        if (dot) *dot = 0;
        // With capacity 16 at most 14 components are accepted; a 15th returns 0 before anything is
        // stored for it.
        if (*p == 0 || n >= capacity - 2) return 0;
        components[n++] = p;
        if (!dot) break;
        p = dot + 1;
    }
    components[n] = nullptr;
    return n;
}

// Matches whole components only: "sys.wifi" selects "sys.wifi" and "sys.wifi.ssid" but not
// "sys.wifis".
bool kavoz_svc_path_match(const char *subscribed, const char *eventPath)
{
    if (!subscribed) return true;
    if (!eventPath) return false;
    size_t n = strlen(subscribed);
    return strncmp(subscribed, eventPath, n) == 0 && (eventPath[n] == 0 || eventPath[n] == '.');
}

// A 1-based array index written in decimal digits only; 0 when it is not one.
static int32_t parse_index(const char *s)
{
    // Leading zeros are accepted ("01" is 1), while "0", signs and spaces give 0; checking after
    // each digit keeps the 64-bit accumulator from overflowing.
    if (!s || !*s) return 0;
    int64_t v = 0;
    for (; *s; s++) {
        if (*s < '0' || *s > '9') return 0;
        v = v * 10 + (*s - '0');
        if (v > INT32_MAX) return 0;
    }
    return (int32_t)v;
}

// One step into `cur` for reading.
static kavoz_var *step_get(kavoz_var *cur, const char *comp)
{
    // Arrays answer "n" with their length slot, created on demand when the array has no storage
    // yet; any other component must be a 1-based index, so "0" resolves to null. Scalars have no
    // children.
    switch (cur->type) {
    case KAVOZ_VAR_MAP: return kavoz_var_map_get(cur->m, comp);
    case KAVOZ_VAR_ARRAY: {
        if (strcmp(comp, "n") == 0) return kavoz_var_array_lenview(&cur->a);
        int32_t idx = parse_index(comp);
        return idx >= 1 ? kavoz_var_array_get(&cur->a, idx - 1) : nullptr;
    }
    default: return nullptr;
    }
}

// ---- services ----

namespace {

// The byte count after a change of `grow` bytes more and `shrink` fewer
// (never below 0).
void recount(kavoz_svc_state *st, size_t grow, size_t shrink)
{
    st->bytes += grow;
    // The subtraction is clamped, so an estimate that ran low ends at 0 instead of wrapping to a
    // huge size_t.
    st->bytes -= shrink < st->bytes ? shrink : st->bytes;
}

// Whether growing by `grow` and shrinking by `shrink` keeps the count within `limit`.
bool fits(const kavoz_svc_state *st, size_t grow, size_t shrink, size_t limit)
{
    // Only net growth is checked; a change that frees at least as much as it adds passes even
    // above the limit. Example: bytes 900, limit 1000, grow 150, shrink 40 gives 1010 and fails.
    return grow <= shrink || st->bytes + (grow - shrink) <= limit;
}

} // namespace

// Returns 0 when the lock cannot be taken, including from the thread that already holds it.
size_t kavoz_svc_bytes(kavoz_svc *registry)
{
    kavoz_svc_guard guard(registry);
    return guard.held() ? registry->st->bytes : 0;
}

// Stores *entry by assignment under `name`, freeing any entry already there. The limit is checked
// before the old value is freed, so a refused add leaves the stored entry and the byte count
// unchanged.
int kavoz_svc_add(kavoz_svc *registry, const char *name, const kavoz_svc_var *entry, size_t limit)
{
    if (!name || !*name || !entry) return -1;
    kavoz_svc_guard guard(registry);
    if (!guard.held()) return -1;
    kavoz_svc_state *st = registry->st;
    auto &services = st->services;
    size_t grow = kavoz_var_map_entry_bytes(strlen(name), kavoz_var_heap_bytes(&entry->value));
    try {
        auto it = services.find(name);
        if (it != services.end()) {
            // Replacing charges only the difference between the new entry and the old one.
            size_t shrink = kavoz_var_map_entry_bytes(it->first.size(), kavoz_var_heap_bytes(&it->second.value));
            if (!fits(st, grow, shrink, limit)) return -1;
            kavoz_svc_var_free(&it->second);
            it->second = *entry;
            recount(st, grow, shrink);
        } else {
            if (!fits(st, grow, 0, limit)) return -1;
            services.emplace(std::string(name), *entry);
            recount(st, grow, 0);
        }
    } catch (const std::bad_alloc &) {
        return -1;
    }
    return 0;
}

// Walks components[1..] from the top-level value, stopping at the first step that finds nothing.
// `*entry` is set as soon as the service exists, so callers can tell a missing service (entry
// null) from a missing field (entry set, result null).
kavoz_var *_l_kavoz_svc_get(kavoz_svc *registry, kavoz_svc_var **entry, char **components)
{
    if (entry) *entry = nullptr;
    if (!registry || !registry->st || !components || !components[0]) return nullptr;
    auto &services = registry->st->services;
    auto it = services.find(components[0]);
    if (it == services.end()) return nullptr;
    if (entry) *entry = &it->second;
    kavoz_var *cur = &it->second.value;
    for (int i = 1; cur && components[i]; i++) cur = step_get(cur, components[i]);
    return cur;
}

// Needs the lock held; an invalid path and one that does not resolve both give null.
kavoz_var *_l_kavoz_svc_pathget(kavoz_svc *registry, const char *path)
{
    char scratch[KAVOZ_SVC_PATH_MAX];
    char *comps[KAVOZ_SVC_PATH_SLOTS];
    if (!kavoz_svc_split_path(path, 0, scratch, sizeof(scratch), comps, KAVOZ_SVC_PATH_SLOTS)) return nullptr;
    return _l_kavoz_svc_get(registry, nullptr, comps);
}

// A malformed path fails (-1) before the lock is taken; otherwise the callback's return value is
// the result, except in the unchanged case below.
int kavoz_svc_get(kavoz_svc *registry, const char *path, int32_t change, kavoz_svc_get_cb callback, void *arg)
{
    char scratch[KAVOZ_SVC_PATH_MAX];
    char *comps[KAVOZ_SVC_PATH_SLOTS];
    if (!callback || !kavoz_svc_split_path(path, 0, scratch, sizeof(scratch), comps, KAVOZ_SVC_PATH_SLOTS)) return -1;
    kavoz_svc_guard guard(registry);
    if (!guard.held()) return -1;
    kavoz_svc_var *entry = nullptr;
    kavoz_var *value = _l_kavoz_svc_get(registry, &entry, comps);
    // A non-zero `change` equal to the entry's change number, with the path resolving, returns -2
    // without running the callback; a change of 0 always runs it.
    if (change != 0 && value && entry && entry->change == change) return -2;
    return callback(arg, path, value, entry); // the guard releases the lock even if this throws
}

// Stores at `key` inside the container `cur`, keeping the byte count; a
// store that would take the count past `limit` fails.
static int store_in(kavoz_svc_state *st, kavoz_var *cur, const char *key, const kavoz_var *value, size_t limit)
{
    // A map target charges a new entry node plus the value, less the replaced entry when the key
    // existed; kavoz_var_map_set then takes over the value and frees the old one.
    if (cur->type == KAVOZ_VAR_MAP) {
        size_t klen = strlen(key);
        const kavoz_var *old = kavoz_var_map_get(cur->m, key);
        size_t shrink = old ? kavoz_var_map_entry_bytes(klen, kavoz_var_heap_bytes(old)) : 0;
        size_t grow = kavoz_var_map_entry_bytes(klen, kavoz_var_heap_bytes(value));
        if (!fits(st, grow, shrink, limit) || !kavoz_var_map_set(cur->m, key, value)) return -1;
        recount(st, grow, shrink);
        return 0;
    }
    if (cur->type != KAVOZ_VAR_ARRAY) return -1;
    kavoz_var_array *a = &cur->a;
    // Key "n" on an array sets its length: an int is used as is, a float is truncated toward zero
    // (3.9 gives 3), and NaN, negatives or values above KAVOZ_VAR_ARRAY_MAX fail.
    if (strcmp(key, "n") == 0) {
        int32_t n;
        if (value->type == KAVOZ_VAR_INT) {
            n = value->i;
        } else if (value->type == KAVOZ_VAR_FLOAT) {
            float f = std::trunc(value->f);
            if (!(f >= 0.0f && f <= (float)KAVOZ_VAR_ARRAY_MAX)) return -1;
            n = (int32_t)f;
        } else {
            return -1;
        }
        if (n < 0 || n > KAVOZ_VAR_ARRAY_MAX) return -1;
        // kavoz_var_array_resize refuses an unchanged length, so that case is answered here as
        // success.
        if (n == a->count && a->items) return 0;
        size_t before = kavoz_var_heap_bytes(cur);
        // The check adds one slot for the length slot an array without storage still needs; the
        // count is then corrected from the real sizes before and after. Example: count 2 grown to
        // 5 is checked as 4 slots; shrinking always passes.
        size_t grow = n > a->count ? (size_t)(n - a->count + 1) * sizeof(kavoz_var) : 0;
        if (!fits(st, grow, 0, limit) || !kavoz_var_array_resize(a, n)) return -1;
        recount(st, kavoz_var_heap_bytes(cur), before);
        return 0;
    }
    // Any other key is a 1-based element index; storing past the end first grows the array with
    // nil in the gap, so count 2 and key "5" are charged 3 slots, plus one when the array had no
    // storage.
    int32_t idx = parse_index(key);
    if (idx < 1 || idx > KAVOZ_VAR_ARRAY_MAX) return -1;
    const kavoz_var *old = kavoz_var_array_get(a, idx - 1);
    size_t shrink = old ? kavoz_var_heap_bytes(old) : 0;
    size_t slots = idx > a->count ? (size_t)(idx - a->count + (a->items ? 0 : 1)) * sizeof(kavoz_var) : 0;
    size_t grow = slots + kavoz_var_heap_bytes(value);
    if (!fits(st, grow, shrink, limit)) return -1;
    if (idx > a->count && !kavoz_var_array_resize(a, idx)) return -1;
    // The new slots are counted as soon as the array has grown, so the count matches the storage
    // even if the element store then fails.
    recount(st, slots, 0);
    if (!kavoz_var_array_set(a, idx - 1, value)) return -1;
    recount(st, grow - slots, shrink);
    return 0;
}

// Resolves `components` to a container and stores `value` under `key`, so path "sys.wifi" with key
// "ssid" writes field ssid of map wifi in service sys. A missing service or map component is
// created as an empty map and counted; array elements along the path must already exist, and a
// scalar on the path fails. Maps created on the way stay when a later step fails.
int _l_kavoz_svc_set(kavoz_svc *registry, char **components, const char *key, const kavoz_var *value, size_t limit)
{
    if (!registry || !registry->st || !components || !components[0] || !key || !*key || !value) return -1;
    kavoz_svc_state *st = registry->st;
    auto &services = st->services;
    auto it = services.find(components[0]);
    if (it == services.end()) {
        kavoz_svc_var entry{};
        if (!kavoz_var_new_map(&entry.value)) return -1;
        try {
            it = services.emplace(std::string(components[0]), entry).first;
        } catch (const std::bad_alloc &) {
            kavoz_svc_var_free(&entry);
            return -1;
        }
        recount(st, kavoz_var_map_entry_bytes(it->first.size(), kavoz_var_heap_bytes(&it->second.value)), 0);
    }
    kavoz_var *cur = &it->second.value;
    for (int i = 1; components[i]; i++) {
        const char *comp = components[i];
        if (cur->type == KAVOZ_VAR_MAP) {
            kavoz_var *next = kavoz_var_map_get(cur->m, comp);
            if (!next) {
                kavoz_var fresh;
                if (!kavoz_var_new_map(&fresh)) return -1;
                size_t grow = kavoz_var_map_entry_bytes(strlen(comp), kavoz_var_heap_bytes(&fresh));
                next = kavoz_var_map_set(cur->m, comp, &fresh);
                // The map kept nothing, so the fresh map is freed here.
                if (!next) {
                    kavoz_var_free(&fresh);
                    return -1;
                }
                recount(st, grow, 0);
            }
            cur = next;
        } else if (cur->type == KAVOZ_VAR_ARRAY) {
            int32_t idx = parse_index(comp);
            cur = idx >= 1 ? kavoz_var_array_get(&cur->a, idx - 1) : nullptr;
            if (!cur) return -1;
        } else {
            return -1;
        }
    }
    return store_in(st, cur, key, value, limit);
}

// `key` is not split, so a key containing a dot becomes one map key.
int kavoz_svc_set(kavoz_svc *registry, const char *path, const char *key, const kavoz_var *value, size_t limit)
{
    char scratch[KAVOZ_SVC_PATH_MAX];
    char *comps[KAVOZ_SVC_PATH_SLOTS];
    if (!kavoz_svc_split_path(path, 0, scratch, sizeof(scratch), comps, KAVOZ_SVC_PATH_SLOTS)) return -1;
    kavoz_svc_guard guard(registry);
    if (!guard.held()) return -1;
    return _l_kavoz_svc_set(registry, comps, key, value, limit);
}

// ---- request interfaces ----

int kavoz_svc_add_inf(kavoz_svc *registry, kavoz_inf *inf)
{
    // The name is read only within the record's 32 bytes. A second interface with the same name is
    // logged and replaces the first, and the call still returns 0.
    if (!inf || !inf->name[0]) return -1;
    kavoz_svc_guard guard(registry);
    if (!guard.held()) return -1;
    std::string name(inf->name, strnlen(inf->name, sizeof(inf->name)));
    auto &infs = registry->st->infs;
    try {
        auto it = infs.find(name);
        if (it != infs.end()) {
            kavoz_Error("kavoz_svc_add_inf(%s) exist!", name.c_str());
            it->second = inf;
        } else {
            infs.emplace(name, inf);
        }
    } catch (const std::bad_alloc &) {
        return -1;
    }
    return 0;
}

// An unknown name, or a record without a DoReq, returns -1; otherwise the interface's own result
// is passed back.
int kavoz_svc_DoReq(kavoz_svc *registry, const char *name, const char *req, int len)
{
    if (!name) return -1;
    kavoz_inf *inf = nullptr;
    {
        kavoz_svc_guard guard(registry);
        if (!guard.held()) return -1;
        auto &infs = registry->st->infs;
        auto it = infs.find(name);
        if (it == infs.end()) return -1;
        inf = it->second;
    }
    // Called with the lock released, so the interface may use the registry.
    if (!inf->ops || !inf->ops->DoReq) return -1;
    return inf->ops->DoReq(inf, registry, req, len);
}

// ---- events ----

static void copy_cut(char *dst, size_t size, const char *src)
{
    // Copies at most size - 1 characters and always terminates, so a 100-character path keeps its
    // first 91 in the 92-byte field; null gives an empty string.
    if (!src) {
        dst[0] = 0;
        return;
    }
    size_t n = strnlen(src, size - 1);
    memcpy(dst, src, n);
    dst[n] = 0;
}

void kavoz_svc_event_init(kavoz_svc_event *event, uint32_t id, const char *name, const char *path)
{
    if (!event) return;
    // Zeroing the whole record leaves no stale bytes after the terminators, since events travel as
    // whole 128-byte copies.
    memset(event, 0, sizeof(*event));
    event->id = id;
    copy_cut(event->name, sizeof(event->name), name);
    copy_cut(event->path, sizeof(event->path), path);
}

bool _l_kavoz_svc_push_event(kavoz_svc *registry, const kavoz_svc_event *event)
{
    // Takes only the queue lock, so it can run inside an _l_ sequence that already holds the main
    // lock.
    if (!registry || !registry->st || !event) return false;
    kavoz_svc_state *st = registry->st;
    std::lock_guard<std::mutex> q(st->qmu);
    size_t cap = st->ring.size();
    if (st->held >= cap) return false; // full (or no queue): the event is dropped
    // Writes after the last queued event, wrapping: with 8 slots, head 6 and 3 held, the new event
    // goes to slot 1.
    st->ring[(st->head + st->held) % cap] = *event;
    st->held++;
    return true;
}

bool _l_kavoz_svc_get_event(kavoz_svc *registry, kavoz_svc_event *dest)
{
    if (!registry || !registry->st || !dest) return false;
    kavoz_svc_state *st = registry->st;
    std::lock_guard<std::mutex> q(st->qmu);
    // A non-zero `held` means the ring has slots, so the modulo below is never by zero.
    if (st->held == 0) return false;
    *dest = st->ring[st->head];
    st->head = (st->head + 1) % st->ring.size();
    st->held--;
    return true;
}

// False when the lock cannot be taken, nested calls included, or when the queue is full or absent.
bool kavoz_svc_push_event(kavoz_svc *registry, const kavoz_svc_event *event)
{
    kavoz_svc_guard guard(registry);
    return guard.held() && _l_kavoz_svc_push_event(registry, event);
}

bool kavoz_svc_get_event(kavoz_svc *registry, kavoz_svc_event *dest)
{
    kavoz_svc_guard guard(registry);
    return guard.held() && _l_kavoz_svc_get_event(registry, dest);
}

void kavoz_svc_mon_free(void *array) { kavoz_array_clr((kavoz_array *)array); }
