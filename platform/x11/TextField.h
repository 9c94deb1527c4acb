// A modal one-line edit field: an override-redirect window over an anchor rectangle, drawn with the
// drawing layer. It opens with its text selected, so typing replaces it; BackSpace deletes, Return hands
// the text to a check, Escape or a press outside closes it. When the check answers a sentence, the
// sentence shows under the field, which stays open.
#pragma once

#include <X11/Xlib.h>

#include <functional>
#include <string>

#include "platform/x11/ModalLoop.h"

namespace zur::x11 {

class TextField {
  public:
    // Answers "" when it took the text, else the sentence that says why not.
    using Check = std::function<std::string(const std::string&)>;

    // `anchor` in root-window pixels; `pixelsPerUnit` scales the field's layout like the panel's.
    TextField(Display* display, std::string text, XRectangle anchor, double pixelsPerUnit);
    ~TextField();
    TextField(const TextField&) = delete;
    TextField& operator=(const TextField&) = delete;

    // Shows the field until the check takes a text (true) or the user closes it (false).
    bool run(const ModalOwner& owner, const Check& check);

    Window window() const { return window_; }
    const std::string& text() const { return text_; }
    const std::string& message() const { return message_; }

  private:
    void layOut();
    void draw();
    bool handle(XEvent& event);
    bool key(XKeyEvent& event);
    void type(const std::string& typed);
    void erase();

    Display* display_;
    std::string text_;
    std::string message_;
    XRectangle anchor_;
    double unit_;
    Window window_ = 0;
    int x_ = 0, y_ = 0, width_ = 0, height_ = 0, fieldHeight_ = 0;
    bool selected_ = true;  // the whole text, which the next key replaces
    const Check* check_ = nullptr;
    bool accepted_ = false;
};

}  // namespace zur::x11
