/*
 * Exercises the desktop save store and cart listing on a real temporary directory. Records are
 * written and read as key.rec files joined directly onto the directory string, and reads return
 * whole 4-byte words. Keys that would leave the directory, bad arguments and files that are not
 * regular all fail. TempWorkspace supplies the directory and filler files, and HostWithLists
 * supplies a kavoz_host whose cartDir and cartList the listing reads, with extra names placed
 * before the files found on disk.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "host/store.h"
#include "support/fifo_guard.h"
#include "support/temp_dir.h"
#include "vm/host.h"

namespace {

struct TempWorkspace : TempDir {
    TempWorkspace() : TempDir("kavoz_store") {}
    void file(const std::string &name, size_t bytes = 1)
    {
        std::ofstream(dir + name, std::ios::binary) << std::string(bytes, 'x');
    }
};

// Overwrites the base with a value-initialised kavoz_host before setting cartList and cartDir, so
// every other host field starts zeroed. The destructor clears the list before freeing its item
// buffer, then sets cartDir back to null.
struct HostWithLists : kavoz_host {
    HostWithLists(const std::string &dir)
    {
        *static_cast<kavoz_host *>(this) = kavoz_host{};
        kavoz_array_init(&cartList, free, 5);
        kavoz_str_replace(&cartDir, dir.c_str());
    }
    ~HostWithLists()
    {
        kavoz_array_clr(&cartList);
        free(cartList.items);
        kavoz_str_replace(&cartDir, nullptr);
    }
};

std::vector<std::string> names(kavoz_array *list)
{
    std::vector<std::string> out;
    for (uint64_t i = 0; i < list->count; i++) out.push_back((const char *)kavoz_array_get(list, i));
    return out;
}

TEST(HostStoreTest, CartDataRoundTrip)
{
    TempWorkspace ws;
    uint8_t data[1024];
    // Because 31 is odd, i*31+7 runs through all 256 byte values in every 256 indexes, so a
    // shifted read fails memcmp.
    for (int i = 0; i < 1024; i++) data[i] = (uint8_t)(i * 31 + 7);
    ASSERT_TRUE(kavoz_host_store_write(ws.dir.c_str(), "hiscore", data, sizeof data));

    struct stat st;
    ASSERT_EQ(stat((ws.dir + "hiscore.rec").c_str(), &st), 0);
    EXPECT_EQ(st.st_size, 1024);

    uint8_t back[1024] = {};
    EXPECT_EQ(kavoz_host_store_read(ws.dir.c_str(), "hiscore", back, sizeof back), 1024);
    EXPECT_EQ(0, memcmp(back, data, sizeof data));

    // Writing fewer bytes truncates the file.
    ASSERT_TRUE(kavoz_host_store_write(ws.dir.c_str(), "hiscore", data, 8));
    // Cleared first, so a 0 at back[8] shows that the second read stopped after the 8 truncated
    // bytes.
    memset(back, 0, sizeof back);
    EXPECT_EQ(kavoz_host_store_read(ws.dir.c_str(), "hiscore", back, sizeof back), 8);
    EXPECT_EQ(back[8], 0);
}

// Reads round down to whole 4-byte words. A 1022-byte file gives 1020 and leaves the 0xEE fill at
// index 1020, a 7-byte buffer takes 4, and a negative size reads 0.
TEST(HostStoreTest, ReadsWholeWordsOnly)
{
    TempWorkspace ws;
    ws.file("odd.rec", 1022);
    std::vector<uint8_t> buf(1024, 0xEE);
    EXPECT_EQ(kavoz_host_store_read(ws.dir.c_str(), "odd", buf.data(), 1024), 1020);
    EXPECT_EQ(buf[1019], 'x');
    EXPECT_EQ(buf[1020], 0xEE);
    // A buffer of 7 bytes takes one word.
    EXPECT_EQ(kavoz_host_store_read(ws.dir.c_str(), "odd", buf.data(), 7), 4);
    EXPECT_EQ(kavoz_host_store_read(ws.dir.c_str(), "odd", buf.data(), -4), 0);
}

TEST(HostStoreTest, MissingFileAndBadKeys)
{
    TempWorkspace ws;
    uint8_t buf[16];
    EXPECT_EQ(kavoz_host_store_read(ws.dir.c_str(), "nothing", buf, 16), -1);
    EXPECT_EQ(kavoz_host_store_read(nullptr, "k", buf, 16), -1);
    EXPECT_EQ(kavoz_host_store_read(ws.dir.c_str(), nullptr, buf, 16), -1);
    // A key names a file inside the save directory, never a path out of it.
    EXPECT_FALSE(kavoz_host_store_write(ws.dir.c_str(), "../escape", buf, 16));
    EXPECT_FALSE(kavoz_host_store_write(ws.dir.c_str(), "a/b", buf, 16));
    EXPECT_FALSE(kavoz_host_store_write(ws.dir.c_str(), "a\\b", buf, 16));
    EXPECT_EQ(kavoz_host_store_read(ws.dir.c_str(), "../escape", buf, 16), -1);
    EXPECT_FALSE(kavoz_host_store_write(ws.dir.c_str(), "neg", buf, -1));
    EXPECT_FALSE(kavoz_host_store_write(ws.dir.c_str(), "null", nullptr, 4));
    EXPECT_FALSE(kavoz_host_store_write((ws.dir + "no/such/dir/").c_str(), "k", buf, 16));
    EXPECT_TRUE(kavoz_host_store_write(ws.dir.c_str(), "empty", nullptr, 0));
    EXPECT_EQ(kavoz_host_store_read(ws.dir.c_str(), "empty", buf, 16), 0);
    // No regular file, no save: a folder, and a FIFO nobody writes to, which
    // must not hold the cart up.
    ASSERT_EQ(mkdir((ws.dir + "folder.rec").c_str(), 0755), 0);
    EXPECT_EQ(kavoz_host_store_read(ws.dir.c_str(), "folder", buf, 16), -1);
    FifoGuard fifo(ws.dir + "pipe.rec");
    EXPECT_EQ(kavoz_host_store_read(ws.dir.c_str(), "pipe", buf, 16), -1);
    EXPECT_FALSE(fifo.came) << "reading the FIFO waited for a writer";
}

// Only .kvz and .rom files count; the hidden file, notes.txt, the .bak name and the folder named
// folder.kvz are left out. Extra names come first in the order added, and disk names follow in no
// fixed order, hence the set check. extra.kvz, which is also on disk, appears once, giving 4
// entries.
TEST(HostStoreTest, CartListExtraNamesThenCartFiles)
{
    TempWorkspace ws;
    ws.file("game.kvz");
    ws.file("built.rom");
    ws.file("extra.kvz");
    ws.file(".hidden.kvz");
    ws.file("notes.txt");
    ws.file("game.kvz.bak");
    mkdir((ws.dir + "folder.kvz").c_str(), 0755);

    HostWithLists host(ws.dir);
    ASSERT_TRUE(kavoz_host_store_add_cart(&host, "extra.kvz"));
    ASSERT_TRUE(kavoz_host_store_add_cart(&host, "virtual.lua"));

    kavoz_array list;
    kavoz_array_init(&list, free, 4);
    EXPECT_EQ(kavoz_host_store_cart_list(&host, &list), 0);
    std::vector<std::string> got = names(&list);
    ASSERT_EQ(got.size(), 4u);
    EXPECT_EQ(got[0], "extra.kvz");
    EXPECT_EQ(got[1], "virtual.lua");
    EXPECT_EQ(std::set<std::string>(got.begin() + 2, got.end()), (std::set<std::string>{"game.kvz", "built.rom"}));

    // No name empties the extra list.
    kavoz_array_clr(&list);
    ASSERT_TRUE(kavoz_host_store_add_cart(&host, nullptr));
    kavoz_host_store_cart_list(&host, &list);
    // With the extras gone, the disk alone gives game.kvz, built.rom and extra.kvz.
    EXPECT_EQ(list.count, 3u);
    kavoz_array_clr(&list);
    free(list.items);
}

// A cartDir that cannot be opened leaves only the extra names in the list.
TEST(HostStoreTest, UnreadableCartDirGivesOnlyExtraNames)
{
    HostWithLists host("/nonexistent/kavoz/dir/");
    kavoz_host_store_add_cart(&host, "x.kvz");
    kavoz_array list;
    kavoz_array_init(&list, free, 4);
    kavoz_host_store_cart_list(&host, &list);
    EXPECT_EQ(names(&list), std::vector<std::string>{"x.kvz"});
    kavoz_array_clr(&list);
    free(list.items);
}

} // namespace

namespace {

// A save through a symbolic link lands only in a file of the save directory
// that a cart may write; the others, and a link to no file, stay untouched.
TEST(HostStoreTest, SavesThroughLinksStayInTheWorkspace)
{
    TempWorkspace ws;
    const std::string save = ws.dir + "work/";
    ASSERT_EQ(mkdir(save.c_str(), 0755), 0);
    ws.file("outside.rec");
    ws.file("work/x.rom");
    ws.file("work/real.rec");
    // Only the link to real.rec, a .rec file inside the save directory, may be written. The other
    // links point outside it, at a .rom file, or at no file.
    const struct {
        const char *key, *to;
        bool saved;
    } cases[] = {{"out", "../outside.rec", false},
                 {"rom", "x.rom", false},
                 {"dangling", "made.rec", false},
                 {"in", "real.rec", true}};
    for (const auto &c : cases) {
        ASSERT_EQ(symlink(c.to, (save + c.key + ".rec").c_str()), 0) << c.key;
        EXPECT_EQ(kavoz_host_store_write(save.c_str(), c.key, "save", 4), c.saved) << c.key;
    }
    struct stat st;
    // The targets that were refused must still hold the single byte that TempWorkspace::file
    // wrote.
    for (const char *f : {"outside.rec", "work/x.rom"}) {
        ASSERT_EQ(stat((ws.dir + f).c_str(), &st), 0) << f;
        EXPECT_EQ(st.st_size, 1) << f;
    }
    // The refused save through the dangling link must not have created made.rec.
    EXPECT_NE(lstat((save + "made.rec").c_str(), &st), 0);
    ASSERT_EQ(stat((save + "real.rec").c_str(), &st), 0);
    EXPECT_EQ(st.st_size, 4);
}

} // namespace
