/*
 * Builds outlines as a flat list of moves, lines, cubic curves and closes, and measures them. The
 * shape methods append through the four basic calls, which return the path for chaining.
 * Rectangles, rounded rectangles and ellipses with positive sizes all run clockwise on screen, so
 * a shape added with appendReversed winds the other way and can cut a hole under the nonzero
 * winding rule.
 */
#include "platform/draw/Path.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace zur::draw {

namespace {

// Control-point distance of a cubic quarter circle of radius 1 (the usual 4/3 (sqrt 2 - 1)).
constexpr double kKappa = 0.5522847498307936;

// Starts inverted, with lo above hi, so the first value sets both ends and an extent that received
// nothing can be recognised.
struct Extent {
    double lo = std::numeric_limits<double>::infinity();
    double hi = -std::numeric_limits<double>::infinity();
    void add(double v) {
        lo = std::min(lo, v);
        hi = std::max(hi, v);
    }
};

double cubicAt(double p0, double p1, double p2, double p3, double t) {
    const double s = 1 - t;
    return s * s * s * p0 + 3 * s * s * t * p1 + 3 * s * t * t * p2 + t * t * t * p3;
}

// A cubic's extremes on one axis lie at its ends or where its derivative (a quadratic) is zero.
void addCubic(Extent& e, double p0, double p1, double p2, double p3) {
    // The start point is not added here: bounds has already counted it as the end of the previous
    // element.
    e.add(p3);
    // The derivative is 3(at² + bt + c). For values 0, 1, 1, 0 a is 0, b is -2 and c is 1, so the
    // linear case gives t = 0.5 and an extreme of 0.75, well short of the control points' 1.
    const double a = -p0 + 3 * p1 - 3 * p2 + p3;
    const double b = 2 * (p0 - 2 * p1 + p2);
    const double c = p1 - p0;
    auto addAt = [&](double t) {
        if (t > 0 && t < 1) e.add(cubicAt(p0, p1, p2, p3, t));
    };
    // With a near zero the quadratic formula would divide by almost nothing, so the derivative is
    // solved as a line; if b vanishes too, there is no turning point to add.
    if (std::abs(a) < 1e-12) {
        if (std::abs(b) > 1e-12) addAt(-c / b);
        return;
    }
    const double disc = b * b - 4 * a * c;
    // Without real roots the curve never turns on this axis, and its ends are its extremes.
    if (disc < 0) return;
    const double root = std::sqrt(disc);
    addAt((-b + root) / (2 * a));
    addAt((-b - root) / (2 * a));
}

}  // namespace

Path& Path::moveTo(Point p) {
    elements_.push_back({Op::Move, {p, {}, {}}});
    return *this;
}

Path& Path::lineTo(Point p) {
    elements_.push_back({Op::Line, {p, {}, {}}});
    return *this;
}

Path& Path::curveTo(Point control1, Point control2, Point end) {
    elements_.push_back({Op::Curve, {control1, control2, end}});
    return *this;
}

Path& Path::close() {
    elements_.push_back({Op::Close, {}});
    return *this;
}

Path& Path::addRect(Rect r) {
    return moveTo({r.minX(), r.minY()})
        .lineTo({r.maxX(), r.minY()})
        .lineTo({r.maxX(), r.maxY()})
        .lineTo({r.minX(), r.maxY()})
        .close();
}

Path& Path::addRoundedRect(Rect r, double radius) {
    // Limits the radius to half the shorter side so that opposite corners cannot overlap: a 40 by
    // 10 rectangle asked for radius 8 gets 5.
    const double q = std::clamp(radius, 0.0, std::min(r.width, r.height) / 2);
    if (q <= 0) return addRect(r);
    const double k = q * kKappa;
    const double x0 = r.minX(), y0 = r.minY(), x1 = r.maxX(), y1 = r.maxY();
    moveTo({x0 + q, y0}).lineTo({x1 - q, y0});
    curveTo({x1 - q + k, y0}, {x1, y0 + q - k}, {x1, y0 + q}).lineTo({x1, y1 - q});
    curveTo({x1, y1 - q + k}, {x1 - q + k, y1}, {x1 - q, y1}).lineTo({x0 + q, y1});
    curveTo({x0 + q - k, y1}, {x0, y1 - q + k}, {x0, y1 - q}).lineTo({x0, y0 + q});
    curveTo({x0, y0 + q - k}, {x0 + q - k, y0}, {x0 + q, y0});
    return close();
}

Path& Path::addEllipse(Rect r) {
    const double cx = r.midX(), cy = r.midY();
    const double rx = r.width / 2, ry = r.height / 2;
    const double kx = rx * kKappa, ky = ry * kKappa;
    moveTo({cx + rx, cy});
    curveTo({cx + rx, cy + ky}, {cx + kx, cy + ry}, {cx, cy + ry});
    curveTo({cx - kx, cy + ry}, {cx - rx, cy + ky}, {cx - rx, cy});
    curveTo({cx - rx, cy - ky}, {cx - kx, cy - ry}, {cx, cy - ry});
    curveTo({cx + kx, cy - ry}, {cx + rx, cy - ky}, {cx + rx, cy});
    return close();
}

Path& Path::addDisk(Point centre, double radius) {
    return addEllipse({centre.x - radius, centre.y - radius, 2 * radius, 2 * radius});
}

// Walks each subpath backwards: move A, line B, curve (c1, c2, C), close becomes move C, curve
// (c2, c1, B), line A, close. Each subpath must begin with a move, and `other` must be a different
// path, as its elements are read while this one grows.
Path& Path::appendReversed(const Path& other) {
    const auto& src = other.elements_;
    size_t start = 0;
    while (start < src.size()) {
        size_t end = start + 1;
        while (end < src.size() && src[end].op != Op::Move) ++end;
        // Subpath [start, end): a move, its segments, perhaps a close.
        bool closed = false;
        std::vector<Element> segments;
        for (size_t i = start + 1; i < end; ++i) {
            if (src[i].op == Op::Close)
                closed = true;
            else
                segments.push_back(src[i]);
        }
        // endPoint(0) is the subpath's start and endPoint(k) the end of its k-th segment, so
        // segment k runs from endPoint(k - 1) to endPoint(k).
        auto endPoint = [&](size_t k) {
            const Element& e = k == 0 ? src[start] : segments[k - 1];
            return e.op == Op::Curve ? e.points[2] : e.points[0];
        };
        moveTo(endPoint(segments.size()));
        for (size_t k = segments.size(); k > 0; --k) {
            const Element& s = segments[k - 1];
            if (s.op == Op::Curve)
                curveTo(s.points[1], s.points[0], endPoint(k - 1));
            else
                lineTo(endPoint(k - 1));
        }
        if (closed) close();
        start = end;
    }
    return *this;
}

// Gives the tight box of the geometry itself, without stroke width. Points of moves count even
// when nothing is drawn from them.
Rect Path::bounds() const {
    Extent ex, ey;
    Point current;
    for (const Element& e : elements_) {
        switch (e.op) {
            case Op::Move:
            case Op::Line:
                current = e.points[0];
                ex.add(current.x);
                ey.add(current.y);
                break;
            case Op::Curve:
                addCubic(ex, current.x, e.points[0].x, e.points[1].x, e.points[2].x);
                addCubic(ey, current.y, e.points[0].y, e.points[1].y, e.points[2].y);
                current = e.points[2];
                break;
            case Op::Close:
                break;
        }
    }
    // No point was seen, so the infinities must not reach the subtraction; the result is an
    // all-zero rectangle.
    if (ex.lo > ex.hi) return {};
    return {ex.lo, ey.lo, ex.hi - ex.lo, ey.hi - ey.lo};
}

}  // namespace zur::draw
