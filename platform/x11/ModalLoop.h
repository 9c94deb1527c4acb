// What the editor's small modal windows (the pop-up menu, the edit field) share: taking the pointer and
// the keyboard, the event loop that runs while they are open, and showing a finished image.
#pragma once

#include <X11/Xlib.h>
#include <cairo.h>

#include <functional>

namespace zur::x11 {

// What a modal loop hands back to the window that opened it while it runs: events for other windows, and
// a chance to run its timer. `idle` answers the longest wait in milliseconds until it wants to run again
// (-1: no limit); `gone` answers true once the owner's window is closing, which ends the loop as a
// dismissal.
struct ModalOwner {
    std::function<void(XEvent&)> otherEvent;
    std::function<int()> idle;
    std::function<bool()> gone;
};

// Maps `window` raised and sends every pointer and key event to it, so a press outside it reaches no
// other window. Another client may hold the pointer for a moment (a window manager finishing a click), so
// a few tries; false when the input could not be had.
bool mapAndGrab(Display* display, Window window);
// Releases what mapAndGrab took.
void releaseGrab(Display* display);

// Runs until `handle` answers true for an event of `window`, or the owner is gone. Keys for other windows
// are dropped; their other events go to the owner.
void runModal(Display* display, Window window, const ModalOwner& owner,
              const std::function<bool(XEvent&)>& handle);

// Copies `image` (drawn whole beforehand, so nothing shows half drawn) onto `window`.
void present(Display* display, Window window, cairo_surface_t* image, int width, int height);

}  // namespace zur::x11
