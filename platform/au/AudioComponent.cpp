// The process's list of known components, bundle loading, and opening and closing instances.
#include <dlfcn.h>
#include <plist/plist.h>

#include <climits>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <vector>

#include "platform/au/AUComponent.h"
#include "platform/au/ComponentBundle.h"
#include "platform/au/ComponentRecords.h"
#include "platform/cf/PropertyListDepth.h"

namespace {

// Keeps the process-wide list of components, fills it by loading bundles and opens instances from
// it. Loading resolves the path, reads the bundle's property list, loads its executable and finds
// each entry's factory; components join the list only once all entries have passed. An
// AudioComponent handle is a raw pointer to a listed record, and records are never removed, so
// handles stay valid for the life of the process. registryLock guards the list; records do not
// change once listed, so the calls that read a single record take no lock.
std::mutex registryLock;
// The caller must hold registryLock while using the returned list. Records are held by pointer, so
// their addresses, which are the public handles, survive the vector growing.
std::vector<std::unique_ptr<OpaqueAudioComponent>>& components() {
    static auto* list = new std::vector<std::unique_ptr<OpaqueAudioComponent>>;  // lives with the process
    return *list;
}

// A zero field in want is a wildcard, and the flags fields are ignored. A description of {'aumu',
// 0, 0} matches every music device whatever its subtype or maker.
bool matches(const AudioComponentDescription& have, const AudioComponentDescription& want) {
    return (want.componentType == 0 || want.componentType == have.componentType) &&
           (want.componentSubType == 0 || want.componentSubType == have.componentSubType) &&
           (want.componentManufacturer == 0 || want.componentManufacturer == have.componentManufacturer);
}

// Frees a whole tree from its root. Nodes obtained from a dictionary or an array belong to that
// tree and must not be wrapped in a Plist of their own.
struct PlistDeleter {
    void operator()(plist_t p) const { plist_free(p); }
};
using Plist = std::unique_ptr<void, PlistDeleter>;

// Carries the caller's message buffer through the loading steps without owning it. A null or
// zero-sized buffer is allowed: the text is dropped and the NULL result still reports the failure.
class LoadError {
  public:
    LoadError(char* buffer, size_t size) : buffer_(buffer), size_(size) {}

    // Writes the sentence and returns NULL, so failures read `return error.say(...)`.
    AudioComponent say(const char* format, ...) const __attribute__((format(printf, 2, 3))) {
        if (buffer_ != nullptr && size_ > 0) {
            va_list args;
            va_start(args, format);
            std::vsnprintf(buffer_, size_, format, args);
            va_end(args);
        }
        return nullptr;
    }

  private:
    char* buffer_;
    size_t size_;
};

// Returns an empty Plist when the file cannot be opened, is empty, is too large or does not parse,
// so callers need only one check.
Plist readPlist(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return nullptr;
    const std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    // The parser takes a 32-bit length; without this bound the cast below would cut a larger size
    // short.
    if (bytes.empty() || bytes.size() > UINT32_MAX) return nullptr;
    const bool binary = bytes.compare(0, 8, "bplist00") == 0;
    // The depth of a binary list is checked before the parser sees the bytes. compare clips to the
    // file's length, so a file shorter than eight bytes does not count as binary.
    if (binary && !zur::PropertyListDepth::binaryWithinLimit(bytes.data(), bytes.size())) return nullptr;
    plist_t root = nullptr;
    plist_from_memory(bytes.data(), uint32_t(bytes.size()), &root);
    return Plist(root);
}

// The text belongs to the node and lives only as long as its tree, so whatever must outlast the
// tree has to be copied. A missing key and a value of another type both give NULL.
const char* stringEntry(plist_t dict, const char* key) {
    plist_t node = plist_dict_get_item(dict, key);
    if (node == nullptr || plist_get_node_type(node) != PLIST_STRING) return nullptr;
    return plist_get_string_ptr(node, nullptr);
}

// Counts bytes, not characters, so an accented letter in UTF-8 uses up two of the four. code is
// left alone on failure.
bool fourCharCode(plist_t dict, const char* key, OSType& code) {
    const char* s = stringEntry(dict, key);
    if (s == nullptr) return false;
    const std::string text(s);
    if (text.size() != 4) return false;
    code = ZUR_FOURCC(UInt8(text[0]), UInt8(text[1]), UInt8(text[2]), UInt8(text[3]));
    return true;
}

// The executable is named by the bundle's own file; it may only name a file in Contents/MacOS.
bool plainFileName(const std::string& name) {
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos;
}

// One registration entry, checked; NULL with the reason on a malformed entry.
std::unique_ptr<OpaqueAudioComponent> readEntry(plist_t entry, void* image, const std::string& bundle,
                                                const LoadError& error, size_t index) {
    auto c = std::make_unique<OpaqueAudioComponent>();
    c->description = {};
    // The type test must come first, since the lookups that follow treat the entry as a
    // dictionary.
    if (plist_get_node_type(entry) != PLIST_DICT ||
        !fourCharCode(entry, "type", c->description.componentType) ||
        !fourCharCode(entry, "subtype", c->description.componentSubType) ||
        !fourCharCode(entry, "manufacturer", c->description.componentManufacturer)) {
        error.say("Component entry %zu of %s lacks a four-character type, subtype or manufacturer.", index,
                  bundle.c_str());
        return nullptr;
    }
    const char* factory = stringEntry(entry, "factoryFunction");
    if (factory == nullptr || *factory == '\0') {
        error.say("Component entry %zu of %s names no factory function.", index, bundle.c_str());
        return nullptr;
    }
    // The factory is an address inside the loaded image, so the image must stay loaded for as long
    // as the component is listed.
    c->factory = reinterpret_cast<AudioComponentFactoryFunction>(dlsym(image, factory));
    if (c->factory == nullptr) {
        error.say("The executable of %s does not export the factory function %s.", bundle.c_str(), factory);
        return nullptr;
    }
    const char* name = stringEntry(entry, "name");
    c->name = name ? name : "";
    plist_t version = plist_dict_get_item(entry, "version");
    // The version is optional: a missing or non-integer one does not reject the entry.
    if (version != nullptr && plist_get_node_type(version) == PLIST_UINT) {
        uint64_t v = 0;
        plist_get_uint_val(version, &v);
        c->version = UInt32(v);
    }
    c->bundlePath = bundle;
    return c;
}

// Requires registryLock to be held and bundle to be a resolved path, since that path is the key
// for recognising a bundle already loaded.
AudioComponent loadBundle(const std::string& bundle, const LoadError& error) {
    // Loading a bundle again returns its first component, without a second dlopen or duplicate
    // entries.
    for (const auto& c : components())
        if (c->bundlePath == bundle) return c.get();

    const std::string infoPath = bundle + "/Contents/Info.plist";
    Plist info = readPlist(infoPath);
    if (!info || plist_get_node_type(info.get()) != PLIST_DICT)
        return error.say("Cannot read a property list from %s.", infoPath.c_str());
    const char* executable = stringEntry(info.get(), "CFBundleExecutable");
    if (executable == nullptr || !plainFileName(executable))
        return error.say("%s does not name an executable file in Contents/MacOS.", infoPath.c_str());
    plist_t entries = plist_dict_get_item(info.get(), "AudioComponents");
    if (entries == nullptr || plist_get_node_type(entries) != PLIST_ARRAY ||
        plist_array_get_size(entries) == 0)
        return error.say("%s has no AudioComponents entry.", infoPath.c_str());

    const std::string imagePath = bundle + "/Contents/MacOS/" + executable;
    // RTLD_NOW makes an unresolved function fail here with a message rather than at its first
    // call. RTLD_LOCAL keeps the image's symbols out of global lookup, so two bundles may export
    // factories of the same name.
    void* image = dlopen(imagePath.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (image == nullptr) return error.say("Cannot load %s: %s.", imagePath.c_str(), dlerror());

    // Components gather here first, so a bad third entry leaves the first two unlisted as well;
    // they are discarded along with the image their factories point into.
    std::vector<std::unique_ptr<OpaqueAudioComponent>> found;
    for (uint32_t i = 0; i < plist_array_get_size(entries); ++i) {
        auto c = readEntry(plist_array_get_item(entries, i), image, bundle, error, i);
        if (!c) {
            dlclose(image);
            return nullptr;
        }
        found.push_back(std::move(c));
    }
    // Taken before the loop because moving empties the pointers in found; the record itself stays
    // at the same address.
    AudioComponent first = found.front().get();
    for (auto& c : found) components().push_back(std::move(c));
    return first;
}

}  // namespace

AudioComponent zurAudioComponentLoadBundle(const char* bundlePath, char* errorMessage,
                                           size_t errorMessageSize) {
    const LoadError error(errorMessage, errorMessageSize);
    if (bundlePath == nullptr) return error.say("No bundle path was given.");
    char resolved[PATH_MAX];
    // Resolving links and relative parts gives different spellings of one bundle the same key.
    if (realpath(bundlePath, resolved) == nullptr) return error.say("Cannot find the bundle %s.", bundlePath);
    std::lock_guard<std::mutex> hold(registryLock);
    return loadBundle(resolved, error);
}

AudioComponent AudioComponentFindNext(AudioComponent inComponent, const AudioComponentDescription* inDesc) {
    if (inDesc == nullptr) return nullptr;
    std::lock_guard<std::mutex> hold(registryLock);
    bool started = inComponent == nullptr;
    for (const auto& c : components()) {
        // The match is tested before started is set, so inComponent itself is not returned again.
        // With A, B and C all matching, a search after B skips A, sets started at B and returns C.
        // A handle not in the list gives NULL.
        if (started && matches(c->description, *inDesc)) return c.get();
        if (c.get() == inComponent) started = true;
    }
    return nullptr;
}

UInt32 AudioComponentCount(const AudioComponentDescription* inDesc) {
    if (inDesc == nullptr) return 0;
    std::lock_guard<std::mutex> hold(registryLock);
    UInt32 n = 0;
    for (const auto& c : components()) n += matches(c->description, *inDesc) ? 1 : 0;
    return n;
}

OSStatus AudioComponentGetDescription(AudioComponent inComponent, AudioComponentDescription* outDesc) {
    if (inComponent == nullptr || outDesc == nullptr) return paramErr;
    *outDesc = inComponent->description;
    return noErr;
}

OSStatus AudioComponentCopyName(AudioComponent inComponent, CFStringRef* outName) {
    if (inComponent == nullptr || outName == nullptr) return paramErr;
    *outName = CFStringCreateWithCString(nullptr, inComponent->name.c_str(), kCFStringEncodingUTF8);
    return *outName ? noErr : paramErr;
}

OSStatus AudioComponentGetVersion(AudioComponent inComponent, UInt32* outVersion) {
    if (inComponent == nullptr || outVersion == nullptr) return paramErr;
    *outVersion = inComponent->version;
    return noErr;
}

OSStatus AudioComponentInstanceNew(AudioComponent inComponent, AudioComponentInstance* outInstance) {
    if (inComponent == nullptr || outInstance == nullptr) return paramErr;
    *outInstance = nullptr;
    AudioComponentPlugInInterface* plugIn = inComponent->factory(&inComponent->description);
    if (plugIn == nullptr) return kAudioUnitErr_FailedInitialization;
    // Allocation does not throw here, so running out of memory becomes a status code that C
    // callers can handle.
    auto* instance = new (std::nothrow) ComponentInstanceRecord{inComponent, plugIn};
    if (instance == nullptr) {
        // Close is also what frees the interface record, so it is called even though Open never
        // ran.
        plugIn->Close(plugIn);
        return memFullErr;
    }
    // The plug-in receives its instance handle here, before the host does; *outInstance is set
    // only once Open has succeeded.
    const OSStatus status = plugIn->Open(plugIn, instance);
    if (status != noErr) {
        plugIn->Close(plugIn);  // a record whose open failed still expects its close
        delete instance;
        return status;
    }
    *outInstance = instance;
    return noErr;
}

OSStatus AudioComponentInstanceDispose(AudioComponentInstance inInstance) {
    if (inInstance == nullptr) return badComponentInstance;
    // The status is kept but does not stop the disposal: the handle is freed even when Close
    // reports an error. Close comes before the delete because the plug-in was given this handle at
    // Open.
    const OSStatus status = inInstance->plugIn->Close(inInstance->plugIn);
    delete inInstance;
    return status;
}

AudioComponent AudioComponentInstanceGetComponent(AudioComponentInstance inInstance) {
    return inInstance ? inInstance->component : nullptr;
}
