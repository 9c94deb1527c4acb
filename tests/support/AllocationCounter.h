#pragma once

#include <cstddef>

namespace testing_support {

// Counts global heap allocations made on the calling thread while a guard is alive.
class AllocationGuard {
public:
    AllocationGuard();
    ~AllocationGuard();
    std::size_t count() const;
};

}  // namespace testing_support
