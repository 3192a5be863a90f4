/*
 * Tests the logging library by capturing standard output around log calls and matching each line
 * against a regular expression. Every test starts from a fresh default logger named "Kavoz" and
 * ends by finishing the library. The tests cover line format and the level names, the
 * per-destination thresholds, a replacement output function, the logger pool, file output and
 * key-value lines.
 */
#include <gtest/gtest.h>

#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <fstream>
#include <regex>
#include <sstream>
#include <string>

#include "base/log.h"
#include "support/temp_dir.h"

namespace {

// Regex for the prefix every line starts with: a date, a time with four fractional digits, then a
// space. Tests append the expected rest of the line to it.
const char *kStamp = R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{4} )";

class LogTest : public ::testing::Test {
protected:
    // Re-initialising destroys the loggers made by earlier tests, so pool indices such as
    // kavoz_log_getpid(1) start from the first logger a test makes.
    void SetUp() override { kavoz_log_init("Kavoz", nullptr); }
    void TearDown() override { kavoz_log_finish(); }

    // Only output written to stdout is seen here; lines sent through a replacement output function
    // never reach the capture.
    template <class F> std::string capture(F f)
    {
        testing::internal::CaptureStdout();
        f();
        return testing::internal::GetCapturedStdout();
    }
};

TEST_F(LogTest, LineFormatForLoggersTagsAndLevels)
{
    kavoz_logger *net = kavoz_log_newPID("net");
    // a tag in a heap block of exactly its size: the logger test must not
    // read beyond it (the sanitizer would report it)
    char *tag = static_cast<char *>(malloc(4));
    memcpy(tag, "tag", 4);
    // who is either a logger or a plain string used as the tag, and null means the default logger.
    // An out-of-range level such as 7 prints "?", escaped because want is a regex.
    struct {
        const void *who;
        int level;
        const char *want; // after the time stamp
    } cases[] = {
        {tag, 2, "INFO: tag: x\r\n"}, {nullptr, 4, "ERROR: Kavoz: x\r\n"}, {net, 1, "DBG: net: x\r\n"},
        {net, 3, "WARN: net: x\r\n"}, {net, 5, "FATAL: net: x\r\n"},       {net, 7, "\\?: net: x\r\n"},
        {"", 2, "INFO: : x\r\n"},
    };
    for (const auto &c : cases) {
        // Level 1 still prints for net because a new logger's stdout threshold is 1.
        std::string out = capture([&] { kavoz_log(c.who, c.level, "%s", "x"); });
        EXPECT_TRUE(std::regex_match(out, std::regex(std::string(kStamp) + c.want))) << "got [" << out << "]";
    }
    free(tag);
}

TEST_F(LogTest, FixedLevelFormsUseTheirLevel)
{
    std::string out = capture([] {
        kavoz_Debug("d%d", 1);
        kavoz_Info("i%d", 2);
        kavoz_Error("e%d", 3);
        kavoz_log_warning("w", "%s", "4");
        kavoz_log_str("p", 2, reinterpret_cast<void *>(0x1234));
    });
    std::string re = std::string(kStamp) + "DBG: Kavoz: d1\r\n" + kStamp + "INFO: Kavoz: i2\r\n" + kStamp +
                     "ERROR: Kavoz: e3\r\n" + kStamp + "WARN: w: 4\r\n" + kStamp + "INFO: p: 0x1234\r\n";
    EXPECT_TRUE(std::regex_match(out, std::regex(re))) << out;
}

TEST_F(LogTest, LongMessageIsCutTo509CharactersPlusCrLf)
{
    std::string msg(600, 'm');
    std::string out = capture([&] { kavoz_Info("%s", msg.c_str()); });
    // 509 characters plus CR LF make 511 bytes; out[508] being 'm' shows the cut falls inside the
    // message.
    ASSERT_EQ(out.size(), 511u);
    EXPECT_EQ(out.substr(509), "\r\n");
    EXPECT_EQ(out[508], 'm');
}

TEST_F(LogTest, ThresholdsAndShowLevel)
{
    kavoz_logger *l = kavoz_log_newPID("quiet");
    // With threshold 3, info (2) is dropped and error (4) is printed.
    kavoz_log_set_level(l, KAVOZ_LOG_STDOUT, 3);
    kavoz_log_set_level(l, 9, 100); // ignored
    EXPECT_EQ(capture([&] { kavoz_log_info(l, "hidden"); }), "");
    std::string out = capture([&] { kavoz_log_error(l, "shown"); });
    EXPECT_NE(out.find("ERROR: quiet: shown\r\n"), std::string::npos);
    // Clearing show_level removes the level name, leaving "name: message".
    l->show_level = 0;
    out = capture([&] { kavoz_log_error(l, "bare"); });
    EXPECT_TRUE(std::regex_match(out, std::regex(std::string(kStamp) + "quiet: bare\r\n"))) << out;
}

int g_calls;
std::string g_seen;
// Records each line it is handed and returns its length.
int collect(void *arg, kavoz_logger *, const char *line, int len)
{
    g_calls++;
    g_seen.assign(line, len);
    return len;
}

TEST_F(LogTest, OutputFunctionsReplaceStandardOutput)
{
    g_calls = 0;
    kavoz_log_outfn_t old = kavoz_log_setLogFn(collect);
    EXPECT_EQ(old, _kavoz_log_outfn);
    EXPECT_EQ(kavoz_log_setLogFn(nullptr), collect); // null keeps the current one
    // Once an output function is set, lines go only to it, so nothing reaches stdout.
    EXPECT_EQ(capture([] { kavoz_Info("a"); }), "");
    EXPECT_EQ(g_calls, 1);
    EXPECT_EQ(g_seen.substr(g_seen.size() - 10), "Kavoz: a\r\n");
    // Restores the saved output function so later captures see stdout again.
    kavoz_log_setLogFn(old);
}

TEST_F(LogTest, LoggerPoolLookup)
{
    kavoz_logger *a = kavoz_log_newPID("a");
    EXPECT_EQ(kavoz_log_newPID("a"), a);
    EXPECT_EQ(kavoz_log_findpid("a"), a);
    EXPECT_EQ(kavoz_log_findpid("b"), nullptr);
    EXPECT_EQ(kavoz_log_findpid(nullptr), nullptr);
    EXPECT_EQ(a->self, a);
    // A new logger prints to stdout from level 1, keeps file output off (-1) and has a file limit
    // of 102400.
    EXPECT_EQ(a->level[KAVOZ_LOG_STDOUT], 1);
    EXPECT_EQ(a->level[KAVOZ_LOG_FILE], -1);
    EXPECT_EQ(a->file_limit, 102400);
    // Index 0 is the default logger and index 1 is the first logger made after init; indices past
    // the pool or negative give null.
    EXPECT_EQ(kavoz_log_getpid(0), kavoz_log_default());
    EXPECT_EQ(kavoz_log_getpid(1), a);
    EXPECT_EQ(kavoz_log_getpid(2), nullptr);
    EXPECT_EQ(kavoz_log_getpid(-1), nullptr);
    // re-initialising destroys every logger and makes a fresh default
    kavoz_logger *d = kavoz_log_init("Other", nullptr);
    EXPECT_STREQ(d->name, "Other");
    EXPECT_EQ(kavoz_log_findpid("a"), nullptr);
    EXPECT_EQ(kavoz_log_default(), d);
}

TEST_F(LogTest, NamesOfLevelsAndDestinations)
{
    const char *lv[] = {"?", "DBG", "INFO", "WARN", "ERROR", "FATAL", "?"};
    const char *ds[] = {"?", "SYSLOG", "STDOUT", "MONITOR", "FILE", "KVFN", "?"};
    for (int i = 0; i < 7; i++) {
        EXPECT_STREQ(kavoz_log_pri2name(i), lv[i]);
        EXPECT_STREQ(kavoz_log_dst2name(i), ds[i]);
    }
}

TEST_F(LogTest, LogFileGetsLinesAtOrAboveItsLevel)
{
    TempDir tmp("kavoz_log_test");
    const std::string path = tmp.path("f.log");
    kavoz_logger *l = kavoz_log_newPID("f");
    // A limit of 10240 is rejected and the old limit stays, while 10485760 is accepted.
    ASSERT_TRUE(kavoz_log_set_file(l, path.c_str(), 3, 10240));
    EXPECT_EQ(l->file_limit, 102400); // out of range: kept
    ASSERT_TRUE(kavoz_log_set_file(l, path.c_str(), 3, 10485760));
    EXPECT_EQ(l->file_limit, 10485760);
    EXPECT_STREQ(l->file_name, path.c_str());
    capture([&] {
        kavoz_log_info(l, "low");
        kavoz_log_error(l, "high");
    });
    // Resetting closes the file and turns the file destination off again.
    EXPECT_TRUE(kavoz_log_reset_file(l));
    EXPECT_EQ(l->file, nullptr);
    EXPECT_EQ(l->level[KAVOZ_LOG_FILE], -1);
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    EXPECT_TRUE(std::regex_match(ss.str(), std::regex(std::string(kStamp) + "ERROR: f: high\r\n"))) << ss.str();

    // A failed open is reported through the default logger, so the message shows up on stdout.
    std::string out = capture([&] { EXPECT_FALSE(kavoz_log_set_file(l, "/nonexistent-dir/x.log", 1, 0)); });
    EXPECT_NE(out.find("ERROR: Kavoz: log_open_file failed, filename=/nonexistent-dir/x.log\r\n"), std::string::npos);
    EXPECT_EQ(l->file, nullptr);
}

int g_kv_level;
std::string g_kv_text;
void kvcb(void *user, kavoz_logger *, int level, const char *key, const char *fmt, va_list ap)
{
    char buf[64];
    vsnprintf(buf, sizeof buf, fmt, ap);
    g_kv_level = level;
    g_kv_text = std::string(key) + "=" + buf;
}

TEST_F(LogTest, KeyValueLines)
{
    kavoz_logger *l = kavoz_log_newPID("kv");
    // a destination takes a key-value line when its threshold is at or above the level
    std::string out = capture([&] { kavoz_logkv(l, 1, "k", "v%d", 5); });
    // Key-value lines end in a bare "\n", not CR LF.
    EXPECT_TRUE(std::regex_match(out, std::regex(std::string(kStamp) + "DBG: kv: k=v5\n"))) << out;
    // Level 2 is above the stdout threshold of 1, so nothing is printed.
    EXPECT_EQ(capture([&] { kavoz_logkv(l, 2, "k", "v"); }), "");

    kavoz_log_set_kvfn(l, kvcb, nullptr);
    kavoz_log_set_level(l, KAVOZ_LOG_KVFN, 4);
    g_kv_level = 0;
    capture([&] { kavoz_logkv(l, 3, "key", "%d", 42); });
    EXPECT_EQ(g_kv_level, 3);
    EXPECT_EQ(g_kv_text, "key=42");
    // With the KVFN threshold at 4, level 4 counts as enabled and level 5 does not.
    EXPECT_TRUE(kavoz_log_lvl_bool(l, 4));
    EXPECT_FALSE(kavoz_log_lvl_bool(l, 5));
}

} // namespace
