#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include "platform/au/AUComponent.h"

namespace zur::x11 {
class PanelWindow;
}

namespace zur::formats {

// The panel's X11 window embedded into a plug-in host's window, whatever the format: sized from the UI
// scale and the host's content scale, keeping the panel's proportions, following the host's window once
// open, and telling the adapter when the grip changes its size so the host resizes its frame. The panel
// reaches the plug-in through the component instance, as in every other host. The adapter runs idle() at
// kPollPeriodMs on the host's timer. Main thread.
class EmbeddedEditor {
  public:
    static constexpr uint32_t kPollPeriodMs = 33;  // the panel's 30 Hz

    explicit EmbeddedEditor(AudioComponentInstance unit);
    ~EmbeddedEditor();
    EmbeddedEditor(const EmbeddedEditor&) = delete;
    EmbeddedEditor& operator=(const EmbeddedEditor&) = delete;

    // Pixels per view unit, for a window not yet open; 0: the screen's.
    void setScale(double scale) { contentScale_ = scale; }
    // The window's size in pixels: the present one once open, else the one it will open with.
    bool size(uint32_t& width, uint32_t& height) const;
    // The nearest size the panel takes: its own aspect ratio, within its scales.
    void adjust(uint32_t& width, uint32_t& height) const;
    // Opens the window in `parent`; `onSizeChange` hears the grip's new sizes in pixels.
    bool open(unsigned long parent, std::function<void(int width, int height)> onSizeChange);
    void close();
    bool isOpen() const { return window_ != nullptr; }
    void idle();

  private:
    AudioComponentInstance unit_;
    double contentScale_ = 0;
    std::shared_ptr<x11::PanelWindow> window_;
};

}  // namespace zur::formats
