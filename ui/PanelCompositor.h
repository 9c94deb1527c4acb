// Keeps the panel's pixels from frame to frame. What does not change at the present UI and backing scale
// (the brand bar and static artwork, knob bodies with their scales and captions, meter wells and legends,
// the VU face and glass, the grip) is rendered once into bitmaps aligned to device pixels and copied back
// 1:1; on each frame only the steps whose state changed are drawn again, and every step that touches
// their rectangles is drawn over them in the drawing order, clipped, so the frame is the same picture a
// full render gives.
#pragma once

#include <memory>
#include <vector>

#include "platform/draw/Canvas.h"
#include "ui/Layers.h"

namespace zur::ui {

class PanelController;

class PanelCompositor {
  public:
    struct PixelRect {
        int x = 0, y = 0, width = 0, height = 0;
    };

    // Main thread; lives no longer than `controller`.
    explicit PanelCompositor(PanelController& controller);

    // Brings the frame up to date with the controller and returns the device-pixel rectangles that
    // changed: all of it after a change of size or scale, nothing when nothing visible moved.
    std::vector<PixelRect> update();
    // The next update draws the whole frame (from the kept caches).
    void invalidate();
    // While a grip drag changes the scale, frames show the last sharp frame stretched to the new size
    // instead of rendering the caches again at every step; the first update after the drag (or once this
    // is cleared) renders them sharp.
    bool stretchWhileResizing = true;

    // The frame: round(view size x backing scale) pixels, as the window that shows it.
    const draw::Bitmap* frame() const { return frame_.get(); }
    int pixelWidth() const;
    int pixelHeight() const;

  private:
    struct Cached {
        PixelRect at;
        std::shared_ptr<draw::Bitmap> pixels;
    };

    bool scaleChanged() const;
    void renderCaches(const Layers& layers);
    Cached renderLayer(const Layer& layer) const;
    PixelRect toDevice(draw::Rect faceplate) const;
    std::vector<PixelRect> stretchLastFrame();
    std::vector<PixelRect> wholeSteps(const Layers& layers, std::vector<PixelRect> damage) const;
    void drawDamage(const Layers& layers, const std::vector<PixelRect>& damage);

    PanelController& c_;
    double scale_ = 0;    // uiScale x backingScale the caches were rendered at
    double uiScale_ = 0;  // and its two factors
    double backing_ = 0;
    bool full_ = true;
    bool stretched_ = false;
    std::shared_ptr<draw::Bitmap> frame_;
    std::shared_ptr<draw::Bitmap> base_;
    std::vector<Cached> cached_;  // per step; empty for live steps
    std::vector<LayerState> seen_;
    std::vector<draw::Rect> seenBounds_;  // where each live step was at the last frame
};

}  // namespace zur::ui
