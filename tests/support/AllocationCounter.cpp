/*
 * Replaces the global operator new and delete so that a test can count one thread's heap
 * allocations or make one of them fail. The four forms of new all end in allocateOrNull, which
 * counts the request and then asks failThisOne whether to refuse it. The state is thread-local, so
 * allocations on other threads neither change the counts nor use up the countdown. Counting and
 * failing are switched separately and may overlap.
 */
#include "support/AllocationCounter.h"

#include <cstdlib>
#include <new>

#include "support/AllocationFailure.h"

namespace {
thread_local bool counting = false;
thread_local std::size_t allocations = 0;
thread_local std::size_t lockCount = 0;
thread_local bool failing = false;           // an AllocationFailure is armed on this thread
thread_local std::size_t failCountdown = 0;  // allocations still to succeed before the one that fails
// Outlives disarming, so the result can still be asked for afterwards; the next arming clears it.
thread_local bool failed = false;

// True for the allocation chosen to fail; each armed failure fires once.
bool failThisOne() {
    if (!failing || failed) return false;
    // Armed with 2, the first two requests bring this to 0 and succeed, and the third fails.
    if (failCountdown > 0) {
        --failCountdown;
        return false;
    }
    failed = true;
    return true;
}

void* allocateOrNull(std::size_t size) {
    // Counted before the failure check, so a refused request is part of the count too.
    if (counting) ++allocations;
    if (failThisOne()) return nullptr;
    // malloc(0) may return null, which allocate would take for exhausted memory and turn into a
    // throw.
    return std::malloc(size ? size : 1);
}

void* allocate(std::size_t size) {
    if (void* p = allocateOrNull(size)) return p;
    throw std::bad_alloc();
}
}  // namespace

void* operator new(std::size_t size) {
    return allocate(size);
}
void* operator new[](std::size_t size) {
    return allocate(size);
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    return allocateOrNull(size);
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
    return allocateOrNull(size);
}
void operator delete(void* p) noexcept {
    std::free(p);
}
void operator delete[](void* p) noexcept {
    std::free(p);
}
void operator delete(void* p, std::size_t) noexcept {
    std::free(p);
}
void operator delete[](void* p, std::size_t) noexcept {
    std::free(p);
}

namespace testing_support {
AllocationGuard::AllocationGuard() {
    // The counters belong to the thread, not to the guard: a second guard started inside another
    // would restart the first one's count.
    allocations = 0;
    lockCount = 0;
    counting = true;
}
AllocationGuard::~AllocationGuard() {
    counting = false;
}
std::size_t AllocationGuard::count() const {
    return allocations;
}
std::size_t AllocationGuard::locks() const {
    return lockCount;
}
void noteLock() {
    if (counting) ++lockCount;
}

namespace detail {
void armAllocationFailure(std::size_t succeedFirst) {
    failCountdown = succeedFirst;
    failed = false;
    failing = true;
}
void disarmAllocationFailure() {
    failing = false;
}
bool allocationFailureFired() {
    return failed;
}
}  // namespace detail
}  // namespace testing_support
