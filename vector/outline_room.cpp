/*
 * Counts, across threads, the bytes that OutlineBytes objects hold, and limits how far that count
 * may grow after setOutlineRoom. claim adds bytes only when outlineRoomFor finds they fit in what
 * remains; otherwise it counts a refusal.
 */
#include "vector/outline_room.h"

#include <atomic>

namespace tvg {

namespace {

std::atomic<size_t> held{0};
// The room, and what kept outlines held when it was set.
std::atomic<size_t> room{SIZE_MAX}, heldAtStart{0};
std::atomic<uint64_t> refusals{0};

} // namespace

void setOutlineRoom(size_t bytes)
{
    heldAtStart.store(held.load());
    room.store(bytes);
}

size_t outlineRoomLeft()
{
    const size_t r = room.load(), now = held.load(), start = heldAtStart.load();
    if (r == SIZE_MAX) return SIZE_MAX;
    // For example, a room of 1000 set while 400 were held, with 900 held now, has grown 500, so
    // 500 is left. If the held count fell below 400, grown is 0 and all 1000 is left.
    const size_t grown = now > start ? now - start : 0;
    return grown < r ? r - grown : 0;
}

bool outlineRoomFor(size_t bytes)
{
    if (bytes <= outlineRoomLeft()) return true;
    refusals.fetch_add(1);
    return false;
}

size_t outlineBytesHeld() { return held.load(); }

uint64_t outlineRefusals() { return refusals.load(); }

OutlineBytes::OutlineBytes(size_t n) { add(n); }

OutlineBytes::~OutlineBytes() { held.fetch_sub(bytes); }

void OutlineBytes::add(size_t n)
{
    bytes += n;
    held.fetch_add(n);
}

void OutlineBytes::clear()
{
    held.fetch_sub(bytes);
    bytes = 0;
}

bool OutlineBytes::claim(size_t n)
{
    if (!outlineRoomFor(n)) return false;
    add(n);
    return true;
}

} // namespace tvg
