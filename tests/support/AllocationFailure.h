#pragma once

#include <cstddef>

namespace testing_support {

// While alive, makes one global heap allocation on the calling thread fail: the one after
// `succeedFirst` successful ones. operator new throws std::bad_alloc for it and the nothrow forms
// return null, as they do when memory runs out. Lives beside the allocation counter, whose hooks
// serve both.
class AllocationFailure {
  public:
    explicit AllocationFailure(std::size_t succeedFirst);
    ~AllocationFailure();
    AllocationFailure(const AllocationFailure&) = delete;
    AllocationFailure& operator=(const AllocationFailure&) = delete;
    // Whether the chosen allocation was reached (and failed).
    bool triggered() const;
};

namespace detail {
// The global allocation hooks (AllocationCounter.cpp) keep the state.
void armAllocationFailure(std::size_t succeedFirst);
void disarmAllocationFailure();
bool allocationFailureFired();
}  // namespace detail

}  // namespace testing_support
