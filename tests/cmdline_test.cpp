#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/cmdline.h"

namespace {

const std::string kUsage = "usage: kavoz [options]\nAvailable options are:\n  -d romdir   set workspace dir\n"
                           "  -r kvz      kvz file name to load\n  -a arg      kvz arg\n"
                           "  -b outfile  only build rom\n  -x    wait for xlua debug\n";
const char *kProg = "/opt/Kavoz.app/Contents/MacOS/kavoztool"; // 9-character name after MacOS/

struct Parsed {
    std::vector<std::string> words;
    kavoz_cmdline cmd;
    explicit Parsed(std::vector<std::string> args) : words(std::move(args))
    {
        std::vector<const char *> argv;
        for (const auto &w : words) argv.push_back(w.c_str());
        kavoz_cmdline_parse((int)argv.size(), argv.data(), &cmd);
    }
    std::string value(const char *p) const { return p ? p : "<none>"; }
};

std::string echo(const std::vector<std::string> &words)
{
    std::string s;
    for (size_t i = 0; i < words.size(); i++) s += std::to_string(i) + ":" + words[i] + "\n";
    return s;
}

TEST(CmdlineTest, DefaultDirReplacesLast15Characters)
{
    EXPECT_EQ(kavoz_cmdline_default_dir(kProg), "/opt/Kavoz.app/Contents/Resources/");
    EXPECT_EQ(kavoz_cmdline_default_dir("/usr/bin/kavoztool"), "/usResources/");
    EXPECT_EQ(kavoz_cmdline_default_dir("./kavoztool"), "./");
    EXPECT_EQ(kavoz_cmdline_default_dir(nullptr), "./");
}

TEST(CmdlineTest, NoArgumentsPrintsUsageTwiceAndKeepsDefaults)
{
    Parsed p({kProg});
    EXPECT_EQ(p.cmd.printed, echo(p.words) + kUsage + kUsage);
    EXPECT_STREQ(p.cmd.startRom, "codetest.kvz");
    EXPECT_STREQ(p.cmd.workspace(), "/opt/Kavoz.app/Contents/Resources/");
    EXPECT_EQ(p.cmd.startArg, nullptr);
    EXPECT_FALSE(p.cmd.build);
}

struct Case {
    std::vector<std::string> args; // after the program path
    std::string rom, dir, spec;    // "<none>" for no -a value; dir "" for the default
    bool fps, wait, build;
    std::string buildOut;
    std::string printed; // after the echo (and the usage of fewer than 3 words)
};

class CmdlineTable : public ::testing::TestWithParam<Case> {};

TEST_P(CmdlineTable, Options)
{
    const Case &c = GetParam();
    std::vector<std::string> words{kProg};
    words.insert(words.end(), c.args.begin(), c.args.end());
    Parsed p(words);
    std::string expected = echo(words) + (words.size() < 3 ? kUsage : "") + c.printed;
    EXPECT_EQ(p.cmd.printed, expected);
    EXPECT_EQ(p.value(p.cmd.startRom), c.rom);
    EXPECT_EQ(p.value(p.cmd.workspace()), c.dir.empty() ? "/opt/Kavoz.app/Contents/Resources/" : c.dir);
    EXPECT_EQ(p.value(p.cmd.startArg), c.spec);
    EXPECT_EQ(p.cmd.showFps, c.fps);
    EXPECT_EQ(p.cmd.waitDebugger, c.wait);
    EXPECT_EQ(p.cmd.build, c.build);
    EXPECT_EQ(p.value(p.cmd.buildOut), c.buildOut);
}

const std::string D = "codetest.kvz", N = "<none>";

INSTANTIATE_TEST_SUITE_P(
    Cases, CmdlineTable,
    ::testing::Values(
        // -r in both cases, glued or separate
        Case{{"-R", "game.kvz"}, "game.kvz", "", N, false, false, false, N, "use rom file:[game.kvz]\n"},
        Case{{"-rgame.kvz"}, "game.kvz", "", N, false, false, false, N, "use rom file:[game.kvz]\n"},
        // a missing value keeps the default
        Case{{"-f", "-r"}, D, "", N, true, false, false, N, "??? bad arg -R\n"},
        Case{{"-f", "-D"}, D, "", N, true, false, false, N, "??? bad arg -D\n"},
        Case{{"-f", "-a"}, D, "", N, true, false, false, N, ""},
        // the next word is the value even when it starts with "-"
        Case{{"-d", "-x", "-A", "arg1"},
             D,
             "-x/",
             "arg1",
             false,
             false,
             false,
             N,
             "use rom dir:[-x]\nuse rom arg:[arg1]\n"},
        Case{{"-d/ws/", "-aSpec"},
             D,
             "/ws/",
             "Spec",
             false,
             false,
             false,
             N,
             "use rom dir:[/ws/]\nuse rom arg:[Spec]\n"},
        // later values replace earlier ones
        Case{{"-r", "a.kvz", "-rb.kvz"},
             "b.kvz",
             "",
             N,
             false,
             false,
             false,
             N,
             "use rom file:[a.kvz]\nuse rom file:[b.kvz]\n"},
        // flags; text after the letter is ignored
        Case{{"-X", "-fps"}, D, "", N, true, true, false, N, "use XLUADBG wait\n"},
        Case{{"-xyz", "-F"}, D, "", N, true, true, false, N, "use XLUADBG wait\n"},
        // unknown letters and a lone "-" count as option words: no usage text
        Case{{"-q"}, D, "", N, false, false, false, N, ""}, Case{{"-", "plain"}, D, "", N, false, false, false, N, ""},
        // words that are not options: usage again
        Case{{"plain"}, D, "", N, false, false, false, N, kUsage},
        Case{{"one", "two"}, D, "", N, false, false, false, N, kUsage},
        // -b stops reading; its value is glued or the next word
        Case{{"-b"}, D, "", N, false, false, true, N, ""},
        Case{{"-bout.rom", "-r", "x.kvz"}, D, "", N, false, false, true, "out.rom", ""},
        Case{{"-b", "out.rom", "-r", "x.kvz"}, D, "", N, false, false, true, "out.rom", ""},
        Case{{"-r", "x.kvz", "-d", "/w/", "-B", "-f"},
             "x.kvz",
             "/w/",
             N,
             false,
             false,
             true,
             "-f",
             "use rom file:[x.kvz]\nuse rom dir:[/w/]\n"}));

// -h prints the usage text, then echoes every argument again as "%d:%s\n";
// start-up goes on and the options after it are read.
TEST(CmdlineTest, HelpPrintsUsageAndEchoThenGoesOn)
{
    const struct {
        std::vector<std::string> args;
        std::string before; // printed between the first echo and the -h output
        std::string after;  // printed after the -h output
        std::string rom;
        bool wait;
    } cases[] = {
        {{"-h"}, kUsage, "", "codetest.kvz", false},
        {{"-H", "-rgame.kvz"}, "", "use rom file:[game.kvz]\n", "game.kvz", false},
        {{"-rgame.kvz", "-h", "-x"}, "use rom file:[game.kvz]\n", "use XLUADBG wait\n", "game.kvz", true},
        {{"-f", "-help"}, "", "", "codetest.kvz", false},
    };
    for (const auto &c : cases) {
        std::vector<std::string> words{kProg};
        words.insert(words.end(), c.args.begin(), c.args.end());
        Parsed p(words);
        EXPECT_EQ(p.cmd.printed, echo(words) + c.before + kUsage + echo(words) + c.after) << c.args[0];
        EXPECT_EQ(p.cmd.exitStatus, -1) << c.args[0];
        EXPECT_EQ(p.cmd.errors, "") << c.args[0];
        EXPECT_EQ(p.cmd.waitDebugger, c.wait) << c.args[0];
        EXPECT_STREQ(p.cmd.startRom, c.rom.c_str()) << c.args[0];
    }
}

// Options that start the program never ask it to end.
TEST(CmdlineTest, OrdinaryOptionsGoOn)
{
    Parsed p({kProg, "-r", "game.kvz", "-f", "-m", "64"});
    EXPECT_EQ(p.cmd.exitStatus, -1);
    EXPECT_EQ(p.cmd.errors, "");
}

// -m sets the memory ceiling of a cart's Lua state in MiB; a bad or missing
// value is an error naming the option, and the program ends with status 2
// without reading further options.
TEST(CmdlineTest, LuaMemoryCeiling)
{
    const std::string range = " (the Lua memory of a cart in MiB, a whole number from 1 to 1048576)\n";
    const struct {
        std::vector<std::string> args;
        unsigned mib;
        std::string printed, errors;
    } cases[] = {
        {{"-m", "256", "-f"}, 256, "use Lua memory:[256 MiB]\n", ""},
        {{"-m64", "-f"}, 64, "use Lua memory:[64 MiB]\n", ""},
        {{"-M", "1048576", "-f"}, 1048576, "use Lua memory:[1048576 MiB]\n", ""},
        {{"-m", "0", "-f"}, 0, "", "kavoztool: bad value \"0\" for -m" + range},
        {{"-m", "12x", "-f"}, 0, "", "kavoztool: bad value \"12x\" for -m" + range},
        {{"-m", "1048577", "-f"}, 0, "", "kavoztool: bad value \"1048577\" for -m" + range},
        {{"-m", "-5", "-f"}, 0, "", "kavoztool: bad value \"-5\" for -m" + range},
        {{"-m", "", "-f"}, 0, "", "kavoztool: bad value \"\" for -m" + range},
        {{"-m", "99999999999999999999", "-f"}, 0, "", "kavoztool: bad value \"99999999999999999999\" for -m" + range},
        {{"-f", "-m"}, 0, "", "kavoztool: -m needs a value" + range},
    };
    for (const auto &c : cases) {
        std::vector<std::string> words{kProg};
        words.insert(words.end(), c.args.begin(), c.args.end());
        Parsed p(words);
        EXPECT_EQ(p.cmd.luaMemMiB, c.mib) << c.args[1];
        EXPECT_EQ(p.cmd.printed, echo(words) + c.printed) << c.args[1];
        EXPECT_EQ(p.cmd.errors, c.errors) << c.args[1];
        EXPECT_EQ(p.cmd.exitStatus, c.errors.empty() ? -1 : 2) << c.args[1];
        // Reading stops at the bad value: the -f after it is not read.
        if (!c.errors.empty() && c.args[0] == "-m") EXPECT_FALSE(p.cmd.showFps) << c.args[1];
    }
}

// Random command lines: option words, values that are and are not sizes,
// and random bytes. Parsing never fails, and what it decides holds together.
TEST(CmdlineTest, FuzzedWords)
{
    const char *pieces[] = {"-r",
                            "-d",
                            "-a",
                            "-b",
                            "-x",
                            "-f",
                            "-h",
                            "-m",
                            "-M",
                            "-",
                            "--",
                            "-q",
                            "game.kvz",
                            "0",
                            "1",
                            "64",
                            "1048576",
                            "1048577",
                            "-5",
                            "12x",
                            "",
                            " 7",
                            "99999999999999999999999"};
    uint32_t seed = 12345;
    auto next = [&seed] {
        seed = seed * 1664525u + 1013904223u;
        return seed >> 8;
    };
    for (int round = 0; round < 3000; round++) {
        std::vector<std::string> words{kProg};
        size_t n = next() % 7;
        for (size_t i = 0; i < n; i++) {
            if (next() % 4 == 0) {
                std::string w(next() % 6, '\0');
                for (char &c : w) c = static_cast<char>(1 + next() % 255);
                words.push_back(w);
            } else {
                words.push_back(std::string(pieces[next() % (sizeof pieces / sizeof pieces[0])]) +
                                (next() % 3 == 0 ? pieces[next() % 13] : ""));
            }
        }
        Parsed p(words);
        const kavoz_cmdline &c = p.cmd;
        ASSERT_TRUE(c.exitStatus == -1 || c.exitStatus == 2);
        ASSERT_EQ(c.errors.empty(), c.exitStatus != 2);
        ASSERT_LE(c.luaMemMiB, 1048576u);
        ASSERT_EQ(p.cmd.printed.rfind(echo(words), 0), 0u);
        ASSERT_NE(c.startRom, nullptr);
        ASSERT_NE(c.workspace(), nullptr);
    }
}

TEST(CmdlineTest, UsageText) { EXPECT_EQ(kavoz_cmdline_usage(), kUsage); }

} // namespace
