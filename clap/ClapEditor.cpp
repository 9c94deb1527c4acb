/*
 * Embeds the panel's window in the host's and keeps it running from the host's timer. open() makes
 * the window, ties its size changes to the host's resize request and registers the timer, whose
 * ticks come back through timer() to the window's idle(). While no window exists, size() builds a
 * panel just to measure it. The destructor stops the ticks before it lets go of the window.
 */
#include "clap/ClapEditor.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "ui/VostralPanel.h"
#include "ui/x11/PanelWindow.h"

namespace zur::clap {

namespace {

constexpr uint32_t kPollPeriodMs = 33;  // the panel's 30 Hz

}  // namespace

ClapEditor::ClapEditor(const clap_host_t* host, AudioComponentInstance unit) : host_(host), unit_(unit) {
    timers_ =
        static_cast<const clap_host_timer_support_t*>(host->get_extension(host, CLAP_EXT_TIMER_SUPPORT));
    hostGui_ = static_cast<const clap_host_gui_t*>(host->get_extension(host, CLAP_EXT_GUI));
}

// The window holds the controller, which calls the unit: it goes before the plug-in does.
ClapEditor::~ClapEditor() {
    stopTimer();
    window_.reset();
}

bool ClapEditor::apiSupported(const char* api, bool floating) {
    return api != nullptr && std::strcmp(api, CLAP_WINDOW_API_X11) == 0 && !floating;
}

bool ClapEditor::size(uint32_t& width, uint32_t& height) const {
    if (window_) {
        const auto [w, h] = x11::PanelWindow::pixelSize(window_->controller(), window_->stats().backingScale);
        width = static_cast<uint32_t>(w);
        height = static_cast<uint32_t>(h);
        return true;
    }
    const auto panel = ui::buildVostralPanel(unit_);
    if (!panel) return false;
    // A content scale not yet set (0) counts as 1 here.
    const auto [w, h] = x11::PanelWindow::pixelSize(*panel, contentScale_ > 0 ? contentScale_ : 1.0);
    width = static_cast<uint32_t>(w);
    height = static_cast<uint32_t>(h);
    return true;
}

// The panel keeps its proportions: the size is fitted to the smaller of the two scales it allows.
void ClapEditor::adjust(uint32_t& width, uint32_t& height) const {
    uint32_t w = 0, h = 0;
    if (!size(w, h) || w == 0 || h == 0) return;
    // With a panel of 1000 x 500 and a request of 1500 x 600, the scales are 1.5 and 1.2, and the
    // result is 1200 x 600.
    const double scale = std::min(double(width) / w, double(height) / h);
    width = static_cast<uint32_t>(std::lround(w * scale));
    height = static_cast<uint32_t>(std::lround(h * scale));
}

// The window follows its parent's size by itself once the host has resized it.
bool ClapEditor::setSize(uint32_t, uint32_t) {
    return window_ != nullptr;
}

bool ClapEditor::open(unsigned long parent) {
    if (window_) return true;
    x11::WindowOptions options;
    options.parent = parent;
    options.backingScale = contentScale_;
    window_ = x11::PanelWindow::open(ui::buildVostralPanel(unit_), options);
    if (!window_) return false;
    if (hostGui_ != nullptr && hostGui_->request_resize != nullptr) {
        // The callback copies the host's pointers instead of holding this editor, so it does not
        // depend on the editor's lifetime.
        const clap_host_t* host = host_;
        const clap_host_gui_t* gui = hostGui_;
        window_->onSizeChange = [host, gui](int width, int height) {
            gui->request_resize(host, static_cast<uint32_t>(width), static_cast<uint32_t>(height));
        };
    }
    startTimer();
    return true;
}

void ClapEditor::timer(clap_id id) {
    if (id == timer_ && window_) window_->idle();
}

void ClapEditor::startTimer() {
    if (timers_ == nullptr || timers_->register_timer == nullptr || timer_ != CLAP_INVALID_ID) return;
    // A refused registration leaves the ID invalid, which is how stopTimer() knows there is
    // nothing to unregister.
    if (!timers_->register_timer(host_, kPollPeriodMs, &timer_)) timer_ = CLAP_INVALID_ID;
}

void ClapEditor::stopTimer() {
    if (timer_ == CLAP_INVALID_ID || timers_ == nullptr) return;
    timers_->unregister_timer(host_, timer_);
    timer_ = CLAP_INVALID_ID;
}

}  // namespace zur::clap
