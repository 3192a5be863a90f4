// Text carts: decoders, header lines, sections, directives and loading.
#include <gtest/gtest.h>
#include <string.h>
#include <zlib.h>

#include "cart/cart.h"
#include "cart/sections.h"
#include "cart_fixture.h"

using namespace carttest;

// ---------------------------------------------------------------- decoders

TEST(CartDecode, Palette)
{
    // Each '#' starts a colour, and hex digits are taken in pairs, at most four. With fewer than
    // four pairs the alpha byte is ff. "#FFa0B" keeps FF and a0 (0xffa0) and skips the odd B. A
    // non-hex character ends the colour, so "#zz12" yields 0xff000000.
    const struct {
        const char *text;
        std::vector<uint32_t> want;
    } cases[] = {
        {"#ff0000", {0xffff0000u}},
        {"#80ff0000", {0x80ff0000u}},
        {"#12", {0xff000012u}},
        {"#", {0xff000000u}},
        {"#zz12", {0xff000000u}},
        {"#FFa0B", {0xff00ffa0u}},      // two complete pairs, the odd digit skipped
        {"#123456789a", {0x12345678u}}, // eight digits taken, the rest skipped
        {"x #01 y\n#0203\r\n#", {0xff000001u, 0xff000203u, 0xff000000u}},
        {"", {}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        // Zeroed so a wrong count or extra writes are easy to spot.
        uint32_t pal[8] = {};
        // With length 0 each case's whole NUL-terminated text is decoded; a non-zero length cuts
        // the input, as the length-3 case shows.
        uint32_t n = kavoz_util_str_2_pal(c.text, 0, pal, 8);
        ASSERT_EQ(n, c.want.size());
        for (size_t i = 0; i < n; i++) EXPECT_EQ(pal[i], c.want[i]) << i;
    }
    uint32_t pal[2];
    EXPECT_EQ(kavoz_util_str_2_pal("#01#02#03", 0, pal, 2), 2u); // capacity
    // Length 3 covers only "#01", so the second pair is never seen and a single colour results.
    EXPECT_EQ(kavoz_util_str_2_pal("#0102", 3, pal, 2), 1u);     // length limits the digits
    EXPECT_EQ(pal[0], 0xff000001u);
}

TEST(CartDecode, SpriteAndData)
{
    uint8_t b[8];
    memset(b, 0xEE, sizeof b);
    // Spaces, newlines, tabs and the 0x80 byte are skipped. Pairs put the first digit in the low
    // nibble ("01" → 0x10, "2a" → 0xa2), and a lone last digit "f" gives 0x0f.
    EXPECT_EQ(kavoz_util_str_2_spr("01 \n\t2a\x80"
                                   "f",
                                   0, b, 8),
              3u);
    EXPECT_EQ(b[0], 0x10);
    EXPECT_EQ(b[1], 0xa2);
    EXPECT_EQ(b[2], 0x0f); // last digit alone: the missing second digit reads 0
    memset(b, 0xEE, sizeof b);
    // Plain data reads the first digit as the high nibble, skipping spaces, CR and LF; "Ff" shows
    // both cases are accepted.
    EXPECT_EQ(kavoz_util_str_2_data("01 2a\r\nFf", 0, b, 8), 3u);
    EXPECT_EQ(b[0], 0x01);
    EXPECT_EQ(b[1], 0x2a);
    EXPECT_EQ(b[2], 0xff);
    // Capacity 2 stops the decode; b[2] keeps the 0xff from the previous call, so nothing was
    // written past it.
    EXPECT_EQ(kavoz_util_str_2_data("0102030405", 0, b, 2), 2u); // capacity
    EXPECT_EQ(b[2], 0xff);
    // The second character of a pair is taken whatever it is.
    EXPECT_EQ(kavoz_util_str_2_data("1 2", 0, b, 8), 2u);
    EXPECT_EQ(b[0], 0x10);
    EXPECT_EQ(b[1], 0x20);
}

TEST(CartDecode, Music)
{
    uint8_t m[16] = {};
    // A line must be exactly 11 characters once trailing whitespace is trimmed. The flag's bits
    // set or clear bit 7 of each channel byte: "0f" gives c1 c2 c3 c4, and "05" on c1c2c3c4 clears
    // bit 7 of bytes 1 and 3, giving c1 42 c3 44.
    const char *text = "0f 41424344\n" // 11 characters: decoded
                       "01 4142434\n"  // 10: skipped
                       "05 c1c2c3c4   \r\n";
    EXPECT_EQ(kavoz_util_str_2_music(text, 0, m, 4), 2u);
    const uint8_t want[] = {0xc1, 0xc2, 0xc3, 0xc4, 0xc1, 0x42, 0xc3, 0x44};
    EXPECT_EQ(memcmp(m, want, 8), 0);
    // Capacity 1 stops after one record although two lines would decode.
    EXPECT_EQ(kavoz_util_str_2_music("00 01020304\n00 01020304\n", 0, m, 1), 1u); // capacity
}

TEST(CartDecode, Sfx)
{
    std::vector<uint8_t> r(3 * KAVOZ_SFX_RECORD_SIZE, 0);
    std::string head = "01203f40";
    std::string notes;
    // Waveform digit 9 is bit 15 plus waveform 1, which goes to bit 6.
    notes += "3f"
             "9"
             "5"
             "3"; // pitch 63, waveform 9 (bit 15 + 1), volume 5, effect 3
    // The other 31 notes: pitch 12, waveform 1, volume 7. The effect digit f ends up as 7 in the
    // three effect bits at 12.
    for (int i = 1; i < 32; i++)
        notes += "0c"
                 "1"
                 "7"
                 "f";
    std::string good = head + notes;
    ASSERT_EQ(good.size(), 168u);
    // The first line is one character short and is skipped, and the full line after it fills
    // record 0. Trailing spaces after a line are allowed.
    std::string text = good.substr(0, 167) + "\n" + good + "  \n";
    EXPECT_EQ(kavoz_util_str_2_sfx(text.c_str(), 0, r.data(), 3), 1u);
    // Every record has speed 16 first; the short line left record 0 to the good line.
    EXPECT_EQ(r[64], 0x01);
    EXPECT_EQ(r[65], 0x20);
    EXPECT_EQ(r[66], 0x3f);
    EXPECT_EQ(r[67], 0x40);
    uint16_t w0 = (uint16_t)(r[0] | r[1] << 8);
    EXPECT_EQ(w0, 63 | 1 << 6 | 5 << 9 | 3 << 12 | 0x8000);
    uint16_t w1 = (uint16_t)(r[2] | r[3] << 8);
    EXPECT_EQ(w1, 12 | 1 << 6 | 7 << 9 | 7 << 12);
    // Records 1 and 2 get no line but still carry the preset speed 16.
    EXPECT_EQ(r[KAVOZ_SFX_RECORD_SIZE + 65], 16);
    EXPECT_EQ(r[2 * KAVOZ_SFX_RECORD_SIZE + 65], 16);
    // A lone 167-character line: nothing decoded, speed stays 16.
    std::vector<uint8_t> s(KAVOZ_SFX_RECORD_SIZE, 0);
    // Even when nothing decodes, the speed preset is written while the head bytes around it stay
    // zero.
    EXPECT_EQ(kavoz_util_str_2_sfx(good.substr(0, 167).c_str(), 0, s.data(), 1), 0u);
    EXPECT_EQ(s[65], 16);
    EXPECT_EQ(s[64], 0);
}

TEST(CartDecode, MemoryAdjust)
{
    // Four 2x2 blocks, 2 per row -> 4 per row.
    uint8_t b[16];
    for (int i = 0; i < 16; i++) b[i] = (uint8_t)i;
    ASSERT_TRUE(kavoz_util_memory_adj(b, 16, 4, 2, 2, 2, 4));
    const uint8_t want[] = {0, 1, 2, 3, 8, 9, 10, 11, 4, 5, 6, 7, 12, 13, 14, 15};
    EXPECT_EQ(memcmp(b, want, 16), 0);
    // Same layout: untouched; too many blocks: stops at the end, rest zero.
    ASSERT_TRUE(kavoz_util_memory_adj(b, 16, 4, 2, 2, 3, 3));
    EXPECT_EQ(memcmp(b, want, 16), 0);
    uint8_t c[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    // With one block per row, blocks sit one after another (1,2,3,4 and 5,6,7,8). At two per row
    // they interleave to 1,2,5,6,3,4,7,8. A count of 9, more than the buffer holds, still
    // succeeds.
    ASSERT_TRUE(kavoz_util_memory_adj(c, 8, 9, 2, 2, 1, 2));
    const uint8_t wc[] = {1, 2, 5, 6, 3, 4, 7, 8};
    EXPECT_EQ(memcmp(c, wc, 8), 0);
}

// ---------------------------------------------------------------- parsing

namespace {

// Runs only the text parser on a zeroed cart. dir is strdup'd so #include, #blob and #png names
// resolve against it, and CartPtr releases the cart.
kavoz_cart *parse(const std::string &text, const std::string &dir = "")
{
    kavoz_cart *cart = (kavoz_cart *)calloc(1, sizeof(kavoz_cart));
    cart->dir = strdup(dir.c_str());
    kavoz_cart_parse_text(nullptr, cart, text.data(), text.size());
    return cart;
}

std::string lua(const CartPtr &c) { return c->lua_code ? std::string(c->lua_code, c->lua_len) : "<none>"; }

} // namespace

TEST(CartParse, HeaderLines)
{
    // The spec id is cut to 14 characters and version 300 wraps to 44. Key and value may be split
    // by space, ':' or '='. Style is cut to 15 characters, author to 31, and desc to 127 after its
    // trailing whitespace is trimmed.
    CartPtr c(parse("kavoz-ABCDEFGHIJKLMNOP\n"
                    "-- a comment line\n"
                    "version 300\n"
                    "style:retro game style that is long\n"
                    "name\n"
                    "author=Someone With A Very Long Name Indeed Yes\n"
                    "desc " +
                    std::string(200, 'd') +
                    "   \r\n"
                    "__unknown__\n"
                    "name My Cart\n"));
    EXPECT_STREQ(c->header.specid, "kavoz-ABCDEFGH");
    EXPECT_EQ(c->header.version, 300 % 256);
    EXPECT_STREQ(c->header.style, "retro game styl");
    EXPECT_STREQ(c->header.author, "Someone With A Very Long Name I");
    EXPECT_EQ(std::string(c->header.desc), std::string(127, 'd'));
    // Lines under an unknown marker are header lines again.
    EXPECT_STREQ(c->header.name, "My Cart");
    // "kavoz-ABCDEFGH" is not a known spec, so no ramdef is set. The long or bad values are cut
    // down rather than raising an error.
    EXPECT_EQ(c->ramdef, nullptr);
    EXPECT_EQ(c->err, 0);
    EXPECT_EQ(c->lua_code, nullptr);

    // An X- spec line is kept as written.
    CartPtr e(parse("X-1x1_4\nname\n"));
    EXPECT_STREQ(e->header.name, ""); // only the key: empty value
    EXPECT_STREQ(e->header.specid, "X-1x1_4");
}

TEST(CartParse, XSpecWithZeroField)
{
    // In X-WxH_B any numeric field equal to zero ("00" included) sets the no-graphics flag. A
    // missing _B field or non-numeric fields do not.
    const struct {
        const char *line;
        bool nogfx;
    } cases[] = {
        {"X-0x480_16", true}, {"X-480x0_16", true}, {"X-480x480_0", true}, {"X-480x480_16", false},
        {"X-0x480", false},   {"X-axb_c", false},   {"X-00x1_1", true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.line);
        CartPtr p(parse(std::string(c.line) + "\n"));
        EXPECT_EQ((p->flags & KAVOZ_CART_FLAG_NOGFX) != 0, c.nogfx);
    }
    // A later spec line replaces the earlier one, and the flag goes with it.
    CartPtr later(parse("X-0x0_0\nX-128x128_4\n"));
    EXPECT_EQ(later->flags & KAVOZ_CART_FLAG_NOGFX, 0u);
}

TEST(CartParse, SectionsKeepLineStructure)
{
    // CRLF line ends are kept, a marker may have trailing spaces, empty __sfxd__ and __musicd__
    // sections still set their flags, and a last line without a newline is kept as is.
    CartPtr c(parse("kavoz-NONE\n"
                    "__lua__\n"
                    "a = 1\r\n"
                    "b = 2\n"
                    "__svc__\n"
                    "s = 1\n"
                    "__sfxd__\n"
                    "__musicd__\n"
                    "__lua__  \n"
                    "c = 3"));
    EXPECT_EQ(lua(c), "a = 1\r\nb = 2\nc = 3");
    EXPECT_STREQ(c->svc_code, "s = 1\n");
    EXPECT_EQ(c->svc_len, 6u);
    EXPECT_EQ(c->flags & (KAVOZ_CART_FLAG_SFXD | KAVOZ_CART_FLAG_MUSICD),
              KAVOZ_CART_FLAG_SFXD | KAVOZ_CART_FLAG_MUSICD);
    // Without a spec the data sections are discarded.
    EXPECT_EQ(c->rom, nullptr);
    EXPECT_EQ(c->pal_size, 0u);
}

TEST(CartParse, SectionsInPiecesAndAroundIncludes)
{
    Workspace ws;
    ws.write("mid.lua", "m = 2\n");
    // Plain lines, an included file between them, a section given twice with
    // others in between, and a data section in two parts.
    CartPtr c(parse("kavoz-PICO8\n"
                    "__gfx__\n"
                    "01\n"
                    "__lua__\n"
                    "a = 1\n"
                    "#include mid.lua\n"
                    "b = 3\n"
                    "__map__\n"
                    "0203\n"
                    "__gfx__\n"
                    "23\n"
                    "__lua__\n"
                    "c = 4",
                    ws.dir));
    EXPECT_EQ(c->err, 0);
    EXPECT_EQ(lua(c), "a = 1\nm = 2\nb = 3\nc = 4");
    ASSERT_NE(c->rom, nullptr);
    EXPECT_EQ(c->rom[0], 0x10);
    EXPECT_EQ(c->rom[1], 0x32);
    EXPECT_EQ(c->rom[2], 0x00);
    EXPECT_EQ(c->rom[c->layout.off[KAVOZ_ROM_REGION_MAP]], 0x02);
    EXPECT_EQ(c->rom[c->layout.off[KAVOZ_ROM_REGION_MAP] + 1], 0x03);
}

TEST(CartParse, IncludeAndBlob)
{
    Workspace ws;
    // Included text is copied as written, so its "__gfx__" line lands in the Lua code instead of
    // opening a section.
    ws.write("inc.lua", "x = 1\n__gfx__\n");
    ws.write("ten.bin", "0123456789");
    ws.write("two.bin", std::string("\x00\xff", 2));
    // "#include x" names a missing file, which sets the error while parsing goes on. Lines that
    // only look like directives ("#includ", a bare "#include", "#blob" after other text) are
    // copied as written. "#blob two.bin" turns the bytes into an escaped string literal with
    // upper-case hex.
    CartPtr c(parse("kavoz-NONE\n__lua__\n"
                    "#include inc.lua  \n"
                    "#include x\n" // 10 characters with the terminator, file missing
                    "#includ\n"
                    "#include\n"
                    "t = #blob two.bin\n"
                    "#blob two.bin\n"
                    "#blob :q:3: two.bin\n"  // unknown codec: raw
                    "#blob :za:0: two.bin\n" // count 0: raw
                    "#blob :za:4: \n"        // no file name: dropped
                    "end\n",
                    ws.dir));
    std::string raw = "\"\\x00\\xFF\"";
    EXPECT_EQ(lua(c), "x = 1\n__gfx__\n#includ\n#include\nt = #blob two.bin\n" + raw + raw + raw + "end\n");
    EXPECT_EQ(c->err, 1);
    EXPECT_EQ(std::string(c->errtxt), "ENE:" + ws.path("x"));
}

namespace {

// Decodes a run of "\"\\xHH...\"" literals, each followed by `sep`.
std::vector<std::string> literals(const std::string &s, char sep)
{
    std::vector<std::string> out;
    size_t i = 0;
    while (i < s.size()) {
        EXPECT_EQ(s[i], '"');
        std::string bytes;
        i++;
        while (i < s.size() && s[i] != '"') {
            EXPECT_EQ(s.substr(i, 2), "\\x");
            bytes += (char)strtol(s.substr(i + 2, 2).c_str(), nullptr, 16);
            i += 4;
        }
        i++;
        if (sep) {
            EXPECT_EQ(s[i], sep);
            i++;
        }
        out.push_back(bytes);
    }
    return out;
}

// Inflates into a 4096-byte buffer, which is ample for the short test payloads, and trims to the
// real length.
std::string unz(const std::string &z)
{
    std::string out(4096, '\0');
    uLongf n = out.size();
    EXPECT_EQ(uncompress((Bytef *)&out[0], &n, (const Bytef *)z.data(), z.size()), Z_OK);
    out.resize(n);
    return out;
}

long fail_encode(void *, const uint8_t *, uint32_t, uint8_t *, uint32_t) { return -1; }
bool fail_begin(void **) { return false; }
// Encode hook that copies its input unchanged and returns -1 when the input does not fit.
long copy_encode(void *, const uint8_t *src, uint32_t n, uint8_t *dst, uint32_t cap)
{
    if (n > cap) return -1;
    memcpy(dst, src, n);
    return n;
}

} // namespace

TEST(CartParse, BlobCodecs)
{
    Workspace ws;
    ws.write("ten.bin", "0123456789");
    { // za, count 4: three literals of 4, 4 and 2 input bytes, each compressed alone.
        // Ten bytes with a count of 4 give pieces of 4, 4 and 2 bytes. Each is compressed on its
        // own and emitted as a literal, with commas between them.
        CartPtr c(parse("kavoz-NONE\n__lua__\n#blob :za:4: ten.bin\n", ws.dir));
        ASSERT_EQ(c->err, 0) << c->errtxt;
        auto parts = literals(lua(c), ',');
        ASSERT_EQ(parts.size(), 3u);
        EXPECT_EQ(unz(parts[0]), "0123");
        EXPECT_EQ(unz(parts[1]), "4567");
        EXPECT_EQ(unz(parts[2]), "89");
    }
    { // z whole file: one literal, no comma.
        // With "z" and count 1 the whole file is one compressed literal, with no comma after it.
        CartPtr c(parse("kavoz-NONE\n__lua__\n#blob :z:1: ten.bin\n", ws.dir));
        auto parts = literals(lua(c), 0);
        ASSERT_EQ(parts.size(), 1u);
        EXPECT_EQ(unz(parts[0]), "0123456789");
    }
    const struct {
        const char *line;
        const char *err;
    } fails[] = {
        {"#blob :m:1: ten.bin\n", "encode error"},
        {"#blob :e:1: ten.bin\n", "encode error"}, // no ADPCM encoder installed
        {"#blob :z:1: missing.bin\n", nullptr},
        {"#blob :z:1: ../ten.bin\n", "EBA:bad file name:../ten.bin"},
        {"#blob :z:1: /etc/passwd\n", "EBA:bad file name:/etc/passwd"},
    };
    for (const auto &f : fails) {
        SCOPED_TRACE(f.line);
        CartPtr c(parse(std::string("kavoz-NONE\n__lua__\n") + f.line, ws.dir));
        EXPECT_EQ(c->err, 1);
        EXPECT_EQ(lua(c), "");
        if (f.err)
            EXPECT_STREQ(c->errtxt, f.err);
        else
            EXPECT_EQ(std::string(c->errtxt), "ENE:" + ws.path("missing.bin"));
    }
    // Installed codecs: opus create failure; piecewise stops at the failing piece.
    kavoz_cart_blob_codec bad_opus = {fail_begin, copy_encode, nullptr};
    kavoz_cart_set_blob_codec('o', &bad_opus);
    {
        CartPtr c(parse("kavoz-NONE\n__lua__\n#blob :o:1: ten.bin\n", ws.dir));
        EXPECT_STREQ(c->errtxt, "opus encoder create fail");
    }
    // Codec hooks are global, so each one is removed before the next case and none is left for
    // later tests.
    kavoz_cart_set_blob_codec('o', nullptr);
    kavoz_cart_blob_codec copy = {nullptr, copy_encode, nullptr};
    // The copy codec with "ga" and count 3 splits the ten bytes 3/3/3/1 without changing them.
    kavoz_cart_set_blob_codec('g', &copy);
    {
        CartPtr c(parse("kavoz-NONE\n__lua__\n#blob :ga:3: ten.bin\n", ws.dir));
        auto parts = literals(lua(c), ',');
        EXPECT_EQ(parts, (std::vector<std::string>{"012", "345", "678", "9"}));
    }
    kavoz_cart_blob_codec failing = {nullptr, fail_encode, nullptr};
    // An encode step that fails gives "encode error" and empties the section, the same as the
    // built-in failures.
    kavoz_cart_set_blob_codec('g', &failing);
    {
        CartPtr c(parse("kavoz-NONE\n__lua__\n#blob :g:1: ten.bin\n", ws.dir));
        EXPECT_STREQ(c->errtxt, "encode error");
        EXPECT_EQ(lua(c), "");
    }
    kavoz_cart_set_blob_codec('g', nullptr);
}

// A section's text never outgrows what a ROM can hold (KAVOZ_ROM_DATA_CAP),
// however many directives repeat a file: the file that would take it past
// that is refused before it is read, with an error naming it.
TEST(CartParse, DirectivesStopAtTheSectionCeiling)
{
    Workspace ws;
    // Eight copies add up to more than KAVOZ_ROM_DATA_CAP, while seven stay under it.
    const size_t part = KAVOZ_ROM_DATA_CAP / 8 + 1; // eight of them are one byte too many
    ws.write("part.lua", std::string(part, '-'));
    std::string noise(part, '\0');
    uint32_t seed = 1;
    // A fixed-seed linear congruential generator keeps the top byte of each step, so the bytes are
    // the same on every run and zlib cannot make them smaller.
    for (char &b : noise) b = (char)((seed = seed * 1103515245u + 12345u) >> 24);
    ws.write("noise.bin", noise); // zlib makes it no smaller
    const struct {
        const char *line;
        int times;
    } cases[] = {
        {"#include part.lua\n", 8},
        {"#blob part.lua\n", 2},            // four text bytes per byte
        {"#blob :za:4096: noise.bin\n", 2}, // pieces, each a zlib stream written out
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.line);
        std::string text = "kavoz-NONE\n__lua__\n";
        // Three extra repeats make sure the limit is crossed with directives still left to
        // process.
        for (int i = 0; i < c.times + 3; i++) text += c.line;
        CartPtr p(parse(text, ws.dir));
        ASSERT_EQ(p->err, 1);
        std::string name = c.line;
        // The file name is taken after the last space, without the trailing newline.
        name = name.substr(name.rfind(' ') + 1, name.size() - name.rfind(' ') - 2);
        EXPECT_EQ(std::string(p->errtxt), "EIE:section too large:" + ws.path(name));
        // The text kept when the limit is hit never exceeds the ROM data cap.
        EXPECT_LE(lua(p).size(), (size_t)KAVOZ_ROM_DATA_CAP);
    }
}

TEST(CartParse, DirectiveNamesStayInWorkspace)
{
    Workspace ws;
    ws.write("ok.lua", "ok\n");
    const struct {
        const char *line;
        bool ok;
    } cases[] = {
        {"#include ok.lua\n", true},
        {"#include ../ok.lua\n", false},
        {"#include sub/../../ok.lua\n", false},
        {"#include /etc/hostname\n", false},
        {"#include \\etc\n", false},
        {"#png ../x.png\n", false},
        {"#png /x.png\n", false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.line);
        CartPtr p(parse(std::string("kavoz-NONE\n__lua__\n") + c.line, ws.dir));
        EXPECT_EQ(p->err == 0, c.ok);
        // Rejected names all produce errors beginning "EBA:", whether the directive is #include or
        // #png.
        if (!c.ok) EXPECT_EQ(std::string(p->errtxt).substr(0, 4), "EBA:");
    }
}

TEST(CartName, Safety)
{
    // A name is refused if it is null or empty, begins with / or \, or has ".." as a whole path
    // segment with either separator. ".." inside a longer segment, as in "a..b.kvz" and "..kvz",
    // is allowed.
    const struct {
        const char *name;
        bool safe;
    } cases[] = {
        {"cart.kvz", true},  {"games/cart.kvz", true}, {"a..b.kvz", true},
        {"..kvz", true},     {nullptr, false},         {"", false},
        {"/abs.kvz", false}, {"\\abs", false},         {"../x.kvz", false},
        {"a/../x", false},   {"a/..", false},          {"..", false},
        {"a\\..\\b", false},
    };
    for (const auto &c : cases) EXPECT_EQ(kavoz_cart_name_is_safe(c.name), c.safe) << (c.name ? c.name : "null");
}

// ---------------------------------------------------------------- loading

TEST(CartLoad, BadNamesFailCleanly)
{
    Workspace ws;
    // A directory named like a cart can be opened but not read, which gives the read error instead
    // of the open error.
    mkdir(ws.path("sub.kvz").c_str(), 0755);
    const struct {
        const char *name;
        const char *err_prefix;
    } cases[] = {
        {nullptr, "EIE:open file err:"},
        {"", "EIE:open file err:"},
        {"missing.kvz", "EIE:open file err:"},
        {"sub.kvz", "EIE:read file err:"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name ? c.name : "null");
        CartPtr cart(kavoz_cart_load(nullptr, c.name, ws.dir.c_str()));
        // Even failed loads return a cart object that carries err and errtxt, never a null
        // pointer.
        ASSERT_NE(cart.get(), nullptr);
        EXPECT_EQ(cart->err, 1);
        EXPECT_EQ(std::string(cart->errtxt).rfind(c.err_prefix, 0), 0u) << cart->errtxt;
        EXPECT_EQ(cart->lua_code, nullptr);
    }
    // A null name with a null dir is also turned into an error cart.
    CartPtr none(kavoz_cart_load(nullptr, nullptr, nullptr));
    EXPECT_EQ(none->err, 1);
}

TEST(CartLoad, PlainLuaFiles)
{
    Workspace ws;
    // The 29 bytes include a NUL. Content with no spec line loads as plain Lua whatever the
    // extension, and every byte up to lua_len is kept, the part past the NUL included.
    const std::string code = std::string("-- kavoz cart\nprint('x')\0tail", 29);
    for (const char *name : {"a.lua", "b.kvz", "c.rom"}) {
        SCOPED_TRACE(name);
        ws.write(name, code);
        CartPtr cart(kavoz_cart_load(nullptr, name, ws.dir.c_str()));
        EXPECT_EQ(cart->err, 0);
        ASSERT_NE(cart->lua_code, nullptr);
        EXPECT_EQ(cart->lua_len, code.size());
        EXPECT_EQ(std::string(cart->lua_code, cart->lua_len), code);
        EXPECT_EQ(cart->ramdef, nullptr);
        EXPECT_EQ(std::string(cart->path), ws.path(name));
        // A plain Lua file never gets a ROM written beside it.
        EXPECT_FALSE(ws.exists(std::string(name) + ".rom"));
    }
    ws.write("empty.lua", "");
    // An empty file is a valid plain Lua cart of length 0.
    CartPtr empty(kavoz_cart_load(nullptr, "empty.lua", ws.dir.c_str()));
    EXPECT_EQ(empty->err, 0);
    EXPECT_EQ(empty->lua_len, 0u);
}

TEST(CartLoad, CheckedNamesFromCarts)
{
    Workspace ws;
    ws.write("ok.lua", "x=1");
    CartPtr ok(kavoz_cart_load_checked(nullptr, "ok.lua", ws.dir.c_str()));
    EXPECT_EQ(ok->err, 0);
    // The checked loader applies the name safety rules first, so "../ok.lua" is refused with EBA
    // before any file is opened.
    CartPtr bad(kavoz_cart_load_checked(nullptr, "../ok.lua", ws.dir.c_str()));
    EXPECT_EQ(bad->err, 1);
    EXPECT_STREQ(bad->errtxt, "EBA:bad cart name:../ok.lua");
}

TEST(CartLoad, TextCartWithoutSpecWritesNoRom)
{
    Workspace ws;
    // An unrecognised spec keeps the Lua, drops the gfx data, and leaves no data image to write
    // out, so no ROM is written.
    ws.write("nospec.kvz", "kavoz-UNKNOWN\n__lua__\nx = 1\n__gfx__\n0123\n");
    CartPtr cart(kavoz_cart_load(nullptr, "nospec.kvz", ws.dir.c_str()));
    EXPECT_EQ(cart->err, 0);
    EXPECT_EQ(lua(cart), "x = 1\n");
    EXPECT_EQ(cart->rom, nullptr);
    EXPECT_FALSE(ws.exists("nospec.kvz.rom"));
}
