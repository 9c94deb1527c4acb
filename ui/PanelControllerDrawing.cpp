// The controller's drawing: brand bar, cached static artwork, live face, knobs, lock shades and grip.
#include <algorithm>
#include <cmath>
#include <numbers>

#include "ui/Artwork.h"
#include "ui/Knob.h"
#include "ui/PanelController.h"
#include "ui/Theme.h"

namespace zur::ui {

namespace {

using draw::Color;
using draw::Path;
using draw::Point;

constexpr double kHalfTravel = 135;
constexpr double kLocked = 0.5;
constexpr double kBrandSize = 12;
constexpr double kBrandTracking = 3.5;
constexpr double kCaptionLargeReach = 15.2;
constexpr double kCaptionReach = 12;
constexpr double kGripAlpha = 0.35;

void brandBar(double width, double height) {
    const Path bar = Path::rect({0, 0, width, height});
    cg().fillLinearGradient(bar, {{0, rgb(0x222326)}, {1, rgb(0x121315)}}, -90);
    cg().fill(Path::rect({0, height - 1, width, 1}), rgb(0x000000, 0.8));
    textFont("ZURANO", "AvenirNext-DemiBold", {66, height / 2}, kBrandSize, rgb(0xEDE3CF), kBrandTracking);
    textFont("RODOD", "AvenirNext-Regular", {134, height / 2}, kBrandSize, rgb(0x9C9486), kBrandTracking);
}

}  // namespace

void PanelController::draw() {
    cg().save();
    cg().scale(uiScale, uiScale);
    if (topBarHeight > 0) {
        brandBar(size.width, topBarHeight);
        cg().translate(0, topBarHeight);
    }
    if (staticPainter) {
        if (!staticCache || cacheScale != uiScale || cacheBacking != backingScale) renderStatic();
        if (staticCache) cg().drawBitmap(*staticCache, {0, 0, size.width, size.height});
    }
    if (facePainter) facePainter(*this);
    for (const Control& c : controls) {
        if (c.enabled && !c.enabled(*this)) continue;
        if (c.ink == -1) {
            drawControl(c);
        } else {
            const Theme saved = theme();
            theme().silk = c.ink;
            theme().tick = c.ink;
            drawControl(c);
            theme() = saved;
        }
        if (c.lockParam >= 0 && paramValue(uint32_t(c.lockParam)) >= kLocked) drawLockShade(c);
    }
    drawGrip();
    cg().restore();
}

void PanelController::drawControl(const Control& c) {
    const KnobGeometry g(c.size);
    drawKnob(c.center, c.size, c.positionOf(c.value), c.scaleLabels, kHalfTravel);
    const double reach = g.large ? kCaptionLargeReach : kCaptionReach;
    const double dy =
        std::max(std::cos(std::numbers::pi / 4) * (g.tickOuter + reach), c.size + 6) + 0.9 * c.labelSize;
    text(c.label, {c.center.x, c.center.y + dy}, c.labelSize, rgb(theme().silk), true, g.captionTracking);
}

// The cache holds the artwork at device resolution: whole pixels of uiScale * backingScale per unit.
void PanelController::renderStatic() {
    const double k = uiScale * backingScale;
    const int pixelWidth = int(std::ceil(size.width * k));
    const int pixelHeight = int(std::ceil(size.height * k));
    std::shared_ptr<draw::Bitmap> bitmap = draw::Bitmap::create(pixelWidth, pixelHeight);
    if (!bitmap) return;
    {
        std::unique_ptr<draw::Canvas> canvas = bitmap->canvas();
        canvas->scale(k, k);
        draw::CurrentCanvas::Scope current(*canvas);
        cg().save();
        staticPainter(*this);
        cg().restore();
    }
    staticCache = bitmap;
    cacheScale = uiScale;
    cacheBacking = backingScale;
}

void PanelController::drawLockShade(const Control& c) {
    const double r = c.size;
    cg().save();
    cg().fill(Path::ellipse({c.center.x - r - 3, c.center.y - r - 3, 2 * r + 6, 2 * r + 6}),
              rgb(0x000000, 0.5));
    cg().restore();
}

void PanelController::drawGrip() {
    const double w = size.width, h = size.height;
    const Color ink = rgb(theme().silk, kGripAlpha);
    line({w - 3, h - 5}, {w - 5, h - 3}, 1, ink);
    line({w - 3, h - 9}, {w - 9, h - 3}, 1, ink);
    line({w - 3, h - 13}, {w - 13, h - 3}, 1, ink);
}

}  // namespace zur::ui
