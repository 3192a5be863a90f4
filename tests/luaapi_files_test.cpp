// BIOS file helpers: resource reads and listings, ROM header information and
// configuration files.
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "base/io.h"
#include "luaapi_script_fixture.h"
#include "script/api/files.h"
#include "support/fifo_guard.h"
#include "support/file_size_limit.h"
#include "support/socket_node.h"

namespace {

// Fixture for the file helpers. It gives each test its own save directory and a Lua helper, fmt,
// that turns a __reslist result into sorted "path|type|size" entries joined by semicolons, or
// "none" when the call returned nil. fmt also asserts that each entry's name ends its path, with
// one trailing slash allowed for directories.
struct LuaFiles : ScriptFixture {
    std::string saveDir;

    void SetUp() override
    {
        ScriptFixture::SetUp();
        // Configuration files go to a save directory of their own.
        saveDir = dir + "save/";
        // The directory must not exist yet. If mkdir fails, SetUp stops here before any test body
        // runs.
        ASSERT_EQ(mkdir(saveDir.c_str(), 0755), 0);
        // Points the host's save directory here, so the __cfg calls read and write under save/
        // rather than the cart directory.
        kavoz_str_replace(&fh.saveDir, saveDir.c_str());
        // A Lua helper that lists __reslist results in a stable order.
        ASSERT_EQ(lua("function fmt(t) if t == nil then return 'none' end local o = {} "
                      "for i, e in ipairs(t) do o[i] = e.path .. '|' .. e.type .. '|' .. tostring(e.size) "
                      "assert(e.path:sub(-#e.name - (e.type == 'dir' and 1 or 0)):find(e.name, 1, true)) end "
                      "table.sort(o) return table.concat(o, ';') end"),
                  "");
    }

    // Runs mkdir -p through the shell, so "img/deep" creates both levels. The path is passed
    // unquoted, so it must hold no spaces or shell characters.
    void mkdirs(const std::string &rel) { ASSERT_EQ(system(("mkdir -p " + dir + rel).c_str()), 0); }
};

// Only relative names pass: no ".." anywhere (even "x..y" fails), no leading slash or backslash,
// and neither empty nor null. With a suffix given, the name must end in it. A null suffix accepts
// any ending.
TEST(LuaFileNames, WorkspaceRelativeNamesOnly)
{
    struct {
        const char *name, *suffix;
        bool ok;
    } cases[] = {
        {"a.cfg", ".cfg", true},     {"sub/a.cfg", ".cfg", true},   {"a.txt", ".cfg", false},
        {"../a.cfg", ".cfg", false}, {"a/../b.cfg", ".cfg", false}, {"/etc/a.cfg", ".cfg", false},
        {"\\a.cfg", ".cfg", false},  {"", nullptr, false},          {nullptr, nullptr, false},
        {"res.bin", nullptr, true},  {"x..y", nullptr, false},
    };
    // A null name is printed as "null", since streaming a null char pointer is undefined.
    for (const auto &c : cases)
        EXPECT_EQ(kavoz_lua_files_name_ok(c.name, c.suffix), c.ok) << (c.name ? c.name : "null");
}

// Ranges are 1-based and inclusive, so (2, 4) on "hello world" gives bytes 2 to 4, "ell". An end
// past the file or a negative end reads to the end, and a nil start means 1. A start after the end
// or outside 1 to 11 gives "". Every refusal returns no values at all.
TEST_F(LuaFiles, ResreadSizesRangesAndRefusals)
{
    write("res.txt", "hello world");
    mkdirs("sub");
    write("../outside.txt", "secret");
    // The outside file really exists, so refusing it by relative or absolute path comes from the
    // name check, not from a missing file.
    std::string outside = dir + "../outside.txt";
    run_cases(*this, {
                         {"return __resread('res.txt', 'size')", "11"},
                         {"return __resread('res.txt')", "hello world"},
                         {"return __resread('res.txt', 7)", "world"},
                         {"return __resread('res.txt', 2, 4)", "ell"},
                         {"return __resread('res.txt', 3, 2)", ""},
                         {"return __resread('res.txt', 0)", ""},
                         {"return __resread('res.txt', 12)", ""},
                         {"return __resread('res.txt', 1, 1e9)", "hello world"},
                         {"return __resread('res.txt', 1, -1)", "hello world"},
                         {"return __resread('res.txt', 11, 11)", "d"},
                         {"return __resread('res.txt', nil, 5)", "hello"},
                         {"return select('#', __resread('res.txt', 1, 5, 'fullpath'))", "0"},
                         {"return select('#', __resread('res.txt', 'x'))", "0"},
                         {"return select('#', __resread('missing.txt'))", "0"},
                         {"return select('#', __resread('sub'))", "0"},
                         {"return select('#', __resread(''))", "0"},
                         {"return select('#', __resread())", "0"},
                         {"return select('#', __resread('../outside.txt'))", "0"},
                         {"return select('#', __resread('sub/../res.txt'))", "0"},
                         {(std::string("return select('#', __resread('") + outside + "'))").c_str(), "0"},
                     });
}

TEST_F(LuaFiles, ResreadFindsInMemoryFilesByName)
{
    static const char data[] = "from memory";
    // sizeof counts the terminating NUL, so subtracting one registers 11 bytes. Offset 6 then
    // reads "memory".
    ASSERT_TRUE(kavoz_io_hooktbl_add("__memapi_res.txt", 1, data, sizeof data - 1));
    EXPECT_EQ(lua("return __resread('__memapi_res.txt', 'size'), __resread('__memapi_res.txt', 6)"), "11,memory");
}

// Patterns are split on '|' with empty parts skipped. They are matched case-sensitively, and the
// dot file is not listed. The kind defaults to files; 'dir' and 'all' select more, and an unknown
// kind lists files. Sizes appear only with the fourth argument, and directories end in '/'. A
// 128-star part does not stop the later 'a*' from matching.
TEST_F(LuaFiles, ReslistFiltersKindsAndPaths)
{
    mkdirs("img/deep");
    write("img/a.png", "12345");
    write("img/b.gif", "123");
    write("img/c.txt", "1");
    write("img/.hidden.png", "1");
    write("top.lua", "x");
    run_cases(
        *this,
        {
            {"return fmt(__reslist('*.png|*.gif', 'img', nil, true))", "img/a.png|file|5;img/b.gif|file|3"},
            {"return fmt(__reslist('*.png|*.gif', 'img'))", "img/a.png|file|nil;img/b.gif|file|nil"},
            {"return fmt(__reslist(nil, 'img', 'dir', true))", "img/deep/|dir|nil"},
            {"return fmt(__reslist('', 'img', 'all'))",
             "img/a.png|file|nil;img/b.gif|file|nil;img/c.txt|file|nil;img/deep/|dir|nil"},
            {"return fmt(__reslist('?.png', 'img/'))", "img/a.png|file|nil"},
            {"return fmt(__reslist('*.PNG', 'img'))", ""},
            {"return fmt(__reslist('||*.gif|', 'img'))", "img/b.gif|file|nil"},
            {("return fmt(__reslist('" + std::string(128, '*') + "|a*', 'img'))").c_str(), "img/a.png|file|nil"},
            {"return fmt(__reslist('top*'))", "top.lua|file|nil"},
            {"return fmt(__reslist('*', 'img', 'other'))", "img/a.png|file|nil;img/b.gif|file|nil;img/c.txt|file|nil"},
            {"return fmt(__reslist('*.png', 'img/deep'))", ""},
            {"return fmt(__reslist(nil, '/etc'))", "none"},
            {"return fmt(__reslist(nil, '../'))", "none"},
            {"return fmt(__reslist(nil, 'img/../..'))", "none"},
            {"return fmt(__reslist(nil, 'missing'))", "none"},
            // Non-string arguments are Lua argument errors; numbers are converted.
            {"return (pcall(__reslist, {}))", "false"},
            {"return (pcall(__reslist, nil, true))", "false"},
            {"return (pcall(__reslist, nil, nil, {}))", "false"},
            {"return fmt(__reslist(1))", ""},
        });
}

// Round trip in the save directory. Contents keep embedded NUL bytes (3 bytes for "x\0y"), a
// second write replaces the first, and a table is written as an empty file. After a delete, both a
// read and a second delete return nothing.
TEST_F(LuaFiles, ConfigRoundTripInTheSaveDirectory)
{
    run_cases(*this, {
                         {"return __cfgwrite('a.cfg', 'x\\0y')", "true"},
                         {"local s = __cfgread('a.cfg') return #s, s == 'x\\0y'", "3,true"},
                         {"return __cfgwrite('a.cfg', 'second')", "true"},
                         {"return __cfgread('a.cfg')", "second"},
                         {"return __cfgwrite('e.cfg', {}), __cfgread('e.cfg')", "true,"},
                         {"return __cfgdel('a.cfg')", "true"},
                         {"return select('#', __cfgread('a.cfg'))", "0"},
                         {"return select('#', __cfgdel('a.cfg'))", "0"},
                     });
    // The empty file lands in the save directory, not in the cart directory.
    EXPECT_EQ(access((saveDir + "e.cfg").c_str(), F_OK), 0);
    EXPECT_NE(access((dir + "e.cfg").c_str(), F_OK), 0);
}

// Each refusal returns nothing and changes nothing. The cases are a wrong suffix, an extra third
// or fourth argument, parent steps, an absolute path, a missing subdirectory and a non-string
// name. keep.cfg still reads "kept" at the end.
TEST_F(LuaFiles, ConfigRefusals)
{
    write("save/keep.cfg", "kept");
    write("outside.cfg", "cart dir");
    // The absolute path points into the save directory itself and is still refused, as the later
    // access check shows.
    std::string abs = saveDir + "abs.cfg";
    run_cases(*this, {
                         {"return select('#', __cfgwrite('a.txt', 'd'))", "0"},
                         {"return select('#', __cfgwrite('a.cfg', 'd', 'third'))", "0"},
                         {"return select('#', __cfgwrite('a.cfg', 'd', nil, 'fullpath'))", "0"},
                         {"return select('#', __cfgwrite('../outside.cfg', 'd'))", "0"},
                         {"return select('#', __cfgwrite('sub/../keep.cfg', 'd'))", "0"},
                         {("return select('#', __cfgwrite('" + abs + "', 'd'))").c_str(), "0"},
                         {"return select('#', __cfgwrite('nodir/a.cfg', 'd'))", "0"},
                         {"return select('#', __cfgwrite({}, 'd'))", "0"},
                         {"return select('#', __cfgread('../outside.cfg'))", "0"},
                         {"return select('#', __cfgread('keep.txt'))", "0"},
                         {"return select('#', __cfgdel('keep.cfg', 'x'))", "0"},
                         {"return select('#', __cfgdel('keep.cfg', nil, 'fullpath'))", "0"},
                         {"return select('#', __cfgdel('../outside.cfg'))", "0"},
                         {"return __cfgread('keep.cfg')", "kept"},
                     });
    // access returns -1 here because the refused writes created no file.
    EXPECT_EQ(access((saveDir + "a.cfg").c_str(), F_OK), -1);
    EXPECT_EQ(access(abs.c_str(), F_OK), -1);
    EXPECT_EQ(access((dir + "outside.cfg").c_str(), F_OK), 0);
}

// A FIFO nobody writes to is no file to read, and reading it must not hold
// the cart up.
TEST_F(LuaFiles, FifoIsRefusedWithoutWaiting)
{
    FifoGuard res(dir + "pipe.bin"), cfg(saveDir + "pipe.cfg");
    // Both a whole read and a 'size' query on the FIFO are refused, as is the read through
    // __cfgread.
    run_cases(*this, {
                         {"return select('#', __resread('pipe.bin'))", "0"},
                         {"return select('#', __resread('pipe.bin', 'size'))", "0"},
                         {"return select('#', __cfgread('pipe.cfg'))", "0"},
                     });
    // By the failure messages, a set came flag means the call waited for a writer.
    EXPECT_FALSE(res.came) << "__resread waited for a writer";
    EXPECT_FALSE(cfg.came) << "__cfgread waited for a writer";
}

TEST_F(LuaFiles, ConfigWriteThatCannotCompleteReportsNothing)
{
    // A link to something that takes no file (a socket made here, as a
    // device would be) is refused and left as it is.
    ASSERT_TRUE(make_socket_node(dir + "sock"));
    // sock.cfg is a symlink in the save directory whose target is the socket node.
    ASSERT_EQ(symlink((dir + "sock").c_str(), (saveDir + "sock.cfg").c_str()), 0);
    EXPECT_EQ(lua("return select('#', __cfgwrite('sock.cfg', 'some bytes'))"), "0");
    struct stat st;
    // lstat on the socket path checks that the node is still a socket, so the refused write did
    // not replace it with a regular file.
    ASSERT_EQ(lstat((dir + "sock").c_str(), &st), 0);
    EXPECT_TRUE(S_ISSOCK(st.st_mode));
    // A write cut short (the file-size limit): the bytes never land, the
    // file before them stays.
    write("save/full.cfg", "kept");
    std::string some, more;
    {
        // While limit is in scope, a write over 4 bytes cannot complete, and both writes here
        // exceed it. Results are kept and checked after the block closes, so the assertions and
        // the final read run outside the limit's scope.
        FileSizeLimit limit(4);
        ASSERT_TRUE(limit.set);
        some = lua("return select('#', __cfgwrite('full.cfg', 'some bytes'))");
        more = lua("return select('#', __cfgwrite('full.cfg', string.rep('x', 100000)))");
    }
    EXPECT_EQ(some, "0");
    EXPECT_EQ(more, "0");
    // The old four bytes survive, so a failed write does not truncate or replace the file.
    EXPECT_EQ(lua("return __cfgread('full.cfg')"), "kept");
}

// Builds a 256-byte ROM header with unused bytes zero. The spec id starts at offset 0, the version
// byte is at 15, the style at 16, the name at 32, the author at 64 and the description from 96 to
// the end. Each field must end before the next offset; a description over 160 bytes would grow the
// header past 256.
std::string header(const std::string &spec, int ver, const std::string &style, const std::string &name,
                   const std::string &author, const std::string &desc)
{
    std::string h(256, '\0');
    h.replace(0, spec.size(), spec);
    // The version is one byte. The 250 case reads back as 250, so the reader treats it as
    // unsigned.
    h[15] = static_cast<char>(ver);
    h.replace(16, style.size(), style);
    h.replace(32, name.size(), name);
    h.replace(64, author.size(), author);
    h.replace(96, desc.size(), desc);
    return h;
}

// __cartinfo reports the whole file size and the header fields, with empty fields as nil. A file
// shorter than a header, a .kvz file with a valid header, a missing file, a parent path and no
// argument all return nothing.
TEST_F(LuaFiles, CartinfoReadsTheRomHeader)
{
    std::string desc(127, 'd');
    // 256 header bytes plus 44 padding bytes give the reported size of 300.
    write("g.rom", header("kavoz-4", 3, "dark", "Game", "Me", desc) + std::string(44, 'x'));
    write("nostyle.rom", header("X-200x100_8abc", 250, "", "N", "", ""));
    // 255 bytes, one short of a full header.
    write("short.rom", std::string(255, 'k'));
    write("g.kvz", header("kavoz-4", 3, "dark", "Game", "Me", desc));
    run_cases(
        *this,
        {
            {"local t = __cartinfo('g.rom') return t.size, t.filename, t.specid, t.ver, t.style, t.name, t.author, "
             "#t.desc",
             "300,g.rom,kavoz-4,3,dark,Game,Me,127"},
            {"local t = __cartinfo('nostyle.rom') return t.specid, t.ver, t.style, t.name, t.author, t.desc",
             "X-200x100_8abc,250,nil,N,nil,nil"},
            {"return select('#', __cartinfo('short.rom'))", "0"},
            {"return select('#', __cartinfo('g.kvz'))", "0"},
            {"return select('#', __cartinfo('missing.rom'))", "0"},
            {"return select('#', __cartinfo('../g.rom'))", "0"},
            {"return select('#', __cartinfo())", "0"},
        });
}

} // namespace
