// Addresses for the network module: which host texts are numeric, finding
// the first address of a host, and the printable form of an address.
#pragma once

#include <stddef.h>
#include <sys/socket.h>

// True when `host` is an IPv4 or IPv6 address written out (no name lookup
// needed, and never sent as a TLS server name).
bool kavoz_net_numeric_host(const char *host);

// The first IPv4 or IPv6 address of `host` for sockets of `socktype`, with
// `port` filled in. Null on success, else the resolver's text (or
// "unknown address family").
struct kavoz_net_addr {
    int family;
    int protocol;
    sockaddr_storage addr;
    socklen_t len;
};
const char *kavoz_net_resolve_first(const char *host, int socktype, int port, kavoz_net_addr *out);

// The printable form of an IPv4 or IPv6 address into buf (64 bytes), or null.
enum { KAVOZ_NET_ADDRTEXT = 64 };
const char *kavoz_net_addr_text(const sockaddr *addr, char *buf);
// The port of an IPv4 or IPv6 address (host order), 0 for other families.
int kavoz_net_addr_port(const sockaddr *addr);
// "inet" for IPv4, "inet6" otherwise.
const char *kavoz_net_family_name(int family);
