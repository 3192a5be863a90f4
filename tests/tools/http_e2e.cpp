// HTTP requests of a cart in the real program, end to end: starts a small
// HTTP server on 127.0.0.1 (an ephemeral port), writes a cart that sends one
// request after another through svcreq("http", ...), runs kavoztool headless
// on it, and compares what the cart reports (stat, ret and the body of each
// request) and the files it wrote with what this server sent. It also serves
// an emulator core library, which the cart tries to download under core
// library names: no such file is written, and the core scan finds nothing.
//
//   kavoz_http_e2e path/to/kavoztool path/to/test-core.so
//
// With --serve it only serves (for other end-to-end scripts): "/len/N"
// answers N bytes of 'x'. It writes its port to PORTFILE and serves until
// SIGTERM.
//
//   kavoz_http_e2e --serve PORTFILE
//
// Every wait is bounded; the server and the program are stopped at the end.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

int g_failures = 0;

void check(bool ok, const std::string &what)
{
    if (!ok) {
        printf("FAIL: %s\n", what.c_str());
        g_failures++;
    }
}

std::string hex(const std::string &s)
{
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (unsigned char c : s) {
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out;
}

// ---- the server ----

constexpr size_t BIG = 300000;

struct server {
    int fd = -1;
    int port = 0;
    std::atomic<bool> stop{false};
    std::atomic<bool> gate{false}; // /held answers once this opens
    std::thread acceptor;
    std::mutex mutex;
    std::vector<std::thread> workers;
    std::map<std::string, std::string> kept; // what /keep?k=KEY stored, under the mutex
    std::string core;                        // the bytes /core sends
};

bool send_all(int fd, const std::string &data)
{
    size_t done = 0;
    while (done < data.size()) {
        ssize_t n = send(fd, data.data() + done, data.size() - done, MSG_NOSIGNAL);
        if (n <= 0) return false;
        done += (size_t)n;
    }
    return true;
}

// Reads one request: head and body (by Content-Length), at most 1 MiB, for
// at most 10 seconds.
bool read_request(server *srv, int fd, std::string *head, std::string *body)
{
    std::string data;
    size_t headEnd = std::string::npos, want = 0;
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!srv->stop.load() && std::chrono::steady_clock::now() < until && data.size() < (1u << 20)) {
        if (headEnd != std::string::npos && data.size() >= headEnd + 4 + want) break;
        pollfd p = {fd, POLLIN, 0};
        if (poll(&p, 1, 100) <= 0) continue;
        char buf[4096];
        ssize_t n = recv(fd, buf, sizeof(buf), 0);
        if (n <= 0) return false;
        data.append(buf, (size_t)n);
        if (headEnd == std::string::npos && (headEnd = data.find("\r\n\r\n")) != std::string::npos) {
            std::string h = data.substr(0, headEnd);
            for (auto &c : h) c = (char)tolower((unsigned char)c);
            size_t cl = h.find("content-length:");
            if (cl != std::string::npos) want = strtoul(h.c_str() + cl + 15, nullptr, 10);
        }
    }
    if (headEnd == std::string::npos || data.size() < headEnd + 4 + want) return false;
    *head = data.substr(0, headEnd);
    *body = data.substr(headEnd + 4, want);
    return true;
}

std::string header_value(const std::string &head, const std::string &name)
{
    std::istringstream in(head);
    std::string line;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.size() > name.size() + 1 && strncasecmp(line.c_str(), name.c_str(), name.size()) == 0 &&
            line[name.size()] == ':')
            return line.substr(name.size() + 2);
    }
    return "<none>";
}

std::string big_body()
{
    std::string s(BIG, 'x');
    for (size_t i = 0; i < BIG; i++) s[i] = (char)('a' + i % 26);
    return s;
}

// What each path answers; /slow waits its ms before answering, /held until
// the gate opens (both cut short when the server stops).
void serve(server *srv, int fd)
{
    std::string head, body;
    if (read_request(srv, fd, &head, &body)) {
        std::string line = head.substr(0, head.find("\r\n"));
        std::string method = line.substr(0, line.find(' '));
        std::string target = line.substr(line.find(' ') + 1);
        target = target.substr(0, target.find(' '));
        int status = 200;
        std::string out;
        if (target == "/hello") {
            out = "hello body\n";
        } else if (target == "/empty") {
            out = "";
        } else if (target == "/echo") {
            out = method + " " + std::to_string(body.size()) + " " + body;
        } else if (target == "/headers") {
            out = header_value(head, "X-Kavoz") + "|" + header_value(head, "Bad");
        } else if (target == "/big") {
            out = big_body();
        } else if (target.compare(0, 5, "/len/") == 0) {
            // sent in pieces, never made whole: the bodies may be large
            size_t len = strtoul(target.c_str() + 5, nullptr, 10);
            const std::string piece(1 << 16, 'x');
            bool ok = send_all(fd, "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(len) +
                                       "\r\nConnection: close\r\n\r\n");
            for (size_t sent = 0; ok && sent < len && !srv->stop.load(); sent += piece.size())
                ok = send_all(fd, piece.substr(0, std::min(piece.size(), len - sent)));
            close(fd);
            return;
        } else if (target == "/core") {
            out = srv->core;
        } else if (target == "/chunk") {
            out = "chunk\n";
        } else if (target.compare(0, 8, "/keep?k=") == 0) {
            std::lock_guard<std::mutex> lock(srv->mutex);
            srv->kept[target.substr(8)] = body;
            out = "kept";
        } else if (target.compare(0, 8, "/kept?k=") == 0) {
            std::lock_guard<std::mutex> lock(srv->mutex);
            out = srv->kept[target.substr(8)];
        } else if (target.compare(0, 9, "/slow?ms=") == 0) {
            int ms = atoi(target.c_str() + 9);
            for (int waited = 0; waited < ms && !srv->stop.load(); waited += 20) usleep(20000);
            out = "slow";
        } else if (target == "/held") {
            for (int waited = 0; waited < 60000 && !srv->gate.load() && !srv->stop.load(); waited += 5) usleep(5000);
            out = "held";
        } else {
            status = 404;
            out = "nope";
        }
        std::string reply = "HTTP/1.1 " + std::to_string(status) + (status == 200 ? " OK" : " Not Found") +
                            "\r\nContent-Length: " + std::to_string(out.size()) + "\r\nConnection: close\r\n\r\n" + out;
        if (!srv->stop.load()) send_all(fd, reply);
    }
    close(fd);
}

bool server_start(server *srv)
{
    srv->fd = socket(AF_INET, SOCK_STREAM, 0);
    if (srv->fd < 0) return false;
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = 0;
    socklen_t len = sizeof(a);
    if (bind(srv->fd, (sockaddr *)&a, sizeof(a)) != 0 || listen(srv->fd, 32) != 0 ||
        getsockname(srv->fd, (sockaddr *)&a, &len) != 0)
        return false;
    srv->port = ntohs(a.sin_port);
    srv->acceptor = std::thread([srv] {
        while (!srv->stop.load()) {
            pollfd p = {srv->fd, POLLIN, 0};
            if (poll(&p, 1, 100) <= 0) continue;
            int c = accept(srv->fd, nullptr, nullptr);
            if (c < 0) continue;
            std::lock_guard<std::mutex> lock(srv->mutex);
            srv->workers.emplace_back(serve, srv, c);
        }
    });
    return true;
}

void server_stop(server *srv)
{
    srv->stop.store(true);
    if (srv->acceptor.joinable()) srv->acceptor.join();
    std::lock_guard<std::mutex> lock(srv->mutex);
    for (auto &t : srv->workers) t.join();
    if (srv->fd >= 0) close(srv->fd);
}

// A port on 127.0.0.1 that refuses connections: bound but never listening.
// The caller keeps *fd open until the program has ended, so that no other
// socket can take the port in the meantime.
int closed_port(int *fd)
{
    *fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof(a);
    if (*fd >= 0 && bind(*fd, (sockaddr *)&a, sizeof(a)) == 0 && getsockname(*fd, (sockaddr *)&a, &len) == 0)
        return ntohs(a.sin_port);
    return 0;
}

// ---- the cart ----

// Steps run one after another: each stores its table under t.<name>, sends
// it and waits for its "http" event (or reports a refusal). Then the
// changed-sn case, the full queue, a last request left in flight, and the
// load of the ROM the cart tried to download: a ROM it made itself, whose
// code is a precompiled chunk.
const char k_cart[] = R"(
local base = "http://127.0.0.1:" .. PORT
local function be32(n)
  return string.char((n >> 24) & 255, (n >> 16) & 255, (n >> 8) & 255, n & 255)
end
local code = string.dump(loads("printh('BINARY RAN VIA HTTP') function _draw() end"))
local rom = "kavoz-4" .. string.rep("\0", 256 - 7) .. string.char(8, 0, 0, 0) .. be32(#code) .. code
local function hex(s)
  if s == nil then return "nil" end
  return (string.gsub(s, ".", function(c) return string.format("%02x", string.byte(c)) end))
end
local steps = {
  {"get", {url = base .. "/hello"}},
  {"missing", {url = base .. "/nothing-here"}},
  {"empty", {url = base .. "/empty"}},
  {"post", {url = base .. "/echo", method = 1, reqdata = "a\0b=c"}},
  {"postempty", {url = base .. "/echo", method = 1}},
  {"getbody", {url = base .. "/echo", reqdata = "not sent"}},
  {"headers", {url = base .. "/headers", headers = {["X-Kavoz"] = "yes please", Bad = 5}}},
  {"timeout", {url = base .. "/slow?ms=4000", timeout = 1}},
  {"closed", {url = "http://127.0.0.1:" .. DEAD .. "/hello", conntm = 2}},
  {"fileurl", {url = "file:///etc/passwd"}},
  {"absname", {url = base .. "/chunk", filename = ABS}},
  {"dotname", {url = base .. "/chunk", filename = "../dot.txt"}},
  {"subname", {url = base .. "/chunk", filename = "sub/x.txt"}},
  {"big", {url = base .. "/big", filename = "big.txt"}},
  {"bigok", {url = base .. "/big", limitlen = 400000}},
  {"wb", {url = base .. "/chunk", filename = "out.txt", filemode = "wb"}},
  {"ab", {url = base .. "/chunk", filename = "out.txt", filemode = "ab"}},
  {"rewrite", {url = base .. "/chunk", filename = "old.txt", filemode = "w"}},
  {"keeprom", {url = base .. "/keep?k=rom", method = 1, reqdata = rom}},
  {"romname", {url = base .. "/kept?k=rom", filename = "x.rom"}},
  {"romcase", {url = base .. "/kept?k=rom", filename = "y.ROM", filemode = "ab"}},
  {"corename", {url = base .. "/core", filename = "sim_x.so", limitlen = 8 << 20}},
  {"corecase", {url = base .. "/core", filename = "sim_y.SO", filemode = "ab", limitlen = 8 << 20}},
  {"nosn", {url = base .. "/hello", sn = false}},
  {"snminus", {url = base .. "/hello", sn = -1}},
  {"nourl", {}},
}
local events = {}
local phase, cur, waiting = "steps", 0, nil
local queued = 0

local function report(n)
  local t = svcget("t." .. n)
  -- a core library's bytes are reported by their count
  local body = string.sub(n, 1, 4) == "core" and t.rdata and ("#" .. #t.rdata) or hex(t.rdata)
  printh("R " .. n .. " " .. tostring(t.stat) .. " " .. tostring(t.ret) .. " " .. body)
end

local function next_step()
  cur = cur + 1
  local s = steps[cur]
  if not s then phase = "sn"; return end
  local r = s[2]
  if r.sn == nil then r.sn = cur elseif r.sn == false then r.sn = nil end
  svcset("t", s[1], r)
  if svcreq("http", "t." .. s[1]) then
    waiting = s[1]
  else
    printh("R " .. s[1] .. " refused " .. tostring(svcget("t." .. s[1] .. ".stat")))
    waiting = nil
  end
end

function _init()
  svcadd("t", 0, {})
  svcadd("u", 0, {})
  svcmon("http", "t")
  svcmon("http", "u")
end

function _svcind(id, name, path)
  events[path] = (events[path] or 0) + 1
  if phase == "steps" and path == "t." .. tostring(waiting) then
    report(waiting)
    waiting = nil
  elseif phase == "snwait" and path == "t.after" then
    local t = svcget("t.snchg")
    printh("S " .. tostring(t.stat) .. " " .. tostring(t.ret) .. " " .. tostring(t.sn) .. " " .. tostring(events["t.snchg"]))
    phase = "queue"
  elseif phase == "queuewait" and string.sub(path, 1, 2) == "u." then
    queued = queued - 1
    if queued == 0 then phase = "last" end
  end
end

function _update()
  if phase == "steps" then
    while phase == "steps" and waiting == nil do next_step() end
  elseif phase == "sn" then
    svcset("t", "snchg", {url = base .. "/slow?ms=300", sn = 100})
    svcreq("http", "t.snchg")
    svcset("t.snchg", "sn", 101)
    svcset("t", "after", {url = base .. "/hello", sn = 7})
    svcreq("http", "t.after")
    phase = "snwait"
  elseif phase == "queue" then
    local refused = {}
    for i = 1, 14 do
      svcset("u", "q" .. i, {url = base .. "/held", sn = i})
      if svcreq("http", "u.q" .. i) then queued = queued + 1
      else refused[#refused + 1] = tostring(svcget("u.q" .. i .. ".stat")) end
    end
    printh("Q " .. queued .. " " .. table.concat(refused, ","))
    phase = "queuewait"
  elseif phase == "last" then
    svcset("t", "inflight", {url = base .. "/slow?ms=60000", sn = 1})
    svcreq("http", "t.inflight")
    usemod("sim")
    printh("ENGINES " .. #sim_eng_rescan())
    printh("DONE")
    load("x.rom")
    phase = "end"
  end
end

function _draw() end
)";

std::string read_file(const std::string &path, bool *exists = nullptr)
{
    std::ifstream f(path, std::ios::binary);
    if (exists) *exists = f.good();
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

bool exists(const std::string &path)
{
    struct stat st;
    return stat(path.c_str(), &st) == 0;
}

// Waits (at most `seconds`) until `log` holds `text` (or `other`) or the
// program ended.
bool wait_for(const std::string &log, const char *text, pid_t pid, int seconds, const char *other = nullptr)
{
    for (int i = 0; i < seconds * 10; i++) {
        std::string now = read_file(log);
        if (now.find(text) != std::string::npos || (other && now.find(other) != std::string::npos)) return true;
        int st;
        if (waitpid(pid, &st, WNOHANG) == pid) return false;
        usleep(100000);
    }
    return false;
}


volatile sig_atomic_t g_term = 0;

void on_term(int) { g_term = 1; }

// Serves until SIGTERM; the port goes to `portFile`.
int serve_only(const char *portFile)
{
    server srv;
    if (!server_start(&srv)) return 1;
    signal(SIGTERM, on_term);
    std::ofstream(portFile) << srv.port << "\n";
    while (!g_term) usleep(50000);
    server_stop(&srv);
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc == 3 && strcmp(argv[1], "--serve") == 0) {
        signal(SIGPIPE, SIG_IGN);
        return serve_only(argv[2]);
    }
    if (argc < 3) {
        fprintf(stderr, "usage: %s path/to/kavoztool path/to/test-core.so\n", argv[0]);
        return 2;
    }
    signal(SIGPIPE, SIG_IGN);
    char tmpl[] = "/tmp/kavoz_http_XXXXXX";
    if (!mkdtemp(tmpl)) return 2;
    std::string root = tmpl, ws = root + "/ws/", log = root + "/log.txt";
    mkdir(ws.c_str(), 0700);
    std::ofstream(ws + "old.txt") << "old data that is longer";

    server srv;
    srv.core = read_file(argv[2]);
    if (srv.core.size() < 64 || srv.core.size() > (8u << 20)) {
        printf("FAIL: no test core library at %s\n", argv[2]);
        return 1;
    }
    if (!server_start(&srv)) {
        printf("FAIL: no server\n");
        return 1;
    }
    int deadFd = -1;
    const int dead = closed_port(&deadFd);
    if (dead == 0) {
        printf("FAIL: no closed port\n");
        server_stop(&srv);
        return 1;
    }
    std::string cart = "PORT = " + std::to_string(srv.port) + "\nDEAD = " + std::to_string(dead) + "\nABS = \"" + root +
                       "/abs.txt\"\n" + k_cart;
    std::ofstream(ws + "http.lua") << cart;

    pid_t pid = fork();
    if (pid == 0) {
        int fd = open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        dup2(fd, 1);
        dup2(fd, 2);
        setenv("SDL_VIDEODRIVER", "dummy", 1);
        setenv("SDL_AUDIODRIVER", "dummy", 1);
        execl(argv[1], argv[1], "-d", ws.c_str(), "-r", "http.lua", (char *)nullptr);
        _exit(127);
    }
    // The queued requests wait at the server's gate until the cart has
    // reported how many of its fourteen the queue took.
    check(wait_for(log, "\nQ ", pid, 150), "the cart did not fill the queue");
    srv.gate = true;
    bool done = wait_for(log, "DONE\n", pid, 150);
    check(done, "the cart did not finish its requests");
    // Its last act loads "x.rom", which it may not have written.
    const std::string missing = "open file err:" + ws + "x.rom";
    check(wait_for(log, missing.c_str(), pid, 60, "BINARY RAN"), "the load of x.rom did not end");
    // The last request is still in flight: the program must end at once and cleanly.
    kill(pid, SIGTERM);
    int status = -1;
    bool ended = false;
    for (int i = 0; i < 300 && !ended; i++) {
        if (waitpid(pid, &status, WNOHANG) == pid)
            ended = true;
        else
            usleep(100000);
    }
    if (!ended) {
        kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
    }
    server_stop(&srv);
    close(deadFd);
    check(ended, "no end after SIGTERM with a request in flight");
    check(ended && WIFEXITED(status) && WEXITSTATUS(status) == 0, "exit status " + std::to_string(status));

    std::string out = read_file(log);
    check(out.find("Sanitizer") == std::string::npos && out.find("runtime error") == std::string::npos,
          "sanitizer report");
    check(out.find("INFO: Kavoz: quit...") != std::string::npos, "no orderly end");

    // What each step must report: stat, ret, body.
    const std::string big = big_body();
    const std::string post = std::string("POST 5 a\0b=c", 12);
    std::string rom;
    {
        std::lock_guard<std::mutex> lock(srv.mutex);
        rom = srv.kept["rom"];
    }
    check(rom.size() > 264 && rom.compare(0, 8, std::string("kavoz-4\0", 8)) == 0, "the cart sent no ROM");
    std::map<std::string, std::string> want = {
        {"get", "3 200 " + hex("hello body\n")},
        {"missing", "3 404 " + hex("nope")},
        {"empty", "3 200 nil"},
        {"post", "3 200 " + hex(post)},
        {"postempty", "3 200 " + hex("POST 0 ")},
        {"getbody", "3 200 " + hex("GET 0 ")},
        {"headers", "3 200 " + hex("yes please|<none>")},
        {"timeout", "3 -1 nil"},
        {"closed", "3 -1 nil"},
        {"fileurl", "3 -1 nil"},
        // a name outside the workspace only keeps the file from being written
        {"absname", "3 200 " + hex("chunk\n")},
        {"dotname", "3 200 " + hex("chunk\n")},
        {"subname", "3 200 " + hex("chunk\n")},
        {"big", "3 -1 nil"},
        {"bigok", "3 200 " + hex(big)},
        {"wb", "3 200 " + hex("chunk\n")},
        {"ab", "3 200 " + hex("chunk\n")},
        {"rewrite", "3 200 " + hex("chunk\n")},
        // a ROM's name fails the file-name check: the request runs, no file is written
        {"keeprom", "3 200 " + hex("kept")},
        {"romname", "3 200 " + hex(rom)},
        {"romcase", "3 200 " + hex(rom)},
        // so do names the core scan would load as native code
        {"corename", "3 200 #" + std::to_string(srv.core.size())},
        {"corecase", "3 200 #" + std::to_string(srv.core.size())},
        {"nosn", "refused nil"},
        {"snminus", "refused nil"},
        {"nourl", "refused nil"},
    };
    std::map<std::string, std::string> got;
    std::istringstream lines(out);
    std::string line, snLine, qLine;
    while (std::getline(lines, line)) {
        if (line.compare(0, 2, "R ") == 0) {
            std::string rest = line.substr(2);
            size_t sp = rest.find(' ');
            got[rest.substr(0, sp)] = rest.substr(sp + 1);
        } else if (line.compare(0, 2, "S ") == 0) {
            snLine = line;
        } else if (line.compare(0, 2, "Q ") == 0) {
            qLine = line;
        }
    }
    for (const auto &w : want) {
        std::string g = got.count(w.first) ? got[w.first] : "<no report>";
        check(g == w.second, w.first + ": got " + g.substr(0, 200) + ", want " + w.second.substr(0, 200));
    }
    // The table whose sn changed got no results and no event.
    check(snLine == "S 1 nil 101 nil", "changed sn: " + snLine);
    // Fourteen requests at once: the queue holds ten (the worker may already
    // hold one more); the rest are refused with stat 1.
    int accepted = atoi(qLine.c_str() + 2);
    check(accepted == 10 || accepted == 11, "full queue: " + qLine);
    std::string refused = qLine.substr(qLine.find(' ', 2) + 1);
    std::string wantRefused;
    for (int i = accepted; i < 14; i++) wantRefused += std::string(wantRefused.empty() ? "" : ",") + "1";
    check(refused == wantRefused, "refused requests keep stat 1: " + qLine);

    // Files: written inside the workspace only.
    bool there = false;
    check(read_file(ws + "out.txt", &there) == "chunk\nchunk\n" && there, "out.txt is written then appended");
    check(read_file(ws + "old.txt") == "chunk\n", "old.txt is rewritten");
    check(!exists(root + "/abs.txt"), "absolute file name written");
    check(!exists(root + "/dot.txt"), "\"..\" file name written");
    check(!exists(ws + "sub"), "sub-folder name written");
    check(!exists(ws + "big.txt"), "an oversized body was written");
    check(!exists(ws + "x.rom") && !exists(ws + "y.ROM"), "a cart wrote a ROM");
    check(out.find("BINARY RAN") == std::string::npos, "a downloaded ROM's precompiled code ran");
    check(out.find("http: x.rom names a ROM") != std::string::npos, "the refused ROM name is not logged");
    check(!exists(ws + "sim_x.so") && !exists(ws + "sim_y.SO"), "a cart wrote an emulator core library");
    check(out.find("ENGINES 0\n") != std::string::npos, "the core scan found a library the cart downloaded");
    check(out.find("http: sim_x.so names an emulator core library") != std::string::npos,
          "the refused core library name is not logged");

    if (g_failures || getenv("KAVOZ_HTTP_E2E_SHOW")) {
        printf("--- program output (long lines cut) ---\n");
        std::istringstream all(out);
        while (std::getline(all, line)) printf("%s\n", line.substr(0, 200).c_str());
    } else {
        std::string rm = "rm -rf " + root;
        (void)system(rm.c_str());
    }
    return g_failures ? 1 : 0;
}
