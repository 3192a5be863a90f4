// The simulated device services: their first values, the desktop "ex"
// requests and the simulation's tick at chosen times.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "demo/devsvc.h"
#include "demo/ex.h"
#include "svc/common.h"

namespace {

// A value as a short text: i:75, f:23.2, b:1, s:text, map:n, nil.
std::string show(const kavoz_var *v)
{
    // A null value shows as "nil", the same text get() returns when a lookup fails, so a test
    // cannot tell the two apart.
    if (!v) return "nil";
    char buf[64];
    switch (v->type) {
    case KAVOZ_VAR_INT: snprintf(buf, sizeof(buf), "i:%d", v->i); return buf;
    case KAVOZ_VAR_FLOAT: snprintf(buf, sizeof(buf), "f:%g", v->f); return buf;
    case KAVOZ_VAR_BOOL: return v->b ? "b:1" : "b:0";
    // The string is built from pointer plus length, so embedded zero bytes are kept; bytes()
    // relies on this to compare binary records, and a null pointer with zero length gives "s:".
    case KAVOZ_VAR_STRING: return "s:" + std::string(v->s.str ? v->s.str : "", v->s.len);
    // A map shows only its entry count, so FirstValues checks how many keys each service root has,
    // e.g. map:5 for $wifi.
    case KAVOZ_VAR_MAP: return "map:" + std::to_string(kavoz_var_map_size(v->m));
    // Any type without a case here, including a bad tag, also shows as "nil".
    default: return "nil";
    }
}

// Callback for kavoz_svc_get: arg is the caller's kavoz_var, which kavoz_var_copy fills; the name
// and descriptor are unused, and 0 means success.
int copy_out(void *arg, const char *, const kavoz_var *value, const kavoz_svc_var *)
{
    // A missing value is reported as -1, which get() turns into "nil".
    if (!value) return -1;
    return kavoz_var_copy(static_cast<kavoz_var *>(arg), value) ? 0 : -1;
}

// Each test gets a fresh registry with every service installed; out holds what the last req()
// printed to stdout.
struct DemoSvcTest : ::testing::Test {
    kavoz_svc reg{};
    std::string out;

    void SetUp() override
    {
        // ScanListEvents expects at most 16 queued events, which matches the 16 passed here.
        kavoz_svc_init(&reg, 16);
        kavoz_install_inf_common(&reg); // the common services first, as the front end does
        // The installers run in this order, after the common services and before the extended
        // ones.
        int (*const installers[])(kavoz_svc *) = {
            demosvc_install_wifi,      demosvc_install_sc,      demosvc_install_bleadv,   demosvc_install_sys,
            demosvc_install_mt,        demosvc_install_key,     demosvc_install_ota,      demosvc_install_mic,
            demosvc_install_backlight, demosvc_install_powerup, demosvc_install_bilibili, demosvc_install_youtube,
            demosvc_install_input,     demosvc_install_screen,
        };
        // A fatal ASSERT in SetUp stops the test body from running if any installer returns
        // nonzero.
        for (auto install : installers) ASSERT_EQ(install(&reg), 0);
        kavoz_install_inf_extend(&reg);
        // The scanning flag is set through free functions rather than the registry, so it is
        // cleared both here and in TearDown to keep one test's scan out of the next.
        demosvc_set_scanning(false);
    }
    void TearDown() override
    {
        demosvc_set_scanning(false);
        kavoz_svc_deinit(&reg);
    }

    // The copy is freed before returning, so no kavoz_var outlives the call.
    std::string get(const char *path)
    {
        kavoz_var v{};
        if (kavoz_svc_get(&reg, path, 0, copy_out, &v) != 0) return "nil";
        std::string s = show(&v);
        kavoz_var_free(&v);
        return s;
    }
    // A non-string comes back in angle brackets, e.g. "<i:0>", so it can never equal an expected
    // byte string.
    std::string bytes(const char *path)
    {
        std::string s = get(path);
        return s.compare(0, 2, "s:") == 0 ? s.substr(2) : "<" + s + ">";
    }
    // The text is passed with an explicit length to the "ex" handler; out is overwritten on every
    // call.
    int req(const char *text)
    {
        testing::internal::CaptureStdout();
        int r = kavoz_svc_DoReq(&reg, "ex", text, (int)strlen(text));
        out = testing::internal::GetCapturedStdout();
        return r;
    }
    // Drains the queue until kavoz_svc_get_event returns false, so calling it again at once yields
    // an empty vector.
    std::vector<kavoz_svc_event> events()
    {
        std::vector<kavoz_svc_event> got;
        kavoz_svc_event ev;
        while (kavoz_svc_get_event(&reg, &ev)) got.push_back(ev);
        return got;
    }
};

} // namespace

// Every path is read right after SetUp, before any request or tick has changed it.
TEST_F(DemoSvcTest, FirstValues)
{
    struct {
        const char *path, *want;
    } cases[] = {
        {"$wifi", "map:5"},
        {"$wifi.ssid", "s: "},
        {"$wifi.rssi", "i:-99"},
        {"$wifi.ready", "b:0"},
        {"$wifi.mac", "s:00:00:00:00:00:00"},
        {"$sc", "map:4"},
        {"$sc.T", "f:23.2"},
        {"$sc.Z", "i:155"},
        {"$bleadv.rssi", "i:0"},
        {"$sys", "map:15"},
        {"$sys.lang", "i:2"},
        {"$sys.micvol", "i:10"},
        {"$sys.micgain", "i:0"},
        {"$sys.model", "s:KavoDECK0.ver"},
        {"$sys.24hours", "i:129"},
        {"$sys.sleep", "b:0"},
        {"$sys.tzcfg", "s:UTC+08:00"},
        {"$MT", "map:15"},
        {"$MT.CPUT", "f:10"},
        {"$MT.CPUL", "f:-1"},
        {"$MT.STORAGE", "f:-1"},
        {"$key", "map:58"},
        {"$key.level", "i:0"},
        {"$key.hplevel", "i:0"},
        {"$ota", "map:2"},
        {"$aui.micvtab", "s: "},
        {"$aui.micidx", "i:0"},
        {"$lfx", "map:4"},
        {"$lfx.idx1type", "i:0"},
        {"$powerup.powerMac", "s:10:00:00:00:00:00"},
        {"$powerup.opentype", "i:1"},
        {"$bilibili.bilitype", "i:1"},
        {"$youtube.yoututype", "i:1"},
        {"$input.info", "s:"},
        {"$input.type", "i:65535"},
        {"$sleep.bre", "i:1"},
        {"$sleep.bretm", "i:1"},
    };
    for (const auto &c : cases) EXPECT_EQ(get(c.path), c.want) << c.path;
    // These are zero-filled binary strings of 6 and 62 bytes, compared as raw bytes.
    EXPECT_EQ(bytes("$bleadv.address"), std::string(6, '\0'));
    EXPECT_EQ(bytes("$bleadv.data"), std::string(62, '\0'));
}

// Each key record is 193 bytes; head lists its leading bytes, every later byte must be zero, and
// an empty head means the whole record is zero.
TEST_F(DemoSvcTest, KeyRecords)
{
    struct {
        const char *path;
        std::vector<uint8_t> head;
    } cases[] = {
        {"$key.KEY00", {0x02, 0x01, 0x80, 0x07, 0x81, 0x00, 0x01, 0x06, 0xe5, 0x93, 0x8e, 0xe5, 0x91, 0x80}},
        {"$key.KEY01", {0x01, 0x01, 0x80, 0x07}},
        {"$key.KEY06", {0x01, 0x03, 0x00, 0xe9}},
        {"$key.KEY14", {0x01, 0x01, 0x03, 0x04}},
        {"$key.KEY26", {0x01, 0x01, 0x00, 0x4f}},
        {"$key.KEY36", {}},
        {"$key.HPKEY03", {0x01, 0x83, 0x00, 0x04}},
        {"$key.HPKEY04", {}},
        {"$key.HPKEY13", {0x01, 0x83, 0x00, 0x08}},
        {"$key.HPKEY22", {0x01, 0x85}},
        {"$key.HPKEY23", {0x01, 0x01, 0x80, 0x07}},
        {"$key.HPKEY30", {0x01, 0x03, 0x00, 0xe2}},
    };
    for (const auto &c : cases) {
        std::string want(193, '\0');
        for (size_t i = 0; i < c.head.size(); i++) want[i] = (char)c.head[i];
        EXPECT_EQ(bytes(c.path), want) << c.path;
    }
}

// All cases share one registry in order, so later rows see earlier effects: "config:vol:" and
// "config:keylevel:x" print nothing and leave 44 and 300 stored.
TEST_F(DemoSvcTest, ExRequests)
{
    struct {
        const char *request;
        int result;
        const char *path, *want; // a stored value to check afterwards (null: none)
        // Expected stdout exactly; some echoes end without a newline and must match that way.
        const char *printed;
    } cases[] = {
        {"config:vol:300", 0, "$sys.vol", "i:44", "\t\t=== 300 \n"},
        {"config:lang:3", 0, "$sys.lang", "i:3", "\t\t=== 3 \n"},
        {"config:blg:-1", 0, "$sys.blg", "i:255", "\t\t=== -1 \n"},
        {"config:vol:", 0, "$sys.vol", "i:44", ""},
        {"config:tzcfg:UTC-05:30", 0, "$sys.tzcfg", "s:UTC-05:30", "\t\t=== UTC-05:30 \n"},
        {"config:powerMac:aa:bb:cc", 0, "$powerup.powerMac", "s:aa:bb:cc", ""},
        {"config:powertype:258", 0, "$powerup.opentype", "i:2", "\t\t=== 258 \n"},
        {"config:keylevel:300", 0, "$key.level", "i:300", "\t\t=== 300 \n"},
        {"config:hpkeylevel:7", 0, "$key.hplevel", "i:7", "\t\t=== 7 \n"},
        {"config:sleepbre:257", 0, "$sleep.bre", "i:1", "\t\t=== 1 \n"},
        {"config:sleepbretm:9", 0, "$sleep.bretm", "i:9", "\t\t=== 9 \n"},
        {"config:watchidx:3", 0, "$sys.watchidx", "i:3", "\t\t=== 3 \n"},
        {"config:hours:24", 0, "$sys.24hours", "i:24", "\t\t=== 24 \n"},
        {"config:keylevel:x", 0, "$key.level", "i:300", ""},
        {"config:hours", 0, "$sys.24hours", "i:24", ""},
        {"config:bilitype:5", 0, "$bilibili.bilitype", "i:1", "\t\t=== 5 \n"},
        {"config:keybstatus:6", 0, nullptr, nullptr, "\t\t=== 6 \n"},
        {"config:pcinfostatus:6", 0, nullptr, nullptr, ""},
        {"config:scanwifi", 0, "$wifi.ready", "b:0", ""},
        {"config:wificon:home:secret", 0, "$wifi.ssid", "s:home", ""},
        {"config:restore", 0, nullptr, nullptr, "\t\t=== restore ==="},
        {"config:bootcfg", 0, nullptr, nullptr, "==== bootcfg"},
        {"config:resupers", 0, nullptr, nullptr, "\t\t=== resupers "},
        {"config:nosuch:1", -1, nullptr, nullptr, ""},
        {"led:ff:10:a;", 0, nullptr, nullptr, "\t\tled === ff 10 a\n"},
        {"templed:1:2:3;", 0, nullptr, nullptr, "\t\ttempled === 1 2 3\n"},
        {"bles:a:b:c;", 0, nullptr, nullptr, "\t\t=== a b c\n"},
        {"led:zz", -1, nullptr, nullptr, ""},
        {"wifi:onoff", 0, nullptr, nullptr, ""},
        {"wifi:off", -1, nullptr, nullptr, ""},
        {"ota:start:v1:2", 0, nullptr, nullptr, "\t\t=== v1:2 \n"},
        {"ota:stop", 0, nullptr, nullptr, "\t\t=== otastop "},
        {"ota:pause", -1, nullptr, nullptr, ""},
        {"usb:tx:hello", 0, nullptr, nullptr, "\t\t=== hello \n"},
        {"usb:rx", -1, nullptr, nullptr, ""},
        {"aui:rx", 0, nullptr, nullptr, ""},
        {"aui:mstart", 0, nullptr, nullptr, "\t\t=== mstart \n"},
        {"aui:mstop", 0, nullptr, nullptr, "\t\t=== mstop \n"},
        {"aui:other", -1, nullptr, nullptr, ""},
        {"keylamp:get", 0, "$lfx.idx2val", "i:93916160", " === keylamp:get "},
        {"keylamp:set", -1, nullptr, nullptr, ""},
        {"xx", -1, nullptr, nullptr, ""},
        {"unknown:thing", 0, nullptr, nullptr, ""},
        {"", 0, nullptr, nullptr, ""},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(req(c.request), c.result) << c.request;
        EXPECT_EQ(out, c.printed) << c.request;
        if (c.path) EXPECT_EQ(get(c.path), c.want) << c.request;
    }
    // These checks run after the whole table, so they see what all the requests together left
    // behind.
    EXPECT_EQ(get("$lfx.idx1type"), "i:207");
    EXPECT_EQ(get("$lfx.idx1val"), "i:60");
    EXPECT_EQ(get("$lfx.idx2type"), "i:255");
    // $wifi.ready reads b:0 right after config:scanwifi but must be b:1 once every row has run.
    EXPECT_EQ(get("$wifi.ready"), "b:1");
}

// config:scanwifi turns the scan flag on and wificon turns it off; the password must appear
// neither in the printed text nor in any $wifi value read.
TEST_F(DemoSvcTest, ScanFlagAndPasswordNotKept)
{
    EXPECT_EQ(req("config:scanwifi"), 0);
    EXPECT_TRUE(demosvc_scanning());
    // Starting a scan leaves ssid at its first value " ".
    EXPECT_EQ(get("$wifi.ssid"), "s: ");
    EXPECT_EQ(req("config:wificon:cafe:hunter2"), 0);
    EXPECT_FALSE(demosvc_scanning());
    EXPECT_EQ(out.find("hunter2"), std::string::npos);
    // Nowhere in $wifi.
    for (const char *key : {"ssid", "ip", "mac"}) {
        std::string path = std::string("$wifi.") + key;
        EXPECT_EQ(get(path.c_str()).find("hunter2"), std::string::npos);
    }
    // Still five keys, so connecting added no entry for the password.
    EXPECT_EQ(get("$wifi"), "map:5");
}

TEST_F(DemoSvcTest, MicrophoneReadings)
{
    // Twenty rounds of aui:mget; each must leave micidx in 0..63 and micvtab as 128 bytes holding
    // 64 levels.
    for (int i = 0; i < 20; i++) {
        ASSERT_EQ(req("aui:mget"), 0);
        kavoz_var v{};
        ASSERT_EQ(kavoz_svc_get(&reg, "$aui.micidx", 0, copy_out, &v), 0);
        EXPECT_LT(v.i, 64);
        EXPECT_GE(v.i, 0);
        std::string tab = bytes("$aui.micvtab");
        ASSERT_EQ(tab.size(), 128u);
        for (size_t k = 0; k < 64; k++) {
            // Each level is two bytes, low byte first: 0x10 then 0x02 give 0x10 | 0x200 = 528.
            int level = (uint8_t)tab[2 * k] | ((uint8_t)tab[2 * k + 1] << 8);
            EXPECT_LT(level, 1024);
        }
    }
}

TEST_F(DemoSvcTest, TickAtChosenTimes)
{
    // Drops the two-character prefix ("f:" or "i:") before parsing, so it reads floats and ints
    // alike.
    auto num = [&](const char *path) { return std::stof(get(path).substr(2)); };
    struct {
        int t;
        bool sensors, wifi;
    } cases[] = {{0, true, false}, {1, false, false}, {4, true, true}, {9, false, true}, {59, false, true}};
    for (const auto &c : cases) {
        // T and rssi are zeroed before each tick, so a nonzero value afterwards shows that this
        // tick wrote it.
        demosvc_svc_set_ROOT_NAME_INTNUMBER("$sc", "T", 0.0f);
        demosvc_svc_set_ROOT_NAME_INT("$wifi", "rssi", 0);
        demosvc_tick(c.t);
        float cpu = num("$MT.CPUL");
        EXPECT_TRUE(cpu >= 0 && cpu < 100) << c.t;
        float t = num("$sc.T");
        if (c.sensors) {
            EXPECT_TRUE(t >= 20.0f && t <= 20.95f) << c.t;
            float h = num("$sc.H");
            EXPECT_TRUE(h >= 40.0f && h <= 49.0f) << c.t;
        } else {
            EXPECT_EQ(t, 0.0f) << c.t;
        }
        // rssi stays at the forced 0 on seconds that skip the Wi-Fi update.
        EXPECT_EQ(get("$wifi.rssi"), c.wifi ? "i:-60" : "i:0") << c.t;
        // SetUp cleared scanning, so a tick must queue no events.
        EXPECT_TRUE(events().empty()) << "no scan, no events";
    }
}

// With scanning on, only a Wi-Fi second queues a list: second 3 adds nothing, second 4 adds 10
// "wifilist" events with ids 0 to 9.
TEST_F(DemoSvcTest, ScanListEvents)
{
    demosvc_set_scanning(true);
    demosvc_tick(3); // not a Wi-Fi second
    EXPECT_TRUE(events().empty());
    demosvc_tick(4);
    std::vector<kavoz_svc_event> got = events();
    ASSERT_EQ(got.size(), 10u);
    for (uint32_t n = 0; n < 10; n++) {
        char path[64];
        // For n = 2 this gives "ssid:222 rssi:-15 bssid:2".
        snprintf(path, sizeof(path), "ssid:%u%u%u rssi:-15 bssid:%u", n, n, n, n);
        EXPECT_EQ(got[n].id, n);
        EXPECT_STREQ(got[n].name, "wifilist");
        EXPECT_STREQ(got[n].path, path);
    }
    // Two lists without a reader: the queue of 16 keeps the first 16 events.
    demosvc_tick(4);
    demosvc_tick(9);
    got = events();
    ASSERT_EQ(got.size(), 16u);
    EXPECT_EQ(got[15].id, 5u);
    // After connecting, no more lists.
    req("config:wificon:home:pw");
    demosvc_tick(4);
    EXPECT_TRUE(events().empty());
}
