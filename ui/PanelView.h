#pragma once

#include <functional>
#include <string>
#include <vector>

#include "platform/draw/Geometry.h"

namespace zur::ui {

// What the window that shows a panel offers its controller: a pop-up menu and a one-line edit field. The
// window layer implements it; tests script it.
class PanelView {
  public:
    struct MenuItem {
        std::string title;  // empty: a separator
        bool enabled = true;
    };
    // Answers "" when it took the text, else the sentence that says why not.
    using TextCheck = std::function<std::string(const std::string&)>;

    virtual ~PanelView() = default;
    // Main thread. Shows `items` as a menu over `frame` (view units) with item `selected` marked (-1 for
    // none) and returns when the user has chosen: the chosen index, or -1 when the menu was dismissed.
    virtual int popUpMenu(const std::vector<MenuItem>& items, int selected, draw::Rect frame) = 0;
    // Main thread. Shows an edit field over `frame` (view units) holding `text`, and returns when the user
    // is done. Return hands the text to `apply`: when it answers a sentence, the sentence shows under the
    // field and the field stays open; when it answers "", the field closes and this returns true. Escape
    // or a click outside closes it with false.
    virtual bool editText(const std::string& text, draw::Rect frame, const TextCheck& apply) = 0;
};

}  // namespace zur::ui
