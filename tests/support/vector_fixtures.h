#pragma once
// Small vector-engine fixtures written out here: a Lottie animation with a
// red 20x20 square moving from x 20 to x 80 over 30 frames (two markers), an
// SVG with an id'd red rectangle, and helpers to read pixels of a cairo
// surface.

#include <stdint.h>

#include <string>

namespace vecfix {

// 100x100, 30 fps, frames 0..29: the square's centre is at (20 + 60 * f / 29, 50);
// its fill colour is the slot "colour".
inline std::string lottie_square()
{
    return R"({"v":"5.7.4","fr":30,"ip":0,"op":30,"w":100,"h":100,"nm":"square","ddd":0,"assets":[],
"markers":[{"tm":0,"cm":"intro","dr":10},{"tm":10,"cm":"move","dr":20}],
"layers":[{"ddd":0,"ind":1,"ty":4,"nm":"box","sr":1,
 "ks":{"o":{"a":0,"k":100},"r":{"a":0,"k":0},
  "p":{"a":1,"k":[{"t":0,"s":[20,50,0],"i":{"x":[1],"y":[1]},"o":{"x":[0],"y":[0]}},{"t":29,"s":[80,50,0]}]},
  "a":{"a":0,"k":[0,0,0]},"s":{"a":0,"k":[100,100,100]}},
 "ao":0,
 "shapes":[{"ty":"gr","nm":"g","it":[
  {"ty":"rc","d":1,"s":{"a":0,"k":[20,20]},"p":{"a":0,"k":[0,0]},"r":{"a":0,"k":0},"nm":"r"},
  {"ty":"fl","c":{"a":0,"k":[1,0,0,1],"sid":"colour"},"o":{"a":0,"k":100},"r":1,"nm":"f"},
  {"ty":"tr","p":{"a":0,"k":[0,0]},"a":{"a":0,"k":[0,0]},"s":{"a":0,"k":[100,100]},"r":{"a":0,"k":0},"o":{"a":0,"k":100}}]}],
 "ip":0,"op":30,"st":0,"bm":0}]})";
}

// 100x100, 60 frames: n rotating, stroked ellipses and squares moving
// across, for benchmarks.
inline std::string lottie_busy(int n)
{
    std::string layers;
    for (int i = 0; i < n; ++i) {
        std::string y = std::to_string(10 + (i * 80) / (n > 1 ? n - 1 : 1));
        std::string shape = i % 2 ? R"({"ty":"el","s":{"a":0,"k":[16,10]},"p":{"a":0,"k":[0,0]}})"
                                  : R"({"ty":"rc","s":{"a":0,"k":[14,14]},"p":{"a":0,"k":[0,0]},"r":{"a":0,"k":3}})";
        if (i) layers += ",";
        layers += R"({"ddd":0,"ind":)" + std::to_string(i + 1) + R"(,"ty":4,"sr":1,"ks":{"o":{"a":0,"k":90},
 "r":{"a":1,"k":[{"t":0,"s":[0],"i":{"x":[1],"y":[1]},"o":{"x":[0],"y":[0]}},{"t":59,"s":[360]}]},
 "p":{"a":1,"k":[{"t":0,"s":[10,)" +
                  y + R"(,0],"i":{"x":[1],"y":[1]},"o":{"x":[0],"y":[0]}},{"t":59,"s":[90,)" + y + R"(,0]}]},
 "a":{"a":0,"k":[0,0,0]},"s":{"a":0,"k":[100,100,100]}},"ao":0,
 "shapes":[{"ty":"gr","it":[)" +
                  shape + R"(,
  {"ty":"fl","c":{"a":0,"k":[0.2,0.6,1,1]},"o":{"a":0,"k":100},"r":1},
  {"ty":"st","c":{"a":0,"k":[0,0,0,1]},"o":{"a":0,"k":100},"w":{"a":0,"k":2},"lc":2,"lj":2},
  {"ty":"tr","p":{"a":0,"k":[0,0]},"a":{"a":0,"k":[0,0]},"s":{"a":0,"k":[100,100]},"r":{"a":0,"k":0},"o":{"a":0,"k":100}}]}],
 "ip":0,"op":60,"st":0,"bm":0})";
    }
    return R"({"v":"5.7.4","fr":30,"ip":0,"op":60,"w":100,"h":100,"ddd":0,"assets":[],"layers":[)" + layers + "]}";
}

// 40x20 with a red rectangle "box" over the left half and a blue "dot" circle.
inline std::string svg_box()
{
    return R"(<?xml version="1.0"?>
<svg xmlns="http://www.w3.org/2000/svg" width="40" height="20" viewBox="0 0 40 20">
  <!-- <rect id="commented"/> -->
  <g id="layer">
    <rect id="box" x="0" y="0" width="20" height="20" fill="#ff0000"/>
    <circle id='dot' cx="30" cy="10" r="5" fill="#0000ff"/>
  </g>
</svg>)";
}

// A premultiplied ARGB32 pixel of a cairo image surface's data.
inline uint32_t pixel(const uint8_t *data, int stride, int x, int y)
{
    return *(const uint32_t *)(data + (size_t)y * stride + (size_t)x * 4);
}

} // namespace vecfix
