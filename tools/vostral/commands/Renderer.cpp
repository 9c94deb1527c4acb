#include "commands/Renderer.h"

#include <time.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "UserError.h"
#include "commands/NameMatch.h"

namespace vostral {

namespace {

constexpr UInt32 kMaxChannels = 2;
constexpr const char* kGainReductionMeter = "GR METER";

// An AudioBufferList with room for every channel this host feeds.
struct BufferList {
    UInt32 mNumberBuffers;
    AudioBuffer mBuffers[kMaxChannels];
};
static_assert(offsetof(BufferList, mBuffers) == offsetof(AudioBufferList, mBuffers));

// CPU seconds of this thread alone, so a batch's workers each report their own file's realtime factor.
double threadCpuSeconds() {
    timespec now{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

}  // namespace

// One block of input and output per channel, and where it starts in the stream.
struct Renderer::Block {
    size_t start = 0;
    UInt32 frames = 0;
    std::vector<std::vector<float>> input, output;
    std::vector<float*> in, out;

    Block(unsigned channels, UInt32 capacity)
        : input(channels, std::vector<float>(capacity)), output(channels, std::vector<float>(capacity)) {
        for (unsigned c = 0; c < channels; ++c) {
            in.push_back(input[c].data());
            out.push_back(output[c].data());
        }
    }
};

Renderer::Renderer(HostSession& session, const RenderOptions& options)
    : session_(session), options_(options) {
    for (const ParameterInfo& p : session.parameters())
        if (p.readOnly && NameMatch::equalIgnoringCase(p.name, kGainReductionMeter))
            grMeter_ = static_cast<int>(p.id);
}

// The unit asks for the input at the block's own sample time; anything outside the block is silence.
OSStatus Renderer::supplyInput(void* refCon, AudioUnitRenderActionFlags*, const AudioTimeStamp* time, UInt32,
                               UInt32 frames, AudioBufferList* data) {
    const Block& block = *static_cast<Renderer*>(refCon)->block_;
    const double offset = time->mSampleTime - static_cast<double>(block.start);
    const size_t from = offset > 0 ? static_cast<size_t>(offset) : 0;
    const size_t available =
        offset >= 0 && from < block.frames ? std::min<size_t>(frames, block.frames - from) : 0;
    for (UInt32 c = 0; c < data->mNumberBuffers && c < block.input.size(); ++c) {
        auto* out = static_cast<float*>(data->mBuffers[c].mData);
        std::copy_n(block.input[c].data() + from, available, out);
        std::fill(out + available, out + frames, 0.0f);
    }
    return noErr;
}

RenderResult Renderer::run(const Stream& stream, const Source& source, const Sink& sink,
                           const Progress& progress) {
    StreamSetup setup;
    setup.sampleRate = stream.sampleRate;
    setup.channels = stream.channels;
    setup.maxFrames = options_.blockFrames;
    setup.offline = !options_.monitor;
    setup.tempo = options_.tempo;
    Block block(stream.channels, options_.blockFrames);
    block_ = &block;
    session_.start(setup, &Renderer::supplyInput, this);

    RenderResult result;
    result.latencyFrames = static_cast<size_t>(std::lround(session_.latencySeconds() * stream.sampleRate));
    result.tailFrames =
        options_.monitor ? static_cast<size_t>(std::lround(session_.tailSeconds() * stream.sampleRate)) : 0;
    // Until the input ends, the length is only what the header says.
    Length length{stream.expectedFrames + result.latencyFrames + result.tailFrames, false};
    const double started = threadCpuSeconds();
    for (UInt32 frames; (frames = fill(block, source, length, result)) > 0; block.start += frames) {
        renderBlock(block, frames, result);
        deliver(block, frames, sink, result);
        if (progress && length.total > 0)
            progress(std::min(static_cast<double>(block.start + frames) / static_cast<double>(length.total),
                              length.inputEnded ? 1.0 : 0.99));
    }
    block_ = nullptr;
    result.cpuSeconds = threadCpuSeconds() - started;
    result.renderedSeconds = static_cast<double>(length.total) / stream.sampleRate;
    return result;
}

// Whole blocks while there is input, the last of them topped up with silence, so the block boundaries
// fall where they would if the length had been known from the start; then the rest of the latency and
// tail. Returns the frames to render next, 0 when done.
UInt32 Renderer::fill(Block& block, const Source& source, Length& length, RenderResult& result) {
    if (length.inputEnded) {
        const auto frames =
            static_cast<UInt32>(std::min<size_t>(options_.blockFrames, length.total - block.start));
        for (auto& channel : block.input) std::fill(channel.begin(), channel.end(), 0.0f);
        block.frames = frames;
        return frames;
    }
    const size_t got = source(block.in.data(), options_.blockFrames);
    for (auto& channel : block.input)
        std::fill(channel.begin() + static_cast<std::ptrdiff_t>(got), channel.end(), 0.0f);
    block.frames = options_.blockFrames;
    if (got == options_.blockFrames) return block.frames;
    length.inputEnded = true;
    result.inputFrames = block.start + got;
    length.total = result.inputFrames + result.latencyFrames + result.tailFrames;
    block.frames = static_cast<UInt32>(std::min<size_t>(block.frames, length.total - block.start));
    return block.frames;
}

void Renderer::renderBlock(Block& block, UInt32 frames, RenderResult& result) {
    AudioTimeStamp time{};
    time.mSampleTime = static_cast<Float64>(block.start);
    time.mFlags = kAudioTimeStampSampleTimeValid;
    BufferList buffers{};
    buffers.mNumberBuffers = static_cast<UInt32>(block.output.size());
    for (size_t c = 0; c < block.output.size(); ++c)
        buffers.mBuffers[c] = {1, frames * static_cast<UInt32>(sizeof(float)), block.out[c]};
    const OSStatus status = session_.render(time, frames, reinterpret_cast<AudioBufferList*>(&buffers));
    if (status != noErr)
        throw UserError("Rendering stopped: the strip returned status " + std::to_string(status) + ".");
    if (grMeter_ >= 0)
        result.lowestGainReductionDb = std::min(result.lowestGainReductionDb, session_.parameter(grMeter_));
}

// Aligned, the first latency's worth of output (the unit's look-ahead) never reaches the sink.
void Renderer::deliver(Block& block, size_t frames, const Sink& sink, RenderResult& result) {
    const size_t skip = options_.align ? result.latencyFrames : 0;
    const size_t from = block.start < skip ? std::min(skip - block.start, frames) : 0;
    if (from == frames) return;
    const float* out[kMaxChannels] = {};
    for (size_t c = 0; c < block.out.size(); ++c) out[c] = block.out[c] + from;
    sink(out, frames - from);
    result.outputFrames += frames - from;
}

}  // namespace vostral
