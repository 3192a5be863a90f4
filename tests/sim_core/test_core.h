/* What the test core records, read by the tests through the exported
 * function sim_test_stats of a loaded core library. */
#ifndef KAVOZ_TEST_CORE_H
#define KAVOZ_TEST_CORE_H

#include <stdint.h>

struct sim_test_stats {
    int inits, runs, frames, last_render, rendered_runs;
    int resets, last_hard, deinits, controls, last_what, last_value;
    uint64_t rom_size;      /* as init saw it */
    int rom_from;           /* 1 read through file_open, 2 bytes in memory */
    char rom_head[64];      /* the ROM's first bytes, zero-ended */
    uint32_t last_input[2]; /* input_read of pads 0 and 1 at the last run */
};

typedef const struct sim_test_stats *(*sim_test_stats_fn)(void);

#endif
