/*
 * Runs a whole input through the session block by block and gathers the output with its timing and
 * gain reduction. The run method starts the session with supplyInput as its source, sizes the
 * output for input, latency and tail, and lets renderBlocks fill it. For each block the session is
 * given a sample position, and supplyInput uses the position it receives to find the matching
 * input, with silence past the end.
 */
#include "Renderer.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <ctime>

#include "NameMatch.h"
#include "UserError.h"

namespace vostral {

namespace {

constexpr UInt32 kMaxChannels = 2;
constexpr const char* kGainReductionMeter = "GR METER";

// An AudioBufferList with room for every channel this host feeds.
struct BufferList {
    UInt32 mNumberBuffers;
    AudioBuffer mBuffers[kMaxChannels];
};
// renderBlocks casts a BufferList to an AudioBufferList, which works only while the buffers start
// at the same offset in both.
static_assert(offsetof(BufferList, mBuffers) == offsetof(AudioBufferList, mBuffers));

}  // namespace

Renderer::Renderer(HostSession& session, const RenderOptions& options)
    : session_(session), options_(options) {
    // Looks up the meter once by name. If there is none, grMeter_ stays -1 and the reported gain
    // reduction stays 0.
    for (const ParameterInfo& p : session.parameters())
        if (p.readOnly && NameMatch::equalIgnoringCase(p.name, kGainReductionMeter))
            grMeter_ = static_cast<int>(p.id);
}

OSStatus Renderer::supplyInput(void* refCon, AudioUnitRenderActionFlags*, const AudioTimeStamp* time, UInt32,
                               UInt32 frames, AudioBufferList* data) {
    const AudioData& input = *static_cast<Renderer*>(refCon)->input_;
    const auto start = static_cast<size_t>(time->mSampleTime);
    // With 1000 input frames and blocks of 512, the block at 512 copies 488 frames and zeroes 24,
    // and the block at 1024 is all silence.
    const size_t available = start < input.frames() ? std::min<size_t>(frames, input.frames() - start) : 0;
    for (UInt32 c = 0; c < data->mNumberBuffers && c < input.channels.size(); ++c) {
        auto* out = static_cast<float*>(data->mBuffers[c].mData);
        std::copy_n(input.channels[c].data() + start, available, out);
        std::fill(out + available, out + frames, 0.0f);
    }
    return noErr;
}

RenderResult Renderer::run(const AudioData& input, const Progress& progress) {
    // supplyInput reads the audio through this pointer, so it is set before the session starts,
    // and the input must outlive the rendering.
    input_ = &input;
    StreamSetup setup;
    setup.sampleRate = input.sampleRate;
    setup.channels = static_cast<UInt32>(input.channels.size());
    setup.maxFrames = options_.blockFrames;
    setup.offline = !options_.monitor;
    setup.tempo = options_.tempo;
    session_.start(setup, &Renderer::supplyInput, this);

    RenderResult result;
    // The session reports seconds; rounding to the nearest frame keeps a product just under a
    // whole number from losing one. At 48 kHz, 0.005 s is 240 frames.
    result.latencyFrames = static_cast<size_t>(std::lround(session_.latencySeconds() * input.sampleRate));
    result.tailFrames =
        options_.monitor ? static_cast<size_t>(std::lround(session_.tailSeconds() * input.sampleRate)) : 0;
    // The input followed by silence long enough to flush the latency and let the tail ring out.
    const size_t total = input.frames() + result.latencyFrames + result.tailFrames;
    std::vector<std::vector<float>> output(input.channels.size(), std::vector<float>(total));
    renderBlocks(output, result, progress);

    // Dropping the latency from the front puts the output back in line with the input: 48000
    // frames with 240 of latency render as 48240 and end as 48000 again, plus any tail.
    if (options_.align)
        for (auto& channel : output)
            channel.erase(channel.begin(),
                          channel.begin() + static_cast<std::ptrdiff_t>(result.latencyFrames));
    result.audio.sampleRate = input.sampleRate;
    result.audio.fileFormat = input.fileFormat;
    result.audio.channels = std::move(output);
    result.renderedSeconds = static_cast<double>(total) / input.sampleRate;
    return result;
}

void Renderer::renderBlocks(std::vector<std::vector<float>>& output, RenderResult& result,
                            const Progress& progress) {
    const size_t total = output.front().size();
    // std::clock counts the processor time of the whole process, not the time that passes on the
    // wall.
    const std::clock_t started = std::clock();
    for (size_t at = 0; at < total;) {
        // The last block may be shorter: 48240 frames in blocks of 512 make 94 full blocks and one
        // of 112.
        const auto frames = static_cast<UInt32>(std::min<size_t>(options_.blockFrames, total - at));
        AudioTimeStamp time{};
        time.mSampleTime = static_cast<Float64>(at);
        time.mFlags = kAudioTimeStampSampleTimeValid;
        BufferList buffers{};
        buffers.mNumberBuffers = static_cast<UInt32>(output.size());
        // One mono buffer per channel, pointing into the output at this block's position, with its
        // size in bytes. There must be no more than kMaxChannels channels.
        for (size_t c = 0; c < output.size(); ++c)
            buffers.mBuffers[c] = {1, frames * static_cast<UInt32>(sizeof(float)), output[c].data() + at};
        const OSStatus status = session_.render(time, frames, reinterpret_cast<AudioBufferList*>(&buffers));
        if (status != noErr)
            throw UserError("Rendering stopped: the strip returned status " + std::to_string(status) + ".");
        // Read once after each block, so this is the lowest of those readings, not of every moment
        // in between.
        if (grMeter_ >= 0)
            result.lowestGainReductionDb =
                std::min(result.lowestGainReductionDb, session_.parameter(grMeter_));
        at += frames;
        if (progress) progress(static_cast<double>(at) / static_cast<double>(total));
    }
    result.cpuSeconds = static_cast<double>(std::clock() - started) / CLOCKS_PER_SEC;
}

}  // namespace vostral
