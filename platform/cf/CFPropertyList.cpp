/*
 * Translates Core Foundation values to and from libplist trees, which libplist serialises or
 * parses. Writing builds a full tree with toPlist and then serialises it; reading parses a tree
 * and rebuilds the values with fromPlist. Both walks recurse and are all-or-nothing: one
 * unsupported or failed child discards everything built around it. Plist owns whole trees, a node
 * added to a parent belongs to that parent, and fromPlist returns references its caller must
 * release.
 */
#include "platform/cf/CFPropertyList.h"

#include <plist/plist.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "platform/cf/PropertyListDepth.h"

namespace {

// Freeing a node frees its children too, so only the root of a tree may be held by a Plist.
struct PlistFree {
    void operator()(plist_t p) const { plist_free(p); }
};
using Plist = std::unique_ptr<void, PlistFree>;

std::string utf8(CFStringRef s) {
    // Sized for the worst case plus the terminator, since the encoded length is not known
    // beforehand.
    const CFIndex size = CFStringGetMaximumSizeForEncoding(CFStringGetLength(s), kCFStringEncodingUTF8) + 1;
    std::string out(static_cast<size_t>(size), '\0');
    if (!CFStringGetCString(s, out.data(), size, kCFStringEncodingUTF8)) return {};
    // Cuts the unused tail of the buffer; the text also ends at an embedded zero character.
    out.resize(std::strlen(out.c_str()));
    return out;
}

// Declared early because containers and their items convert each other recursively.
plist_t toPlist(CFTypeRef value);

plist_t dictionaryToPlist(CFDictionaryRef dict) {
    const CFIndex count = CFDictionaryGetCount(dict);
    std::vector<const void*> keys(static_cast<size_t>(count)), values(static_cast<size_t>(count));
    // The keys and values are borrowed from the dictionary, so nothing here releases them.
    CFDictionaryGetKeysAndValues(dict, keys.data(), values.data());
    Plist node(plist_new_dict());
    for (CFIndex i = 0; i < count; ++i) {
        // Property-list keys must be strings. Returning early lets the Plist free the partly
        // filled node.
        if (CFGetTypeID(keys[i]) != CFStringGetTypeID()) return nullptr;
        plist_t item = toPlist(values[i]);
        if (!item) return nullptr;
        // The dictionary node takes over the item and copies the key, so the temporary string may
        // die at the end of the statement.
        plist_dict_set_item(node.get(), utf8(static_cast<CFStringRef>(keys[i])).c_str(), item);
    }
    return node.release();
}

plist_t arrayToPlist(CFArrayRef array) {
    Plist node(plist_new_array());
    for (CFIndex i = 0; i < CFArrayGetCount(array); ++i) {
        plist_t item = toPlist(CFArrayGetValueAtIndex(array, i));
        if (!item) return nullptr;
        plist_array_append_item(node.get(), item);
    }
    return node.release();
}

plist_t numberToPlist(CFNumberRef number) {
    if (CFNumberIsFloatType(number)) {
        double v = 0.0;
        CFNumberGetValue(number, kCFNumberFloat64Type, &v);
        return plist_new_real(v);
    }
    SInt64 v = 0;
    CFNumberGetValue(number, kCFNumberSInt64Type, &v);
    // The cast keeps the bit pattern: -1 becomes 18446744073709551615, and the PLIST_UINT case in
    // fromPlist casts it back to -1.
    return plist_new_uint(static_cast<uint64_t>(v));
}

plist_t toPlist(CFTypeRef value) {
    if (!value) return nullptr;
    const CFTypeID type = CFGetTypeID(value);
    if (type == CFDictionaryGetTypeID()) return dictionaryToPlist(static_cast<CFDictionaryRef>(value));
    if (type == CFArrayGetTypeID()) return arrayToPlist(static_cast<CFArrayRef>(value));
    if (type == CFStringGetTypeID()) return plist_new_string(utf8(static_cast<CFStringRef>(value)).c_str());
    if (type == CFNumberGetTypeID()) return numberToPlist(static_cast<CFNumberRef>(value));
    if (type == CFBooleanGetTypeID())
        return plist_new_bool(CFBooleanGetValue(static_cast<CFBooleanRef>(value)));
    if (type == CFDataGetTypeID()) {
        const auto data = static_cast<CFDataRef>(value);
        // libplist copies the bytes, so the node does not depend on the data object.
        return plist_new_data(reinterpret_cast<const char*>(CFDataGetBytePtr(data)),
                              static_cast<uint64_t>(CFDataGetLength(data)));
    }
    return nullptr;
}

CFTypeRef fromPlist(plist_t node, int depth);

CFTypeRef dictionaryFromPlist(plist_t node, int depth) {
    CFMutableDictionaryRef dict = CFDictionaryCreateMutable(nullptr, 0, &kCFTypeDictionaryKeyCallBacks,
                                                            &kCFTypeDictionaryValueCallBacks);
    plist_dict_iter it = nullptr;
    // The iterator is heap memory from libplist, and each step also allocates a key. Every way out
    // of the loop has to free both.
    plist_dict_new_iter(node, &it);
    for (;;) {
        char* key = nullptr;
        plist_t item = nullptr;
        plist_dict_next_item(node, it, &key, &item);
        // A null item marks the end of the dictionary.
        if (!item) {
            std::free(key);
            break;
        }
        CFTypeRef value = fromPlist(item, depth + 1);
        if (!value) {
            std::free(key);
            std::free(it);
            CFRelease(dict);
            return nullptr;
        }
        CFStringRef k = CFStringCreateWithCString(nullptr, key, kCFStringEncodingUTF8);
        std::free(key);
        // The dictionary retains the key and value through its callbacks, so the references made
        // here are released right after.
        if (k) CFDictionarySetValue(dict, k, value);
        if (k) CFRelease(k);
        CFRelease(value);
        // Tested only after the value has been released, so a key that cannot be converted does
        // not leak it.
        if (!k) {
            std::free(it);
            CFRelease(dict);
            return nullptr;
        }
    }
    std::free(it);
    return dict;
}

CFTypeRef arrayFromPlist(plist_t node, int depth) {
    CFMutableArrayRef array = CFArrayCreateMutable(nullptr, 0, &kCFTypeArrayCallBacks);
    for (uint32_t i = 0; i < plist_array_get_size(node); ++i) {
        // The item still belongs to the tree; only the converted value is owned here.
        CFTypeRef value = fromPlist(plist_array_get_item(node, i), depth + 1);
        if (!value) {
            CFRelease(array);
            return nullptr;
        }
        CFArrayAppendValue(array, value);
        CFRelease(value);
    }
    return array;
}

// Containers nested deeper than the bound make the whole input unreadable.
CFTypeRef fromPlist(plist_t node, int depth) {
    switch (plist_get_node_type(node)) {
        case PLIST_DICT:
            // The root has depth 0, so exactly kMaxDepth levels of containers are accepted. With a
            // limit of 3, a third nested dictionary is read and a fourth gives null; plain values
            // inside the third still pass.
            return depth < zur::PropertyListDepth::kMaxDepth ? dictionaryFromPlist(node, depth) : nullptr;
        case PLIST_ARRAY:
            return depth < zur::PropertyListDepth::kMaxDepth ? arrayFromPlist(node, depth) : nullptr;
        case PLIST_STRING: {
            // By pointer and length: a string holding a zero byte trips an assertion in
            // plist_get_string_val, and a corrupt file must not take the host down.
            uint64_t length = 0;
            // The pointer belongs to the node and must not be freed, unlike the buffer from
            // plist_get_data_val below.
            const char* s = plist_get_string_ptr(node, &length);
            return CFStringCreateWithBytes(nullptr, reinterpret_cast<const UInt8*>(s ? s : ""),
                                           s ? static_cast<CFIndex>(length) : 0, kCFStringEncodingUTF8,
                                           false);
        }
        case PLIST_UINT: {
            uint64_t v = 0;
            plist_get_uint_val(node, &v);
            const auto signedValue = static_cast<SInt64>(v);
            return CFNumberCreate(nullptr, kCFNumberSInt64Type, &signedValue);
        }
        case PLIST_REAL: {
            double v = 0.0;
            plist_get_real_val(node, &v);
            return CFNumberCreate(nullptr, kCFNumberFloat64Type, &v);
        }
        case PLIST_BOOLEAN: {
            uint8_t v = 0;
            plist_get_bool_val(node, &v);
            // Retained so the caller can release it like the newly created values of the other
            // cases.
            return CFRetain(v ? kCFBooleanTrue : kCFBooleanFalse);
        }
        case PLIST_DATA: {
            char* bytes = nullptr;
            uint64_t length = 0;
            plist_get_data_val(node, &bytes, &length);
            CFDataRef data =
                CFDataCreate(nullptr, reinterpret_cast<const UInt8*>(bytes), static_cast<CFIndex>(length));
            // CFDataCreate has already copied the bytes.
            std::free(bytes);
            return data;
        }
        default:
            return nullptr;  // dates, UIDs and keys have no use in our files
    }
}

plist_t xmlTree(const char* bytes, CFIndex length) {
    // Starts as null, so a parse that produces no tree is reported as null.
    plist_t root = nullptr;
    plist_from_xml(bytes, static_cast<uint32_t>(length), &root);
    return root;
}

// The binary reader keeps a dictionary key holding a zero byte as it is, and walking such a key
// trips an assertion inside the library. Passing the tree through its XML form ends every key at
// its first zero byte, as the XML reader does, so a corrupt file is read instead of aborting the host.
plist_t binaryAsXmlTree(const char* bytes, CFIndex length) {
    // Has to come before parsing, because the depth bound in fromPlist applies only once a tree
    // exists.
    if (!zur::PropertyListDepth::binaryWithinLimit(bytes, static_cast<size_t>(length))) return nullptr;
    plist_t binaryRoot = nullptr;
    plist_from_bin(bytes, static_cast<uint32_t>(length), &binaryRoot);
    if (!binaryRoot) return nullptr;
    // The binary tree is freed on return; the caller gets the separate tree parsed from the XML.
    Plist owned(binaryRoot);
    char* xml = nullptr;
    uint32_t xmlLength = 0;
    plist_to_xml(binaryRoot, &xml, &xmlLength);
    if (!xml) return nullptr;
    plist_t root = xmlTree(xml, xmlLength);
    std::free(xml);
    return root;
}

}  // namespace

extern "C" CFDataRef CFPropertyListCreateData(CFAllocatorRef, CFPropertyListRef value,
                                              CFPropertyListFormat format, CFOptionFlags, CFErrorRef* error) {
    if (error) *error = nullptr;
    Plist root(toPlist(value));
    if (!root) return nullptr;
    char* bytes = nullptr;
    uint32_t length = 0;
    // Any format other than binary is written as XML.
    if (format == kCFPropertyListBinaryFormat_v1_0)
        plist_to_bin(root.get(), &bytes, &length);
    else
        plist_to_xml(root.get(), &bytes, &length);
    if (!bytes) return nullptr;
    CFDataRef data =
        CFDataCreate(nullptr, reinterpret_cast<const UInt8*>(bytes), static_cast<CFIndex>(length));
    std::free(bytes);
    return data;
}

extern "C" CFPropertyListRef CFPropertyListCreateWithData(CFAllocatorRef, CFDataRef data, CFOptionFlags,
                                                          CFPropertyListFormat* format, CFErrorRef* error) {
    if (error) *error = nullptr;
    if (!data || CFGetTypeID(data) != CFDataGetTypeID()) return nullptr;
    const CFIndex length = CFDataGetLength(data);
    // The header comparison below reads 8 bytes, so shorter input is turned away first.
    if (length < 8) return nullptr;
    const auto* bytes = reinterpret_cast<const char*>(CFDataGetBytePtr(data));
    const bool binary = std::memcmp(bytes, "bplist00", 8) == 0;
    Plist owned(binary ? binaryAsXmlTree(bytes, length) : xmlTree(bytes, length));
    if (!owned) return nullptr;
    plist_t root = owned.get();
    // Set once a tree has been parsed, so it may be filled in even when fromPlist then returns
    // null.
    if (format) *format = binary ? kCFPropertyListBinaryFormat_v1_0 : kCFPropertyListXMLFormat_v1_0;
    return fromPlist(root, 0);
}
