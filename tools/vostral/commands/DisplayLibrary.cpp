#include "commands/DisplayLibrary.h"

#include <dlfcn.h>

#include <string>

#include "UserError.h"
#include "platform/au/AudioComponent.h"

namespace vostral {

namespace {

std::string lastError() {
    const char* error = dlerror();
    return error != nullptr ? error : "unknown error";
}

// The library is installed beside the platform's shared libraries, so it is named by the folder the
// loader found those in. Asking dlopen for the bare name would only search the caller's run path, and
// the caller is not always this program (a sanitizer's runtime intercepts dlopen and calls it itself).
std::string besideThePlatformLibraries(const char* fileName) {
    Dl_info info{};
    if (dladdr(reinterpret_cast<void*>(&AudioComponentFindNext), &info) == 0 || info.dli_fname == nullptr)
        return fileName;
    const std::string platform = info.dli_fname;
    const size_t slash = platform.rfind('/');
    return slash == std::string::npos ? fileName : platform.substr(0, slash + 1) + fileName;
}

}  // namespace

// Kept loaded for the life of the process: the windows and threads it starts outlive any one call.
DisplayLibrary::DisplayLibrary() {
    void* library = dlopen(besideThePlatformLibraries(kFileName).c_str(), RTLD_NOW | RTLD_LOCAL);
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
