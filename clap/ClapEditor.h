#pragma once

#include <clap/ext/gui.h>
#include <clap/ext/timer-support.h>
#include <clap/host.h>

#include <memory>

#include "platform/au/AUComponent.h"

namespace zur::x11 {
class PanelWindow;
}

namespace zur::clap {

// The editor of one CLAP instance: the panel's X11 window embedded into the host's, polled on the host's
// timer at the panel's 30 Hz, sized from the UI scale and the host's content scale, and asking the host
// to resize its frame when the grip changes the scale. The panel reaches the plug-in through the
// component instance, as in every other host. Main thread.
class ClapEditor {
  public:
    ClapEditor(const clap_host_t* host, AudioComponentInstance unit);
    ~ClapEditor();
    ClapEditor(const ClapEditor&) = delete;
    ClapEditor& operator=(const ClapEditor&) = delete;

    static bool apiSupported(const char* api, bool floating);
    void setScale(double scale) { contentScale_ = scale; }
    // The window's size in pixels: the present one once open, else the one it will open with.
    bool size(uint32_t& width, uint32_t& height) const;
    // The nearest size the panel takes: its own aspect ratio, within its scales.
    void adjust(uint32_t& width, uint32_t& height) const;
    bool setSize(uint32_t width, uint32_t height);
    bool open(unsigned long parent);
    void timer(clap_id id);

  private:
    void startTimer();
    void stopTimer();

    const clap_host_t* host_;
    AudioComponentInstance unit_;
    double contentScale_ = 0;  // pixels per view unit; 0: the screen's
    std::shared_ptr<x11::PanelWindow> window_;
    const clap_host_timer_support_t* timers_ = nullptr;
    const clap_host_gui_t* hostGui_ = nullptr;
    clap_id timer_ = CLAP_INVALID_ID;
};

}  // namespace zur::clap
