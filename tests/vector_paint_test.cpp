// What every paint kind shares: reference counts, transforms, opacity
// through groups, clips, masks, blending, bounds, hit tests, duplicates,
// the accessor walk, containers, and the refusal of calls of another kind.

#include <math.h>

#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "vector_fixture.h"

TEST(VectorPaint, ReferenceCountFreesWithTheLastHolder)
{
    VecCanvas cv(20, 20);
    // vecRect hands back a paint nobody holds yet. The first ref therefore returns 1, and the
    // canvas's add raises it to 2; each call returns the count as it stands after that call.
    Tvg_Paint s = vecRect(0, 0, 10, 10, 255, 0, 0);
    EXPECT_EQ(tvg_paint_ref(s), 1); // the caller's reference
    ASSERT_EQ(tvg_canvas_add(cv.canvas, s), TVG_RESULT_SUCCESS);
    EXPECT_EQ(tvg_paint_get_ref(s), 2);     // and the canvas's
    EXPECT_EQ(tvg_paint_unref(s, true), 1); // the caller lets go: the canvas still draws it
    cv.draw();
    // The pixel is read after the caller's unref, so the square still being there shows that call
    // did not free the paint. The expected word reads as alpha, red, green, blue from the top
    // byte.
    EXPECT_EQ(cv.px(5, 5), 0xFFFF0000u);
    // Removing it from the canvas drops the last reference (the leak checker
    // of the test run sees that it is gone).
    ASSERT_EQ(tvg_canvas_remove(cv.canvas, s), TVG_RESULT_SUCCESS);
    cv.draw();
    // After the removal the square's pixel must be empty on redraw, which holds only if the canvas
    // no longer lists the paint.
    EXPECT_EQ(cv.px(5, 5), 0u);

    // A paint held by a scene and the caller outlives either one alone.
    Tvg_Paint scene = tvg_scene_new();
    Tvg_Paint child = vecRect(0, 0, 5, 5, 0, 255, 0);
    // Both paints get a caller reference before the scene takes the child, so the child's count
    // goes from 1 to 2 on the add.
    tvg_paint_ref(scene);
    tvg_paint_ref(child);
    tvg_scene_add(scene, child);
    EXPECT_EQ(tvg_paint_get_ref(child), 2);
    EXPECT_EQ(tvg_paint_del(child), TVG_RESULT_INSUFFICIENT_CONDITION); // still held
    EXPECT_EQ(tvg_paint_unref(scene, true), 0);                         // the scene goes, the child stays
    // Freeing the scene released its hold: the child's count fell from 2 to 1 and its parent link
    // was cleared, leaving a free paint that its caller owns.
    EXPECT_EQ(tvg_paint_get_ref(child), 1);
    EXPECT_EQ(tvg_paint_get_parent(child), nullptr);
    EXPECT_EQ(tvg_paint_unref(child, true), 0);

    // unref without free keeps an unheld paint for its caller.
    Tvg_Paint kept = tvg_shape_new();
    tvg_paint_ref(kept);
    // unref with false lowers the count to 0 but leaves the paint alive, which is why the del that
    // follows can still succeed on it.
    EXPECT_EQ(tvg_paint_unref(kept, false), 0);
    EXPECT_EQ(tvg_paint_del(kept), TVG_RESULT_SUCCESS);
}

TEST(VectorPaint, ContainersHoldAPaintOnceAndNeverInsideItself)
{
    Tvg_Paint outer = tvg_scene_new();
    Tvg_Paint inner = tvg_scene_new();
    Tvg_Paint other = tvg_scene_new();
    Tvg_Paint leaf = tvg_shape_new();
    // The tree built here is outer, then inner, then leaf. Each refusal below tests a rule about
    // which paint may hold which.
    ASSERT_EQ(tvg_scene_add(outer, inner), TVG_RESULT_SUCCESS);
    ASSERT_EQ(tvg_scene_add(inner, leaf), TVG_RESULT_SUCCESS);
    EXPECT_EQ(tvg_paint_get_parent(leaf), inner);
    EXPECT_EQ(tvg_paint_get_parent(inner), outer);
    EXPECT_EQ(tvg_paint_get_parent(outer), nullptr);
    EXPECT_EQ(tvg_scene_add(other, leaf), TVG_RESULT_INSUFFICIENT_CONDITION); // already placed
    EXPECT_EQ(tvg_scene_add(inner, outer), TVG_RESULT_INVALID_ARGUMENT);      // a cycle
    // A scene added to itself is the shortest cycle and gets the same refusal as the two-step one
    // above.
    EXPECT_EQ(tvg_scene_add(outer, outer), TVG_RESULT_INVALID_ARGUMENT);
    EXPECT_EQ(tvg_scene_remove(other, leaf), TVG_RESULT_INVALID_ARGUMENT); // not a child there
    // A paint cannot be its own mask target. This refusal is INSUFFICIENT_CONDITION, not the
    // INVALID_ARGUMENT given to a cycle.
    EXPECT_EQ(tvg_paint_set_mask_method(leaf, leaf, TVG_MASK_METHOD_ALPHA), TVG_RESULT_INSUFFICIENT_CONDITION);
    // outer is inner's ancestor, so masking inner with it would put outer inside its own subtree;
    // that is refused like the scene cycle.
    EXPECT_EQ(tvg_paint_set_mask_method(inner, outer, TVG_MASK_METHOD_ALPHA), TVG_RESULT_INVALID_ARGUMENT);
    // other holds nothing after the refused add, so it is deleted on its own.
    tvg_paint_del(other);
    tvg_paint_del(outer); // takes inner and leaf with it
}

TEST(VectorPaint, TransformSettersAndMatrix)
{
    Tvg_Paint s = tvg_shape_new();
    // Scale, rotate and translate are kept as separate parts and combined on reading. Scale 2 at
    // 90 degrees gives cos 0 and sin 1, so e11 = 2·0 = 0, e12 = −2·1 = −2, e21 = 2 and e22 = 0,
    // while the translation stands in e13 and e23.
    ASSERT_EQ(tvg_paint_scale(s, 2), TVG_RESULT_SUCCESS);
    ASSERT_EQ(tvg_paint_rotate(s, 90), TVG_RESULT_SUCCESS);
    ASSERT_EQ(tvg_paint_translate(s, 10, 20), TVG_RESULT_SUCCESS);
    ASSERT_EQ(tvg_paint_translate(s, 10, 20), TVG_RESULT_SUCCESS); // sets, does not add
    Tvg_Matrix m;
    ASSERT_EQ(tvg_paint_get_transform(s, &m), TVG_RESULT_SUCCESS);
    EXPECT_NEAR(m.e11, 0, 1e-6);
    EXPECT_NEAR(m.e12, -2, 1e-6);
    EXPECT_NEAR(m.e21, 2, 1e-6);
    EXPECT_NEAR(m.e22, 0, 1e-6);
    EXPECT_EQ(m.e13, 10);
    EXPECT_EQ(m.e23, 20);
    EXPECT_EQ(m.e33, 1);

    // The values fill e11, e12, e13, then e21, e22, e23, then the last row, so this matrix is a
    // pure translation by 5 and 6.
    Tvg_Matrix set = {1, 0, 5, 0, 1, 6, 0, 0, 1};
    ASSERT_EQ(tvg_paint_set_transform(s, &set), TVG_RESULT_SUCCESS);
    // After a whole matrix, the component setters refuse.
    EXPECT_EQ(tvg_paint_translate(s, 1, 1), TVG_RESULT_INSUFFICIENT_CONDITION);
    EXPECT_EQ(tvg_paint_rotate(s, 1), TVG_RESULT_INSUFFICIENT_CONDITION);
    EXPECT_EQ(tvg_paint_scale(s, 1), TVG_RESULT_INSUFFICIENT_CONDITION);
    // Reading back gives the whole matrix's 5, not the 10 from the earlier translate, so
    // set_transform replaced the separate parts.
    tvg_paint_get_transform(s, &m);
    EXPECT_EQ(m.e13, 5);
    tvg_paint_del(s);
}

TEST(VectorPaint, SetTransformMovesThePaint)
{
    VecCanvas cv(40, 40);
    Tvg_Paint s = cv.add(vecRect(0, 0, 5, 5, 255, 255, 255));
    Tvg_Matrix m = {1, 0, 10, 0, 1, 20, 0, 0, 1};
    tvg_paint_set_transform(s, &m);
    cv.draw();
    // The 5 by 5 square moved by 10,20 covers 10..15 by 20..25, so 12,22 is inside it and 2,2,
    // where it started, is empty.
    EXPECT_EQ(cv.alpha(12, 22), 255u);
    EXPECT_EQ(cv.alpha(2, 2), 0u);
}

TEST(VectorPaint, OpacityAppliesToTheGroupAsAWhole)
{
    VecCanvas cv(60, 60);
    // Two overlapping opaque children of a half-transparent scene: the overlap
    // is as transparent as the rest.
    Tvg_Paint scene = cv.add(tvg_scene_new());
    tvg_scene_add(scene, vecRect(0, 0, 40, 40, 255, 0, 0));
    tvg_scene_add(scene, vecRect(20, 20, 40, 40, 255, 0, 0));
    // Opacity is set on the scene, not on its children, so both squares must be drawn together
    // first and the result faded once.
    tvg_paint_set_opacity(scene, 128);
    uint8_t o = 0;
    tvg_paint_get_opacity(scene, &o);
    EXPECT_EQ(o, 128);
    cv.draw();
    // Had each child been faded on its own, the overlap at 30,30 would stack 128 over 128 to about
    // 192. The group rule keeps it at 128, the same as the singly covered 10,10.
    EXPECT_NEAR((int)cv.alpha(10, 10), 128, 1);
    EXPECT_NEAR((int)cv.alpha(30, 30), 128, 1);
    // Red reads 128 like alpha, so the checks expect the colour to be scaled along with the
    // coverage.
    EXPECT_NEAR((int)cv.red(30, 30), 128, 1);

    // A shape's stroke over its own fill, the same.
    VecCanvas cv2(60, 60);
    Tvg_Paint s = cv2.add(vecRect(10, 10, 40, 40, 0, 0, 255));
    tvg_shape_set_stroke_color(s, 0, 0, 255, 255);
    // A stroke 10 wide centred on the edge at x = 10 covers 5 to 15. So 12,30 lies under both
    // stroke and fill, 30,30 under fill alone, and both must read 64.
    tvg_shape_set_stroke_width(s, 10);
    tvg_paint_set_opacity(s, 64);
    cv2.draw();
    EXPECT_NEAR((int)cv2.alpha(12, 30), 64, 1);
    EXPECT_NEAR((int)cv2.alpha(30, 30), 64, 1);
}

TEST(VectorPaint, InvisibleAndTransparentPaintsDrawNothing)
{
    VecCanvas cv(20, 20);
    Tvg_Paint a = cv.add(vecRect(0, 0, 10, 10, 255, 0, 0));
    Tvg_Paint b = cv.add(vecRect(10, 10, 10, 10, 255, 0, 0));
    tvg_paint_set_visible(a, false);
    tvg_paint_set_opacity(b, 0);
    EXPECT_FALSE(tvg_paint_get_visible(a));
    // Opacity 0 removes b from the picture but not from get_visible, which still reports true;
    // only set_visible changes that flag.
    EXPECT_TRUE(tvg_paint_get_visible(b));
    cv.draw();
    EXPECT_EQ(cv.px(5, 5), 0u);
    EXPECT_EQ(cv.px(15, 15), 0u);
}

TEST(VectorPaint, ClipKeepsOnlyTheClipperArea)
{
    VecCanvas cv(60, 60);
    Tvg_Paint s = cv.add(vecRect(0, 0, 60, 60, 255, 255, 255));
    Tvg_Paint clip = tvg_shape_new();
    tvg_shape_append_circle(clip, 30, 30, 10, 10, true);
    ASSERT_EQ(tvg_paint_set_clip(s, clip), TVG_RESULT_SUCCESS);
    EXPECT_EQ(tvg_paint_get_clip(s), clip);
    cv.draw();
    int covered = 0;
    // covered(y) is taken per row and summed over all 60 rows, so the total is compared with the
    // circle's π·10² ≈ 314 pixels, within 8.
    for (int y = 0; y < 60; ++y) covered += cv.covered(y);
    EXPECT_NEAR(covered, M_PI * 100, 8); // the circle's area
    EXPECT_EQ(cv.alpha(30, 30), 255u);
    // 30,15 is 15 above the centre, beyond the radius of 10, yet well inside the 60 by 60
    // rectangle being clipped.
    EXPECT_EQ(cv.alpha(30, 15), 0u);

    // Only a shape clips.
    Tvg_Paint scene = tvg_scene_new();
    EXPECT_EQ(tvg_paint_set_clip(s, scene), TVG_RESULT_INVALID_ARGUMENT);
    // The refused scene stays with the caller, so it is deleted here.
    tvg_paint_del(scene);
    // A clipper is in use once.
    Tvg_Paint s2 = cv.add(tvg_shape_new());
    // clip is already s's clipper, so handing it to s2 as well is refused.
    EXPECT_EQ(tvg_paint_set_clip(s2, clip), TVG_RESULT_INSUFFICIENT_CONDITION);
}

TEST(VectorPaint, MaskMethodsCoverage)
{
    // Content: red over the whole canvas. Target: the left half white, the
    // right half opaque black, and a half-transparent white strip at the bottom.
    struct Case {
        Tvg_Mask_Method method;
        int left, right, strip; // expected alpha
    } cases[] = {
        {TVG_MASK_METHOD_ALPHA, 255, 255, 128}, {TVG_MASK_METHOD_INVERSE_ALPHA, 0, 0, 127},
        {TVG_MASK_METHOD_LUMA, 255, 0, 128},    {TVG_MASK_METHOD_INVERSE_LUMA, 0, 255, 127},
        {TVG_MASK_METHOD_SUBTRACT, 0, 0, 127},  {TVG_MASK_METHOD_INTERSECT, 255, 255, 128},
    };
    // For the luma rows, the left half is white with luma 255 and keeps the red fully, while the
    // opaque black right half has luma 0 and removes it. The strip, white at alpha 128, gives 128.
    // The inverse rows are 255 minus these values, hence 127 for the strip.
    for (const Case &c : cases) {
        VecCanvas cv(40, 40);
        Tvg_Paint content = cv.add(vecRect(0, 0, 40, 40, 255, 0, 0));
        Tvg_Paint target = tvg_scene_new();
        tvg_scene_add(target, vecRect(0, 0, 20, 30, 255, 255, 255));
        tvg_scene_add(target, vecRect(20, 0, 20, 30, 0, 0, 0));
        // The eighth argument is the strip's alpha of 128; the target's other two rects are
        // opaque.
        tvg_scene_add(target, vecRect(0, 30, 40, 10, 255, 255, 255, 128));
        ASSERT_EQ(tvg_paint_set_mask_method(content, target, c.method), TVG_RESULT_SUCCESS);
        Tvg_Mask_Method got;
        // The target out-parameter is left null here; only the method is read back.
        tvg_paint_get_mask_method(content, nullptr, &got);
        EXPECT_EQ(got, c.method);
        cv.draw();
        EXPECT_NEAR((int)cv.alpha(10, 10), c.left, 2) << c.method;
        EXPECT_NEAR((int)cv.alpha(30, 10), c.right, 2) << c.method;
        EXPECT_NEAR((int)cv.alpha(10, 35), c.strip, 2) << c.method;
        // The mask target itself is never drawn.
        EXPECT_EQ(cv.green(10, 10), 0u);
    }
}

TEST(VectorPaint, MaskArgumentChecks)
{
    Tvg_Paint s = tvg_shape_new();
    Tvg_Paint t = tvg_shape_new();
    // NONE together with a target is refused. NONE is accepted only with a null target, further
    // down, where it clears the mask.
    EXPECT_EQ(tvg_paint_set_mask_method(s, t, TVG_MASK_METHOD_NONE), TVG_RESULT_INVALID_ARGUMENT);
    EXPECT_EQ(tvg_paint_set_mask_method(s, nullptr, TVG_MASK_METHOD_ALPHA), TVG_RESULT_INVALID_ARGUMENT);
    EXPECT_EQ(tvg_paint_set_mask_method(s, t, (Tvg_Mask_Method)11), TVG_RESULT_INVALID_ARGUMENT);
    EXPECT_EQ(tvg_paint_set_mask_method(s, t, TVG_MASK_METHOD_LUMA), TVG_RESULT_SUCCESS);
    // The mask holds the only reference to t, count 1, since the caller took none. Clearing the
    // mask below is therefore what frees it.
    EXPECT_EQ(tvg_paint_get_ref(t), 1);
    EXPECT_EQ(tvg_paint_set_mask_method(s, nullptr, TVG_MASK_METHOD_NONE), TVG_RESULT_SUCCESS); // frees t
    tvg_paint_del(s);
}

TEST(VectorPaint, BlendMethods)
{
    struct Case {
        Tvg_Blend_Method method;
        uint32_t expect;
    } cases[] = {
        {TVG_BLEND_METHOD_NORMAL, 0xFF00FFFFu},  {TVG_BLEND_METHOD_MULTIPLY, 0xFF00FF00u},
        {TVG_BLEND_METHOD_SCREEN, 0xFFFFFFFFu},  {TVG_BLEND_METHOD_DARKEN, 0xFF00FF00u},
        {TVG_BLEND_METHOD_LIGHTEN, 0xFFFFFFFFu}, {TVG_BLEND_METHOD_DIFFERENCE, 0xFFFF00FFu},
        {TVG_BLEND_METHOD_ADD, 0xFFFFFFFFu},
    };
    // Yellow 255,255,0 lies under cyan 0,255,255, both opaque. Multiply gives 0,255,0, that is
    // 0xFF00FF00. Difference gives |255−0|, |255−255|, |0−255| = 255,0,255, that is 0xFFFF00FF.
    // Darken takes the minimum, also 0,255,0, while screen, lighten and add all reach white.
    for (const Case &c : cases) {
        VecCanvas cv(10, 10);
        cv.add(vecRect(0, 0, 10, 10, 255, 255, 0));
        Tvg_Paint top = cv.add(vecRect(0, 0, 10, 10, 0, 255, 255));
        ASSERT_EQ(tvg_paint_set_blend_method(top, c.method), TVG_RESULT_SUCCESS);
        cv.draw();
        EXPECT_EQ(cv.px(5, 5), c.expect) << c.method;
    }
    Tvg_Paint s = tvg_shape_new();
    EXPECT_EQ(tvg_paint_set_blend_method(s, (Tvg_Blend_Method)17), TVG_RESULT_INVALID_ARGUMENT);
    EXPECT_EQ(tvg_paint_set_blend_method(s, TVG_BLEND_METHOD_COMPOSITION), TVG_RESULT_SUCCESS);
    tvg_paint_del(s);
}

TEST(VectorPaint, AxisAlignedBoundsFollowTransformsAndStrokes)
{
    Tvg_Paint s = vecRect(10, 20, 30, 40, 255, 0, 0);
    float x, y, w, h;
    ASSERT_EQ(tvg_paint_get_aabb(s, &x, &y, &w, &h), TVG_RESULT_SUCCESS);
    EXPECT_FLOAT_EQ(x, 10);
    EXPECT_FLOAT_EQ(y, 20);
    EXPECT_FLOAT_EQ(w, 30);
    EXPECT_FLOAT_EQ(h, 40);
    tvg_shape_set_stroke_color(s, 0, 0, 0, 255);
    tvg_shape_set_stroke_width(s, 4);
    // A stroke of width 4 reaches 2 past each edge, and the translation adds 5. So x = 10 − 2 + 5
    // = 13 and w = 30 + 4 = 34, and likewise y = 23 and h = 44.
    tvg_paint_translate(s, 5, 5);
    tvg_paint_get_aabb(s, &x, &y, &w, &h);
    EXPECT_FLOAT_EQ(x, 13);
    EXPECT_FLOAT_EQ(y, 23);
    EXPECT_FLOAT_EQ(w, 34);
    EXPECT_FLOAT_EQ(h, 44);

    // Inside a scaled scene the bounds are in canvas space.
    Tvg_Paint scene = tvg_scene_new();
    Tvg_Paint r = vecRect(0, 0, 10, 20, 0, 0, 0);
    tvg_scene_add(scene, r);
    tvg_paint_scale(scene, 2);
    tvg_paint_translate(scene, 100, 0);
    // The child's own box 0,0,10,20 goes through the scene's scale 2 and translation 100, giving x
    // = 100, w = 20 and h = 40. So get_aabb on a child folds in its parent's transform.
    tvg_paint_get_aabb(r, &x, &y, &w, &h);
    EXPECT_FLOAT_EQ(x, 100);
    EXPECT_FLOAT_EQ(w, 20);
    EXPECT_FLOAT_EQ(h, 40);
    tvg_paint_get_aabb(scene, &x, &y, &w, &h);
    EXPECT_FLOAT_EQ(x, 100);
    EXPECT_FLOAT_EQ(h, 40);

    Tvg_Paint empty = tvg_shape_new();
    // A shape with no path yields no box, and the call reports INSUFFICIENT_CONDITION.
    EXPECT_EQ(tvg_paint_get_aabb(empty, &x, &y, &w, &h), TVG_RESULT_INSUFFICIENT_CONDITION);
    tvg_paint_del(empty);
    tvg_paint_del(s);
    // r belongs to scene, so deleting scene takes it too.
    tvg_paint_del(scene);
}

TEST(VectorPaint, OrientedBoundsAreTheTransformedBox)
{
    Tvg_Paint s = vecRect(0, 0, 10, 20, 255, 0, 0);
    tvg_paint_rotate(s, 90);
    tvg_paint_translate(s, 50, 50);
    Tvg_Point pt[4];
    ASSERT_EQ(tvg_paint_get_obb(s, pt), TVG_RESULT_SUCCESS);
    // Rotating 90 degrees sends x,y to −y,x. The corners 0,0, 10,0, 10,20 and 0,20 become 0,0,
    // 0,10, −20,10 and −20,0, and then the translation adds 50,50.
    const float expect[4][2] = {{50, 50}, {50, 60}, {30, 60}, {30, 50}};
    for (int i = 0; i < 4; ++i) {
        EXPECT_NEAR(pt[i].x, expect[i][0], 1e-4) << i;
        EXPECT_NEAR(pt[i].y, expect[i][1], 1e-4) << i;
    }
    float x, y, w, h;
    // The turned rect spans x 30..50 and y 50..60, so its axis-aligned width and height swap to 20
    // and 10.
    tvg_paint_get_aabb(s, &x, &y, &w, &h);
    EXPECT_NEAR(x, 30, 1e-4);
    EXPECT_NEAR(y, 50, 1e-4);
    EXPECT_NEAR(w, 20, 1e-4);
    EXPECT_NEAR(h, 10, 1e-4);
    tvg_paint_del(s);
}

TEST(VectorPaint, IntersectsTestsTheDrawnArea)
{
    Tvg_Paint c = tvg_shape_new();
    tvg_shape_append_circle(c, 50, 50, 20, 20, true);
    tvg_shape_set_fill_color(c, 255, 255, 255, 255);
    EXPECT_TRUE(tvg_paint_intersects(c, 50, 50, 1, 1));
    EXPECT_FALSE(tvg_paint_intersects(c, 33, 33, 1, 1)); // in the box, outside the circle
    EXPECT_TRUE(tvg_paint_intersects(c, 0, 0, 100, 100));
    EXPECT_FALSE(tvg_paint_intersects(c, 0, 0, 10, 10));
    // A zero-width query box misses even though its point 50,50 is the circle's centre.
    EXPECT_FALSE(tvg_paint_intersects(c, 50, 50, 0, 5));
    // After a move of 100 the hit test follows the transform: the old centre misses and 150,50
    // hits.
    tvg_paint_translate(c, 100, 0);
    EXPECT_TRUE(tvg_paint_intersects(c, 150, 50, 1, 1));
    EXPECT_FALSE(tvg_paint_intersects(c, 50, 50, 1, 1));
    tvg_paint_del(c);
}

TEST(VectorPaint, DuplicateCopiesEverythingIndependently)
{
    // The eighth argument is the fill alpha of 40, read back from the copy below.
    Tvg_Paint s = vecRect(1, 2, 3, 4, 10, 20, 30, 40);
    tvg_shape_set_stroke_width(s, 3);
    tvg_paint_set_opacity(s, 99);
    tvg_paint_set_id(s, 77);
    tvg_paint_translate(s, 5, 6);
    Tvg_Paint clip = tvg_shape_new();
    tvg_shape_append_rect(clip, 0, 0, 1, 1, 0, 0, true);
    tvg_paint_set_clip(s, clip);
    Tvg_Gradient g = tvg_linear_gradient_new();
    tvg_shape_set_stroke_gradient(s, g);

    Tvg_Paint d = tvg_paint_duplicate(s);
    ASSERT_NE(d, nullptr);
    // The copy starts with no holder, count 0, like a freshly made paint.
    EXPECT_EQ(tvg_paint_get_ref(d), 0);
    tvg_shape_set_fill_color(s, 0, 0, 0, 0); // the copy keeps its own
    uint8_t r, gr, b, a, o;
    tvg_shape_get_fill_color(d, &r, &gr, &b, &a);
    EXPECT_EQ(r, 10);
    EXPECT_EQ(a, 40);
    tvg_paint_get_opacity(d, &o);
    EXPECT_EQ(o, 99);
    EXPECT_EQ(tvg_paint_get_id(d), 77u);
    float w;
    tvg_shape_get_stroke_width(d, &w);
    EXPECT_EQ(w, 3);
    Tvg_Matrix m;
    tvg_paint_get_transform(d, &m);
    EXPECT_EQ(m.e13, 5);
    ASSERT_NE(tvg_paint_get_clip(d), nullptr);
    // The clip is copied as a separate handle, so the original and the copy never share a clipper.
    EXPECT_NE(tvg_paint_get_clip(d), clip);
    Tvg_Gradient dg = nullptr;
    tvg_shape_get_stroke_gradient(d, &dg);
    EXPECT_NE(dg, nullptr);
    // The stroke gradient is copied too, as a new handle.
    EXPECT_NE(dg, g);

    Tvg_Paint scene = tvg_scene_new();
    tvg_scene_add(scene, tvg_shape_new());
    tvg_scene_add(scene, tvg_shape_new());
    tvg_scene_add_effect_fill(scene, 1, 2, 3, 4);
    Tvg_Paint ds = tvg_paint_duplicate(scene);
    int children = 0;
    Tvg_Accessor acc = tvg_accessor_new();
    // The accessor calls back once for each paint of the copy, so a count of 3 shows both children
    // were copied into it.
    tvg_accessor_set(
        acc, ds,
        [](Tvg_Paint, void *data) {
            ++*static_cast<int *>(data);
            return true;
        },
        &children);
    tvg_accessor_del(acc);
    EXPECT_EQ(children, 3); // the scene and its two children

    // Each of the four was made or duplicated separately, so each is deleted on its own, and scene
    // and ds take their children with them.
    tvg_paint_del(s);
    tvg_paint_del(d);
    tvg_paint_del(scene);
    tvg_paint_del(ds);
}

TEST(VectorPaint, AccessorVisitsDepthFirstAndStops)
{
    // root{1: a, 2: inner{3: b, 4: c}, 5: d}
    Tvg_Paint root = tvg_scene_new();
    tvg_paint_set_id(root, 100);
    Tvg_Paint inner = tvg_scene_new();
    tvg_paint_set_id(inner, 2);
    Tvg_Paint a = tvg_shape_new(), b = tvg_shape_new(), c = tvg_shape_new(), d = tvg_shape_new();
    tvg_paint_set_id(a, 1);
    tvg_paint_set_id(b, 3);
    tvg_paint_set_id(c, 4);
    tvg_paint_set_id(d, 5);
    tvg_scene_add(root, a);
    tvg_scene_add(root, inner);
    tvg_scene_add(inner, b);
    tvg_scene_add(inner, c);
    tvg_scene_add(root, d);

    struct Walk {
        std::vector<uint32_t> ids;
        uint32_t stopAt;
    };
    // The callback's return value steers the walk: false at the id in stopAt ends it at once, and
    // a stopAt of 0 matches no id here, so that walk runs to the end.
    auto visit = [](Tvg_Paint p, void *data) {
        Walk *w = static_cast<Walk *>(data);
        w->ids.push_back(tvg_paint_get_id(p));
        return tvg_paint_get_id(p) != w->stopAt;
    };
    Tvg_Accessor acc = tvg_accessor_new();
    Walk all{{}, 0};
    ASSERT_EQ(tvg_accessor_set(acc, root, visit, &all), TVG_RESULT_SUCCESS);
    // The root comes before its children, and inner's children come before d: a depth-first order
    // with each parent ahead of what it holds.
    EXPECT_EQ(all.ids, (std::vector<uint32_t>{100, 1, 2, 3, 4, 5}));
    Walk part{{}, 3};
    tvg_accessor_set(acc, root, visit, &part);
    // Stopping at 3 ends the whole walk, not just inner's branch, so 4 and 5 are never visited.
    EXPECT_EQ(part.ids, (std::vector<uint32_t>{100, 1, 2, 3}));
    EXPECT_EQ(tvg_accessor_set(acc, nullptr, visit, &part), TVG_RESULT_INVALID_ARGUMENT);
    // An unheld paint walked alone stays with its caller.
    Tvg_Paint lone = tvg_shape_new();
    Walk one{{}, 0};
    tvg_accessor_set(acc, lone, visit, &one);
    EXPECT_EQ(one.ids.size(), 1u);
    EXPECT_EQ(tvg_paint_del(lone), TVG_RESULT_SUCCESS);
    tvg_accessor_del(acc);
    EXPECT_EQ(tvg_accessor_generate_id("abc"), 193485963u); // djb2
    // root holds a, inner and d, and inner holds b and c, so this one call frees all six.
    tvg_paint_del(root);
}

TEST(VectorPaint, TypesOfEveryKind)
{
    struct Case {
        Tvg_Paint p;
        Tvg_Type type;
    } cases[] = {{tvg_shape_new(), TVG_TYPE_SHAPE}, {tvg_scene_new(), TVG_TYPE_SCENE}};
    for (const Case &c : cases) {
        // t starts as UNDEF so that a call writing nothing fails the comparison.
        Tvg_Type t = TVG_TYPE_UNDEF;
        ASSERT_EQ(tvg_paint_get_type(c.p, &t), TVG_RESULT_SUCCESS);
        EXPECT_EQ(t, c.type);
        tvg_paint_del(c.p);
    }
    Tvg_Gradient gs[] = {tvg_linear_gradient_new(), tvg_radial_gradient_new()};
    Tvg_Type t;
    tvg_gradient_get_type(gs[0], &t);
    EXPECT_EQ(t, TVG_TYPE_LINEAR_GRAD);
    tvg_gradient_get_type(gs[1], &t);
    EXPECT_EQ(t, TVG_TYPE_RADIAL_GRAD);
    for (Tvg_Gradient g : gs) tvg_gradient_del(g);
}

TEST(VectorPaint, CallsOfAnotherKindAreRefused)
{
    const float dash[] = {1, 1};
    const Tvg_Path_Command cmd[] = {TVG_PATH_COMMAND_MOVE_TO};
    const Tvg_Point pt[] = {{0, 0}};
    // Each call is wrapped with its other arguments fixed, so one loop can hand it a paint of the
    // wrong kind and then nullptr.
    struct Call {
        const char *name;
        std::function<Tvg_Result(Tvg_Paint)> fn;
    };
    // Shape calls, handed a scene.
    std::vector<Call> shapeCalls = {
        {"reset", [](Tvg_Paint p) { return tvg_shape_reset(p); }},
        {"move_to", [](Tvg_Paint p) { return tvg_shape_move_to(p, 0, 0); }},
        {"line_to", [](Tvg_Paint p) { return tvg_shape_line_to(p, 0, 0); }},
        {"cubic_to", [](Tvg_Paint p) { return tvg_shape_cubic_to(p, 0, 0, 0, 0, 0, 0); }},
        {"close", [](Tvg_Paint p) { return tvg_shape_close(p); }},
        {"append_rect", [](Tvg_Paint p) { return tvg_shape_append_rect(p, 0, 0, 1, 1, 0, 0, true); }},
        {"append_circle", [](Tvg_Paint p) { return tvg_shape_append_circle(p, 0, 0, 1, 1, true); }},
        {"append_path", [&](Tvg_Paint p) { return tvg_shape_append_path(p, cmd, 1, pt, 1); }},
        {"get_path", [](Tvg_Paint p) { return tvg_shape_get_path(p, nullptr, nullptr, nullptr, nullptr); }},
        {"set_stroke_width", [](Tvg_Paint p) { return tvg_shape_set_stroke_width(p, 1); }},
        {"get_stroke_width",
         [](Tvg_Paint p) {
             float w;
             return tvg_shape_get_stroke_width(p, &w);
         }},
        {"set_stroke_color", [](Tvg_Paint p) { return tvg_shape_set_stroke_color(p, 1, 1, 1, 1); }},
        {"get_stroke_color",
         [](Tvg_Paint p) {
             uint8_t c;
             return tvg_shape_get_stroke_color(p, &c, &c, &c, &c);
         }},
        {"set_stroke_gradient", [](Tvg_Paint p) { return tvg_shape_set_stroke_gradient(p, nullptr); }},
        {"get_stroke_gradient",
         [](Tvg_Paint p) {
             Tvg_Gradient g;
             return tvg_shape_get_stroke_gradient(p, &g);
         }},
        {"set_stroke_dash", [&](Tvg_Paint p) { return tvg_shape_set_stroke_dash(p, dash, 2, 0); }},
        {"get_stroke_dash", [](Tvg_Paint p) { return tvg_shape_get_stroke_dash(p, nullptr, nullptr, nullptr); }},
        {"set_stroke_cap", [](Tvg_Paint p) { return tvg_shape_set_stroke_cap(p, TVG_STROKE_CAP_BUTT); }},
        {"get_stroke_cap",
         [](Tvg_Paint p) {
             Tvg_Stroke_Cap c;
             return tvg_shape_get_stroke_cap(p, &c);
         }},
        {"set_stroke_join", [](Tvg_Paint p) { return tvg_shape_set_stroke_join(p, TVG_STROKE_JOIN_MITER); }},
        {"get_stroke_join",
         [](Tvg_Paint p) {
             Tvg_Stroke_Join j;
             return tvg_shape_get_stroke_join(p, &j);
         }},
        {"set_stroke_miterlimit", [](Tvg_Paint p) { return tvg_shape_set_stroke_miterlimit(p, 4); }},
        {"get_stroke_miterlimit",
         [](Tvg_Paint p) {
             float m;
             return tvg_shape_get_stroke_miterlimit(p, &m);
         }},
        {"set_trimpath", [](Tvg_Paint p) { return tvg_shape_set_trimpath(p, 0, 1, true); }},
        {"set_fill_color", [](Tvg_Paint p) { return tvg_shape_set_fill_color(p, 1, 1, 1, 1); }},
        {"get_fill_color",
         [](Tvg_Paint p) {
             uint8_t c;
             return tvg_shape_get_fill_color(p, &c, &c, &c, &c);
         }},
        {"set_fill_rule", [](Tvg_Paint p) { return tvg_shape_set_fill_rule(p, TVG_FILL_RULE_EVEN_ODD); }},
        {"get_fill_rule",
         [](Tvg_Paint p) {
             Tvg_Fill_Rule r;
             return tvg_shape_get_fill_rule(p, &r);
         }},
        {"set_paint_order", [](Tvg_Paint p) { return tvg_shape_set_paint_order(p, true); }},
        {"set_gradient", [](Tvg_Paint p) { return tvg_shape_set_gradient(p, nullptr); }},
        {"get_gradient",
         [](Tvg_Paint p) {
             Tvg_Gradient g;
             return tvg_shape_get_gradient(p, &g);
         }},
    };
    // Scene calls, handed a shape.
    std::vector<Call> sceneCalls = {
        {"scene_add", [](Tvg_Paint p) { return tvg_scene_add(p, nullptr); }},
        {"scene_insert", [](Tvg_Paint p) { return tvg_scene_insert(p, nullptr, nullptr); }},
        {"scene_remove", [](Tvg_Paint p) { return tvg_scene_remove(p, nullptr); }},
        {"clear_effects", [](Tvg_Paint p) { return tvg_scene_clear_effects(p); }},
        {"effect_blur", [](Tvg_Paint p) { return tvg_scene_add_effect_gaussian_blur(p, 1, 0, 0, 100); }},
        {"effect_shadow", [](Tvg_Paint p) { return tvg_scene_add_effect_drop_shadow(p, 0, 0, 0, 255, 0, 1, 1, 100); }},
        {"effect_fill", [](Tvg_Paint p) { return tvg_scene_add_effect_fill(p, 0, 0, 0, 255); }},
        {"effect_tint", [](Tvg_Paint p) { return tvg_scene_add_effect_tint(p, 0, 0, 0, 255, 255, 255, 50); }},
        {"effect_tritone", [](Tvg_Paint p) { return tvg_scene_add_effect_tritone(p, 0, 0, 0, 1, 1, 1, 2, 2, 2, 128); }},
    };
    Tvg_Paint scene = tvg_scene_new();
    Tvg_Paint shape = tvg_shape_new();
    // Every shape call must return INVALID_ARGUMENT both for a scene and for nullptr, and the loop
    // below holds scene calls to the same rule for a shape.
    for (const Call &c : shapeCalls) {
        EXPECT_EQ(c.fn(scene), TVG_RESULT_INVALID_ARGUMENT) << c.name;
        EXPECT_EQ(c.fn(nullptr), TVG_RESULT_INVALID_ARGUMENT) << c.name;
    }
    for (const Call &c : sceneCalls) {
        EXPECT_EQ(c.fn(shape), TVG_RESULT_INVALID_ARGUMENT) << c.name;
        EXPECT_EQ(c.fn(nullptr), TVG_RESULT_INVALID_ARGUMENT) << c.name;
    }
    // Gradient calls of the other gradient kind.
    Tvg_Gradient lin = tvg_linear_gradient_new(), rad = tvg_radial_gradient_new();
    EXPECT_EQ(tvg_linear_gradient_set(rad, 0, 0, 1, 1), TVG_RESULT_INVALID_ARGUMENT);
    EXPECT_EQ(tvg_radial_gradient_set(lin, 0, 0, 1, 0, 0, 0), TVG_RESULT_INVALID_ARGUMENT);
    EXPECT_EQ(tvg_linear_gradient_get(rad, nullptr, nullptr, nullptr, nullptr), TVG_RESULT_INVALID_ARGUMENT);
    EXPECT_EQ(tvg_radial_gradient_get(lin, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr),
              TVG_RESULT_INVALID_ARGUMENT);
    tvg_gradient_del(lin);
    tvg_gradient_del(rad);
    // The shape and scene were left untouched by the refusals.
    const Tvg_Path_Command *cmds;
    // n starts at 1, so reading 0 back proves get_path wrote the count and that the shape's path
    // stayed empty through the refused calls.
    uint32_t n = 1;
    tvg_shape_get_path(shape, &cmds, &n, nullptr, nullptr);
    EXPECT_EQ(n, 0u);
    tvg_paint_del(scene);
    tvg_paint_del(shape);
}

TEST(VectorPaint, OpacityOfALoneFillOrStroke)
{
    VecCanvas cv(60, 20);
    Tvg_Paint fill = cv.add(vecRect(0, 0, 20, 20, 255, 0, 0));
    tvg_paint_set_opacity(fill, 128);
    Tvg_Paint stroke = cv.add(tvg_shape_new());
    tvg_shape_move_to(stroke, 30, 10);
    tvg_shape_line_to(stroke, 40, 10);
    tvg_shape_set_stroke_color(stroke, 0, 0, 255, 255);
    // The line from 30,10 to 40,10 stroked 6 wide covers y 7 to 13. So 35,10 lies on the stroke
    // alone, and with no fill its alpha is the opacity, 64.
    tvg_shape_set_stroke_width(stroke, 6);
    tvg_paint_set_opacity(stroke, 64);
    Tvg_Paint grad = cv.add(vecRect(45, 0, 15, 20, 0, 0, 0));
    Tvg_Gradient g = tvg_linear_gradient_new();
    // Both stops are the same opaque green, so every point gets that green whatever the gradient's
    // line. Opacity then halves both green and alpha to 128.
    const Tvg_Color_Stop stops[] = {{0, 0, 255, 0, 255}, {1, 0, 255, 0, 255}};
    tvg_gradient_set_color_stops(g, stops, 2);
    tvg_shape_set_gradient(grad, g);
    tvg_paint_set_opacity(grad, 128);
    cv.draw();
    EXPECT_NEAR((int)cv.alpha(10, 10), 128, 1);
    EXPECT_NEAR((int)cv.red(10, 10), 128, 1);
    EXPECT_NEAR((int)cv.alpha(35, 10), 64, 1);
    EXPECT_NEAR((int)cv.green(50, 10), 128, 1);
    EXPECT_NEAR((int)cv.alpha(50, 10), 128, 1);
}
