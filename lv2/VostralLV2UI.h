#pragma once

#include <lv2/core/lv2.h>
#include <lv2/ui/ui.h>

#include <memory>
#include <string>

#include "lv2/LV2ProxyUnit.h"

namespace zur::x11 {
class PanelWindow;
}

namespace zur::lv2 {

// The editor as an LV2 X11 UI: a panel window (embedded in the host's ui:parent when given) whose
// controller calls a proxy unit that speaks to the host. Everything on the host's UI thread.
class VostralLV2UI {
  public:
    // Null, with a sentence in `error`, when the plug-in is not one of this bundle's or no window opens.
    static std::unique_ptr<VostralLV2UI> create(const char* pluginUri, LV2UI_Write_Function write,
                                                LV2UI_Controller controller,
                                                const LV2_Feature* const* features, std::string* error);
    ~VostralLV2UI();
    VostralLV2UI(const VostralLV2UI&) = delete;
    VostralLV2UI& operator=(const VostralLV2UI&) = delete;

    LV2UI_Widget widget() const;
    void portEvent(uint32_t port, uint32_t bufferSize, uint32_t format, const void* buffer);
    // ui:idleInterface: events, the poll and drawing. Non-zero once a top-level window was closed.
    int idle();

  private:
    VostralLV2UI(uint32_t channels, const LV2HostLink& host);

    std::unique_ptr<LV2ProxyUnit> proxy_;
    std::shared_ptr<x11::PanelWindow> window_;
};

}  // namespace zur::lv2
