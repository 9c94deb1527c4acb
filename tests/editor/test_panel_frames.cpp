// Frames that redraw only what moved must show what a full render of the same state shows. Random
// sequences of knob turns, switches, meter readings, lamps and presets, with the pointer resting on a
// control or leaving (the value readout), go through the controller; after
// each, the frame kept from step to step is compared with a whole frame drawn again from the same caches,
// pixel for pixel, and now and then with the uncached drawing order (within the goldens' tolerance: a kept
// layer is blended onto the frame once, where the painter blends its shapes one by one, which rounds
// differently by a level or two).
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <random>
#include <string>

#include "platform/draw/Text.h"
#include "support/TestHost.h"
#include "ui/Artwork.h"
#include "ui/PanelCompositor.h"
#include "ui/PanelController.h"
#include "ui/VostralPanel.h"

namespace {

using namespace zur;

class Fonts : public testing::Environment {
  public:
    void SetUp() override { draw::addFontFolder(BUNDLE_RESOURCES); }
};
const auto* const fonts = testing::AddGlobalTestEnvironment(new Fonts);

constexpr uint32_t kInputMeter = 46, kGrMeter = 47, kVuMeter = 48, kMonoSource = 49;
constexpr int kGoldenTolerance = 3;

struct Difference {
    int worst = 0;
    int pixels = 0;  // beyond the tolerance
    int firstX = -1, firstY = -1;
};

Difference compare(const draw::Bitmap& a, const draw::Bitmap& b, int tolerance) {
    Difference d;
    for (int y = 0; y < a.pixelHeight(); ++y)
        for (int x = 0; x < a.pixelWidth(); ++x) {
            const uint32_t p = a.pixel(x, y), q = b.pixel(x, y);
            int worst = 0;
            for (int shift = 0; shift < 32; shift += 8)
                worst = std::max(worst, std::abs(int((p >> shift) & 255) - int((q >> shift) & 255)));
            d.worst = std::max(d.worst, worst);
            if (worst > tolerance && d.pixels++ == 0) d.firstX = x, d.firstY = y;
        }
    return d;
}

void setWatched(ui::PanelController& c, uint32_t id, float value) {
    for (auto& [watchedID, v] : c.watched)
        if (watchedID == id) v = value;
}

// One random change a user, the host or the audio could make.
void randomChange(ui::PanelController& c, std::mt19937& rng) {
    std::uniform_real_distribution<float> unit(0, 1);
    switch (rng() % 6) {
        case 0: {  // a knob turn
            std::vector<ui::Control*> knobs;
            for (ui::Control& k : c.controls)
                if (k.kind == ui::Control::kKnob) knobs.push_back(&k);
            ui::Control& k = *knobs[rng() % knobs.size()];
            c.set(k, k.valueAt(unit(rng)));
            break;
        }
        case 1: {  // a switch, button or module title
            static const uint32_t switches[] = {0, 4, 5, 9, 12, 13, 17, 18, 25, 29, 32, 36, 39, 43, 44, 45};
            const uint32_t id = switches[rng() % std::size(switches)];
            c.setParamFromUI(id, c.paramValue(id) >= 0.5f ? 0.f : 1.f);
            break;
        }
        case 2:  // meter readings
            setWatched(c, kInputMeter, -50 + 60 * unit(rng));
            setWatched(c, kGrMeter, -25 * unit(rng));
            setWatched(c, kVuMeter, -26 + 30 * unit(rng));
            break;
        case 3:  // the mono-source lamp locks the mid-side knobs
            setWatched(c, kMonoSource, rng() % 2 ? 1.f : 0.f);
            break;
        case 4:  // audio stops or comes back: the POWER lamp
            c.live = !c.live;
            break;
        default:  // a preset
            c.selectPreset(int32_t(rng() % 13));
            break;
    }
}

// The pointer rests on a knob or a switch, or leaves: the readout appears, moves or goes.
void randomPointer(ui::PanelController& c, std::mt19937& rng) {
    static const uint32_t pointed[] = {1, 8, 23, 40, 42, 17, 43, 44};
    const size_t choice = rng() % (std::size(pointed) + 2);
    if (choice < std::size(pointed))
        c.pointAt(pointed[choice]);
    else
        c.mouseExited();
}

std::shared_ptr<draw::Bitmap> directRender(ui::PanelController& c) {
    auto bitmap = draw::Bitmap::create(int(std::lround(std::round(1280 * c.uiScale) * c.backingScale)),
                                       int(std::lround(std::round(660 * c.uiScale) * c.backingScale)));
    auto canvas = bitmap->canvas();
    canvas->scale(c.backingScale, c.backingScale);
    draw::CurrentCanvas::Scope scope(*canvas);
    c.draw();
    return bitmap;
}

struct Scales {
    double ui, backing;
};

class IncrementalFrames : public testing::TestWithParam<Scales> {};

TEST_P(IncrementalFrames, EqualAFullRenderOfTheSameState) {
    testing_support::TestUnit unit;
    auto panel = ui::buildVostralPanel(unit);
    panel->uiScale = GetParam().ui;
    panel->backingScale = GetParam().backing;
    ui::PanelCompositor kept(*panel), whole(*panel);
    kept.update();
    std::mt19937 rng(20261217);
    std::mt19937 pointer(35);
    for (int step = 0; step < 24; ++step) {
        const int changes = 1 + int(rng() % 3);
        for (int i = 0; i < changes; ++i) randomChange(*panel, rng);
        randomPointer(*panel, pointer);
        kept.update();
        whole.invalidate();
        whole.update();
        const Difference d = compare(*kept.frame(), *whole.frame(), 0);
        ASSERT_EQ(d.pixels, 0) << "step " << step << ": " << d.pixels << " pixels differ, first at ("
                               << d.firstX << ", " << d.firstY << "), by up to " << d.worst;
        if (step % 8 == 7) {
            const Difference direct = compare(*kept.frame(), *directRender(*panel), kGoldenTolerance);
            EXPECT_EQ(direct.pixels, 0)
                << "step " << step << ": " << direct.pixels
                << " pixels differ from the uncached drawing, first at (" << direct.firstX << ", "
                << direct.firstY << "), by up to " << direct.worst;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Scales, IncrementalFrames, testing::Values(Scales{1, 1}, Scales{2, 1}, Scales{1, 2}),
                         [](const testing::TestParamInfo<Scales>& info) {
                             return "ui" + std::to_string(int(info.param.ui)) + "_backing" +
                                    std::to_string(int(info.param.backing));
                         });

TEST(IncrementalFrames, OnlyWhatMovedIsDrawn) {
    testing_support::TestUnit unit;
    auto panel = ui::buildVostralPanel(unit);
    panel->uiScale = 1;
    panel->backingScale = 1;
    ui::PanelCompositor frames(*panel);
    ASSERT_EQ(frames.update().size(), 1u);  // the first frame is whole
    EXPECT_TRUE(frames.update().empty()) << "nothing moved, nothing is drawn";
    setWatched(*panel, kVuMeter, 0);
    const auto needle = frames.update();
    ASSERT_EQ(needle.size(), 1u);
    EXPECT_LT(needle[0].width * needle[0].height, 1280 * 660 / 20) << "a needle move redraws the VU only";
    setWatched(*panel, kVuMeter, 0.001f);  // too small to move the needle by a pixel's worth of state
    EXPECT_EQ(frames.update().size(), 1u);
}

// Peak signal-to-noise ratio of b against a over the colour channels, in dB.
double psnr(const draw::Bitmap& a, const draw::Bitmap& b) {
    double sum = 0;
    long n = 0;
    for (int y = 0; y < a.pixelHeight(); ++y)
        for (int x = 0; x < a.pixelWidth(); ++x)
            for (int shift = 0; shift < 24; shift += 8, ++n) {
                const double d =
                    double((a.pixel(x, y) >> shift) & 255) - double((b.pixel(x, y) >> shift) & 255);
                sum += d * d;
            }
    const double mse = sum / double(n);
    return mse == 0 ? 99 : 10 * std::log10(255.0 * 255.0 / mse);
}

// At scales where the brand bar ends between pixel rows, the kept static artwork must still be drawn back
// pixel for pixel: a resampled copy is visibly softer (about 32 dB against a direct render, where kept
// pixels drawn 1:1 stay near 60 dB).
TEST(KeptArtwork, IsAsSharpAsADirectRenderAtFractionalScales) {
    for (double scale : {0.6, 1.05}) {
        ui::PanelController c{nullptr, draw::Size{1280, 624}, "TEST"};
        c.topBarHeight = 36;
        c.staticPainter = ui::drawStatic;
        c.uiScale = scale;
        c.backingScale = 1;
        const int w = int(std::round(1280 * scale)), h = int(std::round(660 * scale));
        auto direct = draw::Bitmap::create(w, h);
        {
            auto canvas = direct->canvas();
            draw::CurrentCanvas::Scope scope(*canvas);
            canvas->scale(scale, scale);
            c.drawBrandBar();
            canvas->translate(0, 36);
            ui::drawStatic(c);
            c.drawGrip();
        }
        auto drawn = draw::Bitmap::create(w, h);
        {
            auto canvas = drawn->canvas();
            draw::CurrentCanvas::Scope scope(*canvas);
            c.draw();
        }
        ui::PanelCompositor frames(c);
        frames.update();
        const double viaCache = psnr(*direct, *drawn), viaFrame = psnr(*direct, *frames.frame());
        std::printf("scale %g: static cache %.1f dB, kept frame %.1f dB against a direct render\n", scale,
                    viaCache, viaFrame);
        EXPECT_GT(viaCache, 45) << "draw() at scale " << scale;
        EXPECT_GT(viaFrame, 45) << "kept frame at scale " << scale;
    }
}

}  // namespace
