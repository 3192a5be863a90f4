// The socket record behind a cart's socket, and what acts on its descriptor:
// setting it up, zero-wait readiness, closing.
#pragma once

#include <stdint.h>

#include "base/containers.h"

struct kavoz_net_tls;

enum kavoz_net_socktype { KAVOZ_NET_TCP = 1, KAVOZ_NET_UDP = 2 };

// TLS connection states.
enum kavoz_net_tls_state {
    KAVOZ_NET_TLS_CONNECTING = 1, // TCP connect in progress
    KAVOZ_NET_TLS_HANDSHAKING = 2,
    KAVOZ_NET_TLS_ON = 3,
    KAVOZ_NET_TLS_FAILED = 4,
};

enum { KAVOZ_NET_HOSTLEN = 256, KAVOZ_NET_ERRLEN = 160, KAVOZ_NET_TCPBUF = 4096 };

struct kavoz_net_socket {
    int32_t fd;        // -1 when there is none
    int32_t family;    // AF_INET or AF_INET6; 0 when creation failed
    int32_t type;      // KAVOZ_NET_TCP, KAVOZ_NET_UDP, -1 after close
    int32_t multicast; // made with the kind "mcast"
    int32_t protocol;
    int32_t listening; // made by net_bind
    int32_t timeout;   // kept for the cart, -1 when unset
    kavoz_buffer rbuf; // received and not yet handed out
    uint64_t held;     // bytes of rbuf's allocation counted toward the cart's memory
    uint32_t tls;      // opened with TLS
    uint32_t tlsState; // kavoz_net_tls_state, 0 without TLS
    kavoz_net_tls *tlsRec;
    char host[KAVOZ_NET_HOSTLEN]; // TLS server name
    char error[KAVOZ_NET_ERRLEN]; // last TCP or TLS failure
};

// Makes the descriptor non-blocking, close-on-exec and address-reusing and
// stores the rest; a TCP socket gets its 4 KiB receive buffer. Nothing
// happens without a descriptor.
void kavoz_net_socket_setup(kavoz_net_socket *s, int family, int type, int multicast, int protocol, int listening);

// Zero-wait readiness of a descriptor: 1 ready (errors and hang-ups count),
// 0 not, -1 with errno set for a bad descriptor.
int kavoz_net_fd_ready(int fd, bool write);

// Stores a failure text (cut to fit).
void kavoz_net_set_error(kavoz_net_socket *s, const char *fmt, ...) __attribute__((format(printf, 2, 3)));
