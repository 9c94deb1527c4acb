#include "platform/foundation/MainQueue.h"

#include <deque>
#include <mutex>

namespace zur::foundation {
namespace {

struct Queue {
    std::mutex mutex;
    std::deque<std::function<void()>> items;
};

// Never destroyed: a background completion may still post while the process exits.
Queue& queue() {
    static Queue* q = new Queue;
    return *q;
}

}  // namespace

void MainQueue::async(std::function<void()> work) {
    Queue& q = queue();
    std::lock_guard lock(q.mutex);
    q.items.push_back(std::move(work));
}

std::size_t MainQueue::drain() {
    std::deque<std::function<void()>> batch;
    {
        Queue& q = queue();
        std::lock_guard lock(q.mutex);
        batch.swap(q.items);
    }
    for (auto& work : batch) work();
    return batch.size();
}

}  // namespace zur::foundation
