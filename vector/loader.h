#pragma once
// The loader layer of the vector engine: one loader per content kind (SVG,
// Lottie, fonts, raster images, raw pixels) behind one base class, and the
// registry that picks a loader for a file or a block of memory, shares
// loaders between pictures and keeps loaded fonts by name.
//
// Every file a loader reads is read whole through the stream layer's file
// variant (Loader::readFile); no loader opens files in any other way.

#include <atomic>
#include <cairo.h>
#include <mutex>
#include <stddef.h>
#include <stdint.h>
#include <string>

namespace tvg {

// File types of the registry; a loader records the type it was made for.
enum class FileType : uint8_t { Svg = 0, Lottie, Ttf, Png, Jpg, Webp, Mp4, Raw, Reserved, Unknown };

// What a load is for (LoaderOps::kind).
enum : uint8_t { LOADER_KIND_PICTURE = 3, LOADER_KIND_FONT = 4 };

// Colour spaces of raster data, numbered as the engine's C interface numbers them.
enum class PixelSpace : uint8_t { ABGR8888 = 0, ARGB8888 = 1, ABGR8888S = 2, ARGB8888S = 3, Unknown = 255 };

// Options every loader's open receives.
struct LoaderOps {
    uint8_t kind = LOADER_KIND_PICTURE;
    const void *resolver = nullptr; // the picture's asset resolver; null for fonts
    const char *rpath = nullptr;    // resource directory of a data load; null for path loads and fonts
    uint8_t accessible = 0;         // record id'd SVG elements for the accessor walk
};

// An element an SVG loader recorded for the accessor walk.
struct AccessEntry {
    uint32_t id;      // djb2 hash of the element id
    const char *name; // the element id (owned by the loader)
};

class Loader {
public:
    FileType type;
    std::atomic<uint32_t> sharing{0}; // users besides the first one
    char *hashpath = nullptr;         // cache key of a file load (a copy of the path)
    const void *hashkey = nullptr;    // cache key of a data load (the caller's pointer)
    bool cached = false;
    float w = 0, h = 0; // natural size of the content

    explicit Loader(FileType t) : type(t) {}
    virtual ~Loader();
    Loader(const Loader &) = delete;
    Loader &operator=(const Loader &) = delete;

    virtual bool open(const char *path, const LoaderOps &ops) { return false; }
    virtual bool open(const char *data, uint32_t size, const LoaderOps &ops, bool copy) { return false; }
    virtual bool read() { return true; }
    // True when nobody else uses the loader any more (then the caller deletes
    // it); otherwise one user fewer.
    virtual bool close();

    // Pictures: draws the content scaled to w x h with its top-left corner at
    // the origin of the context's user space. Thread-safe.
    virtual bool draw(cairo_t *cr, float dw, float dh, bool nearest) { return false; }
    // Accessor entries in the order they were recorded (SVG with the accessible flag).
    virtual uint32_t entries(const AccessEntry **out) const
    {
        *out = nullptr;
        return 0;
    }

    // Reads a file whole through the stream layer; the caller frees the block
    // with free(). Text reads add a NUL after the bytes (not counted in size).
    // Null when the file does not open, is empty or cannot be held.
    static uint8_t *readFile(const char *path, uint32_t *size, bool text);
};

// Loaders of raster pixels (BitmapLoader, RawLoader): a 32-bit surface.
class ImageLoader : public Loader {
public:
    uint32_t *pixels = nullptr; // stride in pixels
    uint32_t stride = 0, pw = 0, ph = 0;
    PixelSpace cs = PixelSpace::ARGB8888;
    bool premultiplied = false;

    // The colour space decoded images are stored in; the software canvas sets
    // it from its target.
    static std::atomic<uint8_t> canvasSpace;

    using Loader::Loader;
    bool draw(cairo_t *cr, float dw, float dh, bool nearest) override;

private:
    cairo_surface_t *surface(); // the pixels as premultiplied native ARGB, made once
    cairo_surface_t *drawable = nullptr;
    uint32_t *converted = nullptr;
    std::mutex lock;

public:
    ~ImageLoader() override;
};

class FontLoader;

// The registry. All state is process-wide and guarded by one mutex.
struct LoaderMgr {
    static bool init();
    static bool term();
    // A loader for a file. `invalid` is set when the name's extension is not a
    // known one or its loader failed (a picture then reports invalid arguments).
    static Loader *loader(const char *path, const LoaderOps &ops, bool *invalid);
    // A loader for data in memory; `mime` may be null.
    static Loader *loader(const char *data, uint32_t size, const char *mime, const LoaderOps &ops, bool copy);
    // The raw loader over 32-bit pixels (shared by pixel pointer unless copied).
    static Loader *loader(const uint32_t *pixels, uint32_t w, uint32_t h, PixelSpace cs, bool copy);
    // The font of that name, opened from memory when not cached yet.
    static Loader *loader(const char *name, const char *data, uint32_t size, const char *mime, const LoaderOps &ops,
                          bool copy);
    static FontLoader *font(const char *name);
    static FontLoader *anyfont();
    static bool retrieve(Loader *loader);
    static bool retrieve(const char *path);
    // Drops one user of the font of that name; false when there is none.
    static bool unloadFont(const char *name);
    // Number of users of a cached loader (tests and diagnostics).
    static uint32_t users(const Loader *loader);
};

// Why the last load on this thread found no content: a loader that turns a
// document down says so once here (a refusal, or its parser's message), and
// the caller of the load tells the user. Each load through LoaderMgr starts
// with no reason.
void setLoadReason(const std::string &why);
const std::string &loadReason();

// FileType for an extension ("svg", "json", ...) or a MIME type name.
FileType fileTypeOfExtension(const char *ext);
FileType fileTypeOfMime(const char *mime);

// djb2 hash of a string: the paint id of an SVG element with an id.
uint32_t djb2(const char *s);

} // namespace tvg
