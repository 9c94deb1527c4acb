/*
 * Finds the function that creates a unit's editor and calls it on request. The constructor reads
 * the bundle and factory name from the unit and hands them to find, which tries the bundle's files
 * in sorted order until one exports that name. An object that was constructed therefore has a
 * factory for open to call.
 */
#include "display/EditorLibrary.h"

#include <dlfcn.h>

#include <algorithm>
#include <filesystem>
#include <vector>

#include "UserError.h"
#include "platform/au/AudioToolbox.h"
#include "platform/cf/CFRef.h"

namespace vostral {

using zur::CFRef;
using zur::toStdString;

namespace {

namespace fs = std::filesystem;

constexpr size_t kErrorSize = 512;

std::vector<fs::path> filesIn(const fs::path& folder) {
    std::vector<fs::path> files;
    std::error_code ec;
    // The error code overloads turn a missing or unreadable folder into an empty list, so find
    // reports it with its own message instead of a filesystem exception.
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
        if (it->is_regular_file(ec)) files.push_back(it->path());
    std::sort(files.begin(), files.end());  // the same library wins in every run
    return files;
}

}  // namespace

EditorLibrary::EditorLibrary(AudioComponentInstance unit) : unit_(unit) {
    AudioUnitCocoaViewInfo info{};
    UInt32 size = sizeof info;
    if (AudioUnitGetProperty(unit, kAudioUnitProperty_CocoaUI, kAudioUnitScope_Global, 0, &info, &size) !=
            noErr ||
        info.mCocoaAUViewBundleLocation == nullptr || info.mCocoaAUViewClass[0] == nullptr)
        throw UserError("The component names no editor.");
    // The property hands its caller references to release; the CFRefs hold them, so they are also
    // let go when find throws.
    CFRef<CFURLRef> location(info.mCocoaAUViewBundleLocation);
    CFRef<CFStringRef> name(info.mCocoaAUViewClass[0]);
    CFRef<CFStringRef> path(CFURLCopyFileSystemPath(location.get(), kCFURLPOSIXPathStyle));
    find(toStdString(path.get()), toStdString(name.get()));
}

// The component's executable is already loaded; a library beside it is loaded now and stays loaded for
// the life of the process, like the component itself.
void EditorLibrary::find(const std::string& bundle, const std::string& factoryName) {
    for (const fs::path& file : filesIn(fs::path(bundle) / "Contents" / "MacOS")) {
        // Files that aren't loadable libraries fail here and are passed over. For a library
        // already in the process this only adds a reference, which the dlclose below gives back.
        void* library = dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (library == nullptr) continue;
        if (void* symbol = dlsym(library, factoryName.c_str())) {
            factory_ = reinterpret_cast<zur::x11::ViewFactoryFunction>(symbol);
            return;
        }
        dlclose(library);
    }
    throw UserError("The bundle " + bundle + " has no view factory " + factoryName + ".");
}

std::unique_ptr<zur::x11::EditorView> EditorLibrary::open(const zur::x11::ViewRequest& request) const {
    char error[kErrorSize] = "";
    // The buffer starts empty, so a factory that fails without writing a message gets the general
    // one.
    std::unique_ptr<zur::x11::EditorView> view(factory_(unit_, &request, error, sizeof error));
    if (!view) throw UserError(*error ? error : "The editor did not open.");
    return view;
}

}  // namespace vostral
