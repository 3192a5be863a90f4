// Pictures, Lottie animations, fonts and text paints through the engine's C
// interface, drawn with the renderer into a cairo surface and checked by
// the pixels and numbers they must give.
#include <ft2build.h>
#include <gtest/gtest.h>
#include FT_FREETYPE_H
#include <math.h>
#include <string.h>

#include <fstream>
#include <string>
#include <vector>

#include "support/image_fixtures.h"
#include "support/temp_dir.h"
#include "support/vector_fixtures.h"
#include "vector/loader.h"
#include "vector/paint.h"
#include "vector/render.h"
#include "vector/shape.h"
#include "vector/tvg.h"

namespace {

// Fonts come from fixed system paths, and tests then select them by the file's base name, such as
// Quicksand-Medium or ProggyTiny.
const char *kQuicksand = "/usr/share/fonts/truetype/quicksand/Quicksand-Medium.ttf";
const char *kProggy = "/usr/share/fonts/truetype/proggy/ProggyTiny.ttf"; // every glyph one advance wide

// Binary mode writes the bytes exactly as given, including ones that are not text, and replaces
// any file already at that path.
void write_file(const std::string &path, const std::string &bytes)
{
    std::ofstream f(path, std::ios::binary);
    f.write(bytes.data(), (std::streamsize)bytes.size());
}

// A cairo target the renderer draws a paint into.
struct Target {
    // The surface holds the pixels and cr draws into it. The constructor makes both and the
    // destructor releases them in reverse order.
    cairo_surface_t *s;
    cairo_t *cr;
    int w, h;
    Target(int w, int h) : w(w), h(h)
    {
        s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
        cr = cairo_create(s);
    }
    ~Target()
    {
        cairo_destroy(cr);
        cairo_surface_destroy(s);
    }
    void clear()
    {
        // save and restore keep CLEAR from staying as the operator for later draws on cr. Clearing
        // sets every pixel to 0, the value the tests expect where nothing was drawn.
        cairo_save(cr);
        cairo_set_operator(cr, CAIRO_OPERATOR_CLEAR);
        cairo_paint(cr);
        cairo_restore(cr);
    }
    // Each call builds a fresh context whose starting transform is the identity, so only the
    // paint's own transform places it. Drawing again without clear paints over what is already
    // there.
    void draw(Tvg_Paint p)
    {
        tvg::RenderContext ctx;
        ctx.cr = cr;
        ctx.width = w;
        ctx.height = h;
        tvg::renderPaint(ctx, *tvg::toPaint(p), tvg::identity());
        // Cairo needs pending drawing finished before its image memory is read directly, which at
        // does right after this.
        cairo_surface_flush(s);
    }
    uint32_t at(int x, int y) const
    {
        // Rows are stepped by the surface's stride, because cairo may pad each row past w * 4
        // bytes.
        return vecfix::pixel(cairo_image_surface_get_data(s), cairo_image_surface_get_stride(s), x, y);
    }
};

// Holds one reference to a paint for the scope of a test: it takes the reference on construction
// and drops it with unref(true) on destruction. It converts back to the C handle for tvg_* calls,
// and -> reaches the C++ Paint for translate and scale.
struct PaintRef {
    Tvg_Paint p;
    explicit PaintRef(Tvg_Paint p) : p(p) { tvg::toPaint(p)->ref(); }
    ~PaintRef() { tvg::toPaint(p)->unref(true); }
    operator Tvg_Paint() const { return p; }
    tvg::Paint *operator->() const { return tvg::toPaint(p); }
};

// Bounds of a paint as x, y, w, h.
void aabb(Tvg_Paint p, float *x, float *y, float *w, float *h)
{
    tvg::Bounds b;
    // This helper ignores the result of Paint::aabb. Tests that need to know whether bounds exist
    // call it directly, as AccessibleSvgGivesElementPaints does.
    tvg::toPaint(p)->aabb(b);
    *x = b.minx;
    *y = b.miny;
    *w = b.maxx - b.minx;
    *h = b.maxy - b.miny;
}

} // namespace

// clip.mp4 and thing.xyz hold the same bytes, so their different results come from the extension
// alone.
TEST(VectorPicture, LoadResultCodes)
{
    TempDir tmp("kavoz_vec");
    write_file(tmp.path("pic.svg"), vecfix::svg_box());
    write_file(tmp.path("bad.svg"), "<svg");
    write_file(tmp.path("clip.mp4"), "nothing here");
    write_file(tmp.path("thing.xyz"), "nothing here");
    struct {
        std::string path;
        Tvg_Result result;
    } cases[] = {{tmp.path("pic.svg"), TVG_RESULT_SUCCESS},
                 {tmp.path("bad.svg"), TVG_RESULT_INVALID_ARGUMENT},
                 {tmp.path("clip.mp4"), TVG_RESULT_NOT_SUPPORTED},
                 {tmp.path("thing.xyz"), TVG_RESULT_INVALID_ARGUMENT},
                 {tmp.path("missing.png"), TVG_RESULT_INVALID_ARGUMENT}};
    for (auto &c : cases) {
        // Each case gets a fresh picture, because a picture that already holds content refuses a
        // second load, as the block below shows.
        PaintRef pic(tvg_picture_new());
        EXPECT_EQ(tvg_picture_load(pic, c.path.c_str()), c.result) << c.path;
    }
    PaintRef pic(tvg_picture_new());
    EXPECT_EQ(tvg_picture_load(pic, nullptr), TVG_RESULT_INVALID_ARGUMENT);
    EXPECT_EQ(tvg_picture_load(pic, tmp.path("pic.svg").c_str()), TVG_RESULT_SUCCESS);
    // A second load into a picture that already holds content gives INSUFFICIENT_CONDITION, even
    // from the same file.
    EXPECT_EQ(tvg_picture_load(pic, tmp.path("pic.svg").c_str()), TVG_RESULT_INSUFFICIENT_CONDITION);
    PaintRef pic2(tvg_picture_new());
    // A zero size is rejected even with a usable mime type. An empty mime type with unrecognisable
    // bytes gives NOT_SUPPORTED rather than INVALID_ARGUMENT.
    EXPECT_EQ(tvg_picture_load_data(pic2, "x", 0, "svg", nullptr, true), TVG_RESULT_INVALID_ARGUMENT);
    EXPECT_EQ(tvg_picture_load_data(pic2, "garbage!", 8, "", nullptr, true), TVG_RESULT_NOT_SUPPORTED);
}

TEST(VectorPicture, SvgSizeAndFillWhenDrawn)
{
    std::string svg = vecfix::svg_box();
    PaintRef pic(tvg_picture_new());
    ASSERT_EQ(tvg_picture_load_data(pic, svg.data(), (uint32_t)svg.size(), "svg+xml", nullptr, false),
              TVG_RESULT_SUCCESS);
    float w = 0, h = 0;
    // The picture reports the SVG's own 40 by 20 until set_size changes it.
    EXPECT_EQ(tvg_picture_get_size(pic, &w, &h), TVG_RESULT_SUCCESS);
    EXPECT_EQ(w, 40);
    EXPECT_EQ(h, 20);
    Target t(100, 60);
    // This puts the SVG's top-left at (10,10). The SVG point (5,5) lands on (15,15), inside the
    // box, and the dot's centre (30,10) lands on (40,20). (5,5) is outside the box, and (60,20) is
    // past its right edge at 50.
    pic->translate(10, 10);
    t.draw(pic);
    EXPECT_EQ(t.at(15, 15), 0xffff0000u);
    EXPECT_EQ(t.at(40, 20), 0xff0000ffu);
    EXPECT_EQ(t.at(5, 5), 0u);
    EXPECT_EQ(t.at(60, 20), 0u);

    // Twice the size, and the origin at the centre.
    t.clear();
    // 80 by 40 doubles both axes. With origin 0.5, the translation places the picture's centre, so
    // (50,30) puts the top-left at (50 - 40, 30 - 20) = (10,10).
    EXPECT_EQ(tvg_picture_set_size(pic, 80, 40), TVG_RESULT_SUCCESS);
    EXPECT_EQ(tvg_picture_set_origin(pic, 0.5f, 0.5f), TVG_RESULT_SUCCESS);
    // This replaces the earlier (10,10) rather than adding to it. Added, the bounds would start at
    // (20,20) instead of the (10,10) checked below.
    pic->translate(50, 30);
    t.draw(pic);
    EXPECT_EQ(t.at(15, 15), 0xffff0000u); // the left half, from x 10 to 50
    EXPECT_EQ(t.at(70, 30), 0xff0000ffu); // the circle's centre
    float x, y;
    // The bounds use the set size of 80 by 40, not the SVG's own 40 by 20.
    aabb(pic, &x, &y, &w, &h);
    EXPECT_FLOAT_EQ(x, 10);
    EXPECT_FLOAT_EQ(y, 10);
    EXPECT_FLOAT_EQ(w, 80);
    EXPECT_FLOAT_EQ(h, 40);
}

// An SVG element can be fetched by the djb2 hash of its id only when the picture was marked
// accessible before its data was loaded.
TEST(VectorPicture, AccessibleSvgGivesElementPaints)
{
    std::string svg = vecfix::svg_box();
    PaintRef plain(tvg_picture_new());
    ASSERT_EQ(tvg_picture_load_data(plain, svg.data(), (uint32_t)svg.size(), "svg", nullptr, true), TVG_RESULT_SUCCESS);
    // Without set_accessible, the same SVG gives no element paint for dot.
    EXPECT_EQ(tvg_picture_get_paint(plain, tvg::djb2("dot")), nullptr);

    PaintRef pic(tvg_picture_new());
    // The flag is set before load_data, which is the order every accessible picture in these tests
    // uses.
    EXPECT_EQ(tvg_picture_set_accessible(pic, true), TVG_RESULT_SUCCESS);
    ASSERT_EQ(tvg_picture_load_data(pic, svg.data(), (uint32_t)svg.size(), "svg", nullptr, true), TVG_RESULT_SUCCESS);
    Tvg_Paint dot = tvg_picture_get_paint(pic, tvg::djb2("dot"));
    ASSERT_NE(dot, nullptr);
    EXPECT_EQ(tvg::toPaint(dot)->id, tvg::djb2("dot"));
    // The element stays in the picture's tree, so its parent is the picture itself. Its bounds are
    // in SVG coordinates because the picture is not moved: x 25, y 5, width 10.
    EXPECT_EQ(tvg::toPaint(dot)->parent(), tvg::toPaint(pic));
    float x, y, w, h;
    aabb(dot, &x, &y, &w, &h);
    EXPECT_NEAR(x, 25, 0.5);
    EXPECT_NEAR(y, 5, 0.5);
    EXPECT_NEAR(w, 10, 0.5);
    std::vector<uint32_t> ids;
    // The callback returns true for every child. The expected list shows the walk reaching layer,
    // then box, then dot.
    tvg::toPaint(pic)->visitChildren([&](tvg::Paint *p) {
        ids.push_back(p->id);
        return true;
    });
    EXPECT_EQ(ids, (std::vector<uint32_t>{tvg::djb2("layer"), tvg::djb2("box"), tvg::djb2("dot")}));
    Target t(40, 20);
    // Drawing the element alone shows only the dot's blue, and nothing at the box's (10,10).
    t.draw(dot);
    EXPECT_EQ(t.at(30, 10), 0xff0000ffu);
    EXPECT_EQ(t.at(10, 10), 0u); // the element alone

    // An element kept after its picture is gone draws nothing and has no bounds.
    Tvg_Paint other = tvg_picture_new();
    // other is held by a hand-taken reference rather than a PaintRef, because it is released
    // partway through while box and copy live on.
    tvg::toPaint(other)->ref();
    tvg_picture_set_accessible(other, true);
    ASSERT_EQ(tvg_picture_load_data(other, svg.data(), (uint32_t)svg.size(), "svg", nullptr, true), TVG_RESULT_SUCCESS);
    Tvg_Paint box = tvg_picture_get_paint(other, tvg::djb2("box"));
    ASSERT_NE(box, nullptr);
    tvg::toPaint(box)->ref();
    // The duplicate is taken while its picture still exists, yet it loses its bounds along with
    // the element once the picture goes.
    Tvg_Paint copy = tvg_paint_duplicate(box);
    ASSERT_NE(copy, nullptr);
    tvg::toPaint(copy)->ref();
    // This drops the picture's only reference, while box and copy each still hold one of their
    // own.
    tvg::toPaint(other)->unref(true);
    tvg::Bounds b;
    // aabb answers false for the element and for its duplicate once the owning picture is
    // released.
    EXPECT_FALSE(tvg::toPaint(box)->aabb(b));
    EXPECT_FALSE(tvg::toPaint(copy)->aabb(b));
    t.clear();
    t.draw(box);
    t.draw(copy);
    EXPECT_EQ(t.at(10, 10), 0u);
    // Each hand-taken ref above is paired with one unref(true) here, after the draws.
    tvg::toPaint(box)->unref(true);
    tvg::toPaint(copy)->unref(true);
}

TEST(VectorPicture, RawPixelsAndKindChecks)
{
    std::vector<uint32_t> px = {0x80ff0000, 0xff00ff00}; // straight half-alpha red, opaque green
    PaintRef pic(tvg_picture_new());
    ASSERT_EQ(tvg_picture_load_raw(pic, px.data(), 2, 1, TVG_COLORSPACE_ARGB8888S, true), TVG_RESULT_SUCCESS);
    px[1] = 0; // copied: the caller's block no longer matters
    Target t(2, 1);
    t.draw(pic);
    // Cairo keeps ARGB32 premultiplied, so half-alpha red reads back with its red scaled by alpha:
    // 255 * 128 / 255 = 128, giving 0x80800000. The opaque green is unchanged.
    EXPECT_EQ(t.at(0, 0), 0x80800000u);
    EXPECT_EQ(t.at(1, 0), 0xff00ff00u);

    PaintRef text(tvg_text_new());
    // A Shape made through the C++ class and wrapped as a handle is neither a picture nor a text,
    // which is what the checks below need.
    PaintRef shape(tvg::toHandle(new tvg::Shape()));
    float w, h;
    // Each call here gets a handle of the wrong kind and answers INVALID_ARGUMENT without acting.
    // get_text answers nullptr, and a null handle is rejected like a wrong one.
    EXPECT_EQ(tvg_picture_set_size(text, 1, 1), TVG_RESULT_INVALID_ARGUMENT);
    EXPECT_EQ(tvg_picture_get_size(shape, &w, &h), TVG_RESULT_INVALID_ARGUMENT);
    EXPECT_EQ(tvg_picture_load(text, "x.svg"), TVG_RESULT_INVALID_ARGUMENT);
    EXPECT_EQ(tvg_text_set_size(pic, 10), TVG_RESULT_INVALID_ARGUMENT);
    EXPECT_EQ(tvg_text_set_text(shape, "x"), TVG_RESULT_INVALID_ARGUMENT);
    EXPECT_EQ(tvg_text_get_text(pic), nullptr);
    EXPECT_EQ(tvg_picture_set_size(nullptr, 1, 1), TVG_RESULT_INVALID_ARGUMENT);
}

// The fixture animation moves a red square from the left side to the right side over its frames.
// It also carries two markers, the second named move.
TEST(VectorAnimation, FramesSegmentsMarkersAndTweens)
{
    std::string json = vecfix::lottie_square();
    Tvg_Animation anim = tvg_lottie_animation_new();
    ASSERT_NE(anim, nullptr);
    Tvg_Paint pic = tvg_animation_get_picture(anim);
    float v = -1;
    // Before any data is loaded the animation has no frames to report.
    EXPECT_EQ(tvg_animation_get_total_frame(anim, &v), TVG_RESULT_INSUFFICIENT_CONDITION);
    ASSERT_EQ(tvg_picture_load_data(pic, json.data(), (uint32_t)json.size(), "lottie+json", "", true),
              TVG_RESULT_SUCCESS);
    EXPECT_EQ(tvg_animation_get_total_frame(anim, &v), TVG_RESULT_SUCCESS);
    EXPECT_EQ(v, 30);
    EXPECT_EQ(tvg_animation_get_duration(anim, &v), TVG_RESULT_SUCCESS);
    // 30 frames over a duration of 1 means the fixture runs at 30 frames per second.
    EXPECT_FLOAT_EQ(v, 1);

    Target t(100, 100);
    // At the first frame the square covers (20,50) and leaves (80,50) empty. At frame 29 the two
    // points swap.
    t.draw(pic);
    EXPECT_EQ(t.at(20, 50), 0xffff0000u);
    EXPECT_EQ(t.at(80, 50), 0u);
    // Frames count from 0, so 29 is the last of 30.
    EXPECT_EQ(tvg_animation_set_frame(anim, 29), TVG_RESULT_SUCCESS);
    EXPECT_EQ(tvg_animation_set_frame(anim, 29), TVG_RESULT_INSUFFICIENT_CONDITION); // unchanged
    EXPECT_EQ(tvg_animation_get_frame(anim, &v), TVG_RESULT_SUCCESS);
    EXPECT_EQ(v, 29);
    t.clear();
    t.draw(pic);
    EXPECT_EQ(t.at(20, 50), 0u);
    EXPECT_EQ(t.at(80, 50), 0xffff0000u);

    uint32_t cnt = 0;
    EXPECT_EQ(tvg_lottie_animation_get_markers_cnt(anim, &cnt), TVG_RESULT_SUCCESS);
    ASSERT_EQ(cnt, 2u);
    const char *name = nullptr;
    float b = 0, e = 0;
    // Markers are indexed from 0. With a count of 2, index 1 is the last one (move, frames 10 to
    // 30) and index 2 is out of range.
    EXPECT_EQ(tvg_lottie_animation_get_marker_info(anim, 1, &name, &b, &e), TVG_RESULT_SUCCESS);
    EXPECT_STREQ(name, "move");
    EXPECT_EQ(b, 10);
    EXPECT_EQ(e, 30);
    EXPECT_EQ(tvg_lottie_animation_get_marker_info(anim, 2, &name, &b, &e), TVG_RESULT_INVALID_ARGUMENT);
    // Choosing a marker narrows play to its span, so the total becomes 30 - 10 = 20 and the
    // segment reads back as 10 to 30.
    EXPECT_EQ(tvg_lottie_animation_set_marker(anim, "move"), TVG_RESULT_SUCCESS);
    EXPECT_EQ(tvg_animation_get_total_frame(anim, &v), TVG_RESULT_SUCCESS);
    EXPECT_EQ(v, 20);
    EXPECT_EQ(tvg_animation_get_segment(anim, &b, &e), TVG_RESULT_SUCCESS);
    EXPECT_EQ(b, 10);
    EXPECT_EQ(e, 30);
    EXPECT_EQ(tvg_lottie_animation_set_marker(anim, "nope"), TVG_RESULT_INVALID_ARGUMENT);
    // 0 to 30 restores the whole range before the tweens. A segment whose start is after its end
    // is rejected.
    EXPECT_EQ(tvg_animation_set_segment(anim, 0, 30), TVG_RESULT_SUCCESS);
    EXPECT_EQ(tvg_animation_set_segment(anim, 20, 10), TVG_RESULT_INVALID_ARGUMENT);

    // Tweens show the frame between their two frames.
    EXPECT_EQ(tvg_lottie_animation_tween_go(anim, 0.5f), TVG_RESULT_INSUFFICIENT_CONDITION);
    // Progress 0.5 between frames 0 and 20 gives 0 + (20 - 0) * 0.5 = frame 10.
    EXPECT_EQ(tvg_lottie_animation_tween(anim, 0, 20, 0.5f), TVG_RESULT_SUCCESS);
    tvg_animation_get_frame(anim, &v);
    EXPECT_EQ(v, 10);
    // After tween_to(20), tween_go with progress 1 lands on frame 20.
    EXPECT_EQ(tvg_lottie_animation_tween_to(anim, 20), TVG_RESULT_SUCCESS);
    EXPECT_EQ(tvg_lottie_animation_tween_go(anim, 1), TVG_RESULT_SUCCESS);
    tvg_animation_get_frame(anim, &v);
    EXPECT_EQ(v, 20);
    EXPECT_EQ(tvg_lottie_animation_set_quality(anim, 50), TVG_RESULT_SUCCESS);
    // 50 is accepted and 101 is rejected.
    EXPECT_EQ(tvg_lottie_animation_set_quality(anim, 101), TVG_RESULT_INVALID_ARGUMENT);
    // pic came from the animation, and this test does not release it separately.
    EXPECT_EQ(tvg_animation_del(anim), TVG_RESULT_SUCCESS);
}

TEST(VectorAnimation, SlotsRecolour)
{
    std::string json = vecfix::lottie_square();
    Tvg_Animation anim = tvg_lottie_animation_new();
    Tvg_Paint pic = tvg_animation_get_picture(anim);
    ASSERT_EQ(tvg_picture_load_data(pic, json.data(), (uint32_t)json.size(), "lottie+json", "", true),
              TVG_RESULT_SUCCESS);
    // Slot text that is not JSON yields 0, the id that stands for no slot.
    EXPECT_EQ(tvg_lottie_animation_gen_slot(anim, "not json"), 0u);
    // Lottie colours are RGBA in 0..1, so [0,0,1,1] is opaque blue, and a set to 0 marks the value
    // as not animated.
    uint32_t blue = tvg_lottie_animation_gen_slot(anim, R"({"colour":{"p":{"a":0,"k":[0,0,1,1]}}})");
    ASSERT_NE(blue, 0u);
    // An id never handed out, such as blue + 7, is rejected.
    EXPECT_EQ(tvg_lottie_animation_apply_slot(anim, blue + 7), TVG_RESULT_INVALID_ARGUMENT);
    EXPECT_EQ(tvg_lottie_animation_apply_slot(anim, blue), TVG_RESULT_SUCCESS);
    Target t(100, 100);
    t.draw(pic);
    EXPECT_EQ(t.at(20, 50), 0xff0000ffu);
    EXPECT_EQ(tvg_lottie_animation_apply_slot(anim, 0), TVG_RESULT_SUCCESS); // back to the original values
    t.clear();
    t.draw(pic);
    EXPECT_EQ(t.at(20, 50), 0xffff0000u);
    // A slot can be deleted once. A second delete finds no such id.
    EXPECT_EQ(tvg_lottie_animation_del_slot(anim, blue), TVG_RESULT_SUCCESS);
    EXPECT_EQ(tvg_lottie_animation_del_slot(anim, blue), TVG_RESULT_INVALID_ARGUMENT);
    tvg_animation_del(anim);
}

TEST(VectorText, AdvancesFollowTheFont)
{
    ASSERT_EQ(tvg_font_load(kQuicksand), TVG_RESULT_SUCCESS);
    PaintRef text(tvg_text_new());
    Tvg_Text_Metrics m;
    // Metrics need a font, so asking before set_font gives INSUFFICIENT_CONDITION.
    EXPECT_EQ(tvg_text_get_text_metrics(text, &m), TVG_RESULT_INSUFFICIENT_CONDITION);
    EXPECT_EQ(tvg_text_set_font(text, "Quicksand-Medium"), TVG_RESULT_SUCCESS);
    // An unknown name fails and leaves the earlier font in place, because the metrics below still
    // match Quicksand.
    EXPECT_EQ(tvg_text_set_font(text, "NoSuchFont"), TVG_RESULT_INSUFFICIENT_CONDITION);
    EXPECT_EQ(tvg_text_set_size(text, 30), TVG_RESULT_SUCCESS);
    // The rejected negative size leaves 30 in place, the size the FreeType sum below also uses.
    EXPECT_EQ(tvg_text_set_size(text, -1), TVG_RESULT_INVALID_ARGUMENT);
    const char *s = "Wave AV";
    EXPECT_EQ(tvg_text_set_text(text, s), TVG_RESULT_SUCCESS);
    EXPECT_STREQ(tvg_text_get_text(text), s);

    // The same sum worked out with FreeType here: advances and kerning, at 96 dpi.
    FT_Library lib;
    FT_Face face;
    ASSERT_EQ(FT_Init_FreeType(&lib), 0);
    ASSERT_EQ(FT_New_Face(lib, kQuicksand, 0, &face), 0);
    // A size of 30 taken as points at 96 dpi is 30 * 96 / 72 = 40 pixels per em, so scale turns
    // font units into pixels. For example, with 1000 units per em a 500-unit advance becomes 20
    // px.
    float scale = 30 * 96.0f / 72.0f / face->units_per_EM, expect = 0;
    FT_UInt prev = 0;
    for (const char *c = s; *c; ++c) {
        FT_UInt gi = FT_Get_Char_Index(face, (FT_ULong)*c);
        // prev is 0 only before the first character, so kerning is added only between pairs, such
        // as A followed by V.
        if (prev && FT_HAS_KERNING(face)) {
            FT_Vector k;
            FT_Get_Kerning(face, prev, gi, FT_KERNING_UNSCALED, &k);
            expect += k.x * scale;
        }
        // FT_LOAD_NO_SCALE leaves advance.x in font units, the same units as the unscaled kerning,
        // so one scale serves both.
        FT_Load_Glyph(face, gi, FT_LOAD_NO_SCALE);
        expect += face->glyph->advance.x * scale;
        prev = gi;
    }
    float ascent = face->ascender * scale, descent = face->descender * scale;
    FT_Load_Glyph(face, FT_Get_Char_Index(face, 'W'), FT_LOAD_NO_SCALE);
    float wadvance = face->glyph->advance.x * scale;
    FT_Done_Face(face);
    FT_Done_FreeType(lib);

    ASSERT_EQ(tvg_text_get_text_metrics(text, &m), TVG_RESULT_SUCCESS);
    EXPECT_NEAR(m.advance, expect, 0.01);
    EXPECT_NEAR(m.ascent, ascent, 0.01);
    EXPECT_NEAR(m.descent, descent, 0.01);
    Tvg_Glyph_Metrics g;
    ASSERT_EQ(tvg_text_get_glyph_metrics(text, "W", &g), TVG_RESULT_SUCCESS);
    EXPECT_NEAR(g.advance, wadvance, 0.01);
    // Glyph y grows upward from the baseline, so max.y lies above min.y.
    EXPECT_GT(g.max.y, g.min.y);

    // Letter spacing scales the advances.
    EXPECT_EQ(tvg_text_spacing(text, 2, 1), TVG_RESULT_SUCCESS);
    // With a first spacing value of 2, the whole advance exceeds 1.5 times the plain sum. A
    // negative value is rejected.
    tvg_text_get_text_metrics(text, &m);
    EXPECT_GT(m.advance, expect * 1.5f);
    EXPECT_EQ(tvg_text_spacing(text, -1, 1), TVG_RESULT_INVALID_ARGUMENT);
    // Unloading uses the same path the font was loaded from.
    EXPECT_EQ(tvg_font_unload(kQuicksand), TVG_RESULT_SUCCESS);
}

TEST(VectorText, DrawnInItsColourAndKeptFont)
{
    TempDir tmp("kavoz_vec");
    // The copy gives the font the name Face, taken from its file name, so unloading it later
    // leaves the shared kQuicksand load untouched.
    std::ifstream in(kQuicksand, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    write_file(tmp.path("Face.ttf"), bytes);
    ASSERT_EQ(tvg_font_load(tmp.path("Face.ttf").c_str()), TVG_RESULT_SUCCESS);
    PaintRef text(tvg_text_new());
    tvg_text_set_font(text, "Face");
    tvg_text_set_size(text, 48);
    tvg_text_set_text(text, "I");
    tvg_text_set_color(text, 0, 255, 0);
    // The font goes from the cache; the text keeps drawing with it.
    EXPECT_EQ(tvg_font_unload(tmp.path("Face.ttf").c_str()), TVG_RESULT_SUCCESS);
    // A second unload of the same path finds nothing to drop.
    EXPECT_EQ(tvg_font_unload(tmp.path("Face.ttf").c_str()), TVG_RESULT_INSUFFICIENT_CONDITION);
    Tvg_Glyph_Metrics g;
    Tvg_Text_Metrics m;
    ASSERT_EQ(tvg_text_get_glyph_metrics(text, "I", &g), TVG_RESULT_SUCCESS);
    ASSERT_EQ(tvg_text_get_text_metrics(text, &m), TVG_RESULT_SUCCESS);
    // Glyph y grows upward while pixel rows grow downward with the baseline at row ascent, so the
    // glyph's middle row is ascent minus its middle y. For example, ascent 45 and a glyph from y 0
    // to 34 give row 45 - 17 = 28.
    int cx = (int)((g.min.x + g.max.x) / 2), cy = (int)(m.ascent - (g.min.y + g.max.y) / 2);
    Target t(100, 100);
    t.draw(text);
    EXPECT_EQ(t.at(cx, cy), 0xff00ff00u);
    EXPECT_EQ(t.at(cx, (int)m.ascent + 5), 0u); // under the baseline
    EXPECT_EQ(tvg_text_line_count(text), 1u);

    // An outline in another colour around the same glyph.
    EXPECT_EQ(tvg_text_set_outline(text, 4, 255, 0, 0), TVG_RESULT_SUCCESS);
    t.clear();
    t.draw(text);
    // This checks the pixel one row above the glyph's top (max.y) at its horizontal middle. Its
    // red channel, bits 16 to 23, must be full from the 4-wide outline.
    EXPECT_EQ(t.at((int)g.min.x + (int)((g.max.x - g.min.x) / 2), (int)(m.ascent - g.max.y) - 1) >> 16 & 0xff, 255u);
}

TEST(VectorText, WrapModesCountLines)
{
    ASSERT_EQ(tvg_font_load(kProggy), TVG_RESULT_SUCCESS);
    PaintRef text(tvg_text_new());
    tvg_text_set_font(text, "ProggyTiny");
    tvg_text_set_size(text, 12);
    tvg_text_set_text(text, "a");
    Tvg_Glyph_Metrics g;
    ASSERT_EQ(tvg_text_get_glyph_metrics(text, "a", &g), TVG_RESULT_SUCCESS);
    // ProggyTiny's equal advances let widths be counted in glyphs. The box below is 3.5 glyphs
    // wide, so the 9 characters of "aaaa bbbb" cannot fit on one line.
    float adv = g.advance;
    tvg_text_set_text(text, "aaaa bbbb");
    // Before any layout box is set, the text stays on one line.
    EXPECT_EQ(tvg_text_line_count(text), 1u);
    // Character wrap fits 3 characters per line, so 9 / 3 = 3 lines. Word wrap keeps each word
    // whole and gives 2 lines, even though aaaa alone is wider than 3.5 glyphs.
    struct {
        Tvg_Text_Wrap mode;
        uint32_t lines;
    } cases[] = {{TVG_TEXT_WRAP_NONE, 1},  {TVG_TEXT_WRAP_CHARACTER, 3}, {TVG_TEXT_WRAP_WORD, 2},
                 {TVG_TEXT_WRAP_SMART, 4}, {TVG_TEXT_WRAP_ELLIPSIS, 1},  {TVG_TEXT_WRAP_HYPHENATION, 4}};
    // The box is set once. Each mode then lays out the same text in the same width, and line_count
    // reflects the mode just chosen.
    EXPECT_EQ(tvg_text_layout(text, adv * 3.5f, 0), TVG_RESULT_SUCCESS);
    for (auto &c : cases) {
        EXPECT_EQ(tvg_text_wrap_mode(text, c.mode), TVG_RESULT_SUCCESS);
        EXPECT_EQ(tvg_text_line_count(text), c.lines) << c.mode;
    }
    Tvg_Text_Metrics m;
    tvg_text_wrap_mode(text, TVG_TEXT_WRAP_ELLIPSIS);
    tvg_text_get_text_metrics(text, &m);
    // Ellipsis keeps a single line and trims it to fit within the box width.
    EXPECT_LE(m.advance, adv * 3.5f);
    // 9 is outside the defined modes and is rejected.
    EXPECT_EQ(tvg_text_wrap_mode(text, (Tvg_Text_Wrap)9), TVG_RESULT_INVALID_ARGUMENT);
    tvg_text_set_text(text, "one\ntwo\nthree");
    tvg_text_wrap_mode(text, TVG_TEXT_WRAP_NONE);
    // Newlines break lines even with wrapping off.
    EXPECT_EQ(tvg_text_line_count(text), 3u);

    // Centred in a layout box: the text's bounds sit in its middle.
    tvg_text_set_text(text, "aaaa");
    // The box is 10 glyphs wide and 100 tall, so centring puts the text's middle at (5 advances,
    // 50). The tolerances are 0.6 of an advance and 6 px.
    tvg_text_layout(text, adv * 10, 100);
    tvg_text_align(text, 0.5f, 0.5f);
    float x, y, w, h;
    aabb(text, &x, &y, &w, &h);
    EXPECT_NEAR(x + w / 2, adv * 5, adv * 0.6);
    EXPECT_NEAR(y + h / 2, 50, 6);
    tvg_font_unload(kProggy);
}

TEST(VectorFont, LoadResults)
{
    TempDir tmp("kavoz_vec");
    write_file(tmp.path("pic.svg"), vecfix::svg_box());
    // A .ttf name is not enough: a text file with that extension is rejected like the SVG.
    write_file(tmp.path("fake.ttf"), "true but not a font at all");
    EXPECT_EQ(tvg_font_load(tmp.path("pic.svg").c_str()), TVG_RESULT_INVALID_ARGUMENT);
    EXPECT_EQ(tvg_font_load(tmp.path("fake.ttf").c_str()), TVG_RESULT_INVALID_ARGUMENT);
    EXPECT_EQ(tvg_font_load(nullptr), TVG_RESULT_INVALID_ARGUMENT);
    EXPECT_EQ(tvg_font_unload(nullptr), TVG_RESULT_INVALID_ARGUMENT);
    // load_data needs a name. A name with non-null data but zero size is rejected.
    EXPECT_EQ(tvg_font_load_data(nullptr, "x", 1, "", false), TVG_RESULT_INVALID_ARGUMENT);
    EXPECT_EQ(tvg_font_load_data("n", "x", 0, "", false), TVG_RESULT_INVALID_ARGUMENT);
    // A null block with size 0 finds no font named n and gives INSUFFICIENT_CONDITION. The same
    // call with qs below succeeds once, then fails like a second unload.
    EXPECT_EQ(tvg_font_load_data("n", nullptr, 0, "", false), TVG_RESULT_INSUFFICIENT_CONDITION);
    // A ttf mime type with bytes that are not a font gives NOT_SUPPORTED, unlike the file cases
    // above.
    EXPECT_EQ(tvg_font_load_data("n", "not a font", 10, "ttf", false), TVG_RESULT_NOT_SUPPORTED);
    std::ifstream in(kQuicksand, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(tvg_font_load_data("qs", bytes.data(), (uint32_t)bytes.size(), "", false), TVG_RESULT_SUCCESS);
    EXPECT_EQ(tvg_font_unload("qs"), TVG_RESULT_INSUFFICIENT_CONDITION); // kept by name, not by path
    EXPECT_EQ(tvg_font_load_data("qs", nullptr, 0, "", false), TVG_RESULT_SUCCESS);
    EXPECT_EQ(tvg_font_load_data("qs", nullptr, 0, "", false), TVG_RESULT_INSUFFICIENT_CONDITION);
}

TEST(VectorPicture, OnASoftwareCanvas)
{
    // The engine is started before the canvas is made and terminated last, after the canvas and
    // paints are released.
    tvg_engine_init(2);
    std::vector<uint32_t> buf(100 * 100, 0);
    Tvg_Canvas canvas = tvg_swcanvas_create(TVG_ENGINE_OPTION_DEFAULT);
    ASSERT_NE(canvas, nullptr);
    // A 100 by 100 target with a stride of 100 pixels, so pixel (x, y) is buf[y * 100 + x].
    ASSERT_EQ(tvg_swcanvas_set_target(canvas, buf.data(), 100, 100, 100, TVG_COLORSPACE_ARGB8888), TVG_RESULT_SUCCESS);

    // A half-transparent PNG pixel lands premultiplied: (R 200, G 100, B 0, A 128) -> bytes 0, 50, 100, 128.
    std::string png = png_bytes(1, 1, 4, {200, 100, 0, 128});
    Tvg_Paint pic = tvg_picture_new();
    ASSERT_EQ(tvg_picture_load_data(pic, png.data(), (uint32_t)png.size(), "png", nullptr, true), TVG_RESULT_SUCCESS);
    // Stretching the 1x1 PNG to 10 by 10 with nearest filtering gives every covered pixel the
    // source colour, so (5,5) shows it unblended.
    tvg_picture_set_size(pic, 10, 10);
    tvg_picture_set_filter(pic, TVG_FILTER_METHOD_NEAREST);
    // pic has no PaintRef and is never unreferenced here, so after this it lives only in the
    // canvas.
    EXPECT_EQ(tvg_canvas_add(canvas, pic), TVG_RESULT_SUCCESS);

    std::string json = vecfix::lottie_square();
    Tvg_Animation anim = tvg_lottie_animation_new();
    Tvg_Paint frame = tvg_animation_get_picture(anim);
    ASSERT_EQ(tvg_picture_load_data(frame, json.data(), (uint32_t)json.size(), "lottie+json", "", true),
              TVG_RESULT_SUCCESS);
    tvg_paint_ref(frame); // the animation and the canvas both keep it
    EXPECT_EQ(tvg_canvas_add(canvas, frame), TVG_RESULT_SUCCESS);
    // Frame 29 puts the square on the right: (80,50) is red and (20,50) empty, clear of the PNG in
    // the top-left corner.
    EXPECT_EQ(tvg_animation_set_frame(anim, 29), TVG_RESULT_SUCCESS);

    // buf is read only after update, draw and sync have run in this order.
    EXPECT_EQ(tvg_canvas_update(canvas), TVG_RESULT_SUCCESS);
    EXPECT_EQ(tvg_canvas_draw(canvas, true), TVG_RESULT_SUCCESS);
    EXPECT_EQ(tvg_canvas_sync(canvas), TVG_RESULT_SUCCESS);
    // Reading buf as bytes follows memory order. On a little-endian host an ARGB8888 word stores
    // blue first.
    const uint8_t *px = (const uint8_t *)&buf[5 * 100 + 5];
    EXPECT_EQ(px[0], 0);
    EXPECT_EQ(px[1], 50);
    EXPECT_EQ(px[2], 100);
    EXPECT_EQ(px[3], 128);
    EXPECT_EQ(buf[50 * 100 + 80], 0xffff0000u);
    EXPECT_EQ(buf[50 * 100 + 20], 0u);

    // The canvas goes first, then the extra reference on frame, then the animation, and the engine
    // last.
    tvg_canvas_destroy(canvas);
    tvg_paint_unref(frame, true);
    tvg_animation_del(anim);
    tvg_engine_term();
}

// A PNG loaded for a canvas in the other byte order lands in that order, premultiplied.
TEST(VectorPicture, DecodedForTheCanvasByteOrder)
{
    tvg_engine_init(2);
    std::vector<uint32_t> buf(20 * 20, 0);
    Tvg_Canvas canvas = tvg_swcanvas_create(TVG_ENGINE_OPTION_DEFAULT);
    ASSERT_NE(canvas, nullptr);
    // With ABGR8888 on a little-endian host, red is stored first. Premultiplied, 200 * 128 / 255
    // is about 100 and 100 * 128 / 255 is about 50, so the bytes are 100, 50, 0, 128.
    ASSERT_EQ(tvg_swcanvas_set_target(canvas, buf.data(), 20, 20, 20, TVG_COLORSPACE_ABGR8888), TVG_RESULT_SUCCESS);
    std::string png = png_bytes(1, 1, 4, {200, 100, 0, 128});
    Tvg_Paint pic = tvg_picture_new();
    ASSERT_EQ(tvg_picture_load_data(pic, png.data(), (uint32_t)png.size(), "png", nullptr, true), TVG_RESULT_SUCCESS);
    // 20 by 20 covers the whole canvas, so (10,10) lies inside the picture.
    tvg_picture_set_size(pic, 20, 20);
    tvg_picture_set_filter(pic, TVG_FILTER_METHOD_NEAREST);
    EXPECT_EQ(tvg_canvas_add(canvas, pic), TVG_RESULT_SUCCESS);
    EXPECT_EQ(tvg_canvas_draw(canvas, true), TVG_RESULT_SUCCESS);
    EXPECT_EQ(tvg_canvas_sync(canvas), TVG_RESULT_SUCCESS);
    const uint8_t *px = (const uint8_t *)&buf[10 * 20 + 10];
    EXPECT_EQ(px[0], 100);
    EXPECT_EQ(px[1], 50);
    EXPECT_EQ(px[2], 0);
    EXPECT_EQ(px[3], 128);
    tvg_canvas_destroy(canvas);
    tvg_engine_term();
}

TEST(VectorText, GradientRunsAcrossTheText)
{
    ASSERT_EQ(tvg_font_load(kQuicksand), TVG_RESULT_SUCCESS);
    PaintRef text(tvg_text_new());
    tvg_text_set_font(text, "Quicksand-Medium");
    tvg_text_set_size(text, 60);
    tvg_text_set_text(text, "HHH");
    Tvg_Text_Metrics m;
    ASSERT_EQ(tvg_text_get_text_metrics(text, &m), TVG_RESULT_SUCCESS);
    Tvg_Gradient g = tvg_linear_gradient_new();
    // The gradient runs from x 0 to the text's advance in the text's own coordinates, so it moves
    // with the text under translate.
    tvg_linear_gradient_set(g, 0, 0, m.advance, 0);
    Tvg_Color_Stop stops[2] = {{0, 255, 0, 0, 255}, {1, 0, 0, 255, 255}};
    tvg_gradient_set_color_stops(g, stops, 2);
    EXPECT_EQ(tvg_text_set_gradient(text, g), TVG_RESULT_SUCCESS);
    EXPECT_EQ(tvg_text_set_gradient(text, g), TVG_RESULT_SUCCESS); // already its own
    Target t(300, 120);
    text->translate(10, 10);
    t.draw(text);
    // The scan row lies 0.6 of the ascent below the text's top, within the H strokes. left and
    // right end up as the first and last fully opaque pixels in that row.
    int y = 10 + (int)(m.ascent * 0.6f), left = -1, right = -1;
    for (int x = 0; x < 300; ++x)
        if ((t.at(x, y) >> 24) == 255) {
            if (left < 0) left = x;
            right = x;
        }
    ASSERT_GE(left, 0);
    // The samples sit one pixel inside each end. Red is bits 16 to 23 and blue is the low byte.
    uint32_t a = t.at(left + 1, y), b = t.at(right - 1, y);
    EXPECT_GT((a >> 16) & 0xff, a & 0xff) << std::hex << a; // red at the start
    EXPECT_GT(b & 0xff, (b >> 16) & 0xff) << std::hex << b; // blue at the end
    tvg_font_unload(kQuicksand);
}

TEST(VectorPicture, ExtremeSizesDrawNothingHarmful)
{
    std::string json = vecfix::lottie_square(), svg = vecfix::svg_box();
    std::vector<uint32_t> px(4, 0xff102030);
    Target t(50, 50);
    // The sizes cover huge, tiny, beyond the 32-bit int range (3e9 > 2^31) and fractional. Only
    // getting through the draws is checked, not the pixels.
    for (float size : {1e30f, 1e-30f, 3e9f, 0.5f}) {
        Tvg_Animation anim = tvg_lottie_animation_new();
        Tvg_Paint pic = tvg_animation_get_picture(anim);
        ASSERT_EQ(tvg_picture_load_data(pic, json.data(), (uint32_t)json.size(), "lottie+json", "", true),
                  TVG_RESULT_SUCCESS);
        EXPECT_EQ(tvg_picture_set_size(pic, size, size), TVG_RESULT_SUCCESS);
        t.draw(pic);
        tvg_animation_del(anim);
        for (int kind = 0; kind < 2; ++kind) {
            PaintRef p(tvg_picture_new());
            if (kind == 0)
                tvg_picture_load_data(p, svg.data(), (uint32_t)svg.size(), "svg", nullptr, true);
            else
                tvg_picture_load_raw(p, px.data(), 2, 2, TVG_COLORSPACE_ARGB8888, false);
            tvg_picture_set_size(p, size, size);
            // Scaling by the same factor compounds the size: 1e30 * 1e30 = 1e60, beyond float's
            // maximum of about 3.4e38.
            p->scale(size);
            t.draw(p);
        }
    }
    PaintRef p(tvg_picture_new());
    // NaN and negative sizes are rejected, while the huge and tiny values above were accepted.
    float nan = std::nanf("");
    EXPECT_EQ(tvg_picture_set_size(p, nan, 1), TVG_RESULT_INVALID_ARGUMENT);
    EXPECT_EQ(tvg_picture_set_size(p, -1, 1), TVG_RESULT_INVALID_ARGUMENT);

    ASSERT_EQ(tvg_font_load(kQuicksand), TVG_RESULT_SUCCESS);
    PaintRef text(tvg_text_new());
    tvg_text_set_font(text, "Quicksand-Medium");
    tvg_text_set_text(text, "big");
    // 3e38 is close to float's maximum, so multiplying glyph coordinates by it can exceed that
    // maximum. 1e-30 shrinks the text to almost nothing.
    for (float size : {3e38f, 1e-30f}) {
        EXPECT_EQ(tvg_text_set_size(text, size), TVG_RESULT_SUCCESS);
        t.draw(text);
    }
    tvg_font_unload(kQuicksand);
}
