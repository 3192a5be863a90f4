/*
 * Keeps the debugger port that carts must not reach, and decides whether a socket address would
 * connect to it on this machine. The port sits in an atomic, and 0 turns the guard off.
 * kavoz_net_guard_refuses checks the address family and length, then the port. It then treats
 * loopback and unspecified addresses, including IPv4 carried inside IPv6, as local, and otherwise
 * scans the machine's interface list.
 */
#include "base/net_guard.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <netinet/in.h>
#include <string.h>

#include <atomic>

namespace {

// Atomic so the port can be set on one thread while connections are tested on others.
std::atomic<int> s_port{0};

// True for 127.0.0.0/8 and 0.0.0.0 (both reach this machine).
bool ipv4_self(const in_addr &a)
{
    const uint32_t h = ntohl(a.s_addr);
    return (h >> 24) == 127 || h == 0;
}

bool ipv6_self(const in6_addr &a)
{
    if (IN6_IS_ADDR_LOOPBACK(&a) || IN6_IS_ADDR_UNSPECIFIED(&a)) return true;
    if (IN6_IS_ADDR_V4MAPPED(&a) || IN6_IS_ADDR_V4COMPAT(&a)) {
        in_addr v4;
        memcpy(&v4, a.s6_addr + 12, sizeof v4);
        return ipv4_self(v4);
    }
    return false;
}

// The IPv4 address inside `addr` when it holds one (plain or IPv4-mapped).
bool ipv4_of(const sockaddr *addr, in_addr *out)
{
    if (addr->sa_family == AF_INET) {
        *out = reinterpret_cast<const sockaddr_in *>(addr)->sin_addr;
        return true;
    }
    // Callers reach this point only with AF_INET6, so any family other than AF_INET is read as
    // IPv6.
    const in6_addr &a = reinterpret_cast<const sockaddr_in6 *>(addr)->sin6_addr;
    if (!IN6_IS_ADDR_V4MAPPED(&a)) return false;
    memcpy(out, a.s6_addr + 12, sizeof *out);
    return true;
}

// True when one of the machine's interfaces has the address; when the list
// cannot be read, every address counts as the machine's own.
bool interface_address(const sockaddr *addr)
{
    ifaddrs *list = nullptr;
    // If the list cannot be read, the address counts as local and the connection is refused.
    if (getifaddrs(&list) != 0) return true;
    in_addr v4;
    const bool isV4 = ipv4_of(addr, &v4);
    bool found = false;
    for (ifaddrs *i = list; i && !found; i = i->ifa_next) {
        const sockaddr *ia = i->ifa_addr;
        if (!ia) continue;
        if (isV4 && ia->sa_family == AF_INET)
            found = reinterpret_cast<const sockaddr_in *>(ia)->sin_addr.s_addr == v4.s_addr;
        else if (!isV4 && addr->sa_family == AF_INET6 && ia->sa_family == AF_INET6)
            found = memcmp(&reinterpret_cast<const sockaddr_in6 *>(ia)->sin6_addr,
                           &reinterpret_cast<const sockaddr_in6 *>(addr)->sin6_addr, sizeof(in6_addr)) == 0;
    }
    freeifaddrs(list);
    return found;
}

} // namespace

const char kavoz_net_guard_message[] = "the program's own debugger port is not open to carts";

// Ports outside 1 to 65535 are stored as 0, which disables the guard; 70000 becomes 0.
void kavoz_net_guard_set_port(int port) { s_port.store(port > 0 && port < 65536 ? port : 0); }

int kavoz_net_guard_port(void) { return s_port.load(); }

bool kavoz_net_guard_refuses(const sockaddr *addr, socklen_t len)
{
    const int port = s_port.load();
    if (!addr || port == 0) return false;
    // An address shorter than its family's struct is not refused.
    if (addr->sa_family == AF_INET && len >= static_cast<socklen_t>(sizeof(sockaddr_in))) {
        const auto *a = reinterpret_cast<const sockaddr_in *>(addr);
        // A different port is allowed before any interface scan.
        if (ntohs(a->sin_port) != port) return false;
        return ipv4_self(a->sin_addr) || interface_address(addr);
    }
    if (addr->sa_family == AF_INET6 && len >= static_cast<socklen_t>(sizeof(sockaddr_in6))) {
        const auto *a = reinterpret_cast<const sockaddr_in6 *>(addr);
        if (ntohs(a->sin6_port) != port) return false;
        return ipv6_self(a->sin6_addr) || interface_address(addr);
    }
    return false;
}
