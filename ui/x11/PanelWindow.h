// The editor's host view on X11: one window (top-level, or embedded in a host's window) that shows one
// panel controller, forwards its input, runs its poll while mapped and follows its UI scale.
//
// Threads: everything on the thread that opened the window.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/x11/ViewStats.h"
#include "ui/PanelController.h"
#include "ui/PanelView.h"

namespace zur::x11 {

struct WindowOptions {
    unsigned long parent = 0;       // X window to embed into; 0 for a top-level window
    std::string title = "Vostral";  // top-level windows only
    double backingScale = 0;        // pixels per view unit; 0: the screen's Xft.dpi / 96 (1 without it)
};

class PanelWindow : public ui::PanelView, public std::enable_shared_from_this<PanelWindow> {
  public:
    // Opens a display connection and a window sized round(width * uiScale) x round((height + bar) *
    // uiScale) * backingScale pixels, takes the controller, polls it once and hands it this view. Null, with
    // a sentence in `error`, when no display can be opened.
    static std::shared_ptr<PanelWindow> open(std::unique_ptr<ui::PanelController> controller,
                                             const WindowOptions& options, std::string* error = nullptr);
    ~PanelWindow() override;

    // The window's size in pixels for a controller at its present UI scale: round(width * uiScale) x
    // round((height + bar) * uiScale) view units at `backing` pixels each.
    static std::pair<int, int> pixelSize(const ui::PanelController& controller, double backing);

    unsigned long windowId() const;
    // The display connection's file descriptor, for callers that wait on it.
    int connectionFd() const;
    ui::PanelController& controller();

    // Handles every pending event and runs the 30 Hz poll when it is due. Returns false once the user
    // closed a top-level window.
    bool idle();
    // Runs idle() until the window is closed or `keepGoing` answers false, sleeping on the connection and
    // the poll timer in between.
    void run(const std::function<bool()>& keepGoing = {});

    // Called with the new size in pixels whenever the UI scale changes the window's size (an embedding
    // host resizes its own frame from it).
    std::function<void(int width, int height)> onSizeChange;

    // What tests read: how often the panel was drawn and polled, and whether the poll timer is running.
    using Stats = ViewStats;
    Stats stats() const;

    // A pop-up menu window over `frame` (view units), keyboard and mouse selectable.
    int popUpMenu(const std::vector<MenuItem>& items, int selected, draw::Rect frame) override;
    // An edit field window over `frame` (view units).
    bool editText(const std::string& text, draw::Rect frame, const TextCheck& apply) override;

  private:
    struct Impl;
    explicit PanelWindow(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
};

}  // namespace zur::x11
