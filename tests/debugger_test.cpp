// The debugger without a socket: line tables, words and numbers, variable
// lists, durations and key names, the reply framing, the breakpoint and
// source commands, value printing and assignment inside a stopped frame,
// breakpoint conditions and stepping, the command lines a client sends, and
// screenshots.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "debug/debugger.h"
#include "display/ram.h"
#include "script/sandbox.h"
#include "support/file_size_limit.h"
#include "vm/vm.h"
#include "vm_fixture.h"

using namespace XLUA;

namespace {

std::string g_out;
void collect(const char *b, size_t n) { g_out.append(b, n); }

// The body of the one frame `raw` holds for `word` (the raw text when it is
// not such a frame).
std::string body_of(const std::string &raw, const std::string &word)
{
    std::string open = ">->" + word + "\n", close = "\n<-<" + word + "\n";
    if (raw.size() < open.size() + close.size() || raw.compare(0, open.size(), open) != 0 ||
        raw.compare(raw.size() - close.size(), close.size(), close) != 0)
        return "<not a frame> " + raw;
    return raw.substr(open.size(), raw.size() - open.size() - close.size());
}

struct Dbg {
    lua_State *L = luaL_newstate();
    kavoz_dbg_stat stat;
    Dbg()
    {
        const luaL_Reg libs[] = {{LUA_GNAME, luaopen_base},          {LUA_LOADLIBNAME, luaopen_package},
                                 {LUA_TABLIBNAME, luaopen_table},    {LUA_STRLIBNAME, luaopen_string}};
        for (const auto &lib : libs) {
            luaL_requiref(L, lib.name, lib.func, 1);
            lua_pop(L, 1);
        }
        // The debug library a cart's state has, which the debugger's own
        // functions work with.
        kavoz_lua_open_cart_debug(L);
        kavoz_dbg_set_sink(collect);
        s_dbg_target = nullptr;
    }
    ~Dbg()
    {
        s_dbg_target = nullptr;
        lua_close(L);
    }
    void add(const std::string &name, const std::string &text)
    {
        stat.files[name] = kavoz_dbg_file(name, text.data(), text.size(), 0);
    }
    void run(const std::string &name, const std::string &text)
    {
        add(name, text);
        ASSERT_EQ(luaL_loadbuffer(L, text.data(), text.size(), name.c_str()), LUA_OK);
        ASSERT_EQ(lua_pcall(L, 0, 0, 0), LUA_OK) << lua_tostring(L, -1);
    }
    // The body of the reply to one command line.
    std::string cmd(const std::string &line)
    {
        g_out.clear();
        kavoz_dbg_exec_line(L, &stat, line);
        return body_of(g_out, kavoz_dbg_split_words(line)[0]);
    }
};

// The hook of these tests: calls `onLine` at every line of the chunk "t",
// re-arming itself afterwards (a stop without a client arms the count hook).
std::function<void(lua_State *, int)> g_onLine;
void test_hook(lua_State *L, lua_Debug *ar)
{
    lua_getinfo(L, "Sl", ar);
    if (std::string(ar->source) == "t" && g_onLine) g_onLine(L, ar->currentline);
    lua_sethook(L, test_hook, LUA_MASKLINE, 0);
}

void run_hooked(Dbg &d, const std::string &text, std::function<void(lua_State *, int)> onLine)
{
    d.add("t", text);
    g_onLine = std::move(onLine);
    ASSERT_EQ(luaL_loadbuffer(d.L, text.data(), text.size(), "t"), LUA_OK);
    lua_sethook(d.L, test_hook, LUA_MASKLINE, 0);
    int st = lua_pcall(d.L, 0, 0, 0);
    lua_sethook(d.L, nullptr, 0, 0);
    g_onLine = nullptr;
    ASSERT_EQ(st, LUA_OK) << lua_tostring(d.L, -1);
}

// How many times running `text` (as chunk "t") stops at a breakpoint.
int breakpoint_stops(Dbg &d, const std::string &text)
{
    int stops = 0;
    run_hooked(d, text, [&](lua_State *L, int) {
        g_out.clear();
        kavoz_dbg_loop_bp(L, &d.stat);
        stops += g_out.find(">->@") != std::string::npos;
    });
    return stops;
}

} // namespace

TEST(DebuggerText, LineTablesCountLikeLua)
{
    struct Case {
        const char *text;
        std::vector<std::string> lines;
    } cases[] = {
        {"", {}},
        {"a", {"a"}},
        {"a\nb\n", {"a\n", "b\n"}},
        {"a\r\nb", {"a\r\n", "b"}},
        {"a\n\rb", {"a\n\r", "b"}},
        {"a\r\rb", {"a\r", "\r", "b"}},
        {"a\n\n", {"a\n", "\n"}},
    };
    for (const auto &c : cases) {
        kavoz_dbg_file f("x", c.text, strlen(c.text), 0);
        EXPECT_EQ(f.lines, c.lines) << c.text;
    }
    kavoz_dbg_file cut("x", "abcdef\nxy", 9, 3);
    EXPECT_EQ(cut.lines, (std::vector<std::string>{"abc", "xy"}));

    // Line k of the table is the line Lua reports as k.
    Dbg d;
    std::string text = "local a = 1\r\nlocal b = 2\r\n\r\nreturn debug.getinfo(1, 'l').currentline\r\n";
    d.add("crlf", text);
    ASSERT_EQ(luaL_loadbuffer(d.L, text.data(), text.size(), "crlf"), LUA_OK);
    ASSERT_EQ(lua_pcall(d.L, 0, 1, 0), LUA_OK);
    int line = (int)lua_tointeger(d.L, -1);
    std::string code;
    ASSERT_TRUE(get_file_code(&d.stat, "crlf", line, &code));
    EXPECT_EQ(code, "return debug.getinfo(1, 'l').currentline\r");
}

TEST(DebuggerText, WordsListsDurationsAndKeys)
{
    EXPECT_EQ(kavoz_dbg_split_words("  b  x:1\tif "), (std::vector<std::string>{"b", "x:1", "if"}));
    EXPECT_TRUE(kavoz_dbg_split_words(" \t ").empty());
    EXPECT_EQ(kavoz_dbg_atoi("-12ab"), -12);
    EXPECT_EQ(kavoz_dbg_atoi("x"), 0);

    struct ListCase {
        const char *text;
        int result;
        std::set<std::string> vars;
        const char *rest;
    } lists[] = {
        {"[b, a ,a] a+b", 0, {"a", "b"}, " a+b"},
        {"[] 1", 0, {}, " 1"},
        {"[ , x,] y", 0, {"x"}, " y"},
        {"a]", -1, {}, ""},
        {"[a", -1, {}, ""},
    };
    for (const auto &c : lists) {
        std::set<std::string> vars;
        std::string rest;
        EXPECT_EQ(get_input_val(c.text, &vars, &rest), c.result) << c.text;
        if (c.result == 0) {
            EXPECT_EQ(vars, c.vars) << c.text;
            EXPECT_EQ(rest, c.rest) << c.text;
        }
    }

    struct DurCase {
        const char *word;
        int fps;
        bool ok;
        int frames;
    } durs[] = {
        {"500ms", 30, true, 15}, {"500MS", 30, true, 15}, {"5ms", 30, true, 1}, {"0ms", 30, true, 1},
        {"1000ms", 0, true, 30}, {"1000Ms", 60, true, 60}, {"30", 30, true, 30}, {"7x", 30, true, 7},
        {"ms", 30, false, 0},    {"A", 30, false, 0},      {"xms", 30, false, 0},
    };
    for (const auto &c : durs) {
        int32_t frames = -99;
        EXPECT_EQ(kavoz_dbg_parse_duration(c.word, c.fps, &frames), c.ok) << c.word;
        if (c.ok) EXPECT_EQ(frames, c.frames) << c.word;
    }

    EXPECT_EQ(kavoz_dbg_keystr(0), "-");
    EXPECT_EQ(kavoz_dbg_keystr(0x24), "A LEFT ");
    EXPECT_EQ(kavoz_dbg_keystr(0xff), "X Y A B CENTER LEFT RIGHT SYS ");
    struct KeyCase {
        const char *word;
        bool pad, ok;
        uint32_t bits;
    } keys[] = {
        {"left", false, true, 0x20}, {"SYS", false, true, 0x80},  {"0x11", false, true, 0x11},
        {"010", false, true, 8},     {"START", false, false, 0},  {"start", true, true, 0x8},
        {"x", true, true, 0x100},    {"menu", true, true, 0x10000}, {"L4", true, false, 0},
    };
    for (const auto &c : keys) {
        uint32_t bits = 0;
        EXPECT_EQ(kavoz_dbg_key_bits(c.word, c.pad, &bits), c.ok) << c.word;
        if (c.ok) EXPECT_EQ(bits, c.bits) << c.word;
    }
}

TEST(DebuggerCommands, FramingSourceAndBreakpoints)
{
    Dbg d;
    d.run("__lua__", "x = 1\n\nfunction g()\n  return 2\nend\ntbl = {inner = {h = g}}\n");

    g_out.clear();
    kavoz_dbg_exec_line(d.L, &d.stat, "zzz");
    EXPECT_EQ(g_out, ">->zzz\n\n<-<zzz\n");
    g_out.clear();
    kavoz_dbg_exec_line(d.L, &d.stat, "test");
    EXPECT_EQ(g_out, ">->test\nTEST");
    g_out.clear();
    kavoz_dbg_exec_line(d.L, &d.stat, "  \t ");
    EXPECT_EQ(g_out, "");

    struct Case {
        const char *line, *body;
    } cases[] = {
        {"src", "File\tLines\n__lua__\t6\n"},
        {"src __lua__", "__lua__:6\nx = 1\n\nfunction g()\n  return 2\nend\ntbl = {inner = {h = g}}\n"},
        {"src nope", "nope:0\n"},
        {"b", "breakpoint need file:line\n"},
        {"b __lua__:2", "there is no code at __lua__:2"},
        {"b __lua__:99", "there is no code at __lua__:99"},
        {"b __lua__:x:1", "there is no code at __lua__:0"},
        {"b __lua__:1", "Breakpoint 0 at file __lua__, line 1, if \ncode: x = 1"},
        {"b __lua__:4 if [a] a > 1", "Breakpoint 1 at file __lua__, line 4, if  a > 1\ncode:   return 2"},
        {"b __lua__:4 when a", "eg: b test.lua:33 if [a,b] a + b == 10 "},
        {"b __lua__:4 if a > 1", "eg: b test.lua:33 if [a,b] a + b == 10 "},
        {"b g", "Breakpoint 1 at file __lua__, line 4, if \ncode:   return 2"},
        {"b tbl.inner.h", "Breakpoint 1 at file __lua__, line 4, if \ncode:   return 2"},
        {"b __lua__:6 if", "Breakpoint 2 at file __lua__, line 6, if \ncode: tbl = {inner = {h = g}}"},
        {"b nosuch", "can not find function nosuch"},
        {"b x.y", "can not find table x"},
        {"b tbl.inner.z", "can not find function z"},
        {"dis 1", "disable breakpoint 1\n"},
        {"dis 7", "disable breakpoint 7\n"},
        {"i b", "Num\tEnb\tWhat\tHit\tIf\n0\ty\t__lua__:1\t0\t\n1\tn\t__lua__:4\t0\t\n2\ty\t__lua__:6\t0\t\n"},
        {"en", "enable all breakpoint\n"},
        {"d 0", "delete breakpoint 0\n"},
        {"b __lua__:1", "Breakpoint 3 at file __lua__, line 1, if \ncode: x = 1"},
        {"i b", "Num\tEnb\tWhat\tHit\tIf\n1\ty\t__lua__:4\t0\t\n2\ty\t__lua__:6\t0\t\n3\ty\t__lua__:1\t0\t\n"},
        {"d", "delete all breakpoint\n"},
        {"i b", "Num\tEnb\tWhat\tHit\tIf\n"},
        {"i", "info need param\n"},
        {"i what", "param not support\n"},
        {"n", ""},
        {"f", "frame need param\n"},
        {"f 1", "need in step mode\n"},
        {"l", "need in step mode\n"},
        {"p x", "need in step mode\n"},
        {"p", "print need param\n"},
        {"r", "r need param\n"},
        {"set", "set need param\n"},
        {"bt", ""},
    };
    for (const auto &c : cases) EXPECT_EQ(d.cmd(c.line), c.body) << c.line;
    // The condition function carries the breakpoint's own number.
    lua_getglobal(d.L, "__xlua_debug_if1");
    EXPECT_TRUE(lua_isfunction(d.L, -1));
    lua_pop(d.L, 1);
}

// The function the debugger looks globals and fields up with is one a cart
// can reach (debug.getinfo from its __index, which the lookup runs): it takes
// its table and key as any Lua function would.
TEST(DebuggerCommands, TheLookupFunctionTakesValuesOnly)
{
    Dbg d;
    d.run("g", "setmetatable(_G, {__index = function(_, k) if rawget(_G, 'CAUGHT') == nil then "
               "local i = debug.getinfo(2, 'f') rawset(_G, 'CAUGHT', i and i.func or false) end end})\n");
    d.cmd("b nosuchfn");
    d.run("h", "assert(type(CAUGHT) == 'function')\n"
               "R1 = pcall(CAUGHT, {}, {})\n"
               "R2 = pcall(CAUGHT, 5, 1)\n"
               "local ok, v = pcall(CAUGHT, {x = 7}, 'x') R3 = ok and v\n");
    lua_getglobal(d.L, "R1");
    EXPECT_TRUE(lua_toboolean(d.L, -1)); // t[{}] is nil, no error
    lua_getglobal(d.L, "R2");
    EXPECT_FALSE(lua_toboolean(d.L, -1)); // a number has no fields
    lua_getglobal(d.L, "R3");
    EXPECT_EQ(lua_tointeger(d.L, -1), 7);
    lua_pop(d.L, 3);
}

TEST(DebuggerCommands, HelpIsTheCommandListAndNothingMore)
{
    Dbg d;
    for (const char *word : {"help", "h"}) {
        std::string body = d.cmd(word);
        // A blank line, then 62 lines from the command list to the shot examples.
        EXPECT_EQ(std::count(body.begin(), body.end(), '\n'), 63) << word;
        EXPECT_EQ(body.substr(0, 16), "\nhelp commands:\n") << word;
        const std::string last = "\teg: shot /tmp/a.bmp  (md5 of pixel data included in reply)\n";
        ASSERT_GE(body.size(), last.size()) << word;
        EXPECT_EQ(body.substr(body.size() - last.size()), last) << word;
        EXPECT_NE(body.find("\n\teg: set [obj] obj.name=\"ads\"\n"), std::string::npos) << word;
    }
}

TEST(DebuggerCommands, ValuesOfAStoppedFrame)
{
    Dbg d;
    d.stat.paused = 1;
    const std::string text = "local up = 10\n"
                             "local function f(a)\n"
                             "  local n, s = 5, 'hi'\n"
                             "  local t = {b = {c = 'x'}}\n"
                             "  local long, nl = string.rep('y', 300), 'a\\nb'\n"
                             "  local v = 1\n"
                             "  do local v = 2\n"
                             "    result = n + up + v\n"
                             "  end\n"
                             "  return t\n"
                             "end\n"
                             "f(1)\n";
    struct Case {
        const char *line, *body;
    } cases[] = {
        {"p n", "5"},
        {"p s", "\"hi\""},
        {"p t", "\"b\": \n  \"c\": '\"x\"'\n"},
        {"p nl", "\"a\\nb\""},
        {"p up", "10"},
        {"p v", "2"},
        {"p nosuch", "nil"},
        {"p [t] t.b.c", "\"x\""},
        {"p [t] t.b", "\"c\": '\"x\"'\n"},
        {"p [zz] zz", "can not find val zz"},
        {"set n = 7", "set ok\n"},
        {"p [n] n", "7"},
        {"set v=3", "set ok\n"},
        {"set up=11", "set ok\n"},
        {"set gg = 4", "set ok\n"},
        {"set [t] t.b.c='z'", "set ok\n"},
        {"p [t] t.b.c", "\"z\""},
        {"set n", "param is xxx=xxx\n"},
        {"r rr = n or 42", ""}, // plain code sees globals only
        {"r [n] rr2 = n", ""},
        {"bt", "0 in f at t:8\n1 in ? at t:12\n"},
        {"f 1", "#1 ? at t:12\n12 f(1)\n"},
        {"p up", "11"},
        {"f 9", "frame set fail 9\n"},
        {"f 0", "#0 f at t:8\n8     result = n + up + v\n"},
        {"l 1", "0007:  do local v = 2\n0008>    result = n + up + v\n0009:  end\n"},
    };
    std::vector<std::string> got;
    bool done = false;
    run_hooked(d, text, [&](lua_State *L, int line) {
        if (line != 8 || done) return;
        done = true;
        for (const auto &c : cases) got.push_back(d.cmd(c.line));
        got.push_back(d.cmd("p long"));
        got.push_back(d.cmd("r error('boom')"));
        got.push_back(d.cmd("p 1 +"));
        got.push_back(d.cmd("i local"));
    });
    ASSERT_EQ(got.size(), std::size(cases) + 4);
    for (size_t i = 0; i < std::size(cases); i++) EXPECT_EQ(got[i], cases[i].body) << cases[i].line;
    EXPECT_EQ(got[std::size(cases)], "\"" + std::string(250, 'y') + "...\"");
    EXPECT_NE(got[std::size(cases) + 1].find("boom"), std::string::npos);
    EXPECT_NE(got[std::size(cases) + 2].find("unexpected symbol"), std::string::npos);
    EXPECT_NE(got[std::size(cases) + 3].find("\"up\": 11\n"), std::string::npos) << got.back();
    EXPECT_EQ(got[std::size(cases) + 3].find("(for"), std::string::npos);
    // Both locals named v were set, and the global assignments happened.
    lua_getglobal(d.L, "result");
    EXPECT_EQ(lua_tointeger(d.L, -1), 7 + 11 + 3);
    const char *globals[][2] = {{"gg", "4"}, {"rr", "42"}, {"rr2", "7"}};
    for (auto &g : globals) {
        lua_getglobal(d.L, g[0]);
        EXPECT_STREQ(lua_tostring(d.L, -1), g[1]) << g[0];
    }
}

// A listing of tables nested deep stops once it is longer than 1 MiB, at
// whatever depth it is: the text is built once, not again at every level.
TEST(DebuggerCommands, DeepTablesListWithinTheLimit)
{
    Dbg d;
    d.stat.paused = 1;
    const int depth = 1500; // its whole listing would be about 2.3 MB
    const std::string text = "local t = {} local c = t\n"
                             "for i = 1, " +
                             std::to_string(depth) +
                             " do c.a = {} c = c.a end\n"
                             "result = t\n";
    std::vector<std::string> got;
    run_hooked(d, text, [&](lua_State *L, int line) {
        if (line == 3 && got.empty())
            for (const char *l : {"p t", "i local"}) got.push_back(d.cmd(l));
    });
    ASSERT_EQ(got.size(), 2u);
    for (const auto &body : got) {
        EXPECT_GT(body.size(), 1024u * 1024u);
        EXPECT_LE(body.size(), 1024u * 1024u + 2 * depth + 64);
        EXPECT_EQ(body.substr(body.size() - 3), "...");
    }
    // The first lines are what they would be at any size.
    const std::string first = "\"a\": \n  \"a\": \n    \"a\": \n";
    EXPECT_EQ(got[0].substr(0, first.size()), first);
    EXPECT_NE(got[1].find("  \"t\": \n    \"a\": \n      \"a\": \n"), std::string::npos) << got[1].substr(0, 80);
}

// `i local` lists the locals under "loc" first, then the upvalues under
// "up"; a function that reads globals has the upvalue _ENV, which would list
// every global: it is left out (as _G is).
TEST(DebuggerCommands, LocalListLeavesOutTheEnvironment)
{
    Dbg d;
    d.stat.paused = 1;
    const std::string text = "gvalue = 5\n"
                             "local k = 3\n"
                             "function cb(a)\n"
                             "  local x = a + gvalue + k\n"
                             "  return x\n"
                             "end\n"
                             "function plain(a)\n"
                             "  local y = a + gvalue\n"
                             "  return y\n"
                             "end\n"
                             "cb(1)\n"
                             "plain(2)\n";
    std::vector<std::string> got;
    run_hooked(d, text, [&](lua_State *, int line) {
        if (line == 5 || line == 9) got.push_back(d.cmd("i local"));
    });
    ASSERT_EQ(got.size(), 2u);
    for (const std::string &body : got) {
        EXPECT_EQ(body.find("_ENV"), std::string::npos) << body;
        EXPECT_EQ(body.find("gvalue"), std::string::npos) << body;
        EXPECT_EQ(body.find("\"cb\""), std::string::npos) << body;
        EXPECT_EQ(body.rfind("\"loc\": \n", 0), 0u) << body;
    }
    EXPECT_NE(got[0].find("  \"a\": 1\n"), std::string::npos) << got[0];
    EXPECT_NE(got[0].find("  \"x\": 9\n"), std::string::npos) << got[0];
    EXPECT_NE(got[0].find("\n\"up\": \n  \"k\": 3\n"), std::string::npos) << got[0];
    EXPECT_EQ(got[1], "\"loc\": \n  \"a\": 2\n  \"y\": 7\n\"up\": \n");
}

TEST(DebuggerStops, ConditionsDecideBreakpointHits)
{
    const std::string text = "local total = 0\n"
                             "for i = 1, 5 do\n"
                             "  total = total + i\n"
                             "end\n";
    struct Case {
        const char *cond;
        int stops;
        const char *message; // sent before the breakpoint line, or ""
    } cases[] = {
        {"", 5, ""},
        {" if [i] i % 2 == 0", 2, ""},
        {" if [i] false", 0, ""},
        {" if [zz] true", 0, ""},
        {" if [] 5", 5, "breakpoint if val return str 5"},
        {" if [] nil", 5, "breakpoint if val type is nil"},
        {" if [] error('bad')", 5, "breakpoint if val return str "},
    };
    for (const auto &c : cases) {
        Dbg d;
        d.add("t", text);
        EXPECT_EQ(d.cmd(std::string("b t:3") + c.cond).substr(0, 12), "Breakpoint 0") << c.cond;
        std::string all;
        int stops = 0;
        run_hooked(d, text, [&](lua_State *L, int) {
            g_out.clear();
            kavoz_dbg_loop_bp(L, &d.stat);
            if (g_out.find(">->@\n") != std::string::npos) {
                stops++;
                all += g_out;
                d.cmd("c");
            }
        });
        EXPECT_EQ(stops, c.stops) << c.cond;
        EXPECT_EQ(d.stat.breakpoints[0].hits, c.stops) << c.cond;
        if (c.stops) {
            std::string expect = std::string(c.message);
            EXPECT_EQ(all.find(expect), 0u) << all;
            EXPECT_NE(all.find("Breakpoint 0, ? at t:3\n>->@\n? at t:3\n0003>  total = total + i\n<-<@\n"),
                      std::string::npos)
                << all;
        }
    }
    // A disabled breakpoint never stops.
    Dbg d;
    d.add("t", text);
    d.cmd("b t:3");
    d.cmd("dis");
    EXPECT_EQ(breakpoint_stops(d, text), 0);
}

// A cart whose globals raise errors when read or written (a metatable on
// _G): the commands that look globals up answer with what went wrong, and
// neither the program (outside any Lua call) nor the cart's running code
// gets the error.
TEST(DebuggerCommands, GlobalsThatRaiseErrorsGetAnAnswer)
{
    Dbg d;
    d.run("g", "tbl = setmetatable({}, {__index = function(t, k) error('no field ' .. k) end})\n"
               "setmetatable(_G, {__index = function(t, k) error('no global ' .. k) end,\n"
               "                  __newindex = function(t, k) error('read-only ' .. k) end})\n");
    const std::string text = "local a = 1\n"
                             "local b = a + 1\n"
                             "return b\n";
    d.add("t", text);
    struct Case {
        const char *line, *holds;
    } cases[] = {
        {"b nosuchfn", "no global nosuchfn"},
        {"b tbl.fn", "no field fn"},
        {"b t:2 if [a] a > 0", "read-only __xlua_debug_if0"},
        {"i local", "get __xlua_printstackvar fail\n"},
    };
    for (const auto &c : cases) {
        std::string body = d.cmd(c.line);
        EXPECT_NE(body.find(c.holds), std::string::npos) << c.line << ": " << body;
    }
    // A condition whose function the cart took away, met inside the cart's code.
    lua_rawgeti(d.L, LUA_REGISTRYINDEX, LUA_RIDX_GLOBALS);
    lua_getmetatable(d.L, -1);
    lua_pushnil(d.L);
    lua_setfield(d.L, -2, "__newindex");
    lua_pop(d.L, 2);
    EXPECT_EQ(d.cmd("b t:2 if [a] a > 0").substr(0, 12), "Breakpoint 0");
    lua_pushnil(d.L);
    lua_setglobal(d.L, "__xlua_debug_if0");
    EXPECT_EQ(breakpoint_stops(d, text), 0);
}

TEST(DebuggerStops, StepsOverIntoAndOut)
{
    const std::string text = "local function g(x)\n"
                             "  local y = x * 2\n"
                             "  return y\n"
                             "end\n"
                             "local a = g(1)\n"
                             "local b = g(2)\n"
                             "done = a + b\n";
    // Runs the script paused from its start, answering every stop with the
    // command `step(stop index, line)`; returns the lines it stopped at.
    auto session = [&](std::function<std::string(int, int)> step) {
        Dbg d;
        kavoz_dbg_cmd_pause(&d.stat);
        std::vector<int> lines;
        run_hooked(d, text, [&](lua_State *L, int line) {
            g_out.clear();
            kavoz_dbg_loop_bp(L, &d.stat);
            if (g_out.find(">->@") == std::string::npos) return;
            lines.push_back(line);
            d.cmd(step((int)lines.size() - 1, line));
        });
        return lines;
    };
    auto in = [](const std::vector<int> &v, int x) { return std::find(v.begin(), v.end(), x) != v.end(); };

    std::vector<int> over = session([](int, int) { return "n"; });
    EXPECT_FALSE(in(over, 2) || in(over, 3));
    EXPECT_TRUE(in(over, 5) && in(over, 6) && in(over, 7));
    EXPECT_TRUE(std::is_sorted(over.begin(), over.end()));

    std::vector<int> into = session([](int, int) { return "s"; });
    EXPECT_EQ(std::count(into.begin(), into.end(), 2), 2);
    EXPECT_EQ(std::count(into.begin(), into.end(), 3), 2);

    // Finishing from inside g goes back to the main chunk, and "c" runs to the end.
    std::vector<int> out = session([](int, int line) { return line == 2 ? "fin" : line >= 5 && line < 7 ? "s" : "n"; });
    auto two = std::find(out.begin(), out.end(), 2);
    ASSERT_NE(two, out.end());
    ASSERT_NE(two + 1, out.end());
    EXPECT_TRUE(*(two + 1) >= 5);
    std::vector<int> cont = session([](int, int) { return "c"; });
    EXPECT_EQ(cont.size(), 1u);
}

// A pause reaches a running cart wherever it is: it stops at the next line,
// also deep inside calls.
TEST(DebuggerStops, PauseStopsAtTheNextLineAtAnyDepth)
{
    const std::string text = "local function inner(n)\n"
                             "  local x = 0\n"
                             "  for i = 1, n do\n"
                             "    x = x + i\n"
                             "  end\n"
                             "  return x\n"
                             "end\n"
                             "local function outer() return inner(3) + 1 end\n"
                             "total = outer()\n";
    struct Case {
        int pauseAt;    // line whose event sends the pause
        bool continued; // the cart had been stopped and continued before
        int stopAt;     // where it stops
    } cases[] = {{2, false, 3}, {4, true, 3}, {9, false, 8}};
    for (const auto &c : cases) {
        Dbg d;
        if (c.continued) {
            d.stat.stopFile = "t", d.stat.stopLine = 9, d.stat.stopDepth = 0;
            d.cmd("c");
        }
        int stopped = 0;
        bool sent = false;
        run_hooked(d, text, [&](lua_State *L, int line) {
            if (stopped) return;
            g_out.clear();
            kavoz_dbg_loop_bp(L, &d.stat);
            if (g_out.find(">->@") != std::string::npos) {
                stopped = line;
                d.cmd("c");
            }
            if (!sent && line == c.pauseAt) {
                sent = true;
                EXPECT_EQ(d.cmd("pause"), "");
            }
        });
        EXPECT_EQ(stopped, c.stopAt) << "pause at line " << c.pauseAt;
    }
}

// Command lines from what a client sends, in whatever pieces it arrives.
// Lines longer than the limit are dropped whole, through their line end.
TEST(DebuggerTransport, CommandLinesAndOverlongLines)
{
    const size_t limit = 8;
    const std::string longWord(limit + 1, 'x');
    struct Case {
        std::string input;
        std::vector<std::string> lines; // the non-empty lines taken
    } cases[] = {
        {"c\r\nbt\n\rl 3\rsrc\n", {"c", "bt", "l 3", "src"}},
        {"12345678\nc\n", {"12345678", "c"}},
        {longWord + "\nc\n", {"c"}},
        {longWord + " c\nbt\n", {"bt"}},
        {longWord + longWord + "r x=1\r\nbt\n", {"bt"}},
        {"bt\n" + longWord + longWord + "\nr x=1", {"bt"}},
        {"bt\n" + longWord + longWord, {"bt"}},
    };
    for (const auto &c : cases)
        for (size_t piece : {(size_t)1, (size_t)2, (size_t)3, (size_t)7, c.input.size()}) {
            kavoz_dbg_linebuf buf(limit);
            std::vector<std::string> got;
            std::string line;
            for (size_t at = 0; at < c.input.size(); at += piece) {
                buf.feed(c.input.data() + at, std::min(piece, c.input.size() - at));
                while (buf.take(&line))
                    if (!line.empty()) got.push_back(line);
                EXPECT_LE(buf.pending(), c.input.size());
            }
            EXPECT_EQ(got, c.lines) << c.input << " in pieces of " << piece;
            // What stays is at most one unfinished line within the limit.
            EXPECT_LE(buf.pending(), limit) << c.input << " in pieces of " << piece;
        }
}

// Random bytes in random pieces: the lines taken are exactly the finished
// non-empty lines within the limit, and nothing more is ever kept.
TEST(DebuggerTransport, FuzzedClientBytes)
{
    const size_t limit = 16;
    const char alphabet[] = {'a', 'b', ' ', '\r', '\n', '\0', (char)0xff};
    uint32_t seed = 777;
    auto rnd = [&](uint32_t n) {
        seed = seed * 1103515245u + 12345u;
        return (seed >> 8) % n;
    };
    size_t taken = 0;
    for (int round = 0; round < 3000; round++) {
        std::string input;
        for (uint32_t n = rnd(120); n > 0; n--) {
            char ch = alphabet[rnd(rnd(3) ? 3 : sizeof alphabet)];
            input.append(rnd(8) == 0 ? rnd(3 * limit) : 1, ch);
        }
        std::vector<std::string> expect;
        std::string run;
        for (char ch : input) {
            if (ch != '\r' && ch != '\n') {
                run.push_back(ch);
                continue;
            }
            if (!run.empty() && run.size() <= limit) expect.push_back(run);
            run.clear();
        }
        kavoz_dbg_linebuf buf(limit);
        std::vector<std::string> got;
        std::string line;
        for (size_t at = 0; at < input.size();) {
            size_t n = std::min<size_t>(1 + rnd(40), input.size() - at);
            buf.feed(input.data() + at, n);
            at += n;
            while (buf.take(&line))
                if (!line.empty()) got.push_back(line);
            ASSERT_LE(buf.pending(), limit) << round;
        }
        ASSERT_EQ(got, expect) << round;
        taken += got.size();
    }
    EXPECT_GT(taken, 1000u);
}

TEST(DebuggerInput, InjectionCommandsAndFrames)
{
    kavoz_dbg_stat stat;
    kavoz_dbg_set_sink(collect);
    auto cmd = [&](const std::string &line) {
        g_out.clear();
        kavoz_dbg_exec_line(nullptr, &stat, line);
        return body_of(g_out, kavoz_dbg_split_words(line)[0]);
    };
    struct Case {
        const char *line, *body;
    } cases[] = {
        {"btn", "KDown=0x00 KHeld=0x00 [-] inj=0x00 left=0\n"},
        {"btn 30", "btn need keys\n"},
        {"btn FOO 3", "btn: unknown key name\n"},
        {"btn left a 500ms", "btn inj=0x24 [A LEFT ] left=15\n"},
        {"btn 0x3 4", "btn inj=0x03 [X Y ] left=4\n"},
        {"btn 0", "btn inject off\n"},
        {"padset", "inj: p0=0x0 left=0\ninj: p1=0x0 left=0\n"},
        {"padset 2 A", "padset: bad player\n"},
        {"padset -1 A", "padset: bad player\n"},
        {"padset 1 start up 10", "padset p1 inj=0x18 left=10\n"},
        {"padset 1 0", "padset inject off\n"},
        {"padset 0 A", "padset p0 inj=0x1 left=-1\n"},
        {"mouse 5", "mouse need x y [btn] [dur]\n"},
        {"mouse 100 200", "mouse inj=100,200 btn=0x00 left=-1\n"},
        {"mouse 1 2 1 30", "mouse inj=1,2 btn=0x01 left=30\n"},
        {"mouse", "mouse=1,2 btn=0x01 inj=on left=30\n"},
        {"mouse 0", "mouse inject off\n"},
        {"key abcdefghijklmnopqrstuvwxyz0123456789 5", "key inj='abcdefghijklmnopqrstuvwxyz01234' left=5\n"},
        {"key 0", "key inject off\n"},
        {"key", "key inj='' left=0\n"},
        {"input?", "no vm\n"},
        {"vm", "vm need idx (see vmlist)\n"},
        {"vm 0", "vm: bad idx\n"},
        {"vmlist", "idx\tcart\tframe\ttarget\n(no target yet: first running vm claims)\n"},
        {"shot", "shot: no vm display\n"},
    };
    for (const auto &c : cases) EXPECT_EQ(cmd(c.line), c.body) << c.line;
}

TEST(DebuggerInput, InjectedItemsCountDownPerFrame)
{
    static kavoz_vm vm; // zeroed: the application only reads the frame counter and writes the input
    kavoz_dbg_stat stat;
    stat.vm = &vm;
    vm.targetFps = 30;
    kavoz_dbg_set_sink(collect);
    for (const char *line : {"btn X Y 30", "padset 1 B 3", "mouse 7 8 1", "key q 2"}) kavoz_dbg_exec_line(nullptr, &stat, line);
    struct Seen {
        int held = 0, pressed = 0, pad = 0, mouse = 0, key = 0;
    } seen;
    for (uint32_t f = 1; f <= 40; f++) {
        vm.frameCount = f;
        vm.input = kavoz_input{};
        kavoz_dbg_input_apply(&stat);
        kavoz_dbg_input_apply(&stat); // a second read in one frame counts nothing
        if (vm.input.held == 0x03) {
            seen.held++;
            EXPECT_EQ(vm.input.repeat[0], seen.held);
            EXPECT_EQ(vm.input.repeat[1], seen.held);
        }
        if (vm.input.pressed == 0x03) seen.pressed++;
        if (vm.input.pads[1].buttons == 0x2 && vm.input.pads[1].connected) seen.pad++;
        if (vm.input.x == 7 && vm.input.y == 8 && vm.input.mouseButtons == 1) seen.mouse++;
        if (vm.input.key == 1 && vm.input.keyText && std::string(vm.input.keyText) == "q") seen.key++;
    }
    // N frames hold on N - 1; no duration holds until turned off.
    EXPECT_EQ(seen.held, 29);
    EXPECT_EQ(seen.pressed, 1);
    EXPECT_EQ(seen.pad, 2);
    EXPECT_EQ(seen.mouse, 40);
    EXPECT_EQ(seen.key, 1);
}

// Hostile command lines: random words and junk, in and out of step mode and
// inside a stopped frame, never crash and always get one well-formed frame.
TEST(DebuggerCommands, FuzzedCommandLines)
{
    const char *const words[] = {"c", "n", "s", "fin", "bt", "f", "l", "src", "b", "i", "dis", "en", "d", "p",
                                 "set", "r", "btn", "padset", "mouse", "key", "input?", "vm", "vmlist", "h", "x?"};
    const char *const args[] = {"0",     "-1",       "99999999999", "[",   "]",    "[a,b]",   "if",   "x:y:z", "__lua__:1",
                                "t:2",   "a.b.c",    "=",           "0x",  "ms",   "500ms",   "a=1",  "local", "b",
                                "A",     "LEFT",     "[]",          "::",  "1e9",  "\"",      "'",    "(",     "%s%n",
                                "[a",    "a]",       "{",           "..",  "#",    "0xffffffff", "4294967296ms", ""};
    uint32_t seed = 12345;
    auto rnd = [&](uint32_t n) {
        seed = seed * 1103515245u + 12345u;
        return (seed >> 8) % n;
    };
    Dbg d;
    d.add("t", "local a = 1\nlocal b = {a = a}\nreturn b\n");
    d.add("__lua__", "x = 1\n");
    auto burst = [&](lua_State *L, int count) {
        for (int i = 0; i < count; i++) {
            std::string line = words[rnd(std::size(words))];
            for (uint32_t k = rnd(6); k > 0; k--) line += std::string(" ") + args[rnd(std::size(args))];
            if (rnd(4) == 0) line += std::string(rnd(300), (char)('!' + rnd(90)));
            g_out.clear();
            kavoz_dbg_exec_line(L, &d.stat, line);
            std::string word = kavoz_dbg_split_words(line)[0];
            ASSERT_EQ(g_out.compare(0, word.size() + 4, ">->" + word + "\n"), 0) << line;
            ASSERT_EQ(g_out.compare(g_out.size() - word.size() - 5, std::string::npos, "\n<-<" + word + "\n"), 0) << line;
        }
    };
    burst(d.L, 1500);
    d.stat.paused = 1;
    burst(d.L, 1500);
    run_hooked(d, "local a = 1\nlocal b = {a = a}\nreturn b\n", [&](lua_State *L, int line) {
        d.stat.paused = 1;
        if (line == 2) burst(L, 2000);
    });
}

namespace {

// A shot into a pseudo-terminal the test opens (a character device, as
// /dev/null is): its name in *tty, the bytes the other end reads in
// *taken, the reply in *reply. The shot runs in a child process, which can
// never make the terminal its controlling one.
bool shot_into_terminal(kavoz_dbg_stat *stat, const std::string &dir, std::string *tty, std::string *taken,
                        std::string *reply)
{
    int master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0 || !ptsname(master)) return false;
    *tty = ptsname(master);
    // Held open while the shot is read, so that the reading end never
    // sees the terminal hang up; raw, so that the bytes pass unchanged.
    int other = open(tty->c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    termios raw;
    if (other < 0 || tcgetattr(other, &raw) != 0) return false;
    cfmakeraw(&raw);
    if (tcsetattr(other, TCSANOW, &raw) != 0) return false;
    pid_t pid = fork();
    if (pid == 0) {
        alarm(60);
        g_out.clear();
        kavoz_dbg_cmd_shot(stat, "shot " + *tty);
        std::ofstream(dir + "reply", std::ios::binary) << g_out;
        _exit(0);
    }
    // Everything the shot wrote is waiting once the child has ended: read
    // until then, and on until nothing is left.
    bool ended = false;
    int status = 0;
    for (;;) {
        pollfd p = {master, POLLIN, 0};
        char buf[4096];
        ssize_t n = poll(&p, 1, 100) > 0 ? read(master, buf, sizeof buf) : 0;
        if (n > 0) {
            taken->append(buf, (size_t)n);
            continue;
        }
        if (ended) break;
        ended = waitpid(pid, &status, WNOHANG) == pid;
    }
    close(other);
    close(master);
    std::ifstream f(dir + "reply", std::ios::binary);
    reply->assign(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

} // namespace

// A shot replaces its file whole or leaves it as it was: a write cut short
// (here by the file-size limit) answers the failure, keeps the file before
// it and leaves nothing beside it.
using DebuggerShot = VmFixture;
TEST_F(DebuggerShot, AShotThatCannotBeWrittenLeavesTheFileBeforeIt)
{
    write("c.kvz", "kavoz-PICO8\n__lua__\nfunction _draw() cls(1) end\n");
    kavoz_vm_LoadCartFile(vm, "c.kvz", false);
    ASSERT_TRUE(vm->ram && vm->ram->def);
    kavoz_dbg_stat stat;
    stat.vm = vm;
    kavoz_dbg_set_sink(collect);
    const std::string path = dir + "s.bmp";
    write("s.bmp", "the picture before");
    auto files = [&] {
        std::string out;
        for (const char *ls = "ls -A "; FILE *f = popen((ls + dir).c_str(), "r");) {
            char line[256];
            while (fgets(line, sizeof line, f)) out += line;
            pclose(f);
            break;
        }
        return out;
    };
    const std::string before = files();
    g_out.clear();
    {
        FileSizeLimit limit(1000);
        ASSERT_TRUE(limit.set);
        kavoz_dbg_cmd_shot(&stat, "shot " + path);
    }
    EXPECT_EQ(g_out, "shot: write fail(bad bpp or path)\n");
    std::ifstream f(path, std::ios::binary);
    std::string kept((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    EXPECT_TRUE(kept == "the picture before") << kept.size() << " bytes: " << kept.substr(0, 2);
    EXPECT_EQ(files(), before);
    // Without the limit the shot replaces the file.
    g_out.clear();
    kavoz_dbg_cmd_shot(&stat, "shot " + path);
    EXPECT_EQ(g_out.compare(0, 6 + path.size(), "shot: " + path), 0) << g_out;
    std::ifstream g(path, std::ios::binary);
    std::string now((std::istreambuf_iterator<char>(g)), std::istreambuf_iterator<char>());
    ASSERT_GT(now.size(), 54u);
    EXPECT_EQ(now.substr(0, 2), "BM");
    EXPECT_EQ(files(), before);
    // A device (such as /dev/null, here a terminal of the test's own) takes
    // the shot as it is; a pipe or a folder where the file should be is
    // refused, never waited on.
    std::string tty, taken, reply;
    ASSERT_TRUE(shot_into_terminal(&stat, dir, &tty, &taken, &reply));
    const std::string said = "shot: " + tty + " 128x";
    EXPECT_EQ(reply.compare(0, said.size(), said), 0) << reply;
    EXPECT_TRUE(taken == now) << taken.size() << " bytes";
    ASSERT_EQ(mkfifo((dir + "pipe").c_str(), 0600), 0);
    ASSERT_EQ(mkdir((dir + "folder").c_str(), 0700), 0);
    for (const char *name : {"pipe", "folder"}) {
        g_out.clear();
        kavoz_dbg_cmd_shot(&stat, "shot " + dir + name);
        EXPECT_EQ(g_out, "shot: write fail(bad bpp or path)\n") << name;
    }
}
