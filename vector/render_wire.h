#pragma once
// The messages between the program and its renderer process. Each message
// is a header (a code and the length of what follows) and a body of plain
// values written one after the other; a Reader refuses to read past the
// body's end, so a short or lying message reads as a failed one.

#include <stddef.h>
#include <stdint.h>
#include <string.h>

#include <string>

namespace tvg {

// Requests (the header's code). Each body begins with the u32 id the
// program gave the document; a renderer holds any number of documents.
enum RenderOp : uint32_t {
    RENDER_LOAD_SVG = 1, // u8 accessible, bytes document -> f64 w, h, u32 n, n strings (recorded ids)
    RENDER_LOAD_LOTTIE,  // u64 asset room, string dir ("" none), bytes json -> f64 w, h, frames, fps, u64 asset
                         // bytes, u32 n, n x (string name, f64 begin, f64 end)
    RENDER_DRAW_SVG,     // u64 offset, i32 x, y, w, h, f64 matrix[6], f64 dw, dh, u8 antialias, string element
    RENDER_BOUNDS_SVG,   // string element, f64 dw, dh -> f64 x, y, w, h
    RENDER_FRAME_LOTTIE, // u64 offset, u32 frame, i32 w, h
    RENDER_SLOT_LOTTIE,  // u8 given, string slot
    RENDER_UNLOAD,       // (the id alone): the document is freed
};

// Replies (the header's code); a refusal's body is its reason. A request
// for an id the renderer does not hold answers RENDER_UNKNOWN.
enum RenderStatus : uint32_t { RENDER_OK = 0, RENDER_REFUSED = 1, RENDER_FAILED = 2, RENDER_UNKNOWN = 3 };

struct RenderHeader {
    uint32_t code;
    uint32_t size; // bytes of the body
};

// Largest body either side accepts.
constexpr uint32_t kRenderMaxBody = 64u << 20;

struct Writer {
    std::string out;
    template <class T> void put(T v) { out.append(reinterpret_cast<const char *>(&v), sizeof v); }
    void str(const char *s, size_t n)
    {
        put<uint32_t>((uint32_t)n);
        out.append(s, n);
    }
    void str(const std::string &s) { str(s.data(), s.size()); }
};

struct Reader {
    const char *p;
    size_t left;
    bool ok = true;
    Reader(const std::string &s) : p(s.data()), left(s.size()) {}
    template <class T> T get()
    {
        T v{};
        if (!ok || left < sizeof v) {
            ok = false;
            return v;
        }
        memcpy(&v, p, sizeof v);
        p += sizeof v;
        left -= sizeof v;
        return v;
    }
    std::string str()
    {
        uint32_t n = get<uint32_t>();
        if (!ok || n > left) {
            ok = false;
            return std::string();
        }
        std::string s(p, n);
        p += n;
        left -= n;
        return s;
    }
};

} // namespace tvg
