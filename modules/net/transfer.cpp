/*
 * Moves bytes between a socket and its receive buffer, and out to the peer. kavoz_net_refill is
 * the only reader. It reads once, and only into an empty buffer, either by recv or through the TLS
 * layer after stepping its connect and handshake. kavoz_net_receive drains that buffer into the
 * caller's string by pattern, taking at most KAVOZ_NET_RECV_MAX bytes per call. The status codes
 * equal the TLS read's negative codes, so those results pass through unchanged.
 */
#include "net/transfer.h"

#include <errno.h>
#include <string.h>
#include <sys/socket.h>

#include "net/tls.h"

namespace {

// A datagram socket reads whole datagrams; empty ones are skipped, this many
// per refill at most.
constexpr int kEmptyDatagrams = 16;

// Reads into the room from the start of the buffer up to its capacity. A zero-length result means
// the peer closed only on a stream socket. EINPROGRESS counts as not-now along with EAGAIN, and
// every other errno counts as a failure.
kavoz_net_status read_plain(kavoz_net_socket *s)
{
    kavoz_buffer *b = &s->rbuf;
    for (int i = 0; i < kEmptyDatagrams; i++) {
        ssize_t n = recv(s->fd, b->data, b->capacity - b->misalign, 0);
        if (n > 0) {
            kavoz_buffer_inc(b, static_cast<uint64_t>(n));
            return KAVOZ_NET_DONE;
        }
        if (n == 0) {
            if (s->type != KAVOZ_NET_UDP) return KAVOZ_NET_CLOSED;
            continue;
        }
        return (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINPROGRESS) ? KAVOZ_NET_LATER : KAVOZ_NET_FAILED;
    }
    return KAVOZ_NET_LATER;
}

} // namespace

kavoz_net_status kavoz_net_refill(kavoz_net_socket *s)
{
    kavoz_buffer *b = &s->rbuf;
    // Buffered bytes are always handed out before any new read happens.
    if (b->length > 0) return KAVOZ_NET_DONE;
    kavoz_buffer_drain(b, 0); // back to the start of the allocation
    // A UDP socket's buffer is only grown by recvfrom; reading into nothing
    // would throw datagrams away.
    if (b->capacity < KAVOZ_NET_TCPBUF && kavoz_buffer_expand(b, KAVOZ_NET_TCPBUF) < 0) return KAVOZ_NET_FAILED;
    if (s->tls) {
        // The handshake is stepped before every TLS read: 1 (still connecting or handshaking)
        // means not-now, -1 means failure, and only 0 lets the read run.
        int r = kavoz_net_tls_advance(s);
        if (r < 0) return KAVOZ_NET_FAILED;
        if (r > 0) return KAVOZ_NET_LATER;
        ssize_t n = kavoz_net_tls_read(s, b->data, b->capacity - b->misalign);
        if (n > 0) {
            kavoz_buffer_inc(b, static_cast<uint64_t>(n));
            return KAVOZ_NET_DONE;
        }
        // tls_read's -1, -2 and -3 equal LATER, CLOSED and FAILED, so the cast maps them directly.
        return static_cast<kavoz_net_status>(n);
    }
    return read_plain(s);
}

namespace {

// Refills for a receive that has taken `taken` bytes so far and answers how
// many of the buffered bytes it may take: a peer that never stops sending
// holds one call no longer than KAVOZ_NET_RECV_MAX bytes.
kavoz_net_status refill_within(kavoz_net_socket *s, uint64_t taken, uint64_t *room)
{
    // Example: with taken at 1048000 and 4096 bytes buffered, room is min(4096, 1048576 - 1048000)
    // = 576. Once taken reaches the cap, nothing is read and LATER ends the call.
    if (taken >= KAVOZ_NET_RECV_MAX) return KAVOZ_NET_LATER;
    kavoz_net_status st = kavoz_net_refill(s);
    *room = s->rbuf.length < KAVOZ_NET_RECV_MAX - taken ? s->rbuf.length : KAVOZ_NET_RECV_MAX - taken;
    return st;
}

} // namespace

kavoz_net_status kavoz_net_receive(kavoz_net_socket *s, kavoz_net_pattern_kind kind, uint64_t count, std::string *out)
{
    kavoz_buffer *b = &s->rbuf;
    uint64_t taken = 0, room = 0;
    if (kind == KAVOZ_NET_COUNT) {
        // Example: count 10 with "abc" already held leaves 7 bytes to take.
        if (out->size() >= count) return KAVOZ_NET_DONE;
        uint64_t left = count - out->size();
        while (left > 0) {
            kavoz_net_status st = refill_within(s, taken, &room);
            // Whatever was appended before a LATER, CLOSED or FAILED stays in out, so the next
            // call resumes from it.
            if (st != KAVOZ_NET_DONE) return st;
            uint64_t n = room < left ? room : left;
            out->append(reinterpret_cast<const char *>(b->data), static_cast<size_t>(n));
            kavoz_buffer_drain(b, n);
            left -= n;
            taken += n;
        }
        return KAVOZ_NET_DONE;
    }
    for (;;) {
        kavoz_net_status st = refill_within(s, taken, &room);
        if (st != KAVOZ_NET_DONE) return st;
        const char *p = reinterpret_cast<const char *>(b->data);
        if (kind == KAVOZ_NET_ALL) {
            out->append(p, static_cast<size_t>(room));
            kavoz_buffer_drain(b, room);
            taken += room;
            continue;
        }
        // A carriage return is dropped wherever it appears, not only just before the line feed.
        uint64_t i = 0;
        for (; i < room && p[i] != '\n'; i++)
            if (p[i] != '\r') out->push_back(p[i]);
        bool found = i < room;
        // Without a line feed, the scanned bytes are consumed and the loop refills to keep
        // looking.
        kavoz_buffer_drain(b, found ? i + 1 : i);
        taken += found ? i + 1 : i;
        if (found) return KAVOZ_NET_DONE;
    }
}

bool kavoz_net_has_buffered(const kavoz_net_socket *s)
{
    if (s->rbuf.length > 0) return true;
    return s->tls && s->tlsState == KAVOZ_NET_TLS_ON && kavoz_net_tls_pollready(s, false);
}

ssize_t kavoz_net_send(kavoz_net_socket *s, const char *data, size_t len, const char **err)
{
    *err = nullptr;
    if (!s->tls) {
        ssize_t n = send(s->fd, data, len, MSG_NOSIGNAL);
        if (n >= 0) return n;
        // ENOTCONN counts as not-now, together with EAGAIN and EINPROGRESS.
        if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINPROGRESS || errno == ENOTCONN) return -1;
        *err = strerror(errno);
        return -3;
    }
    int r = kavoz_net_tls_advance(s);
    if (r > 0) return -1;
    // An empty s->error still yields a message.
    if (r < 0) {
        *err = s->error[0] ? s->error : "tls error";
        return -3;
    }
    ssize_t n = kavoz_net_tls_write(s, data, len);
    if (n == -3) *err = s->error;
    return n;
}
