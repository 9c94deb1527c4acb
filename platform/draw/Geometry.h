// Points, sizes and rectangles of the drawing layer: doubles, origin top left, y growing downwards.
#pragma once

namespace zur::draw {

struct Point {
    double x = 0;
    double y = 0;
};

struct Size {
    double width = 0;
    double height = 0;
};

struct Rect {
    double x = 0;
    double y = 0;
    double width = 0;
    double height = 0;

    double minX() const { return x; }
    double minY() const { return y; }
    double maxX() const { return x + width; }
    double maxY() const { return y + height; }
    double midX() const { return x + width / 2; }
    double midY() const { return y + height / 2; }
    Point centre() const { return {midX(), midY()}; }
    // Grown by d on every side (d < 0 shrinks).
    Rect grownBy(double d) const { return {x - d, y - d, width + 2 * d, height + 2 * d}; }
    Rect insetBy(double d) const { return grownBy(-d); }
    Rect movedBy(double dx, double dy) const { return {x + dx, y + dy, width, height}; }
    // Minimum edges inside, maximum edges outside, as a click test wants.
    bool contains(Point p) const { return p.x >= x && p.x < x + width && p.y >= y && p.y < y + height; }
};

}  // namespace zur::draw
