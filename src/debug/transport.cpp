// The debugger's TCP transport: one listener on the loopback address, one
// client at a time (a new one replaces the old), non-blocking reads into a
// bounded line buffer, and sends that give up on a client that stops reading.
#include <arpa/inet.h>
#include <errno.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <string.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include "base/log.h"
#include "debug/debugger.h"

static int s_listenfd = -1;
static int s_connfd = -1;
static bool s_everConnected = false;
static bool s_bindFailed = false;
// The longest command line; a longer one is dropped whole.
static const size_t kLineBufferLimit = 64 * 1024;
// Complete lines read ahead of the command loop; the rest waits in the socket.
static const size_t kReadAhead = 4 * kLineBufferLimit;
static kavoz_dbg_linebuf s_connbuf(kLineBufferLimit);
// How long one reply may wait for a client that does not read.
static const int kSendTimeoutMs = 2000;

static void set_nonblocking(int fd, bool on)
{
    int fl = fcntl(fd, F_GETFL, 0);
    if (fl >= 0) fcntl(fd, F_SETFL, on ? (fl | O_NONBLOCK) : (fl & ~O_NONBLOCK));
}

static void drop_client(void)
{
    if (s_connfd >= 0) close(s_connfd);
    s_connfd = -1;
    s_connbuf.clear();
}

static void socket_sink(const char *bytes, size_t length)
{
    if (s_connfd < 0) return;
    size_t done = 0;
    while (done < length) {
        ssize_t n = send(s_connfd, bytes + done, length - done, MSG_NOSIGNAL);
        if (n > 0) {
            done += (size_t)n;
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            pollfd p = {s_connfd, POLLOUT, 0};
            if (poll(&p, 1, kSendTimeoutMs) > 0) continue;
            kavoz_Info("xdbg: client does not read, dropped");
        }
        drop_client(); // closed, failed or stuck: the next client takes over
        return;
    }
}

void kavoz_dbg_listen(void)
{
    if (s_listenfd >= 0) {
        kavoz_Info("tty1 reinit, do nothing\n");
        return;
    }
    if (s_bindFailed) return; // logged once; a busy port is not retried
    kavoz_dbg_set_sink(socket_sink);
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        kavoz_Info("create socket error: %s(errno: %d)\n", strerror(errno), errno);
        return;
    }
    int one = 1;
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in addr;
    memset(&addr, 0, sizeof addr);
    addr.sin_family = AF_INET;
    addr.sin_port = htons(KAVOZ_DBG_PORT);
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK); // only this machine: a client can run code in the cart
    if (bind(fd, (sockaddr *)&addr, sizeof addr) != 0) {
        // Most often another kavoztool holds the port: this one runs on
        // without a debugger, and the user is told so.
        kavoz_log_warning(nullptr, "bind socket error: %s(errno: %d): no debugger for this program on port %d\n",
                          strerror(errno), errno, KAVOZ_DBG_PORT);
        close(fd);
        s_bindFailed = true;
        return;
    }
    set_nonblocking(fd, true);
    if (listen(fd, 10) != 0) {
        kavoz_log_warning(nullptr, "listen socket error: %s(errno: %d): no debugger for this program on port %d\n",
                          strerror(errno), errno, KAVOZ_DBG_PORT);
        close(fd);
        s_bindFailed = true;
        return;
    }
    s_listenfd = fd;
    kavoz_Info("======waiting for client's request on TCPPORT:%d ======\n", KAVOZ_DBG_PORT);
}

// Milliseconds of a coarse clock (cheap enough for every hook call).
static int64_t coarse_ms(void)
{
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC_COARSE, &ts);
    return (int64_t)ts.tv_sec * 1000 + ts.tv_nsec / 1000000;
}

void kavoz_dbg_msg_poll(bool read)
{
    // The hook polls every 1000 Lua instructions: the socket is looked at
    // at most once per clock tick (a few milliseconds), so running carts
    // stay at full speed while a client still gets its answers promptly.
    static int64_t s_lastAccept = -1, s_lastRead = -1;
    int64_t now = coarse_ms();
    if (s_listenfd >= 0 && now != s_lastAccept) {
        s_lastAccept = now;
        int fd = accept4(s_listenfd, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd >= 0) {
            drop_client();
            int one = 1;
            setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
            s_connfd = fd;
            s_everConnected = true;
        }
    }
    if (!read || s_connfd < 0 || now == s_lastRead) return;
    s_lastRead = now;
    char buf[4096];
    while (true) {
        ssize_t n = recv(s_connfd, buf, sizeof buf, 0);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            // The peer closed or the connection failed: wait for the next client.
            if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK)) drop_client();
            return;
        }
        s_connbuf.feed(buf, (size_t)n);
        if (s_connbuf.pending() >= kReadAhead) return;
    }
}

bool kavoz_dbg_take_line(std::string *line) { return s_connbuf.take(line); }

// ---------------------------------------------------------------------------
// Command lines

static bool is_line_end(char c) { return c == '\r' || c == '\n'; }

void kavoz_dbg_linebuf::feed(const char *bytes, size_t length)
{
    size_t i = 0;
    if (discarding) {
        while (i < length && !is_line_end(bytes[i])) i++;
        if (i == length) return;
        // The line end stays: it ends the dropped line, as an empty one.
        discarding = false;
    }
    buf.append(bytes + i, length - i);
    size_t last = buf.find_last_of("\r\n");
    size_t tail = last == std::string::npos || last < head ? head : last + 1;
    if (buf.size() - tail > limit) {
        kavoz_Info("xdbg: line longer than %u bytes dropped", (unsigned)limit);
        buf.erase(tail);
        discarding = true;
    }
}

bool kavoz_dbg_linebuf::take(std::string *line)
{
    // Lines are taken from `head` on; the bytes before it go once no whole
    // line is left, so many short lines cost no more than their bytes.
    while (true) {
        size_t i = buf.find_first_of("\r\n", head);
        if (i == std::string::npos) {
            buf.erase(0, head);
            head = 0;
            return false;
        }
        size_t end = i + 1;
        if (end < buf.size() && is_line_end(buf[end]) && buf[end] != buf[i]) end++;
        bool tooLong = i - head > limit;
        if (!tooLong) line->assign(buf, head, i - head);
        head = end;
        if (!tooLong) return true;
        kavoz_Info("xdbg: line longer than %u bytes dropped", (unsigned)limit);
    }
}

void kavoz_dbg_linebuf::clear()
{
    buf.clear();
    head = 0;
    discarding = false;
}

bool kavoz_dbg_ever_connected(void) { return s_everConnected; }
