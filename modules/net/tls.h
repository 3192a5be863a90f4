// The TLS client of the network module (OpenSSL): TLS 1.2 or later, the
// system's certificate store, the server name sent unless the host is an
// address, the host checked against the certificate, the peer always
// verified. A connection moves through its TCP connect and its handshake
// one step per call, so nothing here waits.
#pragma once

#include <stddef.h>
#include <sys/types.h>

#include "net/socket.h"

// Builds the client context shared by every connection (once per process;
// later calls return it). Null when it cannot be made.
void *kavoz_net_tls_context(void);

// One step of the connect and handshake: 0 usable (also without TLS),
// 1 not yet, -1 failed (the text is in s->error).
int kavoz_net_tls_advance(kavoz_net_socket *s);

// Whether the next step (or read) can run without waiting: connecting,
// writable now (only when asked for write); handshaking, ready in the
// direction the handshake waits for; established, decrypted bytes waiting
// (only when asked for read).
bool kavoz_net_tls_pollready(const kavoz_net_socket *s, bool write);

// Reads at most len bytes of an established connection: the count, or
// -1 not now, -2 closed, -3 failed (text in s->error).
ssize_t kavoz_net_tls_read(kavoz_net_socket *s, void *dst, size_t len);
// Writes at most len bytes: the count, -1 not now, -3 failed (text in s->error).
ssize_t kavoz_net_tls_write(kavoz_net_socket *s, const void *src, size_t len);

// Sends the close notification of an established connection (once, not
// waiting for the peer's) and frees the connection.
void kavoz_net_tls_free(kavoz_net_socket *s);

// The text of `info("tls")`.
const char *kavoz_net_tls_status(const kavoz_net_socket *s);
