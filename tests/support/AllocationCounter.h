#pragma once

#include <cstddef>

namespace testing_support {

// Counts global heap allocations made on the calling thread while a guard is alive. A test executable
// that wraps the mutex primitives reports each lock through noteLock(), and the guard counts those too.
class AllocationGuard {
  public:
    AllocationGuard();
    ~AllocationGuard();
    std::size_t count() const;
    std::size_t locks() const;
};

// Called by a test's own lock wrappers; counts on the calling thread while a guard is alive there.
void noteLock();

}  // namespace testing_support
