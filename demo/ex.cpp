/*
 * Answers text requests of the "ex" interface. kavoz_inf_extend_DoReq copies a request into a
 * bounded buffer, splits its first three colon-separated fields into a category, a subcommand and
 * an argument, and dispatches on the category. Most branches only print, while "aui", "keylamp"
 * and "config" write simulated service values through the setters of demo/devsvc.h; config looks
 * its subcommand up in k_settings before its special cases. The result is 0, or -1 for a request a
 * branch rejects; an unknown category returns 0.
 */
#include "demo/ex.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "demo/devsvc.h"

namespace {

// The interface table sends every request of s_exInf, added by kavoz_install_inf_extend, to
// kavoz_inf_extend_DoReq.
const kavoz_inf_ops k_exOps = {kavoz_inf_extend_DoReq};
kavoz_inf s_exInf = {&k_exOps, "ex"};

// Clears a buffer that held a secret, in a way the compiler keeps.
void wipe(void *p, size_t n)
{
    volatile unsigned char *b = static_cast<volatile unsigned char *>(p);
    while (n--) *b++ = 0;
}

// The text after the first `fields` colons of `req` ("" when there are fewer).
const char *after_fields(const char *req, int fields)
{
    // after_fields("config:vol:80", 2) gives "80"; after_fields("led", 1) gives "".
    const char *p = req;
    for (int i = 0; i < fields; i++) {
        const char *c = strchr(p, ':');
        if (!c) return "";
        p = c + 1;
    }
    return p;
}

// A decimal number at the start of `text` (leading blanks allowed), held to
// the 32-bit range. False when there is none.
bool read_int(const char *text, int32_t *out)
{
    errno = 0;
    char *end = nullptr;
    // strtol skips leading blanks and stops at the first non-digit, so "80abc" gives 80.
    long v = strtol(text, &end, 10);
    if (end == text) return false;
    // Clamps where long is wider than 32 bits: 5000000000 becomes INT32_MAX.
    if (v > INT32_MAX) v = INT32_MAX;
    if (v < INT32_MIN) v = INT32_MIN;
    *out = (int32_t)v;
    return true;
}

bool one_of(const char *s, const char *const *list)
{
    for (; *list; list++)
        if (strcmp(s, *list) == 0) return true;
    return false;
}

// "led", "templed" and "bles": three hexadecimal numbers after the category.
int32_t lights(const char *text, const char *label)
{
    unsigned a = 0, b = 0, c = 0;
    // sscanf gives 0 when no number is read and EOF on empty text; numbers it does read are
    // printed, missing ones as 0. "led:ff:10:0;" prints led === ff 10 0.
    if (sscanf(after_fields(text, 1), "%x:%x:%x;", &a, &b, &c) <= 0) return -1;
    printf("\t\t%s=== %x %x %x\n", label, a, b, c);
    return 0;
}

// A "config" setting stored into a service: how the number is shown and kept.
struct setting {
    const char *sub;
    const char *service; // null: only printed
    const char *key;
    bool lowByte; // keep (and, when printLow, print) the low 8 bits
    bool printLow;
    bool print;
};

// Looked up by sub in order, the first match wins. vol 300 prints 300 and stores 300 & 0xff = 44;
// sleepbre 300 prints and stores 44; keylevel 300 stores 300.
const setting k_settings[] = {
    {"vol", "$sys", "vol", true, false, true},
    {"lang", "$sys", "lang", true, false, true},
    {"blg", "$sys", "blg", true, false, true},
    {"bilitype", nullptr, nullptr, false, false, true},
    {"keybstatus", nullptr, nullptr, false, false, true},
    {"pcinfostatus", nullptr, nullptr, false, false, false},
    {"powertype", "$powerup", "opentype", true, false, true},
    {"keylevel", "$key", "level", false, false, true},
    {"hpkeylevel", "$key", "hplevel", false, false, true},
    {"sleepbre", "$sleep", "bre", true, true, true},
    {"sleepbretm", "$sleep", "bretm", true, true, true},
    {"watchidx", "$sys", "watchidx", true, true, true},
    {"hours", "$sys", "24hours", true, true, true},
};

int32_t config(const char *text, const char *sub)
{
    // The text after category and subcommand: "80" for "config:vol:80".
    const char *value = after_fields(text, 2);
    for (const setting &s : k_settings) {
        if (strcmp(sub, s.sub) != 0) continue;
        int32_t n = 0;
        if (!read_int(value, &n)) return 0; // no number: nothing changes, nothing printed
        int32_t low = n & 0xff;
        if (s.print) printf("\t\t=== %d \n", s.printLow ? low : n);
        if (s.service) demosvc_svc_set_ROOT_NAME_INT(s.service, s.key, s.lowByte ? low : n);
        return 0;
    }
    if (strcmp(sub, "scanwifi") == 0) {
        demosvc_svc_set_ROOT_NAME_BOOL("$wifi", "ready", false);
        demosvc_svc_set_ROOT_NAME_STR("$wifi", "ssid", " ", 1);
        demosvc_set_scanning(true);
        return 0;
    }
    if (strcmp(sub, "wificon") == 0) {
        char ssid[32] = "", pass[32] = "";
        // Up to 31 bytes each of network name and password; a missing field stays empty.
        sscanf(value, "%31[^:]:%31[^:]", ssid, pass);
        wipe(pass, sizeof(pass)); // the password is neither shown nor kept
        demosvc_svc_set_ROOT_NAME_BOOL("$wifi", "ready", true);
        demosvc_svc_set_ROOT_NAME_STR("$wifi", "ssid", ssid, (int)strlen(ssid));
        demosvc_set_scanning(false);
        return 0;
    }
    // Only these two reach the branch below, so the first letter of sub tells them apart.
    if (strcmp(sub, "tzcfg") == 0 || strcmp(sub, "powerMac") == 0) {
        char kept[128];
        // Cut to 127 bytes to fit kept.
        snprintf(kept, sizeof(kept), "%s", value);
        if (sub[0] == 't') {
            printf("\t\t=== %s \n", kept);
            demosvc_svc_set_ROOT_NAME_STR("$sys", "tzcfg", kept, (int)strlen(kept));
        } else {
            demosvc_svc_set_ROOT_NAME_STR("$powerup", "powerMac", kept, (int)strlen(kept));
        }
        return 0;
    }
    if (strcmp(sub, "restore") == 0) {
        printf("\t\t=== restore ===");
        return 0;
    }
    if (strcmp(sub, "bootcfg") == 0) {
        printf("==== bootcfg");
        return 0;
    }
    if (strcmp(sub, "resupers") == 0) {
        printf("\t\t=== resupers ");
        return 0;
    }
    // Any other config subcommand is rejected.
    return -1;
}

} // namespace

void kavoz_install_inf_extend(kavoz_svc *registry) { kavoz_svc_add_inf(registry, &s_exInf); }

int32_t kavoz_inf_extend_DoReq(kavoz_inf *inf, kavoz_svc *registry, const char *req, int len)
{
    if (!req) return 0;
    // Requests need not end in a zero byte: read only within their length.
    char text[256];
    // With len of 0 or below the request must end in a zero byte; otherwise at most len bytes are
    // read, and a zero byte before that ends it early.
    size_t n = len > 0 ? strnlen(req, (size_t)len) : strlen(req);
    // Keeps room for the terminator: longer requests are cut to 255 bytes.
    if (n >= sizeof(text)) n = sizeof(text) - 1;
    memcpy(text, req, n);
    text[n] = 0;

    char cat[16] = "", sub[32] = "", arg[32] = "";
    int32_t rc = 0;
    // Fails when the text is empty or starts with a colon; such a request is accepted with 0.
    if (sscanf(text, "%15[^:]:%31[^:]:%31[^:]", cat, sub, arg) <= 0) {
        rc = 0;
    } else if (strcmp(cat, "led") == 0) {
        rc = lights(text, "led ");
    } else if (strcmp(cat, "templed") == 0) {
        rc = lights(text, "templed ");
    } else if (strcmp(cat, "bles") == 0) {
        rc = lights(text, "");
    } else if (strcmp(cat, "wifi") == 0) {
        // Only "onoff" is accepted, and it has no other effect.
        rc = strcmp(sub, "onoff") == 0 ? 0 : -1;
    } else if (strcmp(cat, "ota") == 0) {
        if (strcmp(sub, "start") == 0)
            printf("\t\t=== %s \n", after_fields(text, 2));
        else if (strcmp(sub, "stop") == 0)
            printf("\t\t=== otastop ");
        else
            rc = -1;
    } else if (strcmp(cat, "usb") == 0) {
        if (strcmp(sub, "tx") == 0)
            printf("\t\t=== %s \n", after_fields(text, 2));
        else
            rc = -1;
    } else if (strcmp(cat, "aui") == 0) {
        static const char *const shown[] = {"mstart", "mstop", nullptr};
        if (one_of(sub, shown))
            printf("\t\t=== %s \n", sub);
        else if (strcmp(sub, "mget") == 0)
            svc_update_micvalue();
        else if (strcmp(sub, "rx") != 0)
            rc = -1;
    } else if (strcmp(cat, "keylamp") == 0) {
        if (strcmp(sub, "get") == 0) {
            printf(" === keylamp:get ");
            // Fixed values written into $lfx.
            svc_update_keylamp(207, 60, 255, 93916160);
        } else {
            rc = -1;
        }
    } else if (strcmp(cat, "config") == 0) {
        rc = config(text, sub);
    } else if (strcmp(cat, "xx") == 0) {
        // xx is always rejected; a category not listed above falls through with 0.
        rc = -1;
    }
    // Flushes the prints of every branch before returning.
    fflush(stdout);
    // The request may have carried a Wi-Fi password.
    wipe(text, sizeof(text));
    // The argument field may also hold part of a password.
    wipe(arg, sizeof(arg));
    return rc;
}
