#pragma once

#include <cstddef>
#include <functional>

namespace zur::foundation {

// Work that must run on the main thread. Any thread may hand work in; the host's event loop (or the
// editor's timer, or a test) drains it on the main thread.
class MainQueue {
  public:
    // Any thread.
    static void async(std::function<void()> work);

    // Main thread. Runs the work queued so far, in order; work queued meanwhile waits for the next drain.
    // Returns how many items ran.
    static std::size_t drain();
};

}  // namespace zur::foundation
