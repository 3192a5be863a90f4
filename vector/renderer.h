#pragma once
// The renderer process's loop (renderer.cpp), with what a test build of the
// renderer adds: documents it marks misbehave when they are drawn, standing
// for documents that spin, abort or take memory without end.

#include <stddef.h>
#include <stdint.h>

#include <string>

namespace tvg {

struct RendererFaults {
    bool (*marks)(const std::string &document); // whether a loaded document is marked
    // Done before each draw of a marked one, with the n pixels it draws into.
    void (*draw)(uint32_t *pixels, size_t n);
};

// Serves the program that started it (tvg_renderer_main), with `faults` or none.
int rendererMain(int argc, char **argv, const RendererFaults *faults);

} // namespace tvg
