// Tests and benchmarks do not run the program: SVG and Lottie documents are
// drawn by the renderer program built beside them.
#include "vector/tvg.h"

namespace {

struct RendererProgram {
    RendererProgram() { tvg_renderer_set_program(KAVOZ_RENDERER_PROGRAM); }
} s_renderer;

} // namespace
