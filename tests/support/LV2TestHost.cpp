/*
 * Plays the host's side of LV2: it loads the bundle's library, finds a descriptor by URI,
 * instantiates it and drives it block by block. Control values sit in one float array indexed by
 * port, which the plug-in reads and writes through pointers, so setPort takes effect without a
 * call. Audio ports are connected anew for each run, after the output buffers have their size. The
 * library and the URID map must outlive the instance, whose destructor still calls into the
 * library. Saved state passes through two callbacks that write to and read from a plain map.
 */
#include "support/LV2TestHost.h"

#include <dlfcn.h>
#include <lv2/atom/forge.h>
#include <lv2/time/time.h>

#include <algorithm>
#include <cstring>
#include <string_view>

#include "lv2/VostralPorts.h"
#include "plugin/Vostral.h"

namespace testing_support {

using zur::lv2::VostralPorts;

namespace {
constexpr size_t kSequenceBytes = 4096;
}

std::string vostralLv2BundlePath() {
    return std::string(VOSTRAL_BUILD_DIR) + "/vostral.lv2";
}

UridMap::UridMap() : map_{this, &UridMap::mapUri} {}

LV2_URID UridMap::map(const char* uri) {
    if (const auto it = ids_.find(std::string_view(uri)); it != ids_.end()) return it->second;
    // URIDs count up from 1, because LV2 reserves 0 for a failed mapping: the first URI gets 1,
    // the second 2. Nothing is ever erased, so the map's size plus one is always a free number.
    return ids_.emplace(uri, static_cast<LV2_URID>(ids_.size() + 1)).first->second;
}

LV2_URID UridMap::mapUri(LV2_URID_Map_Handle handle, const char* uri) {
    return static_cast<UridMap*>(handle)->map(uri);
}

LV2Library::LV2Library(const std::string& bundle) {
    // RTLD_NOW makes an unresolved symbol fail here, with a message, and not at some later call.
    // RTLD_LOCAL keeps the plug-in's symbols from being used to resolve other libraries.
    handle_ = dlopen((bundle + "/vostral.so").c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle_) error_ = dlerror();
}

LV2Library::~LV2Library() {
    if (handle_) dlclose(handle_);
}

const LV2_Descriptor* LV2Library::descriptor(const char* uri) const {
    if (!handle_) return nullptr;
    auto entry = reinterpret_cast<LV2_Descriptor_Function>(dlsym(handle_, "lv2_descriptor"));
    if (!entry) return nullptr;
    // LV2 ends the list of descriptors with a null, which ends this loop for an unknown URI.
    for (uint32_t i = 0; const LV2_Descriptor* d = entry(i); ++i)
        if (std::strcmp(d->URI, uri) == 0) return d;
    return nullptr;
}

// The atom buffer is held as 4096 / 8 = 512 64-bit words, which gives the 8-byte alignment atoms
// need. An unknown URI or a failed instantiation leaves the handle null, so check valid() before
// any call that uses the plug-in.
LV2TestInstance::LV2TestInstance(const LV2Library& library, const char* uri, double sampleRate,
                                 uint32_t channels, UridMap* map)
    : descriptor_(library.descriptor(uri)),
      map_(map),
      channels_(channels),
      ports_(VostralPorts::kFirstAudio, 0.0f),
      sequence_(kSequenceBytes / sizeof(uint64_t), 0) {
    if (!descriptor_) return;
    const auto defs = Vostral::parameterTable();
    // Parameters and meters use their parameter number as port index, so the table must cover all
    // of them in that order.
    for (uint32_t id = 0; id < VostralPorts::kFirstMeter + VostralPorts::kMeters; ++id)
        ports_[id] = defs[id].defaultValue;
    ports_[VostralPorts::kFreeWheeling] = 0.0f;
    ports_[VostralPorts::kEnabled] = 1.0f;

    LV2_Feature mapFeature{LV2_URID__map, map ? map->feature() : nullptr};
    // The feature list ends at its first null, so without a map the plug-in is offered no features
    // at all.
    const LV2_Feature* features[] = {map ? &mapFeature : nullptr, nullptr};
    handle_ = descriptor_->instantiate(descriptor_, sampleRate, vostralLv2BundlePath().c_str(), features);
    if (!handle_) return;
    // Connects the ports whose buffers stay put for the instance's lifetime; neither vector may be
    // resized after this, or the plug-in would hold dangling pointers.
    for (uint32_t p = 0; p < VostralPorts::kFirstAudio; ++p)
        descriptor_->connect_port(handle_, p,
                                  p == VostralPorts::kControl ? static_cast<void*>(sequence_.data())
                                                              : static_cast<void*>(&ports_[p]));
    descriptor_->connect_port(handle_, VostralPorts::heartbeat(channels), &editorPorts_[0]);
    descriptor_->connect_port(handle_, VostralPorts::presetNumber(channels), &editorPorts_[1]);
}

LV2TestInstance::~LV2TestInstance() {
    if (handle_) descriptor_->cleanup(handle_);
}

void LV2TestInstance::activate() {
    descriptor_->activate(handle_);
}

void LV2TestInstance::sendTempo(float bpm) {
    pendingTempo_ = bpm;
}

void LV2TestInstance::run(const std::vector<std::vector<float>>& input,
                          std::vector<std::vector<float>>& output, uint32_t frames, uint32_t offset) {
    // Starts as an empty sequence: the size counts only the body header, with no events after it.
    // The header is rewritten for each run, so an earlier tempo is not delivered again.
    auto* seq = reinterpret_cast<LV2_Atom_Sequence*>(sequence_.data());
    seq->atom.type = map_ ? map_->map(LV2_ATOM__Sequence) : 0;
    seq->atom.size = sizeof(LV2_Atom_Sequence_Body);
    seq->body.unit = 0;
    seq->body.pad = 0;
    // Zero marks that no tempo is waiting, so a tempo of zero or less is never sent.
    if (map_ && pendingTempo_ > 0.0f) {
        LV2_Atom_Forge forge;
        lv2_atom_forge_init(&forge, map_->feature());
        lv2_atom_forge_set_buffer(&forge, reinterpret_cast<uint8_t*>(sequence_.data()), kSequenceBytes);
        LV2_Atom_Forge_Frame sequenceFrame, objectFrame;
        lv2_atom_forge_sequence_head(&forge, &sequenceFrame, 0);
        lv2_atom_forge_frame_time(&forge, 0);
        lv2_atom_forge_object(&forge, &objectFrame, 0, map_->map(LV2_TIME__Position));
        lv2_atom_forge_key(&forge, map_->map(LV2_TIME__speed));
        lv2_atom_forge_float(&forge, 1.0f);
        lv2_atom_forge_key(&forge, map_->map(LV2_TIME__beatsPerMinute));
        lv2_atom_forge_float(&forge, pendingTempo_);
        // Frames close innermost first, the reverse of the order in which they were opened.
        lv2_atom_forge_pop(&forge, &objectFrame);
        lv2_atom_forge_pop(&forge, &sequenceFrame);
        pendingTempo_ = 0.0f;
    }
    output.resize(channels_);
    for (uint32_t c = 0; c < channels_; ++c) {
        // The output only grows: offset 256 with 128 frames needs at least 384 samples, and a
        // longer buffer keeps its length. Growing may move the samples, so the ports are connected
        // after it.
        output[c].resize(std::max<size_t>(output[c].size(), offset + frames));
        descriptor_->connect_port(handle_, VostralPorts::audioInput(c),
                                  const_cast<float*>(input[c].data() + offset));
        descriptor_->connect_port(handle_, VostralPorts::audioOutput(channels_, c),
                                  output[c].data() + offset);
    }
    descriptor_->run(handle_, frames);
}

std::vector<std::vector<float>> LV2TestInstance::process(const std::vector<std::vector<float>>& input,
                                                         uint32_t block) {
    std::vector<std::vector<float>> output(channels_, std::vector<float>(input[0].size()));
    const auto total = static_cast<uint32_t>(input[0].size());
    // The last block takes what is left: 1000 frames in blocks of 256 run as 256, 256, 256 and
    // 232. The block size must be above zero for the loop to advance.
    for (uint32_t at = 0; at < total; at += block) run(input, output, std::min(block, total - at), at);
    return output;
}

namespace {

LV2_State_Status storeValue(LV2_State_Handle handle, uint32_t key, const void* value, size_t size,
                            uint32_t type, uint32_t) {
    const auto* bytes = static_cast<const uint8_t*>(value);
    // The bytes are copied, since the plug-in's pointer need only hold during the call; storing a
    // key again replaces its value.
    static_cast<LV2SavedState*>(handle)->values[key] = {type, std::vector<uint8_t>(bytes, bytes + size)};
    return LV2_STATE_SUCCESS;
}

const void* retrieveValue(LV2_State_Handle handle, uint32_t key, size_t* size, uint32_t* type,
                          uint32_t* flags) {
    const auto& values = static_cast<const LV2SavedState*>(handle)->values;
    const auto it = values.find(key);
    if (it == values.end()) return nullptr;
    *size = it->second.bytes.size();
    *type = it->second.type;
    *flags = LV2_STATE_IS_POD | LV2_STATE_IS_PORTABLE;
    // Points into the saved state itself, which must stay unchanged while the plug-in reads it.
    return it->second.bytes.data();
}

const LV2_State_Interface* stateInterface(const LV2_Descriptor* d) {
    return static_cast<const LV2_State_Interface*>(d->extension_data(LV2_STATE__interface));
}

}  // namespace

LV2SavedState LV2TestInstance::save() const {
    LV2SavedState state;
    stateInterface(descriptor_)->save(handle_, storeValue, &state, 0, nullptr);
    return state;
}

LV2_State_Status LV2TestInstance::restore(const LV2SavedState& state) const {
    // The cast only fits the callback's untyped handle; retrieveValue turns it back to const and
    // just reads.
    return stateInterface(descriptor_)
        ->restore(handle_, retrieveValue, const_cast<LV2SavedState*>(&state), 0, nullptr);
}

}  // namespace testing_support
