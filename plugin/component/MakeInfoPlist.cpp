// Writes the bundle's Info.plist (XML) from the registration constants; run by the build.
#include <plist/plist.h>

#include <cstdio>
#include <string>

#include "plugin/component/VostralRegistration.h"
#include "protocol/VostralProtocol.h"

namespace {

// Shifts the bytes out from the top down, so the text comes out the same on a machine of either
// byte order: 0x5673746C gives "Vstl". Each cast keeps the low eight bits of its shifted value.
std::string fourCharCode(OSType code) {
    return {static_cast<char>(code >> 24), static_cast<char>(code >> 16), static_cast<char>(code >> 8),
            static_cast<char>(code)};
}

// The dictionary takes over every node set in it, so nothing is freed here and the caller owns the
// whole entry through the returned node.
plist_t componentEntry() {
    plist_t entry = plist_new_dict();
    plist_dict_set_item(entry, "type", plist_new_string(fourCharCode(VostralComponent::kType).c_str()));
    plist_dict_set_item(entry, "subtype", plist_new_string(fourCharCode(VostralComponent::kSubtype).c_str()));
    plist_dict_set_item(entry, "manufacturer",
                        plist_new_string(fourCharCode(VostralComponent::kManufacturer).c_str()));
    plist_dict_set_item(entry, "name", plist_new_string(VostralRegistration::kName));
    plist_dict_set_item(entry, "description", plist_new_string(VostralRegistration::kDescription));
    plist_dict_set_item(entry, "factoryFunction", plist_new_string(VostralRegistration::kFactoryFunction));
    // An integer, unlike the version strings of the outer dictionary: 1.2.3 packs to 0x010203 and
    // is written as 66051.
    plist_dict_set_item(entry, "version", plist_new_uint(VostralRegistration::kVersion));
    return entry;
}

plist_t infoDictionary() {
    plist_t info = plist_new_dict();
    plist_dict_set_item(info, "CFBundleDevelopmentRegion", plist_new_string("English"));
    plist_dict_set_item(info, "CFBundleExecutable", plist_new_string(VostralRegistration::kExecutable));
    plist_dict_set_item(info, "CFBundleIdentifier", plist_new_string(VostralRegistration::kBundleIdentifier));
    plist_dict_set_item(info, "CFBundleInfoDictionaryVersion", plist_new_string("6.0"));
    plist_dict_set_item(info, "CFBundleName", plist_new_string(VostralRegistration::kExecutable));
    plist_dict_set_item(info, "CFBundlePackageType", plist_new_string("BNDL"));
    plist_dict_set_item(info, "CFBundleShortVersionString",
                        plist_new_string(VostralRegistration::kVersionString));
    plist_dict_set_item(info, "CFBundleSignature", plist_new_string("????"));
    plist_dict_set_item(info, "CFBundleVersion", plist_new_string(VostralRegistration::kVersionString));
    // The key holds an array of entries, here with one. The array takes over the entry and `info`
    // the array, so freeing `info` frees them all.
    plist_t components = plist_new_array();
    plist_array_append_item(components, componentEntry());
    plist_dict_set_item(info, "AudioComponents", components);
    return info;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "Usage: %s <Info.plist to write>\n", argv[0]);
        // Status 2 means a wrong call and 1 a failed write, so the build can tell them apart.
        return 2;
    }
    plist_t info = infoDictionary();
    char* xml = nullptr;
    uint32_t length = 0;
    plist_to_xml(info, &xml, &length);
    // The XML is a buffer of its own, so the tree can go before the text is written.
    plist_free(info);
    FILE* file = std::fopen(argv[1], "wb");
    bool written = file && std::fwrite(xml, 1, length, file) == length;
    // Buffered bytes may reach the disk only on closing, so a full disk can first show here and
    // must count as a failed write.
    if (file && std::fclose(file) != 0) written = false;
    plist_to_xml_free(xml);
    if (!written) {
        std::fprintf(stderr, "Cannot write %s.\n", argv[1]);
        return 1;
    }
    return 0;
}
