// The vector engine's renderer process as a program of its own (tests and
// benchmarks start it; the desktop program is its own renderer).
#include "vector/tvg.h"

int main(int argc, char **argv) { return tvg_renderer_main(argc, argv); }
