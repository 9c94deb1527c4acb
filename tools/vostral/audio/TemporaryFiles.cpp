#include "audio/TemporaryFiles.h"

#include <limits.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cstring>

namespace vostral {

namespace {

// One slot per file open at once: one per batch worker, so as many as the workers allowed.
constexpr int kSlots = 256;

enum SlotState : int { kFree, kFilling, kListed };

struct Slot {
    std::atomic<int> state{kFree};
    char path[PATH_MAX];
};

Slot slots[kSlots];

static_assert(std::atomic<int>::is_always_lock_free, "the signal handler reads the slots");

extern "C" void removeAndDie(int signal) {
    for (Slot& slot : slots)
        if (slot.state.load(std::memory_order_acquire) == kListed) ::unlink(slot.path);
    // The handler was reset to the default on entry (SA_RESETHAND); the signal raised here is delivered
    // as soon as the handler returns and ends the process the conventional way.
    ::raise(signal);
}

// Ctrl-C, kill, a closed terminal, and quit from the keyboard.
constexpr int kInterruptions[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};

sigset_t interruptions() {
    sigset_t set;
    sigemptyset(&set);
    for (int signal : kInterruptions) sigaddset(&set, signal);
    return set;
}

}  // namespace

void TemporaryFiles::removeOnSignals() {
    struct sigaction action {};
    action.sa_handler = &removeAndDie;
    action.sa_flags = SA_RESETHAND;
    sigfillset(&action.sa_mask);
    for (int signal : kInterruptions) {
        struct sigaction previous {};
        // A signal the invoking shell ignores (a background job's SIGINT) stays ignored.
        if (::sigaction(signal, nullptr, &previous) == 0 && previous.sa_handler == SIG_IGN) continue;
        ::sigaction(signal, &action, nullptr);
    }
    // Past a file-size limit (ulimit -f) writes then fail with EFBIG, which names the file that hit it,
    // instead of the signal killing every render at once with nothing said.
    ::signal(SIGXFSZ, SIG_IGN);
}

int TemporaryFiles::add(const char* path) {
    if (std::strlen(path) >= PATH_MAX) return -1;
    for (int i = 0; i < kSlots; ++i) {
        int expected = kFree;
        if (!slots[i].state.compare_exchange_strong(expected, kFilling, std::memory_order_acquire)) continue;
        std::strcpy(slots[i].path, path);
        slots[i].state.store(kListed, std::memory_order_release);
        return i;
    }
    return -1;
}

void TemporaryFiles::remove(int slot) {
    if (slot >= 0 && slot < kSlots) slots[slot].state.store(kFree, std::memory_order_release);
}

TemporaryFiles::SignalsHeld::SignalsHeld() {
    const sigset_t held = interruptions();
    ::pthread_sigmask(SIG_BLOCK, &held, &saved_);
}

TemporaryFiles::SignalsHeld::~SignalsHeld() {
    ::pthread_sigmask(SIG_SETMASK, &saved_, nullptr);
}

}  // namespace vostral
