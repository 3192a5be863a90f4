// Pixel blocks shared with the renderers.
#include "vector/render_pixels.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <iterator>
#include <new>

namespace tvg {

namespace {

constexpr size_t kPage = 4096;

} // namespace

std::shared_ptr<PixelBlock> PixelBlock::create()
{
    std::shared_ptr<PixelBlock> b(new (std::nothrow) PixelBlock);
    if (!b) return nullptr;
    b->memfd = memfd_create("kavoz-renderer", MFD_CLOEXEC | MFD_ALLOW_SEALING);
    // A renderer may neither shrink the pixels under the program's reads nor
    // seal them against growing.
    if (b->memfd < 0 || fcntl(b->memfd, F_ADD_SEALS, F_SEAL_SHRINK | F_SEAL_SEAL) != 0) return nullptr;
    void *m = mmap(nullptr, kReserve, PROT_READ, MAP_SHARED | MAP_NORESERVE, b->memfd, 0);
    if (m == MAP_FAILED) return nullptr;
    b->map = m;
    return b;
}

PixelBlock::~PixelBlock()
{
    if (map) munmap(map, kReserve);
    if (memfd >= 0) close(memfd);
}

bool PixelBlock::allocate(size_t bytes, uint64_t *offset, size_t *size)
{
    if (bytes == 0 || bytes > kReserve) return false;
    size_t want = (bytes + kPage - 1) / kPage * kPage;
    std::lock_guard<std::mutex> g(lock);
    for (auto it = spare.begin(); it != spare.end(); ++it) {
        if (it->second < want) continue;
        *offset = it->first;
        *size = want;
        if (it->second > want) spare[it->first + want] = it->second - want;
        spare.erase(it);
        return true;
    }
    if (want > kReserve - end || ftruncate(memfd, (off_t)(end + want)) != 0) return false;
    *offset = end;
    *size = want;
    end += want;
    return true;
}

void PixelBlock::release(uint64_t offset, size_t size)
{
    if (size == 0) return;
    // Its pages go back to the system; reading them again gives zeros.
    fallocate(memfd, FALLOC_FL_PUNCH_HOLE | FALLOC_FL_KEEP_SIZE, (off_t)offset, (off_t)size);
    std::lock_guard<std::mutex> g(lock);
    auto next = spare.lower_bound(offset);
    if (next != spare.end() && offset + size == next->first) {
        size += next->second;
        next = spare.erase(next);
    }
    if (next != spare.begin()) {
        auto prev = std::prev(next);
        if (prev->first + prev->second == offset) {
            prev->second += size;
            return;
        }
    }
    spare[offset] = size;
}

const uint32_t *PixelRegion::get(size_t bytes)
{
    if (!block || bytes == 0) return nullptr;
    if (bytes > size) {
        drop();
        // Counted with the memory of outlines and layers, refused before it is mapped when it does not fit.
        if (!counted.claim(bytes)) return nullptr;
        if (!block->allocate(bytes, &at, &size)) {
            counted.clear();
            return nullptr;
        }
        if (size > bytes) counted.add(size - bytes);
    }
    return block->at(at);
}

void PixelRegion::drop()
{
    if (block && size) block->release(at, size);
    at = 0;
    size = 0;
    counted.clear();
}

} // namespace tvg
