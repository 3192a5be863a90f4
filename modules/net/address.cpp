/*
 * Resolves host texts into socket addresses and turns addresses back into text and ports.
 * kavoz_net_resolve_first keeps only getaddrinfo's first result and writes the port into it
 * afterwards. Numeric hosts skip name lookup.
 */
#include "net/address.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <string.h>

bool kavoz_net_numeric_host(const char *host)
{
    if (!host) return false;
    // Sized for an IPv6 address, the larger of the two, so either inet_pton call can write into
    // it.
    unsigned char buf[sizeof(in6_addr)];
    return inet_pton(AF_INET, host, buf) == 1 || inet_pton(AF_INET6, host, buf) == 1;
}

const char *kavoz_net_resolve_first(const char *host, int socktype, int port, kavoz_net_addr *out)
{
    addrinfo hints;
    memset(&hints, 0, sizeof hints);
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = socktype;
    // A literal address is parsed as it stands, with no resolver query.
    if (kavoz_net_numeric_host(host)) hints.ai_flags = AI_NUMERICHOST;
    addrinfo *res = nullptr;
    // No service is passed, so the port is patched into the copied address below, in network byte
    // order.
    int rc = getaddrinfo(host, nullptr, &hints, &res);
    if (rc != 0) return gai_strerror(rc);
    const char *err = nullptr;
    // Only the first result is examined; a later IPv4 or IPv6 entry is not looked for.
    if (res->ai_family != AF_INET && res->ai_family != AF_INET6) {
        err = "unknown address family";
    } else {
        memset(out, 0, sizeof *out);
        out->family = res->ai_family;
        out->protocol = res->ai_protocol;
        // Clamped to the storage size so the copy cannot overrun out->addr.
        size_t n = res->ai_addrlen < sizeof out->addr ? res->ai_addrlen : sizeof out->addr;
        memcpy(&out->addr, res->ai_addr, n);
        out->len = static_cast<socklen_t>(n);
        uint16_t p = htons(static_cast<uint16_t>(port));
        if (res->ai_family == AF_INET)
            reinterpret_cast<sockaddr_in *>(&out->addr)->sin_port = p;
        else
            reinterpret_cast<sockaddr_in6 *>(&out->addr)->sin6_port = p;
    }
    // Runs on both paths; err is a string literal, so it stays valid after the list is freed.
    freeaddrinfo(res);
    return err;
}

const char *kavoz_net_addr_text(const sockaddr *addr, char *buf)
{
    if (!addr) return nullptr;
    const void *a = nullptr;
    if (addr->sa_family == AF_INET)
        a = &reinterpret_cast<const sockaddr_in *>(addr)->sin_addr;
    else if (addr->sa_family == AF_INET6)
        a = &reinterpret_cast<const sockaddr_in6 *>(addr)->sin6_addr;
    else
        return nullptr;
    // 64 bytes covers the longest IPv6 text (46 with its terminator); inet_ntop's null on failure
    // is passed through.
    return inet_ntop(addr->sa_family, a, buf, KAVOZ_NET_ADDRTEXT);
}

int kavoz_net_addr_port(const sockaddr *addr)
{
    // Unlike kavoz_net_addr_text, addr is read without a null test, so callers must pass an
    // address.
    if (addr->sa_family == AF_INET) return ntohs(reinterpret_cast<const sockaddr_in *>(addr)->sin_port);
    if (addr->sa_family == AF_INET6) return ntohs(reinterpret_cast<const sockaddr_in6 *>(addr)->sin6_port);
    return 0;
}

const char *kavoz_net_family_name(int family) { return family == AF_INET ? "inet" : "inet6"; }
