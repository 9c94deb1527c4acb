#include "framework/BundleLocation.h"

#include <dlfcn.h>

#include <climits>
#include <cstdlib>
#include <string>

namespace zur {

namespace {

constexpr int kComponentsBelowBundle = 3;  // Contents/MacOS/<executable>

// Strips trailing slashes, then one path component; false when nothing is left to strip.
bool dropLastComponent(std::string& path) {
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    const size_t slash = path.find_last_of('/');
    if (slash == std::string::npos || slash == 0) return false;
    path.resize(slash);
    return true;
}

}  // namespace

CFURLRef copyBundleURL() {
    Dl_info info{};
    if (dladdr(reinterpret_cast<const void*>(&copyBundleURL), &info) == 0 || !info.dli_fname) return nullptr;
    std::string path = info.dli_fname;
    if (path.empty()) return nullptr;
    if (path.front() != '/') {  // loaded through a relative path: make it absolute
        char absolute[PATH_MAX];
        if (!realpath(path.c_str(), absolute)) return nullptr;
        path = absolute;
    }
    for (int i = 0; i < kComponentsBelowBundle; ++i)
        if (!dropLastComponent(path)) return nullptr;
    return CFURLCreateFromFileSystemRepresentation(kCFAllocatorDefault,
                                                   reinterpret_cast<const UInt8*>(path.data()),
                                                   static_cast<CFIndex>(path.size()), true);
}

}  // namespace zur
