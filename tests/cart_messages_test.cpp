// Error messages of carts name the cart file and its line and are logged
// once; a chunk that fails to load is listed whole, every line numbered.
#include <gtest/gtest.h>
#include <stdio.h>
#include <stdlib.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "cart/build.h"
#include "cart_fixture.h"
#include "support/engine_seams.h"
#include "support/stdout_capture.h"
#include "vm_fixture.h"

namespace {

struct CartMessages : VmFixture {
    static int lines_with(const std::string &text)
    {
        int n = 0;
        for (const auto &l : carttest::LogCapture::lines()) n += l.find(text) != std::string::npos;
        return n;
    }
};

struct Case {
    const char *what;
    std::vector<std::pair<const char *, std::string>> files;
    const char *start;
    bool inCallback;   // the error comes from _update, not from the load
    const char *where; // how the message begins
    const char *text;  // Lua's own words, which must be logged once
    const char *chunk; // the chunk that fails to load, when known exactly
};

// A listing as the rule makes it: every line of the chunk (ending at LF, CR,
// CR LF or LF CR, as Lua counts lines) preceded by "%04d: " and its number,
// cut to 80 characters.
std::string numbered(const std::string &chunk)
{
    std::string out;
    int n = 0;
    for (size_t pos = 0; pos < chunk.size();) {
        size_t end = chunk.find_first_of("\r\n", pos);
        if (end != std::string::npos && end + 1 < chunk.size() && chunk[end + 1] != chunk[end] &&
            (chunk[end + 1] == '\r' || chunk[end + 1] == '\n'))
            ++end;
        end = end == std::string::npos ? chunk.size() : end + 1;
        char head[16];
        snprintf(head, sizeof head, "%04d: ", ++n);
        std::string line = chunk.substr(pos, std::min<size_t>(end - pos, 80));
        out += head + line + (line.empty() || line.back() != '\n' ? "\n" : "");
        pos = end;
    }
    return out;
}

TEST_F(CartMessages, NameTheCartFileAndItsLineOnce)
{
    const Case cases[] = {
        {"syntax error in a text cart",
         {{"game.kvz", "kavoz-4\nname g\n__lua__\nx = 1\nfunction f( return end\n"}},
         "game.kvz",
         false,
         "game.kvz:5:",
         "<name> or '...' expected near 'return'",
         "x = 1\nfunction f( return end\n"},
        {"syntax error after a service section and a data section",
         {{"two.kvz", "kavoz-4\n__svc__\nfunction _initsvc() end\n__gfx__\n0123\n__lua__\n\nlocal = 1\n"}},
         "two.kvz",
         false,
         "two.kvz:8:",
         "<name> expected near '='",
         nullptr},
        {"a section given twice",
         {{"split.kvz", "kavoz-4\n__lua__\na = 1\n__gfx__\n01\n__lua__\nb = 2\nc = nil + 1\n"}},
         "split.kvz",
         false,
         "split.kvz:8:",
         "attempt to perform arithmetic on a nil value",
         nullptr},
        {"an included file: its lines sit at the #include line",
         {{"inc.lua", "y = 1\nz = y .. {}\n"}, {"inc.kvz", "kavoz-4\n__lua__\nx = 1\n#include inc.lua\nw = 3\n"}},
         "inc.kvz",
         false,
         "inc.kvz:4:",
         "attempt to concatenate a table value",
         nullptr},
        {"lines after an include",
         {{"inc.lua", "y = 1\nz = 2\n"}, {"after.kvz", "kavoz-4\n__lua__\n#include inc.lua\nw = 3\nerror('here')\n"}},
         "after.kvz",
         false,
         "after.kvz:5:",
         "here",
         nullptr},
        {"CR LF line ends",
         {{"crlf.kvz", "kavoz-4\r\n__lua__\r\nx = 1\r\n\r\nerror('in crlf lines')\r\n"}},
         "crlf.kvz",
         false,
         "crlf.kvz:5:",
         "in crlf lines",
         "\nx = 1\r\n\r\nerror('in crlf lines')\r\n"},
        {"CR LF line ends and a last #include that adds nothing: the end is where it is with LF",
         {{"empty.lua", ""}, {"crlf2.kvz", "kavoz-4\r\n__lua__\r\nfunction f()\r\n#include empty.lua\r\n"}},
         "crlf2.kvz",
         false,
         "crlf2.kvz:4:",
         "'end' expected",
         "\nfunction f()\r\n\n"},
        {"an error in a callback",
         {{"cb.kvz", "kavoz-4\n__lua__\nfunction _update()\n  nothing()\nend\nfunction _draw() end\n"}},
         "cb.kvz",
         true,
         "cb.kvz:4:",
         "attempt to call a nil value (global 'nothing')",
         nullptr},
        {"a plain Lua file",
         {{"plain.lua", "a = 1\n\nerror('in plain code')\n"}},
         "plain.lua",
         false,
         "plain.lua:3:",
         "in plain code",
         "a = 1\n\nerror('in plain code')\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        newVm("testbios.lua");
        for (const auto &f : c.files) write(f.first, f.second);
        carttest::LogCapture log;
        std::string listing = stdout_of([&] {
            load(c.start);
            if (c.inCallback) {
                ASSERT_EQ(vm->biosRunning, 0) << lastError();
                kavoz_vm_GameStep(vm);
            }
        });
        // What the BIOS shows (a load's error is cleared once the BIOS ran).
        const std::string shown = c.inCallback ? lastError() : eval("seen");
        EXPECT_EQ(shown.rfind(std::string(c.where) + " " + c.text, 0), 0u) << shown;
        EXPECT_EQ(lines_with(c.text), 1) << c.text;
        EXPECT_EQ(lines_with("[string \""), 0);
        if (!c.inCallback) {
            // The whole chunk, every line numbered from 1 with "%04d: ".
            if (c.chunk) {
                const std::string want = numbered(c.chunk);
                EXPECT_EQ(listing.substr(listing.size() - std::min(listing.size(), want.size())), want);
            }
            int expect = 1; // the next number a listing line must carry
            for (size_t pos = 0; pos < listing.size(); pos = listing.find('\n', pos) + 1) {
                char want[16];
                snprintf(want, sizeof want, "%04d: ", expect);
                if (listing.compare(pos, 6, want) == 0) expect++;
                if (listing.find('\n', pos) == std::string::npos) break;
            }
            EXPECT_GT(expect, 2) << listing;
            EXPECT_EQ(listing.find("> "), std::string::npos) << listing;
        }
        if (c.inCallback) kavoz_vm_GameStep(vm);
        EXPECT_EQ(vm->biosRunning, 1);
    }
}

// An error inside the built-in prelude names it as "prelude", not by its
// internal chunk name.
TEST_F(CartMessages, ThePreludeIsNamedPrelude)
{
    newVm("testbios.lua");
    write("pre.lua", "x = 1\ncount(5)\n");
    carttest::LogCapture log;
    stdout_of([&] { load("pre.lua"); });
    const std::string shown = eval("seen");
    EXPECT_EQ(shown.rfind("prelude:", 0), 0u) << shown;
    EXPECT_NE(shown.find("attempt to get length of a number value"), std::string::npos) << shown;
    EXPECT_NE(shown.find("pre.lua:2:"), std::string::npos) << shown; // the traceback names the cart's line
    EXPECT_EQ(lines_with("[string \""), 0);
}

// A message a cart catches names the place the log would: the cart file and
// its line, and "prelude" for the built-in prelude; also inside a coroutine,
// for `error`, for argument errors and for code a cart compiles.
TEST_F(CartMessages, CaughtMessagesNameTheFileLine)
{
    newVm("testbios.lua");
    write("inc.lua", "function inc_fail() local t = nil return t.x end\n");
    write("caught.kvz", "kavoz-4\n__gfx__\n00\n__lua__\n#include inc.lua\n"
                        "_, e1 = pcall(function() local t = nil return t.x end)\n"
                        "_, e2 = pcall(count, 5)\n"
                        "_, e3 = pcall(error, 'mine', 1)\n"
                        "_, e4 = pcall(function() error('lvl') end)\n"
                        "_, e5 = coroutine.resume(coroutine.create(function() local z = nil + 1 end))\n"
                        "_, e6 = pcall(function() sub(nil, {}) end)\n"
                        "_, e7 = pcall(inc_fail)\n"
                        "function _draw() end\n");
    carttest::LogCapture log;
    stdout_of([&] { load("caught.kvz"); });
    ASSERT_EQ(vm->biosRunning, 0) << lastError();
    const struct {
        const char *name, *begins;
    } cases[] = {
        {"e1", "caught.kvz:6: attempt to index a nil value (local 't')"},
        {"e2", "prelude:"},
        {"e3", "mine"},
        {"e4", "caught.kvz:9: lvl"},
        {"e5", "caught.kvz:10: attempt to perform arithmetic on a nil value"},
        {"e6", "caught.kvz:11: bad argument #1 to 'sub'"},
        {"e7", "caught.kvz:5: attempt to index a nil value (local 't')"},
    };
    for (const auto &c : cases) EXPECT_EQ(eval(c.name).rfind(c.begins, 0), 0u) << c.name << ": " << eval(c.name);
    EXPECT_EQ(eval("e2").find("[string"), std::string::npos) << eval("e2");
}

// A ROM's code has no file lines: its messages name the ROM and the section.
TEST_F(CartMessages, ARomNamesItsSection)
{
    EngineSeams seams;
    write("r.kvz", "kavoz-4\n__lua__\nfunction _init()\n  error('from rom')\nend\n");
    // Stored as source, so the code keeps its lines.
    ASSERT_EQ(kavoz_build_rom("r.kvz", dir.c_str(), (dir + "src.rom").c_str(), 0), 0);
    carttest::LogCapture log;
    stdout_of([&] { load("src.rom"); });
    EXPECT_EQ(eval("seen").rfind("src.rom:__lua__:2: from rom", 0), 0u) << eval("seen");
    EXPECT_EQ(lines_with("from rom"), 1);
}

// The ROM build mode names the file line of code that does not compile and
// lists the code, every line numbered.
TEST_F(CartMessages, TheBuildModeNamesTheFileLine)
{
    EngineSeams seams;
    write("bad.kvz", "kavoz-4\n__gfx__\n00\n__lua__\nx = 1\nfunction f( return end\n");
    carttest::LogCapture log;
    std::string out =
        stdout_of([&] { EXPECT_EQ(kavoz_build_rom("bad.kvz", dir.c_str(), (dir + "o.rom").c_str(), 1), -1); });
    EXPECT_NE(out.find("0001: x = 1\n0002: function f( return end\n"), std::string::npos) << out;
    EXPECT_EQ(lines_with("compile error in __lua__ at line 2 (bad.kvz:6): <name> or '...' expected near 'return'"), 1);
    EXPECT_EQ(lines_with("[string \""), 0);
}

} // namespace
