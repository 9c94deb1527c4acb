// The controller's drawing: brand bar, cached static artwork, live face, knobs, lock shades and grip.
#include <algorithm>
#include <cmath>
#include <functional>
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
using draw::Rect;

constexpr double kHalfTravel = 135;
constexpr double kLocked = 0.5;
constexpr double kBrandSize = 12;
constexpr double kBrandTracking = 3.5;
constexpr double kCaptionLargeReach = 15.2;
constexpr double kCaptionReach = 12;
constexpr double kGripAlpha = 0.35;
// How far a knob's scale labels reach beyond its radius: the readout keeps clear of them.
constexpr double kScaleReach = 14;

// Runs `paint` with the theme's print colours swapped for the control's ink, when it has one.
void inInk(const Control& c, const std::function<void()>& paint) {
    if (c.ink == -1) {
        paint();
        return;
    }
    const Theme saved = theme();
    theme().silk = c.ink;
    theme().tick = c.ink;
    paint();
    theme() = saved;
}

void brandBar(double width, double height) {
    const Path bar = Path::rect({0, 0, width, height});
    cg().fillLinearGradient(bar, {{0, rgb(0x222326)}, {1, rgb(0x121315)}}, -90);
    cg().fill(Path::rect({0, height - 1, width, 1}), rgb(0x000000, 0.8));
    textFont("ZURANO", "AvenirNext-DemiBold", {66, height / 2}, kBrandSize, rgb(0xEDE3CF), kBrandTracking);
    textFont("RODOD", "AvenirNext-Regular", {134, height / 2}, kBrandSize, rgb(0x9C9486), kBrandTracking);
}

}  // namespace

void PanelController::drawBrandBar() {
    brandBar(size.width, topBarHeight);
}

void PanelController::draw() {
    cg().save();
    cg().scale(uiScale, uiScale);
    if (topBarHeight > 0) {
        drawBrandBar();
        cg().translate(0, topBarHeight);
    }
    if (staticPainter) {
        if (!staticCache || cacheScale != uiScale || cacheBacking != backingScale) renderStatic();
        if (staticCache) {
            // Whole device pixels, one per cache pixel: the cache's rows start where the pixel grid does.
            const double k = uiScale * backingScale;
            cg().drawBitmap(*staticCache, {0, -cachePhase(), staticCache->pixelWidth() / k,
                                           staticCache->pixelHeight() / k});
        }
    }
    Layers layers;
    liveLayers(layers);
    paintLayers(layers);
    cg().restore();
}

// The face, then every knob (its art and caption in its ink, its pointer, its lock shade), then the grip.
void PanelController::liveLayers(Layers& out) {
    if (faceLayers)
        faceLayers(*this, out);
    else if (facePainter)
        out.push_back(liveLayer(
            {0, 0, size.width, size.height}, [] { return LayerState{std::nan("")}; },
            [this] { facePainter(*this); }));
    for (const Control& c : controls) {
        if (c.kind != Control::kKnob) continue;
        const auto shown = [this, &c] { return !c.enabled || c.enabled(*this); };
        const auto art = [this, &c] { inInk(c, [&] { drawKnobArtAndCaption(c); }); };
        if (!c.enabled)
            out.push_back(constantLayer(art));
        else
            out.push_back(liveLayer(
                inkBounds(art), [shown] { return LayerState{double(shown())}; },
                [shown, art] {
                    if (shown()) art();
                }));
        out.push_back(liveLayer(
            knobPointerBounds(c.center, c.size),
            [shown, &c] {
                return LayerState{double(shown()), std::clamp(double(c.positionOf(c.value)), 0.0, 1.0)};
            },
            [shown, &c] {
                if (shown()) drawKnobPointer(c.center, c.size, c.positionOf(c.value), kHalfTravel);
            }));
        if (c.lockParam < 0) continue;
        const auto locked = [this, shown, &c] {
            return shown() && paramValue(uint32_t(c.lockParam)) >= kLocked;
        };
        out.push_back(liveLayer(
            Rect{c.center.x - c.size - 4, c.center.y - c.size - 4, 2 * c.size + 8, 2 * c.size + 8},
            [locked] { return LayerState{double(locked())}; },
            [this, locked, &c] {
                if (locked()) drawLockShade(c);
            }));
    }
    out.push_back(constantLayer([this] { drawGrip(); }));
    out.push_back(readoutLayer());
}

// The readout of the control being turned or rested on. Its state names the control, where it is and
// what it reads, so the frame redraws it when any of them changes.
Layer PanelController::readoutLayer() {
    const int32_t index = readoutControl();
    if (index < 0)
        return liveLayer(
            {}, [] { return LayerState{-1}; }, [] {});
    const Control& c = controls[size_t(index)];
    const Rect anchor = c.kind == Control::kKnob
                            ? Rect{c.center.x - c.size - kScaleReach, c.center.y - c.size - kScaleReach,
                                   2 * (c.size + kScaleReach), 2 * (c.size + kScaleReach)}
                            : pointedRegion;
    const ParameterWords& w = wordsFor(c.paramID);
    const std::string value = w.valueText(c.value);
    const Rect at = readoutRect(anchor, size, w.name, value);
    const auto paint = [at, name = w.name, value] { drawReadout(at, name, value); };
    return liveLayer(
        inkBounds(paint),
        [index, at, v = c.value] {
            return LayerState{double(index), at.x, at.y, at.width, v};
        },
        paint);
}

void PanelController::drawControl(const Control& c) {
    drawKnob(c.center, c.size, c.positionOf(c.value), c.scaleLabels, kHalfTravel);
    caption(c);
}

void PanelController::drawKnobArtAndCaption(const Control& c) {
    drawKnobArt(c.center, c.size, c.scaleLabels, kHalfTravel);
    caption(c);
}

void PanelController::caption(const Control& c) {
    const KnobGeometry g(c.size);
    const double reach = g.large ? kCaptionLargeReach : kCaptionReach;
    const double dy =
        std::max(std::cos(std::numbers::pi / 4) * (g.tickOuter + reach), c.size + 6) + 0.9 * c.labelSize;
    text(c.label, {c.center.x, c.center.y + dy}, c.labelSize, rgb(theme().silk), true, g.captionTracking);
}

// How far (in faceplate units) the faceplate's top edge lies below the device pixel row it falls in: the
// brand bar above it need not end on a whole pixel.
double PanelController::cachePhase() const {
    const double k = uiScale * backingScale;
    const double top = topBarHeight * k;
    return (top - std::floor(top + 1e-9)) / k;
}

// The cache holds the artwork at device resolution: whole pixels of uiScale * backingScale per unit,
// starting on the device pixel row the faceplate starts in, so it is drawn back 1:1 without resampling.
void PanelController::renderStatic() {
    const double k = uiScale * backingScale;
    const double phase = cachePhase() * k;
    const int pixelWidth = int(std::ceil(size.width * k));
    const int pixelHeight = int(std::ceil(size.height * k + phase));
    std::shared_ptr<draw::Bitmap> bitmap = draw::Bitmap::create(pixelWidth, pixelHeight);
    if (!bitmap) return;
    {
        std::unique_ptr<draw::Canvas> canvas = bitmap->canvas();
        canvas->translate(0, phase);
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
