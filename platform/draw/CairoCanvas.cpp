#include "platform/draw/CairoCanvas.h"

#include <glib-object.h>

#include <algorithm>
#include <cmath>
#include <numbers>

#include "platform/draw/AlphaBlur.h"
#include "platform/draw/CairoBitmap.h"
#include "platform/draw/PangoText.h"

namespace zur::draw {

namespace {

// The platform's blur radius spans about two standard deviations of the Gaussian it stands for.
constexpr double kBlurPerSigma = 2.0;
// A Gaussian has all but a trace of its weight within three standard deviations.
constexpr double kSigmaReach = 3.0;
// Smallest extent a gradient is spread over, so a zero-width shape still gets its first colour.
constexpr double kMinSpan = 1e-9;

void appendPath(cairo_t* cr, const Path& path) {
    cairo_new_path(cr);
    for (const Path::Element& e : path.elements()) {
        switch (e.op) {
            case Path::Op::Move:
                cairo_move_to(cr, e.points[0].x, e.points[0].y);
                break;
            case Path::Op::Line:
                cairo_line_to(cr, e.points[0].x, e.points[0].y);
                break;
            case Path::Op::Curve:
                cairo_curve_to(cr, e.points[0].x, e.points[0].y, e.points[1].x, e.points[1].y, e.points[2].x,
                               e.points[2].y);
                break;
            case Path::Op::Close:
                cairo_close_path(cr);
                break;
        }
    }
}

void setColor(cairo_t* cr, Color c) {
    cairo_set_source_rgba(cr, c.r, c.g, c.b, c.a);
}

void addStops(cairo_pattern_t* pattern, const std::vector<GradientStop>& stops) {
    for (const GradientStop& s : stops)
        cairo_pattern_add_color_stop_rgba(pattern, s.location, s.color.r, s.color.g, s.color.b, s.color.a);
    cairo_pattern_set_extend(pattern, CAIRO_EXTEND_PAD);
}

// The gradient line through the middle of `b` along the angle, long enough that its ends meet the
// perpendiculars through the farthest corners: 45 degrees runs corner to corner.
cairo_pattern_t* linearPattern(Rect b, double angleDegrees) {
    const double a = angleDegrees * std::numbers::pi / 180;
    const double dx = std::cos(a), dy = std::sin(a);
    const double half = b.width / 2 * std::abs(dx) + b.height / 2 * std::abs(dy);
    return cairo_pattern_create_linear(b.midX() - half * dx, b.midY() - half * dy, b.midX() + half * dx,
                                       b.midY() + half * dy);
}

// In a space where `b` is the square -1..1, the first stop sits at the relative centre and the last on
// the ellipse inscribed in `b`: the edge of a disk or an oval.
cairo_pattern_t* radialPattern(Rect b, Point relativeCentre) {
    cairo_pattern_t* p = cairo_pattern_create_radial(relativeCentre.x, relativeCentre.y, 0, 0, 0, 1);
    cairo_matrix_t m;
    cairo_matrix_init_scale(&m, 2 / std::max(b.width, kMinSpan), 2 / std::max(b.height, kMinSpan));
    cairo_matrix_translate(&m, -b.midX(), -b.midY());
    cairo_pattern_set_matrix(p, &m);
    return p;
}

void fillWithPattern(cairo_t* cr, const Path& path, cairo_pattern_t* pattern) {
    appendPath(cr, path);
    cairo_set_source(cr, pattern);
    cairo_fill(cr);
}

}  // namespace

CairoCanvas::CairoCanvas(cairo_t* cr) : cr_(cairo_reference(cr)) {}

CairoCanvas::~CairoCanvas() {
    cairo_destroy(cr_);
}

void CairoCanvas::save() {
    cairo_save(cr_);
    shadows_.push_back(shadows_.back());
}

void CairoCanvas::restore() {
    if (shadows_.size() <= 1) return;  // unbalanced: keep the context's own state intact
    shadows_.pop_back();
    cairo_restore(cr_);
}

void CairoCanvas::translate(double dx, double dy) {
    cairo_translate(cr_, dx, dy);
}

void CairoCanvas::scale(double sx, double sy) {
    cairo_scale(cr_, sx, sy);
}

void CairoCanvas::clip(const Path& path) {
    appendPath(cr_, path);
    cairo_clip(cr_);
}

void CairoCanvas::setShadow(Point offset, double blur, Color color) {
    shadows_.back() = Shadow{true, offset, blur, color};
}

void CairoCanvas::fill(const Path& path, Color color) {
    paint([&](cairo_t* cr) {
        appendPath(cr, path);
        setColor(cr, color);
        cairo_fill(cr);
    });
}

void CairoCanvas::fillLinearGradient(const Path& path, const std::vector<GradientStop>& stops,
                                     double angleDegrees) {
    cairo_pattern_t* pattern = linearPattern(path.bounds(), angleDegrees);
    addStops(pattern, stops);
    paint([&](cairo_t* cr) { fillWithPattern(cr, path, pattern); });
    cairo_pattern_destroy(pattern);
}

void CairoCanvas::fillRadialGradient(const Path& path, const std::vector<GradientStop>& stops,
                                     Point relativeCentre) {
    cairo_pattern_t* pattern = radialPattern(path.bounds(), relativeCentre);
    addStops(pattern, stops);
    paint([&](cairo_t* cr) { fillWithPattern(cr, path, pattern); });
    cairo_pattern_destroy(pattern);
}

void CairoCanvas::stroke(const Path& path, double width, Color color, LineCap cap) {
    paint([&](cairo_t* cr) {
        appendPath(cr, path);
        cairo_set_line_width(cr, width);
        cairo_set_line_cap(cr, cap == LineCap::Round ? CAIRO_LINE_CAP_ROUND : CAIRO_LINE_CAP_BUTT);
        setColor(cr, color);
        cairo_stroke(cr);
    });
}

void CairoCanvas::drawText(const std::string& text, const Font& font, Point topLeft, Color color,
                           double tracking) {
    if (text.empty()) return;
    paint([&](cairo_t* cr) {
        // Outlines filled, not glyph images: the image backend puts glyph images on whole pixels, which
        // spaces small text unevenly, where outlines land where the layout puts them.
        cairo_new_path(cr);
        cairo_move_to(cr, topLeft.x + pango::leadingSpacing(tracking), topLeft.y);
        pango_cairo_layout_path(cr, pango::line(text, font, tracking).layout);
        setColor(cr, color);
        cairo_fill(cr);
    });
}

void CairoCanvas::drawBitmap(const Bitmap& bitmap, Rect destination) {
    const auto* source = dynamic_cast<const CairoBitmap*>(&bitmap);
    if (source == nullptr || bitmap.pixelWidth() <= 0 || bitmap.pixelHeight() <= 0) return;
    paint([&](cairo_t* cr) {
        cairo_save(cr);
        cairo_translate(cr, destination.x, destination.y);
        cairo_scale(cr, destination.width / bitmap.pixelWidth(), destination.height / bitmap.pixelHeight());
        cairo_set_source_surface(cr, source->surface(), 0, 0);
        cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_GOOD);
        cairo_rectangle(cr, 0, 0, bitmap.pixelWidth(), bitmap.pixelHeight());
        cairo_fill(cr);
        cairo_restore(cr);
    });
}

void CairoCanvas::clearRect(Rect rect) {
    cairo_save(cr_);
    cairo_set_operator(cr_, CAIRO_OPERATOR_CLEAR);
    cairo_rectangle(cr_, rect.x, rect.y, rect.width, rect.height);
    cairo_fill(cr_);
    cairo_restore(cr_);
}

void CairoCanvas::paint(const Operation& op) {
    const Shadow& shadow = shadows_.back();
    if (shadow.on && shadow.color.a > 0) castShadow(op, shadow);
    op(cr_);
}

// The operation is drawn once more, into an alpha mask in device pixels; the mask is blurred and laid
// down in the shadow's colour at the offset, under where the operation itself then draws.
void CairoCanvas::castShadow(const Operation& op, const Shadow& shadow) {
    cairo_matrix_t m;
    cairo_get_matrix(cr_, &m);
    double ox = shadow.offset.x, oy = shadow.offset.y;
    cairo_user_to_device_distance(cr_, &ox, &oy);
    const double sigma = shadow.blur * std::sqrt(std::abs(m.xx * m.yy - m.xy * m.yx)) / kBlurPerSigma;

    cairo_surface_t* recording = cairo_recording_surface_create(CAIRO_CONTENT_ALPHA, nullptr);
    cairo_t* rc = cairo_create(recording);
    cairo_set_matrix(rc, &m);
    op(rc);
    cairo_destroy(rc);
    double x, y, w, h;
    cairo_recording_surface_ink_extents(recording, &x, &y, &w, &h);
    if (w > 0 && h > 0) {
        const int margin = int(std::ceil(kSigmaReach * sigma)) + 1;
        const int x0 = int(std::floor(x)) - margin, y0 = int(std::floor(y)) - margin;
        const int width = int(std::ceil(x + w)) + margin - x0, height = int(std::ceil(y + h)) + margin - y0;
        cairo_surface_t* mask = cairo_image_surface_create(CAIRO_FORMAT_A8, width, height);
        cairo_t* mc = cairo_create(mask);
        cairo_set_source_surface(mc, recording, -x0, -y0);
        cairo_paint(mc);
        cairo_destroy(mc);
        blurAlpha(mask, sigma);

        cairo_save(cr_);
        cairo_identity_matrix(cr_);
        setColor(cr_, shadow.color);
        cairo_mask_surface(cr_, mask, x0 + ox, y0 + oy);
        cairo_restore(cr_);
        cairo_surface_destroy(mask);
    }
    cairo_surface_destroy(recording);
}

}  // namespace zur::draw
