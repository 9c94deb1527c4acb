#include <benchmark/benchmark.h>

#include <cstdlib>
#include <memory>

#include "platform/draw/Text.h"
#include "ui/PanelCompositor.h"
#include "ui/PanelController.h"
#include "ui/VostralPanel.h"

// The editor's cost per frame, in milliseconds of CPU: a whole frame drawn again from the kept layers (an
// expose, a preset that moves everything), a frame where only the meters moved (what audio playing costs
// at 30 frames a second), and a frame of a knob drag. At UI scales 1 and 2, each at backing scales 1 and
// 2. The panel stands alone (no plug-in behind it), with its values set directly, as a poll would.
namespace {

constexpr uint32_t kInputMeter = 46, kGrMeter = 47, kVuMeter = 48;
constexpr uint32_t kDrive = 1;

struct Panel {
    std::unique_ptr<zur::ui::PanelController> controller;
    std::unique_ptr<zur::ui::PanelCompositor> frames;

    explicit Panel(const benchmark::State& state) {
        static const bool ready = [] {
            setenv("ZUR_UPDATE_URL", "", 1);  // no update check from a benchmark
            return zur::draw::addFontFolder(ZUR_BUNDLE_RESOURCES);
        }();
        (void)ready;
        controller = zur::ui::buildVostralPanel(nullptr);
        controller->uiScale = double(state.range(0));
        controller->backingScale = double(state.range(1));
        // The metered modules on, as in a session.
        for (zur::ui::Control& c : controller->controls)
            if (c.kind != zur::ui::Control::kKnob) c.value = 1;
        frames = std::make_unique<zur::ui::PanelCompositor>(*controller);
        frames->update();  // the kept layers, rendered once per scale
    }

    void meters(int frame) {
        const float wobble = float(frame % 17) / 17;
        for (auto& [id, value] : controller->watched) {
            if (id == kInputMeter) value = -30 + 30 * wobble;
            if (id == kGrMeter) value = -12 * wobble;
            if (id == kVuMeter) value = -20 + 22 * wobble;
        }
    }
};

void BM_EditorFullRedraw(benchmark::State& state) {
    Panel panel(state);
    for (auto _ : state) {
        panel.frames->invalidate();
        benchmark::DoNotOptimize(panel.frames->update());
    }
}

// For comparison: the drawing order run whole on every frame, nothing kept but the static artwork, which
// is what a frame cost before frames kept their layers.
void BM_EditorUncachedDraw(benchmark::State& state) {
    Panel panel(state);
    auto bitmap = zur::draw::Bitmap::create(panel.frames->pixelWidth(), panel.frames->pixelHeight());
    auto canvas = bitmap->canvas();
    canvas->scale(double(state.range(1)), double(state.range(1)));
    zur::draw::CurrentCanvas::Scope current(*canvas);
    for (auto _ : state) panel.controller->draw();
}

void BM_EditorMeterFrame(benchmark::State& state) {
    Panel panel(state);
    int frame = 0;
    for (auto _ : state) {
        panel.meters(++frame);
        benchmark::DoNotOptimize(panel.frames->update());
    }
}

void BM_EditorKnobDragFrame(benchmark::State& state) {
    Panel panel(state);
    zur::ui::Control* drive = nullptr;
    for (zur::ui::Control& c : panel.controller->controls)
        if (c.paramID == kDrive) drive = &c;
    int frame = 0;
    for (auto _ : state) {
        drive->value = drive->valueAt(float(++frame % 50) / 50);
        benchmark::DoNotOptimize(panel.frames->update());
    }
}

void scales(benchmark::internal::Benchmark* b) {
    b->ArgNames({"ui", "backing"})->Args({1, 1})->Args({1, 2})->Args({2, 1})->Args({2, 2});
    b->Unit(benchmark::kMillisecond);
}

}  // namespace

BENCHMARK(BM_EditorFullRedraw)->Apply(scales);
BENCHMARK(BM_EditorUncachedDraw)->Apply(scales);
BENCHMARK(BM_EditorMeterFrame)->Apply(scales);
BENCHMARK(BM_EditorKnobDragFrame)->Apply(scales);

BENCHMARK_MAIN();
