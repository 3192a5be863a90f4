/*
 * Tests the I/O layer: a hook table of named entries that are opened in place of files or when a
 * file is missing, file and memory streams driven through an ops table, a gzip-aware file reader,
 * zlib one-shot and streaming wrappers, and mapping of files and entries. The tests show the
 * lookup order: a positive-priority entry is used before the file on disk, and a zero-priority one
 * only once the file is gone. The IoTest fixture makes a temporary directory and reinitialises the
 * hook table before and after each test, so entries added in one test are gone in the next; it
 * also finishes logging at the end. Helpers build gzip data, reproducible sample bytes and edited
 * gzip trailers.
 */
#include <gtest/gtest.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>
#include <zlib.h>

#include <memory>
#include <random>
#include <string>
#include <vector>

#include "base/io.h"
#include "base/log.h"
#include "support/temp_dir.h"

namespace {

using Bytes = std::vector<uint8_t>;

Bytes gzip(const Bytes &in)
{
    z_stream s = {};
    // windowBits 31 is zlib's 15-bit window plus 16, which asks for a gzip header and trailer
    // instead of the zlib wrapper.
    EXPECT_EQ(deflateInit2(&s, 9, Z_DEFLATED, 31, 8, Z_DEFAULT_STRATEGY), Z_OK);
    // deflateBound plus 32 bytes of slack lets one Z_FINISH call finish the whole stream, which
    // the next check relies on.
    Bytes out(deflateBound(&s, in.size()) + 32);
    s.next_in = const_cast<Bytef *>(in.data());
    s.avail_in = in.size();
    s.next_out = out.data();
    s.avail_out = out.size();
    EXPECT_EQ(deflate(&s, Z_FINISH), Z_STREAM_END);
    out.resize(s.total_out);
    deflateEnd(&s);
    return out;
}

Bytes sample(size_t n, unsigned seed = 1)
{
    Bytes b(n);
    std::mt19937 rng(seed);
    // The 14-character alphabet gives repetitive but varied bytes, and a fixed seed makes each
    // sample the same on every run.
    for (auto &c : b) c = "kavoz console "[rng() % 14]; // compressible, not trivial
    return b;
}

void set_trailer(Bytes &gz, uint32_t size)
{
    // Writes the little-endian 32-bit uncompressed size that ends a gzip stream; for example 20001
    // (0x4E21) becomes 21 4E 00 00.
    for (int i = 0; i < 4; i++) gz[gz.size() - 4 + i] = uint8_t(size >> (8 * i));
}

class IoTest : public ::testing::Test {
protected:
    std::unique_ptr<TempDir> root;
    std::string dir; // root's directory without the trailing slash
    void SetUp() override
    {
        root = std::make_unique<TempDir>("kavoz_io_test");
        // TempDir's path ends in a slash, which is stripped here so file() can join names with
        // one.
        dir = root->dir.substr(0, root->dir.size() - 1);
        // The hook table is shared state, reset here and again in TearDown.
        kavoz_io_hooktbl_init();
    }
    void TearDown() override
    {
        kavoz_io_hooktbl_init();
        root.reset();
        kavoz_log_finish();
    }
    std::string file(const std::string &name, const std::string &content)
    {
        std::string p = dir + "/" + name;
        FILE *f = fopen(p.c_str(), "wb");
        fwrite(content.data(), 1, content.size(), f);
        fclose(f);
        return p;
    }
    std::string file(const std::string &name, const Bytes &b) { return file(name, std::string(b.begin(), b.end())); }
    static std::string read_all(kavoz_io *io)
    {
        std::string s;
        // A 7-byte buffer forces many small reads, so chunk boundaries in the streams get
        // exercised.
        char buf[7];
        size_t n;
        while ((n = io->ops->Read(io, buf, 1, sizeof buf)) > 0) s.append(buf, n);
        return s;
    }
    // opens, reads everything, closes and frees; "<null>" when the open fails
    static std::string open_read(const char *name, const std::string &path, const char *mode = "rb")
    {
        kavoz_io *io = kavoz_io_open(name, path.c_str(), mode);
        if (!io) return "<null>";
        std::string s = read_all(io);
        io->ops->Close(io);
        // Open allocates the stream object, so it is closed first and then freed separately.
        kavoz_free(io);
        return s;
    }
};

TEST(IoCheck, FileNames)
{
    struct {
        const char *path, *suffix;
        bool ok;
    } cases[] = {
        {"pic.png", ".png", true},   {"PIC.PNG", ".png", false},  {"a/b.lua", nullptr, true},
        {"../x.png", ".png", false}, {"a..b.png", ".png", false}, {"a/../b", nullptr, false},
        {nullptr, nullptr, false},   {"png", ".png", false},
    };
    // The cases show that the suffix check is case-sensitive, that any '..' is refused even inside
    // a name, that a name equal to the suffix is refused and that a null path fails.
    for (const auto &c : cases) EXPECT_EQ(kavoz_io_checkfilename(c.path, c.suffix), c.ok) << (c.path ? c.path : "null");
}

TEST_F(IoTest, PositivePriorityWinsOverTheFileOthersAreFallbacks)
{
    static const char mem[] = "from memory";
    std::string path = file("cart.lua", "from file");
    // At priority 1 the entry is taken even though the file exists.
    ASSERT_TRUE(kavoz_io_hooktbl_add("cart.lua", 1, mem, strlen(mem)));
    EXPECT_EQ(open_read("cart.lua", path), "from memory");

    // Adding the same name again replaces the entry; at priority 0 the file on disk wins while it
    // exists, and the entry is the fallback once the file is removed.
    ASSERT_TRUE(kavoz_io_hooktbl_add("cart.lua", 0, mem, strlen(mem))); // replaces
    EXPECT_EQ(open_read("cart.lua", path), "from file");
    unlink(path.c_str());
    EXPECT_EQ(open_read("cart.lua", path), "from memory");
    // An unknown name with a missing file fails, and so does a null name.
    EXPECT_EQ(open_read("other.lua", path), "<null>");
    EXPECT_EQ(open_read(nullptr, path), "<null>");

    uint64_t len = 0;
    // The table hands back the caller's own pointer, so added buffers have to outlive their
    // entries.
    EXPECT_EQ(kavoz_io_hooktbl_get("cart.lua", &len), mem);
    EXPECT_EQ(len, strlen(mem));
    // A missing name returns null and sets the length to 0.
    EXPECT_EQ(kavoz_io_hooktbl_get("none", &len), nullptr);
    EXPECT_EQ(len, 0u);
    EXPECT_FALSE(kavoz_io_hooktbl_add("", 1, mem, 1));
    EXPECT_FALSE(kavoz_io_hooktbl_add(nullptr, 1, mem, 1));
}

TEST_F(IoTest, ReadOnlyEntriesRefuseWriteModes)
{
    static const char mem[] = "bios";
    ASSERT_TRUE(kavoz_io_hooktbl_add("__bios.lua", 1, mem, 4));
    // Every mode that writes, r+ included, is refused for a plain memory entry; reading works even
    // though the path does not exist.
    for (const char *mode : {"wb", "w", "ab", "r+", "rb+"})
        EXPECT_EQ(kavoz_io_open("__bios.lua", "/nonexistent/x", mode), nullptr) << mode;
    kavoz_io *io = kavoz_io_open("__bios.lua", "/nonexistent/x", "rb");
    ASSERT_NE(io, nullptr);
    EXPECT_EQ(io->ops->Size(io), 4u);
    // Writing through a read-only entry stream reports zero items.
    EXPECT_EQ(io->ops->Write(io, "XX", 1, 2), 0u);
    EXPECT_EQ(read_all(io), "bios");
    io->ops->Close(io);
    // After Close the stream reports not OK and Size gives KAVOZ_IO_ERR, but the object itself
    // still has to be freed.
    EXPECT_FALSE(io->ops->IsOK(io));
    EXPECT_EQ(io->ops->Size(io), KAVOZ_IO_ERR);
    kavoz_free(io);
    // The entry's bytes are unchanged by the refused write.
    EXPECT_STREQ(mem, "bios");
}

TEST_F(IoTest, RedirectEntriesOpenTheirTarget)
{
    std::string target = file("real.txt", "redirected");
    // A redirect entry opens its target path instead of the path passed to open.
    ASSERT_TRUE(kavoz_io_hooktbl_add_file("alias.txt", 1, target.c_str(), 0));
    EXPECT_EQ(open_read("alias.txt", dir + "/alias.txt"), "redirected");
    EXPECT_FALSE(kavoz_io_hooktbl_add_file("x", 1, "", 0));
    ASSERT_TRUE(kavoz_io_hooktbl_add_file("gone.txt", 1, (dir + "/missing").c_str(), 0));
    // A redirect to a missing file fails even though the path passed in exists, so the priority-1
    // entry is not skipped.
    EXPECT_EQ(open_read("gone.txt", target), "<null>");
}

TEST_F(IoTest, FileStreamOperations)
{
    std::string path = file("f.bin", "0123456789");
    kavoz_io io;
    kavoz_io_fs_Init(&io);
    // A freshly initialised file stream is closed: reads give 0 and Size gives the error value.
    EXPECT_FALSE(io.ops->IsOK(&io));
    EXPECT_EQ(io.ops->Read(&io, nullptr, 1, 1), 0u);
    EXPECT_EQ(io.ops->Size(&io), KAVOZ_IO_ERR);
    ASSERT_TRUE(kavoz_io_fs_Open(&io, path.c_str(), "rb"));
    // Whence 0, 1 and 2 count from the start, the current position and the end; any other value,
    // such as 7 below, is an error.
    EXPECT_EQ(io.ops->Seek(&io, 3, 0), 3u);
    EXPECT_EQ(io.ops->Size(&io), 10u);
    char c;
    EXPECT_EQ(io.ops->Read(&io, &c, 1, 1), 1u); // position kept by Size
    EXPECT_EQ(c, '3');
    // Two bytes before the end of the 10-byte file is offset 8.
    EXPECT_EQ(io.ops->Seek(&io, -2, 2), 8u);
    EXPECT_EQ(io.ops->Seek(&io, 0, 7), KAVOZ_IO_ERR);
    // Opening a stream that is already open reopens it at offset 0.
    ASSERT_TRUE(kavoz_io_fs_Open(&io, path.c_str(), "rb")); // reopens
    EXPECT_EQ(io.ops->Seek(&io, 0, 1), 0u);
    io.ops->Close(&io);
    EXPECT_FALSE(kavoz_io_fs_Open(&io, (dir + "/missing").c_str(), "rb"));
}

TEST_F(IoTest, MemoryStreamSeekReadWrite)
{
    char data[] = "abcdefgh";
    kavoz_io io;
    // A writable view of the 8 bytes with a maximum of 0, so writes cannot grow it.
    kavoz_io_mem_OpenEx(&io, data, 8, true, 0);
    // Seeks clamp into the buffer: -5 gives 0, 100 gives 8, 3 back from 8 gives 5, and one before
    // the end gives 7.
    EXPECT_EQ(io.ops->Seek(&io, -5, 0), 0u);
    EXPECT_EQ(io.ops->Seek(&io, 100, 0), 8u);
    EXPECT_EQ(io.ops->Seek(&io, -3, 1), 5u);
    EXPECT_EQ(io.ops->Seek(&io, -1, 2), 7u);
    testing::internal::CaptureStdout();
    // An invalid whence returns the error value and logs its arguments to stdout.
    EXPECT_EQ(io.ops->Seek(&io, 1, 3), KAVOZ_IO_ERR);
    EXPECT_NE(testing::internal::GetCapturedStdout().find("ERROR: Kavoz: seek arg 1 3\r\n"), std::string::npos);

    io.ops->Seek(&io, 0, 0);
    char out[8];
    // From offset 0, two 3-byte items are read, leaving the position at 6.
    EXPECT_EQ(io.ops->Read(&io, out, 3, 2), 2u);
    EXPECT_EQ(io.ops->Read(&io, out, 3, 2), 0u); // 2 bytes left: consumed, not counted
    EXPECT_EQ(io.ops->Seek(&io, 0, 1), 8u);
    io.ops->Seek(&io, 0, 0);
    // SIZE_MAX / 2 times 4 overflows size_t, so nothing is read; an item size of 0 reads nothing
    // either.
    EXPECT_EQ(io.ops->Read(&io, out, SIZE_MAX / 2, 4), 0u); // size overflow
    EXPECT_EQ(io.ops->Read(&io, out, 0, 4), 0u);

    io.ops->Seek(&io, 6, 0);
    EXPECT_EQ(io.ops->Write(&io, "XYZ", 1, 3), 2u); // cut to what fits
    EXPECT_EQ(std::string(data, 8), "abcdefXY");
    io.ops->Seek(&io, 5, 0);
    // From offset 5 only 3 bytes remain, so one 2-byte item is written and the Y at offset 7 is
    // left as it is.
    EXPECT_EQ(io.ops->Write(&io, "1234", 2, 2), 1u); // whole items only
    EXPECT_EQ(std::string(data, 8), "abcde12Y");
}

TEST_F(IoTest, MemoryStreamGrowsUpToItsMaximum)
{
    auto *buf = static_cast<uint8_t *>(malloc(4));
    memcpy(buf, "abcd", 4);
    kavoz_io io;
    // With a maximum of 10, writes past the current 4 bytes extend the stream up to 10 bytes.
    kavoz_io_mem_OpenEx(&io, buf, 4, true, 10);
    io.ops->Seek(&io, 0, 2);
    EXPECT_EQ(io.ops->Write(&io, "efgh", 1, 4), 4u);
    EXPECT_EQ(io.ops->Size(&io), 8u);
    // At size 8, only 2 of the 6 bytes fit under the maximum.
    EXPECT_EQ(io.ops->Write(&io, "ijklmn", 1, 6), 2u); // capped at 10
    EXPECT_EQ(io.ops->Size(&io), 10u);
    EXPECT_EQ(std::string(reinterpret_cast<char *>(io.mem.start), 10), "abcdefghij");
    // The stream's current buffer pointer is freed rather than buf.
    free(io.mem.start);
    io.ops->Close(&io);
    // After Close, writes and seeks fail.
    EXPECT_EQ(io.ops->Write(&io, "a", 1, 1), 0u);
    EXPECT_EQ(io.ops->Seek(&io, 0, 0), KAVOZ_IO_ERR);
}

TEST_F(IoTest, ReadFileGzipCases)
{
    Bytes plain = sample(20000);
    Bytes gz = gzip(plain);
    // n starts at a nonzero value so the checks show that the reader overwrites it.
    size_t n = 123;
    // plain file, gzip file
    std::string pp = file("plain.bin", plain);
    // A file without gzip data comes back byte for byte and a gzip file comes back decompressed;
    // the returned buffer is released with free().
    void *p = kavoz_io_readfile_gz(nullptr, pp.c_str(), &n);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(Bytes(static_cast<uint8_t *>(p), static_cast<uint8_t *>(p) + n), plain);
    free(p);
    std::string gp = file("data.gz", gz);
    // is_gz goes by the file's content: the gzip file is detected and the plain one is not.
    EXPECT_TRUE(kavoz_io_is_gz(nullptr, gp.c_str()));
    EXPECT_FALSE(kavoz_io_is_gz(nullptr, pp.c_str()));
    p = kavoz_io_readfile_gz(nullptr, gp.c_str(), &n);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(Bytes(static_cast<uint8_t *>(p), static_cast<uint8_t *>(p) + n), plain);
    free(p);

    // refusals
    struct {
        const char *what;
        Bytes data;
    } bad[] = {
        {"empty", {}},
        {"short gzip", Bytes(gz.begin(), gz.begin() + 17)},
        {"truncated", Bytes(gz.begin(), gz.begin() + gz.size() / 2)},
        {"trailer 0", gz},
        {"trailer over 512 MiB", gz},
        {"fewer bytes than announced", gz},
        {"more bytes than announced", gz},
        {"corrupt", gz},
    };
    set_trailer(bad[3].data, 0);
    // 536870913 is 512 MiB (2^29) plus one byte.
    set_trailer(bad[4].data, 536870913);
    set_trailer(bad[5].data, uint32_t(plain.size() + 1));
    set_trailer(bad[6].data, uint32_t(plain.size() - 1000)); // output fills first
    // Every seventh byte from offset 20 is flipped, stopping before the last 8 bytes, so the CRC
    // and size trailer stay intact and only the compressed data is damaged.
    for (size_t i = 20; i < bad[7].data.size() - 8; i += 7) bad[7].data[i] ^= 0x5a;
    for (auto &b : bad) {
        std::string path = file("bad.gz", b.data);
        // n is preset so the test sees each refusal reset it to 0 as well as return null.
        n = 99;
        void *r = kavoz_io_readfile_gz(nullptr, path.c_str(), &n);
        EXPECT_EQ(r, nullptr) << b.what;
        EXPECT_EQ(n, 0u) << b.what;
        free(r);
    }
    EXPECT_EQ(kavoz_io_readfile_gz(nullptr, (dir + "/missing").c_str(), &n), nullptr);
}

TEST_F(IoTest, ReadFileGzipFromMemoryEntry)
{
    Bytes plain = sample(5000, 7);
    Bytes gz = gzip(plain);
    ASSERT_TRUE(kavoz_io_hooktbl_add("mem.gz", 1, gz.data(), gz.size()));
    size_t n = 0;
    // A memory entry is read through the same path, and the nonexistent path shows that the file
    // system is not used.
    void *p = kavoz_io_readfile_gz("mem.gz", "/nonexistent", &n);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(Bytes(static_cast<uint8_t *>(p), static_cast<uint8_t *>(p) + n), plain);
    free(p);
}

TEST(Zlib, OneShotRoundTripAndBadInput)
{
    Bytes plain = sample(10000, 3);
    Bytes comp(compressBound(plain.size()));
    unsigned long clen = comp.size();
    // Level 9 on the repetitive sample must come out smaller than the input.
    ASSERT_EQ(kavoz_zlib_compress2(comp.data(), &clen, plain.data(), plain.size(), 9), Z_OK);
    EXPECT_LT(clen, plain.size());
    Bytes back(plain.size());
    unsigned long blen = back.size();
    ASSERT_EQ(kavoz_zlib_uncompress(back.data(), &blen, comp.data(), clen), Z_OK);
    EXPECT_EQ(blen, plain.size());
    EXPECT_EQ(back, plain);

    blen = back.size();
    EXPECT_NE(kavoz_zlib_uncompress(back.data(), &blen, comp.data(), clen / 2), Z_OK); // truncated
    Bytes corrupt(comp.begin(), comp.begin() + clen);
    // Flipping the first byte breaks the zlib header, which the decoder reports as a data error.
    corrupt[0] ^= 0xff;
    blen = back.size();
    EXPECT_EQ(kavoz_zlib_uncompress(back.data(), &blen, corrupt.data(), corrupt.size()), Z_DATA_ERROR);
    blen = 10; // destination too small
    // A 10-byte destination cannot hold the output, which gives Z_BUF_ERROR; a null destination
    // gives Z_STREAM_ERROR.
    EXPECT_EQ(kavoz_zlib_uncompress(back.data(), &blen, comp.data(), clen), Z_BUF_ERROR);
    EXPECT_EQ(kavoz_zlib_uncompress(nullptr, &blen, comp.data(), clen), Z_STREAM_ERROR);
}

TEST(Zlib, StreamingGzipInflaterInSmallSteps)
{
    Bytes plain = sample(30000, 5);
    Bytes gz = gzip(plain);
    kavoz_zlib_inf *inf = kavoz_zlib_inf_new();
    ASSERT_NE(inf, nullptr);
    Bytes out(plain.size());
    const uint8_t *in = gz.data();
    size_t inleft = 0, fed = 0;
    uint8_t *op = out.data();
    int rc = 0;
    // A step returns 0 while the stream continues, 1 at its end and -1 on error, advancing the in
    // and out pointers and reducing the counts in place.
    while (rc == 0) {
        if (inleft == 0) { // feed 100 bytes at a time, output in 1000-byte windows
            inleft = std::min<size_t>(100, gz.size() - fed);
            fed += inleft;
            // Running out of input before the end would otherwise loop forever, so the test stops
            // here.
            ASSERT_GT(inleft, 0u);
        }
        size_t window = std::min<size_t>(1000, out.data() + out.size() - op);
        // The step reduces its window count, so a fresh copy is passed each time.
        size_t w = window;
        rc = kavoz_zlib_inf_step(inf, &in, &inleft, &op, &w);
    }
    EXPECT_EQ(rc, 1);
    EXPECT_EQ(out, plain);
    size_t zero = 0;
    // A null inflater is an error, and freeing null is accepted.
    EXPECT_EQ(kavoz_zlib_inf_step(nullptr, &in, &zero, &op, &zero), -1);
    kavoz_zlib_inf_free(inf);
    kavoz_zlib_inf_free(nullptr);

    // a zlib (not gzip) stream is refused by the gzip inflater
    Bytes z(compressBound(100));
    unsigned long zl = z.size();
    // A zlib-wrapped stream of the first 100 sample bytes, which the gzip inflater rejects at
    // once.
    compress2(z.data(), &zl, plain.data(), 100, 6);
    inf = kavoz_zlib_inf_new();
    in = z.data();
    inleft = zl;
    op = out.data();
    size_t w = out.size();
    EXPECT_EQ(kavoz_zlib_inf_step(inf, &in, &inleft, &op, &w), -1);
    kavoz_zlib_inf_free(inf);
}

// Mutated and random inputs for the gzip reader and zlib one-shot decoder:
// no crash, no hang, only clean refusals or correct output.
TEST_F(IoTest, FuzzGzipAndZlibReaders)
{
    std::mt19937 rng(12345);
    Bytes plain = sample(3000, 9);
    Bytes gz = gzip(plain);
    Bytes z(compressBound(plain.size()));
    unsigned long zl = z.size();
    ASSERT_EQ(compress2(z.data(), &zl, plain.data(), plain.size(), 9), Z_OK);
    z.resize(zl);
    Bytes out(plain.size() + 64);
    for (int iter = 0; iter < 3000; iter++) {
        // Every fifth iteration replaces both inputs with up to 63 random bytes; the other
        // iterations start from the valid streams.
        Bytes g = (iter % 5 == 0) ? Bytes(rng() % 64) : gz;
        Bytes zz = (iter % 5 == 0) ? Bytes(rng() % 64) : z;
        for (auto &c : g)
            if (iter % 5 == 0) c = uint8_t(rng());
        for (auto &c : zz)
            if (iter % 5 == 0) c = uint8_t(rng());
        // Then come one to four bit flips, a truncation a third of the time, and half the time the
        // gzip magic bytes are restored so the reader gets past its header check.
        int flips = 1 + rng() % 4;
        for (int f = 0; f < flips && !g.empty(); f++) g[rng() % g.size()] ^= uint8_t(1 << (rng() % 8));
        for (int f = 0; f < flips && !zz.empty(); f++) zz[rng() % zz.size()] ^= uint8_t(1 << (rng() % 8));
        if (rng() % 3 == 0 && !g.empty()) g.resize(rng() % g.size());
        if (rng() % 3 == 0 && !zz.empty()) zz.resize(rng() % zz.size());
        if (!g.empty() && rng() % 2) { // keep it looking like gzip
            g[0] = 0x1f;
            if (g.size() > 1) g[1] = 0x8b;
        }
        // Adding the same name again replaces the previous iteration's entry.
        ASSERT_TRUE(kavoz_io_hooktbl_add("fuzz.gz", 1, g.data(), g.size()));
        size_t n = 0;
        void *p = kavoz_io_readfile_gz("fuzz.gz", "/nonexistent", &n);
        // A success must return data, and a Z_OK decode must fit in the buffer.
        if (p) EXPECT_GT(n, 0u);
        free(p);
        unsigned long ol = out.size();
        int rc = kavoz_zlib_uncompress(out.data(), &ol, zz.data(), zz.size());
        if (rc == Z_OK) EXPECT_LE(ol, out.size());
    }
}

TEST_F(IoTest, MappingFilesAndEntries)
{
    std::string path = file("core.bin", "mapped bytes");
    size_t len = 0;
    // Flags 0 map the file for reading, and the mapping is released through kavoz_io_munmap.
    char *p = static_cast<char *>(kavoz_io_mmap(nullptr, path.c_str(), &len, 0));
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(std::string(p, len), "mapped bytes");
    kavoz_io_munmap(p);
    kavoz_io_munmap(p); // no longer registered: ignored

    // an entry's own bytes for reading, a registered heap copy for writing
    static const char mem[] = "entry";
    ASSERT_TRUE(kavoz_io_hooktbl_add("e.bin", 1, mem, 5));
    // A read-only mapping of an entry returns the entry's own bytes, while a write mapping returns
    // a heap copy.
    EXPECT_EQ(kavoz_io_mmap("e.bin", path.c_str(), &len, 0), mem);
    EXPECT_EQ(len, 5u);
    char *w1 = static_cast<char *>(kavoz_io_mmap("e.bin", path.c_str(), &len, KAVOZ_IOMAP_WRITE));
    ASSERT_NE(w1, nullptr);
    EXPECT_NE(w1, mem);
    w1[0] = 'E';
    char *w2 = static_cast<char *>(kavoz_io_mmap("e.bin", path.c_str(), &len, KAVOZ_IOMAP_WRITE));
    EXPECT_EQ(w2, w1); // reused by name
    // PRIVATE gives its own copy made from the entry bytes, so it does not see the 'E' written
    // through w1.
    char *w3 = static_cast<char *>(kavoz_io_mmap("e.bin", path.c_str(), &len, KAVOZ_IOMAP_WRITE | KAVOZ_IOMAP_PRIVATE));
    EXPECT_NE(w3, w1);
    EXPECT_EQ(w3[0], 'e');
    // w1 and w2 are the same buffer, unmapped once for each mapping.
    kavoz_io_munmap(w1);
    kavoz_io_munmap(w2);
    kavoz_io_munmap(w3);
    EXPECT_STREQ(mem, "entry");

    EXPECT_EQ(kavoz_io_mmap(nullptr, (dir + "/missing").c_str(), &len, 0), nullptr);
}

TEST_F(IoTest, WritableFallbackMappingsShareOneBuffer)
{
    // /proc files report no size, so they are read into the heap
    const char *path = "/proc/self/cmdline";
    size_t l1 = 0, l2 = 0;
    // Both writable mappings of the same path share one heap buffer.
    char *a = static_cast<char *>(kavoz_io_mmap(nullptr, path, &l1, KAVOZ_IOMAP_WRITE));
    char *b = static_cast<char *>(kavoz_io_mmap(nullptr, path, &l2, KAVOZ_IOMAP_WRITE));
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a, b);
    EXPECT_EQ(l1, l2);
    kavoz_io_munmap(a);
    a[0] = 'x'; // still alive: the sanitizer would report a freed buffer
    kavoz_io_munmap(b);
    // Without fallback, a file that reports no size cannot be mapped, so the call fails.
    EXPECT_EQ(kavoz_io_mmap(nullptr, path, &l1, KAVOZ_IOMAP_NOFALLBACK), nullptr);
}

} // namespace
