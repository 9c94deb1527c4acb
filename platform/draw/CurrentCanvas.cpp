#include "platform/draw/Canvas.h"

namespace zur::draw {

namespace {

// What a painter gets when no canvas is current: it draws nothing rather than crash the host.
class NullCanvas final : public Canvas {
  public:
    void save() override {}
    void restore() override {}
    void translate(double, double) override {}
    void scale(double, double) override {}
    void clip(const Path&) override {}
    void setShadow(Point, double, Color) override {}
    void fill(const Path&, Color) override {}
    void fillLinearGradient(const Path&, const std::vector<GradientStop>&, double) override {}
    void fillRadialGradient(const Path&, const std::vector<GradientStop>&, Point) override {}
    void stroke(const Path&, double, Color, LineCap) override {}
    void drawText(const std::string&, const Font&, Point, Color, double) override {}
    void drawBitmap(const Bitmap&, Rect) override {}
};

Canvas* current = nullptr;

}  // namespace

Canvas& CurrentCanvas::get() {
    static NullCanvas none;
    return current ? *current : none;
}

CurrentCanvas::Scope::Scope(Canvas& canvas) : previous_(current) {
    current = &canvas;
}

CurrentCanvas::Scope::~Scope() {
    current = previous_;
}

}  // namespace zur::draw
