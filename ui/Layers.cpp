/*
 * Builds the drawing steps, runs them in order and measures how far their ink reaches. inkBounds
 * runs a paint function against a recording canvas, grows each recorded shape by what strokes,
 * glyphs and shadows add, and folds the results together with united. A rectangle without area
 * counts as nothing in both united and intersects.
 */
#include "ui/Layers.h"

#include <algorithm>
#include <cmath>

#include "platform/draw/RecordingCanvas.h"

namespace zur::ui {

namespace {

// A shadow's blur reaches about one and a half blur radii (three standard deviations of half the radius).
constexpr double kBlurReach = 1.5;
// Antialiasing touches the pixel beside an edge.
constexpr double kEdge = 1;
// A share of the font size: text of size 11 is given 2.75 units more on each side.
constexpr double kGlyphOverhang = 0.25;

bool empty(draw::Rect r) {
    return r.width <= 0 || r.height <= 0;
}

}  // namespace

Layer constantLayer(std::function<void()> paint) {
    return Layer{{}, std::move(paint), {}};
}

Layer liveLayer(draw::Rect bounds, std::function<LayerState()> state, std::function<void()> paint) {
    return Layer{bounds, std::move(paint), std::move(state)};
}

void paintLayers(const Layers& layers) {
    for (const Layer& layer : layers) layer.paint();
}

draw::Rect united(draw::Rect a, draw::Rect b) {
    if (empty(a)) return b;
    if (empty(b)) return a;
    const double x0 = std::min(a.x, b.x), y0 = std::min(a.y, b.y);
    return {x0, y0, std::max(a.maxX(), b.maxX()) - x0, std::max(a.maxY(), b.maxY()) - y0};
}

bool intersects(draw::Rect a, draw::Rect b) {
    // The comparisons are strict, so two rectangles that merely share an edge do not intersect.
    return !empty(a) && !empty(b) && a.x < b.maxX() && b.x < a.maxX() && a.y < b.maxY() && b.y < a.maxY();
}

draw::Rect inkBounds(const std::function<void()>& paint) {
    draw::RecordingCanvas rec;
    {
        draw::CurrentCanvas::Scope scope(rec);
        paint();
    }
    draw::Rect all;
    for (const draw::RecordingCanvas::Record& r : rec.records()) {
        if (r.kind == draw::RecordingCanvas::Kind::Clip) continue;
        // Glyphs may reach a little past the line's box.
        const double overhang =
            r.kind == draw::RecordingCanvas::Kind::Text ? kGlyphOverhang * r.font.size : 0;
        draw::Rect ink = r.bounds.grownBy(r.width / 2 + overhang + kEdge);
        if (r.shadow.on) {
            const double reach = kBlurReach * r.shadow.blur + kEdge;
            ink = united(ink, ink.movedBy(r.shadow.offset.x, r.shadow.offset.y).grownBy(reach));
        }
        all = united(all, ink);
    }
    return all;
}

}  // namespace zur::ui
