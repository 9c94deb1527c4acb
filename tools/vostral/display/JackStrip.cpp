/*
 * Runs a host session's unit inside a JACK client. JACK's process callback notes the cycle's port
 * buffers and renders them slice by slice; the unit calls back into supplyInput for its input,
 * which comes from those same buffers. Latency travels separately: followLatency stores the unit's
 * figure, and JACK's latency callback adds it to the port ranges. Startup sets up the unit and
 * ports before activation and connects after it; stop silences the callback before it deactivates
 * and closes the client.
 */
#include "display/JackStrip.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <thread>

#include "UserError.h"

namespace vostral {

namespace {

// An AudioBufferList with room for the strip's channels.
struct StereoBuffers {
    UInt32 mNumberBuffers = JackStrip::kChannels;
    AudioBuffer mBuffers[JackStrip::kChannels];
};
// renderSlice casts a StereoBuffers to AudioBufferList, which declares room for one buffer only,
// so the arrays must begin at the same offset.
static_assert(offsetof(StereoBuffers, mBuffers) == offsetof(AudioBufferList, mBuffers));

// JACK returns null when no port matches, which gives an empty list; otherwise the array ends with
// a null entry and must be released with jack_free.
std::vector<std::string> portList(jack_client_t* client, unsigned long flags) {
    std::vector<std::string> names;
    if (const char** ports = jack_get_ports(client, nullptr, JACK_DEFAULT_AUDIO_TYPE, flags)) {
        for (const char** p = ports; *p; ++p) names.emplace_back(*p);
        jack_free(ports);
    }
    return names;
}

// Longer than any one cycle's render takes.
constexpr auto kQuiesceLimit = std::chrono::seconds(1);

// libjack reports a missing server in several lines of its own; the user gets our one sentence instead.
void quiet(const char*) {}

}  // namespace

JackStrip::JackStrip(HostSession& session, const JackOptions& options) : session_(session) {
    jack_set_error_function(quiet);
    jack_set_info_function(quiet);
    jack_status_t status{};
    // JackNoStartServer makes the open fail when no server runs, instead of launching one.
    client_ = jack_client_open(options.clientName.c_str(), JackNoStartServer, &status);
    if (client_ == nullptr) {
        if (status & JackServerFailed)
            throw UserError(
                "No JACK server is running; start one (for example jackd or qjackctl) and try again.");
        throw UserError("JACK refused the client \"" + options.clientName + "\" (status " +
                        std::to_string(int(status)) + ").");
    }
    sampleRate_ = jack_get_sample_rate(client_);
    // The first block size bounds every render call: a larger block later is rendered in slices of it,
    // so a change of JACK's buffer size needs nothing on the real-time thread.
    maxFrames_ = jack_get_buffer_size(client_);
    StreamSetup setup;
    setup.sampleRate = sampleRate_;
    setup.channels = kChannels;
    setup.maxFrames = maxFrames_;
    setup.offline = false;
    setup.tempo = options.tempo;
    try {
        // The unit must be started and the ports registered before activation, because from then
        // on the process callback uses both.
        session_.start(setup, &JackStrip::supplyInput, this);
        registerPorts();
        // Stored before activation so that the first latency callback already reports the unit's
        // figure.
        latency_.store(unitLatencyFrames(), std::memory_order_relaxed);
        jack_set_process_callback(client_, &JackStrip::process, this);
        jack_set_latency_callback(client_, &JackStrip::reportLatency, this);
        jack_on_shutdown(client_, &JackStrip::shutdown, this);
        if (jack_activate(client_) != 0) throw UserError("JACK did not activate the client.");
        // Set before connecting, so that a failed connection also deactivates the client in stop.
        // JACK connects the ports of an active client only, hence the order.
        active_ = true;
        connect(options);
    } catch (...) {
        // The destructor doesn't run for an object whose constructor throws, so the client is
        // closed here.
        stop();
        throw;
    }
}

JackStrip::~JackStrip() {
    stop();
}

void JackStrip::quiesce() {
    // The flag is set before the count is read, while process raises the count before it reads the
    // flag. With sequentially consistent atomics, either the callback sees the flag and outputs
    // silence, or this loop sees its count and waits.
    quiet_.store(true);
    const auto end = std::chrono::steady_clock::now() + kQuiesceLimit;
    while (rendering_.load() > 0 && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

void JackStrip::stop() {
    if (client_ == nullptr) return;
    quiesce();
    if (active_) jack_deactivate(client_);
    active_ = false;
    jack_client_close(client_);
    // The null pointer makes a second stop return at once and followLatency do nothing.
    client_ = nullptr;
}

void JackStrip::registerPorts() {
    for (size_t c = 0; c < kChannels; ++c) {
        const std::string n = std::to_string(c + 1);
        in_[c] =
            jack_port_register(client_, ("in_" + n).c_str(), JACK_DEFAULT_AUDIO_TYPE, JackPortIsInput, 0);
        out_[c] =
            jack_port_register(client_, ("out_" + n).c_str(), JACK_DEFAULT_AUDIO_TYPE, JackPortIsOutput, 0);
        if (in_[c] == nullptr || out_[c] == nullptr)
            throw UserError("JACK did not register the strip's ports.");
    }
}

void JackStrip::connect(const JackOptions& options) {
    // The directions are JACK's view: a physical capture port is an output that feeds our inputs,
    // and a playback port is an input.
    connectPorts(options.inputs, JackPortIsPhysical | JackPortIsOutput, true);
    connectPorts(options.outputs, JackPortIsPhysical | JackPortIsInput, false);
}

// Named ports are taken in order, one per channel; without names the system's physical ports are. A
// single source feeds both inputs (a mono microphone is heard on both sides).
void JackStrip::connectPorts(const std::vector<std::string>& named, unsigned long physicalFlags, bool toUs) {
    const std::vector<std::string> ports = named.empty() ? portList(client_, physicalFlags) : named;
    // Inputs take both channels even from one source: with a single port, index min(1, 0) picks it
    // again for the second input. Outputs stop at the ports given, so one playback port gets the
    // first channel only. An empty list connects nothing and is no error.
    const size_t count = toUs ? kChannels : std::min(kChannels, ports.size());
    for (size_t c = 0; c < count && !ports.empty(); ++c) {
        const std::string& other = ports[std::min(c, ports.size() - 1)];
        if (!named.empty() && jack_port_by_name(client_, other.c_str()) == nullptr)
            throw UserError("JACK has no port named \"" + other + "\".");
        // The full name is asked of JACK, since it may have given the client another name than the
        // one requested.
        const char* ours = jack_port_name(toUs ? in_[c] : out_[c]);
        const int result =
            toUs ? jack_connect(client_, other.c_str(), ours) : jack_connect(client_, ours, other.c_str());
        // EEXIST means the two ports are already connected, which is the wanted result.
        if (result != 0 && result != EEXIST)
            throw UserError("JACK did not connect " + std::string(toUs ? other : ours) + " to " +
                            std::string(toUs ? ours : other) + ".");
    }
}

// Real-time thread: no allocation, no lock; the unit renders JACK's cycle in slices of the block size it
// was started with.
int JackStrip::process(jack_nframes_t frames, void* self) {
    auto& strip = *static_cast<JackStrip*>(self);
    strip.rendering_.fetch_add(1);
    for (size_t c = 0; c < kChannels; ++c) {
        strip.cycleIn_[c] = static_cast<const float*>(jack_port_get_buffer(strip.in_[c], frames));
        strip.cycleOut_[c] = static_cast<float*>(jack_port_get_buffer(strip.out_[c], frames));
    }
    if (strip.quiet_.load()) {
        for (float* out : strip.cycleOut_) std::memset(out, 0, frames * sizeof(float));
    } else {
        // With a starting block of 256, a cycle of 600 frames becomes slices of 256, 256 and 88.
        for (jack_nframes_t at = 0; at < frames; at += strip.maxFrames_)
            strip.renderSlice(at, std::min(strip.maxFrames_, frames - at));
    }
    strip.rendering_.fetch_sub(1);
    return 0;
}

void JackStrip::renderSlice(jack_nframes_t offset, jack_nframes_t frames) {
    StereoBuffers buffers;
    // One mono buffer per channel, pointing straight into JACK's output, so the unit's result
    // needs no copy.
    for (size_t c = 0; c < kChannels; ++c)
        buffers.mBuffers[c] = {1, UInt32(frames * sizeof(float)), cycleOut_[c] + offset};
    // The input callback reads from here on.
    std::array<const float*, kChannels> whole = cycleIn_;
    for (size_t c = 0; c < kChannels; ++c) cycleIn_[c] = whole[c] + offset;
    AudioTimeStamp time{};
    time.mSampleTime = sampleTime_;
    time.mFlags = kAudioTimeStampSampleTimeValid;
    // A failed render may leave anything in the port buffers, so the slice is silenced.
    if (session_.render(time, frames, reinterpret_cast<AudioBufferList*>(&buffers)) != noErr)
        for (size_t c = 0; c < kChannels; ++c) std::memset(cycleOut_[c] + offset, 0, frames * sizeof(float));
    // The next offset counts from the start of the cycle. Without this, the third slice of 256
    // would read from 256 + 512 = 768 instead of 512.
    cycleIn_ = whole;
    // Advances after a failed slice too, so the unit's timeline stays in step with the frames
    // passed.
    sampleTime_ += frames;
}

// Called by the unit during renderSlice, which has already moved cycleIn_ to the slice, so copying
// starts at its first sample.
OSStatus JackStrip::supplyInput(void* self, AudioUnitRenderActionFlags*, const AudioTimeStamp*, UInt32,
                                UInt32 frames, AudioBufferList* data) {
    const auto& strip = *static_cast<const JackStrip*>(self);
    for (UInt32 c = 0; c < data->mNumberBuffers && c < kChannels; ++c)
        std::memcpy(data->mBuffers[c].mData, strip.cycleIn_[c], frames * sizeof(float));
    return noErr;
}

// Rounded to the nearest frame: 0.0015 s at 48000 Hz is 72.
jack_nframes_t JackStrip::unitLatencyFrames() const {
    return static_cast<jack_nframes_t>(std::lround(session_.latencySeconds() * sampleRate_));
}

void JackStrip::followLatency() {
    if (client_ == nullptr) return;
    const jack_nframes_t frames = unitLatencyFrames();
    // The exchange stores the new figure before the recompute, whose callback reads it; an
    // unchanged figure ends here, so frequent calls don't disturb the graph.
    if (frames == latency_.exchange(frames, std::memory_order_relaxed)) return;
    jack_recompute_total_latencies(client_);
}

// The widest range over one side's ports, moved by the strip's latency onto the other side's ports.
void JackStrip::reportLatency(jack_latency_callback_mode_t mode, void* self) {
    auto& strip = *static_cast<JackStrip*>(self);
    const bool capture = mode == JackCaptureLatency;
    const auto& from = capture ? strip.in_ : strip.out_;
    const auto& to = capture ? strip.out_ : strip.in_;
    // Starts inverted, so the first port replaces both ends. Ranges 256-256 and 128-512 merge to
    // 128-512, and a latency of 72 makes that 200-584.
    jack_latency_range_t range{~jack_nframes_t{0}, 0};
    for (jack_port_t* port : from) {
        jack_latency_range_t r{};
        jack_port_get_latency_range(port, mode, &r);
        range.min = std::min(range.min, r.min);
        range.max = std::max(range.max, r.max);
    }
    const jack_nframes_t latency = strip.latencyFrames();
    range.min += latency;
    range.max += latency;
    for (jack_port_t* port : to) jack_port_set_latency_range(port, mode, &range);
}

// Only raises a flag; the thread that polls running() does the teardown through stop.
void JackStrip::shutdown(void* self) {
    static_cast<JackStrip*>(self)->serverGone_.store(true, std::memory_order_relaxed);
}

}  // namespace vostral
