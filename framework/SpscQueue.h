#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <type_traits>

namespace zur {

// A bounded queue from one producing thread to one consuming thread: no lock and no allocation, so the
// consumer may be the audio thread. Holds trivially copyable items; a push onto a full queue fails.
template <class T, size_t Capacity>
class SpscQueue {
    static_assert(std::is_trivially_copyable_v<T>);

  public:
    // Producer only.
    bool push(const T& item) {
        const size_t tail = tail_.load(std::memory_order_relaxed);
        const size_t next = (tail + 1) % kSlots;
        if (next == head_.load(std::memory_order_acquire)) return false;
        items_[tail] = item;
        tail_.store(next, std::memory_order_release);
        return true;
    }
    // Consumer only.
    bool pop(T& item) {
        const size_t head = head_.load(std::memory_order_relaxed);
        if (head == tail_.load(std::memory_order_acquire)) return false;
        item = items_[head];
        head_.store((head + 1) % kSlots, std::memory_order_release);
        return true;
    }
    // Consumer only: the oldest item without taking it.
    bool peek(T& item) const {
        const size_t head = head_.load(std::memory_order_relaxed);
        if (head == tail_.load(std::memory_order_acquire)) return false;
        item = items_[head];
        return true;
    }

  private:
    static constexpr size_t kSlots = Capacity + 1;  // one slot stays free to tell full from empty
    std::array<T, kSlots> items_{};
    std::atomic<size_t> head_{0}, tail_{0};
};

}  // namespace zur
