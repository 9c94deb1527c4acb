#include "DisplayLibrary.h"

#include <dlfcn.h>

#include "UserError.h"

namespace vostral {

namespace {

std::string lastError() {
    const char* error = dlerror();
    return error != nullptr ? error : "unknown error";
}

}  // namespace

// Found where the program finds its own shared libraries (its run path), and kept loaded for the life
// of the process: the windows and threads it starts outlive any one call.
DisplayLibrary::DisplayLibrary() {
    void* library = dlopen(kFileName, RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr)
        throw UserError(std::string("Cannot load the drawing and window library: ") + lastError());
    panel_ = reinterpret_cast<PanelEntry>(dlsym(library, kPanelEntry));
    live_ = reinterpret_cast<LiveEntry>(dlsym(library, kLiveEntry));
    if (panel_ == nullptr || live_ == nullptr)
        throw UserError(std::string(kFileName) + " is not this program's drawing and window library.");
}

const DisplayLibrary& DisplayLibrary::get() {
    static const DisplayLibrary library;
    return library;
}

int runPanel(const std::string& bundle, const PanelCommand& command) {
    return DisplayLibrary::get().panel(bundle, command);
}

int runLive(const std::string& bundle, const LiveCommand& command) {
    return DisplayLibrary::get().live(bundle, command);
}

}  // namespace vostral
