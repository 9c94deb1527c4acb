// A canvas that paints nothing and remembers every operation with its geometry already transformed into
// the canvas's base space, so drawing code can be checked against the numbers it was meant to draw.
#pragma once

#include <string>
#include <vector>

#include "platform/draw/Canvas.h"

namespace zur::draw {

class RecordingCanvas final : public Canvas {
  public:
    enum class Kind { Fill, LinearGradient, RadialGradient, Stroke, Text, Bitmap, Clip };

    struct Shadow {
        bool on = false;
        Point offset;
        double blur = 0;
        Color color;
    };

    struct Record {
        Kind kind = Kind::Fill;
        Path path;    // transformed; empty for text and bitmaps
        Rect bounds;  // of the path, the text box or the bitmap's destination, transformed
        Color color;  // fills, strokes, text
        std::vector<GradientStop> stops;
        double angle = 0;      // linear gradients, degrees
        Point relativeCentre;  // radial gradients
        double width = 0;      // strokes, scaled
        LineCap cap = LineCap::Butt;
        std::string text;
        Font font;  // size scaled
        double tracking = 0;
        Shadow shadow;      // in effect, as given (not scaled)
        int clipDepth = 0;  // clips in effect
    };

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
    void clearRect(Rect) override {}

    const std::vector<Record>& records() const { return records_; }
    std::vector<Record> of(Kind kind) const;
    void clear() { records_.clear(); }

  private:
    // x' = a x + c y + e, y' = b x + d y + f
    struct Transform {
        double a = 1, b = 0, c = 0, d = 1, e = 0, f = 0;
        Point apply(Point p) const { return {a * p.x + c * p.y + e, b * p.x + d * p.y + f}; }
        double scale() const;
    };
    struct State {
        Transform transform;
        Shadow shadow;
        int clipDepth = 0;
    };

    Path transformed(const Path& path) const;
    Record begin(Kind kind) const;

    std::vector<State> states_ = std::vector<State>(1);
    std::vector<Record> records_;
};

}  // namespace zur::draw
