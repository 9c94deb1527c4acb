/*
 * Embeds the panel in an X11 window supplied by the host and drives it from the host's timer. The
 * timer starts only once the panel is open, and destruction stops it before closing the panel.
 * Scale changes travel the other way, from the panel to the host as a resize request.
 */
#include "clap/ClapEditor.h"

#include <cstring>

namespace zur::clap {

ClapEditor::ClapEditor(const clap_host_t* host, AudioComponentInstance unit) : host_(host), panel_(unit) {
    timers_ =
        static_cast<const clap_host_timer_support_t*>(host->get_extension(host, CLAP_EXT_TIMER_SUPPORT));
    hostGui_ = static_cast<const clap_host_gui_t*>(host->get_extension(host, CLAP_EXT_GUI));
}

// The window holds the controller, which calls the unit: it goes before the plug-in does.
ClapEditor::~ClapEditor() {
    stopTimer();
    panel_.close();
}

bool ClapEditor::apiSupported(const char* api, bool floating) {
    return api != nullptr && std::strcmp(api, CLAP_WINDOW_API_X11) == 0 && !floating;
}

// The window follows its parent's size by itself once the host has resized it.
bool ClapEditor::setSize(uint32_t, uint32_t) {
    return panel_.isOpen();
}

bool ClapEditor::open(unsigned long parent) {
    if (panel_.isOpen()) return true;
    std::function<void(int, int)> onSizeChange;
    if (hostGui_ != nullptr && hostGui_->request_resize != nullptr) {
        const clap_host_t* host = host_;
        const clap_host_gui_t* gui = hostGui_;
        // Copies the two host pointers instead of capturing this, so the callback holds no
        // reference to the editor object.
        onSizeChange = [host, gui](int width, int height) {
            gui->request_resize(host, static_cast<uint32_t>(width), static_cast<uint32_t>(height));
        };
    }
    if (!panel_.open(parent, std::move(onSizeChange))) return false;
    startTimer();
    return true;
}

void ClapEditor::timer(clap_id id) {
    if (id == timer_) panel_.idle();
}

void ClapEditor::startTimer() {
    if (timers_ == nullptr || timers_->register_timer == nullptr || timer_ != CLAP_INVALID_ID) return;
    // A refused registration may still have written the id, so it goes back to invalid; otherwise
    // stopTimer() would unregister a timer that never existed.
    if (!timers_->register_timer(host_, formats::EmbeddedEditor::kPollPeriodMs, &timer_))
        timer_ = CLAP_INVALID_ID;
}

void ClapEditor::stopTimer() {
    if (timer_ == CLAP_INVALID_ID || timers_ == nullptr) return;
    timers_->unregister_timer(host_, timer_);
    timer_ = CLAP_INVALID_ID;
}

}  // namespace zur::clap
