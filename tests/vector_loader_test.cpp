// The vector engine's loader layer: the dispatch table, shared loaders, the
// raster loader's colour spaces, SVG, Lottie and font loaders, and names that
// must not reach outside a cart's directory.
#include <gtest/gtest.h>
#include <string.h>

#include <fstream>
#include <string>
#include <vector>

#include "base/digest.h"
#include "base/image_decode.h"
#include "support/image_fixtures.h"
#include "support/temp_dir.h"
#include "support/vector_fixtures.h"
#include "vector/bitmap_loader.h"
#include "vector/font_loader.h"
#include "vector/loader.h"
#include "vector/lottie_loader.h"
#include "vector/svg_loader.h"

using tvg::FileType;
using tvg::Loader;
using tvg::LoaderMgr;
using tvg::LoaderOps;

namespace {

// Writes in binary mode so NUL and high bytes in image data pass through unchanged.
void write_file(const std::string &path, const std::string &bytes)
{
    std::ofstream f(path, std::ios::binary);
    f.write(bytes.data(), (std::streamsize)bytes.size());
}

std::string read_file(const std::string &path)
{
    std::ifstream f(path, std::ios::binary);
    // Reads the whole file; an unreadable path yields an empty string, which
    // DataFontKeepsItsOwnCopy checks for.
    return std::string(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

// A baseline grey JPEG written by hand: one component, every block a flat
// mid-grey (DC difference 0, then end of block), each coded as one bit.
std::string jpeg_bytes(int w, int h)
{
    std::string j = "\xFF\xD8";
    j += std::string("\xFF\xDB\x00\x43\x00", 5) + std::string(64, '\x01');
    j += std::string("\xFF\xC0\x00\x0B\x08", 5);
    // Frame header fields in JPEG order: height, then width, each as two big-endian bytes.
    j += {(char)(h >> 8), (char)h, (char)(w >> 8), (char)w, '\x01', '\x01', '\x11', '\x00'};
    for (char cls : {'\x00', '\x10'}) { // DC table 0, AC table 0: one code '0' for symbol 0
        j += std::string("\xFF\xC4\x00\x14", 4) + cls + '\x01' + std::string(15, '\x00') + '\x00';
    }
    j += std::string("\xFF\xDA\x00\x08\x01\x01\x00\x00\x3F\x00", 10);
    // Two bits per 8x8 block, the DC code and the end-of-block code, with partial blocks rounded
    // up. An 8x4 picture has one block, so 2 bits.
    int bits = 2 * ((w + 7) / 8) * ((h + 7) / 8);
    for (; bits >= 8; bits -= 8) j += '\x00';
    // Left-over bits are padded with ones. With 2 bits this gives 0xFF >> 2 = 0x3F: two zero
    // codes, then six one bits.
    if (bits) j += (char)(0xFF >> bits);
    return j + "\xFF\xD9";
}

std::string png_2x1() { return png_bytes(2, 1, 4, {200, 100, 0, 128, 10, 20, 30, 255}); }

// The font tests read these files from the host, so they must be installed at these paths.
const char *kQuicksand = "/usr/share/fonts/truetype/quicksand/Quicksand-Medium.ttf";
const char *kKarmilla = "/usr/share/fonts/truetype/karmilla/Karmilla-Bold.ttf";
const char *kCollection = "/usr/share/fonts/truetype/wqy/wqy-microhei.ttc";

// Only the kind is set. A picture load refuses font files, as FontsByPathNameAndCollection shows.
LoaderOps picture_ops()
{
    LoaderOps ops;
    ops.kind = tvg::LOADER_KIND_PICTURE;
    return ops;
}

// A font load refuses pictures such as SVG.
LoaderOps font_ops()
{
    LoaderOps ops;
    ops.kind = tvg::LOADER_KIND_FONT;
    return ops;
}

// Drops every user of a loader.
void release(Loader *l)
{
    // Accepts the null that a failed load returns, so tests can release without checking first.
    if (!l) return;
    // A loader that is not cached belongs to its caller alone and is deleted. A cached one is
    // shared through LoaderMgr and dropped by retrieve.
    if (!l->cached) {
        delete l;
        return;
    }
    while (LoaderMgr::users(l) > 1) LoaderMgr::retrieve(l);
    LoaderMgr::retrieve(l);
}

} // namespace

TEST(VectorLoader, ExtensionAndMimeTables)
{
    struct {
        const char *name;
        FileType type;
    } ext[] = {{"svg", FileType::Svg}, {"lot", FileType::Lottie}, {"json", FileType::Lottie},  {"ttf", FileType::Ttf},
               {"ttc", FileType::Ttf}, {"otf", FileType::Ttf},    {"otc", FileType::Ttf},      {"png", FileType::Png},
               {"jpg", FileType::Jpg}, {"webp", FileType::Webp},  {"jpeg", FileType::Unknown}, {"", FileType::Unknown},
               {"mp4", FileType::Mp4}};
    // Extension lookup has no entry for jpeg, which PathDispatch finds by probing instead. The ttc
    // and otc collections map to Ttf.
    for (auto &c : ext) EXPECT_EQ(tvg::fileTypeOfExtension(c.name), c.type) << c.name;
    struct {
        const char *name;
        FileType type;
    } mime[] = {{"svg", FileType::Svg},    {"svg+xml", FileType::Svg},
                {"lot", FileType::Lottie}, {"lottie+json", FileType::Lottie},
                {"ttf", FileType::Ttf},    {"otf", FileType::Ttf},
                {"png", FileType::Png},    {"jpg", FileType::Jpg},
                {"jpeg", FileType::Jpg},   {"webp", FileType::Webp},
                {"mp4", FileType::Mp4},    {"raw", FileType::Raw},
                {"", FileType::Unknown},   {"gif", FileType::Unknown}};
    // MIME lookup does accept jpeg, and raw names the raw pixel type, which no extension maps to.
    for (auto &c : mime) EXPECT_EQ(tvg::fileTypeOfMime(c.name), c.type) << c.name;
    EXPECT_EQ(tvg::fileTypeOfMime(nullptr), FileType::Unknown);
}

TEST(VectorLoader, PathDispatch)
{
    TempDir tmp("kavoz_vec");
    struct {
        const char *name;
        std::string bytes;
        bool loads;
        FileType type;
        bool invalid;
    } cases[] = {
        {"pic.svg", vecfix::svg_box(), true, FileType::Svg, false},
        {"anim.json", vecfix::lottie_square(), true, FileType::Lottie, false},
        {"photo.jpeg", jpeg_bytes(8, 4), true, FileType::Png, true}, // not in the table: found by probing
        {"photo.jpg", jpeg_bytes(8, 4), true, FileType::Png, false},
        {"webp.png", webp_bytes(2, 1, {1, 2, 3, 255, 4, 5, 6, 255}, false), true, FileType::Png, false},
        {"data.xyz", "not a picture at all", false, FileType::Unknown, true},
        {"noext", "not a picture at all", false, FileType::Unknown, true},
        {"clip.mp4", "not a picture at all", false, FileType::Unknown, false},
        {"broken.svg", "<svg", false, FileType::Unknown, true},
    };
    for (auto &c : cases) {
        std::string path = tmp.path(c.name);
        write_file(path, c.bytes);
        // Preset to the opposite of the expected flag, so the check below proves the loader wrote
        // it.
        bool invalid = !c.invalid;
        // Every raster format reports FileType::Png here, whatever its bytes. mp4 has a type but
        // no picture loader takes it, and unlike the unknown names it leaves invalid false.
        Loader *l = LoaderMgr::loader(path.c_str(), picture_ops(), &invalid);
        EXPECT_EQ(l != nullptr, c.loads) << c.name;
        EXPECT_EQ(invalid, c.invalid) << c.name;
        if (l) {
            EXPECT_EQ(l->type, c.type) << c.name;
            EXPECT_TRUE(l->read());
            EXPECT_GT(l->w, 0) << c.name;
        }
        release(l);
    }
    bool invalid = false;
    // A missing file gives no loader and sets invalid.
    EXPECT_EQ(LoaderMgr::loader(tmp.path("missing.png").c_str(), picture_ops(), &invalid), nullptr);
    EXPECT_TRUE(invalid);
}

TEST(VectorLoader, WebpNamedPngDecodesAsWebp)
{
    TempDir tmp("kavoz_vec");
    write_file(tmp.path("w.png"), webp_bytes(2, 1, {255, 0, 0, 255, 0, 0, 255, 128}, true));
    bool invalid = false;
    // The loader picks its decoder by content, not by the png name.
    auto *l = static_cast<tvg::BitmapLoader *>(LoaderMgr::loader(tmp.path("w.png").c_str(), picture_ops(), &invalid));
    ASSERT_NE(l, nullptr);
    EXPECT_EQ(l->pw, 2u);
    EXPECT_EQ(l->ph, 1u);
    EXPECT_TRUE(l->premultiplied);
    // Bytes run blue, green, red, alpha. The second pixel's blue of 255 at alpha 128 becomes 255 x
    // 128 / 255 = 128 once premultiplied.
    const uint8_t *b = (const uint8_t *)l->pixels;
    // bgrA: red opaque, then blue at half alpha premultiplied.
    EXPECT_EQ(b[0], 0);
    EXPECT_EQ(b[2], 255);
    EXPECT_EQ(b[3], 255);
    EXPECT_NEAR(b[4], 128, 1);
    EXPECT_EQ(b[6], 0);
    EXPECT_EQ(b[7], 128);
    release(l);
}

TEST(VectorLoader, PngPixelInEachColourSpace)
{
    struct {
        tvg::PixelSpace cs;
        uint8_t bytes[4];
        bool premultiplied;
    } cases[] = {
        {tvg::PixelSpace::ARGB8888, {0, 50, 100, 128}, true},
        {tvg::PixelSpace::ARGB8888S, {0, 100, 200, 128}, false},
        {tvg::PixelSpace::ABGR8888, {100, 50, 0, 128}, true},
        {tvg::PixelSpace::ABGR8888S, {200, 100, 0, 128}, false},
    };
    std::string png = png_2x1();
    for (auto &c : cases) {
        // canvasSpace is shared static state that picks the decoded layout. It is set before each
        // load and restored below, so later tests get ARGB8888.
        tvg::ImageLoader::canvasSpace = (uint8_t)c.cs;
        Loader *l = LoaderMgr::loader(png.data(), (uint32_t)png.size(), "png", picture_ops(), true);
        ASSERT_NE(l, nullptr);
        auto *img = static_cast<tvg::ImageLoader *>(l);
        EXPECT_EQ(img->premultiplied, c.premultiplied);
        // The first pixel of png_2x1 is red 200, green 100, blue 0, alpha 128. Premultiplied, red
        // becomes 200 x 128 / 255 ≈ 100 and green ≈ 50. ARGB8888 stores blue first, ABGR8888
        // stores red first, and the S spaces keep the straight values.
        EXPECT_EQ(memcmp(img->pixels, c.bytes, 4), 0) << (int)c.cs;
        release(l);
    }
    tvg::ImageLoader::canvasSpace = (uint8_t)tvg::PixelSpace::ARGB8888;
}

TEST(VectorLoader, SharedLoadersCountUsers)
{
    TempDir tmp("kavoz_vec");
    write_file(tmp.path("pic.svg"), vecfix::svg_box());
    write_file(tmp.path("anim.json"), vecfix::lottie_square());
    bool invalid;
    Loader *a = LoaderMgr::loader(tmp.path("pic.svg").c_str(), picture_ops(), &invalid);
    Loader *b = LoaderMgr::loader(tmp.path("pic.svg").c_str(), picture_ops(), &invalid);
    ASSERT_NE(a, nullptr);
    // The same SVG path loaded twice returns the one cached loader with two users.
    EXPECT_EQ(a, b);
    EXPECT_EQ(LoaderMgr::users(a), 2u);
    LoaderMgr::retrieve(b);
    EXPECT_EQ(LoaderMgr::users(a), 1u);
    // The last user is dropped here rather than deleted, since the loader is cached.
    LoaderMgr::retrieve(a);

    Loader *x = LoaderMgr::loader(tmp.path("anim.json").c_str(), picture_ops(), &invalid);
    Loader *y = LoaderMgr::loader(tmp.path("anim.json").c_str(), picture_ops(), &invalid);
    ASSERT_NE(x, nullptr);
    EXPECT_NE(x, y); // each animation keeps its own state
    // Lottie loaders are not cached, so the caller deletes each one directly.
    EXPECT_FALSE(x->cached);
    delete x;
    delete y;

    // Data loads without a copy share by pointer; copies never do.
    std::string png = png_2x1();
    Loader *p = LoaderMgr::loader(png.data(), (uint32_t)png.size(), "png", picture_ops(), false);
    Loader *q = LoaderMgr::loader(png.data(), (uint32_t)png.size(), "png", picture_ops(), false);
    Loader *r = LoaderMgr::loader(png.data(), (uint32_t)png.size(), "png", picture_ops(), true);
    // Two uncopied loads of the same buffer share one loader; release(p) drops both of its users.
    EXPECT_EQ(p, q);
    EXPECT_NE(p, r);
    EXPECT_EQ(LoaderMgr::users(p), 2u);
    release(p);
    release(r);
}

TEST(VectorLoader, DataDispatchByMimeAndProbing)
{
    std::string json = vecfix::lottie_square(), svg = vecfix::svg_box();
    struct {
        const std::string *bytes;
        const char *mime;
        FileType type;
    } cases[] = {{&json, "lottie+json", FileType::Lottie},
                 {&json, "", FileType::Lottie},
                 {&json, nullptr, FileType::Lottie},
                 {&svg, "svg+xml", FileType::Svg},
                 {&svg, "png", FileType::Svg}, // the wrong MIME type falls back to probing
                 {&svg, "", FileType::Svg}};
    // A MIME type that is empty, null or names the wrong format falls back to probing the bytes.
    for (auto &c : cases) {
        Loader *l = LoaderMgr::loader(c.bytes->data(), (uint32_t)c.bytes->size(), c.mime, picture_ops(), true);
        ASSERT_NE(l, nullptr) << (c.mime ? c.mime : "null");
        EXPECT_EQ(l->type, c.type);
        release(l);
    }
    // Unrecognised bytes, a null pointer and a zero length each give no loader.
    EXPECT_EQ(LoaderMgr::loader("garbage!", 8, "", picture_ops(), true), nullptr);
    EXPECT_EQ(LoaderMgr::loader(nullptr, 8, "", picture_ops(), true), nullptr);
    EXPECT_EQ(LoaderMgr::loader(svg.data(), 0, "", picture_ops(), true), nullptr);
}

TEST(VectorLoader, RawPixelsSharedByPointer)
{
    std::vector<uint32_t> px = {0xff112233, 0x80402010};
    // Raw 2 by 1 pixels loaded without a copy share one loader by pointer.
    Loader *a = LoaderMgr::loader(px.data(), 2, 1, tvg::PixelSpace::ARGB8888, false);
    Loader *b = LoaderMgr::loader(px.data(), 2, 1, tvg::PixelSpace::ARGB8888, false);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a, b);
    EXPECT_EQ(a->w, 2);
    release(a);
    // A zero width and an unknown colour space are each refused.
    EXPECT_EQ(LoaderMgr::loader(px.data(), 0, 1, tvg::PixelSpace::ARGB8888, true), nullptr);
    EXPECT_EQ(LoaderMgr::loader(px.data(), 2, 1, tvg::PixelSpace::Unknown, true), nullptr);
}

TEST(VectorLoader, SvgSizeIdsAndFill)
{
    std::string svg = vecfix::svg_box();
    LoaderOps ops = picture_ops();
    // Setting accessible makes the SVG loader keep its named elements, which entries() reads back.
    ops.accessible = 1;
    auto *l = static_cast<tvg::SvgLoader *>(LoaderMgr::loader(svg.data(), (uint32_t)svg.size(), "svg", ops, true));
    ASSERT_NE(l, nullptr);
    EXPECT_EQ(l->w, 40);
    EXPECT_EQ(l->h, 20);
    const tvg::AccessEntry *e;
    ASSERT_EQ(l->entries(&e), 3u);
    EXPECT_STREQ(e[0].name, "layer");
    EXPECT_STREQ(e[1].name, "box");
    EXPECT_STREQ(e[2].name, "dot");
    EXPECT_EQ(e[1].id, tvg::djb2("box"));
    // djb2 starts from 5381 and, for each character, multiplies by 33 and adds the character's
    // code. "a" gives 5381 x 33 + 97 = 177670.
    EXPECT_EQ(tvg::djb2("a"), 5381u * 33u + 'a');

    cairo_surface_t *s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 80, 40);
    cairo_t *cr = cairo_create(s);
    // The 40 by 20 picture drawn into 80 by 40 is scaled by two, so the checked points are in
    // target pixels.
    EXPECT_TRUE(l->draw(cr, 80, 40, false));
    cairo_surface_flush(s);
    const uint8_t *d = cairo_image_surface_get_data(s);
    int stride = cairo_image_surface_get_stride(s);
    EXPECT_EQ(vecfix::pixel(d, stride, 10, 20), 0xffff0000u);
    EXPECT_EQ(vecfix::pixel(d, stride, 60, 20), 0xff0000ffu);
    EXPECT_EQ(vecfix::pixel(d, stride, 45, 2), 0u);
    float x, y, w, h;
    // Bounds come back in target pixels for the given 80 by 40 size.
    EXPECT_TRUE(l->elementBounds("dot", 80, 40, &x, &y, &w, &h)); // the circle at twice the size
    EXPECT_NEAR(x, 50, 0.5);
    EXPECT_NEAR(w, 20, 0.5);
    cairo_destroy(cr);
    cairo_surface_destroy(s);
    release(l);
}

TEST(VectorLoader, SvgReachesNoFile)
{
    TempDir tmp("kavoz_vec");
    write_file(tmp.path("red.png"), png_bytes(1, 1, 4, {255, 0, 0, 255}));
    // One image names the PNG by an absolute file URL, the other by a name beside the SVG. Drawing
    // must load neither, so pixel (1,1) stays 0.
    std::string svg = "<svg xmlns='http://www.w3.org/2000/svg' xmlns:xlink='http://www.w3.org/1999/xlink' width='4' "
                      "height='4'><image width='4' height='4' xlink:href='file://" +
                      tmp.path("red.png") + "'/><image width='4' height='4' href='red.png'/></svg>";
    write_file(tmp.path("pic.svg"), svg);
    bool invalid;
    Loader *l = LoaderMgr::loader(tmp.path("pic.svg").c_str(), picture_ops(), &invalid);
    ASSERT_NE(l, nullptr);
    cairo_surface_t *s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 4, 4);
    cairo_t *cr = cairo_create(s);
    l->draw(cr, 4, 4, false);
    cairo_surface_flush(s);
    EXPECT_EQ(vecfix::pixel(cairo_image_surface_get_data(s), cairo_image_surface_get_stride(s), 1, 1), 0u);
    cairo_destroy(cr);
    cairo_surface_destroy(s);
    release(l);
}

TEST(VectorLoader, LottieFramesAndMarkers)
{
    std::string json = vecfix::lottie_square();
    auto *l = static_cast<tvg::LottieLoader *>(
        LoaderMgr::loader(json.data(), (uint32_t)json.size(), "lottie+json", picture_ops(), true));
    ASSERT_NE(l, nullptr);
    EXPECT_EQ(l->w, 100);
    EXPECT_EQ(l->h, 100);
    // 30 frames over one second.
    EXPECT_EQ(l->totalFrame(), 30);
    EXPECT_FLOAT_EQ(l->duration(), 1.0f);
    ASSERT_EQ(l->markerList().size(), 2u);
    EXPECT_EQ(l->markerList()[1].name, "move");
    EXPECT_EQ(l->markerList()[1].begin, 10);
    EXPECT_EQ(l->markerList()[1].end, 30);

    cairo_surface_t *s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 100, 100);
    cairo_t *cr = cairo_create(s);
    const uint8_t *d = cairo_image_surface_get_data(s);
    int stride = cairo_image_surface_get_stride(s);
    EXPECT_TRUE(l->draw(cr, 100, 100, false));
    cairo_surface_flush(s);
    EXPECT_EQ(vecfix::pixel(d, stride, 20, 50), 0xffff0000u);
    EXPECT_EQ(vecfix::pixel(d, stride, 80, 50), 0u);

    // setFrame reports whether the frame changed; 31 lies beyond the 30 frames.
    EXPECT_TRUE(l->setFrame(29));
    EXPECT_FALSE(l->setFrame(29)); // unchanged
    EXPECT_FALSE(l->setFrame(31)); // past the end
    // Clears with the CLEAR operator, then restores OVER, so the second draw is not laid over the
    // first.
    cairo_set_operator(cr, CAIRO_OPERATOR_CLEAR);
    cairo_paint(cr);
    cairo_set_operator(cr, CAIRO_OPERATOR_OVER);
    EXPECT_TRUE(l->draw(cr, 100, 100, false));
    cairo_surface_flush(s);
    EXPECT_EQ(vecfix::pixel(d, stride, 20, 50), 0u);
    EXPECT_EQ(vecfix::pixel(d, stride, 80, 50), 0xffff0000u);

    // A marker limits the frames to its range, 10 to 30, which leaves 20. An unknown name fails,
    // and nullptr restores all 30.
    EXPECT_TRUE(l->segment("move"));
    EXPECT_EQ(l->totalFrame(), 20);
    EXPECT_FALSE(l->segment("nothing"));
    EXPECT_TRUE(l->segment(nullptr));
    EXPECT_EQ(l->totalFrame(), 30);
    cairo_destroy(cr);
    cairo_surface_destroy(s);
    delete l;
}

TEST(VectorLoader, LottieAssetsStayInTheDirectory)
{
    TempDir tmp("kavoz_vec");
    write_file(tmp.path("inside.png"), png_bytes(1, 1, 4, {0, 255, 0, 255}));
    std::string secret = png_bytes(1, 1, 4, {0, 0, 255, 255});
    write_file(tmp.path("secret.png"), secret);
    // The cart directory sits inside the temp directory, so secret.png lies one level above it.
    std::string cart = tmp.dir + "cart";
    mkdir(cart.c_str(), 0700);
    write_file(cart + "/inside.png", png_bytes(1, 1, 4, {0, 255, 0, 255}));
    struct {
        std::string u, p;
        bool inlined;
    } cases[] = {{"", "inside.png", true},
                 {"./", "inside.png", true},
                 {"../", "secret.png", false},
                 {"", "../secret.png", false},
                 {"/", tmp.path("secret.png").substr(1), false},
                 {"", "missing.png", false}};
    // Each case joins u and p into the asset path. Only the two that resolve to inside.png in the
    // cart are inlined as base64.
    for (auto &c : cases) {
        std::string json = std::string(R"({"w":1,"assets":[{"id":"i","w":1,"h":1,"u":")") + c.u + R"(","p":")" + c.p +
                           R"("},{"id":"pre","layers":[]}],"layers":[]})";
        std::string out;
        ASSERT_TRUE(tvg::LottieLoader::inlineAssets(json, cart.c_str(), &out)) << json;
        // Every asset ends up marked embedded with "e":1, whether or not a file was inlined, and
        // no output names the secret file.
        EXPECT_EQ(out.find("\"e\":1") != std::string::npos, true);
        EXPECT_EQ(out.find("secret") == std::string::npos, true) << out;
        EXPECT_EQ(out.find("base64,") != std::string::npos, c.inlined) << out;
    }
    // A data load without a directory resolves no file at all.
    std::string json = R"({"assets":[{"id":"i","u":"","p":"inside.png","e":0}]})";
    std::string out;
    ASSERT_TRUE(tvg::LottieLoader::inlineAssets(json, nullptr, &out));
    // Without a directory the path becomes the empty data URL and e is forced to 1.
    EXPECT_EQ(out, R"({"assets":[{"id":"i","u":"","p":"data:,","e":1}]})");
    // Truncated JSON and text trailing the object are both refused.
    EXPECT_FALSE(tvg::LottieLoader::inlineAssets("{\"assets\":[", cart.c_str(), &out));
    EXPECT_FALSE(tvg::LottieLoader::inlineAssets("{} x", cart.c_str(), &out));
}

TEST(VectorLoader, FontsByPathNameAndCollection)
{
    TempDir tmp("kavoz_vec");
    mkdir(tmp.path("a").c_str(), 0700);
    mkdir(tmp.path("b").c_str(), 0700);
    write_file(tmp.path("a/Font.ttf"), read_file(kQuicksand));
    write_file(tmp.path("b/Font.ttf"), read_file(kKarmilla));
    bool invalid;
    Loader *a = LoaderMgr::loader(tmp.path("a/Font.ttf").c_str(), font_ops(), &invalid);
    Loader *b = LoaderMgr::loader(tmp.path("b/Font.ttf").c_str(), font_ops(), &invalid);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    EXPECT_NE(a, b); // same file name, different folders
    // The font name is the file name without its extension, so both loads share the name Font.
    EXPECT_STREQ(static_cast<tvg::FontLoader *>(a)->name, "Font");
    EXPECT_EQ(LoaderMgr::font("Font"), a);
    // After this pointer retrieve and the path retrieve below, a is gone and the name resolves to
    // b.
    LoaderMgr::retrieve(a);

    // Unloading by path drops one user each time.
    EXPECT_TRUE(LoaderMgr::retrieve(tmp.path("a/Font.ttf").c_str()));
    EXPECT_EQ(LoaderMgr::font("Font"), b);
    LoaderMgr::retrieve(b);
    EXPECT_TRUE(LoaderMgr::retrieve(tmp.path("b/Font.ttf").c_str()));
    EXPECT_EQ(LoaderMgr::font("Font"), nullptr);

    // A ttc collection loads by path and takes its file stem as its name.
    Loader *c = LoaderMgr::loader(kCollection, font_ops(), &invalid);
    ASSERT_NE(c, nullptr);
    EXPECT_STREQ(static_cast<tvg::FontLoader *>(c)->name, "wqy-microhei");
    EXPECT_TRUE(static_cast<tvg::FontLoader *>(c)->glyph('A').found);
    EXPECT_TRUE(LoaderMgr::retrieve(kCollection));

    // A font load never parses an SVG, and a picture load never takes a font.
    write_file(tmp.path("pic.svg"), vecfix::svg_box());
    EXPECT_EQ(LoaderMgr::loader(tmp.path("pic.svg").c_str(), font_ops(), &invalid), nullptr);
    EXPECT_TRUE(invalid);
    EXPECT_EQ(LoaderMgr::loader(tmp.path("b/Font.ttf").c_str(), picture_ops(), &invalid), nullptr);
}

TEST(VectorLoader, DataFontKeepsItsOwnCopy)
{
    std::string bytes = read_file(kQuicksand);
    ASSERT_FALSE(bytes.empty());
    // A named data font; the second identical load returns the same loader.
    Loader *f = LoaderMgr::loader("qs", bytes.data(), (uint32_t)bytes.size(), "", font_ops(), false);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(LoaderMgr::loader("qs", bytes.data(), (uint32_t)bytes.size(), "", font_ops(), false), f);
    EXPECT_TRUE(LoaderMgr::unloadFont("qs")); // one of the two loads
    auto *font = static_cast<tvg::FontLoader *>(f);
    float before = font->glyph('W').advance;
    // The caller's bytes are zeroed and freed after loading, yet glyphs still read the same. The
    // font therefore keeps its own copy even though the last argument was false.
    std::fill(bytes.begin(), bytes.end(), '\0'); // the caller's block changes
    bytes.clear();
    bytes.shrink_to_fit();
    EXPECT_EQ(font->glyph('Q').found, true);
    EXPECT_EQ(font->glyph('W').advance, before);
    EXPECT_GT(font->glyph('Q').cmds.size(), 2u);
    EXPECT_FALSE(LoaderMgr::retrieve("qs")); // a data font has no path
    // The second unload removes the font, and a third finds nothing.
    EXPECT_TRUE(LoaderMgr::unloadFont("qs"));
    EXPECT_EQ(LoaderMgr::font("qs"), nullptr);
    EXPECT_FALSE(LoaderMgr::unloadFont("qs"));
    // Four bytes that are no font give no loader.
    EXPECT_EQ(LoaderMgr::loader("bad", "true", 4, "", font_ops(), false), nullptr);
}

TEST(VectorLoader, LottieImageAssetsFromTheCartDirectoryOnly)
{
    // rlottie blends the image a little below full alpha: green is what counts.
    auto is_green = [](uint32_t p) { return (p >> 24) > 240 && ((p >> 8) & 0xff) > 240 && ((p >> 16) & 0xff) == 0; };
    TempDir tmp("kavoz_vec");
    std::string cart = tmp.dir + "cart";
    mkdir(cart.c_str(), 0700);
    std::vector<uint8_t> green, blue;
    // 100 RGBA pixels each, for 10 by 10 images.
    for (int i = 0; i < 100; ++i) {
        green.insert(green.end(), {0, 255, 0, 255});
        blue.insert(blue.end(), {0, 0, 255, 255});
    }
    write_file(cart + "/green.png", png_bytes(10, 10, 4, green));
    write_file(tmp.path("blue.png"), png_bytes(10, 10, 4, blue)); // beside the cart's directory
    // Builds a 10 by 10 animation with one image layer (ty 2) that shows asset i, taken from u
    // joined to p.
    auto anim = [](const std::string &u, const std::string &p) {
        return R"({"v":"5.7.4","fr":30,"ip":0,"op":10,"w":10,"h":10,"assets":[{"id":"i","w":10,"h":10,"u":")" + u +
               R"(","p":")" + p + R"(","e":0}],"layers":[{"ddd":0,"ind":1,"ty":2,"refId":"i","sr":1,
"ks":{"o":{"a":0,"k":100},"r":{"a":0,"k":0},"p":{"a":0,"k":[0,0,0]},"a":{"a":0,"k":[0,0,0]},"s":{"a":0,"k":[100,100,100]}},
"ao":0,"ip":0,"op":10,"st":0,"bm":0}]})";
    };
    struct {
        std::string u, p;
        uint32_t pixel;
    } cases[] = {
        {"", "green.png", 0xff00ff00u}, {"../", "blue.png", 0u}, {"", "../blue.png", 0u}, {tmp.dir, "blue.png", 0u}};
    for (auto &c : cases) {
        write_file(cart + "/anim.json", anim(c.u, c.p));
        bool invalid;
        Loader *l = LoaderMgr::loader((cart + "/anim.json").c_str(), picture_ops(), &invalid);
        ASSERT_NE(l, nullptr) << c.u << c.p;
        cairo_surface_t *s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 10, 10);
        cairo_t *cr = cairo_create(s);
        l->draw(cr, 10, 10, false);
        cairo_surface_flush(s);
        uint32_t px = vecfix::pixel(cairo_image_surface_get_data(s), cairo_image_surface_get_stride(s), 5, 5);
        EXPECT_EQ(is_green(px), c.pixel != 0) << c.u << c.p;
        EXPECT_EQ(px == 0, c.pixel == 0) << c.u << c.p;
        cairo_destroy(cr);
        cairo_surface_destroy(s);
        release(l);
    }
    // A data load finds no file without a resource directory, and finds it in the one given.
    std::string json = anim("", "green.png");
    // A data load finds green.png only when rpath names the cart; a null or empty rpath finds
    // nothing.
    for (const char *rpath : {(const char *)nullptr, "", cart.c_str()}) {
        LoaderOps ops = picture_ops();
        ops.rpath = rpath;
        Loader *l = LoaderMgr::loader(json.data(), (uint32_t)json.size(), "lottie+json", ops, true);
        ASSERT_NE(l, nullptr);
        cairo_surface_t *s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 10, 10);
        cairo_t *cr = cairo_create(s);
        l->draw(cr, 10, 10, false);
        cairo_surface_flush(s);
        uint32_t px = vecfix::pixel(cairo_image_surface_get_data(s), cairo_image_surface_get_stride(s), 5, 5);
        EXPECT_EQ(is_green(px), rpath && *rpath);
        EXPECT_EQ(px == 0, !(rpath && *rpath));
        cairo_destroy(cr);
        cairo_surface_destroy(s);
        release(l);
    }
}

TEST(VectorLoader, BusyLottieFixtureLoads)
{
    std::string json = vecfix::lottie_busy(12);
    Loader *l = LoaderMgr::loader(json.data(), (uint32_t)json.size(), "lottie+json", picture_ops(), true);
    ASSERT_NE(l, nullptr);
    EXPECT_EQ(static_cast<tvg::LottieLoader *>(l)->totalFrame(), 60);
    release(l);
}

TEST(VectorLoader, RasterPicturesOfEveryKindDecodeForTheCanvas)
{
    // Grey at 1 bit per sample: samples 1 and 0 are white and black.
    PngSpec grey;
    grey.w = 2;
    grey.color_type = 0;
    grey.depth = 1;
    grey.samples = {1, 0};
    // Palette at 2 bits: index 2 is (200,100,50) with no tRNS entry, so it is opaque; index 1 is
    // (10,20,30) with alpha 64.
    PngSpec pal;
    pal.w = 2;
    pal.color_type = 3;
    pal.depth = 2;
    pal.samples = {2, 1};
    pal.palette = {0, 0, 0, 10, 20, 30, 200, 100, 50};
    pal.trns_alpha = {255, 64};
    std::vector<uint8_t> solid;
    // 64 pixels of one RGB colour fill an 8 by 8 JPEG; the lossy round trip is allowed 4 levels of
    // error.
    for (int i = 0; i < 64; i++) solid.insert(solid.end(), {90, 160, 30});
    struct Case {
        std::string bytes;
        uint8_t want[8]; // the first two pixels as R, G, B, A bytes
        int tolerance;
    } cases[] = {
        {png_bytes_of(grey), {255, 255, 255, 255, 0, 0, 0, 255}, 0},
        {png_bytes_of(pal), {200, 100, 50, 255, 10, 20, 30, 64}, 0},
        {jpeg_bytes(8, 8, 3, solid, 95, false), {90, 160, 30, 255, 90, 160, 30, 255}, 4},
        {jpeg_bytes(8, 8, 3, solid, 95, true), {90, 160, 30, 255, 90, 160, 30, 255}, 4},
    };
    // ABGR8888S lays bytes out as straight R, G, B, A, the order of want.
    tvg::ImageLoader::canvasSpace = (uint8_t)tvg::PixelSpace::ABGR8888S;
    for (const Case &c : cases) {
        Loader *l = LoaderMgr::loader(c.bytes.data(), (uint32_t)c.bytes.size(), "png", picture_ops(), true);
        ASSERT_NE(l, nullptr) << (&c - cases);
        auto *img = static_cast<tvg::ImageLoader *>(l);
        const uint8_t *px = (const uint8_t *)img->pixels;
        for (int k = 0; k < 8; k++) EXPECT_LE(abs(px[k] - c.want[k]), c.tolerance) << (&c - cases) << " byte " << k;
        release(l);
    }
    tvg::ImageLoader::canvasSpace = (uint8_t)tvg::PixelSpace::ARGB8888;
    // A header over the pixel limit and a broken Huffman table give no picture.
    std::string big = png_2x1();
    // Byte 16 is the high byte of the IHDR width: it follows the 8 signature bytes, 4 length bytes
    // and 4 chunk-type bytes.
    big[16] = 0x40; // width 0x40000002
    std::string bad = jpeg_bytes(8, 8, 3, solid, 95, false);
    // The extra segment goes at offset 2, just after the start marker, so it is read before the
    // real tables.
    bad.insert(2, std::string("\xFF\xC4\x10\x03\x00", 5) + std::string(16, '\xFF') + std::string(16 * 255, '\x01'));
    for (const std::string &s : {big, bad}) {
        Loader *l = LoaderMgr::loader(s.data(), (uint32_t)s.size(), "png", picture_ops(), true);
        EXPECT_EQ(l, nullptr);
        // release accepts null.
        release(l);
    }
}

TEST(VectorLoader, LottieImageAssetsReachTheLibraryAsPngsWrittenHere)
{
    std::vector<uint8_t> solid;
    for (int i = 0; i < 64; i++) solid.insert(solid.end(), {30, 200, 90});
    // The same kind of solid 8 by 8 JPEG as above, in a different colour.
    std::string jpeg = jpeg_bytes(8, 8, 3, solid, 95, false);
    std::string bad = jpeg; // a Huffman table of 16 x 255 codes
    bad.insert(2, std::string("\xFF\xC4\x10\x03\x00", 5) + std::string(16, '\xFF') + std::string(16 * 255, '\x01'));
    auto url_of = [](const std::string &bytes) {
        size_t n = 0;
        char *b64 = kavoz_util_b64_encode(bytes.data(), bytes.size(), &n);
        std::string url = "data:image/jpeg;base64," + std::string(b64, n);
        free(b64);
        return url;
    };
    struct {
        std::string bytes;
        bool image;
    } cases[] = {{jpeg, true}, {bad, false}, {"GIF89a" + std::string(20, '\1'), false}};
    // A decodable JPEG must come back as a PNG data URL. The broken JPEG and the GIF bytes become
    // the empty data URL "data:,".
    for (auto &c : cases) {
        std::string json =
            R"({"assets":[{"id":"i","w":8,"h":8,"u":"","p":")" + url_of(c.bytes) + R"(","e":1}],"layers":[]})";
        std::string out;
        ASSERT_TRUE(tvg::LottieLoader::inlineAssets(json, nullptr, &out));
        const std::string head = "data:image/png;base64,";
        size_t at = out.find(head);
        ASSERT_EQ(at != std::string::npos, c.image) << out.substr(0, 120);
        if (!c.image) {
            EXPECT_NE(out.find("\"p\":\"data:,\""), std::string::npos);
            continue;
        }
        // The base64 runs from just after head to the closing quote of the string.
        size_t end = out.find('"', at);
        size_t n = 0;
        uint8_t *png = kavoz_util_b64_decode(out.data() + at + head.size(), end - at - head.size(), &n);
        ASSERT_NE(png, nullptr);
        kavoz_image_pixels px;
        ASSERT_EQ(kavoz_image_sniff(png, n), KAVOZ_IMAGE_PNG);
        ASSERT_TRUE(kavoz_image_decode(png, n, 1 << 20, 4, &px));
        EXPECT_EQ(px.width, 8u);
        EXPECT_EQ(px.height, 8u);
        // Each colour byte must be within 4 of the source after JPEG loss, and alpha must be
        // opaque.
        for (int k = 0; k < 3; k++) EXPECT_LE(abs(px.data[k] - solid[k]), 4) << k;
        EXPECT_EQ(px.data[3], 255);
        kavoz_image_free(&px);
        free(png);
    }
}
