// Box2D settings of the physics module, seen by the library and by the
// bindings alike: lengths in metres, polygons of up to 8 vertices, the user
// data the bindings keep with every body, fixture and joint, and the memory
// and log hooks.
#pragma once

#include <stdarg.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>

#define b2_lengthUnitsPerMeter 1.0f
#define b2_maxPolygonVertices 8

// A body: the registry reference of the cart's value (0: none) and the
// serial number that handles use to tell whether the body still exists.
struct b2BodyUserData {
    int ref = 0;
    uint64_t serial = 0;
};

// A fixture: as for a body.
struct b2FixtureUserData {
    int ref = 0;
    uint64_t serial = 0;
};

// A joint: as for a body, plus the joint type carts see (a rope is a distance
// joint underneath) and the spring settings as the cart gave them.
struct b2JointUserData {
    int ref = 0;
    uint64_t serial = 0;
    int apiType = 0;
    float frequencyHz = 0.0f;
    float dampingRatio = 0.0f;
};

// Thrown by b2Alloc when memory runs out; it unwinds to the protected call
// of the Lua interpreter, which reports the call as failed.
struct b2OutOfMemory {
    int code = -1;
};

// Test hook: when above 0, counts allocations down and fails the one that
// reaches 0.
inline int b2_failAllocCountdown = 0;

// Box2D's memory counts toward the memory of the cart whose world asked for
// it. The bindings name that cart (its Lua state) before they call into
// Box2D and install the two counting functions; every block carries its
// owner and size in a header, so it is given back to the same cart.
inline thread_local void *b2_memOwner = nullptr;
inline bool (*b2_memTake)(void *owner, size_t bytes) = nullptr; // false: refused
inline void (*b2_memGive)(void *owner, size_t bytes) = nullptr;

struct alignas(16) b2BlockHeader {
    void *owner;
    size_t size;
};

inline void *b2Alloc(int32_t size)
{
    if (b2_failAllocCountdown > 0 && --b2_failAllocCountdown == 0) throw b2OutOfMemory();
    size_t bytes = static_cast<size_t>(size) + sizeof(b2BlockHeader);
    void *owner = b2_memTake ? b2_memOwner : nullptr;
    if (owner && !b2_memTake(owner, bytes)) throw b2OutOfMemory();
    auto *h = static_cast<b2BlockHeader *>(malloc(bytes));
    if (!h) {
        if (owner) b2_memGive(owner, bytes);
        throw b2OutOfMemory();
    }
    h->owner = owner;
    h->size = bytes;
    return h + 1;
}

inline void b2Free(void *mem)
{
    if (!mem) return;
    auto *h = static_cast<b2BlockHeader *>(mem) - 1;
    if (h->owner && b2_memGive) b2_memGive(h->owner, h->size);
    free(h);
}

inline void b2Log(const char *format, ...)
{
    va_list args;
    va_start(args, format);
    vprintf(format, args);
    va_end(args);
}
