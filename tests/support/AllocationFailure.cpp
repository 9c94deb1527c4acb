/*
 * Ties the thread's armed allocation failure to a scope: construction arms it, destruction disarms
 * it, on the same thread.
 */
#include "support/AllocationFailure.h"

namespace testing_support {

AllocationFailure::AllocationFailure(std::size_t succeedFirst) {
    detail::armAllocationFailure(succeedFirst);
}
AllocationFailure::~AllocationFailure() {
    detail::disarmAllocationFailure();
}
bool AllocationFailure::triggered() const {
    return detail::allocationFailureFired();
}

}  // namespace testing_support
