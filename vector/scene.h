#pragma once
// A scene: an ordered group of paints drawn as one, with effects applied to
// the drawn result. The scene holds a reference to each child.

#include <vector>

#include "vector/effects.h"
#include "vector/paint.h"

namespace tvg {

class Scene : public Paint {
public:
    Scene() = default;
    ~Scene() override;

    Type type() const override { return Type::Scene; }
    void draw(RenderContext &ctx, const Matrix &m) override;
    void bounds(const Matrix &m, Bounds &b) const override;
    Paint *duplicateContent() const override;
    bool visitChildren(const std::function<bool(Paint *)> &fn) override;

    Tvg_Result add(Paint *p);
    Tvg_Result insert(Paint *p, Paint *before); // before null: at the end
    Tvg_Result remove(Paint *p);                // null: every child
    const std::vector<Paint *> &children() const { return kids; }

    std::vector<Effect> effects;

private:
    std::vector<Paint *> kids;
};

} // namespace tvg
