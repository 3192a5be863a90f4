// The "http" request interface against a small server on 127.0.0.1: what a
// cart's request table gets back for file names, body limits, URLs and
// transfers cut short.
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <string>
#include <thread>

#include "cart_fixture.h"
#include "demo/http.h"
#include "luaapi_script_fixture.h"
#include "base/net_guard.h"
#include "svc/registry.h"

namespace {

// A listening TCP socket on 127.0.0.1 at a port the system picks (set in
// *port); -1 when none could be made.
int listen_loopback(int *port)
{
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0) return -1;
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    int one = 1;
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    socklen_t n = sizeof a;
    if (bind(fd, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0 || listen(fd, 8) != 0 ||
        getsockname(fd, reinterpret_cast<sockaddr *>(&a), &n) != 0) {
        close(fd);
        return -1;
    }
    *port = ntohs(a.sin_port);
    return fd;
}

// Answers each connection by the request's path: "/len/N" sends N bytes of
// 'x' with status 200, "/cut" promises 100 bytes and closes after 10,
// anything else sends "hello"; the query does not count. Serves until stopped.
class Server {
public:
    Server()
    {
        fd_ = listen_loopback(&port_);
        if (fd_ < 0) return;
        thread_ = std::thread([this] { serve(); });
    }
    ~Server()
    {
        stop_ = true;
        if (thread_.joinable()) thread_.join();
        close(fd_);
    }
    std::string url(const std::string &path) const { return "http://127.0.0.1:" + std::to_string(port_) + path; }

private:
    int fd_ = -1;
    int port_ = 0;
    std::atomic<bool> stop_{false};
    std::thread thread_;

    static void send_all(int c, const std::string &s)
    {
        size_t at = 0;
        while (at < s.size()) {
            ssize_t n = send(c, s.data() + at, s.size() - at, MSG_NOSIGNAL);
            if (n <= 0) return;
            at += static_cast<size_t>(n);
        }
    }
    void serve()
    {
        while (!stop_) {
            pollfd p{fd_, POLLIN, 0};
            if (poll(&p, 1, 20) <= 0) continue;
            int c = accept(fd_, nullptr, nullptr);
            if (c < 0) continue;
            std::string req;
            char buf[1024];
            for (int i = 0; i < 100 && req.find("\r\n\r\n") == std::string::npos; i++) {
                ssize_t n = recv(c, buf, sizeof buf, 0);
                if (n <= 0) break;
                req.append(buf, static_cast<size_t>(n));
            }
            std::string path = req.substr(4, req.find(' ', 4) - 4);
            path = path.substr(0, path.find('?'));
            if (path.compare(0, 5, "/len/") == 0) {
                size_t len = std::stoul(path.substr(5));
                send_all(c,
                         "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(len) + "\r\nConnection: close\r\n\r\n");
                std::string chunk(1 << 16, 'x');
                for (size_t sent = 0; sent < len; sent += chunk.size())
                    send_all(c, chunk.substr(0, std::min(chunk.size(), len - sent)));
            } else if (path == "/cut") {
                send_all(c, "HTTP/1.1 200 OK\r\nContent-Length: 100\r\nConnection: close\r\n\r\n0123456789");
            } else {
                send_all(c, "HTTP/1.1 200 OK\r\nContent-Length: 5\r\nConnection: close\r\n\r\nhello");
            }
            shutdown(c, SHUT_RDWR);
            close(c);
        }
    }
};

struct HttpTest : ScriptFixture {
    kavoz_svc reg{};
    Server server;

    void SetUp() override
    {
        ScriptFixture::SetUp();
        kavoz_svc_init(&reg, 16);
        ASSERT_TRUE(kavoz_install_inf_http(&reg, 10, dir.c_str()));
        vm->registry = &reg;
    }
    void TearDown() override
    {
        kavoz_inf_http_stop();
        vm->registry = nullptr;
        ScriptFixture::TearDown();
        kavoz_svc_deinit(&reg);
    }

    // Sends the request table `fields` (Lua table fields) with serial `sn`
    // and waits for its write-back (at most 20 s); returns ret and the
    // length of rdata (or nil).
    std::string request(int sn, const std::string &fields)
    {
        std::string code =
            "svcadd('req', 0, {sn = " + std::to_string(sn) + ", " + fields + "}) return svcreq('http', 'req')";
        std::string sent = lua(code);
        if (sent != "true") return "refused:" + sent + ":" + lua("return svcget('req').stat");
        for (int i = 0; i < 2000 && lua("return svcget('req').stat") != "3"; i++)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        return lua("local v = svcget('req') return v.ret, v.rdata and #v.rdata");
    }
    bool exists(const std::string &path) { return std::ifstream(path).good(); }
};

} // namespace

// A name that is no plain file name in the save directory only keeps the
// file from being written: the request still runs and answers.
TEST_F(HttpTest, FileNamesOutsideTheSaveDirectoryAreNotWritten)
{
    const struct {
        const char *name;
        bool written;
    } cases[] = {
        {"ok.txt", true}, {"../up.txt", false}, {"sub/in.txt", false}, {"x..y", false},   {"x.rom", false},
        {"x.ROM", false}, {"sim_x.so", false},  {"sim_x.sO", false},   {"SIM_x.so", true}}; // ROMs and core libraries run as code; the scan's prefix keeps its case
    int sn = 1;
    for (const auto &c : cases) {
        std::string fields = "url = '" + server.url("/") + "', filename = '" + c.name + "'";
        EXPECT_EQ(request(sn++, fields), "200,5") << c.name;
        EXPECT_EQ(exists(dir + c.name), c.written) << c.name;
    }
    EXPECT_FALSE(exists(root->dir + "up.txt"));
    std::ifstream f(dir + "ok.txt");
    std::string body((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    EXPECT_EQ(body, "hello");
}

// Through a symbolic link a download lands only in a file of the save
// directory that a cart may write, appended or not; the request still runs.
TEST_F(HttpTest, LinksLeadOnlyToFilesACartMayWrite)
{
    std::ofstream(root->dir + "outside.txt") << "old";
    std::ofstream(dir + "x.rom") << "old";
    std::ofstream(dir + "real.txt") << "old";
    const struct {
        const char *link, *to, *mode;
        const char *landed; // the file the body may reach, or nullptr
    } cases[] = {{"out.txt", "../outside.txt", "wb", nullptr}, {"outa.txt", "../outside.txt", "ab", nullptr},
                 {"rom.txt", "x.rom", "wb", nullptr},          {"roma.txt", "x.rom", "ab", nullptr},
                 {"new.txt", "made.txt", "wb", nullptr},       {"newa.txt", "made.txt", "ab", nullptr},
                 {"in.txt", "real.txt", "ab", "real.txt"}};
    int sn = 1;
    for (const auto &c : cases) {
        ASSERT_EQ(symlink(c.to, (dir + c.link).c_str()), 0) << c.link;
        EXPECT_EQ(
            request(sn++, "url = '" + server.url("/") + "', filename = '" + c.link + "', filemode = '" + c.mode + "'"),
            "200,5")
            << c.link;
    }
    const auto body = [](const std::string &path) {
        std::ifstream f(path);
        return std::string((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    };
    EXPECT_EQ(body(root->dir + "outside.txt"), "old");
    EXPECT_EQ(body(dir + "x.rom"), "old");
    EXPECT_FALSE(exists(dir + "made.txt"));
    EXPECT_EQ(body(dir + "real.txt"), "oldhello");
}

// A file to append to that is no regular file (a FIFO nobody reads) is not
// written, and does not hold the worker up: the request answers, and so does
// the next one.
TEST_F(HttpTest, AppendToAFifoNeitherWritesNorWaits)
{
    const std::string fifo = dir + "pipe.txt";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0644), 0);
    std::string fields = "url = '" + server.url("/") + "', filename = 'pipe.txt', filemode = 'ab'";
    EXPECT_EQ(request(1, fields), "200,5");
    // Should the worker wait on the FIFO, a reader lets it go on now.
    int reader = open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
    EXPECT_EQ(request(2, "url = '" + server.url("/") + "', filename = 'after.txt', filemode = 'ab'"), "200,5");
    EXPECT_TRUE(exists(dir + "after.txt"));
    char buf[8];
    EXPECT_EQ(read(reader, buf, sizeof buf), 0) << "bytes went into the FIFO";
    close(reader);
}

// limitlen: 0 or less takes the default of 262144; more than 16 MiB (the
// service values' cap) is held to 16 MiB; a body past the limit is dropped
// whole.
TEST_F(HttpTest, BodyLimits)
{
    const int big = KAVOZ_HTTP_LIMIT_DEFAULT + 1;
    const struct {
        int len;
        const char *limit;
        std::string want;
    } cases[] = {
        {1000, "-5", "200,1000"},
        {big, "-5", "-1,nil"},
        {big, "0", "-1,nil"},
        {big, "nil", "-1,nil"},
        {big, "262145", "200," + std::to_string(big)},
        {10, "9", "-1,nil"},
        {KAVOZ_HTTP_LIMIT_MAX + 1, "2147483647", "-1,nil"},
        {KAVOZ_HTTP_LIMIT_MAX - (1 << 20), "2147483647", "200," + std::to_string(KAVOZ_HTTP_LIMIT_MAX - (1 << 20))},
    };
    EXPECT_EQ(KAVOZ_HTTP_LIMIT_MAX, 16 << 20);
    int sn = 1;
    for (const auto &c : cases) {
        std::string fields = "url = '" + server.url("/len/" + std::to_string(c.len)) + "', limitlen = " + c.limit;
        EXPECT_EQ(request(sn++, fields), c.want) << c.len << " limit " << c.limit;
    }
}

// An answer joins the service values under their 16 MiB cap and counts
// there like a cart's own store: one that would take them past the cap is
// dropped (ret -1, no rdata), and the count never goes past it.
TEST_F(HttpTest, AnswersCountTowardTheServiceCap)
{
    EXPECT_EQ(request(1, "url = '" + server.url("/len/2097152") + "', limitlen = 16 << 20"), "200,2097152");
    const size_t one = kavoz_svc_bytes(&reg);
    EXPECT_GE(one, static_cast<size_t>(2) << 20);
    EXPECT_EQ(
        lua("S = string.rep('x', 1 << 20) svcadd('fill', 0, {}) for i = 1, 10 do assert(svcset('fill', 'k' .. i, S)) end"),
        "");
    EXPECT_EQ(request(2, "url = '" + server.url("/len/8388608") + "', limitlen = 16 << 20"), "-1,nil");
    EXPECT_LE(kavoz_svc_bytes(&reg), KAVOZ_SVC_CART_BYTES);
    EXPECT_LT(kavoz_svc_bytes(&reg), one + (static_cast<size_t>(11) << 20));
    EXPECT_EQ(lua("svcadd('fill', 0, {})"), "");
    EXPECT_EQ(request(3, "url = '" + server.url("/len/8388608") + "', limitlen = 16 << 20"), "200,8388608");
    EXPECT_GE(kavoz_svc_bytes(&reg), static_cast<size_t>(8) << 20);
}

// A transfer cut short answers -1 with the part of the body that came.
TEST_F(HttpTest, CutTransferKeepsWhatArrived)
{
    EXPECT_EQ(request(1, "url = '" + server.url("/cut") + "', filename = 'cut.txt'"), "-1,10");
    EXPECT_EQ(lua("return svcget('req').rdata"), "0123456789");
    EXPECT_FALSE(exists(dir + "cut.txt"));
}

// A URL holding a zero byte is refused before anything is sent.
TEST_F(HttpTest, UrlWithZeroByteIsRefused)
{
    EXPECT_EQ(request(1, "url = '" + server.url("/") + "\\0/other'"), "refused::nil");
    EXPECT_EQ(request(2, "url = '" + server.url("/") + "'"), "200,5");
}

// A failed request answers ret -1 and logs libcurl's reason with the
// request's serial number: a scheme other than http and https, a refused
// connection (a closed port of 127.0.0.1), a server that never answers, and
// an answer past limitlen.
TEST_F(HttpTest, FailuresLogTheirReason)
{
    // A port that was free a moment ago: nothing listens there.
    int closedPort = 0;
    {
        int fd = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr *>(&a), sizeof a), 0);
        socklen_t n = sizeof a;
        getsockname(fd, reinterpret_cast<sockaddr *>(&a), &n);
        closedPort = ntohs(a.sin_port);
        close(fd);
    }
    // A server that takes the connection and never answers.
    int silent = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(bind(silent, reinterpret_cast<sockaddr *>(&a), sizeof a), 0);
    ASSERT_EQ(listen(silent, 4), 0);
    socklen_t n = sizeof a;
    getsockname(silent, reinterpret_cast<sockaddr *>(&a), &n);
    const std::string silentUrl = "http://127.0.0.1:" + std::to_string(ntohs(a.sin_port)) + "/";

    const struct {
        int sn;
        std::string fields;
        std::string reason; // part of the logged line after "http <sn>: "
    } cases[] = {
        {41, "url = 'ftp://127.0.0.1/x'", "not supported"},
        {42, "url = 'http://127.0.0.1:" + std::to_string(closedPort) + "/'", "connect"},
        {43, "url = '" + silentUrl + "', timeout = 1", "timed out"},
        {44, "url = '" + server.url("/len/100") + "', limitlen = 10", "longer than limitlen 10"},
    };
    for (const auto &c : cases) {
        carttest::LogCapture log;
        EXPECT_EQ(request(c.sn, c.fields).substr(0, 3), "-1,") << c.fields;
        std::string prefix = "http " + std::to_string(c.sn) + ": ";
        bool found = false;
        for (const std::string &l : carttest::LogCapture::lines())
            if (l.find(prefix) != std::string::npos && l.find(c.reason) != std::string::npos) found = true;
        EXPECT_TRUE(found) << c.fields;
        if (!found)
            for (const std::string &l : carttest::LogCapture::lines()) ADD_FAILURE() << l;
    }
    close(silent);
}

// The log names a failed request's URL without what may be a secret in it:
// the user name and password, the query and the fragment.
TEST_F(HttpTest, FailureLogsKeepNoSecrets)
{
    const std::string cut = server.url("/cut");
    const std::string withUser = "http://alice:hunter2@" + cut.substr(7);
    const struct {
        int sn;
        std::string url, logged;
    } cases[] = {
        {61, withUser + "?token=s3cret#key=k3y", cut},
        {62, "ftp://alice:hunter2@127.0.0.1/x?token=s3cret", "ftp://127.0.0.1/x"},
        {63, "alice:hunter2@127.0.0.1:1/?token=s3cret", "127.0.0.1:1/"},
    };
    for (const auto &c : cases) {
        carttest::LogCapture log;
        EXPECT_EQ(request(c.sn, "url = '" + c.url + "'").substr(0, 3), "-1,") << c.url;
        const std::string prefix = "http " + std::to_string(c.sn) + ": ";
        bool found = false;
        for (const std::string &l : carttest::LogCapture::lines()) {
            for (const char *secret : {"hunter2", "alice", "s3cret", "k3y"})
                EXPECT_EQ(l.find(secret), std::string::npos) << l;
            if (l.find(prefix) != std::string::npos && l.find("(" + c.logged + ")") != std::string::npos) found = true;
        }
        EXPECT_TRUE(found) << c.url;
    }
}

// A request never reaches the program's own debugger port on this machine,
// by any name of it; other ports of the same address answer as before.
TEST_F(HttpTest, TheProgramsDebuggerPortIsRefused)
{
    const std::string url = server.url("/");
    const std::string port = url.substr(url.rfind(':') + 1, url.size() - url.rfind(':') - 2);
    kavoz_net_guard_set_port(atoi(port.c_str()));
    int sn = 1;
    for (const char *host : {"127.0.0.1", "localhost", "127.0.0.2", "0.0.0.0"})
        EXPECT_EQ(request(sn++, "url = 'http://" + std::string(host) + ":" + port + "/', method = 1, reqdata = 'x'"),
                  "-1,nil")
            << host;
    kavoz_net_guard_set_port(atoi(port.c_str()) + 1);
    EXPECT_EQ(request(sn++, "url = '" + url + "'"), "200,5");
    kavoz_net_guard_set_port(0);
}

namespace {

// A listener on 127.0.0.1 standing in for a proxy of the machine: it takes
// every connection and counts the bytes that reach it, answering nothing.
class FakeProxy {
public:
    FakeProxy()
    {
        fd_ = listen_loopback(&port_);
        if (fd_ < 0) return;
        thread_ = std::thread([this] {
            while (!stop_) {
                pollfd p{fd_, POLLIN, 0};
                if (poll(&p, 1, 20) <= 0) continue;
                int c = accept(fd_, nullptr, nullptr);
                if (c < 0) continue;
                connections_++;
                char buf[1024];
                for (int i = 0; i < 10; i++) {
                    pollfd q{c, POLLIN, 0};
                    if (poll(&q, 1, 20) <= 0) continue;
                    ssize_t got = recv(c, buf, sizeof buf, 0);
                    if (got <= 0) break;
                    bytes_ += static_cast<size_t>(got);
                }
                close(c);
            }
        });
    }
    ~FakeProxy()
    {
        stop_ = true;
        if (thread_.joinable()) thread_.join();
        close(fd_);
    }
    std::string url() const { return "http://127.0.0.1:" + std::to_string(port_); }
    int connections() const { return connections_; }
    size_t bytes() const { return bytes_; }

private:
    int fd_ = -1;
    int port_ = 0;
    std::atomic<bool> stop_{false};
    std::atomic<int> connections_{0};
    std::atomic<size_t> bytes_{0};
    std::thread thread_;
};

// The proxy settings of a managed machine, for the life of the value.
struct ProxyEnvironment {
    static constexpr const char *kNames[] = {"http_proxy",  "HTTP_PROXY", "https_proxy",
                                             "HTTPS_PROXY", "all_proxy",  "ALL_PROXY"};
    explicit ProxyEnvironment(const std::string &url)
    {
        for (const char *n : kNames) setenv(n, url.c_str(), 1);
        unsetenv("no_proxy");
        unsetenv("NO_PROXY");
    }
    ~ProxyEnvironment()
    {
        for (const char *n : kNames) unsetenv(n);
    }
};

} // namespace

// A proxy named by the environment would take a request to this machine's
// debugger port and hand it on from its own address: requests go straight
// to the URL's host, whose address the guard sees, and never to a proxy.
TEST_F(HttpTest, NoRequestGoesThroughAProxy)
{
    FakeProxy proxy;
    ProxyEnvironment env(proxy.url());
    const std::string url = server.url("/");
    const std::string port = url.substr(url.rfind(':') + 1, url.size() - url.rfind(':') - 2);
    kavoz_net_guard_set_port(atoi(port.c_str()));
    int sn = 1;
    for (const char *scheme : {"http", "https"})
        for (const char *host : {"127.0.0.1", "localhost"})
            EXPECT_EQ(request(sn++, "url = '" + std::string(scheme) + "://" + host + ":" + port + "/', conntm = 5"),
                      "-1,nil")
                << scheme << "://" << host;
    kavoz_net_guard_set_port(0);
    // Other requests go straight to their host too.
    EXPECT_EQ(request(sn++, "url = '" + url + "'"), "200,5");
    EXPECT_EQ(proxy.connections(), 0);
    EXPECT_EQ(proxy.bytes(), 0u);
}
