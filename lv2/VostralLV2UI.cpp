/*
 * Opens the plug-in's editor in an X11 window and ties it to the host. Creation checks the plug-in
 * URI, gathers the host's features, builds the proxy unit and then the panel on top of it. Port
 * events from the host go to the proxy, while idle calls drive the window. The proxy has to exist
 * before the window and outlive it.
 */
#include "lv2/VostralLV2UI.h"

#include <lv2/atom/atom.h>
#include <lv2/options/options.h>
#include <lv2/urid/urid.h>

#include <cstring>

#include "plugin/Vostral.h"
#include "ui/VostralPanel.h"
#include "ui/x11/PanelWindow.h"

namespace zur::lv2 {

namespace {

// Pointers borrowed from the host's feature list; one left null means the host did not offer that
// feature.
struct HostFeatures {
    void* parent = nullptr;
    const LV2UI_Resize* resize = nullptr;
    const LV2UI_Touch* touch = nullptr;
    const LV2_Options_Option* options = nullptr;
    const LV2_URID_Map* map = nullptr;
};

HostFeatures readFeatures(const LV2_Feature* const* features) {
    HostFeatures found;
    for (const LV2_Feature* const* f = features; f && *f; ++f) {
        const char* uri = (*f)->URI;
        void* data = (*f)->data;
        if (std::strcmp(uri, LV2_UI__parent) == 0) found.parent = data;
        if (std::strcmp(uri, LV2_UI__resize) == 0) found.resize = static_cast<const LV2UI_Resize*>(data);
        if (std::strcmp(uri, LV2_UI__touch) == 0) found.touch = static_cast<const LV2UI_Touch*>(data);
        if (std::strcmp(uri, LV2_OPTIONS__options) == 0)
            found.options = static_cast<const LV2_Options_Option*>(data);
        if (std::strcmp(uri, LV2_URID__map) == 0) found.map = static_cast<const LV2_URID_Map*>(data);
    }
    return found;
}

// The host's ui:scaleFactor, as pixels per view unit; 0 (the screen's own) when it gives none.
double scaleFactor(const HostFeatures& host) {
    if (host.options == nullptr || host.map == nullptr) return 0;
    // Option keys and types are host-assigned numbers, so both URIs must be mapped before they can
    // be compared; without the map no option can be read.
    const LV2_URID key = host.map->map(host.map->handle, LV2_UI__scaleFactor);
    const LV2_URID floatType = host.map->map(host.map->handle, LV2_ATOM__Float);
    // The array ends at the entry whose key is 0.
    for (const LV2_Options_Option* o = host.options; o->key != 0; ++o) {
        if (o->key != key || o->type != floatType || o->size != sizeof(float) || o->value == nullptr)
            continue;
        const float factor = *static_cast<const float*>(o->value);
        // A factor of 1.5 is taken, while 0, 9 or NaN is passed over and the search goes on.
        if (factor > 0 && factor <= 8) return factor;
    }
    return 0;
}

// Returns 0 for a null or foreign URI, which makes create refuse before anything is built.
uint32_t channelsOf(const char* uri) {
    if (uri == nullptr) return 0;
    if (std::strcmp(uri, VostralUris::kStereo) == 0) return 2;
    if (std::strcmp(uri, VostralUris::kMono) == 0) return 1;
    return 0;
}

}  // namespace

VostralLV2UI::VostralLV2UI(uint32_t channels, const LV2HostLink& host)
    : proxy_(std::make_unique<LV2ProxyUnit>(channels, host, Vostral::parameterTable(),
                                            Vostral::factoryPresets())) {}

// The window holds the controller, which calls the proxy: it goes first.
VostralLV2UI::~VostralLV2UI() {
    window_.reset();
    proxy_.reset();
}

std::unique_ptr<VostralLV2UI> VostralLV2UI::create(const char* pluginUri, LV2UI_Write_Function write,
                                                   LV2UI_Controller controller,
                                                   const LV2_Feature* const* features, std::string* error) {
    const uint32_t channels = channelsOf(pluginUri);
    if (channels == 0) {
        if (error) *error = "This editor belongs to another plug-in.";
        return nullptr;
    }
    const HostFeatures host = readFeatures(features);
    std::unique_ptr<VostralLV2UI> ui(new VostralLV2UI(channels, LV2HostLink{write, controller, host.touch}));

    x11::WindowOptions options;
    // Without a parent feature this is 0, and the window is then a top-level one.
    options.parent = reinterpret_cast<unsigned long>(host.parent);
    options.backingScale = scaleFactor(host);
    ui->window_ = x11::PanelWindow::open(ui::buildVostralPanel(ui->proxy_->instance()), options, error);
    // Returning here destroys the half-built editor, proxy included; the message comes from the
    // call that opens the window.
    if (!ui->window_) return nullptr;

    if (host.resize != nullptr && host.resize->ui_resize != nullptr) {
        // The callback captures its own copy of the struct, since it runs long after the local
        // feature set is gone.
        const LV2UI_Resize resize = *host.resize;
        ui->window_->onSizeChange = [resize](int width, int height) {
            resize.ui_resize(resize.handle, width, height);
        };
    }
    return ui;
}

LV2UI_Widget VostralLV2UI::widget() const {
    // An X11 widget is the window's ID carried in a pointer-sized value, not an address to
    // dereference.
    return reinterpret_cast<LV2UI_Widget>(window_->windowId());
}

void VostralLV2UI::portEvent(uint32_t port, uint32_t bufferSize, uint32_t format, const void* buffer) {
    proxy_->portEvent(port, bufferSize, format, buffer);
}

// The window reports true while it should go on, whereas LV2 expects zero for that, so the result
// is inverted.
int VostralLV2UI::idle() {
    return window_->idle() ? 0 : 1;
}

}  // namespace zur::lv2
