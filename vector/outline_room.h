#pragma once
// The memory shapes' outlines take: what the outlines kept between draws
// hold (counted as they are made and given back as they go), and the room
// a draw may fill with outlines made anew. A shape whose outline would take
// more than the room left (its own size, and the work of resolving it, as
// estimated before any of it is made) is not drawn, and the refusal is
// counted, so the caller of the draw can tell.

#include <stddef.h>
#include <stdint.h>

#include <memory>
#include <utility>

namespace tvg {

// What one point of an outline costs at most while it is made, resolved and
// placed: its own bytes, its pieces, its edges and the resolver's records
// of it. Estimates multiply outline points by it.
constexpr size_t kOutlinePointWork = 256;

// Outlines made from now on may hold at most `bytes` more than outlines
// hold now (SIZE_MAX: no bound, as at the start).
void setOutlineRoom(size_t bytes);
// Whether an outline of an estimated `bytes` fits in the room left; counts
// a refusal when it does not.
bool outlineRoomFor(size_t bytes);
// The bytes left in the room (SIZE_MAX when there is no bound).
size_t outlineRoomLeft();
// What kept outlines hold now, all shapes together.
size_t outlineBytesHeld();
// How many outlines the room refused since the start.
uint64_t outlineRefusals();

// The count of bytes one kept thing holds: added as it is made, given back
// as it goes.
class OutlineBytes {
public:
    OutlineBytes() = default;
    explicit OutlineBytes(size_t n);
    OutlineBytes(const OutlineBytes &) = delete;
    OutlineBytes &operator=(const OutlineBytes &) = delete;
    ~OutlineBytes();
    void add(size_t n);
    // Adds n when it fits in the room left (outlineRoomFor); false, and the
    // refusal counted, when it does not.
    bool claim(size_t n);
    // Gives back all it counts.
    void clear();
    size_t size() const { return bytes; }

private:
    size_t bytes = 0;
};

// A kept value shared by outlines, its bytes (as `size` tells them)
// counted while it lives.
template <class T, class Size> std::shared_ptr<const T> countedOutline(T &&value, Size &&size)
{
    struct Held {
        T value;
        OutlineBytes bytes;
        Held(T &&v, size_t n) : value(std::move(v)), bytes(n) {}
    };
    const size_t n = size(value);
    auto held = std::make_shared<const Held>(std::move(value), n);
    return std::shared_ptr<const T>(held, &held->value);
}

} // namespace tvg
