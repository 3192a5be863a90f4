#include <gtest/gtest.h>

#include "host/pacing.h"

TEST(FramePaceTest, StepsAfter32msSleepsUntilTheNextFrameOtherwise)
{
    struct {
        uint32_t now, last, want;
    } cases[] = {
        {1000, 0, 0},                                                            // the first pass steps at once
        {1000, 1000, 33},                                                        // just stepped: sleep a whole frame
        {1005, 1000, 28},     {1030, 1000, 3}, {1032, 1000, 1}, {1033, 1000, 0}, // 33 ms after the last start: step
        {1100, 1000, 0},                                                         // late: step at once
        {10, 0xFFFFFFF0u, 7},                                                    // 26 ms across the wrap of the count
        {20, 0xFFFFFFF0u, 0},                                                    // 36 ms across the wrap
    };
    for (const auto &c : cases) EXPECT_EQ(kavoz_frame_pace(c.now, c.last), c.want) << c.now << " after " << c.last;
}
