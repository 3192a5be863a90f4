#include <gtest/gtest.h>

#include "kavoz_frame_pace.h"

TEST(FramePaceTest, StepsAfter32msSleepsOtherwise)
{
    struct {
        uint32_t now, last, want;
    } cases[] = {
        {1000, 0, 0},            // the first pass steps at once
        {1005, 1000, 5},         // idle: 5 ms
        {1027, 1000, 5},
        {1028, 1000, 5},         // due within 5 ms: sleep the rest
        {1030, 1000, 3},
        {1032, 1000, 1},
        {1033, 1000, 0},         // 33 ms after the last start: step
        {10, 0xFFFFFFF0u, 5},    // 26 ms across the wrap of the count
        {20, 0xFFFFFFF0u, 0},    // 36 ms across the wrap
    };
    for (const auto &c : cases)
        EXPECT_EQ(kavoz_frame_pace(c.now, c.last), c.want) << c.now << " after " << c.last;
}
