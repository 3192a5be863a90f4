#pragma once
// A picture: content from a loader (raster image, raw pixels, SVG, Lottie)
// drawn at its natural size or a size given, placed by a normalised origin
// (0, 0 top-left .. 1, 1 bottom-right). Pictures of one shared loader draw
// the same content. With the accessible flag set before an SVG loads, the
// elements of the SVG that carry an id become child paints for the accessor
// walk (each drawn alone when used; changing them leaves the picture as it is).

#include <memory>
#include <string>
#include <vector>

#include "vector/loader.h"
#include "vector/paint.h"

namespace tvg {

class Picture : public Paint {
public:
    Picture() = default;
    ~Picture() override;

    Type type() const override { return Type::Picture; }
    void draw(RenderContext &ctx, const Matrix &m) override;
    void bounds(const Matrix &m, Bounds &b) const override;
    Paint *duplicateContent() const override;
    bool visitChildren(const std::function<bool(Paint *)> &fn) override;

    Tvg_Result load(const char *path);
    Tvg_Result load(const char *data, uint32_t size, const char *mime, const char *rpath, bool copy);
    Tvg_Result load(const uint32_t *data, uint32_t w, uint32_t h, Tvg_Colorspace cs, bool copy);

    Tvg_Result setSize(float w, float h);
    bool getSize(float *w, float *h) const; // false without content
    void setOrigin(float x, float y) { ox = x, oy = y; }
    void getOrigin(float *x, float *y) const { *x = ox, *y = oy; }
    Tvg_Filter_Method filter = TVG_FILTER_METHOD_BILINEAR;
    bool accessible = false;
    // The paint of an SVG element by id (the djb2 hash of its id text).
    Paint *element(uint32_t id);

    Loader *content() const { return loader; }
    const void *resolver = nullptr; // asset resolver handed to the loaders

protected:
    Tvg_Result take(Loader *l);
    void drawContent(cairo_t *cr, float dw, float dh);
    Loader *loader = nullptr;
    float sw = 0, sh = 0; // size given; 0 = natural
    float ox = 0, oy = 0;

private:
    void buildElements();
    std::vector<Paint *> elements;
    bool elementsBuilt = false;
    std::shared_ptr<const Picture *> self; // what the elements know of this picture
};

} // namespace tvg
