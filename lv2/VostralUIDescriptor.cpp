// The editor library's one exported symbol: the UI descriptor, forwarding to VostralLV2UI. No exception
// crosses into the host: a failed instantiation returns null with one sentence on stderr.
#include <lv2/ui/ui.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "lv2/VostralLV2UI.h"

namespace {

using zur::lv2::VostralLV2UI;

VostralLV2UI* self(LV2UI_Handle handle) {
    return static_cast<VostralLV2UI*>(handle);
}

LV2UI_Handle instantiate(const LV2UI_Descriptor*, const char* pluginUri, const char*,
                         LV2UI_Write_Function write, LV2UI_Controller controller, LV2UI_Widget* widget,
                         const LV2_Feature* const* features) {
    // Declared outside the try block so that the handler can fill it and the shared failure path
    // can print it.
    std::string error;
    try {
        auto ui = VostralLV2UI::create(pluginUri, write, controller, features, &error);
        if (ui) {
            // The widget is stored before ownership passes to the host, which gives the handle
            // back through cleanup.
            if (widget) *widget = ui->widget();
            return ui.release();
        }
    } catch (...) {
        error = "The editor could not be built.";
    }
    // Reached both when create returns null with its own sentence and when an exception was
    // caught.
    std::fprintf(stderr, "Vostral: %s\n", error.c_str());
    return nullptr;
}

void cleanup(LV2UI_Handle h) {
    delete self(h);
}

void portEvent(LV2UI_Handle h, uint32_t port, uint32_t size, uint32_t format, const void* buffer) {
    self(h)->portEvent(port, size, format, buffer);
}

int idle(LV2UI_Handle h) {
    try {
        return self(h)->idle();
    } catch (...) {
        // Non-zero tells the host that the editor has closed, so it stops calling idle after an
        // exception.
        return 1;
    }
}

const LV2UI_Idle_Interface kIdle = {idle};

// The idle interface is the only extension offered; other URIs get null.
const void* extensionData(const char* uri) {
    return std::strcmp(uri, LV2_UI__idleInterface) == 0 ? &kIdle : nullptr;
}

const LV2UI_Descriptor kDescriptor = {zur::lv2::VostralUris::kUi, instantiate, cleanup, portEvent,
                                      extensionData};

}  // namespace

// The library holds a single UI, so index 1 already ends the host's enumeration.
extern "C" LV2_SYMBOL_EXPORT const LV2UI_Descriptor* lv2ui_descriptor(uint32_t index) {
    return index == 0 ? &kDescriptor : nullptr;
}
