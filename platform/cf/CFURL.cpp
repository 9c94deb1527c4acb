/*
 * Implements file URLs as immutable pairs of a path and a directory flag. Each creating function,
 * including the two that derive one URL from another, ends in create, which normalizes the path
 * and refuses an empty one. The work is purely textual: the file system is not consulted, and the
 * flag is whatever the caller or the deriving function supplies.
 */
#include <cstring>
#include <string>

#include "platform/cf/CFRuntime.h"

namespace zur::cf {
namespace {

// A file URL, kept as its POSIX path without a trailing slash (the root excepted).
class URL final : public Object {
  public:
    URL(std::string p, bool isDirectory)
        : Object(kURLTypeID, false), path(std::move(p)), directory(isDirectory) {}
    bool equals(const Object& other) const override {
        const auto& o = static_cast<const URL&>(other);
        return path == o.path && directory == o.directory;
    }
    // Leaves out the directory flag, which is allowed: equal URLs still hash alike, and two that
    // differ only in the flag merely collide.
    CFHashCode hash() const override { return hashBytes(path.data(), path.size()); }

    const std::string path;
    const bool directory;
};

const URL& url(CFTypeRef ref, const char* caller) {
    return checked<URL>(ref, kURLTypeID, caller);
}

// Stripping turns "/a/b//" into "/a/b" and "//" into "/". An empty path gives null, so a URL's
// path has at least one character.
CFURLRef create(std::string path, bool isDirectory) {
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    if (path.empty()) return nullptr;
    return handOut<CFURLRef>(new URL(std::move(path), isDirectory));
}

}  // namespace
}  // namespace zur::cf

using namespace zur::cf;

CFTypeID CFURLGetTypeID(void) {
    return kURLTypeID;
}

CFURLRef CFURLCreateWithFileSystemPath(CFAllocatorRef, CFStringRef filePath, CFURLPathStyle,
                                       Boolean isDirectory) {
    // The pointer is borrowed from filePath; create receives its own copy, so the URL does not
    // depend on that string afterwards.
    const char* path = CFStringGetCStringPtr(filePath, kCFStringEncodingUTF8);
    return create(path, isDirectory);
}

CFURLRef CFURLCreateFromFileSystemRepresentation(CFAllocatorRef, const UInt8* buffer, CFIndex bufLen,
                                                 Boolean isDirectory) {
    if (buffer == nullptr || bufLen < 0) fail("CFURLCreateFromFileSystemRepresentation", "bad path buffer");
    // The bytes are taken by length and not checked as UTF-8.
    return create(std::string(reinterpret_cast<const char*>(buffer), size_t(bufLen)), isDirectory);
}

CFStringRef CFURLCopyFileSystemPath(CFURLRef u, CFURLPathStyle) {
    // Gives null when the path is not valid UTF-8, which a URL made from raw bytes can hold.
    // Otherwise the caller owns the new string.
    return CFStringCreateWithCString(nullptr, url(u, "CFURLCopyFileSystemPath").path.c_str(),
                                     kCFStringEncodingUTF8);
}

Boolean CFURLGetFileSystemRepresentation(CFURLRef u, Boolean, UInt8* buffer, CFIndex maxBufLen) {
    const std::string& path = url(u, "CFURLGetFileSystemRepresentation").path;
    // The terminating zero must fit as well: "/a" needs three bytes.
    if (buffer == nullptr || CFIndex(path.size()) >= maxBufLen) return false;
    std::memcpy(buffer, path.c_str(), path.size() + 1);
    return true;
}

Boolean CFURLHasDirectoryPath(CFURLRef u) {
    return url(u, "CFURLHasDirectoryPath").directory;
}

CFURLRef CFURLCreateCopyDeletingLastPathComponent(CFAllocatorRef, CFURLRef u) {
    const std::string& path = url(u, "CFURLCreateCopyDeletingLastPathComponent").path;
    const size_t slash = path.rfind('/');
    // A bare name such as "a" has the current directory as its parent.
    if (slash == std::string::npos) return create(".", true);
    // "/a/b" gives "/a", while "/a" and "/" both give "/". The result is marked as a directory.
    return create(slash == 0 ? "/" : path.substr(0, slash), true);
}

CFURLRef CFURLCreateCopyAppendingPathComponent(CFAllocatorRef, CFURLRef u, CFStringRef pathComponent,
                                               Boolean isDirectory) {
    const std::string& path = url(u, "CFURLCreateCopyAppendingPathComponent").path;
    const char* component = CFStringGetCStringPtr(pathComponent, kCFStringEncodingUTF8);
    // The root already ends in a slash, so none is added there: "/" and "a" give "/a", not "//a".
    return create(path + (path == "/" ? "" : "/") + component, isDirectory);
}
