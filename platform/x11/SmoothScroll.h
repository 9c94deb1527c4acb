// Vertical wheel input from XInput2: smooth (precise) deltas from scroll valuators, and the legacy wheel
// buttons of devices that have none. Servers emulate wheel buttons for smooth devices; those copies are
// recognised by their flag and dropped, so one notch is never counted twice.
#pragma once

#include <X11/Xlib.h>

#include <map>
#include <optional>
#include <utility>

namespace zur::x11 {

class SmoothScroll {
  public:
    // Asks the server for XInput 2.1 or later; without it every wheel event comes as core buttons 4 and 5.
    explicit SmoothScroll(Display* display);

    bool available() const { return opcode_ >= 0; }
    int opcode() const { return opcode_; }

    // Selects the pointer events of every master device on `window` through XInput2, in place of the core
    // button and motion events.
    void selectPointerEvents(Window window) const;
    // Re-reads every device's scroll valuators, after an enter or a device change made the stored
    // positions stale.
    void refresh();

    // A scroll valuator's movement in a motion event, in notches: positive is away from the user (up), as
    // a platform's precise scrolling delta reads. Nothing when the event moved no vertical scroll valuator.
    std::optional<double> notches(int sourceDevice, const double* values, const unsigned char* mask,
                                  int maskLength);

  private:
    struct Axis {
        double increment = 1;
        double position = 0;
    };

    Display* display_;
    int opcode_ = -1;
    std::map<std::pair<int, int>, Axis> axes_;  // (device, valuator number) -> vertical scroll axis
};

}  // namespace zur::x11
