// Lottie animations on rlottie.
#include "vector/lottie_loader.h"

#include <math.h>

#include <algorithm>
#include <stdlib.h>
#include <string.h>
#include <zlib.h>

#include "base/digest.h"
#include "base/image_decode.h"
#include "base/log.h"
#include "vector/lottie_limits.h"
#include "vector/render_wire.h"

namespace tvg {

namespace {

constexpr int kMaxDepth = 256;
// Largest frame the loader renders, per side and in all; a picture drawn
// larger is rendered at this resolution and scaled up.
constexpr int kMaxSide = 4096;
constexpr long kMaxPixels = 1l << 22;

// What loads on this thread may give to decoded image assets.
thread_local size_t assetRoom = SIZE_MAX;

// A bounded JSON reader that only finds its way through the text.
struct Json {
    const std::string &s;
    size_t i = 0;

    explicit Json(const std::string &text) : s(text) {}
    void ws()
    {
        while (i < s.size() && (s[i] == ' ' || s[i] == '\t' || s[i] == '\n' || s[i] == '\r')) ++i;
    }
    bool at(char c)
    {
        ws();
        return i < s.size() && s[i] == c;
    }
    // A string; [b, e) spans its raw content between the quotes.
    bool string(size_t *b, size_t *e)
    {
        if (!at('"')) return false;
        *b = ++i;
        while (i < s.size() && s[i] != '"') {
            if (s[i] == '\\') ++i;
            ++i;
        }
        if (i >= s.size()) return false;
        *e = i++;
        return true;
    }
    bool literal(const char *w)
    {
        size_t n = strlen(w);
        if (s.compare(i, n, w) != 0) return false;
        i += n;
        return true;
    }
    bool number()
    {
        size_t b = i;
        while (i < s.size() && strchr("+-0123456789.eE", s[i])) ++i;
        return i > b;
    }
    // The members of the object at '{': member(kb, ke) gets the key's raw
    // content and reads the value that follows. Ends past the '}'.
    template <class Member> bool object(Member member)
    {
        if (!at('{')) return false;
        ++i;
        if (at('}')) return ++i, true;
        for (;;) {
            size_t kb, ke;
            if (!string(&kb, &ke) || !at(':')) return false;
            ++i;
            if (!member(kb, ke)) return false;
            if (at(',')) {
                ++i;
                continue;
            }
            if (at('}')) return ++i, true;
            return false;
        }
    }
    // The items of the array at '[': item() reads each. Ends past the ']'.
    template <class Item> bool array(Item item)
    {
        if (!at('[')) return false;
        ++i;
        if (at(']')) return ++i, true;
        for (;;) {
            if (!item()) return false;
            if (at(',')) {
                ++i;
                continue;
            }
            if (at(']')) return ++i, true;
            return false;
        }
    }
    bool value(int depth)
    {
        if (depth > kMaxDepth) return false;
        ws();
        if (i >= s.size()) return false;
        size_t b, e;
        switch (s[i]) {
        case '"': return string(&b, &e);
        case '{': return object([&](size_t, size_t) { return value(depth + 1); });
        case '[': return array([&] { return value(depth + 1); });
        case 't': return literal("true");
        case 'f': return literal("false");
        case 'n': return literal("null");
        default: return number();
        }
    }
};

struct Edit {
    size_t at, len;
    std::string text;
};

// The plain text of a JSON string's raw content; false for escapes other
// than \/ \\ \" (no asset name needs them).
bool unescape(const std::string &s, size_t b, size_t e, std::string *out)
{
    out->clear();
    for (size_t k = b; k < e; ++k) {
        char c = s[k];
        if (c == '\\') {
            if (++k >= e) return false;
            c = s[k];
            if (c != '/' && c != '\\' && c != '"') return false;
        }
        out->push_back(c);
    }
    return true;
}

void put32(std::string &s, uint32_t v)
{
    for (int k = 3; k >= 0; k--) s += (char)(v >> (8 * k));
}

void chunk(std::string &png, const char *type, const std::string &body)
{
    put32(png, (uint32_t)body.size());
    std::string tb = type + body;
    png += tb;
    put32(png, (uint32_t)crc32(0, (const Bytef *)tb.data(), (uInt)tb.size()));
}

// Counts an image of w x h pixels against the budget; false (the reason
// kept) when the animation's images would take more.
bool afford(uint64_t w, uint64_t h, LottieLoader::AssetBudget *budget)
{
    if (!budget) return true;
    budget->usedPixels += w * h;
    if (budget->usedPixels > budget->pixels)
        budget->why = "image assets hold more than " + std::to_string(budget->pixels) + " pixels";
    else if (budget->usedPixels * 4 > budget->bytes)
        budget->why = "image assets need " + std::to_string(budget->usedPixels * 4) + " bytes, " +
                      std::to_string(budget->bytes) + " left in the cart's memory";
    return budget->why.empty();
}

// An image asset as the animation library gets it: the file is decoded here
// (PNG or JPEG within the size limits) and handed over as a plain RGBA PNG
// written here, so no byte of the cart's file reaches the library's own
// decoder. "data:," (no image) for anything else. Its size, from its header,
// is counted against the budget first: "" when that refuses it.
std::string image_url(const uint8_t *bytes, size_t size, LottieLoader::AssetBudget *budget)
{
    static const std::string none = "data:,";
    uint32_t iw = 0, ih = 0;
    if (!kavoz_image_info(bytes, size, &iw, &ih) || (uint64_t)iw * ih > LottieLoader::kMaxImagePixels) return none;
    if (!afford(iw, ih, budget)) return std::string();
    kavoz_image_pixels px;
    if (!kavoz_image_decode(bytes, size, LottieLoader::kMaxImagePixels, 4, &px)) return none;
    std::string raw;
    size_t row = (size_t)px.width * 4;
    raw.reserve((row + 1) * px.height);
    for (uint32_t y = 0; y < px.height; y++) {
        raw += '\0'; // no filter
        raw.append((const char *)px.data + y * row, row);
    }
    uint32_t w = px.width, h = px.height;
    kavoz_image_free(&px);
    uLongf zn = compressBound((uLong)raw.size());
    std::string z(zn, '\0');
    if (compress2((Bytef *)&z[0], &zn, (const Bytef *)raw.data(), (uLong)raw.size(), 1) != Z_OK) return none;
    z.resize(zn);
    std::string ihdr;
    put32(ihdr, w);
    put32(ihdr, h);
    ihdr += std::string("\x08\x06\x00\x00\x00", 5); // 8-bit RGBA, no interlace
    std::string png = "\x89PNG\r\n\x1a\n";
    chunk(png, "IHDR", ihdr);
    chunk(png, "IDAT", z);
    chunk(png, "IEND", "");
    size_t n = 0;
    char *b64 = kavoz_util_b64_encode(png.data(), png.size(), &n);
    if (!b64) return none;
    std::string url = "data:image/png;base64," + std::string(b64, n);
    free(b64);
    return url;
}

// An inline data: URL of base64 bytes, passed through image_url.
std::string inline_url(const std::string &url, LottieLoader::AssetBudget *budget)
{
    size_t comma = url.find(',');
    if (comma == std::string::npos || comma < 7 || url.compare(comma - 7, 7, ";base64") != 0) return "data:,";
    size_t n = 0;
    uint8_t *bytes = kavoz_util_b64_decode(url.data() + comma + 1, url.size() - comma - 1, &n);
    if (!bytes) return "data:,";
    std::string out = image_url(bytes, n, budget);
    free(bytes);
    return out;
}

// The bytes of an asset file as a data: URL, or "data:," when the name is
// refused or the file cannot be read.
std::string asset_url(const char *dir, const std::string &name, LottieLoader::AssetBudget *budget)
{
    static const std::string none = "data:,";
    if (!dir || !*dir || name.empty() || name[0] == '/' || name.find("..") != std::string::npos ||
        name.find('\\') != std::string::npos || name.find(':') != std::string::npos)
        return none;
    std::string path = std::string(dir) + "/" + name;
    uint32_t size = 0;
    uint8_t *bytes = Loader::readFile(path.c_str(), &size, false);
    if (!bytes) return none;
    std::string url = image_url(bytes, size, budget);
    free(bytes);
    return url;
}

// One image asset object starting at '{'; records its edits. False for bad
// JSON or an image the budget refuses.
bool asset(Json &j, const char *dir, std::vector<Edit> *edits, LottieLoader::AssetBudget *budget)
{
    size_t open = j.i;
    struct Span {
        bool set = false;
        size_t b = 0, e = 0; // the whole value
        bool str = false;
        size_t sb = 0, se = 0; // string content
    } u, p, e;
    bool ok = j.object([&](size_t kb, size_t ke) {
        std::string key = j.s.substr(kb, ke - kb);
        Span *sp = key == "u" ? &u : key == "p" ? &p : key == "e" ? &e : nullptr;
        j.ws();
        size_t vb = j.i;
        if (sp && j.at('"')) {
            sp->str = j.string(&sp->sb, &sp->se);
            if (!sp->str) return false;
        } else if (!j.value(2)) {
            return false;
        }
        if (sp) {
            sp->set = true;
            sp->b = vb;
            sp->e = j.i;
        }
        return true;
    });
    if (!ok) return false;
    if (!p.set && !u.set) return true; // a precomposition
    std::string uname, pname;
    bool named = u.str && p.str && unescape(j.s, u.sb, u.se, &uname) && unescape(j.s, p.sb, p.se, &pname);
    bool inline_data = named && pname.compare(0, 5, "data:") == 0;
    std::string url = inline_data ? inline_url(pname, budget)
                      : named     ? asset_url(dir, uname + pname, budget)
                                  : "data:,";
    if (url.empty()) return false;
    if (u.set) edits->push_back({u.b, u.e - u.b, "\"\""});
    if (p.set)
        edits->push_back({p.b, p.e - p.b, "\"" + url + "\""});
    else
        edits->push_back({open + 1, 0, "\"p\":\"" + url + "\","});
    if (e.set)
        edits->push_back({e.b, e.e - e.b, "1"});
    else
        edits->push_back({open + 1, 0, "\"e\":1,"});
    return true;
}

// The bounded check before rlottie reads a document; the reason is logged.
bool within_limits(const std::string &text)
{
    std::string why;
    if (lottie_within_limits(text.data(), text.size(), &why)) return true;
    setLoadReason("lottie refused: " + why);
    return false;
}

} // namespace

bool LottieLoader::inlineAssets(const std::string &json, const char *dir, std::string *out, AssetBudget *budget)
{
    Json j(json);
    std::vector<Edit> edits;
    bool ok = j.object([&](size_t kb, size_t ke) {
        if (json.compare(kb, ke - kb, "assets") == 0 && j.at('['))
            return j.array([&] { return j.at('{') ? asset(j, dir, &edits, budget) : j.value(2); });
        return j.value(1);
    });
    if (!ok) return false;
    j.ws();
    if (j.i != json.size()) return false;
    // Edits are in text order except two inserts at one object's start; apply from the back.
    std::stable_sort(edits.begin(), edits.end(), [](const Edit &a, const Edit &b) { return a.at < b.at; });
    *out = json;
    for (auto it = edits.rbegin(); it != edits.rend(); ++it) out->replace(it->at, it->len, it->text);
    return true;
}

namespace {

struct Marked {
    size_t b, e; // the object's text
    std::string sid;
};

// Every object that carries a "sid" string, outermost first in text order.
bool find_marked(Json &j, int depth, std::vector<Marked> *out)
{
    if (depth > kMaxDepth) return false;
    if (j.at('{')) {
        size_t b = j.i;
        std::string sid;
        size_t count = out->size();
        bool ok = j.object([&](size_t kb, size_t ke) {
            size_t vb, ve;
            if (j.s.compare(kb, ke - kb, "sid") == 0 && j.at('"')) {
                if (!j.string(&vb, &ve)) return false;
                sid = j.s.substr(vb, ve - vb);
                return true;
            }
            return find_marked(j, depth + 1, out);
        });
        if (!ok) return false;
        if (!sid.empty()) {
            out->resize(count); // the marked object replaces whatever it holds
            out->push_back({b, j.i, sid});
        }
        return true;
    }
    if (j.at('[')) return j.array([&] { return find_marked(j, depth + 1, out); });
    return j.value(depth);
}

// The slot text's values: id -> the text of its "p" object.
bool slot_values(const std::string &slot, std::vector<std::pair<std::string, std::string>> *out)
{
    Json j(slot);
    bool ok = j.object([&](size_t kb, size_t ke) {
        if (!j.at('{')) return false;
        std::string id = slot.substr(kb, ke - kb);
        std::string value;
        bool members = j.object([&](size_t pb, size_t pe) {
            j.ws();
            size_t vb = j.i;
            if (!j.value(2)) return false;
            if (slot.compare(pb, pe - pb, "p") == 0 && slot[vb] == '{') value = slot.substr(vb, j.i - vb);
            return true;
        });
        if (!members) return false;
        if (!value.empty()) out->emplace_back(id, value);
        return true;
    });
    if (!ok) return false;
    j.ws();
    return j.i == slot.size();
}

} // namespace

bool LottieLoader::validSlot(const char *slot)
{
    std::vector<std::pair<std::string, std::string>> values;
    return slot && slot_values(slot, &values) && !values.empty();
}

bool LottieLoader::slotted(const std::string &source, const char *slot, std::string *out)
{
    *out = source;
    if (!slot) return true;
    std::vector<std::pair<std::string, std::string>> values;
    std::vector<Marked> marked;
    Json j(source);
    if (!slot_values(slot, &values) || !find_marked(j, 0, &marked)) return false;
    for (auto it = marked.rbegin(); it != marked.rend(); ++it)
        for (auto &v : values)
            if (v.first == it->sid) {
                // The slot's value, still marked, so a later slot finds it again.
                size_t first = v.second.find_first_not_of(" \t\r\n", 1);
                std::string repl = "{\"sid\":\"" + it->sid + "\"" +
                                   (v.second[first] == '}' ? std::string("}") : "," + v.second.substr(1));
                out->replace(it->b, it->e - it->b, repl);
                break;
            }
    return true;
}

bool LottieLoader::applySlot(const char *slot)
{
    std::lock_guard<std::mutex> g(lock);
    if (!doc || (slot && !validSlot(slot))) return false;
    Writer req;
    req.put<uint8_t>(slot ? 1 : 0);
    req.str(slot ? slot : "", slot ? strlen(slot) : 0);
    uint32_t status;
    std::string reply;
    if (!doc->call(RENDER_SLOT_LOTTIE, req.out, RenderProcess::kLoadMs, &status, &reply)) {
        if (doc->failed()) fail();
        return false;
    }
    if (status != RENDER_OK) {
        // The renderer's words, at most a line of them.
        if (status == RENDER_REFUSED && !reply.empty()) setLoadReason(reply.substr(0, 200));
        return false;
    }
    // Applied again should the animation be loaded in another renderer.
    doc->keep(slot ? (uint32_t)RENDER_SLOT_LOTTIE : 0u, slot ? std::move(req.out) : std::string());
    cacheFrame = -1;
    return true;
}

void LottieLoader::fail()
{
    doc->warn("lottie");
    doc.reset();
    broken = true;
    cacheFrame = -1;
}

LottieLoader::LottieLoader() : Loader(FileType::Lottie) {}

void LottieLoader::setAssetRoom(size_t bytes) { assetRoom = bytes; }

LottieLoader::~LottieLoader() = default;

bool LottieLoader::parse(std::string json, const char *dir, const char *path)
{
    // The document's structure first; its images are read by their headers
    // and decoded in the renderer, within the room given.
    if (!within_limits(json)) return false;
    if (json.size() > kRenderMaxBody - 4096) return false;
    Writer req;
    req.put<uint64_t>(assetRoom);
    req.str(dir ? dir : "", dir ? strlen(dir) : 0);
    req.str(json);
    std::string name = documentName(path, json.size());
    json.clear();
    doc.reset(new (std::nothrow) RenderDocument(RENDER_LOAD_LOTTIE, std::move(req.out), std::move(name)));
    if (!doc) return false;
    uint32_t status;
    std::string reply;
    if (!doc->load(&status, &reply)) {
        if (doc->failed()) fail();
        doc.reset();
        return false;
    }
    if (status != RENDER_OK) {
        doc.reset();
        // The renderer's words, at most a line of them.
        if (status == RENDER_REFUSED && !reply.empty()) setLoadReason(reply.substr(0, 200));
        return false;
    }
    Reader r(reply);
    double iw = r.get<double>(), ih = r.get<double>(), total = r.get<double>(), rate = r.get<double>();
    uint64_t bytes = r.get<uint64_t>();
    uint32_t n = r.get<uint32_t>();
    auto fine = [](double v) { return v > 0 && v < 1e7; };
    if (!r.ok || !fine(iw) || !fine(ih) || !fine(total) || !fine(rate) || bytes > (uint64_t)kMaxImagePixels * 4 ||
        n > 100000) {
        doc.reset();
        return false;
    }
    for (uint32_t i = 0; i < n && r.ok; ++i) {
        std::string name = r.str();
        double b = r.get<double>(), e = r.get<double>();
        if (isfinite(b) && isfinite(e)) markers.push_back({name, (float)b, (float)e});
    }
    if (!r.ok) {
        markers.clear();
        doc.reset();
        return false;
    }
    assets = (size_t)bytes;
    w = (float)iw;
    h = (float)ih;
    frames = (float)total;
    fps = (float)rate;
    segBegin = 0;
    segEnd = frames;
    return true;
}

bool LottieLoader::open(const char *path, const LoaderOps &ops)
{
    if (ops.kind != LOADER_KIND_PICTURE || doc || broken || !path) return false;
    uint32_t size = 0;
    uint8_t *text = readFile(path, &size, true);
    if (!text) return false;
    std::string json((const char *)text, size);
    free(text);
    std::string dir = path;
    size_t slash = dir.rfind('/');
    dir = slash == std::string::npos ? std::string(".") : dir.substr(0, slash == 0 ? 1 : slash);
    return parse(std::move(json), dir.c_str(), path);
}

bool LottieLoader::open(const char *data, uint32_t size, const LoaderOps &ops, bool copy)
{
    if (ops.kind != LOADER_KIND_PICTURE || doc || broken || !data || size == 0) return false;
    // The renderer keeps its own model: the caller's bytes are read here once.
    return parse(std::string(data, size), ops.rpath, nullptr);
}

float LottieLoader::totalFrame() const { return segEnd - segBegin; }

float LottieLoader::duration() const { return fps > 0 ? totalFrame() / fps : 0; }

bool LottieLoader::setFrame(float f)
{
    if (!loaded() || !(f >= 0) || f > totalFrame()) return false;
    if (f == frame) return false;
    frame = f;
    return true;
}

bool LottieLoader::segment(float begin, float end)
{
    if (!loaded() || !(begin >= 0) || !(end <= frames) || !(begin < end)) return false;
    segBegin = begin;
    segEnd = end;
    if (frame > end - begin) frame = end - begin;
    return true;
}

void LottieLoader::getSegment(float *begin, float *end) const
{
    if (begin) *begin = segBegin;
    if (end) *end = segEnd;
}

bool LottieLoader::segment(const char *marker)
{
    if (!loaded()) return false;
    if (!marker) return segment(0, frames);
    for (auto &m : markers)
        if (m.name == marker) return segment(m.begin, m.end < frames ? m.end : frames);
    return false;
}

bool LottieLoader::draw(cairo_t *cr, float dw, float dh, bool nearest)
{
    if (!(dw > 0) || !(dh > 0)) return false;
    // Rendered at the resolution the picture reaches on the target.
    double sx = dw, sy = 0, tx = 0, ty = dh;
    cairo_user_to_device_distance(cr, &sx, &sy);
    cairo_user_to_device_distance(cr, &tx, &ty);
    auto side = [](double d) {
        d = ceil(d);
        return !(d >= 1) ? 1 : d > kMaxSide ? kMaxSide : (int)d; // NaN and huge sizes too
    };
    int pw = side(hypot(sx, sy)), ph = side(hypot(tx, ty));
    if ((long)pw * ph > kMaxPixels) {
        double k = sqrt((double)kMaxPixels / ((double)pw * ph));
        pw = pw * k < 1 ? 1 : (int)(pw * k);
        ph = ph * k < 1 ? 1 : (int)(ph * k);
    }
    std::lock_guard<std::mutex> g(lock);
    if (!doc) return false;
    // rlottie shows whole frames: the nearest one.
    long f = lround(segBegin + frame);
    if (f >= (long)frames) f = (long)frames - 1;
    if (f < 0) f = 0;
    if (f == cacheFrame && pw == cacheW && ph == cacheH) {
        doc->still();
    } else {
        // Rendered into pixels not shown: while the frame is not whole, the last one shows.
        uint64_t offset;
        if (!doc->drawTarget((size_t)pw * ph * 4, &offset)) return false;
        cacheFrame = -1;
        Writer req;
        req.put<uint64_t>(offset);
        req.put<uint32_t>((uint32_t)f);
        req.put<int32_t>(pw);
        req.put<int32_t>(ph);
        uint32_t status;
        std::string reply;
        if (!doc->call(RENDER_FRAME_LOTTIE, req.out, RenderProcess::kDrawMs, &status, &reply)) {
            if (doc->failed()) {
                fail();
                return false;
            }
            // Tried again at the next draw; meanwhile the frame it last had drawn, at this size.
        } else if (status != RENDER_OK) {
            doc->hide();
            return false;
        } else {
            doc->showDrawn();
            cacheW = pw;
            cacheH = ph;
            cacheFrame = f;
        }
    }
    const uint32_t *cache = doc->shown();
    if (!cache) return false;
    cairo_surface_t *s =
        cairo_image_surface_create_for_data((unsigned char *)cache, CAIRO_FORMAT_ARGB32, cacheW, cacheH, cacheW * 4);
    cairo_save(cr);
    cairo_scale(cr, dw / cacheW, dh / cacheH);
    cairo_set_source_surface(cr, s, 0, 0);
    cairo_pattern_set_extend(cairo_get_source(cr), CAIRO_EXTEND_PAD);
    cairo_rectangle(cr, 0, 0, cacheW, cacheH);
    cairo_fill(cr);
    cairo_restore(cr);
    cairo_surface_destroy(s);
    return true;
}

} // namespace tvg
