/*
 * Fills a service registry with fourteen simulated device services and keeps a few of their values
 * changing. Each installer builds a map from a table of initial entries through install_map, and
 * the first one, for $wifi, also records the registry in s_registry. The setters, demosvc_tick and
 * the background thread all read that recorded registry. kavoz_install_svc runs every installer
 * and then starts one "demosvc" thread that calls demosvc_tick once a second until
 * kavoz_demosvc_stop sets the stop flag under the thread's mutex and joins it. A setter that finds
 * no registry, or whose store fails, frees its value and returns -1.
 */
#include "demo/devsvc.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>

#include "base/log.h"

// ---- key tables ----

const uint8_t G_key_data[DEMOSVC_KEY_LAYERS][DEMOSVC_KEYS][DEMOSVC_KEY_BYTES] = {
    {
        {0x02, 0x01, 0x80, 0x07, 0x81, 0x00, 0x01, 0x06, 0xe5, 0x93, 0x8e, 0xe5, 0x91, 0x80},
        {0x01, 0x01, 0x80, 0x07},
        {0x01, 0x03, 0x00, 0xb6},
        {0x01, 0x03, 0x00, 0xb5},
        {0x01, 0x03, 0x00, 0xcd},
        {0x01, 0x03, 0x00, 0xea},
        {0x01, 0x03, 0x00, 0xe9},
    },
    {
        {0x01, 0x01, 0x01, 0x1d},
        {0x01, 0x01, 0x01, 0x1b},
        {0x01, 0x01, 0x01, 0x06},
        {0x01, 0x01, 0x01, 0x19},
        {0x01, 0x01, 0x03, 0x04},
        {0x01, 0x01, 0x00, 0x52},
        {0x01, 0x01, 0x00, 0x51},
    },
    {
        {0x01, 0x01, 0x00, 0x08},
        {0x01, 0x01, 0x00, 0x2a},
        {0x01, 0x01, 0x00, 0x16},
        {0x01, 0x01, 0x00, 0x07},
        {0x01, 0x01, 0x01, 0x07},
        {0x01, 0x01, 0x00, 0x50},
        {0x01, 0x01, 0x00, 0x4f},
    },
    {},
};

// As in G_key_data, each record lists only its leading bytes; the language fills the rest of every
// 193-byte record, and every record not listed, with zeros, and demosvc_install_key stores all 193
// bytes of each.
const uint8_t G_hpkey_data[DEMOSVC_KEY_LAYERS][DEMOSVC_KEYS][DEMOSVC_KEY_BYTES] = {
    {
        {0x01, 0x83, 0x00, 0x01},
        {0x01, 0x83, 0x00, 0x02},
        {0x01, 0x83, 0x00, 0x03},
        {0x01, 0x83, 0x00, 0x04},
    },
    {
        {0x01, 0x83, 0x00, 0x05},
        {0x01, 0x83, 0x00, 0x06},
        {0x01, 0x83, 0x00, 0x07},
        {0x01, 0x83, 0x00, 0x08},
    },
    {
        {0x01, 0x83, 0x00, 0x09},
        {0x01, 0x84},
        {0x01, 0x85},
        {0x01, 0x01, 0x80, 0x07},
    },
    {
        {0x01, 0x03, 0x00, 0xe2},
        {0x01, 0x03, 0x00, 0xcd},
        {0x01, 0x03, 0x00, 0xb6},
        {0x01, 0x03, 0x00, 0xb5},
    },
};

// ---- installing ----

namespace {

// Atomic because the demosvc thread reads it while other threads install services or call the
// setters; null until demosvc_install_wifi runs.
std::atomic<kavoz_svc *> s_registry{nullptr};
// Written through demosvc_set_scanning and read by demosvc_tick on the demosvc thread.
std::atomic<bool> s_scanning{false};

// One key of a simulated service and its initial value.
struct initial {
    const char *key;
    // One of KAVOZ_VAR_STRING, KAVOZ_VAR_INT, KAVOZ_VAR_FLOAT or KAVOZ_VAR_BOOL; make_value treats
    // any other value as an int.
    int32_t type;
    const char *s; // string bytes (length `len`, or strlen when 0)
    size_t len;
    // The int value, and for flag entries the bool as 0 or 1.
    int32_t i;
    float f;
};

// Each helper fills only the fields its type uses; str keeps `s` as a pointer, so the text must
// stay alive until install_map has run.
initial str(const char *key, const char *s, size_t len = 0) { return {key, KAVOZ_VAR_STRING, s, len, 0, 0}; }
initial num(const char *key, int32_t i) { return {key, KAVOZ_VAR_INT, nullptr, 0, i, 0}; }
initial flt(const char *key, float f) { return {key, KAVOZ_VAR_FLOAT, nullptr, 0, 0, f}; }
initial flag(const char *key, bool b) { return {key, KAVOZ_VAR_BOOL, nullptr, 0, b, 0}; }

// A string with len 0 is measured with strlen, so text holding zero bytes must pass its length.
// Only the string case can fail, returning the result of kavoz_var_string.
bool make_value(kavoz_var *v, const initial &d)
{
    switch (d.type) {
    case KAVOZ_VAR_STRING: return kavoz_var_string(v, d.s, d.len ? d.len : strlen(d.s));
    case KAVOZ_VAR_BOOL: kavoz_var_bool(v, d.i != 0); return true;
    case KAVOZ_VAR_FLOAT: kavoz_var_float(v, d.f); return true;
    default: kavoz_var_int(v, d.i); return true;
    }
}

// Adds `name` as a map of the given keys with change number 0.
int install_map(kavoz_svc *registry, const char *name, const initial *keys, size_t count)
{
    // Zero-initialised, so every field other than the map value, the change number included,
    // starts at 0.
    kavoz_svc_var entry{};
    if (!kavoz_var_new_map(&entry.value)) return -1;
    for (size_t i = 0; i < count; i++) {
        kavoz_var v;
        // An entry whose value cannot be built is skipped; the remaining entries are still added.
        if (!make_value(&v, keys[i])) continue;
        // When the map refuses the value it is freed here; otherwise the map now owns it.
        if (!kavoz_var_map_set(entry.value.m, keys[i].key, &v)) kavoz_var_free(&v);
    }
    // On failure the whole entry, map included, is freed; on success it is left to the registry.
    if (kavoz_svc_add(registry, name, &entry) != 0) {
        kavoz_svc_var_free(&entry);
        return -1;
    }
    return 0;
}

// Lets the fixed-size tables below pass their element count implicitly.
template <size_t N> int install_map(kavoz_svc *registry, const char *name, const initial (&keys)[N])
{
    return install_map(registry, name, keys, N);
}

// Zero bytes for the $bleadv address (6) and data (62); the explicit lengths keep them, since
// strlen would stop at the first byte.
const char k_zeros[62] = {};

} // namespace

kavoz_svc *demosvc_registry(void) { return s_registry.load(); }

int demosvc_install_wifi(kavoz_svc *registry)
{
    // Only this installer records the registry, so the setters and the thread write nowhere until
    // it has run. It is stored even when adding $wifi then fails.
    s_registry.store(registry);
    const initial keys[] = {str("ssid", " "), num("rssi", -99), flag("ready", false), str("ip", "0.0.0.0"),
                            str("mac", "00:00:00:00:00:00")};
    return install_map(registry, "$wifi", keys);
}

int demosvc_install_sc(kavoz_svc *registry)
{
    const initial keys[] = {flt("T", 23.2f), flt("H", 30.0f), num("Z", 155), flt("V", 3.5f)};
    return install_map(registry, "$sc", keys);
}

int demosvc_install_bleadv(kavoz_svc *registry)
{
    const initial keys[] = {num("rssi", 0), str("address", k_zeros, 6), str("data", k_zeros, 62)};
    return install_map(registry, "$bleadv", keys);
}

int demosvc_install_sys(kavoz_svc *registry)
{
    const initial keys[] = {
        str("Ver", "0.4"),
        num("vol", 75),
        num("micvol", 10),
        num("micgain", 0),
        flag("USB", false),
        str("tzcfg", "UTC+08:00"),
        num("lang", 2),
        num("blg", 75),
        num("boot", 0),
        num("fsm", 50),
        str("model", "KavoDECK0.ver"),
        num("watchidx", 1),
        num("24hours", 129),
        num("concise", 1),
        flag("sleep", false),
    };
    return install_map(registry, "$sys", keys);
}

int demosvc_install_mt(kavoz_svc *registry)
{
    static const char *const names[] = {"CPUL", "CPUT", "CPUFERQ", "CPUFAN", "GPUL", "GPUT", "GPUFERQ", "GPUFAN",
                                        "RAML", "RAMU", "RAMF",    "NETL",   "NETU", "NETD", "STORAGE"};
    // One entry per name; the count comes from the array size, 15 here.
    initial keys[sizeof(names) / sizeof(names[0])];
    for (size_t i = 0; i < sizeof(names) / sizeof(names[0]); i++)
        keys[i] = flt(names[i], strcmp(names[i], "CPUT") == 0 ? 10.0f : -1.0f);
    return install_map(registry, "$MT", keys);
}

int demosvc_install_key(kavoz_svc *registry)
{
    // One 16-byte buffer per generated name; the longest, HPKEY36, needs 8 bytes with its
    // terminator. The entries point into these buffers, so they must live until install_map
    // returns.
    char names[2 * DEMOSVC_KEY_LAYERS * DEMOSVC_KEYS][16];
    // 2 tables x 4 layers x 7 keys = 56 records, plus level and hplevel, gives 58 entries.
    initial keys[2 * DEMOSVC_KEY_LAYERS * DEMOSVC_KEYS + 2];
    size_t n = 0;
    for (int hp = 0; hp < 2; hp++) {
        for (int layer = 0; layer < DEMOSVC_KEY_LAYERS; layer++) {
            for (int k = 0; k < DEMOSVC_KEYS; k++) {
                // Digits are layer then key: layer 2, key 5 gives KEY25 from the first table or
                // HPKEY25 from the second.
                snprintf(names[n], sizeof(names[n]), hp ? "HPKEY%d%d" : "KEY%d%d", layer, k);
                const uint8_t *rec = hp ? G_hpkey_data[layer][k] : G_key_data[layer][k];
                // Each record is stored as a 193-byte string with its zero bytes kept.
                keys[n] = str(names[n], reinterpret_cast<const char *>(rec), DEMOSVC_KEY_BYTES);
                n++;
            }
        }
    }
    keys[n++] = num("level", 0);
    keys[n++] = num("hplevel", 0);
    return install_map(registry, "$key", keys, n);
}

int demosvc_install_ota(kavoz_svc *registry)
{
    const initial keys[] = {num("otap", 0), num("otam", 0)};
    return install_map(registry, "$ota", keys);
}

int demosvc_install_mic(kavoz_svc *registry)
{
    const initial keys[] = {num("micidx", 0), num("micval", 0), num("micmval", 0), str("micvtab", " ")};
    return install_map(registry, "$aui", keys);
}

int demosvc_install_backlight(kavoz_svc *registry)
{
    const initial keys[] = {num("idx1type", 0), num("idx1val", 0), num("idx2type", 0), num("idx2val", 0)};
    return install_map(registry, "$lfx", keys);
}

int demosvc_install_powerup(kavoz_svc *registry)
{
    const initial keys[] = {str("powerMac", "10:00:00:00:00:00"), num("opentype", 1)};
    return install_map(registry, "$powerup", keys);
}

int demosvc_install_bilibili(kavoz_svc *registry)
{
    const initial keys[] = {str("bili", "1"), num("bilitype", 1)};
    return install_map(registry, "$bilibili", keys);
}

int demosvc_install_youtube(kavoz_svc *registry)
{
    const initial keys[] = {str("youtu", "UC"), num("yoututype", 1)};
    return install_map(registry, "$youtube", keys);
}

int demosvc_install_input(kavoz_svc *registry)
{
    const initial keys[] = {str("info", ""), num("type", 0xffff)};
    return install_map(registry, "$input", keys);
}

int demosvc_install_screen(kavoz_svc *registry)
{
    const initial keys[] = {num("bre", 1), num("bretm", 1)};
    return install_map(registry, "$sleep", keys);
}

// ---- setters ----

static int store(const char *service, const char *key, kavoz_var *v)
{
    kavoz_svc *registry = s_registry.load();
    // No recorded registry counts as a failure.
    int rc = registry ? kavoz_svc_set(registry, service, key, v) : -1;
    // A failed store leaves the value with the caller, so it is freed here; on success the
    // registry keeps it.
    if (rc != 0) kavoz_var_free(v);
    return rc;
}

int demosvc_svc_set_ROOT_NAME_INT(const char *service, const char *key, int32_t value)
{
    kavoz_var v;
    kavoz_var_int(&v, value);
    return store(service, key, &v);
}

int demosvc_svc_set_ROOT_NAME_INTNUMBER(const char *service, const char *key, float value)
{
    kavoz_var v;
    kavoz_var_float(&v, value);
    return store(service, key, &v);
}

int demosvc_svc_set_ROOT_NAME_BOOL(const char *service, const char *key, bool value)
{
    kavoz_var v;
    kavoz_var_bool(&v, value);
    return store(service, key, &v);
}

int demosvc_svc_set_ROOT_NAME_STR(const char *service, const char *key, const char *text, int len)
{
    // A null text stores an empty string, as does any len of 0 or below; otherwise exactly len
    // bytes are passed, so text need not end in a zero byte.
    if (!text) text = "";
    if (len < 0) len = 0;
    kavoz_var v;
    if (!kavoz_var_string(&v, len ? text : "", (size_t)len)) return -1;
    return store(service, key, &v);
}

int svc_set_volume(int32_t vol) { return demosvc_svc_set_ROOT_NAME_INT("$sys", "vol", vol); }
int svc_set_backlight(int32_t level) { return demosvc_svc_set_ROOT_NAME_INT("$sys", "blg", level); }
int svc_set_tz(const char *tz)
{
    // The zone text is cut to 127 bytes: a 200-byte string stores only its first 127.
    return demosvc_svc_set_ROOT_NAME_STR("$sys", "tzcfg", tz, tz ? (int)strnlen(tz, 127) : 0);
}
int svc_set_lang(int32_t lang) { return demosvc_svc_set_ROOT_NAME_INT("$sys", "lang", lang); }
int svc_set_powerup_type(int32_t opentype) { return demosvc_svc_set_ROOT_NAME_INT("$powerup", "opentype", opentype); }

void svc_update_micvalue(void)
{
    // Fresh random readings each call, in the ranges the header names; rand is not seeded here.
    demosvc_svc_set_ROOT_NAME_INT("$aui", "micidx", rand() % 64);
    demosvc_svc_set_ROOT_NAME_INT("$aui", "micval", rand() % 5000);
    demosvc_svc_set_ROOT_NAME_INT("$aui", "micmval", rand() % 5000);
    char tab[128];
    // Each level below 1024 goes in as two bytes, low byte first: 700 (0x2BC) becomes 0xBC then
    // 0x02, filling all 128 bytes.
    for (int i = 0; i < 64; i++) {
        int level = rand() % 1024;
        tab[2 * i] = (char)(level & 0xff);
        tab[2 * i + 1] = (char)(level >> 8);
    }
    demosvc_svc_set_ROOT_NAME_STR("$aui", "micvtab", tab, (int)sizeof(tab));
}

void svc_update_keylamp(int32_t idx1type, int32_t idx1val, int32_t idx2type, int32_t idx2val)
{
    // Four separate stores; a failure of one does not stop the others.
    demosvc_svc_set_ROOT_NAME_INT("$lfx", "idx1type", idx1type);
    demosvc_svc_set_ROOT_NAME_INT("$lfx", "idx1val", idx1val);
    demosvc_svc_set_ROOT_NAME_INT("$lfx", "idx2type", idx2type);
    demosvc_svc_set_ROOT_NAME_INT("$lfx", "idx2val", idx2val);
}

// ---- the simulation ----

void demosvc_set_scanning(bool on) { s_scanning.store(on); }
bool demosvc_scanning(void) { return s_scanning.load(); }

void demosvc_tick(int t)
{
    kavoz_svc *registry = s_registry.load();
    // Nothing happens before demosvc_install_wifi has recorded a registry.
    if (!registry) return;
    demosvc_svc_set_ROOT_NAME_INTNUMBER("$MT", "CPUL", (float)(rand() % 100));
    demosvc_svc_set_ROOT_NAME_INTNUMBER("$MT", "GPUL", (float)(rand() % 100));
    // Even ticks: 0, 2, ... 58.
    if (t % 2 == 0) {
        // T ranges over 20.0 to 20.9 and H over 40 to 49.
        demosvc_svc_set_ROOT_NAME_INTNUMBER("$sc", "T", 20.0f + (float)(rand() % 10) / 10.0f);
        demosvc_svc_set_ROOT_NAME_INTNUMBER("$sc", "H", 40.0f + (float)(rand() % 10));
    }
    // Ticks 4, 9, 14 ... 59, every fifth second.
    if ((t + 1) % 5 == 0) {
        demosvc_svc_set_ROOT_NAME_INT("$wifi", "rssi", -60);
        if (s_scanning.load()) {
            // The events are pushed while the guard holds the registry; if it cannot be held the
            // tick ends without events.
            kavoz_svc_guard guard(registry);
            if (!guard.held()) return;
            for (int n = 0; n < 10; n++) {
                char path[64];
                // For n = 3 the text is "ssid:333 rssi:-15 bssid:3"; each event's id is n.
                snprintf(path, sizeof(path), "ssid:%d%d%d rssi:%d bssid:%d", n, n, n, -15, n);
                kavoz_svc_event ev;
                kavoz_svc_event_init(&ev, (uint32_t)n, "wifilist", path);
                _l_kavoz_svc_push_event(registry, &ev); // a full queue drops the rest
            }
        }
    }
}

namespace {

// The "demosvc" thread and how it is told to stop.
struct demo_thread {
    // Guards `stop`, so setting the flag and the wait in demosvc_thread cannot miss each other.
    std::mutex mutex;
    std::condition_variable wake;
    bool stop = false;
    std::thread thread;
};
// The one instance shared by kavoz_install_svc, demosvc_thread and kavoz_demosvc_stop.
demo_thread s_demo;

void demosvc_thread()
{
    int t = 0;
    // The predicate is checked before each wait and on each wake, so a stop set before the thread
    // first waits still ends it.
    std::unique_lock<std::mutex> lock(s_demo.mutex);
    for (;;) {
        // Returns once stop is set; a one-second timeout with stop still false runs the next tick.
        if (s_demo.wake.wait_for(lock, std::chrono::seconds(1), [] { return s_demo.stop; })) return;
        // The tick runs unlocked so kavoz_demosvc_stop can take the mutex and set the flag without
        // waiting for the tick's stores.
        lock.unlock();
        demosvc_tick(t);
        // t wraps after 59, staying in the 0..59 range demosvc_tick expects.
        t = (t + 1) % 60;
        lock.lock();
    }
}

} // namespace

bool kavoz_install_svc(kavoz_svc *registry)
{
    int (*const installers[])(kavoz_svc *) = {
        demosvc_install_wifi,      demosvc_install_sc,      demosvc_install_bleadv,   demosvc_install_sys,
        demosvc_install_mt,        demosvc_install_key,     demosvc_install_ota,      demosvc_install_mic,
        demosvc_install_backlight, demosvc_install_powerup, demosvc_install_bilibili, demosvc_install_youtube,
        demosvc_install_input,     demosvc_install_screen,
    };
    // Every installer runs even when an earlier one fails; failures are only logged.
    for (auto install : installers)
        if (install(registry) != 0) kavoz_Error("simulated service not installed");
    // A repeated call reinstalls the services but keeps the thread already running.
    if (s_demo.thread.joinable()) return true;
    // A program that ends through exit() stops the thread on its way out too.
    static const bool stopAtExit = atexit(kavoz_demosvc_stop) == 0;
    (void)stopAtExit;
    {
        // Clears a stop left by an earlier kavoz_demosvc_stop, so a restarted thread does not end
        // at once.
        std::lock_guard<std::mutex> lock(s_demo.mutex);
        s_demo.stop = false;
    }
    try {
        // std::thread reports a failed start by throwing; the services stay installed and the call
        // returns false.
        s_demo.thread = std::thread(demosvc_thread);
    } catch (const std::system_error &) {
        return false;
    }
    // The two-argument form names the thread through its native handle.
    pthread_setname_np(s_demo.thread.native_handle(), "demosvc");
    return true;
}

void kavoz_demosvc_stop(void)
{
    // Also the atexit handler, so it may run after an explicit stop; a joined thread is no longer
    // joinable, so that second call does nothing.
    if (!s_demo.thread.joinable()) return;
    {
        std::lock_guard<std::mutex> lock(s_demo.mutex);
        // Set under the mutex before notifying, so the waiting thread's predicate sees it.
        s_demo.stop = true;
    }
    s_demo.wake.notify_all();
    // Also waits for a tick in progress to finish.
    s_demo.thread.join();
}
