/*
 * Runs the TLS client side of a socket as a non-blocking state machine. net_connect leaves a
 * socket in CONNECTING, and each kavoz_net_tls_advance call takes one step toward ON or FAILED: it
 * builds the SSL object once the TCP connect succeeds, then repeats the handshake until it no
 * longer waits for I/O. The want field records which direction the last step waited on, and
 * kavoz_net_tls_pollready reports readiness from it. Read and write answer -1 for "try again" and
 * -3 for failure, with text in s->error; read answers -2 when the peer closed.
 */
#include "net/tls.h"

#include <errno.h>
#include <new>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>
#include <stdio.h>
#include <string.h>
#include <sys/socket.h>

#include "net/address.h"

// Owned by the socket through tlsRec; created by start_connection and destroyed only by
// kavoz_net_tls_free.
struct kavoz_net_tls {
    SSL *ssl;
    int want; // 1 the last step waits to read, 2 to write
};

namespace {

// Created on first use by kavoz_net_tls_context and shared by every connection in the process.
SSL_CTX *g_ctx = nullptr;

// "tls: " and the library's first queued error, or `fallback`.
void set_library_error(kavoz_net_socket *s, const char *fallback)
{
    // Only the first queued error is reported; the queue is then cleared so stale entries cannot
    // be blamed on a later call.
    unsigned long e = ERR_get_error();
    if (e == 0) {
        kavoz_net_set_error(s, "%s", fallback);
    } else {
        char text[KAVOZ_NET_ERRLEN];
        ERR_error_string_n(e, text, sizeof text);
        kavoz_net_set_error(s, "tls: %s", text);
    }
    ERR_clear_error();
}

// The state stays FAILED after the record is freed, so later advance calls answer -1 and the
// status shows the stored error.
void fail(kavoz_net_socket *s)
{
    s->tlsState = KAVOZ_NET_TLS_FAILED;
    kavoz_net_tls_free(s);
}

// Builds the connection once the TCP connect is done; false on failure.
bool start_connection(kavoz_net_socket *s)
{
    auto *rec = new (std::nothrow) kavoz_net_tls();
    if (!rec) {
        kavoz_net_set_error(s, "tls: oom");
        return false;
    }
    SSL_CTX *ctx = static_cast<SSL_CTX *>(kavoz_net_tls_context());
    if (!ctx) {
        delete rec;
        kavoz_net_set_error(s, "tls: ctx create failed");
        return false;
    }
    rec->ssl = SSL_new(ctx);
    bool ok = rec->ssl && SSL_set_fd(rec->ssl, s->fd) == 1;
    if (ok) {
        // Partial writes let SSL_write report progress on a non-blocking socket. The moving-buffer
        // mode lets a retry pass a different pointer to the same bytes, as s_send does when it
        // recomputes it from the Lua string.
        SSL_set_mode(rec->ssl, SSL_MODE_ENABLE_PARTIAL_WRITE | SSL_MODE_ACCEPT_MOVING_WRITE_BUFFER);
        // An address is checked as an address and never sent as a name.
        bool numeric = kavoz_net_numeric_host(s->host);
        // A name sets SNI and hostname checking, while an address sets IP checking only; an empty
        // non-numeric host leaves ok false and fails setup.
        if (!numeric && s->host[0]) ok = SSL_set_tlsext_host_name(rec->ssl, s->host) == 1;
        if (ok && numeric)
            ok = X509_VERIFY_PARAM_set1_ip_asc(SSL_get0_param(rec->ssl), s->host) == 1;
        else if (ok)
            ok = s->host[0] && SSL_set1_host(rec->ssl, s->host) == 1;
        // With the default callback, a chain that fails verification stops the handshake rather
        // than only being recorded.
        SSL_set_verify(rec->ssl, SSL_VERIFY_PEER, nullptr);
    }
    if (!ok) {
        SSL_free(rec->ssl);
        delete rec;
        ERR_clear_error();
        kavoz_net_set_error(s, "tls: ssl create failed");
        return false;
    }
    s->tlsRec = rec;
    return true;
}

// Answers 0 once established, 1 when the handshake must wait for I/O, and -1 after failing the
// socket.
int handshake_step(kavoz_net_socket *s)
{
    SSL *ssl = s->tlsRec->ssl;
    ERR_clear_error();
    int r = SSL_connect(ssl);
    if (r == 1) {
        if (SSL_get_verify_result(ssl) == X509_V_OK) {
            s->tlsState = KAVOZ_NET_TLS_ON;
            return 0;
        }
        kavoz_net_set_error(s, "tls: certificate verify failed");
        fail(s);
        return -1;
    }
    int e = SSL_get_error(ssl, r);
    if (e == SSL_ERROR_WANT_READ || e == SSL_ERROR_WANT_WRITE) {
        s->tlsRec->want = e == SSL_ERROR_WANT_READ ? 1 : 2;
        return 1;
    }
    set_library_error(s, "tls: handshake failed");
    // Say why the certificate was refused: the library's text alone does
    // not tell a wrong name from an unknown issuer.
    long v = SSL_get_verify_result(ssl);
    if (v != X509_V_OK) {
        // The detail is appended after the library text and cut to fit the error buffer.
        size_t n = strlen(s->error);
        snprintf(s->error + n, sizeof s->error - n, " (%s)", X509_verify_cert_error_string(v));
    }
    fail(s);
    return -1;
}

} // namespace

// A failure is not cached, so the next call tries again; protocol versions below TLS 1.2 are
// refused.
void *kavoz_net_tls_context(void)
{
    if (g_ctx) return g_ctx;
    SSL_CTX *ctx = SSL_CTX_new(TLS_client_method());
    if (!ctx) return nullptr;
    if (SSL_CTX_set_min_proto_version(ctx, TLS1_2_VERSION) != 1) {
        SSL_CTX_free(ctx);
        return nullptr;
    }
    SSL_CTX_set_default_verify_paths(ctx); // an empty store fails every peer later
    ERR_clear_error();
    g_ctx = ctx;
    return g_ctx;
}

// Answers 0 when TLS is off or established, 1 while waiting, and -1 once failed.
int kavoz_net_tls_advance(kavoz_net_socket *s)
{
    if (!s->tls) return 0;
    switch (s->tlsState) {
    case KAVOZ_NET_TLS_FAILED: return -1;
    case KAVOZ_NET_TLS_CONNECTING: {
        // A non-blocking connect reports completion as writability, and SO_ERROR then tells
        // success from failure; a refused port, for example, stores "tcp: " and strerror's text.
        if (kavoz_net_fd_ready(s->fd, true) <= 0) return 1;
        int err = 0;
        socklen_t len = sizeof err;
        if (getsockopt(s->fd, SOL_SOCKET, SO_ERROR, &err, &len) != 0 || err != 0) {
            kavoz_net_set_error(s, "tcp: %s", strerror(err ? err : errno));
            fail(s);
            return -1;
        }
        if (!start_connection(s)) {
            fail(s);
            return -1;
        }
        // The first handshake step runs in the same call, so a fast peer can reach ON at once.
        s->tlsState = KAVOZ_NET_TLS_HANDSHAKING;
        return handshake_step(s);
    }
    case KAVOZ_NET_TLS_HANDSHAKING:
        // A HANDSHAKING socket without a record cannot continue, so it is failed.
        if (!s->tlsRec) {
            fail(s);
            return -1;
        }
        return handshake_step(s);
    default: return 0;
    }
}

bool kavoz_net_tls_pollready(const kavoz_net_socket *s, bool write)
{
    if (!s->tls || s->fd < 0) return false;
    switch (s->tlsState) {
    // While connecting only write readiness counts, since that is when advance can move on.
    case KAVOZ_NET_TLS_CONNECTING: return write && kavoz_net_fd_ready(s->fd, true) > 0;
    // During the handshake the descriptor is polled in the direction the last step wanted,
    // whichever direction the caller asked about.
    case KAVOZ_NET_TLS_HANDSHAKING: return kavoz_net_fd_ready(s->fd, s->tlsRec && s->tlsRec->want == 2) > 0;
    case KAVOZ_NET_TLS_ON:
        // Once established, decrypted bytes held inside the library count as readable, because
        // poll cannot see them.
        return !write && s->tlsRec && (SSL_pending(s->tlsRec->ssl) > 0 || SSL_has_pending(s->tlsRec->ssl));
    default: return false;
    }
}

ssize_t kavoz_net_tls_read(kavoz_net_socket *s, void *dst, size_t len)
{
    if (!s->tlsRec) return -3;
    ERR_clear_error();
    // The length is clamped to INT32_MAX because the library takes an int.
    int n = SSL_read(s->tlsRec->ssl, dst, len > INT32_MAX ? INT32_MAX : static_cast<int>(len));
    if (n > 0) return n;
    switch (SSL_get_error(s->tlsRec->ssl, n)) {
    case SSL_ERROR_SYSCALL:
    // A clean close and a system-level end both answer -2.
    case SSL_ERROR_ZERO_RETURN: ERR_clear_error(); return -2;
    case SSL_ERROR_WANT_READ: s->tlsRec->want = 1; return -1;
    case SSL_ERROR_WANT_WRITE: s->tlsRec->want = 2; return -1;
    default: set_library_error(s, "tls: read failed"); return -3;
    }
}

ssize_t kavoz_net_tls_write(kavoz_net_socket *s, const void *src, size_t len)
{
    if (!s->tlsRec) {
        kavoz_net_set_error(s, "tls: write failed");
        return -3;
    }
    ERR_clear_error();
    int n = SSL_write(s->tlsRec->ssl, src, len > INT32_MAX ? INT32_MAX : static_cast<int>(len));
    if (n > 0) return n;
    switch (SSL_get_error(s->tlsRec->ssl, n)) {
    case SSL_ERROR_WANT_READ: s->tlsRec->want = 1; return -1;
    case SSL_ERROR_WANT_WRITE: s->tlsRec->want = 2; return -1;
    // Unlike a read, a write to a closed connection is a failure with text.
    case SSL_ERROR_ZERO_RETURN: kavoz_net_set_error(s, "tls: connection closed"); return -3;
    default: set_library_error(s, "tls: write failed"); return -3;
    }
}

void kavoz_net_tls_free(kavoz_net_socket *s)
{
    if (!s->tlsRec) return;
    // close_notify is attempted only for an established session; SSL_shutdown is called once and
    // not waited on.
    if (s->tlsState == KAVOZ_NET_TLS_ON) SSL_shutdown(s->tlsRec->ssl);
    SSL_free(s->tlsRec->ssl);
    delete s->tlsRec;
    // Nulling tlsRec makes a second call, as from s_close and then __gc, do nothing.
    s->tlsRec = nullptr;
    ERR_clear_error();
}

const char *kavoz_net_tls_status(const kavoz_net_socket *s)
{
    if (!s->tls) return "off";
    switch (s->tlsState) {
    case KAVOZ_NET_TLS_CONNECTING: return "connect";
    case KAVOZ_NET_TLS_HANDSHAKING: return "handshake";
    case KAVOZ_NET_TLS_ON: return "on";
    // Failed or unrecognised states report the stored error text when there is one.
    default: return s->error[0] ? s->error : "failed";
    }
}
