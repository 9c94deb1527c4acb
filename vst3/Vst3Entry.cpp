// The module's entry points: the factory of its one class, and the load and unload calls Linux hosts make.
#include <travesty/factory.h>

#include <cstdio>
#include <cstring>
#include <new>

#include "vst3/Utf16.h"
#include "vst3/VostralVst3.h"
#include "vst3/Vst3Class.h"

namespace {

using namespace zur::vst3;

// Gives the host a stateless factory describing one class and creating its instances.
// GetPluginFactory() hands out the address of kFactory, a pointer to a constant table; through it
// the host queries the factory interface it knows, reads the class info in that version's form,
// and calls createInstance() with the class ID found there. The three class info functions
// describe the same class, so a change to one usually belongs in all.
constexpr size_t kWideName = 64;

// The size comes from the array itself, so a pointer is not accepted. Text that is too long is cut
// and still terminated.
template <size_t N>
void copy(char (&to)[N], const char* text) {
    std::snprintf(to, N, "%s", text);
}

// The factory lives as long as the module: its reference count is not kept.
v3_result V3_API queryFactory(void* self, const v3_tuid iid, void** out);
// Serves as both ref and unref in the table; the constant 1 tells a releasing host that the
// factory is still there.
uint32_t V3_API keep(void*) {
    return 1;
}

v3_result V3_API factoryInfo(void*, v3_factory_info* info) {
    if (info == nullptr) return V3_INVALID_ARG;
    *info = {};
    copy(info->vendor, kVendor);
    info->flags = kFactoryUnicode;
    return V3_OK;
}

int32_t V3_API classCount(void*) {
    return 1;
}

v3_result V3_API classInfo(void*, int32_t index, v3_class_info* info) {
    // Index 0 is the only class. The record is cleared before it is filled, so fields not set here
    // read as zero or empty.
    if (index != 0 || info == nullptr) return V3_INVALID_ARG;
    *info = {};
    std::memcpy(info->class_id, kClassId, sizeof(v3_tuid));
    info->cardinality = kManyInstances;
    copy(info->category, kCategory);
    copy(info->name, kClassName);
    return V3_OK;
}

// Main thread. A new instance, asked for the interface `iid`; the caller owns the reference.
v3_result V3_API createInstance(void*, const v3_tuid classId, const v3_tuid iid, void** instance) {
    if (instance == nullptr) return V3_INVALID_ARG;
    *instance = nullptr;
    if (!v3_tuid_match(classId, kClassId)) return V3_NO_INTERFACE;
    auto* vst = new (std::nothrow) VostralVst3;
    if (vst == nullptr) return V3_NOMEM;
    // A new object starts with a count of 0, and the query takes the first reference. If the
    // interface is unknown nobody owns the object, so it is deleted directly; releasing it would
    // count down from 0.
    const v3_result found = vst->query(iid, instance);
    if (found != V3_OK) delete vst;
    return found;
}

v3_result V3_API classInfo2(void*, int32_t index, v3_class_info_2* info) {
    if (index != 0 || info == nullptr) return V3_INVALID_ARG;
    *info = {};
    std::memcpy(info->class_id, kClassId, sizeof(v3_tuid));
    info->cardinality = kManyInstances;
    copy(info->category, kCategory);
    copy(info->name, kClassName);
    copy(info->sub_categories, kSubCategories);
    copy(info->vendor, kVendor);
    copy(info->version, kVersion);
    copy(info->sdk_version, kSdkVersion);
    return V3_OK;
}

v3_result V3_API classInfoUtf16(void*, int32_t index, v3_class_info_3* info) {
    if (index != 0 || info == nullptr) return V3_INVALID_ARG;
    *info = {};
    std::memcpy(info->class_id, kClassId, sizeof(v3_tuid));
    info->cardinality = kManyInstances;
    copy(info->category, kCategory);
    toUtf16(kClassName, info->name, kWideName);
    copy(info->sub_categories, kSubCategories);
    toUtf16(kVendor, info->vendor, kWideName);
    toUtf16(kVersion, info->version, kWideName);
    toUtf16(kSdkVersion, info->sdk_version, kWideName);
    return V3_OK;
}

// The context is accepted but not kept, so no reference is taken.
v3_result V3_API setHostContext(void*, v3_funknown**) {
    return V3_OK;
}

// Each factory version extends the one before, so the groups must stay in this order, oldest
// first.
const v3_plugin_factory_cpp kFactoryTable{{&queryFactory, &keep, &keep},
                                          {&factoryInfo, &classCount, &classInfo, &createInstance},
                                          {&classInfo2},
                                          {&classInfoUtf16, &setHostContext}};
// An interface pointer in VST3 is the address of a pointer to the table, so the table's address
// needs a variable of its own that lives as long as the module.
const void* kFactory = &kFactoryTable;

v3_result V3_API queryFactory(void* self, const v3_tuid iid, void** out) {
    if (out == nullptr) return V3_INVALID_ARG;
    // One table holds all the versions, so every known ID gets the same pointer back.
    const bool known = v3_tuid_match(iid, v3_funknown_iid) || v3_tuid_match(iid, v3_plugin_factory_iid) ||
                       v3_tuid_match(iid, v3_plugin_factory_2_iid) ||
                       v3_tuid_match(iid, v3_plugin_factory_3_iid);
    *out = known ? self : nullptr;
    return known ? V3_OK : V3_NO_INTERFACE;
}

}  // namespace

// Main thread, once per load and unload of the module.
extern "C" __attribute__((visibility("default"))) bool ModuleEntry(void*) {
    // Nothing needs setting up, as the factory is static data; false would tell the host that
    // loading failed.
    return true;
}

extern "C" __attribute__((visibility("default"))) bool ModuleExit() {
    return true;
}

// Main thread. The module's factory, which is never released.
extern "C" __attribute__((visibility("default"))) v3_plugin_factory** GetPluginFactory() {
    return reinterpret_cast<v3_plugin_factory**>(const_cast<void**>(&kFactory));
}
