// The debugger end to end: the real program, headless, with plain TCP
// clients on 127.0.0.1:3563. Each test starts the program on its own cart,
// runs one scripted session and ends the program with SIGTERM, which must end
// it in order (status 0, nothing from the sanitizers). The port is fixed, so
// CTest runs this binary alone (a resource lock).
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <limits.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "../support/bmp_read.h"
#include "base/digest.h"

namespace {

const char *g_tool = nullptr;

// A cart of known lines: the test finds line numbers in it by their text.
const char *const kCart = R"(kavoz-PICO8
__lua__
seen = 0
mx, my, mb = 0, 0, 0
function sum2(a, b)
  local s = a + b
  return s
end
function _update()
  local k = btn()
  if k ~= 0 then seen = k end
  local x, y, b = touch()
  if b ~= 0 then mx, my, mb = x, y, b end
  total = sum2(k, 1)
end
function _draw()
  cls(1)
  rectfill(0, 0, 63, 127, 8)
end
)";

// Line of a cart's Lua code (line 1 is the first after "__lua__") holding `text`.
int cart_line(const std::string &text, const char *cart = kCart)
{
    std::istringstream in(cart);
    std::string l;
    int n = -2; // the header and the section line come first
    while (std::getline(in, l)) {
        n++;
        if (n >= 1 && l.find(text) != std::string::npos) return n;
    }
    return -1;
}

std::string cart_text(int line, const char *cart = kCart)
{
    std::istringstream in(cart);
    std::string l;
    for (int n = -1; n <= line && std::getline(in, l); n++) {
    }
    return l;
}

struct Frame {
    std::string word, body, before; // before: what came outside frames first
};

// Polls `done` every 50 ms while it is false, for at most `ms` milliseconds
// (a guard against a hang, not a measurement).
bool wait_for(const std::function<bool()> &done, int ms = 60000)
{
    for (int waited = 0; !done(); waited += 50) {
        if (waited >= ms) return false;
        usleep(50000);
    }
    return true;
}

// One client connection to the debugger.
class Client {
public:
    Client() = default;
    Client(const Client &) = delete;
    Client &operator=(const Client &) = delete;
    ~Client()
    {
        if (fd_ >= 0) close(fd_);
    }

    // Connects with retries while `alive` says the program runs (bounded).
    bool connect_to(const std::function<bool()> &alive)
    {
        for (int i = 0; i < 1200; i++) {
            int fd = socket(AF_INET, SOCK_STREAM, 0);
            sockaddr_in a{};
            a.sin_family = AF_INET;
            a.sin_port = htons(3563);
            a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            if (connect(fd, (sockaddr *)&a, sizeof a) == 0) {
                fd_ = fd;
                return true;
            }
            close(fd);
            if (!alive()) return false;
            usleep(100000);
        }
        return false;
    }
    void send_raw(const std::string &s) { ASSERT_EQ(send(fd_, s.data(), s.size(), MSG_NOSIGNAL), (ssize_t)s.size()); }
    void send_line(const std::string &line) { send_raw(line + "\r\n"); }
    // The next frame; an empty word when none comes within a generous bound
    // or the connection ends.
    Frame next_frame()
    {
        Frame f;
        while (true) {
            size_t open = buf_.find(">->");
            if (open != std::string::npos) {
                size_t nl = buf_.find('\n', open);
                if (nl != std::string::npos) {
                    std::string word = buf_.substr(open + 3, nl - open - 3);
                    std::string close = "\n<-<" + word + "\n";
                    size_t end = buf_.find(close, nl + 1);
                    if (end != std::string::npos) {
                        f.before = buf_.substr(0, open);
                        f.word = word;
                        f.body = buf_.substr(nl + 1, end - nl - 1);
                        buf_.erase(0, end + close.size());
                        return f;
                    }
                }
            }
            if (!receive()) return f;
        }
    }
    // The next frame that is not a stop report: with -x, the report of the
    // stop at the first line may come after the replies to the first
    // commands of a client that connected before it.
    Frame next_reply()
    {
        Frame f = next_frame();
        for (int i = 0; i < 100 && f.word == "@"; i++) f = next_frame();
        return f;
    }
    // Sends a command and returns its reply body, skipping stop reports.
    std::string ask(const std::string &line)
    {
        send_line(line);
        std::string word = line.substr(0, line.find(' '));
        for (int i = 0; i < 100; i++) {
            Frame f = next_frame();
            if (f.word.empty()) return "<no reply>";
            if (f.word == word) return f.body;
        }
        return "<no reply>";
    }
    // Waits for the next stop report.
    Frame stop()
    {
        for (int i = 0; i < 100; i++) {
            Frame f = next_frame();
            if (f.word.empty() || f.word == "@") return f;
        }
        return Frame{};
    }
    // Waits for a stop at `line` of the cart's code. Earlier stops are passed
    // over: with -x, the report of the stop at the first line reaches a client
    // that connected before that stop, and is lost for one that came later.
    Frame stop_at(int line)
    {
        std::string where = "at __lua__:" + std::to_string(line) + "\n";
        for (int i = 0; i < 100; i++) {
            Frame f = stop();
            if (f.word.empty() || f.body.find(where) != std::string::npos) return f;
        }
        return Frame{};
    }
    // True when the program closes this connection without another reply.
    // A stop report may still come before the end: with -x, a client that
    // connected before the stop at the first line can have its first commands
    // served by the hook just ahead of that stop, and the report follows them.
    bool closed_without_reply()
    {
        while (receive()) {
        }
        const std::string open = ">->@\n", close = "\n<-<@\n";
        for (size_t at; (at = buf_.find(open)) != std::string::npos;) {
            size_t end = buf_.find(close, at + open.size());
            if (end == std::string::npos) break;
            buf_.erase(at, end + close.size() - at);
        }
        return ended_ && buf_.empty();
    }

private:
    bool receive()
    {
        pollfd p = {fd_, POLLIN, 0};
        if (poll(&p, 1, 30000) <= 0) return false;
        char tmp[4096];
        ssize_t n = recv(fd_, tmp, sizeof tmp, 0);
        if (n <= 0) {
            ended_ = true;
            return false;
        }
        buf_.append(tmp, (size_t)n);
        return true;
    }
    std::string buf_;
    int fd_ = -1;
    bool ended_ = false;
};

// The program on a cart of its own, in a fresh directory, standard output and
// error in log.txt. Its end (SIGTERM, or `finish`) must be orderly: status 0
// and no sanitizer report in the log; otherwise the test fails and the
// directory stays for a look.
class Program {
public:
    explicit Program(const std::vector<std::string> &args, const char *cart = kCart,
                     const std::vector<std::string> &env = {})
    {
        char tmpl[] = "/tmp/kavoz_dbg_XXXXXX";
        dir_ = mkdtemp(tmpl);
        std::ofstream(dir_ + "/game.kvz") << cart;
        pid_ = fork();
        if (pid_ == 0) {
            setenv("SDL_VIDEODRIVER", "dummy", 1);
            setenv("SDL_AUDIODRIVER", "dummy", 1);
            for (const auto &e : env) putenv(strdup(e.c_str()));
            int log = open((dir_ + "/log.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            dup2(log, 1);
            dup2(log, 2);
            if (chdir(dir_.c_str()) != 0) _exit(127);
            std::vector<std::string> all = {g_tool, "-d", dir_ + "/", "-r", "game.kvz"};
            all.insert(all.end(), args.begin(), args.end());
            std::vector<char *> argv;
            for (auto &a : all) argv.push_back(const_cast<char *>(a.c_str()));
            argv.push_back(nullptr);
            execv(g_tool, argv.data());
            _exit(127);
        }
    }
    ~Program()
    {
        if (!finished_) finish();
        bool keep = ::testing::Test::HasFailure();
        if (keep) {
            printf("program log kept in %s/log.txt\n", dir_.c_str());
            return;
        }
        std::string cmd = "rm -rf '" + dir_ + "'";
        if (system(cmd.c_str()) != 0) perror("rm");
    }
    const std::string &dir() const { return dir_; }
    Client &client() { return client_; }

    bool running()
    {
        if (pid_ <= 0) return false;
        if (waitpid(pid_, &status_, WNOHANG) != pid_) return true;
        pid_ = -1;
        return false;
    }
    bool connect_client()
    {
        return client_.connect_to([this] { return running(); });
    }
    std::string log() const
    {
        std::ifstream f(dir_ + "/log.txt", std::ios::binary);
        return std::string((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    }
    // Waits (bounded) for a line of the log that holds `text`.
    bool wait_log(const std::string &text)
    {
        return wait_for([&] { return log().find(text) != std::string::npos || !running(); }) &&
               log().find(text) != std::string::npos;
    }
    // Waits (bounded) until the program's main thread has spent `ms` of
    // CPU time since the call: it is then running code that does not return.
    bool wait_busy(int ms)
    {
        const long start = main_thread_ticks(), want = ms * sysconf(_SC_CLK_TCK) / 1000;
        return start >= 0 && wait_for([&] { return !running() || main_thread_ticks() - start >= want; }) && running();
    }
    // Ends the program with SIGTERM and checks that the end was orderly.
    void finish()
    {
        finished_ = true;
        if (running()) {
            kill(pid_, SIGTERM);
            if (!wait_for([this] { return !running(); }, 30000)) {
                kill(pid_, SIGKILL);
                waitpid(pid_, &status_, 0);
                pid_ = -1;
                ADD_FAILURE() << "no end after SIGTERM";
            }
        }
        EXPECT_TRUE(WIFEXITED(status_) && WEXITSTATUS(status_) == 0)
            << "status " << status_ << (WIFSIGNALED(status_) ? " (signal)" : "");
        std::string text = log();
        bool report = text.find("Sanitizer") != std::string::npos || text.find("runtime error") != std::string::npos ||
                      std::regex_search(text, std::regex("(^|\n)==[0-9]+=="));
        EXPECT_FALSE(report) << "sanitizer report in the log";
        EXPECT_NE(text.find("INFO: Kavoz: quit..."), std::string::npos) << "no orderly end in the log";
    }

    // Forwarded to the first client.
    void send_line(const std::string &line) { client_.send_line(line); }
    Frame next_frame() { return client_.next_frame(); }
    std::string ask(const std::string &line) { return client_.ask(line); }
    Frame stop() { return client_.stop(); }
    Frame stop_at(int line) { return client_.stop_at(line); }

private:
    // The CPU time of the main thread (user and system, in clock ticks), or -1.
    long main_thread_ticks() const
    {
        std::ifstream f("/proc/" + std::to_string(pid_) + "/task/" + std::to_string(pid_) + "/stat");
        std::string stat((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
        size_t name_end = stat.rfind(')');
        if (name_end == std::string::npos) return -1;
        // After the name: the state (field 3) ... utime (14) and stime (15).
        std::istringstream fields(stat.substr(name_end + 1));
        std::string field;
        long ticks = 0;
        for (int i = 3; i <= 15 && fields >> field; i++)
            if (i >= 14) ticks += strtol(field.c_str(), nullptr, 10);
        return ticks;
    }

    std::string dir_;
    pid_t pid_ = -1;
    int status_ = 0;
    bool finished_ = false;
    Client client_;
};

std::string at(int line) { return "at __lua__:" + std::to_string(line); }

// A cart that draws red in its fourth _draw and then never returns from it.
const char *const kStuckCart = R"(kavoz-PICO8
__lua__
frames = 0
function spin()
  local i = 0
  while true do i = i + 1 end
end
function _update()
  frames = frames + 1
end
function _draw()
  cls(1)
  if frames > 3 then
    cls(8)
    printh("spinning")
    spin()
  end
end
)";

// A pixel inside the VM's screen in the newest window frame that SDL's dummy
// driver saved (the 128 x 128 screen shows doubled at the top left), as
// 0xRRGGBB; false when there is none (yet) or it cannot be read.
bool newest_frame_pixel(const std::string &dir, uint32_t *rgb)
{
    std::string cmd = "ls '" + dir + "' | grep '^SDL_window[0-9]*-[0-9]*\\.bmp$' | sort | tail -n 1";
    FILE *ls = popen(cmd.c_str(), "r");
    if (!ls) return false;
    char name[256] = {0};
    bool got = fgets(name, sizeof name, ls) != nullptr;
    pclose(ls);
    if (!got) return false;
    name[strcspn(name, "\n")] = 0;
    int w = 0, h = 0;
    std::vector<uint32_t> px;
    if (!read_bmp((dir + "/" + name).c_str(), w, h, px)) return false;
    *rgb = px[(size_t)100 * w + 100];
    return true;
}

bool reddish(uint32_t rgb) { return (rgb >> 16) >= 0xf0 && ((rgb >> 8) & 0xff) < 0x20 && (rgb & 0xff) < 0x20; }

} // namespace

// A client that connects while the cart is stuck in a loop is served from
// inside the loop: "u" shows the screen as the cart left it, and "pause"
// stops the loop, inside the function it runs in.
TEST(DebuggerE2E, ServesAndPausesACartStuckInALoop)
{
    Program p({}, kStuckCart, {"SDL_VIDEO_DUMMY_SAVE_FRAMES=1"});
    ASSERT_TRUE(p.wait_log("spinning"));
    ASSERT_TRUE(p.connect_client());
    uint32_t rgb = 0;
    ASSERT_TRUE(wait_for([&] { return newest_frame_pixel(p.dir(), &rgb); }));
    EXPECT_FALSE(reddish(rgb)) << std::hex << rgb;
    EXPECT_EQ(p.ask("u"), "");
    EXPECT_TRUE(wait_for([&] { return newest_frame_pixel(p.dir(), &rgb) && reddish(rgb); })) << std::hex << rgb;

    EXPECT_EQ(p.ask("pause"), "");
    int loop = cart_line("while true do i = i + 1 end", kStuckCart);
    char mark[16];
    snprintf(mark, sizeof mark, "%04d>", loop);
    EXPECT_EQ(p.stop().body, "spin at __lua__:" + std::to_string(loop) + "\n" + mark + cart_text(loop, kStuckCart));
    EXPECT_EQ(p.ask("p [i] i > 0"), "true");
    EXPECT_EQ(p.ask("c"), "");
}

namespace {

// Two coroutines made in _init, before any client: one does a little work
// per frame, the other never returns once _update resumes it.
const char *const kCoroutineCart = R"(kavoz-PICO8
__lua__
function body()
  while true do
    for i = 1, 300 do
      n = (n or 0) + 1
    end
    yield()
  end
end
function spin()
  while true do k = (k or 0) + 1 end
end
function _init()
  co = cocreate(body)
  sp = cocreate(spin)
end
function _update()
  coresume(co)
  if go then
    printh("spinning")
    coresume(sp)
  end
end
function _draw()
end
)";

} // namespace

TEST(DebuggerE2E, CoroutinesMadeBeforeTheClientConnectedStopAndStep)
{
    const char *cart = kCoroutineCart;
    Program p({}, cart);
    ASSERT_TRUE(p.connect_client());
    EXPECT_EQ(p.ask("pause"), "");
    ASSERT_EQ(p.stop().word, "@");
    int work = cart_line("n = (n or 0) + 1", cart), loop = cart_line("for i = 1, 300 do", cart);
    int spin = cart_line("while true do k = (k or 0) + 1 end", cart);
    // A breakpoint inside the coroutine stops there, and a step goes on in it.
    EXPECT_EQ(p.ask("b __lua__:" + std::to_string(work)),
              "Breakpoint 0 at file __lua__, line " + std::to_string(work) + ", if \ncode: " + cart_text(work, cart));
    p.send_line("c");
    Frame hit = p.stop();
    EXPECT_NE(hit.before.find("Breakpoint 0, "), std::string::npos) << hit.before;
    EXPECT_NE(hit.body.find(at(work) + "\n"), std::string::npos) << hit.body;
    EXPECT_EQ(p.ask("bt"), "0 in ? " + at(work) + "\n");
    EXPECT_EQ(p.ask("d"), "delete all breakpoint\n");
    p.send_line("n");
    Frame step = p.stop();
    EXPECT_NE(step.body.find(at(loop) + "\n"), std::string::npos) << step.body;
    // The other coroutine loops for ever once resumed; a pause stops it there,
    // and SIGTERM still ends the program in order.
    EXPECT_EQ(p.ask("set go = true"), "set ok\n");
    EXPECT_EQ(p.ask("c"), "");
    ASSERT_TRUE(p.wait_log("spinning"));
    EXPECT_EQ(p.ask("pause"), "");
    Frame in = p.stop();
    EXPECT_NE(in.body.find(at(spin) + "\n"), std::string::npos) << in.body;
    EXPECT_EQ(p.ask("bt"), "0 in ? " + at(spin) + "\n");
    EXPECT_EQ(p.ask("c"), "");
}

// A pause and a command in one write: the command runs to its end, in its own
// whole frame, and the cart stops after it.
TEST(DebuggerE2E, RepliesStayWholeWhenAPauseComesWithACommand)
{
    Program p({});
    ASSERT_TRUE(p.connect_client());
    int line = cart_line("local k = btn()");
    struct Case {
        std::string command, word, body; // body "*": any text that holds no frame
    } cases[] = {
        {"i local", "i", "*"},
        {"set zz = 1", "set", "set ok\n"},
        {"b __lua__:" + std::to_string(line) + " if [] true", "b",
         "Breakpoint 0 at file __lua__, line " + std::to_string(line) + ", if  true\ncode: " + cart_text(line)},
    };
    for (const auto &c : cases) {
        p.client().send_raw("pause\n" + c.command + "\n");
        Frame first = p.next_frame();
        EXPECT_EQ(first.word, "pause") << c.command;
        EXPECT_EQ(first.body, "") << c.command;
        Frame reply = p.next_frame();
        EXPECT_EQ(reply.word, c.word) << c.command;
        EXPECT_EQ(reply.before, "") << c.command;
        if (c.body == "*") {
            EXPECT_EQ(reply.body.find(">->"), std::string::npos) << reply.body;
            EXPECT_EQ(reply.body.find("<-<"), std::string::npos) << reply.body;
        } else {
            EXPECT_EQ(reply.body, c.body) << c.command;
        }
        Frame stop = p.next_frame();
        EXPECT_EQ(stop.word, "@") << c.command;
        EXPECT_EQ(p.ask("c"), "") << c.command;
    }
    // The breakpoint set beside a pause stops the cart, and the global was set.
    ASSERT_EQ(p.stop().word, "@");
    EXPECT_EQ(p.ask("p zz"), "1");
    EXPECT_EQ(p.ask("d"), "delete all breakpoint\n");
}

// A new client replaces the one before: the old connection is closed without
// another word, half a line it left is forgotten, and the new one gets the
// answers. A line too long for the buffer is dropped whole.
TEST(DebuggerE2E, ASecondClientReplacesTheFirst)
{
    Program p({"-x"});
    ASSERT_TRUE(p.connect_client());
    EXPECT_EQ(p.ask("bt"), "0 in ? at __lua__:1\n");
    p.client().send_raw("src\np");
    EXPECT_EQ(p.client().next_reply().word, "src");

    Client second;
    ASSERT_TRUE(second.connect_to([&] { return p.running(); }));
    second.send_raw("rc\n");
    Frame f = second.next_frame();
    EXPECT_EQ(f.word, "rc");
    EXPECT_EQ(f.body, "");
    EXPECT_EQ(second.ask("bt"), "0 in ? at __lua__:1\n");
    EXPECT_TRUE(p.client().closed_without_reply());

    second.send_raw("r " + std::string(70000, 'x') + " c\n");
    second.send_line("bt");
    Frame next = second.next_frame();
    EXPECT_EQ(next.word, "bt");
    EXPECT_EQ(next.before, "");
    EXPECT_EQ(next.body, "0 in ? at __lua__:1\n");
}

TEST(DebuggerE2E, StopsAtTheFirstLineAndListsTheSource)
{
    Program p({"-x"});
    ASSERT_TRUE(p.connect_client());
    EXPECT_EQ(p.ask("bt"), "0 in ? at __lua__:1\n");
    EXPECT_EQ(p.ask("l 1"), "0001>" + cart_text(1) + "\n0002:" + cart_text(2) + "\n");
    EXPECT_EQ(p.ask("src"), "File\tLines\n__lua__\t" + std::to_string(cart_line("rectfill") + 1) + "\n");
    EXPECT_EQ(p.ask("zzz"), "");
    // One step goes to the next line of the main chunk.
    p.send_line("n");
    Frame s = p.stop_at(2);
    EXPECT_EQ(s.body, "? " + at(2) + "\n0002>" + cart_text(2));
}

TEST(DebuggerE2E, AttachesToARunningCartAndPausesIt)
{
    Program p({});
    ASSERT_TRUE(p.connect_client());
    EXPECT_EQ(p.ask("pause"), "");
    Frame s = p.stop();
    EXPECT_EQ(s.word, "@");
    EXPECT_NE(s.body.find(" at __lua__:"), std::string::npos) << s.body;
    EXPECT_EQ(p.ask("c"), "");
    EXPECT_EQ(p.ask("src"), "File\tLines\n__lua__\t" + std::to_string(cart_line("rectfill") + 1) + "\n");
}

TEST(DebuggerE2E, BreakpointsWithConditionsAndSteps)
{
    Program p({"-x"});
    ASSERT_TRUE(p.connect_client());
    int inSum = cart_line("local s = a + b"), call = cart_line("total = sum2");
    EXPECT_EQ(p.ask("b __lua__:" + std::to_string(call) + " if [k] k == 0"),
              "Breakpoint 0 at file __lua__, line " + std::to_string(call) + ", if  k == 0\ncode: " + cart_text(call));
    p.send_line("c");
    Frame hit = p.stop_at(call);
    EXPECT_NE(hit.before.find("Breakpoint 0, "), std::string::npos) << hit.before;
    EXPECT_NE(hit.body.find(at(call)), std::string::npos) << hit.body;
    // Step into sum2, finish back to _update.
    p.send_line("s");
    Frame in = p.stop();
    EXPECT_EQ(
        in.body, "sum2 " + at(inSum) + "\n" + [&] {
            char b[16];
            snprintf(b, sizeof b, "%04d>", inSum);
            return std::string(b);
        }() + cart_text(inSum));
    EXPECT_EQ(p.ask("p a"), "0");
    EXPECT_EQ(p.ask("p b"), "1");
    EXPECT_EQ(p.ask("bt").substr(0, 10 + at(inSum).size() + 1), "0 in sum2 " + at(inSum) + "\n");
    // Finishing returns to _update, after the call.
    p.send_line("fin");
    Frame back = p.stop();
    int line = atoi(back.body.c_str() + back.body.find(':') + 1);
    EXPECT_EQ(back.body.substr(0, 2), "? ") << back.body;
    EXPECT_TRUE(line == call || line == call + 1) << back.body;
    // Next over the call stays in _update; the breakpoint still hits on a later frame.
    EXPECT_EQ(p.ask("d"), "delete all breakpoint\n");
    EXPECT_EQ(p.ask("b sum2"),
              "Breakpoint 0 at file __lua__, line " + std::to_string(inSum) + ", if \ncode: " + cart_text(inSum));
    EXPECT_EQ(p.ask("dis 0"), "disable breakpoint 0\n");
    p.send_line("n");
    Frame over = p.stop();
    EXPECT_EQ(over.body.find("sum2 "), std::string::npos) << over.body;
    EXPECT_EQ(p.ask("en 0"), "enable breakpoint 0\n");
    p.send_line("c");
    Frame again = p.stop();
    EXPECT_NE(again.body.find(at(inSum)), std::string::npos) << again.body;
    EXPECT_EQ(p.ask("i b"), "Num\tEnb\tWhat\tHit\tIf\n0\ty\t__lua__:" + std::to_string(inSum) + "\t1\t\n");
}

TEST(DebuggerE2E, EvaluationAndAssignment)
{
    Program p({"-x"});
    ASSERT_TRUE(p.connect_client());
    int inSum = cart_line("local s = a + b"), ret = cart_line("return s");
    p.ask("b __lua__:" + std::to_string(ret));
    p.send_line("c");
    p.stop_at(ret);
    EXPECT_EQ(p.ask("p s"), "1");
    EXPECT_EQ(p.ask("set s = 41"), "set ok\n");
    EXPECT_EQ(p.ask("p s"), "41");
    EXPECT_EQ(p.ask("p [a,b] a + b * 10"), "10");
    EXPECT_EQ(p.ask("r newglobal = 6 * 7"), "");
    EXPECT_EQ(p.ask("p newglobal"), "42");
    EXPECT_EQ(p.ask("set seen = 'x'"), "set ok\n");
    EXPECT_EQ(p.ask("p seen"), "\"x\"");
    EXPECT_NE(p.ask("r error('nope')").find("nope"), std::string::npos);
    EXPECT_EQ(p.ask("p [q] q"), "can not find val q");
    // The assigned local is what the caller receives.
    p.ask("d");
    p.ask("b __lua__:" + std::to_string(cart_line("function _draw()") + 1));
    p.send_line("c");
    p.stop_at(cart_line("function _draw()") + 1);
    EXPECT_EQ(p.ask("p total"), "41");
    (void)inSum;
}

TEST(DebuggerE2E, InjectedInputReachesTheCart)
{
    Program p({"-x"});
    ASSERT_TRUE(p.connect_client());
    EXPECT_EQ(p.ask("btn B LEFT"), "btn inj=0x28 [B LEFT ] left=-1\n");
    EXPECT_EQ(p.ask("mouse 12 34 1"), "mouse inj=12,34 btn=0x01 left=-1\n");
    EXPECT_EQ(p.ask("padset 0 A 50"), "padset p0 inj=0x1 left=50\n");
    int draw = cart_line("cls(1)");
    // Input reaches the cart once the VM's start-up settling is over.
    p.ask("b __lua__:" + std::to_string(draw) + " if [] seen ~= 0");
    p.send_line("c");
    p.stop_at(draw);
    EXPECT_EQ(p.ask("p seen"), std::to_string(0x28));
    EXPECT_EQ(p.ask("p mx * 1000000 + my * 1000 + mb"), std::to_string(12 * 1000000 + 34 * 1000 + 1));
    std::string in = p.ask("input?");
    EXPECT_NE(in.find("KHeld=0x28 [B LEFT ] inj=0x28 left=-1\n"), std::string::npos) << in;
    EXPECT_NE(in.find("pad0: conn=1 down=0x1 "), std::string::npos) << in;
    EXPECT_NE(in.find("cart=game.kvz"), std::string::npos) << in;
    std::string list = p.ask("vmlist");
    EXPECT_EQ(list.substr(0, 21), "idx\tcart\tframe\ttarget");
    EXPECT_NE(list.find("0\tgame.kvz\t"), std::string::npos) << list;
    EXPECT_NE(list.find("\t*\n"), std::string::npos) << list;
    EXPECT_EQ(p.ask("btn 0"), "btn inject off\n");
}

TEST(DebuggerE2E, ShotWritesTheScreenAndItsDigest)
{
    Program p({"-x"});
    ASSERT_TRUE(p.connect_client());
    // Stop in the second _update: the first frame has been drawn by then.
    int upd = cart_line("local k = btn()");
    p.ask("b __lua__:" + std::to_string(upd));
    p.send_line("c");
    p.stop_at(upd);
    p.send_line("c");
    p.stop_at(upd);
    std::string path = p.dir() + "/shot.bmp";
    std::string reply = p.ask("shot " + path);

    // 128 x 128 at 4 bpp: columns 0-63 colour 8, the rest colour 1, in the
    // default palette; rows of 384 bytes, stored bottom-up as blue, green, red.
    const uint32_t red = 0xff0000, navy = 0x1d2b53;
    std::vector<uint8_t> pixels(384 * 128);
    for (int y = 0; y < 128; y++)
        for (int x = 0; x < 128; x++) {
            uint32_t c = x < 64 ? red : navy;
            uint8_t *o = &pixels[(size_t)(127 - y) * 384 + 3 * x];
            o[0] = c & 0xff, o[1] = (c >> 8) & 0xff, o[2] = (c >> 16) & 0xff;
        }
    uint8_t d[16];
    kavoz_md5(pixels.data(), pixels.size(), d);
    char hex[33];
    for (int i = 0; i < 16; i++) snprintf(hex + 2 * i, 3, "%02x", d[i]);
    EXPECT_EQ(reply.substr(0, reply.find(" frame=")), "shot: " + path + " 128x128 bpp=4 md5=" + hex) << reply;

    std::ifstream f(path, std::ios::binary);
    std::vector<uint8_t> file((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    ASSERT_EQ(file.size(), 54 + pixels.size());
    EXPECT_EQ(file[0], 'B');
    EXPECT_EQ(file[1], 'M');
    EXPECT_EQ(file[10], 54);
    EXPECT_EQ(file[18], 128);
    EXPECT_EQ(file[28], 24);
    EXPECT_TRUE(std::equal(pixels.begin(), pixels.end(), file.begin() + 54));
    EXPECT_EQ(p.ask("shot /no/such/dir/x.bmp"), "shot: write fail(bad bpp or path)\n");
}

// Code a client runs in a stopped cart that never ends (a loop, a metamethod
// that loops, an assigned value or a breakpoint condition that never comes)
// does not keep the program from ending in order: SIGTERM reaches it, the
// command answers with the reason, and the cart lets go.
TEST(DebuggerE2E, CodeRunForAClientThatNeverEndsLetsTheProgramEnd)
{
    int draw = cart_line("cls(1)");
    struct Case {
        std::string command, word; // word: the reply expected, none for a condition
    } cases[] = {
        {"r while true do end", "r"},
        {"p setmetatable({}, {__pairs = function() while true do end end})", "p"},
        {"p {[setmetatable({}, {__tostring = function() while true do end end})] = 1}", "p"},
        {"set seen = (function() while true do end end)()", "set"},
        {"b __lua__:" + std::to_string(draw) + " if [] (function() while true do end end)()", ""},
    };
    for (const auto &c : cases) {
        Program p({"-x"});
        ASSERT_TRUE(p.connect_client());
        EXPECT_EQ(p.ask("bt"), "0 in ? at __lua__:1\n");
        if (c.word.empty()) {
            EXPECT_NE(p.ask(c.command).find("Breakpoint 0 at"), std::string::npos) << c.command;
            p.send_line("c");
            ASSERT_TRUE(p.wait_log("xdbg:c")) << c.command;
        } else {
            p.send_line(c.command);
            ASSERT_TRUE(p.wait_log("xdbg:" + c.command)) << c.command;
        }
        ASSERT_TRUE(p.wait_busy(100)) << c.command << ": not running the code";
        p.finish();
        if (c.word.empty()) continue;
        Frame f = p.client().next_reply();
        EXPECT_EQ(f.word, c.word) << c.command;
        EXPECT_NE(f.body.find("the program is ending"), std::string::npos) << c.command << ": " << f.body;
    }
}

int main(int argc, char **argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    if (argc < 2) {
        fprintf(stderr, "usage: %s path/to/kavoztool\n", argv[0]);
        return 2;
    }
    static char tool[PATH_MAX];
    if (!realpath(argv[1], tool)) {
        fprintf(stderr, "no program at %s\n", argv[1]);
        return 2;
    }
    g_tool = tool;
    signal(SIGPIPE, SIG_IGN);
    return RUN_ALL_TESTS();
}
