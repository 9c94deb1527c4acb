// The panel's drawing order as a list of steps, so that a frame can keep what does not change as pixels
// and draw again only the steps that moved. The painters still draw each step whole; the list only says
// where a step can draw and what it draws from.
#pragma once

#include <functional>
#include <vector>

#include "platform/draw/Geometry.h"

namespace zur::ui {

// What a step draws from: when it differs from the last frame's, the step is drawn again.
using LayerState = std::vector<double>;

struct Layer {
    // Faceplate units: everything the step can touch, in every state, antialiasing and shadows included.
    // Empty for a step that does not move: its ink is measured once per scale.
    draw::Rect bounds;
    // Draws the step in faceplate units into the current canvas.
    std::function<void()> paint;
    // Empty for a step that draws the same at every frame, so its pixels can be kept.
    std::function<LayerState()> state;

    bool constant() const { return !state; }
};

using Layers = std::vector<Layer>;

// A step that never changes.
Layer constantLayer(std::function<void()> paint);
// A step that follows `state` and stays within `bounds`.
Layer liveLayer(draw::Rect bounds, std::function<LayerState()> state, std::function<void()> paint);

// Runs every step in order: the drawing order, uncached.
void paintLayers(const Layers& layers);

// Everything `paint` draws, in the units it draws in, grown by what antialiasing, line widths and drop
// shadows add.
draw::Rect inkBounds(const std::function<void()>& paint);

// The smallest rectangle holding both (an empty rectangle counts as nothing).
draw::Rect united(draw::Rect a, draw::Rect b);
bool intersects(draw::Rect a, draw::Rect b);

}  // namespace zur::ui
