// The loader registry: extension and MIME tables, probing, shared loaders
// with user counts and the font cache; whole-file reads through the stream
// layer; the raster surface every image loader draws from.
#include "vector/loader.h"

#include <stdlib.h>
#include <string.h>

#include <mutex>
#include <vector>

#include "base/io.h"
#include "vector/bitmap_loader.h"
#include "vector/engine.h"
#include "vector/font_loader.h"
#include "vector/lottie_loader.h"
#include "vector/raw_loader.h"
#include "vector/svg_loader.h"

namespace tvg {

namespace {

std::mutex g_lock;
std::vector<Loader *> g_active; // shared loaders, in the order they were made

// Largest file a loader reads (a cart's resource, not a disc image).
constexpr uint32_t kMaxFileSize = 256u << 20;

Loader *make(FileType t)
{
    switch (t) {
    case FileType::Svg: return new (std::nothrow) SvgLoader();
    case FileType::Lottie: return new (std::nothrow) LottieLoader();
    case FileType::Ttf: return new (std::nothrow) FontLoader();
    case FileType::Png:
    case FileType::Jpg:
    case FileType::Webp: return new (std::nothrow) BitmapLoader();
    case FileType::Raw: return new (std::nothrow) RawLoader();
    default: return nullptr;
    }
}

// Lottie loaders keep per-animation state and are never shared.
bool shareable(FileType t) { return t != FileType::Lottie && t != FileType::Mp4 && t != FileType::Reserved; }

void share(Loader *l, const char *path, const void *key)
{
    if (!shareable(l->type)) return;
    if (path) {
        free(l->hashpath);
        l->hashpath = strdup(path);
        if (!l->hashpath) return; // not cached: the loader still works for its one user
    }
    l->hashkey = key;
    std::lock_guard<std::mutex> g(g_lock);
    try {
        g_active.push_back(l);
        l->cached = true;
    } catch (...) {
    }
}

// A load of a cached loader: one user more (for a font, one load more).
void hit(Loader *l)
{
    if (l->type == FileType::Ttf)
        ++static_cast<FontLoader *>(l)->loads;
    else
        ++l->sharing;
}

Loader *find_path(const char *path, bool raise)
{
    std::lock_guard<std::mutex> g(g_lock);
    for (Loader *l : g_active)
        if (l->hashpath && strcmp(l->hashpath, path) == 0) {
            if (raise) hit(l);
            return l;
        }
    return nullptr;
}

FontLoader *find_font(const char *name)
{
    for (Loader *l : g_active)
        if (l->type == FileType::Ttf) {
            auto *f = static_cast<FontLoader *>(l);
            if (f->name && strcmp(f->name, name) == 0) return f;
        }
    return nullptr;
}

// One load of a font fewer; at none the font leaves the cache, and goes
// when no text holds it either.
bool unload(FontLoader *f)
{
    bool gone = false;
    {
        std::lock_guard<std::mutex> g(g_lock);
        if (f->loads > 0 && --f->loads == 0) {
            for (auto it = g_active.begin(); it != g_active.end(); ++it)
                if (*it == f) {
                    g_active.erase(it);
                    break;
                }
            f->cached = false;
            gone = f->sharing == 0;
        }
    }
    if (gone) delete f;
    return true;
}

Loader *find_key(FileType t, const void *key)
{
    std::lock_guard<std::mutex> g(g_lock);
    for (Loader *l : g_active)
        if (l->type == t && l->hashkey == key && !l->hashpath) {
            ++l->sharing;
            return l;
        }
    return nullptr;
}

// A document asked for as SVG or Lottie is read as that only (an SVG that
// does not parse is not tried as an animation); other kinds fall back to
// trying every loader, the raster loader deciding by content.
bool named_only(FileType t) { return t == FileType::Svg || t == FileType::Lottie; }

template <class Open> Loader *probe(Open open)
{
    // Every type in order; the raster loader decides by content, so one try serves 3, 4 and 5.
    for (int t = 0; t <= (int)FileType::Reserved; ++t) {
        FileType ft = (FileType)t;
        if (ft == FileType::Jpg || ft == FileType::Webp) continue;
        Loader *l = make(ft);
        if (!l) continue;
        if (open(l)) return l;
        delete l;
    }
    return nullptr;
}

// probe, and when nothing reads the content one reason for it rather than
// the last loader's.
template <class Open> Loader *probe_all(Open open)
{
    Loader *got = probe(open);
    if (!got) setLoadReason("not an image or document it can read (PNG, JPEG, WebP, SVG, Lottie)");
    return got;
}

const char *extension(const char *path)
{
    const char *dot = strrchr(path, '.');
    const char *slash = strrchr(path, '/');
    if (!dot || (slash && dot < slash)) return nullptr;
    return dot + 1;
}

thread_local std::string t_reason;

} // namespace

void setLoadReason(const std::string &why)
{
    // One line: a parser's message may end in a line break.
    t_reason = why;
    while (!t_reason.empty() && (t_reason.back() == '\n' || t_reason.back() == '\r' || t_reason.back() == ' '))
        t_reason.pop_back();
    for (char &c : t_reason)
        if (c == '\n' || c == '\r') c = ' ';
}

const std::string &loadReason() { return t_reason; }

uint32_t djb2(const char *s)
{
    uint32_t h = 5381;
    for (; s && *s; ++s) h = h * 33u + (uint8_t)*s;
    return h;
}

FileType fileTypeOfExtension(const char *ext)
{
    static const struct {
        const char *ext;
        FileType type;
    } table[] = {{"svg", FileType::Svg}, {"lot", FileType::Lottie}, {"json", FileType::Lottie}, {"ttf", FileType::Ttf},
                 {"ttc", FileType::Ttf}, {"otf", FileType::Ttf},    {"otc", FileType::Ttf},     {"png", FileType::Png},
                 {"jpg", FileType::Jpg}, {"webp", FileType::Webp},  {"mp4", FileType::Mp4}};
    if (!ext) return FileType::Unknown;
    for (const auto &e : table)
        if (strcmp(ext, e.ext) == 0) return e.type;
    return FileType::Unknown;
}

FileType fileTypeOfMime(const char *mime)
{
    static const struct {
        const char *mime;
        FileType type;
    } table[] = {{"svg", FileType::Svg},    {"svg+xml", FileType::Svg},
                 {"lot", FileType::Lottie}, {"lottie+json", FileType::Lottie},
                 {"ttf", FileType::Ttf},    {"otf", FileType::Ttf},
                 {"png", FileType::Png},    {"jpg", FileType::Jpg},
                 {"jpeg", FileType::Jpg},   {"webp", FileType::Webp},
                 {"mp4", FileType::Mp4},    {"raw", FileType::Raw}};
    if (!mime) return FileType::Unknown;
    for (const auto &e : table)
        if (strcmp(mime, e.mime) == 0) return e.type;
    return FileType::Unknown;
}

// ---------------------------------------------------------------------------
// Loader

Loader::~Loader() { free(hashpath); }

bool Loader::close()
{
    uint32_t n = sharing.load();
    while (n > 0)
        if (sharing.compare_exchange_weak(n, n - 1)) return false;
    return true;
}

uint8_t *Loader::readFile(const char *path, uint32_t *size, bool text)
{
    if (size) *size = 0;
    if (!path || !*path) return nullptr;
    kavoz_io io;
    kavoz_io_fs_Init(&io);
    if (!kavoz_io_fs_Open(&io, path, text ? "r" : "rb")) return nullptr;
    uint8_t *block = nullptr;
    uint32_t n = io.ops->Size(&io);
    if (n != KAVOZ_IO_ERR && n > 0 && n <= kMaxFileSize) {
        block = (uint8_t *)malloc((size_t)n + (text ? 1 : 0));
        if (block) {
            size_t got = io.ops->Read(&io, block, 1, n);
            if (got == 0) {
                free(block);
                block = nullptr;
            } else {
                if (text) block[got] = 0;
                if (size) *size = (uint32_t)got;
            }
        }
    }
    io.ops->Close(&io);
    return block;
}

// ---------------------------------------------------------------------------
// ImageLoader

std::atomic<uint8_t> ImageLoader::canvasSpace{(uint8_t)PixelSpace::ARGB8888};

ImageLoader::~ImageLoader()
{
    if (drawable) cairo_surface_destroy(drawable);
    free(converted);
}

cairo_surface_t *ImageLoader::surface()
{
    if (drawable) return drawable;
    if (!pixels || pw == 0 || ph == 0) return nullptr;
    uint32_t *src = pixels;
    int cstride = cairo_format_stride_for_width(CAIRO_FORMAT_ARGB32, (int)pw);
    bool native = cs == PixelSpace::ARGB8888 && premultiplied && cstride == (int)(stride * 4);
    if (!native) {
        // To premultiplied native ARGB, the one layout the renderer draws.
        converted = (uint32_t *)malloc((size_t)pw * ph * 4);
        if (!converted) return nullptr;
        bool swap = cs == PixelSpace::ABGR8888 || cs == PixelSpace::ABGR8888S;
        bool straight = !premultiplied || cs == PixelSpace::ARGB8888S || cs == PixelSpace::ABGR8888S;
        for (uint32_t y = 0; y < ph; ++y) {
            const uint32_t *s = pixels + (size_t)y * stride;
            uint32_t *d = converted + (size_t)y * pw;
            for (uint32_t x = 0; x < pw; ++x) {
                uint32_t p = s[x];
                uint32_t a = p >> 24, c0 = (p >> 16) & 0xff, c1 = (p >> 8) & 0xff, c2 = p & 0xff;
                if (swap) std::swap(c0, c2);
                if (straight && a != 255) {
                    c0 = c0 * a / 255;
                    c1 = c1 * a / 255;
                    c2 = c2 * a / 255;
                }
                d[x] = (a << 24) | (c0 << 16) | (c1 << 8) | c2;
            }
        }
        src = converted;
        cstride = (int)pw * 4;
    }
    drawable =
        cairo_image_surface_create_for_data((unsigned char *)src, CAIRO_FORMAT_ARGB32, (int)pw, (int)ph, cstride);
    if (cairo_surface_status(drawable) != CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(drawable);
        drawable = nullptr;
    }
    return drawable;
}

bool ImageLoader::draw(cairo_t *cr, float dw, float dh, bool nearest)
{
    std::lock_guard<std::mutex> g(lock);
    cairo_surface_t *s = surface();
    if (!s || dw <= 0 || dh <= 0) return false;
    cairo_save(cr);
    cairo_scale(cr, dw / pw, dh / ph);
    cairo_set_source_surface(cr, s, 0, 0);
    cairo_pattern_set_extend(cairo_get_source(cr), CAIRO_EXTEND_PAD);
    cairo_pattern_set_filter(cairo_get_source(cr), nearest ? CAIRO_FILTER_NEAREST : CAIRO_FILTER_BILINEAR);
    cairo_rectangle(cr, 0, 0, pw, ph);
    cairo_fill(cr);
    cairo_restore(cr);
    return true;
}

// ---------------------------------------------------------------------------
// LoaderMgr

bool LoaderMgr::init() { return true; }

bool LoaderMgr::term()
{
    // Every font leaves the cache; a font a text still holds goes with the
    // last text that lets go of it.
    std::vector<Loader *> fonts;
    {
        std::lock_guard<std::mutex> g(g_lock);
        for (auto it = g_active.begin(); it != g_active.end();) {
            if ((*it)->type == FileType::Ttf) {
                auto *f = static_cast<FontLoader *>(*it);
                f->loads = 0;
                f->cached = false;
                if (f->sharing == 0) fonts.push_back(f);
                it = g_active.erase(it);
            } else {
                ++it;
            }
        }
    }
    for (Loader *l : fonts) delete l;
    return true;
}

namespace {
// The registry starts and stops with the engine.
const EngineHooks kHooks = {[] { LoaderMgr::init(); }, [] { LoaderMgr::term(); }};
struct Register {
    Register() { addEngineHooks(&kHooks); }
} g_register;
} // namespace

Loader *LoaderMgr::loader(const char *path, const LoaderOps &ops, bool *invalid)
{
    if (invalid) *invalid = false;
    t_reason.clear();
    if (!path || !*path) {
        if (invalid) *invalid = true;
        return nullptr;
    }
    if (Loader *l = find_path(path, true)) return l;

    FileType t = fileTypeOfExtension(extension(path));
    Loader *got = nullptr;
    if (t != FileType::Unknown && t != FileType::Mp4) {
        if (Loader *l = make(t)) {
            if (l->open(path, ops))
                got = l;
            else
                delete l;
        }
        if (!got && invalid) *invalid = true;
    } else if (t == FileType::Unknown && invalid) {
        *invalid = true;
    }
    if (!got && !named_only(t)) got = probe_all([&](Loader *l) { return l->open(path, ops); });
    if (!got) return nullptr;
    share(got, path, nullptr);
    return got;
}

Loader *LoaderMgr::loader(const char *data, uint32_t size, const char *mime, const LoaderOps &ops, bool copy)
{
    t_reason.clear();
    if (!data || size == 0) return nullptr;
    FileType t = fileTypeOfMime(mime);
    if (!copy && t != FileType::Unknown)
        if (Loader *l = find_key(t == FileType::Jpg || t == FileType::Webp ? FileType::Png : t, data)) return l;
    Loader *got = nullptr;
    if (t != FileType::Unknown) {
        if (Loader *l = make(t)) {
            if (l->open(data, size, ops, copy))
                got = l;
            else
                delete l;
        }
    }
    if (!got && !named_only(t)) got = probe_all([&](Loader *l) { return l->open(data, size, ops, copy); });
    if (!got) return nullptr;
    if (!copy && got->type != FileType::Ttf) share(got, nullptr, data);
    return got;
}

Loader *LoaderMgr::loader(const uint32_t *pixels, uint32_t w, uint32_t h, PixelSpace cs, bool copy)
{
    if (!pixels || w == 0 || h == 0) return nullptr;
    if (!copy)
        if (Loader *l = find_key(FileType::Raw, pixels)) return l;
    auto *l = new (std::nothrow) RawLoader();
    if (!l) return nullptr;
    if (!l->open(pixels, w, h, cs, copy)) {
        delete l;
        return nullptr;
    }
    if (!copy) share(l, nullptr, pixels);
    return l;
}

Loader *LoaderMgr::loader(const char *name, const char *data, uint32_t size, const char *mime, const LoaderOps &ops,
                          bool copy)
{
    if (!name || !data || size == 0) return nullptr;
    {
        std::lock_guard<std::mutex> g(g_lock);
        if (FontLoader *f = find_font(name)) {
            ++f->loads;
            return f;
        }
    }
    auto *l = new (std::nothrow) FontLoader();
    if (!l) return nullptr;
    // A font keeps its own copy of the bytes whatever the caller asked: the
    // caller's block may go while a text still draws with the font.
    // Kept by name only: unloading by path never drops a user of a data font.
    if (!l->open(data, size, ops, true) || !l->rename(name)) {
        delete l;
        return nullptr;
    }
    std::lock_guard<std::mutex> g(g_lock);
    try {
        g_active.push_back(l);
        l->cached = true;
    } catch (...) {
        delete l;
        return nullptr;
    }
    return l;
}

FontLoader *LoaderMgr::font(const char *name)
{
    if (!name) return nullptr;
    std::lock_guard<std::mutex> g(g_lock);
    FontLoader *f = find_font(name);
    if (f) ++f->sharing;
    return f;
}

FontLoader *LoaderMgr::anyfont()
{
    std::lock_guard<std::mutex> g(g_lock);
    for (Loader *l : g_active)
        if (l->type == FileType::Ttf) {
            ++l->sharing;
            return static_cast<FontLoader *>(l);
        }
    return nullptr;
}

bool LoaderMgr::retrieve(Loader *loader)
{
    if (!loader) return false;
    bool last;
    {
        std::lock_guard<std::mutex> g(g_lock);
        last = loader->close();
        if (last && loader->cached)
            for (auto it = g_active.begin(); it != g_active.end(); ++it)
                if (*it == loader) {
                    g_active.erase(it);
                    break;
                }
    }
    if (last) delete loader;
    return true;
}

bool LoaderMgr::unloadFont(const char *name)
{
    FontLoader *f;
    {
        std::lock_guard<std::mutex> g(g_lock);
        f = name ? find_font(name) : nullptr;
    }
    return f && unload(f);
}

bool LoaderMgr::retrieve(const char *path)
{
    if (!path) return false;
    // The lookup takes no user of its own: unloading by path drops one load.
    Loader *l = find_path(path, false);
    if (l && l->type == FileType::Ttf) return unload(static_cast<FontLoader *>(l));
    return retrieve(l);
}

uint32_t LoaderMgr::users(const Loader *loader)
{
    std::lock_guard<std::mutex> g(g_lock);
    return loader ? loader->sharing.load() + 1 : 0;
}

} // namespace tvg
