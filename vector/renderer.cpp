// The renderer process's own loop: the documents (SVG or Lottie) it holds,
// each under the id the program gave it, requests read from descriptor 3,
// pixels written into the program's pixel block, descriptor 4, at the offset
// each draw names (render_process.h, render_pixels.h): pixels the program
// does not show, so that a draw broken off halfway shows nothing of itself
// (render_pool.h). It ends when the program does (a parent-death signal) or
// closes its socket.
//
// A test build of the renderer hands it RendererFaults (renderer.h) to
// stand for documents that break it; the renderer the program runs has none.
#include <malloc.h>
#include <signal.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <map>
#include <memory>

#include "vector/renderer.h"

#include "vector/lottie_document.h"
#include "vector/render_pixels.h"
#include "vector/render_process.h"
#include "vector/render_wire.h"
#include "vector/svg_document.h"
#include "vector/tvg.h"

namespace tvg {

namespace {

constexpr int kSocket = 3, kPixels = 4;

bool read_all(char *to, size_t n)
{
    while (n) {
        ssize_t r = read(kSocket, to, n);
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) return false;
        to += r;
        n -= (size_t)r;
    }
    return true;
}

bool reply(uint32_t status, const std::string &body = std::string())
{
    RenderHeader h = {status, (uint32_t)body.size()};
    std::string msg(reinterpret_cast<const char *>(&h), sizeof h);
    msg += body;
    const char *p = msg.data();
    size_t n = msg.size();
    while (n) {
        ssize_t r = send(kSocket, p, n, MSG_NOSIGNAL);
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) return false;
        p += r;
        n -= (size_t)r;
    }
    return true;
}

class Renderer {
public:
    explicit Renderer(const RendererFaults *f) : faults(f) {}
    int serve()
    {
        if (!reply(RENDER_OK)) return 0; // started
        for (;;) {
            RenderHeader h;
            if (!read_all(reinterpret_cast<char *>(&h), sizeof h) || h.size > kRenderMaxBody) return 0;
            std::string body(h.size, '\0');
            if (h.size && !read_all(&body[0], h.size)) return 0;
            if (!answer(h.code, body)) return 0;
        }
    }

private:
    struct Document {
        std::unique_ptr<SvgDocument> svg;
        std::unique_ptr<LottieDocument> lottie;
        bool marked = false; // a test build's faults stand for it
    };
    std::map<uint32_t, Document> documents;
    const RendererFaults *faults;
    void *map = nullptr; // the pixel block, mapped once over its whole range

    // w x h pixels at `offset` of the pixel block; null when the block
    // does not hold them.
    uint32_t *pixels(uint64_t offset, int32_t w, int32_t h)
    {
        uint64_t bytes = (uint64_t)w * (uint64_t)h * 4;
        if (w <= 0 || h <= 0 || bytes > RenderProcess::kMaxMap || offset > PixelBlock::kReserve - bytes) return nullptr;
        struct stat st;
        if (fstat(kPixels, &st) != 0 || (uint64_t)st.st_size < offset + bytes) return nullptr;
        if (!map) {
            void *m =
                mmap(nullptr, PixelBlock::kReserve, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_NORESERVE, kPixels, 0);
            if (m == MAP_FAILED) return nullptr;
            map = m;
        }
        return reinterpret_cast<uint32_t *>(static_cast<char *>(map) + offset);
    }

    bool answer(uint32_t op, const std::string &body)
    {
        Reader r(body);
        Writer out;
        uint32_t id = r.get<uint32_t>();
        if (!r.ok) return reply(RENDER_FAILED);
        if (op == RENDER_LOAD_SVG || op == RENDER_LOAD_LOTTIE) {
            // A document loaded again under its id replaces what it held.
            documents.erase(id);
            malloc_trim(0);
        }
        auto it = documents.find(id);
        if (op != RENDER_LOAD_SVG && op != RENDER_LOAD_LOTTIE && it == documents.end()) return reply(RENDER_UNKNOWN);
        switch (op) {
        case RENDER_LOAD_SVG: {
            bool accessible = r.get<uint8_t>() != 0;
            std::string doc = r.str();
            auto d = std::make_unique<SvgDocument>();
            std::string why;
            if (!r.ok) return reply(RENDER_FAILED);
            if (!d->parse(doc.data(), (uint32_t)doc.size(), accessible, &why))
                return reply(why.empty() ? RENDER_FAILED : RENDER_REFUSED, why);
            out.put<double>(d->w);
            out.put<double>(d->h);
            out.put<uint32_t>((uint32_t)d->names.size());
            for (auto &n : d->names) out.str(n);
            Document &held = documents[id];
            held.marked = faults && faults->marks(doc);
            held.svg = std::move(d);
            return reply(RENDER_OK, out.out);
        }
        case RENDER_LOAD_LOTTIE: {
            uint64_t room = r.get<uint64_t>();
            std::string dir = r.str(), json = r.str();
            auto d = std::make_unique<LottieDocument>();
            std::string why;
            if (!r.ok) return reply(RENDER_FAILED);
            if (!d->load(json, dir, room, &why)) return reply(why.empty() ? RENDER_FAILED : RENDER_REFUSED, why);
            for (double v : {d->w, d->h, d->frames, d->fps}) out.put<double>(v);
            out.put<uint64_t>(d->assetBytes);
            out.put<uint32_t>((uint32_t)d->markers.size());
            for (auto &m : d->markers) {
                out.str(m.name);
                out.put<double>(m.begin);
                out.put<double>(m.end);
            }
            Document &held = documents[id];
            held.marked = faults && faults->marks(json);
            held.lottie = std::move(d);
            return reply(RENDER_OK, out.out);
        }
        case RENDER_UNLOAD:
            documents.erase(it);
            malloc_trim(0);
            return reply(RENDER_OK);
        case RENDER_DRAW_SVG: {
            SvgDocument *svg = it->second.svg.get();
            uint64_t offset = r.get<uint64_t>();
            int32_t x = r.get<int32_t>(), y = r.get<int32_t>(), w = r.get<int32_t>(), h = r.get<int32_t>();
            cairo_matrix_t m;
            m.xx = r.get<double>(), m.yx = r.get<double>(), m.xy = r.get<double>(), m.yy = r.get<double>();
            m.x0 = r.get<double>(), m.y0 = r.get<double>();
            double dw = r.get<double>(), dh = r.get<double>();
            bool aa = r.get<uint8_t>() != 0;
            std::string element = r.str();
            uint32_t *px = r.ok && svg ? pixels(offset, w, h) : nullptr;
            if (!px) return reply(RENDER_FAILED);
            if (it->second.marked) faults->draw(px, (size_t)w * h);
            bool ok = svg->drawInto(px, x, y, w, h, m, dw, dh, aa, element.empty() ? nullptr : element.c_str());
            return reply(ok ? RENDER_OK : RENDER_FAILED);
        }
        case RENDER_BOUNDS_SVG: {
            SvgDocument *svg = it->second.svg.get();
            std::string element = r.str();
            double dw = r.get<double>(), dh = r.get<double>(), b[4];
            if (!r.ok || !svg || !svg->bounds(element.c_str(), (float)dw, (float)dh, b)) return reply(RENDER_FAILED);
            for (double v : b) out.put<double>(v);
            return reply(RENDER_OK, out.out);
        }
        case RENDER_FRAME_LOTTIE: {
            LottieDocument *lottie = it->second.lottie.get();
            uint64_t offset = r.get<uint64_t>();
            uint32_t f = r.get<uint32_t>();
            int32_t w = r.get<int32_t>(), h = r.get<int32_t>();
            uint32_t *px = r.ok && lottie ? pixels(offset, w, h) : nullptr;
            if (!px) return reply(RENDER_FAILED);
            if (it->second.marked) faults->draw(px, (size_t)w * h);
            return reply(lottie->render(f, px, w, h) ? RENDER_OK : RENDER_FAILED);
        }
        case RENDER_SLOT_LOTTIE: {
            LottieDocument *lottie = it->second.lottie.get();
            bool given = r.get<uint8_t>() != 0;
            std::string slot = r.str(), why;
            if (!r.ok || !lottie) return reply(RENDER_FAILED);
            if (lottie->applySlot(given ? slot.c_str() : nullptr, &why)) return reply(RENDER_OK);
            return reply(why.empty() ? RENDER_FAILED : RENDER_REFUSED, why);
        }
        default: return reply(RENDER_FAILED);
        }
    }
};

} // namespace

} // namespace tvg

extern "C" int tvg_renderer_main(int argc, char **argv) { return tvg::rendererMain(argc, argv, nullptr); }

int tvg::rendererMain(int argc, char **argv, const RendererFaults *faults)
{
    // Ends with the program, even one that ended before this line.
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (argc < 3 || getppid() != (pid_t)atol(argv[2])) return 1;
    struct rlimit none = {0, 0};
    setrlimit(RLIMIT_CORE, &none);
    // A library's panic ends the renderer at once, without a slow backtrace.
    setenv("RUST_BACKTRACE", "0", 1);
    tvg::Renderer r(faults);
    return r.serve();
}
