/*
 * Builds the default services into a registry as named maps of typed keys, keeps that registry for
 * the process-wide accessors, and answers colon-separated text requests on the "ex" interface.
 * kavoz_install_inf_common has to run before any svc_get_/svc_set_ call, because it stores the
 * registry those calls use. The getters read one first-level key through a callback passed to
 * kavoz_svc_get. The setters build a kavoz_var and free it themselves when the registry refuses
 * it. Most requests are only printed; a few config requests write into $sys or $wifi.
 */
#include "svc/common.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

// Null until kavoz_install_inf_common stores a registry; the svc_get_/svc_set_ functions pass it
// straight to kavoz_svc_get and kavoz_svc_set.
static kavoz_svc *s_commonRegistry = nullptr;

kavoz_svc *kavoz_svc_common(void) { return s_commonRegistry; }

// ---- building the default services ----

namespace {
// One key of a default service.
struct svc_default {
    const char *key;
    int32_t type;
    const char *s;
    int32_t i;
    float f;
};
} // namespace

// Each table becomes one service map, with one key per row.
static const svc_default k_sys[] = {
    {"Ver", KAVOZ_VAR_STRING, "0.4", 0, 0},    {"USB", KAVOZ_VAR_BOOL, nullptr, 0, 0},
    {"vol", KAVOZ_VAR_INT, nullptr, 75, 0},    {"micvol", KAVOZ_VAR_INT, nullptr, 200, 0},
    {"micgain", KAVOZ_VAR_INT, nullptr, 4, 0}, {"tzcfg", KAVOZ_VAR_STRING, "UTC+08:00", 0, 0},
    {"lang", KAVOZ_VAR_INT, nullptr, 1, 0},    {"blg", KAVOZ_VAR_INT, nullptr, 75, 0},
    {"boot", KAVOZ_VAR_INT, nullptr, 0, 0},    {"fsm", KAVOZ_VAR_INT, nullptr, 50, 0},
};
static const svc_default k_wifi[] = {
    {"ssid", KAVOZ_VAR_STRING, " ", 0, 0},
    {"rssi", KAVOZ_VAR_INT, nullptr, -99, 0},
    {"ready", KAVOZ_VAR_BOOL, nullptr, 0, 0},
    {"ip", KAVOZ_VAR_STRING, "0.0.0.0", 0, 0},
    {"mac", KAVOZ_VAR_STRING, "00:00:00:00:00:00", 0, 0},
};
static const svc_default k_sc[] = {
    {"T", KAVOZ_VAR_FLOAT, nullptr, 0, 23.2f},
    {"H", KAVOZ_VAR_FLOAT, nullptr, 0, 30.0f},
    {"Z", KAVOZ_VAR_INT, nullptr, 155, 0},
    {"V", KAVOZ_VAR_FLOAT, nullptr, 0, 3.5f},
};
static const svc_default k_aui[] = {
    {"micidx", KAVOZ_VAR_INT, nullptr, 0, 0},
    {"micval", KAVOZ_VAR_INT, nullptr, 0, 0},
    {"micmval", KAVOZ_VAR_INT, nullptr, 0, 0},
    {"micvtab", KAVOZ_VAR_STRING, "  ", 0, 0},
};
static const svc_default k_lfx[] = {
    {"idx1type", KAVOZ_VAR_INT, nullptr, 129, 0},
    {"idx1val", KAVOZ_VAR_INT, nullptr, 0, 0},
    {"idx2type", KAVOZ_VAR_INT, nullptr, 129, 0},
    {"idx2val", KAVOZ_VAR_INT, nullptr, 0, 0},
};
static const svc_default k_ota[] = {
    {"otam", KAVOZ_VAR_INT, nullptr, 0, 0},
    {"otap", KAVOZ_VAR_INT, nullptr, 0, 0},
};
static const svc_default k_powerup[] = {
    {"powerMac", KAVOZ_VAR_STRING, "00:00:00:00:00:00", 0, 0},
};
static const svc_default k_bilibili[] = {
    {"bili", KAVOZ_VAR_STRING, "1", 0, 0},
    {"bilitype", KAVOZ_VAR_INT, nullptr, 1, 0},
};
static const svc_default k_youtube[] = {
    {"youtu", KAVOZ_VAR_STRING, "UC", 0, 0},
    {"yoututype", KAVOZ_VAR_INT, nullptr, 1, 0},
};

// Only the string case can fail. Any type it does not list falls through to the int case and
// stores i.
static bool make_default(kavoz_var *v, const svc_default &d)
{
    switch (d.type) {
    case KAVOZ_VAR_STRING: return kavoz_var_string(v, d.s, strlen(d.s));
    case KAVOZ_VAR_BOOL: kavoz_var_bool(v, d.i != 0); return true;
    case KAVOZ_VAR_FLOAT: kavoz_var_float(v, d.f); return true;
    default: kavoz_var_int(v, d.i); return true;
    }
}

// Keys whose default cannot be built are skipped, and a value the map refuses is freed here. The
// whole entry is freed here only when kavoz_svc_add fails. Returns -1 when the map cannot be
// created or the add fails.
static int install_one(kavoz_svc *registry, const char *name, const svc_default *keys, size_t count)
{
    kavoz_svc_var entry{};
    if (!kavoz_var_new_map(&entry.value)) return -1;
    for (size_t i = 0; i < count; i++) {
        kavoz_var v;
        if (!make_default(&v, keys[i])) continue;
        if (!kavoz_var_map_set(entry.value.m, keys[i].key, &v)) kavoz_var_free(&v);
    }
    if (kavoz_svc_add(registry, name, &entry) != 0) {
        kavoz_svc_var_free(&entry);
        return -1;
    }
    return 0;
}

// The sizeof division counts rows only for real arrays, so each table must be passed by its array
// name.
#define INSTALL(reg, name, table) install_one(reg, name, table, sizeof(table) / sizeof(table[0]))

int kavoz_install_common_svc(kavoz_svc *registry)
{
    // Results are ORed so that every table is still attempted after one fails; any -1 makes the
    // whole call return -1.
    int rc = 0;
    rc |= INSTALL(registry, "$sys", k_sys);
    rc |= INSTALL(registry, "$wifi", k_wifi);
    rc |= INSTALL(registry, "$sc", k_sc);
    rc |= INSTALL(registry, "$aui", k_aui);
    rc |= INSTALL(registry, "$lfx", k_lfx);
    rc |= INSTALL(registry, "$ota", k_ota);
    rc |= INSTALL(registry, "$powerup", k_powerup);
    rc |= INSTALL(registry, "$bilibili", k_bilibili);
    rc |= INSTALL(registry, "$youtube", k_youtube);
    return rc ? -1 : 0;
}

static const kavoz_inf_ops s_exOps = {kavoz_inf_common_DoReq};
static kavoz_inf s_exInf = {&s_exOps, "ex"};

void kavoz_install_inf_common(kavoz_svc *registry)
{
    // The registry is stored before the services are installed, and the install result is not
    // checked.
    s_commonRegistry = registry;
    kavoz_install_common_svc(registry);
    kavoz_svc_add_inf(registry, &s_exInf);
}

// ---- accessors ----

static int set_key(kavoz_svc *registry, const char *service, const char *key, kavoz_var *v)
{
    // Takes over v: when the set fails, v is freed here, so callers never free it.
    int rc = kavoz_svc_set(registry, service, key, v);
    if (rc != 0) kavoz_var_free(v);
    return rc;
}

static int set_int(kavoz_svc *registry, const char *service, const char *key, int32_t value)
{
    kavoz_var v;
    kavoz_var_int(&v, value);
    return set_key(registry, service, key, &v);
}

static int set_bool(kavoz_svc *registry, const char *service, const char *key, bool value)
{
    kavoz_var v;
    kavoz_var_bool(&v, value);
    return set_key(registry, service, key, &v);
}

static int set_str(kavoz_svc *registry, const char *service, const char *key, const char *text, size_t len)
{
    kavoz_var v;
    // A null text is stored as an empty string.
    if (!kavoz_var_string(&v, text ? text : "", text ? len : 0)) return -1;
    return set_key(registry, service, key, &v);
}

namespace {
// found holds a scalar result and str holds a malloc'd copy of a string result, which the caller
// owns.
struct first_level {
    const char *key;
    int32_t type;
    kavoz_var found; // scalar copy, or the string copied below
    char *str;
};
} // namespace

// Reads a first-level key of a top-level map when it has the expected type.
static bool get_first_level(const char *service, const char *key, int32_t type, first_level *out)
{
    // The outputs are reset before the early return, so a failed lookup leaves found nil and str
    // null.
    out->key = key;
    out->type = type;
    out->str = nullptr;
    kavoz_var_nil(&out->found);
    if (!service || !key) return false;
    // The callback receives the service's top-level value. It returns -1 when that value is not a
    // map, the key is missing, or the key has another type; success is taken as kavoz_svc_get
    // returning 0.
    int rc = kavoz_svc_get(
        s_commonRegistry, service, 0,
        [](void *arg, const char *, const kavoz_var *value, const kavoz_svc_var *) -> int {
            first_level *fl = (first_level *)arg;
            if (!value || value->type != KAVOZ_VAR_MAP) return -1;
            const kavoz_var *v = kavoz_var_map_get(value->m, fl->key);
            if (!v || v->type != fl->type) return -1;
            if (v->type == KAVOZ_VAR_STRING) {
                size_t len = v->s.str ? v->s.len : 0;
                fl->str = (char *)malloc(len + 1);
                if (!fl->str) return -1;
                if (len) memcpy(fl->str, v->s.str, len);
                fl->str[len] = 0;
            } else {
                // The callers here only request int or bool, so this copies a plain scalar.
                fl->found = *v;
            }
            return 0;
        },
        out);
    return rc == 0;
}

int32_t svc_get_ROOT_NAME_INT(const char *service, const char *key, int32_t def)
{
    first_level fl;
    // A key that exists with another type also yields def: for example "T" in $sc is a float, so
    // an int request for it returns def.
    return get_first_level(service, key, KAVOZ_VAR_INT, &fl) ? fl.found.i : def;
}

bool svc_get_ROOT_NAME_BOOL(const char *service, const char *key, bool def)
{
    first_level fl;
    return get_first_level(service, key, KAVOZ_VAR_BOOL, &fl) ? fl.found.b != 0 : def;
}

char *svc_get_ROOT_NAME_STR(const char *service, const char *key, const char *def)
{
    first_level fl;
    // Both branches return heap memory (or null when def is null), which the caller must free.
    if (get_first_level(service, key, KAVOZ_VAR_STRING, &fl)) return fl.str;
    return def ? strdup(def) : nullptr;
}

int svc_set_ROOT_NAME_INT(const char *service, const char *key, int32_t value)
{
    return set_int(s_commonRegistry, service, key, value);
}

int svc_set_ROOT_NAME_INTNUMBER(const char *service, const char *key, float value)
{
    kavoz_var v;
    kavoz_var_float(&v, value);
    return set_key(s_commonRegistry, service, key, &v);
}

int svc_set_ROOT_NAME_BOOL(const char *service, const char *key, bool value)
{
    return set_bool(s_commonRegistry, service, key, value);
}

int svc_set_ROOT_NAME_STR(const char *service, const char *key, const char *text, int len)
{
    // A len of zero or less means the length is measured: ("$sys", "tzcfg", "UTC", 0) stores 3
    // bytes.
    if (text && len <= 0) len = (int)strlen(text);
    return set_str(s_commonRegistry, service, key, text, text ? (size_t)len : 0);
}

// ---- the common "ex" interface ----

static bool is_one_of(const char *s, const char *const *list)
{
    for (; *list; list++)
        if (strcmp(s, *list) == 0) return true;
    return false;
}

// Text after the first `fields` colon-separated fields of `req`.
static const char *after_fields(const char *req, int fields)
{
    const char *p = req;
    for (int i = 0; i < fields; i++) {
        const char *c = strchr(p, ':');
        if (!c) return "";
        p = c + 1;
    }
    return p;
}

int32_t kavoz_inf_common_DoReq(kavoz_inf *inf, kavoz_svc *registry, const char *req, int len)
{
    if (!req) return 0;
    // The request need not be NUL-terminated: read only within its length.
    char text[256];
    // Stops at a NUL within len when len is positive, and keeps at most 255 characters.
    size_t n = len > 0 ? strnlen(req, (size_t)len) : strlen(req);
    if (n >= sizeof(text)) n = sizeof(text) - 1;
    memcpy(text, req, n);
    text[n] = 0;

    char cat[16] = "", sub[32] = "", arg[32] = "";
    // An empty first field, such as in ":x", makes sscanf return 0 or EOF, and the request is
    // accepted silently.
    if (sscanf(text, "%15[^:]:%31[^:]:%31[^:]", cat, sub, arg) <= 0) return 0;

    if (strcmp(cat, "led") == 0 || strcmp(cat, "bles") == 0) {
        unsigned a = 0, b = 0, c = 0;
        // "led:ff:0:10;" gives a=0xff, b=0, c=0x10. Only a failure on the first hex field returns
        // -1.
        if (sscanf(after_fields(text, 1), "%x:%x:%x;", &a, &b, &c) <= 0) return -1;
        printf("\t\t=== %x %x %x\n", a, b, c);
        return 0;
    }
    if (strcmp(cat, "wifi") == 0) {
        if (strcmp(sub, "onoff") != 0) return -1;
        printf("\t\t=== %s \n", sub);
        return 0;
    }
    if (strcmp(cat, "ota") == 0) {
        if (strcmp(sub, "start") == 0) {
            printf("\t\t=== %s \n", arg);
            return 0;
        }
        if (strcmp(sub, "stop") == 0) {
            printf("\t\t=== %s \n", "otastop");
            return 0;
        }
        return -1;
    }
    if (strcmp(cat, "usb") == 0) {
        if (strcmp(sub, "tx") != 0) return -1;
        printf("\t\t=== %s \n", arg);
        return 0;
    }
    if (strcmp(cat, "mic") == 0) {
        static const char *const printed[] = {"rx", "mstart", "mstop", nullptr};
        if (is_one_of(sub, printed)) {
            printf("\t\t=== %s \n", sub);
            return 0;
        }
        // "mget" is accepted with no output.
        return strcmp(sub, "mget") == 0 ? 0 : -1;
    }
    if (strcmp(cat, "keylamp") == 0) {
        if (strcmp(sub, "get") != 0) return -1;
        printf(" === keylamp:get \n");
        return 0;
    }
    if (strcmp(cat, "config") == 0) {
        static const char *const numbers[] = {"vol", "lang", "blg", nullptr};
        if (is_one_of(sub, numbers)) {
            // atoi turns a non-numeric arg into 0. sub is also the key name, so "config:vol:80"
            // sets $sys.vol to 80.
            int v = atoi(arg);
            printf("\t\t=== %d \n", v);
            set_int(registry, "$sys", sub, v);
            return 0;
        }
        if (strcmp(sub, "scanwifi") == 0) {
            // Puts $wifi back to the same values its defaults hold.
            set_bool(registry, "$wifi", "ready", false);
            set_str(registry, "$wifi", "ssid", " ", 1);
            return 0;
        }
        if (strcmp(sub, "wificon") == 0) {
            char ssid[32] = "", pass[32] = "";
            // At least the ssid field must parse before the state changes. A request without it
            // still returns 0.
            if (sscanf(after_fields(text, 2), "%31[^:]:%31[^:]", ssid, pass) >= 1) {
                set_bool(registry, "$wifi", "ready", true);
                set_str(registry, "$wifi", "ssid", ssid, strlen(ssid));
            }
            return 0;
        }
        if (strcmp(sub, "tzcfg") == 0) {
            char tz[128];
            // Uses the whole rest of the request rather than arg, because the zone holds colons:
            // "config:tzcfg:UTC+08:00" stores "UTC+08:00", where the %31[^:] field would stop at
            // "UTC+08".
            snprintf(tz, sizeof(tz), "%s", after_fields(text, 2));
            printf("\t\t=== %s \n", tz);
            set_str(registry, "$sys", "tzcfg", tz, strlen(tz));
            return 0;
        }
        if (strcmp(sub, "restore") == 0) {
            printf("\t\t=== restore ===\n");
            return 0;
        }
        if (strcmp(sub, "bootcfg") == 0) {
            printf("==== bootcfg\n");
            return 0;
        }
        if (strcmp(sub, "bilitype") == 0) {
            printf("\t\t=== %d \n", atoi(arg));
            return 0;
        }
        return -1;
    }
    // Categories not named above succeed with no effect, except "xx", which fails.
    if (strcmp(cat, "xx") == 0) return -1;
    return 0;
}
