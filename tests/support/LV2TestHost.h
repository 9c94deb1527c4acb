#pragma once

#include <lv2/atom/atom.h>
#include <lv2/core/lv2.h>
#include <lv2/state/state.h>
#include <lv2/urid/urid.h>

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace testing_support {

// A minimal LV2 host for the vostral.lv2 bundle: loads its library, maps URIs, and runs one instance
// with every port connected to buffers it owns.

// The bundle in the build folder.
std::string vostralLv2BundlePath();

// URI <-> URID, as a host's urid:map feature.
class UridMap {
  public:
    UridMap();
    LV2_URID map(const char* uri);
    LV2_URID_Map* feature() { return &map_; }

  private:
    static LV2_URID mapUri(LV2_URID_Map_Handle handle, const char* uri);
    std::map<std::string, LV2_URID, std::less<>> ids_;  // found without allocating once mapped
    LV2_URID_Map map_;
};

// The bundle's library, loaded with dlopen from the given folder.
class LV2Library {
  public:
    explicit LV2Library(const std::string& bundle = vostralLv2BundlePath());
    ~LV2Library();
    LV2Library(const LV2Library&) = delete;
    LV2Library& operator=(const LV2Library&) = delete;

    // The descriptor with this URI, or null.
    const LV2_Descriptor* descriptor(const char* uri) const;
    bool loaded() const { return handle_ != nullptr; }
    std::string error() const { return error_; }

  private:
    void* handle_ = nullptr;
    std::string error_;
};

// Saved LV2 state: key URID -> (type URID, bytes).
struct LV2SavedState {
    struct Value {
        LV2_URID type;
        std::vector<uint8_t> bytes;
    };
    std::map<LV2_URID, Value> values;
};

// One instance with all ports connected: control ports to `ports`, audio ports to `input` and `output`
// (planar, resized by run), and the atom port to a sequence that sendTempo fills for the next run.
class LV2TestInstance {
  public:
    LV2TestInstance(const LV2Library& library, const char* uri, double sampleRate, uint32_t channels,
                    UridMap* map);
    ~LV2TestInstance();
    LV2TestInstance(const LV2TestInstance&) = delete;
    LV2TestInstance& operator=(const LV2TestInstance&) = delete;

    bool valid() const { return handle_ != nullptr; }
    void activate();
    // Runs `frames` frames from `input` (one vector per channel) into `output`.
    void run(const std::vector<std::vector<float>>& input, std::vector<std::vector<float>>& output,
             uint32_t frames, uint32_t offset = 0);
    // Runs the whole of `input` in blocks of `block` frames; returns the output.
    std::vector<std::vector<float>> process(const std::vector<std::vector<float>>& input, uint32_t block);
    // A time:Position with this tempo, delivered at the start of the next run.
    void sendTempo(float bpm);

    LV2SavedState save() const;
    LV2_State_Status restore(const LV2SavedState& state) const;

    float port(uint32_t index) const { return ports_[index]; }
    void setPort(uint32_t index, float value) { ports_[index] = value; }
    // The outputs an editor follows: the render counter and the present factory preset's number.
    float heartbeat() const { return editorPorts_[0]; }
    float presetNumber() const { return editorPorts_[1]; }
    // Control buffers as the host sees them right after instantiation.
    const float* portBuffer(uint32_t index) const { return &ports_[index]; }

  private:
    const LV2_Descriptor* descriptor_ = nullptr;
    LV2_Handle handle_ = nullptr;
    UridMap* map_;
    uint32_t channels_;
    std::vector<float> ports_;
    float editorPorts_[2] = {-100.0f, -100.0f};  // written by the plug-in
    std::vector<uint64_t> sequence_;             // 8-byte aligned atom buffer
    float pendingTempo_ = 0.0f;
    std::vector<std::vector<float>> in_, out_;
};

}  // namespace testing_support
