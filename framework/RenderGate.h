#pragma once

#include <atomic>
#include <cstdint>
#include <thread>

namespace zur {

// Counts render calls in and out, lock-free, so the host's other threads can tell when the audio
// thread is done with something, and can keep renders out for a moment while buffers are replaced.
// Renders on one unit never overlap (one audio thread), which the counting relies on.
class RenderGate {
  public:
    // Audio thread, at the start of a render: false while the gate is closed (the render must not
    // touch the unit's buffers and returns at once). Every true answer is paired with leave().
    bool enter() {
        started.fetch_add(1);
        if (!closed.load()) return true;
        finished.fetch_add(1);
        return false;
    }
    // Audio thread, at the end of a render that entered.
    void leave() { finished.fetch_add(1); }

    // Main thread: keeps new renders out and waits for the one in progress, if any (one render's time).
    // Never from the audio thread itself.
    void close() {
        closed.store(true);
        while (started.load() != finished.load()) std::this_thread::yield();
    }
    void open() { closed.store(false); }

    // Main thread: renders started so far. Something the audio thread could see before this moment is
    // no longer in use once finishedThrough(count) holds.
    std::uint64_t startedCount() const { return started.load(); }
    bool finishedThrough(std::uint64_t count) const { return finished.load() >= count; }

  private:
    std::atomic<std::uint64_t> started{0};
    std::atomic<std::uint64_t> finished{0};
    std::atomic<bool> closed{false};
};

}  // namespace zur
