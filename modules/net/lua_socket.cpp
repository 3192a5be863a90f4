/*
 * Exposes a kavoz_net_socket to Lua as userdata whose metatable routes method calls to the s_*
 * functions and reclaims the descriptor, TLS record and counted buffer memory in __gc.
 * kavoz_lua_net_metatable must have run before kavoz_lua_net_pushlSocket can attach the metatable.
 * Each new socket reserves its receive buffer's size against the cart's memory through
 * hold_buffer, and s->held records the reserved amount so s_gc can release exactly that. Byte
 * transfer and TLS go through kavoz_net_receive, kavoz_net_send and the tls functions, and results
 * follow one pattern: data on success, false when the operation would block, nil and a reason on
 * failure.
 */
#include "net/lua_socket.h"

#include <errno.h>
#include <math.h>
#include <string.h>
#include <strings.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>

#include "net/address.h"
#include "net/tls.h"
#include "net/transfer.h"
#include "script/binding.h"

using namespace XLUA;

namespace {

// Upper bound on the size a recvfrom call may ask for; a larger or negative size raises an error
// instead of answering nil.
constexpr lua_Integer kMaxDatagram = 65536;

// Every method takes the socket as self at stack index 1; luaL_checkudata raises a Lua error when
// that value is not a socket, so no method sees a null pointer.
kavoz_net_socket *check(lua_State *L) { return static_cast<kavoz_net_socket *>(luaL_checkudata(L, 1, KAVOZ_NET_MT)); }

// Answers the usual nil plus message pair built from an errno value, which callers pass straight
// from the failing call.
int fail_errno(lua_State *L, int err)
{
    lua_pushnil(L);
    lua_pushstring(L, strerror(err));
    return 2;
}

// Zero bytes push the empty literal without reading p at all, so an empty buffer's data pointer is
// never touched.
void push_bytes(lua_State *L, const void *p, size_t n)
{
    if (n == 0)
        lua_pushliteral(L, "");
    else
        lua_pushlstring(L, static_cast<const char *>(p), n);
}

// Only the two supported families have names; anything else, including the 0 left when socket
// creation failed, reads as "unknown".
const char *family_text(int family)
{
    if (family == AF_INET) return "inet";
    if (family == AF_INET6) return "inet6";
    return "unknown";
}

// Fills the table on top with port, family and (when printable) addr.
void push_sockname(lua_State *L, const sockaddr *addr)
{
    char text[KAVOZ_NET_ADDRTEXT];
    lua_pushinteger(L, kavoz_net_addr_port(addr));
    lua_setfield(L, -2, "port");
    lua_pushstring(L, kavoz_net_family_name(addr->sa_family));
    lua_setfield(L, -2, "family");
    // The addr field is left out when the address cannot be printed, so readers of this table must
    // expect only port and family.
    if (kavoz_net_addr_text(addr, text)) {
        lua_pushstring(L, text);
        lua_setfield(L, -2, "addr");
    }
}

// With no second argument this answers a summary of the socket's own fields. "tls" gives
// kavoz_net_tls_status text, "peer" or "socket" gives the remote or local address table, and any
// other word answers nil. Names match without regard to case.
int s_info(lua_State *L)
{
    kavoz_net_socket *s = check(L);
    if (lua_isnoneornil(L, 2)) {
        lua_createtable(L, 0, 5);
        lua_pushinteger(L, s->fd);
        lua_setfield(L, -2, "fd");
        lua_pushstring(L, family_text(s->family));
        lua_setfield(L, -2, "family");
        lua_pushstring(L, s->type == KAVOZ_NET_TCP ? "tcp" : s->type == KAVOZ_NET_UDP ? "udp" : "unknown");
        lua_setfield(L, -2, "type");
        lua_pushboolean(L, s->listening);
        lua_setfield(L, -2, "listening");
        lua_pushboolean(L, s->multicast);
        lua_setfield(L, -2, "multicast");
        return 1;
    }
    const char *what = luaL_checkstring(L, 2);
    if (strcasecmp(what, "tls") == 0) {
        lua_pushstring(L, kavoz_net_tls_status(s));
        return 1;
    }
    bool peer = strcasecmp(what, "peer") == 0;
    if (!peer && strcasecmp(what, "socket") != 0) {
        lua_pushnil(L);
        return 1;
    }
    sockaddr_storage addr;
    socklen_t len = sizeof addr;
    memset(&addr, 0, sizeof addr);
    // A failing getpeername or getsockname, as on an unconnected or closed socket, answers nil
    // rather than an error message.
    int rc = peer ? getpeername(s->fd, reinterpret_cast<sockaddr *>(&addr), &len)
                  : getsockname(s->fd, reinterpret_cast<sockaddr *>(&addr), &len);
    if (rc != 0) {
        lua_pushnil(L);
        return 1;
    }
    lua_createtable(L, 0, 3);
    push_sockname(L, reinterpret_cast<sockaddr *>(&addr));
    return 1;
}

// Reports zero-wait readiness for reading, or for writing when argument 2 is true.
int s_cando(lua_State *L)
{
    kavoz_net_socket *s = check(L);
    bool write = lua_toboolean(L, 2);
    bool ready;
    // Until the handshake finishes, readiness follows the TLS state. Afterwards, bytes already in
    // the receive buffer count as readable even when the descriptor has nothing new.
    if (s->tls && s->tlsState != KAVOZ_NET_TLS_ON)
        ready = kavoz_net_tls_pollready(s, write);
    else
        ready = (!write && kavoz_net_has_buffered(s)) || kavoz_net_fd_ready(s->fd, write) > 0;
    lua_pushboolean(L, ready);
    return 1;
}

// Answers false when no connection waits; otherwise the new socket, the peer's printed address
// (nil when unprintable) and its port.
int s_accept(lua_State *L)
{
    kavoz_net_socket *s = check(L);
    kavoz_lua_check_open(L); // before the descriptor, which only the new socket's __gc closes
    // Only 0 takes the early return: -1 for a bad descriptor falls through, so accept fails and
    // its errno text is answered.
    if (kavoz_net_fd_ready(s->fd, false) == 0) {
        lua_pushboolean(L, 0);
        return 1;
    }
    sockaddr_storage addr;
    socklen_t len = sizeof addr;
    memset(&addr, 0, sizeof addr);
    int fd = accept(s->fd, reinterpret_cast<sockaddr *>(&addr), &len);
    if (fd < 0) {
        // The descriptor is non-blocking, so an empty queue at this point answers false, the same
        // as the poll check above.
        if (errno == EAGAIN || errno == EWOULDBLOCK) {
            lua_pushboolean(L, 0);
            return 1;
        }
        return fail_errno(L, errno);
    }
    kavoz_net_socket *c = kavoz_lua_net_pushlSocket(L);
    c->fd = fd;
    // The accepted socket takes its kind, multicast flag and protocol from the listener but is not
    // itself listening; its family comes from the peer's address.
    kavoz_net_socket_setup(c, addr.ss_family, s->type, s->multicast, s->protocol, 0);
    char text[KAVOZ_NET_ADDRTEXT];
    const char *t = kavoz_net_addr_text(reinterpret_cast<sockaddr *>(&addr), text);
    if (t)
        lua_pushstring(L, t);
    else
        lua_pushnil(L);
    lua_pushinteger(L, kavoz_net_addr_port(reinterpret_cast<sockaddr *>(&addr)));
    return 3;
}

// Reads by pattern. A number, or a numeric string, asks for that many bytes; "*l" asks for a line,
// "*a" for all, and no argument means a line. Only the first two characters of a string pattern
// are checked. On success this answers data,nil,nil; otherwise false or nil, a reason, and the
// bytes gathered so far.
int s_recv(lua_State *L)
{
    kavoz_net_socket *s = check(L);
    kavoz_net_pattern_kind kind = KAVOZ_NET_LINE;
    uint64_t count = 0;
    if (lua_type(L, 2) == LUA_TNUMBER || (lua_type(L, 2) == LUA_TSTRING && lua_isnumber(L, 2))) {
        double n = lua_tonumber(L, 2);
        luaL_argcheck(L, n >= 0, 2, "invalid receive pattern");
        kind = KAVOZ_NET_COUNT;
        // Example: 10.9 becomes 10, and values beyond INT64_MAX clamp to it; negative counts were
        // already rejected.
        count = static_cast<uint64_t>(kavoz_lua_net_trunc(n, 0, INT64_MAX));
    } else if (lua_type(L, 2) == LUA_TSTRING) {
        const char *p = lua_tostring(L, 2);
        if (p[0] == '*' && p[1] == 'l')
            kind = KAVOZ_NET_LINE;
        else if (p[0] == '*' && p[1] == 'a')
            kind = KAVOZ_NET_ALL;
        else
            luaL_argerror(L, 2, "invalid receive pattern");
    } else if (!lua_isnoneornil(L, 2)) {
        luaL_argerror(L, 2, "invalid receive pattern");
    }
    size_t plen = 0;
    const char *prefix = luaL_optlstring(L, 3, "", &plen);
    // Argument 3 seeds the output, so a partial result from an earlier timed-out call can be
    // passed back and extended.
    std::string out(prefix, plen);
    kavoz_net_status st = kavoz_net_receive(s, kind, count, &out);
    if (st == KAVOZ_NET_DONE) {
        push_bytes(L, out.data(), out.size());
        lua_pushnil(L);
        lua_pushnil(L);
        return 3;
    }
    // A timeout answers false as its first value so it can be told apart from closure and errors,
    // which answer nil.
    if (st == KAVOZ_NET_LATER)
        lua_pushboolean(L, 0);
    else
        lua_pushnil(L);
    switch (st) {
    case KAVOZ_NET_LATER: lua_pushliteral(L, "timeout"); break;
    case KAVOZ_NET_CLOSED: lua_pushliteral(L, "closed"); break;
    // Only a TLS socket with stored error text supplies it; every other failure reads "unknown
    // error".
    default: lua_pushstring(L, s->tls && s->error[0] ? s->error : "unknown error"); break;
    }
    push_bytes(L, out.data(), out.size());
    return 3;
}

// Counts the receive buffer as it will be once it holds `bytes` (its
// allocation grows by doubling from 256 bytes) toward the cart's memory;
// false when the ceiling refuses it.
bool hold_buffer(lua_State *L, kavoz_net_socket *s, uint64_t bytes)
{
    // Example: 5000 bytes rounds up to 8192, and 0 still counts as 256. Only growth beyond what is
    // already held is requested, so s->held never shrinks here.
    uint64_t cap = 256;
    while (cap < bytes) cap *= 2;
    if (cap <= s->held) return true;
    // When the hold is refused, s->held stays as it was and nothing is counted.
    if (!kavoz_lua_mem_hold(L, static_cast<size_t>(cap - s->held))) return false;
    s->held = cap;
    return true;
}

// Reads one datagram of up to argument 2 bytes (default 4096) and answers its bytes, the sender's
// printed address and port; answers false when nothing is waiting.
int s_recvfrom(lua_State *L)
{
    kavoz_net_socket *s = check(L);
    double want = luaL_optnumber(L, 2, 4096);
    if (!(want >= 0 && want <= kMaxDatagram)) return luaL_error(L, "EBA");
    kavoz_buffer *b = &s->rbuf;
    // The whole receive buffer is emptied first, so any bytes left there by a line or count
    // receive are discarded before the datagram lands at its start.
    kavoz_buffer_drain(b, b->length);
    // The memory hold is taken before the buffer grows, so the cart's ceiling is checked before
    // any allocation.
    if (!hold_buffer(L, s, static_cast<uint64_t>(want))) {
        lua_pushnil(L);
        lua_pushliteral(L, "not enough memory");
        return 2;
    }
    if (kavoz_buffer_expand(b, static_cast<uint64_t>(want)) < 0) {
        lua_pushnil(L);
        lua_pushliteral(L, "ERL");
        return 2;
    }
    sockaddr_storage addr;
    socklen_t len = sizeof addr;
    memset(&addr, 0, sizeof addr);
    ssize_t n = recvfrom(s->fd, b->data, b->capacity, 0, reinterpret_cast<sockaddr *>(&addr), &len);
    if (n < 0) {
        if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINPROGRESS) {
            lua_pushboolean(L, 0);
            return 1;
        }
        return fail_errno(L, errno);
    }
    char text[KAVOZ_NET_ADDRTEXT];
    const char *t = kavoz_net_addr_text(reinterpret_cast<sockaddr *>(&addr), text);
    // A sender whose address cannot be printed answers EAFNOSUPPORT's text, although the datagram
    // has already been consumed.
    if (!t) return fail_errno(L, EAFNOSUPPORT);
    push_bytes(L, b->data, static_cast<size_t>(n));
    lua_pushstring(L, t);
    lua_pushinteger(L, kavoz_net_addr_port(reinterpret_cast<sockaddr *>(&addr)));
    return 3;
}

// Sends the substring data[i..j] using Lua's 1-based inclusive indices (i defaults to 1, j to the
// length). It answers the index of the last byte sent, so a cart can resume from that index plus
// one.
int s_send(lua_State *L)
{
    kavoz_net_socket *s = check(L);
    size_t size = 0;
    const char *data = luaL_checklstring(L, 2, &size);
    long long len = static_cast<long long>(size);
    long long i = kavoz_lua_net_trunc(luaL_optnumber(L, 3, 1), INT32_MIN, INT64_MAX / 2);
    long long j = kavoz_lua_net_trunc(luaL_optnumber(L, 4, static_cast<double>(len)), INT32_MIN, INT64_MAX / 2);
    // A j past the end, or a negative j, means the end of the string; unlike string.sub, a
    // negative index does not count from the end.
    if (j > len || j < 0) j = len;
    // Example: for "hello", i=2 and j=4 send the 3 bytes "ell". An i of 0, or a j below i, sends
    // nothing and answers 0.
    if (i <= 0 || j < i) {
        lua_pushinteger(L, 0);
        return 1;
    }
    const char *err = nullptr;
    ssize_t n = kavoz_net_send(s, data + i - 1, static_cast<size_t>(j - i + 1), &err);
    if (n >= 0) {
        // Continuing the example, if kavoz_net_send takes only 2 bytes, the answer is 2+2-1 = 3,
        // the index of "l".
        lua_pushinteger(L, static_cast<lua_Integer>(i + n - 1));
        lua_pushnil(L);
        lua_pushnil(L);
        return 3;
    }
    // -1 is answered like a timeout (false); any other negative answers nil and err. Both report
    // i-1 as the last index sent, since nothing from this call went out.
    if (n == -1) {
        lua_pushboolean(L, 0);
        lua_pushnil(L);
    } else {
        lua_pushnil(L);
        lua_pushstring(L, err ? err : "unknown error");
    }
    lua_pushinteger(L, static_cast<lua_Integer>(i - 1));
    return 3;
}

// Sends the whole string as one datagram to host and port, resolving the host on every call. It
// answers the byte count, false when the send would block, or nil and a reason.
int s_sendto(lua_State *L)
{
    kavoz_net_socket *s = check(L);
    size_t size = 0;
    const char *data = luaL_checklstring(L, 2, &size);
    const char *host = luaL_checkstring(L, 3);
    int port = kavoz_lua_net_port(L, 4);
    kavoz_net_addr a;
    if (const char *err = kavoz_net_resolve_first(host, s->type, port, &a)) {
        lua_pushnil(L);
        lua_pushstring(L, err);
        return 2;
    }
    // MSG_NOSIGNAL keeps a send to a vanished peer from raising SIGPIPE for this call, whatever
    // the process's signal setting.
    ssize_t n = sendto(s->fd, data, size, MSG_NOSIGNAL, reinterpret_cast<sockaddr *>(&a.addr), a.len);
    if (n < 0) {
        if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINPROGRESS) {
            lua_pushboolean(L, 0);
            return 1;
        }
        return fail_errno(L, errno);
    }
    lua_pushinteger(L, n);
    return 1;
}

// Closes the descriptor and drops TLS but leaves the userdata alive with fd -1, so later methods
// see a closed socket and __gc does not close the number again. The receive buffer and its memory
// hold stay until __gc.
int s_close(lua_State *L)
{
    kavoz_net_socket *s = check(L);
    kavoz_net_tls_free(s);
    // Clearing tls makes info report "off", and makes cando and select treat the socket as plain.
    s->tls = 0;
    s->tlsState = 0;
    int err = 0;
    if (s->fd >= 0 && close(s->fd) != 0) err = errno;
    s->fd = -1;
    s->type = -1;
    s->listening = 0;
    // The fields are reset even when close fails; that failure is then answered as nil and its
    // errno text.
    if (err) return fail_errno(L, err);
    lua_pushboolean(L, 1);
    return 1;
}

// A numeric argument is truncated, clamped to int32 and stored, and the stored value is answered.
// A negative value, including the initial -1, answers nothing; a non-number argument only reads.
int s_timeout(lua_State *L)
{
    kavoz_net_socket *s = check(L);
    if (lua_type(L, 2) == LUA_TNUMBER)
        s->timeout = static_cast<int32_t>(kavoz_lua_net_trunc(lua_tonumber(L, 2), INT32_MIN, INT32_MAX));
    if (s->timeout < 0) return 0;
    lua_pushinteger(L, s->timeout);
    return 1;
}

// Releases everything the socket owns; kavoz_net_tls_free and the fd check make it harmless after
// s_close.
int s_gc(lua_State *L)
{
    auto *s = static_cast<kavoz_net_socket *>(luaL_checkudata(L, 1, KAVOZ_NET_MT));
    kavoz_net_tls_free(s);
    if (s->fd >= 0) close(s->fd);
    s->fd = -1;
    kavoz_buffer_free(&s->rbuf, 1);
    // Gives back exactly the bytes hold_buffer counted, then zeroes held so a second run releases
    // nothing.
    kavoz_lua_mem_release(L, static_cast<size_t>(s->held));
    s->held = 0;
    return 0;
}

// Prints the type name and the userdata's address, for example "LUAXNET_MT: 0x...".
int s_tostring(lua_State *L)
{
    lua_pushfstring(L, "%s: %p", KAVOZ_NET_MT, lua_touserdata(L, 1));
    return 1;
}

// Installed as __index, so calls such as s:recv() resolve here; the metamethods live separately in
// lSocket_meta.
const luaL_Reg lSocket_methods[] = {
    {"info", s_info}, {"cando", s_cando},   {"accept", s_accept}, {"recv", s_recv},       {"recvfrom", s_recvfrom},
    {"send", s_send}, {"sendto", s_sendto}, {"close", s_close},   {"timeout", s_timeout}, {nullptr, nullptr},
};

const luaL_Reg lSocket_meta[] = {
    {"__gc", s_gc},
    {"__tostring", s_tostring},
    {nullptr, nullptr},
};

} // namespace

bool kavoz_lua_net_metatable(lua_State *L)
{
    // When the name is already registered, luaL_newmetatable still pushes the existing table,
    // hence the pop before answering false.
    if (!luaL_newmetatable(L, KAVOZ_NET_MT)) {
        lua_pop(L, 1);
        return false;
    }
    luaL_setfuncs(L, lSocket_meta, 0);
    lua_pushliteral(L, KAVOZ_NET_MT);
    lua_setfield(L, -2, "__type");
    lua_pushliteral(L, KAVOZ_NET_MT); // getmetatable shows the name only
    lua_setfield(L, -2, "__metatable");
    // __index is a separate table of methods, so a method lookup never reaches metatable fields
    // such as __gc.
    luaL_newlib(L, lSocket_methods);
    lua_setfield(L, -2, "__index");
    lua_pop(L, 1);
    return true;
}

kavoz_net_socket *kavoz_lua_net_pushlSocket(lua_State *L)
{
    auto *s = static_cast<kavoz_net_socket *>(kavoz_lua_newhandle(L, sizeof(kavoz_net_socket), 1));
    // Zeroing first leaves held 0, tls 0 and tlsRec null; fd is set to -1 so a __gc that runs
    // before a descriptor is assigned closes nothing.
    memset(s, 0, sizeof *s);
    s->fd = -1;
    luaL_setmetatable(L, KAVOZ_NET_MT);
    // Every socket gets its receive buffer: counted before it has one.
    if (!hold_buffer(L, s, KAVOZ_NET_TCPBUF)) luaL_error(L, "not enough memory");
    return s;
}

kavoz_net_socket *kavoz_lua_net_tosocket(lua_State *L, int idx)
{
    // luaL_testudata answers null instead of raising, which lets callers such as read_list choose
    // their own error.
    return static_cast<kavoz_net_socket *>(luaL_testudata(L, idx, KAVOZ_NET_MT));
}

long long kavoz_lua_net_trunc(double v, long long lo, long long hi)
{
    // Example: with bounds [0,10], -3.7 gives 0, 3.9 gives 3 and 1e300 gives 10. The bounds are
    // compared as doubles before the cast, so the cast never sees an out-of-range value.
    if (!(v >= static_cast<double>(lo))) return lo;
    if (v >= static_cast<double>(hi)) return hi;
    return static_cast<long long>(trunc(v));
}

int kavoz_lua_net_port(lua_State *L, int idx)
{
    double p = luaL_checknumber(L, idx);
    // Fractions are truncated: -0.5 gives 0 and 65535.9 gives 65535. NaN fails both comparisons
    // and raises.
    if (!(p > -1 && p < 65536)) luaL_error(L, "EBA");
    return static_cast<int>(p);
}
