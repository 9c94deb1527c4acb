#include "support/AllocationCounter.h"

#include <cstdlib>
#include <new>

namespace {
thread_local bool counting = false;
thread_local std::size_t allocations = 0;
thread_local std::size_t lockCount = 0;

void* allocate(std::size_t size) {
    if (counting) ++allocations;
    if (void* p = std::malloc(size ? size : 1)) return p;
    throw std::bad_alloc();
}
}  // namespace

void* operator new(std::size_t size) { return allocate(size); }
void* operator new[](std::size_t size) { return allocate(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    if (counting) ++allocations;
    return std::malloc(size ? size : 1);
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }

namespace testing_support {
AllocationGuard::AllocationGuard() {
    allocations = 0;
    lockCount = 0;
    counting = true;
}
AllocationGuard::~AllocationGuard() { counting = false; }
std::size_t AllocationGuard::count() const { return allocations; }
std::size_t AllocationGuard::locks() const { return lockCount; }
void noteLock() {
    if (counting) ++lockCount;
}
}  // namespace testing_support
