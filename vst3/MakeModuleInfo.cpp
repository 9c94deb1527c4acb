// Writes <bundle>/Contents/Resources/moduleinfo.json from the built module itself: the factory is
// loaded as a host loads it and what it says of itself and its classes is written down, so the file
// cannot drift from the code. Usage: vostral_vst3_moduleinfo MODULE OUTPUT
#include <dlfcn.h>
#include <travesty/factory.h>

#include <cstdio>
#include <fstream>
#include <iostream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "VostralVersion.h"

namespace {

using json = nlohmann::ordered_json;

// PFactoryInfo's flags, by the names moduleinfo.json gives them.
constexpr int32_t kClassesDiscardable = 1 << 0;
constexpr int32_t kComponentNonDiscardable = 1 << 3;
constexpr int32_t kUnicode = 1 << 4;

// Two digits are printed for each of the sixteen bytes, in memory order, so an id whose first
// bytes are 0x0A and 0xF3 starts with "0AF3". The buffer of three holds both digits and the
// terminating zero.
std::string hex(const v3_tuid id) {
    std::ostringstream out;
    for (int i = 0; i < 16; ++i) {
        char digits[3];
        std::snprintf(digits, sizeof digits, "%02X", id[i]);
        out << digits;
    }
    return out.str();
}

// The factory gives the sub-categories as one string joined by '|': "Fx|EQ" becomes two parts.
// Empty parts are dropped, so an empty string gives an empty list and not one blank entry.
std::vector<std::string> split(const std::string& list) {
    std::vector<std::string> parts;
    std::stringstream in(list);
    for (std::string part; std::getline(in, part, '|');)
        if (!part.empty()) parts.push_back(part);
    return parts;
}

// Fills `module` from the factory, which must be called between the module's entry and exit. When
// the second factory interface is refused, `module` is left untouched.
bool describe(v3_plugin_factory** factory, json& module) {
    void* found = nullptr;
    // Every VST3 object is a pointer to a function table that starts with the three reference and
    // query functions, so the factory can be read as a bare v3_funknown.
    auto* unknown = *reinterpret_cast<v3_funknown**>(factory);
    if (unknown->query_interface(factory, v3_plugin_factory_2_iid, &found) != V3_OK || found == nullptr) {
        std::cerr << "The module's factory does not describe its classes (no IPluginFactory2).\n";
        return false;
    }
    auto** second = static_cast<v3_plugin_factory_2**>(found);
    // Zeroed first, so fields the factory leaves alone come out as empty strings and cleared
    // flags.
    v3_factory_info info{};
    v3_cpp_obj(factory)->get_factory_info(factory, &info);
    json classes = json::array();
    const int32_t count = v3_cpp_obj(factory)->num_classes(factory);
    for (int32_t i = 0; i < count; ++i) {
        v3_class_info_2 c{};
        // A class that cannot be described is left out and the others are still listed.
        if (v3_cpp_obj(second)->get_class_info_2(second, i, &c) != V3_OK) continue;
        classes.push_back({{"CID", hex(c.class_id)},
                           {"Category", c.category},
                           {"Name", c.name},
                           {"Vendor", c.vendor},
                           {"Version", c.version},
                           {"SDKVersion", c.sdk_version},
                           {"Sub Categories", split(c.sub_categories)},
                           {"Class Flags", c.class_flags},
                           {"Cardinality", c.cardinality},
                           {"Snapshots", json::array()}});
    }
    unknown->unref(factory);
    module = {{"Name", "vostral"},
              {"Version", VOSTRAL_VERSION_STRING},
              {"Factory Info",
               {{"Vendor", info.vendor},
                {"URL", info.url},
                {"E-Mail", info.email},
                {"Flags",
                 {{"Unicode", (info.flags & kUnicode) != 0},
                  {"Classes Discardable", (info.flags & kClassesDiscardable) != 0},
                  {"Component Non Discardable", (info.flags & kComponentNonDiscardable) != 0}}}}},
              {"Compatibility", json::array()},
              {"Classes", classes}};
    // A module without one readable class counts as a failure, so that main writes no file for it.
    return !classes.empty();
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::cerr << "usage: " << argv[0] << " MODULE OUTPUT\n";
        return 2;
    }
    // Kept mapped after dlclose: what its static objects hold stays reachable for the leak checker.
    void* library = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
    if (library == nullptr) {
        std::cerr << "Cannot load " << argv[1] << ": " << dlerror() << "\n";
        return 1;
    }
    using Entry = bool (*)(void*);
    using Exit = bool (*)();
    using Factory = v3_plugin_factory** (*)();
    // The three symbols are looked up by name, and `entry` runs only when all of them were found,
    // because the || chain stops at the first one missing.
    const auto entry = reinterpret_cast<Entry>(dlsym(library, "ModuleEntry"));
    const auto leave = reinterpret_cast<Exit>(dlsym(library, "ModuleExit"));
    const auto factory = reinterpret_cast<Factory>(dlsym(library, "GetPluginFactory"));
    if (entry == nullptr || leave == nullptr || factory == nullptr || !entry(library)) {
        std::cerr << argv[1]
                  << " is not a VST3 module for Linux (ModuleEntry, ModuleExit, GetPluginFactory).\n";
        return 1;
    }
    json module;
    // The factory is used only before leave(). The JSON holds its own copies of the strings, so it
    // can still be written out after the library is closed.
    const bool described = factory() != nullptr && describe(factory(), module);
    leave();
    dlclose(library);
    // Leaves an existing OUTPUT as it was.
    if (!described) return 1;
    const std::string written = module.dump(2) + "\n";
    // The text goes to a neighbour of OUTPUT, on the same file system, and the rename then puts it
    // in place in one step. The stream is a temporary object, so it is flushed and closed at the
    // end of its statement, before the rename.
    const std::string temporary = std::string(argv[2]) + ".part";
    std::ofstream(temporary, std::ios::binary) << written;
    if (std::rename(temporary.c_str(), argv[2]) != 0) {
        std::cerr << "Cannot write " << argv[2] << ".\n";
        return 1;
    }
    return 0;
}
