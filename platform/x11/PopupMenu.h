// A modal pop-up menu: an override-redirect window below (or, without room, above) an anchor rectangle,
// drawn with the drawing layer, chosen with the mouse or the keyboard (Up, Down, Home, End, Return,
// Escape). The present item carries a check mark and starts highlighted; separators and disabled items are
// passed over.
#pragma once

#include <X11/Xlib.h>

#include <functional>
#include <string>
#include <vector>

#include "platform/x11/ModalLoop.h"

namespace zur::x11 {

class PopupMenu {
  public:
    struct Item {
        std::string title;  // empty: a separator
        bool enabled = true;
    };

    // `anchor` in root-window pixels; `pixelsPerUnit` scales the menu's layout like the panel's.
    PopupMenu(Display* display, const std::vector<Item>& items, int marked, XRectangle anchor,
              double pixelsPerUnit);
    ~PopupMenu();
    PopupMenu(const PopupMenu&) = delete;
    PopupMenu& operator=(const PopupMenu&) = delete;

    // Shows the menu until the user chooses or dismisses it; the chosen index, or -1.
    int run(const ModalOwner& owner);

    Window window() const { return window_; }

  private:
    void layOut(XRectangle anchor);
    void draw();
    int itemAt(int x, int y) const;
    // Handles one event of the menu's window; true when the menu is done.
    bool handle(XEvent& event);
    bool key(XKeyEvent& event);
    void highlight(int index);
    bool choosable(int index) const;
    // The next choosable item from `from` in `step` (+1 or -1), or `from` when there is none.
    int nextChoosable(int from, int step) const;
    double rowTop(int index) const;  // menu units

    Display* display_;
    std::vector<Item> items_;
    int marked_;
    double unit_;
    Window window_ = 0;
    int x_ = 0, y_ = 0, width_ = 0, height_ = 0;
    int highlighted_;
    int chosen_ = -1;
};

}  // namespace zur::x11
