// The watcher of the program's end (see end_watch.h).
#include "host/end_watch.h"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <semaphore.h>
#include <signal.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>

#include "base/io.h"
#include "base/log.h"

namespace {

enum State : int {
    Waiting, // no end begun yet
    Orderly, // the orderly end runs
    Done,    // the orderly end is past all that may hang: the watcher is off
    Fired,   // the forced end runs
};

// How long the forced end waits for its line to get out.
constexpr long kLineBoundMs = 100;

std::atomic<int> s_state{Waiting};
std::atomic<int> s_gate{0};         // taken by the first signal
std::atomic<long long> s_askedNs{0}; // when the first signal came (monotonic)
std::atomic<int> s_signal{0};       // the first signal; set after s_askedNs
long long s_orderlyNs = 0;          // when the orderly end began: read once the state is Orderly
long s_graceMs = 0;                 // from the signal to the forced end
long s_orderlyMs = 0;               // at least this much for an orderly end begun after a signal
int s_fd = -1;
kavoz_end_asked s_asked = nullptr;
sem_t s_wake;    // a signal or a change of state
sem_t s_written; // the forced end's line is out
char s_line[KAVOZ_LOG_LINE_BUF];
size_t s_lineLen = 0;

long long monotonic_ns()
{
    timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t); // async-signal-safe
    return (long long)t.tv_sec * 1000000000LL + t.tv_nsec;
}

timespec to_timespec(long long ns)
{
    return timespec{(time_t)(ns / 1000000000LL), (long)(ns % 1000000000LL)};
}

constexpr long long kMs = 1000000LL;

void on_end_signal(int sig)
{
    if (s_gate.exchange(1) == 0) {
        s_askedNs.store(monotonic_ns());
        s_signal.store(sig);
        sem_post(&s_wake); // async-signal-safe: wakes the watcher
    }
    if (s_asked) s_asked(sig);
}

void wait_sem(sem_t *sem)
{
    while (sem_wait(sem) != 0 && errno == EINTR) {
    }
}

// The line may block (an output nobody reads): it is written here, never
// on the way to _exit.
void *write_line(void *)
{
    size_t off = 0;
    while (off < s_lineLen) {
        ssize_t n = write(s_fd, s_line + off, s_lineLen - off);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        off += (size_t)n;
    }
    sem_post(&s_written);
    return nullptr;
}

[[noreturn]] void force_end(int sig)
{
    // A save cut short here leaves the file before it whole; its new file goes.
    kavoz_io_replace_abandon();
    s_lineLen = kavoz_log_compose(s_line, nullptr, KAVOZ_LOG_ERROR, "forced end: no orderly end %lld ms after %s",
                                  (monotonic_ns() - s_askedNs.load()) / kMs, sig == SIGINT ? "SIGINT" : "SIGTERM");
    // An output that cannot take the line now (its reader stopped reading)
    // does not get it; one that can gets a short while to take it.
    pollfd out = {s_fd, POLLOUT, 0};
    pthread_t t;
    if (s_fd >= 0 && poll(&out, 1, 0) == 1 && (out.revents & POLLOUT) &&
        pthread_create(&t, nullptr, write_line, nullptr) == 0) {
        pthread_detach(t); // the process ends with it or without it
        timespec until = to_timespec(monotonic_ns() + kLineBoundMs * kMs);
        while (sem_clockwait(&s_written, CLOCK_MONOTONIC, &until) != 0 && errno == EINTR) {
        }
    }
    _exit(128 + sig);
}

// When the program is forced, for the state `st` (0: not yet, no signal).
long long deadline_ns(int st)
{
    int sig = s_signal.load();
    if (!sig) return 0;
    long long at = s_askedNs.load() + s_graceMs * kMs;
    // An orderly end that the main loop began late (a busy machine) is not
    // cut short the moment it begins.
    if (st == Orderly && s_orderlyNs + s_orderlyMs * kMs > at) at = s_orderlyNs + s_orderlyMs * kMs;
    return at;
}

// Touches no Lua state, no VM, no host and no stdio: it only waits, writes
// one line and ends the process.
void *watch(void *)
{
    for (;;) {
        int st = s_state.load();
        if (st == Done || st == Fired) return nullptr;
        long long at = deadline_ns(st);
        if (!at) {
            wait_sem(&s_wake);
            continue;
        }
        timespec until = to_timespec(at);
        if (sem_clockwait(&s_wake, CLOCK_MONOTONIC, &until) == 0 || errno != ETIMEDOUT) continue;
        // Only the state the deadline belongs to may be forced: an orderly
        // end that began or finished meanwhile wins.
        if (s_state.compare_exchange_strong(st, Fired)) force_end(s_signal.load());
    }
}

// The forced end has begun: the calling thread waits for it.
[[noreturn]] void await_forced_end()
{
    for (;;) pause();
}

// Moves the state on from Waiting or Orderly to `to`.
void move_on(int to)
{
    int st = s_state.load();
    while (st == Waiting || (st == Orderly && to == Done)) {
        // Only the main thread moves the state to Orderly: the watcher reads
        // s_orderlyNs once it sees that state.
        if (to == Orderly) s_orderlyNs = monotonic_ns();
        if (s_state.compare_exchange_weak(st, to)) {
            sem_post(&s_wake);
            return;
        }
    }
    if (st == Fired) await_forced_end();
}

} // namespace

void kavoz_end_watch_ignore_stray_signals(void)
{
    // A write to a pipe or socket whose reader has gone fails with EPIPE, and
    // one past the file-size limit with EFBIG: failures the writer handles.
    signal(SIGPIPE, SIG_IGN);
    signal(SIGXFSZ, SIG_IGN);
}

bool kavoz_end_watch_start(long graceMs, long orderlyMs, int fd, kavoz_end_asked asked)
{
    kavoz_end_watch_ignore_stray_signals();
    s_graceMs = graceMs;
    s_orderlyMs = orderlyMs;
    s_asked = asked;
    s_fd = fd >= 0 ? fcntl(fd, F_DUPFD_CLOEXEC, 0) : -1;
    sem_init(&s_wake, 0, 0);
    sem_init(&s_written, 0, 0);
    pthread_t t;
    bool started = pthread_create(&t, nullptr, watch, nullptr) == 0;
    if (started) pthread_detach(t);
    struct sigaction sa = {};
    sa.sa_handler = on_end_signal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    sigaction(SIGTERM, &sa, nullptr);
    sigaction(SIGINT, &sa, nullptr);
    return started;
}

void kavoz_end_watch_orderly(void) { move_on(Orderly); }

void kavoz_end_watch_done(void) { move_on(Done); }
