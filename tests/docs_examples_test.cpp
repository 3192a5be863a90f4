// The documents in docs/ against the program: every fenced Lua example runs
// as a cart and must show what its text says, and the API reference names
// every global a cart can see.
//
// Conventions of the examples (written for readers, checked here):
// - A ```lua block is a whole cart, run as "example.lua". What it shows is
//   stated with plain `assert(...)` lines, which fail the cart (and this
//   test) when the example is wrong.
// - A line "-- frames: N" runs N frames (2 by default) after the load;
//   checks in _update and _draw run on each of them.
// - A line "-- until: EXPR" runs frames until the Lua expression EXPR is
//   true (for carts that wait for something outside: an HTTP reply), at
//   most for a generous bound, and then requires it to be true.
// - A ```kvz block is a whole text cart, run as "example.kvz" the same way.
// - A ```file NAME block is a file the examples find in their folder (NAME
//   may name a folder of it, which is made).
// - A line "-- memory: N" gives the cart's Lua state a ceiling of N MiB
//   (kavoztool's -m option) instead of the default.
// - Service events reach the cart's _svcind after each frame, as in the
//   program; "http" requests go to a small HTTP server of this test, whose
//   address an example writes as 127.0.0.1:8080 (the test puts the port it
//   really listens on in its place). The "ex" interface and the "$sys"
//   service are the desktop's own.
// - Blocks with another or no language are not run (shell lines, replies).
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "debug/debugger.h"
#include "demo/devsvc.h"
#include "demo/ex.h"
#include "demo/http.h"
#include "script/binding.h"
#include "svc/registry.h"
#include "text/font_draw.h"
#include "text/truetype.h"
#include "vm_fixture.h"


namespace {

struct Example {
    std::string file; // document name, "api.md"
    int line;         // line of the opening fence
    std::string lang; // "lua" or "kvz", or "file NAME"
    std::string text;
};

const char *const kDocs[] = {"carts.md", "api.md", "debugger.md"};

// docs/ beside this file's folder tests/.
const std::string kDocsDir = [] {
    std::string f = __FILE__;
    return f.substr(0, f.find_last_of('/')) + "/../docs";
}();

std::string read_file(const std::string &path)
{
    std::ifstream f(path, std::ios::binary);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
}

std::vector<Example> examples_of(const std::string &name)
{
    std::vector<Example> out;
    std::istringstream in(read_file(kDocsDir + "/" + name));
    std::string line;
    int n = 0;
    Example *open = nullptr;
    bool other = false; // inside a block that is not run
    while (std::getline(in, line)) {
        n++;
        std::string t = line.substr(0, line.find_last_not_of(" \r") + 1);
        if (open) {
            if (t == "```")
                open = nullptr;
            else
                open->text += line + "\n";
        } else if (other) {
            if (t == "```") other = false;
        } else if (t == "```lua" || t == "```kvz" || t.rfind("```file ", 0) == 0) {
            out.push_back({name, n, t.substr(3), ""});
            open = &out.back();
        } else if (t.rfind("```", 0) == 0) {
            other = true;
        }
    }
    return out;
}

std::vector<Example> all_examples()
{
    std::vector<Example> all;
    for (const char *d : kDocs) {
        std::vector<Example> e = examples_of(d);
        all.insert(all.end(), e.begin(), e.end());
    }
    return all;
}

int frames_of(const std::string &text)
{
    std::smatch m;
    static const std::regex re("--[ ]*frames:[ ]*([0-9]+)");
    if (std::regex_search(text, m, re)) return std::stoi(m[1]);
    return 2;
}

// The ceiling of a "-- memory:" line in MiB, or 0 (the default).
unsigned memory_of(const std::string &text)
{
    std::smatch m;
    static const std::regex re("--[ ]*memory:[ ]*([0-9]+)");
    if (std::regex_search(text, m, re)) return (unsigned)std::stoul(m[1]);
    return 0;
}

// The expression of a "-- until:" line, or "".
std::string until_of(const std::string &text)
{
    std::smatch m;
    static const std::regex re("--[ ]*until:[ ]*([^\n]+)");
    if (std::regex_search(text, m, re)) return m[1];
    return "";
}

// A small HTTP server on 127.0.0.1 (a free port): "/hello.json" answers a
// JSON text; "/cut.json" promises a longer body than it sends and closes the
// connection after kCut; anything else gets 404. One connection at a time;
// every wait is bounded, and stop() ends the thread.
struct DocServer {
    static constexpr const char *kBody = "{\"greeting\":\"hello\",\"n\":3}";
    static constexpr const char *kCut = "{\"greeting\":";
    int fd = -1;
    int port = 0;
    std::atomic<bool> stopping{false};
    std::thread thread;

    bool start()
    {
        fd = socket(AF_INET, SOCK_STREAM, 0);
        if (fd < 0) return false;
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof(a);
        if (bind(fd, (sockaddr *)&a, sizeof(a)) != 0 || listen(fd, 8) != 0 ||
            getsockname(fd, (sockaddr *)&a, &len) != 0)
            return false;
        port = ntohs(a.sin_port);
        thread = std::thread([this] {
            while (!stopping.load()) {
                pollfd p = {fd, POLLIN, 0};
                if (poll(&p, 1, 50) <= 0) continue;
                int c = accept(fd, nullptr, nullptr);
                if (c >= 0) serve(c);
            }
        });
        return true;
    }

    void serve(int c)
    {
        std::string req;
        for (int i = 0; i < 100 && req.find("\r\n\r\n") == std::string::npos && !stopping.load(); i++) {
            pollfd p = {c, POLLIN, 0};
            if (poll(&p, 1, 50) <= 0) continue;
            char buf[2048];
            ssize_t n = recv(c, buf, sizeof(buf), 0);
            if (n <= 0) break;
            req.append(buf, (size_t)n);
        }
        bool hello = req.rfind("GET /hello.json ", 0) == 0;
        bool cut = req.rfind("GET /cut.json ", 0) == 0;
        std::string body = hello ? kBody : cut ? kCut : "not here";
        size_t promised = cut ? std::string(kBody).size() : body.size();
        std::string reply = std::string("HTTP/1.1 ") + (hello || cut ? "200 OK" : "404 Not Found") +
                            "\r\nContent-Type: application/json\r\nContent-Length: " + std::to_string(promised) +
                            "\r\nConnection: close\r\n\r\n" + body;
        size_t done = 0;
        while (done < reply.size()) {
            ssize_t n = send(c, reply.data() + done, reply.size() - done, MSG_NOSIGNAL);
            if (n <= 0) break;
            done += (size_t)n;
        }
        close(c);
    }

    void stop()
    {
        stopping.store(true);
        if (thread.joinable()) thread.join();
        if (fd >= 0) close(fd);
        fd = -1;
    }
};

// A VM as the program has it: the built-in TrueType fonts, a service
// registry for the cart's own values with the "http" request interface, and
// the program's delivery of service events.
struct DocExamples : VmFixture {
    kavoz_disp_ttf_lookup_fn saved = nullptr;
    kavoz_svc reg{};
    DocServer server;

    void SetUp() override
    {
        saved = kavoz_disp_get_ttf_lookup();
        kavoz_font_init();
        kavoz_disp_set_ttf_lookup(kavoz_font_ttf_lookup);
        kavoz_svc_init(&reg, 16);
        VmFixture::SetUp();
        vm->registry = &reg;
        kavoz_inf_http_stop(); // the worker is process-wide: start it for this registry
        ASSERT_TRUE(kavoz_install_inf_http(&reg, 10, dir.c_str()));
        kavoz_install_inf_extend(&reg);
        ASSERT_EQ(demosvc_install_wifi(&reg), 0); // makes reg the registry "ex" writes to
        ASSERT_EQ(demosvc_install_sys(&reg), 0);
        ASSERT_TRUE(server.start());
    }

    void TearDown() override
    {
        kavoz_lua_set_mem_ceiling(0);
        kavoz_inf_http_stop();
        server.stop();
        VmFixture::TearDown();
        kavoz_svc_deinit(&reg);
        kavoz_disp_set_ttf_lookup(saved);
    }

    void freshVm()
    {
        newVm("testbios.lua");
        vm->registry = &reg;
    }

    // One frame, then the service events of the frame, as the front end runs them.
    void frame(int i)
    {
        EXPECT_EQ(kavoz_vm_GameStep(vm), 0) << "frame " << i << ": " << lastError();
        kavoz_svc_event ev;
        while (kavoz_svc_get_event(&reg, &ev)) {
            std::string before = lastError();
            kavoz_vm_SvcInd(vm, &ev);
            EXPECT_EQ(lastError(), before) << "_svcind after frame " << i;
        }
    }
};

} // namespace

TEST(DocsFiles, EveryDocumentHasExamples)
{
    for (const char *d : kDocs) {
        EXPECT_FALSE(read_file(kDocsDir + "/" + d).empty()) << d;
        EXPECT_FALSE(examples_of(d).empty()) << d << " has no example";
    }
}

// The reply to "help" shown in debugger.md is the one the debugger sends, to
// the byte (its lines hold tabs).
std::string g_sent;
void keep_sent(const char *b, size_t n) { g_sent.append(b, n); }

TEST(DocsFiles, DebuggerHelpIsTheReplyTheProgramSends)
{
    std::string doc = read_file(kDocsDir + "/debugger.md");
    size_t at = doc.find("```text\n>->help\n");
    ASSERT_NE(at, std::string::npos);
    at += 8;
    size_t end = doc.find("```", at);
    ASSERT_NE(end, std::string::npos);
    std::string shown = doc.substr(at, end - at);

    XLUA::lua_State *L = XLUA::luaL_newstate();
    kavoz_dbg_stat stat;
    g_sent.clear();
    kavoz_dbg_set_sink(keep_sent);
    kavoz_dbg_exec_line(L, &stat, "help");
    kavoz_dbg_set_sink(nullptr);
    XLUA::lua_close(L);
    EXPECT_GT(g_sent.size(), 1000u);
    EXPECT_EQ(shown, g_sent);
}

// Each example loads as a cart, runs its frames without an error and stays
// the running cart (an error would have brought the BIOS cart in).
TEST_F(DocExamples, EveryExampleRunsAndShowsWhatItsTextSays)
{
    std::vector<Example> all = all_examples();
    ASSERT_GT(all.size(), 10u);
    for (const Example &e : all) {
        if (e.lang.rfind("file ", 0) != 0) continue;
        std::string name = e.lang.substr(5);
        if (name.find('/') != std::string::npos)
            std::filesystem::create_directories(dir + name.substr(0, name.find_last_of('/')));
        write(name, e.text);
    }
    const std::string port = "127.0.0.1:" + std::to_string(server.port);
    for (const Example &e : all) {
        if (e.lang.rfind("file ", 0) == 0) continue;
        SCOPED_TRACE(e.file + ":" + std::to_string(e.line));
        freshVm();
        std::string text = std::regex_replace(e.text, std::regex("127\\.0\\.0\\.1:8080"), port);
        std::string cart = "example." + e.lang;
        write(cart, text);
        kavoz_lua_set_mem_ceiling((size_t)memory_of(text) << 20); // 0: the default
        load(cart);
        ASSERT_NE(vm->L, nullptr);
        EXPECT_EQ(vm->biosRunning, 0) << lastError();
        if (vm->biosRunning) continue;
        int frames = frames_of(text);
        for (int i = 0; i < frames && !vm->biosRunning; i++) frame(i + 1);
        std::string until = until_of(text);
        if (!until.empty()) {
            // Bounded: a reply from 127.0.0.1 comes in milliseconds, even under the sanitizers.
            auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(30);
            int i = frames;
            while (!vm->biosRunning && eval(until) != "true" && std::chrono::steady_clock::now() < limit) {
                frame(++i);
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
            }
            EXPECT_EQ(eval(until), "true") << until;
        }
        EXPECT_EQ(vm->biosRunning, 0) << lastError();
    }
}

// Every global a cart can reach (with every module opened) is named in
// api.md as code ("`name(...)`", "`name`" or "`name.field`"); the
// memory-map names are described in carts.md.
TEST_F(DocExamples, ApiReferenceNamesEveryGlobal)
{
    write("probe.lua", R"(
for _, m in ipairs({"mic", "pad", "padmag", "net", "b2d", "sim", "vg"}) do usemod(m) end
names = {}
for k in pairs(_G) do if type(k) == "string" then names[#names + 1] = k end end
table.sort(names)
names = table.concat(names, " ")
function _update() end
function _draw() end
)");
    load("probe.lua");
    ASSERT_NE(vm->L, nullptr);
    ASSERT_EQ(vm->biosRunning, 0) << lastError();
    std::istringstream names(eval("names"));

    // The standard Lua library and the prelude's own bookkeeping.
    static const std::set<std::string> skip = {
        "_G",      "_VERSION", "assert",       "collectgarbage", "error",    "getmetatable", "ipairs",
        "next",    "pairs",    "pcall",        "rawequal",       "rawget",   "rawlen",       "rawset",
        "require", "select",   "setmetatable", "tonumber",       "tostring", "type",         "xpcall",
        "warn",    "package",  "coroutine",    "table",          "string",   "math",         "utf8",
        "debug",   "_update",  "_draw",        "names",          "_ENV",
    };
    std::string api = read_file(kDocsDir + "/api.md");
    std::string carts = read_file(kDocsDir + "/carts.md");
    std::vector<std::string> missing;
    std::string n;
    int seen = 0;
    while (names >> n) {
        seen++;
        if (skip.count(n) || n.rfind("__kavoz_", 0) == 0) continue;
        if (n.rfind("__vm_", 0) == 0) {
            if (carts.find("`" + n + "`") == std::string::npos) missing.push_back(n + " (carts.md)");
            continue;
        }
        bool found = api.find("`" + n + "(") != std::string::npos || api.find("`" + n + "`") != std::string::npos ||
                     api.find("`" + n + ".") != std::string::npos;
        if (!found) missing.push_back(n);
    }
    EXPECT_GT(seen, 300);
    std::string list;
    for (const std::string &m : missing) list += m + " ";
    EXPECT_TRUE(missing.empty()) << missing.size() << " globals are not documented: " << list;
}
