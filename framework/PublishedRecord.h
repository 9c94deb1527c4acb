#pragma once

#include <atomic>
#include <cstdint>
#include <new>
#include <vector>

#include "framework/RenderGate.h"

namespace zur {

// A small record that a host thread sets while the audio thread reads it: the reader takes one atomic
// pointer and so always sees a whole old or a whole new record, never a mix. Replaced records are kept
// until every render that could have seen them has finished.
template <class T>
class PublishedRecord {
  public:
    PublishedRecord() = default;
    ~PublishedRecord() {
        delete current.load();
        for (const Retired& r : retired) delete r.record;
    }
    PublishedRecord(const PublishedRecord&) = delete;
    PublishedRecord& operator=(const PublishedRecord&) = delete;

    // Any thread: a copy of the record as last published (all zero before the first).
    T load() const {
        const T* p = current.load();
        return p ? *p : T{};
    }

    // Main thread: publishes a copy of `value`. False when memory ran out; nothing changed then.
    bool publish(const T& value, const RenderGate& gate) {
        const T* fresh = nullptr;
        try {
            reclaim(gate);
            retired.reserve(retired.size() + 2);  // room for this record's predecessor and for a clear
            fresh = new T(value);
        } catch (const std::bad_alloc&) {
            return false;
        }
        retire(current.exchange(fresh), gate);
        return true;
    }

    // Main thread: back to all zero. Allocates nothing: the publish that set the record kept room.
    void clear(const RenderGate& gate) {
        if (!current.load()) return;
        reclaim(gate);
        retire(current.exchange(nullptr), gate);
    }

  private:
    struct Retired {
        std::uint64_t renders;  // renders started when it was replaced
        const T* record;
    };

    void retire(const T* old, const RenderGate& gate) {
        if (old) retired.push_back({gate.startedCount(), old});
    }
    void reclaim(const RenderGate& gate) {
        std::erase_if(retired, [&](const Retired& r) {
            if (!gate.finishedThrough(r.renders)) return false;
            delete r.record;
            return true;
        });
    }

    std::atomic<const T*> current{nullptr};
    std::vector<Retired> retired;
};

}  // namespace zur
