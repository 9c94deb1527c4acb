#pragma once

#include "platform/draw/Canvas.h"

namespace zur::draw {

// What a painter gets when no canvas is current: it draws nothing rather than take the host down.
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
    void clearRect(Rect) override {}
};

}  // namespace zur::draw
