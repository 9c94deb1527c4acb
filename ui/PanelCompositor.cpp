/*
 * Keeps the panel as a bitmap in device pixels and repaints the parts whose steps have changed.
 * update compares each live step's state with the one it last saw, turns differences into damage
 * rectangles, and drawDamage rebuilds those areas from the static picture upwards. renderCaches
 * sets the scale that toDevice relies on, so it runs before update works out any damage. update
 * returns the changed rectangles, and an empty list means that the frame was left as it was.
 */
#include "ui/PanelCompositor.h"

#include <algorithm>
#include <cmath>

#include "ui/PanelController.h"

namespace zur::ui {

namespace {

using PixelRect = PanelCompositor::PixelRect;

// Rectangles that merely share an edge have no pixel in common and do not overlap.
bool overlap(const PixelRect& a, const PixelRect& b) {
    return a.x < b.x + b.width && b.x < a.x + a.width && a.y < b.y + b.height && b.y < a.y + a.height;
}

PixelRect join(const PixelRect& a, const PixelRect& b) {
    const int x0 = std::min(a.x, b.x), y0 = std::min(a.y, b.y);
    return {x0, y0, std::max(a.x + a.width, b.x + b.width) - x0,
            std::max(a.y + a.height, b.y + b.height) - y0};
}

// Overlapping rectangles become one, so no pixel is drawn twice.
std::vector<PixelRect> merged(std::vector<PixelRect> rects) {
    // The search restarts after a join because the larger rectangle may now reach one that was
    // already passed. Each join removes a rectangle, so the loop ends.
    for (bool joined = true; joined;) {
        joined = false;
        for (size_t i = 0; i < rects.size() && !joined; ++i)
            for (size_t j = i + 1; j < rects.size() && !joined; ++j)
                if (overlap(rects[i], rects[j])) {
                    rects[i] = join(rects[i], rects[j]);
                    rects.erase(rects.begin() + long(j));
                    joined = true;
                }
    }
    return rects;
}

bool holds(const PixelRect& outer, const PixelRect& inner) {
    return inner.x >= outer.x && inner.y >= outer.y && inner.x + inner.width <= outer.x + outer.width &&
           inner.y + inner.height <= outer.y + outer.height;
}

draw::Rect asRect(const PixelRect& r) {
    return {double(r.x), double(r.y), double(r.width), double(r.height)};
}

}  // namespace

PanelCompositor::PanelCompositor(PanelController& controller) : c_(controller) {}

int PanelCompositor::pixelWidth() const {
    // Rounded to whole view units first and to pixels second: a scaled width of 1000.4 at a
    // backing scale of 2 gives 2000, not 2001. The result is at least 1, so a bitmap can be made
    // even for an empty panel.
    return std::max(1, int(std::lround(std::round(c_.size.width * c_.uiScale) * c_.backingScale)));
}

int PanelCompositor::pixelHeight() const {
    return std::max(
        1, int(std::lround(std::round((c_.size.height + c_.topBarHeight) * c_.uiScale) * c_.backingScale)));
}

void PanelCompositor::invalidate() {
    full_ = true;
}

bool PanelCompositor::scaleChanged() const {
    return uiScale_ != c_.uiScale || backing_ != c_.backingScale;
}

// Faceplate units to the device pixels that hold them, rounded outwards and kept within the frame.
PixelRect PanelCompositor::toDevice(draw::Rect r) const {
    // With a scale of 2 and a top bar of 40, rows 10.3 to 15.3 become pixels 100 to 111. A
    // rectangle outside the frame comes out with zero width or height, which callers test for.
    const double k = scale_;
    const int x0 = std::max(0, int(std::floor(r.x * k)));
    const int y0 = std::max(0, int(std::floor((r.y + c_.topBarHeight) * k)));
    const int x1 = std::min(pixelWidth(), int(std::ceil(r.maxX() * k)));
    const int y1 = std::min(pixelHeight(), int(std::ceil((r.maxY() + c_.topBarHeight) * k)));
    return {x0, y0, std::max(0, x1 - x0), std::max(0, y1 - y0)};
}

PanelCompositor::Cached PanelCompositor::renderLayer(const Layer& layer) const {
    Cached cached;
    cached.at = toDevice(inkBounds(layer.paint));
    if (cached.at.width == 0 || cached.at.height == 0) return cached;
    cached.pixels = draw::Bitmap::create(cached.at.width, cached.at.height);
    if (!cached.pixels) return cached;
    std::unique_ptr<draw::Canvas> canvas = cached.pixels->canvas();
    // Declared after the canvas, so it is destroyed first and the current canvas never outlives
    // its scope.
    draw::CurrentCanvas::Scope current(*canvas);
    // Puts the ink's top left pixel at the bitmap's origin. The scale and the top bar follow as in
    // toDevice, so the pixels fall on the same grid as in the frame.
    canvas->translate(-cached.at.x, -cached.at.y);
    canvas->scale(scale_, scale_);
    canvas->translate(0, c_.topBarHeight);
    layer.paint();
    return cached;
}

// The brand bar and the static artwork as one picture of the whole frame, and every constant step in
// pixels of its own, all on the device's pixel grid.
void PanelCompositor::renderCaches(const Layers& layers) {
    uiScale_ = c_.uiScale;
    backing_ = c_.backingScale;
    // Set before any layer is rendered, since toDevice and renderLayer both read it.
    scale_ = uiScale_ * backing_;
    base_ = draw::Bitmap::create(pixelWidth(), pixelHeight());
    if (base_) {
        std::unique_ptr<draw::Canvas> canvas = base_->canvas();
        draw::CurrentCanvas::Scope current(*canvas);
        canvas->scale(scale_, scale_);
        // The brand bar is drawn from the frame's top, before the origin moves down to the
        // faceplate.
        if (c_.topBarHeight > 0) c_.drawBrandBar();
        canvas->translate(0, c_.topBarHeight);
        if (c_.staticPainter) c_.staticPainter(c_);
    }
    // Live steps keep an empty entry, so an index means the same step in both lists.
    cached_.assign(layers.size(), Cached{});
    for (size_t i = 0; i < layers.size(); ++i)
        if (layers[i].constant()) cached_[i] = renderLayer(layers[i]);
}

// During a grip drag: the last frame, scaled to the new size.
std::vector<PixelRect> PanelCompositor::stretchLastFrame() {
    const int w = pixelWidth(), h = pixelHeight();
    // A new bitmap is needed because the old frame is the source; if it cannot be made, the old
    // frame stays.
    std::shared_ptr<draw::Bitmap> next = draw::Bitmap::create(w, h);
    if (!next) return {};
    {
        std::unique_ptr<draw::Canvas> canvas = next->canvas();
        canvas->drawBitmap(*frame_, {0, 0, double(w), double(h)});
    }
    frame_ = next;
    // Makes the next update that does not stretch render everything afresh, even if the scale has
    // returned to its former value.
    stretched_ = true;
    return {PixelRect{0, 0, w, h}};
}

// Damage grown to hold every live step it touches whole: a step cut by the clip can blend its gradients
// differently at the cut by a level from the same step drawn whole.
std::vector<PixelRect> PanelCompositor::wholeSteps(const Layers& layers,
                                                   std::vector<PixelRect> damage) const {
    // Growing a rectangle for one step can make it cut into another, so the passes repeat until
    // nothing grows. Bounds are already kept within the frame, so the growth has a limit.
    for (bool grown = true; grown;) {
        grown = false;
        for (const Layer& layer : layers) {
            if (layer.constant()) continue;
            const PixelRect at = toDevice(layer.bounds);
            if (at.width == 0 || at.height == 0) continue;
            for (PixelRect& d : damage)
                if (overlap(at, d) && !holds(d, at)) {
                    d = join(at, d);
                    grown = true;
                }
        }
        if (grown) damage = merged(std::move(damage));
    }
    return damage;
}

std::vector<PixelRect> PanelCompositor::update() {
    const bool rescaled = scaleChanged() || stretched_;
    if (rescaled && frame_ && c_.resizing && stretchWhileResizing) return stretchLastFrame();

    Layers layers;
    c_.liveLayers(layers);
    // Cached pixels are matched to steps by index, so a list of another length makes them all
    // stale. A missing base picture is tried again here at the next update.
    if (rescaled || !base_ || cached_.size() != layers.size()) {
        renderCaches(layers);
        full_ = true;
        stretched_ = false;
    }
    const int w = pixelWidth(), h = pixelHeight();
    if (!frame_ || frame_->pixelWidth() != w || frame_->pixelHeight() != h) {
        frame_ = draw::Bitmap::create(w, h);
        full_ = true;
    }
    if (!frame_) return {};

    seen_.resize(layers.size());
    seenBounds_.resize(layers.size());
    std::vector<PixelRect> damage;
    const auto addDamage = [&](draw::Rect r) {
        const PixelRect at = toDevice(r);
        if (at.width > 0 && at.height > 0) damage.push_back(at);
    };
    for (size_t i = 0; i < layers.size(); ++i) {
        if (layers[i].constant()) continue;
        LayerState now = layers[i].state();
        // A step that moved leaves where it was as well as where it is.
        if (!full_ && now != seen_[i]) {
            addDamage(seenBounds_[i]);
            addDamage(layers[i].bounds);
        }
        seen_[i] = std::move(now);
        seenBounds_[i] = layers[i].bounds;
    }
    if (full_) damage = {PixelRect{0, 0, w, h}};
    // Cleared once the whole frame has been put into the damage, so the next update is partial
    // again.
    full_ = false;
    damage = merged(std::move(damage));
    damage = wholeSteps(layers, std::move(damage));
    if (!damage.empty()) drawDamage(layers, damage);
    return damage;
}

// Every step that touches the damage, in order, clipped to it: the same pixels a full render draws there.
void PanelCompositor::drawDamage(const Layers& layers, const std::vector<PixelRect>& damage) {
    std::unique_ptr<draw::Canvas> canvas = frame_->canvas();
    draw::CurrentCanvas::Scope current(*canvas);
    draw::Path region;
    for (const PixelRect& r : damage) region.addRect(asRect(r));
    canvas->save();
    canvas->clip(region);
    // The clip limits this to the damage. Without it, translucent parts would build up over the
    // last frame's pixels.
    canvas->clearRect({0, 0, double(frame_->pixelWidth()), double(frame_->pixelHeight())});
    if (base_) canvas->drawBitmap(*base_, {0, 0, double(base_->pixelWidth()), double(base_->pixelHeight())});
    for (size_t i = 0; i < layers.size(); ++i) {
        const Layer& layer = layers[i];
        // Constant steps use the rectangle measured when they were cached, because their own
        // bounds are empty.
        const PixelRect at = layer.constant() ? cached_[i].at : toDevice(layer.bounds);
        if (std::none_of(damage.begin(), damage.end(), [&](const PixelRect& d) { return overlap(at, d); }))
            continue;
        if (layer.constant()) {
            // Copied while the canvas is still in device pixels, one to one, so nothing is
            // resampled.
            if (cached_[i].pixels) canvas->drawBitmap(*cached_[i].pixels, asRect(at));
            continue;
        }
        // Live steps paint in faceplate units; the restore brings device pixels back for the next
        // cached step and keeps the transforms from adding up.
        canvas->save();
        canvas->scale(scale_, scale_);
        canvas->translate(0, c_.topBarHeight);
        layer.paint();
        canvas->restore();
    }
    canvas->restore();
}

}  // namespace zur::ui
