#pragma once
// The pixels the renderers draw into: a memfd the program makes and hands
// to a renderer as its descriptor 4, mapped here read-only over a fixed
// address range (kReserve) so that what is read from it stays in place
// while it grows, and parted into regions, one or two for each document
// that has drawn (render_pool.h). Each document draws into its own regions,
// so the pixels it last had drawn stay while the other documents of its
// renderer draw. A region freed
// gives its pages back. A block outlives its renderers: one that replaces a
// failed renderer is handed the same block, and the documents keep their
// pixels.

#include <stddef.h>
#include <stdint.h>

#include <map>
#include <memory>
#include <mutex>

#include "vector/outline_room.h"

namespace tvg {

class PixelBlock {
public:
    // The address range of a block, here and in the renderer.
    static constexpr uint64_t kReserve = 1ull << 30;

    // A new block; null when the system gives none.
    static std::shared_ptr<PixelBlock> create();
    ~PixelBlock();
    PixelBlock(const PixelBlock &) = delete;
    PixelBlock &operator=(const PixelBlock &) = delete;

    int fd() const { return memfd; }
    // A region of at least `bytes` (whole pages): its offset and size; false
    // when the block has no room left.
    bool allocate(size_t bytes, uint64_t *offset, size_t *size);
    void release(uint64_t offset, size_t size);
    const uint32_t *at(uint64_t offset) const
    {
        return reinterpret_cast<const uint32_t *>(static_cast<const char *>(map) + offset);
    }

private:
    PixelBlock() = default;
    std::mutex lock;
    int memfd = -1;
    void *map = nullptr;
    uint64_t end = 0;                 // the memfd's size: regions are below it
    std::map<uint64_t, size_t> spare; // free ranges by offset, neighbours merged
};

// A document's region of a block: grown (moved) when a larger one is asked
// for, given back when it goes. Its bytes are counted with the memory of
// outlines and layers (outline_room.h): one that does not fit in the room
// a draw has left is refused before it is mapped.
class PixelRegion {
public:
    explicit PixelRegion(std::shared_ptr<PixelBlock> b) : block(std::move(b)) {}
    ~PixelRegion() { drop(); }
    PixelRegion(const PixelRegion &) = delete;
    PixelRegion &operator=(const PixelRegion &) = delete;

    // At least `bytes` of pixels (read-only here); null when there is no room.
    const uint32_t *get(size_t bytes);
    // What it holds now (null none).
    const uint32_t *pixels() const { return size ? block->at(at) : nullptr; }
    uint64_t offset() const { return at; }
    void drop();

private:
    std::shared_ptr<PixelBlock> block;
    uint64_t at = 0;
    size_t size = 0;
    OutlineBytes counted;
};

} // namespace tvg
