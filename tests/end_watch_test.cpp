// The end watcher: after SIGTERM or SIGINT the process ends, by force when
// no orderly end comes, never by force once the orderly end is through, and
// never held up by output nobody reads. Each case runs in a child process.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <ctime>
#include <functional>
#include <string>

#include "host/end_watch.h"

namespace {

constexpr long kGraceMs = 500;

struct Child {
    pid_t pid = -1;
    int out = -1; // the read end of the child's log descriptor
};

// In the child: the descriptor its watcher writes to.
int g_childLog = -1;

// Starts `body` in a child whose watcher writes to a pipe (`out`); with
// `quietStdout` the child's standard output is that pipe too.
Child start(const std::function<void()> &body, bool quietStdout = false)
{
    int fds[2];
    if (pipe(fds) != 0) return {};
    pid_t pid = fork();
    if (pid == 0) {
        close(fds[0]);
        if (quietStdout) dup2(fds[1], STDOUT_FILENO);
        g_childLog = fds[1];
        kavoz_end_watch_start(kGraceMs, kGraceMs, fds[1], nullptr);
        body();
        _exit(0);
    }
    close(fds[1]);
    return {pid, fds[0]};
}

long long now_ms()
{
    timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return (long long)t.tv_sec * 1000 + t.tv_nsec / 1000000;
}

// Waits (at most 20 s) for the child's end; -1 when it had to be killed.
int finish(const Child &c, std::string *log)
{
    int st = 0;
    for (int i = 0; i < 2000; i++) {
        if (waitpid(c.pid, &st, WNOHANG) == c.pid) break;
        usleep(10000);
        if (i == 1999) {
            kill(c.pid, SIGKILL);
            waitpid(c.pid, &st, 0);
            close(c.out);
            return -1;
        }
    }
    if (c.out >= 0) {
        fcntl(c.out, F_SETFL, O_NONBLOCK);
        char buf[4096];
        ssize_t n;
        while ((n = read(c.out, buf, sizeof buf)) > 0) log->append(buf, (size_t)n);
        close(c.out);
    }
    return WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
}

void hang()
{
    for (;;) pause();
}

// The "orderly end, slow exit" row tests what the watcher does once it is
// called off before its deadline; a child the machine held up past the
// deadline before it could call it off tests nothing and says so by not
// writing this mark, and the row runs again.
constexpr char kCalledOffInTime[] = "called off in time\n";
constexpr int kRuns = 5;

void mark_called_off_in_time()
{
    if (write(g_childLog, kCalledOffInTime, sizeof kCalledOffInTime - 1) < 0) _exit(99);
}

TEST(EndWatch, EndsByForceOnlyWithoutAnOrderlyEnd)
{
    const struct {
        const char *what;
        std::function<void()> body;
        int status;
        bool forcedLine;
        bool quietStdout = false; // the child's standard output is the log pipe
        bool readerGone = false;  // nobody reads that pipe: its read end is closed at once
        bool marked = false;      // runs again (up to kRuns times) until the child marks the run as a test
    } cases[] = {
        {"stuck after SIGTERM", [] { raise(SIGTERM); hang(); }, 143, true},
        {"stuck after SIGINT", [] { raise(SIGINT); hang(); }, 130, true},
        {"a second signal changes nothing", [] { raise(SIGINT); raise(SIGTERM); hang(); }, 130, true},
        {"the orderly end hangs", [] { raise(SIGTERM); kavoz_end_watch_orderly(); hang(); }, 143, true},
        // The orderly end is through before the deadline, and exiting then
        // takes until well past it: the watcher must stay quiet.
        {"orderly end, slow exit", [] {
             long long asked = now_ms();
             raise(SIGTERM);
             kavoz_end_watch_orderly();
             kavoz_end_watch_done();
             if (now_ms() - asked < kGraceMs) mark_called_off_in_time();
             while (now_ms() < asked + 3 * kGraceMs) usleep(10000);
             _exit(0);
         }, 0, false, false, false, true},
        {"no signal", [] { usleep(3 * kGraceMs * 1000); }, 0, false},
        // A window closed: the orderly end hangs, the signal that comes then ends it.
        {"signal during an orderly end no signal asked for", [] {
             kavoz_end_watch_orderly();
             usleep(2 * kGraceMs * 1000);
             raise(SIGTERM);
             hang();
         }, 143, true},
        // The output's reader has gone (`kavoztool | head`): a write fails
        // and the line is lost, the program goes on, and its end keeps its
        // status instead of dying of SIGPIPE.
        {"output's reader gone", [] {
             for (int i = 0; i < 100000 && printf("chatter %d\n", i) > 0 && fflush(stdout) == 0; i++) usleep(1000);
             raise(SIGTERM);
             hang();
         }, 143, false, true, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        const bool inTime = c.marked;
        std::string log;
        int status = -1;
        for (int run = 0; run < (inTime ? kRuns : 1); run++) {
            log.clear();
            Child child = start(c.body, c.quietStdout);
            if (c.readerGone) {
                close(child.out);
                child.out = -1;
            }
            status = finish(child, &log);
            if (!inTime || log.find(kCalledOffInTime) != std::string::npos) break;
        }
        if (inTime) ASSERT_NE(log.find(kCalledOffInTime), std::string::npos) << "never called off in time in " << kRuns << " runs";
        EXPECT_EQ(status, c.status);
        EXPECT_EQ(log.find("ERROR: Kavoz: forced end: no orderly end ") != std::string::npos, c.forcedLine) << log;
        if (c.forcedLine) EXPECT_NE(log.find(c.status == 130 ? " ms after SIGINT\r\n" : " ms after SIGTERM\r\n"), std::string::npos) << log;
    }
}

TEST(EndWatch, OutputNobodyReadsDoesNotHoldTheEndUp)
{
    // The child's standard output and the watcher's line go into a pipe
    // that is never read: the main thread blocks writing, the forced end
    // cannot write its line either, and still ends the process.
    Child c = start(
        [] {
            for (int i = 0;; i++) {
                printf("chatter chatter chatter chatter %d\n", i);
                fflush(stdout);
            }
        },
        true);
    ASSERT_GT(c.pid, 0);
    int queued = 0;
    for (int i = 0; i < 2000 && queued < 61440; i++) {
        ioctl(c.out, FIONREAD, &queued);
        if (queued < 61440) usleep(10000);
    }
    ASSERT_GE(queued, 61440) << "the pipe never filled";
    kill(c.pid, SIGTERM);
    std::string log;
    EXPECT_EQ(finish(c, &log), 143);
}

} // namespace
