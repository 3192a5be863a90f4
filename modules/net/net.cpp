/*
 * Implements the cart-facing network globals on top of the socket userdata. net_connect and
 * net_bind parse an optional kind, resolve or build an address, and refuse TCP targets that
 * kavoz_net_guard_refuses names. They then create a non-blocking socket through new_socket and
 * configure it; any setup failure pops the half-built socket and answers nil and a reason.
 * net_select polls two tables of sockets with zero wait and answers the ready ones ordered by
 * descriptor; net_resolve and net_getinf list printable addresses. luaopen_kavoz_net installs the
 * metatable and globals for a Lua state.
 */
#include "net/net.h"

#include <errno.h>
#include <ifaddrs.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <stdio.h>
#include <string.h>
#include <strings.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <vector>

#include "base/net_guard.h"
#include "net/address.h"
#include "net/lua_socket.h"
#include "net/tls.h"
#include "net/transfer.h"

using namespace XLUA;

namespace {

// KIND_MCAST is a datagram socket with the multicast flag set; socktype_of and type_of treat it
// like KIND_UDP.
enum kind { KIND_TCP, KIND_UDP, KIND_MCAST };

// Reads an optional leading kind ("tcp", "udp", "mcast", any case) at idx;
// advances idx past it when there is one.
kind read_kind(lua_State *L, int *idx)
{
    if (lua_type(L, *idx) != LUA_TSTRING) return KIND_TCP;
    const char *k = lua_tostring(L, *idx);
    kind out;
    // An unrecognised string is not consumed: net_connect("example.org", 80) reads it as the host,
    // with kind tcp.
    if (strcasecmp(k, "tcp") == 0)
        out = KIND_TCP;
    else if (strcasecmp(k, "udp") == 0)
        out = KIND_UDP;
    else if (strcasecmp(k, "mcast") == 0)
        out = KIND_MCAST;
    else
        return KIND_TCP;
    // Only a recognised kind moves idx, so the remaining arguments shift by one exactly when a
    // kind was given.
    ++*idx;
    return out;
}

int socktype_of(kind k) { return k == KIND_TCP ? SOCK_STREAM : SOCK_DGRAM; }
int type_of(kind k) { return k == KIND_TCP ? KAVOZ_NET_TCP : KAVOZ_NET_UDP; }

int fail_text(lua_State *L, const char *text)
{
    lua_pushnil(L);
    lua_pushstring(L, text);
    return 2;
}

// Drops the socket pushed last (closing its descriptor now) and answers the error.
int fail_socket(lua_State *L, kavoz_net_socket *s, int err)
{
    // Closing here frees the descriptor at once rather than waiting for __gc; setting fd to -1
    // keeps __gc from later closing that number after it may have been reused.
    if (s->fd >= 0) close(s->fd);
    s->fd = -1;
    // The pop relies on the socket being the top stack value, as it is right after new_socket.
    lua_pop(L, 1);
    return fail_text(L, strerror(err));
}

// Pushes a socket with a new descriptor set up; false (errno set) when the
// system gives no descriptor.
kavoz_net_socket *new_socket(lua_State *L, int family, kind k, int protocol, int listening)
{
    kavoz_net_socket *s = kavoz_lua_net_pushlSocket(L);
    // When socket() fails, fd is -1, kavoz_net_socket_setup returns at once and family stays 0.
    // Callers test s->fd and read errno, which nothing after socket() has changed.
    s->fd = socket(family, socktype_of(k), protocol);
    kavoz_net_socket_setup(s, family, type_of(k), k == KIND_MCAST, protocol, listening);
    return s;
}

// Arguments are an optional kind, host and port, then either a boolean tls flag or a multicast ttl
// (default 1) followed by the tls flag. Answers the socket with its connect still in progress, or
// nil and a reason.
int net_connect(lua_State *L)
{
    int idx = 1;
    kind k = read_kind(L, &idx);
    const char *host = luaL_checkstring(L, idx);
    int port = kavoz_lua_net_port(L, idx + 1);
    int ttl = 1;
    bool tls;
    // Example: net_connect("udp", h, p, 4) sets ttl 4, while net_connect(h, p, true) asks for TLS
    // and leaves ttl at 1.
    if (lua_type(L, idx + 2) == LUA_TBOOLEAN) {
        tls = lua_toboolean(L, idx + 2);
    } else {
        ttl = static_cast<int>(kavoz_lua_net_trunc(luaL_optnumber(L, idx + 2, 1), INT32_MIN, INT32_MAX));
        tls = lua_toboolean(L, idx + 3);
    }
    if (tls && k != KIND_TCP) return fail_text(L, "tls requires tcp");
    kavoz_net_addr a;
    if (const char *err = kavoz_net_resolve_first(host, socktype_of(k), port, &a)) return fail_text(L, err);
    // The program's own debugger takes commands from whoever connects to
    // it: a cart never does, by any name or address of this machine.
    if (socktype_of(k) == SOCK_STREAM && kavoz_net_guard_refuses(reinterpret_cast<sockaddr *>(&a.addr), a.len))
        return fail_text(L, kavoz_net_guard_message);
    if (tls) kavoz_net_tls_context(); // the certificate store loads now, not inside a frame's recv
    kavoz_net_socket *s = new_socket(L, a.family, k, a.protocol, 0);
    if (s->fd < 0) return fail_socket(L, s, errno);
    if (tls) {
        s->tls = 1;
        // The handshake does not start here; kavoz_net_tls_advance moves the state on once the TCP
        // connect completes.
        s->tlsState = KAVOZ_NET_TLS_CONNECTING;
        // The cart's host name is kept for the later handshake, cut to KAVOZ_NET_HOSTLEN-1 bytes.
        snprintf(s->host, sizeof s->host, "%s", host);
    }
    // Broadcast is enabled as well, so a multicast-kind socket can also send to a broadcast
    // address; the ttl limits how many hops outgoing multicast travels.
    if (k == KIND_MCAST) {
        int one = 1;
        if (setsockopt(s->fd, SOL_SOCKET, SO_BROADCAST, &one, sizeof one) != 0) return fail_socket(L, s, errno);
        int rc = a.family == AF_INET ? setsockopt(s->fd, IPPROTO_IP, IP_MULTICAST_TTL, &ttl, sizeof ttl)
                                     : setsockopt(s->fd, IPPROTO_IPV6, IPV6_MULTICAST_HOPS, &ttl, sizeof ttl);
        if (rc != 0) return fail_socket(L, s, errno);
    }
    // The descriptor is non-blocking, so EINPROGRESS is the normal answer for TCP and completion
    // shows later as writability; for UDP, connect only fixes the default peer.
    if (connect(s->fd, reinterpret_cast<sockaddr *>(&a.addr), a.len) != 0 && errno != EAGAIN && errno != EINPROGRESS)
        return fail_socket(L, s, errno);
    return 1;
}

// Joins the multicast group a bound socket's address names (default interface).
int join_group(int fd, const kavoz_net_addr &a)
{
    // IPv6 joins whatever address was resolved. IPv4 joins only when the address is in the
    // multicast range; any other IPv4 address answers 0, and the socket is then simply bound.
    if (a.family == AF_INET6) {
        ipv6_mreq m;
        memset(&m, 0, sizeof m);
        m.ipv6mr_multiaddr = reinterpret_cast<const sockaddr_in6 *>(&a.addr)->sin6_addr;
        return setsockopt(fd, IPPROTO_IPV6, IPV6_JOIN_GROUP, &m, sizeof m);
    }
    in_addr group = reinterpret_cast<const sockaddr_in *>(&a.addr)->sin_addr;
    if (!IN_MULTICAST(ntohl(group.s_addr))) return 0;
    ip_mreq m;
    memset(&m, 0, sizeof m);
    m.imr_multiaddr = group;
    m.imr_interface.s_addr = htonl(INADDR_ANY);
    return setsockopt(fd, IPPROTO_IP, IP_ADD_MEMBERSHIP, &m, sizeof m);
}

// Arguments are an optional kind, an optional host string, the port and a backlog (default 2, used
// only for TCP). Without a host the socket binds every IPv4 address. Every socket made here is
// marked listening, including UDP ones.
int net_bind(lua_State *L)
{
    int idx = 1;
    kind k = read_kind(L, &idx);
    const char *host = nullptr;
    if (lua_type(L, idx) == LUA_TSTRING) host = lua_tostring(L, idx++);
    int port = kavoz_lua_net_port(L, idx);
    int backlog = static_cast<int>(kavoz_lua_net_trunc(luaL_optnumber(L, idx + 1, 2), INT32_MIN, INT32_MAX));
    kavoz_net_addr a;
    if (host) {
        if (const char *err = kavoz_net_resolve_first(host, socktype_of(k), port, &a)) return fail_text(L, err);
    } else {
        // Zeroing leaves a.protocol at 0, so socket() picks the type's default protocol.
        memset(&a, 0, sizeof a);
        auto *in = reinterpret_cast<sockaddr_in *>(&a.addr);
        in->sin_family = AF_INET;
        in->sin_addr.s_addr = htonl(INADDR_ANY);
        in->sin_port = htons(static_cast<uint16_t>(port));
        a.family = AF_INET;
        a.len = sizeof *in;
    }
    // Nor does a cart listen on the debugger's port in its place.
    if (socktype_of(k) == SOCK_STREAM && kavoz_net_guard_refuses(reinterpret_cast<sockaddr *>(&a.addr), a.len))
        return fail_text(L, kavoz_net_guard_message);
    kavoz_net_socket *s = new_socket(L, a.family, k, a.protocol, 1);
    if (s->fd < 0) return fail_socket(L, s, errno);
    // Options go on before bind: first broadcast for IPv4 multicast, then the group join. A
    // failure at any step closes and drops the socket.
    if (k == KIND_MCAST && a.family == AF_INET) {
        int one = 1;
        if (setsockopt(s->fd, SOL_SOCKET, SO_BROADCAST, &one, sizeof one) != 0) return fail_socket(L, s, errno);
    }
    if (k == KIND_MCAST && join_group(s->fd, a) != 0) return fail_socket(L, s, errno);
    if (bind(s->fd, reinterpret_cast<sockaddr *>(&a.addr), a.len) != 0) return fail_socket(L, s, errno);
    if (k == KIND_TCP && listen(s->fd, backlog) != 0) return fail_socket(L, s, errno);
    return 1;
}

// One list of net_select: its sockets in order (a socket listed twice once).
struct select_list {
    // True when the argument was a table, even an empty one; it decides which result tables are
    // returned.
    bool given = false;
    std::vector<kavoz_net_socket *> socks;
    std::vector<int> ready; // descriptors, ascending
};

// Reads the array part up to the first nil. An entry that is not a socket raises an error, while
// closed sockets (fd -1) are skipped without one.
void read_list(lua_State *L, int idx, select_list *out)
{
    if (lua_type(L, idx) != LUA_TTABLE) return;
    out->given = true;
    for (lua_Integer i = 1;; i++) {
        int t = lua_rawgeti(L, idx, i);
        if (t == LUA_TNIL) {
            lua_pop(L, 1);
            break;
        }
        kavoz_net_socket *s = kavoz_lua_net_tosocket(L, -1);
        lua_pop(L, 1);
        if (!s) luaL_error(L, "EBA");
        // Duplicates are found by pointer, so one socket listed twice is polled once.
        if (s->fd >= 0 && std::find(out->socks.begin(), out->socks.end(), s) == out->socks.end())
            out->socks.push_back(s);
    }
}

// Pushes the list's ready sockets, by descriptor, each once.
void push_ready(lua_State *L, int idx, const select_list &l)
{
    lua_newtable(L);
    lua_Integer n = 0;
    // Each ready descriptor is matched to the first table entry with that descriptor, so results
    // follow ascending descriptor order rather than the cart's order. Each ready socket costs one
    // pass over the table.
    for (int fd : l.ready) {
        for (lua_Integer i = 1;; i++) {
            if (lua_rawgeti(L, idx, i) == LUA_TNIL) {
                lua_pop(L, 1);
                break;
            }
            kavoz_net_socket *s = kavoz_lua_net_tosocket(L, -1);
            if (s && s->fd == fd) {
                // lua_rawseti pops the matched socket into the result, so only a non-match needs
                // the explicit pop.
                lua_rawseti(L, -2, ++n);
                break;
            }
            lua_pop(L, 1);
        }
    }
}

// Polls read sockets from argument 1 and write sockets from argument 2 without waiting, and
// answers the ready ones as tables.
int net_select(lua_State *L)
{
    select_list lists[2];
    read_list(L, 1, &lists[0]);
    read_list(L, 2, &lists[1]);
    // This return comes before the argument-count check, so empty or absent lists always answer
    // two empty tables.
    if (lists[0].socks.empty() && lists[1].socks.empty()) {
        lua_newtable(L);
        lua_newtable(L);
        return 2;
    }
    int nargs = lua_gettop(L);
    if (nargs > 3 || (nargs == 3 && lua_type(L, 2) != LUA_TTABLE)) return luaL_error(L, "EBA");

    std::vector<pollfd> fds;
    for (int w = 0; w < 2; w++)
        for (kavoz_net_socket *s : lists[w].socks) fds.push_back({s->fd, static_cast<short>(w ? POLLOUT : POLLIN), 0});
    // A failing poll answers two empty tables and a third value: false for EAGAIN or EINPROGRESS,
    // otherwise the error text.
    if (poll(fds.data(), fds.size(), 0) < 0) {
        int err = errno;
        lua_newtable(L);
        lua_newtable(L);
        if (err == EAGAIN || err == EINPROGRESS)
            lua_pushboolean(L, 0);
        else
            lua_pushstring(L, strerror(err));
        return 3;
    }
    size_t k = 0;
    bool any = false;
    for (int w = 0; w < 2; w++) {
        for (kavoz_net_socket *s : lists[w].socks) {
            const pollfd &p = fds[k++];
            // Bytes already received, or a TLS step that can run, count as ready.
            bool ready =
                p.revents != 0 || (!w && kavoz_net_has_buffered(s)) || (s->tls && kavoz_net_tls_pollready(s, w == 1));
            if (ready) lists[w].ready.push_back(s->fd);
        }
        // Sorting and removing duplicate descriptors lets push_ready emit each descriptor once,
        // even when two userdata carry the same number.
        std::sort(lists[w].ready.begin(), lists[w].ready.end());
        lists[w].ready.erase(std::unique(lists[w].ready.begin(), lists[w].ready.end()), lists[w].ready.end());
        any = any || !lists[w].ready.empty();
    }
    if (!any) {
        lua_newtable(L);
        lua_newtable(L);
        return 2;
    }
    // With no read table given, an empty table is pushed first so the write results still come
    // second.
    if (!lists[0].given) lua_newtable(L);
    if (lists[0].given) push_ready(L, 1, lists[0]);
    if (lists[1].given) push_ready(L, 2, lists[1]);
    // Example: net_select(nil, {s}) answers {} and the ready writers, while net_select({s})
    // answers only the readers, as one value.
    return lists[0].given && lists[1].given ? 2 : (lists[0].given ? 1 : 2);
}

// Lists every IPv4 and IPv6 address getaddrinfo gives for a name as {family, addr} tables; a
// failure answers nil and gai_strerror's text.
int net_resolve(lua_State *L)
{
    const char *host = luaL_checkstring(L, 1);
    addrinfo hints;
    memset(&hints, 0, sizeof hints);
    hints.ai_family = AF_UNSPEC;
    // A literal address is passed with AI_NUMERICHOST, so it is parsed without a name lookup.
    if (kavoz_net_numeric_host(host)) hints.ai_flags = AI_NUMERICHOST;
    addrinfo *res = nullptr;
    int rc = getaddrinfo(host, nullptr, &hints, &res);
    if (rc != 0) return fail_text(L, gai_strerror(rc));
    lua_newtable(L);
    lua_Integer n = 0;
    char text[KAVOZ_NET_ADDRTEXT];
    for (addrinfo *r = res; r; r = r->ai_next) {
        if (r->ai_family != AF_INET && r->ai_family != AF_INET6) continue;
        if (!kavoz_net_addr_text(r->ai_addr, text)) continue;
        lua_createtable(L, 0, 2);
        lua_pushstring(L, kavoz_net_family_name(r->ai_family));
        lua_setfield(L, -2, "family");
        lua_pushstring(L, text);
        lua_setfield(L, -2, "addr");
        lua_rawseti(L, -2, ++n);
    }
    freeaddrinfo(res);
    return 1;
}

// Lists each printable interface address as {name, family, addr, mask}; entries with no address,
// or one kavoz_net_addr_text cannot print, are left out.
int net_getinf(lua_State *L)
{
    ifaddrs *list = nullptr;
    if (getifaddrs(&list) != 0) return fail_text(L, strerror(errno));
    lua_newtable(L);
    lua_Integer n = 0;
    char text[KAVOZ_NET_ADDRTEXT];
    for (ifaddrs *i = list; i; i = i->ifa_next) {
        if (!i->ifa_addr || !kavoz_net_addr_text(i->ifa_addr, text)) continue;
        lua_createtable(L, 0, 4);
        lua_pushstring(L, i->ifa_name);
        lua_setfield(L, -2, "name");
        lua_pushstring(L, kavoz_net_family_name(i->ifa_addr->sa_family));
        lua_setfield(L, -2, "family");
        lua_pushstring(L, text);
        lua_setfield(L, -2, "addr");
        // The mask is added only when it exists and shares the address's family, so it can be
        // printed the same way.
        if (i->ifa_netmask && i->ifa_netmask->sa_family == i->ifa_addr->sa_family &&
            kavoz_net_addr_text(i->ifa_netmask, text)) {
            lua_pushstring(L, text);
            lua_setfield(L, -2, "mask");
        }
        lua_rawseti(L, -2, ++n);
    }
    freeifaddrs(list);
    return 1;
}

const luaL_Reg netlibapi[] = {
    {"net_connect", net_connect}, {"net_bind", net_bind},     {"net_select", net_select},
    {"net_resolve", net_resolve}, {"net_getinf", net_getinf}, {nullptr, nullptr},
};

} // namespace

int luaopen_kavoz_net(lua_State *L)
{
    // A write to a socket whose peer has gone answers an error instead of
    // ending the program.
    signal(SIGPIPE, SIG_IGN);
    // When the metatable already exists, the globals are left as they are and nothing more runs.
    if (!kavoz_lua_net_metatable(L)) return 0;
    lua_pushglobaltable(L);
    luaL_setfuncs(L, netlibapi, 0);
    lua_pop(L, 1);
    return 0;
}

bool kavoz_net_usemod(kavoz_vm *, lua_State *L)
{
    // The stack top is restored afterwards, so the caller's stack is unchanged whatever the opener
    // leaves on it.
    int top = lua_gettop(L);
    luaopen_kavoz_net(L);
    lua_settop(L, top);
    return true;
}
