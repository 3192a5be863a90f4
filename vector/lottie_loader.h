#pragma once
// Lottie animations. The loader checks the document (lottie_limits) and
// keeps the animation's state (the frame shown, the playback segment); the
// renderer process (render_process.h) holds it in rlottie and renders the
// frames asked for into the shared pixels, which the loader keeps and draws
// scaled to the picture. The renderer is shared with other documents
// (render_pool.h), which keeps the animation's text and slot here to load
// it again in a new renderer when that one fails for another document's
// sake. An animation that keeps failing its renderer (render_pool.h) is
// marked failed: it draws nothing from then on, and a WARN line gives the
// reason and names the document.
// Image assets that name a file are read by the renderer through the stream
// layer and handed to rlottie inline; names that are absolute or climb with
// ".." are refused, and a data load without a resource directory resolves no
// file at all.

#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "vector/loader.h"
#include "vector/render_pool.h"

namespace tvg {

struct LottieMarker {
    std::string name;
    float begin, end;
};

class LottieLoader : public Loader {
public:
    LottieLoader();
    ~LottieLoader() override;
    bool open(const char *path, const LoaderOps &ops) override;
    bool open(const char *data, uint32_t size, const LoaderOps &ops, bool copy) override;
    bool draw(cairo_t *cr, float dw, float dh, bool nearest) override;

    float totalFrame() const; // frames of the segment in play
    float curFrame() const { return frame; }
    float duration() const; // seconds of the segment in play
    float frameRate() const { return fps; }
    // Frame within the segment; false when it is out of range or unchanged.
    bool setFrame(float f);
    bool segment(float begin, float end);
    void getSegment(float *begin, float *end) const;
    bool segment(const char *marker); // a marker's range; null = the whole animation
    const std::vector<LottieMarker> &markerList() const { return markers; }

    // Slots: a slot text maps slot ids to property values
    // ({"id": {"p": {...}}}); applying it puts each value in place of every
    // property marked with that "sid" and rebuilds the animation. Applying
    // nothing (null) restores the original values.
    bool applySlot(const char *slot);
    static bool validSlot(const char *slot);
    // The text of a document with a slot applied to it (null: as it is);
    // false when the slot text is not one.
    static bool slotted(const std::string &source, const char *slot, std::string *out);
    bool failed() const { return broken; }

    // What the image assets of one animation may take: pixels in all, and
    // bytes (4 a pixel, what the animation keeps of them decoded).
    struct AssetBudget {
        uint64_t pixels = kMaxImagePixels;
        uint64_t bytes = UINT64_MAX;
        uint64_t usedPixels = 0; // what the assets read so far take
        std::string why;         // the reason when they take too much
    };
    // Rewrites a Lottie text so that image assets carry their pixels inline:
    // each file (read from `dir`) or inline data: URL is decoded here (PNG or
    // JPEG) and written again as a plain PNG; nothing when the name is
    // refused, there is no directory or the image does not decode. Each
    // image's size is read from its header and counted against `budget`
    // before it is decoded. False when the text is not well-formed JSON or
    // the images need more than the budget (the reason in budget->why).
    static bool inlineAssets(const std::string &json, const char *dir, std::string *out, AssetBudget *budget = nullptr);
    // Largest image asset, and largest sum of an animation's image assets, in pixels.
    static constexpr uint64_t kMaxImagePixels = 16u << 20;
    // The bytes later loads on this thread may give to decoded image assets
    // (see tvg_lottie_set_asset_room), and what this animation's take.
    static void setAssetRoom(size_t bytes);
    size_t assetBytes() const { return assets; }

private:
    bool parse(std::string json, const char *dir, const char *path);
    bool loaded() const { return frames > 0; }
    void fail();
    std::unique_ptr<RenderDocument> doc;
    bool broken = false;
    std::vector<LottieMarker> markers;
    size_t assets = 0; // bytes of the decoded image assets
    float frames = 0, fps = 30;
    float segBegin = 0, segEnd = 0;
    float frame = 0;
    // The last rendered frame (in the renderer's shared pixels).
    int cacheW = 0, cacheH = 0;
    long cacheFrame = -1;
    std::mutex lock;
};

} // namespace tvg
