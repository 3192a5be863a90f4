/*
 * Prepares socket descriptors and checks them without waiting. Setup makes a new descriptor
 * non-blocking and close-on-exec and records its kind, fd_ready wraps a zero-timeout poll, and
 * set_error stores a formatted failure text in the socket record.
 */
#include "net/socket.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <stdarg.h>
#include <stdio.h>
#include <sys/socket.h>

void kavoz_net_socket_setup(kavoz_net_socket *s, int family, int type, int multicast, int protocol, int listening)
{
    // Failures of the option calls are ignored; a socket that never got a descriptor keeps every
    // field as pushlSocket zeroed it.
    if (s->fd == -1) return;
    int one = 1;
    setsockopt(s->fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    int fl = fcntl(s->fd, F_GETFL);
    if (fl != -1) fcntl(s->fd, F_SETFL, fl | O_NONBLOCK);
    int fdfl = fcntl(s->fd, F_GETFD);
    if (fdfl != -1) fcntl(s->fd, F_SETFD, fdfl | FD_CLOEXEC);
    s->family = family;
    s->type = type;
    s->multicast = multicast;
    s->protocol = protocol;
    s->listening = listening;
    s->timeout = -1;
    kavoz_buffer_new(&s->rbuf);
    if (type == KAVOZ_NET_TCP) kavoz_buffer_expand(&s->rbuf, KAVOZ_NET_TCPBUF);
}

int kavoz_net_fd_ready(int fd, bool write)
{
    if (fd < 0) {
        errno = EBADF;
        return -1;
    }
    pollfd p = {fd, static_cast<short>(write ? POLLOUT : POLLIN), 0};
    int n = poll(&p, 1, 0);
    if (n < 0) return -1;
    // POLLNVAL means the number is not an open descriptor; poll still counts it as an event, so it
    // is turned into -1 here.
    if (p.revents & POLLNVAL) {
        errno = EBADF;
        return -1;
    }
    return n > 0 ? 1 : 0;
}

void kavoz_net_set_error(kavoz_net_socket *s, const char *fmt, ...)
{
    va_list ap;
    va_start(ap, fmt);
    vsnprintf(s->error, sizeof s->error, fmt, ap);
    va_end(ap);
}
