#pragma once
// Service registry: named services as trees of tagged values, dotted paths,
// request interfaces and the service event queue.
//
// Every call that takes the registry's lock holds it only for that call and
// releases it on every path out, exceptions included. Functions beginning with
// _l_ expect the caller to hold the lock (kavoz_svc_lock / kavoz_svc_unlock, or
// a kavoz_svc_guard).

#include <cstddef>
#include <cstdint>

#include "svc/var.h"

struct kavoz_svc_state; // lock, maps and event queue

// The registry. A zeroed record is "not initialised"; kavoz_svc_init sets it up.
struct kavoz_svc {
    kavoz_svc_state *st;
};

// Path limits.
#define KAVOZ_SVC_PATH_MAX 128  // a path has fewer characters than this
#define KAVOZ_SVC_PATH_SLOTS 16 // component slots every caller uses: 14 components + end marker + spare
#define KAVOZ_SVC_PATH_COMPONENTS (KAVOZ_SVC_PATH_SLOTS - 2)

// One service event: 128 bytes, copied by value.
struct kavoz_svc_event {
    uint32_t id;
    char name[32]; // NUL-terminated, at most 31 characters
    char path[92]; // NUL-terminated, at most 91 characters
};
static_assert(sizeof(kavoz_svc_event) == 128, "service events are 128 bytes");

// A request interface: operations table and name. The registry keeps only the
// pointer; the record lives as long as the process.
struct kavoz_inf;
struct kavoz_inf_ops {
    // 0 for success, -1 for failure. Called without the registry's lock held.
    int32_t (*DoReq)(kavoz_inf *inf, kavoz_svc *registry, const char *req, int len);
};
struct kavoz_inf {
    const kavoz_inf_ops *ops;
    char name[32];
};

// Read callback of kavoz_svc_get: runs under the lock and must not call the
// registry. `value` is null when the path did not resolve; `entry` is null
// when the top-level entry does not exist.
typedef int (*kavoz_svc_get_cb)(void *arg, const char *path, const kavoz_var *value, const kavoz_svc_var *entry);

// ---- lifecycle and lock ----
void kavoz_svc_init(kavoz_svc *registry, int eventCount);
void kavoz_svc_clr(kavoz_svc *registry);    // empties both maps and removes the event queue
void kavoz_svc_deinit(kavoz_svc *registry); // kavoz_svc_clr, then releases the lock itself
bool kavoz_svc_lock(kavoz_svc *registry);   // false for a null or uninitialised registry
void kavoz_svc_unlock(kavoz_svc *registry);

// Scoped hold of the registry's lock for _l_ sequences.
class kavoz_svc_guard {
public:
    explicit kavoz_svc_guard(kavoz_svc *registry) : reg_(registry), held_(kavoz_svc_lock(registry)) {}
    ~kavoz_svc_guard()
    {
        if (held_) kavoz_svc_unlock(reg_);
    }
    kavoz_svc_guard(const kavoz_svc_guard &) = delete;
    kavoz_svc_guard &operator=(const kavoz_svc_guard &) = delete;
    bool held() const { return held_; }

private:
    kavoz_svc *reg_;
    bool held_;
};

// ---- paths ----
// Copies the path into `scratch` and cuts it at dots into a null-terminated
// list. Returns the component count (1 .. capacity - 2), or 0 for an invalid
// path: empty, KAVOZ_SVC_PATH_MAX characters or more, an empty component, a
// zero byte inside `length`, or too many components. A trailing dot is
// ignored. `length` 0 takes the text's own length.
int kavoz_svc_split_path(const char *path, size_t length, char *scratch, size_t scratchSize, char **components,
                         int capacity);
// True when an event path is selected by a subscribed path: no subscribed
// path, the same text, or the subscribed path followed by "." in the event path.
bool kavoz_svc_path_match(const char *subscribed, const char *eventPath);

// ---- services ----
// Service values live in the registry, outside any cart's Lua state and
// beyond it: what carts add and store there, and the answers of requests they
// send, have a cap of their own. A store that would take the registry's
// values past it is refused.
constexpr size_t KAVOZ_SVC_CART_BYTES = static_cast<size_t>(16) << 20;
// The registry counts the heap bytes of the values that adding and storing
// left in it. An add or a store that would take that count past `limit`
// fails (-1) and changes nothing; carts store with a limit, the system
// without one.
int kavoz_svc_add(kavoz_svc *registry, const char *name, const kavoz_svc_var *entry, size_t limit = SIZE_MAX);
int kavoz_svc_get(kavoz_svc *registry, const char *path, int32_t change, kavoz_svc_get_cb callback, void *arg);
int kavoz_svc_set(kavoz_svc *registry, const char *path, const char *key, const kavoz_var *value,
                  size_t limit = SIZE_MAX);
kavoz_var *_l_kavoz_svc_get(kavoz_svc *registry, kavoz_svc_var **entry, char **components);
int _l_kavoz_svc_set(kavoz_svc *registry, char **components, const char *key, const kavoz_var *value,
                     size_t limit = SIZE_MAX);
// The heap bytes counted now.
size_t kavoz_svc_bytes(kavoz_svc *registry);
kavoz_var *_l_kavoz_svc_pathget(kavoz_svc *registry, const char *path);

// ---- request interfaces ----
int kavoz_svc_add_inf(kavoz_svc *registry, kavoz_inf *inf);
int kavoz_svc_DoReq(kavoz_svc *registry, const char *name, const char *req, int len);

// ---- events ----
void kavoz_svc_event_init(kavoz_svc_event *event, uint32_t id, const char *name, const char *path);
bool _l_kavoz_svc_push_event(kavoz_svc *registry, const kavoz_svc_event *event);
bool _l_kavoz_svc_get_event(kavoz_svc *registry, kavoz_svc_event *dest);
bool kavoz_svc_push_event(kavoz_svc *registry, const kavoz_svc_event *event);
bool kavoz_svc_get_event(kavoz_svc *registry, kavoz_svc_event *dest);

// Value destructor of a VM's subscription map (event name -> kavoz_array of path texts).
void kavoz_svc_mon_free(void *array);
