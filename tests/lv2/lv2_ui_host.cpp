// A minimal LV2 UI host for the editor tests: loads the editor library, opens it in a top-level window
// with the touch and options features, and reports on stdout, one line each, every port write ("write
// PORT VALUE") and touch ("touch PORT 1|0"). Lines "event PORT VALUE" on stdin become port events; the
// end of stdin or a closed window ends it.
// Usage: lv2_ui_host UI_LIBRARY PLUGIN_URI [SCALE_FACTOR]
#include <dlfcn.h>
#include <lv2/atom/atom.h>
#include <lv2/options/options.h>
#include <lv2/ui/ui.h>
#include <lv2/urid/urid.h>
#include <poll.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>

#include "plugin/Vostral.h"

namespace {

std::map<std::string, LV2_URID> gUrids;

LV2_URID mapUri(LV2_URID_Map_Handle, const char* uri) {
    const auto found = gUrids.find(uri);
    if (found != gUrids.end()) return found->second;
    const auto id = static_cast<LV2_URID>(gUrids.size() + 1);
    gUrids.emplace(uri, id);
    return id;
}

void writePort(LV2UI_Controller, uint32_t port, uint32_t size, uint32_t format, const void* buffer) {
    if (format != 0 || size != sizeof(float)) return;
    std::printf("write %u %.6g\n", port, *static_cast<const float*>(buffer));
    std::fflush(stdout);
}

void touchPort(LV2UI_Feature_Handle, uint32_t port, bool grabbed) {
    std::printf("touch %u %d\n", port, grabbed ? 1 : 0);
    std::fflush(stdout);
}

// Lines of "event PORT VALUE"; false at the end of input.
bool readEvents(const LV2UI_Descriptor* ui, LV2UI_Handle handle, std::string& pending) {
    char buffer[512];
    const ssize_t got = read(STDIN_FILENO, buffer, sizeof buffer);
    if (got <= 0) return false;
    pending.append(buffer, static_cast<size_t>(got));
    for (size_t end; (end = pending.find('\n')) != std::string::npos; pending.erase(0, end + 1)) {
        unsigned port = 0;
        float value = 0;
        if (std::sscanf(pending.c_str(), "event %u %f", &port, &value) == 2)
            ui->port_event(handle, port, sizeof value, 0, &value);
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s UI_LIBRARY PLUGIN_URI [SCALE_FACTOR]\n", argv[0]);
        return 2;
    }
    void* library = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) {
        std::fprintf(stderr, "%s\n", dlerror());
        return 1;
    }
    auto entry = reinterpret_cast<LV2UI_DescriptorFunction>(dlsym(library, "lv2ui_descriptor"));
    const LV2UI_Descriptor* ui = entry ? entry(0) : nullptr;
    if (ui == nullptr) return 1;

    LV2_URID_Map map{nullptr, &mapUri};
    LV2UI_Touch touch{nullptr, &touchPort};
    const float scale = argc > 3 ? std::strtof(argv[3], nullptr) : 0.0f;
    const LV2_Options_Option options[] = {{LV2_OPTIONS_INSTANCE, 0, mapUri(nullptr, LV2_UI__scaleFactor),
                                           sizeof scale, mapUri(nullptr, LV2_ATOM__Float), &scale},
                                          {LV2_OPTIONS_INSTANCE, 0, 0, 0, 0, nullptr}};
    const LV2_Feature mapFeature{LV2_URID__map, &map};
    const LV2_Feature touchFeature{LV2_UI__touch, &touch};
    const LV2_Feature optionsFeature{LV2_OPTIONS__options, const_cast<LV2_Options_Option*>(options)};
    const LV2_Feature* features[] = {&mapFeature, &touchFeature, scale > 0 ? &optionsFeature : nullptr,
                                     nullptr};

    LV2UI_Widget widget = nullptr;
    LV2UI_Handle handle = ui->instantiate(ui, argv[2], "", &writePort, nullptr, &widget, features);
    if (handle == nullptr) return 1;
    std::printf("window %lu\n", reinterpret_cast<unsigned long>(widget));
    std::fflush(stdout);

    // As a host does on opening a UI: every control input's present value.
    const auto params = Vostral::parameterTable();
    for (uint32_t id = 0; id < 46; ++id)
        ui->port_event(handle, id, sizeof(float), 0, &params[id].defaultValue);

    const auto* idle = static_cast<const LV2UI_Idle_Interface*>(ui->extension_data(LV2_UI__idleInterface));
    std::string pending;
    bool open = true;
    while (open) {
        pollfd input{STDIN_FILENO, POLLIN, 0};
        if (poll(&input, 1, 33) > 0) open = readEvents(ui, handle, pending);
        if (idle != nullptr && idle->idle(handle) != 0) open = false;
    }
    ui->cleanup(handle);
    return 0;
}
