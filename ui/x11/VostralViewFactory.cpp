// The editor library's only export: the view factory the component's view property names. It lives apart
// from the component's executable so that a host that only renders never loads the display libraries.
#include <cstdio>
#include <exception>
#include <memory>
#include <string>

#include "platform/x11/EditorView.h"
#include "ui/VostralPanel.h"
#include "ui/x11/PanelEditorView.h"

namespace {

void tell(char* error, size_t size, const std::string& why) {
    if (error != nullptr && size > 0) std::snprintf(error, size, "%s", why.c_str());
}

}  // namespace

extern "C" __attribute__((visibility("default"))) zur::x11::EditorView* VOSTRAL_ViewFactory_20261111233647(
    AudioComponentInstance unit, const zur::x11::ViewRequest* request, char* error, size_t errorSize) {
    if (unit == nullptr) {
        tell(error, errorSize, "The editor needs an instance of the component.");
        return nullptr;
    }
    try {
        zur::x11::WindowOptions options;
        if (request != nullptr) {
            options.parent = request->parent;
            options.backingScale = request->backingScale;
            if (request->title != nullptr) options.title = request->title;
        }
        std::string why;
        auto window = zur::x11::PanelWindow::open(zur::ui::buildVostralPanel(unit), options, &why);
        if (!window) {
            tell(error, errorSize, why);
            return nullptr;
        }
        return new zur::x11::PanelEditorView(std::move(window));
    } catch (const std::exception& e) {
        tell(error, errorSize, std::string("The editor did not open: ") + e.what() + ".");
        return nullptr;
    }
}
