// The debugger end to end: the real program, headless, with a plain TCP
// client on 127.0.0.1:3563. Each test starts the program on its own cart,
// runs one scripted session and ends the program with SIGTERM. The port is
// fixed, so CTest runs this binary alone (a resource lock).
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <limits.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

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

// Line of the cart's Lua code (line 1 is the first after "__lua__") holding `text`.
int cart_line(const std::string &text)
{
    std::istringstream in(kCart);
    std::string l;
    int n = -2; // the header and the section line come first
    while (std::getline(in, l)) {
        n++;
        if (n >= 1 && l.find(text) != std::string::npos) return n;
    }
    return -1;
}

std::string cart_text(int line)
{
    std::istringstream in(kCart);
    std::string l;
    for (int n = -1; n <= line && std::getline(in, l); n++) {
    }
    return l;
}

struct Frame {
    std::string word, body, before; // before: what came outside frames first
};

class Program {
  public:
    explicit Program(const std::vector<std::string> &args)
    {
        char tmpl[] = "/tmp/kavoz_dbg_XXXXXX";
        dir_ = mkdtemp(tmpl);
        std::ofstream(dir_ + "/game.kvz") << kCart;
        pid_ = fork();
        if (pid_ == 0) {
            setenv("SDL_VIDEODRIVER", "dummy", 1);
            setenv("SDL_AUDIODRIVER", "dummy", 1);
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
        if (fd_ >= 0) close(fd_);
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            int st;
            for (int i = 0; i < 300 && waitpid(pid_, &st, WNOHANG) == 0; i++) usleep(100000);
            if (waitpid(pid_, &st, WNOHANG) == 0) {
                kill(pid_, SIGKILL);
                waitpid(pid_, &st, 0);
            }
        }
        std::string cmd = "rm -rf '" + dir_ + "'";
        if (system(cmd.c_str()) != 0) perror("rm");
    }
    const std::string &dir() const { return dir_; }

    // Connects with retries while the program starts (bounded).
    bool connect_client()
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
            int st;
            if (waitpid(pid_, &st, WNOHANG) == pid_) {
                pid_ = -1;
                return false;
            }
            usleep(100000);
        }
        return false;
    }
    void send_line(const std::string &line)
    {
        std::string s = line + "\r\n";
        ASSERT_EQ(send(fd_, s.data(), s.size(), MSG_NOSIGNAL), (ssize_t)s.size());
    }
    // The next frame; fails the test (empty word) when none comes within a
    // generous bound (a guard against a hang, not a measurement).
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
            pollfd p = {fd_, POLLIN, 0};
            if (poll(&p, 1, 120000) <= 0) return f;
            char tmp[4096];
            ssize_t n = recv(fd_, tmp, sizeof tmp, 0);
            if (n <= 0) return f;
            buf_.append(tmp, (size_t)n);
        }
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

  private:
    std::string dir_, buf_;
    pid_t pid_ = -1;
    int fd_ = -1;
};

std::string at(int line) { return "at __lua__:" + std::to_string(line); }

} // namespace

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
    Frame s = p.stop();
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
    Frame hit = p.stop();
    EXPECT_NE(hit.before.find("Breakpoint 0, "), std::string::npos) << hit.before;
    EXPECT_NE(hit.body.find(at(call)), std::string::npos) << hit.body;
    // Step into sum2, finish back to _update.
    p.send_line("s");
    Frame in = p.stop();
    EXPECT_EQ(in.body, "sum2 " + at(inSum) + "\n" + [&] {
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
    EXPECT_EQ(p.ask("b sum2"), "Breakpoint 0 at file __lua__, line " + std::to_string(inSum) + ", if \ncode: " +
                                   cart_text(inSum));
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
    p.stop();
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
    p.stop();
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
    p.stop();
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
    p.stop();
    p.send_line("c");
    p.stop();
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
