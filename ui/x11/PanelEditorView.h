#pragma once

#include <memory>

#include "platform/x11/EditorView.h"
#include "ui/x11/PanelWindow.h"

namespace zur::x11 {

// The editor view a factory hands to a host: a panel window behind the host-facing interface, so the
// host needs none of the window's code.
class PanelEditorView final : public EditorView {
  public:
    explicit PanelEditorView(std::shared_ptr<PanelWindow> window) : window_(std::move(window)) {}

    unsigned long windowId() const override { return window_->windowId(); }
    int connectionFd() const override { return window_->connectionFd(); }
    bool idle() override { return window_->idle(); }
    void run(const std::function<bool()>& keepGoing) override { window_->run(keepGoing); }
    ViewStats stats() const override { return window_->stats(); }

  private:
    std::shared_ptr<PanelWindow> window_;
};

}  // namespace zur::x11
