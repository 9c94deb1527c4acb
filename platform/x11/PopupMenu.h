// A modal pop-up menu: an override-redirect window below (or, without room, above) an anchor rectangle,
// drawn with the drawing layer, chosen with the mouse or the keyboard (Up, Down, Home, End, Return,
// Escape). The present item carries a check mark and starts highlighted.
#pragma once

#include <X11/Xlib.h>

#include <functional>
#include <string>
#include <vector>

namespace zur::x11 {

class PopupMenu {
  public:
    // What the menu's loop hands back to the window that opened it while it runs: events for other
    // windows, and a chance to run its timer. `idle` answers the longest wait in milliseconds until it
    // wants to run again (-1: no limit).
    struct Owner {
        std::function<void(XEvent&)> otherEvent;
        std::function<int()> idle;
    };

    // `anchor` in root-window pixels; `pixelsPerUnit` scales the menu's layout like the panel's.
    PopupMenu(Display* display, const std::vector<std::string>& items, int marked, XRectangle anchor,
              double pixelsPerUnit);
    ~PopupMenu();
    PopupMenu(const PopupMenu&) = delete;
    PopupMenu& operator=(const PopupMenu&) = delete;

    // Shows the menu until the user chooses or dismisses it; the chosen index, or -1.
    int run(const Owner& owner);

    Window window() const { return window_; }

  private:
    void layOut(XRectangle anchor);
    bool grab();
    void draw();
    int itemAt(int x, int y) const;
    // Handles one event of the menu's window; true when the menu is done.
    bool handle(XEvent& event);
    bool key(XKeyEvent& event);
    void highlight(int index);

    Display* display_;
    std::vector<std::string> items_;
    int marked_;
    double unit_;
    Window window_ = 0;
    int x_ = 0, y_ = 0, width_ = 0, height_ = 0;
    int highlighted_;
    int chosen_ = -1;
};

}  // namespace zur::x11
