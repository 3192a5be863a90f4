// The program's side of the renderer process.
#include "vector/render_process.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <spawn.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <thread>

#include "base/log.h"
#include "vector/render_wire.h"
#include "vector/tvg.h"

extern char **environ;

namespace tvg {

namespace {

// How often a waiting request looks at the renderer's time and memory.
constexpr int kPollMs = 5;
// A renderer that gains less than this share of a request's time while
// the request waits as long again has stopped answering.
constexpr int kStuckShare = 16;

std::atomic<bool> g_ending{false};
// Tries at a reply before waiting for it in poll.
constexpr int kSpins = 200;
// The renderer the program starts: kavoz_renderer beside the program's
// binary, or the binary itself (which serves as one too) when there is none.
std::string default_program()
{
    char self[4096];
    ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    if (n > 0) {
        self[n] = 0;
        std::string path(self);
        size_t slash = path.rfind('/');
        if (slash != std::string::npos) {
            path = path.substr(0, slash + 1) + "kavoz_renderer";
            if (access(path.c_str(), X_OK) == 0) return path;
        }
    }
    return "/proc/self/exe";
}

struct Registry {
    std::mutex lock;
    std::string program = default_program();
    // Live renderers and the memory of their own each held once started
    // (0 until then), and the last reading of it.
    std::map<pid_t, uint64_t> live, seen;
    uint64_t memory = RenderProcess::kMemoryCap;
    bool hooked = false;
};

// Never destroyed: renderers may still end after static destructors ran.
Registry &registry()
{
    static Registry *r = new Registry;
    return *r;
}

long long now_ms()
{
    timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return (long long)t.tv_sec * 1000 + t.tv_nsec / 1000000;
}

// The start of /proc/PID/NAME, NUL-terminated in buf; false when it cannot
// be read.
bool read_proc(pid_t pid, const char *name, char *buf, size_t size)
{
    char path[48];
    snprintf(path, sizeof path, "/proc/%d/%s", (int)pid, name);
    int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    ssize_t n = read(fd, buf, size - 1);
    close(fd);
    if (n <= 0) return false;
    buf[n] = 0;
    return true;
}

// Resident bytes of a process that are its own (not shared with a file or
// another process: its heap and stacks); 0 when they cannot be read. Read
// from its statm file kept open at `statm` when there is one (a look after
// every reply: opening the file each time costs more than reading it).
uint64_t own(pid_t pid, int statm = -1)
{
    char buf[128];
    if (statm >= 0) {
        ssize_t n = pread(statm, buf, sizeof buf - 1, 0);
        if (n <= 0) return 0;
        buf[n] = 0;
    } else if (!read_proc(pid, "statm", buf, sizeof buf)) {
        return 0;
    }
    unsigned long long size = 0, rss = 0, shared = 0;
    if (sscanf(buf, "%llu %llu %llu", &size, &rss, &shared) != 3 || shared > rss) return 0;
    return (uint64_t)(rss - shared) * (uint64_t)sysconf(_SC_PAGESIZE);
}

// Runs `job` on a thread that lives as long as the program and returns what
// it returns. Renderers are started there: a renderer's parent-death signal
// comes when the thread that started it ends, and the threads that draw
// (the engine's workers) end with the engine, not with the program.
int on_keeper(const std::function<int()> &job)
{
    struct Keeper {
        std::mutex turn; // callers one after the other
        std::mutex lock;
        std::condition_variable wake;
        const std::function<int()> *job = nullptr;
        int result = 0;
    };
    static Keeper *k = [] {
        Keeper *made = new Keeper;
        std::thread([made] {
            // Signals are the program's other threads' business.
            sigset_t all;
            sigfillset(&all);
            pthread_sigmask(SIG_BLOCK, &all, nullptr);
            std::unique_lock<std::mutex> g(made->lock);
            for (;;) {
                made->wake.wait(g, [made] { return made->job != nullptr; });
                made->result = (*made->job)();
                made->job = nullptr;
                made->wake.notify_all();
            }
        }).detach();
        return made;
    }();
    std::lock_guard<std::mutex> turn(k->turn);
    std::unique_lock<std::mutex> g(k->lock);
    k->job = &job;
    k->wake.notify_all();
    k->wake.wait(g, [] { return k->job == nullptr; });
    return k->result;
}

} // namespace

void endRenderProcesses()
{
    Registry &r = registry();
    std::lock_guard<std::mutex> g(r.lock);
    for (auto &p : r.live) {
        kill(p.first, SIGKILL);
        waitpid(p.first, nullptr, 0);
    }
    r.live.clear();
}

std::vector<pid_t> liveRenderers()
{
    Registry &r = registry();
    std::lock_guard<std::mutex> g(r.lock);
    std::vector<pid_t> pids;
    for (auto &p : r.live) pids.push_back(p.first);
    return pids;
}

void askRenderersToEnd() { g_ending.store(true, std::memory_order_relaxed); }

bool renderersEnding() { return g_ending.load(std::memory_order_relaxed); }

const char *faultReason(RenderFault f, bool load)
{
    switch (f) {
    case RenderFault::Slow: return load ? "took too long to load" : "took too long to draw";
    case RenderFault::Memory: return "ran out of memory";
    default: return "the renderer failed";
    }
}

void setRendererProgram(const char *path)
{
    Registry &r = registry();
    std::lock_guard<std::mutex> g(r.lock);
    r.program = path && *path ? path : default_program();
}

void setRendererMemory(uint64_t bytes)
{
    Registry &r = registry();
    std::lock_guard<std::mutex> g(r.lock);
    r.memory = bytes == 0 || bytes > RenderProcess::kMemoryCap ? RenderProcess::kMemoryCap : bytes;
}

bool RenderProcess::start(int pixels)
{
    Registry &r = registry();
    std::string program;
    {
        std::lock_guard<std::mutex> g(r.lock);
        program = r.program;
        if (!r.hooked) {
            r.hooked = true;
            atexit(endRenderProcesses);
        }
    }
    int sv[2];
    if (renderersEnding()) {
        errno = ECANCELED;
        return false;
    }
    if (pixels < 0 || socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv) != 0) return false;
    // Numbers above the renderer's 3 and 4, so both dup2 calls clear close-on-exec.
    int cs = fcntl(sv[1], F_DUPFD_CLOEXEC, 10), cm = fcntl(pixels, F_DUPFD_CLOEXEC, 10);
    close(sv[1]);
    sock = sv[0];
    char parent[24];
    snprintf(parent, sizeof parent, "%d", (int)getpid());
    char *argv[] = {(char *)program.c_str(), (char *)TVG_RENDERER_ARG, parent, nullptr};
    posix_spawn_file_actions_t fa;
    posix_spawnattr_t at;
    posix_spawn_file_actions_init(&fa);
    posix_spawnattr_init(&at);
    posix_spawn_file_actions_adddup2(&fa, cs, 3);
    posix_spawn_file_actions_adddup2(&fa, cm, 4);
    posix_spawn_file_actions_addclosefrom_np(&fa, 5); // nothing else of the program's reaches it
    sigset_t none, def;
    sigemptyset(&none);
    sigemptyset(&def);
    sigaddset(&def, SIGPIPE);
    sigaddset(&def, SIGTERM);
    sigaddset(&def, SIGINT);
    posix_spawnattr_setsigmask(&at, &none);
    posix_spawnattr_setsigdefault(&at, &def);
    posix_spawnattr_setflags(&at, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    pid_t child = -1;
    int rc = cs >= 0 && cm >= 0
                 ? on_keeper([&] { return posix_spawn(&child, program.c_str(), &fa, &at, argv, environ); })
                 : -1;
    posix_spawn_file_actions_destroy(&fa);
    posix_spawnattr_destroy(&at);
    if (cs >= 0) close(cs);
    if (cm >= 0) close(cm);
    if (rc != 0) return false;
    pid = child;
    hasClock = clock_getcpuclockid(pid, &clock) == 0;
    char path[48];
    snprintf(path, sizeof path, "/proc/%d/statm", (int)pid);
    statm = open(path, O_RDONLY | O_CLOEXEC);
    {
        std::lock_guard<std::mutex> g(r.lock);
        r.live[pid] = 0;
    }
    fcntl(sock, F_SETFL, fcntl(sock, F_GETFL) | O_NONBLOCK);
    return true;
}

std::unique_ptr<RenderProcess> RenderProcess::spawn(int pixels)
{
    std::unique_ptr<RenderProcess> p(new (std::nothrow) RenderProcess);
    if (!p) return nullptr;
    if (!p->start(pixels)) {
        kavoz_log_warning(kavoz_log_default(), "vector renderer: cannot start (%s)", strerror(errno));
        return nullptr;
    }
    return p;
}

RenderProcess::~RenderProcess()
{
    if (pid > 0) end(RenderFault::None);
    if (sock >= 0) close(sock);
    if (statm >= 0) close(statm);
}

bool RenderProcess::exited()
{
    if (pid <= 0) return true;
    if (waitpid(pid, nullptr, WNOHANG) == 0) return false;
    Registry &r = registry();
    {
        std::lock_guard<std::mutex> g(r.lock);
        r.live.erase(pid);
    }
    pid = -1;
    return true;
}

bool RenderProcess::gone()
{
    if (pid <= 0) return true;
    int st = 0;
    pid_t got;
    while ((got = waitpid(pid, &st, 0)) < 0 && errno == EINTR) {
    }
    // Ended by a signal no library raises: someone else's doing.
    bool outside = got == pid && WIFSIGNALED(st) &&
                   (WTERMSIG(st) == SIGKILL || WTERMSIG(st) == SIGTERM || WTERMSIG(st) == SIGINT ||
                    WTERMSIG(st) == SIGHUP || WTERMSIG(st) == SIGQUIT);
    if (fault == RenderFault::None) fault = outside ? RenderFault::Lost : RenderFault::Crashed;
    Registry &r = registry();
    {
        std::lock_guard<std::mutex> g(r.lock);
        r.live.erase(pid);
    }
    pid = -1;
    return true;
}

void RenderProcess::end(RenderFault why)
{
    if (fault == RenderFault::None) fault = why;
    if (pid <= 0) return;
    kill(pid, SIGKILL);
    while (waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
    }
    Registry &r = registry();
    {
        std::lock_guard<std::mutex> g(r.lock);
        r.live.erase(pid);
    }
    pid = -1;
}

long long RenderProcess::cpuMs() const
{
    timespec t;
    if (hasClock && clock_gettime(clock, &t) == 0) return (long long)t.tv_sec * 1000 + t.tv_nsec / 1000000;
    // From /proc when the clock cannot be read: user and system ticks.
    char buf[512];
    if (!read_proc(pid, "stat", buf, sizeof buf)) return 0;
    const char *p = strrchr(buf, ')');
    unsigned long long ut = 0, st = 0;
    if (!p || sscanf(p + 2, "%*c %*d %*d %*d %*d %*d %*u %*u %*u %*u %*u %llu %llu", &ut, &st) != 2) return 0;
    return (long long)((ut + st) * 1000 / (unsigned long long)sysconf(_SC_CLK_TCK));
}

uint64_t RenderProcess::grown() const
{
    if (pid <= 0 || !ready) return 0;
    Registry &r = registry();
    std::lock_guard<std::mutex> g(r.lock);
    auto it = r.live.find(pid);
    uint64_t now = own(pid, statm);
    return it != r.live.end() && it->second && now > it->second ? now - it->second : 0;
}

namespace {

// Whether a process is stopped (by a signal or a tracer).
bool stopped(pid_t pid)
{
    char path[48], buf[256];
    snprintf(path, sizeof path, "/proc/%d/stat", (int)pid);
    int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    ssize_t n = read(fd, buf, sizeof buf - 1);
    close(fd);
    if (n <= 0) return false;
    buf[n] = 0;
    const char *p = strrchr(buf, ')');
    return p && p[1] == ' ' && (p[2] == 'T' || p[2] == 't');
}

} // namespace

bool RenderProcess::worn() const
{
    if (pid <= 0 || answered < kWornRequests) return false;
    Registry &r = registry();
    std::lock_guard<std::mutex> g(r.lock);
    return lastGrown > r.memory / 2;
}

bool RenderProcess::over(const Watch *w, bool all)
{
    if (pid <= 0) return true;
    if (!ready) return false;
    uint64_t taken = 0, cap, base = 0;
    const uint64_t mine = own(pid, statm);
    {
        // What every renderer has taken since it started, this one's last
        // request included: the others as last read unless `all`.
        Registry &r = registry();
        std::lock_guard<std::mutex> g(r.lock);
        cap = r.memory;
        for (auto &p : r.live) {
            uint64_t now = p.first == pid ? mine : all && p.second ? own(p.first) : r.seen[p.first];
            r.seen[p.first] = now;
            if (now > p.second) taken += now - p.second;
            if (p.first == pid) base = p.second;
        }
    }
    lastOwn = mine;
    lastGrown = base && mine > base ? mine - base : 0;
    if (taken <= cap) return false;
    // The request's document is at fault when what it took alone brought them past the cap.
    uint64_t took = w && mine > w->held ? mine - w->held : 0;
    end(w && took >= taken - cap ? RenderFault::Memory : RenderFault::Lost);
    return true;
}

bool RenderProcess::late(Watch &w)
{
    if (renderersEnding()) {
        end(RenderFault::Lost);
        return true;
    }
    long long now = now_ms(), cpu = cpuMs();
    if (cpu - w.cpu0 >= w.ms || now - w.wall0 >= (long long)w.ms * kWallTimes) {
        end(RenderFault::Slow);
        return true;
    }
    if (now - w.window < w.ms) return false;
    // As long again by the clock: a renderer stopped from outside is no
    // document's fault, one that gained next to nothing has stopped answering.
    if (stopped(pid)) {
        end(RenderFault::Lost);
        return true;
    }
    if ((cpu - w.windowCpu) * kStuckShare < w.ms) {
        end(RenderFault::Slow);
        return true;
    }
    w.window = now;
    w.windowCpu = cpu;
    return false;
}

bool RenderProcess::wait(short events, Watch &w)
{
    pollfd pf = {sock, events, 0};
    poll(&pf, 1, kPollMs);
    return !late(w) && !over(&w, true);
}

bool RenderProcess::send(const std::string &msg, Watch &w)
{
    size_t done = 0;
    while (done < msg.size()) {
        ssize_t n = ::send(sock, msg.data() + done, msg.size() - done, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n > 0) {
            done += (size_t)n;
            continue;
        }
        if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) return !gone();
        if (!wait(POLLOUT, w)) return false;
    }
    return true;
}

bool RenderProcess::receive(char *to, size_t want, Watch &w)
{
    size_t done = 0;
    // A short frame's reply is caught while it comes, without the wake-up of a sleep.
    for (int spin = 0; spin < kSpins && done == 0; ++spin) {
        ssize_t n = recv(sock, to, want, MSG_DONTWAIT);
        if (n > 0) done = (size_t)n;
        if (n == 0) break;
        sched_yield();
    }
    while (done < want) {
        ssize_t n = recv(sock, to + done, want - done, MSG_DONTWAIT);
        if (n > 0) {
            done += (size_t)n;
            continue;
        }
        if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)) return !gone(); // it is gone
        if (!wait(POLLIN, w)) return false;
    }
    return true;
}

bool RenderProcess::call(uint32_t op, const std::string &body, int ms, uint32_t *status, std::string *reply)
{
    if (pid <= 0 || body.size() > kRenderMaxBody) return false;
    RenderHeader h;
    if (!ready) {
        // A renderer says it is ready once it has started: that time is not the document's.
        Watch start = {now_ms(), cpuMs(), now_ms(), cpuMs(), kStartMs, 0};
        if (!receive(reinterpret_cast<char *>(&h), sizeof h, start)) {
            if (fault != RenderFault::Lost) fault = RenderFault::Crashed;
            return false;
        }
        if (h.code != RENDER_OK || h.size != 0) {
            end(RenderFault::Crashed);
            return false;
        }
        ready = true;
        Registry &r = registry();
        uint64_t base = own(pid, statm);
        lastOwn = base;
        std::lock_guard<std::mutex> g(r.lock);
        r.live[pid] = base ? base : 1;
        r.seen[pid] = base;
    }
    long long t = now_ms(), c = cpuMs();
    Watch w = {t, c, t, c, ms, lastOwn};
    h = {op, (uint32_t)body.size()};
    std::string msg(reinterpret_cast<const char *>(&h), sizeof h);
    msg += body;
    if (!send(msg, w) || !receive(reinterpret_cast<char *>(&h), sizeof h, w)) return false;
    if (h.size > kRenderMaxBody || h.code > RENDER_UNKNOWN) {
        end(RenderFault::Crashed); // not a reply of ours
        return false;
    }
    reply->resize(h.size);
    if (h.size && !receive(&(*reply)[0], h.size, w)) return false;
    // Looked at after every reply: a quick request passes the cap as well as
    // a slow one. The renderer is then ended; a reply its request did not
    // pass the cap with still counts (the next request starts another).
    if (over(&w, false) && fault == RenderFault::Memory) return false;
    ++answered;
    *status = h.code;
    return true;
}

} // namespace tvg
