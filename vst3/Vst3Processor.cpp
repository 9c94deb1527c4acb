// The audio processor: the processing set-up, latency and tail, and process() with each parameter change
// at its own sample.
#include <algorithm>
#include <climits>
#include <cmath>

#include "framework/ScopedFlushToZero.h"
#include "vst3/Normalised.h"
#include "vst3/VostralVst3.h"

namespace zur::vst3 {

namespace {

constexpr uint32_t kInfiniteTail = ~0u;

}  // namespace

const v3_audio_processor_cpp VostralVst3::kProcessor{
    {&queryInterface, &addRef, &release},
    {&setBusArrangements, &busArrangement, &canProcessSampleSize, &latencySamples, &setupProcessing,
     &setProcessing, &process, &tailSamples}};

const v3_process_context_requirements_cpp VostralVst3::kContextNeeds{{&queryInterface, &addRef, &release},
                                                                     {&contextNeeds}};

uint32_t VostralVst3::contextNeeds(void*) {
    return V3_PROCESS_CTX_NEED_TEMPO;
}

OSStatus VostralVst3::beatAndTempo(void* self, Float64* beat, Float64* tempo) {
    if (beat) *beat = 0.0;
    if (tempo) *tempo = static_cast<VostralVst3*>(self)->bpm_.load(std::memory_order_relaxed);
    return noErr;
}

v3_result VostralVst3::canProcessSampleSize(void*, int32_t size) {
    return size == V3_SAMPLE_32 ? V3_OK : V3_FALSE;
}

// The figure the host compensates is the one it read here; a different one after a new set-up asks the
// host for a restart, after which it reads it again. The request comes from the activation, a host's
// call: it goes out after it where the host has a run loop.
uint32_t VostralVst3::latencySamples(void* self) {
    VostralVst3& vst = of(self);
    vst.reportedLatency_ = static_cast<uint32_t>(vst.vostral_->chain().latencySamples());
    return vst.reportedLatency_;
}

void VostralVst3::followLatency() {
    const auto samples = static_cast<uint32_t>(vostral_->chain().latencySamples());
    if (reportedLatency_ == kUnreported || samples == reportedLatency_) return;
    reportedLatency_ = samples;
    if (!restartLater(V3_RESTART_LATENCY_CHANGED)) restart(V3_RESTART_LATENCY_CHANGED);
}

uint32_t VostralVst3::tailSamples(void* self) {
    VostralVst3& vst = of(self);
    const double seconds = vst.vostral_->tailTime();
    if (std::isinf(seconds)) return kInfiniteTail;
    return static_cast<uint32_t>(
        std::clamp(std::ceil(seconds * vst.sampleRate_), 0.0, double(kInfiniteTail - 1)));
}

// The monitor branch is for the performer: heard in a real-time pass only, never in a rendered one.
v3_result VostralVst3::setupProcessing(void* self, v3_process_setup* setup) {
    VostralVst3& vst = of(self);
    if (setup == nullptr || !(setup->sample_rate > 0) || setup->symbolic_sample_size != V3_SAMPLE_32)
        return V3_FALSE;
    vst.sampleRate_ = setup->sample_rate;
    vst.maxFrames_ = setup->max_block_size;
    vst.followProcessMode(setup->process_mode);
    return V3_OK;
}

// Some hosts say a pass is offline only in each block's data (a freewheeling export); the switch is an
// atomic store, safe in process().
void VostralVst3::followProcessMode(int32_t mode) {
    const UInt32 offline = mode == V3_REALTIME ? 0 : 1;
    if (offline_.exchange(offline) == offline) return;
    vostral_->setProperty(kAudioUnitProperty_OfflineRender, kAudioUnitScope_Global, 0, &offline,
                          sizeof offline);
}

v3_result VostralVst3::setProcessing(void*, v3_bool) {
    return V3_OK;
}

v3_result VostralVst3::process(void* self, v3_process_data* data) {
    if (data == nullptr) return V3_INVALID_ARG;
    return of(self).processBlock(*data);
}

// The block is rendered in pieces between parameter changes, so each takes effect at its own sample.
// A block without audio (a host's parameter flush) only applies the changes.
v3_result VostralVst3::processBlock(v3_process_data& data) {
    ScopedFlushToZero flushToZero;
    vostral_->takePendingReset();
    if (data.ctx != nullptr && (data.ctx->state & V3_PROCESS_CTX_TEMPO_VALID) &&
        std::isfinite(data.ctx->bpm) && data.ctx->bpm > 0)
        bpm_.store(data.ctx->bpm, std::memory_order_relaxed);
    followProcessMode(data.process_mode);
    const int32_t frames = std::max(data.nframes, 0);
    const bool audio = active_ && data.symbolic_sample_size == V3_SAMPLE_32 && data.num_input_buses > 0 &&
                       data.num_output_buses > 0 && data.inputs && data.outputs &&
                       data.inputs[0].num_channels >= int32_t(channels_) &&
                       data.outputs[0].num_channels >= int32_t(channels_) &&
                       data.inputs[0].channel_buffers_32 && data.outputs[0].channel_buffers_32;
    v3_param_changes** changes = data.input_params;
    const int32_t queues =
        changes && *changes ? std::min(v3_cpp_obj(changes)->get_param_count(changes), kMaxQueues) : 0;
    std::fill_n(nextPoint_.begin(), std::max(queues, 0), 0);
    int32_t at = 0;
    for (int32_t when = nextChange(changes, queues, frames); when != INT_MAX;
         when = nextChange(changes, queues, frames)) {
        if (audio) render(data, at, when);
        at = std::max(at, when);
        applyChanges(changes, queues, when, frames);
    }
    if (audio) {
        render(data, at, frames);
        data.outputs[0].channel_silence_bitset = 0;
        sendMeters(data.output_params, frames);
    }
    return audio || frames == 0 ? V3_OK : V3_INVALID_ARG;
}

// The earliest sample of a change not yet applied, within the block; INT_MAX when none is left.
int32_t VostralVst3::nextChange(v3_param_changes** changes, int32_t queues, int32_t frames) {
    int32_t earliest = INT_MAX;
    for (int32_t q = 0; q < queues; ++q) {
        v3_param_value_queue** queue = v3_cpp_obj(changes)->get_param_data(changes, q);
        if (queue == nullptr || nextPoint_[q] >= v3_cpp_obj(queue)->get_point_count(queue)) continue;
        int32_t offset = 0;
        double value = 0;
        if (v3_cpp_obj(queue)->get_point(queue, nextPoint_[q], &offset, &value) != V3_OK) {
            nextPoint_[q] = INT_MAX;
            continue;
        }
        earliest = std::min(earliest, std::clamp(offset, 0, frames));
    }
    return earliest;
}

// Every change at or before `upTo` (a change past the block's end at its end). The program list and the
// meters are the main thread's and the plug-in's own: neither is changed from here.
void VostralVst3::applyChanges(v3_param_changes** changes, int32_t queues, int32_t upTo, int32_t frames) {
    for (int32_t q = 0; q < queues; ++q) {
        v3_param_value_queue** queue = v3_cpp_obj(changes)->get_param_data(changes, q);
        if (queue == nullptr) continue;
        const v3_param_id id = v3_cpp_obj(queue)->get_param_id(queue);
        const int32_t points = v3_cpp_obj(queue)->get_point_count(queue);
        int32_t offset = 0;
        double value = 0;
        while (nextPoint_[q] < points &&
               v3_cpp_obj(queue)->get_point(queue, nextPoint_[q], &offset, &value) == V3_OK &&
               std::min(offset, frames) <= upTo) {
            ++nextPoint_[q];
            if (id >= VostralParam::kProcessed || !std::isfinite(value)) continue;
            vostral_->setParameter(id, kAudioUnitScope_Global, 0,
                                   static_cast<float>(toPlain(params_[id], value)), 0);
        }
    }
}

void VostralVst3::sendMeters(v3_param_changes** changes, int32_t frames) {
    if (changes == nullptr || *changes == nullptr) return;
    for (v3_param_id id = VostralParam::kProcessed; id < VostralParam::kCount; ++id) {
        float value = 0;
        vostral_->getParameter(id, kAudioUnitScope_Global, 0, &value);
        const double normalised = toNormalised(params_[id], value);
        double& sent = sentMeters_[id - VostralParam::kProcessed];
        if (normalised == sent) continue;
        int32_t index = 0;
        v3_param_value_queue** queue = v3_cpp_obj(changes)->add_param_data(changes, &id, &index);
        if (queue == nullptr) continue;
        if (v3_cpp_obj(queue)->add_point(queue, std::max(frames - 1, 0), normalised, &index) == V3_OK)
            sent = normalised;
    }
}

void VostralVst3::render(const v3_process_data& data, int32_t from, int32_t to) {
    if (to <= from) return;
    std::array<const float*, 2> in{};
    std::array<float*, 2> out{};
    for (uint32_t c = 0; c < channels_; ++c) {
        in[c] = data.inputs[0].channel_buffers_32[c] + from;
        out[c] = data.outputs[0].channel_buffers_32[c] + from;
    }
    vostral_->process(in.data(), out.data(), channels_, static_cast<UInt32>(to - from));
}

}  // namespace zur::vst3
