// Every drawing primitive against a draw state and hardware block full of
// random bytes, at every depth, with random and extreme arguments. Nothing
// may write outside the screen and the sprite sheet: the other regions, the
// row padding past the width, the RAM header and the spare bytes keep their
// contents (and the sanitizers watch the block's bounds).
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "display/bitmap.h"
#include "display/curves.h"
#include "display/draw.h"
#include "display/map.h"
#include "display/qrcode.h"
#include "display/ram.h"
#include "display/sprite.h"
#include "display/zoomrot.h"
#include "text/print.h"

namespace {

// Bytes of each row past the last pixel, as (first byte, mask of that byte).
struct Padding {
    // Byte offset within a row where the padding starts.
    uint32_t first;
    // Bits of the byte at first that lie past the last pixel.
    uint8_t mask;
};
// Finds where each row's padding starts. For example, width 13 at 1 bpp gives 13 bits, so first =
// 1 and mask = 0xFF << 5 = 0xE0. When the bits are a multiple of 8, the mask is 0xFF and the whole
// byte is padding.
Padding padding_of(const kavoz_ramdef *d)
{
    const uint32_t bits = static_cast<uint32_t>(d->width) * d->bpp;
    return {bits / 8, static_cast<uint8_t>(0xFF << (bits % 8))};
}

// Snapshot of everything a drawing call must leave alone.
struct Untouchable {
    // Byte copies of each protected part. Two snapshots are compared with ==.
    std::vector<uint8_t> header, middle, spare, screen_pad, sheet_pad;

    // Collects each row's padding: the masked partial byte, then the rest of the row up to the
    // pitch. Rows with no padding add nothing.
    static void pad_bytes(const kavoz_ram *r, const uint8_t *buf, int rows, std::vector<uint8_t> *out)
    {
        const Padding p = padding_of(r->def);
        out->clear();
        for (int y = 0; y < rows; ++y) {
            const uint8_t *row = buf + static_cast<size_t>(y) * r->def->pitch;
            if (p.first < r->def->pitch) {
                out->push_back(row[p.first] & p.mask);
                out->insert(out->end(), row + p.first + 1, row + r->def->pitch);
            }
        }
    }
    // Snapshots every protected part. The draw state and the screen and sheet pixels are left out
    // on purpose.
    void take(const kavoz_ram *r)
    {
        // The header's pointers and palette; the draw state and hardware
        // block are written by the primitives themselves (pen, cursor, ...).
        const auto *h = reinterpret_cast<const uint8_t *>(r);
        header.assign(h, h + sizeof(kavoz_ram));
        // Everything from map up to the end of the cart data, taken as one contiguous range.
        middle.assign(r->map, r->cartdata + KAVOZ_CARTDATA_SIZE);
        const uint8_t *end = r->gfx + r->length;
        // The eight bytes just past the end of the block.
        spare.assign(end, end + 8);
        pad_bytes(r, r->screen, r->def->height, &screen_pad);
        pad_bytes(r, r->gfx, r->def->sheet_height, &sheet_pad);
    }
    // The first part that differs from `o`, or null.
    const char *differs(const Untouchable &o) const
    {
        if (header != o.header) return "RAM header";
        if (middle != o.middle) return "map..cart data";
        if (spare != o.spare) return "spare bytes";
        if (screen_pad != o.screen_pad) return "screen row padding";
        if (sheet_pad != o.sheet_pad) return "sheet row padding";
        return nullptr;
    }
};

// Holds one RAM block, a random stream, test bitmaps, a text VM and a baseline snapshot. Each step
// method calls a group of primitives and checks after each call.
struct Fuzzer {
    kavoz_ram *r;
    std::mt19937 g;
    int w, h;
    std::vector<kavoz_bitmap *> bitmaps;
    uint16_t pal565[256];
    uint32_t pal8888[256];
    kavoz_textvm tvm{};
    Untouchable before, now;
    std::string fault; // first primitive that wrote where it may not

    // Compares after each primitive; keeps the first fault.
    // A clear (`whole_rows`) writes whole rows of the draw target, padding
    // included, and the padding is then taken again.
    void check(const char *what, bool whole_rows = false)
    {
        // Once a fault has been recorded, later checks do nothing, so fault always names the first
        // offender.
        if (!fault.empty()) return;
        now.take(r);
        if (whole_rows) {
            now.screen_pad = before.screen_pad;
            now.sheet_pad = before.sheet_pad;
        }
        if (const char *part = now.differs(before)) fault = std::string(what) + " wrote the " + part;
        if (whole_rows) before.take(r);
    }

    // The baseline is taken last, after every random fill, so it records the state the primitives
    // start from.
    Fuzzer(kavoz_ram *ram, uint32_t seed) : r(ram), g(seed), w(ram->def->width), h(ram->def->height)
    {
        for (int i = 0; i < 256; ++i) {
            pal565[i] = static_cast<uint16_t>(g());
            pal8888[i] = g();
        }
        // Small bitmaps of every depth, some with odd pitches and flags.
        for (int bpp : {1, 4, 8, 16, 32})
            for (int k = 0; k < 2; ++k) {
                // Widths run from 1 to 19 and heights from 1 to 13. Odd widths leave partial bytes
                // at low depths.
                int bw = 1 + static_cast<int>(g() % 19), bh = 1 + static_cast<int>(g() % 13);
                // Only bits 0 and 2 of the random word reach the flags. A failed creation is
                // skipped, so bitmaps may end up empty.
                kavoz_bitmap *bm = kavoz_bitmap_create(nullptr, bw, bh, 0, bpp, static_cast<uint8_t>(g() & 5));
                if (bm == nullptr) continue;
                for (uint32_t i = 0; i < bm->size; ++i) bm->data[i] = static_cast<uint8_t>(g());
                // 8-bit bitmaps point at the fuzzer's own palettes, which live as long as the
                // bitmaps do.
                if (bpp == 8) {
                    bm->pal565 = pal565;
                    bm->pal8888 = pal8888;
                }
                bitmaps.push_back(bm);
            }
        tvm.ram = r;
        // A captureless lambda, so the print call's flip does nothing.
        tvm.flip = [](void *) {};
        // Random sheet and screen contents.
        for (uint8_t *p = r->gfx; p < r->map; ++p) *p = static_cast<uint8_t>(g());
        for (uint8_t *p = r->screen; p < r->gfx + r->length; ++p) *p = static_cast<uint8_t>(g());
        // The row padding is whatever it is; it must only stay so.
        for (uint8_t *p = r->map; p < r->cartdata; ++p) *p = static_cast<uint8_t>(g());
        before.take(r);
    }
    ~Fuzzer()
    {
        for (kavoz_bitmap *bm : bitmaps) kavoz_bitmap_free(bm, false);
    }

    // below(0) returns 0 instead of dividing by zero. coin(n) is true with a chance of one in n.
    uint32_t below(uint32_t n) { return n ? g() % n : 0; }
    bool coin(uint32_t one_in = 2) { return below(one_in) == 0; }

    // A coordinate: mostly near the screen, sometimes far or extreme.
    int32_t coord(int span)
    {
        // Seven fixed or wide cases each come up one time in twelve. The default, five in twelve,
        // gives -span-1 to 2*span+1. For example, span 16 gives below(51) - 17, which is -17..33.
        switch (below(12)) {
        case 0: return INT32_MIN;
        case 1: return INT32_MAX;
        case 2: return -1;
        case 3: return span;
        case 4: return static_cast<int32_t>(g());
        case 5: return static_cast<int32_t>(below(140000)) - 70000;
        case 6: return static_cast<int32_t>(below(65536)) - 32768;
        default: return static_cast<int32_t>(below(3 * span + 3)) - span - 1;
        }
    }
    // A size or radius where the cost may scale with the value: extremes
    // only where the primitive bounds its walk by the clip rectangle.
    int32_t extent(int span)
    {
        // -1, 0 and INT32_MIN each come up one time in ten. Otherwise the value is 0 to 2*span+1.
        switch (below(10)) {
        case 0: return -1;
        case 1: return 0;
        case 2: return INT32_MIN;
        default: return static_cast<int32_t>(below(2 * span + 2));
        }
    }
    uint32_t colour()
    {
        switch (below(5)) {
        case 0: return 0;
        case 1: return 0xFFFFFFFFu;
        case 2: return below(16);
        default: return g();
        }
    }
    float real()
    {
        // Non-finite and huge values each come up one time in ten. Otherwise the value is -20.00
        // to 20.00 in steps of 0.01.
        switch (below(10)) {
        case 0: return NAN;
        case 1: return INFINITY;
        case 2: return -INFINITY;
        case 3: return 1e30f;
        case 4: return -1e30f;
        case 5: return 0.0f;
        default: return (static_cast<float>(below(4001)) - 2000.0f) / 100.0f;
        }
    }

    // Random draw state and hardware block, then some fields tamed so that
    // the clipped and accelerated paths are reached too.
    void poke_state()
    {
        // One loop writes both sizes from the start of the draw state, so the hardware block is
        // taken to follow it directly.
        auto *ds = reinterpret_cast<uint8_t *>(r->drawstate);
        for (uint32_t i = 0; i < KAVOZ_DRAWSTATE_SIZE + KAVOZ_HWSTATE_SIZE; ++i) ds[i] = static_cast<uint8_t>(g());
        kavoz_drawstate *d = r->drawstate;
        kavoz_hwstate *hw = r->hwstate;
        // Three times in four the clip is tamed to at most the screen size plus 1, so the corners
        // may still come out reversed. Half of those times it is the full screen.
        if (!coin(4)) {
            d->clip_x0 = static_cast<uint16_t>(below(w + 2));
            d->clip_x1 = static_cast<uint16_t>(below(w + 2));
            d->clip_y0 = static_cast<uint16_t>(below(h + 2));
            d->clip_y1 = static_cast<uint16_t>(below(h + 2));
            if (coin()) {
                d->clip_x0 = d->clip_y0 = 0;
                d->clip_x1 = static_cast<uint16_t>(w);
                d->clip_y1 = static_cast<uint16_t>(h);
            }
        }
        // Three times in four the camera is zero, or half the time within one screen size in
        // either direction.
        if (!coin(4)) {
            d->camera_x = d->camera_y = 0;
            if (coin()) {
                d->camera_x = static_cast<int16_t>(static_cast<int32_t>(below(2 * w + 1)) - w);
                d->camera_y = static_cast<int16_t>(static_cast<int32_t>(below(2 * h + 1)) - h);
            }
        }
        // One time in three the fill is made plain, with no pattern and fully open masks, to reach
        // the plain-pen paths.
        if (coin(3)) {
            d->fill_pattern = 0;
            hw->color_mask = 0xFF;
            hw->read_mask8 = 0xFF;
        }
        if (coin(3)) hw->draw_target = 0;
        if (coin()) hw->sprite_source = 0x60;
        if (coin()) hw->map_width = 0;
        if (coin()) d->text_size = static_cast<uint16_t>(below(40));
    }

    // Each argument comes from its own coord or colour call, so corners are often reversed or far
    // apart.
    void pens()
    {
        const int W = w, H = h;
        kavoz_disp_pset(r, coord(W), coord(H), colour());
        check("kavoz_disp_pset");
        (void)kavoz_disp_pget(r, coord(W), coord(H));
        check("kavoz_disp_pget");
        kavoz_disp_line_xyxyc(r, coord(W), coord(H), coord(W), coord(H), colour());
        check("kavoz_disp_line_xyxyc");
        kavoz_disp_rect_c(r, coord(W), coord(H), coord(W), coord(H), colour());
        check("kavoz_disp_rect_c");
        kavoz_disp_rectfill_c(r, coord(W), coord(H), coord(W), coord(H), colour());
        check("kavoz_disp_rectfill_c");
        kavoz_disp_rectcls(r, coord(W), coord(H), coord(W), coord(H), colour());
        check("kavoz_disp_rectcls");
        // Circles clip their walk to the window, so any radius is bounded.
        kavoz_disp_circ_xyrc(r, coord(W), coord(H), coin(4) ? coord(W) : extent(W), colour());
        check("kavoz_disp_circ_xyrc");
        kavoz_disp_circfill_xyrc(r, coord(W), coord(H), coin(4) ? coord(W) : extent(W), colour());
        check("kavoz_disp_circfill_xyrc");
        r->def->ops.h_line(r, coord(W), coord(W), coord(H));
        check("ops.h_line");
        r->def->ops.v_line(r, coord(H), coord(H), coord(W));
        check("ops.v_line");
        // cls runs one time in eight. The whole-rows check is harmless when it does not, because
        // the padding is then unchanged.
        if (coin(8)) kavoz_disp_cls(r, colour());
        check("kavoz_disp_cls", true);
    }

    void curves()
    {
        const int W = w, H = h;
        // One time in twenty the arc uses the largest radius KAVOZ_CURVE_MAX_RADIUS allows.
        kavoz_disp_arc(r, coord(W), coord(H), coin(20) ? static_cast<int32_t>(KAVOZ_CURVE_MAX_RADIUS) : extent(W),
                       colour(), real(), real());
        check("kavoz_disp_arc");
        kavoz_disp_oval_c(r, coord(W), coord(H), coord(W), coord(H), colour());
        check("kavoz_disp_oval_c");
        kavoz_disp_ovalfill_c(r, coord(W), coord(H), coord(W), coord(H), colour());
        check("kavoz_disp_ovalfill_c");
        kavoz_disp_wline_xyxyc(r, static_cast<uint8_t>(g()), coord(W), coord(H), coord(W), coord(H), colour());
        check("kavoz_disp_wline_xyxyc");
        // n runs from 0 to one past KAVOZ_POLYGON_MAX_POINTS. The arrays hold that many points, so
        // an over-long count is also passed.
        int16_t xs[KAVOZ_POLYGON_MAX_POINTS + 2], ys[KAVOZ_POLYGON_MAX_POINTS + 2];
        const int32_t n = static_cast<int32_t>(below(KAVOZ_POLYGON_MAX_POINTS + 2));
        for (int32_t i = 0; i < n; ++i) {
            // The unsigned subtraction wraps, and the cast to int16_t gives -W..2W-1. One point in
            // four is any 16-bit value instead.
            xs[i] = static_cast<int16_t>(coin(4) ? g() : below(3 * W) - W);
            ys[i] = static_cast<int16_t>(coin(4) ? g() : below(3 * H) - H);
        }
        kavoz_disp_polygonfill(r, xs, ys, n, colour());
        check("kavoz_disp_polygonfill");
        // A modest Bezier: its cost is points x steps wide lines.
        const int32_t bn = static_cast<int32_t>(below(9)), steps = static_cast<int32_t>(below(20));
        for (int32_t i = 0; i < bn; ++i) {
            xs[i] = static_cast<int16_t>(coin(6) ? g() : below(3 * W) - W);
            ys[i] = static_cast<int16_t>(coin(6) ? g() : below(3 * H) - H);
        }
        kavoz_disp_bezier(r, xs, ys, bn, coin(10) ? 5000 : steps, colour(), static_cast<uint8_t>(below(12)));
        check("kavoz_disp_bezier");
    }

    void sprites()
    {
        const int W = w, H = h;
        // The sprite number comes from coord(600), so both ends of the int32 range are passed too.
        kavoz_disp_spr(r, coord(600), coord(W), coord(H), coin(), coin(), real(), real());
        check("kavoz_disp_spr");
        kavoz_disp_sspr(r, coord(W), coord(H), coord(W), coord(H), coord(W), coord(H), coord(W), coord(H), coin(),
                        coin());
        check("kavoz_disp_sspr");
        (void)kavoz_disp_sget(r, coord(W), coord(H));
        check("kavoz_disp_sget");
        // y is spread over the sheet height rather than the screen height.
        kavoz_disp_sset(r, coord(W), coord(r->def->sheet_height), colour());
        check("kavoz_disp_sset");
        kavoz_disp_map(r, coord(128), coord(128), coord(W), coord(H), coord(64), coord(64), static_cast<int32_t>(g()));
        check("kavoz_disp_map");
        kavoz_disp_tline_2(r, coord(W), coord(H), coord(W), coord(H), static_cast<int32_t>(g()),
                           static_cast<int32_t>(g()), static_cast<int32_t>(g()), static_cast<int32_t>(g()));
        check("kavoz_disp_tline_2");
        kavoz_disp_tspr(r, coord(W), coord(H), coord(W), coord(H), static_cast<int32_t>(g()), static_cast<int32_t>(g()),
                        static_cast<int32_t>(g()), static_cast<int32_t>(g()));
        check("kavoz_disp_tspr");
        // Skipped when no bitmap could be created.
        if (!bitmaps.empty()) {
            const kavoz_bitmap *bm = bitmaps[below(static_cast<uint32_t>(bitmaps.size()))];
            kavoz_disp_blit(r, coord(W), coord(H), static_cast<int32_t>(g()), bm);
            check("kavoz_disp_blit");
            kavoz_disp_zoomspr(r, bm, coord(W), coord(H), coin(6) ? coord(W) : extent(W),
                               coin(6) ? coord(H) : extent(H), static_cast<int32_t>(g()));
            check("kavoz_disp_zoomspr");
            kavoz_disp_rotspr(r, bm, coord(W), coord(H), real(), real());
            check("kavoz_disp_rotspr");
        }
        kavoz_disp_rotspr_sheet(r, coord(W), coord(H), coord(W), coord(H), coord(W), coord(H), real(), real());
        check("kavoz_disp_rotspr_sheet");
        const kavoz_blit_source src = kavoz_disp_blit_ram_source(r, coin());
        kavoz_disp_blit_region(r, coord(W), coord(H), static_cast<int32_t>(g()), &src, coin(),
                               static_cast<int32_t>(g()), coord(W), coord(H), extent(W), extent(H));
        check("kavoz_disp_blit_region");
    }

    void text()
    {
        // Random bytes lean on the control codes; printable runs too.
        std::vector<char> s(below(48));
        // One byte in three is printable ASCII, 32..126. The rest may be any byte.
        for (char &c : s) c = static_cast<char>(coin(3) ? 32 + below(95) : g());
        // An empty string is passed as a null pointer with length 0.
        kavoz_disp_print_xyc(&tvm, s.empty() ? nullptr : s.data(), static_cast<int32_t>(s.size()), coord(w), coord(h),
                             colour(), g(), static_cast<int32_t>(coin() ? below(40) : g()), nullptr);
        // "\^c" clears the draw target as cls does, whole rows.
        const char clear[] = {6, 'c'};
        // Only a string containing the clear sequence is allowed to rewrite the row padding.
        check("kavoz_disp_print_xyc", std::search(s.begin(), s.end(), clear, clear + 2) != s.end());
        uint8_t data[40];
        // Payloads of 0 to 40 bytes.
        const size_t n = below(sizeof data + 1);
        for (size_t i = 0; i < n; ++i) data[i] = static_cast<uint8_t>(g());
        kavoz_disp_qrcode(r, data, n, colour(), coin(4) ? coord(w) : extent(w), coord(w), coord(h));
        check("kavoz_disp_qrcode");
    }
};

// A geometry id and the number of fuzz rounds for it. Larger geometries get fewer rounds.
struct Case {
    const char *id;
    int rounds;
};

class PixelsPoked : public ::testing::TestWithParam<Case> {};

TEST_P(PixelsPoked, RandomStateNeverWritesOutsideScreenOrSheet)
{
    const kavoz_ramdef *def = kavoz_ramdef_find_geom(GetParam().id, nullptr);
    ASSERT_NE(def, nullptr);
    std::unique_ptr<kavoz_ram, void (*)(kavoz_ram *)> ram(kavoz_ram_dyn_alloc(def), kavoz_ram_dyn_free);
    ASSERT_NE(ram, nullptr);
    kavoz_disp_reset(ram.get());
    // The seed is derived from the geometry, so each spec gets its own reproducible stream. For
    // example, 16x8 at 1 bpp adds 112 + 1048 + 1.
    Fuzzer f(ram.get(), 0x5eed0000u + def->width * 7u + def->height * 131u + def->bpp);
    using Step = void (Fuzzer::*)();
    // The state is poked afresh before each of the four steps in every round.
    const Step steps[] = {&Fuzzer::pens, &Fuzzer::curves, &Fuzzer::sprites, &Fuzzer::text};
    // break leaves the step loop, and the fault test in the outer condition then ends the rounds.
    for (int round = 0; round < GetParam().rounds && f.fault.empty(); ++round)
        for (Step step : steps) {
            f.poke_state();
            (f.*step)();
            if (!f.fault.empty()) {
                ADD_FAILURE() << "round " << round << ": " << f.fault;
                break;
            }
        }
}

std::string case_name(const ::testing::TestParamInfo<Case> &info)
{
    std::string s;
    // gtest parameter names accept only letters, digits and underscores, so "X-16x8_1" becomes
    // "X_16x8_1".
    for (const char *p = info.param.id; *p; ++p) s += isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
    return s;
}

// Small and 128-wide run-time specs at every depth, odd widths (padding
// bits in the last byte of a row), and the named engines with fixed pitches.
INSTANTIATE_TEST_SUITE_P(Specs, PixelsPoked,
                         ::testing::Values(Case{"X-16x8_1", 300}, Case{"X-16x8_4", 300}, Case{"X-16x8_8", 300},
                                           Case{"X-16x8_16", 300}, Case{"X-16x8_32", 300}, Case{"X-13x7_1", 300},
                                           Case{"X-13x7_4", 300}, Case{"X-128x40_1", 200}, Case{"X-128x40_4", 200},
                                           Case{"X-128x40_8", 200}, Case{"X-128x40_16", 200}, Case{"X-128x40_32", 200},
                                           Case{"kavoz-PICO8", 150}, Case{"kavoz-4", 80}, Case{"kavoz-16", 80},
                                           Case{"kavoz-4B", 40}, Case{"kavoz-16B", 40}, Case{"kavoz-32B", 40}),
                         case_name);


// Anchoring must clamp at the int32 limits instead of wrapping. In the plain rows, flags 2|8 move
// (100,100) by the full 10 and 20 to (90,80). Flags 4|16 move it by the halves of 11 and 21,
// rounded down to 5 and 10, giving (95,90).
TEST(PixelsPokedArgs, AnchorSaturatesAtTheEndsOfTheRange)
{
    const struct {
        int32_t flags, w, h, x, y, want_x, want_y;
    } rows[] = {
        {2, 6, 0, INT32_MIN, 0, INT32_MIN, 0},          // right edge
        {4, -8, 0, INT32_MAX, 0, INT32_MAX, 0},         // centre of a negative width
        {8, 0, INT32_MAX, 0, -2, 0, INT32_MIN},         // bottom
        {16, 0, INT32_MIN, 0, INT32_MAX, 0, INT32_MAX}, // middle
        {2 | 8, 10, 20, 100, 100, 90, 80},
        {4 | 16, 11, 21, 100, 100, 95, 90},
    };
    for (const auto &r : rows) {
        int32_t x = r.x, y = r.y;
        kavoz_disp_anchor(r.flags, r.w, r.h, &x, &y);
        EXPECT_EQ(x, r.want_x) << r.flags;
        EXPECT_EQ(y, r.want_y) << r.flags;
    }
}

// Sprite numbers far outside the sheet must leave the reset screen at 0, even though every sheet
// byte is 0x77.
TEST(PixelsPokedArgs, SpriteNumbersPastTheSheetDrawNothing)
{
    const kavoz_ramdef *def = kavoz_ramdef_find_geom("kavoz-PICO8", nullptr);
    std::unique_ptr<kavoz_ram, void (*)(kavoz_ram *)> ram(kavoz_ram_dyn_alloc(def), kavoz_ram_dyn_free);
    kavoz_ram *r = ram.get();
    kavoz_disp_reset(r);
    memset(r->gfx, 0x77, static_cast<size_t>(def->sheet_height) * def->pitch);
    for (int32_t n : {INT32_MAX, INT32_MIN, INT32_MIN + 1, 1 << 28, -(1 << 28)})
        kavoz_disp_spr(r, n, 0, 0, false, false, 1.0f, 1.0f);
    for (int y = 0; y < def->height; ++y)
        for (int x = 0; x < def->width; ++x) ASSERT_EQ(def->ops.getPixel(r, x, y, r->screen), 0u) << x << "," << y;
    // A valid sprite number does draw from the same sheet, so the empty screen above comes from
    // the numbers alone.
    kavoz_disp_spr(r, 1, 0, 0, false, false, 1.0f, 1.0f);
    EXPECT_EQ(def->ops.getPixel(r, 3, 3, r->screen), 7u);
}

} // namespace
