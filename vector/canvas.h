#pragma once
// The software canvas: a list of paints drawn into a 32-bit pixel buffer of
// the caller's (stride in pixels), within a viewport. The canvas holds a
// reference to each paint it lists.

#include <vector>

#include "vector/paint.h"

namespace tvg {

class Canvas {
public:
    explicit Canvas(uint32_t options);
    ~Canvas();
    Canvas(const Canvas &) = delete;
    Canvas &operator=(const Canvas &) = delete;

    Tvg_Result setTarget(uint32_t *buffer, uint32_t stride, uint32_t w, uint32_t h, Tvg_Colorspace cs);
    Tvg_Result setViewport(int32_t x, int32_t y, int32_t w, int32_t h);
    Tvg_Result add(Paint *p);
    Tvg_Result insert(Paint *p, Paint *before); // before null: at the end
    Tvg_Result remove(Paint *p);                // null: every paint
    Tvg_Result update(Paint *p);                // null: every paint
    Tvg_Result draw(bool clear);
    Tvg_Result sync();
    const std::vector<Paint *> &paints() const { return list; }

private:
    bool drawArea(uint32_t *pixels, int x, int y, int w, int h);
    enum class Status { Synced, Drawing };
    std::vector<Paint *> list;
    uint32_t *buffer = nullptr;
    uint32_t stride = 0, width = 0, height = 0;
    Tvg_Colorspace cs = TVG_COLORSPACE_ARGB8888;
    int32_t vx = 0, vy = 0, vw = 0, vh = 0; // viewport within the target
    bool antialias = true;
    uint32_t frame = 0; // number of the current draw
    Status status = Status::Synced;
};

inline Canvas *toCanvas(Tvg_Canvas c) { return reinterpret_cast<Canvas *>(c); }
inline Tvg_Canvas toHandle(Canvas *c) { return reinterpret_cast<Tvg_Canvas>(c); }

} // namespace tvg
