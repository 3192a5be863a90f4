// The network module on loopback: receive patterns, sending ranges, readiness
// queries, UDP, the TLS client against `openssl s_server` with a CA made
// here, and multicast inside a private network namespace.
#include <arpa/inet.h>
#include <errno.h>
#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <net/if.h>
#include <net/route.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sched.h>
#include <signal.h>
#include <string.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "luaapi_script_fixture.h"
#include "net/address.h"

using ::testing::HasSubstr;

namespace {

int lua_tsleep(XLUA::lua_State *L)
{
    usleep(static_cast<useconds_t>(XLUA::luaL_optinteger(L, 1, 1)) * 1000);
    return 0;
}

// Helpers for the cart side: bounded waits (at most 3000 tries, 1 ms apart).
const char kHelpers[] = R"(
usemod('net')
function waitfor(f)
  for i = 1, 3000 do
    local r = table.pack(f())
    if r[1] then return table.unpack(r, 1, r.n) end
    tsleep(1)
  end
  return nil, 'gave up'
end
function pair(host)
  local srv = net_bind(host, 0)
  local port = srv:info('socket').port
  local c = net_connect(host, port)
  local a = waitfor(function() return srv:accept() end)
  return c, a, srv
end
-- n bytes, collected across calls through the prefix
function take(s, n)
  local got = ''
  for i = 1, 3000 do
    local d, e, p = s:recv(n, got)
    if d then return d end
    if e ~= 'timeout' then return nil, e, p end
    got = p
    tsleep(1)
  end
  return nil, 'gave up', got
end
-- one receive, waiting out "timeout" (what arrived so far goes back in as
-- the prefix)
function again(s, pattern)
  local got = ''
  for i = 1, 3000 do
    local d, e, p = s:recv(pattern, got)
    if e ~= 'timeout' then return d, e, p end
    got = p
    tsleep(1)
  end
  return nil, 'gave up', got
end
-- everything until the peer closes
function drain(s)
  local got = ''
  for i = 1, 3000 do
    local d, e, p = s:recv('*a')
    got = got .. p
    if e ~= 'timeout' then return d, e, got end
    tsleep(1)
  end
  return nil, 'gave up', got
end
-- sends all of data (driving a TLS handshake); the last index or nil, error
function send_all(s, data)
  local i = 1
  for n = 1, 3000 do
    local last, err, part = s:send(data, i)
    if last == #data then return last end
    if last then i = last + 1
    elseif err then return nil, err
    else i = part + 1 end
    tsleep(1)
  end
  return nil, 'gave up'
end
)";

struct NetFixture : ScriptFixture {
    void SetUp() override
    {
        ScriptFixture::SetUp();
        using namespace XLUA;
        lua_register(vm->L, "tsleep", lua_tsleep);
        ASSERT_EQ(lua(kHelpers), "");
    }
};

// A case whose want begins with "~" matches as a substring.
void expect_case(NetFixture &f, const std::string &code, const std::string &want)
{
    // The whole result string is compared unless want starts with "~". For example, want
    // "~tcp,false," passes for "tcp,false," followed by any error text, while want "true" must
    // match exactly.
    std::string got = f.lua(code);
    // The emptiness check guards want[0], so an empty want means the chunk must return nothing at
    // all.
    if (!want.empty() && want[0] == '~')
        EXPECT_THAT(got, HasSubstr(want.substr(1))) << code;
    else
        EXPECT_EQ(got, want) << code;
}

// Wraps s in single quotes and spells CR and LF as \r and \n, so "one\r\nxy" becomes a one-line
// Lua literal. Quotes and backslashes pass through unchanged, so every text given to it here is
// free of them.
std::string lua_quote(const std::string &s)
{
    std::string out = "'";
    for (char ch : s) {
        if (ch == '\r')
            out += "\\r";
        else if (ch == '\n')
            out += "\\n";
        else
            out += ch;
    }
    return out + "'";
}

} // namespace

TEST_F(NetFixture, OpensAsAModule)
{
    // Each row is a Lua chunk and the text its results join into. The close row shows close
    // answering true twice and the descriptor reading -1 afterwards, and an unknown info key still
    // yields exactly one value.
    const ScriptCase cases[] = {
        {"return usemod('net')", "true"},
        {"return type(net_connect), type(net_bind), type(net_select), type(net_resolve), type(net_getinf)",
         "function,function,function,function,function"},
        {"return net_connect('udp', '127.0.0.1', 1, true)", "nil,tls requires tcp"},
        {"return net_connect('mcast', '127.0.0.1', 1, 1, true)", "nil,tls requires tcp"},
        {"return select(2, pcall(net_connect, '127.0.0.1', 70000))", "EBA"},
        {"return select(2, pcall(net_bind, -1))", "EBA"},
        {"return (pcall(net_connect))", "false"},
        {"local s = net_bind('udp', '127.0.0.1', 0) return tostring(s):sub(1, 12), s:timeout()", "LUAXNET_MT: "},
        {"local s = net_bind('udp', '127.0.0.1', 0) s:timeout(5) return s:timeout(), s:info('tls')", "5,off"},
        {"local s = net_bind('udp', '127.0.0.1', 0) return s:close(), s:close(), s:info().fd", "true,true,-1"},
        {"local i = net_bind('tcp', '127.0.0.1', 0):info() return i.family, i.type, i.listening, i.multicast",
         "inet,tcp,true,false"},
        {"local s = net_bind('udp', '::1', 0) local i = s:info('socket') return i.family, i.addr, i.port > 0",
         "inet6,::1,true"},
        {"local r = net_resolve('::1') return #r > 0, r[1].family, r[1].addr", "true,inet6,::1"},
        {"local r = net_resolve('127.0.0.1') return r[1].family, r[1].addr", "inet,127.0.0.1"},
        {"local l = net_getinf() for _, e in ipairs(l) do if e.addr == '127.0.0.1' then return e.family, e.mask end end",
         "inet,255.0.0.0"},
        {"return select('#', net_bind('udp', '127.0.0.1', 0):info('nothing'))", "1"},
        {"local c = net_bind('127.0.0.1', 0) return c:info().type, pcall(c.info, 5)", "~tcp,false,"},
    };
    for (const ScriptCase &c : cases) expect_case(*this, c.code, c.want);
}

TEST(NetAddress, NumericHosts)
{
    const struct {
        const char *host;
        bool numeric;
    } cases[] = {{"127.0.0.1", true}, {"::1", true},        {"fe80::1", true}, {"localhost", false},
                 {"cafe", false},     {"dead.beef", false}, {"", false},       {"1.2.3.4.5", false}};
    // Only literal IPv4 and IPv6 addresses count as numeric. Names, hex-looking words such as
    // "cafe", the empty string and a five-part dotted quad do not.
    for (const auto &c : cases) EXPECT_EQ(kavoz_net_numeric_host(c.host), c.numeric) << c.host;
}

// Each case: what the peer sends (and whether it closes after), then one or
// two receives and what they return.
TEST_F(NetFixture, ReceivePatterns)
{
    // Worked rows: recv(5, 'pre') counts the prefix toward the 5, so it takes only "ab" and gives
    // "preab". The following recv(2, 'pre') already has 3 bytes in its prefix, so it takes nothing
    // and returns "pre". In line mode a CR is dropped, so "a\rb\n" reads as "ab". A timeout
    // returns false first and a close returns nil.
    const struct {
        const char *sent;
        bool close;
        const char *first, *want1, *second, *want2;
    } cases[] = {
        {"one\r\nxy", false, "c:recv()", "one,nil,nil", "c:recv('*l')", "false,timeout,xy"},
        {"a\rb\nc\n", false, "c:recv('*l')", "ab,nil,nil", "c:recv('*line')", "c,nil,nil"},
        {"abcdefg", false, "c:recv(5, 'pre')", "preab,nil,nil", "c:recv(2, 'pre')", "pre,nil,nil"},
        {"abcdefg", false, "c:recv(3)", "abc,nil,nil", "c:recv(9)", "false,timeout,defg"},
        {"rest", true, "again(c, '*a')", "nil,closed,rest", "c:recv()", "nil,closed,"},
        {"rest", false, "c:recv('*a')", "false,timeout,rest", "c:recv('*a', 'p')", "false,timeout,p"},
        {"abc", true, "again(c, '*l')", "nil,closed,abc", "c:recv(0)", ",nil,nil"},
        {"abcdef", true, "again(c, 4)", "abcd,nil,nil", "again(c, 4)", "nil,closed,ef"},
        {"x", false, "select(2, pcall(c.recv, c, 'l'))", "~invalid receive pattern", "select(2, pcall(c.recv, c, -1))",
         "~invalid receive pattern"},
        {"x", false, "select(2, pcall(c.recv, c, '*x'))", "~invalid receive pattern", "select(2, pcall(c.recv, c, {}))",
         "~invalid receive pattern"},
    };
    // Each row gets a fresh connection in the globals c, a and srv, so one row's leftovers or
    // close never reach the next.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.first);
        // pair connects c to a listener on port 0 and accepts a. The equal ports show that c
        // reached that listener.
        ASSERT_EQ(lua("c, a, srv = pair('127.0.0.1') return c:info('peer').port == srv:info('socket').port"), "true");
        // send returns the last index sent and two nils, so a full send of n bytes reads back as
        // "n,nil,nil".
        ASSERT_EQ(lua(std::string("return a:send(") + lua_quote(c.sent) + ")"),
                  std::to_string(strlen(c.sent)) + ",nil,nil");
        // The close is issued before the wait, so it is pending on c together with the bytes.
        if (c.close) lua("a:close()");
        // the bytes (and the close) have arrived once the whole text reads back
        ASSERT_EQ(lua("return waitfor(function() return c:cando() end)"), "true");
        // Both receives run in this order on the same c, so the second sees only what the first
        // left behind.
        expect_case(*this, std::string("return ") + c.first, c.want1);
        expect_case(*this, std::string("return ") + c.second, c.want2);
        // Without these closes the next row's pair would overwrite the globals and leave the old
        // sockets open.
        lua("c:close() a:close() srv:close()");
    }
}

// A peer that sends without end (or a line that never ends, or far more than
// a count) holds no single receive: it hands back at most 1 MiB taken from
// the socket as "timeout" with what it took, and the next call goes on.
TEST_F(NetFixture, OneReceiveTakesAtMostOneMebibyte)
{
    // The patterns are read-all, a line and a count of 3 MiB (3 * 2^20 in Lua). No single call can
    // satisfy any of them without passing the cap.
    const char *patterns[] = {"'*a'", "'*l'", "3 * 2^20"};
    for (const char *pattern : patterns) {
        SCOPED_TRACE(pattern);
        ASSERT_EQ(lua("c, a, srv = pair('127.0.0.1') return c ~= nil"), "true");
        // fills the connection's buffers (some MiB on loopback) without reading
        ASSERT_EQ(lua("local chunk, sent = string.rep('\\r', 65536), 0 "
                      "for i = 1, 48 do local last = a:send(chunk) if not last then break end sent = sent + last end "
                      "waitfor(function() return c:cando() end) return sent > 2^21"),
                  "true");
        // The peer sent only CR bytes, in up to 48 sends of 64 KiB, and more than 2 MiB of them.
        // So '*l' never meets a newline, '*a' never sees a close, and 3 MiB is never reached. Each
        // pattern must give false, timeout and a partial of at most 2^20 bytes.
        EXPECT_EQ(lua(std::string("local d, e, p = c:recv(") + pattern + ") return d, e, #p <= 2^20"),
                  "false,timeout,true");
        // the rest is still there for the next call
        EXPECT_EQ(lua("return c:cando()"), "true");
        lua("c:close() a:close() srv:close()");
    }
}

TEST_F(NetFixture, SendRanges)
{
    // The connection here runs over IPv6 loopback. c sends every row and a reads it back.
    ASSERT_EQ(lua("c, a, srv = pair('::1') return a:info('peer').family"), "inet6");
    // Worked rows for send('abcde', i, j): (2, 4) sends "bcd" and returns 4, the last index sent.
    // (3, -1) counts -1 from the end, sends "cde" and returns 5. (1, 99) clamps to 5. A start of 0
    // or -2, or a start after the end, sends nothing and returns only 0.
    const struct {
        const char *args, *want, *received;
    } cases[] = {
        {"", "5,nil,nil", "abcde"},
        {", 2, 4", "4,nil,nil", "bcd"},
        {", 0", "0", ""},
        {", 4, 2", "0", ""},
        {", 1, 99", "5,nil,nil", "abcde"},
        {", -2", "0", ""},
        {", 3, -1", "5,nil,nil", "cde"},
        {", 5, 5", "5,nil,nil", "e"},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(lua(std::string("return c:send('abcde'") + c.args + ")"), c.want) << c.args;
        // Rows that sent bytes are read back in full here, so a starts each row empty.
        if (c.received[0]) {
            EXPECT_EQ(lua("return take(a, " + std::to_string(strlen(c.received)) + ")"), c.received) << c.args;
        }
    }
    // After all rows nothing extra arrived at a: it reports false, timeout and an empty partial.
    EXPECT_EQ(lua("return a:recv('*a')"), "false,timeout,");
    lua("c:close()");
    // The third value is the last index sent so far, one before the range start (here 2 - 1 = 1).
    // This is the value send_all resumes from.
    EXPECT_EQ(lua("return c:send('abc', 2)"), std::string("nil,") + strerror(EBADF) + ",1");
    lua("a:close() srv:close()");
}

TEST_F(NetFixture, SelectShapes)
{
    ASSERT_EQ(lua("c, a, srv = pair('127.0.0.1') return c ~= nil and a ~= nil"), "true");
    // Rows: empty lists give two empty tables, and a socket with nothing arrived is not readable
    // while it is writable. A socket listed twice is reported once. A nil writer list alongside a
    // timeout, or a number in a list, makes the call raise. A closed socket is reported in neither
    // list.
    const ScriptCase cases[] = {
        {"local r, w = net_select({}, {}) return #r, #w, select('#', net_select({}, {}))", "0,0,2"},
        {"local r, w = net_select({c}) return #r, #w", "0,0"},
        {"local r, w = net_select(nil, {c}) return #r, #w, w[1] == c", "0,1,true"},
        {"local r, w = net_select({c, a}, {c, c}) return #r, #w", "0,1"},
        {"return select(2, pcall(net_select, {c}, nil, 0))", "EBA"},
        {"return select(2, pcall(net_select, {c, 5}))", "EBA"},
        {"return #net_select({c}, {}, 0)", "0"},
        {"a:send('x\\ny\\n') waitfor(function() return c:cando() end) local r = net_select({c}) "
         "return select('#', net_select({c})), r[1] == c",
         "1,true"},
        // a line taken, the next one still buffered here: still readable
        {"local l = c:recv() return l, c:cando(), #net_select({c})", "x,true,1"},
        {"local l = c:recv() return l, c:cando(), #net_select({c})", "y,false,0"},
        {"a:send('z') waitfor(function() return c:cando() end) "
         "local r = net_select({a, c, srv}) return #r, r[1] == c",
         "1,true"},
        {"local x = net_bind('tcp', '127.0.0.1', 0) x:close() local r, w = net_select({x}, {x}) return #r, #w", "0,0"},
    };
    // All rows share one connection, so their order matters: the 'x\ny\n' row feeds the two line
    // reads after it.
    for (const ScriptCase &c : cases) expect_case(*this, c.code, c.want);
    lua("c:close() a:close() srv:close()");
}

TEST_F(NetFixture, UdpDatagrams)
{
    const char *hosts[] = {"127.0.0.1", "::1"};
    // The same rows run once over IPv4 and once over IPv6 loopback.
    for (const char *host : hosts) {
        SCOPED_TRACE(host);
        std::string h = std::string("'") + host + "'";
        // Two unbound-to-each-other UDP sockets, with their ports kept in the globals uport and
        // vport, so the rows can address one from the other.
        ASSERT_EQ(lua("u = net_bind('udp', " + h + ", 0) v = net_bind('udp', " + h +
                      ", 0) uport = u:info('socket').port vport = v:info('socket').port return u:info().type"),
                  "udp");
        // recvfrom with nothing queued gives false, and sizes of 70000 or -1 raise. sendto returns
        // the byte count, and recvfrom returns the data, the sender's address and its port. A
        // destination port of 65536 raises.
        const ScriptCase cases[] = {
            {"return u:recvfrom()", "false"},
            {"return select(2, pcall(u.recvfrom, u, 70000))", "EBA"},
            {"return select(2, pcall(u.recvfrom, u, -1))", "EBA"},
            {"return v:sendto('ping', HOST, uport)", "4"},
            {"local d, from, port = waitfor(function() return u:recvfrom() end) return d, from == HOST, port == vport",
             "ping,true,true"},
            {"return select(2, pcall(v.sendto, v, 'x', HOST, 65536))", "EBA"},
            // a connected UDP socket reads datagrams through recv as well
            {"w = net_connect('udp', HOST, uport) w:send('one\\n') w:send('two\\n') "
             "waitfor(function() return u:cando() end) return u:recv()",
             "one,nil,nil"},
            {"return waitfor(function() return u:recv() end)", "two,nil,nil"},
            {"u:close() v:close() w:close() return true", "true"},
        };
        for (const ScriptCase &c : cases) {
            std::string code = c.code;
            // Every "HOST" is replaced by the quoted host, so "v:sendto('ping', HOST, uport)"
            // becomes "v:sendto('ping', '::1', uport)" in the IPv6 round. Each replace removes one
            // match, so the loop ends.
            for (size_t at; (at = code.find("HOST")) != std::string::npos;) code.replace(at, 4, h);
            expect_case(*this, code, c.want);
        }
    }
}

// ---------------------------------------------------------------------------
// TLS against openssl s_server, with a certificate authority made here and
// trusted only through SSL_CERT_FILE.

namespace {

// The temporary directory holding the keys and certificates. It stays empty when setup failed, and
// each TLS test's SetUp stops on that.
std::string g_tlsDir;
// Filled once from the first getaddrinfo result. It is empty when that address could not be turned
// into text.
std::string g_loopback; // what "localhost" resolves to first

// Runs cmd through the shell with all output discarded. It is true only when system returns 0.
bool sh(const std::string &cmd) { return system((cmd + " >/dev/null 2>&1").c_str()) == 0; }

// A key and a certificate `name` signed by `ca` (or self-signed without one)
// with the given subject alternative names.
bool make_cert(const std::string &name, const std::string &ca, const std::string &san)
{
    const std::string d = g_tlsDir + "/";
    // The extension file is read only on the CA-signed path. basicConstraints CA:FALSE keeps each
    // leaf from acting as an authority.
    std::ofstream(d + name + ".ext") << "subjectAltName=" << san << "\nbasicConstraints=CA:FALSE\n";
    // Every leaf gets a fresh P-256 key without a passphrase and the same subject CN=test, so the
    // leaves differ only by issuer and subjectAltName.
    std::string key =
        "openssl req -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -keyout " + d + name + ".key -subj /CN=test";
    // With no ca the certificate is self-signed in one command, and the SAN is passed with
    // -addext.
    if (ca.empty()) return sh(key + " -x509 -days 2 -out " + d + name + ".pem -addext subjectAltName=" + san);
    // Otherwise a request is made first and then signed with ca.pem and ca.key. -CAcreateserial
    // makes the serial file on first use, and && stops at the first failing step.
    return sh(key + " -out " + d + name + ".csr") &&
           sh("openssl x509 -req -days 2 -in " + d + name + ".csr -CA " + d + ca + ".pem -CAkey " + d + ca +
              ".key -CAcreateserial -out " + d + name + ".pem -extfile " + d + name + ".ext");
}

// Owns one openssl s_server child. pid stays -1 until a fork, and port stays 0 until the server's
// ACCEPT line has been read.
struct TlsServer {
    pid_t pid = -1;
    int port = 0;

    // Starts `openssl s_server -rev` on the loopback address with cert `name`.
    bool start(const std::string &name)
    {
        // The counter gives each start its own output file (good1.out, good2.out and so on), so an
        // earlier server's ACCEPT line is never read again.
        static int started = 0;
        std::string out = g_tlsDir + "/" + name + std::to_string(++started) + ".out";
        unlink(out.c_str());
        // An IPv6 loopback is bracketed, so "::1" becomes "[::1]:0". Port 0 lets s_server pick a
        // free port, which is then read from its output.
        std::string accept = (g_loopback.find(':') != std::string::npos ? "[" + g_loopback + "]" : g_loopback) + ":0";
        std::string cert = g_tlsDir + "/" + name + ".pem", key = g_tlsDir + "/" + name + ".key";
        pid = fork();
        if (pid == 0) {
            // In the child, stdin comes from /dev/null and stdout and stderr go to the output
            // file, which the parent polls.
            int fd = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            int in = open("/dev/null", O_RDONLY);
            dup2(in, 0);
            dup2(fd, 1);
            dup2(fd, 2);
            // With -rev, s_server answers each received line reversed. This is what the echo test
            // expects back.
            execlp("openssl", "openssl", "s_server", "-accept", accept.c_str(), "-cert", cert.c_str(), "-key",
                   key.c_str(), "-rev", static_cast<char *>(nullptr));
            // Reached only if exec failed. _exit leaves the parent's exit handlers unrun in the
            // child.
            _exit(127);
        }
        // Rereads the file from the start up to 3000 times, 2 ms apart, about 6 s in all. A failed
        // fork (pid -1) skips the wait.
        for (int i = 0; i < 3000 && pid > 0; i++) {
            std::ifstream f(out);
            std::string line;
            while (std::getline(f, line)) {
                size_t at = line.rfind(':');
                // The port is taken after the last colon, so "ACCEPT [::1]:4433" gives 4433
                // despite the colons inside the address.
                if (line.rfind("ACCEPT ", 0) == 0 && at != std::string::npos) {
                    port = atoi(line.c_str() + at + 1);
                    return port > 0;
                }
            }
            usleep(2000);
        }
        // On timeout pid is still set, so the destructor still terminates and reaps the child.
        return false;
    }

    ~TlsServer()
    {
        if (pid > 0) {
            kill(pid, SIGTERM);
            waitpid(pid, nullptr, 0);
        }
    }
};

} // namespace

struct NetTls : NetFixture {
    static void SetUpTestSuite()
    {
        // Once g_tlsDir is set, a second call keeps the existing certificates.
        if (!g_tlsDir.empty()) return;
        addrinfo hints{}, *res = nullptr;
        hints.ai_socktype = SOCK_STREAM;
        // The first stream address of "localhost" is the one the TLS client will meet first. On
        // failure g_tlsDir stays empty, and every test stops in SetUp.
        if (getaddrinfo("localhost", nullptr, &hints, &res) != 0) return;
        char text[KAVOZ_NET_ADDRTEXT];
        g_loopback = kavoz_net_addr_text(res->ai_addr, text) ? text : "";
        freeaddrinfo(res);
        // mkdtemp replaces the XXXXXX with unique characters and creates the directory, modifying
        // tmpl in place.
        char tmpl[] = "/tmp/kavoz_tls_XXXXXX";
        if (!mkdtemp(tmpl)) return;
        std::string dir = tmpl;
        g_tlsDir = dir;
        // The names cover "localhost" and both loopback addresses, so "good" verifies whichever
        // one the test connects by.
        const std::string san = "DNS:localhost,IP:127.0.0.1,IP:::1";
        // Two self-signed roots (ca and other), then three leaves. good is signed by ca with the
        // loopback names. elsewhere is signed by ca but names only another host. stranger has the
        // right names but is signed by other, which the client is never given.
        bool ok = sh("openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -days 2 -keyout " + dir +
                     "/ca.key -out " + dir + "/ca.pem -subj /CN=kavoz-test-ca") &&
                  sh("openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -days 2 -keyout " + dir +
                     "/other.key -out " + dir + "/other.pem -subj /CN=kavoz-other-ca") &&
                  make_cert("good", "ca", san) && make_cert("elsewhere", "ca", "DNS:elsewhere.invalid") &&
                  make_cert("stranger", "other", san);
        // Any failed step clears the directory name, so SetUp reports the failure instead of tests
        // running with missing files.
        if (!ok) g_tlsDir.clear();
        // The only store the client sees: the test CA.
        setenv("SSL_CERT_FILE", (dir + "/ca.pem").c_str(), 1);
        // This directory is never created, so no hashed certificate directory can add trust beyond
        // ca.pem.
        setenv("SSL_CERT_DIR", (dir + "/nodir").c_str(), 1);
    }
    static void TearDownTestSuite()
    {
        // The whole certificate directory goes at the end of the suite.
        if (!g_tlsDir.empty()) (void)system(("rm -rf " + g_tlsDir).c_str());
        g_tlsDir.clear();
    }
    void SetUp() override
    {
        NetFixture::SetUp();
        ASSERT_FALSE(g_tlsDir.empty()) << "could not make the test certificates with openssl";
    }

    std::string connect(const TlsServer &srv, const std::string &host)
    {
        // Leaves the TLS client in the global c. The returned text is its tls state, which is
        // "connect" while no send has driven the handshake yet.
        return lua("c = net_connect('" + host + "', " + std::to_string(srv.port) + ", true) return c:info('tls')");
    }
};

TEST_F(NetTls, HandshakeAndEcho)
{
    // "LOOPBACK" stands for g_loopback, so the handshake is checked by name and by numeric
    // address.
    const char *hosts[] = {"localhost", "LOOPBACK"};
    for (const char *h : hosts) {
        std::string host = strcmp(h, "LOOPBACK") == 0 ? g_loopback : h;
        SCOPED_TRACE(host);
        // A fresh server for each host, stopped by its destructor at the end of the iteration.
        TlsServer srv;
        ASSERT_TRUE(srv.start("good"));
        EXPECT_EQ(connect(srv, host), "connect");
        // "hello kavoz\n" is 12 bytes, so the last index is 12 and the handshake has completed.
        EXPECT_EQ(lua("return send_all(c, 'hello kavoz\\n')"), "12");
        EXPECT_EQ(lua("return c:info('tls')"), "on");
        EXPECT_EQ(lua("return waitfor(function() return c:recv() end)"), "zovak olleh,nil,nil");
        // a long line comes back in one record: what the TLS layer holds
        // after the first 4 KiB still counts as readable
        std::string line(6000, 'a');
        // The letters cycle a to z, and the reversed copy is what -rev should send back.
        for (size_t i = 0; i < line.size(); i++) line[i] = static_cast<char>('a' + i % 26);
        std::string back(line.rbegin(), line.rend());
        // 6000 letters plus the newline give a last index of 6001.
        EXPECT_EQ(lua("return send_all(c, '" + line + "\\n')"), std::to_string(line.size() + 1));
        EXPECT_EQ(lua("return take(c, 4096)"), back.substr(0, 4096));
        EXPECT_EQ(lua("return c:cando(), #net_select({c})"), "true,1");
        // The rest is 6000 - 4096 = 1904 letters plus the newline, 1905 bytes.
        EXPECT_EQ(lua("return take(c, " + std::to_string(back.size() - 4096 + 1) + ")"), back.substr(4096) + "\n");
        // the peer closes after its answer: the answer, then "closed"
        EXPECT_EQ(lua("return send_all(c, 'bye\\nCLOSE\\n')"), "10");
        // drain collects the reversed "bye" and then reports closed. Nothing else arrives.
        EXPECT_EQ(lua("return drain(c)"), "nil,closed,eyb\n");
        // After close the tls state reads off again.
        EXPECT_EQ(lua("return c:close(), c:info('tls')"), "true,off");
    }
}

TEST_F(NetTls, RefusedCertificates)
{
    const struct {
        // elsewhere names only another host, and stranger chains to a root the client was never
        // given.
        const char *cert, *reason;
    } cases[] = {
        {"elsewhere", "hostname mismatch"},
        {"stranger", "unable to get local issuer certificate"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.cert);
        TlsServer srv;
        ASSERT_TRUE(srv.start(c.cert));
        // The connect result is not checked here: the failure surfaces on the first send, which
        // runs the handshake.
        connect(srv, "localhost");
        std::string sent = lua("return send_all(c, 'x\\n')");
        EXPECT_THAT(sent, HasSubstr("certificate verify failed"));
        EXPECT_THAT(sent, HasSubstr(c.reason));
        std::string info = lua("return c:info('tls')");
        // After the failure, info('tls') holds the same text that send returned after its nil.
        EXPECT_EQ("nil," + info, sent);
        // recv repeats that error with an empty partial.
        EXPECT_EQ(lua("return c:recv()"), "nil," + info + ",");
        // A failed connection is reported as neither readable nor writable.
        EXPECT_EQ(lua("return c:cando(), c:cando(true)"), "false,false");
        lua("c:close()");
    }
}

TEST_F(NetTls, ConnectFailureIsReported)
{
    // a port nobody listens on: bind one, close it, connect there
    std::string port =
        lua("local s = net_bind('tcp', '127.0.0.1', 0) local p = s:info('socket').port s:close() return p");
    // This call is not expected to fail. The refusal shows up only once send_all drives the
    // connection.
    lua("c = net_connect('127.0.0.1', " + port + ", true)");
    // The error text has a "tcp: " prefix followed by the system's text for a refused connection,
    // and info('tls') keeps the same text.
    EXPECT_EQ(lua("return send_all(c, 'x')"), std::string("nil,tcp: ") + strerror(ECONNREFUSED));
    EXPECT_EQ(lua("return c:info('tls')"), std::string("tcp: ") + strerror(ECONNREFUSED));
}

// ---------------------------------------------------------------------------
// Multicast needs routes we may only add in a network namespace of our own:
// a child process makes one, brings up its loopback with multicast and runs
// the cart code there.

namespace {

bool loopback_multicast_up()
{
    int fd = socket(AF_INET, SOCK_DGRAM, 0);
    if (fd < 0) return false;
    ifreq ifr{};
    strncpy(ifr.ifr_name, "lo", IFNAMSIZ - 1);
    // The current flags are read first, so the set only adds to them.
    bool ok = ioctl(fd, SIOCGIFFLAGS, &ifr) == 0;
    ifr.ifr_flags |= IFF_UP | IFF_MULTICAST | IFF_RUNNING;
    ok = ok && ioctl(fd, SIOCSIFFLAGS, &ifr) == 0;
    rtentry rt{};
    auto *dst = reinterpret_cast<sockaddr_in *>(&rt.rt_dst);
    auto *mask = reinterpret_cast<sockaddr_in *>(&rt.rt_genmask);
    dst->sin_family = mask->sin_family = AF_INET;
    dst->sin_addr.s_addr = htonl(0xE0000000);
    mask->sin_addr.s_addr = htonl(0xF0000000);
    rt.rt_flags = RTF_UP;
    char dev[] = "lo";
    rt.rt_dev = dev;
    // Each ioctl is chained on ok, so after a failure the later ones are skipped.
    ok = ok && ioctl(fd, SIOCADDRT, &rt) == 0;
    close(fd);
    int fd6 = socket(AF_INET6, SOCK_DGRAM, 0);
    if (fd6 < 0) return false;
    in6_rtmsg rt6{};
    // A prefix length of 8 gives ff00::/8, the IPv6 multicast range.
    inet_pton(AF_INET6, "ff00::", &rt6.rtmsg_dst);
    rt6.rtmsg_dst_len = 8;
    rt6.rtmsg_ifindex = static_cast<int>(if_nametoindex("lo"));
    rt6.rtmsg_flags = RTF_UP;
    rt6.rtmsg_metric = 1;
    ok = ok && ioctl(fd6, SIOCADDRT, &rt6) == 0;
    close(fd6);
    return ok;
}

} // namespace

TEST_F(NetFixture, MulticastInPrivateNamespace)
{
    // The pipe carries the child's result text back. unshare changes only the calling process's
    // namespace, so the test runner's own network stays untouched.
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        close(fds[0]);
        std::string out;
        if (unshare(CLONE_NEWNET) != 0) {
            out = std::string("skip: no network namespace (") + strerror(errno) + ")";
        } else if (!loopback_multicast_up()) {
            out = std::string("skip: no multicast routes in the namespace (") + strerror(errno) + ")";
        } else {
            // IPv4 goes round through the loopback device; IPv6 joins and
            // sends there, but the kernel does not loop IPv6 multicast back
            // on a loopback device.
            const struct {
                const char *group, *result;
            } groups[] = {
                {"239.1.2.3", "sent, (waitfor(function() return r:recvfrom() end))"},
                {"ff15::4b:1", "sent"},
            };
            for (const auto &g : groups) {
                // Binds a receiver on the group at port 0, then points a sender at that group and
                // port. It sends the 11-byte "hello group" and reports the receiver's multicast
                // and listening flags.
                std::string code = std::string("local g = '") + g.group +
                                   "' local r, err = net_bind('mcast', g, 0) if not r then return 'bind', err end "
                                   "local port = r:info('socket').port "
                                   "local s, err = net_connect('mcast', g, port, 1) if not s then return err end "
                                   "local sent = s:send('hello group') "
                                   "local i = r:info() "
                                   "return i.multicast, i.listening, " +
                                   g.result;
                // Each group's result ends with ";", giving "true,true,11,hello
                // group;true,true,11;" when both work.
                out += lua(code) + ";";
            }
            lua("collectgarbage()");
        }
        (void)!::write(fds[1], out.data(), out.size());
        close(fds[1]);
        // _exit ends the child without running the rest of the test program or its exit handlers.
        _exit(0);
    }
    // The parent closes its write end, so read returns 0 once the child has exited.
    close(fds[1]);
    std::string got;
    char buf[512];
    for (ssize_t n; (n = read(fds[0], buf, sizeof buf)) > 0;) got.append(buf, static_cast<size_t>(n));
    close(fds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    // A child that could not set up the namespace or its routes turns into a skip carrying its
    // reason.
    if (got.rfind("skip:", 0) == 0) GTEST_SKIP() << got;
    EXPECT_EQ(got, "true,true,11,hello group;true,true,11;");
}
