// Copies whose source is the buffer they draw into: pixel blocks of the
// screen onto the screen ("SCR") and of the sheet into the sheet ("SPR"),
// sprites, stretched sprites and map tiles with the screen as their source,
// and scaled or rotated views of the screen drawn onto it.
// At every depth and shift (across the word sizes of the packed rows, both
// directions, mirrored or not) each must draw what the same copy draws from
// a copy of the source made first.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "display/bitmap.h"
#include "display/draw.h"
#include "display/map.h"
#include "display/sprite.h"
#include "display/zoomrot.h"
#include "ram_fixture.h"

namespace {

const char *const kDepths[] = {"X-160x48_1", "X-160x48_4", "X-160x48_8", "X-160x48_16", "X-160x48_32"};

// -16..16 and both sides of the pixels a word of packed rows moves at 4 bpp
// (15, 16) and at 1 bpp (57, 58).
std::vector<int> shifts()
{
    std::vector<int> v;
    for (int s = -16; s <= 16; ++s) v.push_back(s);
    for (int s : {56, 57, 58}) {
        v.push_back(s);
        v.push_back(-s);
    }
    return v;
}

struct Direction {
    const char *name;
    int x, y; // the destination is the source moved by (shift * x, shift * y)
};
const Direction kDirections[] = {{"right", 1, 0}, {"down", 0, 1}, {"diagonal", 1, 1}, {"across", 1, -1}};

enum class Op { BlitScreen, BlitSheet, BlitScreenKeyed, Spr, SprFlipX, SprFlipY, SprFlipXY, Sspr, SsprStretched, Map };
const struct {
    Op op;
    const char *name;
} kOps[] = {{Op::BlitScreen, "blit SCR"}, {Op::BlitSheet, "blit SPR into the sheet"},
            {Op::BlitScreenKeyed, "blit SCR keyed"}, {Op::Spr, "spr"},
            {Op::SprFlipX, "spr flip x"}, {Op::SprFlipY, "spr flip y"},
            {Op::SprFlipXY, "spr flip xy"}, {Op::Sspr, "sspr"},
            {Op::SsprStretched, "sspr stretched"}, {Op::Map, "map"}};

// Screen and sheet filled with random bytes (a window of a pool filled
// once); at 32 bpp every pixel is opaque or clear, so blends stay exact.
// Colour 0 is transparent.
void fill(RamBlock &b, std::mt19937 &rng)
{
    static const std::vector<uint8_t> pool = [] {
        std::mt19937 bytes(45);
        std::vector<uint8_t> v(1u << 20);
        for (uint8_t &c : v) c = static_cast<uint8_t>(bytes());
        for (size_t i = 0; i + 4 <= v.size(); i += 4) {
            const bool clear = v[i + 3] % 5 == 0;
            const uint32_t px = clear ? 0 : (v[i] | v[i + 1] << 8 | v[i + 2] << 16 | 0xFF000000u);
            memcpy(&v[i], &px, 4);
        }
        return v;
    }();
    kavoz_ram *r = b.ram;
    for (uint8_t *buf : {r->screen, r->gfx}) {
        const size_t n = static_cast<size_t>(buf == r->screen ? r->def->height : r->def->sheet_height) * r->def->pitch;
        memcpy(buf, pool.data() + (rng() % (pool.size() - n) & ~size_t{3}), n);
    }
}

// The copy of a w x h block from (sx, sy) to (dx, dy) in `r`; `from` is the
// buffer it reads (the screen, the sheet, or a copy made first) and `rows`
// the rows that buffer holds.
void draw(kavoz_ram *r, Op op, const uint8_t *from, int64_t rows, int sx, int sy, int dx, int dy, int w, int h)
{
    kavoz_blit_source src = kavoz_disp_blit_ram_source(r, op != Op::BlitSheet);
    src.bytes = from;
    src.h = rows;
    src.length = static_cast<size_t>(rows) * r->def->pitch;
    switch (op) {
    case Op::BlitScreen:
    case Op::BlitSheet: kavoz_disp_blit_region(r, dx, dy, 0, &src, false, 0, sx, sy, w, h); return;
    case Op::BlitScreenKeyed: kavoz_disp_blit_region(r, dx, dy, 1, &src, false, 0, sx, sy, w, h); return;
    default: break;
    }
    // Sprites read the sprite source: the screen, or (for the copy) the sheet.
    r->hwstate->sprite_source = from == r->screen ? 0x60 : 0;
    const uint8_t *source = kavoz_disp_sprite_source(r);
    if (source != from) memcpy(r->gfx, from, static_cast<size_t>(rows) * r->def->pitch);
    switch (op) {
    case Op::Spr: r->def->ops.copySpriteToScreen(r, source, dx, dy, sx, sy, w, h, 0, 0); break;
    case Op::SprFlipX: r->def->ops.copySpriteToScreen(r, source, dx, dy, sx, sy, w, h, 1, 0); break;
    case Op::SprFlipY: r->def->ops.copySpriteToScreen(r, source, dx, dy, sx, sy, w, h, 0, 1); break;
    case Op::SprFlipXY: r->def->ops.copySpriteToScreen(r, source, dx, dy, sx, sy, w, h, 1, 1); break;
    case Op::Sspr: kavoz_disp_sspr(r, sx, sy, w, h, dx, dy, w, h, false, false); break;
    case Op::SsprStretched: kavoz_disp_sspr(r, sx, sy, w, h, dx, dy, w + w / 2, h - 1, false, true); break;
    default: break;
    }
}

// Pixels of the screen and sheet that differ, as text (empty when none).
std::string diff(const RamBlock &got, const RamBlock &want)
{
    const kavoz_ram *a = got.ram, *b = want.ram;
    const size_t screen = static_cast<size_t>(a->def->height) * a->def->pitch;
    const size_t sheet = static_cast<size_t>(a->def->sheet_height) * a->def->pitch;
    if (memcmp(a->screen, b->screen, screen) == 0 && memcmp(a->gfx, b->gfx, sheet) == 0) return "";
    std::string out;
    int n = 0;
    for (const bool screen : {true, false}) {
        const int rows = screen ? a->def->height : a->def->sheet_height;
        for (int y = 0; y < rows; ++y)
            for (int x = 0; x < a->def->width; ++x) {
                const uint32_t p = screen ? got.scr(x, y) : got.sheet(x, y);
                const uint32_t q = screen ? want.scr(x, y) : want.sheet(x, y);
                if (p != q && n++ < 4)
                    out += std::string(screen ? " screen" : " sheet") + " (" + std::to_string(x) + "," +
                           std::to_string(y) + ") " + std::to_string(p) + " want " + std::to_string(q);
            }
    }
    return n ? std::to_string(n) + " pixels differ:" + out : "";
}

// Map cell (j, i) holds the tile of screen cell (j + 1, i + 1); the map is
// drawn with its first cell at (8, 8) moved by the shift, so each tile
// lands on its own source moved alike.
constexpr int kMapCols = 12, kMapRows = 3;

void map_cells(kavoz_ram *r)
{
    const int across = r->def->tiles_across;
    for (int i = 0; i < kMapRows; ++i)
        for (int j = 0; j < kMapCols; ++j) kavoz_disp_mset(r, j, i, (i + 1) * across + j + 1);
}

// The map tile by tile, each tile from a copy of the screen made just before it.
void map_from_copies(kavoz_ram *r, int x, int y)
{
    const int across = r->def->tiles_across;
    const size_t screen = static_cast<size_t>(r->def->height) * r->def->pitch;
    r->hwstate->sprite_source = 0;
    for (int i = 0; i < kMapRows; ++i)
        for (int j = 0; j < kMapCols; ++j) {
            const int t = (i + 1) * across + j + 1;
            memcpy(r->gfx, r->screen, screen);
            r->def->ops.copySpriteToScreen(r, r->gfx, x + 8 * j, y + 8 * i, (t % across) * 8, (t / across) * 8, 8, 8,
                                           0, 0);
        }
}

TEST(SelfCopy, EveryDepthShiftAndDirection)
{
    std::mt19937 rng(4545);
    for (const char *id : kDepths) {
        RamBlock got(id), want(id);
        ASSERT_NE(got.ram, nullptr) << id;
        const int width = got.def()->width, height = got.def()->height;
        map_cells(got.ram);
        for (const auto &o : kOps)
            for (const Direction &d : kDirections)
                for (int s : shifts()) {
                    // A block of most of the screen, or a short one that
                    // fits whatever the shift.
                    const bool wide = rng() & 1;
                    const int w = wide ? width - 70 : 37, h = wide ? height - 20 : 9;
                    const int sx = 60 + static_cast<int>(rng() % 5) - (wide ? 56 : 0);
                    const int sy = 18 + static_cast<int>(rng() % 3) - (wide ? 16 : 0);
                    const int dx = sx + s * d.x, dy = sy + s * d.y;
                    kavoz_disp_reset(got.ram);
                    fill(got, rng);
                    const bool sheet = o.op == Op::BlitSheet;
                    if (sheet) got.ram->hwstate->draw_target = 0;
                    // now and then a bitplane mask (or global alpha): the pixel-by-pixel paths
                    if (rng() % 4 == 0) got.ram->hwstate->color_mask = static_cast<uint8_t>(rng());
                    memcpy(want.ram->gfx, got.ram->gfx, got.ram->length); // every region and the draw state

                    kavoz_ram *r = want.ram;
                    const int64_t rows = sheet ? r->def->sheet_height : height;
                    const uint8_t *region = sheet ? r->gfx : r->screen;
                    const std::vector<uint8_t> copy(region, region + rows * r->def->pitch);
                    if (o.op == Op::Map) {
                        got.ram->hwstate->sprite_source = 0x60;
                        kavoz_disp_map(got.ram, 0, 0, 8 + s * d.x, 8 + s * d.y, kMapCols, kMapRows, 0);
                        map_from_copies(r, 8 + s * d.x, 8 + s * d.y);
                    } else {
                        draw(got.ram, o.op, sheet ? got.ram->gfx : got.ram->screen, rows, sx, sy, dx, dy, w, h);
                        draw(r, o.op, copy.data(), rows, sx, sy, dx, dy, w, h);
                    }
                    // Sprites of the copy read it from the sheet: the sheet
                    // as it was, the source as the other block's.
                    if (!sheet) memcpy(r->gfx, got.ram->gfx, static_cast<size_t>(r->def->sheet_height) * r->def->pitch);
                    r->hwstate->sprite_source = got.ram->hwstate->sprite_source;
                    const std::string bad = diff(got, want);
                    ASSERT_EQ(bad, "") << id << " " << o.name << " " << d.name << " shift " << s << " block " << w
                                       << "x" << h << " from (" << sx << "," << sy << ")";
                }
    }
}

// A view of a block of the screen, scaled (mirrored or not) or rotated onto
// an overlapping place of the screen, against the same view of a copy.
TEST(SelfCopy, ScaledAndRotatedViews)
{
    std::mt19937 rng(4546);
    struct Case {
        const char *name;
        int w, h, flags; // zoomspr size and mirror flags; w = 0: rotspr
        float angle, zoom;
    };
    const Case cases[] = {{"zoom same size", 40, 12, 0, 0, 0},     {"zoom mirrored", 40, 12, 0x300, 0, 0},
                          {"zoom up", 61, 17, 0, 0, 0},            {"zoom down", 23, 7, 0x100, 0, 0},
                          {"rotspr quarter turn", 0, 0, 0, 90, 1}, {"rotspr zoomed", 0, 0, 0, 30, 1.5f}};
    for (const char *id : kDepths) {
        RamBlock got(id), want(id);
        for (const Case &c : cases)
            for (int s : {-9, -3, -1, 1, 2, 7, 15, 16}) {
                kavoz_disp_reset(got.ram);
                fill(got, rng);
                memcpy(want.ram->gfx, got.ram->gfx, got.ram->length);
                const size_t screen = static_cast<size_t>(got.def()->height) * got.def()->pitch;
                std::vector<uint8_t> copy(want.ram->screen, want.ram->screen + screen);
                for (RamBlock *b : {&got, &want}) {
                    kavoz_bitmap view{};
                    view.data = (b == &got ? got.ram->screen : copy.data()) + 10 * got.def()->pitch;
                    view.size = static_cast<uint32_t>(screen - 10 * got.def()->pitch);
                    view.pitch = static_cast<uint16_t>(got.def()->pitch);
                    view.width = 40;
                    view.height = 12;
                    view.bpp = got.def()->bpp;
                    if (c.w)
                        kavoz_disp_zoomspr(b->ram, &view, s, 10 + s / 2, c.w, c.h, c.flags);
                    else
                        kavoz_disp_rotspr(b->ram, &view, 20 + s, 16 + s / 2, c.angle, c.zoom);
                }
                ASSERT_EQ(diff(got, want), "") << id << " " << c.name << " moved by " << s;
            }
    }
}

} // namespace
