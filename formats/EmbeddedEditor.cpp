#include "formats/EmbeddedEditor.h"

#include <algorithm>
#include <cmath>

#include "ui/VostralPanel.h"
#include "ui/x11/PanelWindow.h"

namespace zur::formats {

EmbeddedEditor::EmbeddedEditor(AudioComponentInstance unit) : unit_(unit) {}

// The window holds the controller, which calls the unit: it goes before the plug-in does.
EmbeddedEditor::~EmbeddedEditor() {
    close();
}

bool EmbeddedEditor::size(uint32_t& width, uint32_t& height) const {
    if (window_) {
        const auto [w, h] = x11::PanelWindow::pixelSize(window_->controller(), window_->stats().backingScale);
        width = static_cast<uint32_t>(w);
        height = static_cast<uint32_t>(h);
        return true;
    }
    const auto panel = ui::buildVostralPanel(unit_);
    if (!panel) return false;
    const auto [w, h] = x11::PanelWindow::pixelSize(*panel, contentScale_ > 0 ? contentScale_ : 1.0);
    width = static_cast<uint32_t>(w);
    height = static_cast<uint32_t>(h);
    return true;
}

// The panel keeps its proportions: the size is fitted to the smaller of the two scales it allows. The
// proportions are the panel's own at a UI scale of 1, never the present window's, whose sides are
// rounded to whole pixels: fitted to those, a host asking for the panel's own size could get a pixel less.
void EmbeddedEditor::adjust(uint32_t& width, uint32_t& height) const {
    std::unique_ptr<ui::PanelController> built;
    const ui::PanelController* panel = window_ ? &window_->controller() : nullptr;
    if (panel == nullptr) panel = (built = ui::buildVostralPanel(unit_)).get();
    if (panel == nullptr) return;
    const double backing =
        window_ ? window_->stats().backingScale : (contentScale_ > 0 ? contentScale_ : 1.0);
    const double w = panel->size.width * backing;
    const double h = (panel->size.height + panel->topBarHeight) * backing;
    if (!(w > 0 && h > 0)) return;
    const double scale = std::min(double(width) / w, double(height) / h);
    width = static_cast<uint32_t>(std::lround(w * scale));
    height = static_cast<uint32_t>(std::lround(h * scale));
}

bool EmbeddedEditor::open(unsigned long parent, std::function<void(int, int)> onSizeChange) {
    if (window_) return true;
    x11::WindowOptions options;
    options.parent = parent;
    options.backingScale = contentScale_;
    window_ = x11::PanelWindow::open(ui::buildVostralPanel(unit_), options);
    if (!window_) return false;
    window_->onSizeChange = std::move(onSizeChange);
    return true;
}

void EmbeddedEditor::close() {
    window_.reset();
}

void EmbeddedEditor::idle() {
    if (window_) window_->idle();
}

}  // namespace zur::formats
