// Moving bytes through a socket: refilling its receive buffer (plain or
// TLS), the receive patterns (a line, everything, a count) and sending a
// range of bytes.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <string>

#include "net/socket.h"

enum kavoz_net_status {
    KAVOZ_NET_DONE = 0,
    KAVOZ_NET_LATER = -1,  // nothing more now
    KAVOZ_NET_CLOSED = -2, // the peer closed the connection
    KAVOZ_NET_FAILED = -3, // a read error (text in s->error for TLS)
};

// Makes sure the receive buffer holds bytes: reads once when it is empty.
kavoz_net_status kavoz_net_refill(kavoz_net_socket *s);

enum kavoz_net_pattern_kind { KAVOZ_NET_LINE, KAVOZ_NET_ALL, KAVOZ_NET_COUNT };

// One receive takes at most this many bytes; past them it answers "not now"
// and the rest waits for the next call.
enum { KAVOZ_NET_RECV_MAX = 1 << 20 };

// Receives by pattern, appending to `out` (which holds the prefix). A line
// drops carriage returns and consumes its line feed; a count is the size of
// the whole result, prefix included; everything always ends with the status
// that stopped it. Bytes taken stay in `out` whatever the status.
kavoz_net_status kavoz_net_receive(kavoz_net_socket *s, kavoz_net_pattern_kind kind, uint64_t count, std::string *out);

// Whether bytes can be handed out without waiting on the descriptor: some
// are buffered here, or the TLS layer holds decrypted ones.
bool kavoz_net_has_buffered(const kavoz_net_socket *s);

// Sends len bytes once: the count sent, or -1 not now, or -3 failed with
// the text in `err` (the platform's, or the TLS failure).
ssize_t kavoz_net_send(kavoz_net_socket *s, const char *data, size_t len, const char **err);
