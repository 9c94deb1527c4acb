#pragma once

#include <clap/ext/gui.h>
#include <clap/ext/timer-support.h>
#include <clap/host.h>

#include "formats/EmbeddedEditor.h"
#include "platform/au/AUComponent.h"

namespace zur::clap {

// The editor of one CLAP instance: the embedded panel polled on the host's timer, asking the host to
// resize its frame when the grip changes the scale. Main thread.
class ClapEditor {
  public:
    ClapEditor(const clap_host_t* host, AudioComponentInstance unit);
    ~ClapEditor();
    ClapEditor(const ClapEditor&) = delete;
    ClapEditor& operator=(const ClapEditor&) = delete;

    static bool apiSupported(const char* api, bool floating);
    void setScale(double scale) { panel_.setScale(scale); }
    bool size(uint32_t& width, uint32_t& height) const { return panel_.size(width, height); }
    void adjust(uint32_t& width, uint32_t& height) const { panel_.adjust(width, height); }
    bool setSize(uint32_t width, uint32_t height);
    bool open(unsigned long parent);
    void timer(clap_id id);

  private:
    void startTimer();
    void stopTimer();

    const clap_host_t* host_;
    formats::EmbeddedEditor panel_;
    const clap_host_timer_support_t* timers_ = nullptr;
    const clap_host_gui_t* hostGui_ = nullptr;
    clap_id timer_ = CLAP_INVALID_ID;
};

}  // namespace zur::clap
