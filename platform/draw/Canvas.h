// The drawing operations the editor paints with, in one place so that the painters read like their
// drawing orders. Coordinates are y-down; every operation works in the current transformation.
//
// Conventions kept here and nowhere else:
// - A linear gradient at angle a runs from its first stop to its last along (cos a, sin a) in the y-down
//   space across the bounds of the shape it fills: 90 degrees top to bottom, -90 bottom to top, 0 left to
//   right, 45 top-left to bottom-right.
// - A radial gradient with relative centre (u, v) has its first stop at (midX + u*w/2, midY + v*h/2) of the
//   shape's bounds and its last stop at the shape's outer edge.
// - A shadow set with setShadow applies to everything drawn until the state is restored.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/draw/Color.h"
#include "platform/draw/Geometry.h"
#include "platform/draw/Path.h"
#include "platform/draw/Text.h"

namespace zur::draw {

class Bitmap;

enum class LineCap { Butt, Round };

class Canvas {
  public:
    virtual ~Canvas() = default;

    // Graphics state: transformation, clip, shadow.
    virtual void save() = 0;
    virtual void restore() = 0;
    virtual void translate(double dx, double dy) = 0;
    virtual void scale(double sx, double sy) = 0;
    virtual void clip(const Path& path) = 0;
    // A drop shadow under everything drawn until the matching restore: offset right and down positive,
    // blur radius, colour.
    virtual void setShadow(Point offset, double blur, Color color) = 0;

    virtual void fill(const Path& path, Color color) = 0;
    virtual void fillLinearGradient(const Path& path, const std::vector<GradientStop>& stops,
                                    double angleDegrees) = 0;
    virtual void fillRadialGradient(const Path& path, const std::vector<GradientStop>& stops,
                                    Point relativeCentre) = 0;
    virtual void stroke(const Path& path, double width, Color color, LineCap cap = LineCap::Butt) = 0;
    // One line of text with its top-left corner at `topLeft` (the box measureText gives).
    virtual void drawText(const std::string& text, const Font& font, Point topLeft, Color color,
                          double tracking) = 0;
    // The whole bitmap drawn into `destination`, source-over, opacity 1.
    virtual void drawBitmap(const Bitmap& bitmap, Rect destination) = 0;
    // Makes `rect` transparent (within the clip), so it can be drawn again from nothing.
    virtual void clearRect(Rect rect) = 0;
};

// Pixels at device resolution: the static artwork's cache and the PNG renders.
class Bitmap {
  public:
    virtual ~Bitmap() = default;
    // A transparent bitmap of whole pixels; null when it cannot be made.
    static std::shared_ptr<Bitmap> create(int pixelWidth, int pixelHeight);

    virtual int pixelWidth() const = 0;
    virtual int pixelHeight() const = 0;
    // A canvas drawing into the bitmap, one unit per pixel until scaled.
    virtual std::unique_ptr<Canvas> canvas() = 0;
    // Straight-alpha 0xAARRGGBB of one pixel (tests and golden comparisons).
    virtual uint32_t pixel(int x, int y) const = 0;
    // Writes a PNG; false on failure (nothing is left at `path` then).
    virtual bool writePng(const std::string& path) const = 0;
};

// The context the painters draw into, like a platform's "current graphics context".
class CurrentCanvas {
  public:
    // Main thread. The canvas made current by the innermost live Scope; drawing without one is a bug.
    static Canvas& get();

    class Scope {
      public:
        explicit Scope(Canvas& canvas);
        ~Scope();
        Scope(const Scope&) = delete;
        Scope& operator=(const Scope&) = delete;

      private:
        Canvas* previous_;
    };
};

}  // namespace zur::draw
