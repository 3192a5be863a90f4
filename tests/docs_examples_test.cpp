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
// - A ```kvz block is a whole text cart, run as "example.kvz" the same way.
// - Blocks with another or no language are not run (shell lines, replies).
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "svc/registry.h"
#include "text/font_draw.h"
#include "text/truetype.h"
#include "vm_fixture.h"


namespace {

struct Example {
    std::string file; // document name, "api.md"
    int line;         // line of the opening fence
    std::string lang; // "lua" or "kvz"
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
        } else if (t == "```lua" || t == "```kvz") {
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

// A VM as the program has it: the built-in TrueType fonts and a service
// registry for the cart's own values.
struct DocExamples : VmFixture {
    kavoz_disp_ttf_lookup_fn saved = nullptr;
    kavoz_svc reg{};

    void SetUp() override
    {
        saved = kavoz_disp_get_ttf_lookup();
        kavoz_font_init();
        kavoz_disp_set_ttf_lookup(kavoz_font_ttf_lookup);
        kavoz_svc_init(&reg, 16);
        VmFixture::SetUp();
        vm->registry = &reg;
    }

    void TearDown() override
    {
        VmFixture::TearDown();
        kavoz_svc_deinit(&reg);
        kavoz_disp_set_ttf_lookup(saved);
    }

    void freshVm()
    {
        newVm("testbios.lua");
        vm->registry = &reg;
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

// Each example loads as a cart, runs its frames without an error and stays
// the running cart (an error would have brought the BIOS cart in).
TEST_F(DocExamples, EveryExampleRunsAndShowsWhatItsTextSays)
{
    std::vector<Example> all = all_examples();
    ASSERT_GT(all.size(), 10u);
    for (const Example &e : all) {
        SCOPED_TRACE(e.file + ":" + std::to_string(e.line));
        freshVm();
        std::string cart = "example." + e.lang;
        write(cart, e.text);
        load(cart);
        ASSERT_NE(vm->L, nullptr);
        EXPECT_EQ(vm->biosRunning, 0) << lastError();
        if (vm->biosRunning) continue;
        int frames = frames_of(e.text);
        for (int i = 0; i < frames; i++) {
            EXPECT_EQ(kavoz_vm_GameStep(vm), 0) << "frame " << i + 1 << ": " << lastError();
            if (vm->biosRunning) break;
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
