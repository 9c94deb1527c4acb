// The drawing layer on Cairo. It draws on any cairo_t: a bitmap's image surface here, a window's surface
// later. Drop shadows scale with the transformation, like everything else drawn: an offset of 5 and a
// blur of 8 look the same at every UI and backing scale, so a cache rendered at twice the pixels is the
// same picture at twice the resolution.
#pragma once

#include <cairo.h>

#include <functional>
#include <vector>

#include "platform/draw/Canvas.h"

namespace zur::draw {

class CairoCanvas final : public Canvas {
  public:
    // Draws on `cr` (referenced for the canvas's lifetime) in its current transformation.
    explicit CairoCanvas(cairo_t* cr);
    ~CairoCanvas() override;
    CairoCanvas(const CairoCanvas&) = delete;
    CairoCanvas& operator=(const CairoCanvas&) = delete;

    void save() override;
    void restore() override;
    void translate(double dx, double dy) override;
    void scale(double sx, double sy) override;
    void clip(const Path& path) override;
    void setShadow(Point offset, double blur, Color color) override;

    void fill(const Path& path, Color color) override;
    void fillLinearGradient(const Path& path, const std::vector<GradientStop>& stops,
                            double angleDegrees) override;
    void fillRadialGradient(const Path& path, const std::vector<GradientStop>& stops,
                            Point relativeCentre) override;
    void stroke(const Path& path, double width, Color color, LineCap cap) override;
    void drawText(const std::string& text, const Font& font, Point topLeft, Color color,
                  double tracking) override;
    void drawBitmap(const Bitmap& bitmap, Rect destination) override;
    void clearRect(Rect rect) override;

  private:
    struct Shadow {
        bool on = false;
        Point offset;
        double blur = 0;
        Color color;
    };
    using Operation = std::function<void(cairo_t*)>;

    // Runs `op` on the context, casting the current shadow first when one is set.
    void paint(const Operation& op);
    void castShadow(const Operation& op, const Shadow& shadow);

    cairo_t* cr_;
    std::vector<Shadow> shadows_ = std::vector<Shadow>(1);
};

}  // namespace zur::draw
