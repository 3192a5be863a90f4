// A frame's worth of text on the 480 x 480 screen: 2000 characters of the
// 8 x 8 bitmap font and 500 CJK characters of the TrueType "default" font at
// 16 pixels, with the glyph cache warm (kept from the previous frame) and
// cold (emptied before every frame, as the VM's shrink leaves it).
//
// Two CJK texts: 500 characters over 200 distinct ones (running text, which
// fits the font's 256-glyph cache) and 500 distinct characters (more than
// the cache holds). The 500 distinct characters are also drawn from a cart
// font (the VM's own manager) whose cache of 1024 glyphs holds the page.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>
#include <vector>

#include "base/log.h"
#include "base/textcode.h"
#include "display/draw.h"
#include "display/ram.h"
#include "host/wiring.h"
#include "text/print.h"
#include "text/truetype.h"

namespace {

constexpr int kBitmapChars = 2000;
constexpr int kBitmapPerLine = 40;
constexpr int kCjkChars = 500;
constexpr int kCjkPerLine = 25;
constexpr int kCjkSize = 16;
constexpr uint32_t kCartCache = 1024;

struct TextScreen {
    kavoz_ram *ram;
    kavoz_textvm vm{};
    std::vector<std::string> ascii; // lines of 40 characters
    std::vector<std::string> cjk;   // lines of 25 characters, UTF-8
    kavoz_font_manager_t *cart = nullptr;
    const char *cjk_font = "default";
    explicit TextScreen(const char *spec, int distinct, bool cart_font)
    {
        kavoz_spec_log_hook = [](const char *) {};
        kavoz_log_setLogFn([](void *, kavoz_logger *, const char *, int len) { return len; });
        kavoz_wiring_init();
        ram = kavoz_ram_dyn_alloc(kavoz_ramdef_find_geom(spec, nullptr));
        kavoz_disp_reset(ram);
        vm.ram = ram;
        if (cart_font) {
            // the "default" font's bytes loaded again as a cart font would be
            size_t n = 0;
            const uint8_t *bytes = kavoz_font_filetbl_get("default", &n);
            cart = kavoz_font_manager_create(kavoz_font_loader_stb());
            kavoz_font_manager_add_font(cart,
                                        kavoz_font_loader_load(cart->loader, "cart", bytes, n, kCartCache, nullptr));
            vm.fontManager = cart;
            cjk_font = "cart";
        }
        const char *words = "The quick brown fox jumps over the lazy dog 0123456789 ";
        std::string all;
        for (int i = 0; all.size() < kBitmapChars; ++i) all += words[i % 55];
        for (int i = 0; i < kBitmapChars; i += kBitmapPerLine) ascii.push_back(all.substr(i, kBitmapPerLine));
        // Level-1 hanzi of GB2312 (rows 0x30-0x57), picked with a fixed seed.
        std::vector<uint32_t> pool;
        for (uint8_t row = 0x30; row <= 0x57 && pool.size() < static_cast<size_t>(distinct); ++row)
            for (uint8_t cell = 0x21; cell <= 0x7E && pool.size() < static_cast<size_t>(distinct); cell += 3)
                if (uint32_t cp = kavoz_gb2312_to_unicode(row, cell)) pool.push_back(cp);
        uint32_t seed = 12345;
        std::string line;
        for (int i = 0; i < kCjkChars; ++i) {
            uint32_t cp;
            if (distinct >= kCjkChars) {
                cp = pool[i];
            } else {
                seed = seed * 1103515245u + 12345u;
                cp = pool[(seed >> 16) % pool.size()];
            }
            uint8_t utf[4];
            line.append(reinterpret_cast<char *>(utf), UnicodeToUTF_8(utf, static_cast<uint16_t>(cp)));
            if ((i + 1) % kCjkPerLine == 0) {
                cjk.push_back(line);
                line.clear();
            }
        }
    }
    ~TextScreen()
    {
        kavoz_font_manager_destroy(cart);
        kavoz_ram_dyn_free(ram);
    }

    void bitmap_text()
    {
        int y = 0;
        for (const auto &l : ascii) {
            kavoz_disp_print_xyc(&vm, l.data(), static_cast<int32_t>(l.size()), 0, y, 7, 0, 8, nullptr);
            y += 9;
        }
    }
    void cjk_text()
    {
        int y = 0;
        for (const auto &l : cjk) {
            kavoz_disp_print_xyc(&vm, l.data(), static_cast<int32_t>(l.size()), 40, y, 0xFFE0, 0, kCjkSize, cjk_font);
            y += 18;
        }
    }
};

void cold(kavoz_font_manager_t *cart)
{
    kavoz_font_manager_shrink_cache(kavoz_font_manager(), 0);
    if (cart) kavoz_font_manager_shrink_cache(cart, 0);
}

enum Part { kBitmap = 1, kCjk = 2, kBoth = 3 };

void text_frame(benchmark::State &st, const char *spec, int part, int distinct, bool warm, bool cart_font)
{
    TextScreen s(spec, distinct, cart_font);
    if (part & kCjk) s.cjk_text(); // loads the font (and warms the cache)
    for (auto _ : st) {
        if (!warm) cold(s.cart);
        if (part & kBitmap) s.bitmap_text();
        if (part & kCjk) s.cjk_text();
        benchmark::DoNotOptimize(s.ram->screen[0]);
    }
    st.SetItemsProcessed(st.iterations() * ((part & kBitmap ? kBitmapChars : 0) + (part & kCjk ? kCjkChars : 0)));
}

void register_all()
{
    struct Row {
        const char *name;
        const char *spec;
        int part, distinct;
        bool warm;
        bool cart_font = false;
    };
    static const Row rows[] = {
        {"Bitmap2000/16bpp", "kavoz-16C", kBitmap, 200, true},
        {"Bitmap2000/4bpp", "kavoz-4C", kBitmap, 200, true},
        {"Cjk500of200/warm/16bpp", "kavoz-16C", kCjk, 200, true},
        {"Cjk500of200/cold/16bpp", "kavoz-16C", kCjk, 200, false},
        {"Cjk500distinct/warm/16bpp", "kavoz-16C", kCjk, 500, true},
        {"Cjk500distinct/cold/16bpp", "kavoz-16C", kCjk, 500, false},
        {"Cjk500distinct/cartfont1024/warm/16bpp", "kavoz-16C", kCjk, 500, true, true},
        {"Cjk500distinct/cartfont1024/cold/16bpp", "kavoz-16C", kCjk, 500, false, true},
        {"Cjk500of200/warm/4bpp", "kavoz-4C", kCjk, 200, true},
        {"Both/warm/16bpp", "kavoz-16C", kBoth, 200, true},
        {"Both/cold/16bpp", "kavoz-16C", kBoth, 200, false},
        {"Both500distinct/warm/16bpp", "kavoz-16C", kBoth, 500, true},
        {"Both/warm/4bpp", "kavoz-4C", kBoth, 200, true},
        {"Both/cold/4bpp", "kavoz-4C", kBoth, 200, false},
    };
    for (const Row &r : rows)
        benchmark::RegisterBenchmark((std::string("BM_TextFrame/") + r.name).c_str(), [r](benchmark::State &st) {
            text_frame(st, r.spec, r.part, r.distinct, r.warm, r.cart_font);
        })->Unit(benchmark::kMicrosecond);
}

const int registered = (register_all(), 0);

} // namespace
