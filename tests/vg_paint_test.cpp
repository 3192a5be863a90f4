// The paint methods: setters and getters of each group, methods on paints
// of another kind, animation frames reaching the engine once, and the
// accessor walk with a callback that stops, fails or tries to change the tree.
#include <gtest/gtest.h>

#include "vg/paint.h"
#include "vg_fixture.h"
#include "vg_lottie_fixture.h"

namespace {

struct VgPaint : VgFixture {
    void SetUp() override
    {
        VgFixture::SetUp();
        loadSpec("kavoz-32C");
        ASSERT_EQ(lua("STOPS = {0, 255, 0, 0, 255, 1, 0, 0, 255, 255} FONT = vg_font_load('mascii') return 1"), "1");
    }
};

} // namespace

TEST_F(VgPaint, CommonRoundTrips)
{
    run_cases(
        *this,
        {
            {"r = vg_rect(10, 20, 30, 40) return r:opacity(128) == r, r:get_opacity()", "true,128"},
            {"return r:visible(false):get_visible(), r:visible(1):get_visible()", "false,true"},
            {"return r:set_transform({1, 0, 10, 0, 1, 20}):get_transform()", "1.0,0.0,10.0,0.0,1.0,20.0,0.0,0.0,1.0"},
            {"return r:set_transform(2, 0, 0, 0, 3):get_transform()", "2.0,0.0,0.0,0.0,3.0,0.0,0.0,0.0,1.0"},
            {"return select('#', r:set_transform({1, 0, 10, 0, 1}))", "0"},
            {"return r:get_transform()", "2.0,0.0,0.0,0.0,3.0,0.0,0.0,0.0,1.0"},
            {"return vg_rect(0, 0, 1, 1):translate(5, 6):get_transform()", "1.0,0.0,5.0,0.0,1.0,6.0,0.0,0.0,1.0"},
            // after a matrix of its own, a paint takes no further moves
            {"return r:translate(5, 6):get_transform()", "2.0,0.0,0.0,0.0,3.0,0.0,0.0,0.0,1.0"},
            {"return r:set_id(42):get_id()", "42"},
            {"return r:get_type(), vg_scene():get_type(), vg_text('a', 0, 0, 'mascii', 9):get_type()", "1,2,4"},
            {"return vg_rect(10, 20, 30, 40):get_aabb()", "10.0,20.0,30.0,40.0"},
            {"local o = vg_rect(0, 0, 4, 2):get_obb() return #o, o[3][1], o[3][2]", "4,4.0,2.0"},
            // what the paint covers, not its box: a shape without fill hits nothing
            {"local q = vg_rect(10, 10, 5, 5):fill(1, 1, 1) return "
             "q:intersects(10, 10), q:intersects(0, 0), q:intersects(0, 0, 11, 11)",
             "true,false,true"},
            {"local q = vg_rect(10, 10, 5, 5) "
             "return q:intersects(10, 10)",
             "false"},
            {"return r:get_clip(), r:get_parent()", "nil,nil"},
            {"local c = vg_rect(0, 0, 1, 1) return r:clip(c):get_clip():get_type()", "1"},
            {"local s = vg_scene() local k = vg_circle(0, 0, 1) s:scene_add(k) "
             "return k:get_parent():get_type()",
             "2"},
            {"local d = r:duplicate() return d ~= r, d:get_type(), d:get_opacity()", "true,1,128"},
            {"local m = vg_rect(0, 0, 1, 1) return m:blend(1) == m, m:mask(vg_rect(0, 0, 1, 1), 1) == m, m:rotate(0) == m, m:scale(1) == m",
             "true,true,true,true"},
            {"return select(2, pcall(r.translate, r, 1)):find('number expected', 1, true) ~= nil", "true"},
            {"return select(2, pcall(r.fill, {}, 1, 2, 3)):match('paint expected, got table')",
             "paint expected, got table"},
        });
}

TEST_F(VgPaint, ShapeRoundTrips)
{
    run_cases(
        *this,
        {
            {"s = vg_rect(0, 0, 10, 10) return s:fill(255, 0, 0) == s, s:get_fill_color()", "true,255,0,0,255"},
            {"return s:fill(256, 0, 0, 7):get_fill_color()", "0,0,0,7"},
            {"return s:stroke(1, 2, 3, 4):get_stroke_color()", "1,2,3,255"},
            {"return s:get_stroke_width(), s:stroke_width(2.5):get_stroke_width()", "4.0,2.5"},
            {"return s:stroke_cap(1):get_stroke_cap(), s:stroke_join(2):get_stroke_join()", "1,2"},
            {"return s:stroke_miterlimit(8):get_stroke_miterlimit()", "8.0"},
            {"return s:fill_rule(1):get_fill_rule()", "1"},
            {"local d, o = s:stroke_dash({4, 2}):get_stroke_dash() return #d, d[1], d[2], o", "2,4.0,2.0,0.0"},
            {"return s:stroke_dash({}) == s", "true"},
            {"return s:paint_order(true) == s, s:trimpath(0, 0.5, true) == s", "true,true"},
            {"p = vg_path():move_to(0, 0):line_to(10, 0):cubic_to(10, 5, 5, 10, 0, 10):close_path() "
             "local c, pt = p:get_path() return table.concat(c, ' '), #pt, pt[5][1], pt[5][2]",
             "1 2 3 0,5,0.0,10.0"},
            {"local c, pt = p:reset():get_path() return #c, #pt", "0,0"},
            // enumeration values the engine does not know are refused and change nothing
            {"local e = vg_rect(0, 0, 1, 1):stroke_cap(1):stroke_join(1):fill_rule(1) "
             "e:stroke_cap(99):stroke_join(-1):fill_rule(7):blend(99):mask(vg_rect(0, 0, 1, 1), 99) "
             "return e:get_stroke_cap(), e:get_stroke_join(), e:get_fill_rule()",
             "1,1,1"},
            {"local e = vg_rect(0, 0, 1, 1):gradient_linear(0, 0, 1, 0, {}) e:gradient_spread(1):gradient_spread(50) "
             "return e:get_gradient_spread()",
             "1"},
            // shape methods on another kind change nothing; getters give zeros
            {"local g = vg_scene() return g:fill(1, 2, 3) == g, g:get_fill_color()", "true,0,0,0,0"},
            {"local c, pt = vg_scene():get_path() return #c, #pt", "0,0"},
        });
}

TEST_F(VgPaint, GradientRoundTrips)
{
    run_cases(
        *this,
        {
            {"local s = vg_rect(0, 0, 10, 10) return s:get_gradient()", "nil"},
            {"local s = vg_rect(0, 0, 10, 10) return select('#', s:gradient_spread(1)), "
             "select('#', s:get_gradient_spread()), select('#', s:get_gradient_transform())",
             "0,0,0"},
            {"g = vg_rect(0, 0, 10, 10) return g:gradient_linear(0, 0, 10, 0, STOPS) == g", "true"},
            {"local k, x1, y1, x2, y2, t = g:get_gradient() return k, x1, y1, x2, y2, #t, t[2], t[6], t[9]",
             "1,0.0,0.0,10.0,0.0,10,255,1.0,255"},
            {"return g:gradient_spread(2):get_gradient_spread()", "2"},
            {"return (select(3, g:gradient_transform({1, 0, 5, 0, 1, 0}):get_gradient_transform()))", "5.0"},
            {"return select('#', g:gradient_transform({1, 0, 5}))", "0"},
            {"q = vg_circle(50, 50, 40) local k, cx, cy, r, fx, fy, fr, t = "
             "q:gradient_radial(50, 50, 40, STOPS):get_gradient() return k, cx, cy, r, fx, fy, fr, #t",
             "2,50.0,50.0,40.0,50.0,50.0,0.0,10"},
            {"return (select(5, q:gradient_radial(50, 50, 40, 45, 46, 5, STOPS):get_gradient()))", "45.0"},
            // the stops are missing: a message and nothing
            {"return select('#', vg_rect(0, 0, 1, 1):gradient_radial(50, 50, 40, 60))", "0"},
            {"local s = vg_rect(0, 0, 1, 1) local k, x1, y1, x2, y2, t = "
             "s:stroke_gradient(1, 0, 0, 10, 0, STOPS):get_stroke_gradient() "
             "return k, x1, y1, x2, y2, #t, s:get_gradient()",
             "1,0.0,0.0,10.0,0.0,10,nil"},
            {"local s = vg_rect(0, 0, 1, 1) s:stroke_gradient(2, 5, 5, 4, STOPS) "
             "local k, cx, cy, r, fx, fy, fr, t = s:get_stroke_gradient() return k, cx, cy, r, fx, fy, fr, type(t)",
             "2,5.0,5.0,4.0,5.0,5.0,0.0,table"},
            {"return select('#', vg_rect(0, 0, 1, 1):stroke_gradient(3, 0, 0, 1, 1, STOPS))", "0"},
            {"local t = vg_text('a', 0, 0, 'mascii', 9) return t:set_gradient(1, 0, 0, 9, 0, STOPS) == t", "true"},
            // a stops table shorter than one stop sets none
            {"local s = vg_rect(0, 0, 1, 1) s:gradient_linear(0, 0, 1, 0, {0, 1, 2}) "
             "return #select(6, s:get_gradient())",
             "0"},
        });
}

TEST_F(VgPaint, TextSceneAndPictureRoundTrips)
{
    run_cases(
        *this,
        {
            {"t = vg_text('Hi', 0, 0, 'mascii', 16) return t:get_text(), t:set_text('Yo'):get_text()", "Hi,Yo"},
            {"return t:set_font('mascii') == t, select('#', t:set_font({}))", "true,0"},
            {"return t:set_color(1, 2, 3) == t, t:set_italic(0.2) == t, t:set_outline(1, 0, 0, 0) == t",
             "true,true,true"},
            {"return t:align(0.5, 0) == t, t:layout(100, 50) == t, t:wrap(2) == t, t:spacing(1, 1) == t",
             "true,true,true,true"},
            {"return t:line_count() >= 1, select('#', t:metrics()), select('#', t:glyph_metrics('Y'))", "true,4,6"},
            // a text's set_size is its font size, also for a text styled after vg_text(text)
            {"local _, _, w1, h1 = t:get_aabb() t:set_size(32) local _, _, w2, h2 = t:get_aabb() "
             "return t:set_size(12, 12) == t, w2 > w1 * 1.5, h2 > h1 * 1.5",
             "true,true,true"},
            {"u = vg_text('Hi'):set_font('mascii'):set_text('Hi') local w1 = select(3, u:set_size(10):get_aabb()) "
             "return w1 > 0, select(3, u:set_size(30):get_aabb()) > w1 * 2",
             "true,true"},
            {"return vg_rect(0, 0, 1, 1):get_text(), vg_rect(0, 0, 1, 1):line_count()", ",0"},
            {"return select('#', vg_text('x'))", "1"},
            // scenes
            {"sc = vg_scene() a = vg_rect(0, 0, 1, 1) return sc:scene_add(a):scene_add(vg_rect(0, 0, 2, 2)) == sc",
             "true"},
            {"return sc:scene_insert(vg_circle(0, 0, 1), a) == sc", "true"},
            {"function count(p) local n = 0 p:accessor(function() n = n + 1 return true end) return n end "
             "return count(sc)",
             "4"},
            {"return count(sc:scene_remove(a))", "3"},
            {"return count(sc:scene_remove())", "1"},
            {"return sc:effect_blur(2) == sc, sc:effect_shadow(0, 0, 0, 128, 45, 3, 2) == sc, "
             "sc:effect_fill(1, 2, 3, 4) == sc, sc:effect_tint(0, 0, 0, 255, 255, 255, 50) == sc, "
             "sc:effect_tritone(0, 0, 0, 128, 128, 128, 255, 255, 255) == sc, sc:clear_effects() == sc",
             "true,true,true,true,true,true"},
            // pictures
            {"pic = vg_load_picture_raw(string.rep('\\255', 16), 2, 2) return pic:get_size()", "2.0,2.0"},
            {"return pic:set_size(4, 6):get_size()", "4.0,6.0"},
            {"return pic:set_origin(0.5, 0.25):get_origin()", "0.5,0.25"},
            {"return pic:set_filter(1) == pic, pic:set_filter(9) == pic, pic:set_accessible(true) == pic",
             "true,true,true"},
            {"return t:wrap(77) == t, select('#', vg_load_picture_raw(string.rep('\\0', 16), 2, 2, 99))", "true,0"},
            {"return vg_rect(0, 0, 1, 1):get_size()", "0.0,0.0"},
            // animation methods on a paint without an animation
            {"return select('#', pic:get_frame()), select('#', pic:anim_info()), select('#', pic:mark()), "
             "select('#', pic:gen_slot('{}')), pic:set_frame(3) == pic",
             "0,0,0,0,true"},
        });
}

TEST_F(VgPaint, AnimationFramesReachTheEngineOnce)
{
    setBytes("J", lottie_json());
    run_cases(*this, {
                         {"an = vg_load_anim('box', J) return an:anim_info()", "0,60,30.0,2.0"},
                         {"return an:get_size()", "100.0,100.0"},
                         {"return vg_load_anim('box', J, 50, 40):get_size()", "50.0,40.0"},
                         {"local m = an:mark() return #m, m[1][1], m[1][2], m[1][3]", "1,intro,0,30"},
                         {"return select('#', vg_load_anim('bad', '{'))", "0"},
                         {"return an:set_frame(10):get_frame()", "10.0"},
                         {"return an:set_segment(0, 30) == an, an:get_segment()", "true,0.0,30.0"},
                     });
    kavoz_vg_paint *an = global<kavoz_vg_paint>("an");
    ASSERT_NE(an, nullptr);
    ASSERT_NE(an->animation, nullptr);
    EXPECT_EQ(lua("an:set_segment(0, 59) return an:set_frame(10):get_frame()"), "10.0");
    // The engine is moved behind the module's back: the same frame again is
    // not handed on, so the engine stays where it was put.
    ASSERT_EQ(tvg_animation_set_frame(an->animation, 20), TVG_RESULT_SUCCESS);
    EXPECT_EQ(lua("return an:set_frame(10):get_frame()"), "20.0");
    EXPECT_EQ(lua("return an:set_frame(11):get_frame()"), "11.0");
    // After a tween the next set_frame is passed on even for the same number.
    ASSERT_EQ(tvg_animation_set_frame(an->animation, 20), TVG_RESULT_SUCCESS);
    EXPECT_EQ(lua("an:tween_to(30) return an:set_frame(11):get_frame()"), "11.0");
    // Drawn through a canvas, frames move the square.
    EXPECT_EQ(lua("an = vg_load_anim('box', J) c = vg_new(100, 100) c:add(an) an:set_frame(0) c:draw() return 1"), "1");
    EXPECT_EQ(pixel("c", 25, 50), 0xFFFF0000u);
    EXPECT_EQ(pixel("c", 75, 50), 0u);
    EXPECT_EQ(lua("an:set_frame(59) c:draw() return 1"), "1");
    EXPECT_EQ(pixel("c", 25, 50), 0u);
    EXPECT_EQ(pixel("c", 75, 50), 0xFFFF0000u);
    // The animation goes with its userdata; the canvas keeps drawing the picture it holds.
    EXPECT_EQ(lua("an = nil collectgarbage() collectgarbage() c:draw() return 1"), "1");
    EXPECT_EQ(pixel("c", 75, 50), 0xFFFF0000u);
}

TEST_F(VgPaint, AccessorStopsOnFalseOrError)
{
    run_cases(
        *this,
        {
            {"sc = vg_scene():set_id(1) for i = 2, 4 do sc:scene_add(vg_rect(0, 0, i, i):set_id(i)) end return 1", "1"},
            {"seen = {} sc:accessor(function(t, id) seen[#seen + 1] = t .. ':' .. id return true end) "
             "return table.concat(seen, ' ')",
             "2:1 1:2 1:3 1:4"},
            {"n = 0 return sc:accessor(function() n = n + 1 return false end) == sc, n", "true,1"},
            {"n = 0 return sc:accessor(function() n = n + 1 return nil end) == sc, n", "true,1"},
            {"n = 0 return sc:accessor(function() n = n + 1 error('boom') end) == sc, n", "true,1"},
            {"n = 0 sc:accessor(function(t, id) n = n + 1 return id < 3 end) return n", "3"},
            // the getter gives the visited paint while the walk runs, nil after it
            {"ids = {} sc:accessor(function(t, id, get) keep = get ids[#ids + 1] = get():get_id() return true end) "
             "return table.concat(ids, ' '), keep()",
             "1 2 3 4,nil"},
            {"return select(2, pcall(sc.accessor, sc)):find('function expected', 1, true) ~= nil", "true"},
            // the tree cannot change under the walk: such calls are refused
            {"sc:accessor(function(t, id, get) sc:scene_remove() sc:scene_add(vg_rect(0, 0, 1, 1)) "
             "local p = get() if p:get_type() == 1 then p:clip(vg_rect(0, 0, 1, 1)) end return true end) "
             "return 0",
             "0"},
            {"n = 0 sc:accessor(function(t, id, get) n = n + 1 if get():get_clip() then n = n + 100 end return true end) "
             "return n",
             "4"},
            {"c = vg_new(4, 4) blue = vg_scene() blue:scene_add(vg_rect(0, 0, 4, 4):fill(0, 0, 255)) c:add(blue) "
             "blue:accessor(function() c:clear() c:remove(blue) c:add(vg_rect(0, 0, 4, 4):fill(255, 0, 0)) "
             "return true end) c:draw() return 1",
             "1"},
        });
    // The canvas kept its scene through the walk and took nothing new.
    EXPECT_EQ(pixel("c", 1, 1), 0xFF0000FFu);
    EXPECT_EQ(lua("n = 0 sc:accessor(function() n = n + 1 return true end) return n"), "4");
}

TEST_F(VgPaint, AnimationFramesCannotChangeDuringAWalk)
{
    setBytes("J", lottie_json());
    EXPECT_EQ(
        lua("an = vg_load_anim('box', J) an:set_frame(5) "
            "an:accessor(function() an:set_frame(40) an:set_marker('intro') an:tween(0, 10, 0.5) return false end) "
            "return an:get_frame(), an:anim_info()"),
        "5.0,5,60,30.0,2.0");
}

// Every paint userdata holds its own engine reference, and a cart can make
// any number of them for one paint (its children's get_parent, a clip's
// owner, the accessor's getter): past 65535 of them the count must go on, or
// collecting them frees the paint while its scene and the canvas still hold it.
TEST_F(VgPaint, ManyUserdataOfOnePaintKeepItAlive)
{
    EXPECT_EQ(lua("cv = vg_new(4, 4) sc = vg_scene() local k = vg_rect(0, 0, 4, 4):fill(0, 255, 0) sc:scene_add(k) "
                  "cv:add(sc) sc = nil local t = {} for i = 1, 70000 do t[i] = k:get_parent() end "
                  "t = nil collectgarbage() collectgarbage() "
                  "local p = k:get_parent() cv:draw() return p:get_type(), p:get_visible()"),
              "2,true");
    EXPECT_EQ(pixel("cv", 1, 1), 0xFF00FF00u);
}

// Drawing, bounds, copies, the accessor walk and the release of a tree
// recurse once per level: a cart nesting scenes (or masks) a hundred
// thousand deep overflowed the stack. Trees nest at most 1000 paints deep;
// the add that would go deeper is refused, and the tree that is left works.
TEST_F(VgPaint, TreesNestAtMostAThousandDeep)
{
    EXPECT_EQ(lua("cur = vg_rect(0, 0, 4, 4):fill(0, 255, 0) n = 1 "
                  "for i = 1, 200000 do local s = vg_scene() s:scene_add(cur) "
                  "if not cur:get_parent() then break end cur = s n = n + 1 end "
                  "return n"),
              "1000");
    EXPECT_EQ(lua("cv = vg_new(4, 4) cv:add(cur) cv:draw() local x, y, w, h = cur:get_aabb() "
                  "local d = cur:duplicate() local k = 0 d:accessor(function() k = k + 1 return true end) "
                  "return w, h, k"),
              "4.0,4.0,1000");
    EXPECT_EQ(pixel("cv", 2, 2), 0xFF00FF00u);
    // Masks nest the same way.
    EXPECT_EQ(lua("local m = vg_rect(0, 0, 4, 4):fill(0, 0, 255) "
                  "for i = 1, 1100 do local q = vg_rect(0, 0, 4, 4):fill(0, 0, 255) q:mask(m, 1) m = q end "
                  "cv:clear() cv:add(m) cv:draw() return 1"),
              "1");
    EXPECT_EQ(pixel("cv", 2, 2), 0xFF0000FFu);
    EXPECT_EQ(lua("cv:close() cv = nil cur = nil collectgarbage() collectgarbage() return 1"), "1");
}
