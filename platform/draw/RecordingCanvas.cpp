/*
 * Keeps a stack of drawing states, each holding a transform, a shadow and a clip depth, beside a
 * flat list of records. Each drawing call asks begin() for a record stamped with the current
 * shadow and clip depth, maps its geometry through the top transform and appends the result. State
 * changes therefore affect later records only, and restore() never alters what is already
 * recorded.
 */
#include "platform/draw/RecordingCanvas.h"

#include <cmath>

namespace zur::draw {

// The square root of the area factor, one number for lengths that have no direction: scale(2, 8)
// gives sqrt(16) = 4, and a mirrored axis still gives a positive result.
double RecordingCanvas::Transform::scale() const {
    return std::sqrt(std::abs(a * d - b * c));
}

void RecordingCanvas::save() {
    states_.push_back(states_.back());
}

void RecordingCanvas::restore() {
    // The base state is never popped, so states_.back() stays valid after an unmatched restore().
    if (states_.size() > 1) states_.pop_back();
}

void RecordingCanvas::translate(double dx, double dy) {
    Transform& t = states_.back().transform;
    // The offset is in current user units: after scale(2, 2), translate(10, 0) moves the origin by
    // 20 in base space.
    t.e += t.a * dx + t.c * dy;
    t.f += t.b * dx + t.d * dy;
}

void RecordingCanvas::scale(double sx, double sy) {
    Transform& t = states_.back().transform;
    // e and f stay as they are, so scaling is about the current origin.
    t.a *= sx;
    t.b *= sx;
    t.c *= sy;
    t.d *= sy;
}

void RecordingCanvas::clip(const Path& path) {
    Record r = begin(Kind::Clip);
    r.path = transformed(path);
    r.bounds = r.path.bounds();
    records_.push_back(r);
    // Raised after begin(), so a clip's own record counts only the clips before it: the first has
    // depth 0, a fill after it 1.
    ++states_.back().clipDepth;
}

void RecordingCanvas::setShadow(Point offset, double blur, Color color) {
    states_.back().shadow = Shadow{true, offset, blur, color};
}

void RecordingCanvas::fill(const Path& path, Color color) {
    Record r = begin(Kind::Fill);
    r.path = transformed(path);
    r.bounds = r.path.bounds();
    r.color = color;
    records_.push_back(r);
}

void RecordingCanvas::fillLinearGradient(const Path& path, const std::vector<GradientStop>& stops,
                                         double angleDegrees) {
    Record r = begin(Kind::LinearGradient);
    r.path = transformed(path);
    r.bounds = r.path.bounds();
    r.stops = stops;
    // The angle is kept as given; the transform reaches only the path.
    r.angle = angleDegrees;
    records_.push_back(r);
}

void RecordingCanvas::fillRadialGradient(const Path& path, const std::vector<GradientStop>& stops,
                                         Point relativeCentre) {
    Record r = begin(Kind::RadialGradient);
    r.path = transformed(path);
    r.bounds = r.path.bounds();
    r.stops = stops;
    r.relativeCentre = relativeCentre;
    records_.push_back(r);
}

void RecordingCanvas::stroke(const Path& path, double width, Color color, LineCap cap) {
    Record r = begin(Kind::Stroke);
    r.path = transformed(path);
    // The bounds are those of the path itself, without the stroke's width.
    r.bounds = r.path.bounds();
    r.width = width * states_.back().transform.scale();
    r.color = color;
    r.cap = cap;
    records_.push_back(r);
}

void RecordingCanvas::drawText(const std::string& text, const Font& font, Point topLeft, Color color,
                               double tracking) {
    const Transform& t = states_.back().transform;
    // Measured in user units and scaled afterwards, as are the font size and tracking.
    const Size box = measureText(text, font, tracking);
    Record r = begin(Kind::Text);
    const Point origin = t.apply(topLeft);
    r.bounds = {origin.x, origin.y, box.width * t.scale(), box.height * t.scale()};
    r.text = text;
    r.font = font;
    r.font.size = font.size * t.scale();
    r.tracking = tracking * t.scale();
    r.color = color;
    records_.push_back(r);
}

void RecordingCanvas::drawBitmap(const Bitmap&, Rect destination) {
    const Transform& t = states_.back().transform;
    Record r = begin(Kind::Bitmap);
    const Point a = t.apply({destination.minX(), destination.minY()});
    const Point b = t.apply({destination.maxX(), destination.maxY()});
    // A negative scale swaps the corners: under scale(-1, 1), x from 10 to 30 maps to -10 and -30,
    // recorded as x = -30, width 20.
    r.bounds = {std::min(a.x, b.x), std::min(a.y, b.y), std::abs(b.x - a.x), std::abs(b.y - a.y)};
    records_.push_back(r);
}

std::vector<RecordingCanvas::Record> RecordingCanvas::of(Kind kind) const {
    std::vector<Record> out;
    for (const Record& r : records_)
        if (r.kind == kind) out.push_back(r);
    return out;
}

Path RecordingCanvas::transformed(const Path& path) const {
    const Transform& t = states_.back().transform;
    Path out;
    for (const Path::Element& e : path.elements()) {
        switch (e.op) {
            case Path::Op::Move:
                out.moveTo(t.apply(e.points[0]));
                break;
            case Path::Op::Line:
                out.lineTo(t.apply(e.points[0]));
                break;
            case Path::Op::Curve:
                // Mapping the control points is enough, because an affine map of a Bézier curve is
                // the curve of its mapped points.
                out.curveTo(t.apply(e.points[0]), t.apply(e.points[1]), t.apply(e.points[2]));
                break;
            case Path::Op::Close:
                out.close();
                break;
        }
    }
    return out;
}

RecordingCanvas::Record RecordingCanvas::begin(Kind kind) const {
    Record r;
    r.kind = kind;
    r.shadow = states_.back().shadow;
    r.clipDepth = states_.back().clipDepth;
    return r;
}

}  // namespace zur::draw
