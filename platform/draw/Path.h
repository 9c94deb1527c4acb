// A device-independent path: what the painters build and a canvas fills, strokes or clips to.
#pragma once

#include <vector>

#include "platform/draw/Geometry.h"

namespace zur::draw {

class Path {
  public:
    enum class Op { Move, Line, Curve, Close };
    struct Element {
        Op op;
        Point points[3];  // Move/Line: [0]; Curve: control 1, control 2, end
    };

    Path& moveTo(Point p);
    Path& lineTo(Point p);
    Path& curveTo(Point control1, Point control2, Point end);
    Path& close();

    // Closed subpaths, each starting at its own move.
    Path& addRect(Rect r);
    Path& addRoundedRect(Rect r, double radius);  // radius clamped to half the shorter side
    Path& addEllipse(Rect r);                     // the ellipse inscribed in r
    Path& addDisk(Point centre, double radius);   // the circle inscribed in (c - r, c - r, 2r, 2r)
    // Appends `other` traversed backwards, so that a fill of an outer shape with a reversed inner one
    // (non-zero winding) paints only the ring between them.
    Path& appendReversed(const Path& other);

    static Path rect(Rect r) { return Path().addRect(r); }
    static Path roundedRect(Rect r, double radius) { return Path().addRoundedRect(r, radius); }
    static Path ellipse(Rect r) { return Path().addEllipse(r); }
    static Path disk(Point centre, double radius) { return Path().addDisk(centre, radius); }
    static Path segment(Point from, Point to) { return Path().moveTo(from).lineTo(to); }

    // The smallest rectangle holding every point of the path (gradients span it).
    Rect bounds() const;
    bool empty() const { return elements_.empty(); }
    const std::vector<Element>& elements() const { return elements_; }

  private:
    std::vector<Element> elements_;
};

}  // namespace zur::draw
