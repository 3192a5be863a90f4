// Bounded fuzzing of the vector engine's parsers of outside bytes: SVG
// pictures, Lottie animations (with their asset and slot rewriting) and
// fonts with glyph outlines and text layout. Fixed seeds and counts, so a
// failure repeats; run under the sanitizers by `make test`.
#include <gtest/gtest.h>
#include <stdint.h>

#include <fstream>
#include <random>
#include <string>

#include "support/vector_fixtures.h"
#include "vector/font_loader.h"
#include "vector/loader.h"
#include "vector/lottie_loader.h"
#include "vector/svg_loader.h"
#include "vector/text_layout.h"

namespace {

// One mutation of the seed: flipped bytes, a cut, a repeated or dropped run.
std::string mutate(const std::string &seed, std::mt19937 &rng)
{
    std::string s = seed;
    int steps = 1 + (int)(rng() % 4);
    for (int i = 0; i < steps && !s.empty(); ++i) {
        size_t at = rng() % s.size();
        switch (rng() % 5) {
        case 0: s[at] = (char)rng(); break;
        case 1: s[at] ^= (char)(1u << (rng() % 8)); break;
        case 2: s.resize(at); break;
        case 3: {
            size_t n = rng() % 32;
            s.insert(at, s.substr(rng() % s.size(), n));
            break;
        }
        default: s.erase(at, rng() % 16); break;
        }
    }
    return s;
}

// Numbers of a JSON text changed (still well-formed): values a parser must
// survive, not just syntax.
std::string mutate_numbers(const std::string &seed, std::mt19937 &rng)
{
    static const char *values[] = {"0", "-1", "1e9", "-1e9", "0.5", "100000", "2147483648", "1e-9", "[]", "{}"};
    std::string s = seed;
    int steps = 1 + (int)(rng() % 3);
    for (int i = 0; i < steps; ++i) {
        size_t at = rng() % s.size();
        size_t b = s.find_first_of("0123456789", at);
        if (b == std::string::npos) continue;
        size_t e = s.find_first_not_of("0123456789.", b);
        if (b > 0 && s[b - 1] == '-') --b;
        s.replace(b, e - b, values[rng() % (sizeof values / sizeof *values)]);
    }
    return s;
}

void draw(tvg::Loader *l)
{
    cairo_surface_t *s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 32, 32);
    cairo_t *cr = cairo_create(s);
    l->draw(cr, 32, 32, false);
    cairo_destroy(cr);
    cairo_surface_destroy(s);
}

void release(tvg::Loader *l)
{
    if (!l) return;
    if (l->cached)
        tvg::LoaderMgr::retrieve(l);
    else
        delete l;
}

tvg::LoaderOps picture_ops()
{
    tvg::LoaderOps ops;
    ops.kind = tvg::LOADER_KIND_PICTURE;
    ops.accessible = 1;
    return ops;
}

} // namespace

TEST(VectorContentFuzz, SvgPictures)
{
    std::mt19937 rng(0x5eed5u);
    std::string seed = vecfix::svg_box();
    int loaded = 0;
    for (int i = 0; i < 300; ++i) {
        std::string in = mutate(seed, rng);
        tvg::SvgLoader::scanIds(in.data(), (uint32_t)in.size());
        tvg::Loader *l = tvg::LoaderMgr::loader(in.data(), (uint32_t)in.size(), "svg", picture_ops(), true);
        if (l) {
            loaded++;
            draw(l);
            const tvg::AccessEntry *e;
            l->entries(&e);
        }
        release(l);
    }
    // A share of the mutations still loads, so the fuzz reaches the drawing.
    EXPECT_GT(loaded, 15) << loaded;
}

TEST(VectorContentFuzz, LottieAnimations)
{
    std::mt19937 rng(0x10771eu);
    std::string seed = vecfix::lottie_square();
    int loaded = 0;
    for (int i = 0; i < 600; ++i) {
        std::string in = i % 2 ? mutate(seed, rng) : mutate_numbers(seed, rng);
        tvg::Loader *l = tvg::LoaderMgr::loader(in.data(), (uint32_t)in.size(), "lottie+json", picture_ops(), true);
        if (l) {
            loaded++;
            auto *a = static_cast<tvg::LottieLoader *>(l);
            a->setFrame((float)(rng() % 40));
            draw(l);
            a->applySlot(mutate(R"({"colour":{"p":{"a":0,"k":[0,0,1,1]}}})", rng).c_str());
            draw(l);
        }
        release(l);
    }
    EXPECT_GT(loaded, 60) << loaded;
}

TEST(VectorContentFuzz, LottieTextRewriting)
{
    std::mt19937 rng(0xa55e7u);
    std::string seed =
        R"({"assets":[{"id":"i","w":1,"h":1,"u":"img/","p":"a.png","e":0},{"id":"p","layers":[{"ty":4}]}],"layers":[]})";
    int inlined = 0, slots = 0;
    for (int i = 0; i < 2000; ++i) {
        std::string out, in = mutate(seed, rng);
        inlined += tvg::LottieLoader::inlineAssets(in, nullptr, &out);
        tvg::LottieLoader::validSlot(in.c_str());
        slots += tvg::LottieLoader::validSlot(mutate(R"({"colour":{"p":{"a":0,"k":[0,0,1,1]}}})", rng).c_str());
    }
    // Shares of the mutations are still read, so the fuzz gets past the first bytes.
    EXPECT_GT(inlined, 100) << inlined;
    EXPECT_GT(slots, 100) << slots;
}

TEST(VectorContentFuzz, Fonts)
{
    std::ifstream f("/usr/share/fonts/truetype/proggy/ProggyTiny.ttf", std::ios::binary);
    std::string seed((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    ASSERT_FALSE(seed.empty());
    std::mt19937 rng(0xf0f0u);
    tvg::LoaderOps ops;
    ops.kind = tvg::LOADER_KIND_FONT;
    tvg::TextStyle style;
    style.size = 12;
    style.boxW = 40;
    style.wrap = tvg::TextWrap::Smart;
    for (int i = 0; i < 120; ++i) {
        std::string in = mutate(seed, rng);
        tvg::Loader *l = tvg::LoaderMgr::loader("fuzz", in.data(), (uint32_t)in.size(), "", ops, false);
        if (!l) continue;
        tvg::TextLayout out;
        tvg::layoutText(static_cast<tvg::FontLoader *>(l), "Hello, fuzz!\nAVA \xe2\x82\xac", style, &out);
        EXPECT_TRUE(tvg::LoaderMgr::unloadFont("fuzz"));
    }
}
