// Common device services, the common "ex" interface and the accessors.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "svc/common.h"

namespace {
// Read callback that copies the value found at the path into the kavoz_var that arg points to. It
// returns -1 when the path did not resolve (value is null) or the copy fails, and the caller's
// variable is then left as the caller initialised it.
int copy_out(void *arg, const char *, const kavoz_var *value, const kavoz_svc_var *)
{
    kavoz_var *out = (kavoz_var *)arg;
    if (!value) return -1;
    return kavoz_var_copy(out, value) ? 0 : -1;
}

// Each test gets a fresh registry with the common services installed, and DefaultServices expects
// kavoz_svc_common() to return this very registry. That is why the svc_get_/svc_set_ROOT_NAME_*
// accessors used below see the same data as read() and req().
class SvcCommonTest : public ::testing::Test {
protected:
    kavoz_svc reg{};
    void SetUp() override
    {
        kavoz_svc_init(&reg, 16);
        kavoz_install_inf_common(&reg);
    }
    void TearDown() override { kavoz_svc_deinit(&reg); }

    // Returns an owned copy, which the caller frees with kavoz_var_free when it holds a string or
    // map. When the path does not resolve, the zero-initialised v comes back unchanged.
    kavoz_var read(const char *path)
    {
        kavoz_var v{};
        kavoz_svc_get(&reg, path, 0, copy_out, &v);
        return v;
    }
    // The copy is freed here, and any non-string type turns into "<not a string>", so a type
    // mismatch shows up as a failed string comparison.
    std::string readStr(const char *path)
    {
        kavoz_var v = read(path);
        std::string s = v.type == KAVOZ_VAR_STRING ? std::string(v.s.str, v.s.len) : "<not a string>";
        kavoz_var_free(&v);
        return s;
    }
    // Sends NUL-terminated text to the "ex" interface with its strlen length. The interface's
    // stdout is captured into lastOut, which ExPrintsConsoleLines compares.
    int req(const char *text)
    {
        testing::internal::CaptureStdout();
        int r = kavoz_svc_DoReq(&reg, "ex", text, (int)strlen(text));
        lastOut = testing::internal::GetCapturedStdout();
        return r;
    }
    std::string lastOut;
};
} // namespace

TEST_F(SvcCommonTest, DefaultServices)
{
    EXPECT_EQ(kavoz_svc_common(), &reg);
    kavoz_var vol = read("$sys.vol");
    EXPECT_EQ(vol.type, KAVOZ_VAR_INT);
    EXPECT_EQ(vol.i, 75);
    kavoz_var sys = read("$sys");
    ASSERT_EQ(sys.type, KAVOZ_VAR_MAP);
    // The "$sys" map holds exactly 10 keys, so adding or removing a default "$sys" setting changes
    // this count.
    EXPECT_EQ(kavoz_var_map_size(sys.m), 10u);
    kavoz_var_free(&sys);
    EXPECT_EQ(readStr("$sys.Ver"), "0.4");
    EXPECT_EQ(readStr("$sys.tzcfg"), "UTC+08:00");
    EXPECT_EQ(readStr("$wifi.ssid"), " ");
    EXPECT_EQ(readStr("$aui.micvtab"), "  ");
    kavoz_var t = read("$sc.T");
    EXPECT_EQ(t.type, KAVOZ_VAR_FLOAT);
    EXPECT_FLOAT_EQ(t.f, 23.2f);
    kavoz_var ready = read("$wifi.ready");
    EXPECT_EQ(ready.type, KAVOZ_VAR_BOOL);
    EXPECT_EQ(ready.b, 0);
    // Only presence is checked for these services: each must resolve to some non-nil value,
    // whatever its type.
    for (const char *svc :
         {"$lfx.idx1type", "$ota.otam", "$powerup.powerMac", "$bilibili.bilitype", "$youtube.yoututype"}) {
        kavoz_var v = read(svc);
        EXPECT_NE(v.type, KAVOZ_VAR_NIL) << svc;
        kavoz_var_free(&v);
    }
}

struct ExCase {
    const char *request;
    int result;
};

TEST_F(SvcCommonTest, ExResults)
{
    // Each request with the result "ex" must give: 0 on success, -1 on refusal. Bare verbs such as
    // "led" or "config" and malformed arguments such as "led:zz" are refused, while the empty text
    // and "whatever:else" succeed.
    const ExCase cases[] = {
        {"led:ff:10:2;", 0},    {"bles:1:2:3;", 0},    {"led", -1},
        {"led:zz", -1},         {"wifi:onoff", 0},     {"wifi:other", -1},
        {"ota:start:v2", 0},    {"ota:stop", 0},       {"ota:go", -1},
        {"usb:tx:hello", 0},    {"usb:rx", -1},        {"mic:rx", 0},
        {"mic:mstart", 0},      {"mic:mstop", 0},      {"mic:mget", 0},
        {"mic:x", -1},          {"keylamp:get", 0},    {"keylamp:set", -1},
        {"config:restore", 0},  {"config:bootcfg", 0}, {"config:bilitype:3", 0},
        {"config:nothing", -1}, {"config", -1},        {"xx", -1},
        {"xx:yy", -1},          {"whatever:else", 0},  {"", 0},
    };
    for (const auto &c : cases) EXPECT_EQ(req(c.request), c.result) << c.request;
}

TEST_F(SvcCommonTest, ExPrintsConsoleLines)
{
    req("led:ff:10:2;");
    // Console format: two tabs, "=== ", then the arguments separated by spaces. For "wifi:onoff"
    // the line is "onoff " with a trailing space, and the ";" of the led request does not appear.
    EXPECT_EQ(lastOut, "\t\t=== ff 10 2\n");
    req("wifi:onoff");
    EXPECT_EQ(lastOut, "\t\t=== onoff \n");
    req("config:vol:30");
    EXPECT_EQ(lastOut, "\t\t=== 30 \n");
}

TEST_F(SvcCommonTest, ExConfigStoresSettings)
{
    EXPECT_EQ(req("config:vol:30"), 0);
    EXPECT_EQ(svc_get_ROOT_NAME_INT("$sys", "vol", -1), 30);
    EXPECT_EQ(req("config:lang:2"), 0);
    EXPECT_EQ(svc_get_ROOT_NAME_INT("$sys", "lang", -1), 2);
    EXPECT_EQ(req("config:blg:10"), 0);
    EXPECT_EQ(svc_get_ROOT_NAME_INT("$sys", "blg", -1), 10);

    EXPECT_EQ(req("config:tzcfg:UTC+01:00"), 0); // the zone keeps its colon
    EXPECT_EQ(readStr("$sys.tzcfg"), "UTC+01:00");

    // wificon stores the first part as the ssid and marks wifi ready; scanwifi then puts the " "
    // ssid back and clears ready.
    EXPECT_EQ(req("config:wificon:home:secret"), 0);
    EXPECT_EQ(readStr("$wifi.ssid"), "home");
    EXPECT_TRUE(svc_get_ROOT_NAME_BOOL("$wifi", "ready", false));
    EXPECT_EQ(req("config:scanwifi"), 0);
    EXPECT_EQ(readStr("$wifi.ssid"), " ");
    EXPECT_FALSE(svc_get_ROOT_NAME_BOOL("$wifi", "ready", true));

    EXPECT_EQ(req("config:bilitype:3"), 0);
    EXPECT_EQ(svc_get_ROOT_NAME_INT("$bilibili", "bilitype", -1), 1); // read, not stored
}

// The request text is read only within its length.
TEST_F(SvcCommonTest, ExReadsOnlyWithinTheLength)
{
    // The array has no terminating zero. A length of 13 covers "config:vol:55", so the trailing
    // "99" must never be read and the stored volume is 55, not 5599.
    const char raw[] = {'c', 'o', 'n', 'f', 'i', 'g', ':', 'v', 'o', 'l', ':', '5', '5', '9', '9'};
    testing::internal::CaptureStdout();
    EXPECT_EQ(kavoz_svc_DoReq(&reg, "ex", raw, 13), 0);
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(svc_get_ROOT_NAME_INT("$sys", "vol", -1), 55);
    // A 1000-character zone is accepted but stored cut to at most 127 characters.
    std::string longReq = "config:tzcfg:" + std::string(1000, 'z');
    EXPECT_EQ(req(longReq.c_str()), 0);
    EXPECT_LE(readStr("$sys.tzcfg").size(), 127u);
}

TEST_F(SvcCommonTest, Accessors)
{
    EXPECT_EQ(svc_get_ROOT_NAME_INT("$sys", "vol", -1), 75);
    // The accessors fall back to the given default when the entry, key or type does not match. The
    // string accessor returns a heap copy, either of the value or of the default, which the caller
    // frees.
    EXPECT_EQ(svc_get_ROOT_NAME_INT("$sys", "Ver", -1), -1); // wrong type
    EXPECT_EQ(svc_get_ROOT_NAME_INT("$sys", "none", -7), -7);
    EXPECT_EQ(svc_get_ROOT_NAME_INT("$none", "vol", -7), -7);
    EXPECT_FALSE(svc_get_ROOT_NAME_BOOL("$sys", "USB", true));
    char *s = svc_get_ROOT_NAME_STR("$sys", "Ver", "d");
    EXPECT_STREQ(s, "0.4");
    free(s);
    s = svc_get_ROOT_NAME_STR("$sys", "vol", "d");
    EXPECT_STREQ(s, "d");
    free(s);

    EXPECT_EQ(svc_set_ROOT_NAME_INT("$sys", "vol", 5), 0);
    EXPECT_EQ(svc_get_ROOT_NAME_INT("$sys", "vol", -1), 5);
    EXPECT_EQ(svc_set_ROOT_NAME_BOOL("$sys", "USB", true), 0);
    EXPECT_TRUE(svc_get_ROOT_NAME_BOOL("$sys", "USB", false));
    EXPECT_EQ(svc_set_ROOT_NAME_STR("$wifi", "ip", "10.0.0.2", 0), 0);
    EXPECT_EQ(readStr("$wifi.ip"), "10.0.0.2");
    EXPECT_EQ(svc_set_ROOT_NAME_STR("$wifi", "ip", "1.2.3.4xyz", 7), 0);
    EXPECT_EQ(readStr("$wifi.ip"), "1.2.3.4");
    // The INTNUMBER setter stores a float, which read() returns in t.f.
    EXPECT_EQ(svc_set_ROOT_NAME_INTNUMBER("$sc", "T", 19.5f), 0);
    kavoz_var t = read("$sc.T");
    EXPECT_FLOAT_EQ(t.f, 19.5f);
    EXPECT_EQ(svc_set_ROOT_NAME_STR("$sys.vol", "x", "leak?", 0), -1); // freed on failure
}
