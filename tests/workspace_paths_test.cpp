// Where the program finds its workspace and carts: -d with or without its
// separator, ".", absolute cart names from the command line, the default
// workspace rule, and names chosen by carts still kept inside the workspace.
#include <gtest/gtest.h>
#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "cart/cart.h"
#include "cart_fixture.h"
#include "host/cmdline.h"

namespace {

struct Loaded {
    bool ok;
    std::string code, error;
};

// Parses the words as the program's command line and loads its start cart
// the way the program does.
Loaded load_from(std::vector<std::string> words)
{
    words.insert(words.begin(), "/opt/x/build/kavoztool");
    std::vector<const char *> argv;
    for (const auto &w : words) argv.push_back(w.c_str());
    kavoz_cmdline cmd;
    kavoz_cmdline_parse((int)argv.size(), argv.data(), &cmd);
    kavoz_cart *cart = kavoz_cart_load(nullptr, cmd.startRom, cmd.workspace());
    Loaded r{cart && !cart->err, cart && cart->lua_code ? cart->lua_code : "",
             cart && cart->errtxt ? cart->errtxt : ""};
    kavoz_cart_delete(cart);
    return r;
}

TEST(WorkspacePaths, CommandLineDirectoriesAndCartNames)
{
    carttest::Workspace ws;        // ends with '/'
    carttest::Workspace elsewhere; // another folder for an absolute cart
    ws.write("game.lua", "-- in the workspace");
    elsewhere.write("other.lua", "-- given by its full path");
    std::string noSep = ws.dir.substr(0, ws.dir.size() - 1);
    char here[PATH_MAX];
    ASSERT_NE(getcwd(here, sizeof here), nullptr);
    ASSERT_EQ(chdir(ws.dir.c_str()), 0);

    const struct {
        std::vector<std::string> words;
        std::string code;
    } cases[] = {
        {{"-d", ws.dir, "-r", "game.lua"}, "-- in the workspace"},
        {{"-d", noSep, "-r", "game.lua"}, "-- in the workspace"},
        {{"-d" + noSep, "-rgame.lua"}, "-- in the workspace"},
        {{"-d", ".", "-r", "game.lua"}, "-- in the workspace"},
        {{"-d", ws.dir, "-r", elsewhere.dir + "other.lua"}, "-- given by its full path"},
        {{"-r", elsewhere.dir + "other.lua"}, "-- given by its full path"},
    };
    for (const auto &c : cases) {
        Loaded r = load_from(c.words);
        EXPECT_TRUE(r.ok) << c.words[1] << " " << r.error;
        EXPECT_EQ(r.code, c.code) << c.words[1];
    }
    EXPECT_EQ(chdir(here), 0);

    // Names a cart chooses stay inside the workspace.
    kavoz_cart *cart =
        kavoz_cart_load_checked(nullptr, ("../" + elsewhere.dir.substr(5) + "other.lua").c_str(), ws.dir.c_str());
    ASSERT_NE(cart, nullptr);
    EXPECT_TRUE(cart->err);
    EXPECT_EQ(std::string(cart->errtxt).rfind("EBA:bad cart name:", 0), 0u);
    kavoz_cart_delete(cart);
    cart = kavoz_cart_load_checked(nullptr, (elsewhere.dir + "other.lua").c_str(), ws.dir.c_str());
    EXPECT_TRUE(cart->err);
    kavoz_cart_delete(cart);
}

TEST(WorkspacePaths, DirectoryPrefix)
{
    EXPECT_EQ(kavoz_cmdline_dir_with_sep("ws"), "ws/");
    EXPECT_EQ(kavoz_cmdline_dir_with_sep("ws/"), "ws/");
    EXPECT_EQ(kavoz_cmdline_dir_with_sep("."), "./");
    EXPECT_EQ(kavoz_cmdline_dir_with_sep("/"), "/");
    EXPECT_EQ(kavoz_cmdline_dir_with_sep(""), "");
    EXPECT_EQ(kavoz_cmdline_dir_with_sep(nullptr), "");
}

// The default workspace: the program's last 15 characters replaced by
// "Resources/"; build/kavoztool is exactly 15 characters, so the program
// built there finds the Resources/ folder beside build/.
TEST(WorkspacePaths, DefaultRuleForProgramPaths)
{
    const struct {
        const char *program, *dir;
    } cases[] = {
        {"/home/me/kavoz/build/kavoztool", "/home/me/kavoz/Resources/"},
        {"/build/kavoztool", "/Resources/"},
        {"build/kavoztool", "Resources/"},
        {"uild/kavoztool", "./"},
        {"/opt/Kavoz.app/Contents/MacOS/kavoztool", "/opt/Kavoz.app/Contents/Resources/"},
    };
    for (const auto &c : cases) {
        const char *argv[] = {"kavoztool", "-f"};
        kavoz_cmdline cmd;
        kavoz_cmdline_parse(2, argv, &cmd, c.program);
        EXPECT_STREQ(cmd.workspace(), c.dir) << c.program;
        EXPECT_EQ(kavoz_cmdline_default_dir(c.program), c.dir);
    }
    // The real path of this very test program, whatever way it was started.
    std::string self = kavoz_cmdline_program_path("no/such/path");
    char real[PATH_MAX];
    ssize_t n = readlink("/proc/self/exe", real, sizeof real - 1);
    ASSERT_GT(n, 0);
    real[n] = 0;
    EXPECT_EQ(self, real);
}

// Where the literal rule names no folder (a program one level deeper, as
// build/release/kavoztool), the default is the first Resources/ beside the
// program or in a folder above it; the literal rule wins where its folder
// exists, and stays the answer when there is none at all.
TEST(WorkspacePaths, DefaultFindsResourcesAboveTheProgram)
{
    carttest::Workspace root; // ends with '/'
    const std::string r = root.dir;
    for (const char *d : {"repo", "repo/Resources", "repo/build", "repo/build/release", "repo/build/release/deep",
                          "lone", "lone/bin", "near", "near/bin", "near/bin/Resources", "near/Resources"})
        ASSERT_EQ(mkdir((r + d).c_str(), 0755), 0) << d;
    const struct {
        std::string program, dir;
    } cases[] = {
        {r + "repo/build/kavoztool", r + "repo/Resources/"},                                       // the literal rule
        {r + "repo/build/release/kavoztool", r + "repo/Resources/"},                               // two levels up
        {r + "repo/build/release/deep/kavoztool", r + "repo/Resources/"},                          // three levels up
        {r + "repo/kavoztool", r + "repo/Resources/"},                                             // beside the program
        {r + "near/bin/kavoztool", r + "near/bin/Resources/"},                                     // the nearest one
        {r + "lone/bin/kavoztool", kavoz_cmdline_default_dir((r + "lone/bin/kavoztool").c_str())}, // none
    };
    for (const auto &c : cases) {
        EXPECT_EQ(kavoz_cmdline_find_default_dir(c.program.c_str()), c.dir) << c.program;
        const char *argv[] = {"kavoztool", "-f"};
        kavoz_cmdline cmd;
        kavoz_cmdline_parse(2, argv, &cmd, c.program.c_str());
        EXPECT_EQ(std::string(cmd.workspace()), c.dir) << c.program;
    }
    EXPECT_EQ(kavoz_cmdline_find_default_dir("short"), "./");
    EXPECT_EQ(kavoz_cmdline_find_default_dir(nullptr), "./");
}

} // namespace
