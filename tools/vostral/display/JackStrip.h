#pragma once

#include <jack/jack.h>

#include <array>
#include <atomic>
#include <string>
#include <vector>

#include "commands/HostSession.h"
#include "commands/JackOptions.h"

namespace vostral {

// The strip as a JACK client: two inputs and two outputs rendered through the session's unit in JACK's
// process callback, live (offline rendering off, so the monitor reverb and delay are heard).
class JackStrip {
  public:
    static constexpr size_t kChannels = 2;

    // Registers the client without starting a server, starts the unit at JACK's rate and block size,
    // activates and connects. Throws UserError.
    JackStrip(HostSession& session, const JackOptions& options);
    ~JackStrip();
    JackStrip(const JackStrip&) = delete;
    JackStrip& operator=(const JackStrip&) = delete;

    // Stops the callbacks; the unit is left to its owner. Idempotent.
    void stop();
    // False once the server shut the client down.
    bool running() const { return !serverGone_.load(std::memory_order_relaxed); }
    double sampleRate() const { return sampleRate_; }
    // The strip's latency in frames, as its ports report it to JACK.
    jack_nframes_t latencyFrames() const { return latency_.load(std::memory_order_relaxed); }
    // Main thread: asks the unit for its latency and, when it changed, has JACK recompute the graph's
    // latencies so the ports carry the new figure.
    void followLatency();
    jack_nframes_t blockSize() const { return maxFrames_; }

  private:
    static int process(jack_nframes_t frames, void* self);
    static void shutdown(void* self);
    // JACK's latency callback (its notification thread): the strip's latency added to what reaches it,
    // on the outputs for capture latency and on the inputs for playback latency.
    static void reportLatency(jack_latency_callback_mode_t mode, void* self);
    jack_nframes_t unitLatencyFrames() const;
    static OSStatus supplyInput(void* self, AudioUnitRenderActionFlags*, const AudioTimeStamp*, UInt32,
                                UInt32 frames, AudioBufferList* data);
    void renderSlice(jack_nframes_t offset, jack_nframes_t frames);
    void registerPorts();
    void connect(const JackOptions& options);
    void connectPorts(const std::vector<std::string>& named, unsigned long physicalFlags, bool toUs);
    // Has the process callback leave the unit alone from now on and waits for a render under way to end.
    void quiesce();

    HostSession& session_;
    jack_client_t* client_ = nullptr;
    std::array<jack_port_t*, kChannels> in_{}, out_{};
    // The present cycle's buffers, set by the process callback for the input callback it calls into.
    std::array<const float*, kChannels> cycleIn_{};
    std::array<float*, kChannels> cycleOut_{};
    double sampleRate_ = 0;
    jack_nframes_t maxFrames_ = 0;
    double sampleTime_ = 0;
    bool active_ = false;
    std::atomic<bool> serverGone_{false};
    std::atomic<jack_nframes_t> latency_{0};
    // libjack ends its threads with asynchronous cancellation, which must never land inside the unit's
    // render (its guard would swallow the unwind and the process would abort): before deactivating, the
    // callback is told to output silence, and a render it has begun is waited for.
    std::atomic<bool> quiet_{false};
    std::atomic<int> rendering_{0};
};

}  // namespace vostral
