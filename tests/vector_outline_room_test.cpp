// The room shapes' outlines may take: a shape whose outlines would take
// more than is left is not drawn (and counted as refused), what kept
// outlines hold is counted while they live, and the counts that gate the
// work are never below what is then made.

#include <math.h>
#include <stdint.h>
#include <stdlib.h>

#include <algorithm>
#include <vector>

#include <gtest/gtest.h>

#include "vector/outline_room.h"
#include "vector/raster.h"
#include "vector/shape.h"
#include "vector_fixture.h"

namespace {

struct Use {
    size_t held = 0;
    uint64_t refused = 0;
};

Use use()
{
    Use u;
    tvg_engine_get_outline_use(&u.held, &u.refused);
    return u;
}

// A line going to and fro across the canvas, stroked wide with round joins:
// every bend takes half a circle of arc.
Tvg_Paint zigzag(int points)
{
    Tvg_Paint s = tvg_shape_new();
    tvg_shape_move_to(s, 20, 10);
    for (int i = 1; i <= points; ++i) tvg_shape_line_to(s, i % 2 ? 80 : 20, 10 + 80.0f * i / points);
    tvg_shape_set_stroke_color(s, 255, 255, 255, 255);
    tvg_shape_set_stroke_width(s, 30);
    tvg_shape_set_stroke_join(s, TVG_STROKE_JOIN_ROUND);
    return s;
}

} // namespace

TEST(VectorOutlineRoom, ShapesPastTheRoomAreRefusedAndKeptOnesCounted)
{
    const Use start = use();
    {
        VecCanvas cv(100, 100);
        cv.add(zigzag(400));
        // (a small shape beside it is drawn all the same)
        cv.add(vecRect(0, 0, 4, 4, 255, 0, 0));
        tvg::setOutlineRoom(64 << 10);
        ASSERT_EQ(cv.draw(), TVG_RESULT_SUCCESS);
        Use now = use();
        EXPECT_EQ(now.refused, start.refused + 1);
        EXPECT_EQ(cv.alpha(2, 2), 255u);
        EXPECT_EQ(cv.covered(50), 0);
        // (what the refused shape keeps is its path)
        EXPECT_LT(now.held - start.held, (size_t)(16 << 10));

        // With room enough it is drawn at the next draw, and its outlines
        // count while it keeps them: at least their points.
        tvg::setOutlineRoom(SIZE_MAX);
        ASSERT_EQ(cv.draw(), TVG_RESULT_SUCCESS);
        now = use();
        EXPECT_EQ(now.refused, start.refused + 1);
        EXPECT_GE(cv.covered(50), 80);
        EXPECT_GT(now.held - start.held, (size_t)400 * 2 * 32 * sizeof(tvg::Point));
    }
    // Gone with the canvas.
    EXPECT_EQ(use().held, start.held);
}

// Shapes refused in some draws (the room changing from draw to draw, the
// shapes moved, turned and scaled to and fro meanwhile) draw as they would
// have without the refusals once there is room again.
TEST(VectorOutlineRoom, RefusedShapesDrawRightOnceThereIsRoom)
{
    const size_t rooms[] = {0, 48 << 10, 1 << 20, SIZE_MAX};
    for (uint32_t seed = 1; seed <= 24; ++seed) {
        SCOPED_TRACE(seed);
        VecRng r{seed};
        VecCanvas refused(96, 96), fresh(96, 96);
        Tvg_Paint a[6], b[6];
        for (int k = 0; k < 6; ++k) {
            a[k] = refused.add(zigzag(10 + (int)(r.next() % 60)));
            const bool fillOnly = r.one(3);
            tvg_shape_set_stroke_width(a[k], fillOnly ? 0 : r.in(1, 30));
            tvg_shape_set_stroke_join(a[k], (Tvg_Stroke_Join)(r.next() % 3));
            tvg_shape_set_fill_color(a[k], 0, 0, 255, fillOnly || r.one(2) ? 128 : 0);
            b[k] = fresh.add(tvg_paint_duplicate(a[k]));
        }
        for (int frame = 0; frame < 6; ++frame) {
            for (int k = 0; k < 6; ++k) {
                // (scales taken from two, so a shape comes back to one it left)
                const Tvg_Matrix m{r.one(2) ? 0.5f : 0.9f,
                                   r.in(-0.3f, 0.3f),
                                   r.in(-10, 10),
                                   r.in(-0.3f, 0.3f),
                                   0.8f,
                                   r.in(-10, 10),
                                   0,
                                   0,
                                   1};
                tvg_paint_set_transform(a[k], &m);
                tvg_paint_set_transform(b[k], &m);
            }
            tvg::setOutlineRoom(rooms[r.next() % 4]);
            ASSERT_EQ(refused.draw(), TVG_RESULT_SUCCESS);
        }
        tvg::setOutlineRoom(SIZE_MAX);
        ASSERT_EQ(refused.draw(), TVG_RESULT_SUCCESS);
        ASSERT_EQ(fresh.draw(), TVG_RESULT_SUCCESS);
        int worst = 0;
        for (size_t i = 0; i < refused.buf.size(); ++i)
            for (int sh = 0; sh < 32; sh += 8)
                worst = std::max(worst, abs((int)((refused.buf[i] >> sh) & 255) - (int)((fresh.buf[i] >> sh) & 255)));
        EXPECT_LE(worst, 3);
    }
}

// Groups, masks and clips each hold a surface while what is in them draws:
// nested deeper than the room holds, the nest is not drawn and the refusal
// is counted; a shallow one draws as it would with no bound.
TEST(VectorOutlineRoom, NestedLayersPastTheRoomAreRefused)
{
    // A red square inside `depth` scenes, each drawn as a group (opacity),
    // a masked one (a square mask) or a clipped one (a square clip).
    const auto nest = [](int depth, int kind) {
        Tvg_Paint p = vecRect(20, 20, 160, 160, 255, 0, 0);
        for (int k = 0; k < depth; ++k) {
            Tvg_Paint s = tvg_scene_new();
            tvg_scene_add(s, p);
            if (kind == 0) tvg_paint_set_opacity(s, 254);
            if (kind == 1) tvg_paint_set_mask_method(s, vecRect(0, 0, 200, 200, 0, 0, 0), TVG_MASK_METHOD_ALPHA);
            if (kind == 2) tvg_paint_set_clip(s, vecRect(0, 0, 200, 200, 0, 0, 0));
            p = s;
        }
        return p;
    };
    const size_t layer = 200 * 200 * 4, heldBefore = use().held;
    for (int kind = 0; kind < 3; ++kind) {
        SCOPED_TRACE(kind);
        VecCanvas deep(200, 200), shallow(200, 200), unbounded(200, 200);
        deep.add(nest(200, kind));
        shallow.add(nest(3, kind));
        unbounded.add(nest(3, kind));
        const Use start = use();
        tvg::setOutlineRoom(12 * layer);
        ASSERT_EQ(deep.draw(), TVG_RESULT_SUCCESS);
        ASSERT_EQ(shallow.draw(), TVG_RESULT_SUCCESS);
        const Use now = use();
        tvg::setOutlineRoom(SIZE_MAX);
        EXPECT_GT(now.refused, start.refused);
        EXPECT_EQ(deep.covered(100, 1), 0);
        ASSERT_EQ(unbounded.draw(), TVG_RESULT_SUCCESS);
        EXPECT_GE(unbounded.covered(100), 160);
        EXPECT_EQ(shallow.buf, unbounded.buf);
        // With the room back the deep nest draws too.
        ASSERT_EQ(deep.draw(), TVG_RESULT_SUCCESS);
        EXPECT_GE(deep.covered(100, 1), 160);
    }
    // (the layers were counted only while they lived)
    EXPECT_EQ(use().held, heldBefore);
}

TEST(VectorOutlineRoom, CountsAreNeverBelowWhatIsMade)
{
    const Tvg_Stroke_Join joins[] = {TVG_STROKE_JOIN_BEVEL, TVG_STROKE_JOIN_ROUND, TVG_STROKE_JOIN_MITER};
    const Tvg_Stroke_Cap caps[] = {TVG_STROKE_CAP_BUTT, TVG_STROKE_CAP_ROUND, TVG_STROKE_CAP_SQUARE};
    for (uint32_t seed = 1; seed <= 300; ++seed) {
        SCOPED_TRACE(seed);
        VecRng r{seed};
        // Subpaths of lines and curves, some closed, some a lone point,
        // some starting without a move.
        std::vector<Tvg_Path_Command> cmds;
        std::vector<tvg::Point> pts;
        const int subpaths = 1 + (int)(r.next() % 4);
        for (int k = 0; k < subpaths; ++k) {
            if (!r.one(5)) {
                cmds.push_back(TVG_PATH_COMMAND_MOVE_TO);
                pts.push_back({r.in(-50, 50), r.in(-50, 50)});
            }
            const int n = (int)(r.next() % 12);
            for (int i = 0; i < n; ++i) {
                const bool back = r.one(6) && !pts.empty();
                if (r.one(3)) {
                    cmds.push_back(TVG_PATH_COMMAND_CUBIC_TO);
                    for (int c = 0; c < 3; ++c) pts.push_back({r.in(-50, 50), r.in(-50, 50)});
                } else {
                    cmds.push_back(TVG_PATH_COMMAND_LINE_TO);
                    pts.push_back(back ? pts[pts.size() - 1] : tvg::Point{r.in(-50, 50), r.in(-50, 50)});
                }
            }
            if (r.one(2)) cmds.push_back(TVG_PATH_COMMAND_CLOSE);
        }
        const float scale = r.in(0.05f, 20);
        // (the points counted are the room the polylines hold, the points
        // made within it)
        size_t made = 0, room = 0;
        const std::vector<tvg::Polyline> lines = tvg::flattenPath(cmds, pts, scale);
        for (const tvg::Polyline &l : lines) made += l.p.size(), room += l.p.capacity();
        EXPECT_EQ(tvg::flattenedPoints(cmds, pts, scale), room);
        EXPECT_GE(room, made);

        tvg::Stroke pen;
        pen.width = r.in(0.3f, 60);
        pen.join = joins[r.next() % 3];
        pen.cap = caps[r.next() % 3];
        pen.miterlimit = r.in(1, 10);
        if (r.one(2))
            for (int d = 0, n = 1 + (int)(r.next() % 4); d < n; ++d) pen.dash.push_back(r.in(0.1f, 20));
        pen.dashOffset = r.in(-10, 10);
        EXPECT_GE(tvg::strokeOutlinePoints(lines, pen, scale), tvg::strokeOutline(lines, pen, scale).size());
    }
}
