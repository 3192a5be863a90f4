#pragma once
// The renderers SVG and Lottie documents share: a pool of kRenderers
// renderer processes (render_process.h), started as documents come, each
// with its pixel block (render_pixels.h). A document goes to the renderer
// that holds the fewest and keeps what it was loaded with (its load
// request) on the program's side, where it is counted with the picture;
// the renderer holds it under an id the program gives it, and every request
// names that id.
//
// When a renderer fails (it dies, misses its time or takes the renderers
// past their memory cap), the request fails. The renderer is replaced at
// once by its spare, started ahead of need (the next spare starts while the
// program goes on); the documents it
// held keep the pixels they last had drawn and are loaded again, quietly, in
// the new one on their next request (within the load time, then what was
// applied to them since: a Lottie slot). A document is failed for good only
// when kStrikes of its requests in a row fail by its own fault; a fault that
// is not its own (RenderFault::Lost) costs it nothing but the reload, and a
// request that met one is made again at once in the next renderer. A
// document that goes is freed in its renderer. A renderer that grows worn
// (render_process.h) is replaced the same way, quietly, after a reply.

#include <stdint.h>

#include <memory>
#include <string>

#include "vector/render_pixels.h"
#include "vector/render_process.h"

namespace tvg {

struct RenderSlot;

class RenderDocument {
public:
    // Renderers in the pool: two, so that two engine threads draw at once
    // while a document's fault costs the documents of one renderer a reload.
    static constexpr size_t kRenderers = 2;
    // Faults of its own in a row that fail a document for good.
    static constexpr int kStrikes = 3;

    // A document loaded with the request `op` (RENDER_LOAD_SVG or
    // RENDER_LOAD_LOTTIE) of body `body` (the id left out); `name` names it
    // in the log (see documentName).
    RenderDocument(uint32_t op, std::string body, std::string name);
    ~RenderDocument(); // unloaded
    RenderDocument(const RenderDocument &) = delete;
    RenderDocument &operator=(const RenderDocument &) = delete;

    // Loads it, tried again while its faults are fewer than kStrikes: false
    // when it failed (failed() then says whether for good, fault() why);
    // otherwise the reply's status and body.
    bool load(uint32_t *status, std::string *reply);
    // A request about it within `ms` (its id put before `body`), after
    // loading it again if its renderer was replaced. False when the
    // renderer failed: failed() says whether the document is failed for
    // good; otherwise the next request tries again.
    bool call(uint32_t op, const std::string &body, int ms, uint32_t *status, std::string *reply);
    // A request to make again after each reload (null op: none).
    void keep(uint32_t op, std::string body);
    // Frees it in its renderer; a later request answers RENDER_UNKNOWN.
    void unload();

    // Its pixels: up to two regions of its renderer's pixel block, the one
    // shown and the one the next draw goes into, so that a draw the
    // renderer breaks off halfway leaves the pixels shown as they were. The
    // second is made at the first draw after one is shown (a picture drawn
    // once holds one) and given back once kStillDraws draws in a row have
    // shown the same pixels.
    static constexpr int kStillDraws = 30;
    // The offset in the pixel block of at least `bytes` for a draw to go
    // into (not the pixels shown); false when there is no room for them.
    bool drawTarget(size_t bytes, uint64_t *offset);
    // The draw into the last target came whole: its pixels are shown from now on.
    void showDrawn();
    // Nothing is shown from now on.
    void hide();
    // The pixels shown (read-only here; they stay while the document does),
    // or null.
    const uint32_t *shown() const;
    // A draw showed the pixels shown again, asking the renderer for none.
    void still();

    bool failed() const { return broken; }
    RenderFault fault() const { return why; }
    // Whether the fault that failed it came while it was being loaded.
    bool failedLoading() const { return whyLoading; }
    // The WARN line of a document failed for good: "<kind> picture failed:
    // <reason> (<name>)".
    void warn(const char *kind) const;
    uint32_t id() const { return ident; }

private:
    bool reload();
    bool ready(); // a renderer to send to, unless it has failed or the program ends
    bool request(uint32_t op, const std::string &body, int ms, uint32_t *status, std::string *reply);
    RenderSlot *slot = nullptr;
    uint32_t ident = 0;
    uint32_t loadOp;
    std::string loadBody;
    std::string name;
    uint32_t keptOp = 0;
    std::string keptBody;
    uint64_t generation = 0; // of its slot's renderer it was loaded in (0 none)
    bool gone = false;       // unloaded
    std::unique_ptr<PixelRegion> regions[2];
    int front = -1;  // the region shown (-1 none)
    int target = -1; // the region the last draw went into
    int stillDraws = 0;
    bool broken = false;
    RenderFault why = RenderFault::None;
    bool whyLoading = false;
    int strikes = 0; // faults of its own in a row
    int lost = 0;    // faults that were not, in a row
};

// How the log names a document: its file's name, or "data of N bytes".
std::string documentName(const char *path, size_t bytes);

// Ends every renderer (tests, and the program's end). Documents still open
// are loaded again in new renderers on their next request.
void endRenderers();

} // namespace tvg
