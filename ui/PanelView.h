#pragma once

#include <string>
#include <vector>

#include "platform/draw/Geometry.h"

namespace zur::ui {

// What the window that shows a panel offers its controller: today, a pop-up menu. The window layer
// implements it; tests script it.
class PanelView {
  public:
    virtual ~PanelView() = default;
    // Main thread. Shows `items` as a menu over `frame` (view units) with item `selected` marked (-1 for
    // none) and returns when the user has chosen: the chosen index, or -1 when the menu was dismissed.
    virtual int popUpMenu(const std::vector<std::string>& items, int selected, draw::Rect frame) = 0;
};

}  // namespace zur::ui
