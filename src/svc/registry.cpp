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

struct kavoz_svc_state {
    std::mutex mu;
    // Thread holding `mu`; lets a nested call from the same thread fail
    // instead of deadlocking on the non-recursive lock.
    std::atomic<std::thread::id> owner{};

    std::map<std::string, kavoz_svc_var> services;
    std::map<std::string, kavoz_inf *> infs;

    // Event queue: fixed ring of 128-byte records with its own lock; never blocks.
    std::mutex qmu;
    std::vector<kavoz_svc_event> ring;
    size_t head = 0;
    size_t held = 0;
};

// ---- lifecycle and lock ----

void kavoz_svc_init(kavoz_svc *registry, int eventCount)
{
    if (!registry) return;
    if (registry->st) kavoz_svc_deinit(registry);
    kavoz_svc_state *st = new (std::nothrow) kavoz_svc_state();
    if (!st) return;
    if (eventCount > 0) {
        try {
            st->ring.resize((size_t)eventCount);
        } catch (const std::bad_alloc &) {
            st->ring.clear();
        }
    }
    registry->st = st;
}

bool kavoz_svc_lock(kavoz_svc *registry)
{
    if (!registry || !registry->st) return false;
    kavoz_svc_state *st = registry->st;
    if (st->owner.load() == std::this_thread::get_id()) return false; // already held by this thread
    try {
        st->mu.lock();
    } catch (...) {
        return false;
    }
    st->owner.store(std::this_thread::get_id());
    return true;
}

void kavoz_svc_unlock(kavoz_svc *registry)
{
    if (!registry || !registry->st) return;
    kavoz_svc_state *st = registry->st;
    if (st->owner.load() != std::this_thread::get_id()) return; // not ours to release
    st->owner.store(std::thread::id());
    st->mu.unlock();
}

void kavoz_svc_clr(kavoz_svc *registry)
{
    kavoz_svc_guard guard(registry);
    if (!guard.held()) return;
    kavoz_svc_state *st = registry->st;
    for (auto &kv : st->services) kavoz_svc_var_free(&kv.second);
    st->services.clear();
    st->infs.clear();
    std::lock_guard<std::mutex> q(st->qmu);
    st->ring.clear();
    st->ring.shrink_to_fit();
    st->head = st->held = 0;
}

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
    if (!path || !scratch || !components || capacity < 3) return 0;
    if (length == 0) length = strnlen(path, KAVOZ_SVC_PATH_MAX);
    if (length == 0 || length >= KAVOZ_SVC_PATH_MAX || length >= scratchSize) return 0;
    if (memchr(path, 0, length)) return 0;
    memcpy(scratch, path, length);
    if (scratch[length - 1] == '.') length--; // a trailing dot is ignored
    scratch[length] = 0;
    if (length == 0) return 0;

    int n = 0;
    char *p = scratch;
    for (;;) {
        char *dot = strchr(p, '.');
        if (dot) *dot = 0;
        if (*p == 0 || n >= capacity - 2) return 0;
        components[n++] = p;
        if (!dot) break;
        p = dot + 1;
    }
    components[n] = nullptr;
    return n;
}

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

int kavoz_svc_add(kavoz_svc *registry, const char *name, const kavoz_svc_var *entry)
{
    if (!name || !*name || !entry) return -1;
    kavoz_svc_guard guard(registry);
    if (!guard.held()) return -1;
    auto &services = registry->st->services;
    try {
        auto it = services.find(name);
        if (it != services.end()) {
            kavoz_svc_var_free(&it->second);
            it->second = *entry;
        } else {
            services.emplace(std::string(name), *entry);
        }
    } catch (const std::bad_alloc &) {
        return -1;
    }
    return 0;
}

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

kavoz_var *_l_kavoz_svc_pathget(kavoz_svc *registry, const char *path)
{
    char scratch[KAVOZ_SVC_PATH_MAX];
    char *comps[KAVOZ_SVC_PATH_SLOTS];
    if (!kavoz_svc_split_path(path, 0, scratch, sizeof(scratch), comps, KAVOZ_SVC_PATH_SLOTS)) return nullptr;
    return _l_kavoz_svc_get(registry, nullptr, comps);
}

int kavoz_svc_get(kavoz_svc *registry, const char *path, int32_t change, kavoz_svc_get_cb callback, void *arg)
{
    char scratch[KAVOZ_SVC_PATH_MAX];
    char *comps[KAVOZ_SVC_PATH_SLOTS];
    if (!callback || !kavoz_svc_split_path(path, 0, scratch, sizeof(scratch), comps, KAVOZ_SVC_PATH_SLOTS)) return -1;
    kavoz_svc_guard guard(registry);
    if (!guard.held()) return -1;
    kavoz_svc_var *entry = nullptr;
    kavoz_var *value = _l_kavoz_svc_get(registry, &entry, comps);
    if (change != 0 && value && entry && entry->change == change) return -2;
    return callback(arg, path, value, entry); // the guard releases the lock even if this throws
}

// Stores at `key` inside the container `cur`.
static int store_in(kavoz_var *cur, const char *key, const kavoz_var *value)
{
    if (cur->type == KAVOZ_VAR_MAP) return kavoz_var_map_set(cur->m, key, value) ? 0 : -1;
    if (cur->type != KAVOZ_VAR_ARRAY) return -1;
    kavoz_var_array *a = &cur->a;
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
        if (n == a->count && a->items) return 0;
        return kavoz_var_array_resize(a, n) ? 0 : -1;
    }
    int32_t idx = parse_index(key);
    if (idx < 1 || idx > KAVOZ_VAR_ARRAY_MAX) return -1;
    if (idx > a->count && !kavoz_var_array_resize(a, idx)) return -1;
    return kavoz_var_array_set(a, idx - 1, value) ? 0 : -1;
}

int _l_kavoz_svc_set(kavoz_svc *registry, char **components, const char *key, const kavoz_var *value)
{
    if (!registry || !registry->st || !components || !components[0] || !key || !*key || !value) return -1;
    auto &services = registry->st->services;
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
    }
    kavoz_var *cur = &it->second.value;
    for (int i = 1; components[i]; i++) {
        const char *comp = components[i];
        if (cur->type == KAVOZ_VAR_MAP) {
            kavoz_var *next = kavoz_var_map_get(cur->m, comp);
            if (!next) {
                kavoz_var fresh;
                if (!kavoz_var_new_map(&fresh)) return -1;
                next = kavoz_var_map_set(cur->m, comp, &fresh);
                if (!next) {
                    kavoz_var_free(&fresh);
                    return -1;
                }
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
    return store_in(cur, key, value);
}

int kavoz_svc_set(kavoz_svc *registry, const char *path, const char *key, const kavoz_var *value)
{
    char scratch[KAVOZ_SVC_PATH_MAX];
    char *comps[KAVOZ_SVC_PATH_SLOTS];
    if (!kavoz_svc_split_path(path, 0, scratch, sizeof(scratch), comps, KAVOZ_SVC_PATH_SLOTS)) return -1;
    kavoz_svc_guard guard(registry);
    if (!guard.held()) return -1;
    return _l_kavoz_svc_set(registry, comps, key, value);
}

// ---- request interfaces ----

int kavoz_svc_add_inf(kavoz_svc *registry, kavoz_inf *inf)
{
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
    memset(event, 0, sizeof(*event));
    event->id = id;
    copy_cut(event->name, sizeof(event->name), name);
    copy_cut(event->path, sizeof(event->path), path);
}

bool _l_kavoz_svc_push_event(kavoz_svc *registry, const kavoz_svc_event *event)
{
    if (!registry || !registry->st || !event) return false;
    kavoz_svc_state *st = registry->st;
    std::lock_guard<std::mutex> q(st->qmu);
    size_t cap = st->ring.size();
    if (st->held >= cap) return false; // full (or no queue): the event is dropped
    st->ring[(st->head + st->held) % cap] = *event;
    st->held++;
    return true;
}

bool _l_kavoz_svc_get_event(kavoz_svc *registry, kavoz_svc_event *dest)
{
    if (!registry || !registry->st || !dest) return false;
    kavoz_svc_state *st = registry->st;
    std::lock_guard<std::mutex> q(st->qmu);
    if (st->held == 0) return false;
    *dest = st->ring[st->head];
    st->head = (st->head + 1) % st->ring.size();
    st->held--;
    return true;
}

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
