#pragma once

#include <signal.h>

namespace vostral {

// The hidden temporary files being written right now, removed when SIGINT, SIGTERM, SIGHUP or SIGQUIT
// ends the process.
// The handler may run on any thread at any moment, so the list is fixed storage that it reads with
// atomic loads and clears with unlink alone, both safe inside a signal handler.
class TemporaryFiles {
  public:
    // Installs the handlers for SIGINT, SIGTERM, SIGHUP and SIGQUIT: remove every listed file, then die
    // of the same signal so the parent sees the interruption (a shell reports 128 + the signal number).
    // And ignores SIGXFSZ, so a file-size limit fails the write that reached it.
    static void removeOnSignals();

    // Lists a file; returns its slot, or -1 when every slot is taken (it is then only removed the
    // ordinary way). Call with those signals blocked between creating the file and this call.
    static int add(const char* path);
    // Takes a file off the list once it was renamed or removed.
    static void remove(int slot);

    // Blocks those signals on this thread for its lifetime, so a file can be created and listed
    // with no moment in between where a signal would leave it behind.
    class SignalsHeld {
      public:
        SignalsHeld();
        ~SignalsHeld();
        SignalsHeld(const SignalsHeld&) = delete;
        SignalsHeld& operator=(const SignalsHeld&) = delete;

      private:
        sigset_t saved_;
    };
};

}  // namespace vostral
