// The pool of renderers the documents share.
#include "vector/render_pool.h"

#include <string.h>

#include <mutex>
#include <new>

#include "base/log.h"

#include "vector/render_wire.h"

namespace tvg {

// One renderer of the pool (started when a document needs it, replaced when
// it fails) and its pixel block, which stays. Each renderer has a spare on
// the same block, idle, that takes its place when it goes, so that the
// request after a fault does not wait for a renderer to start: the first
// renderer's once it has answered (its own start is not slowed), the next
// one at once when a spare takes over. A spare counts with the renderers'
// memory like them.
struct RenderSlot {
    std::mutex lock; // one request at a time
    std::unique_ptr<RenderProcess> proc, spare;
    std::shared_ptr<PixelBlock> block;
    uint64_t generation = 1; // counts the renderers it has had
    size_t documents = 0;

    // A renderer to send to; false (logged) when none starts.
    bool start()
    {
        // One that ended between requests is no document's fault: its
        // documents load again in the next, quietly.
        if (proc && proc->exited()) replace();
        if (!block) block = PixelBlock::create();
        if (!block || proc) return proc != nullptr;
        if (spare && !spare->exited()) {
            proc = std::move(spare);
            startSpare();
        } else {
            spare.reset();
            proc = RenderProcess::spawn(block->fd());
            sparePending = proc != nullptr;
        }
        return proc != nullptr;
    }
    // The spare of a renderer that has answered, unless the program ends.
    void startSpare()
    {
        sparePending = false;
        if (!spare && block && !renderersEnding()) spare = RenderProcess::spawn(block->fd());
    }
    bool sparePending = false; // the renderer's spare starts after its first reply
    // The renderer is gone: the documents it held load again in the next.
    void replace()
    {
        proc.reset();
        ++generation;
    }
};

namespace {

struct Pool {
    std::mutex lock;
    RenderSlot slots[RenderDocument::kRenderers];
    uint32_t next = 0;
};

// Never destroyed: documents may still go after static destructors ran.
Pool &pool()
{
    static Pool *p = new Pool;
    return *p;
}

} // namespace

RenderDocument::RenderDocument(uint32_t op, std::string body, std::string label)
    : loadOp(op), loadBody(std::move(body)), name(std::move(label))
{
    Pool &p = pool();
    std::lock_guard<std::mutex> g(p.lock);
    slot = &p.slots[0];
    for (RenderSlot &s : p.slots)
        if (s.documents < slot->documents) slot = &s;
    ++slot->documents;
    if (++p.next == 0) ++p.next; // ids from 1
    ident = p.next;
}

RenderDocument::~RenderDocument()
{
    unload();
    for (auto &r : regions) r.reset();
    Pool &p = pool();
    std::lock_guard<std::mutex> g(p.lock);
    --slot->documents;
}

bool RenderDocument::request(uint32_t op, const std::string &body, int ms, uint32_t *status, std::string *reply)
{
    Writer msg;
    msg.put<uint32_t>(ident);
    msg.out += body;
    if (slot->proc->call(op, msg.out, ms, status, reply)) {
        if (slot->sparePending) slot->startSpare();
        return true;
    }
    RenderFault f = slot->proc->fault;
    generation = 0;
    slot->replace();
    if (renderersEnding()) return false;
    slot->start(); // the next renderer gets ready while the program goes on
    // Faults of its own fail it for good only kStrikes in a row; ones that
    // are not, only when they never stop.
    if (f == RenderFault::Lost ? ++lost < kStrikes * 4 : ++strikes < kStrikes) return false;
    broken = true;
    why = f == RenderFault::Lost ? RenderFault::Crashed : f;
    whyLoading = op == loadOp;
    return false;
}

bool RenderDocument::ready()
{
    if (broken || renderersEnding()) return false;
    if (slot->start()) return true;
    broken = true;
    why = RenderFault::Crashed;
    return false;
}

bool RenderDocument::load(uint32_t *status, std::string *reply)
{
    std::lock_guard<std::mutex> g(slot->lock);
    if (gone) return false;
    while (ready()) {
        if (request(loadOp, loadBody, RenderProcess::kLoadMs, status, reply)) {
            if (*status == RENDER_OK) generation = slot->generation;
            return true;
        }
    }
    return false;
}

bool RenderDocument::reload()
{
    uint32_t status;
    std::string reply;
    if (!request(loadOp, loadBody, RenderProcess::kLoadMs, &status, &reply)) return false;
    if (status != RENDER_OK || (keptOp && !request(keptOp, keptBody, RenderProcess::kLoadMs, &status, &reply))) {
        if (status != RENDER_OK && !broken) {
            // It loaded once: refused now, it is not the document it was.
            broken = true;
            why = RenderFault::Crashed;
            whyLoading = true;
        }
        return false;
    }
    generation = slot->generation;
    return true;
}

bool RenderDocument::call(uint32_t op, const std::string &body, int ms, uint32_t *status, std::string *reply)
{
    std::lock_guard<std::mutex> g(slot->lock);
    // A request that met a fault not its document's is made again at once.
    for (int lostBefore = lost; ready(); lostBefore = lost) {
        if ((gone || generation == slot->generation || reload()) && request(op, body, ms, status, reply)) {
            strikes = lost = 0;
            if (slot->proc && slot->proc->worn()) {
                // Its documents load again in the next one, as after a fault not theirs.
                slot->replace();
                slot->start();
            }
            return true;
        }
        if (lost == lostBefore || broken) return false;
    }
    return false;
}

void RenderDocument::keep(uint32_t op, std::string body)
{
    std::lock_guard<std::mutex> g(slot->lock);
    keptOp = op;
    keptBody = std::move(body);
}

void RenderDocument::unload()
{
    std::lock_guard<std::mutex> g(slot->lock);
    if (gone) return;
    gone = true;
    uint32_t status;
    std::string reply;
    // A renderer that fails this is replaced like any other.
    if (!broken && generation == slot->generation && slot->proc)
        request(RENDER_UNLOAD, std::string(), RenderProcess::kDrawMs, &status, &reply);
    generation = 0;
}

bool RenderDocument::drawTarget(size_t bytes, uint64_t *offset)
{
    if (bytes == 0 || bytes > RenderProcess::kMaxMap) return false;
    stillDraws = 0;
    const int at = front == 0 ? 1 : 0;
    if (!regions[at]) {
        std::lock_guard<std::mutex> g(slot->lock);
        if (!slot->block) slot->block = PixelBlock::create();
        if (!slot->block) return false;
        regions[at].reset(new (std::nothrow) PixelRegion(slot->block));
        if (!regions[at]) return false;
    }
    if (!regions[at]->get(bytes)) return false;
    target = at;
    *offset = regions[at]->offset();
    return true;
}

void RenderDocument::showDrawn()
{
    if (target >= 0) front = target;
    target = -1;
}

void RenderDocument::hide()
{
    front = -1;
    target = -1;
}

const uint32_t *RenderDocument::shown() const
{
    return front >= 0 && regions[front] ? regions[front]->pixels() : nullptr;
}

void RenderDocument::still()
{
    if (front < 0 || stillDraws == kStillDraws || ++stillDraws < kStillDraws) return;
    regions[1 - front].reset();
    target = -1;
}

std::string documentName(const char *path, size_t bytes)
{
    if (!path || !*path) return "data of " + std::to_string(bytes) + " bytes";
    const char *slash = strrchr(path, '/');
    return slash && slash[1] ? slash + 1 : path;
}

void RenderDocument::warn(const char *kind) const
{
    kavoz_log_warning(kavoz_log_default(), "%s picture failed: %s (%s)", kind, faultReason(why, whyLoading),
                      name.c_str());
}

void endRenderers()
{
    for (RenderSlot &s : pool().slots) {
        std::lock_guard<std::mutex> g(s.lock);
        s.replace();
        s.spare.reset();
    }
    endRenderProcesses();
}

} // namespace tvg
