// Files the program rewrites (cart data, configuration files, ROMs, HTTP
// files) are replaced whole or not at all: whatever stops a save part-way,
// the save before it reads back whole.
#include <dirent.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "base/io.h"
#include "host/end_watch.h"
#include "host/store.h"
#include "support/socket_node.h"
#include "support/temp_dir.h"

namespace {

std::string slurp(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

void spill(const std::string &path, const std::string &bytes)
{
    std::ofstream(path, std::ios::binary) << bytes;
}

std::string words(uint32_t seed)
{
    std::string s(1024, '\0');
    for (size_t i = 0; i < s.size(); i++) s[i] = (char)(seed * 31 + i * 7);
    return s;
}

// Names in the folder other than the given one.
std::vector<std::string> others(const std::string &dir, const std::string &keep)
{
    std::vector<std::string> names;
    if (DIR *d = opendir(dir.c_str())) {
        while (dirent *e = readdir(d))
            if (std::string(e->d_name) != "." && std::string(e->d_name) != ".." && e->d_name != keep)
                names.push_back(e->d_name);
        closedir(d);
    }
    return names;
}

// Runs `save` in a child process with `prepare` done there first; the
// child's status: its exit code 0 when the save reported failure, 1 when it
// reported success, or the signal that ended it.
int in_child(const std::function<void()> &prepare, const std::function<bool()> &save)
{
    pid_t pid = fork();
    if (pid == 0) {
        prepare();
        _exit(save() ? 1 : 0);
    }
    int st = 0;
    waitpid(pid, &st, 0);
    return st;
}

bool fail_now(int, size_t) { return false; }
bool die_before_rename(int fd, size_t)
{
    if (fd < 0) raise(SIGKILL);
    return true;
}
bool die_part_way(int fd, size_t size)
{
    std::string half(size / 2, 'x');
    if (write(fd, half.data(), half.size()) < 0) return false;
    raise(SIGKILL);
    return true;
}
// The forced end of the program comes part-way through the write.
bool forced_part_way(int fd, size_t size)
{
    std::string half(size / 2, 'x');
    if (write(fd, half.data(), half.size()) < 0) return false;
    kavoz_io_replace_abandon();
    raise(SIGKILL);
    return true;
}

struct Fault {
    const char *what;
    std::function<void()> prepare; // in the child
    bool killed;                   // the child dies of SIGKILL (else it reports failure)
    bool cleaned;                  // nothing is left beside the save when the child has ended
};

struct Saver {
    const char *what;
    const char *file; // in the folder
    std::function<bool(const std::string &dir, const std::string &bytes)> save;
};

const Saver kSavers[] = {
    {"a file", "kept.cfg",
     [](const std::string &dir, const std::string &b) {
         return kavoz_io_replace_file((dir + "kept.cfg").c_str(), b.data(), b.size());
     }},
    {"cart data", "game.rec",
     [](const std::string &dir, const std::string &b) {
         return kavoz_host_store_write(dir.c_str(), "game", b.data(), (int)b.size());
     }},
};

TEST(FileReplace, SaveStoppedPartWayLeavesThePreviousOneWhole)
{
    const Fault faults[] = {
        {"the file passes the size limit", [] {
             // Files may not grow past 100 bytes here (ulimit -f): the write
             // stops short, and SIGXFSZ is dealt with as the program does.
             kavoz_end_watch_ignore_stray_signals();
             rlimit lim = {100, 100};
             setrlimit(RLIMIT_FSIZE, &lim);
         }, false, true},
        {"a write fails", [] { kavoz_io_set_replace_probe(fail_now); }, false, true},
        {"killed part-way through the write", [] { kavoz_io_set_replace_probe(die_part_way); }, true, false},
        {"killed between the write and the rename", [] { kavoz_io_set_replace_probe(die_before_rename); }, true, false},
        {"the forced end part-way through the write", [] { kavoz_io_set_replace_probe(forced_part_way); }, true, true},
    };
    for (const Saver &saver : kSavers) {
        for (const Fault &fault : faults) {
            SCOPED_TRACE(std::string(saver.what) + ", " + fault.what);
            TempDir tmp("kavoz_replace");
            const std::string before = words(1), after = words(2);
            spill(tmp.path(saver.file), before);
            int st = in_child(fault.prepare, [&] { return saver.save(tmp.dir, after); });
            if (fault.killed) {
                EXPECT_TRUE(WIFSIGNALED(st) && WTERMSIG(st) == SIGKILL) << st;
            } else {
                ASSERT_TRUE(WIFEXITED(st)) << st;
                EXPECT_EQ(WEXITSTATUS(st), 0) << "the failed save reported success";
            }
            if (fault.cleaned) EXPECT_TRUE(others(tmp.dir, saver.file).empty()) << "a temporary file was left";
            EXPECT_TRUE(slurp(tmp.path(saver.file)) == before) << "the previous save is not whole";
            // The next save goes through whole, and takes away what the
            // process that is gone left.
            EXPECT_TRUE(saver.save(tmp.dir, after));
            EXPECT_TRUE(slurp(tmp.path(saver.file)) == after);
            EXPECT_TRUE(others(tmp.dir, saver.file).empty()) << "a temporary file is still there";
        }
    }
}

TEST(FileReplace, SaveKeepsThePermissionsOfTheFileItReplaces)
{
    mode_t mask = umask(022);
    for (const Saver &saver : kSavers) {
        for (mode_t mode : {0600, 0640, 0755, 0444}) {
            SCOPED_TRACE(std::string(saver.what) + ", mode " + std::to_string(mode));
            TempDir tmp("kavoz_replace");
            spill(tmp.path(saver.file), words(1));
            ASSERT_EQ(chmod(tmp.path(saver.file).c_str(), mode), 0);
            ASSERT_TRUE(saver.save(tmp.dir, words(2)));
            EXPECT_TRUE(slurp(tmp.path(saver.file)) == words(2));
            struct stat st;
            ASSERT_EQ(stat(tmp.path(saver.file).c_str(), &st), 0);
            EXPECT_EQ(st.st_mode & 07777, mode);
        }
    }
    umask(mask);
}

// FNV-1a, 64 bits: what names the new files of a save.
std::string fnv1a64_hex(const std::string &s)
{
    uint64_t h = 14695981039346656037ull;
    for (unsigned char c : s) h = (h ^ c) * 1099511628211ull;
    char buf[17];
    snprintf(buf, sizeof buf, "%016llx", (unsigned long long)h);
    return buf;
}

std::string new_file_of(const std::string &name, long pid, int n)
{
    return ".kvz-" + fnv1a64_hex(name) + "." + std::to_string(pid) + "-" + std::to_string(n) + ".tmp";
}

TEST(FileReplace, SaveTakesAwayWhatGoneProcessesLeftForItsOwnNameOnly)
{
    TempDir tmp("kavoz_replace");
    pid_t gone = fork();
    if (gone == 0) _exit(0);
    ASSERT_GT(gone, 0);
    waitpid(gone, nullptr, 0);
    const std::string dead = std::to_string(gone), parent = std::to_string(getppid());
    const std::vector<std::string> removed = {
        new_file_of("game.rec", gone, 3),
        ".game.rec." + dead + "-7.tmp", // as older versions named them
    };
    const std::vector<std::string> kept = {
        new_file_of("game.rec", getppid(), 1), // a save of a process still there
        new_file_of("game.rec", getpid(), 2),
        ".game.rec." + parent + "-1.tmp",
        new_file_of("other.rec", gone, 1), // another file's
        ".other.rec." + dead + "-1.tmp",
        ".game.rec." + dead + "-7.tmp.bak", // not of the exact form
        ".game.rec." + dead + "-x.tmp",
        ".game.rec." + dead + ".tmp",
        "game.rec." + dead + "-7.tmp",
        ".game.rec.-7.tmp",
        new_file_of("game.rec", gone, 4) + "~",
    };
    for (const std::string &n : removed) spill(tmp.path(n), "left");
    for (const std::string &n : kept) spill(tmp.path(n), "mine");
    const std::string folder = new_file_of("game.rec", gone, 9); // no regular file
    ASSERT_EQ(mkdir(tmp.path(folder).c_str(), 0755), 0);
    ASSERT_TRUE(kavoz_host_store_write(tmp.dir.c_str(), "game", "data", 4));
    std::vector<std::string> want = kept;
    want.push_back(folder);
    std::sort(want.begin(), want.end());
    std::vector<std::string> left = others(tmp.dir, "game.rec");
    std::sort(left.begin(), left.end());
    EXPECT_EQ(left, want);
}

TEST(FileReplace, SaveReplacesWholeAndLeavesNothingElse)
{
    TempDir tmp("kavoz_replace");
    const std::string path = tmp.path("data.cfg");
    const std::string sizes[] = {std::string(), std::string("x"), words(3), words(4).substr(0, 500)};
    mode_t mask = umask(022);
    for (const std::string &bytes : sizes) {
        SCOPED_TRACE(bytes.size());
        ASSERT_TRUE(kavoz_io_replace_file(path.c_str(), bytes.data(), bytes.size()));
        EXPECT_TRUE(slurp(path) == bytes);
        EXPECT_TRUE(others(tmp.dir, "data.cfg").empty());
        struct stat st;
        ASSERT_EQ(stat(path.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0644u); // as a file made with fopen
    }
    umask(mask);
    // A folder in the way, a folder that is not there, no path: failures that change nothing.
    ASSERT_EQ(mkdir(tmp.path("sub").c_str(), 0755), 0);
    EXPECT_FALSE(kavoz_io_replace_file(tmp.path("sub").c_str(), "a", 1));
    EXPECT_FALSE(kavoz_io_replace_file(tmp.path("none/x.cfg").c_str(), "a", 1));
    EXPECT_FALSE(kavoz_io_replace_file(nullptr, "a", 1));
    EXPECT_FALSE(kavoz_io_replace_file(path.c_str(), nullptr, 1));
    struct stat st;
    EXPECT_EQ(stat(tmp.path("sub").c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    // A link stays a link to the file it names; a link to anything but a
    // regular file is refused.
    ASSERT_EQ(symlink(path.c_str(), tmp.path("link.cfg").c_str()), 0);
    ASSERT_TRUE(kavoz_io_replace_file(tmp.path("link.cfg").c_str(), "linked", 6));
    EXPECT_EQ(slurp(path), "linked");
    ASSERT_EQ(lstat(tmp.path("link.cfg").c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
    // A FIFO and a socket stand for every node that is no file (devices
    // among them): made here, so that a save that took one would only
    // replace what the test made.
    ASSERT_EQ(mkfifo(tmp.path("pipe").c_str(), 0600), 0);
    ASSERT_TRUE(make_socket_node(tmp.path("sock")));
    for (const char *node : {"pipe", "sock"}) {
        SCOPED_TRACE(node);
        const std::string link = tmp.path(std::string(node) + ".cfg");
        ASSERT_EQ(symlink(tmp.path(node).c_str(), link.c_str()), 0);
        EXPECT_FALSE(kavoz_io_replace_file(link.c_str(), "a", 1));
        EXPECT_FALSE(kavoz_io_replace_file(tmp.path(node).c_str(), "a", 1));
        EXPECT_EQ(lstat(link.c_str(), &st), 0);
        EXPECT_TRUE(S_ISLNK(st.st_mode));
        EXPECT_EQ(lstat(tmp.path(node).c_str(), &st), 0);
        EXPECT_TRUE(S_ISFIFO(st.st_mode) || S_ISSOCK(st.st_mode)) << std::oct << st.st_mode;
    }
    // A link to a file not there yet (through another link) makes that file;
    // a link into a folder that is not there is refused.
    ASSERT_EQ(symlink("made.cfg", tmp.path("fresh.cfg").c_str()), 0);
    ASSERT_EQ(symlink("fresh.cfg", tmp.path("chain.cfg").c_str()), 0);
    ASSERT_TRUE(kavoz_io_replace_file(tmp.path("chain.cfg").c_str(), "made", 4));
    EXPECT_EQ(slurp(tmp.path("made.cfg")), "made");
    EXPECT_EQ(lstat(tmp.path("fresh.cfg").c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
    ASSERT_EQ(symlink("none/x.cfg", tmp.path("astray.cfg").c_str()), 0);
    EXPECT_FALSE(kavoz_io_replace_file(tmp.path("astray.cfg").c_str(), "a", 1));
    // A name of 255 bytes, the most a folder entry holds.
    const std::string longName = std::string(251, 'n') + ".cfg";
    ASSERT_TRUE(kavoz_io_replace_file(tmp.path(longName).c_str(), "long", 4));
    EXPECT_EQ(slurp(tmp.path(longName)), "long");
    ASSERT_TRUE(kavoz_io_replace_file(tmp.path(longName).c_str(), "longer", 6));
    EXPECT_EQ(slurp(tmp.path(longName)), "longer");
    std::vector<std::string> left = others(tmp.dir, "data.cfg");
    std::sort(left.begin(), left.end());
    EXPECT_EQ(left, (std::vector<std::string>{"astray.cfg", "chain.cfg", "fresh.cfg", "link.cfg", "made.cfg", longName,
                                              "pipe", "pipe.cfg", "sock", "sock.cfg", "sub"}));
}

} // namespace
