/*
 * Keeps settings in one property-list file and holds nothing in memory but its path. A read parses
 * the file with libplist and copies the node types it knows into PropertyValue maps. Every write
 * passes through update, which takes the lock, reads the store, lets the edit work on a copy of
 * the contents, and compares the two maps to find the changed keys. Only those changes are then
 * applied, to the stored bytes of a binary file or to the parsed tree of an XML one, and the
 * result replaces the file.
 */
#include "platform/foundation/UserDefaults.h"

#include <fcntl.h>
#include <plist/plist.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>

#include "platform/ReplaceFile.h"
#include "platform/cf/PropertyListDepth.h"
#include "platform/foundation/BinaryPropertyListEdit.h"

namespace zur::foundation {
namespace {

constexpr const char* kStoreFolder = "zurano";
constexpr const char* kStoreFile = "defaults.plist";

struct PlistDeleter {
    void operator()(plist_t p) const { plist_free(p); }
};
using Plist = std::unique_ptr<void, PlistDeleter>;

// Declared ahead because it and dictionaryFromPlist call each other for nested containers.
bool fromPlist(plist_t node, PropertyValue& out, int depth, bool& known);

// False when the dictionary nests containers deeper than the readers allow.
bool dictionaryFromPlist(plist_t dict, PropertyDictionary& out, int depth) {
    // The root dictionary is at depth 0, so the deepest container accepted is at kMaxDepth - 1.
    // One beyond that fails the whole read instead of being left out.
    if (depth >= PropertyListDepth::kMaxDepth) return false;
    plist_dict_iter it = nullptr;
    plist_dict_new_iter(dict, &it);
    bool readable = true;
    while (readable) {
        char* key = nullptr;
        plist_t item = nullptr;
        // The key is a copy that must be freed here, while the item still belongs to the
        // dictionary. A null key marks the end.
        plist_dict_next_item(dict, it, &key, &item);
        if (!key) break;
        PropertyValue value;
        bool known = false;
        // A failure ends the loop through its condition, not by returning, so the key and the
        // iterator are still freed.
        readable = fromPlist(item, value, depth + 1, known);
        if (readable && known) out.emplace(key, std::move(value));
        std::free(key);
    }
    std::free(it);
    return readable;
}

// `known` is false for types this store leaves alone (data, dates, ...): they are kept in the file as
// they are but not offered to readers. Integers read as numbers (doubles).
bool fromPlist(plist_t node, PropertyValue& out, int depth, bool& known) {
    known = true;
    switch (plist_get_node_type(node)) {
        case PLIST_STRING: {
            char* s = nullptr;
            plist_get_string_val(node, &s);
            out = std::string(s ? s : "");
            std::free(s);
            return true;
        }
        case PLIST_REAL: {
            double d = 0;
            plist_get_real_val(node, &d);
            out = d;
            return true;
        }
        case PLIST_UINT: {
            uint64_t u = 0;
            plist_get_uint_val(node, &u);
            // The signed cast restores negative integers: a stored -1 arrives as
            // 18446744073709551615 and reads as -1.0.
            out = static_cast<double>(static_cast<int64_t>(u));
            return true;
        }
        case PLIST_BOOLEAN: {
            uint8_t b = 0;
            plist_get_bool_val(node, &b);
            out = b != 0;
            return true;
        }
        case PLIST_ARRAY: {
            if (depth >= PropertyListDepth::kMaxDepth) return false;
            PropertyArray items;
            for (uint32_t i = 0, n = plist_array_get_size(node); i < n; ++i) {
                PropertyValue value;
                bool itemKnown = false;
                if (!fromPlist(plist_array_get_item(node, i), value, depth + 1, itemKnown)) return false;
                if (itemKnown) items.push_back(std::move(value));
            }
            out = std::move(items);
            return true;
        }
        case PLIST_DICT: {
            PropertyDictionary d;
            if (!dictionaryFromPlist(node, d, depth)) return false;
            out = std::move(d);
            return true;
        }
        default:
            // An unknown type is no failure: returning true lets the container carry on with its
            // other entries.
            known = false;
            return true;
    }
}

// The caller owns the returned node until it is put into a container, which then frees it with
// itself. Numbers are written as reals, since PropertyValue has no integer.
plist_t toPlist(const PropertyValue& value) {
    struct Visitor {
        plist_t operator()(const std::string& s) const { return plist_new_string(s.c_str()); }
        plist_t operator()(double d) const { return plist_new_real(d); }
        plist_t operator()(bool b) const { return plist_new_bool(b ? 1 : 0); }
        plist_t operator()(const PropertyArray& a) const {
            plist_t out = plist_new_array();
            for (const auto& item : a) plist_array_append_item(out, toPlist(item));
            return out;
        }
        plist_t operator()(const PropertyDictionary& d) const {
            plist_t out = plist_new_dict();
            for (const auto& [key, item] : d) plist_dict_set_item(out, key.c_str(), toPlist(item));
            return out;
        }
    };
    return std::visit(Visitor{}, value.value);
}

// The store as the file holds it. `unreadable` when the file has bytes that are not a dictionary we can
// read (damaged, another format, or nested beyond the bound); `root` is then empty.
struct StoreFile {
    // Null for a new or unreadable store; otherwise it owns the tree that xmlWithChanges edits.
    Plist root;
    PropertyDictionary contents;  // what readers see: every key of a type this store knows
    std::string bytes;            // as stored
    bool binary = true;           // the form it is written back in; new files are binary
    bool unreadable = false;
};

StoreFile readStore(const std::filesystem::path& file) {
    StoreFile store;
    std::ifstream in(file, std::ios::binary);
    if (!in) return store;
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // An empty file counts as a new store, not a damaged one, so the next write moves nothing
    // aside.
    if (bytes.empty()) return store;
    // Set before the checks so that each early return below reports the file as unreadable;
    // cleared only once everything has been read.
    store.unreadable = true;
    const bool binary = bytes.compare(0, 8, "bplist00") == 0;
    // Nesting in a binary file is checked on the raw bytes, before libplist builds a tree from
    // them.
    if (binary && !PropertyListDepth::binaryWithinLimit(bytes.data(), bytes.size())) return store;
    // libplist takes a 32-bit length; without this check a file of 2^32 + 10 bytes would be parsed
    // as its first 10.
    if (bytes.size() > UINT32_MAX) return store;
    plist_t root = nullptr;
    plist_from_memory(bytes.data(), static_cast<uint32_t>(bytes.size()), &root);
    // Takes ownership at once, so the returns below free the tree.
    Plist owned(root);
    if (!root || plist_get_node_type(root) != PLIST_DICT) return store;
    if (!dictionaryFromPlist(root, store.contents, 0)) {
        // The keys read before the depth bound was hit are already in the map; a partial store
        // must not reach readers.
        store.contents.clear();
        return store;
    }
    store.root = std::move(owned);
    store.bytes = bytes;
    store.binary = binary;
    store.unreadable = false;
    return store;
}

// Moves an unreadable store out of the way, beside it, so a write does not destroy what someone may
// still want to recover.
bool moveAside(const std::filesystem::path& file) {
    std::string aside = file.string() + ".unreadable.XXXXXX";
    // mkstemp fills in the Xs and creates an empty file, which reserves a name no earlier rescued
    // store has. The rename then replaces that placeholder, and being in the same folder it stays
    // on one file system.
    const int fd = ::mkstemp(aside.data());
    if (fd < 0) return false;
    ::close(fd);
    if (::rename(file.c_str(), aside.c_str()) == 0) return true;
    ::unlink(aside.c_str());
    return false;
}

// The keys the edit added, changed or removed; every other entry stays as the file had it.
BinaryPropertyListEdit::Changes changesBetween(const PropertyDictionary& before,
                                               const PropertyDictionary& after) {
    // With {a:1, b:2} before and {a:1, c:3} after, b maps to nothing, c maps to 3 and a is not
    // listed.
    BinaryPropertyListEdit::Changes changes;
    for (const auto& [key, value] : before)
        if (!after.contains(key)) changes[key] = std::nullopt;
    for (const auto& [key, value] : after) {
        const auto old = before.find(key);
        // Equality is judged on the values as read, so setting 5.0 over a stored integer 5 is no
        // change and the integer stays in the file.
        if (old == before.end() || !(old->second == value)) changes[key] = value;
    }
    return changes;
}

// An XML file stays XML: the changes go into the tree read from it.
std::optional<std::string> xmlWithChanges(plist_t root, const BinaryPropertyListEdit::Changes& changes) {
    // Edits the caller's tree in place; setting an item replaces any old node under that key and
    // hands the new one to the tree.
    for (const auto& [key, value] : changes) {
        if (value)
            plist_dict_set_item(root, key.c_str(), toPlist(*value));
        else
            plist_dict_remove_item(root, key.c_str());
    }
    char* bytes = nullptr;
    uint32_t length = 0;
    plist_to_xml(root, &bytes, &length);
    if (!bytes) return std::nullopt;
    std::string out(bytes, length);
    std::free(bytes);
    return out;
}

// Holds an exclusive lock on `<file>.lock` for its lifetime; the lock file itself is never replaced.
class StoreLock {
  public:
    explicit StoreLock(const std::filesystem::path& file) {
        // flock belongs to the open file description, so opening the file anew for each lock also
        // keeps threads of one process apart. O_CLOEXEC stops a program started meanwhile from
        // inheriting the descriptor and prolonging the lock.
        fd_ = ::open((file.string() + ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        if (fd_ < 0) return;
        int rc;
        // A signal can interrupt the wait for another writer; that is retried, while other errors
        // leave the lock not held.
        do rc = ::flock(fd_, LOCK_EX);
        while (rc != 0 && errno == EINTR);
        if (rc != 0) {
            ::close(fd_);
            fd_ = -1;
        }
    }
    ~StoreLock() {
        // Closing releases the lock. The lock file stays on disk: if it were deleted, a waiting
        // writer and a newcomer could hold locks on two different files of the same name.
        if (fd_ >= 0) ::close(fd_);
    }
    StoreLock(const StoreLock&) = delete;
    StoreLock& operator=(const StoreLock&) = delete;
    bool held() const { return fd_ >= 0; }

  private:
    int fd_ = -1;
};

}  // namespace

UserDefaults& UserDefaults::standard() {
    static UserDefaults* defaults = new UserDefaults(standardPath());
    return *defaults;
}

std::filesystem::path UserDefaults::standardPath() {
    std::filesystem::path config = absoluteFolderFromEnvironment("XDG_CONFIG_HOME");
    if (config.empty()) {
        const std::filesystem::path home = absoluteFolderFromEnvironment("HOME");
        // An empty path makes reads come back empty and writes return false.
        if (home.empty()) return {};
        config = home / ".config";
    }
    return config / kStoreFolder / kStoreFile;
}

UserDefaults::UserDefaults(std::filesystem::path file) : file_(std::move(file)) {}

PropertyDictionary UserDefaults::dictionaryRepresentation() const {
    if (file_.empty()) return {};
    // Reads take no lock, so they neither wait for a writer nor create a lock file.
    return readStore(file_).contents;
}

// Each call loads the whole file, so two calls may see different versions; use
// dictionaryRepresentation for several keys that must agree.
std::optional<PropertyValue> UserDefaults::object(const std::string& key) const {
    PropertyDictionary all = dictionaryRepresentation();
    auto it = all.find(key);
    if (it == all.end()) return std::nullopt;
    return std::move(it->second);
}

double UserDefaults::doubleForKey(const std::string& key) const {
    const auto value = object(key);
    // The type must match exactly: a stored true or the string "5" gives 0.0.
    const double* d = value ? value->number() : nullptr;
    return d ? *d : 0.0;
}

bool UserDefaults::set(const std::string& key, PropertyValue value) {
    // Capturing by reference and moving the value is sound because update runs the edit before it
    // returns, and at most once.
    return update([&](PropertyDictionary& all) { all[key] = std::move(value); });
}

bool UserDefaults::remove(const std::string& key) {
    return update([&](PropertyDictionary& all) { all.erase(key); });
}

bool UserDefaults::update(const std::function<void(PropertyDictionary&)>& edit) {
    if (file_.empty()) return false;
    std::error_code ec;
    // The error code is not examined: if the folder is missing, the lock file cannot be opened and
    // the write stops there.
    std::filesystem::create_directories(file_.parent_path(), ec);
    // Must come before the read; otherwise two writers could start from the same contents and the
    // later one would undo the earlier one's change.
    StoreLock lock(file_);
    if (!lock.held()) return false;
    StoreFile store = readStore(file_);
    // After a successful move the contents and bytes are empty, so the write below builds a new
    // store. If the move fails, nothing is written.
    if (store.unreadable && !moveAside(file_)) return false;
    // The edit gets a copy because the untouched contents are needed for the comparison.
    PropertyDictionary contents = store.contents;
    // The edit runs with the lock held, so it must not call set, remove or update on the same
    // store: that call would wait for this lock forever. Reading is possible and shows the state
    // before the edit.
    edit(contents);
    const BinaryPropertyListEdit::Changes changes = changesBetween(store.contents, contents);
    // New and unreadable stores have no tree and no bytes, so they take the binary path from empty
    // input; only a readable XML file takes the other.
    const std::optional<std::string> bytes = store.binary || !store.root
                                                 ? BinaryPropertyListEdit::apply(store.bytes, changes)
                                                 : xmlWithChanges(store.root.get(), changes);
    return bytes && replaceFile(file_, *bytes);
}

}  // namespace zur::foundation
